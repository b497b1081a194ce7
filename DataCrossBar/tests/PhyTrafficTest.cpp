// Path traffic over real loopback connections: frames cut out of the stream
// however the peer writes them, the limits of the stream reader, refused
// frames, messages framed on the way out, and the end of a path's threads
// when its peer leaves or the layer stops.
#include "CaptureLog.h"
#include "PhyTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace phytest;

Bytes swappedByMode(Bytes b, uint32_t mode)
{
    if (mode == 1 && b.size() % 2 == 0)
        for (size_t i = 0; i < b.size(); i += 2)
            std::swap(b[i], b[i + 1]);
    if (mode == 2 && b.size() % 4 == 0)
        for (size_t i = 0; i < b.size(); i += 4) {
            std::swap(b[i], b[i + 3]);
            std::swap(b[i + 1], b[i + 2]);
        }
    return b;
}

// What a received frame becomes inside the cross bar.
Bytes inProcess(const WireFrame& f, int pathId)
{
    Bytes out;
    appendHostWord(out, f.type);
    appendHostWord(out, f.mode);
    appendHostWord(out, (uint32_t)pathId);
    if (f.type == 0 || f.type == 3) {
        out.insert(out.end(), {1, 0, 0, 0}); // valid
        for (uint32_t w : f.routing)
            appendHostWord(out, w);
        out.insert(out.end(), {0, 0, 0, 0}); // no source address
    }
    Bytes payload = swappedByMode(f.payload, f.mode);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

WireFrame frame(uint32_t type, uint32_t headerLength, uint32_t mode, Bytes payload)
{
    WireFrame f;
    f.type = type;
    f.headerLength = headerLength;
    f.mode = mode;
    f.payload = std::move(payload);
    return f;
}

// One frame of each kind: a 40-byte data frame in mode 0 (44 bytes inside),
// flow control in mode 2, routing and connection-agent frames with the
// short header, one of them of the smallest total (its header alone), an
// odd payload in mode 1 (left unswapped) and a data frame with a longer
// header.
std::vector<WireFrame> frameOfEachKind()
{
    WireFrame longer = frame(0, 40, 0, counting(6, 100));
    return {frame(0, 32, 0, counting(8)),        frame(3, 32, 2, counting(8, 20)),
            frame(2, 16, 2, counting(12, 40)),    frame(1, 16, 0, counting(5, 60)),
            frame(1, 16, 2, {}),                  frame(0, 32, 1, counting(7, 80)),
            longer};
}

class PathTraffic : public PhyWithDaemon {};

TEST_F(PathTraffic, FramesArriveWholeAndInOrderHoweverThePeerWritesThem)
{
    start();
    const std::vector<WireFrame> frames = frameOfEachKind();
    enum Way { OneWritePerFrame, ByteByByte, AllInOneWrite };
    for (Way way : {OneWritePerFrame, ByteByByte, AllInOneWrite}) {
        SCOPED_TRACE(way);
        Peer peer(port);
        const int id = nextAccepted();
        ASSERT_GE(id, VESOPHY_DAEMON_SLOTS);
        Bytes all;
        for (const WireFrame& f : frames) {
            Bytes b = f.bytes();
            if (way == OneWritePerFrame)
                peer.write(b);
            else if (way == ByteByByte)
                for (uint8_t byte : b)
                    peer.write({byte});
            all.insert(all.end(), b.begin(), b.end());
        }
        if (way == AllInOneWrite)
            peer.write(all);
        for (const WireFrame& f : frames)
            EXPECT_EQ(take(), inProcess(f, id));
        EXPECT_EQ(stateOf(&phy, id), VESO_PATH_ACTIVE);
    }
}

TEST_F(PathTraffic, AFrameOfTheLargestTotalPasses)
{
    start();
    Peer peer(port);
    const int id = nextAccepted();
    Bytes payload(VESOPHY_MAX_TCP_FRAME - 32);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = (uint8_t)(i % 251);
    const WireFrame largest = frame(0, 32, 0, payload);
    ASSERT_EQ(largest.bytes().size(), 10218u);
    const WireFrame next = frame(3, 32, 0, counting(4));
    peer.write(largest.bytes());
    peer.write(next.bytes());
    const Bytes got = take();
    EXPECT_EQ(got.size(), 10222u);
    EXPECT_EQ(got, inProcess(largest, id));
    EXPECT_EQ(take(), inProcess(next, id));
}

// A stream that announces an impossible frame is closed, and only that one.
TEST_F(PathTraffic, AnImpossibleStreamClosesThatPathOnly)
{
    start();
    WireFrame tooShort = frame(0, 32, 0, counting(8));
    tooShort.total = 15;
    WireFrame tooLong = frame(0, 32, 0, {});
    tooLong.total = 10219;
    const std::string policy = "<policy-file-request/>";
    struct Case {
        const char* name;
        Bytes bytes;
        const char* logged;
    } cases[] = {
        {"total 15", tooShort.bytes(), "Invalid header // Forcing a disconnection of the client"},
        // The same record within a second of the one before is left out.
        {"total 10219", tooLong.bytes(), nullptr},
        {"policy request", Bytes(policy.begin(), policy.end() + 1), "Socket policy request. Disconnect that client."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer bad(port);
        const int badId = nextAccepted();
        Peer good(port);
        const int goodId = nextAccepted();
        ASSERT_GE(badId, 0);
        ASSERT_GE(goodId, 0);
        bool closed = false;
        CapturedLog log = captureLog([&] {
            bad.write(c.bytes);
            closed = bad.closedByFarEnd();
        });
        EXPECT_TRUE(closed);
        if (c.logged != nullptr) {
            EXPECT_NE((log.out + log.err).find(c.logged), std::string::npos) << log.out << log.err;
        }
        EXPECT_TRUE(waitUntil([&] { return hasCommunicationPath(&phy, badId) == 0; }));
        const WireFrame after = frame(0, 32, 0, counting(4));
        good.write(after.bytes());
        EXPECT_EQ(take(), inProcess(after, goodId));
        EXPECT_EQ(hasCommunicationPath(&phy, goodId), 1);
    }
}

// A frame whose own lengths do not add up is dropped; the stream stays in
// step and the next frame arrives.
TEST_F(PathTraffic, AFrameWhoseHeaderDoesNotFitIsDroppedAndThePathReadsOn)
{
    start();
    WireFrame shortHeader = frame(0, 16, 0, counting(8));
    WireFrame headerBeyondFrame = frame(0, 32, 0, counting(8));
    headerBeyondFrame.declaredHeaderLength = 48;
    WireFrame routingOf12 = frame(2, 16, 2, counting(8));
    routingOf12.declaredHeaderLength = 12;
    const WireFrame unknownType = frame(9, 32, 0, counting(8));
    struct Case {
        const char* name;
        WireFrame refused;
    } cases[] = {
        {"data frame with a 16-byte header", shortHeader},
        {"header longer than the frame", headerBeyondFrame},
        {"routing frame with a 12-byte header", routingOf12},
        {"unknown frame type", unknownType},
    };
    Peer peer(port);
    const int id = nextAccepted();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WireFrame after = frame(3, 32, 0, counting(4, 7));
        peer.write(c.refused.bytes());
        peer.write(after.bytes());
        EXPECT_EQ(take(), inProcess(after, id));
        EXPECT_EQ(hasCommunicationPath(&phy, id), 1);
    }
}

TEST_F(PathTraffic, ADaemonHandsEachConnectionToItsTask)
{
    start();
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<int> ids;
    for (int i = 0; i < 3; i++) {
        peers.push_back(std::make_unique<Peer>(port));
        ids.push_back(nextAccepted());
        ASSERT_GE(ids.back(), VESOPHY_DAEMON_SLOTS);
    }
    for (size_t i = 0; i < ids.size(); i++) {
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(ids[i], ids[j]);
        commu_path* p = getCommunicationPath(&phy, ids[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->identity.transport, VESO_PATH_TCP);
        EXPECT_EQ(p->identity.role, VESO_TCP_CLIENT);
        EXPECT_EQ(p->identity.localAddress, kLoopback);
        EXPECT_EQ(p->identity.localPort, port);
        EXPECT_EQ(p->identity.remoteAddress, kLoopback);
        EXPECT_EQ(p->identity.remotePort, peers[i]->localPort());
        EXPECT_EQ(stateOf(&phy, ids[i]), VESO_PATH_OPEN);
        EXPECT_NE(p->outgoing, nullptr);
    }
}

TEST_F(PathTraffic, ClosingTheFarEndEndsThePathsThreadsAndFreesItsRecord)
{
    start();
    const int before = threadsOfProcess();
    Peer peer(port);
    const int id = nextAccepted();
    ASSERT_GE(id, 0);
    EXPECT_TRUE(waitUntil([&] { return threadsOfProcess() == before + 2; }));
    peer.shut();
    EXPECT_TRUE(waitUntil([&] { return hasCommunicationPath(&phy, id) == 0; }));
    EXPECT_TRUE(waitUntil([&] { return threadsOfProcess() == before; }));
}

TEST_F(PathTraffic, APathStoppedFromOutsideIsDeletedAndItsSocketClosed)
{
    start();
    Peer peer(port);
    const int id = nextAccepted();
    ASSERT_EQ(stopCommunicationPath(&phy, id, nullptr), 0);
    EXPECT_TRUE(waitUntil([&] { return hasCommunicationPath(&phy, id) == 0; }, 3.0));
    EXPECT_TRUE(peer.closedByFarEnd());
}

// Peers that say nothing, or stop in the middle of a frame, hold no thread
// back.
TEST_F(PathTraffic, StoppingTheLayerEndsEveryThreadDespiteSilentPeers)
{
    const int before = threadsOfProcess();
    start();
    Peer silent(port);
    Peer halfHeader(port);
    Peer halfBody(port);
    halfHeader.write(counting(8));
    Bytes partial = frame(0, 32, 0, counting(100)).bytes();
    partial.resize(50);
    halfBody.write(partial);
    std::vector<int> ids;
    for (int i = 0; i < 3; i++)
        ids.push_back(nextAccepted());
    ASSERT_TRUE(waitUntil([&] { return threadsOfProcess() == before + 2 + 6; }));

    const Clock::time_point stop = Clock::now();
    EXPECT_EQ(stopVESOPhy(&phy), 0);
    EXPECT_LT(secondsSince(stop), 4.0);
    EXPECT_EQ(threadsOfProcessOnceAt(before), before);
    for (int id : ids)
        EXPECT_EQ(hasCommunicationPath(&phy, id), 0) << id;
    for (Peer* p : {&silent, &halfHeader, &halfBody})
        EXPECT_TRUE(p->closedByFarEnd());
}

Bytes inProcessData(uint32_t type, uint32_t mode, int pathId, uint8_t valid, const Bytes& payload)
{
    Bytes m;
    appendHostWord(m, type);
    appendHostWord(m, mode);
    appendHostWord(m, (uint32_t)pathId);
    m.insert(m.end(), {valid, 0, 0, 0});
    for (uint32_t w : {5u, 6u, 7u, 8u})
        appendHostWord(m, w);
    m.insert(m.end(), {0, 0, 0, 0});
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

int sendThroughLayer(vesophy* phy, int id, Bytes message)
{
    message.resize(message.size() + 8); // room the caller's buffer has
    vesocompathtxrxarg arg = {nullptr, (char*)message.data(), (int32_t)message.size() - 8};
    return sendToVESOPhy(phy, id, &arg);
}

TEST_F(PathTraffic, MessagesSentThroughTheLayerReachThePeerAsFrames)
{
    start();
    Peer peer(port);
    const int id = nextAccepted();
    ASSERT_GE(id, 0);

    Bytes expected;
    // A data message in mode 1: the 32-byte header, the pairs swapped.
    EXPECT_GT(sendThroughLayer(&phy, id, inProcessData(0, 1, id, 1, counting(6))), 0);
    for (uint32_t w : {38u, 32u, 0u, 1u, 5u, 6u, 7u, 8u})
        appendWord(expected, w);
    expected.insert(expected.end(), {2, 1, 4, 3, 6, 5});
    // Flow control for path -1 goes to the path the message names.
    EXPECT_GT(sendThroughLayer(&phy, -1, inProcessData(3, 0, id, 1, counting(4))), 0);
    for (uint32_t w : {36u, 32u, 3u, 0u, 5u, 6u, 7u, 8u})
        appendWord(expected, w);
    Bytes four = counting(4);
    expected.insert(expected.end(), four.begin(), four.end());
    // A data message marked not valid goes out as its bare payload.
    EXPECT_GT(sendThroughLayer(&phy, id, inProcessData(0, 0, id, 0, counting(3, 50))), 0);
    expected.insert(expected.end(), {50, 51, 52});
    // A routing message gets the 16-byte header, its words reversed in mode 2.
    Bytes routing;
    for (uint32_t w : {2u, 2u, (uint32_t)id})
        appendHostWord(routing, w);
    Bytes eight = counting(8);
    routing.insert(routing.end(), eight.begin(), eight.end());
    EXPECT_GT(sendThroughLayer(&phy, id, routing), 0);
    for (uint32_t w : {24u, 16u, 2u, 2u})
        appendWord(expected, w);
    expected.insert(expected.end(), {4, 3, 2, 1, 8, 7, 6, 5});
    // Nothing for path -1 that is not data or flow control.
    EXPECT_EQ(sendThroughLayer(&phy, -1, routing), 0);

    EXPECT_EQ(peer.read(expected.size()), expected);
    EXPECT_EQ(stateOf(&phy, id), VESO_PATH_ACTIVE);
}

// A sender's own write that the socket takes only the first 100 bytes of.
int sendFirstHundred(commu_path* p, vesocompathtxrxarg* arg)
{
    vesocompathtxrxarg part = {arg->peer, arg->buffer, std::min(arg->length, 100)};
    return sendNowTCPCommunicationPath(p, &part);
}

// A data message's wire frame as the layer writes it (mode 0, the routing
// words of inProcessData, or another source flow).
Bytes dataFrame(const Bytes& payload, uint32_t sourceFlow = 7)
{
    Bytes b;
    for (uint32_t w : {32u + (uint32_t)payload.size(), 32u, 0u, 0u, 5u, 6u, sourceFlow, 8u})
        appendWord(b, w);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// ---- order per flow ----
//
// Each sender is a flow of its own (its number in the frame's source-flow
// word) and numbers its frames; the peer must read every frame whole, each
// flow's in the order of its sends, on every road a frame can take.

// A sender's own write that finds no room for any frame: all are queued.
int refuseAll(commu_path*, vesocompathtxrxarg*)
{
    return 0;
}

// One that finds no room for every third frame.
std::atomic<int> sOwnWriteCalls{0};

int refuseEveryThird(commu_path* p, vesocompathtxrxarg* arg)
{
    return ++sOwnWriteCalls % 3 == 0 ? 0 : sendNowTCPCommunicationPath(p, arg);
}

// A send thread that, having taken a queued frame, lingers until some
// sender's next send has returned (or the senders are done), so that a
// sender that found room again tries its own write while the frame it
// queued is still unwritten.
std::atomic<int> sSendsReturned{0};
std::atomic<bool> sSendersDone{false};

int lingeringTake(veso_data_tunnel* t, int direction, vesocompathtxrxarg* arg)
{
    const int seen = sSendsReturned.load();
    const int n = commDataTunnelSendFunc(t, direction, arg);
    const Clock::time_point start = Clock::now();
    while (n > 0 && sSendsReturned.load() == seen && !sSendersDone && secondsSince(start) < 1.0)
        std::this_thread::yield();
    return n;
}

Bytes flowMessage(int pathId, uint32_t flow, const Bytes& payload)
{
    Bytes m;
    for (uint32_t w : {0u, 0u, (uint32_t)pathId, 1u, 5u, 6u, flow, 8u})
        appendHostWord(m, w);
    m.insert(m.end(), {0, 0, 0, 0});
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// Frame `seq` of a flow: big ones larger than a small socket's room
// between small ones, the flow and the number in the first bytes.
Bytes flowPayload(uint32_t flow, uint32_t seq)
{
    static const uint32_t lengths[] = {9001, 40, 3000, 12};
    Bytes b(lengths[seq % 4]);
    for (size_t j = 0; j < b.size(); j++)
        b[j] = (uint8_t)(flow * 71 + seq * 31 + j);
    std::memcpy(b.data(), &flow, 4);
    std::memcpy(b.data() + 4, &seq, 4);
    return b;
}

// Empty when the stream holds exactly each flow's frames, whole and in
// order; otherwise what went wrong first.
std::string checkFlowsInOrder(const Bytes& stream, int flows, uint32_t perFlow)
{
    std::vector<uint32_t> next((size_t)flows, 0);
    size_t at = 0;
    while (at + 32 <= stream.size()) {
        const uint32_t total = bigEndianWord(stream, at);
        const uint32_t flow = bigEndianWord(stream, at + 24);
        if (total < 40 || at + total > stream.size() || bigEndianWord(stream, at + 4) != 32 || flow >= (uint32_t)flows)
            return "a torn frame at byte " + std::to_string(at);
        uint32_t seq;
        std::memcpy(&seq, stream.data() + at + 36, 4);
        const Bytes want = dataFrame(flowPayload(flow, next[flow]), flow);
        const std::string where = "flow " + std::to_string(flow) + ": at byte " + std::to_string(at) + ", ";
        if (seq != next[flow])
            return where + "frame " + std::to_string(seq) + " where frame " + std::to_string(next[flow]) + " was due";
        if (total != want.size() || !std::equal(want.begin(), want.end(), stream.begin() + (long)at))
            return where + "frame " + std::to_string(seq) + " holds bytes of another frame";
        next[flow]++;
        at += total;
    }
    for (int f = 0; f < flows; f++)
        if (next[(size_t)f] != perFlow)
            return "flow " + std::to_string(f) + ": " + std::to_string(next[(size_t)f]) + " of " +
                   std::to_string(perFlow) + " frames, stream of " + std::to_string(stream.size()) + " bytes";
    return at == stream.size() ? "" : "bytes after the last whole frame";
}

// The blocking send of a path without a send thread, split the way a send
// that waits for room in the socket splits a frame: its first bytes, then
// the rest. After the first bytes of the first frame written this way
// comes a pause until another sender has written the first bytes of its
// own: soon when the senders do not take turns, never when they do (the
// pause then ends after a quarter of a second).
std::atomic<int> sSplitFrames{0};
std::atomic<int> sHeadsWritten{0};

int splitSend(commu_path* p, vesocompathtxrxarg* arg)
{
    const int first = std::min(arg->length, 100);
    vesocompathtxrxarg head = {arg->peer, arg->buffer, first};
    if (sendTCPCommunicationPath(p, &head) != first)
        return -1;
    sHeadsWritten++;
    if (sSplitFrames++ == 0) {
        const Clock::time_point start = Clock::now();
        while (sHeadsWritten.load() < 2 && secondsSince(start) < 0.25)
            std::this_thread::yield();
    }
    if (first == arg->length)
        return first;
    vesocompathtxrxarg rest = {arg->peer, arg->buffer + first, arg->length - first};
    const int n = sendTCPCommunicationPath(p, &rest);
    return n == rest.length ? arg->length : -1;
}

// A TCP path of the layer without a send thread or queue, connected to a
// peer: every send is written on its caller's thread. Its id, or -1.
int openPathWithoutSendThread(vesophy* phy, std::unique_ptr<Peer>* far)
{
    const uint16_t port = freePort();
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    if (bind(listener, (sockaddr*)&a, sizeof(a)) != 0 || listen(listener, 1) != 0) {
        close(listener);
        return -1;
    }
    const int id = addCommunicationPath(phy, -1, nullptr);
    vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 0};
    commu_path* p = initCommunicationPath(phy, id, &init) == 0 ? holdCommunicationPath(phy, id) : nullptr;
    if (p != nullptr) {
        uint32_t address = kLoopback;
        setPathIPDestination(&p->identity, &address, port);
        releaseCommunicationPath(p);
    }
    vesophy_interface_record iface;
    std::memset(&iface, 0, sizeof(iface));
    const bool open = p != nullptr && openCommunicationPath(phy, id, &iface) == 0;
    const int fd = open ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    if (fd < 0)
        return -1;
    *far = std::make_unique<Peer>(fd, 0);
    return id;
}

// Every road: the sender's own write, the send thread's queue, a sender that
// finds room again while its last frame is still queued (which must not
// overtake it), torn own writes that the send thread finishes, a socket
// buffer smaller than one frame with a reader that pauses, several senders
// on one path, and a path without a send thread whose senders all write on
// their own threads, each frame in two writes.
TEST_F(PathTraffic, FramesOfEachFlowArriveWholeAndInOrderOnEveryRoad)
{
    struct Road {
        const char* name;
        commu_path_io own;        // the accepted path's own write; null: the socket's
        bool lingers;             // the send thread lingers after each take
        bool sendThread;          // false: a path with no queue
        int senders;
        int sendBuffer;           // SO_SNDBUF, 0: as it comes
        bool pausingReader;
    } roads[] = {
        {"the sender's own writes", nullptr, false, true, 1, 0, false},
        {"own writes, small buffer, pausing reader", nullptr, false, true, 1, 4096, true},
        {"every frame queued", refuseAll, false, true, 1, 0, false},
        {"room again while a frame is queued", refuseEveryThird, true, true, 1, 0, false},
        {"torn own writes", sendFirstHundred, false, true, 1, 4096, true},
        {"small buffer, pausing reader, four senders", nullptr, false, true, 4, 4096, true},
        {"queued and torn, four senders", refuseEveryThird, true, true, 4, 4096, true},
        {"no send thread, four senders, each frame in two writes", nullptr, false, false, 4, 4096, true},
    };
    constexpr uint32_t kPerFlow = 200;
    start();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        sendNow = road.own;
        takeQueued = road.lingers ? lingeringTake : nullptr;
        std::unique_ptr<Peer> peer;
        int id;
        if (road.sendThread) {
            peer = std::make_unique<Peer>(port);
            id = nextAccepted();
        } else {
            id = openPathWithoutSendThread(&phy, &peer);
        }
        ASSERT_GE(id, 0);
        commu_path* p = holdCommunicationPath(&phy, id);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->outgoing != nullptr, road.sendThread);
        if (!road.sendThread)
            p->send = splitSend;
        if (road.sendBuffer > 0) {
            EXPECT_EQ(setsockopt(p->identity.socket, SOL_SOCKET, SO_SNDBUF, &road.sendBuffer, sizeof(int)), 0);
        }
        releaseCommunicationPath(p);

        size_t expected = 0;
        for (int f = 0; f < road.senders; f++)
            for (uint32_t i = 0; i < kPerFlow; i++)
                expected += 32 + flowPayload((uint32_t)f, i).size();
        Bytes received;
        std::thread reader([&] {
            int chunks = 0;
            while (received.size() < expected) {
                const Bytes chunk = peer->read(std::min<size_t>(8192, expected - received.size()), 20.0);
                if (chunk.empty())
                    return;
                received.insert(received.end(), chunk.begin(), chunk.end());
                // Now and then long enough for every sender to wait for room.
                if (road.pausingReader)
                    std::this_thread::sleep_for(std::chrono::microseconds(++chunks % 32 == 0 ? 20000 : 500));
            }
        });
        sSendsReturned = 0;
        sSendersDone = false;
        sSplitFrames = 0;
        sHeadsWritten = 0;
        std::vector<std::thread> senders;
        for (int f = 0; f < road.senders; f++)
            senders.emplace_back([&, f] {
                for (uint32_t i = 0; i < kPerFlow; i++) {
                    EXPECT_GT(sendThroughLayer(&phy, id, flowMessage(id, (uint32_t)f, flowPayload((uint32_t)f, i))), 0);
                    sSendsReturned++;
                }
            });
        for (std::thread& t : senders)
            t.join();
        sSendersDone = true;
        reader.join();
        EXPECT_EQ(checkFlowsInOrder(received, road.senders, kPerFlow), "");
        EXPECT_EQ(stateOf(&phy, id), VESO_PATH_ACTIVE);
    }
}

// A routing message in mode 2 and the frame it becomes (a short header).
Bytes routingMessage(int id)
{
    Bytes m;
    for (uint32_t w : {2u, 2u, (uint32_t)id})
        appendHostWord(m, w);
    Bytes eight = counting(8);
    m.insert(m.end(), eight.begin(), eight.end());
    return m;
}

Bytes routingFrame()
{
    Bytes b;
    for (uint32_t w : {24u, 16u, 2u, 2u})
        appendWord(b, w);
    b.insert(b.end(), {4, 3, 2, 1, 8, 7, 6, 5});
    return b;
}

// The holds on a path but the caller's own for the look.
int32_t holdsOn(vesophy* phy, int id)
{
    commu_path* p = holdCommunicationPath(phy, id);
    if (p == nullptr)
        return -1;
    const int32_t users = std::atomic_ref<int32_t>(p->users).load();
    releaseCommunicationPath(p);
    return users - 1;
}

std::atomic<int> sOwnWrites{0};

int countedSendNow(commu_path* p, vesocompathtxrxarg* arg)
{
    sOwnWrites++;
    return sendNowTCPCommunicationPath(p, arg);
}

// Sent in a write batch, a thread's messages for a path leave in one write
// of the socket at the batch's end (an inner end of nested batches writes
// nothing), and in as many as it takes when they do not fit the batch;
// without a batch each message is a write of its own. The peer reads the
// same bytes either way.
TEST_F(PathTraffic, MessagesOfAWriteBatchLeaveInOneWrite)
{
    const Bytes small = counting(40), large = counting(9001, 7), largest = counting(VESOPHY_MAX_SEND_MESSAGE - 36, 3);
    struct Case {
        const char* name;
        int depth; // batches opened around the sends
        std::vector<Bytes> payloads; // empty: the routing message
        int writes;
    };
    const Case cases[] = {
        {"one by one", 0, {small, {}, large}, 3},
        {"in a batch", 1, {small, {}, large}, 1},
        {"in nested batches", 2, {small, {}, large}, 1},
        {"more than a batch holds", 1, {largest, largest, largest}, 2},
    };
    start();
    sendNow = countedSendNow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(port);
        const int id = nextAccepted();
        ASSERT_GE(id, 0);
        // Room for every case's bytes, so that no write stops part-way.
        commu_path* p = holdCommunicationPath(&phy, id);
        ASSERT_NE(p, nullptr);
        const int room = 256 * 1024;
        EXPECT_EQ(setsockopt(p->identity.socket, SOL_SOCKET, SO_SNDBUF, &room, sizeof(room)), 0);
        releaseCommunicationPath(p);

        sOwnWrites = 0;
        const int32_t holds = holdsOn(&phy, id);
        Bytes expected;
        for (int i = 0; i < c.depth; i++)
            beginVESOPhyWriteBatch();
        for (const Bytes& payload : c.payloads) {
            const Bytes message = payload.empty() ? routingMessage(id) : inProcessData(0, 0, id, 1, payload);
            const Bytes frame = payload.empty() ? routingFrame() : dataFrame(payload);
            EXPECT_EQ(sendThroughLayer(&phy, id, message), (int)message.size());
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
        for (int i = 1; i < c.depth; i++)
            endVESOPhyWriteBatch();
        // The last write waits for the outermost end.
        EXPECT_EQ(sOwnWrites.load(), c.depth > 0 ? c.writes - 1 : c.writes);
        if (c.depth > 0)
            endVESOPhyWriteBatch();
        EXPECT_EQ(sOwnWrites.load(), c.writes);
        EXPECT_TRUE(peer.read(expected.size()) == expected);
        EXPECT_EQ(holdsOn(&phy, id), holds);
    }
}

// A batch whose write the socket takes only 100 bytes of leaves the rest to
// the send thread. A message another thread sends meanwhile finds the path's
// write taken and is queued; one the batch's own thread sends after it does
// not overtake it. The peer reads every frame whole, in the order of the
// sends.
TEST_F(PathTraffic, ATornBatchAndMessagesSentBesideItArriveInOrder)
{
    start();
    sendNow = sendFirstHundred;
    Peer peer(port);
    const int id = nextAccepted();
    ASSERT_GE(id, 0);
    const Bytes payloads[] = {counting(9001, 1), counting(40, 2), counting(500, 3), counting(60, 4)};
    Bytes expected;
    for (const Bytes& payload : payloads) {
        const Bytes frame = dataFrame(payload);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    const int32_t holds = holdsOn(&phy, id);
    auto send = [&](int i) { EXPECT_GT(sendThroughLayer(&phy, id, inProcessData(0, 0, id, 1, payloads[i])), 0); };

    beginVESOPhyWriteBatch();
    send(0);
    send(1);
    std::thread other([&] { send(2); });
    other.join();
    send(3);
    endVESOPhyWriteBatch();

    const Bytes received = peer.read(expected.size());
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(stateOf(&phy, id), VESO_PATH_ACTIVE);
    EXPECT_EQ(holdsOn(&phy, id), holds);
}

TEST_F(PathTraffic, NothingIsSentOnAPathThatIsNotRunning)
{
    commu_path blank;
    std::memset(&blank, 0, sizeof(blank));
    const int id = addCommunicationPath(&phy, -1, &blank);
    getCommunicationPath(&phy, id)->running = 0;
    EXPECT_EQ(sendThroughLayer(&phy, id, inProcessData(0, 0, id, 1, counting(4))), 0);
    EXPECT_EQ(sendThroughLayer(&phy, 100, inProcessData(0, 0, 100, 1, counting(4))), 0);
}

} // namespace
