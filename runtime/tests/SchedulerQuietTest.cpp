// The scheduler's quiet timers: timers nobody was given, whose passes the
// thread sleeps through and whoever comes next makes as of their due time.
// Their counts follow the clock, their waiter (waitQuietTimer) is woken at
// each expiry at any speed, a consumer that takes one is woken at each
// expiry from then on, pause, resume and stop reach the waiter, a slow
// waiter leaves the clock on time, and a pass far behind is made late.
#include "Scheduler.h"
#include "CSLog.h"
#include "SchedulerCounts.h"
#include "VESOTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

using Clock = std::chrono::steady_clock;
using pelorin_test::ticksOf;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A waiter of a quiet timer, as the model thread is one: a cycle per change
// of the tick count, busyMs long.
struct QuietWaiter {
    vesoscheduler* s;
    schedtimer* timer;
    int busyMs = 0;
    std::atomic<bool> running{true};
    std::atomic<int> cycles{0};
    std::atomic<int> last{0};
    pthread_t thread = 0;

    static int keepWaiting(void* arg) { return ((QuietWaiter*)arg)->running.load() ? 1 : 0; }
    static void* run(void* arg)
    {
        auto* w = (QuietWaiter*)arg;
        int last = 0;
        while (w->running.load()) {
            last = waitQuietTimer(w->s, w->timer, last, 15000, keepWaiting, w);
            w->last.store(last);
            w->cycles++;
            if (w->busyMs > 0)
                vesoUSleep(w->busyMs * 1000);
        }
        return nullptr;
    }
    void start() { ASSERT_EQ(createVESOThread(&thread, run, this), 0); }
    void stop()
    {
        running.store(false);
        joinVESOThread(thread, nullptr);
        thread = 0;
    }
    // Waits until cycles passes `after`; the cycles then.
    int waitCyclesAbove(int after, int totalMs = 5000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(totalMs);
        while (cycles.load() <= after && Clock::now() < end)
            vesoUSleep(1000);
        return cycles.load();
    }
};

class SchedulerQuiet : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(initScheduler(&s), 0);
        phase0 = addTimer(&s, 0, "[12ms Phase0 timer]", 0, 12000, 0);
        external = addTimer(&s, 1, "[12ms External Data timer]", 0, 12000, 8000);
        ASSERT_NE(phase0, nullptr);
        ASSERT_NE(external, nullptr);
        ASSERT_EQ(quietTimer(&s, phase0), 0);
        ASSERT_EQ(quietTimer(&s, external), 0);
        waiter.s = &s;
        waiter.timer = phase0;
    }
    void TearDown() override
    {
        if (waiter.thread != 0)
            waiter.stop();
        if (thread != 0) {
            CaptureStdout();
            stopScheduler(&s);
            GetCapturedStdout();
            joinVESOThread(thread, nullptr);
        }
        deleteScheduler(&s);
    }
    void start()
    {
        CaptureStdout();
        ASSERT_EQ(startScheduler(&thread, &s), 0);
        GetCapturedStdout();
    }
    void setSpeed(float speed)
    {
        CaptureStdout();
        ASSERT_EQ(speedupScheduler(&s, speed), 0);
        GetCapturedStdout();
    }
    void expectCountsFollowTheClock() { pelorin_test::expectCountsFollowTheClock(&s, phase0, external); }

    vesoscheduler s;
    schedtimer* phase0 = nullptr;
    schedtimer* external = nullptr;
    QuietWaiter waiter;
    pthread_t thread = 0;
};

// At each speed the waiter has about one cycle per expiry, no more, and the
// simulated clock runs at the speed; the quiet external-data timer, which
// nobody waits on, keeps its count with the clock all the same.
TEST_F(SchedulerQuiet, WaiterIsWokenAtEachExpiryAndCountsFollowTheClock)
{
    waiter.start();
    start();
    ASSERT_GE(waiter.waitCyclesAbove(0), 1);
    for (float speed : {1.0f, 4.0f}) {
        SCOPED_TRACE(speed);
        setSpeed(speed);
        waiter.waitCyclesAbove(waiter.cycles.load() + 1);
        const int c0 = waiter.cycles.load();
        const int e0 = ticksOf(phase0);
        const float s0 = getSchedulerTime(&s);
        const auto t0 = Clock::now();
        ASSERT_GE(waiter.waitCyclesAbove(c0 + 39, 10000), c0 + 40);
        const int cycles = waiter.cycles.load() - c0;
        const int expiries = ticksOf(phase0) - e0;
        const double rate = (getSchedulerTime(&s) - s0) / std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_LE(cycles, expiries + 1);
        EXPECT_GE(cycles, expiries / 3); // woken by the due times, not by its time-outs
        EXPECT_GT(rate, speed * 0.6);
        EXPECT_LT(rate, speed * 1.4);
        expectCountsFollowTheClock();
    }
}

// Taking a quiet timer makes it watched: its new consumer, blocked on its
// pair, is woken at each expiry, although the thread was sleeping through
// them and nobody else waits.
TEST_F(SchedulerQuiet, ATimerTakenLaterWakesItsConsumerAtEachExpiry)
{
    start();
    vesoUSleep(50000);
    schedtimer* taken = getTimerByIndex(&s, 1);
    ASSERT_EQ(taken, external);
    const auto end = Clock::now() + std::chrono::milliseconds(400);
    int rises = 0;
    lockVESOCondMutexPair(&taken->pair);
    int seen = taken->tickCount;
    while (Clock::now() < end) {
        waitVESOCondForDuration(&taken->pair, 15000);
        if (taken->tickCount != seen)
            rises++;
        seen = taken->tickCount;
    }
    unlockVESOCondMutexPair(&taken->pair);
    // About 33 expiries in 400 ms; without the thread waking for them the
    // count would move only when the thread looks at the books.
    EXPECT_GE(rises, 16);
    expectCountsFollowTheClock();
}

// While paused the waiter has no cycle and the clock stands; after the
// resume it is woken again; the stop wakes it once more and the thread
// ends within about one interval.
TEST_F(SchedulerQuiet, PauseResumeAndStopReachTheWaiter)
{
    waiter.start();
    start();
    ASSERT_GE(waiter.waitCyclesAbove(2), 3);
    ASSERT_EQ(pauseScheduler(&s), 0);
    vesoUSleep(30000); // the pause takes effect when the pass in progress ends
    const int paused = waiter.cycles.load();
    const float simulated = getSchedulerTime(&s);
    vesoUSleep(120000);
    EXPECT_EQ(waiter.cycles.load(), paused);
    EXPECT_NEAR(getSchedulerTime(&s), simulated, 0.013f);

    ASSERT_EQ(resumeScheduler(&s), 0);
    EXPECT_GT(waiter.waitCyclesAbove(paused + 2, 1000), paused + 2);

    const int seen = ticksOf(phase0);
    const auto t0 = Clock::now();
    CaptureStdout();
    ASSERT_EQ(stopScheduler(&s), 0);
    GetCapturedStdout();
    joinVESOThread(thread, nullptr);
    thread = 0;
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    const int stopped = ticksOf(phase0);
    EXPECT_GE(stopped, seen + 1);
    EXPECT_LE(stopped, seen + 2); // an expiry may have come before the stop
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (waiter.last.load() != stopped && Clock::now() < end)
        vesoUSleep(1000);
    EXPECT_EQ(waiter.last.load(), stopped);
}

// A waiter busy 30 ms a cycle misses expiries, one cycle following each
// wake, but the passes it was too busy to make are made as of their due
// times: the clock keeps to the wall clock rather than slowing to the
// waiter's pace.
TEST_F(SchedulerQuiet, ASlowWaiterLeavesTheClockOnTime)
{
    waiter.busyMs = 30;
    waiter.start();
    start();
    ASSERT_GE(waiter.waitCyclesAbove(0), 1);
    const int c0 = waiter.cycles.load();
    const float s0 = getSchedulerTime(&s);
    const auto t0 = Clock::now();
    vesoUSleep(600000);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double rate = (getSchedulerTime(&s) - s0) / wall;
    EXPECT_GT(rate, 0.85);
    EXPECT_LT(rate, 1.15);
    EXPECT_LE(waiter.cycles.load() - c0, (int)(wall / 0.030) + 2);
    expectCountsFollowTheClock();
}

// A quiet pass found more than a second behind (the wall clock jumped, the
// machine was suspended) is not made as of its due time, which would jump
// the clock: it is the late pass it is, the scheduler resynchronises and
// warns, and the clock moves by one interval.
TEST_F(SchedulerQuiet, APassFarBehindIsMadeLate)
{
    start();
    vesoUSleep(30000);
    CaptureStderr();
    lockVESOMutex(&s.mutex);
    const float before = s.elapsed;
    vesoAddMicros(&s.reference, -20000000LL);
    vesoAddMicros(&s.deadline, -20000000LL);
    unlockVESOMutex(&s.mutex);
    getSchedulerTime(&s);
    lockVESOMutex(&s.mutex);
    const float after = s.elapsed;
    unlockVESOMutex(&s.mutex);
    const std::string err = GetCapturedStderr();
    EXPECT_LE(after - before, 12.1f);
    EXPECT_NE(err.find("Huge difference between scheduler expected time"), std::string::npos);
}

TEST(SchedulerQuietNull, Refusals)
{
    CaptureStderr();
    EXPECT_EQ(quietTimer(nullptr, nullptr), -1);
    EXPECT_EQ(waitQuietTimer(nullptr, nullptr, 7, 1000, nullptr, nullptr), 7);
    EXPECT_EQ(peekTimerByIndex(nullptr, 0), nullptr);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

} // namespace
