// The cost of one engine tick of the full adult model set, the work the
// model thread does in every 12 ms period: a standard adult is started
// without threads and its ticks timed as TickTiming.h says.
#include "ModelSets.h"
#include "TickTiming.h"

namespace {

void BM_AdultTick(benchmark::State& state)
{
    com_zir::model::registerModelSets();
    initVESOModelEngine();
    for (auto _ : state) {
        patient* p = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
        initPatient(p, nullptr);
        pelorin_bench::timeTicks(state, p);
    }
}

BENCHMARK(BM_AdultTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
