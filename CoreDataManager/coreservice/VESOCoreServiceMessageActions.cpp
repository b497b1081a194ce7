// The core-service actions that move messages rather than patient state:
// the distribution of one ready message to a list of service agents, and
// the subscription of a caller to events, and the log-control requests
// handed to the log engine's gateway. They take no patient lock.
//
// A distribution converts the caller's headers to network order once and
// gives every destination a fresh copy of those bytes, because an agent's
// send path may rewrite the message it is handed.
#include "VESOCoreServiceActions.h"

#include "CSLog.h"
#include "VESOCoreServiceGateway.h"
#include "VESOIds.h"
#include "VESOInterServiceProtocol.h"
#include "VESOLogCtrlMessages.h"

#include <cstring>

using namespace com_zir::logengine;

namespace {

// Does nothing when the caller passed no list or one without an add function, so the failure list
// is optional. The status tells the two recorded cases apart: 2 when no agent was found for the
// handle, 0 when the send itself failed.
void recordFailure(varray* failures, const interservice_msgaddr& address, int32_t status)
{
    if (failures == nullptr || failures->add == nullptr)
        return;
    cs_distribution_failure failure = {address, 0, status};
    failures->add(failures, -1, &failure);
}

} // namespace

// Tries every destination even after one fails, and returns -1 if any of them did. With three
// destinations whose second has no agent, the first and third are still sent to, the list gains
// one entry with status 2, and the result is -1. An address that yields no handle also gives -1
// but adds no entry, so the list can be shorter than the number of failures.
int csDistributeMessages(veso_core_service* core, cs_action_src*, proto_msg_txrxarg* message,
                         cs_action_dstarr* destinations, varray* failures)
{
    VESO_REQUIRE(core != nullptr && message != nullptr && message->buffer != nullptr && destinations != nullptr &&
                 destinations->addresses != nullptr);
    // Tested before the header conversion, so an empty request returns 0 and leaves the caller's
    // message as it was.
    if (destinations->count <= 0 || message->length <= 0)
        return 0;
    // Every copy below is made into a buffer of this size.
    if (message->length > VESO_PROTOCOL_MESSAGE_BUFFER)
        return -1;
    // Works on the caller's own buffer, which therefore stays converted after the return. It has
    // to come before the loop, whose copies are taken from that buffer.
    if (headerToNetworkProtocolAgent(nullptr, message->buffer, message->length, 0) != 0)
        return -1;
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    // A separate descriptor keeps the caller's buffer pointer, length and address unchanged while
    // each send gets its own values.
    proto_msg_txrxarg work = *message;
    work.buffer = buffer;
    veso_core_general_service* directory = getCoreServiceDataGeneralService(core);
    int result = 0;
    for (int i = 0; i < destinations->count; i++) {
        const interservice_msgaddr& address = destinations->addresses[i];
        const int handle = checkXServiceProtocolMessageAddress(&address, 1);
        if (handle < 0) {
            result = -1;
            continue;
        }
        if (getCDGSServiceAgent(directory, handle) == nullptr) {
            result = -1;
            recordFailure(failures, address, 2);
            continue;
        }
        // Bytes, length and address are all set again on each pass, because the previous send was
        // given a pointer to work and could have altered any of them.
        std::memcpy(buffer, message->buffer, (size_t)message->length);
        work.length = message->length;
        work.address = address;
        if (sendCDGSServiceAgentData(directory, handle, 0, &work) == -1) {
            result = -1;
            recordFailure(failures, address, 0);
        }
    }
    return result;
}

int csSubscribeEvents(veso_core_service* core, cs_action_src* source, app_subscribe_evts_arg* argument)
{
    VESO_REQUIRE(core != nullptr && source != nullptr && argument != nullptr);
    const int32_t kind = argument->kind;
    const int patientId = argument->patientId;
    // Only a nonzero kind with neither 0x1 nor 0x4 set has its patient id checked here. Kind 2 is
    // checked, for example, while kinds 0, 1 and 4 go straight on.
    if (kind != 0 && (kind & 0x1) == 0 && (kind & 0x4) == 0) {
        if (patientId < 0 || patientId == VESO_NO_PATIENT)
            return -1;
        // A patient of another server is not an error, but nothing is subscribed either, so a
        // result of 0 does not prove that a subscription exists.
        if (serverOfVESOId(patientId) != getCoreServiceID(core))
            return 0;
    }
    return x_subscribeEvents(core, source, patientId, argument);
}

// Kind 0 is tested first because it has no bits to match, then bit 0x1 decides whatever other bits
// are set: kind 3 subscribes to all patient events, while 2 and 4 end in -1. The patient id must
// not be negative, even for the kinds that make no use of it.
int x_subscribeEvents(veso_core_service* core, cs_action_src* source, int patientId, app_subscribe_evts_arg* argument)
{
    VESO_REQUIRE(argument != nullptr && patientId >= 0 && core != nullptr && source != nullptr);
    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(core);
    VESO_REQUIRE(center != nullptr && center->receive != nullptr);
    cs_evt_subscriber subscriber;
    flipXServiceMessageAddress(&subscriber.address, &source->address);
    if (argument->kind == 0)
        return subCSEvtCenterAllEvents(center, &subscriber);
    if ((argument->kind & 0x1) != 0)
        return subCSEvtCenterAllPatientEvents(center, &subscriber);
    return -1;
}

namespace {

// Builds a log-control message with build(mode, buffer, size) and hands it
// to the log engine's gateway with the caller's address: 0 when the gateway
// took it, -1 otherwise.
template <typename Build>
int sendToLogEngine(veso_eng_gateway* gateway, cs_action_src* source, Build build)
{
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    int mode = 0;
    int size = (int)sizeof(buffer);
    // The size goes in as the buffer's capacity and is then used as the message length, so build
    // must overwrite it with the length it wrote. The mode it fills in is passed on to send.
    if (build(&mode, buffer, &size) == -1 || gateway->send == nullptr)
        return -1;
    // The message points into this function's stack buffer, so its bytes are valid only until send
    // returns.
    proto_msg_txrxarg message = {nullptr, buffer, size, source->address, 0};
    return gateway->send(gateway, CS_GATEWAY_TO_ENGINE, mode, &message) == -1 ? -1 : 0;
}

int _csSubUnsubscribeLogs(veso_core_service* core, cs_action_src* source, int patientId, varray* subprotocols,
                          bool unsubscribe)
{
    if (core == nullptr)
        return -1;
    // Comes before the source and gateway checks, so a patient of another server gives 0 without a
    // warning even when either of those is missing.
    if (serverOfVESOId(patientId) != getCoreServiceID(core))
        return 0;
    veso_eng_gateway* gateway = getCoreServiceLogEngineGateway(core);
    if (source == nullptr || gateway == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A null list and an empty one differ: null goes on with the count 0x7FFFFFFF, while an empty
    // list is refused. A list of three entries is sent with the count 3.
    if (subprotocols != nullptr && subprotocols->getSize(subprotocols) == 0)
        return -1;
    // No client id: the message itself carries the caller's address.
    log_msg_temp client{};
    client.reference = 0x7FFFFFFF;
    log_sublog_arg arg = {&client, patientId,
                          subprotocols == nullptr ? 0x7FFFFFFF : subprotocols->getSize(subprotocols), subprotocols};
    return sendToLogEngine(gateway, source, [&](int* mode, char* buffer, int* size) {
        return unsubscribe ? m_g_log_unsubscribe_log(nullptr, mode, &arg, buffer, size)
                           : m_g_log_subscribe_log(nullptr, mode, &arg, buffer, size);
    });
}

// The meaning of record depends on the direction. Registering needs it and takes it as a C string,
// kept by pointer, so it must stay valid during the call. Unregistering reads the bytes of a
// reference value from it, or leaves 0x7FFFFFFF in place when it is null.
int logSource(veso_core_service* core, cs_action_src* source, const void* record, bool registering)
{
    if (core == nullptr || source == nullptr || (registering && record == nullptr)) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_eng_gateway* gateway = getCoreServiceLogEngineGateway(core);
    if (gateway == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    log_msg_temp temp{};
    temp.reference = 0x7FFFFFFF;
    if (registering)
        temp.ident = (const char*)record;
    else if (record != nullptr)
        std::memcpy(&temp.reference, record, sizeof(temp.reference));
    return sendToLogEngine(gateway, source, [&](int* mode, char* buffer, int* size) {
        return registering ? m_g_log_register_datasrc(nullptr, mode, &temp, buffer, size)
                           : m_g_log_unregister_datasrc(nullptr, mode, &temp, buffer, size);
    });
}

} // namespace

int csSubscribePatientLogs(veso_core_service* core, cs_action_src* source, int patientId, varray* subprotocols)
{
    return _csSubUnsubscribeLogs(core, source, patientId, subprotocols, false);
}

int csUnsubscribePatientLogs(veso_core_service* core, cs_action_src* source, int patientId, varray* subprotocols)
{
    return _csSubUnsubscribeLogs(core, source, patientId, subprotocols, true);
}

int csRegisterLogSource(veso_core_service* core, cs_action_src* source, const void* record)
{
    return logSource(core, source, record, true);
}

int csUnRegisterLogSource(veso_core_service* core, cs_action_src* source, const void* record)
{
    return logSource(core, source, record, false);
}
