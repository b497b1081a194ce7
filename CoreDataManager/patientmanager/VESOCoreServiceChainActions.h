// The second half of every patient action: the directory's chain actions,
// which bring the directory's lists up to date and report the outcome as a
// patient event, and the building and distribution of that event to the
// event distribution centre, the log engine and the simulation engine.
#pragma once

#include "VESOCoreDataGeneralService.h"
#include "VESOCoreServiceActionSource.h"
#include "VESOCoreServiceEventDistributionCenter.h"
#include "VESOProtocolAgent.h"

#include <cstdint>

// Attribute bits of an action source that steer its event.
constexpr cs_action_src_attr CDGS_EVT_NO_LOG = 0x1;
constexpr cs_action_src_attr CDGS_EVT_NONE = 0x2;
constexpr cs_action_src_attr CDGS_EVT_NO_CENTER = 0x4;
constexpr cs_action_src_attr CDGS_EVT_NO_SIMULATION = 0x8;

// One row of the event table: the event code (compared as a signed 16-bit
// value) and its application-protocol builder.
typedef int (*cdgs_evt_generator_fn)(veso_protocol_agent* agent, int* mode, const void* arg, char* buffer,
                                     int* size);
struct cdgs_evt_gen_row {
    int32_t code;
    cdgs_evt_generator_fn generate;
};

constexpr int CDGS_EVT_GEN_ROWS = 23;
// The table, in its own source; sorted by code on first use.
cdgs_evt_gen_row* cdgs_evt_gen_func();
int sortCDGSMsgGenFunc(const void* a, const void* b);
// The table's row count once sorted (the sort runs once per process).
int cdgsEventGeneratorCount();

// A chain action's refusal: the trace "Invalid or null argument/variable"
// (bit 0x80) under this file's source, and -1.
int refuseCDGSChainAction();

// 0 when the event was distributed, suppressed by the source, or built no
// message; -1 on failure. The source's attribute may gain
// CDGS_EVT_NO_SIMULATION.
int cdgsSendPatientEvent(veso_core_general_service* service, cs_action_src* source, int patientId, int eventCode,
                         void* argument);
// 0 after the deliveries (their results are not checked), -1 when refused.
int distributeCDGSEvent(veso_core_general_service* service, cs_action_src* source, cs_target_idinfo* target,
                        proto_msg_txrxarg* message);

// ---- chain actions: the list changes of the caller's succeeded half, then
// its event; -1 when refused ----
struct veso_engine_reg_arg;
int chainactOpenPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
int chainactStartPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// word1: 1 pause, 0 resume.
int chainactPausePatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// word1: the speed's float bits.
int chainactSpeedPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
int chainactStopPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// Load adds the patient's entry (state 0) without event subscriptions; its
// event carries nothing and is not sent.
int chainactLoadPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
int chainactResetPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
int chainactClosePatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// argument: an app_pat_temp whose name is the event's name.
int chainactImportPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
int chainactExportPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// word1: the condition word.
int chainactApplyCondPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// The proxy of another server's patient went: its data services and event
// subscriptions end; no event. -1 for a patient of this server.
int chainactRemoveXRPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
int chainactPacePatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// Ends a patient's data services: handle -1 on every agent of the client,
// peer and component services and of every engine gateway; else on the one
// agent of the handle. 0, or -1.
int delCDGSServiceAgentPatient(veso_core_general_service* service, int handle, int patientId);
int chainactSavePatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// A name length (word1) outside 1..127 is refused; a copy (word2 nonzero)
// leaves the lists alone.
int chainactSaveAsPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
// The data controllers' chain actions: set takes the core service, the
// others its general service.
int chainactSetPatient(void* coreService, int patientId, cdgs_chainacion_arg* arg);
int chainactOnsetPatient(void* generalService, int patientId, cdgs_chainacion_arg* arg);
int chainactDeliverBaby(void* generalService, int patientId, cdgs_chainacion_arg* arg);
int chainactLaborPaused(void* generalService, int patientId, cdgs_chainacion_arg* arg);
int chainactTransferPostpartum(void* generalService, int patientId, cdgs_chainacion_arg* arg);
// The engine's event resource and all-patients subscription; for the
// simulation engine the server's own simulator entry (removed again on
// unregistration); the list operation's result.
int chainactEngineRegisterWithCoreService(veso_core_general_service* service, veso_engine_reg_arg* arg);
int chainactEngineUnRegisterWithCoreService(veso_core_general_service* service, veso_engine_reg_arg* arg);
