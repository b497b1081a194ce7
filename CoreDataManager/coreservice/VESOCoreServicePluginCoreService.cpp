// Service 2's provider, its require and decline, the removal of a
// patient's relays and the opening of a relay towards a neighbour.
//
// Invariants: a slot holds an agent only while that agent runs or is about
// to be stopped; a require or an opening that cannot init, link or start
// its agent leaves no slot and no flow behind. An agent serves from the end
// of its require or opening until one decline takes it out of service, and
// only that decline stops and destroys it, once no send is under way. Every teardown, a flow's end
// or a patient's, goes through the directory's decline queue, so agents
// are stopped and destroyed on its time thread only.
#include "VESOCoreServicePluginCoreService.h"

#include "CSLog.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCSServingAgent.h"
#include "VESOCoreServicePlugin.h"
#include "VESODataXBar.h"
#include "VESOIds.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

const char kCoreServiceName[] = "CS Core Service";

veso_corepatdataservice_agt* agentOf(veso_service_provider* provider, int slot)
{
    return static_cast<veso_corepatdataservice_agt*>(getServiceProviderAgent(provider, slot));
}

veso_core_service* coreOf(veso_service_provider* provider)
{
    auto* directory = static_cast<veso_core_general_service*>(getServiceProviderHost(provider));
    return static_cast<veso_core_service*>(getCDGSCoreService(directory));
}

// Inits, links and starts the agent of slot for flow and puts it in
// service; on failure undoes all of it but the slot and the flow, and
// gives -1.
int bringUp(veso_service_provider* provider, int slot, dataxbar* xbar, int flow, int peer, int patientId)
{
    veso_corepatdataservice_agt* agent = agentOf(provider, slot);
    if (agent == nullptr)
        return -1;
    agent->base.slot = slot;
    agent->base.serviceId = getServiceProviderServiceID(provider);
    veso_corepatdataservice_agt_initarg arg = {{provider, flow, 0, 0, 0, 0, 0}, peer, patientId};
    if (initCorePatientDataServiceAgent(agent, &arg) != 0)
        return -1;
    comeUpCSAgent(provider, agent);
    if (linkCSServiceAgentDataXBarFlow(&agent->base, xbar, flow) != 0 ||
        startCorePatientDataServiceAgent(agent, nullptr) != 0) {
        // Unbound first, so that the stop joins the threads but leaves the
        // flow to the caller.
        linkDataXBarFlowTerminal(xbar, flow, nullptr);
        stopCorePatientDataServiceAgent(agent, nullptr);
        destroyCorePatientDataServiceAgent(agent);
        return -1;
    }
    serveCSAgent(provider, agent);
    return 0;
}

} // namespace

int sortCSCoreServiceAgent(const void* key, const void* element)
{
    auto* a = static_cast<const cs_core_agent_key*>(key);
    auto* b = static_cast<const cs_core_agent_key*>(element);
    if (a->patientId != b->patientId)
        return a->patientId < b->patientId ? -1 : 1;
    return (a->owner > b->owner) - (a->owner < b->owner);
}

int addCoreServiceXBarCoreServicePlugin(veso_core_service* core)
{
    return addCoreServiceXBarServicePlugin(core, &cs_service_default_plugins[1]);
}

veso_service_provider* startVESOCSCoreService(veso_core_general_service* service, veso_service_provider* provider,
                                              dataxbar* xbar)
{
    if (service == nullptr || xbar == nullptr || provider == nullptr)
        return nullptr;
    veso_service_provider_initarg arg{};
    arg.serviceId = CS_CORE_SERVICE_ID;
    arg.secondWord = -1;
    std::snprintf(arg.name, sizeof(arg.name), "%s", kCoreServiceName);
    arg.maxAgents = CS_XBAR_SERVICE_AGENTS;
    arg.agentRecordSize = (int)sizeof(veso_corepatdataservice_agt);
    arg.agentKeySize = (int)sizeof(cs_core_agent_key);
    arg.agentCompare = sortCSCoreServiceAgent;
    arg.host = service;
    arg.applicantHost = xbar;
    return registerCSXBarServiceProvider(provider, xbar, &arg);
}

int stopVESOCSCoreService(veso_service_provider* provider, void*)
{
    dataxbar* xbar = provider == nullptr ? nullptr : (dataxbar*)getServiceProviderApplicantHost(provider);
    VESO_REQUIRE(xbar != nullptr);
    return unregisterVESODataXBarService(xbar, CS_CORE_SERVICE_ID);
}

int xbarRequireCSCoreService(veso_service_provider* provider, dataxbar* xbar, int remoteXBarId, int flow)
{
    const int slot = addServiceProviderAgent(provider, nullptr);
    if (slot < 0 || agentOf(provider, slot) == nullptr) {
        if (slot >= 0)
            removeServiceProviderAgent(provider, slot);
        VESO_WARN_INVALID();
        return -1;
    }
    if (bringUp(provider, slot, xbar, flow, remoteXBarId, VESO_NO_PATIENT) != 0) {
        removeServiceProviderAgent(provider, slot);
        return -1;
    }
    return slot;
}

int xbarDeclineCSCoreService(veso_service_provider* provider, dataxbar*, int slot, int flow)
{
    auto* agent = takeServingCSAgent<veso_corepatdataservice_agt>(provider, slot, flow);
    if (agent == nullptr)
        return 0;
    veso_core_service* core = coreOf(provider);
    const int patientId = getCorePDSAgentPatientReference(agent);
    const int32_t binding = std::atomic_ref<int32_t>(agent->proxyBinding).load(std::memory_order_relaxed);
    // The relay of a patient of the peer at the other end: the local proxy
    // it served goes with it, not a newer proxy of the same patient.
    const int server = serverOfVESOId(patientId);
    const bool proxy = patientId != VESO_NO_PATIENT && core != nullptr && server != getCoreServiceID(core) &&
                       server == agent->peerCoreServiceId;
    int result = stopCorePatientDataServiceAgent(agent, nullptr);
    if (result != -1) {
        result |= destroyCorePatientDataServiceAgent(agent) | removeServiceProviderAgent(provider, slot);
        const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
        if (result != -1 && proxy && ops != nullptr && ops->xL_stopRelayedPatient != nullptr)
            ops->xL_stopRelayedPatient(getCoreServiceDataManager(core), patientId, binding);
    }
    VESO_LOG(INFO) << "xbar decline Core Service request !!! remove agent " << slot << " ret " << result;
    return result;
}

int delCSCoreServicePatient(veso_service_provider* provider, int patientId)
{
    VESO_REQUIRE(provider != nullptr && patientId >= 0 && patientId != VESO_NO_PATIENT);
    auto* directory = static_cast<veso_core_general_service*>(getServiceProviderHost(provider));
    VESO_REQUIRE(directory != nullptr);
    int result = 0;
    // Only an agent that comes up or serves is read: one that is being
    // initialised on another thread is not yet for any patient, and its
    // binding to a proxy checks under the patient table's mutex that the
    // proxy is still there.
    // Lock order: the provider's table, then the decline queue's mutex.
    lockVESOMutex(&provider->mutex);
    for (int slot = 0; slot < CS_XBAR_SERVICE_AGENTS; slot++) {
        veso_corepatdataservice_agt* agent = agentOf(provider, slot);
        if (agent != nullptr && (agent->serving == 1 || agent->comingUp != 0) &&
            getCorePDSAgentPatientReference(agent) == patientId)
            result |= enqueCDGSXBarDeclineServiceRequest(directory, CS_CORE_SERVICE_ID, slot, agent->base.flow);
    }
    unlockVESOMutex(&provider->mutex);
    return result < 0 ? -1 : 0;
}

veso_corepatdataservice_agt* findCorePatientDataServiceAgent(veso_core_general_service* service, int owner,
                                                             int patientId)
{
    cs_core_agent_key key = {0, owner, 0, patientId};
    return static_cast<veso_corepatdataservice_agt*>(
        findServiceProviderAgent(getCDGSXBarServiceProvider(service, CS_CORE_SERVICE_ID), &key));
}

bool isCSCoreServiceNeighbour(veso_core_general_service* service, int xbarIdPart, int coreServiceId)
{
    auto* core = static_cast<veso_core_service*>(getCDGSCoreService(service));
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    return ops != nullptr && ops->findCoreServiceNeighbor != nullptr &&
           ops->findCoreServiceNeighbor(service, xbarIdPart, coreServiceId) == CS_NEIGHBOUR_CORE_SERVICE;
}

int openCSXBarServiceFlow(veso_service_provider* provider, int node, int serviceId)
{
    auto* xbar = static_cast<dataxbar*>(getServiceProviderApplicantHost(provider));
    int destination = node;
    xbar_flowopen_arg options = {0, 0, {0, 0}, serviceId};
    return xbar == nullptr ? -1 : openDataXBarFlow(xbar, &destination, &options);
}

veso_corepatdataservice_agt* addCorePatientDataServiceAgent(veso_core_general_service* service, int owner,
                                                            int patientId)
{
    veso_service_provider* provider = getCDGSXBarServiceProvider(service, CS_CORE_SERVICE_ID);
    auto* core = static_cast<veso_core_service*>(getCDGSCoreService(service));
    const int prefix = serverOfVESOId(patientId);
    if (provider == nullptr || core == nullptr || prefix == getCoreServiceID(core) || prefix != owner)
        return nullptr;
    if (!isCSCoreServiceNeighbour(service, prefix, prefix))
        return nullptr;
    if (veso_corepatdataservice_agt* known = findCorePatientDataServiceAgent(service, prefix, patientId))
        return known;
    cs_core_agent_key key = {0, prefix, 0, patientId};
    const int slot = addServiceProviderAgent(provider, &key);
    if (slot < 0)
        return nullptr;
    auto* xbar = static_cast<dataxbar*>(getServiceProviderApplicantHost(provider));
    const int flow = openCSXBarServiceFlow(provider, prefix, CS_CORE_SERVICE_ID);
    if (flow < 0 || bringUp(provider, slot, xbar, flow, prefix, patientId) != 0) {
        if (flow >= 0)
            closeDataXBarFlow(xbar, flow);
        removeServiceProviderAgent(provider, slot);
        return nullptr;
    }
    return agentOf(provider, slot);
}
