// The byte work of the grouping modes, written on bytes in memory order so
// that it does not depend on the host's own order or on alignment. Three
// operations make up every mode: a byte swap of a 16-bit unit, a reversal
// of a 32-bit unit and an exchange of the 16-bit halves of a 32-bit unit.
//
// Host to network and back are the same operation for single values and
// arrays; only the headers of mode 2, which combine two operations, undo
// them in the opposite order.
#include "VESOProtocolByteOrder.h"

#include "CSLog.h"

#include <cstring>
#include <utility>

static bool isConversionMode(int mode)
{
    return (unsigned)mode <= (unsigned)VESO_GROUPING_MODE_LAST;
}

static void swapTwo(uint8_t* p)
{
    std::swap(p[0], p[1]);
}

static void reverseFour(uint8_t* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

static void exchangeHalves(uint8_t* p)
{
    std::swap(p[0], p[2]);
    std::swap(p[1], p[3]);
}

// Mode 2 cannot carry a 16-bit field; the caller has checked the mode range.
static void convertTwo(uint8_t* p, int mode)
{
    if (mode == 0 || mode == 3)
        swapTwo(p);
}

static void convertFour(uint8_t* p, int mode)
{
    if (mode == 0 || mode == 3)
        reverseFour(p);
    else if (mode == 1)
        exchangeHalves(p);
}

static int convertTwoBytes(void* value, int mode)
{
    if (value == nullptr || !isConversionMode(mode)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (mode == 2)
        return -1;
    convertTwo((uint8_t*)value, mode);
    return 0;
}

static int convertFourBytes(void* value, int mode)
{
    if (value == nullptr || !isConversionMode(mode)) {
        VESO_WARN_INVALID();
        return -1;
    }
    convertFour((uint8_t*)value, mode);
    return 0;
}

int protoTwoBytesHostToNetwork(void* value, int mode)
{
    return convertTwoBytes(value, mode);
}

int protoTwoBytesNetworkToHost(void* value, int mode)
{
    return convertTwoBytes(value, mode);
}

int protoFourBytesHostToNetwork(void* value, int mode)
{
    return convertFourBytes(value, mode);
}

int protoFourBytesNetworkToHost(void* value, int mode)
{
    return convertFourBytes(value, mode);
}

// The checks of both array widths, in their order; 0 when the array may be
// converted.
static int checkArray(void* buffer, int length, int mode, int width)
{
    if (!isConversionMode(mode))
        return -1;
    if (buffer == nullptr || length <= 0 || length % width != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    return 0;
}

// The arrays are converted as whole words: a byte swap of a word read from
// memory reverses its bytes in memory whatever the host's order, and a
// rotation by 16 exchanges its halves. The mode is decided once an array,
// not once a unit.
static int convertTwoByteArray(void* buffer, int length, int mode)
{
    if (checkArray(buffer, length, mode, 2) != 0 || mode == 2)
        return -1;
    if (mode != 0 && mode != 3)
        return 0;
    uint8_t* p = (uint8_t*)buffer;
    for (int at = 0; at < length; at += 2) {
        uint16_t unit;
        std::memcpy(&unit, p + at, sizeof(unit));
        unit = __builtin_bswap16(unit);
        std::memcpy(p + at, &unit, sizeof(unit));
    }
    return 0;
}

// Two 32-bit units at a time as one 64-bit word (its two halves are the
// two units in memory whatever the host's order), and the last unit alone.
template <typename Pair, typename Unit>
static void convertFourByteUnits(uint8_t* p, int length, Pair pair, Unit unit)
{
    int at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t two;
        std::memcpy(&two, p + at, sizeof(two));
        two = pair(two);
        std::memcpy(p + at, &two, sizeof(two));
    }
    if (at < length) {
        uint32_t one;
        std::memcpy(&one, p + at, sizeof(one));
        one = unit(one);
        std::memcpy(p + at, &one, sizeof(one));
    }
}

static int convertFourByteArray(void* buffer, int length, int mode)
{
    if (checkArray(buffer, length, mode, 4) != 0)
        return -1;
    uint8_t* p = (uint8_t*)buffer;
    constexpr uint64_t kLowHalves = 0x0000FFFF0000FFFFull;
    if (mode == 0 || mode == 3)
        convertFourByteUnits(
            p, length,
            [](uint64_t two) {
                two = __builtin_bswap64(two);
                return (two << 32) | (two >> 32);
            },
            [](uint32_t one) { return __builtin_bswap32(one); });
    else if (mode == 1)
        convertFourByteUnits(
            p, length, [](uint64_t two) { return ((two & kLowHalves) << 16) | ((two >> 16) & kLowHalves); },
            [](uint32_t one) { return (one << 16) | (one >> 16); });
    return 0;
}

int protoMsgTwoBytesHostToNetwork(void* buffer, int length, int mode)
{
    return convertTwoByteArray(buffer, length, mode);
}

int protoMsgTwoBytesNetworkToHost(void* buffer, int length, int mode)
{
    return convertTwoByteArray(buffer, length, mode);
}

int protoMsgFourBytesHostToNetwork(void* buffer, int length, int mode)
{
    return convertFourByteArray(buffer, length, mode);
}

int protoMsgFourBytesNetworkToHost(void* buffer, int length, int mode)
{
    return convertFourByteArray(buffer, length, mode);
}

// Headers: {u8 protocol, u8 sub-protocol, i16 command, i32 total} and
// {u8 0, u8 next sub-protocol, i16 command}. Modes 0 and 3 convert the
// command and the total as fields; mode 1 exchanges the two id bytes (and
// the halves of the total); mode 2 makes the first four bytes one 32-bit
// value (ids above the command) and leaves the total alone.

enum class Direction { toNetwork, toHost };

static int convertHeader(void* header, int mode, bool withTotal, Direction direction)
{
    if (header == nullptr || !isConversionMode(mode)) {
        VESO_WARN_INVALID();
        return -1;
    }
    uint8_t* h = (uint8_t*)header;
    switch (mode) {
    case 0:
    case 3:
        swapTwo(h + 2);
        if (withTotal)
            reverseFour(h + 4);
        break;
    case 1:
        swapTwo(h);
        if (withTotal)
            exchangeHalves(h + 4);
        break;
    case 2:
        if (direction == Direction::toNetwork) {
            swapTwo(h + 2);
            reverseFour(h);
        } else {
            reverseFour(h);
            swapTwo(h + 2);
        }
        break;
    default:
        break;
    }
    return 0;
}

int protoCommandHeaderHostToNetwork(void* header, int mode)
{
    return convertHeader(header, mode, true, Direction::toNetwork);
}

int protoCommandHeaderNetworkToHost(void* header, int mode)
{
    return convertHeader(header, mode, true, Direction::toHost);
}

int protoSubCommandHeaderHostToNetwork(void* header, int mode)
{
    return convertHeader(header, mode, false, Direction::toNetwork);
}

int protoSubCommandHeaderNetworkToHost(void* header, int mode)
{
    return convertHeader(header, mode, false, Direction::toHost);
}
