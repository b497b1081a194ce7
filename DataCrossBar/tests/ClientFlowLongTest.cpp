// A client's flow with the default figures of the flow-control agent: it
// is kept by alive messages every 3 seconds and deleted 35 to 40 seconds
// after it fell silent. Labelled long, so that a quick run may leave it out.
#include "ClientFlowSupport.h"

namespace {

using namespace clientflowtest;

struct ClientFlowLongTest : ClientFlowFixture {
    void SetUp() override { start(kDataXBarFlowControlTiming); }
};

TEST_F(ClientFlowLongTest, SilentFlowIsDeletedInTheEighthAgeingCycle)
{
    Client c(clientPort);
    const int flow = negotiate(c);
    ASSERT_GE(flow, 0);
    // Alive messages every 3 s, as a client library sends them.
    Clock::time_point silent = Clock::now();
    for (int i = 0; i < 3; i++) {
        ASSERT_FALSE(waitUntil([&] { return !flowExists(flow); }, 3.0));
        c.alive();
        silent = Clock::now();
    }
    ASSERT_TRUE(waitUntil([&] { return !flowExists(flow); }, 45.0));
    const double gone = secondsSince(silent);
    EXPECT_GE(gone, 34.5);
    EXPECT_LE(gone, 41.0);
    EXPECT_TRUE(c.closedByFarEnd());
}

} // namespace
