// Unaligned 32-bit words in the directory's message bodies and daemon
// records, read and written through memcpy in host order.
#pragma once

#include <cstdint>
#include <cstring>

inline void cdgsPutWord(void* at, int32_t value)
{
    std::memcpy(at, &value, sizeof(value));
}

inline int32_t cdgsGetWord(const void* at)
{
    int32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}
