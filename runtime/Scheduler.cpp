// The timer scheduler's thread and its operations. A pass subtracts the
// interval since the last pass from every timer, fires those that reach
// zero (at most once per pass, no catch-up), and computes the wall deadline
// of the next pass from the smallest remaining time and the speed factor.
// Lateness beyond a quarter of the next interval is skipped rather than
// caught up with a burst, and the skipped time (the bank, at most five
// seconds) is repaid at no more than a twentieth of an interval per pass.
// A jump of the wall clock is logged at most once a second.
//
// A pass that fires only quiet timers (nobody holds their pointers but
// waitQuietTimer's callers, who time themselves) wakes nobody the thread
// must wake, so the thread sleeps through it: the pass is made as of its
// due time by whoever next takes the scheduler mutex after it is due (the
// quiet waiter when its timer is due, an operation, or the thread on its
// way to a pass of its own or at most kQuietWakeUs later). Made on time, a
// pass is the same whoever makes it: its lateness is zero, and a pass the
// thread makes on time absorbs its own small lateness without trace. Every
// operation that reads or changes the timing first makes the quiet passes
// due by then, so that it sees what it would have seen had the thread made
// them. The thread itself makes the first pass and the first after a pause,
// and after a pass that a quiet waiter found late it wakes the quiet
// waiters to look again.
//
// Lock order: the scheduler mutex, then a timer's pair mutex, then the wake
// pair's mutex. Consumers take only the pair, so they must not call
// getSchedulerTime while they hold it.
#include "Scheduler.h"

#include "CSLog.h"
#include "VESOSaturate.h"
#include "VESOTime.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

static const int kPausePollUs = 12000;
static const int kIdleIntervalUs = 12000;
static const int kBankLimitUs = 5000000;
static const int kHugeLagUs = 10000000;
static const long long kLagWarningEveryUs = 1000000;
// How far ahead the passes are looked at, how long the thread sleeps at
// most while only quiet passes come, how late a quiet pass may be made as
// of its due time (later, the wall clock jumped or the machine stalled, and
// it is made as the late pass it is), and how many one look makes at most.
static const int kLookAheadPasses = 64;
static const int kQuietWakeUs = 500000;
static const int kCatchUpLimitUs = 1000000;
static const int kCatchUpPasses = 1000;

// Simulated microseconds to wall microseconds, truncated.
static long long toWall(int simulatedUs, float speed)
{
    return vesoSaturate<long long>((double)simulatedUs / (double)speed);
}

static bool notAfter(const struct timeval* a, const struct timeval* b)
{
    return a->tv_sec < b->tv_sec || (a->tv_sec == b->tv_sec && a->tv_usec <= b->tv_usec);
}

static void storeSlot(vesoscheduler* s, int slot, schedtimer* t)
{
    std::atomic_ref<schedtimer*>(s->slots[slot]).store(t, std::memory_order_release);
}

static int watchedOf(schedtimer* t)
{
    return std::atomic_ref<int32_t>(t->watched).load(std::memory_order_relaxed);
}

static void setWatched(schedtimer* t, int watched)
{
    std::atomic_ref<int32_t>(t->watched).store(watched, std::memory_order_relaxed);
}

static void fireTimer(schedtimer* t)
{
    lockVESOCondMutexPair(&t->pair);
    t->tickCount++;
    broadcastVESOCondMutex(&t->pair);
    unlockVESOCondMutexPair(&t->pair);
}

static void releaseTimer(schedtimer* t)
{
    destroyVESOCondMutexPair(&t->pair);
    std::free(t);
}

// A fired one-shot timer leaves its slot for the list of fired timers, so
// that a consumer woken by its expiry, or waiting on it again, still finds
// its pair and tick count. Called with the scheduler mutex held.
static void retireTimer(vesoscheduler* s, int slot, schedtimer* t)
{
    storeSlot(s, slot, nullptr);
    t->nextFired = s->fired;
    s->fired = t;
}

// Releases the fired timers of the name, or all of them for a null name.
// Called with the scheduler mutex held, or once the thread has ended.
static void releaseFiredTimers(vesoscheduler* s, const char* name)
{
    schedtimer** link = &s->fired;
    while (*link != nullptr) {
        schedtimer* t = *link;
        if (name != nullptr && std::strcmp(t->name, name) != 0) {
            link = &t->nextFired;
            continue;
        }
        *link = t->nextFired;
        releaseTimer(t);
    }
}

// The thread looks again at when to wake. Called with the scheduler mutex
// held; the flag, kept under the wake pair, is not lost when the thread is
// between two waits.
static void askToLookAgain(vesoscheduler* s)
{
    lockVESOCondMutexPair(&s->wake);
    s->replan = 1;
    signalVESOCondMutex(&s->wake);
    unlockVESOCondMutexPair(&s->wake);
}

// Wakes the waiters of the quiet timers without an expiry, so that they
// look again at when their timers are due. Called with the scheduler mutex
// held.
static void wakeQuietWaiters(vesoscheduler* s)
{
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        schedtimer* t = s->slots[i];
        if (t != nullptr && watchedOf(t) == 0) {
            lockVESOCondMutexPair(&t->pair);
            broadcastVESOCondMutex(&t->pair);
            unlockVESOCondMutexPair(&t->pair);
        }
    }
    s->wakeQuiet = 0;
}

// At most one record a second, timed on the monotonic clock (the warning is
// about jumps of the real-time one); the next record written says how many
// were left out.
static void warnHugeLag(vesoscheduler* s)
{
    long long left = 0;
    if (takeVESORecordTurn(&s->lagPace, kLagWarningEveryUs, &left) == 0)
        return;
    VESO_LOG(WARNING) << "Huge difference between scheduler expected time and real world clock time "
                         "detected! Computer slept or clock changed??"
                      << vesoLeftOutNote(left);
}

// The clock's part of a pass once the timers have moved by *interval, next
// being the smallest remaining time (INT_MAX for none) and now the wall
// time the pass is taken at: the reference follows, the lateness is
// absorbed, skipped into the bank or repaid, and the next pass's interval
// and deadline are set. Returns 1 when the wall clock was more than ten
// seconds away. Shared by the passes and their look-ahead.
static int settlePass(struct timeval* reference, int32_t* bank, struct timeval* deadline, int32_t* interval,
                      int next, float speed, const struct timeval* now)
{
    vesoAddMicros(reference, toWall(*interval, speed));
    if (next == INT_MAX) {
        *bank = 0;
        next = kIdleIntervalUs;
        *reference = *now;
    }

    int huge = 0;
    int lag = vesoSaturatedDiff(reference, now);
    if (lag < -kHugeLagUs || lag > kHugeLagUs) {
        *reference = *now;
        *bank = 0;
        huge = 1;
    } else {
        long long tolerance = toWall(next / 4, speed);
        long long excess = lag - tolerance;
        if (excess > 0) {
            long long skip = excess < toWall(next, speed) ? excess : toWall(next, speed);
            long long banked = (long long)*bank + skip;
            *bank = banked >= kBankLimitUs ? kBankLimitUs : (int)banked;
            vesoAddMicros(reference, excess);
        } else if (*bank > 0) {
            int repay = *bank < next / 20 ? *bank : next / 20;
            vesoAddMicros(reference, -(long long)repay);
            *bank -= repay;
        }
    }

    *deadline = *reference;
    vesoAddMicros(deadline, toWall(next, speed));
    *interval = next;
    return huge;
}

// One running pass, made as of *at (its due time) or, for a null at, at the
// wall time now. Called with the scheduler mutex held.
static void runPass(vesoscheduler* s, const struct timeval* at)
{
    int next = INT_MAX;
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        schedtimer* t = s->slots[i];
        if (t == nullptr)
            continue;
        t->remaining -= s->interval;
        if (t->remaining <= 0) {
            // A one-shot timer leaves its slot before it wakes anyone: a
            // consumer woken by the expiry finds the slot free.
            if (t->oneShot == 1) {
                retireTimer(s, i, t);
                fireTimer(t);
                continue;
            }
            fireTimer(t);
            // The overshoot is dropped: no catch-up, no second expiry.
            t->remaining = t->period;
        }
        if (t->remaining < next)
            next = t->remaining;
    }
    s->elapsed += (float)(s->interval / 1000.0);

    struct timeval now;
    if (at != nullptr)
        now = *at;
    else
        gettimeofday(&now, nullptr);
    if (settlePass(&s->reference, &s->bank, &s->deadline, &s->interval, next, s->speed, &now) == 1)
        warnHugeLag(s);
}

// The due time of the first pass to come, each made on time from the
// pending one, in which `mine` fires, or for a null mine the first the
// thread must make itself: one that fires a watched timer or none, or the
// pending one while the thread owns it. 1 when one is found within
// kLookAheadPasses, else 0 with *due the last pass looked at. Called with
// the scheduler mutex held, the scheduler prepared and running.
static int lookAhead(const vesoscheduler* s, const schedtimer* mine, struct timeval* due)
{
    int32_t remaining[VESO_SCHEDULER_SLOTS];
    bool present[VESO_SCHEDULER_SLOTS];
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        present[i] = s->slots[i] != nullptr;
        remaining[i] = present[i] ? s->slots[i]->remaining : 0;
    }
    struct timeval reference = s->reference;
    struct timeval deadline = s->deadline;
    int32_t interval = s->interval;
    int32_t bank = s->bank;
    bool owned = s->ownsNext == 1;
    for (int k = 0; k < kLookAheadPasses; k++) {
        bool fires = false, watched = false, mineFires = false;
        int next = INT_MAX;
        for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
            if (!present[i])
                continue;
            const schedtimer* t = s->slots[i];
            int r = remaining[i] - interval;
            if (r <= 0) {
                fires = true;
                watched = watched || t->watched == 1;
                mineFires = mineFires || t == mine;
                if (t->oneShot == 1) {
                    present[i] = false;
                    continue;
                }
                r = t->period;
            }
            remaining[i] = r;
            if (r < next)
                next = r;
        }
        *due = deadline;
        if (mine != nullptr ? mineFires : (owned || watched || !fires))
            return 1;
        owned = false;
        const struct timeval at = deadline;
        settlePass(&reference, &bank, &deadline, &interval, next, s->speed, &at);
    }
    *due = deadline;
    return 0;
}

// Whether the pending pass fires only quiet timers, so that anyone may make
// it as of its due time.
static bool pendingIsQuiet(const vesoscheduler* s)
{
    if (s->state != 0 || s->interval == -1 || s->ownsNext == 1)
        return false;
    bool fires = false;
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        const schedtimer* t = s->slots[i];
        if (t == nullptr || t->remaining - s->interval > 0)
            continue;
        if (t->watched == 1)
            return false;
        fires = true;
    }
    return fires;
}

// Makes the quiet passes due by *now, each as of its due time. Called with
// the scheduler mutex held.
static void catchUp(vesoscheduler* s, const struct timeval* now)
{
    for (int n = 0; n < kCatchUpPasses && pendingIsQuiet(s) && notAfter(&s->deadline, now); n++) {
        if (vesoSaturatedDiff(&s->deadline, now) > kCatchUpLimitUs) {
            runPass(s, nullptr);
            return;
        }
        const struct timeval due = s->deadline;
        runPass(s, &due);
    }
}

static void catchUpNow(vesoscheduler* s)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    catchUp(s, &now);
}

int initScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(s, 0, sizeof(*s));
    s->speed = 1.0f;
    s->interval = -1;
    if (initVESOMutex(&s->mutex) != 0)
        return -1;
    return initVESOCondMutexPair(&s->wake);
}

schedtimer* addTimer(vesoscheduler* s, int slot, const char* name, int oneShot, int period, int offset)
{
    // Periods of zero or less and names longer than 127 characters have no
    // use in the system and are refused like the other bad arguments.
    if (s == nullptr || name == nullptr || slot < -1 || slot >= VESO_SCHEDULER_SLOTS || period <= 0 ||
        std::strlen(name) >= VESO_TIMER_NAME_SIZE)
        return nullptr;
    schedtimer* t = (schedtimer*)std::calloc(1, sizeof(schedtimer));
    if (t == nullptr)
        return nullptr;
    std::strcpy(t->name, name);
    t->oneShot = oneShot;
    t->offset = offset;
    t->period = period;
    t->remaining = (int32_t)(((long long)offset + 50) % period);
    t->watched = 1; // the caller has its pointer
    if (initVESOCondMutexPair(&t->pair) != 0) {
        std::free(t);
        return nullptr;
    }

    lockVESOMutex(&s->mutex);
    if (slot == -1 || s->slots[slot] != nullptr) {
        slot = -1;
        for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
            if (s->slots[i] == nullptr) {
                slot = i;
                break;
            }
        }
    }
    if (slot == -1) {
        unlockVESOMutex(&s->mutex);
        releaseTimer(t);
        return nullptr;
    }
    if (s->interval != -1) {
        catchUpNow(s);
        // Align the new timer to the pass in progress: k is the simulated
        // time still left in the current interval.
        struct timeval due = s->reference;
        vesoAddMicros(&due, toWall(s->interval, s->speed));
        struct timeval now;
        gettimeofday(&now, nullptr);
        int rem = vesoSaturatedDiff(&now, &due);
        float left = (float)rem * s->speed;
        int k = vesoSaturate<int>(left);
        if (left > (float)t->remaining) {
            // Due before the pass already scheduled: a pass at once.
            s->interval -= k;
            t->remaining += s->interval;
            s->deadline = s->reference;
            vesoAddMicros(&s->deadline, toWall(s->interval, s->speed));
        } else {
            t->remaining += s->interval - k;
        }
    }
    storeSlot(s, slot, t);
    if (s->interval != -1) {
        askToLookAgain(s);
        wakeQuietWaiters(s);
    }
    unlockVESOMutex(&s->mutex);
    return t;
}

schedtimer* getTimerByIndex(vesoscheduler* s, int slot)
{
    schedtimer* t = peekTimerByIndex(s, slot);
    if (t == nullptr || watchedOf(t) == 1)
        return t;
    // Given out: from now on a consumer may wait on it, and the thread must
    // wake for its expiries. The passes due so far were nobody's.
    lockVESOMutex(&s->mutex);
    if (s->slots[slot] == t) {
        catchUpNow(s);
        setWatched(t, 1);
        askToLookAgain(s);
    }
    unlockVESOMutex(&s->mutex);
    return t;
}

schedtimer* peekTimerByIndex(vesoscheduler* s, int slot)
{
    if (s == nullptr || slot < 0 || slot >= VESO_SCHEDULER_SLOTS)
        return nullptr;
    return std::atomic_ref<schedtimer*>(s->slots[slot]).load(std::memory_order_acquire);
}

int quietTimer(vesoscheduler* s, schedtimer* t)
{
    if (s == nullptr || t == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&s->mutex);
    setWatched(t, 0);
    askToLookAgain(s);
    unlockVESOMutex(&s->mutex);
    return 0;
}

int delTimer(vesoscheduler* s, const char* name)
{
    if (s == nullptr || name == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&s->mutex);
    catchUpNow(s);
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        schedtimer* t = s->slots[i];
        if (t != nullptr && std::strcmp(t->name, name) == 0) {
            storeSlot(s, i, nullptr);
            releaseTimer(t);
        }
    }
    releaseFiredTimers(s, name);
    if (s->interval != -1) {
        askToLookAgain(s);
        wakeQuietWaiters(s);
    }
    unlockVESOMutex(&s->mutex);
    return 0;
}

static void prepareScheduler(vesoscheduler* s)
{
    lockVESOMutex(&s->mutex);
    int interval = 0;
    // A remaining time of 0 counts as none found yet.
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        schedtimer* t = s->slots[i];
        if (t != nullptr && (interval == 0 || t->remaining < interval))
            interval = t->remaining;
    }
    s->interval = interval;
    gettimeofday(&s->reference, nullptr);
    // The first pass is due at once, and the thread makes it.
    s->deadline = s->reference;
    s->bank = 0;
    s->ownsNext = 1;
    s->wakeQuiet = 1;
    s->lagPace = {};
    unlockVESOMutex(&s->mutex);
}

int startScheduler(pthread_t* thread, vesoscheduler* s)
{
    VESO_LOG(INFO) << "Starting scheduler..." << (void*)s;
    lockVESOMutex(&s->mutex);
    s->state = 0;
    unlockVESOMutex(&s->mutex);
    int rc = createVESOThread(thread, runScheduler, s, "scheduler");
    VESO_LOG(INFO) << "Scheduler started..." << (void*)s;
    return rc;
}

// When the thread next wakes: at the pending pass while it is stopping,
// paused or owns that pass, else at the first pass that fires a watched
// timer, but no later than kQuietWakeUs from now, and never before the
// pending pass is due. Called with the scheduler mutex held.
static void nextWake(const vesoscheduler* s, const struct timeval* now, struct timeval* at)
{
    *at = s->deadline;
    if (s->state != 0 || s->ownsNext == 1)
        return;
    struct timeval first;
    lookAhead(s, nullptr, &first);
    struct timeval latest = *now;
    vesoAddMicros(&latest, kQuietWakeUs);
    if (!notAfter(&first, &latest))
        first = latest;
    if (notAfter(at, &first))
        *at = first;
}

// Sleeps until *at, or until someone asks the thread to look again.
static void waitForWake(vesoscheduler* s, const struct timeval* at)
{
    struct timespec ts;
    ts.tv_sec = at->tv_sec;
    ts.tv_nsec = (long)at->tv_usec * 1000;
    lockVESOCondMutexPair(&s->wake);
    while (s->replan == 0) {
        int rc = waitVESOCondTill(&s->wake, &ts);
        if (rc == ETIMEDOUT || rc == EINVAL)
            break;
    }
    s->replan = 0;
    unlockVESOCondMutexPair(&s->wake);
}

void* runScheduler(void* scheduler)
{
    vesoscheduler* s = (vesoscheduler*)scheduler;
    if (s == nullptr)
        return nullptr;
    if (s->highPriority > 0)
        setVESOThreadHighPrioritySchedule();

    prepareScheduler(s);
    lockVESOMutex(&s->mutex);
    for (;;) {
        struct timeval now, at;
        gettimeofday(&now, nullptr);
        nextWake(s, &now, &at);
        unlockVESOMutex(&s->mutex);
        waitForWake(s, &at);
        lockVESOMutex(&s->mutex);
        gettimeofday(&now, nullptr);
        if (!notAfter(&at, &now))
            continue; // asked to look again before it was time

        if (s->state == 2) {
            // Every consumer wakes once more and checks its own stop flag.
            for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++)
                if (s->slots[i] != nullptr)
                    fireTimer(s->slots[i]);
            for (schedtimer* t = s->fired; t != nullptr; t = t->nextFired)
                fireTimer(t);
            unlockVESOMutex(&s->mutex);
            return nullptr;
        }
        if (s->state != 0) {
            s->reference = now;
            s->deadline = now;
            vesoAddMicros(&s->deadline, kPausePollUs);
            s->bank = s->bank > kPausePollUs ? s->bank - kPausePollUs : 0;
            s->ownsNext = 1;
            s->wakeQuiet = 1;
            continue;
        }
        catchUp(s, &now);
        if (notAfter(&s->deadline, &now)) {
            runPass(s, nullptr);
            s->ownsNext = 0;
            if (s->wakeQuiet == 1)
                wakeQuietWaiters(s);
        }
    }
}

int waitQuietTimer(vesoscheduler* s, schedtimer* t, int last, int timeoutUs, int (*keepWaiting)(void*), void* arg)
{
    if (s == nullptr || t == nullptr || keepWaiting == nullptr) {
        VESO_WARN_INVALID();
        return last;
    }
    for (;;) {
        lockVESOMutex(&s->mutex);
        struct timeval now;
        gettimeofday(&now, nullptr);
        catchUp(s, &now);
        // The pair is taken before the scheduler mutex is let go: a pass,
        // or the thread's wake of the quiet waiters, made in between would
        // otherwise broadcast before we wait and leave us to the time-out.
        // A tick the catch-up just made (the usual end of a wait that slept
        // to the due time) is returned before the next due time is looked for.
        lockVESOCondMutexPair(&t->pair);
        int count = t->tickCount;
        if (count != last || keepWaiting(arg) == 0) {
            unlockVESOCondMutexPair(&t->pair);
            unlockVESOMutex(&s->mutex);
            return count;
        }
        struct timeval until = now;
        vesoAddMicros(&until, timeoutUs);
        if (s->state == 0 && s->interval != -1) {
            struct timeval due;
            if (!pendingIsQuiet(s) && notAfter(&s->deadline, &now)) {
                // The thread is late with a pass of its own; it wakes us
                // once it has made it.
                s->wakeQuiet = 1;
            } else if (lookAhead(s, t, &due) == 1) {
                if (!notAfter(&s->deadline, &due))
                    due = s->deadline;
                if (notAfter(&due, &until))
                    until = due;
            }
        }
        unlockVESOMutex(&s->mutex);

        struct timespec ts;
        ts.tv_sec = until.tv_sec;
        ts.tv_nsec = (long)until.tv_usec * 1000;
        waitVESOCondTill(&t->pair, &ts);
        count = t->tickCount;
        unlockVESOCondMutexPair(&t->pair);
        if (count != last || keepWaiting(arg) == 0)
            return count;
    }
}

int pauseScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&s->mutex);
    catchUpNow(s);
    s->state = 1;
    askToLookAgain(s);
    unlockVESOMutex(&s->mutex);
    return 0;
}

int resumeScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&s->mutex);
    s->state = 0;
    // A pause the thread has not yet seen is cancelled: the quiet waiters
    // that began to wait meanwhile look again at when their timers are due.
    wakeQuietWaiters(s);
    unlockVESOMutex(&s->mutex);
    return 0;
}

int stopScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Stopping scheduler... " << (void*)s;
    lockVESOMutex(&s->mutex);
    catchUpNow(s);
    s->state = 2;
    askToLookAgain(s);
    unlockVESOMutex(&s->mutex);
    VESO_LOG(INFO) << "Scheduler stopped " << (void*)s;
    return 0;
}

int speedupScheduler(vesoscheduler* s, float factor)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&s->mutex);
    int rc = -1;
    // A factor outside the range would break every deadline (a tiny one
    // overflows the wall step, a huge one makes the thread spin); it is
    // refused like a change while paused.
    if (s->state == 0 && vesoSpeedInRange(factor)) {
        // The passes due so far were made at the old speed.
        catchUpNow(s);
        std::atomic_ref<float>(s->speed).store(factor, std::memory_order_relaxed);
        askToLookAgain(s);
        wakeQuietWaiters(s);
        rc = 0;
    }
    unlockVESOMutex(&s->mutex);
    VESO_LOG(INFO) << "Patient Speed Factor changed to " << (double)factor;
    return rc;
}

bool vesoSpeedInRange(float factor)
{
    // Also false for NaN, which fails every comparison.
    return factor >= VESO_SPEED_MIN && factor <= VESO_SPEED_MAX;
}

float getSchedulerSpeed(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1.0f;
    }
    return std::atomic_ref<float>(s->speed).load(std::memory_order_relaxed);
}

float getSchedulerTime(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1.0f;
    }
    struct timeval now;
    if (gettimeofday(&now, nullptr) != 0)
        return -1.0f;
    lockVESOMutex(&s->mutex);
    catchUp(s, &now);
    float result = 0.0f;
    if (s->elapsed != 0.0f) {
        // The pass in progress ends interval simulated, interval / speed
        // wall microseconds after the reference. Capped at its wall length,
        // the time never reads past the next pass and then back.
        int part = vesoSaturatedDiff(&s->reference, &now);
        const long long pass = toWall(s->interval, s->speed);
        if (part > pass)
            part = (int)pass;
        result = (float)(s->elapsed / 1000.0 + (double)part * s->speed / 1000000.0);
    }
    unlockVESOMutex(&s->mutex);
    return result;
}

int deleteScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    s->elapsed = 0.0f;
    s->state = 0;
    s->speed = 1.0f;
    s->interval = -1;
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        if (s->slots[i] != nullptr) {
            releaseTimer(s->slots[i]);
            s->slots[i] = nullptr;
        }
    }
    releaseFiredTimers(s, nullptr);
    int rc = destroyVESOMutex(&s->mutex);
    int rc2 = destroyVESOCondMutexPair(&s->wake);
    return (rc == 0 && rc2 == 0) ? 0 : (rc != 0 ? rc : rc2);
}
