// The engine patient's variables and publication list: the directory of
// data infos (a fixed pool keyed by name, so a slot is a SEPID), the value
// store with its changed and writer words and the rules by which values are
// read, written and overridden, and the sorted list of publications.
//
// A write that would change nothing (the same value, no override pending)
// is skipped, so the publication thread sends only real changes. Reading
// and writing a batch hold the store's recursive mutex throughout, so a
// batch is one snapshot and each value's compare-and-write is one step.
#include "VESOSimulationEnginePatient.h"

#include "CSLog.h"

#include <cstring>

// Admits variables, reads and writes their values in batches, and keeps the list of core-service
// publications. addSimulationEnginePatientDataInfo takes a directory slot and then a store slot,
// which must get the same index. The directory turns a name into a SEPID, and values are then
// reached by SEPID alone. Ordinary writes go through writeSEPatientValue, which compares before it
// writes; overrides go straight to the store and leave a mark that a later core-service or local
// write replaces. initSEPatientData must have succeeded first. The publication list has its own
// lock and shares no data with the store.
int initSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, int n)
{
    return initVESOPatientBasicTypeDataArray(store, n);
}

int destroySEPatientBasicTypeDataArray(veso_basictype_data_arr* store)
{
    return destroyVESOPatientBasicTypeDataArray(store);
}

int addToSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, const float* value)
{
    return addToVESOPatientBasicTypeDataArray(store, value);
}

int removeFromSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot)
{
    return removeFromVESOPatientBasicTypeDataArray(store, slot);
}

int updateSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot, float value,
                                      veso_data_controller control)
{
    return updateVESOPatientBasicTypeDataArray(store, slot, value, control);
}

int getFromSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot, float* value,
                                       veso_data_controller* control)
{
    return getFromVESOPatientBasicTypeDataArray(store, slot, value, control);
}

// ---- directory ----

int sortSEPatientDataIDInfo(const void* key, const void* element)
{
    // Compares the names only, so a lookup key may leave its sepid zero. The bound ends the
    // comparison with the name array.
    return std::strncmp(((const sepatient_datainfo_key*)key)->name, ((const sepatient_datainfo_key*)element)->name,
                        VESO_VARIABLE_NAME_SIZE);
}

int initSEPatientData(se_patientdata* d, se_patientdata_initarg* arg)
{
    VESO_REQUIRE(d != nullptr);
    // A null argument or too small a size gives the minimum: 500 becomes 1024, while 2000 stays
    // 2000. Directory and store get the same capacity because one index serves both.
    int capacity = arg != nullptr && arg->capacity >= VESO_SEPATIENT_MIN_CAPACITY ? arg->capacity
                                                                                   : VESO_SEPATIENT_MIN_CAPACITY;
    if (initVESOResourceArray(&d->directory, capacity, 0, capacity, sizeof(sepatient_datainfo_key),
                              sizeof(se_patientdata_info), sortSEPatientDataIDInfo) != 0)
        return -1;
    if (initVESOMutex(&d->directoryLock) != 0) {
        destroyVESOResourceArray(&d->directory);
        return -1;
    }
    // From here the directory refers to this mutex, so the failure path below and
    // destroySEPatientData destroy the directory before the mutex.
    d->directory.setLock(&d->directory, &d->directoryLock);
    if (initSEPatientBasicTypeDataArray(&d->store, capacity) != 0) {
        destroyVESOResourceArray(&d->directory);
        destroyVESOMutex(&d->directoryLock);
        return -1;
    }
    // Set last: a nonzero capacity marks the variables as ready, and lookups, admissions and
    // batches refuse to run while it is 0.
    d->capacity = capacity;
    return 0;
}

int destroySEPatientData(se_patientdata* d)
{
    VESO_REQUIRE(d != nullptr);
    int rc = destroyVESOResourceArray(&d->directory);
    rc |= destroyVESOMutex(&d->directoryLock);
    rc |= destroySEPatientBasicTypeDataArray(&d->store);
    d->capacity = 0;
    return rc;
}

// A name of 32 bytes without terminator names no variable: the directory
// holds at most 31 characters, and a cut copy could match another name.
static bool fitsVariableName(const char* name)
{
    return strnlen(name, VESO_VARIABLE_NAME_SIZE) < VESO_VARIABLE_NAME_SIZE;
}

se_patientdata_info* getSimulationEnginePatientDataInfo(veso_simulationengine_patient* p, const char* name)
{
    if (p == nullptr || name == nullptr || !fitsVariableName(name) || p->variables.capacity == 0)
        return nullptr;
    sepatient_datainfo_key key = {};
    // The length is at most 31 here and the key starts zeroed, so the name stays terminated
    // without copying its terminator.
    std::memcpy(key.name, name, std::strlen(name));
    int sepid = locateVESOResource(&p->variables.directory, &key);
    return sepid < 0 ? nullptr : (se_patientdata_info*)getVESOResource(&p->variables.directory, sepid);
}

// Returns the new SEPID, 0 when the name is already present, and -1 when the kind is refused or
// the directory fails. For a variable already present, the SEPID has to be looked up through its
// info.
int addSimulationEnginePatientDataInfo(veso_simulationengine_patient* p, _VESOVariableBasicUnit_t* unit)
{
    VESO_REQUIRE(p != nullptr && unit != nullptr && unit->row != nullptr && p->variables.capacity > 0);
    const _VESOVariableIdentifier_t* row = unit->row;
    if (row->kind == VESO_SEVARIABLE_KIND_REFUSED)
        return -1;
    VESO_REQUIRE(fitsVariableName(row->name));
    if (getSimulationEnginePatientDataInfo(p, row->name) != nullptr)
        return 0;

    se_patientdata* d = &p->variables;
    sepatient_datainfo_key key = {};
    copyVariableName(key.name, row->name);
    int sepid = acquireVESOResource(&d->directory, &key);
    if (sepid < 0)
        return -1;
    se_patientdata_info info = {};
    info.sepid = sepid;
    info.kind = row->kind;
    info.unit = *unit;
    // The ids start at -1 because the zeroed struct would otherwise claim that id 0 is already
    // held for this connection.
    info.subscription = -1;
    info.publication = -1;
    // Giving the slot back before the store is touched keeps the two in step: no value slot is
    // used up for a variable that was not admitted.
    if (setVESOResource(&d->directory, sepid, &info) != 0) {
        releaseVESOResource(&d->directory, sepid);
        return -1;
    }
    // Store slots must be handed out in step with directory slots. If the directory gave 40, this
    // call has to give 40 too, because reads and writes pass the SEPID as the store slot.
    const float zero = 0.0f;
    int slot = addToSEPatientBasicTypeDataArray(&d->store, &zero);
    if (slot != sepid)
        VESO_LOG(WARNING) << "PANIC: addSEPatientDataDataInfo Location does NOT match SEPID [" << slot << " "
                          << sepid << "]";
    return sepid;
}

// ---- values ----

namespace {

// A batch of one needs no lock across it: the store locks each call.
struct store_batch {
    veso_basictype_data_arr* store;
    bool held;
    store_batch(veso_basictype_data_arr* s, bool hold) : store(s), held(hold)
    {
        if (held)
            lockVESOPatientBasicTypeDataArray(store);
    }
    ~store_batch()
    {
        if (held)
            unlockVESOPatientBasicTypeDataArray(store);
    }
};

} // namespace

static bool usableBatch(veso_simulationengine_patient* p, int n, const int32_t* sepids, const void* values)
{
    return p != nullptr && n >= 1 && sepids != nullptr && values != nullptr && p->variables.capacity > 0;
}

int getSimulationEnginePatientDataBySEPIDs(veso_simulationengine_patient* p, int n, const int32_t* sepids,
                                           float* values, int32_t* changed)
{
    VESO_REQUIRE(usableBatch(p, n, sepids, values));
    veso_basictype_data_arr* store = &p->variables.store;
    // Shared by the single and the batch path, which differ only in readOne. A bad SEPID leaves
    // its values and changed entries untouched and does not stop the batch: for SEPIDs 3, none, 5
    // the first and third are still read and the result is -1.
    auto read = [&](int i, auto&& readOne) {
        if (sepids[i] == VESO_SEPID_NONE || sepids[i] < 0) {
            VESO_WARN_INVALID();
            return -1;
        }
        veso_data_controller control = {};
        if (readOne(sepids[i], &values[i], &control) != 0)
            return -1;
        if (changed != nullptr)
            changed[i] = control.changed;
        return 0;
    };
    if (n == 1)
        return read(0, [store](int32_t sepid, float* value, veso_data_controller* control) {
            return getFromSEPatientBasicTypeDataArray(store, sepid, value, control);
        });
    // The batch holds the store's lock throughout, so its arrays are taken
    // once and each value read in place, where a value's own read would
    // take the lock again.
    store_batch batch(store, true);
    const veso_held_basictype_view view = viewHeldVESOPatientBasicTypeDataArray(store);
    int rc = 0;
    for (int i = 0; i < n; i++)
        rc |= read(i, [&view](int32_t sepid, float* value, veso_data_controller* control) {
            return readHeldVESOPatientBasicTypeView(view, sepid, value, control);
        });
    return rc;
}

// Writes value with the words of writer unless the store already holds it
// with no override pending. The caller holds the store's mutex.
static int writeSEPatientValue(veso_basictype_data_arr* store, int32_t sepid, float value, int32_t writer)
{
    float stored = 0.0f;
    veso_data_controller control = {};
    int read = getFromSEPatientBasicTypeDataArray(store, sepid, &stored, &control);
    // With 90 stored and changed 1, writing 90 returns here and leaves the earlier writer's word
    // in place. With 90 stored but changed 2, writing 90 goes on, so a local write turns the word
    // back to 1. The comparison is exact, and a NaN never equals itself, so it is not skipped.
    if (read == 0 && stored == value &&
        (control.changed == VESO_SECHANGED_NONE || control.changed == VESO_SECHANGED_WRITTEN))
        return 0;
    veso_data_controller words = {VESO_SECHANGED_WRITTEN, writer};
    if (writer == VESO_SEWRITER_SETUP)
        words.changed = -1; // the store keeps the changed word
    return updateSEPatientBasicTypeDataArray(store, sepid, value, words);
}

int setSimulationEnginePatientDataBySEPIDs(veso_simulationengine_patient* p, int n, const int32_t* sepids,
                                           const float* values, int32_t writer)
{
    VESO_REQUIRE(usableBatch(p, n, sepids, values) && writer >= VESO_SEWRITER_SETUP);
    veso_basictype_data_arr* store = &p->variables.store;
    // Locked even for a single value, unlike reads and overrides, because writeSEPatientValue
    // reads and then updates in two store calls and another writer could come between them.
    store_batch batch(store, true);
    int rc = 0;
    for (int i = 0; i < n; i++) {
        if (sepids[i] == VESO_SEPID_NONE) {
            VESO_WARN_INVALID();
            rc = -1;
            continue;
        }
        if (writeSEPatientValue(store, sepids[i], values[i], writer) != 0)
            rc = -1;
    }
    return rc;
}

int overrideSimulationEnginePatientDataBySEPIDs(veso_simulationengine_patient* p, int n, const int32_t* sepids,
                                                const float* values, int32_t writer)
{
    VESO_REQUIRE(usableBatch(p, n, sepids, values));
    if (writer != VESO_SEWRITER_CORESERVICE)
        return -1;
    veso_basictype_data_arr* store = &p->variables.store;
    store_batch batch(store, n != 1);
    int rc = 0;
    for (int i = 0; i < n; i++) {
        if (sepids[i] == VESO_SEPID_NONE) {
            VESO_WARN_INVALID();
            rc = -1;
            continue;
        }
        // The stored value is not compared here: overriding 120 with 120 still sets changed to 2,
        // which makes a following ordinary write of 120 go through instead of being skipped.
        if (updateSEPatientBasicTypeDataArray(store, sepids[i], values[i],
                                              {VESO_SECHANGED_OVERRIDDEN, VESO_SEWRITER_CORESERVICE}) != 0)
            rc = -1;
    }
    return rc;
}

int writeSEPatientNamedValue(veso_simulationengine_patient* p, const char* name, float value)
{
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(p, name);
    if (info == nullptr || info->sepid == VESO_SEPID_NONE) {
        VESO_WARN_INVALID();
        return -1;
    }
    store_batch batch(&p->variables.store, true);
    return writeSEPatientValue(&p->variables.store, info->sepid, value, VESO_SEWRITER_LOCAL);
}

// ---- publication list ----

int sortSEPatientCoreServicePubEntry(const void* key, const void* element)
{
    int32_t a = ((const sepat_cssub_entry*)key)->publication;
    int32_t b = ((const sepat_cssub_entry*)element)->publication;
    // Ordered by publication id alone, so two entries with the same id count as one whatever their
    // sepid or notify. Comparing instead of subtracting avoids overflow for ids far apart, such as
    // -2147483648 and 1.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int initSEPatientCoreServicePublication(se_pat_coreservice_sub* list)
{
    VESO_REQUIRE(list != nullptr);
    if (initVESOMutex(&list->lock) != 0)
        return -1;
    // Each failure below releases what the earlier steps took, in reverse order, so a failed init
    // leaves nothing for the caller to destroy.
    if (initVESOSortedArray(&list->entries, 128, 64, sizeof(sepat_cssub_entry), sortSEPatientCoreServicePubEntry) !=
        0) {
        destroyVESOMutex(&list->lock);
        return -1;
    }
    if (initVESOArray(&list->quiet, 128, 64, sizeof(sepat_pending_row)) != 0) {
        deleteVESOSortedArray(&list->entries);
        destroyVESOMutex(&list->lock);
        return -1;
    }
    if (initVESOArray(&list->notified, 128, 64, sizeof(sepat_pending_row)) != 0) {
        deleteVESOArray(&list->quiet);
        deleteVESOSortedArray(&list->entries);
        destroyVESOMutex(&list->lock);
        return -1;
    }
    return 0;
}

int destroySEPatientCoreServicePublication(se_pat_coreservice_sub* list)
{
    VESO_REQUIRE(list != nullptr);
    int rc = deleteVESOSortedArray(&list->entries);
    rc |= deleteVESOArray(&list->quiet);
    rc |= deleteVESOArray(&list->notified);
    rc |= destroyVESOMutex(&list->lock);
    return rc;
}

// Returns 1 when the entry was added, 0 when its publication id is already listed and -1 when
// adding fails. For a listed id the first entry stays, even if the new one names another sepid.
// Test and add share one lock, so two threads cannot both add the same id.
int addtoSEPatientCoreServicePublication(se_pat_coreservice_sub* list, const sepat_cssub_entry* entry)
{
    VESO_REQUIRE(list != nullptr && entry != nullptr);
    lockVESOMutex(&list->lock);
    int rc = 0;
    if (list->entries.get(&list->entries, entry) == nullptr)
        rc = list->entries.add(&list->entries, entry) == 0 ? 1 : -1;
    unlockVESOMutex(&list->lock);
    return rc;
}

int delFromSEPatientCoreServicePublication(se_pat_coreservice_sub* list, const sepat_cssub_entry* entry)
{
    VESO_REQUIRE(list != nullptr && entry != nullptr);
    lockVESOMutex(&list->lock);
    int rc = list->entries.remove(&list->entries, entry);
    unlockVESOMutex(&list->lock);
    return rc;
}
