// The engine command routing. Both directions run on the thread that hands
// the message over (a gateway's receive thread, an agent's incoming thread)
// and take no lock of their own. An event's consumers rewrite the message
// in place, so the routing keeps one copy on its stack and restores the
// message after each of them: every consumer sees it as it arrived.
#include "VESOCSEngProtoAction.h"

#include "CSLog.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreServiceEventDistributionCenter.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOInterServiceProtocol.h"

#include <cstring>

namespace {

bool validMessage(veso_core_service* core, proto_msg_txrxarg* message, int mode)
{
    if (core == nullptr || message == nullptr || message->buffer == nullptr || mode < 0) {
        VESO_WARN_INVALID();
        return false;
    }
    return true;
}

veso_eng_gateway* gatewayOfMessage(veso_core_service* core, proto_msg_txrxarg* message)
{
    veso_eng_gateway* gateway =
        message->length < 1 ? nullptr : getCoreServiceGatewayByProtocol(core, (uint8_t)message->buffer[0]);
    if (gateway == nullptr)
        VESO_WARN_INVALID();
    return gateway;
}

struct saved_message {
    char bytes[VESO_PROTOCOL_MESSAGE_BUFFER];
    int32_t length;
    interservice_msgaddr address;
};

void restore(proto_msg_txrxarg* message, const saved_message& saved)
{
    std::memcpy(message->buffer, saved.bytes, (size_t)saved.length);
    message->length = saved.length;
    message->address = saved.address;
}

// The event's copies: the log engine, the directory (whose result is the
// routing's so far) and the event distribution center.
int fanOutEvent(veso_core_service* core, proto_msg_txrxarg* message, saved_message& saved)
{
    veso_eng_gateway* log = getCoreServiceLogEngineGateway(core);
    if (log != nullptr && log->send != nullptr) {
        log->send(log, CS_GATEWAY_TO_ENGINE, 0, message);
        restore(message, saved);
    }
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    int result = -1;
    if (ops != nullptr && ops->translateCoreDataGeneralServiceData != nullptr)
        result = ops->translateCoreDataGeneralServiceData(getCoreServiceDataGeneralService(core), 0, message);
    restore(message, saved);
    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(core);
    if (center != nullptr && center->receive != nullptr) {
        cs_target_idinfo everyone = {{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}};
        center->receive(center, nullptr, &everyone, message);
        restore(message, saved);
    }
    return result;
}

int forward(veso_core_service* core, int handle, proto_msg_txrxarg* message)
{
    if (headerToNetworkProtocolAgent(nullptr, message->buffer, message->length, 0) == -1)
        return -1;
    return sendCDGSServiceAgentData(getCoreServiceDataGeneralService(core), handle, 0, message) == -1 ? -1 : 0;
}

} // namespace

int coreactEngineCommandToGateway(void* context, proto_msg_txrxarg* message, int mode)
{
    auto* core = (veso_core_service*)context;
    if (!validMessage(core, message, mode))
        return -1;
    veso_eng_gateway* gateway = gatewayOfMessage(core, message);
    if (gateway == nullptr)
        return -1;
    const int result = gateway->send == nullptr ? -1 : gateway->send(gateway, CS_GATEWAY_TO_ENGINE, mode, message);
    message->length = 0;
    return result;
}

int coreactEngineCommandFromGateway(void* context, proto_msg_txrxarg* message, int mode)
{
    auto* core = (veso_core_service*)context;
    if (!validMessage(core, message, mode))
        return -1;
    veso_eng_gateway* gateway = gatewayOfMessage(core, message);
    if (gateway == nullptr || mode != 0)
        return -1;
    if (message->length > VESO_PROTOCOL_MESSAGE_BUFFER || message->length < VESO_PROTOCOL_HEADER_SIZE)
        return -1;
    const int handle = checkXServiceProtocolMessageAddress(&message->address, VESO_XSERVICE_ROUTE_LOCAL);
    if (handle == -1)
        return -1;
    int result = 0;
    const uint8_t event = getCoreServiceGatewayEventProtocol(gateway);
    if (event != CS_NO_PROTOCOL && (uint8_t)message->buffer[1] == event) {
        saved_message saved;
        std::memcpy(saved.bytes, message->buffer, (size_t)message->length);
        saved.length = message->length;
        saved.address = message->address;
        result = fanOutEvent(core, message, saved);
    }
    if (message->address.src_link != -1) {
        result = forward(core, handle, message);
    } else if (handle != getCoreServiceGatewayGPHandle(gateway)) {
        result = forward(core, handle, message);
    }
    message->length = 0;
    return result;
}
