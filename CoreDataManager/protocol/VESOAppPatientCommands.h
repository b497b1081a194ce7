// The patient commands of the application protocol's data sub-protocol:
// load, open, import, start, speed, pause, stop, save, save as, export,
// bookmark, rewind, the bookmark list, reset, drugs and the reset of a
// drug, apply condition, labour control, training cases and the simulator
// version, with the replies the server sends. Each has its builder (m_g_)
// and its decoder (m_r_); the argument records below are what the
// builders read, and the decoders leave the payload in host order at the
// start of the buffer for the row's action.
//
// Builders: (agent or null, int* mode, argument, buffer, int* size); *size
// is the capacity on entry and the total length on return; *mode -1 asks
// for the builder's default, which is written back; the result is the
// total length or -1. Decoders: (row, message, arrival mode); the payload
// length (0 for some) or -1.
#pragma once

#include "VESOApplicationProtocol.h"

#include <cstdint>

// Command codes of the data sub-protocol that this file builds or decodes.
constexpr int16_t VESO_APP_CMD_LOAD_PATIENT = 0x01;
constexpr int16_t VESO_APP_CMD_OPEN_PATIENT = 0x02;
constexpr int16_t VESO_APP_CMD_START_PATIENT = 0x03;
constexpr int16_t VESO_APP_CMD_SPEED_PATIENT = 0x04;
constexpr int16_t VESO_APP_CMD_PAUSE_PATIENT = 0x05;
constexpr int16_t VESO_APP_CMD_SAVE_PATIENT = 0x0A;
constexpr int16_t VESO_APP_CMD_SAVEAS_PATIENT = 0x0B;
constexpr int16_t VESO_APP_CMD_EXPORT_PATIENT = 0x0C;
constexpr int16_t VESO_APP_CMD_IMPORT_PATIENT = 0x0D;
constexpr int16_t VESO_APP_CMD_STOP_PATIENT = 0x0E;
constexpr int16_t VESO_APP_CMD_BOOKMARK_PATIENT = 0x0F;
constexpr int16_t VESO_APP_CMD_REWIND_PATIENT = 0x10;
constexpr int16_t VESO_APP_CMD_DRUG_PATIENT = 0x13;
constexpr int16_t VESO_APP_CMD_RESET_PATIENT = 0x18;
constexpr int16_t VESO_APP_CMD_RESETDRUG_PATIENT = 0x19;
constexpr int16_t VESO_APP_CMD_BOOKMARKLIST_PATIENT = 0x1A;
constexpr int16_t VESO_APP_CMD_APPLYCOND_PATIENT = 0x1B;
constexpr int16_t VESO_APP_CMD_CONTROL_LABOR = 0x30;
constexpr int16_t VESO_APP_CMD_RUN_TRAINING_CASE = 0x50;
constexpr int16_t VESO_APP_CMD_SIMULATOR_VERSION = 0x51;
// A request's reply is its code plus this.
constexpr int16_t VESO_APP_CMD_REPLY = 0x100;

// Fixed sizes on the wire.
constexpr int VESO_APP_NAME_FIELD_SIZE = 128;   // the fields that bookmark and save-as names land in
constexpr int VESO_APP_MAX_NAME_LENGTH = VESO_APP_NAME_FIELD_SIZE - 1; // room for the terminating NUL
constexpr int VESO_APP_LOAD_ENTRY_SIZE = 36;
constexpr int VESO_APP_VERSION_TEXT_SIZE = 128;
constexpr int VESO_APP_VERSION_REPLY_SIZE = 136;

constexpr int32_t VESO_APP_DRUG_BY_NAME = 0;
constexpr int32_t VESO_APP_DRUG_BY_ID = 1;
constexpr int32_t VESO_APP_DRUG_BOLUS = 0;
constexpr int32_t VESO_APP_DRUG_RATE = 1;
constexpr int32_t VESO_APP_DRUG_NORMAL_RATE = 2;
constexpr int32_t VESO_APP_RESETDRUG_NAMED = 0;
constexpr int32_t VESO_APP_RESETDRUG_NONE = 0x7FFFFFFF;
constexpr int32_t VESO_APP_APPLYCOND_PLAIN = VESO_APP_KIND_PLAIN;
constexpr int32_t VESO_APP_APPLYCOND_WRAPPED = VESO_APP_KIND_NESTED;

// ---- argument records ----

// One named value of a load request: {f32 value, char name[32]} on the wire.
struct app_load_entry {
    float value;
    char name[VESO_APP_VARIABLE_NAME_SIZE]; // a model variable name, NUL-padded
};
static_assert(sizeof(app_load_entry) == VESO_APP_LOAD_ENTRY_SIZE);

// The detail records that app_proto_cmd_arg points to, by message.
struct app_load_pat_detail {  // load request and load reply
    int32_t requestTag;        // echoed in the load reply
    int32_t count;
    const app_load_entry* entries;
};
struct app_import_pat_detail { // import request and import reply
    const char* text;
    int32_t requestTag;         // echoed in the import reply
};
struct app_name_pat_detail {   // save as, export, save-as reply
    int32_t resultId;           // read by the save-as reply only
    const char* name;
};
struct app_open_rpy_detail {   // open reply
    int32_t scenarioId;
    int32_t requestTag;
};

struct app_proto_cmd_arg {
    int32_t patientId;
    const void* detail; // the message's detail record above, where it has one
    int32_t scenarioId; // save only
};

struct app_open_pat_arg {
    int32_t requestTag; // clients send 0; echoed in the open reply
    int32_t scenarioId;
};

struct app_speed_pat_arg {
    int32_t patientId;
    float speed;
};

struct app_pause_pat_arg {
    int32_t patientId;
    int32_t pauseFlag; // 1 pause, 0 resume
};

struct app_rst_pat_arg {
    int32_t patientId;
    int32_t second;
};

struct app_bookmark_record {
    int32_t bookmarkId;
    int32_t word1; // carried by the bookmark reply; the server sends 0
    int32_t word2;
    char name[VESO_APP_NAME_FIELD_SIZE]; // NUL-terminated
};

struct app_bookmark_pat_arg {
    int32_t patientId;
    const app_bookmark_record* bookmark;
};

struct app_drug_admin_para {
    int32_t kind;           // VESO_APP_DRUG_BY_NAME or VESO_APP_DRUG_BY_ID
    int32_t administration; // bolus, rate or normal rate
    float amount;
    uint32_t drugId;        // by id
    const char* drugName;   // by name, NUL-terminated
};

struct app_drug_pat_arg {
    int32_t patientId;
    const app_drug_admin_para* para;
};

// The wrapped message of an apply-condition request.
using app_applycond_block = app_nested_block;

struct msg_applycond_pat_arg {
    int32_t first;
    int32_t kind; // VESO_APP_APPLYCOND_PLAIN or VESO_APP_APPLYCOND_WRAPPED
    int32_t third;
    const app_applycond_block* block; // kind 1
};

struct app_start_pat_rpy_arg {
    int32_t patientId;
    int32_t status; // 1 started, 0 failed
};

struct app_save_pat_rpy_arg {
    int32_t patientId;
    int32_t status; // 1 saved, 0 failed
};

// The four words of a run-training-case reply, in wire order.
struct msg_run_training_case_reply {
    int32_t trainingCaseId;
    int32_t requestTag;
    int32_t patientId; // 0 when none
    int32_t result;    // 1 success
};

struct app_mg_simulator_version_reply {
    char version[VESO_APP_VERSION_TEXT_SIZE];
    int32_t word;
    int32_t status; // 1
};

// ---- builders ----

int m_g_load_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size);
int m_g_open_patient(veso_protocol_agent* agent, int* mode, const app_open_pat_arg* arg, char* buffer, int* size);
int m_g_import_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size);
int m_g_start_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size);
int m_g_speed_patient(veso_protocol_agent* agent, int* mode, const app_speed_pat_arg* arg, char* buffer, int* size);
int m_g_pause_patient(veso_protocol_agent* agent, int* mode, const app_pause_pat_arg* arg, char* buffer, int* size);
int m_g_stop_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size);
int m_g_save_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size);
int m_g_saveas_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size);
int m_g_export_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size);
int m_g_bookmark_patient(veso_protocol_agent* agent, int* mode, const app_bookmark_pat_arg* arg, char* buffer,
                         int* size);
int m_g_rewind_patient(veso_protocol_agent* agent, int* mode, const app_bookmark_pat_arg* arg, char* buffer,
                       int* size);
int m_g_bookmarklist_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                             int* size);
int m_g_reset_patient(veso_protocol_agent* agent, int* mode, const app_rst_pat_arg* arg, char* buffer, int* size);
int m_g_drug_patient(veso_protocol_agent* agent, int* mode, const app_drug_pat_arg* arg, char* buffer, int* size);
int m_g_drugbolus_patient(veso_protocol_agent* agent, int* mode, int32_t patientId, uint32_t drugId, float amount,
                          char* buffer, int* size);
int m_g_drugrate_patient(veso_protocol_agent* agent, int* mode, int32_t patientId, uint32_t drugId, float amount,
                         char* buffer, int* size);
int m_g_drugnormrate_patient(veso_protocol_agent* agent, int* mode, int32_t patientId, uint32_t drugId, float amount,
                             char* buffer, int* size);
int m_g_drugbolus_patient_name(veso_protocol_agent* agent, int* mode, int32_t patientId, const char* drugName,
                               float amount, char* buffer, int* size);
int m_g_drugrate_patient_name(veso_protocol_agent* agent, int* mode, int32_t patientId, const char* drugName,
                              float amount, char* buffer, int* size);
int m_g_drugnormrate_patient_name(veso_protocol_agent* agent, int* mode, int32_t patientId, const char* drugName,
                                  float amount, char* buffer, int* size);
int m_g_applycond_patient(veso_protocol_agent* agent, int* mode, const msg_applycond_pat_arg* arg, char* buffer,
                          int* size);

int m_g_load_patient_reply(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                           int* size);
int m_g_open_patient_reply(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                           int* size, int32_t status);
int m_g_start_patient_reply(veso_protocol_agent* agent, int* mode, const app_start_pat_rpy_arg* arg, char* buffer,
                            int* size);
int m_g_save_patient_reply(veso_protocol_agent* agent, int* mode, const app_save_pat_rpy_arg* arg, char* buffer,
                           int* size);
int m_g_saveas_patient_reply(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                             int* size);
// Always mode 2: *mode is neither read nor written.
int m_g_import_patient_reply(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                             int* size);
int m_g_bookmark_patient_reply(veso_protocol_agent* agent, int* mode, const app_bookmark_pat_arg* arg,
                               char* buffer, int* size);
int m_g_run_trainingcase_reply(veso_protocol_agent* agent, int* mode, const msg_run_training_case_reply* arg,
                               char* buffer, int* size);
int m_g_simulator_version_reply(veso_protocol_agent* agent, int* mode, const app_mg_simulator_version_reply* arg,
                                char* buffer, int* size);

// ---- decoders ----

int m_r_load_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_open_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_start_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_speed_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_pause_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_stop_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_save_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_saveas_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_bookmark_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_rewind_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
// In no table row: the bookmark-list row refuses every message.
int m_r_bookmarklist_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_reset_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_drug_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_resetdrug_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_applycond_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_control_labor(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_run_training_case(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_simulator_version(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_load_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_open_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_start_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_run_training_case_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_simulator_version_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
