// The grouping modes' conversions of single values, arrays and the two
// command headers, against the byte patterns each mode must produce.
#include "CaptureLog.h"
#include "VESOProtocolByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One row per grouping mode. Host order is little-endian, so the inputs stand for 0x11223344 and
// 0x1122. Modes 0 and 3 reverse a four-byte value, mode 1 exchanges its halves, and modes 2 and 4
// leave it alone.
struct ValueCase {
    int mode;
    Bytes four; // what 44 33 22 11 becomes
    Bytes two;  // what 22 11 becomes; empty: refused
};

const ValueCase kValueCases[] = {
    {0, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22}},
    {1, {0x22, 0x11, 0x44, 0x33}, {0x22, 0x11}},
    {2, {0x44, 0x33, 0x22, 0x11}, {}},
    {3, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22}},
    {4, {0x44, 0x33, 0x22, 0x11}, {0x22, 0x11}},
};

// One expected result serves both directions because each of these byte moves undoes itself: in
// mode 1, 44 33 22 11 becomes 22 11 44 33, and the same exchange leads back.
TEST(ByteOrder, SingleValuesAndArraysFollowTheModeTable)
{
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.mode);
        for (auto convert : {protoFourBytesHostToNetwork, protoFourBytesNetworkToHost}) {
            Bytes v = {0x44, 0x33, 0x22, 0x11};
            EXPECT_EQ(convert(v.data(), c.mode), 0);
            EXPECT_EQ(v, c.four);
        }
        for (auto convert : {protoTwoBytesHostToNetwork, protoTwoBytesNetworkToHost}) {
            Bytes v = {0x22, 0x11};
            CapturedLog log = captureLog([&] { EXPECT_EQ(convert(v.data(), c.mode), c.two.empty() ? -1 : 0); });
            // A refused conversion must leave the value as it was, so for mode 2 the input is also
            // the expected output.
            EXPECT_EQ(v, c.two.empty() ? Bytes({0x22, 0x11}) : c.two);
            EXPECT_EQ(log.err, ""); // mode 2 refuses without a log line
        }
        // Arrays convert every unit as a single value, each in its own
        // place, also at an unaligned start and for an odd count of units.
        for (int units : {1, 2, 3, 5}) {
            SCOPED_TRACE(units);
            // The leading 0xEE puts the units at an odd offset and shows a write in front of the
            // array. Each byte after it is different, for two units 10 11 12 13 20 21 22 23, so
            // units that trade places are noticed too.
            Bytes fours = {0xEE};
            for (int u = 0; u < 4 * units; u++)
                fours.push_back((uint8_t)(0x10 * (u / 4 + 1) + u % 4));
            Bytes expectedFours = fours;
            // The expected array comes from the single-value conversion, which the table has just
            // confirmed for this mode.
            for (int u = 0; u < units; u++)
                ASSERT_EQ(protoFourBytesHostToNetwork(expectedFours.data() + 1 + 4 * u, c.mode), 0);
            EXPECT_EQ(protoMsgFourBytesHostToNetwork(fours.data() + 1, 4 * units, c.mode), 0);
            EXPECT_EQ(fours, expectedFours);
        }

        Bytes twos = {0xEE, 0x22, 0x11, 0x22, 0x11};
        // Lengths count bytes, not units: 4 means two two-byte values here.
        EXPECT_EQ(protoMsgTwoBytesNetworkToHost(twos.data() + 1, 4, c.mode), c.two.empty() ? -1 : 0);
        const Bytes& two = c.two.empty() ? Bytes({0x22, 0x11}) : c.two;
        EXPECT_EQ(twos, Bytes({0xEE, two[0], two[1], two[0], two[1]}));
    }
}

TEST(ByteOrder, ModesOutsideZeroToFourAreRefusedAndOnlyTheValueAndHeaderOperationsLog)
{
    // 5 and -1 lie directly beyond either end of the valid range.
    for (int mode : {5, -1}) {
        SCOPED_TRACE(mode);
        // Eight bytes cover the command header, the widest single operand, and form a valid array
        // length for both unit sizes, so the mode is the sole reason for a refusal below.
        Bytes v = {1, 2, 3, 4, 5, 6, 7, 8};
        const Bytes original = v;
        CapturedLog logged = captureLog([&] {
            EXPECT_EQ(protoTwoBytesHostToNetwork(v.data(), mode), -1);
            EXPECT_EQ(protoTwoBytesNetworkToHost(v.data(), mode), -1);
            EXPECT_EQ(protoFourBytesHostToNetwork(v.data(), mode), -1);
            EXPECT_EQ(protoFourBytesNetworkToHost(v.data(), mode), -1);
            EXPECT_EQ(protoCommandHeaderHostToNetwork(v.data(), mode), -1);
            EXPECT_EQ(protoCommandHeaderNetworkToHost(v.data(), mode), -1);
            EXPECT_EQ(protoSubCommandHeaderHostToNetwork(v.data(), mode), -1);
            EXPECT_EQ(protoSubCommandHeaderNetworkToHost(v.data(), mode), -1);
        });
        EXPECT_EQ(countOf(logged.err, "Invalid or null argument/variable"), 8u);
        CapturedLog silent = captureLog([&] {
            EXPECT_EQ(protoMsgTwoBytesHostToNetwork(v.data(), 8, mode), -1);
            EXPECT_EQ(protoMsgTwoBytesNetworkToHost(v.data(), 8, mode), -1);
            EXPECT_EQ(protoMsgFourBytesHostToNetwork(v.data(), 8, mode), -1);
            EXPECT_EQ(protoMsgFourBytesNetworkToHost(v.data(), 8, mode), -1);
        });
        EXPECT_EQ(silent.err, "");
        EXPECT_EQ(v, original);
    }
}

TEST(ByteOrder, ArraysOfABadLengthAreRefusedWithTheWarning)
{
    Bytes v(8, 0xAB);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(protoMsgTwoBytesHostToNetwork(v.data(), 3, 0), -1);
        EXPECT_EQ(protoMsgFourBytesHostToNetwork(v.data(), 6, 0), -1);
        EXPECT_EQ(protoMsgFourBytesHostToNetwork(v.data(), 6, 4), -1); // tested even where nothing would change
        EXPECT_EQ(protoMsgTwoBytesHostToNetwork(v.data(), 0, 0), -1);
        EXPECT_EQ(protoMsgFourBytesNetworkToHost(nullptr, 4, 0), -1);
        EXPECT_EQ(protoFourBytesHostToNetwork(nullptr, 0), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 6u);
    EXPECT_EQ(v, Bytes(8, 0xAB));
}

// Both headers are mixed fields: single id bytes, then a 16-bit number and, in the long one, a
// 32-bit number. Mode 1 is the mode 0 layout with each byte pair swapped, and mode 2 is that
// layout with each group of four reversed: 01 02 00 03 becomes 03 00 02 01. Headers therefore
// convert in mode 2, although a lone two-byte value is refused there.
struct HeaderCase {
    int mode;
    std::array<uint8_t, 8> header;    // {1, 2, 3, 16} on the wire
    std::array<uint8_t, 4> subHeader; // {0, 2, 3} on the wire
};

// Host order (little-endian): header 01 02 03 00 10 00 00 00, sub-header 00 02 03 00.
const HeaderCase kHeaderCases[] = {
    {0, {0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10}, {0x00, 0x02, 0x00, 0x03}},
    {1, {0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x10, 0x00}, {0x02, 0x00, 0x03, 0x00}},
    {2, {0x03, 0x00, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00}, {0x03, 0x00, 0x02, 0x00}},
    {3, {0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10}, {0x00, 0x02, 0x00, 0x03}},
    {4, {0x01, 0x02, 0x03, 0x00, 0x10, 0x00, 0x00, 0x00}, {0x00, 0x02, 0x03, 0x00}},
};

TEST(ByteOrder, CommandHeadersTakeEachModesWireLayoutAndComeBack)
{
    const std::array<uint8_t, 8> hostHeader = {0x01, 0x02, 0x03, 0x00, 0x10, 0x00, 0x00, 0x00};
    const std::array<uint8_t, 4> hostSubHeader = {0x00, 0x02, 0x03, 0x00};
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.mode);
        std::array<uint8_t, 8> h = hostHeader;
        ASSERT_EQ(protoCommandHeaderHostToNetwork(h.data(), c.mode), 0);
        EXPECT_EQ(h, c.header);
        // The way back needs its own conversion: in mode 2 the first word 01 02 03 00 goes out as
        // 03 00 02 01, and repeating the outbound move would give 02 01 00 03.
        ASSERT_EQ(protoCommandHeaderNetworkToHost(h.data(), c.mode), 0);
        EXPECT_EQ(h, hostHeader);

        std::array<uint8_t, 4> s = hostSubHeader;
        ASSERT_EQ(protoSubCommandHeaderHostToNetwork(s.data(), c.mode), 0);
        EXPECT_EQ(s, c.subHeader);
        ASSERT_EQ(protoSubCommandHeaderNetworkToHost(s.data(), c.mode), 0);
        EXPECT_EQ(s, hostSubHeader);
    }
}

} // namespace
