// The patient synchronisation thread. It follows the model patient's
// external-data timer, which fires some milliseconds after each model tick,
// and runs one cycle per tick it sees: ramps, publication pass,
// subscription pass, the drug step every tenth cycle, then the clients'
// wake-up. Ticks missed while a cycle ran give one cycle, which passes
// every group due among them. The clients' wake-up stamps the update pair
// with the tick just synchronised: their controllers wait on that pair
// alone and serve the stamped tick. The wait is timed (twice the timer's
// period) so that a stop is noticed even while the clock stands still
// (paused). The thread takes its locks one after the other and never the
// action lock.
#include "VESOCoreManagerPatientSync.h"

#include "CSLog.h"
#include "VESOCoreManagerPatient.h"
#include "VESOCoreManagerPatientModelLinks.h"
#include "VESOCoreManagerPatientOnset.h"
#include "VESOThread.h"
#include "PatientDrugs.h"
#include "PatientLifecycle.h"

namespace {

int stillRunning(void* patient)
{
    return static_cast<veso_coremanager_patient*>(patient)->running != 0 ? 1 : 0;
}

// Blocks until the timer's tick count differs from last or the patient is
// stopped; the tick count read. The timer is waited for by its due time:
// the scheduler's thread does not wake to wake this one.
int32_t awaitTick(veso_coremanager_patient* p, int32_t last, int waitLimitUs)
{
    return waitPatientSchedulerTimer(p->modelPatient, last, waitLimitUs, stillRunning, p);
}

// Each active drug's concentration into the record of its name, where the
// patient has one.
void refreshDrugs(veso_coremanager_patient* p)
{
    varray* drugs = &p->data.drugs;
    drugs->reset(drugs);
    if (getPatientAllDrugConcentrations(p->modelPatient, drugs) != 0) {
        VESO_LOG(WARNING) << "Unable to refresh patient drug data";
        return;
    }
    for (int i = 0; i < drugs->getSize(drugs); i++) {
        auto* drug = (const coremanager_drugconcentration*)drugs->get(drugs, i);
        coremanager_patientdata_entry* record = getCoreManagerPatientDataInfo(p, drug->name);
        if (record != nullptr)
            updateCMPatientDataByCMPID(&p->data, record->id, drug->concentration,
                                       {VESO_CMVAR_FLAG_SET, 0});
    }
}

void runCycle(veso_coremanager_patient* p, int tick, int cycle)
{
    _processCoreManagerPatientOnsetVariables(p, 0);
    _processCMPModelSubscription(p, p->data.model.publications, VESO_CMP_MODEL_PUBLICATION, tick);
    _processCMPModelSubscription(p, p->data.model.subscriptions, VESO_CMP_MODEL_SUBSCRIPTION, tick);
    if (cycle % VESO_CMP_DRUG_REFRESH_CYCLES == 0)
        refreshDrugs(p);
}

} // namespace

void* processModelExternalSynchronization(void* patient)
{
    auto* p = (veso_coremanager_patient*)patient;
    if (p == nullptr || p->modelPatient == nullptr || p->timer == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    const int waitLimitUs = 2 * p->timer->period;
    int cycle = 0;
    int32_t last = 0;
    while (p->running != 0) {
        int32_t tick = awaitTick(p, last, waitLimitUs);
        if (p->running != 0)
            runCycle(p, tick, ++cycle);
        publishCoreManagerPatientTick(p, tick);
        last = tick;
    }
    return nullptr;
}
