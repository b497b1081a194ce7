// The log protocol (protocol 9): what every log message shares. A message
// of the data, patient, drug, simulator-event and user sub-protocols is
// {12-byte protocol header; identification block of the data source;
// 16-byte time stamp; 12-byte core header; payload}; a control message is
// the protocol header and its payload alone. This file holds those
// records, the agent tree built from the six static command tables, the
// byte-order handling and the shared steps of the builders and decoders.
//
// Builders write the payload at the start of the caller's buffer and put
// each header in front of it by moving the bytes up; nothing is allocated.
// The protocol header stays in host order, every other converted field is
// written in the byte order of the message's mode. The rows carry no
// action: the log engine, above this library, installs its own.
#pragma once

#include "VESOProtocolAgent.h"

#include <cstddef>
#include <cstdint>

namespace com_zir::logengine {

constexpr uint8_t VESO_LOG_PROTOCOL_ID = 9;

// VESOLogSubProtocolID, one unsigned byte on the wire.
typedef uint8_t VESOLogSubProtocolID;
constexpr uint8_t VESO_LOG_SUBPROTOCOL_DATA = 0x01;
constexpr uint8_t VESO_LOG_SUBPROTOCOL_PATIENT = 0x02;
constexpr uint8_t VESO_LOG_SUBPROTOCOL_DRUG = 0x03;
constexpr uint8_t VESO_LOG_SUBPROTOCOL_SIME = 0x10;
constexpr uint8_t VESO_LOG_SUBPROTOCOL_CTRL = 0x60;
constexpr uint8_t VESO_LOG_SUBPROTOCOL_USER = 0x70;

// "none" for data-source, subscriber and patient references, and "every
// sub-protocol" as a subscription's count.
constexpr int32_t VESO_LOG_NO_REFERENCE = 0x7FFFFFFF;

// The message code: sub-protocol in bits 24 to 31, command in bits 0 to 15.
constexpr int32_t veso_log_code(uint8_t subProtocol, int command)
{
    return (int32_t)(((uint32_t)subProtocol << 24) | ((uint32_t)command & 0xFFFF));
}

constexpr int VESO_LOG_HEADER_SIZE = 12;      // protocol header
constexpr int VESO_LOG_TIMESTAMP_SIZE = 16;   // log_msg_timestamp
constexpr int VESO_LOG_CORE_HEADER_SIZE = 12; // {code; first reference; second reference}
constexpr int VESO_LOG_IDENT_MIN = 8;         // an identification block's {L; kind}
// Everything but the identification block in front of a payload.
constexpr int VESO_LOG_FRAMING_SIZE = VESO_LOG_HEADER_SIZE + VESO_LOG_TIMESTAMP_SIZE + VESO_LOG_CORE_HEADER_SIZE;
static_assert(VESO_LOG_FRAMING_SIZE == 40);

// Offsets inside the 16-byte time stamp.
constexpr int VESO_LOG_TS_YEAR = 0;
constexpr int VESO_LOG_TS_SYSTEM_TIME = 8;
constexpr int VESO_LOG_TS_PATIENT_TIME = 12;

struct log_msg_timestamp {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t zero;
    float systemTime;  // PATIENT_SYSTEMTIME
    float patientTime; // PATIENT_TIME, milliseconds
};
static_assert(sizeof(log_msg_timestamp) == VESO_LOG_TIMESTAMP_SIZE);
static_assert(offsetof(log_msg_timestamp, systemTime) == VESO_LOG_TS_SYSTEM_TIME);

struct VESOLogMessageCoreReferences {
    int32_t first;  // the patient; for simulator events the engine that raised it
    int32_t second; // the profile or the event's word; for simulator events the patient
};

// The core record of one message, read by every builder.
struct log_msg_temp {
    const char* ident; // identification block {u32 L; u32 kind; L - 8 bytes}; null: looked up later
    int32_t reference; // data-source or subscriber reference of the control messages
    log_msg_timestamp timestamp;
    VESOLogMessageCoreReferences refs;
    int32_t code;
    int32_t extra; // parameter count of a received message; not read by the builders
};

// One parameter of a parameter list. Length -4: the 4-byte value; length
// n >= 0: n bytes at data. The value has a field of its own so that no
// pointer's bytes ever reach a message.
constexpr int32_t VESO_LOG_PARA_VALUE = -4;
struct log_msg_paras_arg {
    int32_t length;
    int32_t value;
    const void* data;
};

// ---- the tree ----

int initVESOLogProtocolAgent(veso_protocol_agent* root, void* context);
// One stand-alone sub-protocol agent; -1 without a message for an id that
// is not one of the six.
int initVESOLogSubProtocolAgent(veso_protocol_agent* agent, void* context, VESOLogSubProtocolID id);
int destroyVESOLogProtocolAgent(veso_protocol_agent* agent);
// The log root (protocol 9) that owns the row, or null.
veso_protocol_agent* findLogProtocolAgent(veso_protocol_command* row, void* context);
// Writes the log engine's default actions into the rows of a sub-protocol's
// static table; trees built afterwards carry them. -1 with the warning for
// an unknown sub-protocol, an empty list or a code without a row.
int setVESOLogProtocolDefaultActions(uint8_t subProtocol, int count, const veso_protocmd_action* list);

// Every message builder: (agent, mode, argument record, buffer, size) ->
// the total length, or -1. The macro spells that signature once for the
// builder lists of the message headers.
#define VESO_LOG_BUILDER(name, arg) \
    int name(veso_protocol_agent* agent, int* mode, arg* a, char* buffer, int* size)

// ---- the shared builder steps ----
// size: the capacity on entry, the new length on success. Result: that
// length, or -1 (the size then keeps its value).

// Mode -1 becomes 0, written back; the result is the mode to use.
int normaliseLogMode(int* mode);
int _capsulateInLogProtocol(veso_protocol_agent* agent, uint8_t subProtocol, int command, char* buffer, int length,
                            int* size, int mode);
int m_g_log_attach_msghdr(int* mode, const log_msg_temp* core, char* buffer, int length, int* size);
int m_g_log_attach_coremsghdr(uint8_t subProtocol, int command, int* mode, const log_msg_temp* core, char* buffer,
                              int length, int* size);
int m_g_log_msg_paras(int* mode, int count, const log_msg_paras_arg* parameters, char* buffer, int* size);
int m_g_log_msg_withparas(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                          const log_msg_temp* core, char* buffer, int length, int* size);

// The length of a core record's identification block, 8 or more; -1 with
// the warning when the record or its block is missing or too short.
int logIdentLength(const log_msg_temp* core);
// Steps 1 and 2 of every builder: the pointers, the core record with its
// identification block, room for a payload of that many bytes; then mode
// -1 becomes 0. 0, or -1.
int beginLogMessage(int* mode, const log_msg_temp* core, const char* buffer, const int* size, int64_t payload);
// Steps 4 to 7 of every builder once the payload of length bytes lies at
// the start of the buffer, its fields converted: core header,
// identification block and time stamp, protocol header. On failure the
// caller's size keeps its value.
int finishLogMessage(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                     const log_msg_temp* core, char* buffer, int length, int* size);
// A message whose payload is count 32-bit words, every one converted,
// followed by rawLength bytes copied as they are.
int buildLogFixedMessage(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                         const log_msg_temp* core, char* buffer, int* size, const int32_t* words, int count,
                         const char* raw = nullptr, int rawLength = 0);
// A message whose payload is a parameter list.
int buildLogParasMessage(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                         const log_msg_temp* core, char* buffer, int* size, const log_msg_paras_arg* parameters,
                         int count);
// The parameter of an argument record's {n; bytes}: -4 takes the 4-byte
// value stored at bytes, n >= 0 the n bytes there. -1 for another
// negative n, or with the warning for a missing address the parameter
// needs.
int logBytesParameter(int32_t n, const char* bytes, log_msg_paras_arg* out);

// ---- the shared decoder steps ----

// Converts and checks the identification block and time stamp at the start
// of a payload: L + 16, or -1 unless 8 <= L and L + 16 <= length.
int m_r_log_msghdr(char* buffer, int length, int mode);
// Accepts any message: 0.
int m_r_ignored_command(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
// Steps 1 and 2 of every decoder: the payload's length after the 8-byte
// sub-protocol header, or -1.
int stripLogMessageHeader(veso_protocol_command* row, proto_msg_txrxarg* message);
// Identification block, time stamp and core header of a received payload:
// the offset behind the core header, or -1.
int decodeLogFraming(char* buffer, int length, int mode);

// Walks a received payload: each step converts or skips only bytes that
// lie within it, and fails otherwise.
struct log_payload_reader {
    char* buffer;
    int length;
    int64_t at;
    int mode;
    // Converts the next bytes (a multiple of 4) to host order.
    bool words(int bytes);
    // The 32-bit word at offset from the current position, already converted.
    uint32_t word(int offset) const;
    // Steps over n raw bytes.
    bool skip(uint32_t n);
};

// ---- the static command tables (VESOLogCommandTables.cpp) ----

constexpr int VESO_LOG_DATA_CMD_COUNT = 4;
constexpr int VESO_LOG_PAT_CMD_COUNT = 24;
constexpr int VESO_LOG_DRUG_CMD_COUNT = 3;
constexpr int VESO_LOG_SIME_CMD_COUNT = 30;
constexpr int VESO_LOG_CTRL_CMD_COUNT = 6;
constexpr int VESO_LOG_USER_CMD_COUNT = 2;
constexpr int VESO_LOG_CMD_CAPACITY = 32;
extern veso_protocol_command veso_log_data_cmd[VESO_LOG_DATA_CMD_COUNT];
extern veso_protocol_command veso_log_pat_cmd[VESO_LOG_PAT_CMD_COUNT];
extern veso_protocol_command veso_log_drug_cmd[VESO_LOG_DRUG_CMD_COUNT];
extern veso_protocol_command veso_log_sime_cmd[VESO_LOG_SIME_CMD_COUNT];
extern veso_protocol_command veso_log_ctrl_cmd[VESO_LOG_CTRL_CMD_COUNT];
extern veso_protocol_command veso_log_user_cmd[VESO_LOG_USER_CMD_COUNT];

} // namespace com_zir::logengine
