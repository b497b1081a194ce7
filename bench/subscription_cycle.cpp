// One tick's subscription cycle of 32 data controllers, each subscribed to
// the same 50 patient variables at the timer's own period (every variable
// sent every tick, the heaviest case), with every value moving each tick.
// Reported as time per cycle of all 32 and as a share of the 12 ms tick.
#include "VESOPatientDataController.h"
#include "VESOPatientDataStorage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

struct veso_coremanager_patient {
    int reference = 0x00010001;
};

namespace {

constexpr int kControllers = 32;
constexpr int kVariables = 50;
constexpr double kTickNs = 12e6;

// The patient's values in one real value store; variable i is slot i.
veso_basictype_data_arr store;
cmpatient_datainfo infos[kVariables];
char names[kVariables][32];

int indexOf(const char* name)
{
    int i = -1;
    return std::sscanf(name, "V%d", &i) == 1 && i >= 0 && i < kVariables ? i : -1;
}

const veso_coremanager_patient_ops kOps = [] {
    veso_coremanager_patient_ops ops{};
    ops.getCoreManagerPatientDataInfo = [](veso_coremanager_patient*, const char* name) -> const cmpatient_datainfo* {
        int i = indexOf(name);
        return i < 0 ? nullptr : &infos[i];
    };
    ops.getCoreManagerPatientDataBasicUnit = [](veso_coremanager_patient*, const char*) -> const cmpatient_basicunit* {
        return nullptr;
    };
    ops.addCoreManagerPatientModelSubscription = [](veso_coremanager_patient*, const char*, int*) { return 0; };
    ops.getCoreManagerPatientDataByCMPIDs = [](veso_coremanager_patient*, int n, const int* ids, float* values,
                                               int* modes, int* changed) {
        int rc = 0;
        lockVESOPatientBasicTypeDataArray(&store);
        for (int i = 0; i < n; i++) {
            veso_data_controller control{};
            rc |= getFromVESOPatientBasicTypeDataArray(&store, ids[i], &values[i], &control);
            if (modes != nullptr)
                modes[i] = control.mode;
            if (changed != nullptr)
                changed[i] = control.changed;
        }
        unlockVESOPatientBasicTypeDataArray(&store);
        return rc;
    };
    ops.getCoreManagerPatientTime = [](veso_coremanager_patient*) { return 0.0f; };
    ops.getCoreManagerPatientReference = [](veso_coremanager_patient* p) { return p->reference; };
    return ops;
}();

void BM_SubscriptionCycle(benchmark::State& state)
{
    initVESOPatientBasicTypeDataArray(&store, kVariables);
    for (int i = 0; i < kVariables; i++) {
        float v = (float)i;
        int slot = addToVESOPatientBasicTypeDataArray(&store, &v);
        infos[i] = {slot, VESO_CMVAR_KIND_READ_ONLY};
        std::snprintf(names[i], sizeof(names[i]), "V%d", i);
    }
    veso_coremanager_patient patient;
    schedtimer timer{};
    timer.period = 12000;
    std::vector<std::unique_ptr<app_patdataservice_datacontroller>> controllers;
    varray requests;
    initVESOArray(&requests, kVariables, kVariables, sizeof(patsub_request_row));
    for (int i = 0; i < kVariables; i++) {
        patsub_request_row r{12000, 0, {}};
        std::memcpy(r.name, names[i], sizeof(r.name));
        requests.add(&requests, -1, &r);
    }
    for (int k = 0; k < kControllers; k++) {
        auto c = std::make_unique<app_patdataservice_datacontroller>();
        cs_patdata_ctrl_initarg init = {0x00010000, 12000, &timer, &patient, nullptr, nullptr, &kOps};
        if (initPatientDataController(c.get(), &init) != 0 ||
            x_subscribePatient(c.get(), nullptr, patient.reference, &requests, nullptr) != kVariables) {
            state.SkipWithError("set-up failed");
            return;
        }
        controllers.push_back(std::move(c));
    }
    int tick = 0;
    double cycleNs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        tick++;
        for (int i = 0; i < kVariables; i++)
            updateVESOPatientBasicTypeDataArray(&store, infos[i].id, (float)(tick + i), {1, 0});
        for (auto& c : controllers) {
            processDataControllerSubscription(c.get(), tick);
            processDataControllerPublication(c.get(), tick);
        }
        benchmark::DoNotOptimize(controllers[0]->updates.getSize(&controllers[0]->updates));
        cycleNs += (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - start).count();
    }
    // Per cent of the 12 ms tick that one cycle of all controllers takes.
    state.counters["tick_percent"] = cycleNs / (double)state.iterations() / kTickNs * 100.0;
    for (auto& c : controllers)
        destroyPatientDataController(c.get());
    deleteVESOArray(&requests);
    destroyVESOPatientBasicTypeDataArray(&store);
}

} // namespace

BENCHMARK(BM_SubscriptionCycle)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
