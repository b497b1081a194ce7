// The cost of one engine tick of the full adult model set, the work the
// model thread does in every 12 ms period: a standard adult is started
// without threads and its ticks timed as TickTiming.h says, with the
// caches as the previous tick left them (BM_AdultTick), after other data
// was written (BM_AdultTickCold), after that and a second adult's tick
// (BM_AdultTickColdOwnData), after a 12 ms sleep, as in real time
// (BM_AdultTickAfterSleep), and after that and a second adult's tick
// (BM_AdultTickAfterSleepOwnData).
#include "ModelSets.h"
#include "BenchReport.h"
#include "TickTiming.h"

namespace {

patient* adult()
{
    patient* p = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
    initPatient(p, nullptr);
    return p;
}

using pelorin_bench::BeforeTick;

void timeAdultTicks(benchmark::State& state, BeforeTick before)
{
    com_zir::model::registerModelSets();
    initVESOModelEngine();
    for (auto _ : state) {
        patient* p = adult();
        pelorin_bench::timeTicks(state, p, before, pelorin_bench::ticksNeighbour(before) ? adult() : nullptr);
    }
}

void BM_AdultTick(benchmark::State& state) { timeAdultTicks(state, BeforeTick::nothing); }

void BM_AdultTickCold(benchmark::State& state) { timeAdultTicks(state, BeforeTick::otherData); }

void BM_AdultTickColdOwnData(benchmark::State& state) { timeAdultTicks(state, BeforeTick::otherDataThenNeighbour); }

void BM_AdultTickAfterSleep(benchmark::State& state) { timeAdultTicks(state, BeforeTick::sleep); }

void BM_AdultTickAfterSleepOwnData(benchmark::State& state)
{
    timeAdultTicks(state, BeforeTick::sleepThenNeighbour);
}

BENCHMARK(BM_AdultTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdultTickCold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdultTickColdOwnData)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdultTickAfterSleep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdultTickAfterSleepOwnData)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

PELORIN_BENCHMARK_MAIN()
