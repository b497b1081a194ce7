// The application protocol's receiving side through the AppClient facade,
// against a scripted loopback server: the handshake with and without a
// running scenario, a table of received replies, events and updates with
// the callbacks and record changes each causes, the warnings on standard
// error, and the confirmations a stopped scenario or a reconnection takes
// back. The paused event, as the server builds it, is in ServerEventsTest.cpp.
#include "ServedClient.h"

namespace {

using namespace clienttest;

TEST_F(Served, ReceivedMessagesAndWhatEachCauses)
{
    struct Case {
        const char* what;
        Bytes message;
        std::vector<std::string> reports;
        std::string record; // sce, sim, tag, mode afterwards
    };
    const std::string playing = Recorder::ids(kSce, kSim, 0, AppClient::MODE_PLAYING);
    const std::vector<Case> cases = {
        {"a plain update", update(0, {{5, 72.5f}, {6, 3.9f}}), {"values HR=f72.5 N=i3"}, playing},
        {"an override update", update(2, {{5, 80.0f}}), {"values HR=f80!"}, playing},
        {"an update of mode 1 carries no values", update(1, {{5, 80.0f}}), {}, playing},
        {"an update of unknown numbers", update(0, {{42, 1.0f}}), {}, playing},
        {"an integer input truncates toward zero", update(0, {{6, -3.9f}}), {"values N=i-3"}, playing},
        {"update records past the message's end are not read",
         serverMessage(2, 0x08, words({kSim, 0, 3, 5}) + floatWord(1.0f) + words({6})), {"values HR=f1"}, playing},
        {"a speed of 0 is unknown", event(0x117, words({kSim}) + floatWord(0.0f) + words({1})), {}, playing},
        {"speed 4", event(0x117, words({kSim}) + floatWord(4.0f) + words({1})), {"mode 77,4,0"},
         Recorder::ids(kSce, kSim, 0, AppClient::MODE_PLAYING_4X)},
        {"a failed speed change", event(0x117, words({kSim}) + floatWord(8.0f) + words({0})), {"mode 77,5,6"},
         playing},
        {"a speed event too short", event(0x117, words({kSim}) + floatWord(4.0f)), {}, playing},
        {"reset", event(0x115, words({kSim, 1})), {"reset 77,11,0,0"}, playing},
        {"a failed reset", event(0x115, words({kSim, 2})), {"reset 77,11,0,6"}, playing},
        {"a failed load", event(0x111, words({kSim, 4, 0})), {"started 77,4,0,6"}, playing},
        {"a failed start reply", serverMessage(2, 0x103, words({kSim, 0})), {"started 77,11,0,6"}, "0,0,0,0"},
        {"a start reply of another status", serverMessage(2, 0x103, words({kSim, 1})), {}, playing},
        {"a failed open reply of 28 bytes", serverMessage(2, 0x102, words({0, 4, 8, 3})), {"started 8,4,0,6"},
         playing},
        {"an open reply of 24 bytes is a success", serverMessage(2, 0x102, words({0, 4, 8})), {"loaded 8,4,0,0"},
         Recorder::ids(4, 8, 0, AppClient::MODE_LOADED)},
        {"an open reply too short", serverMessage(2, 0x102, words({0, 4})), {}, playing},
        {"a failed training case", serverMessage(2, 0x150, words({21, 3, kSim, 0})), {}, "0,0,0,0"},
        {"a training case of another simulation", serverMessage(2, 0x150, words({21, 3, 5, 0})), {}, playing},
        {"a subscribe reply of another simulation",
         serverMessage(2, 0x106, words({5, 1}) + inputRecord(7, 1.0f, "HR")), {}, playing},
        {"a subscribe reply of an unknown id", serverMessage(2, 0x106, words({kSim, 1}) + inputRecord(7, 1.0f, "X")),
         {"inputs", "values"}, playing},
        {"a command of another sub-protocol", serverMessage(4, 0x08, words({kSim, 0, 1, 5}) + floatWord(1.0f)), {},
         playing},
        // Last: the tag it sets stays with the record.
        {"a training case of this simulation", serverMessage(2, 0x150, words({21, 3, kSim, 1})), {},
         Recorder::ids(21, kSim, 3, AppClient::MODE_PLAYING)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the playing scenario.
        peer.write(scenarioList({{kSim, kSce, kStarted, 1.0f}}));
        EXPECT_TRUE(waitUntil([&] { return recorder.heard("refresh"); }));
        recorder.take();
        peer.write(c.message);
        EXPECT_EQ(reportsUpToHere(), c.reports);
        EXPECT_EQ(record(), c.record);
    }
}

TEST_F(Served, AStoppedScenarioTakesBackEveryConfirmation)
{
    peer.write(event(0x114, words({kSim, 1})));
    EXPECT_EQ(reportsUpToHere(), std::vector<std::string>{"stopped 77,11,0,0"});
    EXPECT_EQ(record(), "0,0,0,0");
    EXPECT_FALSE(client->isOutputParameterRegistered("OUT"));
    EXPECT_FALSE(client->isInputParameterRegistered("HR"));
    EXPECT_EQ(client->getNumberOfUnregisteredOutputParameters(), 1u);
    EXPECT_EQ(client->getNumberOfUnregisteredInputParameters(), 2u);
    // The old number no longer reaches an input.
    peer.write(update(0, {{5, 1.0f}}));
    EXPECT_EQ(reportsUpToHere(), std::vector<std::string>{});

    // The next scenario starts: everything is subscribed anew; a value set
    // meanwhile waits for the confirmation and goes out under the new number.
    peer.write(event(0x112, words({88, 1})));
    EXPECT_EQ(peer.next().command(), 0x06u);
    const Frame out = peer.next();
    EXPECT_EQ(out.command(), 0x07u);
    EXPECT_EQ(wordAt(out.body(), 0), 88u);
    publishWhileUnconfirmed(2.5f);
    peer.write(serverMessage(2, 0x107, words({88, 1}) + outputRecord(31, "OUT")));
    const Frame published = peer.next();
    EXPECT_EQ(published.command(), 0x08u);
    EXPECT_EQ(published.body(), words({88, 0, 1, 31}) + floatWord(2.5f));
    EXPECT_TRUE(client->isOutputParameterRegistered("OUT"));
    EXPECT_EQ(client->getNumberOfRegisteredOutputParameters(), 1u);
}

struct ServedReconnecting : Served {
    void SetUp() override
    {
        start(com_zir::CSClientProtocol::OPTION_RECONNECT | com_zir::CSClientProtocol::OPTION_QUIET);
    }
};

TEST_F(ServedReconnecting, ConfirmationsPublishAgainWhatWasSetBeforeAndCarryValues)
{
    CSClient::Parameter p;
    p.id = "OUT";
    p.type = CSClient::TYPE_FLOAT;
    p.value.f = 7.0f;
    p.override = 1;
    ASSERT_EQ(client->publishOverrideParameter(p), CSClient::SUCCESS);
    EXPECT_EQ(peer.next().body(), words({kSim, 2, 1, 9}) + floatWord(7.0f));

    // The server goes away and comes back; the client subscribes everything
    // anew before it is ready again.
    testing::internal::CaptureStderr();
    peer.reset();
    ASSERT_TRUE(peer.accept());
    serveHandshake(peer, scenarioList({{kSim, kSce, kStarted, 1.0f}}));
    EXPECT_EQ(peer.next().command(), 0x06u);
    EXPECT_EQ(peer.next().command(), 0x07u);
    EXPECT_EQ(peer.next().command(), 0x51u);
    // Confirmed under a new number, the override goes out again with mode 2.
    peer.write(serverMessage(2, 0x107, words({kSim, 2}) + outputRecord(12, "OUT") + outputRecord(13, "GONE")));
    EXPECT_EQ(peer.next().body(), words({kSim, 2, 1, 12}) + floatWord(7.0f));
    EXPECT_EQ(client->getNumberOfRegisteredOutputParameters(), 1u);

    // A subscribe reply carries the current values; a record cut short by
    // the message's end is not read.
    peer.write(serverMessage(2, 0x106, words({kSim, 2}) + inputRecord(15, 3.9f, "N") + Bytes(20, 0)));
    EXPECT_EQ(reportsUpToHere(),
              (std::vector<std::string>{"started 77,11,0,0", "outputs OUT", "inputs N", "values N=i3"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Connection closed by server.\nParameter not found: GONE (13)\n");
}

TEST_F(ServedReconnecting, AfterAReconnectionNoValueGoesOutUnderAnOldNumber)
{
    testing::internal::CaptureStderr();
    peer.reset();
    ASSERT_TRUE(peer.accept());
    // Connected again: the flow request is out, and the numbers of the last
    // connection are no longer the server's.
    ASSERT_EQ(peer.next().type(), 3u);
    EXPECT_FALSE(client->isOutputParameterRegistered("OUT"));
    EXPECT_FALSE(client->isInputParameterRegistered("HR"));
    EXPECT_EQ(client->getNumberOfUnregisteredOutputParameters(), 1u);
    publishWhileUnconfirmed(4.0f);

    peer.write(flowConfirm());
    EXPECT_EQ(peer.next().command(), 0x20u);
    EXPECT_EQ(peer.next().command(), 0x01u);
    peer.write(scenarioList({{kSim, kSce, kStarted, 1.0f}}));
    EXPECT_EQ(peer.next().command(), 0x06u);
    EXPECT_EQ(peer.next().command(), 0x07u);
    EXPECT_EQ(peer.next().command(), 0x51u);
    // Subscribed again but not yet confirmed: the value still waits.
    publishWhileUnconfirmed(5.0f);
    peer.write(serverMessage(2, 0x107, words({kSim, 1}) + outputRecord(12, "OUT")));
    EXPECT_EQ(peer.next().body(), words({kSim, 0, 1, 12}) + floatWord(5.0f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Connection closed by server.\n");
}

TEST(Handshake, WithoutARunningScenarioReadyAfterTheEmptyList)
{
    ScriptedPeer peer;
    Recorder recorder;
    AppClient client(com_zir::CSClientProtocol::OPTION_QUIET);
    ASSERT_TRUE(client.addCallbackInterface(&recorder));
    ASSERT_EQ(client.registerInputParameter({"HR", CSClient::TYPE_FLOAT, 2}), CSClient::SUCCESS);
    ASSERT_EQ(client.open(loopbackAddress(), peer.port()), CSClient::SUCCESS);
    ASSERT_TRUE(peer.accept());
    // Connected, it waits for the server's confirm before it is ready.
    EXPECT_TRUE(waitUntil([&] { return client.getConnectionState() == CSClient::CONNECTED; }));
    serveHandshake(peer, scenarioList({}));
    // No subscription: the version request is the next thing sent.
    EXPECT_EQ(peer.next().command(), 0x51u);
    ASSERT_TRUE(waitUntil([&] { return client.getConnectionState() == CSClient::READY; }));
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"refresh"});
    EXPECT_EQ(client.getActiveSce().simId, 0u);

    std::vector<uint8_t> text(128, 'v');
    std::copy_n("5.1.8", 6, text.begin());
    EXPECT_EQ(client.getServerVersion(), "UNKNOWN");
    peer.write(serverMessage(2, 0x151, Bytes(text.begin(), text.end()) + words({0, 1})));
    ASSERT_TRUE(waitUntil([&] { return client.getProtocolVersion() == 1; }));
    EXPECT_EQ(client.getServerVersion(), "5.1.8");
}

TEST(Handshake, WarningsOnStandardError)
{
    struct Case {
        const char* what;
        uint32_t options;
        std::vector<ListEntry> list;
        Bytes after; // sent once ready
        std::string err;
        uint32_t mode;
    };
    const std::vector<Case> cases = {
        {"an unknown speed in the list", 0, {{kSim, kSce, kStarted, 2.0f}}, {},
         "Patient started but unknown speed 2. Reporting as 4x\n", AppClient::MODE_PLAYING_4X},
        {"several patients", 2, {{kSim, kSce, 3, 1.0f}, {8, 9, kStarted, 1.0f}}, {},
         "Warning, multiple patients in a patient list response: 2. Handling only the first one!\n",
         AppClient::MODE_STOPPED},
        {"an unknown speed event", 0, {{kSim, kSce, kStarted, 0.0f}},
         event(0x117, words({kSim}) + floatWord(2.5f) + words({1})), "Sce 77 Event with unknown speed: 2.5\n",
         AppClient::MODE_PAUSED},
        {"an unknown speed event, quiet", 2, {{kSim, kSce, kStarted, 8.0f}},
         event(0x117, words({kSim}) + floatWord(2.5f) + words({1})), "", AppClient::MODE_PLAYING_8X},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        Recorder recorder;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            AppClient client(c.options);
            ASSERT_TRUE(client.addCallbackInterface(&recorder));
            ASSERT_EQ(client.open(loopbackAddress(), peer.port()), CSClient::SUCCESS);
            ASSERT_TRUE(peer.accept());
            serveHandshake(peer, scenarioList(c.list));
            EXPECT_EQ(peer.next().command(), 0x51u);
            if (!c.after.empty()) {
                peer.write(c.after);
                peer.write(event(0x115, words({kSim, 1})));
                EXPECT_TRUE(waitUntil([&] { return recorder.heard("reset 77,11,0,0"); }));
            }
            EXPECT_EQ(client.getActiveSce().mode, c.mode);
            EXPECT_TRUE(client.close());
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        const std::vector<std::string> reports = recorder.take();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports[0], "started 77,11,0,0");
    }
}

} // namespace
