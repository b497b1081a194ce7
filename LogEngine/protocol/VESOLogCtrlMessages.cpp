// Builders and decoders of the control and user log messages, and the
// rebuilding of an embedded log. Every length word of a received message
// is held against the bytes that arrived before anything behind it is
// converted.
#include "VESOLogCtrlMessages.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"

#include <cstring>

namespace com_zir::logengine {

namespace {

constexpr uint8_t kCtrl = VESO_LOG_SUBPROTOCOL_CTRL;
constexpr uint8_t kUser = VESO_LOG_SUBPROTOCOL_USER;

// The capsulation of a control payload; the caller's size changes only
// on success.
int finishCtrl(veso_protocol_agent* agent, int command, char* buffer, int payload, int* size, int mode)
{
    // A working copy, so a failed capsulation leaves the caller's capacity as it was.
    int step = *size;
    if (_capsulateInLogProtocol(agent, kCtrl, command, buffer, payload, &step, mode) < 0)
        return -1;
    *size = step;
    return *size;
}

// Serves register, its reply and unregister. All three send the core record's reference, but the
// identification block is appended for register alone, so the other two carry a 4-byte payload.
int dataSourceMessage(veso_protocol_agent* agent, int* mode, const log_msg_temp* core, char* buffer, int* size,
                      int command)
{
    VESO_REQUIRE(mode != nullptr && core != nullptr && buffer != nullptr && size != nullptr);
    int identLength = 0;
    if (command == VESO_LOG_CTRL_REGISTER_DATASRC) {
        identLength = logIdentLength(core);
        if (identLength < 0)
            return -1;
    }
    // For register with a 20-byte block this is 4 + 20 = 24; for the other two commands it is 4.
    const int payload = 4 + identLength;
    if (payload > *size)
        return -1;
    // The one mode returned here drives both the payload conversion and the capsulation, so header
    // and payload agree on byte order.
    const int used = normaliseLogMode(mode);
    appPutInt32(buffer, core->reference);
    // The conversion runs on the copy in the buffer, so the core record keeps its host-order
    // reference.
    protoFourBytesHostToNetwork(buffer, used);
    if (identLength > 0) {
        std::memcpy(buffer + 4, core->ident, (size_t)identLength);
        // Only the block's leading {L; kind} words are converted; what follows them goes out as
        // the bytes stored in the core record.
        protoMsgFourBytesHostToNetwork(buffer + 4, VESO_LOG_IDENT_MIN, used);
    }
    return finishCtrl(agent, command, buffer, payload, size, used);
}

// Builds the fixed three words, then one byte per sub-protocol id. The count NO_REFERENCE means
// every sub-protocol and sends no ids; arg->ids is then never read. Any other count just selects
// the list, whose own count goes on the wire.
int subscriptionMessage(veso_protocol_agent* agent, int* mode, const log_sublog_arg* arg, char* buffer, int* size,
                        int command)
{
    VESO_REQUIRE(mode != nullptr && arg != nullptr && buffer != nullptr && size != nullptr);
    VESO_REQUIRE(arg->patient != VESO_LOG_NO_REFERENCE && arg->core != nullptr);
    int32_t n = VESO_LOG_NO_REFERENCE;
    int ids = 0;
    if (arg->count != VESO_LOG_NO_REFERENCE) {
        const varray* list = arg->ids;
        // An empty list does not meet this requirement. Elements must be one byte wide because the
        // ids are copied as n raw bytes below.
        VESO_REQUIRE(list != nullptr && list->count >= 1 && list->data != nullptr && list->elementSize == 1);
        n = list->count;
        ids = n;
    }
    // Summed in 64 bits so a very large list count cannot wrap past the capacity check. Three ids
    // give 12 + 3 = 15.
    const int64_t payload = VESO_LOG_SUBSCRIBE_FIXED + (int64_t)ids;
    if (payload > *size)
        return -1;
    const int used = normaliseLogMode(mode);
    appPutWords(buffer, {arg->core->reference, arg->patient, n});
    protoMsgFourBytesHostToNetwork(buffer, VESO_LOG_SUBSCRIBE_FIXED, used);
    // Single bytes have no byte order, so the ids need no conversion.
    if (ids > 0)
        std::memcpy(buffer + VESO_LOG_SUBSCRIBE_FIXED, arg->ids->data, (size_t)ids);
    return finishCtrl(agent, command, buffer, (int)payload, size, used);
}

// A note and an embedded log differ only in their command code. The text becomes a single
// parameter, and buildLogParasMessage does the framing.
int userMessage(veso_protocol_agent* agent, int* mode, const log_user_arg* arg, char* buffer, int* size,
                int command)
{
    VESO_REQUIRE(arg != nullptr);
    log_msg_paras_arg text;
    if (logBytesParameter(arg->n, arg->bytes, &text) < 0)
        return -1;
    return buildLogParasMessage(agent, kUser, command, mode, arg->core, buffer, size, &text, 1);
}

// The payload after the 8-byte sub-protocol header, at least `words` bytes
// of which are then converted; -1 for less.
int stripCtrl(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int words)
{
    // The length is tested before the conversion, which rewrites the payload in place and would
    // otherwise touch bytes that never arrived.
    const int length = stripLogMessageHeader(row, message);
    if (length < words)
        return -1;
    protoMsgFourBytesNetworkToHost(message->buffer, words, mode);
    return length;
}

int subscriptionDecoder(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = stripCtrl(row, message, mode, VESO_LOG_SUBSCRIBE_FIXED);
    if (length < 0)
        return -1;
    // The third word, after the subscriber reference and the patient id.
    const int32_t n = appGetInt32(message->buffer + 8);
    // With n = 3 the payload must be 15 bytes, and with the every-sub-protocol value exactly 12. A
    // negative n gives less than 12, which cannot match because stripCtrl has already required 12.
    const int64_t expected = VESO_LOG_SUBSCRIBE_FIXED + (n == VESO_LOG_NO_REFERENCE ? 0 : (int64_t)n);
    return length == expected ? length : -1;
}

int userDecoder(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = stripLogMessageHeader(row, message);
    if (length < 0)
        return -1;
    // The result is the offset at which the reader continues behind the framing.
    const int at = decodeLogFraming(message->buffer, length, mode);
    if (at < 0)
        return -1;
    // The reader first converts the two words, then word(-4) looks back at the second of them, n,
    // and skip steps over that many bytes. The count word is not compared with anything here.
    log_payload_reader r = {message->buffer, length, at, mode};
    // {count; n} and the n bytes of the text.
    if (!r.words(8) || !r.skip(r.word(-4)))
        return -1;
    return length;
}

} // namespace

int m_g_log_register_datasrc(veso_protocol_agent* agent, int* mode, log_msg_temp* core, char* buffer, int* size)
{
    return dataSourceMessage(agent, mode, core, buffer, size, VESO_LOG_CTRL_REGISTER_DATASRC);
}

// The reply carries the reference alone, without the identification block of the request.
int m_g_log_register_datasrc_reply(veso_protocol_agent* agent, int* mode, log_msg_temp* core, char* buffer,
                                   int* size)
{
    return dataSourceMessage(agent, mode, core, buffer, size, VESO_LOG_CTRL_REGISTER_DATASRC_REPLY);
}

int m_g_log_unregister_datasrc(veso_protocol_agent* agent, int* mode, log_msg_temp* core, char* buffer, int* size)
{
    return dataSourceMessage(agent, mode, core, buffer, size, VESO_LOG_CTRL_UNREGISTER_DATASRC);
}

int m_g_log_subscribe_log(veso_protocol_agent* agent, int* mode, log_sublog_arg* arg, char* buffer, int* size)
{
    return subscriptionMessage(agent, mode, arg, buffer, size, VESO_LOG_CTRL_SUBSCRIBE_LOG);
}

// The reply has the same layout as the request, patient and ids included; only the command code
// differs.
int m_g_log_subscribe_log_reply(veso_protocol_agent* agent, int* mode, log_sublog_arg* arg, char* buffer,
                                int* size)
{
    return subscriptionMessage(agent, mode, arg, buffer, size, VESO_LOG_CTRL_SUBSCRIBE_LOG_REPLY);
}

int m_g_log_unsubscribe_log(veso_protocol_agent* agent, int* mode, log_sublog_arg* arg, char* buffer, int* size)
{
    return subscriptionMessage(agent, mode, arg, buffer, size, VESO_LOG_CTRL_UNSUBSCRIBE_LOG);
}

int m_g_log_user_note(veso_protocol_agent* agent, int* mode, log_user_arg* arg, char* buffer, int* size)
{
    return userMessage(agent, mode, arg, buffer, size, VESO_LOG_USER_NOTE);
}

int m_g_log_user_embeddedlog(veso_protocol_agent* agent, int* mode, log_user_arg* arg, char* buffer, int* size)
{
    return userMessage(agent, mode, arg, buffer, size, VESO_LOG_USER_EMBEDDEDLOG);
}

// ---- decoders ----

int m_r_register_datasrc(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // The reference and the block's {L; kind}.
    const int length = stripCtrl(row, message, mode, 4 + VESO_LOG_IDENT_MIN);
    if (length < 0)
        return -1;
    // Read as unsigned, a negative length turns into a huge one and fails the upper bound.
    // Widening to 64 bits keeps the added 4 from wrapping: 0xFFFFFFFF gives 4294967299. Bytes
    // behind the block are accepted, unlike in a subscription.
    const uint32_t identLength = (uint32_t)appGetInt32(message->buffer + 4);
    if (identLength < (uint32_t)VESO_LOG_IDENT_MIN || 4 + (int64_t)identLength > length)
        return -1;
    return length;
}

int m_r_unregister_datasrc(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // Only the 4-byte reference is required; a longer payload passes and its full length is
    // returned.
    return stripCtrl(row, message, mode, 4);
}

int m_r_subscribe_log(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return subscriptionDecoder(row, message, mode);
}

int m_r_unsubscribe_log(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return subscriptionDecoder(row, message, mode);
}

int m_r_log_user_note(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return userDecoder(row, message, mode);
}

int m_r_log_user_embeddedlog(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return userDecoder(row, message, mode);
}

// ---- embedded logs ----

int restoreEmbeddedLogMessage(veso_protocol_agent* agent, int mode, log_msg_temp* core, char* buffer, int length,
                              int* size)
{
    VESO_REQUIRE(core != nullptr && mode >= 0 && buffer != nullptr && size != nullptr);
    // Checked first, so a core record without a usable identification block is refused before the
    // buffer is changed.
    if (logIdentLength(core) < 0)
        return -1;
    VESO_REQUIRE(length > 0);
    // The message code must be there to be read.
    if (length < 4)
        return -1;
    // The code is converted in a local copy, so the body in the buffer stays in the byte order it
    // came in.
    uint32_t code = (uint32_t)appGetInt32(buffer);
    protoFourBytesNetworkToHost(&code, mode);
    // The top byte is the sub-protocol and the low 16 bits the command: 0x03000002 gives
    // sub-protocol 3, command 2. Bits 16 to 23 are dropped.
    const uint8_t subProtocol = (uint8_t)(code >> 24);
    const int16_t command = (int16_t)(code & 0xFFFF);

    int used = mode;
    int step = *size;
    // The core header is put on first, because the protocol header must enclose it. On entry step
    // is the capacity, on success the length including that header.
    if (m_g_log_attach_msghdr(&used, core, buffer, length, &step) < 0)
        return -1;
    const int withHeader = step;
    // Back to the full capacity, since step now holds a length and the capsulation needs to know
    // the room available.
    step = *size;
    if (_capsulateInLogProtocol(agent, subProtocol, command, buffer, withHeader, &step, used) < 0)
        return -1;
    *size = step;
    return *size;
}

} // namespace com_zir::logengine
