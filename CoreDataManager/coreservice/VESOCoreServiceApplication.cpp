// The application entries. Every entry but open and import checks its
// arguments, requires the handle to name a live agent or gateway in the
// directory, builds the source {source a = destination a = the handle, the
// attribute word or 0} and calls its action on the caller's thread. They
// keep no state and take no lock: the actions lock the patient themselves.
#include "VESOCoreServiceApplication.h"

#include "CSLog.h"
#include "VESOIds.h"

namespace {

// Gives callers that hold only a service handle access to the core-service actions. Each entry
// works out its own argument test and passes it to serve as argumentsFit, together with the action
// and the arguments to forward. serve tests the handle against the directory, builds the source
// and returns the action's result unchanged, so the meaning of a non-negative result depends on
// the action. Arguments are forwarded by value, which for arrays and parameter blocks means the
// pointer and not the contents. Open builds its source itself and skips these tests.
template <typename Action, typename... Args>
int serve(veso_core_service* core, int handle, cs_action_src_attr* attribute, bool argumentsFit, Action action,
          Args... args)
{
    // Handle 0 passes this range test; only negative handles are refused. The argument test was
    // evaluated by the entry before serve ran, so it may look only at the arguments and not at the
    // directory.
    if (core == nullptr || handle < 0 || !argumentsFit) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_core_general_service* directory = getCoreServiceDataGeneralService(core);
    // The agent is looked up only to prove that the handle is known; the pointer is not kept.
    // Callers get the same -1 as for bad arguments, but without VESO_WARN_INVALID.
    if (directory == nullptr || getCDGSServiceAgent(directory, handle) == nullptr)
        return -1;
    // The source lives on this stack frame, so the pointer given to the action is valid only until
    // the action returns.
    cs_action_src source;
    setAppActionSource(&source, handle, attribute);
    // An action used with serve must take the core service and the source first, then the
    // forwarded arguments in the order the entry lists them.
    return action(core, &source, args...);
}

} // namespace

// Does not look the handle up in the directory. A null core service comes back from csOpenPatient
// as VESO_NO_PATIENT, not as the -1 that serve would give.
int appOpenPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int profileId)
{
    cs_action_src source;
    setAppActionSource(&source, handle, attribute);
    return csOpenPatient(core, &source, profileId);
}

int appImportPatient(veso_core_service*, int, cs_action_src_attr*, const char*)
{
    return 0;
}

int appGetPatientList(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* list)
{
    return serve(core, handle, attribute, list != nullptr, csGetPatientList, list);
}

int appGetSimulatorList(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* list)
{
    return serve(core, handle, attribute, list != nullptr, csGetSimulatorList, list);
}

int appAdvertisePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, cs_advpat_arg* arg)
{
    return serve(core, handle, attribute, arg != nullptr, csAdvertisePatient, arg);
}

int appAdvertiseSimulator(veso_core_service* core, int handle, cs_action_src_attr* attribute, cs_advsim_arg* arg)
{
    return serve(core, handle, attribute, arg != nullptr, csAdvertiseSimulator, arg);
}

int appAttachDetachSimulatorPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                                    app_attach_sim_arg* arg)
{
    return serve(core, handle, attribute, arg != nullptr, csAttachDetachSimulatorPatient, arg);
}

// Only the destinations are tested here; a null message or a null failures array goes on to
// csDistributeMessages.
int appDistributeMessages(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                          proto_msg_txrxarg* message, cs_action_dstarr* destinations, varray* failures)
{
    return serve(core, handle, attribute, destinations != nullptr, csDistributeMessages, message, destinations,
                 failures);
}

// The constant true leaves the check of arg to the action, so a null one passes through serve.
int appSubscribeEvents(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                       app_subscribe_evts_arg* arg)
{
    return serve(core, handle, attribute, true, csSubscribeEvents, arg);
}

// Neither VESO_NO_PATIENT nor a null subprotocols array is refused at this level, unlike in the
// lifecycle entries; both reach the action as given.
int appSubscribePatientLogs(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* subprotocols)
{
    return serve(core, handle, attribute, true, csSubscribePatientLogs, patientId, subprotocols);
}

int appUnsubscribePatientLogs(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                              varray* subprotocols)
{
    return serve(core, handle, attribute, true, csUnsubscribePatientLogs, patientId, subprotocols);
}

// The cast hands the record on as read-only. A null record is not stopped here.
int appRegisterLogSource(veso_core_service* core, int handle, cs_action_src_attr* attribute, void* record)
{
    return serve(core, handle, attribute, true, csRegisterLogSource, (const void*)record);
}

int appUnRegisterLogSource(veso_core_service* core, int handle, cs_action_src_attr* attribute, void* record)
{
    return serve(core, handle, attribute, true, csUnRegisterLogSource, (const void*)record);
}

int appLoadPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* values)
{
    return serve(core, handle, attribute, values != nullptr, csLoadPatient, values);
}

int appExportPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     const char* name)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && name != nullptr, csExportPatient, patientId,
                 name);
}

// scenarioId and nameLength are forwarded untested. Success is not 0 here: the action gives the
// core service's id when saved, while 0 stands for a patient of another core service.
int appSaveAsPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     int scenarioId, int nameLength, char* name)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && name != nullptr, csSaveAsPatient, patientId,
                 scenarioId, nameLength, (const char*)name);
}

// Refusing VESO_NO_PATIENT here matters for locking: the action frame takes no lock for that id,
// so each start request that gets past this test names a patient to lock.
int appStartPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT, csStartPatient, patientId);
}

// Speed 0 is accepted and a negative one refused: 0.0 and 1.5 are forwarded, -0.5 gives -1.
// csSpeedPatient does not test the value again.
int appSpeedPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, float speed)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && !(speed < 0.0f), csSpeedPatient, patientId,
                 speed);
}

int appPausePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT, csPausePatient, patientId);
}

int appResumePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT, csResumePatient, patientId);
}

int appStopPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT, csStopPatient, patientId);
}

// Failure has two values: -1 from serve or from a failed lock, and VESO_NO_PATIENT from the action
// for a foreign patient or a failed release. Otherwise the result is the snapshot id.
int appBookmarkPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                       char* name)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && name != nullptr, csBookmarkPatient, patientId,
                 (const char*)name);
}

// Bookmark id 0 is valid, while the -1 of a failed appBookmarkPatient is refused here and does not
// reach the patient manager.
int appRewindPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     int bookmarkId)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && bookmarkId >= 0, csRewindPatient, patientId,
                 bookmarkId);
}

// Both arrays are required, even if the caller has no interest in the replies; a null one gives -1
// before the action runs.
int appSubscribePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                        varray* requests, varray* replies)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && requests != nullptr && replies != nullptr,
                 csSubscribePatient, patientId, requests, replies);
}

int appPublishPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                      varray* requests, varray* replies)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && requests != nullptr && replies != nullptr,
                 csPublishPatient, patientId, requests, replies);
}

// The array is tested for null only; its contents and an empty array are left to the action. The
// other value and ramp entries below follow the same rule.
int appUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     varray* values)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && values != nullptr, csUpdatePatient, patientId,
                 values);
}

int appDeltaUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                          varray* values)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && values != nullptr, csDeltaUpdatePatient,
                 patientId, values);
}

int appOverridePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                       varray* values)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && values != nullptr, csOverridePatient,
                 patientId, values);
}

// Takes an array like the override it belongs to, so a null array gives -1 and is not read as a
// request to reset everything.
int appOverrideResetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* values)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && values != nullptr, csOverrideResetPatient,
                 patientId, values);
}

int appOnsetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                    varray* ramps)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && ramps != nullptr, csOnsetPatient, patientId,
                 ramps);
}

int appDeltaOnsetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                         varray* ramps)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && ramps != nullptr, csDeltaOnsetPatient,
                 patientId, ramps);
}

int appOnsetOverridePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* ramps)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && ramps != nullptr, csOnsetOverridePatient,
                 patientId, ramps);
}

// The action runs on the caller's thread and the parameters are not copied on the way to the
// patient manager's slot, so they must not be changed or freed by another thread during the call.
int appDrugPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                   app_drug_admin_para* parameters)
{
    return serve(core, handle, attribute, patientId != VESO_NO_PATIENT && parameters != nullptr, csDrugPatient,
                 patientId, parameters);
}
