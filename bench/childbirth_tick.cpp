// The cost of one engine tick of the childbirth model set (the adult set
// for the mother with the six fetal and labour models), beside the adult
// one: a childbirth patient, made from the standard template as a scenario
// is opened, is started without threads and its ticks timed as
// TickTiming.h says.
#include "ModelSets.h"
#include "BenchReport.h"
#include "TickTiming.h"

#include "PatientStorage.h"

#include <cstring>

namespace {

patient* childbirthPatient()
{
    varray stored;
    initVESOArray(&stored, 4, 4, sizeof(com_zir::databaseengine::veso_patient_variable));
    com_zir::databaseengine::veso_patient_variable weight;
    std::memset(&weight, 0, sizeof(weight));
    std::strcpy(weight.name, "PATIENT_WEIGHT");
    weight.value = 70.0f;
    addToVArray(&stored, -1, &weight);
    patient* p = createPatientWithPatientData(VESO_PATIENT_CHILDBIRTH, &stored);
    deleteVESOArray(&stored);
    return p;
}

void BM_ChildbirthTick(benchmark::State& state)
{
    com_zir::model::registerModelSets();
    initVESOModelEngine();
    for (auto _ : state) {
        patient* p = childbirthPatient();
        initPatient(p, nullptr);
        pelorin_bench::timeTicks(state, p);
    }
}

BENCHMARK(BM_ChildbirthTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

PELORIN_BENCHMARK_MAIN()
