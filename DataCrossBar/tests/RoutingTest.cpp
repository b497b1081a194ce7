// The routing agent's tables driven by hand: what self-claims, node lists
// and route tables add, what a malformed or unacceptable one leaves alone,
// a known cross bar announced at a new daemon address, the route rule and
// the route choice, the ageing of neighbours and routes, the deletion of a
// neighbour, the list of paths announcements go out on, and the
// announcements the agent builds.
#include "CaptureLog.h"
#include "PhyTestSupport.h"
#include "VESODataXBarNetwork.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using namespace phytest;

// Each id keeps its low 16 bits zero, because an id such as N | 5 counts as a client's and is
// refused as a sender. The order X < N < M < D matters too: route choice goes by the smallest next
// hop.
constexpr int32_t X = 0x00010000; // our own id
constexpr int32_t N = 0x00020000;
constexpr int32_t M = 0x00030000;
constexpr int32_t D = 0x00040000;
// A daemon's path rather than a neighbour's own: neighbours may be recorded on it, routes may not.
constexpr int kSignalling = VESOPHY_UDP_MCAST_DAEMON;

// Doubles as the wire entry of a self-claim and as the raw buffer the agent fills in knownDaemon,
// so it must stay four 32-bit words in this order.
struct Daemon {
    int32_t slot, size;
    uint32_t address, port;
};

Bytes words(std::initializer_list<int32_t> list)
{
    Bytes b;
    for (int32_t w : list)
        appendHostWord(b, (uint32_t)w);
    return b;
}

void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A declared count of 0 or more replaces the true one in the header, which makes bodies whose
// count and bytes disagree. It is 64 bits wide so that 0xFFFFFFFF stays distinct from the default
// -1 and still goes out as a 32-bit -1.
Bytes selfClaim(int32_t sender, const std::vector<Daemon>& daemons, int64_t declared = -1)
{
    Bytes b = words({DATAXBAR_ROUTING_SELFCLAIM, sender, VESO_XBAR_TYPE_CORE_SERVER,
                     (int32_t)(declared >= 0 ? declared : (int64_t)daemons.size())});
    for (const Daemon& d : daemons)
        append(b, words({d.slot, d.size, (int32_t)d.address, (int32_t)d.port}));
    return b;
}

// Takes declared as selfClaim does; the header is three words here, and each entry is a single
// 4-byte id.
Bytes nodeList(int32_t sender, const std::vector<int32_t>& ids, int64_t declared = -1)
{
    Bytes b = words({DATAXBAR_ROUTING_NODELIST, sender, (int32_t)(declared >= 0 ? declared : (int64_t)ids.size())});
    for (int32_t id : ids)
        append(b, words({id}));
    return b;
}

// Each entry is 8 bytes: a destination and the hops the sender needs to reach it, not counting the
// hop from us to the sender.
Bytes routeTable(int32_t sender, const std::vector<std::pair<int32_t, int32_t>>& pairs, int64_t declared = -1)
{
    Bytes b =
        words({DATAXBAR_ROUTING_TABLE, sender, (int32_t)(declared >= 0 ? declared : (int64_t)pairs.size())});
    for (auto [destination, hops] : pairs)
        append(b, words({destination, hops}));
    return b;
}

using Route = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

// Same field order as the brace initialisers of vesocrosstable in the tests, so an expected Route
// reads like the route that was added.
Route asTuple(const vesocrosstable& r)
{
    return {r.destination, r.nextHop, r.pathId, r.hopCount, r.life, r.pathType};
}

class Routing : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(initVESOPhy(&phy), 0);
        // The agent keeps working with this physical layer, which is why the layer is initialised
        // first.
        dataxbar_mac_network_initarg init = {X, VESO_XBAR_TYPE_CORE_SERVER, &phy, 32, 64, 81920, 64};
        ASSERT_EQ(initDataXBarRoutingAgent(&net, &init), 0);
        path = newPath();
    }
    // Reverse order of SetUp: the agent was given a pointer to phy, so it goes first.
    void TearDown() override
    {
        destroyDataXBarRoutingAgent(&net);
        destroyVESOPhy(&phy);
    }

    int newPath() { return addCommunicationPath(&phy, -1, nullptr); }

    // The body is taken by value because the agent wants a writable pointer. The result is 0 for
    // ignored announcements as well, so a refusal shows only in the ignored counter and the
    // unchanged tables.
    void act(int onPath, Bytes body) { ASSERT_EQ(actDataXBarRoutingAgent(&net, onPath, body.data(), (int)body.size()), 0); }

    // Keeps the table's own order, and the tests compare against it: a route added later stands
    // later.
    std::vector<Route> routes()
    {
        std::vector<Route> out;
        for (int i = 0; i < net.routes.getSize(&net.routes); i++)
            out.push_back(asTuple(*(vesocrosstable*)net.routes.getAtIndex(&net.routes, i)));
        return out;
    }

    // Every neighbour's id, type, life and paths and every route.
    std::vector<std::vector<int32_t>> tables()
    {
        // Life is part of each row, so a refused announcement that merely refreshed a neighbour or
        // route would show up as a difference. The path type of a route is left out.
        std::vector<std::vector<int32_t>> out;
        for (int i = 0; i < net.neighbors.getSize(&net.neighbors); i++) {
            dataxbar_neighbor* n = (dataxbar_neighbor*)net.neighbors.getAtIndex(&net.neighbors, i);
            std::vector<int32_t> row = {n->id, n->type, n->life, n->pathCount};
            row.insert(row.end(), n->paths, n->paths + n->pathCount);
            out.push_back(row);
        }
        for (const Route& r : routes())
            out.push_back({std::get<0>(r), std::get<1>(r), std::get<2>(r), std::get<3>(r), std::get<4>(r)});
        return out;
    }

    // The call's result is not looked at: slot starts as -2, and a -2 that is still there
    // afterwards means the agent wrote nothing.
    Daemon knownDaemon(int32_t id, int slot)
    {
        Daemon d = {-2, 0, 0, 0};
        int length = sizeof(d);
        getDataXBarNeighborDaemonInfo(&net, id, slot, (char*)&d, &length);
        return d;
    }

    // queue1 is the direction 1 queue, the one takeAnnouncement empties.
    int queuedAnnouncements() { return net.tunnel.queue1.count; }

    // The next queued announcement's body, behind the 12-byte prefix.
    Bytes takeAnnouncement()
    {
        Bytes b(VESOPHY_BUFFER_SIZE);
        vesocompathtxrxarg arg = {nullptr, (char*)b.data(), (int32_t)b.size()};
        const int n = net.tunnel.send(&net.tunnel, 1, &arg);
        EXPECT_GE(n, 12);
        EXPECT_EQ(hostWord(b, 0), (uint32_t)DATAXBAR_FRAME_ROUTING);
        EXPECT_EQ(hostWord(b, 4), 2u);
        // With fewer than 12 bytes the checks above have already failed; the max then gives an
        // empty body instead of a range that ends before it begins.
        return Bytes(b.begin() + 12, b.begin() + std::max(n, 12));
    }

    vesophy phy;
    dataxbar_mac_network net;
    int path = -1;
};

TEST_F(Routing, ASelfClaimOnTheSignallingPathGivesANeighbourAndItsDaemonsButNoRoute)
{
    act(kSignalling, selfClaim(N, {{0, 16, 0x0A000002, 55560}, {4, 16, 0x0A000002, 55557}}));
    EXPECT_EQ(hasDataXBarNeighborPath(&net, N, kSignalling), 1);
    EXPECT_EQ(getDataXBarNeighborType(&net, N), VESO_XBAR_TYPE_CORE_SERVER);
    Daemon d = knownDaemon(N, VESOPHY_TCP_DAEMON);
    EXPECT_EQ(d.address, 0x0A000002u);
    EXPECT_EQ(d.port, 55560u);
    EXPECT_EQ(knownDaemon(N, VESOPHY_CLIENT_DAEMON).port, 55557u);
    EXPECT_EQ(knownDaemon(N, VESOPHY_HARDWARE_DAEMON).slot, -2); // nothing known
    EXPECT_TRUE(routes().empty());

    // Heard again on a path of its own, it gets its direct route.
    act(path, selfClaim(N, {{0, 16, 0x0A000002, 55560}}));
    // The tuple reads: to N, next hop N, over path, 1 hop, full life 8, path type 0.
    EXPECT_EQ(routes(), (std::vector<Route>{{N, N, path, 1, 8, 0}}));
    EXPECT_EQ(hasDataXBarNeighborPath(&net, N, kSignalling), 1);
    // The claim names the daemons the neighbour has now.
    EXPECT_EQ(knownDaemon(N, VESOPHY_CLIENT_DAEMON).slot, -2);

    varray out;
    ASSERT_EQ(initVESOArray(&out, 2, 2, sizeof(dataxbar_neighbor_daemon)), 0);
    // The multicast slot is refused with -1, while the TCP slot gives 0 and one entry, as N is the
    // only neighbour known.
    EXPECT_EQ(getDataXBarAllNeighborDaemonInfo(&net, kSignalling, &out), -1);
    EXPECT_EQ(getDataXBarAllNeighborDaemonInfo(&net, VESOPHY_TCP_DAEMON, &out), 0);
    EXPECT_EQ(out.getSize(&out), 1);
    deleteVArray(&out);
}

TEST_F(Routing, OurOwnSelfClaimChangesNothing)
{
    // Hearing ourselves is normal on a shared path, so it must not count as an ignored
    // announcement either.
    act(kSignalling, selfClaim(X, {{0, 16, 1, 2}}));
    EXPECT_TRUE(tables().empty());
    EXPECT_EQ(getDataXBarRoutingAgentIgnored(&net), 0u);
}

// Counts that do not fit the bytes (including counts that would overflow
// once multiplied by their entry size), senders that are no cross bar, and
// bodies shorter than their header: ignored, counted, nothing changes.
TEST_F(Routing, AnAnnouncementThatDoesNotAddUpIsIgnoredAndCounted)
{
    act(path, selfClaim(N, {{0, 16, 1, 2}}));
    // Gives the tables a route learnt through N, so the bad bodies below have both a neighbour and
    // a learnt route they could damage.
    act(path, nodeList(N, {M}));
    const auto before = tables();
    ASSERT_EQ(before.size(), 3u); // N, and the routes to N and M

    // The wrapping counts are chosen to fit their bodies once multiplied in 32 bits: 0x10000000 *
    // 16 gives 0, 0x40000001 * 4 gives 4, 0x20000001 * 8 gives 8. A length check without wider
    // arithmetic would accept them. The entries name M or D in places where accepting them would
    // add a row to the tables.
    const std::vector<std::pair<const char*, Bytes>> bad = {
        {"self-claim counting more entries than it has", selfClaim(M, {{0, 16, 1, 2}}, 2)},
        {"self-claim with a negative count", selfClaim(M, {}, 0xFFFFFFFFll)},
        {"self-claim whose count wraps to 0 times 16", selfClaim(M, {}, 0x10000000)},
        {"self-claim of a client id", selfClaim(N | 5, {})},
        {"self-claim of a negative id", selfClaim((int32_t)0x80010000, {})},
        {"self-claim cut short", words({DATAXBAR_ROUTING_SELFCLAIM, M})},
        {"node list counting more ids than it has", nodeList(N, {D}, 2)},
        {"node list whose count wraps to 1 times 4", nodeList(N, {D}, 0x40000001)},
        {"node list of id 0", nodeList(0, {D})},
        {"route table counting more pairs than it has", routeTable(N, {{D, 1}}, 2)},
        {"route table whose count wraps to 1 times 8", routeTable(N, {{D, 1}}, 0x20000001)},
        {"route table with a negative count", routeTable(N, {{D, 1}}, 0xFFFFFFFFll)},
        {"route table cut short", words({DATAXBAR_ROUTING_TABLE, N})},
        {"a kind cut short", Bytes{3, 0, 0}},
    };
    // Raised by one per body, so a body that is not counted makes the later ones fail as well; the
    // first failure named is the one to look at.
    uint32_t ignored = getDataXBarRoutingAgentIgnored(&net);
    for (const auto& [what, body] : bad) {
        act(path, body);
        EXPECT_EQ(getDataXBarRoutingAgentIgnored(&net), ++ignored) << what;
        EXPECT_EQ(tables(), before) << what;
    }
}

TEST_F(Routing, AKnownCrossBarAnnouncedAtANewDaemonAddressKeepsItsKnownOne)
{
    act(path, selfClaim(N, {{0, 16, 0x0A000002, 55560}}));
    // Takes one step off the life, without which a refresh by the wrong claim could not be told
    // from no refresh.
    ageDataXBarRoutingAgent(&net);
    CapturedLog log = captureLog([&] { act(path, selfClaim(N, {{0, 16, 0x0A0000FE, 55560}})); });
    EXPECT_EQ(countOf(log.err, "Cross bar 131072 is announced with daemon 0 at 10.0.0.254:55560 while it is "
                               "known at 10.0.0.2:55560; the known address is kept"),
              1u);
    EXPECT_EQ(knownDaemon(N, VESOPHY_TCP_DAEMON).address, 0x0A000002u);
    // Nor does that claim keep the neighbour alive.
    EXPECT_EQ(findDataXBarNeighbor(&net, N)->life, DATAXBAR_NEIGHBOR_LIFE - 1);
    // Its own claims still do.
    act(path, selfClaim(N, {{0, 16, 0x0A000002, 55560}}));
    EXPECT_EQ(findDataXBarNeighbor(&net, N)->life, DATAXBAR_NEIGHBOR_LIFE);
}

TEST_F(Routing, NodeListsAndRouteTablesGiveRoutesThroughTheirSender)
{
    // Learnt on the signalling path, nothing is recorded.
    act(kSignalling, selfClaim(N, {}));
    // N is a neighbour on this very path, so it is the daemon path alone that keeps the route out.
    act(kSignalling, nodeList(N, {M}));
    EXPECT_TRUE(routes().empty());
    // Over a path the sender does not have, neither.
    act(path, nodeList(N, {M}));
    EXPECT_TRUE(routes().empty());

    // 2 means N was known already and gained a path. Having a path of its own also gives it the
    // direct route that comes first in the list below.
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, path), 2);
    act(path, nodeList(N, {X, M}));
    // One hop is added for reaching N, so D at 3 becomes 4. X is ourselves and is skipped. M at 7
    // changes nothing: its route through N over this path is known at 2 hops and stays so.
    act(path, routeTable(N, {{X, 1}, {D, 3}, {M, 7}}));
    EXPECT_EQ(routes(), (std::vector<Route>{{N, N, path, 1, 8, 0}, {M, N, path, 2, 8, 0}, {D, N, path, 4, 8, 0}}));
}

TEST_F(Routing, TheRouteThroughTheSmallestNextHopIsChosenWhateverTheHops)
{
    const int pathOfSeven = newPath();
    constexpr int32_t seven = 0x00070000, five = 0x00050000;
    ASSERT_EQ(addDataXBarNeighbor(&net, seven, VESO_XBAR_TYPE_CORE_SERVER, pathOfSeven), 1);
    ASSERT_EQ(addDataXBarNeighbor(&net, five, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    // The shorter route has the larger next hop and is added first, so neither hop count nor age
    // can explain why the other one is chosen.
    vesocrosstable viaSeven = {D, seven, pathOfSeven, 1, 8, 1};
    vesocrosstable viaFive = {D, five, path, 5, 8, 0};
    vesocrosstable nowhere = {D, M, path, 1, 8, 0};
    EXPECT_EQ(addDataXBarRoute(&net, &viaSeven), 1);
    EXPECT_EQ(addDataXBarRoute(&net, &viaFive), 1);
    EXPECT_EQ(addDataXBarRoute(&net, &viaFive), 0);
    // M is no neighbour, and a route needs a next hop that is one.
    EXPECT_EQ(addDataXBarRoute(&net, &nowhere), -1);
    vesocrosstable chosen;
    ASSERT_EQ(findDataXBarRoute(&net, D, &chosen), 0);
    EXPECT_EQ(chosen.nextHop, five);
    // The third argument counts through the routes to D in order of next hop: 0 would be five, 1
    // is seven, and 2 is past the end and gives -1.
    ASSERT_EQ(verifyDataXBarRoute(&net, D, 1, &chosen), 0);
    EXPECT_EQ(chosen.nextHop, seven);
    EXPECT_EQ(verifyDataXBarRoute(&net, D, 2, &chosen), -1);
    EXPECT_EQ(findDataXBarRoute(&net, M, &chosen), -1);
    varray list;
    // The call sets the list up itself and the caller deletes it once routes were found.
    EXPECT_EQ(findDataXBarRouteList(&net, D, &list), 2);
    deleteVArray(&list);
    EXPECT_EQ(findDataXBarRouteList(&net, M, &list), 0);
    // Own destinations and daemon paths are not recorded.
    vesocrosstable toUs = {X, five, path, 1, 8, 0};
    vesocrosstable onDaemonPath = {D, five, kSignalling, 1, 8, 0};
    // 0 stands for "nothing recorded", as for a duplicate, and is not an error like the -1 of an
    // unknown next hop.
    EXPECT_EQ(addDataXBarRoute(&net, &toUs), 0);
    EXPECT_EQ(addDataXBarRoute(&net, &onDaemonPath), 0);
    // Two direct routes, which came with the neighbours, and the two to D.
    EXPECT_EQ(routes().size(), 4u);
}

TEST_F(Routing, NeighboursAndRoutesAgeOutUnlessRefreshed)
{
    constexpr int32_t longLived = 0x00090000;
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, kSignalling), 1);
    ASSERT_EQ(addDataXBarNeighbor(&net, longLived, VESO_XBAR_TYPE_MCAST_GROUP, kSignalling), 1);
    // A life of 0 is refused, and so is the life of M, which is not a neighbour yet at this point.
    EXPECT_EQ(setDataXBarNeighborLife(&net, longLived, 0), -1);
    EXPECT_EQ(setDataXBarNeighborLife(&net, M, 24000000), -1);
    ASSERT_EQ(setDataXBarNeighborLife(&net, longLived, 24000000), 0);
    ASSERT_EQ(addDataXBarNeighbor(&net, M, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    vesocrosstable learnt = {D, M, path, 2, 8, 0};
    ASSERT_EQ(addDataXBarRoute(&net, &learnt), 1);

    // Holds the first step at which N, the long-lived group and the route to D were found missing;
    // 0 means still there.
    std::vector<int> goneAt(3, 0);
    for (int step = 1; step <= 12; step++) {
        // M stays a neighbour through its self-claims, but nobody names D.
        act(path, selfClaim(M, {}));
        ageDataXBarRoutingAgent(&net);
        if (goneAt[0] == 0 && !hasDataXBarNeighbor(&net, N))
            goneAt[0] = step;
        if (goneAt[1] == 0 && !hasDataXBarNeighbor(&net, longLived))
            goneAt[1] = step;
        if (goneAt[2] == 0 && findDataXBarRoute(&net, D, nullptr) != 0)
            goneAt[2] = step;
    }
    // N is never refreshed and lasts 6 steps, and the learnt route runs down its 8. A life of
    // 24000000 lasts 12 steps, so one step takes 2000000 off it.
    EXPECT_EQ(goneAt, (std::vector<int>{6, 12, 8}));
    EXPECT_EQ(findDataXBarRoute(&net, M, nullptr), 0);

    // A path the physical layer no longer has leaves the neighbour's list,
    // and the routes over it go in the same step.
    ASSERT_EQ(delCommunicationPath(&phy, path), 0);
    // M's life has not run out, so it stays a neighbour even with no path left.
    ageDataXBarRoutingAgent(&net);
    EXPECT_EQ(hasDataXBarNeighborPath(&net, M, path), 0);
    EXPECT_TRUE(hasDataXBarNeighbor(&net, M));
    EXPECT_TRUE(routes().empty());
}

TEST_F(Routing, TrafficRefreshesARouteAndItsNextHop)
{
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    ageDataXBarRoutingAgent(&net);
    // Next hop -1 and 0 hops do not prevent the match: the route is looked up by destination and
    // path, and the stored hop count stays 1.
    vesocrosstable passing = {N, -1, path, 0, 0, 0};
    EXPECT_EQ(refreshDataXBarRoute(&net, &passing), 1);
    EXPECT_EQ(routes(), (std::vector<Route>{{N, N, path, 1, 8, 0}}));
    EXPECT_EQ(findDataXBarNeighbor(&net, N)->life, DATAXBAR_NEIGHBOR_LIFE);
    vesocrosstable unknown = {M, -1, path, 0, 0, 0};
    EXPECT_EQ(refreshDataXBarRoute(&net, &unknown), 0);
    // N is known but not over path 120, so nothing is refreshed.
    vesocrosstable noPath = {N, -1, 120, 0, 0, 0};
    EXPECT_EQ(refreshDataXBarRoute(&net, &noPath), 0);
}

TEST_F(Routing, DeletingANeighbourTakesItsRoutesAndClosesItsOwnPaths)
{
    // The results used here: 1 for a new neighbour, 2 for a new path of a known one, 0 when both
    // were known.
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, kSignalling), 2);
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, path), 0);
    const int other = newPath();
    ASSERT_EQ(addDataXBarNeighbor(&net, M, VESO_XBAR_TYPE_CORE_SERVER, other), 1);
    vesocrosstable throughN = {D, N, path, 2, 8, 0};
    // Covers the other half of the rule: routes to the deleted neighbour go as well, even where
    // their next hop remains.
    vesocrosstable toNThroughM = {N, M, other, 2, 8, 0};
    ASSERT_EQ(addDataXBarRoute(&net, &throughN), 1);
    ASSERT_EQ(addDataXBarRoute(&net, &toNThroughM), 1);
    ASSERT_EQ(delDataXBarNeighbor(&net, N), 0);
    EXPECT_EQ(routes(), (std::vector<Route>{{M, M, other, 1, 8, 0}}));
    EXPECT_EQ(stateOf(&phy, path), VESO_PATH_CLOSED);
    EXPECT_EQ(stateOf(&phy, kSignalling), -1); // no daemon there: untouched
    EXPECT_EQ(delDataXBarNeighbor(&net, N), -1);
}

TEST_F(Routing, ANeighbourTakesNoMorePathsThanItsListHolds)
{
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, 200), 1);
    // Starts at 1 because path 200 already took the first place. These numbers need no path in the
    // physical layer to be recorded.
    for (int i = 1; i < DATAXBAR_NEIGHBOR_PATHS; i++)
        ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, 200 + i), 2);
    CapturedLog log = captureLog([&] { EXPECT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, 300), -1); });
    EXPECT_EQ(countOf(log.err, "paths already: path 300 is not recorded"), 1u);
    EXPECT_EQ(findDataXBarNeighbor(&net, N)->pathCount, DATAXBAR_NEIGHBOR_PATHS);
}

TEST_F(Routing, TheRouteTableHoldsAtMostItsLimit)
{
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    CapturedLog log = captureLog([&] {
        // With the direct route to N, three messages make 1 + 3 * 1200 = 3601 routes, so the limit
        // of 4096 is reached inside the fourth: 495 pairs fit, 705 do not, and still only one line
        // is logged.
        for (int message = 0; message < 4; message++) {
            std::vector<std::pair<int32_t, int32_t>> pairs;
            // Destinations start at 0x100 << 16, clear of the ids above, and never repeat across
            // messages, as a duplicate would take no room.
            for (int i = 0; i < 1200; i++)
                pairs.push_back({(0x100 + message * 1200 + i) << 16, 1});
            act(path, routeTable(N, pairs));
        }
    });
    EXPECT_EQ(net.routes.getSize(&net.routes), DATAXBAR_MAX_ROUTES);
    EXPECT_EQ(countOf(log.err, "The route table holds its limit of 4096 routes: further routes are not recorded"),
              1u);
}

// A path registered again stays one entry: announcements go out on it
// once, and the list keeps its room for the others.
TEST_F(Routing, ThePathListHoldsItsBoundOfPathsEachOnce)
{
    constexpr int kFirst = 40;
    for (int again = 0; again < 3; again++)
        ASSERT_EQ(registerDataXBarRoutingAgentPath(&net, kFirst), &net.tunnel);
    EXPECT_EQ(net.paths.getSize(&net.paths), 1);
    for (int p = kFirst + 1; p < kFirst + DATAXBAR_ROUTING_PATHS; p++)
        ASSERT_EQ(registerDataXBarRoutingAgentPath(&net, p), &net.tunnel) << "path " << p;
    // A full list gives no tunnel to a new path, but a path already listed still gets it, as the
    // next line shows.
    EXPECT_EQ(registerDataXBarRoutingAgentPath(&net, kFirst + DATAXBAR_ROUTING_PATHS), nullptr);
    EXPECT_EQ(registerDataXBarRoutingAgentPath(&net, kFirst + 3), &net.tunnel);
    EXPECT_EQ(net.paths.getSize(&net.paths), DATAXBAR_ROUTING_PATHS);
    // One call is enough although the path was registered three times: registrations are not
    // counted.
    EXPECT_EQ(unregisterDataXBarRoutingAgentPath(&net, kFirst), 1);
    EXPECT_EQ(isDataXBarRoutingAgentPath(&net, kFirst), 0);
}

TEST_F(Routing, AnnouncementsListTheNeighboursAndOneRoutePerDestination)
{
    // With nothing to announce each send returns 0 and queues nothing, rather than sending an
    // empty list.
    EXPECT_EQ(sendDataXBarRoutingSelfclaim(&net), 0); // no daemons
    EXPECT_EQ(sendDataXBarRoutingNodeList(&net), 0);
    EXPECT_EQ(sendDataXBarRoutingTable(&net), 0);
    EXPECT_EQ(queuedAnnouncements(), 0);

    uint32_t loop = kLoopback;
    ASSERT_EQ(setupTCPDaemon(&phy, VESOPHY_TCP_DAEMON, nullptr, &loop, 55560), 0);
    ASSERT_EQ(addDataXBarNeighbor(&net, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    ASSERT_EQ(addDataXBarNeighbor(&net, M, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    vesocrosstable far = {D, N, path, 3, 8, 0};
    vesocrosstable farther = {D, M, path, 6, 8, 0};
    // Two routes to D, of which the table may name one. N is both the smaller next hop and the
    // shorter way, so 3 hops is expected.
    ASSERT_EQ(addDataXBarRoute(&net, &far), 1);
    ASSERT_EQ(addDataXBarRoute(&net, &farther), 1);
    EXPECT_GT(sendDataXBarRoutingSelfclaim(&net), 0);
    EXPECT_GT(sendDataXBarRoutingNodeList(&net), 0);
    EXPECT_GT(sendDataXBarRoutingTable(&net), 0);
    // Announcements come out in the order they were sent, so the takes must follow the order of
    // the three sends.
    EXPECT_EQ(takeAnnouncement(), selfClaim(X, {{0, 16, kLoopback, 55560}}));
    EXPECT_EQ(takeAnnouncement(), nodeList(X, {N, M}));
    EXPECT_EQ(takeAnnouncement(), routeTable(X, {{N, 1}, {M, 1}, {D, 3}}));
}

} // namespace
