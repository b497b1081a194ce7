// The cost of one engine tick of the childbirth model set (the adult set
// for the mother with the six fetal and labour models), beside the adult
// one: a childbirth patient, made from the standard template as a scenario
// is opened, is started without threads and its ticks timed as
// TickTiming.h says.
#include "ModelSets.h"
#include "BenchReport.h"
#include "OpenedPatient.h"
#include "TickTiming.h"

namespace {

void BM_ChildbirthTick(benchmark::State& state)
{
    com_zir::model::registerModelSets();
    initVESOModelEngine();
    for (auto _ : state) {
        patient* p = createPatientAsOpened(VESO_PATIENT_CHILDBIRTH, 70.0f);
        initPatient(p, nullptr);
        pelorin_bench::timeTicks(state, p);
    }
}

BENCHMARK(BM_ChildbirthTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

PELORIN_BENCHMARK_MAIN()
