// The data sub-protocol (2) of the simulation protocol: a board subscribes
// to the hardware variables it wants and publishes those it sends, both
// sides then exchange value updates, and the version query tells the board
// the id its data messages carry. Each message has its builder (m_g_) and
// its decoder (m_r_); the rows below are the payload rows exactly as they
// travel, and the decoders leave the payload in host order at the start of
// the buffer for the row's action.
//
// A value word with scale 0 is a 32-bit float; with any other scale it is
// the signed integer value x scale, cut toward zero, which the receiver
// divides by the scale.
#pragma once

#include "VESOMisc.h"
#include "VESOProtocolAgent.h"

#include <cstdint>

constexpr int16_t VESO_SIM_CMD_SUBSCRIBE = 0x001;
constexpr int16_t VESO_SIM_CMD_PUBLISH = 0x002;
constexpr int16_t VESO_SIM_CMD_UPDATE = 0x003;
constexpr int16_t VESO_SIM_CMD_UNSUBSCRIBE = 0x004;
constexpr int16_t VESO_SIM_CMD_UNPUBLISH = 0x005;
constexpr int16_t VESO_SIM_CMD_VERSION = 0x006;
constexpr int16_t VESO_SIM_CMD_SUBSCRIBE_REPLY = 0x101;
constexpr int16_t VESO_SIM_CMD_PUBLISH_REPLY = 0x102;
constexpr int16_t VESO_SIM_CMD_VERSION_REPLY = 0x106;

constexpr int VESO_SIM_VARIABLE_NAME_SIZE = 32; // NUL-terminated inside the field
constexpr int VESO_SIM_VERSION_TEXT_SIZE = 128;

// The leading words of a list payload: {id, count} or, for an update,
// {id, kind, count}.
constexpr int VESO_SIM_LIST_HEAD_SIZE = 8;
constexpr int VESO_SIM_UPDATE_HEAD_SIZE = 12;
constexpr int VESO_SIM_VERSION_SIZE = 8;

// ---- payload rows, as on the wire (host order in memory) ----

struct sim_subscribe_row {
    int32_t period;       // microseconds of simulated time; 0 and 0x7FFFFFFF select modes
    int32_t secondPeriod; // the period of mode 0
    int32_t scale;
    char name[VESO_SIM_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(sim_subscribe_row) == 44);

struct sim_publish_row {
    int32_t period;
    int32_t scale;
    char name[VESO_SIM_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(sim_publish_row) == 40);

struct sim_subscribe_reply_row {
    int32_t handle;
    int32_t period;       // granted
    int32_t secondPeriod; // as requested
    int32_t scale;        // as requested
    int32_t value;        // the current value, encoded by scale
    char name[VESO_SIM_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(sim_subscribe_reply_row) == 52);

struct sim_publish_reply_row {
    int32_t handle;
    int32_t period;
    int32_t scale;
    int32_t value; // encoded by scale
    char name[VESO_SIM_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(sim_publish_reply_row) == 48);

struct sim_update_entry {
    int32_t handle;
    int32_t scale;
    int32_t value; // encoded by scale
};
static_assert(sizeof(sim_update_entry) == 12);

// ---- argument records of the builders ----

// The list's elements are the message's rows (sim_subscribe_row for
// subscribe, and so on) or, for unsubscribe and unpublish, int32_t handles;
// a list of another element size is refused.
struct sim_sub_sim_arg {
    int32_t id;
    varray* list;
};

// The list's elements are sim_update_entry.
struct sim_upt_sim_arg {
    int32_t id;
    int32_t kind; // 0
    varray* list;
};

// The version reply exactly as on the wire.
struct se_version_simulator_reply {
    int32_t id;
    char version[VESO_SIM_VERSION_TEXT_SIZE]; // NUL-terminated; the server sends "5.1.8"
    int32_t firstWord;                        // the server sends 1
    int32_t secondWord;                       // the server sends 1
};
static_assert(sizeof(se_version_simulator_reply) == 140);
constexpr int VESO_SIM_VERSION_REPLY_SIZE = (int)sizeof(se_version_simulator_reply);

// ---- builders: the total length, or -1; default mode 0 ----

int m_g_subscribe_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                            int* size);
int m_g_publish_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer, int* size);
int m_g_subscribe_simulator_reply(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                                  int* size);
int m_g_publish_simulator_reply(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                                int* size);
int m_g_unsubscribe_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                              int* size);
int m_g_unpublish_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                            int* size);
int m_g_update_simulator(veso_protocol_agent* agent, int* mode, const sim_upt_sim_arg* arg, char* buffer, int* size);
int m_g_version_simulator_reply(veso_protocol_agent* agent, int* mode, const se_version_simulator_reply* arg,
                                char* buffer, int* size);

// ---- decoders: the payload length (0 for the two list replies), or -1 ----

int m_r_subscribe_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_publish_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_subscribe_simulator_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_publish_simulator_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_unsubscribe_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_unpublish_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_update_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_version_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_version_simulator_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
