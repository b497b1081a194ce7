// Time calculations of the runtime library. Differences are formed in 64
// bits and saturated to the int32 range; sums are normalised so that the
// microsecond part stays within 0..999999.
#include "VESOTime.h"

#include <atomic>
#include <climits>
#include <cstdint>

static int clampToInt(long long v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

// Gives b minus a in microseconds, negative when b is the earlier time. An int holds only about
// 2147 seconds of microseconds, so a gap of 3000 s (3000000000) comes back as INT_MAX instead of
// wrapping to a negative number.
int vesoSaturatedDiff(const struct timeval* a, const struct timeval* b)
{
    long long d = ((long long)b->tv_sec - (long long)a->tv_sec) * 1000000LL +
                  ((long long)b->tv_usec - (long long)a->tv_usec);
    return clampToInt(d);
}

// Accepts a negative us as well, moving the time back.
void vesoAddMicros(struct timeval* t, long long us)
{
    long long usec = (long long)t->tv_usec + us;
    long long sec = (long long)t->tv_sec;
    if (usec < 0) {
        // Rounds up to whole seconds so that the microseconds end at zero or above. Adding
        // -1500000 to 10 s 200000 us gives usec -1300000, borrow 2, and so 8 s 700000 us.
        long long borrow = (-usec + 999999) / 1000000;
        sec -= borrow;
        usec += borrow * 1000000;
    }
    if (usec >= 1000000) {
        sec += usec / 1000000;
        usec %= 1000000;
    }
    t->tv_sec = (time_t)sec;
    t->tv_usec = (suseconds_t)usec;
}

static int msDiff(const struct timeval* a, const struct timeval* b)
{
    return (int)(((long long)b->tv_sec - a->tv_sec) * 1000 + ((long long)b->tv_usec - a->tv_usec) / 1000);
}

static int secDiff(const struct timeval* a, const struct timeval* b)
{
    return (int)(((long long)b->tv_sec - a->tv_sec) + ((long long)b->tv_usec - a->tv_usec) / 1000000);
}

int timediff(struct timeval* a, struct timeval* b, int* out)
{
    if (a == nullptr || b == nullptr || out == nullptr)
        return -1;
    *out = vesoSaturatedDiff(a, b);
    return 0;
}

int timediffms(struct timeval* a, struct timeval* b, int* out)
{
    if (a == nullptr || b == nullptr || out == nullptr)
        return -1;
    *out = msDiff(a, b);
    return 0;
}

int timediffsec(struct timeval* a, struct timeval* b, int* out)
{
    if (a == nullptr || b == nullptr || out == nullptr)
        return -1;
    *out = secDiff(a, b);
    return 0;
}

int timepast(struct timeval* t, int* out)
{
    struct timeval now;
    if (t == nullptr || out == nullptr || gettimeofday(&now, nullptr) != 0)
        return -1;
    *out = vesoSaturatedDiff(t, &now);
    return 0;
}

int timepastms(struct timeval* t, int* out)
{
    struct timeval now;
    if (t == nullptr || out == nullptr || gettimeofday(&now, nullptr) != 0)
        return -1;
    *out = msDiff(t, &now);
    return 0;
}

int timepastsec(struct timeval* t, int* out)
{
    struct timeval now;
    if (t == nullptr || out == nullptr || gettimeofday(&now, nullptr) != 0)
        return -1;
    *out = secDiff(t, &now);
    return 0;
}

// Negative once the deadline t + us has passed.
int timeremain(struct timeval* t, int us, int* out)
{
    struct timeval now;
    if (t == nullptr || out == nullptr || gettimeofday(&now, nullptr) != 0)
        return -1;
    // The sum is formed in a copy, so the caller's start time stays as it was.
    struct timeval end = *t;
    vesoAddMicros(&end, us);
    *out = vesoSaturatedDiff(&now, &end);
    return 0;
}

int incrtime(struct timeval* t, int us, struct timeval* out)
{
    if (t == nullptr || out == nullptr)
        return -1;
    *out = *t;
    vesoAddMicros(out, us);
    return 0;
}

int futuretime(struct timeval* t, int us)
{
    if (t == nullptr || us < 0 || gettimeofday(t, nullptr) != 0)
        return -1;
    vesoAddMicros(t, us);
    return 0;
}

// The result is an absolute wall-clock time, the form pthread_cond_timedwait expects on a
// condition with default attributes.
int futurecondtime(struct timespec* ts, int us)
{
    struct timeval now;
    if (ts == nullptr || us < 0 || gettimeofday(&now, nullptr) != 0)
        return -1;
    vesoAddMicros(&now, us);
    ts->tv_sec = now.tv_sec;
    // The sum is normalised, so this stays below the 1000000000 that a timespec's nanoseconds must
    // not reach.
    ts->tv_nsec = (long)now.tv_usec * 1000;
    return 0;
}

// Three results: 1 when us have passed, 0 when not yet, -1 on a bad argument or a clock failure,
// so the result cannot be tested as a plain boolean.
int timeup(struct timeval* t, int us)
{
    int past = 0;
    if (t == nullptr || us < 0 || timepast(t, &past) != 0)
        return -1;
    return past >= us ? 1 : 0;
}

int timeupms(struct timeval* t, int ms)
{
    int past = 0;
    if (t == nullptr || ms < 0 || timepastms(t, &past) != 0)
        return -1;
    return past >= ms ? 1 : 0;
}

int timeupsec(struct timeval* t, int sec)
{
    int past = 0;
    if (t == nullptr || sec < 0 || timepastsec(t, &past) != 0)
        return -1;
    return past >= sec ? 1 : 0;
}

// Returns 1 when the caller may write a record, else 0 with *leftOut untouched. With a period of
// 1000000 and a last record at 5000000, a call at 5400000 is counted as left out and one at
// 6000000 gets the turn.
int takeVESORecordTurnAt(vesorecordpace* pace, long long periodUs, long long nowUs, long long* leftOut)
{
    // A stored time of 0 means no record yet, so a time of 0 or less is never stored.
    if (pace == nullptr || nowUs <= 0)
        return 0;
    std::atomic_ref<long long> last(pace->lastUs);
    std::atomic_ref<long long> left(pace->leftOut);
    long long seen = last.load(std::memory_order_relaxed);
    // Only the caller that moves the time of the last record on writes one;
    // one that loses the race counts as left out.
    if ((seen != 0 && nowUs - seen < periodUs) ||
        !last.compare_exchange_strong(seen, nowUs, std::memory_order_relaxed)) {
        left.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // Reading and clearing in one step loses no count: one added by another thread afterwards goes
    // to the next record. The count is cleared even when leftOut is null.
    const long long counted = left.exchange(0, std::memory_order_relaxed);
    if (leftOut != nullptr)
        *leftOut = counted;
    return 1;
}

// Setting the wall clock does not move this one, so such a change neither silences records nor
// lets them through early.
long long vesoMonotonicUs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

int takeVESORecordTurn(vesorecordpace* pace, long long periodUs, long long* leftOut)
{
    return takeVESORecordTurnAt(pace, periodUs, vesoMonotonicUs(), leftOut);
}

// The text starts with a space so it can be appended directly to a message; a count of zero or
// less adds nothing.
std::string vesoLeftOutNote(long long leftOut)
{
    return leftOut > 0 ? " (" + std::to_string(leftOut) + " similar records left out)" : std::string();
}
