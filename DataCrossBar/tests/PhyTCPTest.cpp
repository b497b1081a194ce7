// The TCP transport over loopback: what an open refuses, a listener that
// shares its port with nobody, receive time-outs and closes, sends that
// write every byte, the daemons' set-up, the peer daemon without a
// connection agent, an accepted connection with no path id left, the
// supervisor's retry of a daemon that could not listen, outgoing paths,
// and the free ports the tests pick.
#include "CaptureLog.h"
#include "PhyTestSupport.h"

#include <gtest/gtest.h>

#include <set>

#include <pthread.h>
#include <csignal>

#include <atomic>

namespace {

using namespace phytest;

vesocommident identity(uint32_t transport, uint32_t role)
{
    vesocommident ident;
    std::memset(&ident, 0, sizeof(ident));
    ident.transport = transport;
    ident.role = role;
    ident.socket = -1;
    return ident;
}

// A plain listening socket on a free loopback port.
struct Listener {
    int fd;
    uint16_t port;
    explicit Listener(bool reusePort = false)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (reusePort)
            setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
        sockaddr_in a = loopback(0);
        EXPECT_EQ(bind(fd, (sockaddr*)&a, sizeof(a)), 0);
        socklen_t n = sizeof(a);
        getsockname(fd, (sockaddr*)&a, &n);
        port = ntohs(a.sin_port);
        EXPECT_EQ(listen(fd, 8), 0);
    }
    ~Listener() { close(fd); }
    int acceptOne()
    {
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 5000) == 1 ? accept(fd, nullptr, nullptr) : -1;
    }
};

// The kernel offers a port it just took back again within a few hundred
// requests; two daemons of one test given one port collide.
TEST(TCPPath, TheTestsFreePortsAreNeverHandedOutTwiceInAProcess)
{
    std::set<uint16_t> seen;
    for (int i = 0; i < 1000; i++) {
        const uint16_t port = freePort();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(seen.insert(port).second) << "port " << port << " handed out twice";
    }
}

TEST(TCPPath, AnOpenWithoutAPortIsRefused)
{
    vesocommident server = identity(VESO_PATH_TCP, VESO_TCP_SERVER);
    vesocommident client = identity(VESO_PATH_TCP, VESO_TCP_CLIENT);
    vesocommident udp = identity(VESO_PATH_UDP, VESO_TCP_CLIENT);
    int rc[3];
    CapturedLog log = captureLog([&] {
        rc[0] = openTCPPath(&server, nullptr);
        rc[1] = openTCPPath(&client, nullptr);
    });
    EXPECT_EQ(rc[0], -1);
    EXPECT_EQ(rc[1], -1);
    EXPECT_EQ(countOf(log.err, "Server must have a specified port"), 1u);
    EXPECT_EQ(countOf(log.err, "Client path must have a specified port"), 1u);
    log = captureLog([&] { rc[2] = openTCPPath(&udp, nullptr); });
    EXPECT_EQ(rc[2], -1);
    EXPECT_EQ(log.out + log.err, "");
}

// Address reuse only: neither side of a port can be shared.
TEST(TCPPath, AListenerSharesItsPortWithNoOtherSocket)
{
    Listener other(true);
    vesocommident taken = identity(VESO_PATH_TCP, VESO_TCP_SERVER);
    taken.localAddress = kLoopback;
    taken.localPort = other.port;
    int rc = 0;
    CapturedLog log = captureLog([&] { rc = openTCPPath(&taken, nullptr); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.err.find("Socket bind failed 127.0.0.1:" + std::to_string(other.port) + " Err: "),
              std::string::npos)
        << log.err;
    closeTCPPath(&taken, nullptr);

    vesocommident ours = identity(VESO_PATH_TCP, VESO_TCP_SERVER);
    ours.localAddress = kLoopback;
    ours.localPort = freePort();
    log = captureLog([&] { rc = openTCPPath(&ours, nullptr); });
    ASSERT_EQ(rc, 0);
    EXPECT_NE(log.out.find("TCP server bound to 127.0.0.1:" + std::to_string(ours.localPort)), std::string::npos);
    int intruder = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    setsockopt(intruder, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    sockaddr_in a = loopback(ours.localPort);
    EXPECT_NE(bind(intruder, (sockaddr*)&a, sizeof(a)), 0);
    close(intruder);
    EXPECT_EQ(closeTCPPath(&ours, nullptr), 0);
    EXPECT_EQ(ours.socket, -1);
    EXPECT_EQ(closeTCPPath(&ours, nullptr), -1);
}

// A connected client path and the far end of its connection.
struct Connected {
    Listener listener;
    vesocommident ident = identity(VESO_PATH_TCP, VESO_TCP_CLIENT);
    int far = -1;
    Connected()
    {
        ident.remoteAddress = kLoopback;
        ident.remotePort = listener.port;
        EXPECT_EQ(openTCPPath(&ident, nullptr), 0);
        far = listener.acceptOne();
        EXPECT_GE(far, 0);
    }
    ~Connected()
    {
        closeTCPPath(&ident, nullptr);
        if (far >= 0)
            close(far);
    }
};

TEST(TCPPath, AReceiveTimesOutQuietlyAndSeesThePeerClose)
{
    Connected c;
    EXPECT_EQ(c.ident.localAddress, kLoopback);
    EXPECT_NE(c.ident.localPort, 0);
    char buffer[16];
    sockaddr_in peer;
    vesocompathtxrxarg arg = {&peer, buffer, sizeof(buffer)};
    int rc = 0;
    const Clock::time_point start = Clock::now();
    CapturedLog log = captureLog([&] { rc = recvFromTCPPath(&c.ident, &arg); });
    EXPECT_EQ(rc, -1);
    EXPECT_GT(secondsSince(start), 0.5);
    EXPECT_EQ(log.out + log.err, "");
    EXPECT_EQ(arg.peer, nullptr);
    close(c.far);
    c.far = -1;
    arg = {nullptr, buffer, sizeof(buffer)};
    EXPECT_EQ(recvFromTCPPath(&c.ident, &arg), 0);
}

// A signal that comes while a send waits for room ends that send after part
// of the bytes; the send goes on until all of them are written.
void ignoreSignal(int) {}

TEST(TCPPath, ASendWritesEveryByte)
{
    Connected c;
    const int small = 4096;
    setsockopt(c.ident.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    struct sigaction interrupting, previous;
    std::memset(&interrupting, 0, sizeof(interrupting));
    interrupting.sa_handler = ignoreSignal; // no SA_RESTART
    sigaction(SIGUSR1, &interrupting, &previous);

    Bytes data(1 << 20);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 7 + i / 4096);
    std::atomic<bool> sent{false};
    int result = 0;
    std::thread sender([&] {
        vesocompathtxrxarg arg = {nullptr, (char*)data.data(), (int32_t)data.size()};
        result = sendToTCPPath(&c.ident, &arg);
        sent = true;
    });
    Bytes received;
    const Clock::time_point start = Clock::now();
    while (received.size() < data.size() && !(sent && received.size() >= (size_t)std::max(result, 0)) &&
           secondsSince(start) < 60) {
        pthread_kill(sender.native_handle(), SIGUSR1);
        pollfd p = {c.far, POLLIN, 0};
        if (poll(&p, 1, 1) != 1)
            continue;
        uint8_t chunk[65536];
        ssize_t n = recv(c.far, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        received.insert(received.end(), chunk, chunk + n);
    }
    sender.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, (int)data.size());
    EXPECT_TRUE(received == data);
}

TEST(TCPDaemon, SetUpNamesAndAdvertisesTheDaemon)
{
    vesophy phy;
    ASSERT_EQ(initVESOPhy(&phy), 0);
    uint32_t any = 0, loop = kLoopback, advertised = 0x0A010203;
    ASSERT_EQ(setupTCPDaemon(&phy, 0, nullptr, &any, 55560), 0);
    ASSERT_EQ(setupTCPDaemon(&phy, 4, "Nude Client TCP Daemon Process", &loop, 55557), 4);
    comm_daemon* peerDaemon = getCommunicationDaemon(&phy, 0);
    EXPECT_STREQ(peerDaemon->name, "TCP Daemon Process 0");
    EXPECT_EQ(peerDaemon->id, 0);
    EXPECT_EQ(peerDaemon->allAddresses, 1);
    EXPECT_EQ(peerDaemon->path, getCommunicationPath(&phy, 0));
    EXPECT_EQ(peerDaemon->path->identity.localPort, 55560);
    EXPECT_EQ(peerDaemon->threadFunction, runTCPDaemon);

    int rc = 0;
    CapturedLog log = captureLog([&] { rc = advertiseTCPDaemon(&phy, 4, &advertised); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(advertiseTCPDaemon(&phy, 0, &advertised), 0);
    EXPECT_EQ(peerDaemon->advertised.localAddress, advertised);
    EXPECT_EQ(peerDaemon->advertised.localPort, 55560);
    EXPECT_EQ(destroyVESOPhy(&phy), 0);
}

// The peer daemon hands connections to the connection agent, which this
// layer lacks: each connection is closed and its path freed.
TEST(TCPDaemon, ThePeerDaemonClosesConnectionsNobodyCanIdentify)
{
    vesophy phy;
    ASSERT_EQ(initVESOPhy(&phy), 0);
    const uint16_t port = freePort();
    uint32_t loop = kLoopback;
    ASSERT_EQ(setupTCPDaemon(&phy, VESOPHY_TCP_DAEMON, "TCP Daemon Process", &loop, port), 0);
    ASSERT_EQ(startVESOPhy(&phy), 0);
    ASSERT_TRUE(listening(&phy, VESOPHY_TCP_DAEMON));
    Peer peer(port);
    EXPECT_TRUE(peer.closedByFarEnd());
    EXPECT_TRUE(waitUntil([&] { return getVESOResourceArrayInuseSize(&phy.paths) == VESOPHY_DAEMON_SLOTS; }));
    EXPECT_EQ(stopVESOPhy(&phy), 0);
    EXPECT_EQ(destroyVESOPhy(&phy), 0);
}

class AcceptLoop : public PhyWithDaemon {};

TEST_F(AcceptLoop, AConnectionIsClosedWhenNoPathIdIsFree)
{
    commu_path blank;
    std::memset(&blank, 0, sizeof(blank));
    while (addCommunicationPath(&phy, -1, &blank) >= 0) {
    }
    start();
    Peer peer(port);
    EXPECT_TRUE(peer.closedByFarEnd());
    EXPECT_EQ(nextAccepted(0.2), -1);
}

// A daemon whose port is taken gives up listening and is started again by
// the supervisor's next daemon check, five seconds on.
TEST_F(AcceptLoop, ADaemonThatCouldNotListenIsStartedAgain)
{
    auto blocker = std::make_unique<Listener>();
    uint32_t loop = kLoopback;
    commu_path* daemonPath = getCommunicationPath(&phy, kSlot);
    setPathIPSource(&daemonPath->identity, &loop, blocker->port);
    phy.daemons[kSlot].advertised = daemonPath->identity;
    port = blocker->port;
    ASSERT_EQ(startVESOPhy(&phy), 0);
    comm_daemon* d = getCommunicationDaemon(&phy, kSlot);
    EXPECT_TRUE(waitUntil([&] { return std::atomic_ref<uint8_t>(d->running).load() == 0; }));
    blocker.reset();
    EXPECT_TRUE(waitUntil([&] { return stateOf(&phy, kSlot) == VESO_PATH_OPEN; }, 8.0));
    Peer peer(port);
    EXPECT_GE(nextAccepted(), VESOPHY_DAEMON_SLOTS);
}

TEST(TCPClient, AnOutgoingPathConnectsFromThePolicysSourceAddress)
{
    vesophy phy;
    ASSERT_EQ(initVESOPhy(&phy), 0);
    Listener listener;
    sockaddr_in source = loopback(0);
    source.sin_family = 0;
    ASSERT_EQ(setVESOPhyServicePolicy(&phy, VESOPHY_POLICY_SOURCE, &source), 0);
    uint32_t loop = kLoopback;
    const int id = setupTCPClient(&phy, &loop, listener.port);
    ASSERT_GE(id, VESOPHY_DAEMON_SLOTS);
    const int far = listener.acceptOne();
    EXPECT_GE(far, 0);
    commu_path* p = getCommunicationPath(&phy, id);
    EXPECT_EQ(p->state, VESO_PATH_OPEN);
    EXPECT_EQ(p->identity.remotePort, listener.port);
    EXPECT_EQ(p->identity.localAddress, kLoopback);
    EXPECT_NE(p->outgoing, nullptr);

    // Nobody listens here any more: the path is deleted again.
    const uint16_t closedPort = freePort();
    int rc = 0;
    CapturedLog log = captureLog([&] { rc = setupTCPClient(&phy, &loop, closedPort); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.err.find("Socket connect failed "), std::string::npos);
    EXPECT_EQ(getVESOResourceArrayInuseSize(&phy.paths), VESOPHY_DAEMON_SLOTS + 1);
    close(far);
    EXPECT_EQ(destroyVESOPhy(&phy), 0);
}

} // namespace
