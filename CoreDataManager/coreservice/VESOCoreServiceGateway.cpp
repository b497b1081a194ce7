// The engine gateway's record, its tunnel, its inter-service root agent with
// the engine's sub-agents, send and receive, the receive thread and the
// engine sub-agent that routes each unwrapped message.
//
// running is written by the starting and the stopping thread and read by
// the receive thread, so it is only touched through std::atomic_ref. Stop
// wakes the tunnel, whose wake stays set, so a receive thread that has not
// yet reached its wait cannot miss it.
#include "VESOCoreServiceGateway.h"

#include "CSLog.h"
#include "VESOCSEngProtoAction.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOInterServiceProtocol.h"
#include "VESOThread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Fallback sizes for the first direction when the init argument gives zero or less; without sizes
// of its own, the second direction then gets 5120 bytes and 16 messages.
constexpr int kTunnelBytes = 10240;
constexpr int kTunnelMessages = 32;

// The acquire load pairs with the release store in storeRunning: a receive thread that reads the
// new value also sees what the storing thread wrote before it.
uint8_t loadRunning(veso_eng_gateway* gateway)
{
    return std::atomic_ref<uint8_t>(gateway->running).load(std::memory_order_acquire);
}

void storeRunning(veso_eng_gateway* gateway, uint8_t value)
{
    std::atomic_ref<uint8_t>(gateway->running).store(value, std::memory_order_release);
}

// The caller owns the result and frees it through freeOwnTunnel, which needs
// CS_GATEWAY_OWNS_TUNNEL set in the gateway's info. Null means that either the allocation or the
// tunnel's init failed.
veso_data_tunnel* makeOwnTunnel(const veso_gateway_initarg* arg)
{
    veso_data_tunnel_initarg init{};
    init.byteCapacity = arg->byteCapacity > 0 ? arg->byteCapacity : kTunnelBytes;
    // Half of the first capacity as already resolved, not of the default: 4096 with no second size
    // gives 2048.
    init.secondByteCapacity = arg->secondByteCapacity > 0 ? arg->secondByteCapacity : init.byteCapacity / 2;
    init.messageCapacity = arg->messageSlots > 0 ? arg->messageSlots : kTunnelMessages;
    init.secondMessageCapacity = arg->secondMessageSlots > 0 ? arg->secondMessageSlots : init.messageCapacity / 2;
    init.directionMode = VESO_TUNNEL_BOTH_DIRECTIONS;
    init.blockingKind = VESO_TUNNEL_WAIT;
    init.timeout = VESO_TUNNEL_DEFAULT_TIMEOUT;
    auto* tunnel = (veso_data_tunnel*)std::calloc(1, sizeof(veso_data_tunnel));
    if (tunnel != nullptr && initCommunicationDataTunnel(tunnel, &init) != 0) {
        std::free(tunnel);
        return nullptr;
    }
    return tunnel;
}

// Destroys the tunnel only when the ownership flag is set; a linked tunnel is left alone and its
// pointer stays in place. With the flag cleared and the pointer nulled, a second call does nothing
// and returns 0.
int freeOwnTunnel(veso_eng_gateway* gateway)
{
    int result = 0;
    if ((gateway->info.flags & CS_GATEWAY_OWNS_TUNNEL) != 0 && gateway->tunnel != nullptr) {
        result = destroyCommunicationDataTunnel(gateway->tunnel);
        std::free(gateway->tunnel);
        gateway->tunnel = nullptr;
    }
    gateway->info.flags &= ~CS_GATEWAY_OWNS_TUNNEL;
    return result;
}

// The checks send and receive share; 1 when the call may go on.
int checkTransfer(veso_eng_gateway* gateway, proto_msg_txrxarg* message)
{
    // For a send, length is the size of the message; for a receive it is the room in the buffer.
    // Both must be at least 1.
    if (gateway == nullptr || message == nullptr || message->buffer == nullptr || message->length < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Refused without a warning, since this is a normal state: the handle is -1 from init until
    // the gateway's service starts, and again once that service is released.
    if (gateway->gpHandle == -1)
        return -1;
    if (gateway->tunnel == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return 1;
}

} // namespace

veso_eng_gateway* createVESOCoreServiceGateway()
{
    return (veso_eng_gateway*)std::calloc(1, sizeof(veso_eng_gateway));
}

// Frees the record alone. Whatever init built inside it must already have gone through
// destroyVESOCoreServiceGateway.
int discardVESOCoreServiceGateway(veso_eng_gateway* gateway)
{
    VESO_REQUIRE(gateway != nullptr);
    std::free(gateway);
    return 0;
}

// Builds the value store, then the root agent, then the optional tunnel; a failure undoes the
// steps before it, so the caller has nothing to destroy after -1.
int initVESOCoreServiceGateway(veso_eng_gateway* gateway, veso_gateway_initarg* arg)
{
    VESO_REQUIRE(gateway != nullptr && arg != nullptr);
    if (arg->type > CS_GATEWAY_TYPE_MAX)
        return -1;
    gateway->engineId = arg->engineId;
    // Must be set before the root agent is built, because initVESOGatewayProtocolAgent reads it to
    // decide whether to add an engine sub-agent.
    gateway->protocol = arg->protocol;
    gateway->eventProtocol = arg->eventProtocol;
    // A zeroed provider marks a service that was never started: releaseCoreServiceGatewayService
    // sees the null agents.acquire and returns at once, so destroy also works on such a gateway.
    std::memset(&gateway->provider, 0, sizeof(gateway->provider));
    gateway->serviceKind = VESO_PDSAGT_GATEWAY;
    if (initGatewayPatientDataArray(&gateway->patients, CS_GATEWAY_PATIENTS) != 0)
        return -1;
    if (initVESOGatewayProtocolAgent(&gateway->root, gateway) != 0) {
        destroyGatewayPatientDataArray(&gateway->patients);
        return -1;
    }
    veso_data_tunnel* own = nullptr;
    if (arg->ownTunnel == 1) {
        own = makeOwnTunnel(arg);
        if (own == nullptr) {
            destroyGatewayPatientDataArray(&gateway->patients);
            destroyVESOGatewayProtocolAgent(&gateway->root);
            return -1;
        }
    }
    gateway->tunnel = own;
    // Already 1 although no thread exists yet. A stop before any start therefore gets past its
    // early return and wakes the tunnel, but skips the join because thread is 0.
    storeRunning(gateway, 1);
    gateway->gpHandle = -1;
    gateway->type = arg->type;
    gateway->core = arg->core;
    gateway->info = arg->info;
    // The caller's name may fill all 256 bytes, so the last one is forced to a terminator.
    gateway->info.name[sizeof(gateway->info.name) - 1] = '\0';
    gateway->run = runVESOCoreServiceGateway;
    gateway->send = sendToCoreServiceGateway;
    gateway->receive = recvFromCoreServiceGateway;
    gateway->thread = 0;
    // Has to follow the copy of info, which would overwrite the flag. The caller's own setting of
    // the bit is not believed: flags 0x3 without an own tunnel become 0x1, so freeOwnTunnel cannot
    // free a tunnel the gateway did not make.
    if (own != nullptr)
        gateway->info.flags |= CS_GATEWAY_OWNS_TUNNEL;
    else
        gateway->info.flags &= ~CS_GATEWAY_OWNS_TUNNEL;
    return 0;
}

int destroyVESOCoreServiceGateway(veso_eng_gateway* gateway)
{
    VESO_REQUIRE(gateway != nullptr);
    // The services still attached run on the value store: they go first.
    int result = releaseCoreServiceGatewayService(gateway);
    // Results are or-ed together so that each later step still runs after a failure; one failed
    // step is enough to make the return value -1.
    result |= destroyVESOGatewayProtocolAgent(&gateway->root);
    result |= destroyGatewayPatientDataArray(&gateway->patients);
    result |= freeOwnTunnel(gateway);
    gateway->run = nullptr;
    storeRunning(gateway, 0);
    gateway->core = nullptr;
    gateway->send = nullptr;
    gateway->receive = nullptr;
    gateway->type = CS_GATEWAY_TYPE_DESTROYED;
    return result == 0 ? 0 : -1;
}

int linkCoreServiceGatewayTerminal(veso_eng_gateway* gateway, veso_data_tunnel* tunnel)
{
    VESO_REQUIRE(gateway != nullptr);
    // The gateway's own tunnel goes first, or its last pointer would be lost. The tunnel field is
    // a plain pointer, so link only while neither the receive thread nor a sender uses it.
    freeOwnTunnel(gateway);
    gateway->tunnel = tunnel;
    return 0;
}

int startVESOCoreServiceGateway(veso_eng_gateway* gateway, void*)
{
    VESO_REQUIRE(gateway != nullptr);
    // Set before the thread is created: after an earlier stop it is 0, and the new thread would
    // leave its loop at the first test.
    storeRunning(gateway, 1);
    return createVESOThread(&gateway->thread, processCoreServiceGatewayIncomingInfo, gateway, "cs-gateway");
}

int stopVESOCoreServiceGateway(veso_eng_gateway* gateway, void*)
{
    VESO_REQUIRE(gateway != nullptr);
    if (loadRunning(gateway) == 0)
        return 0;
    // Cleared before the wake, so that the receive thread finds 0 when its wait returns and leaves
    // the loop; only then can the join below finish.
    storeRunning(gateway, 0);
    int result = 0;
    if (gateway->tunnel != nullptr && gateway->tunnel->wake != nullptr)
        result |= gateway->tunnel->wake(gateway->tunnel) < 0 ? -1 : 0;
    // Joined even if the wake reported an error. Zeroing the handle keeps a later stop from
    // joining the same thread twice.
    if (gateway->thread != 0) {
        result |= joinVESOThread(gateway->thread, nullptr);
        gateway->thread = 0;
    }
    return result == 0 ? 0 : -1;
}

int sendToCoreServiceGateway(veso_eng_gateway* gateway, int tunnelType, int, proto_msg_txrxarg* message)
{
    const int checked = checkTransfer(gateway, message);
    if (checked != 1)
        return checked;
    // The wrapped headers are always written in network byte order.
    if (protoMsgToXServiceProtocolMessage(&gateway->root, message, 0) != 0)
        return -1;
    // Filled in only after the wrap, so the tunnel gets the buffer and length as the wrap left
    // them.
    vesocompathtxrxarg queued = {message->peer, message->buffer, message->length};
    // The tunnel's functions are named from its own side: its receive takes a message in, its send
    // hands one out.
    return gateway->tunnel->receive(gateway->tunnel, tunnelType, &queued);
}

int recvFromCoreServiceGateway(veso_eng_gateway* gateway, int tunnelType, int* mode, proto_msg_txrxarg* message)
{
    const int checked = checkTransfer(gateway, message);
    if (checked != 1)
        return checked;
    // On entry length is the buffer's capacity; on return it is whatever the tunnel left there,
    // copied back even when the result is an error. A caller that reuses the message must set the
    // length again.
    vesocompathtxrxarg taken = {message->peer, message->buffer, message->length};
    const int result = gateway->tunnel->send(gateway->tunnel, tunnelType, &taken);
    if (mode != nullptr)
        *mode = 0;
    message->peer = taken.peer;
    message->buffer = taken.buffer;
    message->length = taken.length;
    return result;
}

int getCoreServiceGatewayGPHandle(veso_eng_gateway* gateway)
{
    VESO_REQUIRE(gateway != nullptr);
    return gateway->gpHandle;
}

uint8_t getCoreServiceGatewayProtocol(veso_eng_gateway* gateway)
{
    if (gateway == nullptr) {
        VESO_WARN_INVALID();
        // The return type is unsigned, so 0xFF takes the place of the -1 used elsewhere.
        return 0xFF;
    }
    return gateway->protocol;
}

uint8_t getCoreServiceGatewayEventProtocol(veso_eng_gateway* gateway)
{
    if (gateway == nullptr) {
        VESO_WARN_INVALID();
        return 0xFF;
    }
    return gateway->eventProtocol;
}

int runVESOCoreServiceGateway(void*)
{
    // Does no work: messages are received by the thread that startVESOCoreServiceGateway creates,
    // not through the run pointer.
    return 0;
}

// ---- the root agent and its sub-agents ----

int initVESOGatewayProtocolAgent(veso_protocol_agent* agent, veso_eng_gateway* gateway)
{
    VESO_REQUIRE(agent != nullptr && gateway != nullptr);
    if (initVESOXServiceProtocolAgent(agent, gateway) != 0)
        return -1;
    // A gateway without a protocol is valid: its root agent simply has no engine sub-agent.
    if (gateway->protocol == VESO_PROTOCOL_NONE)
        return 0;
    veso_protocol_agent engine{};
    veso_protoagt_initarg init = {gateway->protocol, 0, 0, gateway, 0};
    if (initVESOProtocolAgent(&engine, &init) != 0) {
        destroyVESOXServiceProtocolAgent(agent);
        return -1;
    }
    // Set before the record is handed to the root agent, so that the engine's messages reach the
    // gateway's own routing from the start.
    engine.translate = translateGatewayEngineProtocol;
    const int result = addVESOProtocolAgentSubProtocol(agent, &engine);
    if (result != 0) {
        destroyVESOProtocolAgent(&engine);
        destroyVESOXServiceProtocolAgent(agent);
    }
    return result;
}

int destroyVESOGatewayProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOXServiceProtocolAgent(agent);
}

int addVESOCoreServiceGatewaySubProtocol(veso_eng_gateway* gateway, uint8_t id)
{
    VESO_REQUIRE(gateway != nullptr && id != VESO_PROTOCOL_NONE);
    // Adding an id twice succeeds without a second agent. Unlike the engine's sub-agent, one added
    // here keeps the translate function its init gave it.
    if (hasSubProtocol(&gateway->root, id))
        return 0;
    veso_protocol_agent sub{};
    veso_protoagt_initarg init = {id, 1, 0, gateway, 0};
    if (initVESOProtocolAgent(&sub, &init) != 0)
        return -1;
    if (addVESOProtocolAgentSubProtocol(&gateway->root, &sub) != 0) {
        destroyVESOProtocolAgent(&sub);
        return -1;
    }
    return 0;
}

int translateGatewayEngineProtocol(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode)
{
    VESO_REQUIRE(message != nullptr && message->buffer != nullptr && message->length >= 1 && agent != nullptr);
    auto* gateway = (veso_eng_gateway*)agent->context;
    VESO_REQUIRE(gateway != nullptr);
    // Only an agent without a parent converts the header here, and it must do so before the total
    // is compared below.
    if (agent->parent == nullptr && agent->headerToHost != nullptr &&
        agent->headerToHost(agent, message->buffer, message->length, mode) != 0)
        return -1;
    // Link -1 with service 0 addresses the general service. Such a message leaves here before the
    // id and length checks, which apply to engine commands only.
    if (message->address.dst_link == -1 && message->address.dst_service == 0) {
        const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(gateway->core);
        if (ops == nullptr || ops->translateCoreDataGeneralServiceData == nullptr)
            return -1;
        return ops->translateCoreDataGeneralServiceData(getCoreServiceDataGeneralService(gateway->core), mode,
                                                        message);
    }
    // The length test comes first so that the id and total are read only from a complete header.
    // The cast matters where char is signed: a byte 0x90 would otherwise compare as -112 and never
    // match.
    if (message->length < VESO_PROTOCOL_HEADER_SIZE || (uint8_t)message->buffer[0] != agent->id)
        return -1;
    int32_t total;
    // Copied rather than read through a cast pointer, as the field may not be aligned in the
    // buffer. The total must match exactly: a header saying 40 on a 39-byte message is refused.
    std::memcpy(&total, message->buffer + VESO_PROTOCOL_HEADER_TOTAL, sizeof(total));
    if (total != message->length)
        return -1;
    VESO_REQUIRE(gateway->core != nullptr);
    const int result = coreactEngineCommandFromGateway(gateway->core, message, mode);
    // Nothing ever answers through the tunnel.
    message->length = 0;
    return result;
}

void* processCoreServiceGatewayIncomingInfo(void* argument)
{
    auto* gateway = (veso_eng_gateway*)argument;
    if (gateway == nullptr || gateway->core == nullptr)
        return nullptr;
    // One stack buffer serves every message and is cleared for the next, so a handler must not
    // keep pointers into it after translate returns.
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    while (loadRunning(gateway) == 1) {
        std::memset(buffer, 0, sizeof(buffer));
        proto_msg_txrxarg message{};
        message.buffer = buffer;
        // Restored on each pass, because the previous receive replaced it with that message's
        // length.
        message.length = (int32_t)sizeof(buffer);
        resetXServiceMessageAddress(&message.address);
        int mode = 0;
        // An error, a timeout or a wake all end in a new test of running, which is how a stop gets
        // noticed.
        if (gateway->receive == nullptr ||
            gateway->receive(gateway, CS_GATEWAY_FROM_ENGINE, &mode, &message) <= 0)
            continue;
        if (gateway->root.translate != nullptr)
            gateway->root.translate(&gateway->root, &message, mode);
    }
    return nullptr;
}

// ---- the directory's road to a gateway's patient-data services ----

int sendCSGatewayServiceAgentData(veso_patdataservice_agt* service, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(service != nullptr && message != nullptr && message->buffer != nullptr && message->length >= 1 &&
                 mode >= 0);
    auto* gateway = (veso_eng_gateway*)service->owner;
    VESO_REQUIRE(gateway != nullptr);
    // Converts the message's own header according to mode before the gateway wraps it;
    // sendToCoreServiceGateway itself ignores the mode.
    if (headerToHostProtocolAgent(nullptr, message->buffer, message->length, mode) != 0)
        return -1;
    VESO_REQUIRE(gateway->send != nullptr);
    return gateway->send(gateway, CS_GATEWAY_TO_ENGINE, mode, message);
}

veso_core_service* getGatewayServiceAgentCoreService(veso_patdataservice_agt* service)
{
    // The gateway's own entry in the agent table is zeroed and has no owner, so it yields null
    // here.
    if (service == nullptr || service->owner == nullptr)
        return nullptr;
    return ((veso_eng_gateway*)service->owner)->core;
}
