// The timer scheduler: first offsets, slots, periods at speed 1 and 2,
// pause, stop and the waiting contract of its consumers.
#include "Scheduler.h"
#include "CSLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

using Clock = std::chrono::steady_clock;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The consumer pattern: wait under the pair until the tick count passes
// `after`, with a bounded relative time-out per wait and overall.
int waitTickAbove(schedtimer* t, int after, int totalMs = 3000)
{
    auto end = Clock::now() + std::chrono::milliseconds(totalMs);
    lockVESOCondMutexPair(&t->pair);
    while (t->tickCount <= after && Clock::now() < end)
        waitVESOCondForDuration(&t->pair, 15000);
    int ticks = t->tickCount;
    unlockVESOCondMutexPair(&t->pair);
    return ticks;
}

int ticksOf(schedtimer* t)
{
    lockVESOCondMutexPair(&t->pair);
    int ticks = t->tickCount;
    unlockVESOCondMutexPair(&t->pair);
    return ticks;
}

// Mean wall period in microseconds over `count` expiries.
double meanPeriodUs(schedtimer* t, int count)
{
    int start = waitTickAbove(t, ticksOf(t));
    auto t0 = Clock::now();
    int end = waitTickAbove(t, start + count - 1, 10000);
    auto t1 = Clock::now();
    EXPECT_GE(end, start + count);
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / (end - start);
}

class SchedulerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(initScheduler(&s), 0);
        com_zir::CSLog::useColours(false);
    }
    void TearDown() override
    {
        if (thread != 0) {
            stopScheduler(&s);
            joinVESOThread(thread, nullptr);
        }
        deleteScheduler(&s);
        com_zir::CSLog::useColours(true);
    }
    void start()
    {
        CaptureStdout();
        ASSERT_EQ(startScheduler(&thread, &s), 0);
        std::string out = GetCapturedStdout();
        EXPECT_NE(out.find("Starting scheduler..."), std::string::npos);
        EXPECT_NE(out.find("Scheduler started..."), std::string::npos);
    }

    vesoscheduler s;
    pthread_t thread = 0;
};

TEST_F(SchedulerTest, TimerFieldsAndSlots)
{
    schedtimer* phase0 = addTimer(&s, 0, "[12ms Phase0 timer]", 0, 12000, 0);
    schedtimer* external = addTimer(&s, 1, "[12ms External Data timer]", 0, 12000, 8000);
    schedtimer* whole = addTimer(&s, 1, "taken slot", 0, 12000, 12000);
    ASSERT_NE(phase0, nullptr);
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(phase0->remaining, 50);
    EXPECT_EQ(external->remaining, 8050);
    EXPECT_EQ(whole->remaining, 50);
    EXPECT_EQ(getTimerByIndex(&s, 2), whole); // a taken slot gives the first free one
    EXPECT_EQ(getTimerByIndex(&s, 20), nullptr);
    EXPECT_EQ(phase0->tickCount, 0);

    EXPECT_EQ(addTimer(&s, 20, "bad slot", 0, 1000, 0), nullptr);
    EXPECT_EQ(addTimer(&s, -2, "bad slot", 0, 1000, 0), nullptr);
    EXPECT_EQ(addTimer(&s, -1, nullptr, 0, 1000, 0), nullptr);
    EXPECT_EQ(addTimer(&s, -1, "no period", 0, 0, 0), nullptr);
    EXPECT_EQ(addTimer(&s, -1, std::string(128, 'n').c_str(), 0, 1000, 0), nullptr);
    for (int i = 3; i < 20; i++)
        ASSERT_NE(addTimer(&s, -1, "filler", 0, 12000, 0), nullptr);
    EXPECT_EQ(addTimer(&s, -1, "one too many", 0, 12000, 0), nullptr);

    EXPECT_EQ(delTimer(&s, "filler"), 0);
    EXPECT_EQ(getTimerByIndex(&s, 3), nullptr);
    EXPECT_EQ(getTimerByIndex(&s, 19), nullptr);
    EXPECT_EQ(getTimerByIndex(&s, 2), whole);
    EXPECT_EQ(delTimer(&s, "nothing of that name"), 0);
    EXPECT_EQ(getSchedulerTime(&s), 0.0f);
}

TEST_F(SchedulerTest, FirstPassFiresAtOnceThenPeriodic)
{
    schedtimer* phase0 = addTimer(&s, 0, "[12ms Phase0 timer]", 0, 12000, 0);
    schedtimer* external = addTimer(&s, 1, "[12ms External Data timer]", 0, 12000, 8000);
    auto t0 = Clock::now();
    start();
    EXPECT_GE(waitTickAbove(phase0, 0), 1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_GE(waitTickAbove(external, 0), 1);

    double period = meanPeriodUs(phase0, 25);
    EXPECT_NEAR(period, 12000, 3000);
    double otherPeriod = meanPeriodUs(external, 25);
    EXPECT_NEAR(otherPeriod, 12000, 3000);
    EXPECT_GT(getSchedulerTime(&s), 0.3f);
}

TEST_F(SchedulerTest, SpeedTwoDoublesTheRate)
{
    schedtimer* t = addTimer(&s, 0, "tick", 0, 12000, 0);
    start();
    double normal = meanPeriodUs(t, 20);
    CaptureStdout();
    EXPECT_EQ(speedupScheduler(&s, 2.0f), 0);
    EXPECT_NE(GetCapturedStdout().find("Patient Speed Factor changed to 2"), std::string::npos);
    EXPECT_EQ(getSchedulerSpeed(&s), 2.0f);
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        CaptureStdout();
        EXPECT_EQ(speedupScheduler(&s, bad), -1);
        GetCapturedStdout();
    }
    EXPECT_EQ(getSchedulerSpeed(&s), 2.0f);
    waitTickAbove(t, ticksOf(t) + 2);
    double fast = meanPeriodUs(t, 40);
    EXPECT_NEAR(fast, 6000, 1500);
    EXPECT_NEAR(normal / fast, 2.0, 0.5);
}

TEST_F(SchedulerTest, PauseFreezesTicksUntilResume)
{
    schedtimer* t = addTimer(&s, 0, "tick", 0, 12000, 0);
    start();
    waitTickAbove(t, 2);
    ASSERT_EQ(pauseScheduler(&s), 0);
    // The pause takes effect when the current wait ends.
    int settled = waitTickAbove(t, ticksOf(t), 100);
    float simulated = getSchedulerTime(&s);
    EXPECT_EQ(waitTickAbove(t, settled, 120), settled);
    EXPECT_NEAR(getSchedulerTime(&s), simulated, 0.013f);

    CaptureStdout();
    EXPECT_EQ(speedupScheduler(&s, 3.0f), -1); // refused while paused, logged all the same
    EXPECT_NE(GetCapturedStdout().find("Patient Speed Factor changed to 3"), std::string::npos);
    EXPECT_EQ(getSchedulerSpeed(&s), 1.0f);

    ASSERT_EQ(resumeScheduler(&s), 0);
    EXPECT_GT(waitTickAbove(t, settled), settled);
}

struct Consumer {
    schedtimer* timer;
    int seen;
    int wokenAt = -1;
    bool running = true;
};

void* consume(void* arg)
{
    Consumer* c = (Consumer*)arg;
    lockVESOCondMutexPair(&c->timer->pair);
    while (c->timer->tickCount == c->seen)
        waitVESOCondForDuration(&c->timer->pair, 2000000);
    c->wokenAt = c->timer->tickCount;
    unlockVESOCondMutexPair(&c->timer->pair);
    return nullptr;
}

TEST_F(SchedulerTest, StopWakesEveryWaiterOnce)
{
    // A long period, so the only expiry after the first pass is the stop's.
    schedtimer* t = addTimer(&s, 0, "slow", 0, 400000, 0);
    start();
    ASSERT_EQ(waitTickAbove(t, 0), 1);
    Consumer c{t, 1};
    pthread_t consumer = 0;
    ASSERT_EQ(createVESOThread(&consumer, consume, &c), 0);

    CaptureStdout();
    auto t0 = Clock::now();
    ASSERT_EQ(stopScheduler(&s), 0);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Stopping scheduler... "), std::string::npos);
    EXPECT_NE(out.find("Scheduler stopped "), std::string::npos);
    joinVESOThread(consumer, nullptr);
    joinVESOThread(thread, nullptr);
    thread = 0;
    EXPECT_EQ(c.wokenAt, 2);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(SchedulerTest, TimerAddedWhileRunningIsAligned)
{
    schedtimer* slow = addTimer(&s, 0, "slow", 0, 400000, 0);
    start();
    ASSERT_EQ(waitTickAbove(slow, 0), 1);
    // Due long before the slow timer's next pass: the thread is woken at
    // once, or, when the wake-up came while it was not yet waiting, at the
    // pass already scheduled. Either way the new timer then runs at its own
    // period, not the slow one's.
    schedtimer* quick = addTimer(&s, -1, "quick", 0, 12000, 0);
    auto t0 = Clock::now();
    EXPECT_GE(waitTickAbove(quick, 0), 1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_NEAR(meanPeriodUs(quick, 15), 12000, 3000);
}

TEST_F(SchedulerTest, OneShotTimerFiresOnceAndIsReleased)
{
    schedtimer* keep = addTimer(&s, 0, "keep", 0, 12000, 0);
    addTimer(&s, 1, "once", 1, 30000, 30000);
    start();
    waitTickAbove(keep, 6);
    EXPECT_EQ(getTimerByIndex(&s, 1), nullptr);
}

TEST(SchedulerNull, RefusalsAndWarnings)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(pauseScheduler(nullptr), -1);
    EXPECT_EQ(getSchedulerSpeed(nullptr), -1.0f);
    EXPECT_EQ(delTimer(nullptr, "x"), -1);
    EXPECT_EQ(addTimer(nullptr, 0, "x", 0, 1, 0), nullptr);
    EXPECT_EQ(runScheduler(nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid or null argument/variable"),
              std::string::npos);
}

} // namespace
