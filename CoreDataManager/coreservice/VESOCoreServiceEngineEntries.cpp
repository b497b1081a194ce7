// The engine entries: pass-throughs to the application entries, and the
// engine's subscribe, which stores each reply's value at its subscription
// id in the gateway's value store, where the engine reads it.
#include "VESOCoreServiceEngineEntries.h"

#include "CSLog.h"
#include "VESOCoreServiceRegistration.h"

// As in the other pass-throughs below, the arguments go on unchecked and the result comes back
// unchanged; the checks and their warnings belong to the application entry.
int engOpenPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int profileId)
{
    return appOpenPatient(core, handle, attribute, profileId);
}

int engImportPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, const char* path)
{
    return appImportPatient(core, handle, attribute, path);
}

// The caller owns the list and must initialise it first. After -1 it may still hold rows from the
// half of the listing that worked.
int engGetPatientList(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* list)
{
    return appGetPatientList(core, handle, attribute, list);
}

int engGetSimulatorList(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* list)
{
    return appGetSimulatorList(core, handle, attribute, list);
}

// Advertising a patient that is already listed refreshes its entry, so an engine may repeat the
// call without making a duplicate.
int engAdvertisePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, cs_advpat_arg* arg)
{
    return appAdvertisePatient(core, handle, attribute, arg);
}

int engAdvertiseSimulator(veso_core_service* core, int handle, cs_action_src_attr* attribute, cs_advsim_arg* arg)
{
    return appAdvertiseSimulator(core, handle, attribute, arg);
}

// The action holds the patient's lock for reading while the manager works. A result of -1 does not
// tell a refused lock from a flag other than 0 or 1 or an id of another core service.
int engAttachDetachSimulatorPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                                    app_attach_sim_arg* arg)
{
    return appAttachDetachSimulatorPatient(core, handle, attribute, arg);
}

int engDistributeMessages(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                          proto_msg_txrxarg* message, cs_action_dstarr* destinations, varray* failures)
{
    return appDistributeMessages(core, handle, attribute, message, destinations, failures);
}

int engSubscribeEvents(veso_core_service* core, int handle, cs_action_src_attr* attribute, app_subscribe_evts_arg* arg)
{
    return appSubscribeEvents(core, handle, attribute, arg);
}

int engSubscribePatientLogs(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* subprotocols)
{
    return appSubscribePatientLogs(core, handle, attribute, patientId, subprotocols);
}

int engUnsubscribePatientLogs(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                              varray* subprotocols)
{
    return appUnsubscribePatientLogs(core, handle, attribute, patientId, subprotocols);
}

int engLoadPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* values)
{
    return appLoadPatient(core, handle, attribute, values);
}

int engExportPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     const char* name)
{
    return appExportPatient(core, handle, attribute, patientId, name);
}

int engSaveAsPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, int scenarioId,
                     int nameLength, char* name)
{
    return appSaveAsPatient(core, handle, attribute, patientId, scenarioId, nameLength, name);
}

int engStartPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId)
{
    return appStartPatient(core, handle, attribute, patientId);
}

int engSpeedPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, float speed)
{
    return appSpeedPatient(core, handle, attribute, patientId, speed);
}

int engPausePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId)
{
    return appPausePatient(core, handle, attribute, patientId);
}

int engResumePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId)
{
    return appResumePatient(core, handle, attribute, patientId);
}

int engStopPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId)
{
    return appStopPatient(core, handle, attribute, patientId);
}

int engBookmarkPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, char* name)
{
    return appBookmarkPatient(core, handle, attribute, patientId, name);
}

int engRewindPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, int bookmarkId)
{
    return appRewindPatient(core, handle, attribute, patientId, bookmarkId);
}

// Unlike engSubscribePatient, this stores nothing in the gateway: the replies go back to the
// engine as the action left them, and the engine has to keep the numbers it needs from them.
int engPublishPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                      varray* requests, varray* replies)
{
    return appPublishPatient(core, handle, attribute, patientId, requests, replies);
}

// The four value entries from here on lead to the same controller call and differ only in the kind
// of update they ask for: a change here, then fluids, override and reset. All four need the caller
// to keep a controller for the patient.
int engUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, varray* values)
{
    return appUpdatePatient(core, handle, attribute, patientId, values);
}

// Uses the fluids kind, so the rows are not handled as the plain changes of engUpdatePatient; the
// two calls are not interchangeable.
int engDeltaUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                          varray* values)
{
    return appDeltaUpdatePatient(core, handle, attribute, patientId, values);
}

int engOverridePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                       varray* values)
{
    return appOverridePatient(core, handle, attribute, patientId, values);
}

// Takes a list of rows just as engOverridePatient does, and a null list is refused with -1 rather
// than taken to mean all overrides.
int engOverrideResetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* values)
{
    return appOverrideResetPatient(core, handle, attribute, patientId, values);
}

// The three ramp entries share one controller call in the same way, with the kinds ramp, fluids
// and override. A result of 0 can also mean that the patient lives on another core service and no
// ramp was started.
int engOnsetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, varray* ramps)
{
    return appOnsetPatient(core, handle, attribute, patientId, ramps);
}

int engDeltaOnsetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                         varray* ramps)
{
    return appDeltaOnsetPatient(core, handle, attribute, patientId, ramps);
}

int engOnsetOverridePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* ramps)
{
    return appOnsetOverridePatient(core, handle, attribute, patientId, ramps);
}

int engDrugPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                   app_drug_admin_para* parameters)
{
    return appDrugPatient(core, handle, attribute, patientId, parameters);
}

// Subscribes through the application entry, then copies the value of each reply row into the
// gateway's store, so that the engine finds a first value there for each subscription. The replies
// stay with the caller, who can read the ids from them.
int engSubscribePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                        varray* requests, varray* replies)
{
    // The gateway is looked up before subscribing, so that a handle without one does not leave
    // behind a subscription whose values have no store to go to.
    veso_eng_gateway* gateway = getCoreServiceGateway(core, handle);
    VESO_REQUIRE(gateway != nullptr);
    int result = appSubscribePatient(core, handle, attribute, patientId, requests, replies);
    // Only -1 ends the call here. A null reply list is among the causes, since the action refuses
    // it, so the loop below can count on having a list. A result of 0 goes on, and with an empty
    // list the loop does nothing.
    if (result == -1)
        return -1;
    // The loop covers all that the list holds after the call, not just rows known to be new, so a
    // caller should pass an empty list.
    for (int i = 0; i < replies->getSize(replies); i++) {
        auto* row = (const patsub_reply_row*)replies->get(replies, i);
        // The place in the store is the row's subscription id, not its position: a first row with
        // id 7 goes to 7. The OR lets the loop finish after a failed store and keeps the failure:
        // a result of 3 stays 3 when the store returns 0, and becomes -1 for good once a store
        // returns -1.
        result |= addCoreServiceGatewayPatientData(gateway, patientId, row->id, row->value);
    }
    return result;
}

int engUnsubscribePatient(veso_core_service*, int, cs_action_src_attr*, int, varray*) { return 0; }
