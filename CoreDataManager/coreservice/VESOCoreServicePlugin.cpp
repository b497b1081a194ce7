// The cross-bar service plug-ins' rows, the plug-in of client applications
// and the provider callbacks shared by the core service's cross-bar services.
//
// Invariants: an agent slot holds an agent only while that agent runs or
// is about to be stopped; a require that cannot init, link or start its
// agent leaves no slot behind, so a flow never keeps the handle of an
// agent that does not run. A queued decline names the agent's flow, and an
// agent that serves another flow by the time the queue is drained is left
// alone. An agent serves from the end of its require until one decline or
// removal takes it out of service; only that one stops and destroys it, and
// a patient's removal scans only agents that serve.
#include "VESOCoreServicePlugin.h"

#include "CSLog.h"
#include "VESOCSCoreServiceAgent.h"
#include "VESOCSServingAgent.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESODataXBar.h"
#include "VESOIds.h"

#include "VESOThread.h"

#include <cstdio>
#include <cstring>

namespace {

const char kAppServiceName[] = "CS Application Service";

veso_core_general_service* directoryOf(veso_service_provider* provider)
{
    return (veso_core_general_service*)getServiceProviderHost(provider);
}

// The row behind a provider callback, after the checks both callbacks make:
// the provider's id and host, a row of that id with the callback, an
// applicant from the cross bar and a request for the row's service.
veso_cs_xbar_service_plugin* checkedRow(veso_service_provider* provider, veso_service_applicant* applicant,
                                        void* request, bool declining)
{
    if (provider == nullptr || applicant == nullptr || request == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    const int serviceId = getServiceProviderServiceID(provider);
    veso_core_general_service* directory = directoryOf(provider);
    veso_cs_xbar_service_plugin* row = serviceId < 0 ? nullptr : getCDGSXBarServicePlugin(directory, serviceId);
    if (directory == nullptr || row == nullptr || (declining ? row->decline == nullptr : row->require == nullptr)) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    const auto* asked = (const cs_xbar_service_request*)request;
    if (applicant->kind != 0 || asked->serviceId != row->serviceId)
        return nullptr;
    return row;
}

// Inits, links and starts the application agent of slot for flow and puts
// it in service; on failure undoes all of it but the slot and the flow,
// and gives -1.
int bringUpAppAgent(veso_service_provider* provider, int slot, dataxbar* xbar, int flow)
{
    auto* agent = (veso_csappservice_agt*)getServiceProviderAgent(provider, slot);
    if (agent == nullptr)
        return -1;
    agent->base.slot = slot;
    agent->base.serviceId = getServiceProviderServiceID(provider);
    veso_csservice_agt_initarg arg = {provider, flow, 0, 0, 0, 0, 0};
    if (initCSAppServiceAgent(agent, &arg) != 0)
        return -1;
    comeUpCSAgent(provider, agent);
    if (linkCSServiceAgentDataXBarFlow(&agent->base, xbar, flow) != 0 || startCSAppServiceAgent(agent, nullptr) != 0) {
        // Unbound first, so that the stop joins the threads but leaves the
        // flow to the caller.
        linkDataXBarFlowTerminal(xbar, flow, nullptr);
        stopCSAppServiceAgent(agent, nullptr);
        destroyCSAppServiceAgent(agent);
        return -1;
    }
    serveCSAgent(provider, agent);
    return 0;
}

} // namespace

const veso_cs_xbar_service_plugin cs_service_default_plugins[] = {
    {CS_APP_SERVICE_ID, {}, CS_APP_SERVICE_ID, xbarRequireCSAppService, xbarDeclineCSAppService,
     startVESOCSAppService, stopVESOCSAppService, 0, sendCSAppServicePluginData, getCSAppServicePluginPDC},
    {CS_CORE_SERVICE_ID, {}, CS_CORE_SERVICE_ID, xbarRequireCSCoreService, xbarDeclineCSCoreService,
     startVESOCSCoreService, stopVESOCSCoreService, 0, sendCSCoreServicePluginData, getCSCoreServicePluginPDC},
};
const int cs_service_default_plugin_count = (int)(sizeof(cs_service_default_plugins) / sizeof(cs_service_default_plugins[0]));

// A decline on the time thread may end the agent at any moment: the send
// holds it, and only an agent that serves is sent to.
// Lock order: the agent's send lock, then the cross bar's locks the send
// takes; the agent table's mutex is not held across the send.
int sendCSAppServicePluginData(veso_service_provider* provider, int slot, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(provider != nullptr);
    auto* agent = holdServingCSAgent<veso_csappservice_agt>(provider, slot);
    if (agent == nullptr)
        return -1;
    const int result = sendCSAppServiceAgentData(agent, mode, message);
    unlockFromRead(&agent->sends);
    return result;
}

int addCoreServiceXBarServicePlugin(veso_core_service* core, const veso_cs_xbar_service_plugin* row)
{
    VESO_REQUIRE(core != nullptr && row != nullptr);
    veso_cs_xbar_service_plugin copy = *row;
    return addCDGSXBarServicePlugin(&core->generalService, &copy);
}

int addCoreServiceXBarAppServicePlugin(veso_core_service* core)
{
    return addCoreServiceXBarServicePlugin(core, &cs_service_default_plugins[0]);
}

veso_cs_xbar_service_plugin* getCoreServiceXBarServicePlugin(veso_core_service* core, int serviceId)
{
    return getCDGSXBarServicePlugin(getCoreServiceDataGeneralService(core), serviceId);
}

veso_service_provider* getCoreServiceXBarPluginServiceProvider(veso_core_service* core, int serviceId)
{
    return getCDGSXBarServiceProvider(getCoreServiceDataGeneralService(core), serviceId);
}

void* getCoreServiceServiceAgent(veso_core_service* core, int handle)
{
    return getCDGSServiceAgent(getCoreServiceDataGeneralService(core), handle);
}

veso_service_provider* startVESOCSAppService(veso_core_general_service* service, veso_service_provider* provider,
                                             dataxbar* xbar)
{
    if (service == nullptr || xbar == nullptr || provider == nullptr)
        return nullptr;
    veso_service_provider_initarg arg;
    std::memset(&arg, 0, sizeof(arg));
    arg.serviceId = CS_APP_SERVICE_ID;
    arg.secondWord = -1;
    std::snprintf(arg.name, sizeof(arg.name), "%s", kAppServiceName);
    arg.maxAgents = CS_XBAR_SERVICE_AGENTS;
    arg.agentRecordSize = (int)sizeof(veso_csappservice_agt);
    arg.agentKeySize = -1;
    arg.host = service;
    arg.applicantHost = xbar;
    return registerCSXBarServiceProvider(provider, xbar, &arg);
}

veso_service_provider* registerCSXBarServiceProvider(veso_service_provider* provider, dataxbar* xbar,
                                                     veso_service_provider_initarg* arg)
{
    // Started again after a stop, the provider keeps its agents: only the
    // registration with the cross bar is renewed.
    const bool initialised = provider->agents.acquire != nullptr;
    if (!initialised && initServiceProvider(provider, arg) != 0)
        return nullptr;
    provider->require = xbarPluginRequireCoreService;
    provider->decline = xbarPluginDeclineCoreService;
    if (registerVESODataXBarService(xbar, arg->serviceId, provider) < 0)
        return nullptr;
    return provider;
}

int stopVESOCSAppService(veso_service_provider* provider, void*)
{
    dataxbar* xbar = provider == nullptr ? nullptr : (dataxbar*)getServiceProviderApplicantHost(provider);
    VESO_REQUIRE(xbar != nullptr);
    return unregisterVESODataXBarService(xbar, CS_APP_SERVICE_ID);
}

int xbarPluginRequireCoreService(veso_service_provider* provider, veso_service_applicant* applicant, void* request)
{
    veso_cs_xbar_service_plugin* row = checkedRow(provider, applicant, request, false);
    if (row == nullptr)
        return -1;
    const auto* asked = (const cs_xbar_service_request*)request;
    return row->require(provider, ((cs_xbar_service_applicant*)applicant)->xbar, asked->remoteXBarId, asked->flow);
}

int xbarPluginDeclineCoreService(veso_service_provider* provider, veso_service_applicant* applicant, void* request)
{
    if (checkedRow(provider, applicant, request, true) == nullptr)
        return -1;
    const auto* asked = (const cs_xbar_service_request*)request;
    const int result = xbarDeclineCoreService(provider, ((cs_xbar_service_applicant*)applicant)->xbar, asked->slot);
    return result == -1 ? -1 : asked->slot;
}

int xbarDeclineCoreService(veso_service_provider* provider, dataxbar*, int slot)
{
    auto* agent = (veso_csservice_agt*)getServiceProviderAgent(provider, slot);
    if (agent == nullptr)
        return 0;
    veso_core_general_service* directory = directoryOf(provider);
    VESO_REQUIRE(directory != nullptr);
    // Logged first, so that whoever sees the request queued finds its line.
    VESO_LOG(INFO) << "xbar Enque decline Core Service request !!! remove agent " << slot;
    return enqueCDGSXBarDeclineServiceRequest(directory, getServiceProviderServiceID(provider), slot, agent->flow);
}

int xbarRequireCSAppService(veso_service_provider* provider, dataxbar* xbar, int, int flow)
{
    const int slot = addServiceProviderAgent(provider, nullptr);
    if (slot < 0 || getServiceProviderAgent(provider, slot) == nullptr) {
        if (slot >= 0)
            removeServiceProviderAgent(provider, slot);
        VESO_WARN_INVALID();
        return -1;
    }
    if (bringUpAppAgent(provider, slot, xbar, flow) != 0) {
        removeServiceProviderAgent(provider, slot);
        return -1;
    }
    return slot;
}

int xbarDeclineCSAppService(veso_service_provider* provider, dataxbar*, int slot, int flow)
{
    auto* agent = takeServingCSAgent<veso_csappservice_agt>(provider, slot, flow);
    if (agent == nullptr)
        return 0;
    int result = stopCSAppServiceAgent(agent, nullptr);
    if (result != -1)
        result |= destroyCSAppServiceAgent(agent) | removeServiceProviderAgent(provider, slot);
    VESO_LOG(INFO) << "XBar decline Application Service request !!! remove agent " << slot;
    return result;
}

veso_csappservice_agt* getCSAppServiceAgent(veso_core_general_service* service, int, int handle)
{
    if (handle == -1)
        return nullptr;
    veso_service_provider* provider = getCDGSXBarServiceProvider(service, CS_APP_SERVICE_ID);
    return (veso_csappservice_agt*)getServiceProviderAgent(provider, getVESOServiceHandleAgentSlot(handle));
}

veso_csappservice_agt* addCSAppServiceAgent(veso_core_general_service* service, int remoteId, int* handle)
{
    veso_service_provider* provider = getCDGSXBarServiceProvider(service, CS_APP_SERVICE_ID);
    if (handle != nullptr && *handle != -1 && getVESOServiceHandleServiceID(*handle) == CS_APP_SERVICE_ID)
        if (veso_csappservice_agt* known = getCSAppServiceAgent(service, 0, *handle))
            return known;
    const int node = serverOfVESOId(remoteId);
    if (provider == nullptr || handle == nullptr || !isCSCoreServiceNeighbour(service, node, remoteId))
        return nullptr;
    const int slot = addServiceProviderAgent(provider, nullptr);
    if (slot < 0)
        return nullptr;
    auto* xbar = static_cast<dataxbar*>(getServiceProviderApplicantHost(provider));
    const int flow = openCSXBarServiceFlow(provider, node, CS_APP_SERVICE_ID);
    if (flow < 0 || bringUpAppAgent(provider, slot, xbar, flow) != 0) {
        if (flow >= 0)
            closeDataXBarFlow(xbar, flow);
        removeServiceProviderAgent(provider, slot);
        return nullptr;
    }
    *handle = makeVESOServiceHandle(CS_APP_SERVICE_ID, slot);
    return (veso_csappservice_agt*)getServiceProviderAgent(provider, slot);
}

int delCSAppServiceAgent(veso_core_general_service* service, int handle)
{
    VESO_REQUIRE(service != nullptr && handle != -1);
    if (getVESOServiceHandleServiceID(handle) != CS_APP_SERVICE_ID)
        return -1;
    const int slot = getVESOServiceHandleAgentSlot(handle);
    veso_service_provider* provider = getCDGSXBarServiceProvider(service, CS_APP_SERVICE_ID);
    auto* agent = takeServingCSAgent<veso_csappservice_agt>(provider, slot, -1);
    if (agent == nullptr)
        return 0;
    int result = stopCSAppServiceAgent(agent, nullptr);
    if (result != -1)
        result |= destroyCSAppServiceAgent(agent) | removeServiceProviderAgent(provider, slot);
    VESO_LOG(WARNING) << "Application Engine  decline  Application Service request !!! remove agent " << slot;
    return result;
}

// Only serving agents are scanned: one a decline has taken may be mid-way
// through its stop or destroy. Each agent found serving is held by its send
// lock, tried under the agent table's mutex as a send from another thread
// tries it, so that a decline waits for the removal to finish with it. The
// data services are ended after that mutex is released: their threads'
// last sends take the cross bar's flow table, which a flow-control thread
// holds while its require waits for the mutex.
// Lock order: an agent's send lock, then its data-service table.
int delCSAppServicePatient(veso_service_provider* provider, int patientId)
{
    VESO_REQUIRE(provider != nullptr && patientId >= 0 && patientId != VESO_NO_PATIENT);
    if (provider->agents.getSize == nullptr) // never started: no agents
        return 0;
    veso_csappservice_agt* held[CS_XBAR_SERVICE_AGENTS]; // the provider's table has no more slots
    int count = 0;
    lockVESOMutex(&provider->mutex);
    const int slots = provider->agents.getSize(&provider->agents);
    for (int slot = 0; slot < slots && count < CS_XBAR_SERVICE_AGENTS; slot++) {
        auto* agent = (veso_csappservice_agt*)getServiceProviderAgent(provider, slot);
        if (holdIfServingCSAgent(agent))
            held[count++] = agent;
    }
    unlockVESOMutex(&provider->mutex);
    app_patdata_agt_idinfo key = {0, patientId, 0};
    int result = 0;
    for (int i = 0; i < count; i++) {
        result |= delCSAppServiceAgentAppService(held[i], &key);
        unlockFromRead(&held[i]->sends);
    }
    return result;
}
