// What the scheduler tests read of a timer's expiries: its tick count under
// its pair, the expiries its period and offset give by a simulated time, and
// the check that two timers' counts are those the clock gives.
#pragma once

#include "Scheduler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelorin_test {

inline int ticksOf(schedtimer* t)
{
    lockVESOCondMutexPair(&t->pair);
    int ticks = t->tickCount;
    unlockVESOCondMutexPair(&t->pair);
    return ticks;
}

// The expiries a timer of this period and first offset has had once the
// scheduler's simulated clock (in seconds) has passed `seconds`: one at its
// offset, then one per period.
inline int expiriesBy(float seconds, int periodUs, int offsetUs)
{
    const double us = seconds * 1e6;
    return us <= offsetUs ? 0 : 1 + (int)std::floor((us - offsetUs) / periodUs);
}

// The phase-0 timer at 0, 12, 24 ms..., the external-data timer at 8, 20,
// 32 ms...; the clock moves between the two readings by at most one pass.
inline void expectCountsFollowTheClock(vesoscheduler* s, schedtimer* phase0, schedtimer* external)
{
    const float before = getSchedulerTime(s);
    const int phase0Ticks = ticksOf(phase0);
    const int externalTicks = ticksOf(external);
    const float after = getSchedulerTime(s);
    EXPECT_GE(phase0Ticks, expiriesBy(before, 12000, 0) - 1);
    EXPECT_LE(phase0Ticks, expiriesBy(after, 12000, 0) + 1);
    EXPECT_GE(externalTicks, expiriesBy(before, 12000, 8000) - 1);
    EXPECT_LE(externalTicks, expiriesBy(after, 12000, 8000) + 1);
    EXPECT_GT(before, 0.0f);
}

} // namespace pelorin_test
