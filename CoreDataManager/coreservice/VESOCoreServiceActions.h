// The core-service actions: the one family of entry points through which
// callers change patients or move messages. Each names its caller with an
// action source, takes the patient's action lock in the core data manager
// (write for start and stop, read for the others), refuses a patient of
// another core service, hands the request to the patient manager's x_
// action and releases the lock on every path.
//
// Results: -1 for a null core service or source, a failed lock or a failed
// release; 0 for a patient of another core service; otherwise the callee's.
#pragma once

#include "VESOAppControlMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOCSAppProtoConverters.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceEventDistributionCenter.h"
#include "VESOIds.h"

#include <cstdint>

// One lock request for one patient.
struct cs_action_ccacess_ctrl {
    int32_t patient;   // VESO_NO_PATIENT: no lock
    int32_t operation; // 0 none, 1 lock, 2 unlock
    int32_t kind;      // 0 none, 1 read, 2 write
};

// One destination that csDistributeMessages could not serve.
struct cs_distribution_failure {
    interservice_msgaddr address;
    int32_t reserved; // 0
    int32_t status;   // 0 found but the send failed, 2 no agent
};
static_assert(sizeof(cs_distribution_failure) == 32);

// A null source or address does nothing; a null attribute gives 0.
void setCoreServiceActionSource(cs_action_src* source, const interservice_msgaddr* address,
                                const cs_action_src_attr* attribute);
// 1 to go on, 0 when the request failed.
int checkCSActionPatientConcurrentAccessControl(veso_core_service* core, cs_action_src* source,
                                                cs_action_ccacess_ctrl* request);

// ---- lifecycle (VESOCoreServiceActions.cpp) ----
int csImportPatient(veso_core_service* core, cs_action_src* source, const char* fileName);
int csLoadPatient(veso_core_service* core, cs_action_src* source, varray* values);
int csExportPatient(veso_core_service* core, cs_action_src* source, int patientId, const char* fileName);
int csStartPatient(veso_core_service* core, cs_action_src* source, int patientId);
int csResetPatient(veso_core_service* core, cs_action_src* source, int patientId, int word);
int csSpeedPatient(veso_core_service* core, cs_action_src* source, int patientId, float speed);
int csPausePatient(veso_core_service* core, cs_action_src* source, int patientId);
int csResumePatient(veso_core_service* core, cs_action_src* source, int patientId);
int csStopPatient(veso_core_service* core, cs_action_src* source, int patientId);
// The snapshot id; -1 for a null core service or source or a failed lock,
// VESO_NO_PATIENT for a patient of another core service or a failed release.
int csBookmarkPatient(veso_core_service* core, cs_action_src* source, int patientId, const char* name);
int csRewindPatient(veso_core_service* core, cs_action_src* source, int patientId, int snapshotId);
int csDrugPatient(veso_core_service* core, cs_action_src* source, int patientId, app_drug_admin_para* parameters);
int csResetDrugPatient(veso_core_service* core, cs_action_src* source, int patientId,
                       app_drug_admin_para* parameters);
int csBookmarkListPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* list);

// ---- messages and events (VESOCoreServiceMessageActions.cpp) ----
// Sends the host-order message to every destination; its headers are left
// in network order. 0 when every destination was served or there was
// nothing to do, -1 otherwise (a message above 10004 bytes included).
int csDistributeMessages(veso_core_service* core, cs_action_src* source, proto_msg_txrxarg* message,
                         cs_action_dstarr* destinations, varray* failures);
int csSubscribeEvents(veso_core_service* core, cs_action_src* source, app_subscribe_evts_arg* argument);
int x_subscribeEvents(veso_core_service* core, cs_action_src* source, int patientId, app_subscribe_evts_arg* argument);

// ---- log actions (VESOCoreServiceMessageActions.cpp) ----
// 0 when the control message went to the log engine's gateway (or, for
// the patient actions, the patient belongs to another core service).
int csSubscribePatientLogs(veso_core_service* core, cs_action_src* source, int patientId, varray* subprotocols);
int csUnsubscribePatientLogs(veso_core_service* core, cs_action_src* source, int patientId, varray* subprotocols);
// record: the data source, whose first word is its own length in bytes.
int csRegisterLogSource(veso_core_service* core, cs_action_src* source, const void* record);
int csUnRegisterLogSource(veso_core_service* core, cs_action_src* source, const void* record);

// ---- open, save and save as (VESOCoreServicePatientActions.cpp) ----
// The new patient id, or VESO_NO_PATIENT. No lock: the patient is new.
int csOpenPatient(veso_core_service* core, cs_action_src* source, int profileId);
int csSavePatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId);
int csSaveAsPatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId, int nameLength,
                    const char* name);
int x_openPatient(veso_core_service* core, cs_action_src* source, int requestedId);
int x_openPassivePatient(veso_core_service* core, cs_action_src* source, app_pat_temp* templ);
int x_savePatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId);
// The core service's id when saved, VESO_NO_PATIENT when not, -1 for a null
// core service.
int x_saveAsPatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId, int nameLength,
                    const char* name);
int x_saveCopyPatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId, int nameLength,
                      const char* name);
int x_importPatient(veso_core_service* core, cs_action_src* source, const char* fileName);
int x_exportPatient(veso_core_service* core, cs_action_src* source, int patientId, const char* fileName);

// ---- directory actions (VESOCoreServiceDirectoryActions.cpp) ----
// The entries an engine or component reads of the lists.
struct cs_patient_list_entry {
    int32_t patientId;
    int32_t patientType;
    int32_t templateId;
    char name[CDGS_LIST_NAME_SIZE];
    int32_t state;
};
static_assert(sizeof(cs_patient_list_entry) == 144);
struct cs_simulator_list_entry {
    int32_t simulatorId;
    int32_t attachedPatient; // 0x7FFFFFFF none
    char name[CDGS_LIST_NAME_SIZE];
    int32_t state; // 0x11 attached, 0x19 free
};
static_assert(sizeof(cs_simulator_list_entry) == 140);

// Operation 1 adds or refreshes, any other removes; the names are
// NUL-terminated, longer ones than 127 characters cut.
struct cs_advpat_arg {
    int32_t operation;
    int32_t patientId;
    const char* name;
};
struct cs_advsim_arg {
    int32_t operation;
    int32_t simulatorId;
    int32_t patientId;
    int32_t state;
    const char* name;
};

int cdgsInfoToAppServiceGetPatientListReplyEntry(cs_info_list* list, void* out, const void* in);
int cdgsInfoToAppServiceGetSimulatorListReplyEntry(cs_info_list* list, void* out, const void* in);
int csGetPatientList(veso_core_service* core, cs_action_src* source, varray* list);
int csGetSimulatorList(veso_core_service* core, cs_action_src* source, varray* list);
int csAdvertisePatient(veso_core_service* core, cs_action_src* source, cs_advpat_arg* arg);
int csAdvertiseSimulator(veso_core_service* core, cs_action_src* source, cs_advsim_arg* arg);
int csAttachDetachSimulatorPatient(veso_core_service* core, cs_action_src* source, app_attach_sim_arg* arg);
// -1 while any local patient exists.
int csSetActivePatientType(veso_core_service* core, cs_action_src* source, CSActivePatientType type);

// ---- the center attached to the core service (VESOCoreServiceEvents.cpp) ----
int addCoreServiceEventDistributionCenter(veso_core_service* core, cs_evtcenter_initarg* arg);
// The fan-out: the all-events key, the all-of-protocol key, then the exact
// key, whose delivery is the result. The caller's message is left as it was.
int csedcEventDistributionCenterRecvEventMessage(veso_cs_evt_center* center, cs_action_src* source,
                                                cs_target_idinfo* target, proto_msg_txrxarg* message);

// ---- patient data (VESOCoreServiceDataActions.cpp) ----
// Through the caller's data controller for the patient, under the
// patient's read lock.
int csSubscribePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* requests,
                       varray* replies);
int csPublishPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* requests,
                     varray* replies);
int csUpdatePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows);
int csOverridePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows);
int csOverrideResetPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows);
int csDeltaUpdatePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows);
int csOnsetPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows);
int csOnsetOverridePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows);
int csDeltaOnsetPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows);
int csUnsubscribePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* ids);
int csUnpublishPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* ids);
int csControlLabor(veso_core_service* core, cs_action_src* source, int patientId, int code, int value);
