// User notes, embedded logs and the drug-mega record: log messages written
// by others that the log engine re-issues to the patient's subscribers. An
// embedded log is unpacked in place and dispatched again through the log
// protocol, at most two levels deep inside one received message; a
// drug-mega record is accepted only when it comes out of an embedded log.
//
// Every length of a received message is held to the bytes received, and a
// received code reaches the generator only when its builder takes the
// argument record the action fills.
#include "VESOLogControlActions.h"

#include "VESOLogActionChecks.h"
#include "CSLog.h"
#include "VESOLogCtrlMessages.h"
#include "VESOLogEngine.h"

#include <algorithm>
#include <cstring>

namespace com_zir::logengine {

namespace {

constexpr int kHeaderWords = 16; // code, two references, parameter count behind the time stamp
constexpr int32_t kUserNote = veso_log_code(VESO_LOG_SUBPROTOCOL_USER, VESO_LOG_USER_NOTE);
constexpr int32_t kUserEmbedded = veso_log_code(VESO_LOG_SUBPROTOCOL_USER, VESO_LOG_USER_EMBEDDEDLOG);
constexpr int32_t kDrugMega = veso_log_code(VESO_LOG_SUBPROTOCOL_DRUG, VESO_LOG_DRUG_MEGA);

// Embedded logs being unpacked on this thread: the nested dispatch runs
// inside the outer one.
thread_local int embeddedDepth = 0;

// The identification and header steps: the offset of the parameters, or
// -1.
int64_t readHeader(const char* payload, int length, log_msg_temp* core)
{
    if (length < 4)
        return -1;
    const int32_t identLength = legsWordAt(payload, 0);
    const int64_t params = (int64_t)identLength + VESO_LOG_TIMESTAMP_SIZE + kHeaderWords;
    if (identLength < VESO_LOG_IDENT_MIN || params > length)
        return -1;
    if (core->ident == nullptr) {
        core->ident = payload;
    } else {
        if (legsWordAt(core->ident, 0) < identLength)
            return -1;
        std::memcpy((char*)core->ident, payload, (size_t)identLength);
    }
    std::memcpy(&core->timestamp, payload + identLength, sizeof core->timestamp);
    const int64_t at = identLength + VESO_LOG_TIMESTAMP_SIZE;
    core->code = legsWordAt(payload, at);
    core->refs = {legsWordAt(payload, at + 4), legsWordAt(payload, at + 8)};
    core->extra = legsWordAt(payload, at + 12);
    return params;
}

// A length word at *at and the bytes behind it, all within the payload:
// the length, or -1; *at moves past them.
int32_t readSpan(const char* payload, int length, int64_t* at)
{
    if (*at + 4 > length)
        return -1;
    const int32_t n = legsWordAt(payload, *at);
    if (n < 0 || *at + 4 + n > length)
        return -1;
    *at += 4 + n;
    return n;
}

// A block of n bytes at from: pointed to in the payload when *into is null,
// else copied there when it fits the capacity.
bool placeBlock(const char* from, int32_t n, int32_t capacity, const char** into)
{
    if (*into == nullptr) {
        *into = from;
        return true;
    }
    if (n > capacity)
        return false;
    std::memcpy((char*)*into, from, (size_t)n);
    return true;
}

le_log_gen* generatorOf(void* context)
{
    return getLogEngineLogGenerator(getLogEngineGeneralServiceHost((veso_log_engine_service*)context));
}

int generateKept(void* context, proto_msg_txrxarg* msg, int code, void* arg)
{
    le_log_subscriber key = {VESO_LOG_NO_REFERENCE, msg->address};
    const int result = generateLogMessage(generatorOf(context), &key, code, arg);
    msg->length = 0;
    return result == -1 ? -1 : 0;
}

} // namespace

int coreconvLogMsgHeader(const char* payload, int length, log_msg_temp* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    return readHeader(payload, length, record) < 0 ? -1 : 0;
}

int coreconvUserLog(char* payload, int length, le_msgconv_userlog* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr && record->core != nullptr);
    int64_t at = readHeader(payload, length, record->core);
    if (at < 0)
        return -1;
    const int64_t text = at + 4;
    const int32_t n = readSpan(payload, length, &at);
    if (n < 0)
        return -1;
    const char* placed = record->text;
    if (!placeBlock(payload + text, n, record->length, &placed))
        return -1;
    record->text = (char*)placed;
    record->length = n;
    return 0;
}

int coreconvUserEmbeddedLog(char* payload, int length, le_msgconv_userlog* record)
{
    return coreconvUserLog(payload, length, record);
}

int coreconvLogDrugMega(char* payload, int length, log_drugmega_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr && record->core != nullptr && record->name != nullptr);
    int64_t at = readHeader(payload, length, record->core);
    if (at < 0 || at + 8 > length)
        return -1;
    record->first = (uint32_t)legsWordAt(payload, at);
    record->second = (uint32_t)legsWordAt(payload, at + 4);
    at += 8;
    const int64_t name = at + 4;
    const int32_t nameLength = readSpan(payload, length, &at);
    if (nameLength < 0)
        return -1;
    char* into = (char*)record->name;
    const size_t kept = strnlen(payload + name, (size_t)std::min(nameLength, VESO_LEGS_DRUGMEGA_NAME - 1));
    std::memcpy(into, payload + name, kept);
    into[kept] = '\0';

    const int64_t block1 = at + 4;
    const int32_t n1 = readSpan(payload, length, &at);
    if (n1 < 0 || !placeBlock(payload + block1, n1, record->n1, &record->block1) || at + 8 > length)
        return -1;
    record->n1 = n1;
    record->third = (uint32_t)legsWordAt(payload, at);
    at += 4;
    const int64_t block2 = at + 4;
    const int32_t n2 = readSpan(payload, length, &at);
    if (n2 < 0)
        return -1;
    if (n2 == 0)
        record->block2 = nullptr;
    else if (!placeBlock(payload + block2, n2, record->n2, &record->block2))
        return -1;
    record->n2 = n2;
    return 0;
}

int coreactUserLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (!validLEGSAction(row, context, msg))
        return -1;
    log_msg_temp core{};
    le_msgconv_userlog note = {&core, 0, nullptr};
    if (coreconvUserLog(msg->buffer, msg->length, &note) != 0 || (core.code != kUserNote && core.code != kUserEmbedded)) {
        msg->length = 0;
        return -1;
    }
    log_user_arg arg = {&core, note.length, note.text};
    return generateKept(context, msg, core.code, &arg);
}

int coreactUserEmbeddedLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (!validLEGSAction(row, context, msg))
        return -1;
    if (embeddedDepth >= VESO_LEGS_EMBEDDED_DEPTH)
        return -1;
    veso_protocol_agent* agent = findLogProtocolAgent(row, nullptr);
    VESO_REQUIRE(agent != nullptr);
    char ident[VESO_LEGS_CTRL_BUFFER] = {};
    const int32_t capacity = VESO_LEGS_CTRL_BUFFER;
    std::memcpy(ident, &capacity, sizeof capacity);
    log_msg_temp core{};
    core.ident = ident;
    le_msgconv_userlog body = {&core, 0, nullptr};
    if (coreconvUserLog(msg->buffer, msg->length, &body) != 0)
        return -1;
    std::memmove(msg->buffer, body.text, (size_t)body.length);
    msg->attribute |= VESO_LEGS_EMBEDDED_MARK;
    int size = VESO_LEGS_CTRL_BUFFER;
    if (restoreEmbeddedLogMessage(nullptr, 0, &core, msg->buffer, body.length, &size) < 0)
        return -1;
    msg->length = size;
    embeddedDepth++;
    const int result = agent->translate(agent, msg, 0);
    embeddedDepth--;
    msg->length = 0;
    return result;
}

int coreactLogDrugMega(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (!validLEGSAction(row, context, msg))
        return -1;
    if ((msg->attribute & VESO_LEGS_EMBEDDED_MARK) == 0)
        return -1;
    log_msg_temp core{};
    char name[VESO_LEGS_DRUGMEGA_NAME] = {};
    log_drugmega_arg arg{};
    arg.core = &core;
    arg.name = name;
    if (coreconvLogDrugMega(msg->buffer, msg->length, &arg) != 0 || core.code != kDrugMega) {
        msg->length = 0;
        return -1;
    }
    return generateKept(context, msg, core.code, &arg);
}

int setLogEngineLogProtocolActions()
{
    static const veso_protocmd_action ctrl[] = {
        {VESO_LOG_CTRL_REGISTER_DATASRC, coreactRegisterDataSource},
        {VESO_LOG_CTRL_UNREGISTER_DATASRC, coreactUnRegisterDataSource},
        {VESO_LOG_CTRL_SUBSCRIBE_LOG, coreactSubscribeLog},
        {VESO_LOG_CTRL_UNSUBSCRIBE_LOG, coreactUnSubscribeLog},
    };
    static const veso_protocmd_action user[] = {
        {VESO_LOG_USER_NOTE, coreactUserLog},
        {VESO_LOG_USER_EMBEDDEDLOG, coreactUserEmbeddedLog},
    };
    static const veso_protocmd_action drug[] = {{VESO_LOG_DRUG_MEGA, coreactLogDrugMega}};
    int rc = setVESOLogProtocolDefaultActions(VESO_LOG_SUBPROTOCOL_CTRL, 4, ctrl);
    rc |= setVESOLogProtocolDefaultActions(VESO_LOG_SUBPROTOCOL_USER, 2, user);
    rc |= setVESOLogProtocolDefaultActions(VESO_LOG_SUBPROTOCOL_DRUG, 1, drug);
    return rc;
}

} // namespace com_zir::logengine
