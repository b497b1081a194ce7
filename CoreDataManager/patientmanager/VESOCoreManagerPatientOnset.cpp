// Onset ramps by record id over the patient's onset array. The array does
// the ramp arithmetic and holds its recursive mutex around every entry;
// this file decides what a ramp starts from (the record's current value)
// and where its values go (the record, held or set once).
//
// The data controllers' threads call in while the patient may be stopped
// or started, which discards or prepares the array: every call holds the
// patient's onset lock from its check that the array is prepared to its
// end, and the preparation and the discarding take the same lock.
//
// Lock order: the patient's onset lock, then the onset array's mutex, then
// a value store's mutex.
#include "VESOCoreManagerPatientOnset.h"

#include "CSLog.h"
#include "VESOCoreDataManager.h"

#include <cstring>

namespace {

// Called with the patient's onset lock held.
bool prepared(const veso_coremanager_patient* p)
{
    return p->onsets.tick_us > 0;
}

// op's result with the array prepared throughout, else unprepared.
template <typename Op>
int withOnsets(veso_coremanager_patient* p, int unprepared, Op op)
{
    lockVESOMutex(&p->onsetsLock);
    int rc = prepared(p) ? op() : unprepared;
    unlockVESOMutex(&p->onsetsLock);
    return rc;
}

bool refused(const veso_coremanager_patient* p, int recordId, bool argumentsOk = true)
{
    if (p != nullptr && recordId >= 0 && recordId != VESO_CMP_NO_ID && argumentsOk)
        return false;
    VESO_WARN_INVALID();
    return true;
}

cmp_onsetable_variable keyOf(int recordId)
{
    cmp_onsetable_variable key{};
    key.record_id = recordId;
    return key;
}

int currentValue(veso_coremanager_patient* p, int recordId, float* value)
{
    veso_data_controller control{};
    return getCMPatientDataByCMPID(&p->data, recordId, value, &control);
}

void setter(void* patient, void* entry, float value)
{
    // A failed write leaves the ramp running: its next step writes again.
    setvalCMPOnSetVariable(patient, entry, value);
}

// A list or restore: op's result under the array's mutex when it may go
// on, else its result with the warning: -1 for a null patient or a list
// that is not one of list entries with the operation the call needs, 0
// without onset array.
template <typename Op>
int withListCall(veso_coremanager_patient* p, varray* list, bool hasOperation, Op op)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&p->onsetsLock);
    int result = -1;
    bool refused = true;
    if (!prepared(p)) {
        result = 0;
    } else if (hasOperation && getVArrayElementSize(list) == (int)sizeof(cmp_onset_listentry)) {
        refused = false;
        lockVESOOnSetVariableArray(&p->onsets);
        result = op();
        unlockVESOOnSetVariableArray(&p->onsets);
    }
    unlockVESOMutex(&p->onsetsLock);
    if (refused)
        VESO_WARN_INVALID();
    return result;
}

} // namespace

int sortedCMPOnsetableVariable(const void* key, const void* element)
{
    const int32_t a = ((const cmp_onsetable_variable*)key)->record_id;
    const int32_t b = ((const cmp_onsetable_variable*)element)->record_id;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int prepareCoreManagerPatientOnsets(veso_coremanager_patient* p)
{
    VESO_REQUIRE(p != nullptr && p->timer != nullptr);
    cs_onsetable_arr_initarg init{};
    init.capacity = VESO_CMP_ONSET_CAPACITY;
    init.entry_size = sizeof(cmp_onsetable_variable);
    init.tick_us = p->timer->period;
    init.context = p;
    init.setter = setter;
    init.compare = sortedCMPOnsetableVariable;
    lockVESOMutex(&p->onsetsLock);
    int rc = prepared(p) ? 0 : initVESOOnSetVariableArray(&p->onsets, &init);
    unlockVESOMutex(&p->onsetsLock);
    return rc;
}

int discardCoreManagerPatientOnsets(veso_coremanager_patient* p)
{
    VESO_REQUIRE(p != nullptr);
    lockVESOMutex(&p->onsetsLock);
    int rc = prepared(p) ? destroyVESOOnSetVariableArray(&p->onsets) : 0;
    unlockVESOMutex(&p->onsetsLock);
    return rc;
}

int addCoreManagerPatientOnSetableVariableByCMPID(veso_coremanager_patient* p, int recordId, int rampMode)
{
    if (refused(p, recordId, rampMode >= 0))
        return -1;
    return withOnsets(p, -1, [&] {
        float value = 0.0f;
        if (currentValue(p, recordId, &value) != 0)
            return -1;
        cmp_onsetable_variable key = keyOf(recordId);
        if (const char* name = getCoreManagerPatientVariableName(p, recordId))
            copyVariableName(key.name, name);
        return addVESOOnSetableArrayVariable(&p->onsets, &key, rampMode);
    });
}

int setCoreManagerPatientOnSetableVariableByCMPID(veso_coremanager_patient* p, int recordId, float target,
                                                  int durationMs, veso_data_controller* control)
{
    if (refused(p, recordId, control != nullptr && durationMs >= 0))
        return -1;
    return withOnsets(p, -1, [&] {
        float start = 0.0f;
        if (currentValue(p, recordId, &start) != 0)
            return -1;
        cmp_onsetable_variable key = keyOf(recordId);
        return setVESOOnSetableArrayVariable(&p->onsets, &key, start, target, durationMs, control);
    });
}

int resetCoreManagerPatientOnSetableVariableByCMPID(veso_coremanager_patient* p, int recordId)
{
    if (p == nullptr || recordId < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (p->kind == VESO_CMPATIENT_REMOTE)
        return 0;
    cmp_onsetable_variable key = keyOf(recordId);
    return withOnsets(p, -1, [&] { return resetVESOOnSetableArrayVariable(&p->onsets, &key); });
}

int delCoreManagerPatientOnSetableVariableByCMPID(veso_coremanager_patient* p, int recordId)
{
    if (p == nullptr || recordId < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    cmp_onsetable_variable key = keyOf(recordId);
    return withOnsets(p, -1, [&] { return delVESOOnSetableArrayVariable(&p->onsets, &key); });
}

int getCoreManagerPatientOnSetableVariableList(veso_coremanager_patient* p, varray* list)
{
    return withListCall(p, list, list != nullptr && list->add != nullptr, [&] {
        int appended = 0;
        const int count = getVESOOnSetVariableArraySize(&p->onsets);
        for (int i = 0; i < count; i++) {
            auto* e = (cmp_onsetable_variable*)getVESOOnSetableArrayVariableByIndex(&p->onsets, i);
            if (e == nullptr || e->ramp.duration_ms == -1)
                continue;
            cmp_onset_listentry item{};
            std::memcpy(item.name, e->name, sizeof(item.name));
            if (storeVESOOnSetableArrayVariable(&p->onsets, e, &item.snapshot) == 0 &&
                list->add(list, -1, &item) >= 0)
                appended++;
        }
        return appended;
    });
}

int restoreCoreManagerPatientOnSetableVariables(veso_coremanager_patient* p, varray* list)
{
    return withListCall(p, list, list != nullptr && list->getAll != nullptr, [&] {
        int restored = 0;
        resetVESOOnSetableArrayAllVariables(&p->onsets);
        const int count = getVArraySize(list);
        for (int i = 0; i < count; i++) {
            const auto* item = (const cmp_onset_listentry*)getFromVArray(list, i);
            char name[VESO_VARIABLE_NAME_SIZE] = {};
            std::memcpy(name, item->name, sizeof(name) - 1);
            coremanager_patientdata_entry* record = getCoreManagerPatientDataInfo(p, name);
            if (record == nullptr)
                continue;
            restored++;
            cmp_onsetable_variable key = keyOf(record->id);
            restoreVESOOnSetableArrayVariable(&p->onsets, &key, &item->snapshot);
        }
        return restored;
    });
}

int _processCoreManagerPatientOnsetVariables(veso_coremanager_patient* p, int)
{
    if (p == nullptr)
        return -1;
    return withOnsets(p, -1, [&] { return processVESOOnsetVariableArray(&p->onsets); });
}

int setvalCMPOnSetVariable(void* patient, void* entry, float value)
{
    auto* p = (veso_coremanager_patient*)patient;
    auto* e = (const cmp_onsetable_variable*)entry;
    if (p == nullptr || e == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (e->ramp.control.changed != VESO_CMVAR_FLAG_HELD)
        return setCoreManagerPatientDataByCMPIDs(p, 1, &e->record_id, &value, e->ramp.control.mode);
    if (e->record_id == VESO_CMP_NO_ID) {
        VESO_WARN_INVALID();
        return -1;
    }
    return updateCMPatientDataByCMPID(&p->data, e->record_id, value,
                                      veso_data_controller{VESO_CMVAR_FLAG_HELD, e->ramp.control.mode});
}
