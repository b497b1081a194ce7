// The control (0x60) and user (0x70) sub-protocols and embedded logs. A
// control message is the protocol header and its payload alone: data-source
// registration and log subscription between the core service and the log
// engine. A user message has the full log framing and carries a note or an
// embedded log, the tail of another log message from its core header on,
// which restoreEmbeddedLogMessage turns back into a whole message.
#pragma once

#include "VESOLogProtocol.h"
#include "VESOMisc.h"

namespace com_zir::logengine {

// VESOLogCtrlCommand; a reply is its request plus 0x100.
enum VESOLogCtrlCommand : int16_t {
    VESO_LOG_CTRL_REGISTER_DATASRC = 0x01,
    VESO_LOG_CTRL_UNREGISTER_DATASRC = 0x02,
    VESO_LOG_CTRL_SUBSCRIBE_LOG = 0x03,
    VESO_LOG_CTRL_UNSUBSCRIBE_LOG = 0x04,
    VESO_LOG_CTRL_REGISTER_DATASRC_REPLY = 0x101,
    VESO_LOG_CTRL_SUBSCRIBE_LOG_REPLY = 0x103,
};

// VESOLogUserCommand.
enum VESOLogUserCommand : int16_t {
    VESO_LOG_USER_NOTE = 0x01,
    VESO_LOG_USER_EMBEDDEDLOG = 0x02,
};

// Subscribe payload: {subscriber reference; patient id; n or 0x7FFFFFFF}
// then the n sub-protocol ids.
constexpr int VESO_LOG_SUBSCRIBE_FIXED = 12;

struct log_sublog_arg {
    log_msg_temp* core; // its reference is the subscriber's
    int32_t patient;    // 0x7FFFFFFF is refused
    int32_t count;      // 0x7FFFFFFF: every sub-protocol; else the list's own count is sent
    varray* ids;        // one-byte VESOLogSubProtocolID
};

// The text of a user note or the body of an embedded log; n = -4 sends the
// 4-byte value stored at bytes.
struct log_user_arg {
    log_msg_temp* core;
    int32_t n;
    const char* bytes;
};

// Register {reference; identification block}; unregister and the register
// reply {reference}. The core record's reference, and for register its
// identification block, are sent.
int m_g_log_register_datasrc(veso_protocol_agent* agent, int* mode, log_msg_temp* core, char* buffer, int* size);
int m_g_log_register_datasrc_reply(veso_protocol_agent* agent, int* mode, log_msg_temp* core, char* buffer,
                                   int* size);
int m_g_log_unregister_datasrc(veso_protocol_agent* agent, int* mode, log_msg_temp* core, char* buffer, int* size);

int m_g_log_subscribe_log(veso_protocol_agent* agent, int* mode, log_sublog_arg* arg, char* buffer, int* size);
int m_g_log_subscribe_log_reply(veso_protocol_agent* agent, int* mode, log_sublog_arg* arg, char* buffer,
                                int* size);
int m_g_log_unsubscribe_log(veso_protocol_agent* agent, int* mode, log_sublog_arg* arg, char* buffer, int* size);

int m_g_log_user_note(veso_protocol_agent* agent, int* mode, log_user_arg* arg, char* buffer, int* size);
int m_g_log_user_embeddedlog(veso_protocol_agent* agent, int* mode, log_user_arg* arg, char* buffer, int* size);

// Decoders: the payload length, or -1 for a payload shorter than the words
// they convert or whose lengths do not match the bytes present.
int m_r_register_datasrc(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_unregister_datasrc(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_subscribe_log(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_unsubscribe_log(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_log_user_note(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_log_user_embeddedlog(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);

// The embedded body of length bytes at the start of the buffer, given the
// core record's identification block and time stamp and a protocol header
// of the sub-protocol and command its code names. size: the capacity on
// entry, the total length on success. Result: the total length, or -1.
int restoreEmbeddedLogMessage(veso_protocol_agent* agent, int mode, log_msg_temp* core, char* buffer, int length,
                              int* size);

} // namespace com_zir::logengine
