// A client's whole road through the cross bar over real loopback sockets:
// it connects to the client daemon, asks for the application service with
// the flow request a client library sends, gets the confirm with its sub id
// and flow, exchanges data with a test service, keeps its flow with alive
// messages and loses it (and its socket) when it falls silent or removes it.
// A client that asks again and again keeps its one flow, and a peer's
// connection holds a bounded number of flows.
// The ageing cycle is shortened here; ClientFlowLongTest.cpp runs the
// default figures. A full cross bar of 255 clients closes the one too many.
#include "CaptureLog.h"
#include "ClientFlowSupport.h"
#include "VESODataXBarAdmission.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <set>
#include <vector>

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
    EXPECT_TRUE(waitUntil([&] { return getDataXBarSubIDInfo(&node.xbar, subid) == nullptr; }, 3.0));
}

// The shortened ageing steps let the client's direct route age out between
// two refreshes by its traffic (a tx/rx agent refreshes every 6 s): its
// neighbour and agent are still there, but nothing routes to it. A send
// then fails at once and counts against the flow, rather than reporting
// success for a message the outgoing thread would drop. The flows age by
// the default figures here, so that the flow outlives its route.
struct ClientRouteTest : ClientFlowFixture {
    void SetUp() override { start(kDataXBarFlowControlTiming); }
};

TEST_F(ClientRouteTest, ASendThatNothingCanCarryFailsAndCounts)
{
    Client c(clientPort);
    int32_t subid = 0;
    const int flow = negotiate(c, &subid);
    ASSERT_GE(flow, 0);
    const Bytes reply = counting(8);
    vesocompathtxrxarg out = {nullptr, (char*)reply.data(), (int)reply.size()};
    ASSERT_GT(sendToDataXBar(&node.xbar, flow, 0, &out), 0);
    EXPECT_EQ(c.nextSkippingAlive().payload, reply);
    EXPECT_EQ(getDataXBarFlowFailedSends(fc(), flow), 0);

    ASSERT_TRUE(waitUntil([&] { return findDataXBarRoute(&node.xbar.routing, subid, nullptr) != 0; }, 5.0));
    ASSERT_EQ(hasDataXBarNeighbor(&node.xbar.routing, subid), 1);
    EXPECT_EQ(sendToDataXBar(&node.xbar, flow, 0, &out), -1);
    EXPECT_EQ(getDataXBarFlowFailedSends(fc(), flow), 1);
}

// Flows whose messages pile up faster than their paths' send threads take
// them meet the byte limit of their paths' outgoing queues (shrunk here to
// a single message, so a burst must meet it). Several flows are refused in
// the same second: every refused message fails its send and counts against
// its own flow, and the log says so once a period for each flow rather
// than once a message or once for them all.
TEST_F(ClientRouteTest, RefusedMessagesCountAgainstTheirFlowAndAreReportedOncePerPeriod)
{
    // The clients' routes last 2 s here: the bursts follow at once.
    constexpr int kFlows = 3;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<int> flows;
    std::vector<int32_t> subids;
    for (int i = 0; i < kFlows; i++) {
        clients.push_back(std::make_unique<Client>(clientPort));
        int32_t subid = 0;
        flows.push_back(negotiate(*clients.back(), &subid));
        subids.push_back(subid);
        ASSERT_GE(flows.back(), 0);
        EXPECT_EQ(getDataXBarFlowRefusedSends(fc(), flows.back()), 0);
    }
    for (int32_t subid : subids) {
        vesocrosstable route;
        ASSERT_EQ(findDataXBarRoute(&node.xbar.routing, subid, &route), 0);
        commu_path* path = holdCommunicationPath(&node.xbar.phy, route.pathId);
        ASSERT_NE(path, nullptr);
        ASSERT_NE(path->outgoing, nullptr);
        veso_data_tunnel* tunnel = path->outgoing;
        lockVESOCondMutexPair(&tunnel->pair1);
        tunnel->byteLimit = (int32_t)sizeof(dataxbar_txrx_header) + 64 + VESO_TUNNEL_MESSAGE_CHARGE;
        unlockVESOCondMutexPair(&tunnel->pair1);
        // The burst is written straight to the socket while it has room
        // (the client reads none of it), and queued once it has none.
        const int small = 4096;
        ASSERT_EQ(setsockopt(path->identity.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
        releaseCommunicationPath(path);
    }

    // The flows' messages in turn, so that all meet their limits at once;
    // the flows' bursts differ in length.
    const Bytes message = counting(64);
    constexpr int kBurst = 4000;
    std::vector<int> failed(kFlows, 0);
    const auto started = std::chrono::steady_clock::now();
    CapturedLog log = captureLog([&] {
        for (int i = 0; i < kBurst; i++)
            for (int f = 0; f < kFlows; f++) {
                if (i >= kBurst - f * 500)
                    continue;
                vesocompathtxrxarg out = {nullptr, (char*)message.data(), (int)message.size()};
                if (sendToDataXBar(&node.xbar, flows[f], 0, &out) < 0)
                    failed[f]++;
            }
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (int f = 0; f < kFlows; f++) {
        SCOPED_TRACE("flow " + std::to_string(flows[f]));
        ASSERT_GT(failed[f], 0) << "the burst never met the limit";
        EXPECT_EQ(getDataXBarFlowRefusedSends(fc(), flows[f]), failed[f]);
        EXPECT_EQ(getDataXBarFlowFailedSends(fc(), flows[f]), 0) << "a refusal is no failed route";
        const size_t records = countOf(log.err, "of flow " + std::to_string(flows[f]) + " is refused");
        EXPECT_GE(records, 1u) << log.err;
        EXPECT_LE(records, 2u + (size_t)seconds) << log.err;
    }
    EXPECT_EQ(getDataXBarFlowRefusedSends(fc(), flows[0] + 1000), -1);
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

// One connection that sends its request again and again, 200 times in one
// write, takes one service agent: every request is confirmed with the one
// flow the client has, the repetition is written down once, and the next
// client is served as ever.
TEST_F(ClientFlowTest, RepeatedRequestsAreAnsweredWithTheFlowTheClientHas)
{
    constexpr int kRequests = 200;
    Client c(clientPort);
    const Bytes one = clientFrame(DATAXBAR_FRAME_FLOW_CONTROL, 2, controlBody({0, -1, -1, -1, 3}));
    Bytes burst;
    for (int i = 0; i < kRequests; i++)
        burst.insert(burst.end(), one.begin(), one.end());
    int confirms = 0;
    std::set<int32_t> flows;
    CapturedLog log = captureLog([&] {
        c.write(burst);
        for (; confirms < kRequests; confirms++) {
            const Frame f = c.nextSkippingAlive();
            if (f.type != DATAXBAR_FRAME_FLOW_CONTROL || f.payload.size() != DATAXBAR_FC_CONFIRM_SIZE)
                break;
            EXPECT_EQ(f.word(0), DATAXBAR_FC_CONFIRM);
            flows.insert(f.word(2));
        }
    });
    EXPECT_EQ(confirms, kRequests);
    EXPECT_EQ(flows.size(), 1u);
    EXPECT_EQ(service.required.load(), 1);
    EXPECT_EQ(countOf(log.err, "asked for its service again: answered with the flow it has"), 1u) << log.err;
    Client d(clientPort);
    EXPECT_GE(negotiate(d), 0);
    EXPECT_EQ(service.required.load(), 2);
}

// A peer's every request makes a flow; the peers together hold a bounded
// number of them, whatever their identities, so that 200 requests from
// each of two take no more than that many agents, and the refusals past
// the bound are written once a second. The flows this server opened to a
// peer itself are not among them.
TEST_F(ClientFlowTest, PeersTogetherHoldAtMostTheirBoundOfFlowsBesideOurOwn)
{
    constexpr int kOwn = 5;
    const int own = 3 << 16;
    for (int i = 0; i < kOwn; i++)
        ASSERT_GE(addDataXBarFlow(fc(), own, -1, -1), 0);
    const int peers[2] = {2 << 16, 4 << 16};
    for (int p = 0; p < 2; p++)
        ASSERT_EQ(addDataXBarNeighbor(&node.xbar.routing, peers[p], VESO_XBAR_TYPE_CORE_SERVER, 40 + p), 1);
    CapturedLog log = captureLog([&] {
        for (int p = 0; p < 2; p++) {
            const dataxbar_fc_arrival from = {peers[p], 40 + p};
            for (int i = 0; i < 200; i++) {
                int32_t request[4 + 5] = {-1, 2, 0, 0, DATAXBAR_FC_REQUEST, peers[p], 100 + i, -1, 3};
                handleDataXBarFlowControlMsg(fc(), &from, (char*)request, sizeof(request));
            }
        }
    });
    static_assert(DATAXBAR_PEER_FLOWS <= DATAXBAR_FC_FLOWS_PER_CONNECTION);
    EXPECT_EQ(service.required.load(), DATAXBAR_PEER_FLOWS);
    EXPECT_EQ(fc()->flows.getInuseSize(&fc()->flows), DATAXBAR_PEER_FLOWS + kOwn);
    // The paths here are not sockets: no address is known of them.
    EXPECT_EQ(countOf(log.err, "all 32 flows that peers may ask for are taken; a flow request of node 0x20000 of "
                               "0.0.0.0 is refused"),
              1u)
        << log.err;
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 0u) << log.err;
    Client c(clientPort);
    EXPECT_GE(negotiate(c), 0);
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
    EXPECT_TRUE(waitUntil([&] { return getDataXBarSubIDInfo(&node.xbar, subid) == nullptr; }, 3.0));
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
    // Nothing is written into room too small for the value.
    out = 0;
    EXPECT_EQ(getDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_SERVICE, &out, 3), -1);
    EXPECT_EQ(out, 0);
    byte = 0xEE;
    EXPECT_EQ(getDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_KEEP, &byte, 0), -1);
    EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(setDataXBarFlowPolicy(fc(), flow, 0x20, &on), -1);
    EXPECT_EQ(setDataXBarFlowPolicy(fc(), flow + 1, DATAXBAR_POLICY_KEEP, &on), -1);
    // Messages the agent refuses, though they come from the neighbour they
    // name: a wrong body length and a confirm for a flow that never sent its
    // request.
    const int peerPath = 40;
    ASSERT_EQ(addDataXBarNeighbor(&node.xbar.routing, 2 << 16, VESO_XBAR_TYPE_CORE_SERVER, peerPath), 1);
    const dataxbar_fc_arrival fromPeer = {2 << 16, peerPath};
    int32_t shortRequest[4 + 6] = {-1, 2, 0, 0, DATAXBAR_FC_REQUEST, 2 << 16, 9, -1, 3, -1};
    EXPECT_EQ(handleDataXBarFlowControlMsg(fc(), &fromPeer, (char*)shortRequest, sizeof(shortRequest)), -1);
    int32_t confirm[4 + 7] = {-1, 2, 0, 0, DATAXBAR_FC_CONFIRM, 2 << 16, 9, -1, node.id(), flow, -1};
    EXPECT_EQ(handleDataXBarFlowControlMsg(fc(), &fromPeer, (char*)confirm, sizeof(confirm)), -1);
    EXPECT_EQ(getDataXBarFlowState(fc(), flow), DATAXBAR_FLOW_CREATED);
    EXPECT_EQ(fc()->flows.getInuseSize(&fc()->flows), 1);
    // No route to the node: the opener's request cannot go, the wait times out.
    EXPECT_EQ(updateDataXBarFlowState(fc(), flow, DATAXBAR_FLOW_REQUEST_DUE), 0);
    EXPECT_EQ(waitOnDataXBarFlow(fc(), flow), DATAXBAR_FLOW_TIMEOUT);
    EXPECT_TRUE(waitUntil([&] { return !flowExists(flow); }, 5.0));
}

// Each message is handed over as it arrived; only the one from the node it
// names, on that node's own path, is taken.
TEST_F(ClientFlowTest, FlowControlMessagesAreTakenOnlyFromTheNodeTheyName)
{
    const int peer = 2 << 16, other = 3 << 16, peerPath = 40, otherPath = 41;
    ASSERT_EQ(addDataXBarNeighbor(&node.xbar.routing, peer, VESO_XBAR_TYPE_CORE_SERVER, peerPath), 1);
    ASSERT_EQ(addDataXBarNeighbor(&node.xbar.routing, other, VESO_XBAR_TYPE_CORE_SERVER, otherPath), 1);
    const int client = node.id() | 7, otherClient = node.id() | 8;
    const int clientFlow = addDataXBarFlow(fc(), client, -1, -1);
    ASSERT_GE(clientFlow, 0);
    uint8_t on = 1;
    ASSERT_EQ(setDataXBarFlowPolicy(fc(), clientFlow, DATAXBAR_POLICY_CLIENT, &on), 0);

    struct Case {
        const char* what;
        int32_t headerFlow;
        dataxbar_fc_arrival from;
        bool taken;
    };
    const Case cases[] = {
        {"a peer's request on another neighbour's path", -1, {peer, otherPath}, false},
        {"a peer's request on a path of no neighbour", -1, {peer, 60}, false},
        {"a peer's request on its own path", -1, {peer, peerPath}, true},
        {"a client's request from another sub id", clientFlow, {otherClient, 50}, false},
        {"a client's request from its own sub id", clientFlow, {client, 50}, true},
    };
    for (const Case& c : cases) {
        const int required = service.required.load();
        const int flows = fc()->flows.getInuseSize(&fc()->flows);
        int32_t request[4 + 5] = {c.headerFlow, 2, 0, 0, DATAXBAR_FC_REQUEST, c.headerFlow == -1 ? peer : -1, 9, -1, 3};
        const int rc = handleDataXBarFlowControlMsg(fc(), &c.from, (char*)request, sizeof(request));
        EXPECT_EQ(service.required.load() - required, c.taken ? 1 : 0) << c.what;
        if (!c.taken) {
            EXPECT_EQ(rc, -1) << c.what;
            EXPECT_EQ(fc()->flows.getInuseSize(&fc()->flows), flows) << c.what;
        }
    }
    // A client's alive message from another sub id does not keep the flow.
    {
        DataXBarFlowTableLock lock(fc());
        std::atomic_ref<int32_t>(getDataXBarFlow(fc(), clientFlow)->life).store(3);
    }
    int32_t alive[4 + 5] = {clientFlow, 2, 0, 0, DATAXBAR_FC_ALIVE, -1, -1, -1, -1};
    const dataxbar_fc_arrival stranger = {otherClient, 50}, owner = {client, 50};
    EXPECT_EQ(handleDataXBarFlowControlMsg(fc(), &stranger, (char*)alive, sizeof(alive)), -1);
    EXPECT_EQ(getDataXBarFlowLife(fc(), clientFlow), 3);
    EXPECT_EQ(handleDataXBarFlowControlMsg(fc(), &owner, (char*)alive, sizeof(alive)), 0);
    EXPECT_EQ(getDataXBarFlowLife(fc(), clientFlow), DATAXBAR_FLOW_LIFE);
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


// Flows that neither time out nor age during a test: what ends a client
// there is its connection.
constexpr dataxbar_flowcontrol_timing kLastingFlows = {20000, 60000000, 60000000};

struct ClientCapacityTest : ClientFlowFixture {
    void SetUp() override
    {
        // Two sockets for every client and some to spare.
        rlimit files;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
        const rlim_t wanted = 4 * VESOPHY_MAX_CLIENT_PATHS + 256;
        if (files.rlim_cur < wanted) {
            files.rlim_cur = std::min(wanted, files.rlim_max);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
        }
        ASSERT_GE(files.rlim_cur, wanted);
        start(kLastingFlows);
    }
    bool agentExists(int subid) { return findDataXBarTxRxAgent(&node.xbar, node.id(), subid) != nullptr; }
};

// Every client of a full cross bar keeps working while the one too many is
// turned away; a client that hangs up frees its sub id, agent and flow at
// once, and only then is the sub id handed to a newcomer.
TEST_F(ClientCapacityTest, TheCrossBarServes255ClientsAndFreesAClientAsItHangsUp)
{
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<int> flows, subids;
    for (int i = 0; i < VESOPHY_MAX_CLIENT_PATHS; i++) {
        clients.push_back(std::make_unique<Client>(clientPort));
        int32_t subid = 0;
        flows.push_back(negotiate(*clients.back(), &subid));
        subids.push_back(subid);
        ASSERT_GE(flows.back(), 0) << "client " << i;
    }
    Client tooMany(clientPort);
    EXPECT_TRUE(tooMany.closedByFarEnd(5.0));

    for (size_t i = 0; i < clients.size(); i++) {
        const Bytes hello = counting(8, (uint8_t)i);
        clients[i]->write(clientFrame(DATAXBAR_FRAME_DATA, 0, hello));
        Bytes got;
        ASSERT_EQ(serviceReceives(&got), flows[i]) << "client " << i;
        EXPECT_EQ(got, hello);
    }

    const size_t leaving = 100;
    const int subid = subids[leaving], flow = flows[leaving];
    ASSERT_TRUE(agentExists(subid));
    clients[leaving]->shut();
    // Well inside the negotiation wait and the flows' life.
    EXPECT_TRUE(waitUntil([&] { return !flowExists(flow); }, 5.0));
    EXPECT_TRUE(waitUntil([&] { return !agentExists(subid); }, 5.0));
    EXPECT_TRUE(waitUntil([&] { return getDataXBarSubIDInfo(&node.xbar, subid) == nullptr; }, 5.0));
    EXPECT_EQ(service.declined.load(), 1);

    Client newcomer(clientPort);
    int32_t again = 0;
    EXPECT_GE(negotiate(newcomer, &again), 0);
    EXPECT_EQ(again, subid);
    // The others were not disturbed.
    const Bytes reply = counting(8, 200);
    vesocompathtxrxarg out = {nullptr, (char*)reply.data(), (int)reply.size()};
    ASSERT_GT(sendToDataXBar(&node.xbar, flows.back(), 0, &out), 0);
    EXPECT_EQ(clients.back()->nextSkippingAlive().payload, reply);
}

// A client that hangs up before it asks for its flow takes the flow's
// negotiation along, long before the negotiation wait would end it: no
// record is left for a later flow with the same id to find.
TEST_F(ClientCapacityTest, AClientThatHangsUpBeforeItAsksLeavesNoNegotiationBehind)
{
    Client c(clientPort);
    ASSERT_TRUE(waitUntil([&] { return getDataXBarFlowState(fc(), 0) == DATAXBAR_FLOW_CREATED; }, 5.0));
    c.shut();
    EXPECT_TRUE(waitUntil([&] { return !flowExists(0) && getDataXBarFlowState(fc(), 0) == -1; }, 5.0));
    EXPECT_EQ(fc()->negotiating.getInuseSize(&fc()->negotiating), 0);
}

} // namespace
