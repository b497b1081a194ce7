// Builders and decoders of the control messages. The list replies copy
// ready-made entries and convert their leading words; attach, subscribe
// events and the active patient type are fixed runs of words (the attach
// message with its simulator name behind them).
//
// A compound command carries complete application messages in mode 0,
// which the core service runs one after another, and one of them may be a
// compound command or an apply condition in turn. Its decoder therefore
// walks the whole nesting before any of it runs: every nested message is
// at least its 12-byte header and at most what remains, the count names
// exactly the messages that fill the payload, and no more than
// VESO_APP_MAX_NESTING wrappers stand inside one another. So the core
// service steps through a tree that is known to end, and a malformed one
// runs nothing.
#include "VESOAppControlMessages.h"

#include "CSLog.h"
#include "VESOAppPatientCommands.h"

#include <cstring>

namespace {

constexpr int kWord = VESO_APP_WORD_SIZE;

struct listShape {
    int16_t code;
    int entrySize;
    int convertedWords; // leading words of each entry
    int nameOffset;     // of the entry's 128-byte name
};

constexpr listShape kPatientList = {VESO_APP_CMD_GET_PATIENT_LIST_REPLY, sizeof(app_patient_list_entry), 4,
                                    offsetof(app_patient_list_entry, name)};
constexpr listShape kSimulatorList = {VESO_APP_CMD_GET_SIMULATOR_LIST_REPLY, sizeof(app_simulator_list_entry), 4,
                                      offsetof(app_simulator_list_entry, name)};
constexpr listShape kProfileList = {VESO_APP_CMD_GET_PATIENTPROFILE_LIST_REPLY,
                                    sizeof(app_patientprofile_list_entry), 1,
                                    offsetof(app_patientprofile_list_entry, name)};

int buildEmpty(veso_protocol_agent* agent, int* mode, int16_t code, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr);
    const int used = resolveAppBuilderMode(mode, 0);
    return finishAppMessage(agent, VESO_APP_SUBPROTOCOL_CTRL, code, buffer, 0, 0, size, used);
}

// {u32 count, count entries}: the count and each entry's leading words
// converted. An array of another element size, or an entry whose name
// fills its field, is refused with the warning.
int buildListReply(veso_protocol_agent* agent, int* mode, const app_get_patlst_rpy_arg* arg, char* buffer, int* size,
                   const listShape& shape)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    varray* entries = arg->entries;
    int count = 0;
    const char* data = nullptr;
    if (entries != nullptr) {
        VESO_REQUIRE(entries->getElementSize(entries) == shape.entrySize);
        count = entries->getSize(entries);
        data = (const char*)entries->getAll(entries);
        VESO_REQUIRE(count >= 0 && (count == 0 || data != nullptr));
        for (int i = 0; i < count; i++)
            VESO_REQUIRE(appFieldTerminated(data + i * shape.entrySize + shape.nameOffset,
                                                VESO_APP_LIST_NAME_SIZE));
    }
    if (*size < kWord || count > (*size - kWord) / shape.entrySize)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    appPutInt32(buffer, count);
    char* p = buffer + kWord;
    if (count > 0)
        std::memmove(p, data, (size_t)count * (size_t)shape.entrySize);
    for (int i = 0; i < count; i++, p += shape.entrySize)
        protoMsgFourBytesHostToNetwork(p, shape.convertedWords * kWord, used);
    return finishAppMessage(agent, VESO_APP_SUBPROTOCOL_CTRL, shape.code, buffer, kWord + count * shape.entrySize,
                            kWord, size, used);
}

int32_t modeZeroWord(const char* p)
{
    int32_t v = appGetInt32(p);
    protoFourBytesNetworkToHost(&v, 0);
    return v;
}

int checkNestedRun(const char* run, int length, int32_t count, int depth);

// One nested message of total bytes. A compound command or an apply
// condition that will run its inner messages is looked into one level
// deeper; anything else is left to its own decoder.
int checkNestedMessage(const char* m, int total, int depth)
{
    int16_t command;
    std::memcpy(&command, m + VESO_PROTOCOL_HEADER_SIZE + 2, sizeof(command));
    protoTwoBytesNetworkToHost(&command, 0);
    const uint8_t protocol = (uint8_t)m[VESO_PROTOCOL_HEADER_PROTOCOL];
    const uint8_t sub = (uint8_t)m[VESO_PROTOCOL_HEADER_SUBPROTOCOL];
    const char* payload = m + VESO_APP_HEADER_SIZE;
    const int length = total - VESO_APP_HEADER_SIZE;
    if (protocol != VESO_APP_PROTOCOL_ID)
        return 0;
    int head;
    int32_t count;
    if (sub == VESO_APP_SUBPROTOCOL_CTRL && command == VESO_APP_CMD_COMPOUND_COMMAND) {
        head = VESO_APP_COMPOUND_HEAD_SIZE;
        if (length <= head || modeZeroWord(payload) != VESO_APP_COMPOUND_NESTED)
            return 0; // its decoder refuses it
        count = modeZeroWord(payload + 11 * kWord);
    } else if (sub == VESO_APP_SUBPROTOCOL_DATA && command == VESO_APP_CMD_APPLYCOND_PATIENT) {
        head = 3 * kWord;
        if (length <= head || modeZeroWord(payload + kWord) != VESO_APP_APPLYCOND_WRAPPED)
            return 0;
        count = 1;
    } else {
        return 0;
    }
    if (depth >= VESO_APP_MAX_NESTING)
        return -1;
    return checkNestedRun(payload + head, length - head, count, depth + 1);
}

// count complete messages that fill length bytes exactly.
int checkNestedRun(const char* run, int length, int32_t count, int depth)
{
    if (count < 1 || count > length / VESO_APP_HEADER_SIZE)
        return -1;
    int at = 0;
    for (int32_t i = 0; i < count; i++) {
        const int remaining = length - at;
        if (remaining < VESO_APP_HEADER_SIZE)
            return -1;
        const int32_t total = modeZeroWord(run + at + VESO_PROTOCOL_HEADER_TOTAL);
        if (total < VESO_APP_HEADER_SIZE || total > remaining)
            return -1;
        if (checkNestedMessage(run + at, total, depth) != 0)
            return -1;
        at += total;
    }
    return at == length ? 0 : -1;
}

} // namespace

// ---- builders ----

int m_g_get_patient_list(veso_protocol_agent* agent, int* mode, char* buffer, int* size)
{
    return buildEmpty(agent, mode, VESO_APP_CMD_GET_PATIENT_LIST, buffer, size);
}

int m_g_get_simulator_list(veso_protocol_agent* agent, int* mode, char* buffer, int* size)
{
    return buildEmpty(agent, mode, VESO_APP_CMD_GET_SIMULATOR_LIST, buffer, size);
}

int m_g_get_patientprofile_list(veso_protocol_agent* agent, int* mode, char* buffer, int* size)
{
    return buildEmpty(agent, mode, VESO_APP_CMD_GET_PATIENTPROFILE_LIST, buffer, size);
}

int m_g_get_patient_list_reply(veso_protocol_agent* agent, int* mode, const app_get_patlst_rpy_arg* arg, char* buffer,
                               int* size)
{
    return buildListReply(agent, mode, arg, buffer, size, kPatientList);
}

int m_g_get_simulator_list_reply(veso_protocol_agent* agent, int* mode, const app_get_patlst_rpy_arg* arg,
                                 char* buffer, int* size)
{
    return buildListReply(agent, mode, arg, buffer, size, kSimulatorList);
}

int m_g_get_patientprofile_list_reply(veso_protocol_agent* agent, int* mode, const app_get_patlst_rpy_arg* arg,
                                      char* buffer, int* size)
{
    return buildListReply(agent, mode, arg, buffer, size, kProfileList);
}

// {simulator id, patient id, attach flag, name[128]}: the name moves behind
// the three words, which alone are converted.
int m_g_attachdetach_simulator(veso_protocol_agent* agent, int* mode, const app_attach_sim_arg* arg, char* buffer,
                               int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    VESO_REQUIRE(appFieldTerminated(arg->simulatorName, VESO_APP_LIST_NAME_SIZE));
    if (*size < VESO_APP_ATTACH_PAYLOAD_SIZE)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    char* name = appPutWords(buffer, {arg->simulatorId, arg->patientId, arg->attachFlag});
    std::memcpy(name, arg->simulatorName, VESO_APP_LIST_NAME_SIZE);
    return finishAppMessage(agent, VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_ATTACHDETACH_SIMULATOR, buffer,
                            VESO_APP_ATTACH_PAYLOAD_SIZE, 3 * kWord, size, used);
}

// {kind, second, 32 bytes, attribute bits, count} and for kind 1 the nested
// messages as they are; words 0, 1, 10 and 11 converted.
int m_g_compound_command(veso_protocol_agent* agent, int* mode, const msg_compoundcmd_pat_arg* arg, char* buffer,
                         int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const int head = VESO_APP_COMPOUND_HEAD_SIZE;
    if (*size < head || arg->count <= 0)
        return -1;
    const int nested = appNestedBlockLength(arg->kind, arg->block, *size - head);
    if (nested < 0)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    char* p = appPutWords(buffer, {arg->kind, arg->second});
    std::memcpy(p, arg->reserved, VESO_APP_COMPOUND_RESERVED_SIZE);
    p = appPutWords(p + VESO_APP_COMPOUND_RESERVED_SIZE, {arg->attributes, arg->count});
    if (nested > 0)
        std::memmove(p, arg->block->data, (size_t)nested);
    protoMsgFourBytesHostToNetwork(buffer, 2 * kWord, used);
    protoMsgFourBytesHostToNetwork(buffer + 10 * kWord, 2 * kWord, used);
    return finishAppMessage(agent, VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_COMPOUND_COMMAND, buffer, head + nested, 0,
                            size, used);
}

int m_g_set_active_patient_type(veso_protocol_agent* agent, int* mode, AppActivePatientType type, char* buffer,
                                int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr);
    return buildAppWordsMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE, buffer,
                                size, {(int32_t)type});
}

int m_g_set_active_patient_type_reply(veso_protocol_agent* agent, int* mode, AppActivePatientType type, char* buffer,
                                      int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr);
    return buildAppWordsMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE_REPLY,
                                buffer, size, {(int32_t)type});
}

int m_g_subscribe_events(veso_protocol_agent* agent, int* mode, const app_subscribe_evts_arg* arg, char* buffer,
                         int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_SUBSCRIBE_EVENTS, buffer, size,
                                {arg->kind, arg->patientId, arg->secondId, arg->thirdId});
}

// ---- decoders ----

// The list requests carry nothing; whatever follows the header is theirs.
int m_r_get_patient_list(veso_protocol_command* row, proto_msg_txrxarg* message, int)
{
    return stripAppMessageHeader(row, message);
}

int m_r_get_simulator_list(veso_protocol_command* row, proto_msg_txrxarg* message, int)
{
    return stripAppMessageHeader(row, message);
}

int m_r_get_patientprofile_list(veso_protocol_command* row, proto_msg_txrxarg* message, int)
{
    return stripAppMessageHeader(row, message);
}

// {u32 count, count entries of 144 bytes}; bytes behind the last entry are
// allowed. Every name must end inside its field.
int m_r_get_patient_list_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = stripAppMessageHeader(row, message);
    if (length < kWord)
        return -1;
    convertAppPayloadWords(message, 0, kWord, mode);
    const uint32_t count = (uint32_t)appGetInt32(message->buffer);
    if (count > (uint32_t)((length - kWord) / kPatientList.entrySize))
        return -1;
    const char* entries = message->buffer + kWord;
    for (uint32_t i = 0; i < count; i++)
        if (!appFieldTerminated(entries + i * kPatientList.entrySize + kPatientList.nameOffset,
                                VESO_APP_LIST_NAME_SIZE))
            return -1;
    for (uint32_t i = 0; i < count; i++)
        convertAppPayloadWords(message, kWord + (int)i * kPatientList.entrySize, kPatientList.convertedWords * kWord,
                               mode);
    return length;
}

int m_r_attachdetach_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = stripAppMessageHeader(row, message);
    if (length != VESO_APP_ATTACH_PAYLOAD_SIZE || !appFieldTerminated(message->buffer + 3 * kWord,
                                                                      VESO_APP_LIST_NAME_SIZE))
        return -1;
    convertAppPayloadWords(message, 0, 3 * kWord, mode);
    return length;
}

// Only kind 1 with its nested messages, and only in mode 0, in which they
// were built. The attribute bits are cut to those the core service defines.
int m_r_compound_command(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int head = VESO_APP_COMPOUND_HEAD_SIZE;
    const int length = stripAppMessageHeader(row, message);
    if (length < 0 || mode != 0 || length <= head)
        return -1;
    convertAppPayloadWords(message, 0, 2 * kWord, mode);
    convertAppPayloadWords(message, 10 * kWord, 2 * kWord, mode);
    char* p = message->buffer;
    if (appGetInt32(p) != VESO_APP_COMPOUND_NESTED)
        return -1;
    appPutInt32(p + 10 * kWord, appGetInt32(p + 10 * kWord) & VESO_APP_COMPOUND_ATTRIBUTE_MASK);
    if (checkNestedRun(p + head, length - head, appGetInt32(p + 11 * kWord), 1) != 0)
        return -1;
    return length;
}

int m_r_set_active_patient_type(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, kWord);
}

int m_r_subscribe_events(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, VESO_APP_SUBSCRIBE_EVENTS_SIZE);
}
