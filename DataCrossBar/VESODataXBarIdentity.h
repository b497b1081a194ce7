// The node ids of the cross bar and the kinds of neighbour they name. A
// cross bar X is n << 16 (n 1..32767); inside it a client connection is
// X | n (n 1..255), an any-cast endpoint X | 0x8000 | (n << 8) (n 1..127)
// and a multicast group Y | (g << 8) (g 1..127, Y the creator). Index 0 of
// each class is the cross bar's own and is never a valid endpoint.
#pragma once

#include <cstdint>

// VESODataXBarType: what a node id stands for.
typedef int32_t VESODataXBarType;
constexpr VESODataXBarType VESO_XBAR_TYPE_CLIENT = 3;      // a client connection (sub id)
constexpr VESODataXBarType VESO_XBAR_TYPE_CORE_SERVER = 4; // a server's cross bar
constexpr VESODataXBarType VESO_XBAR_TYPE_MCAST_GROUP = 5;
constexpr VESODataXBarType VESO_XBAR_TYPE_ANYCAST = 6;
constexpr VESODataXBarType VESO_XBAR_TYPE_NONE = 7;

constexpr int DATAXBAR_MAX_SUBIDS = 256;   // index 0 included
constexpr int DATAXBAR_MAX_ANYCASTS = 128; // index 0 included
constexpr int DATAXBAR_MAX_MCAST_GROUPS = 128;

// Non-zero, bits 0-15 and bit 31 clear.
inline bool isDataXBarID(int32_t id)
{
    return id > 0 && (id & 0xFFFF) == 0;
}

// The cross bar an endpoint id belongs to: its bits 8-15 cleared.
inline int32_t dataXBarOfEndpoint(int32_t id)
{
    return (int32_t)((uint32_t)id & 0xFFFF00FFu);
}

// X | n with n 1..255.
inline bool isDataXBarSubIDOf(int32_t xbar, int32_t id)
{
    return ((uint32_t)id & 0xFFFFFF00u) == (uint32_t)xbar && (id & 0xFF) != 0;
}

inline int dataXBarSubIDIndex(int32_t id)
{
    return id & 0xFF;
}

// X | 0x8000 | (n << 8) with n 1..127.
inline bool isDataXBarAnyCastIDOf(int32_t xbar, int32_t id)
{
    return dataXBarOfEndpoint(id) == xbar && (id & 0x8000) != 0 && (id & 0x7F00) != 0;
}

inline int dataXBarAnyCastIndex(int32_t id)
{
    return (id >> 8) & 0x7F;
}

// Y | (g << 8) with g 1..127 and Y not 0, whoever created it.
inline bool isDataXBarMCastID(int32_t id)
{
    return dataXBarOfEndpoint(id) != 0 && ((uint32_t)id & 0x800000FFu) == 0 && (id & 0xFF00) != 0 &&
           (id & 0x8000) == 0;
}

inline int dataXBarMCastIndex(int32_t id)
{
    return (id >> 8) & 0x7F;
}
