// The real Pelorin as an instructor application meets it: started by the
// test in a private network namespace of its own (its fixed multicast and
// announcement ports then touch nothing else) with the test cluster's
// database, and reached over TCP on its client port, once through the
// client library and once through a client that writes the library's
// frames and reads every reply itself.
#include "AppClient.h"
#include "PelorinProcess.h"
#include "PrivateNetwork.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using com_zir::AppClient;
using com_zir::CSClient;
using com_zir::RawMessage;

constexpr uint16_t kClientPort = 55557;
constexpr uint32_t kServer = 0x00010000;     // core service 1
constexpr uint32_t kSeeded = kServer | 1;    // the demo scenario of db/seed
constexpr size_t kListEntry = 144;
constexpr uint8_t kControl = 1;
constexpr uint8_t kData = 2;

struct Server : testing::Test {
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(enterPrivateNetwork(error)) << error;
        ASSERT_TRUE(loadPrivateNetworkCluster(cluster, error)) << error;
        ASSERT_TRUE(server.start(cluster, "127.0.0.1", {"-nocolour"}))
            << server.output();
    }
    void TearDown() override { server.stop(); }

    TestCluster cluster;
    PelorinServer server;
};

// The scenario callbacks of the client library, waited on with deadlines.
struct ScenarioEvents : AppClient::Callback {
    struct Event {
        std::string what;
        uint32_t sim, sce, tag;
        CSClient::Result result;
    };
    void sceLoaded(uint32_t sim, uint32_t sce, uint32_t tag) override { add({"loaded", sim, sce, tag, CSClient::SUCCESS}); }
    void sceStarted(uint32_t sim, uint32_t sce, uint32_t tag, CSClient::Result r) override
    {
        add({"started", sim, sce, tag, r});
    }
    void add(const Event& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
        changed.notify_all();
    }
    bool waitFor(const std::string& what, Event& found, int seconds = 20)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Event& e : events)
                if (e.what == what) {
                    found = e;
                    return true;
                }
            return false;
        });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
};

TEST_F(Server, AClientLibraryClientGetsReadyThenOpensAndStartsTheSeededScenario)
{
    ScenarioEvents events;
    AppClient client(0);
    client.addCallbackInterface(&events);
    ASSERT_EQ(client.open("127.0.0.1", kClientPort), CSClient::SUCCESS);
    // Ready takes the flow, the event subscription and the list of running
    // scenarios, each answered by the server.
    ASSERT_TRUE(client.waitForConnectionState(CSClient::READY, 20)) << server.output();
    EXPECT_EQ(client.getActiveSce().simId, 0u);

    ASSERT_EQ(client.loadSce(kSeeded, 7), CSClient::SUCCESS);
    ScenarioEvents::Event loaded;
    ASSERT_TRUE(events.waitFor("loaded", loaded)) << server.output();
    EXPECT_EQ(loaded.sce, kSeeded);
    EXPECT_EQ(loaded.tag, 7u);
    EXPECT_EQ(loaded.sim & 0xFFFF0000u, kServer);

    ASSERT_EQ(client.startSce(kSeeded, 7), CSClient::SUCCESS);
    ScenarioEvents::Event started;
    ASSERT_TRUE(events.waitFor("started", started)) << server.output();
    EXPECT_EQ(started.result, CSClient::SUCCESS);
    EXPECT_EQ(started.sim, loaded.sim);
    EXPECT_TRUE(client.close());
    client.removeCallbackInterface(&events);
}

// A list reply: the count, then one 144-byte entry a patient (id,
// template, state, speed, name at 16) or simulator.
void expectList(const RawMessage& reply, uint32_t count)
{
    ASSERT_GE(reply.size(), 16u);
    EXPECT_EQ(reply.getDoubleWord(12), count);
    EXPECT_EQ(reply.size(), 16u + count * kListEntry);
}

TEST_F(Server, ListsAndTheOpenAndStartRepliesHaveTheirLayouts)
{
    WireClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
    const std::vector<uint32_t> confirm = client.requestFlow();
    ASSERT_GE(confirm.size(), 5u) << server.output();
    EXPECT_EQ(confirm[1], kServer); // the server's cross bar
    EXPECT_EQ(confirm[4] & 0xFFFF0000u, kServer);

    ASSERT_TRUE(client.send(kControl, 0x01, {}));
    expectList(client.receive(0x02), 0);
    ASSERT_TRUE(client.send(kControl, 0x03, {}));
    expectList(client.receive(0x04), 0);

    ASSERT_TRUE(client.send(kData, 0x02, {0x77, kSeeded}));
    const RawMessage opened = client.receive(0x102);
    ASSERT_EQ(opened.size(), 28u) << server.output();
    EXPECT_EQ(opened.getDoubleWord(12), 0x77u);
    EXPECT_EQ(opened.getDoubleWord(16), kSeeded);
    const uint32_t patient = opened.getDoubleWord(20);
    EXPECT_EQ(patient & 0xFFFF0000u, kServer);
    EXPECT_EQ(opened.getDoubleWord(24), 1u);

    ASSERT_TRUE(client.send(kControl, 0x01, {}));
    RawMessage list = client.receive(0x02);
    expectList(list, 1);
    EXPECT_EQ(list.getDoubleWord(16), patient);
    EXPECT_EQ(list.getDoubleWord(20), kSeeded);
    EXPECT_EQ(list.getDoubleWord(24), 1u); // the directory entry of an opened patient
    EXPECT_EQ(std::string((const char*)list.data() + 32), "Demo Adult");

    ASSERT_TRUE(client.send(kData, 0x03, {patient}));
    const RawMessage started = client.receive(0x103);
    ASSERT_EQ(started.size(), 20u) << server.output();
    EXPECT_EQ(started.getDoubleWord(12), patient);
    EXPECT_EQ(started.getDoubleWord(16), 1u);
    ASSERT_TRUE(client.send(kControl, 0x01, {}));
    list = client.receive(0x02);
    expectList(list, 1);
    EXPECT_EQ(list.getDoubleWord(24), 5u); // started
}

} // namespace
