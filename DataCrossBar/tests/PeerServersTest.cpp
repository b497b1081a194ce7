// Two servers on one host, each test in a private network namespace of its
// own (NetNamespace.h): their signalling daemons share the group's port on
// 127.0.0.2 and 127.0.0.3, each hears the other's self-claim, a flow
// opened from one connects to the other's peer daemon, the two identify
// each other, become neighbours on that path and negotiate the flow, which
// then carries data. And a signalling daemon on a host without a multicast
// route says why in one ERROR.
#include "CaptureLog.h"
#include "ClientFlowSupport.h"
#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

using namespace clientflowtest;

constexpr uint32_t kGroup = 0xEF00007B;   // 239.0.0.123
constexpr int32_t kPeerService = 2;       // what a flow between servers requires by default

struct Server {
    dataxbar xbar;
    TestService service;
    uint32_t address = 0;
    int n = 0;

    void init(int number, uint32_t own, uint16_t groupPort, uint16_t tcpPort)
    {
        n = number;
        address = own;
        vesodataxbarinitarg arg = initRecord(number);
        arg.ownAddress = own;
        ASSERT_EQ(initVESODataXBar(&xbar, &arg), 0);
        ASSERT_EQ(setDataXBarRoutingAgentTiming(&xbar.routing, &kFastRouting), 0);
        uint32_t group = kGroup, at = own;
        ASSERT_EQ(setDataXBarUDPMCastDaemon(&xbar, &group, groupPort, &at), VESOPHY_UDP_MCAST_DAEMON);
        ASSERT_EQ(setDataXBarTCPDaemon(&xbar, &at, tcpPort), VESOPHY_TCP_DAEMON);
        ASSERT_EQ(bindDataXBarSource(&xbar, &at), 0);
        service.init(&xbar, kPeerService);
    }
    int id() const { return n << 16; }
    int premature()
    {
        dataxbarconnagent* a = &xbar.connectionAgent;
        lockVESOMutex(&a->mutex);
        const int count = a->paths.getSize(&a->paths);
        unlockVESOMutex(&a->mutex);
        return count;
    }
    // The neighbour's first path past the daemon slots, or -1.
    int directPath(const Server& other)
    {
        for (int path = VESOPHY_DAEMON_SLOTS; path < VESOPHY_MAX_PATHS; path++)
            if (hasDataXBarNeighborPath(&xbar.routing, other.id(), path) == 1)
                return path;
        return -1;
    }
    void finish()
    {
        stopVESODataXBar(&xbar);
        destroyVESODataXBar(&xbar);
        service.destroy();
    }
};

PRIVATE_NETWORK_NAMESPACE_TEST(PeerServers, TwoServersOnOneHostFindIdentifyAndServeEachOther)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    const uint16_t groupPort = freePort(), tcpPort = freePort();
    auto a = std::make_unique<Server>(), b = std::make_unique<Server>();
    // One group port and one TCP port for both: the addresses tell them apart.
    a->init(1, 0x7F000002, groupPort, tcpPort);
    b->init(2, 0x7F000003, groupPort, tcpPort);
    ASSERT_EQ(startVESODataXBar(&a->xbar), 0);
    ASSERT_EQ(startVESODataXBar(&b->xbar), 0);

    ASSERT_TRUE(waitUntil([&] {
        return hasDataXBarNeighbor(&a->xbar.routing, b->id()) == 1 && hasDataXBarNeighbor(&b->xbar.routing, a->id()) == 1;
    })) << "the self-claims did not cross";
    EXPECT_EQ(getDataXBarRoutingAgentIgnored(&a->xbar.routing), 0u);
    uint32_t daemon[4] = {0, 0, 0, 0};
    int length = sizeof(daemon);
    ASSERT_EQ(getDataXBarNeighborDaemonInfo(&a->xbar.routing, b->id(), VESOPHY_TCP_DAEMON, (char*)daemon, &length), 0);
    EXPECT_EQ(daemon[2], b->address);
    EXPECT_EQ(daemon[3], tcpPort);
    EXPECT_EQ(a->directPath(*b), -1);

    int destination = b->id();
    xbar_flowopen_arg options = {-1, 0, {0, 0}, -1};
    const int flow = openDataXBarFlow(&a->xbar, &destination, &options);
    ASSERT_GE(flow, 0);
    const int outgoing = a->directPath(*b), accepted = b->directPath(*a);
    EXPECT_GE(outgoing, VESOPHY_DAEMON_SLOTS);
    EXPECT_GE(accepted, VESOPHY_DAEMON_SLOTS);
    EXPECT_EQ(a->premature(), 0);
    EXPECT_EQ(b->premature(), 0);
    EXPECT_NE(findDataXBarTxRxAgent(&b->xbar, b->id(), a->id()), nullptr);
    EXPECT_EQ(b->service.required.load(), 1);
    commu_path* p = holdCommunicationPath(&b->xbar.phy, accepted);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->identity.remoteAddress, a->address);
    releaseCommunicationPath(p);

    char ping[] = "ping over the peer path";
    vesocompathtxrxarg message = {nullptr, ping, (int32_t)sizeof(ping)};
    ASSERT_GT(sendToDataXBar(&a->xbar, flow, -1, &message), 0);
    char buffer[256];
    int got = -1, from = -1;
    for (int i = 0; i < 50 && got < 0; i++) {
        vesocompathtxrxarg in = {nullptr, buffer, sizeof(buffer)};
        got = recvFromDataXBarAppDataTunnel(&b->xbar, &b->service.tunnel, &from, nullptr, &in);
    }
    ASSERT_EQ(got, (int)sizeof(ping));
    EXPECT_STREQ(buffer, ping);
    a->finish();
    b->finish();
}

// A self-claim of server n as its signalling daemon sends it to the group.
Bytes selfClaimFrame(int n)
{
    Bytes b;
    for (uint32_t w : {48u, 16u, DATAXBAR_FRAME_ROUTING, 2u, (uint32_t)DATAXBAR_ROUTING_SELFCLAIM, (uint32_t)(n << 16),
                       (uint32_t)VESO_XBAR_TYPE_CORE_SERVER, 1u, (uint32_t)VESOPHY_TCP_DAEMON, 16u, 0x7F000009u,
                       55560u})
        appendWord(b, w);
    return b;
}

// The socket a descriptor names now.
ino_t socketInode(int fd)
{
    struct stat s;
    return fstat(fd, &s) == 0 ? s.st_ino : 0;
}

// A socket shut down under the receive thread reads as broken: the thread
// pauses, gives the path a fresh socket and hears the group again, once,
// without spinning; the stop ends it while it runs.
PRIVATE_NETWORK_NAMESPACE_TEST(PeerServers, TheSignallingDaemonReopensABrokenMulticastPath)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    const uint16_t port = freePort();
    auto server = std::make_unique<Server>();
    server->init(1, 0x7F000002, port, freePort());
    ASSERT_EQ(startVESODataXBar(&server->xbar), 0);
    commu_path* multicast = server->xbar.phy.daemons[VESOPHY_UDP_MCAST_DAEMON].path;
    ASSERT_TRUE(waitUntil([&] { return stateOf(&server->xbar.phy, VESOPHY_UDP_MCAST_DAEMON) == VESO_PATH_ACTIVE; }));
    const int descriptor = std::atomic_ref<int32_t>(multicast->identity.socket).load();
    const ino_t before = socketInode(descriptor);

    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    in_addr from;
    from.s_addr = htonl(0x7F000003);
    ASSERT_EQ(setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof(from)), 0);
    sockaddr_in group = loopback(port);
    group.sin_addr.s_addr = htonl(kGroup);
    const Bytes claim = selfClaimFrame(3);
    const CapturedLog log = captureLog([&] {
        // A datagram socket without a peer reports ENOTCONN, and is shut down all the same.
        shutdown(descriptor, SHUT_RD);
        EXPECT_TRUE(waitUntil([&] { return socketInode(descriptor) != before; })) << "not reopened";
        EXPECT_TRUE(waitUntil([&] {
            sendto(sender, claim.data(), claim.size(), 0, (sockaddr*)&group, sizeof(group));
            return hasDataXBarNeighbor(&server->xbar.routing, 3 << 16) == 1;
        })) << "nothing heard after the break";
        std::fflush(stdout); // the daemon's INFO lines, buffered meanwhile
    });
    close(sender);
    EXPECT_EQ(countOf(log.out, "UDP Multicast Daemon reopened its multicast path"), 1u) << log.out << log.err;
    // The same descriptor, which the send thread may have loaded, names the fresh socket.
    EXPECT_EQ(std::atomic_ref<int32_t>(multicast->identity.socket).load(), descriptor);
    const Clock::time_point stop = Clock::now();
    server->finish();
    EXPECT_LT(secondsSince(stop), 8.0);
}

// Without a route for the multicast range the join fails: the start keeps
// its result and logs one ERROR that says why.
PRIVATE_NETWORK_NAMESPACE_TEST(PeerServers, ASignallingDaemonWithoutAMulticastRouteSaysWhyOnce)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(false, &why)) << why;
    auto xbar = std::make_unique<dataxbar>();
    vesodataxbarinitarg arg = initRecord(1);
    ASSERT_EQ(initVESODataXBar(xbar.get(), &arg), 0);
    uint32_t group = kGroup, any = 0;
    const uint16_t port = freePort();
    ASSERT_EQ(setDataXBarUDPMCastDaemon(xbar.get(), &group, port, &any), VESOPHY_UDP_MCAST_DAEMON);
    int rc = -1;
    const CapturedLog log = captureLog([&] { rc = startCommunicationDaemon(&xbar->phy, VESOPHY_UDP_MCAST_DAEMON); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(countOf(log.err, "ERROR"), 1u) << log.err;
    EXPECT_EQ(countOf(log.err, "join 239.0.0.123 on 0.0.0.0: No such device"), 1u) << log.err;
    EXPECT_EQ(stopCommunicationDaemon(&xbar->phy, VESOPHY_UDP_MCAST_DAEMON), 0);
    destroyVESODataXBar(xbar.get());
}

} // namespace
