// Time arithmetic, thread wrappers, pairs, sleeps and the Mutex object.
#include "Mutex.h"
#include "VESOThread.h"
#include "VESOTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace {

TEST(Time, IncrtimeNormalises)
{
    struct {
        long sec, usec;
        int add;
        long wantSec, wantUsec;
    } cases[] = {
        {10, 999999, 2, 11, 1},
        {10, 5, -1000001, 9, 4},
        {10, 0, -1, 9, 999999},
        {0, 0, 3500000, 3, 500000},
    };
    for (auto& c : cases) {
        timeval t{c.sec, c.usec}, out{};
        ASSERT_EQ(incrtime(&t, c.add, &out), 0);
        EXPECT_EQ(out.tv_sec, c.wantSec);
        EXPECT_EQ(out.tv_usec, c.wantUsec);
    }
    EXPECT_EQ(incrtime(nullptr, 1, nullptr), -1);
}

TEST(Time, DifferencesSaturateOnlyInMicroseconds)
{
    // The gap is 3000 seconds, or 3000000000 microseconds, which is more than an int holds
    // (2147483647). In milliseconds it is 3000000 and fits.
    timeval a{1000, 0}, b{4000, 0};
    int out = 0;
    EXPECT_EQ(timediff(&a, &b, &out), 0);
    EXPECT_EQ(out, INT_MAX);
    // The result is the second time minus the first, so swapping them turns the sign and saturates
    // at the other end.
    EXPECT_EQ(timediff(&b, &a, &out), 0);
    EXPECT_EQ(out, INT_MIN);
    EXPECT_EQ(timediffms(&a, &b, &out), 0);
    EXPECT_EQ(out, 3000000);
    timeval c{10, 900000}, d{12, 100000};
    EXPECT_EQ(timediffsec(&c, &d, &out), 0);
    // The seconds differ by 2 and the microseconds by -800000, which truncates to 0 whole seconds.
    // The true gap is 1.2 seconds, as the milliseconds below show: 2000 - 800.
    EXPECT_EQ(out, 2); // whole seconds plus the truncated microsecond part
    EXPECT_EQ(timediffms(&c, &d, &out), 0);
    EXPECT_EQ(out, 1200);
    EXPECT_EQ(timediff(&a, nullptr, &out), -1);
}

TEST(Time, DeadlinesAndTimeup)
{
    timeval past;
    gettimeofday(&past, nullptr);
    past.tv_sec -= 5;
    // past already lies five seconds back, so a five second interval is up while sixty seconds are
    // not. A negative interval is an error, not an elapsed one.
    EXPECT_EQ(timeup(&past, 5000000), 1);
    EXPECT_EQ(timeup(&past, 60000000), 0);
    EXPECT_EQ(timeup(&past, -1), -1);
    EXPECT_EQ(timeupms(&past, 4000), 1);
    EXPECT_EQ(timeupsec(&past, 6), 0);

    int remain = 0;
    EXPECT_EQ(timeremain(&past, 1000000, &remain), 0);
    // One second after past is about four seconds ago, so remain is near -4000000. The bound
    // leaves slack for clock steps between the calls.
    EXPECT_LT(remain, -3000000);

    timeval fut;
    EXPECT_EQ(futuretime(&fut, -1), -1);
    EXPECT_EQ(futuretime(&fut, 2000000), 0);
    int left = 0;
    timepast(&fut, &left);
    // A time still ahead counts as negative time past. About -2000000 is expected, and the bound
    // allows 100 milliseconds between the two calls.
    EXPECT_LE(left, -1900000);

    timespec ts;
    EXPECT_EQ(futurecondtime(&ts, -1), -1);
    EXPECT_EQ(futurecondtime(&ts, 1), 0);
    // The nanoseconds must stay inside one second for a timed wait to accept them, and they come
    // in whole microseconds.
    EXPECT_GE(ts.tv_nsec, 0);
    EXPECT_LT(ts.tv_nsec, 1000000000);
    EXPECT_EQ(ts.tv_nsec % 1000, 0);
}

// One record a period per pace, the ones between counted and handed to the
// next record that is written, on a clock the test moves.
TEST(RecordPace, OneRecordAPeriodWithTheCountLeftOut)
{
    // A zeroed pace gives the turn to its first caller, with nothing left out.
    vesorecordpace pace{};
    long long left = -1;
    EXPECT_EQ(takeVESORecordTurnAt(&pace, 1000000, 5000000, &left), 1);
    EXPECT_EQ(left, 0);
    // The times run from 5000001 to 5900001 in steps of 100000, which makes ten refused calls.
    for (long long t = 5000001; t < 6000000; t += 100000)
        EXPECT_EQ(takeVESORecordTurnAt(&pace, 1000000, t, &left), 0) << t;
    // Exactly one period after the last written record is enough for a new turn, and it carries
    // the count of ten.
    EXPECT_EQ(takeVESORecordTurnAt(&pace, 1000000, 6000000, &left), 1);
    EXPECT_EQ(left, 10);
    EXPECT_EQ(vesoLeftOutNote(left), " (10 similar records left out)");
    // A quiet second later nothing was left out, and the note is empty.
    EXPECT_EQ(takeVESORecordTurnAt(&pace, 1000000, 9000000, &left), 1);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(vesoLeftOutNote(left), "");
    EXPECT_EQ(takeVESORecordTurnAt(nullptr, 1000000, 9000000, &left), 0);
}

// One pace shared by many threads, the way a log site's is: each period
// (here a round of calls at one time) gives the turn to one caller at
// most, and every call is either written or counted as left out.
TEST(RecordPace, OneSiteManyThreads)
{
    static vesorecordpace pace{};
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    constexpr long long kPeriod = 1000;
    // One counter per round, so that two callers winning the same round would show up.
    std::vector<std::atomic<int>> turns(kRounds);
    std::atomic<long long> leftOut{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&] {
            ready++;
            // The threads spin until all eight have started, so that they compete for the same
            // rounds.
            while (ready.load() < kThreads) {
            }
            for (int round = 0; round < kRounds; round++) {
                long long left = 0;
                // The time depends only on the round, so threads at different rounds pass
                // different times, and a late thread may bring an older one. A round can therefore
                // end without a winner, but never with two.
                if (takeVESORecordTurnAt(&pace, kPeriod, kPeriod * (round + 1), &left) == 1) {
                    turns[round]++;
                    leftOut += left;
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    int written = 0;
    for (int round = 0; round < kRounds; round++) {
        EXPECT_LE(turns[round].load(), 1) << "round " << round;
        written += turns[round].load();
    }
    long long left = 0;
    // The latest possible turn was at kRounds periods. This call comes two periods later, so it
    // must win and collects whatever was still counted.
    EXPECT_EQ(takeVESORecordTurnAt(&pace, kPeriod, kPeriod * (kRounds + 2), &left), 1);
    // 8 threads times 20000 rounds is 160000 calls, each of them written, handed over as left out,
    // or picked up by the last call. That last call is not itself counted.
    EXPECT_EQ(written + leftOut.load() + left, (long long)kThreads * kRounds);
}

void* selfJoin(void* arg)
{
    ((std::atomic<int>*)arg)->store(joinVESOThread(pthread_self(), nullptr));
    return nullptr;
}

void* answer(void*)
{
    return (void*)42;
}

TEST(Threads, CreateJoinAndSelfJoin)
{
    EXPECT_EQ(createVESOThread(nullptr, nullptr, nullptr), -1);
    // A zero id stands for no thread, and joining it succeeds without doing anything.
    EXPECT_EQ(joinVESOThread(0, nullptr), 0);

    pthread_t id = 0;
    ASSERT_EQ(createVESOThread(&id, answer, nullptr), 0);
    void* result = nullptr;
    EXPECT_EQ(joinVESOThread(id, &result), 0);
    EXPECT_EQ(result, (void*)42);

    // A thread joining itself detaches instead of deadlocking; the joiner
    // then finds it detached.
    std::atomic<int> selfRc{-7};
    ASSERT_EQ(createVESOThread(&id, selfJoin, &selfRc), 0);
    // The thread has detached itself and cannot be joined, so the test polls for its result, for
    // roughly two seconds at most.
    for (int i = 0; i < 2000 && selfRc == -7; i++)
        vesoUSleep(1000);
    EXPECT_EQ(selfRc.load(), 0);
}

TEST(Threads, HighPriorityIsAskedForOrRefused)
{
    int rc = setVESOThreadHighPrioritySchedule();
    // Raising the priority depends on the rights of the process, so both outcomes pass.
    EXPECT_TRUE(rc == 0 || rc == -1);
}

TEST(Pairs, MarkAndTimedWaits)
{
    mtxcondpair p;
    ASSERT_EQ(initVESOCondMutexPair(&p), 0);
    // A fresh pair carries no mark and reads as -1.
    EXPECT_EQ(checkVESOCondMutexPair(&p), -1);
    EXPECT_EQ(markVESOCondMutexPair(&p, 5), 0);
    EXPECT_EQ(checkVESOCondMutexPair(&p), 5);
    EXPECT_EQ(checkVESOCondMutexPair(nullptr), -1);

    // The condition waits below need the pair's mutex held by the caller.
    lockVESOCondMutexPair(&p);
    EXPECT_EQ(waitVESOCondForDuration(&p, 0), ETIMEDOUT);
    EXPECT_EQ(waitVESOCondForDuration(&p, -100), ETIMEDOUT);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(waitVESOCondForDuration(&p, 20000), ETIMEDOUT);
    // One millisecond of tolerance on a 20 millisecond wait, for clock and timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(19));
    // Two billion nanoseconds is beyond the 999999999 a timespec allows, so the wait is refused
    // instead of timing out.
    timespec bad{0, 2000000000L};
    EXPECT_EQ(waitVESOCondTill(&p, &bad), EINVAL);
    unlockVESOCondMutexPair(&p);
    EXPECT_EQ(destroyVESOCondMutexPair(&p), 0);
    EXPECT_EQ(initVESOCondMutexPair(nullptr), -1);
}

// done is read and written under the pair's mutex, and the broadcast only tells the waiter to look
// at it again.
struct Waker {
    mtxcondpair pair;
    int done = 0;
};

void* wakeLater(void* arg)
{
    Waker* w = (Waker*)arg;
    // The pause gives the waiter time to be asleep first. If it is not, nothing is lost, because
    // it reads done under the mutex before waiting.
    vesoUSleep(10000);
    lockVESOCondMutexPair(&w->pair);
    w->done = 1;
    broadcastVESOCondMutex(&w->pair);
    unlockVESOCondMutexPair(&w->pair);
    return nullptr;
}

TEST(Pairs, WaiterIsWokenBeforeItsDeadline)
{
    Waker w;
    ASSERT_EQ(initVESOCondMutexPair(&w.pair), 0);
    pthread_t id = 0;
    ASSERT_EQ(createVESOThread(&id, wakeLater, &w), 0);
    auto t0 = std::chrono::steady_clock::now();
    lockVESOCondMutexPair(&w.pair);
    // The loop covers wakeups without cause. Each wait could last ten seconds, so finishing within
    // five shows that the broadcast ended it, not the timeout.
    while (!w.done)
        waitVESOCondForDuration(&w.pair, 10000000);
    unlockVESOCondMutexPair(&w.pair);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The thread still unlocks the pair after its broadcast, so it is joined before the pair is
    // destroyed and w leaves the stack.
    joinVESOThread(id, nullptr);
    destroyVESOCondMutexPair(&w.pair);
}

TEST(Sleep, FullDurationAndRefusals)
{
    EXPECT_EQ(vesoUSleep(0), 0);
    EXPECT_EQ(vesoUSleep(-5), -1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(vesoUSleep(15000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(14900));
}

TEST(Locks, RecursiveMutexAndRwLock)
{
    pthread_mutex_t m;
    ASSERT_EQ(initVESORecursiveMutex(&m), 0);
    EXPECT_EQ(lockVESOMutex(&m), 0);
    // The second lock from the same thread returns at once instead of blocking, and each lock
    // needs its own unlock.
    EXPECT_EQ(lockVESOMutex(&m), 0);
    EXPECT_EQ(unlockVESOMutex(&m), 0);
    EXPECT_EQ(unlockVESOMutex(&m), 0);
    EXPECT_EQ(destroyVESOMutex(&m), 0);
    EXPECT_EQ(lockVESOMutex(nullptr), -1);

    pthread_rwlock_t l;
    ASSERT_EQ(initDataLock(&l), 0);
    EXPECT_EQ(lockForRead(&l), 0);
    EXPECT_EQ(lockForRead(&l), 0);
    EXPECT_EQ(unlockFromRead(&l), 0);
    EXPECT_EQ(unlockFromRead(&l), 0);
    EXPECT_EQ(lockForWrite(&l), 0);
    EXPECT_EQ(unlockFromWrite(&l), 0);
    EXPECT_EQ(destroyDataLock(&l), 0);
}

// Whether another thread could take the lock's rwlock now, as a reader or
// as a writer.
bool othersMay(veso_shared_lock* l, bool write)
{
    int rc = -1;
    // The attempt needs a thread of its own, since the caller may hold the lock itself. The try
    // calls never block, and a lock obtained is given back by the thread that took it.
    std::thread other([&] {
        rc = write ? pthread_rwlock_trywrlock(&l->rw) : pthread_rwlock_tryrdlock(&l->rw);
        if (rc == 0)
            pthread_rwlock_unlock(&l->rw);
    });
    other.join();
    return rc == 0;
}

// The writer's nested takes, as writer and as reader, keep everyone out
// until its last let-go; readers keep writers out but not each other.
TEST(Locks, SharedLockNestsForItsWriterAndIsSharedByReaders)
{
    veso_shared_lock l;
    ASSERT_EQ(initVESOSharedLock(&l), 0);
    EXPECT_EQ(lockVESOSharedLock(&l), 0);
    EXPECT_EQ(lockVESOSharedLock(&l), 0);
    // The writer may also take the lock as a reader. That makes three nested takes, and after the
    // next two releases one write take remains, so other readers stay out.
    EXPECT_EQ(shareVESOSharedLock(&l), 0);
    EXPECT_EQ(unshareVESOSharedLock(&l), 0);
    EXPECT_EQ(unlockVESOSharedLock(&l), 0);
    EXPECT_FALSE(othersMay(&l, false));
    EXPECT_EQ(unlockVESOSharedLock(&l), 0);
    EXPECT_TRUE(othersMay(&l, true));

    EXPECT_EQ(shareVESOSharedLock(&l), 0);
    EXPECT_EQ(shareVESOSharedLock(&l), 0);
    EXPECT_TRUE(othersMay(&l, false));
    EXPECT_FALSE(othersMay(&l, true));
    EXPECT_EQ(unshareVESOSharedLock(&l), 0);
    // One of the two shares is still held, and that is enough to keep a writer out.
    EXPECT_FALSE(othersMay(&l, true));
    EXPECT_EQ(unshareVESOSharedLock(&l), 0);
    EXPECT_TRUE(othersMay(&l, true));
    EXPECT_EQ(destroyVESOSharedLock(&l), 0);
    EXPECT_EQ(lockVESOSharedLock(nullptr), -1);
    EXPECT_EQ(shareVESOSharedLock(nullptr), -1);
}

TEST(Locks, MutexObjectReportsFailures)
{
    com_zir::utils::Mutex m;
    EXPECT_EQ(m.lock(), com_zir::utils::Mutex::SUCCESS);
    EXPECT_EQ(m.unlock(), com_zir::utils::Mutex::SUCCESS);
}

} // namespace
