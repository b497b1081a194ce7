// The timing of engine ticks shared by the tick benchmarks: a prepared
// patient is run one simulated minute to settle, then each tick of the next
// five simulated minutes is timed on its own. Reported on the benchmark's
// state: mean, median, 99th percentile and worst in microseconds, and each
// as a fraction of the 12 ms budget. A cold run times 2000 ticks, each
// after the caches were filled with other data, as a model thread finds
// them after 12 ms of other threads' work. Given a neighbour (another
// patient, prepared and settled the same way), a cold run ticks the
// neighbour after filling the caches and before each timed tick: the code
// and the tables every patient shares are then warm, and only the timed
// patient's own data is cold, as after another patient's tick on the same
// processor.
#pragma once

#include "ModelEngine.h"
#include "PatientLifecycle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace pelorin_bench {

constexpr int TICKS_PER_MINUTE = 5000;
constexpr double BUDGET_US = 12000.0;

constexpr int COLD_TICKS = 2000;
constexpr size_t EVICTION_BYTES = 64u << 20; // more than any last-level cache here
constexpr size_t CACHE_LINE = 64;

// Writes a word of every line of a buffer larger than the caches.
inline void evictCaches(std::vector<unsigned char>& buffer)
{
    for (size_t i = 0; i < buffer.size(); i += CACHE_LINE)
        buffer[i]++;
    benchmark::DoNotOptimize(buffer.data());
}

// Takes over the patient and the neighbour, if any, initialised but not
// yet prepared, and destroys them.
inline void timeTicks(benchmark::State& state, patient* p, bool cold = false, patient* neighbour = nullptr)
{
    using Clock = std::chrono::steady_clock;
    std::srand(0);
    preparePatient(p);
    for (int i = 0; i < TICKS_PER_MINUTE; i++)
        p->engine->tick();
    if (neighbour != nullptr) {
        preparePatient(neighbour);
        for (int i = 0; i < TICKS_PER_MINUTE; i++)
            neighbour->engine->tick();
    }

    std::vector<unsigned char> eviction(cold ? EVICTION_BYTES : 0);
    std::vector<double> us(cold ? COLD_TICKS : 5 * TICKS_PER_MINUTE);
    for (double& t : us) {
        if (cold)
            evictCaches(eviction);
        if (cold && neighbour != nullptr)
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
    state.counters["mean_of_budget"] = mean / BUDGET_US;
    state.counters["median_of_budget"] = median / BUDGET_US;
    state.counters["p99_of_budget"] = p99 / BUDGET_US;
    state.counters["worst_of_budget"] = worst / BUDGET_US;
}

} // namespace pelorin_bench
