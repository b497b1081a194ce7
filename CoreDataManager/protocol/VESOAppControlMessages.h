// The control messages of the application protocol (sub-protocol 1): the
// lists of patients, simulators and patient profiles, attaching a simulator
// to a patient or detaching it, compound commands that carry several
// application messages at once, the subscription of a client to events and
// the active patient type. Each has its builder (m_g_) and its decoder
// (m_r_); the records below are what the builders read and, for the list
// entries, the layout the decoders leave in host order.
//
// Builders and decoders follow the skeleton of VESOApplicationProtocol.h;
// every control builder's default mode is 0, that of subscribe-events 2.
#pragma once

#include "VESOApplicationProtocol.h"
#include "VESOMisc.h"

#include <cstddef>
#include <cstdint>

constexpr int16_t VESO_APP_CMD_GET_PATIENT_LIST = 0x01;
constexpr int16_t VESO_APP_CMD_GET_PATIENT_LIST_REPLY = 0x02;
constexpr int16_t VESO_APP_CMD_GET_SIMULATOR_LIST = 0x03;
constexpr int16_t VESO_APP_CMD_GET_SIMULATOR_LIST_REPLY = 0x04;
constexpr int16_t VESO_APP_CMD_GET_PATIENTPROFILE_LIST = 0x05;
constexpr int16_t VESO_APP_CMD_GET_PATIENTPROFILE_LIST_REPLY = 0x06;
constexpr int16_t VESO_APP_CMD_ATTACHDETACH_SIMULATOR = 0x10;
constexpr int16_t VESO_APP_CMD_COMPOUND_COMMAND = 0x11;
constexpr int16_t VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE = 0x12;
constexpr int16_t VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE_REPLY = 0x13;
constexpr int16_t VESO_APP_CMD_SUBSCRIBE_EVENTS = 0x20;

constexpr int VESO_APP_LIST_NAME_SIZE = 128;         // patient, simulator and profile names, NUL-padded
constexpr int VESO_APP_PROFILE_DESCRIPTION_SIZE = 256;
constexpr int VESO_APP_ATTACH_PAYLOAD_SIZE = 140;
constexpr int VESO_APP_COMPOUND_HEAD_SIZE = 48;
constexpr int VESO_APP_COMPOUND_RESERVED_SIZE = 32;
constexpr int VESO_APP_SUBSCRIBE_EVENTS_SIZE = 16;
static_assert(VESO_APP_ATTACH_PAYLOAD_SIZE == 3 * VESO_APP_WORD_SIZE + VESO_APP_LIST_NAME_SIZE);
static_assert(VESO_APP_COMPOUND_HEAD_SIZE == 4 * VESO_APP_WORD_SIZE + VESO_APP_COMPOUND_RESERVED_SIZE);
static_assert(VESO_APP_SUBSCRIBE_EVENTS_SIZE == 4 * VESO_APP_WORD_SIZE);

constexpr int32_t VESO_APP_COMPOUND_PLAIN = VESO_APP_KIND_PLAIN;
constexpr int32_t VESO_APP_COMPOUND_NESTED = VESO_APP_KIND_NESTED;
// The action-source bits a compound command may or into its nested
// commands: 0x1 no copy to the log engine, 0x2 no event, 0x4 not to the
// event distribution center, 0x8 not to the engines. Other bits that
// arrive are cleared by the decoder.
constexpr int32_t VESO_APP_COMPOUND_ATTRIBUTE_MASK = 0xF;
// How many compound commands and apply conditions may stand inside one
// another, the outermost counted; the server's own use needs two (a
// compound command carrying an apply condition).
constexpr int VESO_APP_MAX_NESTING = 4;

// ---- records ----

// The element of the patient-list reply, as the wire carries it.
struct app_patient_list_entry {
    uint32_t patientId;  // core service id in the top 16 bits
    uint32_t scenarioId; // 0x7FFFFFFF when opened without one
    uint32_t state;      // 1 created, 3 ready, 5 running, 7 paused, 9 stopped
    float speed;
    char name[VESO_APP_LIST_NAME_SIZE];
};
static_assert(sizeof(app_patient_list_entry) == 144);
static_assert(offsetof(app_patient_list_entry, name) == 16);

// The element of the simulator-list reply.
struct app_simulator_list_entry {
    uint32_t simulatorId;
    uint32_t patientId; // of the attached patient; 0x7FFFFFFF none
    uint32_t state;     // 0 on registration, 0x11 attached, 0x19 free
    uint32_t word;      // kept by the directory with the simulator
    char name[VESO_APP_LIST_NAME_SIZE];
};
static_assert(sizeof(app_simulator_list_entry) == 144);
static_assert(offsetof(app_simulator_list_entry, name) == 16);

// The element of the patient-profile-list reply.
struct app_patientprofile_list_entry {
    uint32_t profileId;
    char name[VESO_APP_LIST_NAME_SIZE];
    char description[VESO_APP_PROFILE_DESCRIPTION_SIZE];
};
static_assert(sizeof(app_patientprofile_list_entry) == 388);
static_assert(offsetof(app_patientprofile_list_entry, name) == 4);

// The argument of the three list replies: a varray of ready-made entries
// of the reply's entry type (null: an empty list).
struct app_get_patlst_rpy_arg {
    int32_t word; // not read
    varray* entries;
};

struct app_attach_sim_arg {
    int32_t simulatorId;
    char simulatorName[VESO_APP_LIST_NAME_SIZE]; // NUL-terminated
    int32_t patientId;
    int32_t attachFlag; // 1 attach, 0 detach
};

struct msg_compoundcmd_pat_arg {
    int32_t kind;   // VESO_APP_COMPOUND_PLAIN or VESO_APP_COMPOUND_NESTED
    int32_t second; // carried, not read by the server
    char reserved[VESO_APP_COMPOUND_RESERVED_SIZE]; // carried, not read by the server
    int32_t attributes; // or-ed into the source attributes of every nested command
    int32_t count;      // of nested messages, at least 1
    const app_nested_block* block; // kind 1
};

// An id of 0x7FFFFFFF means any.
struct app_subscribe_evts_arg {
    int32_t kind; // 0 all events; 1, 2, 4; 0x100 a patient, 0x200 and 0x800 an id in the second or third word
    int32_t patientId;
    int32_t secondId;
    int32_t thirdId;
};

// Stored and echoed by the server; which values are valid is the core
// service's decision.
typedef uint32_t AppActivePatientType;

// ---- builders ----

int m_g_get_patient_list(veso_protocol_agent* agent, int* mode, char* buffer, int* size);
int m_g_get_simulator_list(veso_protocol_agent* agent, int* mode, char* buffer, int* size);
int m_g_get_patientprofile_list(veso_protocol_agent* agent, int* mode, char* buffer, int* size);
int m_g_get_patient_list_reply(veso_protocol_agent* agent, int* mode, const app_get_patlst_rpy_arg* arg, char* buffer,
                               int* size);
int m_g_get_simulator_list_reply(veso_protocol_agent* agent, int* mode, const app_get_patlst_rpy_arg* arg,
                                 char* buffer, int* size);
int m_g_get_patientprofile_list_reply(veso_protocol_agent* agent, int* mode, const app_get_patlst_rpy_arg* arg,
                                      char* buffer, int* size);
int m_g_attachdetach_simulator(veso_protocol_agent* agent, int* mode, const app_attach_sim_arg* arg, char* buffer,
                               int* size);
int m_g_compound_command(veso_protocol_agent* agent, int* mode, const msg_compoundcmd_pat_arg* arg, char* buffer,
                         int* size);
int m_g_set_active_patient_type(veso_protocol_agent* agent, int* mode, AppActivePatientType type, char* buffer,
                                int* size);
int m_g_set_active_patient_type_reply(veso_protocol_agent* agent, int* mode, AppActivePatientType type, char* buffer,
                                      int* size);
int m_g_subscribe_events(veso_protocol_agent* agent, int* mode, const app_subscribe_evts_arg* arg, char* buffer,
                         int* size);

// ---- decoders ----

int m_r_get_patient_list(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_get_simulator_list(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_get_patientprofile_list(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_get_patient_list_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_attachdetach_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_compound_command(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_set_active_patient_type(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
// The reply's decoder is the request's, under a second name.
inline constexpr auto& m_r_set_active_patient_type_reply = m_r_set_active_patient_type;
int m_r_subscribe_events(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
