// The engine entries: what an engine calls in process, with its service
// handle, to act on patients. Each passes its arguments unchanged to the
// application entry of the same action, so the engine is the action's
// source; subscribe also seeds the gateway's value store with the replies.
// The simulation engine's three entries pass through once more.
#pragma once

#include "VESOCoreServiceApplication.h"
// Declares the calls, in two families with the prefixes eng and sim, through which in-process
// engines drive patients and simulators. They share one shape: the core service, the caller's
// handle and the source attribute come first, the action's own arguments follow, and an int comes
// back. Calls on one existing patient take its id as the fourth argument, while larger inputs and
// results travel through caller-supplied structs or varray objects. A varray parameter does not
// name its element type, so caller and implementation must agree on it without help from the
// compiler.
int engOpenPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int profileId);
int engImportPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, const char* path);
// The int result has no room for the list itself, so the list travels through the caller's varray.
int engGetPatientList(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* list);
int engGetSimulatorList(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* list);
int engAdvertisePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, cs_advpat_arg* arg);
int engAdvertiseSimulator(veso_core_service* core, int handle, cs_action_src_attr* attribute, cs_advsim_arg* arg);
int engAttachDetachSimulatorPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                                    app_attach_sim_arg* arg);
// The destinations struct holds a count and a plain pointer, so the count must match the addresses
// behind it, and that array must last for the whole call.
int engDistributeMessages(veso_core_service* core, int handle, cs_action_src_attr* attribute,
                          proto_msg_txrxarg* message, cs_action_dstarr* destinations, varray* failures);
int engSubscribeEvents(veso_core_service* core, int handle, cs_action_src_attr* attribute, app_subscribe_evts_arg* arg);
int engSubscribePatientLogs(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* subprotocols);
// Takes the same patient id and sub-protocol list as engSubscribePatientLogs.
int engUnsubscribePatientLogs(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                              varray* subprotocols);
// Unlike engUpdatePatient this takes no patient id, so nothing outside the values can tell which
// patient is meant.
int engLoadPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, varray* values);
int engExportPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     const char* name);
// The length comes before the name here, while engExportPatient takes only a const pointer.
int engSaveAsPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, int scenarioId,
                     int nameLength, char* name);
int engStartPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId);
int engSpeedPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, float speed);
int engPausePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId);
int engResumePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId);
int engStopPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId);
// The name is a non-const pointer, so a string literal cannot be passed directly; use a writable
// buffer.
int engBookmarkPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, char* name);
// Selects the bookmark by id, not by the name given to engBookmarkPatient.
int engRewindPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, int bookmarkId);
int engPublishPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                      varray* requests, varray* replies);
// This entry, the delta and override forms below and the three onset forms have the same parameter
// types. Calling the wrong one, or passing ramps where values belong, still compiles.
int engUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, varray* values);
int engDeltaUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                          varray* values);
int engOverridePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                       varray* values);
int engOverrideResetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* values);
int engOnsetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, varray* ramps);
int engDeltaOnsetPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                         varray* ramps);
int engOnsetOverridePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                            varray* ramps);
int engDrugPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                   app_drug_admin_para* parameters);
// Requests and replies have the same type and sit side by side, so swapping them compiles too.
int engSubscribePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                        varray* requests, varray* replies);
// Changes nothing.
int engUnsubscribePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                          varray* ids);

// ---- the simulation engine's entries (VESOSimulationEngineGateway.cpp) ----

int simSubscribePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                        varray* requests, varray* replies);
// Has the parameter types of engPublishPatient, so a change to one signature should be carried to
// the other.
int simPublishPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                      varray* requests, varray* replies);
int simUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId, varray* values);
