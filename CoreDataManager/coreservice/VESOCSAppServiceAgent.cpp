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

#include <cstring>

int initCSAppServiceAgent(veso_csappservice_agt* agent, veso_csservice_agt_initarg* arg)
{
    VESO_REQUIRE(agent != nullptr && arg != nullptr);
    initCSServiceAgent(&agent->base, arg);
    destroyVESOProtocolAgent(&agent->base.root);
    if (initCSAppServiceProtocolAgent(&agent->base.root, agent) != 0) {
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
    if (addVESOProtocolAgentSubProtocol(root, &application) != 0) {
        destroyVESOAppProtocolAgent(&application);
        destroyVESOProtocolAgent(root);
        return -1;
    }
    return 0;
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

int stopCSAppServiceAgent(veso_csappservice_agt* agent, void* argument)
{
    VESO_REQUIRE(agent != nullptr);
    return stopCSServiceAgent(&agent->base, argument);
}

int destroyCSAppServiceAgent(veso_csappservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    return destroyCSServiceAgent(&agent->base);
}

veso_core_service* getCSAppServiceAgentCoreService(veso_csappservice_agt* agent)
{
    return agent == nullptr ? nullptr : getCSServiceAgentCoreService(&agent->base);
}

int runCSAppServiceAgent(void*)
{
    return 0;
}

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
    vesocompathtxrxarg out = {message->peer, message->buffer, message->length};
    return agent->send(&agent->base, 1, mode, &out);
}

int sendToCSAppServiceAgent(veso_csservice_agt* agent, int type, int mode, vesocompathtxrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && agent->send != nullptr);
    return agent->send(agent, type, mode, message);
}

int recvFromCSAppServiceAgent(veso_csservice_agt* agent, int type, int* mode, vesocompathtxrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && agent->receive != nullptr);
    return agent->receive(agent, type, mode, message);
}
