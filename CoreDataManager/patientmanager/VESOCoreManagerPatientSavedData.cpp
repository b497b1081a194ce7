// Loading a saved list into a patient's variable records, saving the
// records marked saved back into a list, and collecting the kept records
// for the snapshot document.
//
// Loading marks every loaded description saved, also for the names it does
// not write, so that a later save carries them on. A held element is held
// again; a plain element releases an earlier hold (the value then counts as
// set once). A value that is not finite is never written: it would reach
// the models through the next publication; every other passes the
// outside-value gate. The model pass of the same list (the open's, the
// snapshot's) writes what the patient took back into the list first, so
// that a value is warned of once on each road.
#include "VESOCoreManagerPatientSavedData.h"

#include "CSLog.h"
#include "DataIdentifier.h"
#include "PatientDrugs.h"
#include "PatientLifecycle.h"
#include "VESOCSVariableIdentifier.h"
#include "VESOClientRange.h"

#include <cstring>

#ifndef TRACE_MODEL_DATA_LOAD
#define TRACE_MODEL_DATA_LOAD 0x200
#endif

namespace {

constexpr int32_t KIND_CORE_SERVICE = 3; // the identifier's kind of core-service variables
constexpr int32_t KIND_UNKNOWN = 4;      // MV_UNKNOWN: gets no record
constexpr int STATE_READY = 3;           // loaded or opened, never started

bool complete(const cmp_saved_data_ops* ops)
{
    return ops->state != nullptr && ops->unitByName != nullptr && ops->ensureRecord != nullptr &&
           ops->findRecord != nullptr && ops->recordCount != nullptr && ops->recordUnit != nullptr &&
           ops->read != nullptr && ops->write != nullptr && ops->hold != nullptr;
}

bool usableList(varray* list)
{
    return getVArrayElementSize(list) == (int)sizeof(cmp_saved_variable);
}

// The element's name, terminated within its array whatever the list holds.
void nameOf(const cmp_saved_variable* e, char out[VESO_VARIABLE_NAME_SIZE])
{
    size_t length = strnlen(e->name, VESO_VARIABLE_NAME_SIZE - 1);
    std::memcpy(out, e->name, length);
    out[length] = '\0';
}

// Appends {the unit's identifier name, value, flag} of one record when it
// can be read.
void appendRecord(const cmp_saved_data_ops* ops, int cmpId, const _VESOVariableBasicUnit_t* unit, varray* list)
{
    float value = 0.0f;
    int32_t control[2] = {0, 0};
    if (ops->read(ops->owner, cmpId, &value, control) != 0)
        return;
    cmp_saved_variable e;
    std::memset(&e, 0, sizeof(e));
    copyVariableName(e.name, unit->row->name);
    e.value = value;
    e.flag = control[0];
    list->add(list, -1, &e);
}

// Loads one element: 0, or -1 when its record cannot be made or found.
int loadOne(const cmp_saved_data_ops* ops, const cmp_saved_variable* e)
{
    char name[VESO_VARIABLE_NAME_SIZE];
    nameOf(e, name);
    _VESOVariableBasicUnit_t* unit = ops->unitByName(ops->owner, name);
    if (unit == nullptr) {
        VESO_TRACE(TRACE_MODEL_DATA_LOAD) << "Ignoring non UI (not found) data " << name;
        return 0;
    }
    if (unit->row != nullptr && unit->row->kind == KIND_UNKNOWN) {
        VESO_TRACE(TRACE_MODEL_DATA_LOAD) << "Ignoring non UI (MV_UNKNOWN) data " << name;
        return 0;
    }
    if (ops->ensureRecord(ops->owner, name) != 0)
        return -1;
    int cmpId = ops->findRecord(ops->owner, name);
    if (cmpId < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    unit->stored = 1;
    if (isVESOCMPUnloadedName(name, ops->state(ops->owner)))
        return 0;
    float value = e->value;
    const char* origin = ops->origin != nullptr ? ops->origin : "a saved list";
    if (gateVESOOutsideValue(name, unit, &value) != 0) {
        // An unset input is stored as it is, and stays unset.
        if (!isMEUnsetInput(com_zir::model::meVariableNameToIndex(name)))
            VESO_LOG(WARNING) << "Stored value of " << name << " in " << origin << " is not finite, it is not loaded";
        return 0;
    }
    if (value != e->value)
        VESO_LOG(WARNING) << "Stored value " << e->value << " of " << name << " in " << origin
                          << " is beyond its range, " << value << " is applied";
    VESO_TRACE(TRACE_MODEL_DATA_LOAD) << "Loading UI data " << name << "=" << (double)value;
    if (e->flag == 2) {
        ops->hold(ops->owner, cmpId, value, -1);
        return 0;
    }
    float current = 0.0f;
    int32_t control[2] = {0, 0};
    if (ops->read(ops->owner, cmpId, &current, control) == 0 && control[0] == 2)
        ops->write(ops->owner, cmpId, value, 1, 0);
    else
        ops->write(ops->owner, cmpId, value, 0, -1);
    return 0;
}

} // namespace

int isVESOCMPUnloadedName(const char* name, int patientState)
{
    if (name == nullptr)
        return 0;
    for (int i = 0; i < veso_cmp_unloaded_name_count; i++) {
        if (std::strcmp(name, veso_cmp_unloaded_names[i]) != 0)
            continue;
        return std::strcmp(name, "LABOR_PAUSED") != 0 || patientState > STATE_READY;
    }
    return 0;
}

int _loadVESOCoreManagerPatientData(const cmp_saved_data_ops* ops, varray* list)
{
    if (ops == nullptr || list == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int count = getVArraySize(list);
    if (count == 0)
        return 0;
    if (!complete(ops) || !usableList(list) || count < 0 || list->data == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < count; i++) {
        auto* e = (const cmp_saved_variable*)getFromVArray(list, i);
        if (e == nullptr || loadOne(ops, e) != 0)
            return -1;
    }
    return 0;
}

int _saveCoreManagerPatientData(const cmp_saved_data_ops* ops, varray* list)
{
    if (ops == nullptr || list == nullptr || list->add == nullptr || !complete(ops) || !usableList(list)) {
        VESO_WARN_INVALID();
        return -1;
    }
    int count = ops->recordCount(ops->owner);
    for (int id = 0; id < count; id++) {
        const _VESOVariableBasicUnit_t* unit = ops->recordUnit(ops->owner, id);
        if (unit == nullptr || unit->row == nullptr || unit->row->kind != KIND_CORE_SERVICE || unit->stored != 1)
            continue;
        appendRecord(ops, id, unit, list);
    }
    return 0;
}

int collectVESOCMPKeptVariables(const cmp_saved_data_ops* ops, patient* model, varray* list)
{
    if (ops == nullptr || model == nullptr || list == nullptr || list->add == nullptr || !complete(ops) ||
        !usableList(list)) {
        VESO_WARN_INVALID();
        return -1;
    }
    int count = ops->recordCount(ops->owner);
    for (int id = 0; id < count; id++) {
        const _VESOVariableBasicUnit_t* unit = ops->recordUnit(ops->owner, id);
        if (unit == nullptr || getVariableUnitKeepFlag(unit) != 1 || unit->row == nullptr ||
            unit->row->kind == KIND_UNKNOWN)
            continue;
        char name[VESO_VARIABLE_NAME_SIZE];
        copyVariableName(name, unit->row->name);
        if (getPatientDrugDetails(model, name, nullptr) == 0)
            continue;
        appendRecord(ops, id, unit, list);
    }
    return 0;
}
