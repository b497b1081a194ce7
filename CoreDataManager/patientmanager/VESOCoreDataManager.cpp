// The patient manager's tables and its patients: init and destroy, the
// additions of local and remote patients, deletion and the lookups. An
// addition takes a lock entry, a model-patient slot (local) and a record in
// step, so a patient's action lock has its record's id; every failed
// addition gives back all three. Additions, deletions and lookups by
// patient id run under the patient-table mutex (recursive). The watcher
// thread scans the table once a second and stops, under the patient's
// write lock and with the table mutex released, a patient whose session
// time is up.
//
// Lock order: the patient-table mutex, then the action-lock control's
// mutex (taken inside the lock-control calls).
#include "VESOCoreDataManager.h"

#include "CSLog.h"
#include "PatientLifecycle.h"
#include "VESOCoreDataManagerActions.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceDataSubscription.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESOIds.h"
#include "VESOSaturate.h"
#include "VESOThread.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSlotMask = 0xffu;
constexpr int kWatchPeriodUs = 1000000;

int capacityOr(int requested, int fallback)
{
    return requested > 0 ? requested : fallback;
}

bool validPatientId(int id)
{
    return id >= 0 && id != VESO_NO_PATIENT;
}

bool isLocal(veso_coredatamanager* m, int patientId)
{
    return serverOfVESOId(patientId) == m->coreServiceId;
}

// The record id of a patient id, or -1; the caller holds the table mutex.
int recordOf(veso_coredatamanager* m, int patientId)
{
    if (m->patients.locate == nullptr || !validPatientId(patientId))
        return -1;
    cdm_cmpatient_key key = {0, patientId, 0};
    return m->patients.locate(&m->patients, &key);
}

veso_coremanager_patient* recordAt(veso_coredatamanager* m, int id)
{
    return id >= 0 ? (veso_coremanager_patient*)m->patients.get(&m->patients, id) : nullptr;
}

int findPatientLock(void* owner, int patientId, pthread_rwlock_t** lock)
{
    auto* m = (veso_coredatamanager*)owner;
    veso_coremanager_patient* p = recordAt(m, recordOf(m, patientId));
    if (p == nullptr)
        return -1;
    *lock = p->actionLock;
    return 0;
}

cdm_patact_patient_table patientTable(veso_coredatamanager* m)
{
    return {&m->patientsMutex, m, findPatientLock};
}

int initModelSubscriptions(veso_coredatamanager* m, int capacity)
{
    patientdata_subscription_initarg init = {VESO_DATASUB_NO_KEY,
                                             (int32_t)sizeof(veso_mdldata_subscription_enrty),
                                             VESO_DATASUB_OVERRIDE_FASTEST,
                                             capacity > VESO_CMP_MIN_CAPACITY ? VESO_CMP_MIN_CAPACITY : capacity,
                                             0,
                                             0,
                                             0,
                                             VESO_DATASUB_NO_KEY,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr};
    return initVESODataSubscriptionArray(&m->subscriptions, &init);
}

// What the rollback of an addition gives back: the lock entry, the model
// slot and the record, each when taken (-1 when not).
void giveBack(veso_coredatamanager* m, int entry, int slot, int record)
{
    if (entry >= 0)
        returnCoreDataManagerPatientActionLock(&m->locks, entry);
    if (slot >= 0) {
        cdm_mepatient_slot empty = {slot, nullptr};
        m->modelPatients.set(&m->modelPatients, slot, &empty);
        m->modelPatients.release(&m->modelPatients, slot);
    }
    if (record >= 0)
        m->patients.release(&m->patients, record);
}

cmpatient_initarg recordInit(veso_coredatamanager* m, int record, int kind, int patientId, float timeLimit)
{
    cmpatient_initarg init{};
    init.slot = record;
    init.kind = kind;
    init.patientId = patientId;
    init.timeLimit = timeLimit;
    init.capacity = 0;
    init.manager = m;
    return init;
}

// The relay of a proxy: an agent towards the owning server, bound to the
// record, with its patient data service running. An agent that was bound
// before holds an earlier proxy's record, so only a fresh binding counts;
// the binding gives the proxy and its relay one number of their own, by
// which the relay's decline drops that proxy and no later one.
// The agent is opened outside the patient-table mutex (opening a flow can
// wait), and bound under it only to the record that is still this proxy:
// a deletion meanwhile, also under the mutex, leaves no relay bound to a
// freed record, and a deletion later waits for the relay's decline
// (delCoreDataManagerRemotePatient). When any of it fails, the agent is
// torn down as a flow's end tears it down (its stop also closes the flow);
// the caller then deletes the proxy.
int startRelay(veso_coredatamanager* m, veso_coremanager_patient* p, int record, int patientId)
{
    veso_core_general_service* directory = getCoreServiceDataGeneralService(m->coreService);
    veso_corepatdataservice_agt* agent =
        directory == nullptr
            ? nullptr
            : addCorePatientDataServiceAgent(directory, serverOfVESOId(patientId), patientId);
    if (agent == nullptr)
        return -1;
    veso_pdsagt_initarg bind{};
    bind.core_service_id = m->coreServiceId;
    bind.kind = VESO_PDSAGT_RELAY;
    bind.patient_table_slot = record;
    bind.patient_id = patientId;
    bind.patient = p;
    bind.owner = agent;
    bind.ops = getVESOCoreManagerPatientOperations();
    lockVESOMutex(&m->patientsMutex);
    const bool bound = recordAt(m, recordOf(m, patientId)) == p && setCorePDSAgentPatientData(agent, &bind) == 1 &&
                       startCorePDSAgentPatientDataService(agent, nullptr) == 0;
    if (bound) {
        // 0 stays the number of a proxy no relay was bound to.
        m->relayBindings = m->relayBindings == INT32_MAX ? 1 : m->relayBindings + 1;
        p->relayBinding = m->relayBindings;
        std::atomic_ref<int32_t>(agent->proxyBinding).store(p->relayBinding, std::memory_order_relaxed);
    }
    unlockVESOMutex(&m->patientsMutex);
    if (bound)
        return 0;
    veso_service_provider* provider = getCoreServiceXBarPluginServiceProvider(m->coreService, CS_CORE_SERVICE_ID);
    xbarDeclineCSCoreService(provider, (dataxbar*)getServiceProviderApplicantHost(provider), agent->base.slot,
                             agent->base.flow);
    return -1;
}

// Steps 7 to 9 of a local addition; on failure the initialised record is
// destroyed again.
int setUpLocalRecord(veso_coredatamanager* m, veso_coremanager_patient* p, int record, int entry, int patientId,
                     patient* modelPatient)
{
    cmpatient_initarg init = recordInit(m, record, VESO_CMPATIENT_LOCAL, patientId, -1.0f);
    if (initVESOCoreManagerPatient(p, &init) != 0)
        return -1;
    pthread_rwlock_t* lock = getCoreDataManagerPatientActionLock(&m->locks, entry);
    if (setCoreManagerPatientCore(p, modelPatient) != 0 ||
        setCoreManagerPatientState(p, VESO_PATIENT_STATE_CREATED) != 0 ||
        setVESOCoreManagerPatientLock(p, lock) != 0 || startVESOCoreManagerPatient(p, nullptr) != 0) {
        destroyVESOCoreManagerPatient(p);
        return -1;
    }
    return 0;
}

int addLocked(veso_coredatamanager* m, patient* modelPatient)
{
    cdm_patact_patient_table table = patientTable(m);
    defragCoreDataManagerPatientActionLocks(&m->locks, &table);
    int entry = -1;
    if (acquireCoreDataManagerPatientActionLock(&m->locks, &entry) != 0)
        return VESO_NO_PATIENT;
    int slot = m->modelPatients.acquire(&m->modelPatients, nullptr);
    if (slot < 0) {
        giveBack(m, entry, -1, -1);
        return VESO_NO_PATIENT;
    }
    cdm_mepatient_slot element = {slot, modelPatient};
    m->modelPatients.set(&m->modelPatients, slot, &element);
    int patientId = (int)(((uint32_t)m->coreServiceId & 0xffffff00u) | ((uint32_t)slot & kSlotMask));
    cdm_cmpatient_key key = {0, patientId, VESO_CMPATIENT_LOCAL};
    int record = m->patients.acquire(&m->patients, &key);
    if (record < 0 || record != entry || bindCoreDataManagerPatientActionLock(&m->locks, entry, patientId) != 0) {
        giveBack(m, entry, slot, record);
        return VESO_NO_PATIENT;
    }
    if (setUpLocalRecord(m, recordAt(m, record), record, entry, patientId, modelPatient) != 0) {
        giveBack(m, entry, slot, record);
        return VESO_NO_PATIENT;
    }
    return patientId;
}

float patientSeconds(veso_coremanager_patient* p)
{
    coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(p, "PATIENT_TIME");
    float ms = 0.0f;
    if (e == nullptr || getCoreManagerPatientDataByCMPIDs(p, 1, &e->id, &ms, nullptr, nullptr) != 0)
        return 0.0f;
    return ms / 1000.0f;
}

// Under the patient's write lock, as every other stop: the watcher and the
// shutdown must not stop a patient in the middle of another action on it.
void stopUnderWriteLock(veso_coredatamanager* m, cs_action_src* source, int patientId)
{
    if (lockCoreDataManagerPatientForWrite(m, patientId) != 0)
        return;
    x_stopPatient(m, source, patientId);
    unlockCoreDataManagerPatientFromWrite(m, patientId);
}

void stopExpired(veso_coredatamanager* m, int patientId)
{
    cs_action_src source{};
    setAppActionSource(&source, 0, nullptr);
    stopUnderWriteLock(m, &source, patientId);
}

// The table mutex is released around each stop: the stop takes the
// patient's action lock, which is never waited for under the table mutex.
void watchPatients(veso_coredatamanager* m)
{
    lockVESOMutex(&m->patientsMutex);
    for (int id = 0; id < m->patients.getSize(&m->patients); id++) {
        veso_coremanager_patient* p = recordAt(m, id);
        if (p == nullptr)
            continue;
        const float limit = p->timeLimit;
        if (limit <= 0.0f || limit > patientSeconds(p))
            continue;
        const int patientId = p->patientId;
        unlockVESOMutex(&m->patientsMutex);
        VESO_LOG(WARNING) << "Patient stopped because maximum session time reached (" << vesoSaturate<int>(limit)
                          << " seconds).";
        stopExpired(m, patientId);
        lockVESOMutex(&m->patientsMutex);
    }
    unlockVESOMutex(&m->patientsMutex);
}

int failInit(veso_coredatamanager* m)
{
    std::memset((void*)m, 0, sizeof(*m));
    return -1;
}

} // namespace

int sortCDMCMPatientIDInfo(const void* key, const void* element)
{
    int32_t a = ((const cdm_cmpatient_key*)key)->patientId;
    int32_t b = ((const cdm_cmpatient_key*)element)->patientId;
    return a < b ? -1 : (a > b ? 1 : 0);
}

veso_coredatamanager* createVESOCoreDataManager()
{
    return (veso_coredatamanager*)std::calloc(1, sizeof(veso_coredatamanager));
}

int initVESOCoreDataManager(veso_coredatamanager* m, cs_cdm_initarg* init)
{
    VESO_REQUIRE(m != nullptr && init != nullptr);
    m->idWord = init->idWord;
    m->coreServiceId = init->coreServiceId;
    int patients = capacityOr(init->patientCapacity, VESO_CDM_DEFAULT_CAPACITY);
    int slots = capacityOr(init->modelPatientCapacity, VESO_CDM_DEFAULT_CAPACITY);
    if (initCoreDataManagerDataDescription(&m->descriptions,
                                           capacityOr(init->descriptionCapacity, VESO_CDM_DEFAULT_DESCRIPTIONS)) != 0)
        return failInit(m);
    if (initModelSubscriptions(m, capacityOr(init->subscriptionCapacity, VESO_CDM_DEFAULT_SUBSCRIPTIONS)) != 0) {
        destroyCoreDataManagerDataDescription(&m->descriptions);
        return failInit(m);
    }
    if (initVESOResourceArray(&m->modelPatients, slots, 0, slots, sizeof(int32_t), sizeof(cdm_mepatient_slot),
                              nullptr) != 0) {
        destroyVESODataSubscriptionArray(&m->subscriptions);
        destroyCoreDataManagerDataDescription(&m->descriptions);
        return failInit(m);
    }
    if (initVESOResourceArray(&m->patients, patients, 0, patients, sizeof(cdm_cmpatient_key),
                              sizeof(veso_coremanager_patient), sortCDMCMPatientIDInfo) != 0) {
        destroyVESOResourceArray(&m->modelPatients);
        destroyVESODataSubscriptionArray(&m->subscriptions);
        destroyCoreDataManagerDataDescription(&m->descriptions);
        return failInit(m);
    }
    std::memset(&m->locks, 0, sizeof(m->locks));
    // A manager without its action locks would refuse every patient, so a
    // failed set-up fails the init unless the locks were not wanted.
    bool locksFailed = init->noActionLocks == 0 && initCoreDataManagerPatientActionLocks(&m->locks, patients) != 0;
    if (locksFailed || initVESORecursiveMutex(&m->patientsMutex) != 0) {
        if (!locksFailed)
            destroyCoreDataManagerPatientActionLockArray(&m->locks);
        destroyVESOResourceArray(&m->patients);
        destroyVESOResourceArray(&m->modelPatients);
        destroyVESODataSubscriptionArray(&m->subscriptions);
        destroyCoreDataManagerDataDescription(&m->descriptions);
        return failInit(m);
    }
    m->patients.setLock(&m->patients, &m->patientsMutex);
    m->coreService = init->coreService;
    setupCoreDataManagerDataInfo(m);
    return 0;
}

int startVESOCoreDataManager(veso_coredatamanager* m, void*)
{
    VESO_REQUIRE(m != nullptr && m->patients.getSize != nullptr);
    if (m->watching.load() != 0)
        return 0;
    VESO_LOG(INFO) << "Starting up Core Data Manager expired session watcher";
    if (initVESOCondMutexPair(&m->watcherWake) != 0) {
        VESO_LOG(ERROR) << "Unable to create Core Data Manager watch thread";
        return -1;
    }
    m->watching.store(1);
    if (createVESOThread(&m->watcher, runVESOCoreDataManager, m, "cdm-watcher") != 0) {
        m->watching.store(0);
        destroyVESOCondMutexPair(&m->watcherWake);
        VESO_LOG(ERROR) << "Unable to create Core Data Manager watch thread";
        return -1;
    }
    return 0;
}

int stopVESOCoreDataManager(veso_coredatamanager* m, void*)
{
    VESO_REQUIRE(m != nullptr);
    if (m->watching.load() == 0)
        return 0;
    lockVESOCondMutexPair(&m->watcherWake);
    m->watching.store(0);
    signalVESOCondMutex(&m->watcherWake);
    unlockVESOCondMutexPair(&m->watcherWake);
    int rc = joinVESOThread(m->watcher, nullptr);
    rc |= destroyVESOCondMutexPair(&m->watcherWake);
    return rc == 0 ? 0 : -1;
}

void* runVESOCoreDataManager(void* manager)
{
    auto* m = (veso_coredatamanager*)manager;
    while (m->watching.load() != 0) {
        watchPatients(m);
        lockVESOCondMutexPair(&m->watcherWake);
        if (m->watching.load() != 0)
            waitVESOCondForDuration(&m->watcherWake, kWatchPeriodUs);
        unlockVESOCondMutexPair(&m->watcherWake);
    }
    return nullptr;
}

int destroyVESOCoreDataManager(veso_coredatamanager* m)
{
    VESO_REQUIRE(m != nullptr);
    if (m->descriptions.table.get == nullptr)
        return 0; // never initialised, or its init failed and undid itself
    // A watcher left running would scan the tables freed below.
    int rc = stopVESOCoreDataManager(m, nullptr);
    rc |= destroyCoreDataManagerDataDescription(&m->descriptions);
    rc |= destroyVESODataSubscriptionArray(&m->subscriptions);
    rc |= destroyVESOResourceArray(&m->modelPatients);
    if (m->patients.getSize != nullptr) {
        for (int id = 0; id < m->patients.getSize(&m->patients); id++) {
            veso_coremanager_patient* p = recordAt(m, id);
            if (p != nullptr)
                rc |= destroyVESOCoreManagerPatient(p);
        }
    }
    rc |= destroyVESOResourceArray(&m->patients);
    rc |= destroyCoreDataManagerPatientActionLockArray(&m->locks);
    rc |= destroyVESOMutex(&m->patientsMutex);
    return rc == 0 ? 0 : -1;
}

veso_coremanager_patient* getCoreDataManagerCMPatient(veso_coredatamanager* m, int patientId)
{
    if (m == nullptr || !validPatientId(patientId))
        return nullptr;
    lockVESOMutex(&m->patientsMutex);
    veso_coremanager_patient* p = recordAt(m, recordOf(m, patientId));
    unlockVESOMutex(&m->patientsMutex);
    return p;
}

patient* getCoreDataManagerMEPatient(veso_coredatamanager* m, int patientId)
{
    if (m == nullptr || !validPatientId(patientId) || !isLocal(m, patientId) || m->modelPatients.get == nullptr)
        return nullptr;
    auto* slot = (cdm_mepatient_slot*)m->modelPatients.get(&m->modelPatients, (int)((uint32_t)patientId & kSlotMask));
    return slot != nullptr ? slot->modelPatient : nullptr;
}

int setCoreDataManagerPatientState(veso_coredatamanager* m, int patientId, int state)
{
    VESO_REQUIRE(m != nullptr && patientId != VESO_NO_PATIENT);
    veso_coremanager_patient* p = getCoreDataManagerCMPatient(m, patientId);
    VESO_REQUIRE(p != nullptr);
    return setCoreManagerPatientState(p, state);
}

int addCoreDataManagerPatient(veso_coredatamanager* m, patient* modelPatient)
{
    if (m == nullptr)
        return VESO_NO_PATIENT;
    lockVESOMutex(&m->patientsMutex);
    int id = addLocked(m, modelPatient);
    unlockVESOMutex(&m->patientsMutex);
    return id;
}

int addCoreDataManagerRemotePatient(veso_coredatamanager* m, int patientId)
{
    if (m == nullptr || m->coreService == nullptr)
        return VESO_NO_PATIENT;
    if (!validPatientId(patientId)) {
        VESO_WARN_INVALID();
        return VESO_NO_PATIENT;
    }
    lockVESOMutex(&m->patientsMutex);
    if (recordOf(m, patientId) >= 0) {
        unlockVESOMutex(&m->patientsMutex);
        return patientId;
    }
    cdm_patact_patient_table table = patientTable(m);
    defragCoreDataManagerPatientActionLocks(&m->locks, &table);
    int entry = -1;
    if (acquireCoreDataManagerPatientActionLock(&m->locks, &entry) != 0) {
        unlockVESOMutex(&m->patientsMutex);
        return VESO_NO_PATIENT;
    }
    cdm_cmpatient_key key = {0, patientId, VESO_CMPATIENT_REMOTE};
    int record = m->patients.acquire(&m->patients, &key);
    veso_coremanager_patient* p = record == entry ? recordAt(m, record) : nullptr;
    cmpatient_initarg init = recordInit(m, record, VESO_CMPATIENT_REMOTE, patientId, 0.0f);
    if (p == nullptr || initVESOCoreManagerPatient(p, &init) != 0) {
        giveBack(m, entry, -1, record);
        unlockVESOMutex(&m->patientsMutex);
        return VESO_NO_PATIENT;
    }
    setCoreManagerPatientState(p, VESO_PATIENT_STATE_CREATED);
    // The proxy's start only runs its own scheduler, so it is made under the
    // mutex, where no deletion can take the record meanwhile.
    if (setCoreManagerPatientCore(p, nullptr) != 0 || startVESOCoreManagerPatient(p, nullptr) != 0) {
        delCoreDataManagerPatient(m, patientId);
        unlockVESOMutex(&m->patientsMutex);
        return VESO_NO_PATIENT;
    }
    unlockVESOMutex(&m->patientsMutex);
    // The relay opens a flow to the owner and may wait for it: outside the mutex.
    if (startRelay(m, p, record, patientId) != 0) {
        delCoreDataManagerPatient(m, patientId);
        return VESO_NO_PATIENT;
    }
    return patientId;
}

int delCoreDataManagerPatient(veso_coredatamanager* m, int patientId)
{
    VESO_REQUIRE(m != nullptr && validPatientId(patientId));
    lockVESOMutex(&m->patientsMutex);
    int rc = 0;
    int record = recordOf(m, patientId);
    veso_coremanager_patient* p = recordAt(m, record);
    if (p != nullptr) {
        rc |= stopVESOCoreManagerPatient(p);
        rc |= destroyVESOCoreManagerPatient(p);
        rc |= m->patients.release(&m->patients, record);
        rc |= dropCoreDataManagerPatientActionLock(&m->locks, record, patientId);
    }
    if (isLocal(m, patientId)) {
        int slot = (int)((uint32_t)patientId & kSlotMask);
        auto* element = (cdm_mepatient_slot*)m->modelPatients.get(&m->modelPatients, slot);
        if (element != nullptr) {
            if (element->modelPatient != nullptr)
                rc |= destroyPatient(element->modelPatient);
            element->modelPatient = nullptr;
            rc |= m->modelPatients.release(&m->modelPatients, slot);
        }
    }
    unlockVESOMutex(&m->patientsMutex);
    return rc == 0 ? 0 : -1;
}

// A relay agent towards the owner may be bound to the proxy, and it uses
// the record until it is stopped: its decline stops it and then deletes
// the proxy (xL_stopRelayedPatient), so while it is there the proxy stays.
// The look and the deletion are made under the patient-table mutex, as the
// relay's binding is.
// Lock order: the patient-table mutex, then service 2's agent table.
int delCoreDataManagerRemotePatient(veso_coredatamanager* m, int patientId, int32_t binding)
{
    VESO_REQUIRE(m != nullptr && validPatientId(patientId) && !isLocal(m, patientId));
    veso_core_general_service* directory =
        m->coreService == nullptr ? nullptr : getCoreServiceDataGeneralService(m->coreService);
    lockVESOMutex(&m->patientsMutex);
    const bool relayed =
        directory != nullptr &&
        findCorePatientDataServiceAgent(directory, serverOfVESOId(patientId), patientId) != nullptr;
    const bool another = binding != VESO_CDM_ANY_PROXY && isCoreDataManagerProxyOfBinding(m, patientId, binding) == 0;
    const int rc = relayed || another ? 0 : delCoreDataManagerPatient(m, patientId);
    unlockVESOMutex(&m->patientsMutex);
    return rc;
}

int isCoreDataManagerProxyOfBinding(veso_coredatamanager* m, int patientId, int32_t binding)
{
    if (m == nullptr || !validPatientId(patientId))
        return 0;
    lockVESOMutex(&m->patientsMutex);
    veso_coremanager_patient* p = recordAt(m, recordOf(m, patientId));
    const int same = p != nullptr && p->kind == VESO_CMPATIENT_REMOTE && p->relayBinding == binding ? 1 : 0;
    unlockVESOMutex(&m->patientsMutex);
    return same;
}

int lockCoreDataManagerPatientForRead(veso_coredatamanager* m, int patientId)
{
    VESO_REQUIRE(m != nullptr);
    cdm_patact_patient_table table = patientTable(m);
    return lockCDMPatientActionLockForRead(&m->locks, &table, patientId);
}

int lockCoreDataManagerPatientForWrite(veso_coredatamanager* m, int patientId)
{
    VESO_REQUIRE(m != nullptr);
    cdm_patact_patient_table table = patientTable(m);
    return lockCDMPatientActionLockForWrite(&m->locks, &table, patientId);
}

int unlockCoreDataManagerPatientFromRead(veso_coredatamanager* m, int patientId)
{
    VESO_REQUIRE(m != nullptr);
    cdm_patact_patient_table table = patientTable(m);
    return unlockCDMPatientActionLockFromRead(&m->locks, &table, patientId);
}

int unlockCoreDataManagerPatientFromWrite(veso_coredatamanager* m, int patientId)
{
    VESO_REQUIRE(m != nullptr);
    cdm_patact_patient_table table = patientTable(m);
    return unlockCDMPatientActionLockFromWrite(&m->locks, &table, patientId);
}

int stopEveryCoreDataManagerPatient(void* host, cs_action_src* source)
{
    veso_coredatamanager* m = getCoreServiceDataManager((veso_core_service*)host);
    VESO_REQUIRE(m != nullptr && source != nullptr && m->patients.getSize != nullptr);
    lockVESOMutex(&m->patientsMutex);
    for (int id = 0; id < m->patients.getSize(&m->patients); id++) {
        veso_coremanager_patient* p = recordAt(m, id);
        if (p == nullptr)
            continue;
        const int patientId = p->patientId;
        unlockVESOMutex(&m->patientsMutex);
        stopUnderWriteLock(m, source, patientId);
        lockVESOMutex(&m->patientsMutex);
    }
    unlockVESOMutex(&m->patientsMutex);
    return 0;
}
