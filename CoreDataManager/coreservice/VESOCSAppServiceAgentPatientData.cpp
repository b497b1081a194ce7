// The application agent's patient data services: one per patient the
// client subscribes to or publishes into, held by value in a fixed table of
// 32 under the table's recursive mutex, each running its controller's cycle
// on one of the patient's runner threads, which up to 64 services share
// (VESOPatientDataServiceRunner.cpp), and sending the client its values,
// overrides and completed sample windows through this agent's update
// callback.
//
// A cycle's messages for the client are written to its connection in one
// call, as one write batch of the controller's thread.
//
// An update message of 10004 bytes holds 1247 rows (12 header bytes, three
// words, 8 bytes a row), so a longer list goes out as several messages.
#include "VESOCSAppServiceAgent.h"

#include "CSLog.h"
#include "VESOAppDataMessages.h"
#include "VESOApplicationProtocol.h"
#include "VESOCSPatientUpdateParts.h"
#include "VESOPhy.h"

#include <cstring>

namespace {

constexpr int kMessage = 10004;
constexpr int kUpdateRowsPerMessage = csUpdateRowsPerMessage(VESO_APP_HEADER_SIZE);
static_assert(kUpdateRowsPerMessage == 1247);

int comparePatient(const void* key, const void* element)
{
    int32_t a = static_cast<const app_patdata_agt_idinfo*>(key)->patient_id;
    int32_t b = static_cast<const app_patdata_agt_idinfo*>(element)->patient_id;
    return (a > b) - (a < b);
}

// Calls fn on every data service of the table, under its mutex.
template <typename Fn>
void forEachService(veso_csappservice_agt* agent, Fn fn)
{
    vesorcarray* table = &agent->services;
    lockVESOMutex(&agent->services_lock);
    vsarray* keys = &table->keys;
    for (int i = 0; i < keys->getSize(keys); i++) {
        auto* key = static_cast<const app_patdata_agt_idinfo*>(keys->getAtIndex(keys, i));
        auto* s = key == nullptr ? nullptr : static_cast<veso_patdataservice_agt*>(table->get(table, key->id));
        if (s != nullptr)
            fn(s);
    }
    unlockVESOMutex(&agent->services_lock);
}

int sendToClient(void* owner, int mode, char* buffer, int size)
{
    auto* agent = static_cast<veso_csappservice_agt*>(owner);
    vesocompathtxrxarg out = {nullptr, buffer, size};
    // -> sendToCSAppServiceAgent (VESOCSAppServiceAgent.cpp)
    return agent->send(&agent->base, 1, mode, &out) < 0 ? -1 : 0;
}

// Builds one message with build(mode, buffer, size) and sends it to the
// client; -1 when either fails. The buffer is not cleared: the
// builders write every byte of the messages they make.
template <typename Build>
int sendBuilt(veso_csappservice_agt* owner, Build build)
{
    char buffer[kMessage];
    int mode = -1;
    int size = kMessage;
    if (build(&mode, buffer, &size) == -1)
        return -1;
    return sendToClient(owner, mode, buffer, size);
}

int sendUpdates(veso_csappservice_agt* owner, veso_protocol_agent* app, int patientId, int kind, varray* list)
{
    return sendCSPatientUpdateParts(app, patientId, kind, list, kUpdateRowsPerMessage, sendToClient, owner);
}

// The thread's write batch, open for the life of the scope: it is written
// out on every way out of the cycle, since a frame left in it would hold up
// the client's connection.
struct CycleWriteBatch {
    CycleWriteBatch() { beginVESOPhyWriteBatch(); }
    ~CycleWriteBatch() { endVESOPhyWriteBatch(); }
    CycleWriteBatch(const CycleWriteBatch&) = delete;
    CycleWriteBatch& operator=(const CycleWriteBatch&) = delete;
};

// What a data service asks of its owning application agent.
const veso_pdsagt_owner_ops kAppOwnerOps = {
    [](void* owner) -> void* { return getCSAppServiceAgentCoreService(static_cast<veso_csappservice_agt*>(owner)); },
    [](void* owner) { return getCSServiceAgentServiceHandle(&static_cast<veso_csappservice_agt*>(owner)->base); },
};

} // namespace

int initCSAppServiceAgentPatientServices(veso_csappservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    if (initVESOResourceArray(&agent->services, CS_APP_PATIENT_SERVICES, 0, CS_APP_PATIENT_SERVICES,
                              sizeof(app_patdata_agt_idinfo), sizeof(veso_patdataservice_agt), comparePatient) != 0)
        return -1;
    if (initVESORecursiveMutex(&agent->services_lock) != 0) {
        destroyVESOResourceArray(&agent->services);
        return -1;
    }
    agent->services.setLock(&agent->services, &agent->services_lock);
    return 0;
}

int stopCSAppServiceAgentPatientServices(veso_csappservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    int rc = 0;
    forEachService(agent, [&](veso_patdataservice_agt* s) { rc |= stopAppPatientDataServiceAgent(s, nullptr); });
    return rc;
}

int destroyCSAppServiceAgentPatientServices(veso_csappservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    int rc = 0;
    forEachService(agent, [&](veso_patdataservice_agt* s) {
        rc |= stopAppPatientDataServiceAgent(s, nullptr);
        rc |= destroyAppPatientDataServiceAgent(s);
    });
    rc |= destroyVESOResourceArray(&agent->services);
    rc |= destroyVESOMutex(&agent->services_lock);
    return rc;
}

int addCSAppServiceAgentAppService(veso_csappservice_agt* agent, veso_pdsagt_initarg* init)
{
    VESO_REQUIRE(agent != nullptr && init != nullptr);
    app_patdata_agt_idinfo key = {0, init->patient_id, init->patient_table_slot};
    lockVESOMutex(&agent->services_lock);
    int slot = agent->services.acquire(&agent->services, &key);
    if (slot < 0) {
        unlockVESOMutex(&agent->services_lock);
        return -1;
    }
    auto* s = static_cast<veso_patdataservice_agt*>(agent->services.get(&agent->services, slot));
    init->slot = slot;
    if (init->owner_ops == nullptr)
        init->owner_ops = &kAppOwnerOps;
    bool ok = s != nullptr;
    if (ok) {
        std::memset(static_cast<void*>(s), 0, sizeof(*s));
        bool bound = initAppPatientDataServiceAgent(s, init) == 0;
        ok = bound;
        ok = setAppPatientDataServiceAgentProtocol(s, &agent->base.root) == 0 && ok;
        ok = setAppPatientDataServiceAgentUpdateFunc(s, csAppPatientDataServiceAgentDataUpdates) == 0 && ok;
        if (!ok && bound)
            destroyAppPatientDataServiceAgent(s);
    }
    if (!ok) {
        agent->services.release(&agent->services, slot);
        unlockVESOMutex(&agent->services_lock);
        return -1;
    }
    int rc = startAppPatientDataServiceAgent(s, nullptr);
    unlockVESOMutex(&agent->services_lock);
    return rc;
}

veso_patdataservice_agt* getCSAppServiceAgentAppService(veso_csappservice_agt* agent, app_patdata_agt_idinfo* key)
{
    if (agent == nullptr)
        return nullptr;
    return findPatientDataServiceInTable(&agent->services, &agent->services_lock, key);
}

int delCSAppServiceAgentAppService(veso_csappservice_agt* agent, app_patdata_agt_idinfo* key)
{
    VESO_REQUIRE(agent != nullptr && key != nullptr);
    return removePatientDataServiceFromTable(&agent->services, &agent->services_lock, key);
}

int csAppPatientDataServiceAgentDataUpdates(veso_patdataservice_agt* service, app_patdataservice_datacontroller* c)
{
    VESO_REQUIRE(service != nullptr && c != nullptr);
    auto* owner = static_cast<veso_csappservice_agt*>(service->owner);
    VESO_REQUIRE(owner != nullptr && owner->send != nullptr);
    veso_protocol_agent* app = getProtocolAgentSubProtocol(&owner->base.root, VESO_APP_PROTOCOL_ID);
    int patientId = service->patient_id;
    const CycleWriteBatch batch;
    int rc = 0;
    if (c->updates.getSize(&c->updates) > 0)
        rc = sendUpdates(owner, app, patientId, 0, &c->updates);
    if (c->overrides.getSize(&c->overrides) > 0)
        rc = sendUpdates(owner, app, patientId, 2, &c->overrides);
    if (c->blocks.getSize(&c->blocks) > 0) {
        app_bufvar_pat_arg arg = {patientId, &c->blocks};
        rc = sendBuilt(owner, [&](int* mode, char* b, int* size) {
            return m_g_bufvars_patient(app, mode, &arg, b, size);
        });
        if (rc == -1)
            return -1;
    }
    return rc;
}

// Called under the patient's read lock, which keeps the service's
// controller from its patient's removal; the agent is looked at only while
// it serves, under the agent table's mutex, so that a decline cannot be
// ending it meanwhile.
// Lock order: the provider's agent table, then the agent's data-service table.
void* getCSAppServicePluginPDC(veso_service_provider* provider, int slot, int patientId)
{
    if (provider == nullptr || provider->agents.get == nullptr)
        return nullptr;
    app_patdata_agt_idinfo key = {0, patientId, 0};
    lockVESOMutex(&provider->mutex);
    auto* agent = static_cast<veso_csappservice_agt*>(getServiceProviderAgent(provider, slot));
    veso_patdataservice_agt* s =
        agent == nullptr || agent->serving == 0 ? nullptr : getCSAppServiceAgentAppService(agent, &key);
    unlockVESOMutex(&provider->mutex);
    return s == nullptr ? nullptr : getAppPatientDataServiceAgentPDC(s);
}
