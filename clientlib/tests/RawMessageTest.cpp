// The raw message's range rules, its big-endian writes and show(), and the
// thread wrapper's refusal of a second thread.
#include "CSMutex.h"
#include "RawMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using com_zir::RawMessage;

// Byte i holds i + 1, so a value read back shows which offset it came from: the word at 6 is
// 0x0708. The cast would wrap past 255 bytes; the longest message here has 148.
RawMessage counting(size_t n)
{
    RawMessage m(RawMessage::DATA);
    for (size_t i = 0; i < n; i++)
        m.write((unsigned char)(i + 1));
    return m;
}

TEST(RawMessageTest, ReadsInsideTheMessageAndZeroOutsideIt)
{
    struct Case {
        const char* what;
        size_t size, offset;
        int width;
        uint32_t expected;
    };
    const Case cases[] = {
        {"word at 6 of 7 bytes", 7, 6, 2, 0},
        {"word at 6 of 8 bytes", 8, 6, 2, 0x0708},
        {"double word at 144 of 147 bytes", 147, 144, 4, 0},
        {"double word at 144 of 148 bytes", 148, 144, 4, (145u << 24) | (146u << 16) | (147u << 8) | 148u},
        {"word far past the end", 8, (size_t)-1, 2, 0},
        {"double word far past the end", 8, (size_t)-2, 4, 0},
    };
    // The last two offsets sit at the top of size_t, where adding the width wraps: (size_t)-1 + 2
    // is 1, which a check of offset + width against 8 would accept.
    for (const Case& c : cases) {
        const RawMessage m = counting(c.size);
        const uint32_t got = c.width == 2 ? m.getWord(c.offset) : m.getDoubleWord(c.offset);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    RawMessage empty;
    EXPECT_EQ(empty.getProtocol(), 0);
    EXPECT_EQ(counting(1).getSubprotocol(), 0);
    EXPECT_EQ(counting(2).getSubprotocol(), 2);
    RawMessage signedWord;
    signedWord.write(-2);
    signedWord.write(2.5f);
    EXPECT_EQ(signedWord.getInt(0), -2);
    EXPECT_EQ(signedWord.getFloat(4), 2.5f);
    // The message has 8 bytes, so a float at 5 would need byte 8 and reads as zero.
    EXPECT_EQ(signedWord.getFloat(5), 0.0f);
}

TEST(RawMessageTest, WritesAppendBigEndianAndOverwritesStayInside)
{
    RawMessage m;
    m.write(1.0f);
    m.write(0x01020304u);
    m.write((unsigned char)0xAB);
    // A length of 0 appends nothing, so the expected bytes end at 0xAB.
    m.write("xy", 0);
    EXPECT_EQ(std::vector<unsigned char>(m.begin(), m.end()),
              (std::vector<unsigned char>{0x3F, 0x80, 0, 0, 1, 2, 3, 4, 0xAB}));

    RawMessage forty = counting(40);
    forty.writeAt(36, 0xA1A2A3A4u);
    EXPECT_EQ(forty.getDoubleWord(36), 0xA1A2A3A4u);
    EXPECT_EQ(forty.size(), 40u);
    RawMessage short39 = counting(39);
    const RawMessage before = short39;
    // Bytes 36 to 38 exist but 39 does not: the write is dropped whole, neither filling the three
    // that fit nor growing the message.
    short39.writeAt(36, 0xA1A2A3A4u);
    short39.writeAt(39, (unsigned char)0xFF);
    EXPECT_EQ(short39, before);
    short39.writeAt(38, (unsigned char)0xFF);
    EXPECT_EQ(short39[38], 0xFF);
    EXPECT_EQ(RawMessage((const unsigned char*)"abc", 3, RawMessage::FLOW_CONTROL).getType(), RawMessage::FLOW_CONTROL);
}

TEST(RawMessageTest, ShowPrintsFourBytesALine)
{
    RawMessage m;
    for (unsigned char b : {0x00, 0x7F, 0x80, 0xFF, 0x0A, 0xB0})
        m.write(b);
    testing::internal::CaptureStdout();
    m.show();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0x00 0x7f 0x80 0xff \n0x0a 0xb0 ");
}

TEST(CSThreadTest, HoldsOneThreadAtATimeAndJoinsIt)
{
    // Static, so that body can use them without a capture and still convert to a plain function
    // pointer.
    static std::atomic<int> runs{0};
    static std::atomic<bool> release{false};
    auto body = [](void*) -> void* {
        runs++;
        // Keeps the first thread running until release, so the second create surely meets an
        // active one.
        while (!release)
            std::this_thread::yield();
        return nullptr;
    };
    com_zir::CSThread t;
    EXPECT_FALSE(t.waitForThread());
    ASSERT_TRUE(t.create(body, nullptr));
    EXPECT_TRUE(t.isActive());
    EXPECT_FALSE(t.create(body, nullptr));
    release = true;
    EXPECT_TRUE(t.waitForThread());
    EXPECT_FALSE(t.isActive());
    // Read after the join, so the count is final: the refused create ran nothing.
    EXPECT_EQ(runs.load(), 1);
    // Free again once joined.
    EXPECT_TRUE(t.create(body, nullptr));
}

} // namespace
