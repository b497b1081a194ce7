// Data-source registration and log subscription: the control actions and
// their readers. The general service's control override has swapped the
// message address before these run, so the address names the requester
// as a reply goes back to it; a reply is built into a buffer of the
// action's own and copied over the request.
//
// A request's reference selects a source only when that source sits at
// the requester's own address, and the general service's built-in sources
// are never renewed or removed by request.
#include "VESOLogControlActions.h"

#include "VESOLogActionChecks.h"
#include "CSLog.h"
#include "VESOLogCtrlMessages.h"

#include <cstring>

namespace com_zir::logengine {

namespace {

// How a request's reference relates to its requester. None means the look-up found no source, Own
// that the source sits at the requester's address, Foreign that it sits at another one, and
// Builtin that the requester's address is itself that of a built-in source.
enum class Selection { None, Own, Foreign, Builtin };

// The address is compared before the built-in test, so a reference to a built-in source at another
// address yields Foreign, not Builtin. A negative reference is None without a look-up, but
// VESO_LOG_NO_REFERENCE is positive and does reach the look-up, together with the requester's
// address.
Selection selectSource(legs_registration_center* centre, int reference, const interservice_msgaddr* requester)
{
    interservice_msgaddr at{};
    if (reference < 0 || getLogEngineDataSourceAddress(centre, reference, requester, &at) != 0)
        return Selection::None;
    if (compareLogEngineAddress(&at, requester) != 0)
        return Selection::Foreign;
    return isLEGSBuiltinDataSource(&at) ? Selection::Builtin : Selection::Own;
}

// Builds a reply with mode 0 and puts it over the request: the mode, or -1
// with nothing to send.
template <typename Build> int replyWith(proto_msg_txrxarg* msg, Build build)
{
    char reply[VESO_LEGS_CTRL_BUFFER] = {};
    int mode = 0;
    // Goes in as the capacity and is read back as the reply's length for both the copy and
    // msg->length.
    int size = (int)sizeof reply;
    if (build(&mode, reply, &size) < 0) {
        msg->length = 0;
        return -1;
    }
    std::memcpy(msg->buffer, reply, (size_t)size);
    msg->length = size;
    // actLEGSGetLogProtocolCommand passes this result on as the mode when it inserts the reply's
    // address.
    return mode;
}

// An array of one-byte ids that deletes itself, so the early returns of the subscribe and
// unsubscribe actions need no clean-up. Users test made first. Copying is deleted because two
// copies would delete the same array twice.
struct IdList {
    varray list{};
    // Must stay declared after list: members are initialised in declaration order, and in the
    // other order list{} would wipe the array just made.
    bool made = initVESOArray(&list, 8, 8, 1) == 0;
    ~IdList()
    {
        if (made)
            deleteVESOArray(&list);
    }
    IdList() = default;
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;
};

} // namespace

int coreconvRegisterDataSource(const char* payload, int length, le_msgconv_regds_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (length < 4 + VESO_LOG_IDENT_MIN)
        return -1;
    record->reference = legsWordAt(payload, 0);
    record->length = legsWordAt(payload, 4);
    record->kind = legsWordAt(payload, 8);
    // The block, its length word included, lies within what was received.
    if (record->length < VESO_LOG_IDENT_MIN || 4 + (int64_t)record->length > length)
        return -1;
    VESO_REQUIRE(record->destination != nullptr && record->length <= record->capacity);
    // The copy starts at the length word, so the destination holds a block that states its own
    // size. With a length word of 20, payload bytes 4 to 23 are copied, and at least 24 bytes must
    // have been received.
    std::memcpy(record->destination, payload + 4, (size_t)record->length);
    record->capacity = record->length;
    return 0;
}

int coreconvUnRegisterDataSource(const char* payload, int length, le_msgconv_regdsrpy_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (length < 4)
        return -1;
    record->reference = legsWordAt(payload, 0);
    return 0;
}

int _coreconvSubUnSubLog(const char* payload, int length, le_msgconv_sub_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (length < VESO_LOG_SUBSCRIBE_FIXED)
        return -1;
    record->reference = legsWordAt(payload, 0);
    record->patientId = legsWordAt(payload, 4);
    if (record->ids == nullptr)
        return 0;
    VESO_REQUIRE(record->ids->add != nullptr);
    record->count = legsWordAt(payload, 8);
    // Neither a count below 1 nor the "all" value is followed by ids to read. The caller tells the
    // cases apart by record->count, which is already stored.
    if (record->count < 1 || record->count == VESO_LOG_NO_REFERENCE)
        return 0;
    // Summed in 64 bits so that a huge count cannot wrap round and pass. Each id takes one byte,
    // so a count of 3 needs 3 bytes after the fixed part.
    if (VESO_LOG_SUBSCRIBE_FIXED + (int64_t)record->count > length)
        return -1;
    for (int i = 0; i < record->count; i++) {
        const uint8_t id = (uint8_t)payload[VESO_LOG_SUBSCRIBE_FIXED + i];
        if (record->ids->add(record->ids, -1, &id) != 0)
            return -1;
    }
    return 0;
}

int coreconvSubscribeLog(const char* payload, int length, le_msgconv_sub_arg* record)
{
    return _coreconvSubUnSubLog(payload, length, record);
}

int coreconvUnSubscribeLog(const char* payload, int length, le_msgconv_sub_arg* record)
{
    return _coreconvSubUnSubLog(payload, length, record);
}

int coreactRegisterDataSource(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (!validLEGSAction(row, context, msg))
        return -1;
    auto* service = (veso_log_engine_service*)context;
    veso_protocol_agent* agent = findLogProtocolAgent(row, nullptr);
    char block[VESO_LEGS_CTRL_BUFFER] = {};
    le_msgconv_regds_arg request = {0, 0, 0, 0, block, (int32_t)sizeof block};
    // Turns away a block larger than the local buffer before the reader runs. The length test in
    // front keeps the read of the word at offset 4 within the received bytes.
    if (msg->length >= 8 && legsWordAt(msg->buffer, 4) > VESO_LEGS_CTRL_BUFFER) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (coreconvRegisterDataSource(msg->buffer, msg->length, &request) != 0)
        return -1;
    int reference = request.reference;
    if (selectSource(&service->centre, reference, &msg->address) == Selection::Foreign)
        reference = VESO_LOG_NO_REFERENCE; // the requester's own source, or a new one
    log_msg_temp core{};
    core.reference = VESO_LOG_NO_REFERENCE;
    // Selected again because the reference may just have changed. For a built-in source nothing is
    // added and core.reference keeps VESO_LOG_NO_REFERENCE, so the requester still gets a reply,
    // but one without a usable reference.
    if (selectSource(&service->centre, reference, &msg->address) != Selection::Builtin)
        core.reference = addLogEngineDataSource(&service->centre, reference, &msg->address, block);
    return replyWith(msg, [&](int* mode, char* buffer, int* size) {
        return m_g_log_register_datasrc_reply(agent, mode, &core, buffer, size);
    });
}

int coreactUnRegisterDataSource(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (!validLEGSAction(row, context, msg))
        return -1;
    auto* service = (veso_log_engine_service*)context;
    le_msgconv_regdsrpy_arg request{};
    if (coreconvUnRegisterDataSource(msg->buffer, msg->length, &request) != 0)
        return -1;
    if (selectSource(&service->centre, request.reference, &msg->address) != Selection::Own)
        return -1;
    if (removeLogEngineDataSource(&service->centre, request.reference, &msg->address) == -1)
        return -1;
    // A length of 0 makes actLEGSGetLogProtocolCommand return without sending a reply.
    msg->length = 0;
    return 0;
}

int coreactSubscribeLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (!validLEGSAction(row, context, msg))
        return -1;
    auto* service = (veso_log_engine_service*)context;
    veso_protocol_agent* agent = findLogProtocolAgent(row, nullptr);
    IdList requested, accepted;
    if (!requested.made || !accepted.made)
        return -1;
    le_msgconv_sub_arg request = {0, 0, 0, &requested.list};
    if (coreconvSubscribeLog(msg->buffer, msg->length, &request) != 0)
        return -1;
    le_log_subscriber key = {request.reference, msg->address};
    log_msg_temp core{};
    core.reference = request.reference;
    log_sublog_arg reply = {&core, request.patientId, VESO_LOG_NO_REFERENCE, nullptr};
    // For "all" the reply keeps VESO_LOG_NO_REFERENCE as its count and has no id list. Otherwise
    // refused ids are left out and the request does not fail: of ids 1, 2 and 3 with 2 refused,
    // the reply has count 2 and ids 1 and 3. A request count of 0 gives an empty list and a reply
    // count of 0.
    if (request.count == VESO_LOG_NO_REFERENCE) {
        if (addLogEngineLogSubscription(&service->centre, &key, request.patientId, VESO_LEGS_ALL_SUBPROTOCOLS) == -1)
            return -1;
    } else {
        const int n = getVArraySize(&requested.list);
        for (int i = 0; i < n; i++) {
            const uint8_t id = *(const uint8_t*)getFromVArray(&requested.list, i);
            if (addLogEngineLogSubscription(&service->centre, &key, request.patientId, id) != -1)
                addToVArray(&accepted.list, -1, &id);
        }
        reply.count = getVArraySize(&accepted.list);
        reply.ids = &accepted.list;
    }
    return replyWith(msg, [&](int* mode, char* buffer, int* size) {
        return m_g_log_subscribe_log_reply(agent, mode, &reply, buffer, size);
    });
}

int coreactUnSubscribeLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (!validLEGSAction(row, context, msg))
        return -1;
    auto* service = (veso_log_engine_service*)context;
    IdList requested;
    if (!requested.made)
        return -1;
    le_msgconv_sub_arg request = {0, 0, 0, &requested.list};
    if (coreconvUnSubscribeLog(msg->buffer, msg->length, &request) != 0)
        return -1;
    le_log_subscriber key = {request.reference, msg->address};
    int result = 0;
    // "All" takes the subscriber off every sub-protocol, as the subscribe
    // with that count put it on every one.
    if (request.count == VESO_LOG_NO_REFERENCE) {
        result = removeLogEngineLogSubscription(&service->centre, &key, request.patientId, VESO_LEGS_ALL_SUBPROTOCOLS);
    } else {
        const int n = getVArraySize(&requested.list);
        for (int i = 0; i < n; i++) {
            const uint8_t id = *(const uint8_t*)getFromVArray(&requested.list, i);
            // The loop goes on after a failure. As -1 has all its bits set, one removal that
            // returns -1 keeps the result at -1 whatever the others return.
            result |= removeLogEngineLogSubscription(&service->centre, &key, request.patientId, id);
        }
    }
    msg->length = 0;
    return result;
}

} // namespace com_zir::logengine
