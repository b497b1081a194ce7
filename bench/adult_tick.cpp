// The cost of one engine tick of the full adult model set, the work the
// model thread does in every 12 ms period: a standard adult is started
// without threads and its ticks timed as TickTiming.h says, with the
// caches as the previous tick left them, (BM_AdultTickCold) filled with
// other data before each tick, as in real time, and
// (BM_AdultTickColdOwnData) so filled and then warmed by a second adult's
// tick, which leaves cold only what this patient alone touches.
#include "ModelSets.h"
#include "TickTiming.h"

namespace {

patient* adult()
{
    patient* p = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
    initPatient(p, nullptr);
    return p;
}

void timeAdultTicks(benchmark::State& state, bool cold, bool neighbour = false)
{
    com_zir::model::registerModelSets();
    initVESOModelEngine();
    for (auto _ : state) {
        patient* p = adult();
        pelorin_bench::timeTicks(state, p, cold, neighbour ? adult() : nullptr);
    }
}

void BM_AdultTick(benchmark::State& state) { timeAdultTicks(state, false); }

void BM_AdultTickCold(benchmark::State& state) { timeAdultTicks(state, true); }

void BM_AdultTickColdOwnData(benchmark::State& state) { timeAdultTicks(state, true, true); }

BENCHMARK(BM_AdultTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdultTickCold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdultTickColdOwnData)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
