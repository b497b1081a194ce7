// The cross-bar service agent's life: init, link, start, stop, destroy, its
// two thread bodies and its send and receive.
//
// The cross bar removes a flow on its own threads and declines the flow's
// service there; the agent is stopped later, on the directory's time
// thread, by which time the flow id may already name another client's
// flow. So the agent never reaches its flow through the id once the flow
// may be gone: the incoming thread reads its own tunnel, which only its
// flow fills, and stop unbinds and closes the flow only while the flow
// still carries this agent's handle.
#include "VESOCSServiceAgent.h"

#include "CSLog.h"
#include "VESOCoreService.h"
#include "VESODataXBar.h"
#include "VESOThread.h"

#include <atomic>
#include <cstring>

namespace {

constexpr int kDefaultBytes = 10240;
constexpr int kDefaultSlots = 32;
constexpr int kModeWord = 4;

std::atomic_ref<uint8_t> runningOf(veso_csservice_agt* agent)
{
    return std::atomic_ref<uint8_t>(agent->running);
}

} // namespace

int initCSServiceAgent(veso_csservice_agt* agent, veso_csservice_agt_initarg* arg)
{
    VESO_REQUIRE(agent != nullptr && arg != nullptr);
    const int bytes = arg->byteCapacity > 0 ? arg->byteCapacity : kDefaultBytes;
    const int slots = arg->messageSlots > 0 ? arg->messageSlots : kDefaultSlots;
    veso_data_tunnel_initarg tunnel = {
        bytes,
        arg->secondByteCapacity > 0 ? arg->secondByteCapacity : bytes / 2,
        slots,
        arg->secondMessageSlots > 0 ? arg->secondMessageSlots : slots / 2,
        arg->buffered ? VESO_TUNNEL_BOTH_DIRECTIONS : 0,
        VESO_TUNNEL_WAIT,
        VESO_TUNNEL_DEFAULT_TIMEOUT,
        0,
    };
    if (initCommunicationDataTunnel(&agent->tunnel, &tunnel) != 0)
        return -1;
    veso_protoagt_initarg root = {VESO_PROTOCOL_NONE, 0, 0, nullptr, 0};
    const int result = initVESOProtocolAgent(&agent->root, &root);
    runningOf(agent).store(0);
    agent->incomingThread = 0;
    agent->outgoingThread = 0;
    agent->buffered = arg->buffered;
    agent->provider = arg->provider;
    agent->flow = arg->flow;
    agent->incomingBody = processCSServiceAgentIncomingInfo;
    agent->outgoingBody = processCSServiceAgentOutgoingInfo;
    agent->send = sendToCSServiceAgent;
    agent->receive = recvFromCSServiceAgent;
    veso_core_service* core = getCSServiceAgentCoreService(agent);
    agent->coreServiceId = core == nullptr ? -1 : getCoreServiceID(core);
    return result;
}

int destroyCSServiceAgent(veso_csservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    return destroyCommunicationDataTunnel(&agent->tunnel) | destroyVESOProtocolAgent(&agent->root);
}

int linkCSServiceAgentDataXBarFlow(veso_csservice_agt* agent, dataxbar* xbar, int flow)
{
    VESO_REQUIRE(agent != nullptr && xbar != nullptr && flow != -1);
    xbar_flowuplink_arg uplink = {getCSServiceAgentServiceHandle(agent), &agent->tunnel};
    return linkDataXBarFlowTerminal(xbar, flow, &uplink);
}

int startCSServiceAgent(veso_csservice_agt* agent, void*)
{
    VESO_REQUIRE(agent != nullptr);
    if (runningOf(agent).load() == 1)
        return 0;
    runningOf(agent).store(1);
    int result = 0;
    if (agent->incomingBody != nullptr) {
        // -> processCSServiceAgentIncomingInfo (this file), the body initCSServiceAgent gives
        result = createVESOThread(&agent->incomingThread, agent->incomingBody, agent, "agent-in");
        if (result != 0)
            return -1;
    }
    // Only a buffered agent's queue needs a thread to empty it; an
    // unbuffered agent sends on the caller's thread.
    // -> processCSServiceAgentOutgoingInfo (this file), the body initCSServiceAgent gives
    if (agent->outgoingBody != nullptr && agent->buffered)
        result = createVESOThread(&agent->outgoingThread, agent->outgoingBody, agent, "agent-out") == 0 ? 0 : -1;
    return result;
}

// Unbinds and closes the flow while it still carries this agent's handle;
// a flow that has gone, or that now serves another agent, is left alone.
// Lock order: the flow table's mutex, then (inside the cross bar) the flow's lock.
static int releaseFlow(veso_csservice_agt* agent, dataxbar* xbar)
{
    dataxbarflowcontrol* fc = &xbar->flowControl;
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, agent->flow);
    if (f == nullptr)
        return 0;
    lockForRead(&f->lock);
    const bool ours = f->uplink == getCSServiceAgentServiceHandle(agent);
    unlockFromRead(&f->lock);
    if (!ours)
        return 0;
    return linkDataXBarFlowTerminal(xbar, agent->flow, nullptr) | closeDataXBarFlow(xbar, agent->flow);
}

int stopCSServiceAgent(veso_csservice_agt* agent, void*)
{
    VESO_REQUIRE(agent != nullptr);
    if (runningOf(agent).load() == 0)
        return 0;
    VESO_REQUIRE(agent->provider != nullptr);
    runningOf(agent).store(0);
    int result = agent->tunnel.wake(&agent->tunnel) < 0 ? -1 : 0;
    result |= joinVESOThread(agent->incomingThread, nullptr) == 0 ? 0 : -1;
    result |= joinVESOThread(agent->outgoingThread, nullptr) == 0 ? 0 : -1;
    agent->incomingThread = 0;
    agent->outgoingThread = 0;
    dataxbar* xbar = getCSServiceAgentDataXBar(agent);
    result |= xbar == nullptr ? -1 : releaseFlow(agent, xbar);
    return result;
}

int getCSServiceAgentServiceHandle(veso_csservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    return makeVESOServiceHandle(agent->serviceId, agent->slot);
}

veso_core_service* getCSServiceAgentCoreService(veso_csservice_agt* agent)
{
    if (agent == nullptr || agent->provider == nullptr)
        return nullptr;
    auto* directory = (veso_core_general_service*)getServiceProviderHost(agent->provider);
    return (veso_core_service*)getCoreDataGeneralServiceHost(directory);
}

dataxbar* getCSServiceAgentDataXBar(veso_csservice_agt* agent)
{
    if (agent == nullptr || agent->provider == nullptr)
        return nullptr;
    return (dataxbar*)getServiceProviderApplicantHost(agent->provider);
}

bool isCSServiceAgentRunning(veso_csservice_agt* agent)
{
    return agent != nullptr && runningOf(agent).load() == 1;
}

void* processCSServiceAgentIncomingInfo(void* argument)
{
    auto* agent = (veso_csservice_agt*)argument;
    dataxbar* xbar = getCSServiceAgentDataXBar(agent);
    if (xbar == nullptr || agent->flow == -1)
        return nullptr;
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    while (runningOf(agent).load() == 1) {
        std::memset(buffer, 0, sizeof(buffer));
        vesocompathtxrxarg in = {nullptr, buffer, (int)sizeof(buffer)};
        int flow = -1;
        int mode = 0;
        const int length = recvFromDataXBarAppDataTunnel(xbar, &agent->tunnel, &flow, &mode, &in);
        if (length <= 0 || flow != agent->flow)
            continue;
        proto_msg_txrxarg message;
        std::memset(&message, 0, sizeof(message));
        message.peer = in.peer;
        message.buffer = buffer;
        message.length = length;
        // -> translateProtocolAgent (CoreDataManager/protocol/VESOProtocolAgent.cpp): the tree's
        // command, its action, and the reply sent on this thread
        if (agent->root.translate != nullptr)
            agent->root.translate(&agent->root, &message, mode);
    }
    return nullptr;
}

void* processCSServiceAgentOutgoingInfo(void* argument)
{
    auto* agent = (veso_csservice_agt*)argument;
    dataxbar* xbar = getCSServiceAgentDataXBar(agent);
    if (xbar == nullptr || agent->flow == -1)
        return nullptr;
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER + kModeWord];
    while (runningOf(agent).load() == 1 && agent->buffered) {
        std::memset(buffer, 0, sizeof(buffer));
        vesocompathtxrxarg out = {nullptr, buffer, (int)sizeof(buffer)};
        int mode = 0;
        // -> recvFromCSServiceAgent (this file)
        if (agent->receive(agent, 1, &mode, &out) > 0)
            sendToDataXBar(xbar, agent->flow, mode, &out);
    }
    return nullptr;
}

int sendToCSServiceAgent(veso_csservice_agt* agent, int type, int mode, vesocompathtxrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && message != nullptr);
    if (type != 1 || mode > 5)
        return -1;
    VESO_REQUIRE(message->buffer != nullptr && message->length >= 1);
    if (!agent->buffered) {
        dataxbar* xbar = getCSServiceAgentDataXBar(agent);
        VESO_REQUIRE(xbar != nullptr);
        return sendToDataXBar(xbar, agent->flow, mode, message);
    }
    // The caller's buffer has room for the mode word in front of the message.
    std::memmove(message->buffer + kModeWord, message->buffer, (size_t)message->length);
    const int32_t word = mode;
    std::memcpy(message->buffer, &word, sizeof(word));
    message->length += kModeWord;
    return agent->tunnel.receive(&agent->tunnel, 1, message);
}

int recvFromCSServiceAgent(veso_csservice_agt* agent, int type, int* mode, vesocompathtxrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && mode != nullptr && message != nullptr);
    if (type != 1)
        return -1;
    VESO_REQUIRE(message->buffer != nullptr && message->length >= 1);
    if (agent->tunnel.send(&agent->tunnel, 1, message) < 0)
        return -1;
    VESO_REQUIRE(message->length >= kModeWord);
    int32_t word;
    std::memcpy(&word, message->buffer, sizeof(word));
    *mode = word;
    message->length -= kModeWord;
    std::memmove(message->buffer, message->buffer + kModeWord, (size_t)message->length);
    return message->length;
}
