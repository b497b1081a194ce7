// The log road through the real Pelorin: a client registers a data source
// with the log engine, subscribes to every log of the seeded scenario's
// patient, and runs a session on it (start, a variable set, a drug of the
// seeded set, pause, resume, bookmark, stop). Each of its actions comes
// back to it once, in order, as a log message in network byte order
// carrying its own identification block, with physiology messages every
// 5000 ms of patient time among them, and nothing after the stop but a
// physiology message already due.
#include "LogSubscriber.h"
#include "RunningServer.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

using namespace logsubscriber;

constexpr uint16_t kClientPort = 55557;
constexpr uint32_t kSeeded = 0x00010001; // the demo scenario of db/seed
constexpr uint8_t kData = 2;

struct LogRoad : RunningServer {};

uint32_t word(float f)
{
    return std::bit_cast<uint32_t>(f);
}

std::string name32(const std::string& n)
{
    std::string s = n;
    s.resize(32, '\0');
    return s;
}

TEST_F(LogRoad, AClientReceivesItsSessionsLogsInOrderEachOnce)
{
    WireClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(client.requestFlow().size(), 5u) << server.output();

    const uint32_t reference = registerDataSource(client);
    ASSERT_NE(reference, 0u) << server.output();
    EXPECT_NE(reference, kAll);

    ASSERT_TRUE(client.send(kData, 0x02, {0x77, kSeeded}));
    const RawMessage opened = client.receive(0x102);
    ASSERT_EQ(opened.size(), 28u) << server.output();
    const uint32_t patient = opened.getDoubleWord(20);

    const RawMessage subscribed = subscribeLogs(client, reference, patient);
    ASSERT_GE(subscribed.size(), 24u) << server.output();
    EXPECT_EQ(subscribed.getDoubleWord(subscribed.size() - 12), reference);
    EXPECT_EQ(subscribed.getDoubleWord(subscribed.size() - 8), patient);
    EXPECT_EQ(subscribed.getDoubleWord(subscribed.size() - 4), kAll);

    // The start's log event may come before the start's reply, and a
    // physiology log before a later reply: none is lost to those waits.
    client.keepPassedOver(kLog);
    ASSERT_TRUE(client.send(kData, 0x03, {patient}));
    ASSERT_EQ(client.receive(0x103).size(), 20u) << server.output();

    // Every log message, in the order it came. The session's own messages
    // carry the registered block; physiology messages carry the log
    // engine's own, and manikin events (sub-protocol 0x10) the simulation
    // engine's, so only their order is looked at.
    std::vector<LogMessage> logs;
    auto collect = [&](double seconds, auto until) {
        for (int i = 0; i < 400; i++) {
            LogMessage log{client.receiveProtocol(kLog, seconds)};
            if (log.m.size() == 0)
                return false;
            EXPECT_TRUE(log.whole());
            if (!log.whole())
                return false;
            logs.push_back(log);
            if (until(logs.back()))
                return true;
        }
        return false;
    };
    // The set is logged only once the patient's clock runs: wait for the
    // second physiology message, 5000 ms of patient time after the first.
    ASSERT_TRUE(collect(60, [](const LogMessage& l) { return l.code() == kPhysiology && l.patientTime() >= 5000.0f; }))
        << server.output();

    // A variable to set: published first for its number.
    ASSERT_TRUE(client.send(kData, 0x07, {patient, 1, 1200}, name32("HR")));
    const RawMessage published = client.receive(0x107);
    ASSERT_GE(published.size(), 64u) << server.output();
    const uint32_t numeric = published.getDoubleWord(20);
    ASSERT_TRUE(client.send(kData, 0x08, {patient, 0, 1, numeric, word(70.0f)}));
    ASSERT_TRUE(client.send(kData, 0x13, {patient, 0, 0, word(0.1f)}, std::string("propofol") + '\0'));
    ASSERT_TRUE(client.send(kData, 0x05, {patient, 1}));
    ASSERT_TRUE(client.send(kData, 0x05, {patient, 0}));
    ASSERT_TRUE(client.send(kData, 0x0F, {patient, 1}, "1"));
    ASSERT_TRUE(client.send(kData, 0x0E, {patient}));
    ASSERT_TRUE(collect(60, [](const LogMessage& l) { return l.code() == 0x02000005; })) << server.output();

    const std::vector<uint32_t> expected = {0x02000002, 0x0200000F, 0x03000001, 0x02000003,
                                            0x02000004, 0x02000009, 0x02000005};
    std::vector<uint32_t> events;
    std::vector<float> physiology;
    float last = 0.0f;
    for (const LogMessage& log : logs) {
        SCOPED_TRACE(log.code());
        EXPECT_EQ(log.m.getDoubleWord(4), log.m.size()); // the header in network byte order
        EXPECT_GE(log.patientTime(), last);
        last = log.patientTime();
        const uint32_t sub = log.code() >> 24;
        if (log.code() == kPhysiology)
            physiology.push_back(log.patientTime());
        if (sub != 2 && sub != 3)
            continue;
        events.push_back(log.code());
        EXPECT_EQ(log.identLength(), kIdentLength);
        EXPECT_EQ(log.m.getDoubleWord(16), 1u); // the kind of the block registered
        EXPECT_EQ(std::string((const char*)log.m.data() + 20, kIdentRest.size()), kIdentRest);
        EXPECT_EQ(log.first(), patient);
        if (log.code() == 0x03000001) {
            EXPECT_EQ(log.word(0), 3u); // dose, mode, name
            EXPECT_NE(std::string((const char*)log.m.data(), log.m.size()).find("propofol"), std::string::npos);
        }
        if (log.code() == 0x02000009) {
            EXPECT_EQ(log.second(), 0xFFFFFFFFu);
        }
    }
    EXPECT_EQ(events, expected) << server.output();
    ASSERT_GE(physiology.size(), 2u);
    // A sample is stamped with the patient clock the log engine last read
    // (every 120 ms of wall time), so a little after its 5000 ms mark.
    for (size_t i = 1; i < physiology.size(); i++)
        EXPECT_NEAR(physiology[i] - physiology[i - 1], 5000.0f, 1000.0f) << i;

    // After the stop, nothing but a physiology message already due.
    int after = 0;
    for (;;) {
        const LogMessage log{client.receiveProtocol(kLog, 3)};
        if (log.m.size() == 0)
            break;
        EXPECT_EQ(log.code(), kPhysiology);
        ASSERT_LE(++after, 1);
    }
}

} // namespace
