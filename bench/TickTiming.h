// The timing of engine ticks shared by the tick benchmarks: a prepared
// patient is run one simulated minute to settle, then ticks are timed one
// by one, each after what BeforeTick names. Reported on the benchmark's
// state: mean, median, 99th percentile and worst in microseconds, and each
// as a share of the 12 ms budget, in per cent.
#pragma once

#include "ModelEngine.h"
#include "PatientLifecycle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <vector>

namespace pelorin_bench {

constexpr int TICKS_PER_MINUTE = 5000;
constexpr double BUDGET_US = 12000.0;

// What comes before each timed tick, and how many ticks are timed so.
enum class BeforeTick {
    // Nothing: the caches as the previous tick left them (5 simulated
    // minutes of ticks).
    nothing,
    // A buffer larger than the processor's own caches written line by line
    // (2000 ticks). It leaves the shared last-level cache, which here holds
    // 260 MiB, much as it was.
    otherData,
    // So written, then a tick of the neighbour (another patient, prepared
    // and settled the same way; 2000 ticks): the code and the tables every
    // patient shares are warm again, and only the timed patient's own data
    // is cold, as after another patient's tick on the same processor.
    otherDataThenNeighbour,
    // A 12 ms sleep (600 ticks, 7.2 s), as a real-time model thread's
    // between two ticks: what the machine does meanwhile, down to its
    // last-level cache and the host's other work, reaches the tick.
    sleep,
    // So slept, then a tick of the neighbour (600 ticks): what the sleep
    // leaves cold of the timed patient's own data alone.
    sleepThenNeighbour,
};

constexpr size_t EVICTION_BYTES = 64u << 20;
constexpr size_t CACHE_LINE = 64;

// Writes a word of every line of the buffer.
inline void evictCaches(std::vector<unsigned char>& buffer)
{
    for (size_t i = 0; i < buffer.size(); i += CACHE_LINE)
        buffer[i]++;
    benchmark::DoNotOptimize(buffer.data());
}

inline size_t timedTicks(BeforeTick before)
{
    switch (before) {
    case BeforeTick::nothing: return 5 * TICKS_PER_MINUTE;
    case BeforeTick::otherData:
    case BeforeTick::otherDataThenNeighbour: return 2000;
    case BeforeTick::sleep:
    case BeforeTick::sleepThenNeighbour: return 600;
    }
    return 0;
}

// Whether the case ticks a neighbour before each timed tick.
inline bool ticksNeighbour(BeforeTick before)
{
    return before == BeforeTick::otherDataThenNeighbour || before == BeforeTick::sleepThenNeighbour;
}

// Takes over the patient and the neighbour, initialised but not yet
// prepared, and destroys them; the neighbour is needed by, and only
// ticked for, the cases of ticksNeighbour.
inline void timeTicks(benchmark::State& state, patient* p, BeforeTick before = BeforeTick::nothing,
                      patient* neighbour = nullptr)
{
    using Clock = std::chrono::steady_clock;
    std::srand(0);
    preparePatient(p);
    for (int i = 0; i < TICKS_PER_MINUTE; i++)
        p->engine->tick();
    const bool warmNeighbour = ticksNeighbour(before) && neighbour != nullptr;
    if (warmNeighbour) {
        preparePatient(neighbour);
        for (int i = 0; i < TICKS_PER_MINUTE; i++)
            neighbour->engine->tick();
    }

    const bool evict = before == BeforeTick::otherData || before == BeforeTick::otherDataThenNeighbour;
    std::vector<unsigned char> eviction(evict ? EVICTION_BYTES : 0);
    std::vector<double> us(timedTicks(before));
    for (double& t : us) {
        if (evict)
            evictCaches(eviction);
        if (before == BeforeTick::sleep || before == BeforeTick::sleepThenNeighbour) {
            const timespec period{0, 12 * 1000 * 1000};
            nanosleep(&period, nullptr);
        }
        if (warmNeighbour)
            neighbour->engine->tick();
        const Clock::time_point start = Clock::now();
        p->engine->tick();
        t = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    destroyPatient(p);
    if (neighbour != nullptr)
        destroyPatient(neighbour);

    const double mean = std::accumulate(us.begin(), us.end(), 0.0) / (double)us.size();
    std::sort(us.begin(), us.end());
    const double median = us[us.size() / 2];
    const double p99 = us[(size_t)((double)us.size() * 0.99)];
    const double worst = us.back();
    state.counters["mean_us"] = mean;
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["worst_us"] = worst;
    state.counters["mean_budget_percent"] = mean / BUDGET_US * 100;
    state.counters["median_budget_percent"] = median / BUDGET_US * 100;
    state.counters["p99_budget_percent"] = p99 / BUDGET_US * 100;
    state.counters["worst_budget_percent"] = worst / BUDGET_US * 100;
}

} // namespace pelorin_bench
