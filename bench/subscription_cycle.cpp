// One tick's subscription cycle of 32 data controllers, each subscribed to
// the same 50 variables of a stand-in patient (StandInPatient.h: a value
// store written by hand, no model engine, no server) at the timer's own
// period (every variable sent every tick, the heaviest case), with every
// value moving each tick. Reported as time per cycle of all 32 and as a
// share of the 12 ms tick; the real server's fan-out is server_fanout's.
#include "BenchReport.h"
#include "StandInPatient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace pelorin_bench;

constexpr int kControllers = 32;
constexpr int kVariables = STANDIN_VARIABLES;
constexpr double kTickNs = 12e6;

void BM_StandInSubscriptionCycle(benchmark::State& state)
{
    StandInPatient& patient = standIn();
    patient.init(0x00010001);
    std::vector<std::unique_ptr<app_patdataservice_datacontroller>> controllers;
    varray requests;
    if (standInRequests(&requests) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (int k = 0; k < kControllers; k++) {
        auto c = std::make_unique<app_patdataservice_datacontroller>();
        cs_patdata_ctrl_initarg init = {0x00010000, STANDIN_PERIOD_US, &patient.timer, &patient.record, nullptr, nullptr,
                                        standInOps()};
        if (initPatientDataController(c.get(), &init) != 0 ||
            x_subscribePatient(c.get(), nullptr, patient.record.reference, &requests, nullptr) != kVariables) {
            state.SkipWithError("set-up failed");
            return;
        }
        controllers.push_back(std::move(c));
    }
    double cycleNs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        patient.write();
        for (auto& c : controllers) {
            processDataControllerSubscription(c.get(), patient.ticks);
            processDataControllerPublication(c.get(), patient.ticks);
        }
        benchmark::DoNotOptimize(controllers[0]->updates.getSize(&controllers[0]->updates));
        cycleNs += (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - start).count();
    }
    // Per cent of the 12 ms tick that one cycle of all controllers takes.
    state.SetLabel("stand-in patient, not the real server");
    state.counters["standin_tick_percent"] = cycleNs / (double)state.iterations() / kTickNs * 100.0;
    for (auto& c : controllers)
        destroyPatientDataController(c.get());
    deleteVESOArray(&requests);
    patient.destroy();
}

} // namespace

BENCHMARK(BM_StandInSubscriptionCycle)->Unit(benchmark::kMicrosecond);
PELORIN_BENCHMARK_MAIN()
