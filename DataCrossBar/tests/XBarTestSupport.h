// Helpers of the cross bar's tests: a cross bar on loopback whose peer
// daemon (slot 0, a free port) hands each accepted connection to the
// routing agent, and outgoing connections to another such cross bar, so
// that routing announcements travel over real TCP paths; and the routing
// agent's periods shortened for tests that wait for announcements and
// ageing; blank and queued paths and in-process messages for tests of one
// layer.
#pragma once

#include "PhyTestSupport.h"
#include "VESODataXBar.h"
#include "VESOPhyState.h"

#include <algorithm>
#include <cstdio>

namespace xbartest {

using namespace phytest;

// Announcements every 100-250 ms, ageing steps of 250 ms: a neighbour that
// hears nothing goes after 1.5 s, a route after 2 s.
constexpr dataxbar_routing_timing kFastRouting = {20000, 100000, 150000, 250000, 250000};

inline vesodataxbarinitarg initRecord(int n, uint32_t mcastBase = 0)
{
    vesodataxbarinitarg arg;
    std::memset(&arg, 0, sizeof(arg));
    arg.id = n << 16;
    arg.type = VESO_XBAR_TYPE_CORE_SERVER;
    std::snprintf(arg.name, sizeof(arg.name), "Cross bar %d", n);
    arg.mcastBaseAddress = mcastBase;
    arg.mcastBasePort = 55549;
    arg.ownAddress = kLoopback;
    return arg;
}

// A cross bar of a server among peers at own: fast routing, its signalling
// daemon on the group's port and its peer daemon on tcpPort, both at own.
inline void initPeerServerXBar(dataxbar* xbar, int n, uint32_t own, uint32_t group, uint16_t groupPort,
                               uint16_t tcpPort)
{
    vesodataxbarinitarg arg = initRecord(n);
    arg.ownAddress = own;
    ASSERT_EQ(initVESODataXBar(xbar, &arg), 0);
    ASSERT_EQ(setDataXBarRoutingAgentTiming(&xbar->routing, &kFastRouting), 0);
    uint32_t at = own;
    ASSERT_EQ(setDataXBarUDPMCastDaemon(xbar, &group, groupPort, &at), VESOPHY_UDP_MCAST_DAEMON);
    ASSERT_EQ(setDataXBarTCPDaemon(xbar, &at, tcpPort), VESOPHY_TCP_DAEMON);
    ASSERT_EQ(bindDataXBarSource(xbar, &at), 0);
}

// An initialised TCP path above the daemon slots, never opened.
inline int blankPath(vesophy* phy)
{
    const int id = addCommunicationPath(phy, -1, nullptr);
    vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 0};
    EXPECT_EQ(initCommunicationPath(phy, id, &init), 0);
    return id;
}

// A path with a send queue that counts as running but has no threads and
// no socket: what the cross bar hands to it stays queued to be looked at.
inline int queuedPath(vesophy* phy)
{
    const int id = addCommunicationPath(phy, -1, nullptr);
    vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 1};
    EXPECT_EQ(initCommunicationPath(phy, id, &init), 0);
    commu_path* p = holdCommunicationPath(phy, id);
    EXPECT_NE(p, nullptr);
    if (p != nullptr) {
        EXPECT_NE(p->outgoing, nullptr);
        pathRunningOf(p).store(1);
        releaseCommunicationPath(p);
    }
    return id;
}

// The messages waiting in the send queue of a queued path.
inline int queuedOnPath(vesophy* phy, int id)
{
    commu_path* p = holdCommunicationPath(phy, id);
    if (p == nullptr || p->outgoing == nullptr) {
        releaseCommunicationPath(p);
        return -1;
    }
    lockVESOCondMutexPair(&p->outgoing->pair1);
    const int n = p->outgoing->queue1.count;
    unlockVESOCondMutexPair(&p->outgoing->pair1);
    releaseCommunicationPath(p);
    return n;
}

// Takes the oldest message a queued path holds, as its send thread would;
// empty when it holds none (the take itself would wait).
inline Bytes takeFromPath(vesophy* phy, int id)
{
    Bytes b;
    if (queuedOnPath(phy, id) < 1)
        return b;
    commu_path* p = holdCommunicationPath(phy, id);
    b.resize(VESOPHY_BUFFER_SIZE);
    vesocompathtxrxarg arg = {nullptr, (char*)b.data(), (int32_t)b.size()};
    const int n = p->outgoing->send(p->outgoing, 1, &arg);
    releaseCommunicationPath(p);
    b.resize(n > 0 ? (size_t)n : 0);
    return b;
}

// An in-process message: a header record followed by the payload.
template <typename Header>
Bytes message(const Header& h, const Bytes& payload)
{
    Bytes b(sizeof(h) + payload.size());
    std::memcpy(b.data(), &h, sizeof(h));
    std::copy(payload.begin(), payload.end(), b.begin() + sizeof(h));
    return b;
}

template <typename Header>
Header headerOf(const Bytes& b)
{
    Header h;
    std::memcpy(&h, b.data(), sizeof(h));
    return h;
}

// Registers the path with the routing agent, delivers its frames to the
// agent's tunnel and starts it.
inline int carryRouting(dataxbar* xbar, int path)
{
    veso_data_tunnel* tunnel = registerDataXBarRoutingDaemon(xbar, path);
    if (tunnel == nullptr)
        return -1;
    vesocompathlinkarg link = {tunnel, 1};
    if (linkCommunicationPath(&xbar->phy, path, &link) != 0)
        return -1;
    return startCommunicationPath(&xbar->phy, path, nullptr);
}

inline int carryAccepted(comm_daemon* daemon, int path, void*)
{
    return carryRouting(daemon->path->owner->xbar, path);
}

inline void* runRoutingPeerDaemon(void* daemon)
{
    vesotcpdaemonarg pair = {(comm_daemon*)daemon, carryAccepted};
    _runTCPDaemon(&pair);
    return nullptr;
}

struct Node {
    dataxbar xbar;
    uint16_t port = 0;
    int n = 0;

    // Initialised with fast routing and its peer daemon configured.
    void init(int number)
    {
        n = number;
        vesodataxbarinitarg arg = initRecord(number);
        ASSERT_EQ(initVESODataXBar(&xbar, &arg), 0);
        ASSERT_EQ(setDataXBarRoutingAgentTiming(&xbar.routing, &kFastRouting), 0);
        port = freePort();
        vesocommident ident;
        std::memset(&ident, 0, sizeof(ident));
        ident.transport = VESO_PATH_TCP;
        ident.role = VESO_TCP_SERVER;
        ident.localAddress = kLoopback;
        ident.localPort = port;
        ident.socket = -1;
        xbar_daemon_arg daemon;
        std::memset(&daemon, 0, sizeof(daemon));
        daemon.slot = VESOPHY_TCP_DAEMON;
        std::snprintf(daemon.name, sizeof(daemon.name), "Routing Test Daemon");
        daemon.task = runRoutingPeerDaemon;
        ASSERT_EQ(setDataXBarDaemon(&xbar, &ident, &daemon), VESOPHY_TCP_DAEMON);
    }

    int id() const { return n << 16; }

    void start()
    {
        ASSERT_EQ(startVESODataXBar(&xbar), 0);
        ASSERT_TRUE(listening(&xbar.phy, VESOPHY_TCP_DAEMON));
    }

    // An outgoing path to the other's daemon that carries announcements.
    int connectTo(const Node& other)
    {
        uint32_t loop = kLoopback;
        const int path = setupTCPClient(&xbar.phy, &loop, other.port);
        EXPECT_GE(path, VESOPHY_DAEMON_SLOTS);
        EXPECT_EQ(carryRouting(&xbar, path), 0);
        return path;
    }

    bool hasNeighbor(const Node& other) { return hasDataXBarNeighbor(&xbar.routing, other.id()) == 1; }

    bool hasRoute(const Node& to, vesocrosstable* route = nullptr)
    {
        return findDataXBarRoute(&xbar.routing, to.id(), route) == 0;
    }

    void finish()
    {
        stopVESODataXBar(&xbar);
        destroyVESODataXBar(&xbar);
    }
};

} // namespace xbartest
