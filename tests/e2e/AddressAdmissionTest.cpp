// Fair shares by remote address on the client and peer ports of a real
// Pelorin: strangers on one host (127.0.0.1) that hold every place of a
// kind, or turn the places over as fast as they are closed, never shut out
// a real party on another host (127.0.0.2). Each real party is served
// within a second of its request, in each of 5 tries, and keeps its place
// past the time a silent connection is given; the bounds hold
// exactly, and each place given to another host is written down with both
// addresses.
#include "RunningServer.h"
#include "Strangers.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace strangers;

constexpr double kServedWithin = 1.0; // seconds from the request
constexpr int kTries = 5;
const std::string kStranger = "127.0.0.1";
const std::string kOther = "127.0.0.2";

// A client from the other host that asks for its flow `delay` seconds
// after connecting: whether the confirm came within a second of asking.
bool otherHostsClientServed(double delay, std::unique_ptr<WireClient>* keep = nullptr)
{
    auto client = std::make_unique<WireClient>();
    std::string error;
    if (!client->connect("127.0.0.1", kClientPort, error, kOther))
        return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    const bool served = client->requestFlow(kServedWithin).size() >= 5;
    if (keep != nullptr)
        *keep = std::move(client);
    return served;
}

// Whether the connection is still open: nothing to read and no end.
bool stillOpen(const phytest::Peer& peer)
{
    char byte;
    const ssize_t n = recv(peer.fd, &byte, 1, MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Waits until the server's log holds the text.
bool logged(PelorinServer& server, const std::string& text, double seconds = 3)
{
    return phytest::waitUntil([&] { return server.output().find(text) != std::string::npos; }, seconds);
}

struct AddressAdmission : RunningServer {};

// Each port's places for connections that have not spoken yet hold exactly
// their bound: the one-host newcomers beyond it take the places of their
// own host's oldest; then a newcomer from another host takes the place of
// the oldest of the host holding them all, and both addresses are written.
TEST_F(AddressAdmission, SilentPlacesHoldTheirBoundAndAnotherHostTakesTheOldestOfTheHostHoldingMost)
{
    struct Kind {
        uint16_t port;
        int bound;
        std::string given;
    };
    const Kind kinds[] = {
        {kClientPort, 64,
         "Client port 55557: a connection of 127.0.0.2 took the place of a connection of 127.0.0.1 that had not "
         "asked for its flow (127.0.0.1 held 64 of the 64 places of connections that have not asked for their "
         "flow)"},
        {kPeerPort, 32,
         "Peer port 55560: a connection of 127.0.0.2 took the place of a connection of 127.0.0.1 that had not "
         "identified (127.0.0.1 held 32 of the 32 places of connections that have not identified)"},
    };
    constexpr int kMore = 8;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.port);
        std::vector<std::unique_ptr<phytest::Peer>> silent;
        const auto start = Clock::now();
        for (int i = 0; i < kind.bound + kMore; i++)
            silent.push_back(std::make_unique<phytest::Peer>(kind.port, kStrangerHost));
        // Long before the 5 seconds a silent connection is given.
        ASSERT_LT(phytest::secondsSince(start), 2.5) << "the connections took too long to make the point";
        for (int i = 0; i < kMore; i++)
            EXPECT_TRUE(silent[i]->closedByFarEnd(std::max(0.1, 3 - phytest::secondsSince(start)))) << i;
        phytest::Peer other(kind.port, kOtherHost);
        EXPECT_TRUE(silent[kMore]->closedByFarEnd(1)) << "the oldest left of the host holding every place";
        ASSERT_LT(phytest::secondsSince(start), 4.5);
        for (int i = kMore + 1; i < kind.bound + kMore; i++)
            EXPECT_TRUE(stillOpen(*silent[i])) << "connection " << i << " ended";
        EXPECT_TRUE(stillOpen(other));
        EXPECT_TRUE(logged(server, kind.given)) << server.output();
    }
}

// One host keeps 65 silent connections to the client port, reopening each
// as soon as the server closes it: a client of another host that asks for
// its flow half a second, or three seconds, after connecting is served.
TEST_F(AddressAdmission, AClientOfAnotherHostIsServedWhileSixtyFiveSilentConnectionsChurn)
{
    ConnectionLoops churn(kClientPort, 200000, 90, holdSilently, false, 65);
    ASSERT_TRUE(phytest::waitUntil([&] { return churn.made() > 2 * 65; }, 20)) << server.output();
    std::vector<std::unique_ptr<WireClient>> served;
    for (double delay : {0.5, 3.0})
        for (int t = 0; t < kTries; t++) {
            std::unique_ptr<WireClient> kept;
            EXPECT_TRUE(otherHostsClientServed(delay, &kept)) << "asked after " << delay << " s, try " << t
                                                              << " after " << churn.made() << " connections\n"
                                                              << server.output();
            served.push_back(std::move(kept));
        }
    // Past the time a silent connection is given, the served clients stay.
    EXPECT_FALSE(served.back()->endedByServer(6)) << server.output();
    for (auto& client : served)
        EXPECT_FALSE(client->endedByServer(0.05)) << server.output();
    churn.stop();
}

// One host keeps 33 silent connections to the peer port: a peer of another
// host that identifies a third of a second after connecting is confirmed.
TEST_F(AddressAdmission, APeerOfAnotherHostIsIdentifiedWhileThirtyThreeSilentConnectionsChurn)
{
    ConnectionLoops churn(kPeerPort, 200000, 90, holdSilently, false, 33);
    ASSERT_TRUE(phytest::waitUntil([&] { return churn.made() > 2 * 33; }, 20)) << server.output();
    std::vector<std::unique_ptr<phytest::Peer>> peers;
    for (int t = 0; t < kTries; t++) {
        auto peer = std::make_unique<phytest::Peer>(kPeerPort, kOtherHost);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer->write(identityFrame(DATAXBAR_IDENTITY, (uint32_t)(0x40 + t) << 16));
        EXPECT_EQ(peer->read(36, kServedWithin), identityFrame(DATAXBAR_IDENTITY_CONFIRM, kServer))
            << "try " << t << "\n"
            << server.output();
        peers.push_back(std::move(peer));
    }
    // Past the time an unidentified connection is given, the peers' stay.
    EXPECT_FALSE(peers.back()->closedByFarEnd(6)) << server.output();
    for (auto& peer : peers)
        EXPECT_FALSE(peer->closedByFarEnd(0.05)) << server.output();
    churn.stop();
}

// 130 clients of one host ask for their flows: exactly 128 are served, the
// application service's agents. A client of another host is then served in
// each try, each taking the place of the oldest served client of the host
// holding the most, which is taken apart; a further client of that host is
// refused, and both are written down.
TEST_F(AddressAdmission, AClientOfAnotherHostIsServedWhileOneHostHoldsEveryServedPlace)
{
    constexpr int kStrangers = 130, kAgents = 128;
    std::vector<std::unique_ptr<WireClient>> strangers;
    int served = 0;
    for (int i = 0; i < kStrangers; i++) {
        auto client = std::make_unique<WireClient>();
        std::string error;
        ASSERT_TRUE(client->connect("127.0.0.1", kClientPort, error, kStranger)) << error;
        served += client->requestFlow(i < kAgents ? 5 : 1).size() >= 5 ? 1 : 0;
        strangers.push_back(std::move(client));
    }
    EXPECT_EQ(served, kAgents) << server.output();
    EXPECT_TRUE(logged(server, "Client port 55557: all 128 places of served clients are taken; a client of "
                               "127.0.0.1 is refused"))
        << server.output();
    std::vector<std::unique_ptr<WireClient>> others;
    for (int t = 0; t < kTries; t++) {
        std::unique_ptr<WireClient> kept;
        EXPECT_TRUE(otherHostsClientServed(0, &kept)) << "try " << t << "\n" << server.output();
        others.push_back(std::move(kept));
        // The oldest served stranger left gave its place.
        EXPECT_TRUE(strangers[t]->endedByServer(2)) << "try " << t;
    }
    EXPECT_FALSE(strangers[kTries]->endedByServer(0.2)) << "a younger stranger lost its place";
    EXPECT_TRUE(logged(server, "Client port 55557: a client of 127.0.0.2 took the place of a served client of "
                               "127.0.0.1 (127.0.0.1 held 128 of the 128 places of served clients)"))
        << server.output();
}

// Strangers of one host that claim 16 identities and ask 32 flows each
// hold exactly the 32 flows peers may ask for together. A peer of another
// host then identifies and is confirmed its flow within a second, the
// stranger whose flow is the oldest being told of its removal.
TEST_F(AddressAdmission, PeersHoldTheirFlowsTogetherAndAPeerOfAnotherHostGetsOne)
{
    constexpr int kStrangers = 16, kFlowsEach = 32;
    std::vector<std::unique_ptr<phytest::Peer>> strangers;
    size_t confirmed = 0;
    for (int i = 0; i < kStrangers; i++) {
        const uint32_t id = (uint32_t)(i + 2) << 16;
        auto peer = std::make_unique<phytest::Peer>(kPeerPort, kStrangerHost);
        peer->write(identityFrame(DATAXBAR_IDENTITY, id));
        ASSERT_EQ(peer->read(36, 5), identityFrame(DATAXBAR_IDENTITY_CONFIRM, kServer)) << server.output();
        Bytes requests;
        for (int f = 0; f < kFlowsEach; f++) {
            const Bytes one = peerFlowRequest(id, (uint32_t)f + 1, 3);
            requests.insert(requests.end(), one.begin(), one.end());
        }
        peer->write(requests);
        // One at a time, so that the first stranger's flows are the oldest.
        confirmed += flowConfirms(*peer, kFlowsEach, i == 0 ? 3 : 0.5);
        strangers.push_back(std::move(peer));
    }
    EXPECT_EQ(confirmed, 32u) << server.output();

    const uint32_t real = 0x50 << 16;
    phytest::Peer peer(kPeerPort, kOtherHost);
    peer.write(identityFrame(DATAXBAR_IDENTITY, real));
    ASSERT_EQ(peer.read(36, 5), identityFrame(DATAXBAR_IDENTITY_CONFIRM, kServer)) << server.output();
    peer.write(peerFlowRequest(real, 1, 3));
    EXPECT_EQ(flowConfirms(peer, 1, kServedWithin), 1u) << server.output();
    // The removal (kind 2) of the first stranger's first flow.
    bool removed = false;
    const auto start = Clock::now();
    while (!removed && phytest::secondsSince(start) < 2) {
        const Bytes header = strangers[0]->read(16, 2 - phytest::secondsSince(start));
        if (header.size() < 16)
            break;
        const uint32_t total = phytest::bigEndianWord(header, 0);
        const Bytes rest = strangers[0]->read(total - 16, 1);
        removed = phytest::bigEndianWord(header, 8) == DATAXBAR_FRAME_FLOW_CONTROL && rest.size() >= 20 &&
                  phytest::bigEndianWord(rest, 16) == 2u && phytest::bigEndianWord(rest, 32) == 1u;
    }
    EXPECT_TRUE(removed) << server.output();
    EXPECT_TRUE(logged(server, "Peer port 55560: a flow request of node 0x500000 of 127.0.0.2 took the place of a "
                               "flow of 127.0.0.1 that a peer had asked for (127.0.0.1 held 32 of the 32 flows that "
                               "peers may ask for)"))
        << server.output();
}

} // namespace
