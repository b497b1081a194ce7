// The action source, the per-patient access control and the lifecycle
// actions. Every locked action runs one frame: take the patient's lock,
// refuse a patient of another core service, call the patient manager's x_
// action, release the same lock. The lock is held during the whole callee,
// so the chain action and the event it sends run under it; a failed
// release replaces the result, the callee's effect staying.
#include "VESOCoreServiceActions.h"

#include "VESOIds.h"

namespace {

// Turns a patient request into one guarded call through the patient manager's operation table. The
// public functions wrap that call in a lambda and hand it to lifecycle or, for bookmarks, straight
// to lockedAction, which locks, checks the patient's home, calls and unlocks. Both lock steps go
// through checkCSActionPatientConcurrentAccessControl, which picks the table function for the
// operation and kind. Save and save as keep the frame but call x_ functions that take the core
// service, while open goes around the frame. The functions keep no state of their own.
constexpr int kRead = 1;
constexpr int kWrite = 2;
// Operation and kind codes overlap: kLock equals kRead and kUnlock equals kWrite. Swapped fields
// in a request therefore still compile and mean something else; a read unlock {patient, 2, 1}
// would become a write lock {patient, 1, 2}.
constexpr int kLock = 1;
constexpr int kUnlock = 2;

// The callee gets the data manager and its table; it is reached only when
// both are installed.
template <typename Callee>
int lockedAction(veso_core_service* core, cs_action_src* source, int patientId, int kind, int foreign,
                 const Callee& callee)
{
    if (source == nullptr || core == nullptr)
        return -1;
    cs_action_ccacess_ctrl request = {patientId, kLock, kind};
    // VESO_NO_PATIENT skips both lock steps but not the home check below. A failed lock returns at
    // once, because there is nothing to release.
    if (patientId != VESO_NO_PATIENT && checkCSActionPatientConcurrentAccessControl(core, source, &request) == 0)
        return -1;
    int result = foreign;
    // The home check runs with the lock already held, so a patient of another core service still
    // goes through the release below; its result stays at foreign. If its lock fails, the answer
    // is -1 and not foreign.
    if (serverOfVESOId(patientId) == getCoreServiceID(core)) {
        const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
        result = ops == nullptr ? -1 : callee(getCoreServiceDataManager(core), ops);
    }
    // The same request is reused with only the operation changed, so the release names the patient
    // and kind that were locked. Returning between the two calls would leave the lock held.
    request.operation = kUnlock;
    if (patientId != VESO_NO_PATIENT && checkCSActionPatientConcurrentAccessControl(core, source, &request) == 0)
        result = foreign == 0 ? -1 : foreign;
    return result;
}

// The standard frame: 0 for a patient of another core service.
template <typename Callee>
int lifecycle(veso_core_service* core, cs_action_src* source, int patientId, int kind, const Callee& callee)
{
    return lockedAction(core, source, patientId, kind, 0, callee);
}

// Serves the actions that take nothing beyond the patient id; those with a further parameter test
// their slot in the lambda. An empty slot gives -1 and the frame still releases the lock.
int callOrFail(int (*fn)(veso_coredatamanager*, cs_action_src*, int), veso_coredatamanager* manager,
               cs_action_src* source, int patientId)
{
    return fn == nullptr ? -1 : fn(manager, source, patientId);
}

} // namespace

// The address is copied by value, so the caller's copy need not outlive the call. On a null source
// or address nothing is written, and the source keeps whatever it held before.
void setCoreServiceActionSource(cs_action_src* source, const interservice_msgaddr* address,
                                const cs_action_src_attr* attribute)
{
    if (source == nullptr || address == nullptr)
        return;
    source->address = *address;
    source->attribute = attribute == nullptr ? 0 : *attribute;
}

// Answers 1 or 0, the reverse of the 0 and -1 style of the actions, so callers compare with 0 for
// failure. The source is only tested for null; the lock functions receive the manager and the
// patient id, not the caller.
int checkCSActionPatientConcurrentAccessControl(veso_core_service* core, cs_action_src* source,
                                                cs_action_ccacess_ctrl* request)
{
    if (core == nullptr || source == nullptr || request == nullptr)
        return 0;
    // A request that asks for no lock succeeds before the table is read, so it works even when no
    // data manager is installed.
    if (request->operation == 0 || request->kind == 0 || request->patient == VESO_NO_PATIENT)
        return 1;
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    if (ops == nullptr)
        return 0;
    // Stays null for a code outside 1 and 2 as well as for an empty table slot, so both end as a
    // failed request. An operation of 3 matches no branch and gives 0.
    int (*call)(veso_coredatamanager*, int) = nullptr;
    if (request->operation == kLock && request->kind == kRead)
        call = ops->lockCoreDataManagerPatientForRead;
    else if (request->operation == kLock && request->kind == kWrite)
        call = ops->lockCoreDataManagerPatientForWrite;
    else if (request->operation == kUnlock && request->kind == kRead)
        call = ops->unlockCoreDataManagerPatientFromRead;
    else if (request->operation == kUnlock && request->kind == kWrite)
        call = ops->unlockCoreDataManagerPatientFromWrite;
    if (call == nullptr)
        return 0;
    // Only -1 counts as failure; another value from the lock function, 0 or positive, means go on.
    return call(getCoreServiceDataManager(core), request->patient) == -1 ? 0 : 1;
}

int csImportPatient(veso_core_service*, cs_action_src*, const char*)
{
    return 0;
}

int csLoadPatient(veso_core_service*, cs_action_src*, varray*)
{
    return 0;
}

int csExportPatient(veso_core_service*, cs_action_src*, int, const char*)
{
    return 0;
}

// The lambda captures by reference, which holds because the frame calls it before this function
// returns.
int csStartPatient(veso_core_service* core, cs_action_src* source, int patientId)
{
    return lifecycle(core, source, patientId, kWrite, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return callOrFail(ops->x_startPatient, m, source, patientId);
    });
}

int csStopPatient(veso_core_service* core, cs_action_src* source, int patientId)
{
    return lifecycle(core, source, patientId, kWrite, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return callOrFail(ops->x_stopPatient, m, source, patientId);
    });
}

int csPausePatient(veso_core_service* core, cs_action_src* source, int patientId)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return callOrFail(ops->x_pausePatient, m, source, patientId);
    });
}

int csResumePatient(veso_core_service* core, cs_action_src* source, int patientId)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return callOrFail(ops->x_resumePatient, m, source, patientId);
    });
}

int csResetPatient(veso_core_service* core, cs_action_src* source, int patientId, int word)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return ops->x_resetPatient == nullptr ? -1 : ops->x_resetPatient(m, source, patientId, word);
    });
}

int csSpeedPatient(veso_core_service* core, cs_action_src* source, int patientId, float speed)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return ops->x_speedPatient == nullptr ? -1 : ops->x_speedPatient(m, source, patientId, speed);
    });
}

// Uses lockedAction directly because the result is an id, so 0 would be misleading for a foreign
// patient. An empty slot gives VESO_NO_PATIENT, while a missing table gives -1; callers have to
// test for both.
int csBookmarkPatient(veso_core_service* core, cs_action_src* source, int patientId, const char* name)
{
    return lockedAction(core, source, patientId, kRead, VESO_NO_PATIENT,
                        [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
                            return ops->x_bookmarkPatient == nullptr ? VESO_NO_PATIENT
                                                                     : ops->x_bookmarkPatient(m, source, patientId, name);
                        });
}

int csRewindPatient(veso_core_service* core, cs_action_src* source, int patientId, int snapshotId)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return ops->x_rewindPatient == nullptr ? -1 : ops->x_rewindPatient(m, source, patientId, snapshotId);
    });
}

// The parameters are passed on as a pointer, without a copy or a null test here, so they must stay
// valid until the call returns.
int csDrugPatient(veso_core_service* core, cs_action_src* source, int patientId, app_drug_admin_para* parameters)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return ops->x_drugPatient == nullptr ? -1 : ops->x_drugPatient(m, source, patientId, parameters);
    });
}

int csResetDrugPatient(veso_core_service* core, cs_action_src* source, int patientId,
                       app_drug_admin_para* parameters)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return ops->x_resetDrugPatient == nullptr ? -1 : ops->x_resetDrugPatient(m, source, patientId, parameters);
    });
}

int csBookmarkListPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* list)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager* m, const veso_coredatamanager_ops* ops) {
        return ops->x_getPatientBookmarkList == nullptr ? -1
                                                        : ops->x_getPatientBookmarkList(m, source, patientId, list);
    });
}

int csOpenPatient(veso_core_service* core, cs_action_src* source, int profileId)
{
    return core == nullptr ? VESO_NO_PATIENT : x_openPatient(core, source, profileId);
}

// The manager and table arguments go unused, yet the frame still requires an installed table:
// without one the result is -1 and x_savePatient is not reached.
int csSavePatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager*, const veso_coredatamanager_ops*) {
        return x_savePatient(core, source, patientId, scenarioId);
    });
}

int csSaveAsPatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId, int nameLength,
                    const char* name)
{
    return lifecycle(core, source, patientId, kRead, [&](veso_coredatamanager*, const veso_coredatamanager_ops*) {
        return x_saveAsPatient(core, source, patientId, scenarioId, nameLength, name);
    });
}
