// The patient events of the application protocol (sub-protocol 3): one
// message for each patient action the server carried out, most with the
// action's result word (1 success), for value changes and onsets, drugs
// and conditions, the childbirth events, attaching and detaching a
// simulator, and buffered sample series. Each event has its builder
// (m_g_evt_) and its decoder (m_r_evt_); the rows carry no default action,
// each receiver installs its own.
//
// The directory service builds every patient event without an agent, in
// byte-order mode 0 and in a 10004-byte buffer: the payload's words are
// then big-endian while the 12-byte header stays in host order. Whoever
// sends such an event on to a peer over the wire converts its header to
// mode 0 first (protoCommandHeaderHostToNetwork and
// protoSubCommandHeaderHostToNetwork) and leaves the payload alone; trees
// without header converters, as the engines hold them, take it as it is.
// Every builder's default mode is 0.
#pragma once

#include "VESOAppDataMessages.h"
#include "VESOApplicationProtocol.h"

#include <cstdint>

constexpr int16_t VESO_APP_EVT_LOAD_PATIENT = 0x110;
constexpr int16_t VESO_APP_EVT_OPEN_PATIENT = 0x111;
constexpr int16_t VESO_APP_EVT_START_PATIENT = 0x112;
constexpr int16_t VESO_APP_EVT_PAUSE_PATIENT = 0x113;
constexpr int16_t VESO_APP_EVT_STOP_PATIENT = 0x114;
constexpr int16_t VESO_APP_EVT_RESET_PATIENT = 0x115;
constexpr int16_t VESO_APP_EVT_CLOSE_PATIENT = 0x116;
constexpr int16_t VESO_APP_EVT_SPEED_PATIENT = 0x117;
constexpr int16_t VESO_APP_EVT_BOOKMARK_PATIENT = 0x118;
constexpr int16_t VESO_APP_EVT_REWIND_PATIENT = 0x119;
constexpr int16_t VESO_APP_EVT_ATTACHDETACH_SIMULATOR = 0x11A;
constexpr int16_t VESO_APP_EVT_SAVE_PATIENT = 0x1A;
constexpr int16_t VESO_APP_EVT_IMPORT_PATIENT = 0x1B;
constexpr int16_t VESO_APP_EVT_EXPORT_PATIENT = 0x1C;
constexpr int16_t VESO_APP_EVT_SET_PATIENT = 0x1E;
constexpr int16_t VESO_APP_EVT_ONSET_PATIENT = 0x1F;
constexpr int16_t VESO_APP_EVT_DRUG_PATIENT = 0x20;
constexpr int16_t VESO_APP_EVT_APPLYCOND_PATIENT = 0x21;
constexpr int16_t VESO_APP_EVT_SAVEAS_PATIENT = 0x22;
constexpr int16_t VESO_APP_EVT_RESETDRUG_PATIENT = 0x23;
constexpr int16_t VESO_APP_EVT_BUFVARS_PATIENT = 0x24;
constexpr int16_t VESO_APP_EVT_BABYDELIVERED = 0x30;
constexpr int16_t VESO_APP_EVT_TRANSFERPOSTPARTUM = 0x31;
constexpr int16_t VESO_APP_EVT_LABORPAUSED = 0x32;

constexpr int VESO_APP_EVT_ATTACH_PAYLOAD_SIZE = 144;
constexpr int VESO_APP_EVT_SIMULATOR_NAME_SIZE = 128;
constexpr int VESO_APP_EVT_MAX_BOOKMARK_NAME = 127; // bookmark and rewind names
constexpr int VESO_APP_EVT_SERIES_FIXED_SIZE = 48;  // {name[32], time, two words, m} in front of m samples
static_assert(VESO_APP_EVT_ATTACH_PAYLOAD_SIZE == 4 * VESO_APP_WORD_SIZE + VESO_APP_EVT_SIMULATOR_NAME_SIZE);
static_assert(VESO_APP_EVT_SERIES_FIXED_SIZE == VESO_APP_VARIABLE_NAME_SIZE + 4 * VESO_APP_WORD_SIZE);
constexpr int32_t VESO_APP_EVT_APPLYCOND_WORD = 0; // the condition-applied event's forms
constexpr int32_t VESO_APP_EVT_APPLYCOND_DATA = 1;

// ---- argument records ----

// Opened and saved as: scenario points to a record whose first 32-bit word
// is the scenario id; the other events leave it unread.
struct app_evt_op_pat_arg {
    int32_t patientId;
    const void* scenario;
    int32_t result; // 1: the action succeeded
};

struct app_evt_pause_pat_arg {
    int32_t patientId;
    int32_t pauseState; // 1 paused, 0 running
    int32_t result;
};

struct app_evt_speed_pat_arg {
    int32_t patientId;
    float speed;
    int32_t result;
};

struct app_evt_attach_sim_arg {
    int32_t simulatorId;
    char simulatorName[VESO_APP_EVT_SIMULATOR_NAME_SIZE]; // NUL-terminated
    int32_t patientId;
    int32_t attachFlag; // 1 attached, 0 detached
    int32_t result;
};

// Bookmark set, rewound, imported, exported: the name travels with its
// length and without NUL.
struct app_evt_bookmark_pat_arg {
    int32_t patientId;
    int32_t result;
    int32_t nameLength;
    const char* name;
};

struct app_evt_babydelivered_arg {
    int32_t patientId;
    int32_t apgar1; // APGAR_1 and APGAR_5 taken to the nearest integer
    int32_t apgar5;
};

struct app_evt_transferpostpartum_arg {
    int32_t patientId;
};

struct app_evt_laborpaused_arg {
    int32_t patientId;
    int32_t pauseFlag; // 1 pause, 0 resume
};

// The drug-reset event reads only the patient id and the name.
struct msg_evt_drugpat_arg {
    int32_t patientId;
    int32_t kind;           // 0: the drug is named
    int32_t administration; // 0 bolus, 1 rate, 2 normal rate
    float amount;
    const char* drugName; // NUL-terminated
};

struct msg_evt_applycond_pat_arg {
    int32_t patientId;
    int32_t condition;
};

// The entries of the value-set and value-onset events (in the varray of an
// app_upt_pat_arg), as the wire carries them.
struct app_evt_set_entry {
    float value;
    char name[VESO_APP_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(app_evt_set_entry) == 36);

struct app_evt_onset_entry {
    float target;
    int32_t duration; // milliseconds
    char name[VESO_APP_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(app_evt_onset_entry) == 40);

// ---- builders ----

// Builds nothing: returns 0 with buffer and size untouched.
int m_g_evt_load_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                         int* size);
int m_g_evt_open_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                         int* size);
int m_g_evt_saveas_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                           int* size);
int m_g_evt_start_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                          int* size);
int m_g_evt_stop_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                         int* size);
int m_g_evt_reset_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                          int* size);
int m_g_evt_close_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                          int* size);
int m_g_evt_save_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                         int* size);
int m_g_evt_pause_patient(veso_protocol_agent* agent, int* mode, const app_evt_pause_pat_arg* arg, char* buffer,
                          int* size);
int m_g_evt_speed_patient(veso_protocol_agent* agent, int* mode, const app_evt_speed_pat_arg* arg, char* buffer,
                          int* size);
int m_g_evt_bookmark_patient(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                             int* size);
int m_g_evt_rewind_patient(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                           int* size);
int m_g_evt_import_patient(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                           int* size);
int m_g_evt_export_patient(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                           int* size);
int m_g_evt_attachdetach_simulator(veso_protocol_agent* agent, int* mode, const app_evt_attach_sim_arg* arg,
                                   char* buffer, int* size);
// entries: app_evt_set_entry and app_evt_onset_entry.
int m_g_evt_set_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size);
int m_g_evt_onset_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size);
// Items: {name[32], time, two words, m, m samples}. The queue is emptied
// only when the event is built.
int m_g_evt_bufvars_patient(veso_protocol_agent* agent, int* mode, const app_bufvar_pat_arg* arg, char* buffer,
                            int* size);
int m_g_evt_drug_patient(veso_protocol_agent* agent, int* mode, const msg_evt_drugpat_arg* arg, char* buffer,
                         int* size);
int m_g_evt_resetdrug_patient(veso_protocol_agent* agent, int* mode, const msg_evt_drugpat_arg* arg, char* buffer,
                              int* size);
// Always the word form: {patient id, 0, condition word}.
int m_g_evt_applycond_patient(veso_protocol_agent* agent, int* mode, const msg_evt_applycond_pat_arg* arg,
                              char* buffer, int* size);
int m_g_evt_babydelivered(veso_protocol_agent* agent, int* mode, const app_evt_babydelivered_arg* arg, char* buffer,
                          int* size);
int m_g_evt_transferpostpartum(veso_protocol_agent* agent, int* mode, const app_evt_transferpostpartum_arg* arg,
                               char* buffer, int* size);
int m_g_evt_laborpaused(veso_protocol_agent* agent, int* mode, const app_evt_laborpaused_arg* arg, char* buffer,
                        int* size);

// ---- decoders ----
// m_r_evt_load_patient, which does nothing, stands with the other such
// decoders in VESOApplicationProtocol.h.

int m_r_evt_open_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_saveas_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_start_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_stop_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_reset_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_close_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_save_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_pause_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_speed_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_bookmark_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_rewind_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_import_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_export_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_attachdetach_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_set_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_onset_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_bufvars_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_drug_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_resetdrug_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_applycond_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_babydelivered(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_transferpostpartum(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_laborpaused(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
