// The application service agent: its init over the base agent with the
// root that carries the application protocol, start, stop and destroy,
// the stamping of incoming messages and the send path to the client.
//
// The base init sets the root up as a plain transparent root; this init
// releases that set-up and builds the root again with the application
// agent as context and network byte order, so that the end state is the
// one root only.
#include "VESOCSAppServiceAgent.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOCoreServiceGateway.h"

#include "VESOThread.h"

#include <cstring>

// Each step that fails undoes the ones before it in reverse order, so a caller that gets -1 has
// nothing to destroy. The function pointers are set last, once nothing can fail any more.
int initCSAppServiceAgent(veso_csappservice_agt* agent, veso_csservice_agt_initarg* arg)
{
    VESO_REQUIRE(agent != nullptr && arg != nullptr);
    initCSServiceAgent(&agent->base, arg);
    destroyVESOProtocolAgent(&agent->base.root);
    if (initCSAppServiceProtocolAgent(&agent->base.root, agent) != 0) {
        destroyCSServiceAgent(&agent->base);
        return -1;
    }
    if (initCSAppServiceAgentPatientServices(agent) != 0) {
        destroyCSServiceAgent(&agent->base);
        return -1;
    }
    // The lock is made last, so no failure path here has to destroy it.
    if (initDataLock(&agent->sends) != 0) {
        destroyCSAppServiceAgentPatientServices(agent);
        destroyCSServiceAgent(&agent->base);
        return -1;
    }
    agent->run = runCSAppServiceAgent;
    agent->send = sendToCSAppServiceAgent;
    agent->receive = recvFromCSAppServiceAgent;
    return 0;
}

int initCSAppServiceProtocolAgent(veso_protocol_agent* root, veso_csappservice_agt* agent)
{
    VESO_REQUIRE(root != nullptr && agent != nullptr && getCSAppServiceAgentCoreService(agent) != nullptr);
    veso_protoagt_initarg arg = {VESO_PROTOCOL_NONE, CS_APP_ROOT_SUBPROTOCOLS, 0, agent, 1};
    if (initVESOProtocolAgent(root, &arg) != 0)
        return -1;
    veso_protocol_agent application;
    if (initVESOAppProtocolAgent(&application, agent) != 0) {
        destroyVESOProtocolAgent(root);
        return -1;
    }
    // Once added, the application agent belongs to the root, and destroying the root is enough on
    // later failures. Only when adding fails must the local one be destroyed separately.
    if (addVESOProtocolAgentSubProtocol(root, &application) != 0) {
        destroyVESOAppProtocolAgent(&application);
        destroyVESOProtocolAgent(root);
        return -1;
    }
    // The actions are set on the agent found through the root, not on the local variable, which
    // ends with this function.
    int result = initCSAppServiceAgentAppProtocolAgent(getProtocolAgentSubProtocol(root, VESO_APP_PROTOCOL_ID));
    const int engines = addCSAppServiceAgentEngProtocolAgents(root, agent);
    const int components = addCSAppServiceAgentCompProtocolAgents(root, agent);
    // Engines and components are both tried before any result is looked at; one failure among the
    // three drops the whole root.
    if (result == -1 || engines == -1 || components == -1) {
        destroyVESOProtocolAgent(root);
        return -1;
    }
    return components;
}

int initCSAppServiceAgentAppProtocolAgent(veso_protocol_agent* application)
{
    VESO_REQUIRE(application != nullptr);
    veso_protocol_agent* control = getProtocolAgentSubProtocol(application, VESO_APP_SUBPROTOCOL_CTRL);
    veso_protocol_agent* data = getProtocolAgentSubProtocol(application, VESO_APP_SUBPROTOCOL_DATA);
    veso_protocol_agent* event = getProtocolAgentSubProtocol(application, VESO_APP_SUBPROTOCOL_EVENT);
    int result = resetProtocolAgentCommandAction(control, actCSAppServiceAgentGetAppProtocolCommand);
    result |= resetProtocolAgentCommandAction(data, actCSAppServiceAgentGetAppProtocolCommand);
    // The overrides must come after the reset, which would otherwise put the generic wrapper back
    // over the patient-data commands.
    result |= setProtocolAgentCommandAction(data, CS_APP_DATA_OVERRIDES, csappservice_app_data_cmd_act);
    if (event == nullptr)
        return -1;
    // Events bypass the command rows entirely: this translate handles the whole sub-protocol.
    event->translate = translateCSAppServiceAgentAppEvtProtocol;
    return result == 0 ? 0 : -1;
}

// Actions such as coreactGetPatientList expect the core service as their context, while the
// protocol agent hands out this service agent; the wrapper swaps the two and sends whatever the
// action left in the message.
int actCSAppServiceAgentGetAppProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    auto* agent = (veso_csappservice_agt*)context;
    VESO_REQUIRE(row != nullptr && agent != nullptr && message != nullptr);
    veso_core_service* core = getCSAppServiceAgentCoreService(agent);
    VESO_REQUIRE(core != nullptr && row->defaultAction != nullptr);
    // Stamping comes first, so the action already finds this client's handle in the message
    // address.
    if (actCSAppServiceAgentAddIncomingMessageAddr(agent, message) == -1)
        return -1;
    // -> the command's core action, coreactGetPatientList (VESOCSAppProtoListAction.cpp) for a patient list
    int result = row->defaultAction(row, core, message);
    // A result other than -1 doubles as the send mode. With -1, or with a length of 0, nothing
    // goes to the client.
    if (result != -1 && message->length > 0)
        result = sendCSAppServiceAgentData(agent, result, message);
    // The reply has been sent by now, so the length is cleared to keep the caller from treating
    // the buffer as still holding one.
    message->length = 0;
    return result;
}

// Checks the client's event, replaces its header with a freshly built application header and hands
// it to the log engine's gateway.
int translateCSAppServiceAgentAppEvtProtocol(veso_protocol_agent* event, proto_msg_txrxarg* message, int mode)
{
    VESO_REQUIRE(message != nullptr);
    VESO_REQUIRE(message->buffer != nullptr && message->length > 0 && event != nullptr);
    if (checkCSAppServiceAgentSubProtocolMessage(event, message, mode) != 0)
        return -1;
    const int32_t total = message->length;
    int16_t command;
    // The command must be read before the move below, which overwrites the header with the
    // payload.
    std::memcpy(&command, message->buffer + VESO_PROTOCOL_HEADER_COMMAND, sizeof(command));
    const int payload = total - VESO_PROTOCOL_HEADER_SIZE;
    // Source and destination overlap in the same buffer, so memcpy would not do here.
    std::memmove(message->buffer, message->buffer + VESO_PROTOCOL_HEADER_SIZE, (size_t)payload);
    // The size goes in as the room in the buffer and comes back as the length of the message with
    // its new header.
    int size = VESO_PROTOCOL_MESSAGE_BUFFER;
    if (addAppProtocolHeader(event->id, command, message->buffer, payload, &size) == -1)
        return -1;
    message->length = size;
    auto* agent = (veso_csappservice_agt*)event->context;
    VESO_REQUIRE(agent != nullptr && getCSAppServiceAgentCoreService(agent) != nullptr);
    // A client's event goes on only to the log engine; without one it is
    // dropped. The client gets no reply either way.
    veso_eng_gateway* log = getCoreServiceLogEngineGateway(getCSAppServiceAgentCoreService(agent));
    // A server without a log engine is a normal case, so the event ends with 0 and not with an
    // error.
    if (log == nullptr) {
        message->length = 0;
        return 0;
    }
    if (actCSAppServiceAgentAddIncomingMessageAddr(agent, message) == -1)
        return -1;
    // A gateway that exists but has no send function is a failure, unlike the missing gateway
    // above.
    const int result = log->send == nullptr ? -1 : log->send(log, CS_GATEWAY_TO_ENGINE, mode, message);
    message->length = 0;
    return result;
}

int destroyCSAppServiceProtocolAgent(veso_protocol_agent* root)
{
    return destroyVESOProtocolAgent(root);
}

int startCSAppServiceAgent(veso_csappservice_agt* agent, void* argument)
{
    VESO_REQUIRE(agent != nullptr);
    return startCSServiceAgent(&agent->base, argument);
}

// The patient data services stop before the base agent they belong to. The base is stopped even if
// that fails, and the OR keeps a -1 from either step.
int stopCSAppServiceAgent(veso_csappservice_agt* agent, void* argument)
{
    VESO_REQUIRE(agent != nullptr);
    int result = stopCSAppServiceAgentPatientServices(agent);
    return result | stopCSServiceAgent(&agent->base, argument);
}

// Takes things down in the reverse order of the init: data services, lock, base. A failing step
// does not stop the later ones, and its -1 remains in the result.
int destroyCSAppServiceAgent(veso_csappservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    int result = destroyCSAppServiceAgentPatientServices(agent);
    result |= destroyDataLock(&agent->sends) == 0 ? 0 : -1;
    return result | destroyCSServiceAgent(&agent->base);
}

// Accepts null, so callers can test the agent and its core service with a single check on the
// result.
veso_core_service* getCSAppServiceAgentCoreService(veso_csappservice_agt* agent)
{
    return agent == nullptr ? nullptr : getCSServiceAgentCoreService(&agent->base);
}

int runCSAppServiceAgent(void*)
{
    return 0;
}

// The same handle fills both halves of the address. For handle 7 it becomes {7, -1, -1, 7, -1,
// -1}.
int actCSAppServiceAgentAddIncomingMessageAddr(veso_csappservice_agt* agent, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && message != nullptr && message->buffer != nullptr);
    const int handle = getCSServiceAgentServiceHandle(&agent->base);
    message->address = {handle, -1, -1, handle, -1, -1};
    return 0;
}

int sendCSAppServiceAgentData(veso_csappservice_agt* agent, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && message != nullptr && message->buffer != nullptr && agent->send != nullptr);
    if (message->length <= 0)
        return 0;
    // The send argument borrows the message's buffer and peer without copying, so both must stay
    // valid until send returns.
    vesocompathtxrxarg out = {message->peer, message->buffer, message->length};
    // -> sendToCSAppServiceAgent (this file)
    return agent->send(&agent->base, 1, mode, &out);
}

// The application agent's send only forwards to its base's, which is
// always sendToCSServiceAgent: called directly.
int sendToCSAppServiceAgent(veso_csservice_agt* agent, int type, int mode, vesocompathtxrxarg* message)
{
    VESO_REQUIRE(agent != nullptr);
    return sendToCSServiceAgent(agent, type, mode, message);
}

// The receive called here is the base agent's own pointer, not the one the init set in the
// application agent. Storing this function in the base's field would make it call itself without
// end.
int recvFromCSAppServiceAgent(veso_csservice_agt* agent, int type, int* mode, vesocompathtxrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && agent->receive != nullptr);
    return agent->receive(agent, type, mode, message);
}
