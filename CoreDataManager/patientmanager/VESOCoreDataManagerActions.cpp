// The patient manager's lifecycle actions: load makes a new local patient;
// start, pause, resume, speed and stop act on a local patient's model-engine
// patient and its record; xL_stopPatient drops a remote patient's proxy
// (once its relay's decline has stopped the relay).
// Each then hands the outcome to the directory's chain action of the same
// name, which reports it as an event also when the action failed.
// Pause and resume act only on a running or paused patient, so that a ready
// patient never becomes "running" without threads. A stop that fails keeps
// the patient (its threads may still run); a later stop tries again.
// The caller holds the patient's action lock.
#include "VESOCoreDataManagerActions.h"

#include "CSLog.h"
#include "PatientLifecycle.h"
#include "Scheduler.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerPatientChecks.h"
#include "VESOCoreManagerPatient.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceChainActions.h"
#include "VESOIds.h"
#include "VESOThread.h"

#include <cstring>

namespace {

constexpr int kReady = 3;
constexpr int kRunning = 5;
constexpr int kPaused = 7;
constexpr int kStopped = 9;

// The common checks: the directory service of a patient of this manager,
// or null (no chain action then).
veso_core_general_service* directoryFor(veso_coredatamanager* m, int patientId)
{
    return getCDMPatientActionDirectory(m, patientId, false);
}

cdgs_chainacion_arg chainArgument(const cs_action_src* source, bool success, int32_t word1 = 0)
{
    cdgs_chainacion_arg arg = makeCDMChainArgument(source, success);
    arg.word1 = word1;
    return arg;
}

int stateOf(veso_coredatamanager* m, int patientId)
{
    veso_coremanager_patient* record = getCoreDataManagerCMPatient(m, patientId);
    return record == nullptr ? 11 : getCoreManagerPatientState(record);
}

int pauseOrResume(veso_coredatamanager* m, cs_action_src* source, int patientId, bool pause)
{
    veso_core_general_service* service = directoryFor(m, patientId);
    if (service == nullptr)
        return -1;
    patient* model = getCoreDataManagerMEPatient(m, patientId);
    const int state = stateOf(m, patientId);
    int result = -1;
    if (model != nullptr && (state == kRunning || state == kPaused) &&
        (pause ? pausePatient(model) : resumePatient(model)) == 0)
        result = setCoreDataManagerPatientState(m, patientId, pause ? kPaused : kRunning);
    cdgs_chainacion_arg arg = chainArgument(source, result == 0, pause ? 1 : 0);
    chainactPausePatient(service, patientId, &arg);
    return result;
}

} // namespace

// Every model patient made here and not added is destroyed again.
int x_loadPatient(veso_coredatamanager* m, cs_action_src* source, varray* values)
{
    veso_core_general_service* service =
        m == nullptr || m->coreService == nullptr ? nullptr : getCoreServiceDataGeneralService(m->coreService);
    if (service == nullptr)
        return VESO_NO_PATIENT;
    patient* model = nullptr;
    if (values == nullptr)
        model = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
    else if (values->getSize != nullptr && values->getSize(values) > 0)
        model = createPatientWithPatientData(VESO_PATIENT_ADULT, values);
    if (model != nullptr && initPatient(model, nullptr) != 0) {
        destroyPatient(model);
        model = nullptr;
    }
    int patientId = VESO_NO_PATIENT;
    if (model != nullptr) {
        patientId = addCoreDataManagerPatient(m, model);
        if (patientId == VESO_NO_PATIENT)
            destroyPatient(model);
    }
    if (patientId != VESO_NO_PATIENT) {
        setPatientID(model, patientId & 0xFF);
        setCoreDataManagerPatientState(m, patientId, kReady);
    }
    cdgs_chainacion_arg arg = chainArgument(source, patientId != VESO_NO_PATIENT);
    chainactLoadPatient(service, patientId, &arg);
    return patientId;
}

int x_startPatient(veso_coredatamanager* m, cs_action_src* source, int patientId)
{
    veso_core_general_service* service = directoryFor(m, patientId);
    if (service == nullptr)
        return -1;
    patient* model = getCoreDataManagerMEPatient(m, patientId);
    if (model == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (stateOf(m, patientId) != kReady)
        return 0;
    if (startPatient(model) != 0) {
        cdgs_chainacion_arg failed = chainArgument(source, false);
        chainactStartPatient(service, patientId, &failed);
        return -1;
    }
    const int result = setCoreDataManagerPatientState(m, patientId, kRunning);
    cdgs_chainacion_arg arg = chainArgument(source, result == 0);
    chainactStartPatient(service, patientId, &arg);
    return result;
}

int x_pausePatient(veso_coredatamanager* m, cs_action_src* source, int patientId)
{
    return pauseOrResume(m, source, patientId, true);
}

int x_resumePatient(veso_coredatamanager* m, cs_action_src* source, int patientId)
{
    return pauseOrResume(m, source, patientId, false);
}

int x_speedPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, float speed)
{
    veso_core_general_service* service = directoryFor(m, patientId);
    if (service == nullptr)
        return -1;
    patient* model = getCoreDataManagerMEPatient(m, patientId);
    // A speed outside the scheduler's range is refused as one of 0 or less.
    const int result = vesoSpeedInRange(speed) && model != nullptr ? speedPatient(model, speed) : -1;
    int32_t word = 0;
    std::memcpy(&word, &speed, sizeof(word));
    cdgs_chainacion_arg arg = chainArgument(source, result != -1, word);
    chainactSpeedPatient(service, patientId, &arg);
    return result;
}

int x_stopPatient(veso_coredatamanager* m, cs_action_src* source, int patientId)
{
    veso_core_general_service* service = directoryFor(m, patientId);
    if (service == nullptr)
        return -1;
    patient* model = getCoreDataManagerMEPatient(m, patientId);
    veso_coremanager_patient* record = getCoreDataManagerCMPatient(m, patientId);
    if (record != nullptr && getCoreManagerPatientState(record) == kStopped)
        return 0;
    if (model != nullptr && stopPatient(model) != 0) {
        if (record != nullptr)
            wakeCoreManagerPatientClients(record);
        cdgs_chainacion_arg failed = chainArgument(source, false);
        chainactStopPatient(service, patientId, &failed);
        return -1;
    }
    const int stated = setCoreDataManagerPatientState(m, patientId, kStopped);
    if (record != nullptr)
        wakeCoreManagerPatientClients(record);
    cdgs_chainacion_arg arg = chainArgument(source, stated == 0);
    chainactStopPatient(service, patientId, &arg);
    return delCoreDataManagerPatient(m, patientId) | stated;
}

// No engine call and no state change: the patient runs on its own server.
// With a binding other than VESO_CDM_ANY_PROXY, a proxy of the patient
// that is not the one of that binding is left as it is. The look at the
// binding, the end of the patient's services and subscriptions and the
// deletion are one step under the patient-table mutex, as the binding of a
// relay and the addition of a proxy are: a newer proxy of the patient,
// made meanwhile, never loses its clients' services to the drop of an
// older one. The threads that ending the services joins never wait for
// that mutex: a remote patient's data-service cycle looks no patient up
// (its fluids are refused first), and a component's callback must not
// require a patient while its service stops.
// Lock order: the patient-table mutex, then the services' agent tables
// (clients, peers, components, each engine gateway's services mutex) and
// each agent's lock, then the event distribution centre's mutex.
static int dropProxy(veso_coredatamanager* m, int patientId, int32_t binding)
{
    if (m == nullptr || patientId < 0 || patientId == VESO_NO_PATIENT) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (serverOfVESOId(patientId) == m->coreServiceId)
        return -1;
    veso_core_general_service* service =
        m->coreService == nullptr ? nullptr : getCoreServiceDataGeneralService(m->coreService);
    VESO_REQUIRE(service != nullptr);
    lockVESOMutex(&m->patientsMutex);
    int result = 0;
    if (binding == VESO_CDM_ANY_PROXY || isCoreDataManagerProxyOfBinding(m, patientId, binding) != 0) {
        if (veso_coremanager_patient* record = getCoreDataManagerCMPatient(m, patientId))
            wakeCoreManagerPatientClients(record);
        cdgs_chainacion_arg arg{};
        result = chainactRemoveXRPatient(service, patientId, &arg);
        result |= delCoreDataManagerRemotePatient(m, patientId, binding);
    }
    unlockVESOMutex(&m->patientsMutex);
    return result;
}

int xL_stopPatient(veso_coredatamanager* m, cs_action_src*, int patientId)
{
    return dropProxy(m, patientId, VESO_CDM_ANY_PROXY);
}

int xL_stopRelayedPatient(veso_coredatamanager* m, int patientId, int32_t binding)
{
    return dropProxy(m, patientId, binding < 0 ? 0 : binding);
}

int x_resetPatient(veso_coredatamanager*, cs_action_src*, int, int)
{
    VESO_LOG(WARNING) << "Reset is not supported anymore on CoreService";
    return -1;
}

int x_getPatientBookmarkList(veso_coredatamanager*, cs_action_src*, int, varray*)
{
    VESO_LOG(WARNING) << "Snapshots are not managed by CoreService anymore";
    return -1;
}
