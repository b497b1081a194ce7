// The application agent's component sub-protocols: one sub-agent under the
// agent's root per protocol of a component registered when the agent is
// made. A client's message of such a protocol goes to the component's own
// handler; a component without one, or none at all, ignores it.
#include "VESOCSAppServiceAgent.h"

#include "CSLog.h"
#include "VESOCoreServiceRegistration.h"

int initCSAppServiceAgentCompProtocolAgent(veso_protocol_agent* component, uint8_t id, void* context)
{
    VESO_REQUIRE(component != nullptr && id != VESO_PROTOCOL_NONE && context != nullptr);
    if (initCSAppServiceAgentSubProtocolAgent(component, id, context, translateCSAppServiceAgentCompProtocol) != 0)
        return -1;
    VESO_LOG(INFO) << "App Service Component Protocol [" << (char)id << "]  Agent initialized";
    return 0;
}

int addCSAppServiceAgentCompProtocolAgents(veso_protocol_agent* root, veso_csappservice_agt* agent)
{
    return addCSAppServiceAgentSubProtocols(root, agent, getCoreServiceAllComponentProtocols,
                                            initCSAppServiceAgentCompProtocolAgent);
}

int translateCSAppServiceAgentCompProtocol(veso_protocol_agent* component, proto_msg_txrxarg* message, int mode)
{
    VESO_REQUIRE(message != nullptr);
    VESO_REQUIRE(message->buffer != nullptr && message->length > 0 && component != nullptr);
    auto* agent = (veso_csappservice_agt*)component->context;
    veso_core_service* core = getCSAppServiceAgentCoreService(agent);
    VESO_REQUIRE(agent != nullptr && core != nullptr);
    veso_cs_comp* registered = getCoreServiceComponentByProtocol(core, component->id);
    if (registered == nullptr || registered->handler == nullptr)
        return 0;
    if (checkCSAppServiceAgentSubProtocolMessage(component, message, mode) != 0 ||
        actCSAppServiceAgentAddIncomingMessageAddr(agent, message) == -1)
        return -1;
    return answerCSAppServiceAgentSubProtocol(agent, message, registered->handler(registered, message));
}
