// A gateway's patient data: the value store through which an engine follows
// the patients it works on, and the gateway's service provider, whose
// require and decline give an engine a patient-data service per patient.
// Each tick the service's update callback copies the published values into
// the patient's entry and reports every change through the engine's change
// callback.
//
// Locks: the store's services mutex is held by require (from its look-up
// of the patient on), by the stop of a patient's services and by decline,
// to their end, so that a client's stop and an engine's decline or late
// require never overlap; a service's own thread never takes it. Under it,
// the store's recursive mutex guards the table and is held around the
// creation and deletion of an entry; an entry's read-write lock is held for
// writing while its arrays lengthen and for reading while an element is
// replaced. Lock order: the patient manager's patient-table mutex (a
// proxy's drop holds it while it stops the proxy's services, so a require
// looks its patient up before it takes services), then services, then the
// table, then an entry. Elements are 32-bit atomics in storage that never
// moves, so an engine may read them without any lock. Decline stops (joins)
// the patient's service before its entry goes, so the update callback never
// touches a deleted entry.
#include "VESOCoreServiceGateway.h"

#include "CSLog.h"
#include "VESOCSAppServiceAgent.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOIds.h"
#include "VESOThread.h"

#include <atomic>
#include <cstring>

namespace {

bool validPatient(int patientId)
{
    return patientId >= 0 && patientId != CS_GATEWAY_SELF_PATIENT;
}

int32_t loadReset(gateway_patdata* entry)
{
    return std::atomic_ref<int32_t>(entry->reset).load(std::memory_order_relaxed);
}

void storeReset(gateway_patdata* entry, int32_t value)
{
    std::atomic_ref<int32_t>(entry->reset).store(value, std::memory_order_relaxed);
}

gateway_patdata* findEntry(gateway_patdata_arr* store, int patientId)
{
    gateway_patdata_idinfo key = {0, patientId};
    lockVESOMutex(&store->mutex);
    const int slot = store->table.locate(&store->table, &key);
    auto* entry = slot < 0 ? nullptr : (gateway_patdata*)store->table.get(&store->table, slot);
    unlockVESOMutex(&store->mutex);
    return entry;
}

// Frees what an entry holds and marks it deleted.
int clearEntry(gateway_patdata* entry)
{
    storeReset(entry, 1);
    entry->slot = -1;
    entry->patient_id = CS_GATEWAY_SELF_PATIENT;
    entry->callback = nullptr;
    entry->owner = nullptr;
    int result = 0;
    if (entry->built != 0) {
        result |= deleteVESOArray(&entry->values);
        result |= deleteVESOArray(&entry->states);
        result |= destroyDataLock(&entry->lock);
        entry->built = 0;
    }
    return result == 0 ? 0 : -1;
}

// Room for every index from the start, so the elements never move.
int buildEntry(gateway_patdata* entry)
{
    if (initDataLock(&entry->lock) != 0)
        return -1;
    if (initVESOArray(&entry->values, CS_GATEWAY_VALUE_INDICES, 0, sizeof(float)) != 0) {
        destroyDataLock(&entry->lock);
        return -1;
    }
    if (initVESOArray(&entry->states, CS_GATEWAY_VALUE_INDICES, 0, sizeof(int32_t)) != 0) {
        deleteVESOArray(&entry->values);
        destroyDataLock(&entry->lock);
        return -1;
    }
    entry->built = 1;
    return 0;
}

// Replaces one element, with the read lock held, and says whether it
// changed: 1 for a new state or a new value (old is then the value it
// had), 0 for neither, -1 when the arrays do not reach the index.
int exchangeValue(gateway_patdata* entry, int index, float value, int32_t state, float* old)
{
    auto* v = (float*)entry->values.get(&entry->values, index);
    auto* s = (int32_t*)entry->states.get(&entry->states, index);
    if (v == nullptr || s == nullptr)
        return -1;
    *old = std::atomic_ref<float>(*v).exchange(value, std::memory_order_relaxed);
    const int32_t oldState = std::atomic_ref<int32_t>(*s).exchange(state, std::memory_order_relaxed);
    return oldState != state || value != *old ? 1 : 0;
}

// Replaces one element under the read lock and reports a change to the
// callback, with the lock let go.
int replaceValue(gateway_patdata* entry, int index, float value, int32_t state)
{
    float old = 0.0f;
    lockForRead(&entry->lock);
    const int changed = exchangeValue(entry, index, value, state, &old);
    unlockFromRead(&entry->lock);
    if (changed == 1 && entry->callback != nullptr)
        entry->callback(entry->owner, entry->patient_id, index, old, value);
    return changed < 0 ? -1 : 0;
}

// Each row as replaceValue replaces it, but the read lock is held from one
// row to the next and let go only around a change's callback, which so
// still finds the rows after its own not yet replaced.
int applyRows(gateway_patdata* entry, varray* rows, int32_t state)
{
    const int n = rows->getSize(rows);
    const auto* row = static_cast<const patdata_update_row*>(rows->getAll(rows));
    if (n <= 0 || row == nullptr)
        return 0;
    if (rows->getElementSize(rows) != (int)sizeof(patdata_update_row)) {
        VESO_WARN_INVALID();
        return -1;
    }
    int result = 0;
    bool held = false;
    for (int i = 0; i < n; i++, row++) {
        if ((uint32_t)row->id >= (uint32_t)CS_GATEWAY_VALUE_INDICES) {
            VESO_WARN_INVALID();
            result = -1;
            continue;
        }
        if (entry->built == 0)
            continue;
        if (!held)
            lockForRead(&entry->lock);
        held = true;
        float old = 0.0f;
        const int changed = exchangeValue(entry, row->id, row->value, state, &old);
        if (changed < 0)
            result = -1;
        if (changed == 1 && entry->callback != nullptr) {
            unlockFromRead(&entry->lock);
            held = false;
            entry->callback(entry->owner, entry->patient_id, row->id, old, row->value);
        }
    }
    if (held)
        unlockFromRead(&entry->lock);
    return result;
}

veso_eng_gateway* providerGateway(veso_service_provider* provider)
{
    return (veso_eng_gateway*)getServiceProviderHost(provider);
}

int agentSlotOf(veso_service_provider* provider, int patientId)
{
    app_patdata_agt_idinfo key = {0, patientId, 0};
    vesorcarray* agents = &provider->agents;
    if (agents->acquire == nullptr)
        return -1;
    agents->lock(agents);
    const int slot = agents->locate(agents, &key);
    agents->unlock(agents);
    return slot;
}

const veso_pdsagt_owner_ops kGatewayOwnerOps = {
    [](void* owner) -> void* { return ((veso_eng_gateway*)owner)->core; },
    [](void* owner) { return ((veso_eng_gateway*)owner)->gpHandle; },
};

// A stopped patient is about to be freed: its stop has ended (or will end)
// the services it had, so no new one may start on it.
bool patientStopped(const veso_coredatamanager_ops* ops, veso_coredatamanager* manager,
                    veso_coremanager_patient* patient)
{
    const veso_coremanager_patient_ops* patientOps =
        ops->getCoreManagerPatientOperations == nullptr ? nullptr : ops->getCoreManagerPatientOperations(manager);
    return patientOps != nullptr && patientOps->getCoreManagerPatientState != nullptr &&
           patientOps->getCoreManagerPatientState(patient) == VESO_CMPATIENT_STATE_STOPPED;
}

// Runs one of the services' changes under the store's services mutex.
template <typename F> int underServicesLock(veso_eng_gateway* gateway, F change)
{
    lockVESOMutex(&gateway->patients.services);
    const int result = change();
    unlockVESOMutex(&gateway->patients.services);
    return result;
}

// The patient's service: made, bound to the gateway and started; -1 when
// it cannot be set up.
int startPatientService(veso_eng_gateway* gateway, veso_patdataservice_agt* service, int slot, int patientId,
                        veso_coremanager_patient* patient, const veso_coredatamanager_ops* ops)
{
    veso_coredatamanager* manager = getCoreServiceDataManager(gateway->core);
    const veso_coremanager_patient_ops* patientOps =
        ops->getCoreManagerPatientOperations == nullptr ? nullptr : ops->getCoreManagerPatientOperations(manager);
    cmpatient_ident card{};
    if (patientOps == nullptr || patientOps->getCoreManagerPatientIDCard(patient, &card) != 0)
        return -1;
    veso_pdsagt_initarg init{};
    init.core_service_id = getCoreServiceID(gateway->core);
    init.slot = slot;
    init.kind = gateway->serviceKind;
    init.patient_table_slot = card.slot;
    init.patient_id = patientId;
    init.patient = patient;
    init.owner = gateway;
    init.owner_ops = &kGatewayOwnerOps;
    init.ops = patientOps;
    std::memset((void*)service, 0, sizeof(*service));
    if (initAppPatientDataServiceAgent(service, &init) != 0)
        return -1;
    setAppPatientDataServiceAgentProtocol(service, &gateway->root);
    setAppPatientDataServiceAgentUpdateFunc(service, engAppPatientDataServiceAgentDataUpdates);
    if (startAppPatientDataServiceAgent(service, nullptr) != 0) {
        destroyAppPatientDataServiceAgent(service);
        return -1;
    }
    return 0;
}

// The patient's service for an engine, under the services mutex: the slot
// the engine already holds, or a new entry and a started service; -1 when
// either cannot be made, with nothing left behind.
int requireLocked(veso_service_provider* provider, veso_eng_gateway* gateway, veso_gateway_service_req* req,
                  veso_coremanager_patient* patient, const veso_coredatamanager_ops* ops)
{
    const int existing = agentSlotOf(provider, req->patientId);
    if (existing >= 0)
        return existing;
    if (findEntry(&gateway->patients, req->patientId) != nullptr) {
        VESO_LOG(WARNING) << "PANIC: It should NOT happen";
        return -1;
    }
    if (addCoreServiceGatewayPatient(gateway, req->patientId, req->capacity, req->callback) != 0)
        return -1;
    gateway_patdata* entry = findEntry(&gateway->patients, req->patientId);
    VESO_REQUIRE(entry != nullptr);
    if (req->values != nullptr)
        *req->values = &entry->values;
    app_patdata_agt_idinfo key = {0, req->patientId, 0};
    const int slot = addServiceProviderAgent(provider, &key);
    auto* service = slot < 0 ? nullptr : (veso_patdataservice_agt*)getServiceProviderAgent(provider, slot);
    if (service == nullptr) {
        VESO_WARN_INVALID();
        if (slot >= 0)
            removeServiceProviderAgent(provider, slot);
        delCoreServiceGatewayPatient(gateway, req->patientId);
        return -1;
    }
    // An engine must not hold a slot whose service never runs: undo both.
    if (startPatientService(gateway, service, slot, req->patientId, patient, ops) != 0) {
        removeServiceProviderAgent(provider, slot);
        delCoreServiceGatewayPatient(gateway, req->patientId);
        if (req->values != nullptr)
            *req->values = nullptr;
        return -1;
    }
    return slot;
}

} // namespace

int sortGatewayPatientDataIDInfo(const void* a, const void* b)
{
    const int32_t x = ((const gateway_patdata_idinfo*)a)->patient_id;
    const int32_t y = ((const gateway_patdata_idinfo*)b)->patient_id;
    return (x > y) - (x < y);
}

int sortAppPatientDataServiceAgentIDInfoKey(const void* a, const void* b)
{
    const int32_t x = ((const app_patdata_agt_idinfo*)a)->patient_id;
    const int32_t y = ((const app_patdata_agt_idinfo*)b)->patient_id;
    return (x > y) - (x < y);
}

int initGatewayPatientDataArray(gateway_patdata_arr* store, int patients)
{
    VESO_REQUIRE(store != nullptr);
    const int n = patients > 0 ? patients : CS_GATEWAY_PATIENTS;
    if (initVESORecursiveMutex(&store->mutex) != 0)
        return -1;
    if (initVESOMutex(&store->services) != 0) {
        destroyVESOMutex(&store->mutex);
        return -1;
    }
    if (initVESOResourceArray(&store->table, n, 0, n, sizeof(gateway_patdata_idinfo), sizeof(gateway_patdata),
                              sortGatewayPatientDataIDInfo) != 0) {
        destroyVESOMutex(&store->services);
        destroyVESOMutex(&store->mutex);
        return -1;
    }
    store->table.setLock(&store->table, &store->mutex);
    return 0;
}

int destroyGatewayPatientDataArray(gateway_patdata_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    int result = 0;
    lockVESOMutex(&store->mutex);
    for (int id = 0; id < store->table.getSize(&store->table); id++) {
        auto* entry = (gateway_patdata*)store->table.get(&store->table, id);
        if (entry != nullptr)
            result |= clearEntry(entry);
    }
    unlockVESOMutex(&store->mutex);
    result |= destroyVESOResourceArray(&store->table);
    result |= destroyVESOMutex(&store->services);
    result |= destroyVESOMutex(&store->mutex);
    return result == 0 ? 0 : -1;
}

int addCoreServiceGatewayPatient(veso_eng_gateway* gateway, int patientId, int capacity,
                                 gateway_patdata_change_fn callback)
{
    VESO_REQUIRE(gateway != nullptr && validPatient(patientId));
    // The capacity only decides whether values are kept at all: every entry
    // has room for all indices (see buildEntry).
    if (gateway->type == CS_GATEWAY_TYPE_NO_VALUES)
        capacity = 0;
    else if (capacity < 1)
        capacity = CS_GATEWAY_DEFAULT_CAPACITY;
    gateway_patdata_arr* store = &gateway->patients;
    gateway_patdata_idinfo key = {0, patientId};
    lockVESOMutex(&store->mutex);
    if (store->table.locate(&store->table, &key) >= 0) {
        unlockVESOMutex(&store->mutex);
        return 0;
    }
    const int slot = store->table.acquire(&store->table, &key);
    if (slot < 0) {
        unlockVESOMutex(&store->mutex);
        return -1;
    }
    auto* entry = (gateway_patdata*)store->table.get(&store->table, slot);
    if (capacity == 0 || entry == nullptr) {
        VESO_WARN_INVALID();
        store->table.release(&store->table, slot);
        unlockVESOMutex(&store->mutex);
        return -1;
    }
    std::memset((void*)entry, 0, sizeof(*entry));
    entry->slot = -1;
    entry->patient_id = CS_GATEWAY_SELF_PATIENT;
    if (buildEntry(entry) != 0) {
        store->table.release(&store->table, slot);
        unlockVESOMutex(&store->mutex);
        return -1;
    }
    entry->slot = slot;
    entry->patient_id = patientId;
    entry->callback = callback;
    unlockVESOMutex(&store->mutex);
    return 0;
}

int delCoreServiceGatewayPatient(veso_eng_gateway* gateway, int patientId)
{
    VESO_REQUIRE(gateway != nullptr && validPatient(patientId));
    gateway_patdata_arr* store = &gateway->patients;
    gateway_patdata_idinfo key = {0, patientId};
    lockVESOMutex(&store->mutex);
    const int slot = store->table.locate(&store->table, &key);
    auto* entry = slot < 0 ? nullptr : (gateway_patdata*)store->table.get(&store->table, slot);
    if (entry == nullptr) {
        unlockVESOMutex(&store->mutex);
        return -1;
    }
    clearEntry(entry);
    const int released = store->table.release(&store->table, slot);
    unlockVESOMutex(&store->mutex);
    return released < 0 ? -1 : 0;
}

int resetCoreServiceGatewayPatient(veso_eng_gateway* gateway, int patientId)
{
    VESO_REQUIRE(gateway != nullptr && validPatient(patientId));
    gateway_patdata* entry = findEntry(&gateway->patients, patientId);
    if (entry == nullptr)
        return -1;
    storeReset(entry, 1);
    return 0;
}

gateway_patdata* getCoreServiceGatewayPatient(veso_eng_gateway* gateway, int patientId)
{
    if (gateway == nullptr || !validPatient(patientId)) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    return findEntry(&gateway->patients, patientId);
}

int addCoreServiceGatewayPatientData(veso_eng_gateway* gateway, int patientId, int index, float value)
{
    VESO_REQUIRE(gateway != nullptr && validPatient(patientId));
    gateway_patdata* entry = findEntry(&gateway->patients, patientId);
    VESO_REQUIRE(entry != nullptr && index >= 0 && index < CS_GATEWAY_VALUE_INDICES);
    if (entry->built == 0)
        return 0;
    lockForWrite(&entry->lock);
    const float zero = 0.0f;
    const int32_t none = 0;
    int appended = 0;
    while (appended != -1 && entry->values.getSize(&entry->values) <= index)
        appended = entry->values.add(&entry->values, -1, &zero);
    while (appended != -1 && entry->states.getSize(&entry->states) <= index)
        appended = entry->states.add(&entry->states, -1, &none);
    unlockFromWrite(&entry->lock);
    if (appended == -1)
        return -1;
    return replaceValue(entry, index, value, 0);
}

int delCoreServiceGatewayPatientData(veso_eng_gateway* gateway, int patientId, int index)
{
    VESO_REQUIRE(gateway != nullptr && validPatient(patientId));
    VESO_REQUIRE(findEntry(&gateway->patients, patientId) != nullptr && index >= 0 &&
                 index < CS_GATEWAY_VALUE_INDICES);
    return 0;
}

int requireCSGatewayService(veso_service_provider* provider, veso_service_applicant* applicant, void* request)
{
    VESO_REQUIRE(provider != nullptr && applicant != nullptr && request != nullptr);
    auto* req = (veso_gateway_service_req*)request;
    if (applicant->kind != CS_ENGINE_APPLICANT || req->serviceId != getServiceProviderServiceID(provider))
        return -1;
    veso_eng_gateway* gateway = providerGateway(provider);
    auto* core = (veso_core_service*)getServiceProviderApplicantHost(provider);
    VESO_REQUIRE(gateway != nullptr && core != nullptr);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    VESO_REQUIRE(ops != nullptr && manager != nullptr && validPatient(req->patientId));
    if (serverOfVESOId(req->patientId) != getCoreServiceID(core) && ops->addCoreDataManagerRemotePatient != nullptr)
        ops->addCoreDataManagerRemotePatient(manager, req->patientId);
    // Looked up before the services mutex is taken: the drop of a proxy
    // holds the patient table's mutex while it stops the patient's services.
    veso_coremanager_patient* patient = ops->getCoreDataManagerCMPatient(manager, req->patientId);
    VESO_REQUIRE(patient != nullptr);
    return underServicesLock(gateway, [&] {
        if (patientStopped(ops, manager, patient)) {
            VESO_LOG(WARNING) << "Patient " << req->patientId << " is stopped: no data service for engine "
                              << req->serviceId;
            return -1;
        }
        return requireLocked(provider, gateway, req, patient, ops);
    });
}

int declineCSGatewayService(veso_service_provider* provider, veso_service_applicant* applicant, void* request)
{
    VESO_REQUIRE(provider != nullptr && applicant != nullptr && request != nullptr);
    auto* req = (veso_gateway_service_req*)request;
    if (applicant->kind != CS_ENGINE_APPLICANT || req->serviceId != getServiceProviderServiceID(provider))
        return -1;
    veso_eng_gateway* gateway = providerGateway(provider);
    if (gateway == nullptr) {
        VESO_WARN_INVALID();
        return req->slot;
    }
    return underServicesLock(gateway, [&] {
        auto* service = (veso_patdataservice_agt*)getServiceProviderAgent(provider, req->slot);
        if (service != nullptr && service->patient_id != CS_GATEWAY_SELF_PATIENT) {
            const int patientId = service->patient_id;
            stopAppPatientDataServiceAgent(service, nullptr);
            delCoreServiceGatewayPatient(gateway, patientId);
            destroyAppPatientDataServiceAgent(service);
            removeServiceProviderAgent(provider, req->slot);
        }
        return (int)req->slot;
    });
}

void* getCoreServiceGatewayServicePDC(veso_eng_gateway* gateway, int slot, int patientId)
{
    if (gateway == nullptr)
        return nullptr;
    auto* service = (veso_patdataservice_agt*)getServiceProviderAgent(&gateway->provider, slot);
    if (service == nullptr || service->patient_id != patientId || !isPatientDataServiceAgentInitialized(service))
        return nullptr;
    return getAppPatientDataServiceAgentPDC(service);
}

int delCoreServiceGatewayServiceAgentPatient(veso_eng_gateway* gateway, int, int patientId)
{
    VESO_REQUIRE(gateway != nullptr && patientId != CS_GATEWAY_SELF_PATIENT);
    return underServicesLock(gateway, [&] {
        const int slot = agentSlotOf(&gateway->provider, patientId);
        if (slot < 0)
            return 0;
        VESO_REQUIRE(patientId >= 0);
        gateway_patdata* entry = findEntry(&gateway->patients, patientId);
        int result = 0;
        if (entry == nullptr)
            result = -1;
        else
            storeReset(entry, 1);
        auto* service = (veso_patdataservice_agt*)getServiceProviderAgent(&gateway->provider, slot);
        result |= service == nullptr ? -1 : stopAppPatientDataServiceAgent(service, nullptr);
        return result == 0 ? 0 : -1;
    });
}

int engAppPatientDataServiceAgentDataUpdates(veso_patdataservice_agt* service, app_patdataservice_datacontroller* c)
{
    VESO_REQUIRE(service != nullptr && c != nullptr && service->owner != nullptr);
    auto* gateway = (veso_eng_gateway*)service->owner;
    if (c->updates.getSize(&c->updates) == 0 && c->overrides.getSize(&c->overrides) == 0)
        return 0;
    const int patientId = service->patient_id;
    gateway_patdata* entry = validPatient(patientId) ? findEntry(&gateway->patients, patientId) : nullptr;
    VESO_REQUIRE(entry != nullptr && loadReset(entry) != 1);
    int result = applyRows(entry, &c->updates, 0);
    result |= applyRows(entry, &c->overrides, 2);
    return result == 0 ? 0 : -1;
}

// ---- the gateway's service ----

veso_service_provider* startVESOCoreServiceGatewayService(veso_eng_gateway* gateway, veso_service_provider* provider,
                                                          veso_core_service* core)
{
    if (gateway == nullptr || core == nullptr)
        return nullptr;
    if (provider == nullptr)
        provider = &gateway->provider;
    veso_service_provider_initarg init{};
    init.serviceId = gateway->engineId;
    init.secondWord = -1;
    std::memcpy(init.name, gateway->info.name, sizeof(init.name));
    init.maxAgents = CS_GATEWAY_AGENTS;
    init.agentRecordSize = sizeof(veso_patdataservice_agt);
    init.agentKeySize = sizeof(app_patdata_agt_idinfo);
    init.agentCompare = sortAppPatientDataServiceAgentIDInfoKey;
    init.host = gateway;
    init.applicantHost = core;
    if (initServiceProvider(provider, &init) != 0)
        return nullptr;
    app_patdata_agt_idinfo self = {0, CS_GATEWAY_SELF_PATIENT, 0};
    const int slot = addServiceProviderAgent(provider, &self);
    auto* record = slot < 0 ? nullptr : (veso_patdataservice_agt*)getServiceProviderAgent(provider, slot);
    if (record == nullptr) {
        destroyServiceProvider(provider, nullptr);
        return nullptr;
    }
    std::memset((void*)record, 0, sizeof(*record));
    record->slot = slot;
    record->patient_id = CS_GATEWAY_SELF_PATIENT;
    gateway->gpHandle = makeVESOServiceHandle(provider->serviceId, slot);
    provider->require = requireCSGatewayService;
    provider->decline = declineCSGatewayService;
    if (registerVESOApplicationService(core, gateway->engineId, provider) == -1) {
        gateway->gpHandle = -1;
        destroyServiceProvider(provider, nullptr);
        return nullptr;
    }
    return provider;
}

int stopVESOCoreServiceGatewayService(veso_eng_gateway* gateway, veso_service_provider* provider, void*)
{
    VESO_REQUIRE(gateway != nullptr);
    if (provider == nullptr)
        provider = &gateway->provider;
    auto* core = (veso_core_service*)getServiceProviderApplicantHost(provider);
    VESO_REQUIRE(core != nullptr);
    return unregisterVESOApplicationService(core, getServiceProviderServiceID(provider));
}

int releaseCoreServiceGatewayService(veso_eng_gateway* gateway)
{
    VESO_REQUIRE(gateway != nullptr);
    veso_service_provider* provider = &gateway->provider;
    if (provider->agents.acquire == nullptr)
        return 0;
    // Services an engine never declined still run on the value store.
    const int result = underServicesLock(gateway, [&] {
        return destroyServiceProvider(provider, [](void* record) {
            auto* service = (veso_patdataservice_agt*)record;
            if (service->patient_id == CS_GATEWAY_SELF_PATIENT || !isPatientDataServiceAgentInitialized(service))
                return 0;
            return stopAppPatientDataServiceAgent(service, nullptr) | destroyAppPatientDataServiceAgent(service);
        });
    });
    std::memset(provider, 0, sizeof(*provider));
    gateway->gpHandle = -1;
    return result;
}
