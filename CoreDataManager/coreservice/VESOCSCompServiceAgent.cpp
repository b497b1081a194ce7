// The component service's provider, its require and decline, the agent with
// its table of patient services, the default update callback and the sends
// into the component's tunnel.
//
// An agent's table is a fixed pool of 32 patient services held by value
// under the agent's recursive mutex; a removal holds it across locate,
// stop, destroy and release, so that a patient's service is never torn
// down twice. Each service runs its patient's cycle on its own thread from
// its addition to its removal; the update callback runs on that thread.
// An agent is built and taken out of service under the provider's table
// mutex, and only a serving agent is used from another thread, held by its
// users lock for reading. No thread is joined under the table mutex: a
// service's thread may look an agent up (the component's callback, an
// event sent to a handle of this service), which takes that mutex, so the
// decline of an agent takes it out of service under the mutex, waits for
// its users and stops it outside.
#include "VESOCSCompServiceAgent.h"

#include "CSLog.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreServiceRegistration.h"
#include "VESODataTunnel.h"
#include "VESOThread.h"

#include <cstdlib>
#include <cstring>

namespace {

veso_cscompservice_agt* agentOf(veso_service_provider* provider, int slot)
{
    return static_cast<veso_cscompservice_agt*>(getServiceProviderAgent(provider, slot));
}

// Takes the agent's users lock for reading if it serves; the caller holds
// the table's mutex. Only tried: the writer comes only after serving was
// cleared under that mutex, so while the agent serves the try succeeds.
bool holdIfServing(veso_cscompservice_agt* agent)
{
    return agent != nullptr && agent->serving == 1 && pthread_rwlock_tryrdlock(&agent->users) == 0;
}

// The serving agent of the slot with its users lock held for reading, or
// null; the caller lets it go with unlockFromRead.
veso_cscompservice_agt* holdAgent(veso_service_provider* provider, int slot)
{
    lockVESOMutex(&provider->mutex);
    veso_cscompservice_agt* agent = agentOf(provider, slot);
    const bool held = holdIfServing(agent);
    unlockVESOMutex(&provider->mutex);
    return held ? agent : nullptr;
}

// The serving agent of the slot taken out of service, once no user holds
// it any more; null when none serves there. Only the one decline that took
// it stops, destroys and removes it.
veso_cscompservice_agt* takeAgent(veso_service_provider* provider, int slot)
{
    lockVESOMutex(&provider->mutex);
    veso_cscompservice_agt* agent = agentOf(provider, slot);
    if (agent != nullptr && agent->serving == 1)
        agent->serving = 0;
    else
        agent = nullptr;
    unlockVESOMutex(&provider->mutex);
    if (agent != nullptr) {
        lockForWrite(&agent->users);
        unlockFromWrite(&agent->users);
    }
    return agent;
}

bool isComponent(const veso_service_applicant* applicant)
{
    return applicant->kind == VESO_APPLICANT_COMPONENT;
}

// What a component patient data service asks of its owning agent.
const veso_pdsagt_owner_ops kCompOwnerOps = {
    [](void* owner) -> void* { return getCSCompServiceAgentCoreService(static_cast<veso_cscompservice_agt*>(owner)); },
    [](void* owner) { return getCSCompServiceAgentServiceHandle(static_cast<veso_cscompservice_agt*>(owner)); },
};

// Initialises the provider record and registers it as service 22 with core.
int registerCompServiceProvider(veso_core_service* core, veso_service_provider* provider)
{
    veso_service_provider_initarg arg{};
    arg.serviceId = VESO_CSCOMP_SERVICE_ID;
    arg.secondWord = -1;
    arg.maxAgents = CS_COMP_SERVICE_AGENTS;
    arg.agentRecordSize = (int32_t)sizeof(veso_cscompservice_agt);
    arg.agentKeySize = -1;
    arg.host = getCoreServiceDataGeneralService(core);
    arg.applicantHost = core;
    if (initServiceProvider(provider, &arg) != 0)
        return -1;
    provider->require = requireCSCompService;
    provider->decline = declineCSCompService;
    if (registerVESOApplicationService(core, VESO_CSCOMP_SERVICE_ID, provider) != VESO_CSCOMP_SERVICE_ID) {
        destroyServiceProvider(provider, nullptr);
        return -1;
    }
    return 0;
}

// A new agent for the request's tunnel and callback: its slot, or -1. It
// is set up under the table's mutex and serves from the end of it, so that
// a patient's removal, which holds only serving agents, never meets one
// half built.
int requireNewAgent(veso_service_provider* provider, const veso_cscompservice_req* request)
{
    lockVESOMutex(&provider->mutex);
    const int slot = addServiceProviderAgent(provider, nullptr);
    veso_cscompservice_agt* agent = slot < 0 ? nullptr : agentOf(provider, slot);
    if (agent == nullptr) {
        if (slot >= 0)
            removeServiceProviderAgent(provider, slot);
        unlockVESOMutex(&provider->mutex);
        VESO_WARN_INVALID();
        return -1;
    }
    veso_cscompservice_agt_initarg arg = {provider, request->tunnel};
    if (initCSCompServiceAgent(agent, &arg) != 0) {
        // An agent without its table or lock cannot serve: give its slot back.
        removeServiceProviderAgent(provider, slot);
        unlockVESOMutex(&provider->mutex);
        VESO_WARN_INVALID();
        return -1;
    }
    agent->slot = slot;
    agent->serviceType = VESO_CSCOMP_SERVICE_ID;
    agent->update = request->update;
    agent->updateContext = request->updateContext;
    agent->serving = 1;
    unlockVESOMutex(&provider->mutex);
    VESO_LOG(INFO) << "Core Service General Agent get Component Service request !!! serid = " << provider->serviceId
                   << " assign agent " << slot;
    return slot;
}

// Adds the agent's service for a patient the data manager holds.
int addPatientOfManager(veso_cscompservice_agt* agent, int patientId)
{
    auto* core = static_cast<veso_core_service*>(agent->provider->applicantHost);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    VESO_REQUIRE(core != nullptr && ops != nullptr && manager != nullptr && ops->getCoreDataManagerCMPatient != nullptr &&
                 ops->getCoreManagerPatientOperations != nullptr);
    veso_coremanager_patient* patient = ops->getCoreDataManagerCMPatient(manager, patientId);
    VESO_REQUIRE(patient != nullptr);
    const veso_coremanager_patient_ops* patientOps = ops->getCoreManagerPatientOperations(manager);
    cmpatient_ident card{};
    VESO_REQUIRE(patientOps != nullptr && patientOps->getCoreManagerPatientIDCard(patient, &card) == 0);
    veso_compser_pdsagt_initarg init{};
    init.base.kind = VESO_PDSAGT_COMPONENT;
    init.base.patient_table_slot = card.slot;
    init.base.patient_id = card.patient_id;
    init.base.patient = patient;
    init.base.ops = patientOps;
    return addCSCompServiceAgentCompService(agent, &init);
}

// The request names its agent by id and handle: the id must be the
// handle's slot.
bool namesItsAgent(const veso_cscompservice_req* request)
{
    return request->agentId == (int16_t)(request->handle & 0xFFFF);
}

// What a require naming a serving agent does with it: 0 for no patient,
// the agent id when the patient is followed or has been added, else -1.
// Lock order: the agent's users lock (read), then the patient table's
// mutex (the look-up of the patient), then the agent's lock.
int requireOnHeldAgent(veso_cscompservice_agt* agent, const veso_cscompservice_req* request)
{
    if (request->patientId == VESO_NO_PATIENT)
        return 0;
    app_patdata_agt_idinfo key = {0, request->patientId, 0};
    if (getCSCompServiceAgentCompService(agent, &key) != nullptr)
        return request->agentId;
    return addPatientOfManager(agent, request->patientId) == -1 ? -1 : request->agentId;
}

// Stops and destroys every patient service of the table; under its lock.
int destroyAllServices(veso_cscompservice_agt* agent)
{
    int rc = 0;
    vsarray* keys = &agent->services.keys;
    lockVESOMutex(&agent->lock);
    for (int i = 0; i < keys->getSize(keys); i++) {
        auto* key = static_cast<const app_patdata_agt_idinfo*>(keys->getAtIndex(keys, i));
        auto* s = key == nullptr ? nullptr
                                 : static_cast<veso_patdataservice_agt*>(agent->services.get(&agent->services, key->id));
        if (s == nullptr)
            continue;
        rc |= stopCompPatientDataServiceAgent(s, nullptr);
        rc |= destroyCompPatientDataServiceAgent(s);
    }
    unlockVESOMutex(&agent->lock);
    return rc;
}

} // namespace

// ---- the provider ----

int addCoreServiceComponentService(veso_core_service* core)
{
    VESO_REQUIRE(core != nullptr && getCoreServiceDataGeneralService(core) != nullptr);
    auto* provider = static_cast<veso_service_provider*>(std::calloc(1, sizeof(veso_service_provider)));
    if (provider == nullptr || registerCompServiceProvider(core, provider) != 0) {
        std::free(provider);
        VESO_WARN_INVALID();
        return -1;
    }
    return 0;
}

veso_service_provider* startVESOCSCompService(veso_core_general_service* service, veso_service_provider* provider,
                                              void*)
{
    auto* core = static_cast<veso_core_service*>(getCDGSCoreService(service));
    if (core == nullptr)
        return nullptr;
    veso_service_provider* used = provider;
    if (used == nullptr)
        used = static_cast<veso_service_provider*>(std::calloc(1, sizeof(veso_service_provider)));
    if (used == nullptr || registerCompServiceProvider(core, used) != 0) {
        if (provider == nullptr)
            std::free(used);
        return nullptr;
    }
    return used;
}

int stopVESOCSCompService(veso_core_general_service* service, void*)
{
    // The provider is registered in the service registry, not as a cross-bar
    // plug-in: that is where it is looked up.
    auto* core = static_cast<veso_core_service*>(getCDGSCoreService(service));
    VESO_REQUIRE(core != nullptr && getCDGSServiceProvider(service, VESO_CSCOMP_SERVICE_ID) != nullptr);
    return unregisterVESOApplicationService(core, VESO_CSCOMP_SERVICE_ID);
}

int requireCSCompService(veso_service_provider* provider, veso_service_applicant* applicant, void* request)
{
    VESO_REQUIRE(provider != nullptr && applicant != nullptr && request != nullptr);
    if (!isComponent(applicant))
        return -1;
    auto* req = static_cast<veso_cscompservice_req*>(request);
    if (req->agentId == -1 || req->handle == -1)
        return requireNewAgent(provider, req);
    if (!namesItsAgent(req))
        return -1;
    veso_cscompservice_agt* agent = holdAgent(provider, req->agentId);
    VESO_REQUIRE(agent != nullptr);
    const int result = requireOnHeldAgent(agent, req);
    unlockFromRead(&agent->users);
    return result;
}

int declineCSCompService(veso_service_provider* provider, veso_service_applicant* applicant, void* request)
{
    VESO_REQUIRE(provider != nullptr && applicant != nullptr && request != nullptr);
    if (!isComponent(applicant))
        return -1;
    auto* req = static_cast<veso_cscompservice_req*>(request);
    VESO_REQUIRE(req->agentId != -1 && req->handle != -1);
    if (!namesItsAgent(req))
        return -1;
    if (req->patientId == VESO_NO_PATIENT) {
        // Out of service under the table's mutex, stopped and destroyed
        // outside it: the joins of its services' threads wait for callbacks
        // that may take that mutex.
        veso_cscompservice_agt* agent = takeAgent(provider, req->agentId);
        if (agent == nullptr)
            return -1;
        stopCSCompServiceAgent(agent, nullptr);
        destroyCSCompServiceAgent(agent);
        removeServiceProviderAgent(provider, req->agentId);
        VESO_LOG(INFO) << "Core Service Engine decline Component Service request !!! remove agent " << req->agentId;
        return 0;
    }
    veso_cscompservice_agt* agent = holdAgent(provider, req->agentId);
    if (agent == nullptr)
        return -1;
    int result = -1;
    if (provider->applicantHost == nullptr) {
        VESO_WARN_INVALID();
    } else {
        app_patdata_agt_idinfo key = {0, req->patientId, 0};
        result = delCSCompServiceAgentCompService(agent, &key);
    }
    unlockFromRead(&agent->users);
    return result;
}

int delCSCompServicePatient(veso_service_provider* provider, int patientId)
{
    VESO_REQUIRE(provider != nullptr && patientId >= 0 && patientId != VESO_NO_PATIENT);
    // The serving agents are held under the table's mutex, so that a
    // decline cannot destroy one between its look-up and its removal of
    // the patient, and the removals, which join threads, run outside it.
    veso_cscompservice_agt* held[CS_COMP_SERVICE_AGENTS]; // the provider's table has no more slots
    int count = 0;
    lockVESOMutex(&provider->mutex);
    for (int slot = 0; slot < CS_COMP_SERVICE_AGENTS; slot++) {
        veso_cscompservice_agt* agent = agentOf(provider, slot);
        if (holdIfServing(agent))
            held[count++] = agent;
    }
    unlockVESOMutex(&provider->mutex);
    int rc = 0;
    app_patdata_agt_idinfo key = {0, patientId, 0};
    for (int i = 0; i < count; i++) {
        rc |= delCSCompServiceAgentCompService(held[i], &key);
        unlockFromRead(&held[i]->users);
    }
    return rc;
}

// ---- the agent ----

int sortCompPatientDataServiceAgentIDInfoKey(const void* key, const void* element)
{
    int32_t a = static_cast<const app_patdata_agt_idinfo*>(key)->patient_id;
    int32_t b = static_cast<const app_patdata_agt_idinfo*>(element)->patient_id;
    return (a > b) - (a < b);
}

int initCSCompServiceAgent(veso_cscompservice_agt* agent, veso_cscompservice_agt_initarg* arg)
{
    VESO_REQUIRE(agent != nullptr && arg != nullptr);
    if (initVESOResourceArray(&agent->services, CS_COMP_PATIENT_SERVICES, 0, CS_COMP_PATIENT_SERVICES,
                              sizeof(app_patdata_agt_idinfo), sizeof(veso_patdataservice_agt),
                              sortCompPatientDataServiceAgentIDInfoKey) != 0)
        return -1;
    if (initVESORecursiveMutex(&agent->lock) != 0) {
        destroyVESOResourceArray(&agent->services);
        return -1;
    }
    if (initDataLock(&agent->users) != 0) {
        destroyVESOMutex(&agent->lock);
        destroyVESOResourceArray(&agent->services);
        return -1;
    }
    agent->services.setLock(&agent->services, &agent->lock);
    agent->serving = 0;
    agent->update = nullptr;
    agent->updateContext = nullptr;
    agent->tunnel = arg->tunnel;
    agent->provider = arg->provider;
    agent->send = sendToCSCompServiceAgent;
    agent->receive = recvFromCSCompServiceAgent;
    return 0;
}

int destroyCSCompServiceAgent(veso_cscompservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    int rc = destroyAllServices(agent);
    rc |= destroyVESOResourceArray(&agent->services);
    rc |= destroyVESOMutex(&agent->lock);
    rc |= destroyDataLock(&agent->users) == 0 ? 0 : -1;
    return rc;
}

int startCSCompServiceAgent(veso_cscompservice_agt* agent, void*)
{
    VESO_REQUIRE(agent != nullptr);
    return 0;
}

int stopCSCompServiceAgent(veso_cscompservice_agt* agent, void*)
{
    VESO_REQUIRE(agent != nullptr);
    return 0;
}

int addCSCompServiceAgentCompService(veso_cscompservice_agt* agent, veso_compser_pdsagt_initarg* init)
{
    VESO_REQUIRE(agent != nullptr && init != nullptr);
    app_patdata_agt_idinfo key = {0, init->base.patient_id, init->base.patient_table_slot};
    lockVESOMutex(&agent->lock);
    const int slot = agent->services.acquire(&agent->services, &key);
    if (slot < 0) {
        unlockVESOMutex(&agent->lock);
        return -1;
    }
    auto* s = static_cast<veso_patdataservice_agt*>(agent->services.get(&agent->services, slot));
    init->base.slot = slot;
    init->base.owner = agent;
    init->base.owner_ops = &kCompOwnerOps;
    bool ok = s != nullptr;
    if (ok) {
        std::memset(static_cast<void*>(s), 0, sizeof(*s));
        const bool bound = initCompPatientDataServiceAgent(s, &init->base) == 0;
        ok = bound;
        if (ok && init->protocolAgent != nullptr)
            ok = setCompPatientDataServiceAgentProtocol(s, init->protocolAgent) == 0;
        if (ok)
            ok = setCompPatientDataServiceAgentUpdateFunc(
                     s, init->update != nullptr ? init->update : csCompPatientDataServiceAgentDataUpdates) == 0;
        if (!ok && bound)
            destroyCompPatientDataServiceAgent(s);
    }
    if (!ok) {
        agent->services.release(&agent->services, slot);
        unlockVESOMutex(&agent->lock);
        return -1;
    }
    const int rc = startCompPatientDataServiceAgent(s, nullptr);
    unlockVESOMutex(&agent->lock);
    return rc;
}

int delCSCompServiceAgentCompService(veso_cscompservice_agt* agent, app_patdata_agt_idinfo* key)
{
    VESO_REQUIRE(agent != nullptr && key != nullptr);
    return removePatientDataServiceFromTable(&agent->services, &agent->lock, key);
}

// Without the agent's lock, as before: its callers hold it or the agent
// is not shared yet.
veso_patdataservice_agt* getCSCompServiceAgentCompService(veso_cscompservice_agt* agent, app_patdata_agt_idinfo* key)
{
    if (agent == nullptr)
        return nullptr;
    return findPatientDataServiceInTable(&agent->services, nullptr, key);
}

veso_core_service* getCSCompServiceAgentCoreService(veso_cscompservice_agt* agent)
{
    if (agent == nullptr || agent->provider == nullptr)
        return nullptr;
    return static_cast<veso_core_service*>(
        getCDGSCoreService(static_cast<veso_core_general_service*>(agent->provider->host)));
}

int getCSCompServiceAgentServiceHandle(veso_cscompservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    return makeVESOServiceHandle(agent->serviceType, agent->slot);
}

// ---- updates and sends ----

int csCompPatientDataServiceAgentDataUpdates(veso_patdataservice_agt* service, app_patdataservice_datacontroller* c)
{
    VESO_REQUIRE(service != nullptr && c != nullptr);
    auto* agent = static_cast<veso_cscompservice_agt*>(service->owner);
    VESO_REQUIRE(agent != nullptr);
    if (agent->update == nullptr)
        return 0;
    int rc = 0;
    if (c->updates.getSize(&c->updates) > 0)
        rc |= agent->update(agent->updateContext, service->patient_id, &c->updates);
    if (c->overrides.getSize(&c->overrides) > 0)
        rc |= agent->update(agent->updateContext, service->patient_id, &c->overrides);
    return rc;
}

int sendCSCompServiceAgentData(veso_cscompservice_agt* agent, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && agent->send != nullptr && message != nullptr && message->buffer != nullptr);
    if (message->length <= 0)
        return 0;
    vesocompathtxrxarg out = {message->peer, message->buffer, message->length};
    return agent->send(agent, 1, mode, &out);
}

int sendToCSCompServiceAgent(veso_cscompservice_agt* agent, int type, int, vesocompathtxrxarg* arg)
{
    VESO_REQUIRE(agent != nullptr && arg != nullptr && arg->buffer != nullptr && arg->length >= 1);
    if (type != 1)
        return -1;
    VESO_REQUIRE(agent->tunnel != nullptr && agent->tunnel->receive != nullptr);
    return agent->tunnel->receive(agent->tunnel, 1, arg);
}

int recvFromCSCompServiceAgent(veso_cscompservice_agt*, int, int*, vesocompathtxrxarg*)
{
    return -1;
}
