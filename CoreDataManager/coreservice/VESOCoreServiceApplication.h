// The application entries: the in-process way for a service with a service
// handle (an engine, through its engine entries) to ask the core service
// for an action. Each builds the action source from the caller's handle
// and attribute word and calls the core-service action of the same name.
#pragma once

#include "VESOCoreServiceActions.h"

// Each returns the action's result, or -1 from its own checks: a null core
// service, a negative handle or a failed check of its own arguments (with
// the warning), or a handle that names no live agent or gateway (silent).
int appOpenPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int profileId);
int appImportPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, const char* path);
// The action warns and returns -1 for a null list, one whose add function is unset, or a manager
// without its list functions. Its result is the OR of the local and the remote listing, so -1 from
// one gives -1 although the other may already have put rows into the list.
int appGetPatientList(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* list);
// Collects as the patient list does, with rows of cs_simulator_list_entry instead of
// cs_patient_list_entry.
int appGetSimulatorList(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* list);
// Operation 1 adds the patient, or refreshes it if it is already listed; a different value removes
// it by its id, and the name is then not read.
int appAdvertisePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, cs_advpat_arg* arg);
// Here state and patientId are read too, but again only for operation 1; a removal needs just the
// simulator's id.
int appAdvertiseSimulator(veso_core_service* core, int handle, cs_action_src_attr* attribute, cs_advsim_arg* arg);
// Patient and simulator must both belong to this core service. An attachFlag of 1 attaches and 0
// detaches; another value gives -1.
int appAttachDetachSimulatorPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                                    app_attach_sim_arg* arg);
int appDistributeMessages(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                          proto_msg_txrxarg* message, cs_action_dstarr* destinations, varray* failures);
int appSubscribeEvents(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                       app_subscribe_evts_arg* arg);
int appSubscribePatientLogs(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* subprotocols);
int appUnsubscribePatientLogs(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                              varray* subprotocols);
int appRegisterLogSource(veso_core_service* core, int handle, cs_action_src_attr* attribute, void* record);
int appUnRegisterLogSource(veso_core_service* core, int handle, cs_action_src_attr* attribute, void* record);
int appLoadPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* values);
int appExportPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     const char* name);
int appSaveAsPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     int scenarioId, int nameLength, char* name);
int appStartPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId);
int appSpeedPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, float speed);
int appPausePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId);
int appResumePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId);
int appStopPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId);
int appBookmarkPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                       char* name);
int appRewindPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     int bookmarkId);
// For a patient of another core service the call waits on the caller's thread for the owner's
// answer. A result of 0 can then mean that the caller keeps no controller for the patient, or that
// the owner granted no rows or did not answer. For a patient of this core service a missing
// controller gives -1.
int appSubscribePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                        varray* requests, varray* replies);
// A caller without a controller for the patient gets -1. With one, a patient of another core
// service gives 0 and nothing is published, so 0 alone does not prove that the rows were taken.
int appPublishPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                      varray* requests, varray* replies);
// VESO_NO_PATIENT is refused with -1, here and in the three value entries below. These four make
// no test for a patient of another core service: the values go to the caller's own controller for
// that patient, and without one the result is -1.
int appUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     varray* values);
int appDeltaUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                          varray* values);
int appOverridePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                       varray* values);
int appOverrideResetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* values);
// Unlike the value entries, the three ramp entries return 0 for a patient of another core service
// without starting a ramp, provided the caller keeps a controller for it.
int appOnsetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                    varray* ramps);
int appDeltaOnsetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                         varray* ramps);
int appOnsetOverridePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* ramps);
int appDrugPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                   app_drug_admin_para* parameters);
