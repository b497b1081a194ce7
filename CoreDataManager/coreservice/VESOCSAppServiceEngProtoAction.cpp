// The application agent's engine sub-protocols: one sub-agent under the
// agent's root per protocol of an engine gateway registered when the agent
// is made. A client's message of such a protocol is stamped with the
// agent's handle and handed, unchanged otherwise, to that engine's gateway.
#include "VESOCSAppServiceAgent.h"

#include "CSLog.h"
#include "VESOCSEngProtoAction.h"
#include "VESOCoreServiceRegistration.h"

#include <cstring>

namespace {

constexpr int kProtocolListStep = 16;

} // namespace

// Gatekeeper for the component and engine translators: returns 0 only when the header is complete,
// its first byte is this agent's id and its total matches the received length. The length test has
// to come first, because the later steps read header bytes from the buffer.
int checkCSAppServiceAgentSubProtocolMessage(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode)
{
    if (message->length < VESO_PROTOCOL_HEADER_SIZE)
        return -1;
    // Only an agent without a parent converts the header here. For one under a root the header
    // must already be in host order, or the total compared below would not match.
    if (agent->parent == nullptr && agent->headerToHost != nullptr &&
        agent->headerToHost(agent, message->buffer, message->length, mode) != 0)
        return -1;
    int32_t total;
    // Copied out bytewise because the field need not be aligned in the char buffer. The match is
    // exact: with a length of 40, a total of 36 or 44 is refused.
    std::memcpy(&total, message->buffer + VESO_PROTOCOL_HEADER_TOTAL, sizeof(total));
    return (uint8_t)message->buffer[0] == agent->id && total == message->length ? 0 : -1;
}

// A handler leaves its reply in the same message and returns the send mode, so a result of -1 or a
// length of 0 sends nothing and is returned as it is. After a send, the send's own result replaces
// the mode.
int answerCSAppServiceAgentSubProtocol(veso_csappservice_agt* agent, proto_msg_txrxarg* message, int result)
{
    if (result != -1 && message->length > 0)
        result = sendCSAppServiceAgentData(agent, result, message);
    // Cleared on both paths, so the caller finds no reply left to send.
    message->length = 0;
    return result;
}

int addCSAppServiceAgentSubProtocols(veso_protocol_agent* root, veso_csappservice_agt* agent,
                                     int (*collect)(veso_core_service*, varray*),
                                     int (*make)(veso_protocol_agent*, uint8_t, void*))
{
    VESO_REQUIRE(root != nullptr && agent != nullptr);
    veso_core_service* core = getCSAppServiceAgentCoreService(agent);
    VESO_REQUIRE(core != nullptr);
    varray protocols;
    if (initVESOArray(&protocols, kProtocolListStep, kProtocolListStep, sizeof(uint8_t)) != 0)
        return -1;
    // A -1 from collect skips the loop, and a -1 inside it ends the loop; sub-agents added before
    // that stay under the root.
    int result = collect(core, &protocols);
    for (int i = 0; result != -1 && i < protocols.getSize(&protocols); i++) {
        const uint8_t id = *(const uint8_t*)protocols.get(&protocols, i);
        if (id == VESO_PROTOCOL_NONE)
            continue;
        veso_protocol_agent sub{};
        result = make(&sub, id, agent);
        if (result == 0) {
            result = addVESOProtocolAgentSubProtocol(root, &sub);
            // Made but not accepted by the root, so it is released here before the local goes out
            // of scope.
            if (result != 0)
                destroyVESOProtocolAgent(&sub);
        }
        VESO_LOG(INFO) << "CSAppServiceAgent add sub-protocol " << (int)id;
    }
    deleteVESOArray(&protocols);
    return result;
}

int initCSAppServiceAgentSubProtocolAgent(veso_protocol_agent* agent, uint8_t id, void* context,
                                         veso_protoagt_translate_fn translate)
{
    veso_protoagt_initarg init = {id, 0, 0, context, 0};
    if (initVESOProtocolAgent(agent, &init) != 0)
        return -1;
    // Set after the init so that these values stand whatever the init stored.
    agent->capsulate = nullptr;
    agent->translate = translate;
    return 0;
}

int initCSAppServiceAgentEngProtocolAgent(veso_protocol_agent* engine, uint8_t id, void* context)
{
    VESO_REQUIRE(engine != nullptr && id != VESO_PROTOCOL_NONE);
    // The context must be the application agent, since the translator casts it back to that type.
    return initCSAppServiceAgentSubProtocolAgent(engine, id, context, translateCSAppServiceAgentEngProtocol);
}

int addCSAppServiceAgentEngProtocolAgents(veso_protocol_agent* root, veso_csappservice_agt* agent)
{
    return addCSAppServiceAgentSubProtocols(root, agent, getCoreServiceAllGatewayProtocols,
                                            initCSAppServiceAgentEngProtocolAgent);
}

int translateCSAppServiceAgentEngProtocol(veso_protocol_agent* engine, proto_msg_txrxarg* message, int mode)
{
    VESO_REQUIRE(message != nullptr);
    VESO_REQUIRE(message->buffer != nullptr && message->length > 0 && engine != nullptr);
    if (checkCSAppServiceAgentSubProtocolMessage(engine, message, mode) != 0)
        return -1;
    auto* agent = (veso_csappservice_agt*)engine->context;
    VESO_REQUIRE(agent != nullptr);
    veso_core_service* core = getCSAppServiceAgentCoreService(agent);
    VESO_REQUIRE(core != nullptr);
    // Stamped before the hand-over, so the gateway already sees this agent as the source.
    if (actCSAppServiceAgentAddIncomingMessageAddr(agent, message) == -1)
        return -1;
    return answerCSAppServiceAgentSubProtocol(agent, message, coreactEngineCommandToGateway(core, message, mode));
}
