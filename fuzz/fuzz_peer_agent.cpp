// Fuzz target: a peer's message as a peer core-service agent receives it,
// through the agent's own tree (aggregate root, inter-service agent,
// application agent with the peer's actions) on a core service of its own,
// built once. The agent relays no patient, so every patient-bound command
// is checked and refused; the other commands reach a default action that
// only consumes the message, so no input opens a patient or a database.
// Byte 0 is the grouping mode; the rest is the message, in a block of
// exactly its size. Nothing is sent: the agent's send only counts.
#include "FuzzProtocol.h"
#include "VESOCSCoreServiceAgent.h"
#include "VESOCoreService.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESODataXBar.h"

#include <cstring>

namespace {

veso_core_service core;
dataxbar xbar;
veso_corepatdataservice_agt* agent = nullptr;
int sends = 0;

int countSend(veso_corepatdataservice_agt*, int, int, vesocompathtxrxarg*)
{
    sends++;
    return 0;
}

int consume(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    message->length = 0;
    return 0;
}

int buildAgent()
{
    cs_core_initarg arg{};
    arg.coreServiceId = 1 << 16;
    arg.host = &core;
    if (initVESOCoreService(&core, &arg) != 0)
        return -1;
    vesodataxbarinitarg x;
    std::memset(&x, 0, sizeof(x));
    x.id = 1 << 16;
    x.type = VESO_XBAR_TYPE_CORE_SERVER;
    x.ownAddress = 0x7F000001;
    if (initVESODataXBar(&xbar, &x) != 0 || setCoreServiceDataXBar(&core, &xbar) != 0 ||
        addCoreServiceXBarCoreServicePlugin(&core) != CS_CORE_SERVICE_ID ||
        startVESOCSXBarService(getCoreServiceDataGeneralService(&core), &xbar) != 0)
        return -1;
    veso_service_provider* provider = getCoreServiceXBarPluginServiceProvider(&core, CS_CORE_SERVICE_ID);
    cs_core_agent_key key = {0, 2 << 16, 0, VESO_NO_PATIENT};
    const int slot = addServiceProviderAgent(provider, &key);
    agent = static_cast<veso_corepatdataservice_agt*>(getServiceProviderAgent(provider, slot));
    if (agent == nullptr)
        return -1;
    agent->base.slot = slot;
    agent->base.serviceId = CS_CORE_SERVICE_ID;
    veso_corepatdataservice_agt_initarg init = {{provider, -1, 0, 0, 0, 0, 0}, 2 << 16, VESO_NO_PATIENT};
    if (initCSCoreServiceAgent(agent, &init) != 0)
        return -1;
    agent->send = countSend;
    veso_protocol_agent* application = getCorePDSAppProtocolAgent(agent);
    for (uint8_t sub : {VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_SUBPROTOCOL_EVENT}) {
        veso_protocol_agent* rows = getProtocolAgentSubProtocol(application, sub);
        for (int code = 0; rows != nullptr && code < 0x200; code++) {
            veso_protocol_command* row = getProtocolAgentCommand(rows, (int16_t)code);
            if (row != nullptr)
                row->defaultAction = consume;
        }
    }
    return 0;
}

} // namespace

VESO_FUZZ_PROTOCOL_TARGET(buildAgent, &agent->base.root)
