// Room for the real party on the client and peer ports of a real Pelorin:
// strangers that identify as other servers and hold every flow they may,
// loops of connections that open and end at once, and silent connections
// kept open by reopening each as soon as it is closed take nothing that
// an instructor application or a real peer server needs. Each real party
// is served within 2 s of connecting, in every try.
#include "CaptureLog.h"
#include "VESODataXBarAdmission.h"
#include "RunningServer.h"
#include "Strangers.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace strangers;

constexpr double kServedWithin = 2.0; // seconds from connecting
constexpr int kTries = 3;

// An instructor application asking for its flow: whether the confirm came in time.
bool clientServed()
{
    WireClient client;
    std::string error;
    return client.connect("127.0.0.1", kClientPort, error) && client.requestFlow(kServedWithin).size() >= 5;
}

struct Admission : RunningServer {};

TEST_F(Admission, SixteenStrangerIdentitiesHoldingTheirFlowsLeaveAClientItsAgent)
{
    constexpr int kStrangers = 16;
    constexpr int kFlowsEach = 32; // the bound of one connection
    std::vector<std::unique_ptr<Peer>> strangers;
    for (int i = 0; i < kStrangers; i++) {
        const uint32_t id = (uint32_t)(i + 2) << 16;
        auto peer = identifiedPeer(kPeerPort, id, 5);
        ASSERT_NE(peer, nullptr) << "stranger " << i << "\n" << server.output();
        Bytes requests;
        for (int f = 0; f < kFlowsEach; f++) {
            const Bytes one = peerFlowRequest(id, (uint32_t)f + 1, 3);
            requests.insert(requests.end(), one.begin(), one.end());
        }
        peer->write(requests);
        strangers.push_back(std::move(peer));
    }
    size_t confirmed = 0;
    const auto asked = Clock::now();
    for (auto& peer : strangers)
        confirmed += flowConfirms(*peer, kFlowsEach, std::max(0.1, 3 - phytest::secondsSince(asked)));
    // Strangers are served as peers are, up to what peers may hold together.
    EXPECT_EQ(confirmed, (size_t)DATAXBAR_PEER_FLOWS) << server.output();
    for (int t = 0; t < kTries; t++)
        EXPECT_TRUE(clientServed()) << "try " << t << "\n" << server.output();
}

// At most 32 connections to the peer port wait to identify: each one
// beyond closes the oldest at once, long before its 5 seconds to identify
// run out, and the newer ones stay.
TEST_F(Admission, UnidentifiedPeerConnectionsPastTheirBoundCloseTheOldest)
{
    constexpr int kBound = 32, kMore = 8;
    std::vector<std::unique_ptr<Peer>> silent;
    const auto start = Clock::now();
    for (int i = 0; i < kBound + kMore; i++)
        silent.push_back(std::make_unique<Peer>(kPeerPort));
    ASSERT_LT(phytest::secondsSince(start), 2.5) << "the connections took too long to make the point";
    for (int i = 0; i < kMore; i++)
        EXPECT_TRUE(silent[i]->closedByFarEnd(std::max(0.1, 4 - phytest::secondsSince(start)))) << "connection " << i;
    ASSERT_LT(phytest::secondsSince(start), 4.5);
    for (int i = kMore; i < kBound + kMore; i++) {
        char byte;
        const ssize_t n = recv(silent[i]->fd, &byte, 1, MSG_DONTWAIT);
        EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "connection " << i << " ended";
    }
}

// A real peer identifies at once, and its identified connection stays, in
// every try of its while four threads open and end connections to the peer
// port as fast as they can (each a premature path whose id is soon handed
// out again), and while 32 others hold the port without a word, each
// reopened as soon as the server closes it.
TEST_F(Admission, ARealPeerIsIdentifiedWhileLoopsAndSilentConnectionsHoldThePeerPort)
{
    ConnectionLoops loops(kPeerPort, 20000, 60);
    ConnectionLoops silent(kPeerPort, 20000, 60, holdSilently, false, 32);
    // Until the loops are past the 550 path ids the server hands out fresh
    // (from then on each new connection takes the id of one that ended a
    // moment ago), or have run for a while: a server they slow down may
    // never let them get so far.
    ASSERT_TRUE(phytest::waitUntil([&] { return silent.made() > 32; }, 10)) << server.output();
    phytest::waitUntil([&] { return loops.made() > 700; }, 20);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int t = 0; t < kTries; t++) {
        auto peer = identifiedPeer(kPeerPort, (uint32_t)(0x40 + t) << 16, kServedWithin);
        EXPECT_NE(peer, nullptr) << "try " << t << "\n" << server.output();
        if (peer != nullptr)
            peers.push_back(std::move(peer));
    }
    // Past the time an unidentified connection is given, the peers' stay.
    for (auto& peer : peers)
        EXPECT_FALSE(peer->closedByFarEnd(peer == peers.front() ? 6 : 0.1)) << server.output();
    loops.stop();
    silent.stop();
}

// Strangers that keep 300 connections to the client port open without a
// word, each reopened as soon as the server closes it, would hold every
// one of its 255 sub ids: the oldest of them gives its place to each new
// connection, and a real client is confirmed within 2 s of connecting in
// every try.
TEST_F(Admission, AClientIsConfirmedWhileSilentConnectionsKeepTheClientPortFull)
{
    constexpr int kSilent = 300; // more than the server has sub ids
    ConnectionLoops silent(kClientPort, 200000, 60, holdSilently, false, kSilent, true);
    // Until each has been closed and reopened once, on average.
    ASSERT_TRUE(phytest::waitUntil([&] { return silent.made() > 2 * kSilent; }, 20)) << server.output();
    for (int t = 0; t < 5; t++)
        EXPECT_TRUE(clientServed()) << "try " << t << " after " << silent.made() << " connections\n"
                                    << server.output();
    silent.stop();
}

// The records of a connection's life are written at most once a second
// each, with the count left out: loops of four threads that open and end
// connections on each port, in each way, grow the log by at most 1 kB a
// second.
TEST_F(Admission, ConnectionLoopsOnEveryPortGrowTheLogByAtMostAKilobyteASecond)
{
    ASSERT_TRUE(phytest::waitUntil([&] { return server.output().find("TCP server bound to 0.0.0.0:55580\n") !=
                                                std::string::npos; }, 20))
        << server.output();
    auto badBytes = [](int fd) {
        const unsigned char bytes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        (void)!write(fd, bytes, sizeof(bytes));
    };
    struct Way {
        const char* what;
        std::function<void(int)> act;
        bool abortive;
    };
    const Way ways[] = {
        {"connect and close", nullptr, false}, {"16 bad bytes", badBytes, false}, {"reset", nullptr, true}};
    constexpr double kSeconds = 3;
    constexpr double kBytesPerSecond = 1024;
    for (uint16_t port : {kClientPort, kPeerPort, kBoardPort})
        for (const Way& way : ways) {
            SCOPED_TRACE(std::to_string(port) + ": " + way.what);
            const size_t before = server.output().size();
            const auto start = Clock::now();
            ConnectionLoops loops(port, 20000, kSeconds, way.act, way.abortive);
            loops.join();
            // What the server writes of the last connections comes a moment later.
            const std::string after = server.output();
            const double seconds = phytest::secondsSince(start);
            const double rate = (double)(after.size() - before) / seconds;
            EXPECT_GT(loops.made(), 100);
            EXPECT_LE(rate, kBytesPerSecond) << loops.made() << " connections in " << seconds << " s\n"
                                             << after.substr(before);
        }
}

} // namespace
