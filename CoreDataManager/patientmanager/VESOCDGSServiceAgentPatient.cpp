// Ending one patient's data services on the agents of the directory's
// services: the client applications', the peer servers', the components'
// and every engine gateway's. The directory keeps only the providers; what
// an agent of each service holds for a patient is the core service's, so
// this lives above the core service, beside the chain actions that call it
// when a patient stops or its remote proxy goes.
#include "VESOCoreServiceChainActions.h"

#include "CSLog.h"
#include "VESOCSAppServiceAgent.h"
#include "VESOCSCompServiceAgent.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceGateway.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOIds.h"

namespace {

constexpr int kEveryService = -1;

int everyEngineGateway(veso_core_service* core, int patientId)
{
    vesorcarray* gateways = &core->gateways;
    int result = 0;
    for (int slot = 0; gateways->getSize != nullptr && slot < gateways->getSize(gateways); slot++) {
        auto* gateway = (veso_eng_gateway*)gateways->get(gateways, slot);
        if (gateway != nullptr)
            result |= delCoreServiceGatewayServiceAgentPatient(gateway, kEveryService, patientId);
    }
    return result;
}

// A provider that was never started has no agent table, so nothing of the
// patient's to end.
veso_service_provider* serving(veso_service_provider* provider)
{
    return provider != nullptr && provider->agents.acquire != nullptr ? provider : nullptr;
}

int everyAgent(veso_core_general_service* service, veso_core_service* core, int patientId)
{
    int result = 0;
    if (veso_service_provider* clients = serving(getCDGSXBarServiceProvider(service, CS_APP_SERVICE_ID)))
        result |= delCSAppServicePatient(clients, patientId);
    if (veso_service_provider* peers = serving(getCDGSXBarServiceProvider(service, CS_CORE_SERVICE_ID)))
        result |= delCSCoreServicePatient(peers, patientId);
    if (veso_service_provider* components = serving(getCDGSServiceProvider(service, VESO_CSCOMP_SERVICE_ID)))
        result |= delCSCompServicePatient(components, patientId);
    return result | everyEngineGateway(core, patientId);
}

int oneAgent(veso_core_general_service* service, veso_core_service* core, int handle, int patientId)
{
    void* agent = getCDGSServiceAgent(service, handle);
    VESO_REQUIRE(agent != nullptr);
    app_patdata_agt_idinfo key = {0, patientId, 0};
    switch (getVESOServiceHandleServiceID(handle)) {
    case CS_APP_SERVICE_ID: return delCSAppServiceAgentAppService((veso_csappservice_agt*)agent, &key);
    case VESO_CSCOMP_SERVICE_ID: return delCSCompServiceAgentCompService((veso_cscompservice_agt*)agent, &key);
    case CS_CORE_SERVICE_ID: return 0;
    default: break;
    }
    veso_eng_gateway* gateway = getCoreServiceGateway(core, handle);
    VESO_REQUIRE(gateway != nullptr);
    return delCoreServiceGatewayServiceAgentPatient(gateway, getVESOServiceHandleAgentSlot(handle), patientId);
}

} // namespace

int delCDGSServiceAgentPatient(veso_core_general_service* service, int handle, int patientId)
{
    veso_core_service* core = service == nullptr ? nullptr : (veso_core_service*)getCDGSCoreService(service);
    VESO_REQUIRE(core != nullptr && patientId >= 0 && patientId != VESO_NO_PATIENT);
    if (handle == kEveryService)
        return everyAgent(service, core, patientId) == 0 ? 0 : -1;
    VESO_REQUIRE(handle >= 0);
    return oneAgent(service, core, handle, patientId);
}
