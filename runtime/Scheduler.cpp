// The timer scheduler's thread and its operations. A pass subtracts the
// interval since the last pass from every timer, fires those that reach
// zero (at most once per pass, no catch-up), and computes the wall deadline
// of the next pass from the smallest remaining time and the speed factor.
// Lateness beyond a quarter of the next interval is skipped rather than
// caught up with a burst, and the skipped time (the bank, at most five
// seconds) is repaid at no more than a twentieth of an interval per pass.
// A jump of the wall clock is logged at most once a second.
//
// Lock order: the scheduler mutex, then a timer's pair mutex. Consumers
// take only the pair, so they must not call getSchedulerTime while they
// hold it.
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

// The lateness warning's own rate: a machine or a patient that makes every
// pass late would otherwise write one record a pass.
struct lagwarning {
    int written;          // 1 once a record was written
    long long lastUs;     // monotonic time of that record
    long long leftOut;    // records not written since
};

// Simulated microseconds to wall microseconds, truncated.
static long long toWall(int simulatedUs, float speed)
{
    return vesoSaturate<long long>((double)simulatedUs / (double)speed);
}

static void storeSlot(vesoscheduler* s, int slot, schedtimer* t)
{
    std::atomic_ref<schedtimer*>(s->slots[slot]).store(t, std::memory_order_release);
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
            s->interval -= k;
            t->remaining += s->interval;
            signalVESOCondMutex(&s->wake);
        } else {
            t->remaining += s->interval - k;
        }
    }
    storeSlot(s, slot, t);
    unlockVESOMutex(&s->mutex);
    return t;
}

schedtimer* getTimerByIndex(vesoscheduler* s, int slot)
{
    if (s == nullptr || slot < 0 || slot >= VESO_SCHEDULER_SLOTS)
        return nullptr;
    return std::atomic_ref<schedtimer*>(s->slots[slot]).load(std::memory_order_acquire);
}

int delTimer(vesoscheduler* s, const char* name)
{
    if (s == nullptr || name == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&s->mutex);
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        schedtimer* t = s->slots[i];
        if (t != nullptr && std::strcmp(t->name, name) == 0) {
            storeSlot(s, i, nullptr);
            releaseTimer(t);
        }
    }
    releaseFiredTimers(s, name);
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
    unlockVESOMutex(&s->mutex);
}

int startScheduler(pthread_t* thread, vesoscheduler* s)
{
    VESO_LOG(INFO) << "Starting scheduler..." << (void*)s;
    lockVESOMutex(&s->mutex);
    s->state = 0;
    unlockVESOMutex(&s->mutex);
    int rc = createVESOThread(thread, runScheduler, s);
    VESO_LOG(INFO) << "Scheduler started..." << (void*)s;
    return rc;
}

static void waitForDeadline(vesoscheduler* s, const struct timeval* deadline)
{
    struct timespec ts;
    ts.tv_sec = deadline->tv_sec;
    ts.tv_nsec = (long)deadline->tv_usec * 1000;
    lockVESOCondMutexPair(&s->wake);
    for (;;) {
        int rc = waitVESOCondTill(&s->wake, &ts);
        if (rc == 0 || rc == ETIMEDOUT || rc == EINVAL)
            break;
    }
    unlockVESOCondMutexPair(&s->wake);
}

// At most one record a second, timed on the monotonic clock (the warning is
// about jumps of the real-time one); the next record written says how many
// were left out.
static void warnHugeLag(lagwarning* w)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nowUs = (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
    if (w->written == 1 && nowUs - w->lastUs < kLagWarningEveryUs) {
        w->leftOut++;
        return;
    }
    const std::string leftOut =
        w->leftOut > 0 ? " (" + std::to_string(w->leftOut) + " similar records left out)" : std::string();
    VESO_LOG(WARNING) << "Huge difference between scheduler expected time and real world clock time "
                         "detected! Computer slept or clock changed??"
                      << leftOut;
    w->written = 1;
    w->lastUs = nowUs;
    w->leftOut = 0;
}

// One running pass; called with the scheduler mutex held. Returns the
// deadline of the next pass through *deadline.
static void runPass(vesoscheduler* s, int* bank, lagwarning* warning, struct timeval* deadline)
{
    int next = INT_MAX;
    for (int i = 0; i < VESO_SCHEDULER_SLOTS; i++) {
        schedtimer* t = s->slots[i];
        if (t == nullptr)
            continue;
        t->remaining -= s->interval;
        if (t->remaining <= 0) {
            fireTimer(t);
            if (t->oneShot == 1) {
                retireTimer(s, i, t);
                continue;
            }
            // The overshoot is dropped: no catch-up, no second expiry.
            t->remaining = t->period;
        }
        if (t->remaining < next)
            next = t->remaining;
    }

    vesoAddMicros(&s->reference, toWall(s->interval, s->speed));
    s->elapsed += (float)(s->interval / 1000.0);

    struct timeval now;
    gettimeofday(&now, nullptr);
    if (next == INT_MAX) {
        *bank = 0;
        next = kIdleIntervalUs;
        s->reference = now;
    }

    int lag = vesoSaturatedDiff(&s->reference, &now);
    if (lag < -kHugeLagUs || lag > kHugeLagUs) {
        s->reference = now;
        warnHugeLag(warning);
        *bank = 0;
    } else {
        long long tolerance = toWall(next / 4, s->speed);
        long long excess = lag - tolerance;
        if (excess > 0) {
            long long skip = excess < toWall(next, s->speed) ? excess : toWall(next, s->speed);
            long long banked = (long long)*bank + skip;
            *bank = banked >= kBankLimitUs ? kBankLimitUs : (int)banked;
            vesoAddMicros(&s->reference, excess);
        } else if (*bank > 0) {
            int repay = *bank < next / 20 ? *bank : next / 20;
            vesoAddMicros(&s->reference, -(long long)repay);
            *bank -= repay;
        }
    }

    *deadline = s->reference;
    vesoAddMicros(deadline, toWall(next, s->speed));
    s->interval = next;
}

void* runScheduler(void* scheduler)
{
    vesoscheduler* s = (vesoscheduler*)scheduler;
    if (s == nullptr)
        return nullptr;
    if (s->highPriority > 0)
        setVESOThreadHighPrioritySchedule();

    prepareScheduler(s);
    int bank = 0; // wall microseconds skipped while lagging, not yet repaid
    lagwarning warning{};
    lockVESOMutex(&s->mutex);
    struct timeval deadline = s->reference;
    unlockVESOMutex(&s->mutex);

    for (;;) {
        waitForDeadline(s, &deadline);

        lockVESOMutex(&s->mutex);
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
            gettimeofday(&s->reference, nullptr);
            deadline = s->reference;
            vesoAddMicros(&deadline, kPausePollUs);
            bank = bank > kPausePollUs ? bank - kPausePollUs : 0;
            unlockVESOMutex(&s->mutex);
            continue;
        }
        runPass(s, &bank, &warning, &deadline);
        unlockVESOMutex(&s->mutex);
    }
}

int pauseScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&s->mutex);
    s->state = 1;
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
    s->state = 2;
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
        std::atomic_ref<float>(s->speed).store(factor, std::memory_order_relaxed);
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
