// Room for the real board on the board port of a real Pelorin: sockets
// that hold every agent and are opened again as soon as they are closed,
// and connections that send frames that are no valid board message, take
// no agent a real board needs; boards of one host that have all spoken
// hold no place a board of another host needs, the fair share by remote
// address deciding; a quiet board (one that only listens, one that waits
// for the reset to go to 0 before it speaks, one whose first message is
// an event) stays served while there is room; and boards of several hosts
// connecting together each leave their record.
#include "CaptureLog.h"
#include "EngineServerFixture.h"
#include "Strangers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace engineserver;

constexpr double kServedWithin = 2.0; // seconds from connecting
constexpr int kTries = 3;
constexpr int kAgents = 32;

// A board gets the reply to the version it asks for on connecting: served.
bool boardServed()
{
    BoardClient board(kBoardPort);
    BoardMessage version;
    return board.nextCommand(VESO_SIM_CMD_VERSION_REPLY, &version, 0, kServedWithin);
}

// A simulation-protocol message built by hand: the 12-byte header in
// network order (protocol, sub-protocol, no command, the length, no next
// sub-protocol, the code), then big-endian words.
std::vector<char> handMessage(uint8_t protocol, uint8_t subProtocol, uint16_t code, const std::vector<uint32_t>& words)
{
    Bytes b = {protocol, subProtocol, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0x7F, (uint8_t)(code >> 8), (uint8_t)code};
    for (uint32_t w : words)
        appendWord(b, w);
    const uint32_t length = (uint32_t)b.size();
    for (int i = 0; i < 4; i++)
        b[4 + i] = (uint8_t)(length >> (24 - 8 * i));
    return std::vector<char>(b.begin(), b.end());
}

struct BoardAdmission : EngineServer {
    void SetUp() override
    {
        EngineServer::SetUp();
        if (setUpFailed())
            return;
        start({});
        ASSERT_TRUE(boardDaemonListening()) << server.output();
    }
};

TEST_F(BoardAdmission, SocketsReopenedAsSoonAsClosedLeaveARealBoardItsAgent)
{
    strangers::ConnectionLoops held(
        kBoardPort, 20000, 60,
        [](int fd) {
            Peer socket(fd, 0);
            socket.closedByFarEnd(10);
            socket.fd = -1;
        },
        false, kAgents);
    ASSERT_TRUE(waitUntil([&] { return held.made() >= kAgents; }, 10)) << server.output();
    for (int t = 0; t < kTries; t++)
        EXPECT_TRUE(boardServed()) << "try " << t << "\n" << server.output();
}

// Frames that are not valid board messages: another protocol's, an
// unknown command, a version request that does not decode, an unknown
// sub-protocol, an event of the wrong size. None keeps a connection's place.
TEST_F(BoardAdmission, ConnectionsSendingNoValidBoardMessageLeaveARealBoardItsAgent)
{
    const std::vector<std::vector<char>> notValid = {
        handMessage(1, 2, VESO_SIM_CMD_VERSION, {0, 0}),
        handMessage(4, VESO_SIM_SUBPROTOCOL_DATA, 0x07, {0, 0}),
        handMessage(4, VESO_SIM_SUBPROTOCOL_DATA, VESO_SIM_CMD_VERSION, {0, 0, 0}),
        handMessage(4, 9, 0x01, {0, 0}),
        handMessage(4, VESO_SIM_SUBPROTOCOL_EVENT, 0x03, {0x7FFFFFFF, 0x7FFFFFFF}),
    };
    std::vector<std::unique_ptr<BoardClient>> senders;
    for (int i = 0; i < kAgents; i++) {
        senders.push_back(std::make_unique<BoardClient>(kBoardPort, false));
        BoardMessage reset;
        ASSERT_TRUE(senders.back()->nextCommand(VESO_SIM_CMD_UPDATE, &reset)) << i << "\n" << server.output();
    }
    std::atomic<bool> stop{false};
    std::atomic<size_t> rounds{0};
    std::thread sending([&] {
        for (size_t round = 0; !stop.load() && round < 60; round++, rounds++) {
            for (size_t i = 0; i < senders.size(); i++) {
                const std::vector<char>& m = notValid[(i + round) % notValid.size()];
                senders[i]->sendRaw(m.data(), (int)m.size(), 0);
            }
            for (int tick = 0; tick < 10 && !stop.load(); tick++)
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // once a second
        }
    });
    // Each has sent every kind of frame once before the board comes.
    EXPECT_TRUE(waitUntil([&] { return rounds.load() >= notValid.size(); }, 10));
    for (int t = 0; t < kTries; t++)
        EXPECT_TRUE(boardServed()) << "try " << t << "\n" << server.output();
    stop.store(true);
    sending.join();
}

// Three quiet boards on a server with room stay served past a minute: each
// still gets the reset every second and its connection stays.
TEST_F(BoardAdmission, QuietBoardsStayServedWhileThereIsRoom)
{
    BoardClient listener(kBoardPort, false);
    BoardClient waiter(kBoardPort, false);
    BoardClient eventFirst(kBoardPort, false);
    Bytes event;
    for (uint32_t w : {0x7FFFFFFFu, 0x7FFFFFFFu, 1u})
        appendHostWord(event, w);
    const std::vector<char> compression =
        simMessage(&eventFirst.tree.root, VESO_SIM_SUBPROTOCOL_EVENT, 0x03, event, (int)event.size(), 0);
    eventFirst.sendRaw(compression.data(), (int)compression.size(), 0);
    // The waiter asks the version once the reset goes to 0: never, with no
    // patient running.
    auto resetIsZero = [](const BoardMessage& m) {
        if (m.command != VESO_SIM_CMD_UPDATE)
            return false;
        for (const UpdateRow& r : updateRows(m))
            if (r.id == 0 && r.value == 0)
                return true;
        return false;
    };
    const auto start = Clock::now();
    BoardMessage m;
    while (secondsSince(start) < 61) {
        if (waiter.next(resetIsZero, &m, 0, 1))
            break;
    }
    EXPECT_GE(secondsSince(start), 61.0) << "the reset went to 0 with no patient running";
    for (BoardClient* board : {&listener, &waiter, &eventFirst}) {
        const size_t now = board->count();
        EXPECT_GE(now, 55u) << server.output();
        EXPECT_TRUE(board->nextCommand(VESO_SIM_CMD_UPDATE, &m, now, 2)) << server.output();
    }
}

// 32 boards of one host, each of which asked for the version and got it,
// hold every place, and each is opened again as soon as the server closes
// it. A board of another host is served within 1 s of its request in each
// try, the host holding the most giving up its oldest place though its
// boards have spoken, and the places taken stay with the other host's
// boards while the strangers come back.
TEST_F(BoardAdmission, AnotherHostsBoardIsServedWhileSpokenBoardsOfOneHostHoldEveryPlace)
{
    constexpr int kOtherTries = 5;
    constexpr double kRepliedWithin = 1.0; // seconds from the version request
    std::atomic<bool> stop{false};
    std::atomic<int> spoken{0}, reopened{0};
    std::vector<std::thread> holders;
    for (int i = 0; i < kAgents; i++)
        holders.emplace_back([&] {
            const auto start = Clock::now();
            for (int n = 0; n < 100 && !stop.load() && secondsSince(start) < 60; n++) {
                BoardClient stranger(kBoardPort, true, strangers::kStrangerHost);
                reopened += n > 0 ? 1 : 0;
                BoardMessage reply;
                if (n == 0 && stranger.nextCommand(VESO_SIM_CMD_VERSION_REPLY, &reply))
                    spoken++;
                // Held until the server closes it (5 s a look).
                while (!stop.load() && !stranger.closedByServer()) {
                }
            }
        });
    // However the test ends, the strangers stop and are joined.
    struct Joined {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joined()
        {
            stop.store(true);
            for (std::thread& t : threads)
                t.join();
        }
    } joined{stop, holders};
    ASSERT_TRUE(waitUntil([&] { return spoken.load() == kAgents; }, 20)) << spoken.load() << "\n" << server.output();
    std::vector<std::unique_ptr<BoardClient>> others;
    for (int t = 0; t < kOtherTries; t++) {
        others.push_back(std::make_unique<BoardClient>(kBoardPort, true, strangers::kOtherHost));
        BoardMessage version;
        EXPECT_TRUE(others.back()->nextCommand(VESO_SIM_CMD_VERSION_REPLY, &version, 0, kRepliedWithin))
            << "try " << t << "\n" << server.output();
    }
    // The strangers that gave their places have come back; the other
    // host's boards keep theirs.
    EXPECT_TRUE(waitUntil([&] { return reopened.load() >= kOtherTries; }, 10)) << server.output();
    std::vector<size_t> seen;
    for (auto& other : others)
        seen.push_back(other->count());
    for (size_t i = 0; i < others.size(); i++) {
        BoardMessage reset;
        EXPECT_TRUE(others[i]->nextCommand(VESO_SIM_CMD_UPDATE, &reset, seen[i], 3)) << i << "\n" << server.output();
    }
}

// The bound, exact: with 32 boards of one host that have all spoken, a
// 33rd of that host is refused, and the record says so naming the host; a
// board of another host takes the place of the oldest of the 32, the
// record naming both hosts, and the 31 others stay served.
TEST_F(BoardAdmission, AThirtyThirdBoardOfASpokenHostIsRefusedAndAnotherHostsTakesItsOldestPlace)
{
    std::vector<std::unique_ptr<BoardClient>> held;
    for (int i = 0; i < kAgents; i++) {
        held.push_back(std::make_unique<BoardClient>(kBoardPort, true, strangers::kStrangerHost));
        BoardMessage version;
        ASSERT_TRUE(held.back()->nextCommand(VESO_SIM_CMD_VERSION_REPLY, &version)) << i << "\n" << server.output();
    }
    BoardClient refused(kBoardPort, true, strangers::kStrangerHost);
    EXPECT_TRUE(refused.closedByServer()) << server.output();
    const std::string refusal = "|Board port 55580: all 32 places of boards are taken; a board of 127.0.0.1 is refused\n";
    EXPECT_TRUE(waitUntil([&] { return has(server.output(), refusal); }, 5)) << server.output();

    BoardClient other(kBoardPort, true, strangers::kOtherHost);
    BoardMessage version;
    EXPECT_TRUE(other.nextCommand(VESO_SIM_CMD_VERSION_REPLY, &version, 0, 1.0)) << server.output();
    EXPECT_TRUE(held.front()->closedByServer()) << server.output();
    std::vector<size_t> seen;
    for (auto& board : held)
        seen.push_back(board->count());
    for (int i = 1; i < kAgents; i++) {
        BoardMessage reset;
        EXPECT_TRUE(held[i]->nextCommand(VESO_SIM_CMD_UPDATE, &reset, seen[i], 3)) << i << "\n" << server.output();
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            return has(server.output(), "|Board port 55580: a board of 127.0.0.2 took the place of a board of "
                                        "127.0.0.1 (127.0.0.1 held 32 of the 32 places of boards)\n");
        },
        5))
        << server.output();
}

// Eight boards of eight hosts that power on within a second each leave
// their "connected" record, one for each host.
TEST_F(BoardAdmission, EightBoardsOfEightHostsConnectingTogetherEachLeaveTheirConnectedRecord)
{
    constexpr uint32_t kFirst = 0x7F00000B, kLast = 0x7F000012; // 127.0.0.11 .. 127.0.0.18
    std::vector<std::unique_ptr<BoardClient>> boards;
    const auto start = Clock::now();
    for (uint32_t host = kFirst; host <= kLast; host++)
        boards.push_back(std::make_unique<BoardClient>(kBoardPort, false, host));
    ASSERT_LT(secondsSince(start), 1.0);
    for (auto& board : boards) {
        BoardMessage reset;
        ASSERT_TRUE(board->nextCommand(VESO_SIM_CMD_UPDATE, &reset)) << server.output();
    }
    auto connected = [](uint32_t host) {
        return "|Hardware board connected from 127.0.0." + std::to_string(host & 0xFF) + ":";
    };
    waitUntil(
        [&] {
            const std::string out = server.output();
            for (uint32_t host = kFirst; host <= kLast; host++)
                if (!has(out, connected(host)))
                    return false;
            return true;
        },
        5);
    const std::string out = server.output();
    for (uint32_t host = kFirst; host <= kLast; host++)
        EXPECT_EQ(countOf(out, connected(host)), 1u) << connected(host) << "\n" << out;
}

} // namespace
