// The cross-bar service agent on a flow of a test node: handles, linking,
// start and stop, and the send and receive operations with their refusals.
#include "CaptureLog.h"
#include "CoreServiceTestSupport.h"

#include <memory>

namespace {

using namespace coreservicetest;

// Each test works on one agent and one flow of a running node. The agent starts as zeroed memory
// and goes through init, link, start and stop in that order, with the flow's uplink showing which
// agent it serves at each point. Handles, the uplink and the process's thread count are what the
// tests compare.
struct CSServiceAgentTest : ::testing::Test {
    CoreServiceNode cs;
    std::unique_ptr<veso_csservice_agt> agent = std::make_unique<veso_csservice_agt>();
    int flow = -1;

    void SetUp() override
    {
        cs.init(false, false);
        flow = addDataXBarFlow(&cs.xbar()->flowControl, 2 << 16, -1, -1);
        ASSERT_GE(flow, 0);
    }
    void TearDown() override
    {
        // The agent goes before the node, because its provider, core service and flow belong to
        // the node. Stop may run a second time here, after a test that already stopped the agent.
        stopCSServiceAgent(agent.get(), nullptr);
        destroyCSServiceAgent(agent.get());
        cs.finish();
    }

    void initAgent(int slot, int serviceId, uint8_t buffered)
    {
        // Clearing first lets one test initialise the same storage several times. It has to
        // precede the slot and service id, which it would otherwise wipe, and both must be set
        // before init.
        std::memset((void*)agent.get(), 0, sizeof(*agent));
        agent->slot = slot;
        agent->serviceId = serviceId;
        veso_csservice_agt_initarg arg = {cs.provider(), flow, buffered, 0, 0, 0, 0};
        ASSERT_EQ(initCSServiceAgent(agent.get(), &arg), 0);
    }

    int uplinkOfFlow()
    {
        // The table lock is held until the uplink is read, so the flow cannot change in between.
        // The result -2 means the flow is gone, which keeps it apart from -1, the uplink of a flow
        // that exists but is not linked.
        DataXBarFlowTableLock lock(&cs.xbar()->flowControl);
        dataxbarflow* f = getDataXBarFlow(&cs.xbar()->flowControl, flow);
        return f == nullptr ? -2 : f->uplink;
    }
};

TEST_F(CSServiceAgentTest, HandlesCarryTheServiceAndTheSlot)
{
    struct Case {
        int slot, serviceId, handle;
    };
    // The service id sits in the top byte and the slot in the low bits: service 3 and slot 127
    // give 3 << 24 | 0x7F = 0x0300007F.
    for (const Case& c : {Case{5, 3, 0x03000005}, Case{0, 2, 0x02000000}, Case{127, 3, 0x0300007F}}) {
        initAgent(c.slot, c.serviceId, 0);
        EXPECT_EQ(getCSServiceAgentServiceHandle(agent.get()), c.handle);
        destroyCSServiceAgent(agent.get());
    }
    initAgent(0, 3, 0);
    EXPECT_EQ(agent->coreServiceId, 0x10000);
    EXPECT_EQ(getCSServiceAgentCoreService(agent.get()), &cs.core);
    EXPECT_EQ(agent->root.id, VESO_PROTOCOL_NONE);
}

TEST_F(CSServiceAgentTest, LinkingBindsTheFlowToTheAgentsTunnel)
{
    initAgent(4, 3, 0);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(linkCSServiceAgentDataXBarFlow(agent.get(), cs.xbar(), -1), -1);
        EXPECT_EQ(linkCSServiceAgentDataXBarFlow(agent.get(), nullptr, flow), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    ASSERT_EQ(linkCSServiceAgentDataXBarFlow(agent.get(), cs.xbar(), flow), 0);
    EXPECT_EQ(uplinkOfFlow(), 0x03000004);
}

TEST_F(CSServiceAgentTest, StartCreatesTheThreadsOnceAndStopReleasesTheFlow)
{
    initAgent(1, 3, 0);
    ASSERT_EQ(linkCSServiceAgentDataXBarFlow(agent.get(), cs.xbar(), flow), 0);
    // Never started: stop leaves the flow open and linked.
    EXPECT_EQ(stopCSServiceAgent(agent.get(), nullptr), 0);
    EXPECT_EQ(uplinkOfFlow(), 0x03000001);

    // Counted before the start, so the node's own threads cancel out and only the agent's remain
    // in the difference.
    const int before = threadsOfProcess();
    ASSERT_EQ(startCSServiceAgent(agent.get(), nullptr), 0);
    const pthread_t incoming = agent->incomingThread;
    // A second start succeeds without effect: the thread id stays the same and the count below
    // rises by one, not two.
    EXPECT_EQ(startCSServiceAgent(agent.get(), nullptr), 0);
    EXPECT_TRUE(pthread_equal(agent->incomingThread, incoming));
    // An unbuffered agent starts no outgoing thread: only the incoming one runs.
    EXPECT_EQ(agent->outgoingThread, pthread_t{});
    EXPECT_EQ(threadsOfProcessOnceAt(before + 1), before + 1);

    // The client is silent: the incoming thread waits in the tunnel, and stop wakes it.
    EXPECT_EQ(stopCSServiceAgent(agent.get(), nullptr), 0);
    EXPECT_FALSE(isCSServiceAgentRunning(agent.get()));
    EXPECT_EQ(threadsOfProcessOnceAt(before), before);
    EXPECT_EQ(uplinkOfFlow(), -2); // unbound and closed
}

TEST_F(CSServiceAgentTest, StopLeavesAFlowThatNowServesAnotherAgent)
{
    initAgent(1, 3, 0);
    ASSERT_EQ(linkCSServiceAgentDataXBarFlow(agent.get(), cs.xbar(), flow), 0);
    ASSERT_EQ(startCSServiceAgent(agent.get(), nullptr), 0);
    // The flow id was reused for another client's agent meanwhile.
    xbar_flowuplink_arg other = {0x03000002, nullptr};
    // Relinking changes the uplink from 0x03000001 to 0x03000002 while the agent in slot 1 still
    // runs. Stop must release the flow only if the uplink is still its own handle, or it would cut
    // off the other client.
    ASSERT_EQ(linkDataXBarFlowTerminal(cs.xbar(), flow, &other), 0);
    EXPECT_EQ(stopCSServiceAgent(agent.get(), nullptr), 0);
    EXPECT_EQ(uplinkOfFlow(), 0x03000002);
}

TEST_F(CSServiceAgentTest, SendAndReceiveRefusals)
{
    initAgent(0, 3, 0);
    char bytes[16] = {1};
    vesocompathtxrxarg message = {nullptr, bytes, 16};
    vesocompathtxrxarg empty = {nullptr, nullptr, 16};
    int mode = 0;
    struct Case {
        const char* what;
        int type, mode;
        vesocompathtxrxarg* message;
        bool warns;
    };
    // The rows fix the order of the checks: type, then mode, both refused silently, then the
    // message and its buffer, which warn. Mode 6 with a null buffer therefore stays quiet, while
    // mode -1 gets as far as the buffer and warns.
    for (const Case& c : {Case{"type 2", 2, 0, &message, false}, Case{"mode 6", 1, 6, &message, false},
                          Case{"mode 6 before the buffer", 1, 6, &empty, false},
                          Case{"mode -1 passes to the buffer check", 1, -1, &empty, true},
                          Case{"no message", 1, 0, nullptr, true}}) {
        CapturedLog log = captureLog([&] { EXPECT_EQ(agent->send(agent.get(), c.type, c.mode, c.message), -1) << c.what; });
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), c.warns ? 1u : 0u) << c.what;
    }
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(agent->receive(agent.get(), 2, &mode, &message), -1);
        EXPECT_EQ(agent->receive(agent.get(), 1, nullptr, &message), -1);
    });
    // Both receives fail, but only one of them logs a warning.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

TEST_F(CSServiceAgentTest, ABufferedSendQueuesTheModeInFrontOfTheMessage)
{
    // The agent is buffered but never started, so no thread of its own drains the queue while the
    // test looks into it.
    initAgent(0, 3, 1);
    // The four extra bytes leave room for the mode word, so a message of 100 bytes is queued as
    // 104.
    char first[100 + 4], second[100 + 4];
    for (int i = 0; i < 100; i++)
        first[i] = second[i] = (char)i;
    vesocompathtxrxarg a = {nullptr, first, 100}, b = {nullptr, second, 100};
    EXPECT_EQ(agent->send(agent.get(), 1, 3, &a), 104);
    EXPECT_EQ(agent->send(agent.get(), 1, 4, &b), 104);

    char raw[200];
    vesocompathtxrxarg queued = {nullptr, raw, (int)sizeof(raw)};
    // Reading the tunnel directly shows the raw entry, with the mode as a host-order word ahead of
    // the data. This takes the first message off the queue.
    ASSERT_EQ(agent->tunnel.send(&agent->tunnel, 1, &queued), 104);
    int32_t word;
    std::memcpy(&word, raw, sizeof(word));
    EXPECT_EQ(word, 3);

    vesocompathtxrxarg out = {nullptr, raw, (int)sizeof(raw)};
    int mode = -1;
    // The second message is next. Receive strips the word, so it returns 100 rather than 104,
    // hands the 4 back through mode and leaves the data at the start of the buffer.
    ASSERT_EQ(agent->receive(agent.get(), 1, &mode, &out), 100);
    EXPECT_EQ(mode, 4);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(raw[i], (char)i) << i;
}

} // namespace
