// Cross bars in one process, joined by TCP paths on loopback that carry the
// routing announcements: they learn each other as neighbours with their
// daemon addresses and direct routes from the self-claims, learn the
// routes to the nodes behind a neighbour from its node lists and route
// tables, and forget all of it once the other stops; and a cross bar
// starts, stops and starts again without leaving a thread behind.
#include "ThreadCount.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace xbartest;

class CrossBars : public testing::Test {
protected:
    void TearDown() override
    {
        for (Node* node : {&a, &b, &c})
            if (node->n != 0)
                node->finish();
    }

    Node a, b, c;
};

constexpr double kLearn = 10.0;

TEST_F(CrossBars, TwoCrossBarsLearnEachOtherAndForgetTheOneThatStops)
{
    a.init(1);
    b.init(2);
    a.start();
    b.start();
    const int path = a.connectTo(b);
    ASSERT_TRUE(waitUntil([&] { return a.hasRoute(b) && b.hasRoute(a); }, kLearn));

    vesocrosstable route;
    ASSERT_TRUE(a.hasRoute(b, &route));
    EXPECT_EQ(route.nextHop, b.id());
    EXPECT_EQ(route.pathId, path);
    EXPECT_EQ(route.hopCount, 1);
    EXPECT_EQ(route.pathType, (int)VESO_PATH_TCP);
    EXPECT_EQ(getDataXBarTypeByID(&a.xbar, b.id()), VESO_XBAR_TYPE_CORE_SERVER);
    EXPECT_EQ(hasDataXBarNeighborPath(&a.xbar.routing, b.id(), path), 1);

    // What B's self-claims told A of B's peer daemon.
    uint32_t entry[4] = {};
    int length = sizeof(entry);
    ASSERT_EQ(getDataXBarNeighborDaemonInfo(&a.xbar.routing, b.id(), VESOPHY_TCP_DAEMON, (char*)entry, &length), 0);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(entry[0], (uint32_t)VESOPHY_TCP_DAEMON);
    EXPECT_EQ(entry[2], kLoopback);
    EXPECT_EQ(entry[3], b.port);
    varray daemons;
    ASSERT_EQ(initVESOArray(&daemons, 4, 4, sizeof(dataxbar_neighbor_daemon)), 0);
    EXPECT_EQ(getDataXBarAllNeighborDaemonInfo(&a.xbar.routing, VESOPHY_TCP_DAEMON, &daemons), 0);
    ASSERT_EQ(daemons.getSize(&daemons), 1);
    const dataxbar_neighbor_daemon* d = (const dataxbar_neighbor_daemon*)daemons.get(&daemons, 0);
    EXPECT_EQ(d->id, b.id());
    EXPECT_EQ(d->ident.localAddress, kLoopback);
    EXPECT_EQ(d->ident.localPort, b.port);
    deleteVArray(&daemons);

    // B stops: its path goes, and with it the route; the neighbour ages out.
    b.finish();
    b.n = 0;
    EXPECT_TRUE(waitUntil([&] { return !a.hasRoute(b); }, kLearn));
    EXPECT_TRUE(waitUntil([&] { return !a.hasNeighbor(b); }, kLearn));
    EXPECT_EQ(getDataXBarRoutingAgentIgnored(&a.xbar.routing), 0u);
}

// A - B - C: A learns C through B with two hops, and forgets that route
// once C has stopped and B's announcements no longer name it.
TEST_F(CrossBars, ARouteBehindANeighbourIsLearntFromItsAnnouncementsAndAgesOut)
{
    a.init(1);
    b.init(2);
    c.init(3);
    a.start();
    b.start();
    c.start();
    a.connectTo(b);
    c.connectTo(b);
    ASSERT_TRUE(waitUntil([&] { return a.hasRoute(c) && c.hasRoute(a); }, kLearn));
    vesocrosstable route;
    ASSERT_TRUE(a.hasRoute(c, &route));
    EXPECT_EQ(route.nextHop, b.id());
    EXPECT_EQ(route.hopCount, 2);
    EXPECT_EQ(route.pathType, 0);
    EXPECT_FALSE(a.hasNeighbor(c));

    c.finish();
    c.n = 0;
    EXPECT_TRUE(waitUntil([&] { return !a.hasRoute(c) && !b.hasNeighbor(c); }, kLearn));
    EXPECT_TRUE(a.hasRoute(b));
}

// The path ids the routing agent announces on, as registered.
std::vector<int32_t> registeredPaths(dataxbar_mac_network* net)
{
    std::vector<int32_t> ids;
    lockVESOMutex(&net->pathsMutex);
    for (int i = 0; i < net->paths.getSize(&net->paths); i++)
        ids.push_back(*(const int32_t*)net->paths.get(&net->paths, i));
    unlockVESOMutex(&net->pathsMutex);
    return ids;
}

// A path registered for routing takes its registration with it when it
// goes: its id, handed out again to a connection that carries no routing,
// gets no announcements (ten self-claim periods are listened to).
TEST_F(CrossBars, AGonePathTakesItsRoutingRegistrationWithIt)
{
    a.init(1);
    a.start();
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = loopback(0);
    ASSERT_EQ(bind(listener, (sockaddr*)&at, sizeof(at)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t size = sizeof(at);
    getsockname(listener, (sockaddr*)&at, &size);
    uint32_t loop = kLoopback;

    const int path = setupTCPClient(&a.xbar.phy, &loop, ntohs(at.sin_port));
    ASSERT_GE(path, VESOPHY_DAEMON_SLOTS);
    ASSERT_EQ(carryRouting(&a.xbar, path), 0);
    auto peer = std::make_unique<Peer>(accept(listener, nullptr, nullptr), 0);
    EXPECT_FALSE(peer->read(16, kLearn).empty()) << "a registered path hears the self-claims";
    EXPECT_EQ(registeredPaths(&a.xbar.routing), std::vector<int32_t>{path});
    peer.reset();
    ASSERT_TRUE(waitUntil([&] { return hasCommunicationPath(&a.xbar.phy, path) != 1; }, kLearn));
    EXPECT_TRUE(registeredPaths(&a.xbar.routing).empty());

    // Ids are handed out in turn: with every other id taken by a blank
    // path, the next connection gets the gone path's id.
    std::vector<int> blanks;
    for (int id; (id = addCommunicationPath(&a.xbar.phy, -1, nullptr)) >= 0;)
        if (id != path)
            blanks.push_back(id);
    ASSERT_EQ(delCommunicationPath(&a.xbar.phy, path), 0);
    const int again = setupTCPClient(&a.xbar.phy, &loop, ntohs(at.sin_port));
    ASSERT_EQ(again, path);
    for (int id : blanks)
        EXPECT_EQ(delCommunicationPath(&a.xbar.phy, id), 0);
    ASSERT_EQ(startCommunicationPath(&a.xbar.phy, again, nullptr), 0);
    Peer other(accept(listener, nullptr, nullptr), 0);
    EXPECT_TRUE(other.read(1, 10 * kFastRouting.selfClaim / 1e6).empty());
    close(listener);
}

TEST_F(CrossBars, StartStopAndStartAgainLeavesNoThreadBehind)
{
    const int before = threadsOfProcess();
    a.init(1);
    b.init(2);
    b.start();
    for (int round = 0; round < 2; round++) {
        a.start();
        a.connectTo(b);
        ASSERT_TRUE(waitUntil([&] { return a.hasRoute(b) && b.hasRoute(a); }, kLearn)) << "round " << round;
        EXPECT_EQ(stopVESODataXBar(&a.xbar), 0);
        // Stopping again does nothing.
        EXPECT_EQ(stopVESODataXBar(&a.xbar), 0);
        EXPECT_TRUE(waitUntil([&] { return !b.hasNeighbor(a); }, kLearn)) << "round " << round;
    }
    b.finish();
    b.n = 0;
    EXPECT_TRUE(waitUntil([&] { return threadsOfProcess() == before; }));
}

} // namespace
