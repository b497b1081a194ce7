// The cross-bar frame: the header words on the wire, the payload swap of
// each grouping mode, the capacity rule, the round trip through attach and
// detach, and the refusal of frames whose lengths do not add up.
#include "CaptureLog.h"
#include "VESOCommunicationPath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out each word most significant byte first whatever the host's byte order, so 42 becomes the
// bytes 0, 0, 0, 42 and can be compared directly with a frame in memory.
Bytes bigEndianWords(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words)
        out.insert(out.end(), {(uint8_t)(w >> 24), (uint8_t)(w >> 16), (uint8_t)(w >> 8), (uint8_t)w});
    return out;
}

// The bytes run 1, 2, 3 and so on, so neighbours always differ and any swap or shift of the
// payload shows up in a comparison.
Bytes counting(int n)
{
    Bytes b;
    for (int i = 0; i < n; i++)
        b.push_back((uint8_t)(i + 1));
    return b;
}

TEST(Frame, ATenBytePayloadInModeOneBecomesA42ByteFrame)
{
    Bytes buffer = counting(10);
    // The payload starts at the front of the buffer and the attach moves it behind the header in
    // place, so the buffer needs spare room beyond the ten bytes.
    buffer.resize(64, 0xEE);
    ASSERT_EQ(msgAttachPhyHeader((char*)buffer.data(), 64, 10, 1), 42);
    // The total length comes first, 32 + 10 = 42, then the header length, the frame type 0 for
    // data, the mode and four words of all ones.
    Bytes expected = bigEndianWords({42, 32, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    expected.insert(expected.end(), {2, 1, 4, 3, 6, 5, 8, 7, 10, 9});
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 42), expected);
}

// A length that is not a multiple of the mode's group, two bytes in mode 1 and four in mode 2,
// leaves the whole payload as it was: six bytes in mode 2 do not even get their first four
// reversed. Modes other than 1 and 2 swap nothing.
TEST(Frame, ThePayloadIsSwappedOnlyWhenItsLengthSuitsTheMode)
{
    struct Case {
        int mode, length;
        Bytes payload; // as it lies behind the header
    } cases[] = {
        {1, 6, {2, 1, 4, 3, 6, 5}},
        {1, 5, {1, 2, 3, 4, 5}},
        {2, 8, {4, 3, 2, 1, 8, 7, 6, 5}},
        {2, 6, {1, 2, 3, 4, 5, 6}},
        {0, 4, {1, 2, 3, 4}},
        {3, 4, {1, 2, 3, 4}},
        {4, 4, {1, 2, 3, 4}},
        {5, 4, {1, 2, 3, 4}},
        {-1, 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.length << " bytes");
        Bytes buffer = counting(c.length);
        buffer.resize(c.length + 32);
        ASSERT_EQ(msgAttachFlowCtrlPhyHeader((char*)buffer.data(), (int)buffer.size(), c.length, c.mode),
                  c.length + 32);
        // A flow-control frame differs from a data frame in its third word, 3 instead of 0. Mode
        // -1 travels as 0xFFFFFFFF.
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), bigEndianWords({(uint32_t)c.length + 32, 32, 3,
                                                                               (uint32_t)c.mode}));
        EXPECT_EQ(Bytes(buffer.begin() + 32, buffer.end()), c.payload);
    }
}

TEST(Frame, TheCapacityMustHoldTheHeaderAndThePayload)
{
    Bytes exact = counting(10);
    exact.resize(42);
    EXPECT_EQ(msgAttachPhyHeader((char*)exact.data(), 42, 10, 0), 42);

    Bytes shortBy1 = counting(10);
    shortBy1.resize(41, 0xEE);
    const Bytes before = shortBy1;
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(msgAttachPhyHeader((char*)shortBy1.data(), 41, 10, 0), -1);
        // Four bytes and the header need 36 of the 41, so it is not the capacity that refuses this
        // one.
        EXPECT_EQ(_msgAttachPhyHeader((char*)shortBy1.data(), 41, 4, 0, 1), -1); // not a data or flow frame
    });
    EXPECT_EQ(shortBy1, before);
    EXPECT_EQ(log.err, "");

    // An empty payload is still framed, as a bare header, but it costs one warning; the refusals
    // above log nothing.
    Bytes empty(32);
    CapturedLog warned = captureLog([&] { EXPECT_EQ(msgAttachPhyHeader((char*)empty.data(), 32, 0, 2), 32); });
    EXPECT_EQ(countOf(warned.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(empty, bigEndianWords({32, 32, 0, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
}

// Detaching applies the same swap again, which undoes it, and a length that was left alone on the
// way out is left alone on the way in.
TEST(Frame, DetachingAnAttachedFrameGivesBackThePayloadAndItsMode)
{
    for (int mode = -1; mode <= 5; mode++) {
        for (int length : {0, 1, 2, 3, 4, 6, 7, 8, 13}) {
            for (bool flowControl : {false, true}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << length << " bytes");
                const Bytes payload = counting(length);
                Bytes buffer = payload;
                buffer.resize(length + 40, 0xEE);
                vesocompathtxrxarg arg = {nullptr, (char*)buffer.data(), 0};
                // The capture keeps the warnings of the zero-length payloads out of the test's
                // output.
                captureLog([&] {
                    arg.length = flowControl ? msgAttachFlowCtrlPhyHeader(arg.buffer, length + 40, length, mode)
                                             : msgAttachPhyHeader(arg.buffer, length + 40, length, mode);
                });
                ASSERT_EQ(arg.length, length + 32);
                EXPECT_EQ(msgIsFlowControlMessage(&arg), flowControl ? 1 : 0);
                // No mode in the loop is 99, so a detach that failed to store the mode would be
                // noticed.
                int detachedMode = 99;
                ASSERT_EQ(msgDetachPhyHeader(arg.buffer, length + 40, arg.length, &detachedMode), length);
                EXPECT_EQ(detachedMode, mode);
                EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), payload);
            }
        }
    }
}

TEST(Frame, AFrameTooShortOrWithAHeaderLengthOutsideItIsRefusedUnchanged)
{
    struct Case {
        const char* what;
        int length;
        uint32_t headerLength;
    } cases[] = {
        {"31 bytes", 31, 32},
        {"header length 15", 40, 15},
        {"header length past the frame", 40, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first word agrees with the length passed in, so a disagreement there cannot be what
        // causes the refusal.
        Bytes buffer = bigEndianWords({(uint32_t)c.length, c.headerLength, 0, 0, 0, 0, 0, 0});
        buffer.resize(48, 0x5A);
        const Bytes before = buffer;
        int mode = 99;
        CapturedLog log = captureLog([&] {
            EXPECT_EQ(msgDetachPhyHeader((char*)buffer.data(), 48, c.length, &mode), -1);
        });
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(mode, 99);
    }
    Bytes frame(40);
    captureLog([&] { EXPECT_EQ(msgDetachPhyHeader((char*)frame.data(), 39, 40, nullptr), -1); }); // past the capacity

    vesocompathtxrxarg small = {nullptr, (char*)frame.data(), 31};
    captureLog([&] {
        // The answer for a frame too short to hold the header, or for null, is 255. It is neither
        // 0 nor 1 but is non-zero, so a caller must compare with 1 rather than test for truth.
        EXPECT_EQ(msgIsFlowControlMessage(&small), 255);
        EXPECT_EQ(msgIsFlowControlMessage(nullptr), 255);
    });
}

TEST(Frame, AShortHeaderFramesPayloadStartsAtItsHeaderLength)
{
    // A routing frame: four header words, then four 32-bit words in mode 2.
    Bytes buffer = bigEndianWords({32, 16, 2, 2});
    // Each group of four is reversed on the wire, so 4, 3, 2, 1 is read back as 1, 2, 3, 4.
    buffer.insert(buffer.end(), {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13});
    int mode = -1;
    // The payload length is the frame's less the header length from its second word, 32 - 16 = 16;
    // assuming the usual 32-byte header would leave nothing.
    ASSERT_EQ(msgDetachPhyHeader((char*)buffer.data(), (int)buffer.size(), 32, &mode), 16);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), counting(16));
}

} // namespace
