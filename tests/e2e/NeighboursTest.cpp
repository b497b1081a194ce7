// Two real Pelorin processes in one private network namespace, on
// 127.0.0.2 and 127.0.0.3 with the same multicast group, find each other:
// within a few announcement periods each cross bar's node list, which it
// sends on the group every 5 seconds once it knows a neighbour, names the
// other, and both directories announce themselves on the group's
// announcement port, from which each learns the other. The test listens on
// the group as one more member and reads the cross bars' announcements
// with the cross bar's own frame decoder.
#include "GroupMember.h"
#include "PelorinProcess.h"
#include "PrivateNetwork.h"
#include "VESOCommunicationPath.h"
#include "VESODataXBarNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

constexpr uint16_t kGroupPort = 55558;  // the cross bars' signalling daemons
constexpr uint16_t kAnnouncePort = 55590; // the directories' announcements

// Reads the group's routing announcements until every server named in
// wanted has sent a node list naming every other one, or the time passes;
// what each sender's node lists named.
std::map<int32_t, std::set<int32_t>> nodeLists(int fd, const std::set<int32_t>& wanted, double seconds)
{
    std::map<int32_t, std::set<int32_t>> named;
    auto done = [&] {
        for (int32_t server : wanted)
            for (int32_t other : wanted)
                if (other != server && named[server].count(other) == 0)
                    return false;
        return true;
    };
    if (done())
        return named;
    readRoutingAnnouncements(fd, seconds, [&](const char* body, int length) {
        int32_t sender;
        std::set<int32_t> ids;
        if (!decodeNodeList(body, length, sender, ids))
            return false;
        named[sender].insert(ids.begin(), ids.end());
        return done();
    });
    return named;
}

// The last byte of each 127.0.0.x address that sends to the port within
// the time given, until every one of wanted has.
std::set<uint8_t> senders(int fd, const std::set<uint8_t>& wanted, double seconds)
{
    std::set<uint8_t> heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    char buffer[16384];
    while (heard != wanted) {
        const long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, (int)left) <= 0)
            break;
        sockaddr_in from = {};
        socklen_t size = sizeof(from);
        if (recvfrom(fd, buffer, sizeof(buffer), 0, (sockaddr*)&from, &size) > 0 && wanted.count(ntohl(from.sin_addr.s_addr) & 0xFF))
            heard.insert(ntohl(from.sin_addr.s_addr) & 0xFF);
    }
    return heard;
}

TEST(TwoServers, FindEachOtherAsNeighboursWithinAFewAnnouncementPeriods)
{
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    std::string error;
    ASSERT_TRUE(enterPrivateNetwork(error)) << error;
    TestCluster cluster;
    ASSERT_TRUE(loadPrivateNetworkCluster(cluster, error)) << error;
    const int group = joinGroup(kGroupPort, error);
    ASSERT_GE(group, 0) << error;
    const int announcements = joinGroup(kAnnouncePort, error);
    ASSERT_GE(announcements, 0) << error;

    PelorinServer first, second;
    ASSERT_TRUE(first.launch(cluster, "127.0.0.2", {"-nocolour", "-csid", "2"}));
    ASSERT_TRUE(second.launch(cluster, "127.0.0.3", {"-nocolour", "-csid", "3"}));
    ASSERT_TRUE(first.waitRunning()) << first.output();
    ASSERT_TRUE(second.waitRunning()) << second.output();

    // Self-claims every 2 s, node lists every 5 s: a few periods.
    std::map<int32_t, std::set<int32_t>> named = nodeLists(group, {2 << 16, 3 << 16}, 20);
    EXPECT_EQ(named[2 << 16].count(3 << 16), 1u) << first.output();
    EXPECT_EQ(named[3 << 16].count(2 << 16), 1u) << second.output();
    EXPECT_EQ(senders(announcements, {2, 3}, 10), (std::set<uint8_t>{2, 3}));
    close(group);
    close(announcements);
    first.stop();
    second.stop();
}

} // namespace
