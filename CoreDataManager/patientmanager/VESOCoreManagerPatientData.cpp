// The variable records of a core-manager patient and the value operations
// by record id. Record creation holds the record-table mutex from the name
// lookup to the filled record, so one name never gets two records and no
// reader sees a record before it is complete; lookups by name or by id take
// it too, since the table's own reads do not lock and its id bookkeeping
// changes with every addition. A record never changes once filled and the
// table never moves it, so its fields are read after the lookup's unlock.
// A value read finds the record's location in the record set's location
// cache, filled by the first read of each record under the table's mutex,
// so that the many readers of a tick do not meet on that mutex. Each value
// store locks itself; a batch read of several ids shares both stores' locks
// over the whole batch, so the batch is consistent, and readers do not
// exclude each other.
// Lock order: the record-table mutex, then the model store's lock, then
// the non-model store's lock. Creation takes a store's lock under the
// table's mutex, so a batch read looks its records up before it takes the
// stores' locks, or holds the table's mutex over the whole batch.
#include "VESOCoreManagerPatientData.h"

#include "CSLog.h"
#include "DataIdentifier.h"
#include "VESOClientRange.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreManagerPatient.h"
#include "VESOCoreServiceDataSubscription.h"
#include "VESOThread.h"
#include "patient.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// initVESOCMPModelSubscription picks between these two link counts by its direction argument:
// direction 0 takes 330, and another direction takes 195.
constexpr int kSubscriptionLinks = 330;
constexpr int kPublicationLinks = 195;
constexpr int kLinkEntrySize = 100;
constexpr int kLinkGroupRecordSize = 360;
constexpr int kDrugListCapacity = 16;
constexpr int kDrugListStep = 8;

// The model-link period groups, in the order they are added.
constexpr int32_t kLinkGroupPeriods[] = {0, 12000, 60000, 120000, 600000, 1200000, 6000000, 12000000, 36000000,
                                         72000000};

// strnlen stops at the size limit, so a buffer without a terminator is not read past it. A name
// that fills the whole size is refused because no room is left for the terminator in a record key.
// An empty name passes.
bool validName(const char* name)
{
    return name != nullptr && strnlen(name, VESO_VARIABLE_NAME_SIZE) < VESO_VARIABLE_NAME_SIZE;
}

// A location packs the store number into its top byte and the slot into the lower 24 bits. For
// 0x01000005 the shift gives 1, the non-model store, and the callers mask out slot 5. A top byte
// other than 0 or 1 gives null, which the callers turn into a failure.
veso_basictype_data_arr* storeOf(coremanager_patientdata* data, uint32_t location)
{
    switch (location >> 24) {
    case 0:
        return &data->model.values;
    case 1:
        return &data->nonModel;
    default:
        return nullptr;
    }
}

// The name's record, looked up under the table's mutex; null when none.
coremanager_patientdata_entry* entryByName(coremanager_patientdata* data, const char* name)
{
    if (data == nullptr || data->table == nullptr || !validName(name))
        return nullptr;
    coremanager_patientdata_idinfo key{};
    copyVariableName(key.name, name);
    data->table->lock(data->table);
    int id = data->table->locate(data->table, &key);
    // This call locks the table's mutex a second time on the same thread, so the mutex has to be
    // recursive. The own table gets such a mutex in initOwnTable, and a shared table must bring
    // one too.
    coremanager_patientdata_entry* e = id >= 0 ? getCMPatientDataDataInfoByCMPID(data, id) : nullptr;
    data->table->unlock(data->table);
    return e;
}

// A model link by name. Links are added on the data controllers' threads,
// so the lookup takes the agent's mutex as the add does.
veso_mdldata_subscription_enrty* linkByName(veso_cm_patsub_agent* agent, const char* name)
{
    if (!validName(name))
        return nullptr;
    // The names are checked before the lock is taken, so a refused name costs no contention with
    // the threads that add links.
    lockVESOMutex(&agent->lock);
    auto* link = (veso_mdldata_subscription_enrty*)agent->getSubByName(agent, name);
    unlockVESOMutex(&agent->lock);
    return link;
}

// The record set's parts beside the record table, each undone when a
// later one fails.
int initValueParts(coremanager_patientdata* data, int capacity)
{
    if (initCMPatientBasicTypeDataArray(&data->model.values, VESO_CMP_MODEL_VALUES) != 0)
        return -1;
    if (initVESOCMPModelSubscription(&data->model.subscriptions, 0, nullptr) != 0) {
        destroyCMPatientBasicTypeDataArray(&data->model.values);
        return -1;
    }
    if (initVESOCMPModelSubscription(&data->model.publications, 1, nullptr) != 0) {
        destroyVESOCMPModelSubscription(&data->model.subscriptions);
        destroyCMPatientBasicTypeDataArray(&data->model.values);
        return -1;
    }
    // The non-model store gets what the model store leaves of the capacity, so the two stores
    // together are sized for as many values as the record table has records.
    if (initCMPatientBasicTypeDataArray(&data->nonModel, capacity - VESO_CMP_MODEL_VALUES) != 0) {
        // From here on the model values and both link agents exist, so the block's own destroy
        // function can undo the three together. The steps above have to undo them one by one,
        // because the block is still incomplete there.
        destroyCMPatientModelDataBlock(&data->model);
        return -1;
    }
    if (initVESOArray(&data->drugs, kDrugListCapacity, kDrugListStep, sizeof(coremanager_drugconcentration)) != 0) {
        destroyCMPatientBasicTypeDataArray(&data->nonModel);
        destroyCMPatientModelDataBlock(&data->model);
        return -1;
    }
    return 0;
}

// Builds the table and the mutex it locks with. The mutex comes before the array because setLock
// hands it over, and it is recursive because the lookups in this code nest: entryByName and the
// creation of a record both call getCMPatientDataDataInfoByCMPID with the mutex held. On failure
// the table pointer is null again, so a later destroy does not touch it.
int initOwnTable(coremanager_patientdata* data, int capacity)
{
    data->table = new (std::nothrow) vesorcarray{};
    if (data->table == nullptr)
        return -1;
    if (initVESORecursiveMutex(&data->tableMutex) != 0) {
        delete data->table;
        data->table = nullptr;
        return -1;
    }
    // Filling the array and attaching the mutex share one failure branch, since both leave the
    // same things to undo. The comparison function orders the keys by name, which is what locate
    // searches by.
    if (initVESOResourceArray(data->table, capacity, 0, capacity, sizeof(coremanager_patientdata_idinfo),
                              sizeof(coremanager_patientdata_entry), sortCMPatientDataIDInfo) != 0 ||
        data->table->setLock(data->table, &data->tableMutex) != 0) {
        destroyVESOResourceArray(data->table);
        destroyVESOMutex(&data->tableMutex);
        delete data->table;
        data->table = nullptr;
        return -1;
    }
    return 0;
}

// The array goes before the mutex it was given. A failing step does not stop the next one: the
// codes are merged with OR, so the table is freed in either case and the caller still learns of
// the failure.
int destroyOwnTable(coremanager_patientdata* data)
{
    int rc = destroyVESOResourceArray(data->table);
    rc |= destroyVESOMutex(&data->tableMutex);
    delete data->table;
    data->table = nullptr;
    return rc;
}

// An empty batch is refused like a null pointer, with a warning, so a caller with nothing to read
// or write should not make the call.
bool validBatch(const veso_coremanager_patient* p, int count, const int* ids, const void* values)
{
    if (p != nullptr && ids != nullptr && values != nullptr && count >= 1)
        return true;
    VESO_WARN_INVALID();
    return false;
}

// The id that never names a record, with its warning. The check is made in
// place by every value of a batch; only the warning is a call.
[[gnu::noinline, gnu::cold]] void warnRefusedId()
{
    VESO_WARN_INVALID();
}

inline bool refusedId(int id)
{
    if (id != VESO_CMP_NO_ID) [[likely]]
        return false;
    warnRefusedId();
    return true;
}

// What set, instant set and override share: the store writes.
int writeBatch(veso_coremanager_patient* p, int count, const int* ids, const float* values, int flag, int mode)
{
    if (!validBatch(p, count, ids, values))
        return -1;
    // A mode of -1 puts -1 in both control words, so the flag of the calling operation is not
    // passed on. With another mode, say 2, a set stores the pair of VESO_CMVAR_FLAG_SET and 2, and
    // an override the pair of VESO_CMVAR_FLAG_HELD and 2.
    veso_data_controller control = mode == -1 ? veso_data_controller{-1, -1} : veso_data_controller{flag, mode};
    int rc = 0;
    // A failed id does not end the batch. With three ids of which the second is unknown, the first
    // and third are stored and the result is -1, so a failure does not mean that nothing was
    // written. The values go in one at a time, each with its own store call, so a concurrent batch
    // read can see part of them.
    for (int i = 0; i < count; i++) {
        if (refusedId(ids[i])) {
            rc = -1;
            continue;
        }
        if (updateCMPatientDataByCMPID(&p->data, ids[i], values[i], control) != 0)
            rc = -1;
    }
    return rc;
}

// Goes from the record to its description id, and from there to the manager's description, whose
// row is the identifier. A null result covers an unknown record, a patient without a manager, and
// a description that is missing or has no row. Callers also rely on it as proof that the manager
// is set.
_VESOVariableIdentifier_t* identifierOf(veso_coremanager_patient* p, int recordId)
{
    coremanager_patientdata_entry* e = getCMPatientDataDataInfoByCMPID(&p->data, recordId);
    if (e == nullptr || p->manager == nullptr)
        return nullptr;
    cdm_data_description* d = getCoreDataManagerDataInfoByCDMID(p->manager, e->description);
    return d != nullptr ? d->unit.row : nullptr;
}

} // namespace

// The comparison is bounded by the name size, so it stays inside the key even when the name takes
// up the full field.
int sortCMPatientDataIDInfo(const void* key, const void* element)
{
    return std::strncmp(((const coremanager_patientdata_idinfo*)key)->name,
                        ((const coremanager_patientdata_idinfo*)element)->name, VESO_VARIABLE_NAME_SIZE);
}

// The third parameter is ignored; the callers here pass null. On failure nothing of the agent is
// left behind, which initValueParts counts on when it undoes just the parts before it.
int initVESOCMPModelSubscription(veso_cm_patsub_agent* agent, int direction, void*)
{
    VESO_REQUIRE(agent != nullptr);
    patientdata_subscription_initarg init = {VESO_GROUP_KIND_MODEL_DATA,
                                             kLinkEntrySize,
                                             VESO_DATASUB_OVERRIDE_FASTEST,
                                             direction == 0 ? kSubscriptionLinks : kPublicationLinks,
                                             -1,
                                             -1,
                                             kLinkGroupRecordSize,
                                             VESO_GROUP_KIND_MODEL_DATA,
                                             initVESOCSDataSubscriptionGroup,
                                             destroyVESOCSDataSubscriptionGroup,
                                             addCSDataSubscriptionToGroup,
                                             delCSDataSubscriptionFromGroup};
    if (initVESODataSubscriptionAgent(agent, &init) != 0)
        return -1;
    int index = 0;
    for (int32_t period : kLinkGroupPeriods) {
        // The group's index is its position in the period list: period 0 becomes group 0, 12000
        // group 1 and 72000000 group 9. Inserting a period in the middle would renumber the groups
        // after it.
        patdata_subgrp_idinfo group = {index++, period, VESO_GROUP_KIND_MODEL_DATA};
        // One refused group undoes the whole agent, so no agent is left in use with part of its
        // period groups.
        if (agent->addGroup(agent, &group) < 0) {
            destroyVESODataSubscriptionAgent(agent);
            return -1;
        }
    }
    return 0;
}

int destroyVESOCMPModelSubscription(veso_cm_patsub_agent* agent)
{
    VESO_REQUIRE(agent != nullptr);
    return destroyVESODataSubscriptionAgent(agent);
}

// Each of the three parts is destroyed even when an earlier one reports a failure, and the merged
// codes come back as a plain -1.
int destroyCMPatientModelDataBlock(coremanager_modeldatablock* block)
{
    VESO_REQUIRE(block != nullptr);
    int rc = destroyCMPatientBasicTypeDataArray(&block->values);
    rc |= destroyVESOCMPModelSubscription(&block->subscriptions);
    rc |= destroyVESOCMPModelSubscription(&block->publications);
    return rc == 0 ? 0 : -1;
}

// The publications get the timer even if the subscriptions refused it, so after a -1 one of the
// two agents may already follow the new timer.
int setCMPatientDataSubscriptionTimer(coremanager_patientdata* data, schedtimer* timer)
{
    VESO_REQUIRE(data != nullptr && timer != nullptr);
    int rc = data->model.subscriptions.setSubTimer(&data->model.subscriptions, timer);
    rc |= data->model.publications.setSubTimer(&data->model.publications, timer);
    return rc == 0 ? 0 : -1;
}

veso_mdldata_subscription_enrty* getCMPatientDataModelSubscription(coremanager_patientdata* data, const char* name)
{
    return data != nullptr ? linkByName(&data->model.subscriptions, name) : nullptr;
}

veso_mdldata_subscription_enrty* getCMPatientDataModelPublication(coremanager_patientdata* data, const char* name)
{
    return data != nullptr ? linkByName(&data->model.publications, name) : nullptr;
}

int initLocations(coremanager_patientdata* data, int capacity)
{
    data->locations = new (std::nothrow) uint32_t[(size_t)capacity];
    if (data->locations == nullptr)
        return -1;
    // The cache cannot start zeroed. Location 0 is a real one, slot 0 of the model store, so an
    // entry of 0 would send reads of a record not yet looked up to that slot.
    for (int i = 0; i < capacity; i++)
        data->locations[i] = VESO_CMP_LOCATION_NONE;
    // The count is set after the array exists. Until then it is the 0 left by initCMPatientData,
    // which makes locationOf treat ids as outside the cache and go to the table.
    data->locationCount = capacity;
    return 0;
}

// Prepares the record set in the order table, value parts, location cache. The record set either
// creates its own table or borrows one, and ownTable records which, because the failure paths and
// destroyCMPatientData free the table by it.
int initCMPatientData(coremanager_patientdata* data, patientdata_initarg* init)
{
    VESO_REQUIRE(data != nullptr && init != nullptr);
    // Just two combinations pass: ownTable 1 with no shared table, or ownTable 0 with one. A
    // mixture would leave it unclear who has to free the table.
    VESO_REQUIRE(init->ownTable == 1 ? init->sharedTable == nullptr
                                     : init->ownTable == 0 && init->sharedTable != nullptr);
    int capacity = init->capacity < VESO_CMP_MIN_CAPACITY ? VESO_CMP_MIN_CAPACITY : init->capacity;
    std::memset((void*)data, 0, sizeof(*data));
    data->ownTable = init->ownTable;
    if (init->ownTable == 1) {
        if (initOwnTable(data, capacity) != 0)
            return -1;
    } else {
        data->table = init->sharedTable;
    }
    if (initValueParts(data, capacity) != 0) {
        // initValueParts has already undone its own parts, so the table is what remains. A
        // borrowed table is merely let go; it still belongs to whoever passed it in.
        if (data->ownTable == 1)
            destroyOwnTable(data);
        data->table = nullptr;
        return -1;
    }
    if (initLocations(data, capacity) != 0) {
        // By now the table, the stores, the agents and the drug list are complete, so the full
        // destroy applies. The missing location array is null, and delete[] accepts that.
        destroyCMPatientData(data);
        return -1;
    }
    return 0;
}

// Frees the table if this record set owns it and otherwise drops the pointer, then takes down the
// remaining parts whatever the earlier ones returned. No other thread may be using the record set
// by then, since its mutex and its location cache go away here.
int destroyCMPatientData(coremanager_patientdata* data)
{
    VESO_REQUIRE(data != nullptr);
    int rc = 0;
    if (data->ownTable == 1 && data->table != nullptr)
        rc |= destroyOwnTable(data);
    data->table = nullptr;
    rc |= destroyCMPatientModelDataBlock(&data->model);
    rc |= destroyCMPatientBasicTypeDataArray(&data->nonModel);
    rc |= deleteVESOArray(&data->drugs);
    delete[] data->locations;
    data->locations = nullptr;
    data->locationCount = 0;
    return rc == 0 ? 0 : -1;
}

// Returns 1 for a new record, 0 when the name already has one, and -1 on failure. An existing
// record is left as it is, even if the description id passed in differs from the one it holds.
int addCMPatientDataDataInfo(coremanager_patientdata* data, int descriptionId, _VESOVariableIdentifier_t* identifier)
{
    if (data == nullptr || data->table == nullptr || identifier == nullptr || descriptionId == VESO_CMP_NO_ID) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A variable of unknown kind is turned down before the table is locked, and without the
    // warning that bad arguments get.
    if (identifier->kind == VESO_CMVAR_KIND_UNKNOWN)
        return -1;
    vesorcarray* table = data->table;
    table->lock(table);
    coremanager_patientdata_idinfo key{};
    copyVariableName(key.name, identifier->name);
    if (table->locate(table, &key) >= 0) {
        table->unlock(table);
        return 0;
    }
    int id = table->acquire(table, &key);
    auto* e = id >= 0 ? getCMPatientDataDataInfoByCMPID(data, id) : nullptr;
    if (e == nullptr) {
        // Gives the id back when the table handed one out but its entry could not be reached, so
        // the name is not left occupied by an unfilled record.
        if (id >= 0)
            table->release(table, id);
        table->unlock(table);
        return -1;
    }
    // Core-service variables go to the non-model store, and the other known kinds go to the model
    // values.
    bool nonModel = identifier->kind == VESO_CMVAR_KIND_CORE_SERVICE;
    float preset = identifier->preset;
    int slot = addToCMPatientBasicTypeDataArray(nonModel ? &data->nonModel : &data->model.values, &preset);
    // Without a slot the record would have no location, so its id is released before the unlock
    // and other threads never find it.
    if (slot < 0) {
        table->release(table, id);
        table->unlock(table);
        return -1;
    }
    // The slot number alone is a location in the model store, so slot 7 there is location 7. For
    // the non-model store the added constant marks the top byte that storeOf reads, which makes
    // the same slot 0x01000007.
    uint32_t location = (uint32_t)slot + (nonModel ? VESO_CMP_NONMODEL_STORE : 0);
    *e = {id, descriptionId, location, identifier->kind, {id, identifier->kind}};
    table->unlock(table);
    return 1;
}

int addCoreManagerPatientDataInfo(veso_coremanager_patient* patient, const char* name)
{
    VESO_REQUIRE(patient != nullptr && name != nullptr);
    // A shortcut for names that already have a record, which spares the manager lookup. It does
    // not decide the race between two threads adding one name: both can pass here, and
    // addCMPatientDataDataInfo looks again under the mutex it holds until the record is filled, so
    // the later thread gets 0.
    if (entryByName(&patient->data, name) != nullptr)
        return 0;
    VESO_REQUIRE(patient->manager != nullptr);
    cdm_data_description* d = getCoreDataManagerDataInfoByName(patient->manager, name);
    if (d == nullptr) {
        VESO_LOG(WARNING) << "Unknown variable " << name;
        return -1;
    }
    VESO_REQUIRE(d->unit.row != nullptr);
    return addCMPatientDataDataInfo(&patient->data, d->id, d->unit.row);
}

// Takes the mutex itself, so it can be called with or without the table locked by the same thread.
// Negative ids are answered before the lock.
coremanager_patientdata_entry* getCMPatientDataDataInfoByCMPID(coremanager_patientdata* data, int recordId)
{
    if (data == nullptr || data->table == nullptr || recordId < 0)
        return nullptr;
    data->table->lock(data->table);
    auto* e = (coremanager_patientdata_entry*)data->table->get(data->table, recordId);
    data->table->unlock(data->table);
    return e;
}

int getCMPatientDataCount(coremanager_patientdata* data)
{
    if (data == nullptr || data->table == nullptr)
        return 0;
    data->table->lock(data->table);
    int n = data->table->getSize(data->table);
    data->table->unlock(data->table);
    return n;
}

coremanager_patientdata_entry* getCMPatientDataDataInfo(coremanager_patientdata* data,
                                                        coremanager_patientdata_idinfo* key)
{
    return key != nullptr ? entryByName(data, key->name) : nullptr;
}

coremanager_patientdata_entry* getCoreManagerPatientDataInfo(veso_coremanager_patient* patient, const char* name)
{
    return patient != nullptr ? entryByName(&patient->data, name) : nullptr;
}

// The location is returned as an int with -1 for an unknown record. Passing that -1 on to the
// by-reference calls is harmless to the stores: as unsigned its top byte is 255, which storeOf
// answers with null, and the call fails.
int getCMPatientDataReference(coremanager_patientdata* data, int recordId)
{
    coremanager_patientdata_entry* e = getCMPatientDataDataInfoByCMPID(data, recordId);
    return e != nullptr ? (int)e->location : -1;
}

// The unit comes from the manager's description by name, so the variable need not have a record in
// this patient. The pointer leads into that description and is not the caller's to free.
_VESOVariableBasicUnit_t* getCoreManagerPatientDataBasicUnit(veso_coremanager_patient* patient, const char* name)
{
    if (patient == nullptr || patient->manager == nullptr || !validName(name))
        return nullptr;
    cdm_data_description* d = getCoreDataManagerDataInfoByName(patient->manager, name);
    return d != nullptr ? &d->unit : nullptr;
}

const char* getCoreManagerPatientVariableName(veso_coremanager_patient* patient, int recordId)
{
    if (patient == nullptr)
        return nullptr;
    _VESOVariableIdentifier_t* identifier = identifierOf(patient, recordId);
    return identifier != nullptr ? identifier->name : nullptr;
}

int getCMPatientDataByReference(coremanager_patientdata* data, int location, float* value,
                                veso_data_controller* control)
{
    VESO_REQUIRE(data != nullptr && value != nullptr);
    veso_basictype_data_arr* store = storeOf(data, (uint32_t)location);
    if (store == nullptr)
        return -1;
    // The mask drops the store number and leaves the slot, so location 0x01000005 reads slot 5 of
    // the non-model store.
    return getFromCMPatientBasicTypeDataArray(store, (int)((uint32_t)location & 0xffffffu), value, control);
}

int updateCMPatientDataByReference(coremanager_patientdata* data, int location, float value,
                                   veso_data_controller control)
{
    VESO_REQUIRE(data != nullptr);
    veso_basictype_data_arr* store = storeOf(data, (uint32_t)location);
    if (store == nullptr)
        return -1;
    return updateCMPatientBasicTypeDataArray(store, (int)((uint32_t)location & 0xffffffu), value, control);
}

namespace {

// A record's location looked up in the table, under the table's mutex,
// and kept in the location cache when the id falls inside it.
[[gnu::noinline]] uint32_t lookUpLocation(coremanager_patientdata* data, int recordId, bool cached)
{
    coremanager_patientdata_entry* e = getCMPatientDataDataInfoByCMPID(data, recordId);
    if (e == nullptr)
        return VESO_CMP_LOCATION_NONE;
    // A failed lookup is not cached, because an id without a record today may get one later. The
    // release store pairs with the acquire load in locationOf: a reader that finds the location
    // also sees the slot's setup that came before it. Two threads filling the same entry do no
    // harm, since both write the same location.
    if (cached)
        std::atomic_ref<uint32_t>(data->locations[recordId]).store(e->location, std::memory_order_release);
    return e->location;
}

// The record's location, VESO_CMP_LOCATION_NONE when the id names no
// filled record. Takes the table's mutex only for a record not looked up
// before (or one past the cache).
inline uint32_t locationOf(coremanager_patientdata* data, int recordId)
{
    // The bounds check covers ids beyond the cache, which still work but take the table's mutex at
    // every read.
    const bool cached = data != nullptr && recordId >= 0 && recordId < data->locationCount;
    if (cached) {
        const uint32_t known = std::atomic_ref<uint32_t>(data->locations[recordId]).load(std::memory_order_acquire);
        if (known != VESO_CMP_LOCATION_NONE) [[likely]]
            return known;
    }
    return lookUpLocation(data, recordId, cached);
}

} // namespace

int getCMPatientDataByCMPID(coremanager_patientdata* data, int recordId, float* value, veso_data_controller* control)
{
    const uint32_t location = locationOf(data, recordId);
    if (location == VESO_CMP_LOCATION_NONE)
        return -1;
    return getCMPatientDataByReference(data, (int)location, value, control);
}

int updateCMPatientDataByCMPID(coremanager_patientdata* data, int recordId, float value, veso_data_controller control)
{
    const uint32_t location = locationOf(data, recordId);
    if (location == VESO_CMP_LOCATION_NONE)
        return -1;
    return updateCMPatientDataByReference(data, (int)location, value, control);
}

namespace {

// Either array may be null when the caller has no use for that word.
inline void storeControlWords(const veso_data_controller& control, int* modes, int* flags, int i)
{
    if (modes != nullptr)
        modes[i] = control.mode;
    if (flags != nullptr)
        flags[i] = control.changed;
}

} // namespace

// Reads a batch in one of three ways. A single id uses the store's self-locking read; 2 to 256 ids
// are located first and then read with both stores shared; more ids are located while the stores
// are shared, which is why the table's mutex is then taken beforehand. A failed id makes the
// result -1 but the other ids are still read, and its modes and flags entries keep what the caller
// had there.
int getCoreManagerPatientDataByCMPIDs(veso_coremanager_patient* patient, int count, const int* ids, float* values,
                                      int* modes, int* flags)
{
    if (!validBatch(patient, count, ids, values))
        return -1;
    coremanager_patientdata* data = &patient->data;
    // A batch of at most kLookedUp ids is looked up before the stores are
    // taken; a longer one holds the table's mutex over the whole batch.
    constexpr int kLookedUp = 256;
    uint32_t locations[kLookedUp];
    const bool lookedUp = count <= kLookedUp;
    // With 300 ids this is true, and with 256 or fewer it is false.
    const bool whole = count != 1 && !lookedUp && data->table != nullptr;
    // This has to happen before the stores are shared. A first lookup takes the table's mutex, and
    // a thread creating a record may hold that mutex while it waits for a store, so locating ids
    // with the stores held would let the two block each other.
    for (int i = 0; lookedUp && i < count; i++)
        locations[i] = locationOf(data, ids[i]);
    if (whole)
        data->table->lock(data->table);
    int rc = 0;
    // One value is consistent by itself, so it needs the lock of its own store and not both.
    if (count == 1) {
        const uint32_t location = locations[0]; // a batch of one is always looked up first
        veso_basictype_data_arr* store = location == VESO_CMP_LOCATION_NONE ? nullptr : storeOf(data, location);
        veso_data_controller control{};
        if (refusedId(ids[0]) || store == nullptr ||
            getFromVESOPatientBasicTypeDataArray(store, (int)(location & 0xffffffu), &values[0], &control) != 0)
            rc = -1;
        else
            storeControlWords(control, modes, flags, 0);
    } else {
        // Model values first, then the non-model store, which is the lock order stated at the top.
        // Both are taken even if the ids turn out to lie in one store, because the batch is not
        // sorted by store.
        shareVESOPatientBasicTypeDataArray(&data->model.values);
        shareVESOPatientBasicTypeDataArray(&data->nonModel);
        // Indexed by the location's top byte, as storeOf names the stores.
        const veso_held_basictype_view views[2] = {viewHeldVESOPatientBasicTypeDataArray(&data->model.values),
                                                   viewHeldVESOPatientBasicTypeDataArray(&data->nonModel)};
        for (int i = 0; i < count; i++) {
            if (refusedId(ids[i])) {
                rc = -1;
                continue;
            }
            // For a long batch an id missing from the cache locks the table's mutex again here.
            // This thread already holds it, so the recursive lock succeeds at once and the lock
            // order is kept.
            const uint32_t location = lookedUp ? locations[i] : locationOf(data, ids[i]);
            const uint32_t store = location >> 24; // VESO_CMP_LOCATION_NONE names none
            veso_data_controller control{};
            // The test of the store number must stay ahead of the read: views has two elements,
            // and an unknown record gives a larger number.
            if (store > 1u ||
                readHeldVESOPatientBasicTypeView(views[store], (int)(location & 0xffffffu), &values[i], &control) != 0) {
                rc = -1;
                continue;
            }
            storeControlWords(control, modes, flags, i);
        }
        unshareVESOPatientBasicTypeDataArray(&data->nonModel);
        unshareVESOPatientBasicTypeDataArray(&data->model.values);
    }
    if (whole)
        data->table->unlock(data->table);
    return rc;
}

// Stores the values, then passes on to the model at once those whose publication link has period
// 0. For links with another period the store is as far as this call goes. This second step also
// runs after a partly failed batch, so the good ids still reach the model.
int setCoreManagerPatientDataByCMPIDs(veso_coremanager_patient* patient, int count, const int* ids,
                                      const float* values, int mode)
{
    int rc = writeBatch(patient, count, ids, values, VESO_CMVAR_FLAG_SET, mode);
    // writeBatch reports a null argument and a failed id with the same -1, so the pointers are
    // tested again before the loop uses them. A count below 1 needs no test, as the loop then does
    // not run.
    if (patient == nullptr || ids == nullptr || values == nullptr)
        return rc;
    for (int i = 0; i < count; i++) {
        if (ids[i] < 0)
            continue;
        _VESOVariableIdentifier_t* identifier = identifierOf(patient, ids[i]);
        veso_mdldata_subscription_enrty* link =
            identifier != nullptr ? getCMPatientDataModelPublication(&patient->data, identifier->name) : nullptr;
        if (link != nullptr && link->head.period_us == 0)
            rc |= _setCoreManagerPatientInstantDataByCMPIDs(patient, ids[i], values[i]);
    }
    return rc;
}

// Unlike the plain set, this sends the values to the model whatever the link's period, and it
// stops before the model if a single store write failed. Values stored before that failure stay
// stored.
int setCoreManagerPatientInstantDataByCMPIDs(veso_coremanager_patient* patient, int count, const int* ids,
                                             const float* values, int mode)
{
    int rc = writeBatch(patient, count, ids, values, VESO_CMVAR_FLAG_SET, mode);
    if (rc != 0)
        return rc;
    for (int i = 0; i < count; i++)
        rc |= _setCoreManagerPatientInstantDataByCMPIDs(patient, ids[i], values[i]);
    return rc;
}

// Differs from a set in the flag kept with the value, and it does not send anything to the model
// itself.
int overrideCoreManagerPatientDataByCMPIDs(veso_coremanager_patient* patient, int count, const int* ids,
                                           const float* values, int mode)
{
    return writeBatch(patient, count, ids, values, VESO_CMVAR_FLAG_HELD, mode);
}

// Chooses which gate judges a value from outside. A variable with a model subscription, on a
// patient that has a model, goes to the model's gate; the others go to the general gate by name,
// and an unknown record gets there with a null name.
int gateCoreManagerPatientValueByCMPID(veso_coremanager_patient* patient, int recordId, float* value)
{
    VESO_REQUIRE(patient != nullptr && value != nullptr);
    _VESOVariableIdentifier_t* identifier = recordId >= 0 ? identifierOf(patient, recordId) : nullptr;
    const char* name = identifier != nullptr ? identifier->name : nullptr;
    // A non-null name already implies a manager, since identifierOf gives null without one, so the
    // manager is not tested again.
    veso_mdldata_subscription_enrty* subscription =
        name != nullptr && patient->modelPatient != nullptr
            ? getCoreDataManagerModelSubscriptionByName(patient->manager, name)
            : nullptr;
    // The model's gate takes the low 16 bits of the reference as its index: a reference of
    // 0x00020015 is gated as 0x15. The patient's type goes along because the gate is asked per
    // type.
    if (subscription != nullptr)
        return com_zir::model::gateMEOutsideValue(patient->modelPatient->type,
                                                  (int)((uint32_t)subscription->model_reference & 0xFFFF), value);
    return gateVESOOutsideValue(name, nullptr, value);
}

// Returns 0, not an error, when there is nothing to send to: a negative id, a patient without a
// model such as a remote proxy, or a variable the model does not subscribe to. Batches can
// therefore mix model and non-model variables without failing here.
int _setCoreManagerPatientInstantDataByCMPIDs(veso_coremanager_patient* patient, int recordId, float value)
{
    VESO_REQUIRE(patient != nullptr);
    if (recordId < 0 || patient->modelPatient == nullptr)
        return 0;
    _VESOVariableIdentifier_t* identifier = identifierOf(patient, recordId);
    veso_mdldata_subscription_enrty* subscription =
        identifier != nullptr ? getCoreDataManagerModelSubscriptionByName(patient->manager, identifier->name)
                              : nullptr;
    if (subscription == nullptr)
        return 0;
    uint32_t reference = (uint32_t)subscription->model_reference;
    // A batch of one that points at this function's own reference and value, so it is valid just
    // for the duration of the call below.
    patient_model_x_arg batch = {1, &reference, nullptr, &value, nullptr};
    return setPatientModelInstantDataByReferences(patient->modelPatient, &batch);
}

// This function and the five after it pass their arguments and results through unchanged. The
// by-reference calls and record creation go through these names, while the batch read above calls
// the underlying store functions directly, so a check added here would not cover it.
int initCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, int n)
{
    return initVESOPatientBasicTypeDataArray(store, n);
}

int destroyCMPatientBasicTypeDataArray(veso_basictype_data_arr* store)
{
    return destroyVESOPatientBasicTypeDataArray(store);
}

int addToCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, const float* value)
{
    return addToVESOPatientBasicTypeDataArray(store, value);
}

int removeFromCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot)
{
    return removeFromVESOPatientBasicTypeDataArray(store, slot);
}

int updateCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot, float value,
                                      veso_data_controller control)
{
    return updateVESOPatientBasicTypeDataArray(store, slot, value, control);
}

int getFromCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot, float* value,
                                       veso_data_controller* control)
{
    return getFromVESOPatientBasicTypeDataArray(store, slot, value, control);
}
