// The facades' own behaviour: the waiting loops with their once-a-second
// checks, the calls that need no connection, address texts, publications
// of nothing, and a destructor that does not wait forever for a main thread
// held up by a callback.
#include "AppClient.h"
#include "ClientTestSupport.h"

#include <condition_variable>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace clienttest;
using com_zir::AppClient;
using com_zir::CSClientProtocol;

constexpr double kTolerance = 0.5;

// Connected to a scripted server with no running scenario.
struct Connected : ::testing::Test {
    ScriptedPeer peer;
    AppClient client{CSClientProtocol::OPTION_QUIET};

    void SetUp() override
    {
        ASSERT_EQ(client.open(loopbackAddress(), peer.port()), CSClient::SUCCESS);
        ASSERT_TRUE(peer.accept());
        serveHandshake(peer, scenarioList({{7, 3, 5, 1.0f}}));
        ASSERT_EQ(peer.next().command(), 0x51u);
        ASSERT_TRUE(client.waitForConnectionState(CSClient::READY, 2));
    }
};

TEST_F(Connected, WaitsCheckOnceASecond)
{
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(client.waitForConnectionState(CSClient::READY, 0));
    EXPECT_FALSE(client.waitForConnectionState(CSClient::CLOSED, 0));
    EXPECT_TRUE(client.waitForInputsToBeRegistered(2));
    EXPECT_FALSE(client.waitForOutputsToBeRegistered(0));
    EXPECT_LT(secondsSince(start), kTolerance);

    ASSERT_EQ(client.registerOutputParameter({"OUT", CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    EXPECT_EQ(peer.next().command(), 0x07u);
    EXPECT_EQ(client.getNumberOfUnregisteredOutputParameters(), 1u);
    start = Clock::now();
    EXPECT_FALSE(client.waitForOutputsToBeRegistered(3));
    EXPECT_NEAR(secondsSince(start), 3.0, kTolerance);

    // Confirmed while the wait runs: true at the next check.
    std::thread confirm([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer.write(serverMessage(2, 0x107, words({7, 1, 4, 0, 0}) + text("OUT") + Bytes(29, 0)));
    });
    start = Clock::now();
    EXPECT_TRUE(client.waitForOutputsToBeRegistered(3));
    EXPECT_NEAR(secondsSince(start), 1.0, kTolerance);
    confirm.join();
    EXPECT_TRUE(client.isOutputParameterRegistered("OUT"));
    EXPECT_EQ(client.getNumberOfRegisteredOutputParameters(), 1u);

    // Publications of nothing send nothing.
    EXPECT_EQ(client.publishOverrideParameters(std::vector<CSClient::Parameter>{}), CSClient::SUCCESS);
    EXPECT_EQ(client.publishParameters(std::vector<CSClient::Parameter>{}), CSClient::SUCCESS);
    EXPECT_EQ(client.resetOverrideParameters(std::vector<CSClient::Parameter>{}), CSClient::SUCCESS);
    EXPECT_EQ(client.publishDeltaParameters(std::vector<CSClient::Parameter>{}), CSClient::SUCCESS);
    EXPECT_TRUE(peer.silent());

    CSClient::Parameter p;
    p.id = "OUT";
    p.type = CSClient::TYPE_FLOAT;
    p.value.f = 1.5f;
    EXPECT_EQ(client.publishDeltaParameter(p), CSClient::SUCCESS);
    EXPECT_EQ(peer.next().body(), words({7, 0x10000, 1, 4}) + floatWord(1.5f));

    start = Clock::now();
    EXPECT_TRUE(client.close());
    EXPECT_LT(secondsSince(start), 1.0 + kTolerance);
    EXPECT_EQ(client.getConnectionState(), CSClient::CLOSED);
}

TEST(Facade, WithoutAConnection)
{
    EXPECT_EQ(CSClient::getClientVersion(), "2-1-37-0");
    AppClient client(CSClientProtocol::OPTION_RECONNECT | CSClientProtocol::OPTION_NO_LOG_UPDATE);
    EXPECT_EQ(client.getOptions(), 9u);
    EXPECT_TRUE(client.hasOptions(9));
    EXPECT_FALSE(client.hasOptions(2));
    EXPECT_EQ(client.getServerVersion(), "UNKNOWN");
    EXPECT_EQ(client.getProtocolVersion(), 0u);
    EXPECT_EQ(client.getActiveSce().simId, 0u);
    // Only a dotted IPv4 address is one; other text opens nothing.
    for (const char* bad : {"10.0.5", "1.2.3.x", "256.1.1.1", "", "localhost"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(client.open(std::string(bad), 1), CSClient::INVALID_ARGUMENT);
        EXPECT_EQ(client.getConnectionState(), CSClient::CLOSED);
    }
    EXPECT_EQ(client.stopSce(), CSClient::NO_ACTIVE_SCE);
    EXPECT_TRUE(client.close());
}

TEST(Facade, OpenTakesTheDottedAddress)
{
    ScriptedPeer peer;
    AppClient client(CSClientProtocol::OPTION_QUIET);
    ASSERT_EQ(client.open(std::string("127.0.0.1"), peer.port()), CSClient::SUCCESS);
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(client.getServerIPAddress(), "127.0.0.1");
    EXPECT_EQ(client.getServerPort(), peer.port());
    EXPECT_EQ(client.open(std::string("127.0.0.1"), peer.port()), CSClient::CONNECTION_FAILED);
}

// Holds the main thread in a callback until released (one that runs
// without the state lock, as a close must still get through).
struct Blocking : AppClient::Callback {
    std::mutex mutex;
    std::condition_variable wake;
    bool entered = false, released = false, left = false;
    void sceActiveRefresh() override
    {
        std::unique_lock<std::mutex> g(mutex);
        entered = true;
        wake.notify_all();
        wake.wait(g, [&] { return released; });
        left = true;
        wake.notify_all();
    }
};

TEST(Facade, DestructorGivesUpOnAMainThreadThatDoesNotEnd)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the client is left running on purpose; ThreadSanitizer reports its thread";
#else
    ScriptedPeer peer;
    // Outlives the test: the thread left running still reports its end.
    static Blocking blocking;
    AppClient* client = nullptr;
    {
#if defined(__SANITIZE_ADDRESS__)
        // What the destructor leaves for the running thread is kept on purpose.
        __lsan::ScopedDisabler keep;
#endif
        client = new AppClient(CSClientProtocol::OPTION_QUIET);
    }
    ASSERT_TRUE(client->addCallbackInterface(&blocking));
    ASSERT_EQ(client->open(loopbackAddress(), peer.port()), CSClient::SUCCESS);
    ASSERT_TRUE(peer.accept());
    serveHandshake(peer, scenarioList({}));
    {
        std::unique_lock<std::mutex> g(blocking.mutex);
        ASSERT_TRUE(blocking.wake.wait_for(g, std::chrono::seconds(5), [&] { return blocking.entered; }));
    }
    testing::internal::CaptureStderr();
    const Clock::time_point start = Clock::now();
    delete client;
    EXPECT_NEAR(secondsSince(start), CSClient::DESTROY_WAIT_SECONDS, kTolerance + 0.5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Connection thread did not end; the client's connection is left open.\n");
    // The thread, released, finds the close and ends on what it was left.
    std::unique_lock<std::mutex> g(blocking.mutex);
    blocking.released = true;
    blocking.wake.notify_all();
    EXPECT_TRUE(blocking.wake.wait_for(g, std::chrono::seconds(5), [&] { return blocking.left; }));
#endif
}

} // namespace
