// A service 2 agent placed in a slot of its provider as the opening of a
// relay leaves it before its flow is linked: initialised, no flow, not
// started; in service, so that a send or a decline reaches it. Shared by
// the core service's and the patient manager's tests.
#pragma once

#include "VESOCSServingAgent.h"
#include "VESOCorePatientDataService.h"
#include "VESOCoreServicePluginCoreService.h"

inline veso_corepatdataservice_agt* placeCoreAgent(veso_service_provider* provider, int owner, int patientId, int peer)
{
    cs_core_agent_key key = {0, owner, 0, patientId};
    const int slot = addServiceProviderAgent(provider, &key);
    auto* agent = static_cast<veso_corepatdataservice_agt*>(getServiceProviderAgent(provider, slot));
    if (agent == nullptr)
        return nullptr;
    agent->base.slot = slot;
    agent->base.serviceId = CS_CORE_SERVICE_ID;
    veso_corepatdataservice_agt_initarg arg = {{provider, -1, 0, 0, 0, 0, 0}, peer, patientId};
    if (initCorePatientDataServiceAgent(agent, &arg) != 0)
        return nullptr;
    serveCSAgent(provider, agent);
    return agent;
}
