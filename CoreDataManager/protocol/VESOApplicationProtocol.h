// The application protocol (id 1): the language between instructor
// applications and the server, and between the services that act for them.
// This file holds its 12-byte header, the tree of its three sub-protocols
// (control, data, event) filled from the static command tables, the
// capsulate functions through which every application builder wraps its
// payload, and the skeleton that the builders and decoders share.
//
// The tables name no action of their own: the core service, which lies
// above this library, installs its default actions into them once at
// start-up, before any tree is built from them.
#pragma once

#include "CSLog.h"
#include "VESOProtocolAgent.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

constexpr uint8_t VESO_APP_PROTOCOL_ID = 1;
constexpr uint8_t VESO_APP_SUBPROTOCOL_CTRL = 1;
constexpr uint8_t VESO_APP_SUBPROTOCOL_DATA = 2;
constexpr uint8_t VESO_APP_SUBPROTOCOL_EVENT = 3;

// appprotocolcmdhdr: the protocolcmdhdr of the root followed by the one
// protocolsubcmdhdr of the sub-protocol; the payload follows at offset 12.
// It is written and read field by field at these offsets.
struct appprotocolcmdhdr {
    uint8_t protocol;        // 1
    uint8_t subProtocol;     // 1 control, 2 data, 3 event
    int16_t firstCommand;    // 0x7FFF
    int32_t total;           // 12 + payload length
    uint8_t reserved;        // 0
    uint8_t nextSubProtocol; // 0x7F
    int16_t command;         // the row's code
};
constexpr int VESO_APP_HEADER_SIZE = 12;
static_assert(sizeof(appprotocolcmdhdr) == VESO_APP_HEADER_SIZE);
static_assert(offsetof(appprotocolcmdhdr, firstCommand) == VESO_PROTOCOL_HEADER_COMMAND);
static_assert(offsetof(appprotocolcmdhdr, total) == VESO_PROTOCOL_HEADER_TOTAL);
static_assert(offsetof(appprotocolcmdhdr, reserved) == VESO_PROTOCOL_HEADER_SIZE);
static_assert(offsetof(appprotocolcmdhdr, command) == VESO_PROTOCOL_HEADER_SIZE + 2);

// Complete application messages carried inside another message (an
// apply-condition's wrapped message, a compound command's nested ones):
// each header in network order, each payload in mode 0.
struct app_nested_block {
    const char* data;
    int32_t length;
};
// The kinds of a message that may carry nested ones.
constexpr int32_t VESO_APP_KIND_PLAIN = 0;
constexpr int32_t VESO_APP_KIND_NESTED = 1;

// The nested bytes a message of this kind carries behind its fixed part,
// with room bytes left for them: none for kind 0; for kind 1 the block's
// length, from 1 to room (a missing block or data pointer: the warning).
// -1 for a refusal or another kind.
int appNestedBlockLength(int32_t kind, const app_nested_block* block, int room);

// ---- the static command tables (VESOAppCommandTables.cpp) ----

constexpr int VESO_APP_CTRL_CMD_COUNT = 11;
constexpr int VESO_APP_DATA_CMD_COUNT = 41;
constexpr int VESO_APP_EVENT_CMD_COUNT = 24;
extern veso_protocol_command veso_app_ctrl_cmd[VESO_APP_CTRL_CMD_COUNT];
extern veso_protocol_command veso_app_data_cmd[VESO_APP_DATA_CMD_COUNT];
extern veso_protocol_command veso_app_event_cmd[VESO_APP_EVENT_CMD_COUNT];

// Writes the default action of each listed code into the static table of
// the sub-protocol (a null action clears it). Trees built afterwards carry
// them; trees built before do not. -1 with the warning for a null list, a
// count of 0 or less, an unknown sub-protocol or a code the table lacks;
// entries before a failing one stay installed.
int setVESOAppProtocolDefaultActions(uint8_t subProtocol, int count, const veso_protocmd_action* list);

// ---- the tree ----

// The root of the application protocol with its three sub-agents.
int initVESOAppProtocolAgent(veso_protocol_agent* agent, void* context);
// One stand-alone sub-protocol agent (id 1, 2 or 3) filled from its table.
int initVESOAppCtrlProtocolAgent(veso_protocol_agent* agent, void* context);
int initVESOAppDataProtocolAgent(veso_protocol_agent* agent, void* context);
int initVESOAppEventProtocolAgent(veso_protocol_agent* agent, void* context);
int destroyVESOAppProtocolAgent(veso_protocol_agent* agent);
// The application root (id 1) that owns a command row, or null.
veso_protocol_agent* findAppProtocolAgent(veso_protocol_command* row, void* unused);

// ---- capsulating ----

// Wrap the payload at the start of buffer as a message of sub-protocol 1,
// 2 or 3 through the agent's sub-agent, or in host order without an agent.
// size: the capacity on entry, the total length on return. Result: the
// total length, or -1.
int capsulateInAppCtrlProtocol(veso_protocol_agent* agent, int16_t command, char* buffer, int payloadLength,
                               int* size, int mode);
int capsulateInAppDataProtocol(veso_protocol_agent* agent, int16_t command, char* buffer, int payloadLength,
                               int* size, int mode);
int capsulateInAppEventProtocol(veso_protocol_agent* agent, int16_t command, char* buffer, int payloadLength,
                                int* size, int mode);
// The 12-byte header in host order in front of the payload, without an
// agent; needs *size of at least payload length + 12.
int addAppProtocolHeader(uint8_t subProtocol, int16_t command, char* buffer, int payloadLength, int* size);
// The same header for another protocol that shares it (the simulation
// protocol's id 4).
int addProtocolHeaderOf(uint8_t protocol, uint8_t subProtocol, int16_t command, char* buffer, int payloadLength,
                        int* size);

// ---- the skeleton that builders and decoders share ----

constexpr int VESO_APP_WORD_SIZE = 4;
constexpr int VESO_APP_VARIABLE_NAME_SIZE = 32; // NUL-padded variable names in fixed fields

// Payload words lie at any offset of a buffer; they are read and written
// with memcpy.
int32_t appGetInt32(const char* p);
void appPutInt32(char* p, int32_t value);
// Writes the words one after another from p on; returns the end.
char* appPutWords(char* p, std::initializer_list<int32_t> words);
// A float travels as the 32 bits of its value.
int32_t appFloatBits(float value);
// Whether a fixed text field of width bytes holds its terminating NUL.
bool appFieldTerminated(const char* field, int width);

// The builder's mode: *mode, or the default when *mode is -1, which is
// then written back.
int resolveAppBuilderMode(int* mode, int defaultMode);
// The last steps of a builder: converts the payload's first wordBytes
// bytes from host order by mode and capsulates the payload in the
// sub-protocol. Result: the total length, or -1.
int finishAppMessage(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                     int payloadLength, int wordBytes, int* size, int mode);
// A message of 32-bit words only, every one converted; needs *size of at
// least the payload. The builder's pointers are checked by its caller.
int buildAppWordsMessage(veso_protocol_agent* agent, int* mode, int defaultMode, uint8_t subProtocol, int16_t command,
                         char* buffer, int* size, std::initializer_list<int32_t> words);
// A message {words..., n, n bytes of text}: the words and n converted, the
// text never.
int buildAppWordsAndTextMessage(veso_protocol_agent* agent, int* mode, int defaultMode, uint8_t subProtocol,
                                int16_t command, char* buffer, int* size, std::initializer_list<int32_t> words,
                                const char* text, size_t n);
// The first steps of a decoder: refuses a null row, argument or buffer or
// a negative length (the warning) and strips the 8-byte header. Result:
// the payload length, or -1.
int stripAppMessageHeader(veso_protocol_command* row, proto_msg_txrxarg* message);
// Converts wordBytes bytes of the stripped payload, from offset on, to host
// order from the arrival mode; nothing for 0 bytes.
void convertAppPayloadWords(proto_msg_txrxarg* message, int offset, int wordBytes, int mode);
// A payload of exactly `bytes` bytes of 32-bit words, all converted.
// Result: bytes, or -1.
int decodeAppWordsMessage(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int bytes);
// A payload {fixed bytes of words ending with a length n, n bytes of text}
// with n from 0 to maxText: the words converted. Result: the payload
// length, or -1.
int decodeAppWordsAndText(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int fixed, int maxText);

// ---- decoders that do nothing ----

int m_r_ignored_command(veso_protocol_command* row, proto_msg_txrxarg* message, int mode); // -1
int m_r_get_simulator_list_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_get_patientprofile_list_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_import_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_export_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_import_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_bookmark_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_load_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
