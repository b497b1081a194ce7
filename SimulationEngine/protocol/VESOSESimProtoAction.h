// The simulation payload converters and the default actions of the
// simulation protocol's control and data tables. A decoder leaves a
// payload in host order in the message buffer; a converter (coreconv...)
// turns it into the record or list that the simulation engine's and the
// log engine's actions work with. The default actions (coreact...) are
// stubs that the owners of a tree replace with their own at run time.
//
// Converters take (payload, its length, record) and return 0 or -1; they
// read only the length they are given and check every count against it. A
// row whose 32-byte name has no NUL inside its field is refused with the
// warning and left out of the list, the other rows are still delivered.
#pragma once

#include "VESOMisc.h"
#include "VESOProtocolAgent.h"
#include "VESOSimDataMessages.h"
#include "VESOSimEventMessages.h"

#include <cstdint>

// ---- records of the data converters ----

// One element of the list per accepted row: sim_subscribe_row for
// subscribe, sim_publish_row for publish, and for the replies the records
// below, whose value is decoded by its scale. A list of another element
// size is refused.
struct se_msgconv_subsim {
    int32_t id;
    varray* list; // null: only the id is delivered
};

struct se_msgconv_subsim_reply {
    int32_t handle;
    int32_t period;
    int32_t secondPeriod;
    int32_t scale;
    float value;
    char name[VESO_SIM_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(se_msgconv_subsim_reply) == 52);

struct se_msgconv_pubsim_reply {
    int32_t handle;
    int32_t period;
    int32_t scale;
    float value;
    char name[VESO_SIM_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(se_msgconv_pubsim_reply) == 48);

// The list's elements are int32_t handles.
struct se_msgconv_unsubsim {
    int32_t id;
    varray* list;
};

// The list's elements are se_msgconv_update_entry.
struct se_msgconv_updatesim {
    int32_t id;
    int32_t converted; // set to 1 when the entries are converted
    varray* list;
};

struct se_msgconv_update_entry {
    int32_t handle;
    int32_t zero; // always 0
    float value;  // decoded by the entry's scale
};
static_assert(sizeof(se_msgconv_update_entry) == 12);

// ---- records of the copying converters: the payload as it is ----

// Every event record starts with the sending engine patient's reference
// and the core-service patient it is attached to.
struct se_evt_msgconv_pacing {
    int32_t sourceReference;
    int32_t patientId;
    int32_t data[2];
};
struct se_evt_msgconv_defib {
    int32_t sourceReference;
    int32_t patientId;
    int32_t data[1];
};
struct se_evt_msgconv_needledecomp {
    int32_t sourceReference;
    int32_t patientId;
    int32_t data[1];
};
// The 12-byte events: connect, chest compression, intubation, defibrillator
// calibration, SpO2 probe, ventilation.
struct se_evt_msgconv_unidetect {
    int32_t sourceReference;
    int32_t patientId;
    int32_t data[1];
};
// The 16-byte events: chest tube, cuff pressure, pulse detection,
// haemorrhage control.
struct se_evt_msgconv_multidetect {
    int32_t sourceReference;
    int32_t patientId;
    int32_t data[2];
};
struct SEEvtGenericEventSimulatorMsgArg {
    int32_t sourceReference;
    int32_t patientId;
    int32_t data[2];
};
// The CPR control component's report entry, as its 35 raw words.
struct se_evt_msgconv_cprreport {
    int32_t sourceReference;
    int32_t patientId;
    int32_t entry[VESO_SIM_CPR_REPORT_ENTRY_WORDS];
};
static_assert(sizeof(se_evt_msgconv_pacing) == VESO_SIM_EVENT_LARGE_SIZE);
static_assert(sizeof(se_evt_msgconv_defib) == VESO_SIM_EVENT_SMALL_SIZE);
static_assert(sizeof(se_evt_msgconv_needledecomp) == VESO_SIM_EVENT_SMALL_SIZE);
static_assert(sizeof(se_evt_msgconv_unidetect) == VESO_SIM_EVENT_SMALL_SIZE);
static_assert(sizeof(se_evt_msgconv_multidetect) == VESO_SIM_EVENT_LARGE_SIZE);
static_assert(sizeof(SEEvtGenericEventSimulatorMsgArg) == VESO_SIM_EVENT_LARGE_SIZE);
static_assert(sizeof(se_evt_msgconv_cprreport) == VESO_SIM_EVENT_CPRREPORT_SIZE);

struct se_setup_msgconv_flush {
    int32_t id;
    int32_t value; // 0 or 1
};
static_assert(sizeof(se_setup_msgconv_flush) == 8);

struct SEPatientMonitorCalibrationMsgArg {
    int32_t id;
    int32_t action;
    int32_t argument;
};
static_assert(sizeof(SEPatientMonitorCalibrationMsgArg) == 12);

// ---- data converters ----

int coreconvSubscribeSimulator(const char* payload, int32_t length, se_msgconv_subsim* record);
int coreconvPublishSimulator(const char* payload, int32_t length, se_msgconv_subsim* record);
int coreconvSubscribeSimulatorReply(const char* payload, int32_t length, se_msgconv_subsim* record);
int coreconvPublishSimulatorReply(const char* payload, int32_t length, se_msgconv_subsim* record);
int coreconvUnsubscribeSimulator(const char* payload, int32_t length, se_msgconv_unsubsim* record);
int coreconvUnpublishSimulator(const char* payload, int32_t length, se_msgconv_unsubsim* record);
// -1 without a log for an update whose kind is not 0.
int coreconvUpdateSimulator(const char* payload, int32_t length, se_msgconv_updatesim* record);

// ---- copying converters: -1 for a payload of another size ----

int coreconvEvtPacingSimulator(const char* payload, int32_t length, se_evt_msgconv_pacing* record);
int coreconvEvtDefibSimulator(const char* payload, int32_t length, se_evt_msgconv_defib* record);
int coreconvEvtNeedleDecompSimulator(const char* payload, int32_t length, se_evt_msgconv_needledecomp* record);
int coreconvEvtUnilateralDetectSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record);
int coreconvEvtMultilateralDetectSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record);
int coreconvEvtGenericEventSimulator(const char* payload, int32_t length, SEEvtGenericEventSimulatorMsgArg* record);
int coreconvEvtCPRReportSimulator(const char* payload, int32_t length, se_evt_msgconv_cprreport* record);
int coreconvEvtChestCompSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record);
int coreconvEvtIntubateSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record);
int coreconvEvtConnectSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record);
int coreconvEvtDefibCalibSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record);
int coreconvEvtSpO2ProbeSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record);
int coreconvEvtVentilateSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record);
int coreconvEvtChestTubeSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record);
int coreconvEvtCuffPressSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record);
int coreconvEvtPulseDetectSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record);
int coreconvEvtHemCtrlSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record);
int coreconvSetupFlushSimulator(const char* payload, int32_t length, se_setup_msgconv_flush* record);
int coreconvPatientMonitorCalibration(const char* payload, int32_t length, SEPatientMonitorCalibrationMsgArg* record);

// ---- converters that do nothing: 0 ----

int coreconvConnectSimulator(const char* payload, int32_t length, void* record);
int coreconvDisconnectSimulator(const char* payload, int32_t length, void* record);
int coreconvPauseSimulator(const char* payload, int32_t length, void* record);

// ---- default actions: 0 ----

// No reply: the message length becomes 0 (-1 with the warning for a null
// message).
int coreactPauseSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactUpdateSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactVersionSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSubscribeSimulatorReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactPublishSimulatorReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactVersionSimulatorReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactConnectSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactDisconnectSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
// The decoded payload stays as the message.
int coreactSubscribeSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactPublishSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactUnsubscribeSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactUnpublishSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
