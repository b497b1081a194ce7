// Timing of a patient's two scheduler timers (12000 us period, offsets 0
// and 8000): the deviation of each observed expiry from its ideal wall time
// and the number of expiries per simulated second, at speed 1 and 4.
#include "BenchReport.h"
#include "Scheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Observer {
    schedtimer* timer = nullptr;
    std::atomic<bool> running{true};
    std::vector<Clock::time_point> wakes;
};

void* observe(void* arg)
{
    Observer* o = (Observer*)arg;
    int seen = 0;
    while (o->running.load()) {
        lockVESOCondMutexPair(&o->timer->pair);
        while (o->timer->tickCount == seen && o->running.load())
            waitVESOCondForDuration(&o->timer->pair, 15000);
        int now = o->timer->tickCount;
        unlockVESOCondMutexPair(&o->timer->pair);
        if (now != seen && o->running.load())
            o->wakes.push_back(Clock::now());
        seen = now;
    }
    return nullptr;
}

// Mean and worst |deviation| of the wakes from first + k * period.
void deviations(const std::vector<Clock::time_point>& wakes, double periodUs, double& mean, double& worst)
{
    mean = worst = 0;
    if (wakes.size() < 2)
        return;
    for (size_t k = 0; k < wakes.size(); k++) {
        double actual = std::chrono::duration<double, std::micro>(wakes[k] - wakes[0]).count();
        double d = std::fabs(actual - periodUs * (double)k);
        mean += d;
        worst = std::max(worst, d);
    }
    mean /= (double)wakes.size();
}

void BM_PatientTimers(benchmark::State& state)
{
    const float speed = (float)state.range(0);
    const int seconds = 3;
    for (auto _ : state) {
        vesoscheduler s;
        initScheduler(&s);
        Observer phase0, external;
        phase0.timer = addTimer(&s, 0, "[12ms Phase0 timer]", 0, 12000, 0);
        external.timer = addTimer(&s, 1, "[12ms External Data timer]", 0, 12000, 8000);
        pthread_t t0 = 0, t1 = 0, sched = 0;
        createVESOThread(&t0, observe, &phase0);
        createVESOThread(&t1, observe, &external);
        startScheduler(&sched, &s);
        speedupScheduler(&s, speed);
        vesoUSleep(seconds * 1000000);
        float simulated = getSchedulerTime(&s);
        phase0.running = false;
        external.running = false;
        stopScheduler(&s);
        joinVESOThread(sched, nullptr);
        joinVESOThread(t0, nullptr);
        joinVESOThread(t1, nullptr);
        deleteScheduler(&s);

        double period = 12000.0 / speed, mean0, worst0, mean1, worst1;
        // The first expiries run before the speed change; measure from the tenth on.
        auto tail = [](std::vector<Clock::time_point>& v) {
            v.erase(v.begin(), v.begin() + std::min<size_t>(10, v.size()));
        };
        size_t count0 = phase0.wakes.size(), count1 = external.wakes.size();
        tail(phase0.wakes);
        tail(external.wakes);
        deviations(phase0.wakes, period, mean0, worst0);
        deviations(external.wakes, period, mean1, worst1);
        state.counters["phase0_mean_dev_us"] = mean0;
        state.counters["phase0_worst_dev_us"] = worst0;
        state.counters["external_mean_dev_us"] = mean1;
        state.counters["external_worst_dev_us"] = worst1;
        state.counters["phase0_per_sim_s"] = simulated > 0 ? (double)count0 / simulated : 0;
        state.counters["external_per_sim_s"] = simulated > 0 ? (double)count1 / simulated : 0;
    }
}

// The timers run on threads of their own while the benchmark thread
// sleeps: the CPU measured is the process's.
BENCHMARK(BM_PatientTimers)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

PELORIN_BENCHMARK_MAIN()
