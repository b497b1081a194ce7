// Stand-alone paths over real loopback connections: the raw flow-control
// frames, what each state allows, links, the listening thread, and boards
// that connect to a listening path and exchange frames with the component
// through its tunnel, leave, send what cannot be framed, or stay silent
// while the component stops.
#include "CaptureLog.h"
#include "RawPathTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace phytest;
using namespace rawpathtest;

constexpr const char* kInvalid = "Invalid or null argument/variable";

Bytes words(std::initializer_list<uint32_t> list)
{
    Bytes b;
    for (uint32_t w : list)
        appendWord(b, w);
    return b;
}

// ---- raw flow-control frames ----

TEST(RawFlowFrame, RequestAndAliveAreThirteenBigEndianWords)
{
    const uint32_t none = 0xFFFFFFFF;
    EXPECT_EQ(rawFlow(msgGenerateRawFlowRequest, 3),
              words({52, 32, 3, 2, none, none, none, none, 0, none, none, none, 3}));
    EXPECT_EQ(rawFlow(msgGenerateRawFlowAlive, 3),
              words({52, 32, 3, 2, none, none, none, none, 3, none, none, none, none}));
    EXPECT_EQ(rawFlow(msgGenerateRawFlowRequest, 0x10).back(), 0x10);

    // The cross bar's own frame functions read it back: a flow-control
    // frame whose body, swapped by its mode, is five host-order words.
    Bytes frame = rawFlow(msgGenerateRawFlowRequest, 0x10);
    vesocompathtxrxarg arg = {nullptr, (char*)frame.data(), (int32_t)frame.size()};
    EXPECT_EQ(msgIsFlowControlMessage(&arg), 1);
    int mode = -1;
    ASSERT_EQ(msgDetachPhyHeader((char*)frame.data(), (int)frame.size(), (int)frame.size(), &mode),
              VESO_RAW_FLOW_BODY_SIZE);
    EXPECT_EQ(mode, 2);
    const uint32_t body[5] = {0, none, none, none, 0x10};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(hostWord(frame, 4 * (size_t)i), body[i]) << i;
}

TEST(RawFlowFrame, RefusalsLeaveTheBufferAsItIs)
{
    struct Case {
        const char* what;
        bool nullArg, nullBuffer, nullId;
        int32_t capacity, id;
        bool warns;
    };
    const Case cases[] = {
        {"null argument", true, false, false, 64, 3, true},
        {"null buffer", false, true, false, 64, 3, true},
        {"negative capacity", false, false, false, -1, 3, true},
        {"null id", false, false, true, 64, 3, true},
        {"negative id", false, false, false, 64, -1, false},
        {"capacity below 52", false, false, false, 51, 3, false},
    };
    for (auto generate : {msgGenerateRawFlowRequest, msgGenerateRawFlowAlive})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Bytes buffer(64, 0xEE);
            int32_t id = c.id;
            vesocompathtxrxarg arg = {nullptr, c.nullBuffer ? nullptr : (char*)buffer.data(), c.capacity};
            int rc = 0;
            CapturedLog log =
                captureLog([&] { rc = generate(c.nullArg ? nullptr : &arg, c.nullId ? nullptr : &id); });
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(arg.length, c.capacity);
            EXPECT_EQ(buffer, Bytes(64, 0xEE));
            EXPECT_EQ(countOf(log.err, kInvalid), c.warns ? 1u : 0u);
        }
    Bytes buffer(64, 0xEE);
    int32_t id = 3;
    vesocompathtxrxarg arg = {nullptr, (char*)buffer.data(), 64};
    EXPECT_EQ(msgGenerateRawFlowTerminationRequest(&arg, &id), -1);
    EXPECT_EQ(msgTranslateRawFlowRequestConfirm(&arg, &id), -1);
    EXPECT_EQ(buffer, Bytes(64, 0xEE));
    EXPECT_EQ(arg.length, 64);
}

// ---- a path's life without a connection ----

TEST(RawPath, InitTakesTheTransportsOperationsAndDestroyUndoesIt)
{
    commu_path p;
    vesocompathinitarg tcp = {VESO_PATH_TCP, VESO_TCP_CLIENT, 0};
    ASSERT_EQ(initRawCommunicationPath(&p, &tcp), 0);
    EXPECT_EQ(p.pathId, -1);
    EXPECT_EQ(p.state, VESO_PATH_INITIALISED);
    EXPECT_EQ(p.running, 1);
    EXPECT_EQ(p.init, veso_phy_path_init[VESO_PATH_TCP]);
    EXPECT_EQ(p.open, veso_phy_path_open[VESO_PATH_TCP]);
    EXPECT_EQ(p.recv, veso_phy_path_recv[VESO_PATH_TCP]);
    EXPECT_EQ(p.send, veso_phy_path_send[VESO_PATH_TCP]);
    EXPECT_EQ(p.close, veso_phy_path_close[VESO_PATH_TCP]);
    EXPECT_EQ(p.recvmsg, nullptr);
    EXPECT_EQ(p.identity.role, VESO_TCP_CLIENT);
    EXPECT_EQ(p.identity.socket, -1);
    EXPECT_NE(p.lock, nullptr);
    EXPECT_EQ(p.uplink, nullptr);
    EXPECT_EQ(p.outgoing, nullptr);
    EXPECT_EQ(destroyRawCommunicationPath(&p), 0);
    EXPECT_EQ(p.lock, nullptr);
    EXPECT_EQ(p.close, nullptr);

    // With a tunnel of its own, which destroy frees (the sanitizers see a leak otherwise).
    vesocompathinitarg withTunnel = {VESO_PATH_TCP, VESO_TCP_CLIENT, 1};
    ASSERT_EQ(initRawCommunicationPath(&p, &withTunnel), 0);
    ASSERT_NE(p.outgoing, nullptr);
    EXPECT_EQ(p.outgoing->blockingKind, VESO_TUNNEL_WAIT);
    EXPECT_EQ(destroyRawCommunicationPath(&p), 0);
    EXPECT_EQ(p.outgoing, nullptr);

    vesocompathinitarg unknown = {2, VESO_TCP_CLIENT, 0};
    EXPECT_EQ(initRawCommunicationPath(&p, &unknown), -1);
    EXPECT_EQ(p.pathId, -1);
    int rc[3];
    CapturedLog log = captureLog([&] {
        rc[0] = initRawCommunicationPath(nullptr, &tcp);
        rc[1] = initRawCommunicationPath(&p, nullptr);
        rc[2] = destroyRawCommunicationPath(nullptr);
    });
    EXPECT_EQ(rc[0], -1);
    EXPECT_EQ(rc[1], -1);
    EXPECT_EQ(rc[2], -1);
    EXPECT_EQ(countOf(log.err, kInvalid), 3u);
    EXPECT_EQ(closeRawCommunicationPath(nullptr, nullptr), -1);
}

TEST(RawPath, LinksSetTheUplinkAndAnOutgoingTunnelOnlyOnce)
{
    veso_data_tunnel first, second, neverWaits;
    veso_data_tunnel_initarg waits = {10240, 5120, 32, 16, 2, VESO_TUNNEL_WAIT, 0, 0};
    ASSERT_EQ(initCommunicationDataTunnel(&first, &waits), 0);
    ASSERT_EQ(initCommunicationDataTunnel(&second, &waits), 0);
    ASSERT_EQ(initCommunicationDataTunnel(&neverWaits, nullptr), 0);
    commu_path p;
    vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 0};
    ASSERT_EQ(initRawCommunicationPath(&p, &init), 0);

    // An outgoing tunnel whose takes return at once would have the send
    // thread spin: refused, and the uplink of the same link stays.
    vesocompathrawlinkarg link = {&second, &neverWaits, 0};
    int rc = 0;
    CapturedLog log = captureLog([&] { rc = linkRawCommunicationPath(&p, &link); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, kInvalid), 1u);
    EXPECT_EQ(p.uplink, &second);
    EXPECT_EQ(p.outgoing, nullptr);

    link = {&first, &first, 0};
    EXPECT_EQ(linkRawCommunicationPath(&p, &link), 0);
    EXPECT_EQ(p.uplink, &first);
    EXPECT_EQ(p.outgoing, &first);
    // A second outgoing tunnel is refused; the uplink of the same link stays.
    link = {&second, &second, 0};
    log = captureLog([&] { rc = linkRawCommunicationPath(&p, &link); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, kInvalid), 1u);
    EXPECT_EQ(p.uplink, &second);
    EXPECT_EQ(p.outgoing, &first);

    // A final link is refused while the threads of a start have not been
    // joined. Here they end at once: the path is not open.
    ASSERT_EQ(startRawCommunicationPath(&p, nullptr), 0);
    link = {&first, nullptr, 1};
    log = captureLog([&] { rc = linkRawCommunicationPath(&p, &link); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(p.uplink, &second);
    log = captureLog([&] { rc = startRawCommunicationPath(&p, nullptr); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, kInvalid), 1u);
    EXPECT_EQ(stopRawCommunicationPath(&p, nullptr), 0);
    EXPECT_EQ(p.sendThread, (pthread_t)0);
    EXPECT_EQ(p.recvThread, (pthread_t)0);
    EXPECT_EQ(stopRawCommunicationPath(&p, nullptr), 0);

    // Once final, the uplink is fixed and the mutex gone: no link is taken.
    EXPECT_EQ(linkRawCommunicationPath(&p, &link), 0);
    EXPECT_EQ(p.uplink, &first);
    EXPECT_EQ(p.lock, nullptr);
    link = {&second, nullptr, 0};
    EXPECT_EQ(linkRawCommunicationPath(&p, &link), -1);
    EXPECT_EQ(p.uplink, &first);

    log = captureLog([&] { rc = linkRawCommunicationPath(&p, nullptr) + linkRawCommunicationPath(nullptr, &link); });
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(countOf(log.err, kInvalid), 2u);
    // Linked tunnels stay the linker's.
    EXPECT_EQ(destroyRawCommunicationPath(&p), 0);
    EXPECT_EQ(destroyCommunicationDataTunnel(&first), 0);
    EXPECT_EQ(destroyCommunicationDataTunnel(&second), 0);
    EXPECT_EQ(destroyCommunicationDataTunnel(&neverWaits), 0);
}

// A board opens its flow with a raw request, keeps it alive and sends data
// frames; the component's side receives each frame whole and as it was
// sent, however the board writes it, and what it queues reaches the board
// byte for byte.
TEST_F(StandalonePaths, FramesAndRawFlowMessagesCrossInBothDirections)
{
    Peer board(port);
    Board* b = nextBoard();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->path.identity.remoteAddress, kLoopback);
    EXPECT_EQ(b->path.identity.remotePort, board.localPort());
    EXPECT_EQ(b->path.identity.localPort, port);
    EXPECT_EQ(b->path.pathId, -1);

    const std::vector<Bytes> frames = {rawFlow(msgGenerateRawFlowRequest, 0x10), rawFlow(msgGenerateRawFlowAlive, 0),
                                       dataFrame(2, counting(24)).bytes(),
                                       dataFrame(0, counting(VESOPHY_MAX_TCP_FRAME - 32)).bytes(),
                                       dataFrame(1, counting(6, 90)).bytes()};
    // The first two one write each, the third byte by byte, the last two in one write.
    board.write(frames[0]);
    board.write(frames[1]);
    for (uint8_t byte : frames[2])
        board.write({byte});
    Bytes both = frames[3];
    both.insert(both.end(), frames[4].begin(), frames[4].end());
    board.write(both);
    for (size_t i = 0; i < frames.size(); i++)
        EXPECT_EQ(take(b), frames[i]) << i;
    EXPECT_EQ(stateOf(&b->path), VESO_PATH_ACTIVE);

    const Bytes reply = dataFrame(2, counting(40, 7)).bytes();
    const Bytes alive = rawFlow(msgGenerateRawFlowAlive, 0);
    put(b, reply);
    put(b, alive);
    Bytes expected = reply;
    expected.insert(expected.end(), alive.begin(), alive.end());
    EXPECT_EQ(board.read(expected.size()), expected);
}

// A stream that announces what the reader cannot take ends the board's
// connection, whether it comes first or after good frames, and nothing of
// it reaches the component; another board's connection goes on.
TEST_F(StandalonePaths, AStreamTheReaderRefusesEndsOnlyItsOwnConnection)
{
    Peer good(port);
    Board* g = nextBoard();
    ASSERT_NE(g, nullptr);
    // Each a first header of 16 bytes.
    const std::string policy = "<policy-file-req";
    const std::vector<std::pair<const char*, Bytes>> streams = {
        {"total below 16", words({8, 16, 0, 0})},
        {"total above the longest frame", words({VESOPHY_MAX_TCP_FRAME + 1, 32, 0, 0})},
        {"policy request", Bytes(policy.begin(), policy.end())},
    };
    for (bool afterGoodFrame : {false, true})
        for (const auto& [what, stream] : streams) {
            SCOPED_TRACE(std::string(what) + (afterGoodFrame ? " after a good frame" : " first"));
            Peer bad(port);
            Board* b = nextBoard();
            ASSERT_NE(b, nullptr);
            const Bytes first = dataFrame(0, counting(8)).bytes();
            if (afterGoodFrame) {
                bad.write(first);
                EXPECT_EQ(take(b), first);
            }
            // What follows the refused header would pass for a frame, were
            // the stream read on after it.
            Bytes rest = stream;
            rest.insert(rest.end(), first.begin(), first.end());
            CapturedLog log = captureLog([&] {
                bad.write(rest);
                EXPECT_TRUE(bad.closedByFarEnd());
                EXPECT_TRUE(waitUntil([&] { return runningOf(&b->path) == 0; }));
            });
            EXPECT_EQ(stateOf(&b->path), VESO_PATH_CLOSED);
            EXPECT_EQ(take(b, 0.5), Bytes());
            b->end();

            const Bytes frame = dataFrame(2, counting(12)).bytes();
            good.write(frame);
            EXPECT_EQ(take(g), frame);
            put(g, frame);
            EXPECT_EQ(good.read(frame.size()), frame);
        }
}

// A board that goes away, by closing or by a reset, ends both threads of
// its path, which closes; the component's side, which has not stopped it
// yet, then stops, closes and destroys it at once.
TEST_F(StandalonePaths, ABoardThatGoesAwayEndsItsPath)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        const int running = threadsOfProcess();
        auto board = std::make_unique<Peer>(port);
        Board* b = nextBoard();
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(waitUntil([&] { return threadsOfProcess() == running + 2; }));
        const Bytes frame = dataFrame(0, counting(8)).bytes();
        board->write(frame);
        EXPECT_EQ(take(b), frame);
        if (reset) {
            const linger abortive = {1, 0};
            setsockopt(board->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
        }
        board.reset();
        EXPECT_TRUE(waitUntil([&] { return threadsOfProcess() == running; }));
        EXPECT_EQ(runningOf(&b->path), 0);
        EXPECT_EQ(stateOf(&b->path), VESO_PATH_CLOSED);
        // Nothing is sent any more.
        vesocompathtxrxarg arg = {nullptr, (char*)frame.data(), (int32_t)frame.size()};
        EXPECT_EQ(sendToRawCommunicationPath(&b->path, &arg), -1);
        const Clock::time_point end = Clock::now();
        b->end();
        EXPECT_LT(secondsSince(end), 0.5);
    }
}

// The component's side closing first: the board sees its connection end.
TEST_F(StandalonePaths, TheComponentsSideEndingClosesTheConnection)
{
    Peer board(port);
    Board* b = nextBoard();
    ASSERT_NE(b, nullptr);
    const Bytes frame = dataFrame(0, counting(8)).bytes();
    put(b, frame);
    EXPECT_EQ(board.read(frame.size()), frame);
    b->end();
    EXPECT_TRUE(board.closedByFarEnd());
}

// Stopping returns within about a read's time-out while boards are
// connected and silent, or stalled inside a header or a body; so does the
// listening thread's stop.
TEST_F(StandalonePaths, AStopReturnsPromptlyWhileBoardsAreSilent)
{
    Peer silent(port), halfHeader(port), halfBody(port);
    halfHeader.write(counting(9));
    Bytes partial = dataFrame(0, counting(100)).bytes();
    partial.resize(60);
    halfBody.write(partial);
    std::vector<Board*> paths;
    for (int i = 0; i < 3; i++) {
        paths.push_back(nextBoard());
        ASSERT_NE(paths.back(), nullptr);
    }
    ASSERT_TRUE(waitUntil([&] { return threadsOfProcess() == afterListener + 6; }));
    for (Board* b : paths) {
        const Clock::time_point stop = Clock::now();
        EXPECT_EQ(stopRawCommunicationPath(&b->path, nullptr), 0);
        EXPECT_LT(secondsSince(stop), 2.5);
        b->end();
    }
    const Clock::time_point stop = Clock::now();
    stopListening();
    EXPECT_LT(secondsSince(stop), 2.0);
    EXPECT_EQ(threadsOfProcessOnceAt(afterListener - 1), afterListener - 1);
    for (Peer* p : {&silent, &halfHeader, &halfBody})
        EXPECT_TRUE(p->closedByFarEnd());
    // The listening socket is closed: nobody accepts any more.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    EXPECT_NE(connect(fd, (sockaddr*)&a, sizeof(a)), 0);
    close(fd);
}

// The operations of an adopted path without its threads: a client path of
// our own connects to the listening path, and the two speak to each other.
TEST_F(UnstartedPaths, SendAndReceiveOnlyOnAnOpenOrActivePath)
{
    commu_path client;
    uint32_t address = kLoopback;
    ASSERT_EQ(setupTCPCommunicationPath(&client, &address, port), 0);
    EXPECT_EQ(client.identity.role, VESO_TCP_CLIENT);
    ASSERT_EQ(openRawCommunicationPath(&client, nullptr), 0);
    EXPECT_EQ(client.state, VESO_PATH_OPEN);
    Board* b = nextBoard();
    ASSERT_NE(b, nullptr);

    // The first frame waits unread while the states refuse every send and
    // receive; a refused send would put the other frame before the last.
    const Bytes first = dataFrame(2, counting(16)).bytes();
    const Bytes refused = dataFrame(0, counting(8, 200)).bytes();
    const Bytes last = dataFrame(1, counting(12, 100)).bytes();
    char buffer[VESOPHY_BUFFER_SIZE];
    vesocompathtxrxarg out = {nullptr, (char*)first.data(), (int32_t)first.size()};
    EXPECT_EQ(sendToRawCommunicationPath(&client, &out), (int)first.size());
    EXPECT_EQ(client.state, VESO_PATH_ACTIVE);
    for (int32_t state : {VESO_PATH_INITIALISED, VESO_PATH_BROKEN, VESO_PATH_CLOSED, VESO_RAW_PATH_CLOSE_FAILED}) {
        SCOPED_TRACE(state);
        client.state = state;
        b->path.state = state;
        out = {nullptr, (char*)refused.data(), (int32_t)refused.size()};
        vesocompathtxrxarg in = {nullptr, buffer, sizeof(buffer)};
        EXPECT_EQ(sendToRawCommunicationPath(&client, &out), -1);
        EXPECT_EQ(recvFromRawCommunicationPath(&b->path, &in), -1);
        EXPECT_EQ(recvMsgFromRawCommunicationPath(&b->path, &in), -1);
        EXPECT_EQ(client.state, state);
        EXPECT_EQ(b->path.state, state);
    }
    client.state = VESO_PATH_ACTIVE;
    b->path.state = VESO_PATH_OPEN;
    out = {nullptr, (char*)last.data(), (int32_t)last.size()};
    EXPECT_EQ(sendToRawCommunicationPath(&client, &out), (int)last.size());

    // Whole frames through the stream reader.
    for (const Bytes& expected : {first, last}) {
        vesocompathtxrxarg in = {nullptr, buffer, sizeof(buffer)};
        ASSERT_EQ(recvMsgFromRawCommunicationPath(&b->path, &in), (int)expected.size());
        EXPECT_EQ(in.length, (int)expected.size());
        EXPECT_EQ(Bytes(buffer, buffer + expected.size()), expected);
        EXPECT_EQ(b->path.state, VESO_PATH_ACTIVE);
    }
    // Plain bytes the other way.
    out = {nullptr, (char*)first.data(), (int32_t)first.size()};
    EXPECT_EQ(sendToRawCommunicationPath(&b->path, &out), (int)first.size());
    vesocompathtxrxarg in = {nullptr, buffer, (int32_t)first.size()};
    EXPECT_EQ(recvFromRawCommunicationPath(&client, &in), (int)first.size());
    EXPECT_EQ(in.length, (int)first.size());
    EXPECT_EQ(Bytes(buffer, buffer + first.size()), first);

    EXPECT_EQ(closeRawCommunicationPath(&client, nullptr), 0);
    EXPECT_EQ(client.state, VESO_PATH_CLOSED);
    EXPECT_EQ(client.identity.socket, -1);
    EXPECT_EQ(closeRawCommunicationPath(&client, nullptr), 0);
    EXPECT_EQ(destroyRawCommunicationPath(&client), 0);
}

// Every byte the peer gets from now on: it reads until the stream ends or
// nothing more has come for a while.
size_t drain(int fd)
{
    size_t total = 0;
    char chunk[4096];
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 300) > 0) {
        const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        total += (size_t)n;
    }
    return total;
}

// A board that does not read, small buffers and a short send time-out:
// the frames that fill the connection go whole, then a send times out.
// When it has written part of its frame, a later frame would start in the
// middle of that one at the board, so the path is broken and nothing more
// is written; when it has written nothing, the stream is whole and the
// path stays. Rounds are repeated until a send stopped part-way.
TEST_F(UnstartedPaths, ASendThatTimesOutPartWayBreaksThePath)
{
    const Bytes frame = dataFrame(0, counting(10000)).bytes();
    const int small = 4096;
    const timeval timeout = {0, 100000};
    bool partial = false;
    for (int round = 0; round < 5 && !partial; round++) {
        SCOPED_TRACE(round);
        // A small receive buffer before the connection keeps its window small.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)), 0);
        Peer board(fd, port);
        Board* b = nextBoard();
        ASSERT_NE(b, nullptr);
        const int sending = b->path.identity.socket;
        ASSERT_EQ(setsockopt(sending, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
        ASSERT_EQ(setsockopt(sending, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)), 0);

        vesocompathtxrxarg out = {nullptr, (char*)frame.data(), (int32_t)frame.size()};
        size_t whole = 0;
        while (whole < 1000 && sendToRawCommunicationPath(&b->path, &out) == (int)frame.size())
            whole++;
        ASSERT_LT(whole, 1000u) << "the connection never filled";
        const size_t received = drain(board.fd);
        ASSERT_GE(received, whole * frame.size());
        partial = received > whole * frame.size();
        if (partial) {
            EXPECT_EQ(b->path.state, VESO_PATH_BROKEN);
            EXPECT_EQ(sendToRawCommunicationPath(&b->path, &out), -1);
            EXPECT_EQ(drain(board.fd), 0u);
        } else {
            EXPECT_EQ(b->path.state, VESO_PATH_ACTIVE);
        }
        b->end();
    }
    EXPECT_TRUE(partial) << "no send stopped part-way through its frame";
}

// The processor time a thread has used.
double cpuSecondsOf(pthread_t thread)
{
    clockid_t clock;
    timespec used = {0, 0};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1.0;
    return (double)used.tv_sec + (double)used.tv_nsec / 1e9;
}

// A path's stop wakes its outgoing tunnel for good, so that the send
// thread leaves its wait. A path started later on the same tunnel (the
// linker's, kept for the next connection) must wait on it again rather than
// find it empty at once, over and over: its send thread's processor time is
// watched for two seconds (a spinning thread passes 50 ms well before,
// however busy the machine), and what is queued still goes out.
TEST_F(UnstartedPaths, APathStartedOnAWokenTunnelWaitsForItsMessages)
{
    veso_data_tunnel_initarg waits = {10240, 10240, 32, 32, 2, VESO_TUNNEL_WAIT, 0, 0};
    veso_data_tunnel tunnel;
    ASSERT_EQ(initCommunicationDataTunnel(&tunnel, &waits), 0);
    const Bytes frame = dataFrame(1, counting(12)).bytes();
    for (int connection = 0; connection < 2; connection++) {
        SCOPED_TRACE(connection);
        commu_path client;
        uint32_t address = kLoopback;
        ASSERT_EQ(setupTCPCommunicationPath(&client, &address, port), 0);
        ASSERT_EQ(openRawCommunicationPath(&client, nullptr), 0);
        Board* b = nextBoard();
        ASSERT_NE(b, nullptr);
        vesocompathrawlinkarg link = {&tunnel, &tunnel, 0};
        ASSERT_EQ(linkRawCommunicationPath(&client, &link), 0);
        ASSERT_EQ(startRawCommunicationPath(&client, nullptr), 0);

        const double before = cpuSecondsOf(client.sendThread);
        ASSERT_GE(before, 0.0);
        waitUntil([&] { return cpuSecondsOf(client.sendThread) - before > 0.05; }, 2.0);
        EXPECT_LT(cpuSecondsOf(client.sendThread) - before, 0.05);

        vesocompathtxrxarg put = {nullptr, (char*)frame.data(), (int32_t)frame.size()};
        ASSERT_EQ(tunnel.receive(&tunnel, 1, &put), (int)frame.size());
        Bytes buffer(VESOPHY_BUFFER_SIZE);
        vesocompathtxrxarg in = {nullptr, (char*)buffer.data(), (int32_t)buffer.size()};
        EXPECT_EQ(recvMsgFromRawCommunicationPath(&b->path, &in), (int)frame.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + in.length), frame);

        EXPECT_EQ(stopRawCommunicationPath(&client, nullptr), 0);
        EXPECT_EQ(closeRawCommunicationPath(&client, nullptr), 0);
        EXPECT_EQ(destroyRawCommunicationPath(&client), 0);
        b->end();
    }
    EXPECT_EQ(destroyCommunicationDataTunnel(&tunnel), 0);
}

// A peer that leaves. A plain read of nothing makes an open path active
// and an active one broken; the stream reader's first nothing already
// ends the path.
TEST_F(UnstartedPaths, APeerThatLeaves)
{
    struct Case {
        const char* what;
        bool wholeFrames, speaksFirst;
        std::vector<int32_t> states; // after each read of nothing
    };
    const Case cases[] = {
        {"plain read, silent peer", false, false, {VESO_PATH_ACTIVE, VESO_PATH_BROKEN}},
        {"plain read, after a frame", false, true, {VESO_PATH_BROKEN}},
        {"stream reader, silent peer", true, false, {VESO_PATH_BROKEN}},
        {"stream reader, after a frame", true, true, {VESO_PATH_BROKEN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto peer = std::make_unique<Peer>(port);
        Board* b = nextBoard();
        ASSERT_NE(b, nullptr);
        auto read = c.wholeFrames ? recvMsgFromRawCommunicationPath : recvFromRawCommunicationPath;
        char buffer[VESOPHY_BUFFER_SIZE];
        const Bytes frame = dataFrame(0, counting(8)).bytes();
        if (c.speaksFirst) {
            peer->write(frame);
            vesocompathtxrxarg in = {nullptr, buffer, (int32_t)frame.size()};
            EXPECT_EQ(read(&b->path, &in), (int)frame.size());
            EXPECT_EQ(b->path.state, VESO_PATH_ACTIVE);
        }
        peer.reset();
        for (int32_t state : c.states) {
            vesocompathtxrxarg in = {nullptr, buffer, sizeof(buffer)};
            EXPECT_EQ(read(&b->path, &in), 0);
            EXPECT_EQ(in.length, 0);
            EXPECT_EQ(b->path.state, state);
        }
        vesocompathtxrxarg in = {nullptr, buffer, sizeof(buffer)};
        EXPECT_EQ(read(&b->path, &in), -1);
        b->end();
    }
}

// What a close does by state and by what is left of the socket.
TEST_F(UnstartedPaths, ACloseByStateAndSocket)
{
    struct Case {
        const char* what;
        int32_t state;
        bool socketLeft, closeOperation;
        int rc;
        int32_t after;
    };
    const Case cases[] = {
        {"open", VESO_PATH_OPEN, true, true, 0, VESO_PATH_CLOSED},
        {"open, socket gone", VESO_PATH_OPEN, false, true, -1, VESO_RAW_PATH_CLOSE_FAILED},
        {"broken, socket gone", VESO_PATH_BROKEN, false, true, 0, VESO_PATH_CLOSED},
        {"closed", VESO_PATH_CLOSED, false, true, 0, VESO_PATH_CLOSED},
        {"closed, socket left", VESO_PATH_CLOSED, true, true, 0, VESO_PATH_CLOSED},
        {"no close operation", VESO_PATH_OPEN, true, false, -1, VESO_RAW_PATH_CLOSE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer(port);
        Board* b = nextBoard();
        ASSERT_NE(b, nullptr);
        b->path.state = c.state;
        if (!c.socketLeft)
            closeTCPPath(&b->path.identity, nullptr);
        commu_path_op close = b->path.close;
        if (!c.closeOperation)
            b->path.close = nullptr;
        EXPECT_EQ(closeRawCommunicationPath(&b->path, nullptr), c.rc);
        EXPECT_EQ(b->path.state, c.after);
        // Without threads a close releases the socket, also of a path closed already.
        EXPECT_EQ(b->path.identity.socket == -1, c.closeOperation);
        b->path.close = close;
        b->ended = true;
        EXPECT_EQ(destroyRawCommunicationPath(&b->path), 0);
        EXPECT_EQ(b->path.identity.socket, -1);
        destroyCommunicationDataTunnel(b->tunnel);
        std::free(b->tunnel);
        EXPECT_TRUE(peer.closedByFarEnd());
    }
}

// ---- the listening thread ----

// Without a task an accepted connection is closed; a stop that comes before
// the thread has looked at its flag still ends it; a port that cannot be
// listened on ends the thread with the error.
TEST(TCPServerCommunicationDaemon, AcceptsWithoutATaskStopsAtOnceAndReportsAFailedOpen)
{
    commu_path listening;
    const uint16_t port = freePort();
    uint32_t address = kLoopback;
    ASSERT_EQ(setupTCPServerCommunicationPath(&listening, &address, port), 0);
    vesotcpserverpair pair = {&listening, nullptr};
    pthread_t listener = 0;
    ASSERT_EQ(createVESOThread(&listener, runTCPServerCommunicationDaemon, &pair), 0);
    ASSERT_TRUE(waitUntil([&] { return stateOf(&listening) == VESO_PATH_OPEN; }));
    const int before = threadsOfProcess() - 1; // without the listening thread
    {
        Peer peer(port);
        EXPECT_TRUE(peer.closedByFarEnd());
    }
    EXPECT_EQ(stopRawCommunicationPath(&listening, nullptr), 0);
    EXPECT_EQ(joinVESOThread(listener, nullptr), 0);
    EXPECT_EQ(stateOf(&listening), VESO_PATH_CLOSED);
    EXPECT_EQ(destroyRawCommunicationPath(&listening), 0);

    ASSERT_EQ(setupTCPServerCommunicationPath(&listening, &address, port), 0);
    EXPECT_EQ(stopRawCommunicationPath(&listening, nullptr), 0);
    ASSERT_EQ(createVESOThread(&listener, runTCPServerCommunicationDaemon, &pair), 0);
    EXPECT_EQ(joinVESOThread(listener, nullptr), 0);
    EXPECT_EQ(destroyRawCommunicationPath(&listening), 0);

    // Port 0 cannot be listened on.
    uint32_t any = 0;
    ASSERT_EQ(setupTCPServerCommunicationPath(&listening, &any, 1), 0);
    listening.identity.localPort = 0;
    CapturedLog log = captureLog([&] {
        ASSERT_EQ(createVESOThread(&listener, runTCPServerCommunicationDaemon, &pair), 0);
        EXPECT_EQ(joinVESOThread(listener, nullptr), 0);
    });
    EXPECT_EQ(countOf(log.err, "Open TCPServer Communication Daemon path failed ..."), 1u);
    EXPECT_EQ(listening.identity.socket, -1);
    EXPECT_EQ(destroyRawCommunicationPath(&listening), 0);
    EXPECT_EQ(setupTCPServerCommunicationPath(&listening, &any, 0), -1);
    EXPECT_EQ(destroyRawCommunicationPath(&listening), 0);
    EXPECT_EQ(threadsOfProcessOnceAt(before), before);
}

} // namespace
