// The client library's protocol, below its facades, against the real
// Pelorin in a private network namespace of its own: a subclass that asks
// for its flow itself and keeps every raw message the server sends, as an
// application built on the protocol would, reads the patient list, starts
// the seeded scenario and takes its simulation id from the raw reply,
// subscribes to values at 12 ms of patient time, which follow its clock, and
// unsubscribes, after which they stop while the patient runs on.
#include "FlowRequestingClient.h"
#include "PatientClock.h"
#include "RunningServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using com_zir::AppProtocol;
using com_zir::CSClient;
using com_zir::RawMessage;

constexpr uint16_t kClientPort = 55557;
constexpr uint32_t kServer = 0x00010000;  // core service 1
constexpr uint32_t kSeeded = kServer | 1; // the demo scenario of db/seed
constexpr size_t kSubscribeRecord = 48;   // number, two words, value, 32-byte name

// Takes its flow on connecting and keeps every later message raw before
// the protocol decodes it.
class RawClient : public FlowRequestingClient {
public:
    ~RawClient() override { stopMainThread(); }

    void keep(RawMessage& message) override
    {
        {
            std::lock_guard<std::mutex> g(mLock);
            mReceived.push_back(message);
        }
        mChanged.notify_all();
        AppProtocol::handleReceivedMessage(message);
    }

    static uint16_t command(const RawMessage& m) { return m.size() >= 12 ? m.getWord(10) : 0; }

    // The data messages with the command from the first index on.
    std::vector<RawMessage> with(uint16_t cmd, size_t from = 0)
    {
        std::lock_guard<std::mutex> g(mLock);
        std::vector<RawMessage> found;
        for (size_t i = from; i < mReceived.size(); i++)
            if (mReceived[i].getType() == RawMessage::DATA && command(mReceived[i]) == cmd)
                found.push_back(mReceived[i]);
        return found;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(mLock);
        return mReceived.size();
    }
    // The first message with the command from the index on, within the time.
    bool waitFor(uint16_t cmd, RawMessage& found, size_t from = 0, double seconds = 20)
    {
        std::unique_lock<std::mutex> g(mLock);
        return mChanged.wait_for(g, std::chrono::duration<double>(seconds), [&] {
            for (size_t i = from; i < mReceived.size(); i++)
                if (mReceived[i].getType() == RawMessage::DATA && command(mReceived[i]) == cmd) {
                    found = mReceived[i];
                    return true;
                }
            return false;
        });
    }
    // True once no message with the command has come for the quiet time,
    // within the time.
    bool waitQuiet(uint16_t cmd, double quiet, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        size_t seen = with(cmd).size();
        auto last = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const size_t now = with(cmd).size();
            if (now != seen) {
                seen = now;
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last >= std::chrono::duration<double>(quiet)) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<RawMessage> mReceived;
};

struct LibraryProtocol : RunningServer {};

bool waitUntilTrue(const std::function<bool()>& done, double seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The patient time (ms) an update carries for the number; negative when
// it carries none. An update: the patient, the mode, the count, then a
// number and a value each.
float patientTimeIn(const RawMessage& update, uint32_t number)
{
    if (update.size() < 24)
        return -1;
    const uint32_t n = update.getDoubleWord(20);
    for (uint32_t i = 0; i < n && update.size() >= 32 + 8 * (size_t)i; i++)
        if (update.getDoubleWord(24 + 8 * i) == number)
            return std::bit_cast<float>(update.getDoubleWord(28 + 8 * i));
    return -1;
}

TEST_F(LibraryProtocol, FlowListStartSubscriptionEvery12MsUnsubscribeAndStop)
{
    RawClient client;
    ASSERT_EQ(client.openConnection(htonl(INADDR_LOOPBACK), kClientPort), CSClient::SUCCESS);
    ASSERT_TRUE(waitUntilTrue([&] { return client.getState() == CSClient::READY; })) << server.output();
    ASSERT_GE(client.confirm.size(), 12u);
    EXPECT_EQ(client.confirm.getDoubleWord(4), kServer); // the server's cross bar

    // Events tell the protocol which patient runs.
    ASSERT_EQ(client.eventsSubscribe(0, 0), CSClient::SUCCESS);

    // No patient yet.
    size_t from = client.count();
    ASSERT_EQ(client.refreshActiveSces(), CSClient::SUCCESS);
    RawMessage list;
    ASSERT_TRUE(client.waitFor(0x02, list, from)) << server.output();
    ASSERT_GE(list.size(), 16u);
    EXPECT_EQ(list.getDoubleWord(12), 0u);

    // Started: the reply to the training case names the scenario, the tag
    // and the patient, which becomes the protocol's active scenario.
    from = client.count();
    ASSERT_EQ(client.startSce(kSeeded, 9), CSClient::SUCCESS);
    RawMessage started;
    ASSERT_TRUE(client.waitFor(0x150, started, from)) << server.output();
    ASSERT_GE(started.size(), 28u);
    EXPECT_EQ(started.getDoubleWord(12), kSeeded);
    EXPECT_EQ(started.getDoubleWord(16), 9u);
    const uint32_t patient = started.getDoubleWord(20);
    EXPECT_EQ(patient & 0xFFFF0000u, kServer);
    EXPECT_EQ(started.getDoubleWord(24), 1u);
    ASSERT_TRUE(waitUntilTrue([&] { return client.getActiveSce().simId == patient; }));

    // The subscription's reply names both inputs with their numbers.
    from = client.count();
    const CSClient::InputDef inputs[] = {{"HR", CSClient::TYPE_FLOAT, 1},
                                         {"PATIENT_TIME", CSClient::TYPE_FLOAT, 1}};
    ASSERT_EQ(client.registerInputParameters(inputs, 2), CSClient::SUCCESS);
    RawMessage reply;
    ASSERT_TRUE(client.waitFor(0x106, reply, from)) << server.output();
    ASSERT_EQ(reply.getDoubleWord(12), patient);
    ASSERT_EQ(reply.getDoubleWord(16), 2u);
    ASSERT_GE(reply.size(), 20 + 2 * kSubscribeRecord);
    uint32_t timeNumber = 0xFFFFF;
    std::vector<std::string> names;
    for (size_t i = 0; i < 2; i++) {
        const size_t at = 20 + i * kSubscribeRecord;
        names.emplace_back((const char*)reply.data() + at + 16, strnlen((const char*)reply.data() + at + 16, 32));
        if (names.back() == "PATIENT_TIME")
            timeNumber = reply.getDoubleWord(at);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HR", "PATIENT_TIME"}));
    ASSERT_NE(timeNumber, 0xFFFFFu);

    // Two seconds of patient time from the first update that carries the
    // clock on: every update is the patient's, carries its time, and
    // follows its clock. Each input is added under its own hold of the
    // subscriptions' lock, so a cycle that runs between the two may send HR
    // alone, before or just after the reply.
    float t0 = -1.0f;
    ASSERT_TRUE(waitUntilTrue(
        [&] {
            for (const RawMessage& u : client.with(0x08, from))
                if ((t0 = patientTimeIn(u, timeNumber)) >= 0.0f)
                    return true;
            return false;
        },
        30))
        << server.output();
    const float span = 2000.0f;
    ASSERT_TRUE(waitUntilTrue(
        [&] {
            const std::vector<RawMessage> u = client.with(0x08, from);
            return !u.empty() && patientTimeIn(u.back(), timeNumber) >= t0 + span;
        },
        30))
        << server.output();
    std::vector<float> times;
    for (const RawMessage& u : client.with(0x08, from)) {
        EXPECT_EQ(u.getDoubleWord(12), patient);
        const float t = patientTimeIn(u, timeNumber);
        if (!times.empty() || t >= 0.0f)
            times.push_back(t);
    }
    EXPECT_EQ(patientClockFaults(times), "");

    // Unsubscribed, the updates stop while the patient runs on.
    ASSERT_EQ(client.unregisterInputParameters({"HR", "PATIENT_TIME"}), CSClient::SUCCESS);
    EXPECT_TRUE(client.waitQuiet(0x08, 1.0, 10)) << server.output();
    from = client.count();
    ASSERT_EQ(client.refreshActiveSces(), CSClient::SUCCESS);
    ASSERT_TRUE(client.waitFor(0x02, list, from)) << server.output();
    ASSERT_EQ(list.getDoubleWord(12), 1u);
    EXPECT_EQ(list.getDoubleWord(16), patient);
    EXPECT_EQ(list.getDoubleWord(24), 5u); // started
    // A refresh clears the active scenario until its list is read.
    ASSERT_TRUE(waitUntilTrue([&] { return client.getActiveSce().simId == patient; }));

    // Stopped: the protocol's active scenario goes.
    ASSERT_EQ(client.stopSce(), CSClient::SUCCESS);
    EXPECT_TRUE(waitUntilTrue([&] { return client.getActiveSce().simId == 0; })) << server.output();
}

} // namespace
