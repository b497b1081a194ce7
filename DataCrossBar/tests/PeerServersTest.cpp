// Two servers on one host, each test in a private network namespace of its
// own (NetNamespace.h): their signalling daemons share the group's port on
// 127.0.0.2 and 127.0.0.3, each hears the other's self-claim, a flow
// opened from one connects to the other's peer daemon, the two identify
// each other, become neighbours on that path and negotiate the flow, which
// then carries data: a synchronous request wrapped in the inter-service
// protocol goes over it and its reply wakes the caller through its token,
// and a request that is never answered in time expires. And a signalling
// daemon on a host without a multicast route says why in one ERROR.
#include "CaptureLog.h"
#include "ClientFlowSupport.h"
#include "NetNamespace.h"
#include "VESOInterServiceTokenCenter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
        initPeerServerXBar(&xbar, number, own, kGroup, groupPort, tcpPort);
        if (::testing::Test::HasFatalFailure())
            return;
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

// ---- a synchronous request between the servers ----

// The wrapped protocol of the requests: root 1, sub-protocol 2, with a
// request and an answer command.
constexpr int16_t kAsk = 3, kAnswer = 4;

// One message as the wrapped protocol's decoder saw it.
struct Delivered {
    int32_t command = -1;
    std::string payload;
    interservice_msgaddr address = {-1, -1, -1, -1, -1, -1};
};
// Where the decoder on this thread puts what it is given.
thread_local Delivered* delivered = nullptr;

int deliver(veso_protocol_command* row, proto_msg_txrxarg* m, int)
{
    if (delivered == nullptr || ripProtocolMsgHeader(m) != 0)
        return -1;
    delivered->command = row->code;
    delivered->payload.assign(m->buffer, (size_t)m->length);
    delivered->address = m->address;
    return m->length;
}

// One server's inter-service agent over the wrapped protocol.
struct XServiceEnd {
    veso_protocol_agent xs;
    veso_protocol_agent* leaf = nullptr;
    int context = 0;

    void init()
    {
        ASSERT_EQ(initVESOXServiceProtocolAgent(&xs, &context), 0);
        veso_protoagt_initarg rootArg = {1, -1, -1, nullptr, 0};
        veso_protoagt_initarg subArg = {2, -1, -1, nullptr, 0};
        veso_protocol_agent root, sub;
        ASSERT_EQ(initVESOProtocolAgent(&root, &rootArg), 0);
        ASSERT_EQ(initVESOProtocolAgent(&sub, &subArg), 0);
        for (int16_t code : {kAsk, kAnswer}) {
            veso_protocol_command row = {};
            ASSERT_EQ(initVESOProtocolCommand(&row, code, deliver), 0);
            ASSERT_EQ(addVESOProtocolAgentCommand(&sub, &row), 0);
        }
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&root, &sub), 0);
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&xs, &root), 0);
        leaf = findProtocolAgentSubProtocol(&xs, 1, 2, VESO_PROTOCOL_NONE);
        ASSERT_NE(leaf, nullptr);
    }
    ~XServiceEnd() { destroyVESOXServiceProtocolAgent(&xs); }

    // The wire-order message (mode 0) of the command carrying text.
    std::vector<char> wrap(int16_t command, const std::string& text, const interservice_msgaddr& address)
    {
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        std::memcpy(buffer.data(), text.data(), text.size());
        int size = (int)buffer.size();
        const int n = leaf->capsulate(leaf, VESO_PROTOCOL_NONE, command, buffer.data(), (int)text.size(), &size, 0);
        EXPECT_GT(n, 0);
        buffer.resize((size_t)std::max(n, 0));
        proto_msg_txrxarg m = {};
        m.buffer = buffer.data();
        m.length = (int32_t)buffer.size();
        EXPECT_EQ(insertXServiceMessageAddress(&xs, 0, &m, &address), 0);
        return buffer;
    }

    // A message that arrived through link, unwrapped as a peer's is.
    Delivered take(char* buffer, int length, int mode, int32_t link)
    {
        Delivered d;
        delivered = &d;
        proto_msg_txrxarg m = {};
        m.buffer = buffer;
        m.length = length;
        if (translateXServiceProtocolAgentFromLink(&xs, &m, mode, link) < 0)
            d.command = -1;
        delivered = nullptr;
        return d;
    }
};

int sendWrapped(dataxbar* xbar, int flow, const std::vector<char>& message)
{
    vesocompathtxrxarg out = {nullptr, (char*)message.data(), (int32_t)message.size()};
    return sendToDataXBar(xbar, flow, 0, &out);
}

// The requesting server's side: a caller that waits on its token, and the
// receive thread of its link, whose tunnel is the flow's terminal; it
// stores every reply in the token the reply names and counts the replies
// the center refuses.
struct Requester {
    dataxbar* xbar;
    int flow;
    int32_t link;
    XServiceEnd end;
    veso_data_tunnel tunnel;
    xservice_token_center center;
    std::atomic<bool> running{true};
    std::atomic<int> refused{0};
    std::thread receiver;

    Requester(dataxbar* x, int f, int32_t l) : xbar(x), flow(f), link(l)
    {
        end.init();
        EXPECT_EQ(initVESOXServiceTokenCenter(&center, -1), 0);
        veso_data_tunnel_initarg t = {0, 0, 0, 0, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_WAIT_TIMED, 100000, 0};
        EXPECT_EQ(initCommunicationDataTunnel(&tunnel, &t), 0);
        xbar_flowuplink_arg terminal = {link, &tunnel};
        EXPECT_EQ(linkDataXBarFlowTerminal(xbar, flow, &terminal), 0);
        receiver = std::thread([this] { receive(); });
    }
    ~Requester()
    {
        running = false;
        receiver.join();
        linkDataXBarFlowTerminal(xbar, flow, nullptr);
        destroyCommunicationDataTunnel(&tunnel);
        destroyVESOXServiceTokenCenter(&center);
    }
    void receive()
    {
        char buffer[DATAXBAR_FC_BUFFER_SIZE];
        while (running) {
            vesocompathtxrxarg in = {nullptr, buffer, sizeof(buffer)};
            int mode = 0;
            const int n = recvFromDataXBarAppDataTunnel(xbar, &tunnel, nullptr, &mode, &in);
            if (n <= 0)
                continue;
            Delivered d = end.take(buffer, n, mode, link);
            if (d.command != kAnswer || d.address.dst_token == -1)
                continue;
            proto_msg_txrxarg reply = {};
            reply.buffer = d.payload.data();
            reply.length = (int32_t)d.payload.size();
            reply.address = d.address;
            if (setVESOXServiceTokenMessage(&center, d.address.dst_token, &reply) < 0)
                refused++;
            else
                signalVESOXServiceToken(&center, d.address.dst_token);
        }
    }
    // Sends text as a request from service handle asker to the peer's
    // service; the token it waits on.
    int ask(const std::string& text, int32_t asker, int32_t service, int timeout)
    {
        const int token = acquireVESOXServiceToken(&center, timeout, link);
        // dst_link says what the peer must not believe: it stamps its own.
        const interservice_msgaddr address = {asker, link, token, service, 0x7777, -1};
        EXPECT_GT(sendWrapped(xbar, flow, end.wrap(kAsk, text, address)), 0);
        return token;
    }
    std::string collect(int token, interservice_msgaddr* address)
    {
        proto_msg_txrxarg m = {};
        std::vector<char> room(VESO_PROTOCOL_MESSAGE_BUFFER);
        m.buffer = room.data();
        m.length = (int32_t)room.size();
        if (getVESOXServiceTokenMessage(&center, token, &m) < 0)
            return "<none>";
        *address = m.address;
        return std::string(m.buffer, (size_t)m.length);
    }
};

// The answering server's service: takes each request from its tunnel
// through the link it came on and answers to the flipped address; a
// request saying "slow" is answered only once it is let go.
struct Responder {
    dataxbar* xbar;
    veso_data_tunnel* tunnel;
    int32_t link;
    XServiceEnd end;
    std::atomic<bool> running{true};
    std::atomic<bool> letSlowGo{false};
    std::mutex seenMutex;
    std::vector<Delivered> seen;
    std::thread worker;

    Responder(dataxbar* x, veso_data_tunnel* t, int32_t l) : xbar(x), tunnel(t), link(l)
    {
        end.init();
        worker = std::thread([this] { serve(); });
    }
    ~Responder()
    {
        running = false;
        worker.join();
    }
    void serve()
    {
        char buffer[DATAXBAR_FC_BUFFER_SIZE];
        while (running) {
            vesocompathtxrxarg in = {nullptr, buffer, sizeof(buffer)};
            int from = -1, mode = 0;
            const int n = recvFromDataXBarAppDataTunnel(xbar, tunnel, &from, &mode, &in);
            if (n <= 0)
                continue;
            Delivered d = end.take(buffer, n, mode, link);
            {
                std::lock_guard<std::mutex> hold(seenMutex);
                seen.push_back(d);
            }
            if (d.command != kAsk)
                continue;
            while (d.payload == "slow" && !letSlowGo && running)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            interservice_msgaddr back;
            flipXServiceMessageAddress(&back, &d.address);
            sendWrapped(xbar, from, end.wrap(kAnswer, "answer to " + d.payload, back));
        }
    }
    Delivered first()
    {
        std::lock_guard<std::mutex> hold(seenMutex);
        return seen.empty() ? Delivered{} : seen.front();
    }
};

// A request of a service of a on the flow to b's peer service, answered
// through the token; then one whose answer comes after its wait expired.
void requestAcrossTheFlow(dataxbar* a, int flow, dataxbar* b, TestService* service)
{
    const int32_t linkA = makeVESOServiceHandle(kPeerService, 1);
    const int32_t linkB = service->lastHandle.load();
    const int32_t asker = makeVESOServiceHandle(3, 9);
    ASSERT_GE(linkB, 0);
    Requester requester(a, flow, linkA);
    Responder responder(b, &service->tunnel, linkB);

    const int token = requester.ask("ping", asker, kPeerService, 0);
    ASSERT_GE(token, 0);
    ASSERT_EQ(waitVESOXServiceToken(&requester.center, token), 0);
    interservice_msgaddr address;
    EXPECT_EQ(requester.collect(token, &address), "answer to ping");
    // Sent back to the flipped address; the arrival link stamped on each side.
    const Delivered request = responder.first();
    EXPECT_EQ(request.command, kAsk);
    EXPECT_EQ(request.payload, "ping");
    const interservice_msgaddr asked = {asker, linkA, token, kPeerService, linkB, -1};
    EXPECT_EQ(std::memcmp(&request.address, &asked, sizeof(asked)), 0);
    const interservice_msgaddr answered = {kPeerService, linkB, -1, asker, linkA, token};
    EXPECT_EQ(std::memcmp(&address, &answered, sizeof(answered)), 0);
    EXPECT_EQ(releaseVESOXServiceToken(&requester.center, token), 0);

    const int slow = requester.ask("slow", asker, kPeerService, 200000);
    ASSERT_GE(slow, 0);
    EXPECT_EQ(waitVESOXServiceToken(&requester.center, slow), ETIMEDOUT);
    responder.letSlowGo = true;
    EXPECT_TRUE(waitUntil([&] { return requester.refused.load() == 1; })) << "the late answer was not refused";
    EXPECT_EQ(requester.collect(slow, &address), "");
    EXPECT_EQ(releaseVESOXServiceToken(&requester.center, slow), 0);
}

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

    requestAcrossTheFlow(&a->xbar, flow, &b->xbar, &b->service);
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
