// The UDP transport over loopback unicast: what an open refuses, a server
// and a client that exchange datagrams (the sender passed up only on the
// server), a started path that an empty datagram does not break and that a
// close ends, and the signalling daemon's set-up and the one ERROR of a
// start that cannot open its path. Multicast itself runs only inside a
// private network namespace (PeerServersTest.cpp).
#include "CaptureLog.h"
#include "PhyTestSupport.h"
#include "VESOPhy_UDP.h"

#include <gtest/gtest.h>

namespace {

using namespace phytest;

vesocommident udpIdentity(uint32_t role)
{
    vesocommident ident;
    std::memset(&ident, 0, sizeof(ident));
    ident.transport = VESO_PATH_UDP;
    ident.role = role;
    ident.socket = -1;
    return ident;
}

constexpr uint32_t kGroup = 0xEF00007B; // 239.0.0.123

TEST(UDPPath, AnOpenWithoutItsPortOrOfAnotherKindIsRefusedWithoutALog)
{
    struct Case {
        const char* what;
        vesocommident ident;
    };
    vesocommident tcp = udpIdentity(VESO_UDP_SERVER);
    tcp.transport = VESO_PATH_TCP;
    vesocommident group = udpIdentity(VESO_UDP_MCAST_MEMBER);
    group.remoteAddress = kGroup;
    const Case cases[] = {{"server on port 0", udpIdentity(VESO_UDP_SERVER)},
                          {"multicast member on group port 0", group},
                          {"a TCP identity", tcp},
                          {"role 1", udpIdentity(VESO_TCP_CLIENT)}};
    for (const Case& c : cases) {
        vesocommident ident = c.ident;
        int rc = 0;
        const CapturedLog log = captureLog([&] { rc = openUDPPath(&ident, nullptr); });
        EXPECT_EQ(rc, -1) << c.what;
        EXPECT_EQ(log.err, "") << c.what;
        EXPECT_EQ(ident.socket, -1) << c.what;
    }
}

class UDPPhy : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(initVESOPhy(&phy), 0); }
    void TearDown() override
    {
        stopVESOPhy(&phy);
        destroyVESOPhy(&phy);
    }
    vesocommident identityOf(int id)
    {
        commu_path* p = holdCommunicationPath(&phy, id);
        EXPECT_NE(p, nullptr);
        vesocommident ident = p->identity;
        releaseCommunicationPath(p);
        return ident;
    }
    vesophy phy;
};

TEST_F(UDPPhy, AServerHearsAClientAndAnswersTheSenderItWasGiven)
{
    uint32_t loop = kLoopback;
    const uint16_t port = freePort();
    const int server = setupUDPServer(&phy, &loop, port);
    const int client = setupUDPClient(&phy, &loop, port);
    ASSERT_GE(server, VESOPHY_DAEMON_SLOTS);
    ASSERT_GE(client, VESOPHY_DAEMON_SLOTS);
    EXPECT_EQ(stateOf(&phy, server), VESO_PATH_OPEN);
    vesocommident serverIdent = identityOf(server), clientIdent = identityOf(client);
    EXPECT_EQ(serverIdent.role, VESO_UDP_SERVER);
    EXPECT_EQ(clientIdent.role, VESO_UDP_CLIENT);

    char hello[] = "hello";
    vesocompathtxrxarg out = {nullptr, hello, 5};
    ASSERT_EQ(sendToUDPPath(&clientIdent, &out), 5);
    char buffer[64];
    sockaddr_in sender;
    vesocompathtxrxarg in = {&sender, buffer, sizeof(buffer)};
    ASSERT_EQ(recvFromUDPPath(&serverIdent, &in), 5);
    EXPECT_EQ(in.peer, &sender);
    EXPECT_EQ(ntohl(sender.sin_addr.s_addr), kLoopback);

    // The answer goes to the sender given, with one line on standard output.
    char answer[] = "back";
    vesocompathtxrxarg reply = {&sender, answer, 4};
    testing::internal::CaptureStdout();
    EXPECT_EQ(sendToUDPPath(&serverIdent, &reply), 4);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line, "UDP send To destination = [127.0.0.1 : " + std::to_string(ntohs(sender.sin_port)) + "]\n");
    sockaddr_in ignored;
    vesocompathtxrxarg back = {&ignored, buffer, sizeof(buffer)};
    ASSERT_EQ(recvFromUDPPath(&clientIdent, &back), 4);
    EXPECT_EQ(back.peer, nullptr); // only a server passes the sender up
    EXPECT_EQ(std::memcmp(buffer, "back", 4), 0);

    // A server has no remote end of its own to send to.
    vesocompathtxrxarg nowhere = {nullptr, hello, 5};
    EXPECT_EQ(sendToUDPPath(&serverIdent, &nowhere), -1);
}

TEST_F(UDPPhy, AStartedPathDeliversFramesPassesAnEmptyDatagramAndEndsWhenClosed)
{
    uint32_t loop = kLoopback;
    const uint16_t port = freePort();
    const int server = setupUDPServer(&phy, &loop, port);
    ASSERT_GE(server, 0);
    veso_data_tunnel_initarg arg = {0, 0, 0, 0, 0, VESO_TUNNEL_WAIT_TIMED, 2000000, 0};
    veso_data_tunnel* uplink = createCommunicationDataTunnel(&arg);
    vesocompathlinkarg link = {uplink, 1};
    ASSERT_EQ(linkCommunicationPath(&phy, server, &link), 0);
    ASSERT_EQ(startCommunicationPath(&phy, server, nullptr), 0);

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(port);
    ASSERT_EQ(sendto(fd, "", 0, 0, (sockaddr*)&to, sizeof(to)), 0);
    WireFrame frame;
    frame.type = DATAXBAR_FRAME_ROUTING;
    frame.headerLength = 16;
    frame.payload = {0, 0, 0, 7};
    const Bytes bytes = frame.bytes();
    ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr*)&to, sizeof(to)), (ssize_t)bytes.size());
    close(fd);

    char buffer[VESOPHY_BUFFER_SIZE];
    vesocompathtxrxarg message = {nullptr, buffer, sizeof(buffer)};
    ASSERT_EQ(uplink->send(uplink, 0, &message), 16);
    EXPECT_EQ(hostWord(Bytes(buffer, buffer + 16), 0), DATAXBAR_FRAME_ROUTING);
    EXPECT_EQ(hostWord(Bytes(buffer, buffer + 16), 8), (uint32_t)server);
    EXPECT_EQ(stateOf(&phy, server), VESO_PATH_ACTIVE);

    // A close wakes the receive that waits without a time-out.
    ASSERT_EQ(closeCommunicationPath(&phy, server, nullptr), 0);
    EXPECT_TRUE(waitUntil([&] { return stateOf(&phy, server) == -1 || stateOf(&phy, server) == VESO_PATH_STOPPED; }));
    stopVESOPhy(&phy);
    destroyCommunicationDataTunnel(uplink);
    std::free(uplink);
}

TEST_F(UDPPhy, TheSignallingDaemonIsNamedByItsSlotAndAdvertisesItsGroup)
{
    uint32_t group = kGroup, any = 0;
    ASSERT_EQ(setupUDPMCastDaemon(&phy, VESOPHY_UDP_MCAST_DAEMON, nullptr, &group, 55558, &any),
              VESOPHY_UDP_MCAST_DAEMON);
    comm_daemon* d = getCommunicationDaemon(&phy, VESOPHY_UDP_MCAST_DAEMON);
    EXPECT_STREQ(d->name, "UDP Signalling Daemon Process 2");
    EXPECT_EQ(d->allAddresses, 1);
    EXPECT_NE(d->outgoing, nullptr);
    EXPECT_EQ(d->path->outgoing, d->outgoing);
    EXPECT_EQ(d->uplink, nullptr); // no cross bar owns this layer
    EXPECT_EQ(d->path->identity.socket, -1); // opened by the start
    uint32_t info[4];
    ASSERT_EQ(getCommunicationDaemonInfo(d, (char*)info, sizeof(info)), VESOPHY_DAEMON_INFO_SIZE);
    EXPECT_EQ(info[0], (uint32_t)VESOPHY_UDP_MCAST_DAEMON);
    EXPECT_EQ(info[2], kGroup);
    EXPECT_EQ(info[3], 55558u);
    // The slot's path id is taken.
    EXPECT_EQ(setupUDPMCastDaemon(&phy, VESOPHY_UDP_MCAST_DAEMON, nullptr, &group, 55558, &any), -1);
}

// A socket that holds the group's port without sharing it keeps the
// daemon from binding: the start fails with one ERROR that says why, and
// nothing joins the group.
TEST_F(UDPPhy, ADaemonThatCannotOpenItsPathLogsOneErrorSayingWhy)
{
    const uint16_t port = freePort();
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    a.sin_addr.s_addr = htonl(kGroup);
    ASSERT_EQ(bind(holder, (sockaddr*)&a, sizeof(a)), 0);
    uint32_t group = kGroup, loop = kLoopback;
    ASSERT_EQ(setupUDPMCastDaemon(&phy, VESOPHY_UDP_MCAST_DAEMON, "Test Signalling", &group, port, &loop), 2);
    int rc = 0;
    const CapturedLog log =
        captureLog([&] { rc = startCommunicationDaemon(&phy, VESOPHY_UDP_MCAST_DAEMON); });
    close(holder);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, "ERROR"), 1u) << log.err;
    EXPECT_EQ(countOf(log.err, "Open UDP Multicast path failed.. bind to 239.0.0.123:" + std::to_string(port) +
                                   ": Address already in use"),
              1u)
        << log.err;
    EXPECT_EQ(std::atomic_ref<uint8_t>(phy.daemons[VESOPHY_UDP_MCAST_DAEMON].running).load(), 0);
}

} // namespace
