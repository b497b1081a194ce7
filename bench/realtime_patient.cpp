// What a patient costs in real time, against the cost of its ticks alone
// (bench_adult_tick): 1, 64 or 256 standard adults (the benchmark's
// argument), each started as the server starts one, with its scheduler
// thread and its model thread, in this process, for
// PELORIN_REALTIME_SECONDS of wall time (60 by default) after a second to
// settle. Reported per patient-second (patients x wall seconds): the
// process's CPU time, its wake-ups (voluntary context switches summed over
// its threads: each is a thread that waited and was woken) and its
// involuntary switches, and the ticks the model threads computed (83.3 a
// patient-second when none falls behind), read off each patient's own
// clock. The CPU time is also given split into the model threads' and the
// scheduler threads'.
//
// BM_BareSleepers gives the floor under those figures on the machine at
// hand: as many threads as patients, each only sleeping to its next 12 ms
// deadline (clock_nanosleep), the deadlines spread over the period, and
// nothing else, for the same time. Its CPU time per thread-second is what
// the model thread's one wake-up a tick costs before it computes anything:
// a few microseconds a wake-up on a bare processor, several times that
// where waking an idle virtual processor goes through the host.
#include "BenchReport.h"
#include "CpuClock.h"
#include "DataIdentifier.h"
#include "ModelSets.h"
#include "ProcStat.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTickMs = 12.0;
bool sFailed = false;

using pelorin_bench::processCpuSeconds;
using pelorin_bench::threadCpuSeconds;

// The CPU seconds of the patients' model threads and of their scheduler
// threads.
struct ThreadCpu {
    double model = 0;
    double scheduler = 0;
};

ThreadCpu threadCpuOf(const std::vector<patient*>& patients)
{
    ThreadCpu c;
    for (patient* p : patients) {
        c.model += threadCpuSeconds(p->modelthread);
        c.scheduler += threadCpuSeconds(p->schedulerthread);
    }
    return c;
}

double secondsFromEnvironment()
{
    const char* v = std::getenv("PELORIN_REALTIME_SECONDS");
    char* end = nullptr;
    const double d = v != nullptr ? std::strtod(v, &end) : 0;
    return v != nullptr && end != v && *end == '\0' && std::isfinite(d) && d > 0 ? d : 60.0;
}

// The patient's clock: the milliseconds of ticks its models computed,
// written by its model thread.
float clockOf(patient* p, int index)
{
    return std::atomic_ref<float>(p->live.value[index]).load(std::memory_order_relaxed);
}

void BM_RealtimePatients(benchmark::State& state)
{
    const int count = (int)state.range(0);
    const double seconds = secondsFromEnvironment();
    static const int engineReady = com_zir::model::registerModelSets() | initVESOModelEngine();
    const int clock = com_zir::model::meVariableNameToIndex("PATIENT_TIME");
    if (engineReady != 0 || clock <= 0 || clock > VESO_DATABLOCK_MAXINDEX) {
        sFailed = true;
        state.SkipWithError("the model engine did not start, or the patient's clock has no index");
        return;
    }

    std::vector<patient*> patients;
    bool started = true;
    for (int i = 0; i < count && started; i++) {
        patient* p = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
        started = p != nullptr && initPatient(p, nullptr) == 0 && startPatient(p) == 0;
        if (p != nullptr)
            patients.push_back(p);
    }
    // Reading hundreds of threads' files takes a while: each figure is
    // divided by the time between the middles of its own two readings.
    using Clock = std::chrono::steady_clock;
    auto middleOf = [](const std::function<void()>& read) {
        const Clock::time_point before = Clock::now();
        read();
        return before + (Clock::now() - before) / 2;
    };
    std::vector<float> clocksAtStart;
    double ticks = 0, cpu = 0, wallSeconds = 0, clockSeconds = 0, procSeconds = 0;
    ThreadCpu threadsAtStart, threadsAtEnd;
    pelorin_bench::ProcessSample atStart, atEnd;
    if (started) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Clock::time_point procStart = middleOf([&] { atStart = pelorin_bench::sampleProcess(getpid()); });
        const Clock::time_point clockStart = middleOf([&] {
            for (patient* p : patients)
                clocksAtStart.push_back(clockOf(p, clock));
        });
        threadsAtStart = threadCpuOf(patients);
        const double cpuStart = processCpuSeconds();
        const Clock::time_point windowStart = Clock::now();
        for (auto _ : state)
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        wallSeconds = std::chrono::duration<double>(Clock::now() - windowStart).count();
        cpu = processCpuSeconds() - cpuStart;
        threadsAtEnd = threadCpuOf(patients);
        const Clock::time_point clockEnd = middleOf([&] {
            for (size_t i = 0; i < patients.size(); i++)
                ticks += (clockOf(patients[i], clock) - clocksAtStart[i]) / kTickMs;
        });
        const Clock::time_point procEnd = middleOf([&] { atEnd = pelorin_bench::sampleProcess(getpid()); });
        clockSeconds = std::chrono::duration<double>(clockEnd - clockStart).count();
        procSeconds = std::chrono::duration<double>(procEnd - procStart).count();
    }
    for (patient* p : patients) {
        stopPatient(p);
        destroyPatient(p);
    }
    if (!started) {
        sFailed = true;
        state.SkipWithError("a patient did not start");
        return;
    }

    const double cpuMs = cpu * 1000 / (count * wallSeconds);
    const double wakeUps = (double)(atEnd.voluntarySwitches - atStart.voluntarySwitches) / (count * procSeconds);
    const double involuntary =
        (double)(atEnd.involuntarySwitches - atStart.involuntarySwitches) / (count * procSeconds);
    const double ticksPerSecond = ticks / (count * clockSeconds);
    const double modelMs = (threadsAtEnd.model - threadsAtStart.model) * 1000 / (count * wallSeconds);
    const double schedulerMs = (threadsAtEnd.scheduler - threadsAtStart.scheduler) * 1000 / (count * wallSeconds);
    state.counters["patients"] = count;
    state.counters["cpu_ms_per_patient_second"] = cpuMs;
    state.counters["wakeups_per_patient_second"] = wakeUps;
    state.counters["involuntary_switches_per_patient_second"] = involuntary;
    state.counters["ticks_per_patient_second"] = ticksPerSecond;
    state.counters["model_thread_cpu_ms_per_patient_second"] = modelMs;
    state.counters["scheduler_thread_cpu_ms_per_patient_second"] = schedulerMs;
    state.counters["process_threads"] = (double)atEnd.threads;
    std::printf("real-time patients: %d standard adults, %.0f s; %.0f involuntary switches a patient-second;"
                " %.1f ticks computed a patient-second of %.1f due; %ld threads\n"
                "  CPU: %.2f ms a patient-second (model threads %.2f, scheduler threads %.2f); goal <= 5: %s\n"
                "  wake-ups: %.0f a patient-second; goal <= 100: %s\n",
                count, wallSeconds, involuntary, ticksPerSecond, 1000 / kTickMs, atEnd.threads, cpuMs, modelMs,
                schedulerMs, pelorin_bench::goalVerdict(cpuMs <= 5), wakeUps, pelorin_bench::goalVerdict(wakeUps <= 100));
}

void BM_BareSleepers(benchmark::State& state)
{
    const int count = (int)state.range(0);
    const double seconds = secondsFromEnvironment();
    std::atomic<bool> stop{false};
    std::vector<std::thread> sleepers;
    // The sleepers' deadlines are spread over the period, as the patients'
    // are: deadlines that fall together would share the timer's wake-ups.
    for (int i = 0; i < count; i++)
        sleepers.emplace_back([&stop, i, count] {
            timespec due;
            clock_gettime(CLOCK_MONOTONIC, &due);
            due.tv_nsec += (long)(kTickMs * 1e6 * i / count);
            while (!stop.load(std::memory_order_relaxed))
                pelorin_bench::sleepToNextPeriod(due, (long)(kTickMs * 1e6));
        });
    // Sampled while every sleeper is there: a thread's counts leave /proc
    // with it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const pelorin_bench::ProcessSample atStart = pelorin_bench::sampleProcess(getpid());
    const double cpuStart = processCpuSeconds();
    const auto windowStart = std::chrono::steady_clock::now();
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const pelorin_bench::ProcessSample atEnd = pelorin_bench::sampleProcess(getpid());
    const double cpu = processCpuSeconds() - cpuStart;
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - windowStart).count();
    stop.store(true);
    for (std::thread& t : sleepers)
        t.join();

    const double cpuMs = cpu * 1000 / (count * wallSeconds);
    const double wakeUps = (double)(atEnd.voluntarySwitches - atStart.voluntarySwitches) / (count * wallSeconds);
    state.counters["threads"] = count;
    state.counters["cpu_ms_per_thread_second"] = cpuMs;
    state.counters["wakeups_per_thread_second"] = wakeUps;
    std::printf("bare sleepers: %d threads, each sleeping to its next 12 ms deadline and nothing else, %.0f s:"
                " %.2f ms of CPU a thread-second, %.0f wake-ups a thread-second (%.1f us a wake-up)\n",
                count, wallSeconds, cpuMs, wakeUps, wakeUps > 0 ? cpuMs * 1000 / wakeUps : 0.0);
}

// Both at 1, 64 and 256, one run a case; the benchmark thread only
// sleeps meanwhile: the CPU measured is the process's.
void countCases(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(BM_RealtimePatients)->ArgName("patients")->Apply(countCases);
BENCHMARK(BM_BareSleepers)->ArgName("threads")->Apply(countCases);

} // namespace

int main(int argc, char** argv)
{
    return pelorin_bench::runBenchmarks(argc, argv) >= 1 && !sFailed ? 0 : 1;
}
