// The real Pelorin as an instructor application meets it: started by the
// test in a private network namespace of its own (its fixed multicast and
// announcement ports then touch nothing else) with the test cluster's
// database, and reached over TCP on its client port through the client
// library (a scenario's open, start, pause, speed and stop; two clients on
// one patient) and through a client that writes the library's frames and
// reads every reply itself (the lists and replies against their layouts).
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
        SKIP_UNLESS_A_SERVER_CAN_RUN();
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
    void sceStopped(uint32_t sim, uint32_t sce, uint32_t tag, CSClient::Result r) override
    {
        add({"stopped", sim, sce, tag, r});
    }
    void sceModeChanged(uint32_t sim, AppClient::SimulationMode mode, CSClient::Result r) override
    {
        add({"mode " + std::to_string(mode), sim, 0, 0, r});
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

// The client library's client, ready, with its scenario events.
struct LibraryClient {
    LibraryClient() { client.addCallbackInterface(&events); }
    ~LibraryClient()
    {
        client.close();
        client.removeCallbackInterface(&events);
    }
    bool ready()
    {
        return client.open("127.0.0.1", kClientPort) == CSClient::SUCCESS &&
               client.waitForConnectionState(CSClient::READY, 20);
    }

    ScenarioEvents events;
    AppClient client{0};
};

TEST_F(Server, AClientLibraryClientOpensStartsPausesSpeedsUpAndStopsTheSeededScenario)
{
    LibraryClient library;
    AppClient& client = library.client;
    ScenarioEvents& events = library.events;
    // Ready takes the flow, the event subscription and the list of running
    // scenarios, each answered by the server.
    ASSERT_TRUE(library.ready()) << server.output();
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

    // Pause, then play four times as fast, then stop: each comes back as
    // its event, and the client's record of the scenario follows.
    ASSERT_EQ(client.setSimulationMode(AppClient::MODE_PAUSED), CSClient::SUCCESS);
    ScenarioEvents::Event mode;
    ASSERT_TRUE(events.waitFor("mode " + std::to_string(AppClient::MODE_PAUSED), mode)) << server.output();
    EXPECT_EQ(mode.result, CSClient::SUCCESS);
    EXPECT_EQ(mode.sim, loaded.sim);
    ASSERT_EQ(client.setSimulationMode(AppClient::MODE_PLAYING_4X), CSClient::SUCCESS);
    ASSERT_TRUE(events.waitFor("mode " + std::to_string(AppClient::MODE_PLAYING_4X), mode)) << server.output();
    EXPECT_EQ(client.getActiveSce().mode, AppClient::MODE_PLAYING_4X);
    ASSERT_EQ(client.stopSce(), CSClient::SUCCESS);
    ScenarioEvents::Event stopped;
    ASSERT_TRUE(events.waitFor("stopped", stopped)) << server.output();
    EXPECT_EQ(stopped.result, CSClient::SUCCESS);
    EXPECT_EQ(stopped.sim, loaded.sim);
    EXPECT_EQ(client.getActiveSce().simId, 0u);
}

TEST_F(Server, TwoClientsShareOnePatientsEventsAndOneLeavingEndsNothingOfTheOther)
{
    LibraryClient first, second;
    ASSERT_TRUE(first.ready()) << server.output();
    ASSERT_EQ(first.client.startSce(kSeeded, 1), CSClient::SUCCESS);
    ScenarioEvents::Event started;
    ASSERT_TRUE(first.events.waitFor("started", started)) << server.output();
    ASSERT_EQ(first.client.getActiveSce().simId, started.sim);

    // The second learns the running scenario in its handshake.
    ASSERT_TRUE(second.ready()) << server.output();
    ScenarioEvents::Event found;
    ASSERT_TRUE(second.events.waitFor("started", found)) << server.output();
    EXPECT_EQ(found.sim, started.sim);
    EXPECT_EQ(second.client.getActiveSce().mode, AppClient::MODE_PLAYING);

    // What the first does, the second hears.
    ASSERT_EQ(first.client.setSimulationMode(AppClient::MODE_PAUSED), CSClient::SUCCESS);
    const std::string paused = "mode " + std::to_string(AppClient::MODE_PAUSED);
    ScenarioEvents::Event mode;
    ASSERT_TRUE(second.events.waitFor(paused, mode)) << server.output();
    EXPECT_EQ(mode.sim, started.sim);
    EXPECT_EQ(second.client.getActiveSce().mode, AppClient::MODE_PAUSED);

    // The first leaves; the second's session goes on and acts on the patient.
    EXPECT_TRUE(first.client.close());
    ASSERT_EQ(second.client.setSimulationMode(AppClient::MODE_PLAYING), CSClient::SUCCESS);
    ASSERT_TRUE(second.events.waitFor("mode " + std::to_string(AppClient::MODE_PLAYING), mode)) << server.output();
    EXPECT_EQ(mode.result, CSClient::SUCCESS);
    ASSERT_EQ(second.client.stopSce(), CSClient::SUCCESS);
    ScenarioEvents::Event stopped;
    ASSERT_TRUE(second.events.waitFor("stopped", stopped)) << server.output();
    EXPECT_EQ(stopped.sim, started.sim);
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
    expectList(client.receive(0x04), 1); // the simulation engine's simulator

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
