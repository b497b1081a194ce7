// The cost of one engine tick of the full adult model set, the work the
// model thread does in every 12 ms period: a standard adult is started
// without threads and its ticks timed as TickTiming.h says, with the
// caches as the previous tick left them and (BM_AdultTickCold) filled with
// other data before each tick, as in real time.
#include "ModelSets.h"
#include "TickTiming.h"

namespace {

void timeAdultTicks(benchmark::State& state, bool cold)
{
    com_zir::model::registerModelSets();
    initVESOModelEngine();
    for (auto _ : state) {
        patient* p = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
        initPatient(p, nullptr);
        pelorin_bench::timeTicks(state, p, cold);
    }
}

void BM_AdultTick(benchmark::State& state) { timeAdultTicks(state, false); }

void BM_AdultTickCold(benchmark::State& state) { timeAdultTicks(state, true); }

BENCHMARK(BM_AdultTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdultTickCold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
