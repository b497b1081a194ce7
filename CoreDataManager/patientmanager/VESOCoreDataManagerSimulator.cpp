// Attach and detach. The simulator's entry is checked and changed under
// one hold of the simulator lists' lock, so that of two attaches of one
// free simulator exactly one succeeds, and a detach frees a simulator only
// from the patient it is attached to. The model patient's switch and the
// event follow once the lock is released.
//
// Lock order: the patient's action lock (taken by the core service), then
// the simulator lists' lock; the model patient's mutex is taken after the
// list lock was released.
#include "VESOCoreDataManagerSimulator.h"

#include "CSLog.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerPatientChecks.h"
#include "VESOCoreServiceChainActionsSimulator.h"

namespace {

constexpr int32_t kAttached = 0x11;

// The checks common to both: the directory service, or null.
veso_core_general_service* directoryFor(veso_coredatamanager* m, const cs_action_src* source,
                                        const app_attach_sim_arg* request)
{
    if (source == nullptr || request == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    return getCDMPatientActionDirectory(m, request->patientId, false);
}

// With the simulator lists' lock held for request's simulator: the
// change when allowed says so, then the report after the unlock. -1 when
// allowed refused the simulator's entry (null for an unknown one).
int changeUnderLock(veso_core_general_service* service, cs_action_src* source, const app_attach_sim_arg* request,
                    bool (*allowed)(const cdgs_simlist_elem*, const app_attach_sim_arg*))
{
    cdgs_chainacion_arg arg{};
    arg.source = *source;
    arg.success = 1;
    arg.word1 = request->attachFlag;
    arg.word2 = request->simulatorId;
    cdgs_simlist_elem changed{};
    lockCoreServiceSimulatorInfo(service, request->simulatorId);
    if (!allowed(getCoreServiceSimulatorInfo(service, request->simulatorId), request)) {
        unlockCoreServiceSimulatorInfo(service, request->simulatorId);
        return -1;
    }
    const int result = changeCDGSSimulatorAttachment(service, request->patientId, &arg, &changed);
    unlockCoreServiceSimulatorInfo(service, request->simulatorId);
    reportCDGSSimulatorAttachment(service, request->patientId, &arg, &changed, result);
    return 0;
}

bool attachable(const cdgs_simlist_elem* simulator, const app_attach_sim_arg*)
{
    return simulator != nullptr && simulator->state != kAttached;
}

bool detachable(const cdgs_simlist_elem* simulator, const app_attach_sim_arg* request)
{
    if (simulator == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    return simulator->attachedPatient == request->patientId;
}

} // namespace

int x_attachSimulatorToPatient(veso_coredatamanager* m, cs_action_src* source, app_attach_sim_arg* request)
{
    veso_core_general_service* service = directoryFor(m, source, request);
    if (service == nullptr)
        return -1;
    // A remote patient cannot get a simulator.
    if (getCoreDataManagerMEPatient(m, request->patientId) == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return changeUnderLock(service, source, request, attachable);
}

int x_detachSimulatorToPatient(veso_coredatamanager* m, cs_action_src* source, app_attach_sim_arg* request)
{
    veso_core_general_service* service = directoryFor(m, source, request);
    if (service == nullptr)
        return -1;
    return changeUnderLock(service, source, request, detachable);
}
