// The connection agent over loopback TCP: a raw peer that connects to the
// peer daemon and speaks the 36-byte identity frames, identities that are
// refused and a peer whose neighbour cannot be set up (the connection
// closed, no confirm), a connection that never
// identifies itself closed by its time to live, a record whose close fails
// removed all the same, and an outgoing path whose confirm must come from
// the expected server and that finds its tx/rx agent even when the cleaner
// took it meanwhile.
#include "CaptureLog.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace xbartest;

constexpr int32_t X = 0x00010000;
constexpr int32_t Peer2 = 0x00020000;
constexpr uint32_t kOtherLoopback = 0x7F000005; // 127.0.0.5

// An identity frame as a peer writes it: five big-endian body words.
Bytes identityFrame(int32_t kind, int32_t id, int32_t type)
{
    Bytes b;
    for (uint32_t w : {36u, 16u, DATAXBAR_FRAME_CONNECTION_AGENT, 2u, (uint32_t)kind, (uint32_t)id, (uint32_t)type,
                       0u, 0u})
        appendWord(b, w);
    return b;
}

// A TCP connection to the port from the given loopback source address.
struct RawPeer : Peer {
    RawPeer(uint16_t port, uint32_t source) : Peer(bound(source), port) {}
    static int bound(uint32_t source)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        a.sin_addr.s_addr = htonl(source);
        EXPECT_EQ(bind(fd, (sockaddr*)&a, sizeof(a)), 0);
        return fd;
    }
};

class ConnectionAgent : public testing::Test {
protected:
    void SetUp() override
    {
        vesodataxbarinitarg arg = initRecord(1);
        ASSERT_EQ(initVESODataXBar(xbar.get(), &arg), 0);
    }
    void TearDown() override
    {
        stopVESODataXBar(xbar.get());
        destroyVESODataXBar(xbar.get());
    }
    void startWithPeerDaemon()
    {
        uint32_t loop = kLoopback;
        port = freePort();
        ASSERT_EQ(setDataXBarTCPDaemon(xbar.get(), &loop, port), VESOPHY_TCP_DAEMON);
        ASSERT_EQ(startVESODataXBar(xbar.get()), 0);
        ASSERT_TRUE(listening(&xbar->phy, VESOPHY_TCP_DAEMON));
    }
    int premature()
    {
        dataxbarconnagent* a = &xbar->connectionAgent;
        lockVESOMutex(&a->mutex);
        const int n = a->paths.getSize(&a->paths);
        unlockVESOMutex(&a->mutex);
        return n;
    }
    // The first direct path of the neighbour, or -1.
    int directPath(int32_t id)
    {
        for (int path = VESOPHY_DAEMON_SLOTS; path < VESOPHY_MAX_PATHS; path++)
            if (hasDataXBarNeighborPath(&xbar->routing, id, path) == 1)
                return path;
        return -1;
    }
    // Where the path delivers now, read as its receive thread reads it;
    // null when there is no such path.
    veso_data_tunnel* uplinkOf(int path)
    {
        commu_path* p = holdCommunicationPath(&xbar->phy, path);
        if (p == nullptr)
            return nullptr;
        lockVESOMutex(p->lock);
        veso_data_tunnel* uplink = p->uplink;
        unlockVESOMutex(p->lock);
        releaseCommunicationPath(p);
        return uplink;
    }
    // As openDataXBarFlow leaves it, without the agent array's cleaner:
    // Peer2 a neighbour from its self-claims with a fresh tx/rx agent, and
    // an outgoing path to a plain listener entered as Peer2's premature
    // path and started. The far end once our identity has reached it.
    std::unique_ptr<Peer> connectOutgoing(int* path)
    {
        EXPECT_EQ(startVESOPhy(&xbar->phy), 0);
        EXPECT_EQ(startDataXBarConnectionAgent(&xbar->connectionAgent, nullptr), 0);
        EXPECT_EQ(addDataXBarNeighbor(&xbar->routing, Peer2, VESO_XBAR_TYPE_CORE_SERVER, VESOPHY_UDP_MCAST_DAEMON), 1);
        EXPECT_EQ(addDataXBarTxRxAgent(xbar.get(), X, Peer2), 1);
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        EXPECT_EQ(bind(listener, (sockaddr*)&a, sizeof(a)), 0);
        socklen_t n = sizeof(a);
        getsockname(listener, (sockaddr*)&a, &n);
        EXPECT_EQ(listen(listener, 4), 0);
        uint32_t loop = kLoopback;
        *path = setupTCPClient(&xbar->phy, &loop, ntohs(a.sin_port));
        dataxbarprematurepath record = {*path, Peer2, VESO_XBAR_TYPE_NONE, DATAXBAR_PREMATURE_OUTGOING, 0};
        if (*path < VESOPHY_DAEMON_SLOTS || addDataXBarPrematurePath(xbar.get(), &record) != 0 ||
            startCommunicationPath(&xbar->phy, *path, nullptr) != 0) {
            close(listener);
            ADD_FAILURE() << "no outgoing premature path";
            return nullptr;
        }
        EXPECT_EQ(record.state, DATAXBAR_PREMATURE_IDENTITY_SENT);
        auto far = std::make_unique<Peer>(accept(listener, nullptr, nullptr), 0);
        close(listener);
        EXPECT_EQ(far->read(36), identityFrame(DATAXBAR_IDENTITY, X, VESO_XBAR_TYPE_CORE_SERVER));
        return far;
    }
    // Whether the path is Peer2's and delivers to Peer2's tx/rx agent.
    bool linkedToItsAgent(int path)
    {
        dataxbar_txrxagent* agent = findDataXBarTxRxAgent(xbar.get(), X, Peer2);
        return hasDataXBarNeighborPath(&xbar->routing, Peer2, path) == 1 && agent != nullptr &&
               uplinkOf(path) == &agent->tunnel;
    }
    // Identifies a peer as Peer2 from the source address: true once the
    // confirm has come back.
    bool identify(RawPeer& peer)
    {
        peer.write(identityFrame(DATAXBAR_IDENTITY, Peer2, VESO_XBAR_TYPE_CORE_SERVER));
        return peer.read(36) == identityFrame(DATAXBAR_IDENTITY_CONFIRM, X, VESO_XBAR_TYPE_CORE_SERVER);
    }

    std::unique_ptr<dataxbar> xbar = std::make_unique<dataxbar>();
    uint16_t port = 0;
};

// A confirm on an accepted path is dropped; the identity that follows is
// answered with our own, and the peer is a neighbour with a tx/rx agent on
// that path.
TEST_F(ConnectionAgent, AnAcceptedPeerIsConfirmedAndBecomesANeighbour)
{
    startWithPeerDaemon();
    RawPeer peer(port, kLoopback);
    ASSERT_TRUE(waitUntil([&] { return premature() == 1; }));
    peer.write(identityFrame(DATAXBAR_IDENTITY_CONFIRM, Peer2, VESO_XBAR_TYPE_CORE_SERVER));
    EXPECT_TRUE(peer.read(1, 0.3).empty());
    ASSERT_TRUE(identify(peer));
    EXPECT_TRUE(waitUntil([&] { return premature() == 0; }));
    const int path = directPath(Peer2);
    ASSERT_GE(path, VESOPHY_DAEMON_SLOTS);
    EXPECT_EQ(getDataXBarTypeByID(xbar.get(), Peer2), VESO_XBAR_TYPE_CORE_SERVER);
    dataxbar_txrxagent* agent = findDataXBarTxRxAgent(xbar.get(), X, Peer2);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(uplinkOf(path), &agent->tunnel);
    EXPECT_FALSE(peer.closedByFarEnd(0.3));
}

// Each refused identity gets no confirm and its connection is closed at
// once, long before the time to live; a known server's second connection
// from where its first came is taken.
TEST_F(ConnectionAgent, IdentitiesThatCannotBeAPeerServerAreRefused)
{
    startWithPeerDaemon();
    RawPeer first(port, kLoopback);
    ASSERT_TRUE(identify(first));
    const int firstPath = directPath(Peer2);
    ASSERT_GE(firstPath, 0);

    struct Case {
        const char* what;
        int32_t id;
        int32_t type;
        uint32_t source;
    };
    const Case cases[] = {
        {"our own id", X, VESO_XBAR_TYPE_CORE_SERVER, kLoopback},
        {"a client id", X | 1, VESO_XBAR_TYPE_CORE_SERVER, kLoopback},
        {"id 0", 0, VESO_XBAR_TYPE_CORE_SERVER, kLoopback},
        {"bit 31 set", (int32_t)0x80030000, VESO_XBAR_TYPE_CORE_SERVER, kLoopback},
        {"a client's type", 0x00030000, VESO_XBAR_TYPE_CLIENT, kLoopback},
        {"no type", 0x00030000, VESO_XBAR_TYPE_NONE, kLoopback},
        {"a connected server's id from another address", Peer2, VESO_XBAR_TYPE_CORE_SERVER, kOtherLoopback},
    };
    for (const Case& c : cases) {
        RawPeer peer(port, c.source);
        const Clock::time_point start = Clock::now();
        peer.write(identityFrame(DATAXBAR_IDENTITY, c.id, c.type));
        EXPECT_TRUE(peer.read(36, 1.0).empty()) << c.what;
        EXPECT_TRUE(peer.closedByFarEnd(2.0)) << c.what;
        EXPECT_LT(secondsSince(start), 3.0) << c.what;
    }
    EXPECT_EQ(hasDataXBarNeighbor(&xbar->routing, 0x00030000), 0);
    EXPECT_EQ(hasDataXBarNeighbor(&xbar->routing, X), 0);
    EXPECT_EQ(directPath(Peer2), firstPath);
    EXPECT_TRUE(waitUntil([&] { return premature() == 0; }));

    RawPeer second(port, kLoopback);
    EXPECT_TRUE(identify(second));
    EXPECT_FALSE(first.closedByFarEnd(0.2));
}

// The path is fixed to the agent's tunnel for good, so that it cannot be
// linked to the peer's tx/rx agent: the peer gets no confirm, its
// connection is closed, and the neighbour and agent made for it go again.
TEST_F(ConnectionAgent, APeerThatCannotBeSetUpGetsNoConfirm)
{
    startWithPeerDaemon();
    RawPeer peer(port, kLoopback);
    ASSERT_TRUE(waitUntil([&] { return premature() == 1; }));
    dataxbarconnagent* agent = &xbar->connectionAgent;
    lockVESOMutex(&agent->mutex);
    const int path = ((dataxbarprematurepath*)agent->paths.get(&agent->paths, 0))->pathId;
    unlockVESOMutex(&agent->mutex);
    vesocompathlinkarg fixed = {getDataXBarConnectionAgentDataTunnel(agent), 1};
    ASSERT_EQ(linkCommunicationPath(&xbar->phy, path, &fixed), 0);

    peer.write(identityFrame(DATAXBAR_IDENTITY, Peer2, VESO_XBAR_TYPE_CORE_SERVER));
    EXPECT_TRUE(peer.read(36, 1.0).empty());
    EXPECT_TRUE(peer.closedByFarEnd(2.0));
    EXPECT_EQ(premature(), 0);
    EXPECT_EQ(hasDataXBarNeighbor(&xbar->routing, Peer2), 0);
    EXPECT_EQ(findDataXBarTxRxAgent(xbar.get(), X, Peer2), nullptr);
}

TEST_F(ConnectionAgent, AConnectionThatNeverIdentifiesItselfIsClosedByItsTimeToLive)
{
    startWithPeerDaemon();
    const Clock::time_point start = Clock::now();
    RawPeer silent(port, kLoopback);
    ASSERT_TRUE(waitUntil([&] { return premature() == 1; }));
    EXPECT_TRUE(silent.closedByFarEnd(DATAXBAR_PREMATURE_TTL + 3.0));
    const double after = secondsSince(start);
    EXPECT_GT(after, DATAXBAR_PREMATURE_TTL - 1.5);
    EXPECT_LT(after, DATAXBAR_PREMATURE_TTL + 2.5);
    EXPECT_EQ(premature(), 0);
}

// The path of the record is gone already, so its close fails: the record
// goes all the same once its time to live has run out.
TEST_F(ConnectionAgent, ARecordWhoseCloseFailsIsRemovedAtItsTimeToLive)
{
    dataxbarconnagent* agent = &xbar->connectionAgent;
    dataxbarprematurepath record = {60, 0, VESO_XBAR_TYPE_NONE, DATAXBAR_PREMATURE_ACCEPTED, 0};
    ASSERT_EQ(addDataXBarConnectionAgentPath(agent, &record), 0);
    for (int pass = 1; pass < DATAXBAR_PREMATURE_TTL; pass++) {
        EXPECT_EQ(processDataXBarConnectionAgentTTL(agent), 0);
        EXPECT_EQ(premature(), 1);
    }
    EXPECT_EQ(processDataXBarConnectionAgentTTL(agent), -1);
    EXPECT_EQ(premature(), 0);
    EXPECT_EQ(processDataXBarConnectionAgentTTL(agent), 0);

    dataxbarprematurepath waiting = {61, Peer2, VESO_XBAR_TYPE_NONE, DATAXBAR_PREMATURE_IDENTITY_SENT, 0};
    EXPECT_EQ(addDataXBarConnectionAgentPath(agent, &waiting), -1);
    EXPECT_EQ(premature(), 0);
}

// Our identity goes out at once on an outgoing path, reserved words 0; a
// confirm from another server is not taken, the expected one is.
TEST_F(ConnectionAgent, AnOutgoingPathTakesTheConfirmOfTheExpectedServerOnly)
{
    int path = -1;
    std::unique_ptr<Peer> far = connectOutgoing(&path);
    ASSERT_NE(far, nullptr);
    far->write(identityFrame(DATAXBAR_IDENTITY, Peer2, VESO_XBAR_TYPE_CORE_SERVER)); // not in this state
    far->write(identityFrame(DATAXBAR_IDENTITY_CONFIRM, 0x00030000, VESO_XBAR_TYPE_CORE_SERVER));
    far->write(identityFrame(DATAXBAR_IDENTITY_CONFIRM, Peer2, VESO_XBAR_TYPE_CLIENT));
    EXPECT_FALSE(waitUntil([&] { return premature() == 0; }, 0.3));
    EXPECT_EQ(hasDataXBarNeighborPath(&xbar->routing, Peer2, path), 0);
    far->write(identityFrame(DATAXBAR_IDENTITY_CONFIRM, Peer2, VESO_XBAR_TYPE_CORE_SERVER));
    EXPECT_TRUE(waitUntil([&] { return premature() == 0; }));
    EXPECT_TRUE(linkedToItsAgent(path));
}

// A cleaner pass before the confirm takes the silent agent of a peer that
// has no route yet; the confirm makes it again and links the path to it.
TEST_F(ConnectionAgent, AConfirmAfterTheCleanerTookTheAgentMakesItAgain)
{
    int path = -1;
    std::unique_ptr<Peer> far = connectOutgoing(&path);
    ASSERT_NE(far, nullptr);
    cleanDataXBarTRAgentArray(&xbar->agents);
    ASSERT_EQ(findDataXBarTxRxAgent(xbar.get(), X, Peer2), nullptr);
    far->write(identityFrame(DATAXBAR_IDENTITY_CONFIRM, Peer2, VESO_XBAR_TYPE_CORE_SERVER));
    EXPECT_TRUE(waitUntil([&] { return premature() == 0; }));
    EXPECT_TRUE(linkedToItsAgent(path));
}

} // namespace
