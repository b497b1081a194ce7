// The neck traction rule stepped tick by tick, without the thread's sleeps.
#include "VESOYKDNeckTractionControl.h"

#include "CaptureLog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct NeckTraction : ::testing::Test {
    ykd_necktraction_state s;
    float out[VESO_NECKT_OUTPUTS] = {};
    int tick = 0;
    void SetUp() override { initYKDNeckTractionState(&s); }
    // The next tick (100 ms of patient time later) with this force.
    ykd_necktraction_step next(float force) { return stepYKDNeckTraction(&s, 100.0f * float(++tick), force, out); }
};

// The first call keeps the force at its initial 0 and writes nothing. The second, at tick 2,
// notices 40 but shows 0, and the third shows 40. Leaving idle also shortens the polling interval
// to 50 ms.
TEST_F(NeckTraction, FirstChangeAfterIdleShowsZeroThenTheForceFollows)
{
    EXPECT_FALSE(next(0.0f).write) << "idle and unchanged: nothing written";
    ykd_necktraction_step st = next(40.0f);
    EXPECT_TRUE(st.write);
    EXPECT_EQ(out[NECKT_OUT_FORCE], 0.0f);
    EXPECT_EQ(out[NECKT_OUT_CLOCK], 2.0f);
    EXPECT_EQ(ykdNeckTractionPollMicros(&s), 50000u);
    st = next(40.0f);
    EXPECT_TRUE(st.write);
    EXPECT_EQ(out[NECKT_OUT_FORCE], 40.0f);
    EXPECT_EQ(out[NECKT_OUT_CLOCK], 3.0f);
    EXPECT_TRUE(st.offerMaximum);
    EXPECT_EQ(s.highest, 40.0f);
}

TEST_F(NeckTraction, SameTickDoesNothingAndPausedClockStopsOutputs)
{
    next(10.0f);
    next(20.0f);
    float before = out[NECKT_OUT_FORCE];
    for (int i = 0; i < 5; i++) {
        // Two ticks have passed, so this is 250 ms: past tick 2 but short of tick 3. The new force
        // of 30 must wait, and repeating the call with the same time, as a paused clock would,
        // changes nothing.
        ykd_necktraction_step st = stepYKDNeckTraction(&s, 100.0f * float(tick) + 50.0f, 30.0f, out);
        EXPECT_FALSE(st.newTick);
        EXPECT_FALSE(st.write);
    }
    EXPECT_EQ(out[NECKT_OUT_FORCE], before);
}

TEST_F(NeckTraction, ForcesAreRoundedClampedAndCapped)
{
    struct Case {
        // Values are rounded, negatives become 0 and large ones stop at 254, which keeps 255 free
        // to mean no reading. The last two rows cover a number too large for an integer and one
        // that is not a number.
        float board, shown;
    } cases[] = {{12.4f, 12.0f}, {12.6f, 13.0f}, {-7.0f, 0.0f}, {254.0f, 254.0f}, {300.0f, 254.0f},
                 {1e30f, 254.0f}, {NAN, 0.0f}};
    // The first change after idle is shown as 0 whatever its size, so it is spent here and not on
    // the first case.
    next(1.0f); // leave idle
    for (const Case& c : cases) {
        next(c.board);
        EXPECT_EQ(out[NECKT_OUT_FORCE], c.shown) << c.board;
    }
}

TEST_F(NeckTraction, AverageOfFiveSamplesBelowOneShowsZero)
{
    // The average is 150 / 5 = 30, so the first force counts as 10 even though it was displayed as
    // 0. The second set replaces all five samples; its 0.8 is shown as 0.
    const float forces[] = {10, 20, 30, 40, 50};
    for (float f : forces)
        next(f);
    EXPECT_EQ(out[NECKT_OUT_AVERAGE], 30.0f);
    const float small[] = {1, 0, 0, 2, 1}; // 4 / 5 < 1
    for (float f : small)
        next(f);
    EXPECT_EQ(out[NECKT_OUT_AVERAGE], 0.0f);
}

TEST_F(NeckTraction, HeldForceFor600TicksResetsWithWarningAndGoesIdle)
{
    next(80.0f); // shown as 0: first change after idle
    // With the call above this makes 600 ticks of the same force, all still shown as normal. The
    // reset comes on the following one.
    for (int i = 1; i < VESO_NECKT_HOLD_TICKS; i++) {
        ykd_necktraction_step st = next(80.0f);
        ASSERT_TRUE(st.write);
        ASSERT_FALSE(st.zeroEngine) << "tick " << i;
        ASSERT_EQ(out[NECKT_OUT_FORCE], 80.0f);
    }
    ykd_necktraction_step st;
    CapturedLog log = captureLog([&] { st = next(80.0f); });
    EXPECT_TRUE(st.zeroEngine);
    EXPECT_TRUE(st.write);
    EXPECT_EQ(out[NECKT_OUT_FORCE], VESO_NECKT_NO_READING);
    EXPECT_EQ(out[NECKT_OUT_AVERAGE], 0.0f);
    // The marker must not be offered as a peak, so the highest force stays at the 80 really
    // applied.
    EXPECT_FALSE(st.offerMaximum) << "255 marks no reading, not a force";
    EXPECT_EQ(s.highest, 80.0f);
    EXPECT_NE(log.err.find("Neck Traction force set to zero due to prolonged force (80 N) applied for 60 sec"),
              std::string::npos)
        << log.err;
    // Back in idle, the thread needs to look only once a second.
    EXPECT_EQ(ykdNeckTractionPollMicros(&s), 1000000u);
    // The engine's reading is now 0, the force the reset left: no change, so
    // the component stays idle instead of starting another hold.
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(next(0.0f).write);
}

TEST_F(NeckTraction, HeldZeroAfterAPullAlsoResets)
{
    next(5.0f);
    next(0.0f);
    // Cleared first because the loop condition reads zeroEngine before any step has assigned it.
    ykd_necktraction_step st = {};
    captureLog([&] {
        // The zero sent above is the first of the hold, so at most 600 more bring the reset on the
        // 601st, as with a held pull. A zero counts as a held force here because the pull of 5 had
        // ended idle.
        for (int i = 0; i < VESO_NECKT_HOLD_TICKS && !st.zeroEngine; i++)
            st = next(0.0f);
    });
    EXPECT_TRUE(st.zeroEngine);
    EXPECT_EQ(out[NECKT_OUT_FORCE], VESO_NECKT_NO_READING);
}

} // namespace
