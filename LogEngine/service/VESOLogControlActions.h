// The log engine's default actions of the log protocol's control (0x60),
// user (0x70) and drug-mega rows, and their payload readers: data-source
// registration and log subscription for the clients the core service
// serves, user notes, embedded logs and the drug-mega record. Every reader
// is given the bytes received and reads nothing beyond them.
#pragma once

#include "VESOLogEngineGeneralService.h"
#include "VESOLogPatientMessages.h"

#include <cstdint>

namespace com_zir::logengine {

constexpr int VESO_LEGS_CTRL_BUFFER = 10004;   // identification copies and replies
constexpr int VESO_LEGS_DRUGMEGA_NAME = 128;   // the drug-mega name, its NUL included
constexpr int VESO_LEGS_EMBEDDED_DEPTH = 2;    // embedded logs unpacked inside one message
constexpr uint32_t VESO_LEGS_EMBEDDED_MARK = 1; // bit of the message's transport word

struct le_msgconv_regds_arg {
    int32_t reference;
    int32_t length; // of the identification block, its length word included
    int32_t kind;
    int32_t reserved;
    void* destination;
    int32_t capacity; // on entry; the copied length on return
};
struct le_msgconv_regdsrpy_arg {
    int32_t reference;
};
struct le_msgconv_sub_arg {
    int32_t reference; // the subscriber's data source, 0x7FFFFFFF none
    int32_t patientId;
    int32_t count; // 0x7FFFFFFF: every sub-protocol
    varray* ids;   // one-byte sub-protocol ids; null: not read
};
struct le_msgconv_userlog {
    log_msg_temp* core;
    int32_t length; // capacity on entry when text is given, the text length on return
    char* text;     // null: pointed into the payload
};

// 0, or -1 for a null argument (with the warning) or a payload that does
// not hold what it announces.
int coreconvRegisterDataSource(const char* payload, int length, le_msgconv_regds_arg* record);
int coreconvUnRegisterDataSource(const char* payload, int length, le_msgconv_regdsrpy_arg* record);
int _coreconvSubUnSubLog(const char* payload, int length, le_msgconv_sub_arg* record);
int coreconvSubscribeLog(const char* payload, int length, le_msgconv_sub_arg* record);
int coreconvUnSubscribeLog(const char* payload, int length, le_msgconv_sub_arg* record);
// The identification block goes to where record->ident points (its first
// word the capacity) or, with a null pointer, stays in the payload.
int coreconvLogMsgHeader(const char* payload, int length, log_msg_temp* record);
int coreconvUserLog(char* payload, int length, le_msgconv_userlog* record);
int coreconvUserEmbeddedLog(char* payload, int length, le_msgconv_userlog* record);
// The name is cut at 127 bytes and a NUL in record->name (128 bytes).
int coreconvLogDrugMega(char* payload, int length, log_drugmega_arg* record);

int coreactRegisterDataSource(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);
int coreactUnRegisterDataSource(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);
int coreactSubscribeLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);
int coreactUnSubscribeLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);
int coreactUserLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);
int coreactUserEmbeddedLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);
int coreactLogDrugMega(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);

// Writes the actions above into the log protocol's static tables, so that
// every tree built afterwards carries them: 0 or -1.
int setLogEngineLogProtocolActions();

} // namespace com_zir::logengine
