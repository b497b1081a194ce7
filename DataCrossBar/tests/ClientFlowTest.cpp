// A client's whole road through the cross bar over real loopback sockets:
// it connects to the client daemon, asks for the application service with
// the flow request a client library sends, gets the confirm with its sub id
// and flow, exchanges data with a test service, keeps its flow with alive
// messages and loses it (and its socket) when it falls silent or removes it.
// The ageing cycle is shortened here; ClientFlowLongTest.cpp runs the
// default figures.
#include "ClientFlowSupport.h"

namespace {

using namespace clientflowtest;

struct ClientFlowTest : ClientFlowFixture {
    void SetUp() override { start(kFastFlows); }
};

TEST_F(ClientFlowTest, ClientNegotiatesExchangesDataAndKeepsItsFlowAlive)
{
    Client c(clientPort);
    int32_t subid = 0;
    const int flow = negotiate(c, &subid);
    ASSERT_GE(flow, 0);
    EXPECT_EQ(service.required.load(), 1);
    EXPECT_EQ(isDataXBarFlowOpen(fc(), flow), 1);
    uint8_t client = 0;
    ASSERT_EQ(getDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_CLIENT, &client, 1), 0);
    EXPECT_EQ(client, DATAXBAR_POLICY_CLIENT);

    // Client to service.
    const Bytes hello = counting(40);
    c.write(clientFrame(DATAXBAR_FRAME_DATA, 0, hello));
    Bytes got;
    ASSERT_EQ(serviceReceives(&got), flow);
    EXPECT_EQ(got, hello);

    // Service to client.
    const Bytes reply = counting(24, 100);
    vesocompathtxrxarg out = {nullptr, (char*)reply.data(), (int)reply.size()};
    ASSERT_GT(sendToDataXBar(&node.xbar, flow, 0, &out), 0);
    Frame data = c.nextSkippingAlive();
    EXPECT_EQ(data.type, DATAXBAR_FRAME_DATA);
    EXPECT_EQ(data.payload, reply);

    // Alive messages keep the flow well past its silent life (8 cycles).
    const Clock::time_point began = Clock::now();
    while (secondsSince(began) < 8 * 0.15 * 2.5) {
        c.alive();
        ASSERT_TRUE(flowExists(flow));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(flowExists(flow));

    // Silence: the flow ages out, its service is declined, its socket closes
    // and its sub id is free again.
    EXPECT_TRUE(waitUntil([&] { return !flowExists(flow); }, 5.0));
    EXPECT_EQ(service.declined.load(), 1);
    EXPECT_TRUE(c.closedByFarEnd());
    EXPECT_TRUE(waitUntil([&] { return getDataXBarSubIDInfo(&node.xbar, subid) == nullptr; }, 15.0));
}

TEST_F(ClientFlowTest, RefusedRequestsLeaveNoOpenFlow)
{
    // A client may require the application service only; a peer's request
    // must come from a neighbour it names.
    Client c(clientPort);
    c.write(clientFrame(DATAXBAR_FRAME_FLOW_CONTROL, 2, controlBody({0, -1, -1, -1, 2})));
    c.write(clientFrame(DATAXBAR_FRAME_FLOW_CONTROL, 2, controlBody({0, -1, -1, -1})));
    Frame none = c.nextSkippingAlive(0.5);
    EXPECT_EQ(none.type, 0xFFu);
    EXPECT_EQ(service.required.load(), 0);
    // The flow-control agent was not held up: the right request still works.
    EXPECT_GE(negotiate(c), 0);
    EXPECT_EQ(service.required.load(), 1);
}

TEST_F(ClientFlowTest, RemovalEndsTheFlowAndClosesTheClient)
{
    Client c(clientPort);
    int32_t subid = 0;
    const int flow = negotiate(c, &subid);
    ASSERT_GE(flow, 0);
    c.removal();
    EXPECT_TRUE(waitUntil([&] { return !flowExists(flow); }, 5.0));
    EXPECT_TRUE(c.closedByFarEnd());
    // A new client gets the sub id back only once the old one is all gone.
    EXPECT_TRUE(waitUntil([&] { return getDataXBarSubIDInfo(&node.xbar, subid) == nullptr; }, 15.0));
    Client d(clientPort);
    int32_t again = 0;
    EXPECT_GE(negotiate(d, &again), 0);
}

TEST_F(ClientFlowTest, AClientThatNeverAsksIsDroppedAfterTheNegotiationWait)
{
    Client c(clientPort);
    // Registered at once, before it says anything.
    ASSERT_TRUE(waitUntil([&] { return getDataXBarFlowState(fc(), 0) == DATAXBAR_FLOW_CREATED; }, 5.0));
    EXPECT_TRUE(waitUntil([&] { return !flowExists(0); }, 5.0));
    EXPECT_TRUE(c.closedByFarEnd());
}

TEST_F(ClientFlowTest, FlowPoliciesAndTheirErrors)
{
    const int flow = addDataXBarFlow(fc(), (2 << 16), -1, -1);
    ASSERT_GE(flow, 0);
    uint8_t byte = 0;
    EXPECT_EQ(getDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_VALID, &byte, 1), 0);
    EXPECT_EQ(byte, 1);
    uint8_t on = 1;
    EXPECT_EQ(setDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_KEEP, &on), 0);
    EXPECT_EQ(getDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_KEEP, &byte, 1), 0);
    EXPECT_EQ(byte, DATAXBAR_POLICY_KEEP);
    int32_t service = 3, out = 0;
    EXPECT_EQ(setDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_SERVICE, &service), 0);
    EXPECT_EQ(getDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_SERVICE, &out, 4), 0);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(getDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_FIXED_ROUTE, &out, 4), -1);
    EXPECT_EQ(setDataXBarFlowPolicy(fc(), flow, 0x20, &on), -1);
    EXPECT_EQ(setDataXBarFlowPolicy(fc(), flow + 1, DATAXBAR_POLICY_KEEP, &on), -1);
    // Messages the agent refuses: a wrong body length and a confirm for a
    // flow that never sent its request.
    char shortRequest[16 + 24] = {};
    EXPECT_EQ(handleDataXBarFlowControlMsg(fc(), shortRequest, sizeof(shortRequest)), -1);
    int32_t confirm[4 + 7] = {-1, 2, 0, 0, DATAXBAR_FC_CONFIRM, 2 << 16, 9, -1, node.id(), flow, -1};
    EXPECT_EQ(handleDataXBarFlowControlMsg(fc(), (char*)confirm, sizeof(confirm)), -1);
    // No route to the node: the opener's request cannot go, the wait times out.
    EXPECT_EQ(updateDataXBarFlowState(fc(), flow, DATAXBAR_FLOW_REQUEST_DUE), 0);
    EXPECT_EQ(waitOnDataXBarFlow(fc(), flow), DATAXBAR_FLOW_TIMEOUT);
    EXPECT_TRUE(waitUntil([&] { return !flowExists(flow); }, 5.0));
}

TEST_F(ClientFlowTest, OpeningAFlowNeedsAKnownPathTypeAndAReachableNode)
{
    xbar_flowopen_arg options = {3, 0, {0, 0}, 2};
    int peer = 2 << 16;
    EXPECT_EQ(openDataXBarFlow(&node.xbar, &peer, &options), -1);
    options.pathType = -1;
    EXPECT_EQ(openDataXBarFlow(&node.xbar, &peer, &options), -1);
    EXPECT_EQ(fc()->flows.getInuseSize(&fc()->flows), 0);
    EXPECT_EQ(closeDataXBarFlow(&node.xbar, -1), -1);
}

} // namespace
