// The tx/rx agents: the header rewriting on the way down and up, header-only
// messages, the stamp of client, any-cast and group endpoints, forwarding,
// the statistics and route refreshes, the cleaner, the array's bound, a
// client agent's sub id and neighbour, and stopping agents that forward to
// each other.
#include "CaptureLog.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace xbartest;

constexpr int32_t X = 0x00010000;
constexpr int32_t N = 0x00020000;
constexpr int32_t M = 0x00030000;
constexpr int32_t D = 0x00040000;

dataxbar_flow_header flowHeader(int32_t kind, int32_t path, uint32_t source, uint32_t destination)
{
    dataxbar_flow_header f;
    std::memset(&f, 0, sizeof(f));
    f.kind = kind;
    f.pathId = path;
    f.valid = 1;
    f.sourceNode = source;
    f.destinationNode = destination;
    f.sourceFlow = 11;
    f.destinationFlow = 22;
    f.groupingMode = 2;
    return f;
}

dataxbar_txrx_header txrxHeader(uint32_t type, int32_t path, uint32_t source, uint32_t destination)
{
    dataxbar_txrx_header t;
    std::memset(&t, 0, sizeof(t));
    t.frameType = type;
    t.groupingMode = 0;
    t.pathId = path;
    t.valid = 1;
    t.sourceNode = source;
    t.destinationNode = destination;
    t.sourceFlow = 33;
    t.destinationFlow = 44;
    return t;
}

class TxRx : public testing::Test {
protected:
    void SetUp() override
    {
        vesodataxbarinitarg arg = initRecord(1, 0xEF00007B);
        ASSERT_EQ(initVESODataXBar(xbar.get(), &arg), 0);
        path = newPath();
    }
    void TearDown() override
    {
        stopVESODataXBar(xbar.get());
        destroyVESODataXBar(xbar.get());
    }

    int newPath() { return blankPath(&xbar->phy); }

    // An agent in the array, initialised; its threads only when started.
    dataxbar_txrxagent* agent(int32_t node, bool start = false)
    {
        dataxbar_txrxagent* a = createDataXBarTxRxArrayAgent(&xbar->agents, X, node);
        EXPECT_NE(a, nullptr);
        dataxbar_txrxagent_initarg init = {X, node, xbar.get()};
        EXPECT_EQ(initDataXBarTxRxAgent(a, &init), 0);
        if (start) {
            EXPECT_EQ(startDataXBarTxRxAgent(a, nullptr), 0);
        }
        return a;
    }

    static int put(dataxbar_txrxagent* a, int direction, Bytes b)
    {
        vesocompathtxrxarg arg = {nullptr, (char*)b.data(), (int32_t)b.size()};
        return a->tunnel.receive(&a->tunnel, direction, &arg);
    }

    static int send(dataxbar_txrxagent* a, Bytes& b)
    {
        vesocompathtxrxarg arg = {nullptr, (char*)b.data(), (int32_t)b.size()};
        const int rc = a->send(a, 1, &arg);
        b.resize((size_t)std::max(arg.length, 0));
        return rc;
    }

    static int queued(dataxbar_txrxagent* a, int direction)
    {
        return direction == 0 ? a->tunnel.queue0.count : a->tunnel.queue1.count;
    }

    // Takes what is queued in the direction as it is.
    static Bytes raw(dataxbar_txrxagent* a, int direction)
    {
        Bytes b(VESOPHY_BUFFER_SIZE);
        vesocompathtxrxarg arg = {nullptr, (char*)b.data(), (int32_t)b.size()};
        const int n = a->tunnel.send(&a->tunnel, direction, &arg);
        b.resize(n > 0 ? (size_t)n : 0);
        return b;
    }

    // The receive operation on the next frame of direction 0.
    static int receive(dataxbar_txrxagent* a, Bytes* out, struct sockaddr_in* peer = nullptr, int direction = 0)
    {
        out->assign(VESOPHY_BUFFER_SIZE, 0);
        vesocompathtxrxarg arg = {peer, (char*)out->data(), DATAXBAR_TXRX_TAKE_CAPACITY};
        const int rc = a->recv(a, direction, &arg);
        out->resize(rc > 0 ? (size_t)rc : 0);
        return rc;
    }

    static std::vector<std::vector<int32_t>> statistics(dataxbar_txrxagent* a)
    {
        std::vector<std::vector<int32_t>> out;
        for (int i = 0; i < a->statistics.entries.count; i++) {
            auto* e = (dataxbar_txrx_statistic_entry*)a->statistics.entries.get(&a->statistics.entries, i);
            out.push_back({e->node, e->path, e->received, e->sent});
        }
        return out;
    }

    int32_t routeLife(int32_t destination)
    {
        vesocrosstable r;
        return findDataXBarRoute(&xbar->routing, destination, &r) == 0 ? r.life : -1;
    }

    std::unique_ptr<dataxbar> xbar = std::make_unique<dataxbar>();
    int path = -1;
};

// The send operation hands the message, on the sender's thread, to the
// send queue of the path its header names, and counts it as sent there.
TEST_F(TxRx, ASentMessageLeavesWithTheTxRxHeader)
{
    dataxbar_txrxagent* a = agent(N);
    const int onPath = queuedPath(&xbar->phy);
    Bytes m = message(flowHeader(DATAXBAR_FLOW_DATA, onPath, X, N), counting(8));
    EXPECT_EQ(send(a, m), (int)m.size());
    Bytes control = message(flowHeader(DATAXBAR_FLOW_CONTROL, onPath, X, N), counting(4));
    EXPECT_EQ(send(a, control), (int)control.size());
    EXPECT_EQ(queued(a, 1), 0);
    EXPECT_EQ(statistics(a), (std::vector<std::vector<int32_t>>{{N, onPath, 0, 2}}));

    Bytes out = takeFromPath(&xbar->phy, onPath);
    ASSERT_EQ(out.size(), 44u);
    EXPECT_EQ(hostWord(out, 0), DATAXBAR_FRAME_DATA);
    EXPECT_EQ(hostWord(out, 4), 2u); // mode
    EXPECT_EQ(hostWord(out, 8), (uint32_t)onPath);
    const dataxbar_txrx_header t = headerOf<dataxbar_txrx_header>(out);
    EXPECT_EQ(t.valid, 1);
    EXPECT_EQ(t.sourceNode, (uint32_t)X);
    EXPECT_EQ(t.destinationNode, (uint32_t)N);
    EXPECT_EQ(t.sourceFlow, 11u);
    EXPECT_EQ(t.destinationFlow, 22u);
    EXPECT_EQ(Bytes(out.begin() + 36, out.end()), counting(8));
    EXPECT_EQ(hostWord(takeFromPath(&xbar->phy, onPath), 0), DATAXBAR_FRAME_FLOW_CONTROL);
}

// A header without payload is counted as sent but never queued; one
// without a path is not even counted; neither is anything that is not
// data or flow control.
TEST_F(TxRx, AHeaderAloneIsCountedButNotSent)
{
    dataxbar_txrxagent* a = agent(N);
    Bytes alive = message(flowHeader(DATAXBAR_FLOW_CONTROL, 5, X, N), {});
    EXPECT_EQ(send(a, alive), 36);
    Bytes noPath = message(flowHeader(DATAXBAR_FLOW_CONTROL, -1, X, N), {});
    EXPECT_EQ(send(a, noPath), 36);
    Bytes noPathWithPayload = message(flowHeader(DATAXBAR_FLOW_DATA, -1, X, N), counting(4));
    EXPECT_EQ(send(a, noPathWithPayload), -1);
    Bytes otherKind = message(flowHeader(2, 5, X, N), {});
    EXPECT_EQ(send(a, otherKind), 36);
    Bytes tooShort = counting(20);
    EXPECT_EQ(send(a, tooShort), -1);
    vesocompathtxrxarg down = {nullptr, (char*)alive.data(), (int32_t)alive.size()};
    EXPECT_EQ(a->send(a, 0, &down), -1);
    EXPECT_EQ(queued(a, 1), 0);
    EXPECT_EQ(statistics(a), (std::vector<std::vector<int32_t>>{{N, 5, 0, 1}}));
}

// A client's frames are stamped with its sub id, our id and its flow,
// whatever routing words it sent; a frame whose valid flag is not the
// record's in-use byte, or of a client without a record, is dropped.
TEST_F(TxRx, AClientsFramesCarryItsOwnIdsWhateverItClaims)
{
    const int32_t client = acquireDataXBarSubID(xbar.get());
    dataxbar_subidinfo info = {dataXBarSubIDIndex(client), client, 0, 9, 1};
    ASSERT_EQ(setDataXBarSubIDInfo(xbar.get(), client, &info), 0);
    dataxbar_txrxagent* a = agent(client);

    const uint32_t claims[][2] = {{DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE}, {(uint32_t)M, (uint32_t)D}};
    for (const auto& claim : claims) {
        ASSERT_GT(put(a, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, claim[0], claim[1]), counting(4))), 0);
        Bytes up;
        ASSERT_EQ(receive(a, &up), 40);
        const dataxbar_flow_header f = headerOf<dataxbar_flow_header>(up);
        EXPECT_EQ(f.kind, DATAXBAR_FLOW_DATA);
        EXPECT_EQ(f.pathId, path);
        EXPECT_EQ(f.valid, 0);
        EXPECT_EQ(f.sourceNode, (uint32_t)client);
        EXPECT_EQ(f.destinationNode, (uint32_t)X);
        EXPECT_EQ(f.destinationFlow, 9u);
        EXPECT_EQ(f.sourceFlow, 33u);
    }
    EXPECT_EQ(statistics(a), (std::vector<std::vector<int32_t>>{{client, path, 2, 0}}));

    dataxbar_txrx_header invalid = txrxHeader(DATAXBAR_FRAME_FLOW_CONTROL, path, M, D);
    invalid.valid = 0;
    put(a, 0, message(invalid, counting(4)));
    put(a, 0, message(txrxHeader(DATAXBAR_FRAME_ROUTING, path, M, D), counting(4)));
    put(a, 0, counting(20));
    Bytes up;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(receive(a, &up), -1) << i;
    ASSERT_EQ(releaseDataXBarSubID(xbar.get(), client), 0);
    put(a, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, M, D), counting(4)));
    int rc = 0;
    CapturedLog log = captureLog([&] { rc = receive(a, &up); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

TEST_F(TxRx, AGroupsAndAnAnyCastEndpointsFramesAreStampedToo)
{
    const int32_t group = createDataXBarMCastGroup(xbar.get());
    dataxbar_mcastidinfo g = *getDataXBarMCastIDInfo(xbar.get(), group);
    g.flow = 12;
    ASSERT_EQ(setDataXBarMCastIDInfo(xbar.get(), group, &g), 0);
    const int32_t anyCast = acquireDataXBarAnyCastID(xbar.get());
    dataxbar_acastidinfo a = {dataXBarAnyCastIndex(anyCast), anyCast, 0, 13, 1, 0, 0};
    ASSERT_EQ(setDataXBarAnyCastIDInfo(xbar.get(), anyCast, &a), 0);
    for (auto [node, flow] : {std::pair<int32_t, uint32_t>{group, 12}, {anyCast, 13}}) {
        dataxbar_txrxagent* endpoint = agent(node);
        put(endpoint, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, M, D), {}));
        Bytes up;
        ASSERT_EQ(receive(endpoint, &up), 36);
        const dataxbar_flow_header f = headerOf<dataxbar_flow_header>(up);
        EXPECT_EQ(f.sourceNode, (uint32_t)node);
        EXPECT_EQ(f.destinationNode, (uint32_t)X);
        EXPECT_EQ(f.destinationFlow, flow);
    }
    // A peer cross bar routes for itself: its words stay.
    dataxbar_txrxagent* peer = agent(N);
    put(peer, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, M, D), {}));
    Bytes up;
    ASSERT_EQ(receive(peer, &up), 36);
    EXPECT_EQ(headerOf<dataxbar_flow_header>(up).sourceNode, (uint32_t)M);
    EXPECT_EQ(headerOf<dataxbar_flow_header>(up).destinationNode, (uint32_t)D);
}

// A reply through an own any-cast endpoint goes to the address it carries.
TEST_F(TxRx, AnAnyCastReplyNeedsTheAddressItGoesTo)
{
    dataxbar_txrxagent* a = agent(acquireDataXBarAnyCastID(xbar.get()));
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof(peer));
    put(a, 1, message(txrxHeader(DATAXBAR_FRAME_DATA, path, X, D), counting(4)));
    Bytes out;
    int rc = 0;
    CapturedLog log = captureLog([&] { rc = receive(a, &out, &peer, 1); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);

    dataxbar_txrx_header addressed = txrxHeader(DATAXBAR_FRAME_DATA, path, X, D);
    addressed.sourceAddress = 1;
    Bytes m = message(addressed, {});
    appendHostWord(m, 0x0A000007);
    m.insert(m.end(), {0x34, 0x12}); // port 0x1234, host order
    m.insert(m.end(), {1, 2, 3, 4});
    put(a, 1, m);
    ASSERT_EQ(receive(a, &out, &peer, 1), 40);
    EXPECT_EQ(Bytes(out.begin() + 36, out.end()), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(0x0A000007));
    EXPECT_EQ(peer.sin_port, htons(0x1234));

    // Any other neighbour refuses a message that carries an address.
    dataxbar_txrxagent* other = agent(N);
    put(other, 1, m);
    EXPECT_EQ(receive(other, &out, &peer, 1), -1);
}

TEST_F(TxRx, AMessageForAnotherNodeGoesToItsNextHopsAgent)
{
    const int toM = queuedPath(&xbar->phy);
    ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, M, VESO_XBAR_TYPE_CORE_SERVER, toM), 1);
    vesocrosstable throughM = {D, M, toM, 2, 8, 0};
    ASSERT_EQ(addDataXBarRoute(&xbar->routing, &throughM), 1);
    dataxbar_txrxagent* fromN = agent(N);
    dataxbar_txrxagent* toNextHop = agent(M);

    // A frame as N's path delivered it, taken up by N's agent (which clears
    // the valid flag on the way up): it leaves for the next hop with its
    // routing words valid, so that the path writes its frame header.
    Bytes m;
    ASSERT_GT(put(fromN, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, N, D), counting(4))), 0);
    ASSERT_EQ(receive(fromN, &m), 40);
    vesocompathtxrxarg arg = {nullptr, (char*)m.data(), (int32_t)m.size()};
    EXPECT_EQ(fromN->forward(fromN, &arg), 40);
    Bytes out = takeFromPath(&xbar->phy, toM);
    ASSERT_EQ(out.size(), 40u);
    EXPECT_EQ(headerOf<dataxbar_txrx_header>(out).pathId, toM);
    EXPECT_EQ(headerOf<dataxbar_txrx_header>(out).destinationNode, (uint32_t)D);
    EXPECT_EQ(headerOf<dataxbar_txrx_header>(out).valid, 1);

    // The next hop's path whose queue holds its limit refuses the frame: -1,
    // and a burst of refusals is written down once.
    commu_path* p = holdCommunicationPath(&xbar->phy, toM);
    ASSERT_NE(p, nullptr);
    lockVESOCondMutexPair(&p->outgoing->pair1);
    p->outgoing->byteLimit = 40 + VESO_TUNNEL_MESSAGE_CHARGE;
    unlockVESOCondMutexPair(&p->outgoing->pair1);
    releaseCommunicationPath(p);
    std::vector<int> results;
    CapturedLog log = captureLog([&] {
        for (int i = 0; i < 5; i++) {
            Bytes again = message(flowHeader(DATAXBAR_FLOW_DATA, path, N, D), counting(4));
            vesocompathtxrxarg next = {nullptr, (char*)again.data(), (int32_t)again.size()};
            results.push_back(fromN->forward(fromN, &next));
        }
    });
    EXPECT_EQ(results, (std::vector<int>{40, -1, -1, -1, -1}));
    EXPECT_EQ(countOf(log.err, "is refused"), 1u) << log.err;
    EXPECT_EQ(queuedOnPath(&xbar->phy, toM), 1);

    // No route: -1; a next hop without an agent: dropped with 0.
    Bytes lost = message(flowHeader(DATAXBAR_FLOW_DATA, path, N, 0x00050000), counting(4));
    arg = {nullptr, (char*)lost.data(), (int32_t)lost.size()};
    EXPECT_EQ(fromN->forward(fromN, &arg), -1);
    ASSERT_EQ(delDataXBarArrayTxRxAgent(&xbar->agents, toNextHop->id), 0);
    m = message(flowHeader(DATAXBAR_FLOW_DATA, path, N, D), counting(4));
    arg = {nullptr, (char*)m.data(), (int32_t)m.size()};
    EXPECT_EQ(fromN->forward(fromN, &arg), 0);
}

TEST_F(TxRx, TheFirstMessageOfANodeAndPathRefreshesItsRoute)
{
    ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    dataxbar_txrxagent* a = agent(N);
    ageDataXBarRoutingAgent(&xbar->routing);
    ASSERT_EQ(routeLife(N), 7);
    Bytes up;
    put(a, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, N, X), {}));
    ASSERT_EQ(receive(a, &up), 36);
    EXPECT_EQ(routeLife(N), 8);
    ageDataXBarRoutingAgent(&xbar->routing);
    put(a, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, N, X), {}));
    ASSERT_EQ(receive(a, &up), 36);
    EXPECT_EQ(routeLife(N), 7);
    EXPECT_EQ(statistics(a), (std::vector<std::vector<int32_t>>{{N, path, 2, 0}}));
}

// With a check period of 0 every cleaner pass checks every entry: one
// with traffic has its counts reset and its route refreshed, one without is
// removed, and an agent left without entries goes unless its node is a
// neighbour with a route.
TEST_F(TxRx, TheCleanerRemovesSilentEntriesAndAgents)
{
    ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    dataxbar_txrxagent* kept = agent(N);
    agent(D);
    kept->statistics.checkPeriod = 0;
    Bytes up;
    put(kept, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, N, X), {}));
    ASSERT_EQ(receive(kept, &up), 36);
    ageDataXBarRoutingAgent(&xbar->routing);

    EXPECT_NE(cleanDataXBarTRAgentArray(&xbar->agents), -1);
    EXPECT_EQ(findDataXBarTxRxAgent(xbar.get(), X, D), nullptr);
    EXPECT_EQ(statistics(kept), (std::vector<std::vector<int32_t>>{{N, path, 0, 0}}));
    EXPECT_EQ(routeLife(N), 8);

    cleanDataXBarTRAgentArray(&xbar->agents);
    EXPECT_TRUE(statistics(kept).empty());
    EXPECT_EQ(findDataXBarTxRxAgent(xbar.get(), X, N), kept);
    ASSERT_EQ(delDataXBarNeighbor(&xbar->routing, N), 0);
    cleanDataXBarTRAgentArray(&xbar->agents);
    EXPECT_EQ(findDataXBarTxRxAgent(xbar.get(), X, N), nullptr);
}

TEST_F(TxRx, TheArrayHoldsAnAgentForEveryClientAndPeer)
{
    for (int i = 1; i <= DATAXBAR_MAX_TXRX_AGENTS; i++)
        ASSERT_NE(createDataXBarTxRxArrayAgent(&xbar->agents, X, i << 16), nullptr) << i;
    EXPECT_EQ(createDataXBarTxRxArrayAgent(&xbar->agents, X, 0x7FFF0000), nullptr);
    EXPECT_EQ(createDataXBarTxRxArrayAgent(&xbar->agents, X, 1 << 16), nullptr);
    for (int id = 0; id < DATAXBAR_MAX_TXRX_AGENTS; id++)
        xbar->agents.agents.release(&xbar->agents.agents, id);
}

TEST_F(TxRx, StoppingAnAgentThatIsNotRunningDoesNothing)
{
    dataxbar_txrxagent* a = agent(N, true);
    EXPECT_EQ(stopDataXBarTxRxAgent(a, nullptr), 0);
    EXPECT_EQ(a->recvThread, 0u);
    EXPECT_EQ(stopDataXBarTxRxAgent(a, nullptr), 0);
}

// The agent of a client takes its neighbour entry with it; its sub id goes
// once the client's flow has gone too.
TEST_F(TxRx, AClientsAgentTakesItsNeighbourAndLeavesItsSubIdToItsFlow)
{
    for (int32_t flow : {-1, 9}) {
        const int32_t client = acquireDataXBarSubID(xbar.get());
        ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, client, VESO_XBAR_TYPE_CLIENT, newPath()), 1);
        ASSERT_EQ(addDataXBarTxRxAgent(xbar.get(), X, client), 1);
        dataxbar_subidinfo info = {dataXBarSubIDIndex(client), client,
                                   locateDataXBarTxRxArrayAgent(&xbar->agents, X, client), flow, 1};
        ASSERT_EQ(setDataXBarSubIDInfo(xbar.get(), client, &info), 0);
        ASSERT_EQ(delDataXBarArrayTxRxAgent(&xbar->agents, info.agent), 0);
        EXPECT_FALSE(hasDataXBarNeighbor(&xbar->routing, client));
        if (flow == -1) {
            EXPECT_EQ(getDataXBarSubIDInfo(xbar.get(), client), nullptr);
        } else {
            ASSERT_NE(getDataXBarSubIDInfo(xbar.get(), client), nullptr);
            EXPECT_EQ(getDataXBarSubIDInfo(xbar.get(), client)->agent, -1);
            EXPECT_EQ(leaveDataXBarSubID(xbar.get(), client, DATAXBAR_SUBID_FLOW), 0);
            EXPECT_EQ(getDataXBarSubIDInfo(xbar.get(), client), nullptr);
        }
    }
}

// Agents whose receive threads forward to each other, and the cleaner,
// all want the array's lock while the agents are stopped: the stop must
// not hold it while it waits for them.
TEST_F(TxRx, AgentsThatForwardToEachOtherStopWithoutWaitingOnTheLock)
{
    const int toM = newPath();
    ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, M, VESO_XBAR_TYPE_CORE_SERVER, toM), 1);
    vesocrosstable dThroughM = {D, M, toM, 2, 8, 0};
    vesocrosstable eThroughN = {0x00050000, N, path, 2, 8, 0};
    ASSERT_EQ(addDataXBarRoute(&xbar->routing, &dThroughM), 1);
    ASSERT_EQ(addDataXBarRoute(&xbar->routing, &eThroughN), 1);
    for (int round = 0; round < 5; round++) {
        ASSERT_EQ(startDataXBarTxRxAgentArray(&xbar->agents, nullptr), 0);
        ASSERT_EQ(addDataXBarTxRxAgent(xbar.get(), X, N), 1);
        ASSERT_EQ(addDataXBarTxRxAgent(xbar.get(), X, M), 1);
        dataxbar_txrxagent* n = findDataXBarTxRxAgent(xbar.get(), X, N);
        dataxbar_txrxagent* m = findDataXBarTxRxAgent(xbar.get(), X, M);
        for (int i = 0; i < 200; i++) {
            put(n, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, path, N, D), counting(16)));
            put(m, 0, message(txrxHeader(DATAXBAR_FRAME_DATA, toM, M, 0x00050000), counting(16)));
        }
        // Every other id of the array is free: an ordinary stop, which
        // warns of nothing.
        int rc = -1;
        const CapturedLog log = captureLog([&] { rc = stopDataXBarTxRxAgentArray(&xbar->agents, nullptr); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(log.err, "");
        EXPECT_EQ(findDataXBarTxRxAgent(xbar.get(), X, N), nullptr);
    }
}

} // namespace

// A sender holds the next hop's agent over its send with no lock: the agent
// leaves the array at once (no look-up finds it) but is destroyed only once
// the hold is let go.
TEST_F(TxRx, ALeavingAgentIsDestroyedOnlyOnceItsSendersLetGo)
{
    dataxbar_txrxagent* a = agent(N);
    const int id = a->id;
    dataxbar_txrxagent* held = holdDataXBarTxRxArrayAgent(&xbar->agents, X, N);
    ASSERT_EQ(held, a);
    std::atomic<bool> deleted{false};
    std::thread leaving([&] {
        EXPECT_EQ(delDataXBarArrayTxRxAgent(&xbar->agents, id), 0);
        deleted = true;
    });
    while (findDataXBarTxRxAgent(xbar.get(), X, N) != nullptr)
        std::this_thread::yield();
    EXPECT_EQ(holdDataXBarTxRxArrayAgent(&xbar->agents, X, N), nullptr);
    // Still held: the agent's record is whole, and the deletion waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted.load());
    EXPECT_EQ(held->xbar, xbar.get());
    releaseDataXBarTxRxArrayAgent(held);
    leaving.join();
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(getDataXBarTxRxArrayAgent(&xbar->agents, id), nullptr);
}
