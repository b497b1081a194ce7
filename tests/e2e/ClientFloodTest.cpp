// One connection that floods the real Pelorin's client port with flow
// requests takes one application agent, not every one: each of its
// requests is confirmed with the one flow it has, the server writes the
// repetition down once, its threads do not multiply, and an instructor
// application that connects meanwhile is confirmed within a second.
#include "CaptureLog.h"
#include "LibraryClient.h"
#include "RunningServer.h"
#include "ThreadCount.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>

namespace {

using libraryclient::CSClient;
using libraryclient::kClientPort;
using libraryclient::LibraryClient;

// When the client library's connection became ready: its flow confirmed,
// its event subscription and list request answered.
struct ReadyAt : CSClient::CallbackIface {
    void connectionStateChanged(CSClient::State, CSClient::State now) override
    {
        if (now == CSClient::READY)
            at = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    std::atomic<std::chrono::steady_clock::rep> at{0};
};

struct ClientFlood : RunningServer {};

TEST_F(ClientFlood, TwoHundredFlowRequestsInOneWriteTakeOneAgentAndTheNextClientIsServed)
{
    constexpr size_t kRequests = 200; // more than the 128 agents the application service has
    const int threadsBefore = threadsOfProcess(server.child.pid());
    ASSERT_GT(threadsBefore, 0);

    WireClient flood;
    std::string error;
    ASSERT_TRUE(flood.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_TRUE(flood.sendFlowRequests(kRequests));
    flood.keepAlive();
    const std::vector<uint32_t> confirmed = flood.confirmedFlows(kRequests, 10);
    EXPECT_EQ(confirmed.size(), kRequests) << server.output();
    EXPECT_EQ(std::set<uint32_t>(confirmed.begin(), confirmed.end()).size(), 1u) << "confirms name several flows";

    LibraryClient library;
    ReadyAt ready;
    library.client.addCallbackInterface(&ready);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(library.ready()) << server.output();
    library.client.removeCallbackInterface(&ready);
    ASSERT_NE(ready.at.load(), 0) << server.output();
    const std::chrono::steady_clock::time_point readyAt{std::chrono::steady_clock::duration(ready.at.load())};
    const double seconds = std::chrono::duration<double>(readyAt - asked).count();
    EXPECT_LT(seconds, 1.0) << "the instructor was ready after " << seconds << " s";

    // The flood's path, tx/rx agent and agent, and the instructor's: a few
    // threads each, where an agent for every request made a hundred more.
    const int grown = threadsOfProcess(server.child.pid()) - threadsBefore;
    EXPECT_LT(grown, 20) << "the server's threads grew by " << grown;
    EXPECT_EQ(countOf(server.output(), "asked for its service again: answered with the flow it has"), 1u)
        << server.output();
}

} // namespace
