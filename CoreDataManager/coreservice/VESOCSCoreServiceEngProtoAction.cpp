// The engine sub-protocols of a peer core-service agent: one sub-agent per
// protocol of the gateways registered when the agent is made. A peer's
// engine message that names a local agent goes to it, but only to one that
// follows the patient this flow relays; one that names none goes to the
// engine's gateway, and its reply back to the peer.
#include "VESOCSCoreServiceAgent.h"

#include "CSLog.h"
#include "VESOCSAppServiceAgent.h"
#include "VESOCSEngProtoAction.h"
#include "VESOCoreService.h"
#include "VESOInterServiceProtocol.h"

namespace {

// Whether the local agent of handle follows the relayed patient; a handle
// for all agents of a service (slot 0x7FFF) never does.
bool followsRelayedPatient(veso_core_general_service* directory, int handle, int patientId)
{
    if (patientId == VESO_NO_PATIENT || getVESOServiceHandleAgentSlot(handle) == VESO_SERVICE_ALL_AGENTS)
        return false;
    return getCDGSServiceAgentPDC(directory, handle, patientId) != nullptr;
}

} // namespace

int initCSCoreServiceAgentEngProtocolAgent(veso_protocol_agent* engine, uint8_t id, void* context)
{
    VESO_REQUIRE(engine != nullptr && id != VESO_PROTOCOL_NONE);
    return initCSAppServiceAgentSubProtocolAgent(engine, id, context, translateCSCoreServiceAgentEngProtocol);
}

int translateCSCoreServiceAgentEngProtocol(veso_protocol_agent* engine, proto_msg_txrxarg* message, int mode)
{
    VESO_REQUIRE(message != nullptr);
    VESO_REQUIRE(message->buffer != nullptr && message->length > 0 && engine != nullptr);
    if (checkCSAppServiceAgentSubProtocolMessage(engine, message, mode) != 0)
        return -1;
    auto* agent = static_cast<veso_corepatdataservice_agt*>(engine->context);
    veso_core_service* core = getCorePDSAgentCoreService(agent);
    VESO_REQUIRE(agent != nullptr && core != nullptr);
    if (actCSCoreServiceAgentCheckIncomingMessageAddr(agent, message) != 0)
        return -1;
    const int handle = checkXServiceProtocolMessageAddress(&message->address, VESO_XSERVICE_ROUTE_PEER);
    int result;
    if (handle != -1) {
        veso_core_general_service* directory = getCoreServiceDataGeneralService(core);
        const int patientId = getCorePDSAgentPatientReference(agent);
        if (!followsRelayedPatient(directory, handle, patientId)) {
            VESO_LOG(WARNING) << "Peer engine message for agent 0x" << std::hex << handle << std::dec
                              << " refused: it does not follow the patient this flow relays";
            message->length = 0;
            return -1;
        }
        result = headerToNetworkProtocolAgent(nullptr, message->buffer, message->length, mode) == -1
                     ? -1
                     : sendCDGSServiceAgentData(directory, handle, mode, message);
    } else {
        result = coreactEngineCommandToGateway(core, message, mode);
        if (result != -1 && message->length > 0)
            sendCSCoreServiceAgentData(agent, result, message);
    }
    message->length = 0;
    return result;
}
