// The clocks the benchmarks read their own CPU time from (the process's, a
// thread's), and the sleep of a loop that runs once every period to an
// absolute deadline, so that the time a pass takes does not shift the next.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace pelorin_bench {

inline double cpuSeconds(clockid_t clock)
{
    timespec t;
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

inline double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

inline double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// CPU seconds of one thread of this process, 0 when it has none.
inline double threadCpuSeconds(pthread_t thread)
{
    clockid_t id;
    if (thread == pthread_t() || pthread_getcpuclockid(thread, &id) != 0)
        return 0;
    return cpuSeconds(id);
}

// Moves due (CLOCK_MONOTONIC) on by periodNs and sleeps until then; a
// deadline already past returns at once.
inline void sleepToNextPeriod(timespec& due, long periodNs)
{
    due.tv_nsec += periodNs;
    while (due.tv_nsec >= 1000000000L) {
        due.tv_nsec -= 1000000000L;
        due.tv_sec++;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

} // namespace pelorin_bench
