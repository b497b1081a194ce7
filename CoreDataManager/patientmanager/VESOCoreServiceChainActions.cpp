// Patient events: an event code's builder is found in the sorted table,
// the message is built without an agent into a buffer of this call and
// handed to the event distribution centre, the log engine and the
// simulation engine, each a fresh copy (a receiver may write its reply
// into what it was given). Every delivery is independent of the others: a
// server without a log engine still tells its clients and its simulation
// engine. A builder that writes no message (the load event) sends nothing.
#include "VESOCoreServiceChainActions.h"

#include "CSLog.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceGateway.h"

#include <cstring>

namespace {

constexpr uint32_t kTraceChainActions = 0x80;
constexpr int32_t kNoId = 0x7FFFFFFF;
constexpr int kAddressWords = 6;

int refuse()
{
    VESO_TRACE(kTraceChainActions) << "Invalid or null argument/variable";
    return -1;
}

const cdgs_evt_gen_row* findGenerator(int eventCode)
{
    const cdgs_evt_gen_row* rows = cdgs_evt_gen_func();
    const int code = (int16_t)eventCode;
    int lower = 0;
    int upper = cdgsEventGeneratorCount();
    while (lower < upper) {
        const int middle = (lower + upper) / 2;
        const int at = (int16_t)rows[middle].code;
        if (code < at)
            upper = middle;
        else if (code > at)
            lower = middle + 1;
        else
            return &rows[middle];
    }
    return nullptr;
}

veso_core_service* hostOf(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : (veso_core_service*)getCDGSCoreService(service);
}

// The built message, whole, into the call's buffer, with the caller's
// address.
void freshCopy(proto_msg_txrxarg* into, char* buffer, const proto_msg_txrxarg* message, const cs_action_src* source)
{
    std::memcpy(buffer, message->buffer, (size_t)message->length);
    *into = proto_msg_txrxarg{};
    into->buffer = buffer;
    into->length = message->length;
    static_assert(sizeof(into->address) == kAddressWords * sizeof(int32_t));
    into->address = source->address;
}

} // namespace

int cdgsSendPatientEvent(veso_core_general_service* service, cs_action_src* source, int patientId, int eventCode,
                         void* argument)
{
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER] = {};
    if (hostOf(service) == nullptr || argument == nullptr || source == nullptr)
        return refuse();
    const cdgs_evt_gen_row* row = findGenerator(eventCode);
    if (row == nullptr || row->generate == nullptr)
        return refuse();
    int size = VESO_PROTOCOL_MESSAGE_BUFFER;
    int mode = 0;
    const int built = row->generate(nullptr, &mode, argument, buffer, &size);
    if (built < 0)
        return -1;
    // A builder that writes nothing leaves the size as it was: no event.
    if (built == 0 || size < 1 || size >= VESO_PROTOCOL_MESSAGE_BUFFER)
        return 0;
    if (source->attribute & CDGS_EVT_NONE)
        return 0;
    if ((eventCode & 0xFF00) != 0x100)
        source->attribute |= CDGS_EVT_NO_SIMULATION;
    cs_target_idinfo target = {{patientId, kNoId, kNoId}};
    proto_msg_txrxarg message{};
    message.buffer = buffer;
    message.length = size;
    return distributeCDGSEvent(service, source, &target, &message);
}

int distributeCDGSEvent(veso_core_general_service* service, cs_action_src* source, cs_target_idinfo* target,
                        proto_msg_txrxarg* message)
{
    veso_core_service* core = hostOf(service);
    if (core == nullptr || source == nullptr || target == nullptr || message == nullptr || message->buffer == nullptr ||
        message->length < 1 || message->length > VESO_PROTOCOL_MESSAGE_BUFFER)
        return refuse();
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER] = {};
    proto_msg_txrxarg copy{};

    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(core);
    if (!(source->attribute & CDGS_EVT_NO_CENTER) && center != nullptr && center->receive != nullptr) {
        freshCopy(&copy, buffer, message, source);
        center->receive(center, nullptr, target, &copy);
    }
    veso_eng_gateway* log = getCoreServiceLogEngineGateway(core);
    if (!(source->attribute & CDGS_EVT_NO_LOG) && log != nullptr) {
        freshCopy(&copy, buffer, message, source);
        sendToCoreServiceGateway(log, 0, 0, &copy);
    }
    veso_eng_gateway* simulation = getCoreServiceSimEngineGateway(core);
    if (!(source->attribute & CDGS_EVT_NO_SIMULATION) && simulation != nullptr) {
        freshCopy(&copy, buffer, message, source);
        sendToCoreServiceGateway(simulation, 0, 0, &copy);
    }
    return 0;
}
