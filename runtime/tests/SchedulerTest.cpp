// The timer scheduler: first offsets, slots, periods at speed 1 and 2, the
// time a late pass reads, pause, stop and the waiting contract of its consumers.
#include "Scheduler.h"
#include "CSLog.h"
#include "SchedulerCounts.h"
#include "VESOTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include <sys/time.h>

using Clock = std::chrono::steady_clock;
using pelorin_test::expectCountsFollowTheClock;
using pelorin_test::ticksOf;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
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

// Simulated seconds per wall second while `count` more expiries
// of t pass: 1 at speed 1, give or take the machine's load.
double simulatedPerWall(vesoscheduler* s, schedtimer* t, int count)
{
    int start = waitTickAbove(t, ticksOf(t));
    auto t0 = Clock::now();
    float s0 = getSchedulerTime(s);
    int end = waitTickAbove(t, start + count - 1, 10000);
    auto t1 = Clock::now();
    float s1 = getSchedulerTime(s);
    EXPECT_GE(end, start + count);
    return (s1 - s0) / std::chrono::duration<double>(t1 - t0).count();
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
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));

    // Each timer's expiries follow the simulated clock.
    ASSERT_GE(waitTickAbove(phase0, 25, 10000), 26);
    EXPECT_GT(getSchedulerTime(&s), 0.3f);
    expectCountsFollowTheClock(&s, phase0, external);
}

TEST_F(SchedulerTest, SpeedTwoDoublesTheRate)
{
    schedtimer* t = addTimer(&s, 0, "tick", 0, 12000, 0);
    start();
    double normal = simulatedPerWall(&s, t, 20);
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
    // Twice the simulated time in the same wall time; loose, as a busy
    // machine delays single wake-ups (bench/scheduler has the figures), and
    // measured up to three times: a starved stretch skips simulated time,
    // while a speed not taken fails every measurement.
    double ratio = 0;
    for (int attempt = 0; attempt < 3 && !(ratio > 1.4 && ratio < 2.6); attempt++)
        ratio = simulatedPerWall(&s, t, 40) / normal;
    EXPECT_GT(ratio, 1.4);
    EXPECT_LT(ratio, 2.6);
}

// The speeds the system names (a board's half and double speed, the client
// library's 1, 4 and 8, a demo's 30) lie inside the range; a factor just
// past either end, and the extremes a client may send, are refused and
// leave the speed as it was.
TEST_F(SchedulerTest, SpeedsOutsideTheRangeAreRefused)
{
    struct Case {
        float factor;
        int result;
    };
    const Case cases[] = {
        {VESO_SPEED_MIN, 0},
        {std::nextafter(VESO_SPEED_MIN, 0.0f), -1},
        {VESO_SPEED_MAX, 0},
        {std::nextafter(VESO_SPEED_MAX, INFINITY), -1},
        {0.5f, 0}, {1.0f, 0}, {2.0f, 0}, {4.0f, 0}, {8.0f, 0}, {30.0f, 0},
        {1e-20f, -1}, {1e30f, -1}, {-VESO_SPEED_MIN, -1}, {-INFINITY, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        ASSERT_EQ(speedupScheduler(&s, 3.0f), 0);
        CaptureStdout();
        EXPECT_EQ(speedupScheduler(&s, c.factor), c.result);
        GetCapturedStdout();
        EXPECT_EQ(getSchedulerSpeed(&s), c.result == 0 ? c.factor : 3.0f);
    }
}

// At both ends of the range the wall step of a pass stays sound: the timer
// fires, no pass finds the clock far off, and simulated time runs at about
// the factor times the wall clock.
TEST_F(SchedulerTest, RunsAtBothEndsOfTheRange)
{
    schedtimer* t = addTimer(&s, 0, "tick", 0, 12000, 0);
    CaptureStderr();
    start();
    for (float speed : {VESO_SPEED_MAX, VESO_SPEED_MIN}) {
        SCOPED_TRACE(speed);
        CaptureStdout();
        ASSERT_EQ(speedupScheduler(&s, speed), 0);
        GetCapturedStdout();
        waitTickAbove(t, ticksOf(t) + 1);
        const double rate = simulatedPerWall(&s, t, speed > 1.0f ? 200 : 4);
        EXPECT_GT(rate, speed / 10.0);
        EXPECT_LT(rate, speed * 1.5);
    }
    EXPECT_EQ(GetCapturedStderr().find("Huge difference"), std::string::npos);
}

// However often a pass finds the wall clock far from where it expected it,
// the warning is written about once a second, and a later record says how
// many were left out in between.
TEST_F(SchedulerTest, TheLatenessWarningIsRateLimited)
{
    schedtimer* t = addTimer(&s, 0, "tick", 0, 1000, 0);
    CaptureStderr();
    start();
    const auto t0 = Clock::now();
    int lagged = 0;
    while ((lagged < 300 || Clock::now() - t0 < std::chrono::milliseconds(1500)) &&
           Clock::now() - t0 < std::chrono::seconds(20)) {
        lockVESOMutex(&s.mutex);
        vesoAddMicros(&s.reference, -20000000LL);
        unlockVESOMutex(&s.mutex);
        const int seen = ticksOf(t);
        if (waitTickAbove(t, seen, 1000) > seen)
            lagged++;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    stopScheduler(&s);
    joinVESOThread(thread, nullptr);
    thread = 0;
    const std::string err = GetCapturedStderr();
    const std::string text = "Huge difference between scheduler expected time and real world clock time "
                             "detected! Computer slept or clock changed??";
    size_t records = 0;
    for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
        records++;
    EXPECT_GE(lagged, 300);
    EXPECT_GE(records, 2u);
    EXPECT_LE((double)records, seconds + 2.0);
    EXPECT_NE(err.find(" similar records left out)"), std::string::npos);
}

// A late pass (a loaded machine) leaves the reference behind the wall
// clock: at any speed the time then reads the end of the pass in progress,
// never more, so that it cannot run back when the pass is made.
TEST_F(SchedulerTest, ALatePassReadsNoFurtherThanItsEnd)
{
    for (float speed : {1.0f, 30.0f}) {
        SCOPED_TRACE(speed);
        s.speed = speed;
        s.elapsed = 1000.0f;
        s.interval = 12000;
        gettimeofday(&s.reference, nullptr);
        vesoAddMicros(&s.reference, -200000);
        EXPECT_NEAR(getSchedulerTime(&s), 1.012f, 1e-4f);
    }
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
    // period, not the slow one's: 15 of its expiries pass while the slow
    // timer has at most one more.
    schedtimer* quick = addTimer(&s, -1, "quick", 0, 12000, 0);
    auto t0 = Clock::now();
    EXPECT_GE(waitTickAbove(quick, 0), 1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
    const int slowBefore = ticksOf(slow);
    const float before = getSchedulerTime(&s);
    EXPECT_GE(waitTickAbove(quick, ticksOf(quick) + 14, 10000), 15);
    EXPECT_LE(getSchedulerTime(&s) - before, 16 * 0.012f);
    EXPECT_LE(ticksOf(slow), slowBefore + 1);
}

TEST_F(SchedulerTest, OneShotTimerFiresOnceAndIsReleased)
{
    schedtimer* keep = addTimer(&s, 0, "keep", 0, 12000, 0);
    schedtimer* once = addTimer(&s, 1, "once", 1, 30000, 20000);
    ASSERT_NE(keep, nullptr);
    ASSERT_NE(once, nullptr);
    ASSERT_EQ(getTimerByIndex(&s, 1), once);
    start();
    // The slot is emptied by the pass that fires the timer, which comes
    // when the simulated clock reaches its first offset and not before.
    auto end = Clock::now() + std::chrono::seconds(3);
    while (getTimerByIndex(&s, 1) != nullptr && Clock::now() < end)
        waitTickAbove(keep, ticksOf(keep), 100);
    EXPECT_EQ(getTimerByIndex(&s, 1), nullptr);
    EXPECT_GE(getSchedulerTime(&s), 0.020f);
    // The fired record is released once, by its name here, not again by
    // the scheduler's delete.
    EXPECT_EQ(delTimer(&s, "once"), 0);
}

// Consumers of a one-shot timer, each following the waiting contract:
// wait for the expiry, then wait on the same record again until the
// scheduler's stop wakes it.
struct OneShotWaiter {
    schedtimer* timer;
    int* waiting; // raised under the timer's pair as each consumer starts waiting
    int wokenAt = -1; // read and written under the timer's pair
    int stoppedAt = -1;
};

int waitPast(schedtimer* t, int seen)
{
    auto end = Clock::now() + std::chrono::seconds(5);
    while (t->tickCount == seen && Clock::now() < end)
        waitVESOCondForDuration(&t->pair, 20000);
    return t->tickCount;
}

void* waitOnOneShot(void* arg)
{
    auto* w = (OneShotWaiter*)arg;
    schedtimer* t = w->timer;
    lockVESOCondMutexPair(&t->pair);
    (*w->waiting)++;
    w->wokenAt = waitPast(t, 0);
    unlockVESOCondMutexPair(&t->pair);
    lockVESOCondMutexPair(&t->pair);
    w->stoppedAt = waitPast(t, w->wokenAt);
    unlockVESOCondMutexPair(&t->pair);
    return nullptr;
}

// The timer's record outlives its expiry: the consumers blocked on it when
// it fires wake on a live record, may wait on it again, and are woken once
// more by the stop. Its slot is free for another timer meanwhile.
TEST(SchedulerOneShot, WaitersOutliveTheExpiry)
{
    constexpr int kWaiters = 4;
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        vesoscheduler s;
        ASSERT_EQ(initScheduler(&s), 0);
        schedtimer* once = addTimer(&s, 0, "once", 1, 30000, 5000);
        ASSERT_NE(once, nullptr);
        int waiting = 0;
        OneShotWaiter w[kWaiters];
        pthread_t threads[kWaiters];
        for (int i = 0; i < kWaiters; i++) {
            w[i] = OneShotWaiter{once, &waiting};
            ASSERT_EQ(createVESOThread(&threads[i], waitOnOneShot, &w[i]), 0);
        }
        // A consumer counts itself under the pair and releases it only by
        // waiting: once all have counted, all are blocked on the timer.
        auto underPair = [&](auto done) {
            auto end = Clock::now() + std::chrono::seconds(5);
            for (;;) {
                lockVESOCondMutexPair(&once->pair);
                bool met = done();
                unlockVESOCondMutexPair(&once->pair);
                if (met || Clock::now() > end)
                    return met;
                vesoUSleep(1000);
            }
        };
        ASSERT_TRUE(underPair([&] { return waiting == kWaiters; }));
        pthread_t thread = 0;
        CaptureStdout();
        ASSERT_EQ(startScheduler(&thread, &s), 0);
        GetCapturedStdout();
        // The stop comes only once every consumer has seen the expiry.
        EXPECT_TRUE(underPair([&] {
            for (const OneShotWaiter& one : w)
                if (one.wokenAt == -1)
                    return false;
            return true;
        }));
        EXPECT_EQ(getTimerByIndex(&s, 0), nullptr);
        schedtimer* next = addTimer(&s, -1, "next", 0, 12000, 0);
        EXPECT_EQ(getTimerByIndex(&s, 0), next);

        CaptureStdout();
        stopScheduler(&s);
        GetCapturedStdout();
        joinVESOThread(thread, nullptr);
        for (int i = 0; i < kWaiters; i++) {
            joinVESOThread(threads[i], nullptr);
            EXPECT_EQ(w[i].wokenAt, 1);
            EXPECT_EQ(w[i].stoppedAt, 2);
        }
        EXPECT_EQ(deleteScheduler(&s), 0);
    }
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
