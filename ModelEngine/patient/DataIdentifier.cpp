// Set-up and lookups of the model variable directories.
//
// Set-up joins every generic unit to an identifier row: through its name
// pair to the variable map when the map knows the pair's name, otherwise to
// a row of its own with identifier -1. The generic directory and the four
// per-type directories all point at those rows; the per-type unit arrays
// are copies of the generic table whose limits the pediatric and baby
// patches then replace. Everything lives until the process ends.
#include "DataIdentifier.h"

#include "CSLog.h"
#include "VESOClientRange.h"
#include "VESOMisc.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace com_zir {
namespace model {

// Builds the variable directories in two steps under one mutex, then answers lookups by name,
// alias or index from them. The identifier rows must exist before the units can point at them, so
// the second step refuses to run without the first. Each step sets its done mark only once its
// allocations have succeeded, so a failed call can be repeated. Lookups for a patient type go
// through its own directory and so see its own limits; those without a type use the generic one.
const int veso_total_modelvariable = VESO_MODEL_VARIABLES;

// Non-null also means that the first set-up step is done.
_VESOVariableIdentifier_t* veso_modelvariable_identifier = nullptr;
veso_dataidentifier veso_modelengine_dataidentifier_generic = {0, nullptr, nullptr, nullptr, nullptr};
_VESOVariableBasicUnit_t* veso_modelvariable_basicunit[VESO_PATIENT_TYPES] = {};
veso_dataidentifier veso_modelengine_dataidentifier[VESO_PATIENT_TYPES] = {};

// Held by the two set-up steps only. The lookups don't take it, so set-up has to finish before
// other threads use them.
static std::mutex gSetupMutex;

// The key is a plain string, not a pair. The order must match the one the pairs are sorted by, or
// the binary search misses entries.
static int compareAliasWithPair(const void* key, const void* element)
{
    return std::strcmp((const char*)key, ((const veso_menamepair*)element)->alias);
}

// The kind of a row the map does not give: by the index's place in the
// data block (both bounds included, as the stored tables expect).
static int32_t kindOfIndex(int index)
{
    if (index >= 1076 && index <= 1271)
        return 2;
    if (index >= 1 && index <= 331)
        return 1;
    // What is left is 332 to 1075, plus anything outside the block, such as index 0.
    return 4;
}

static void fillIdentifierRow(_VESOVariableIdentifier_t* row, const _VESOVariableBasicUnit_t* unit)
{
    // An alias may fill its whole field with no terminator, so it is copied into a buffer one byte
    // longer before any string function reads it.
    char alias[VESO_VARIABLE_NAME_SIZE + 1];
    std::memcpy(alias, unit->alias, VESO_VARIABLE_NAME_SIZE);
    alias[VESO_VARIABLE_NAME_SIZE] = '\0';

    int position = -1;
    const veso_menamepair* pair = nullptr;
    if (bsearchonly(alias, veso_extra_menamepair, VESO_NAME_PAIRS, sizeof(veso_menamepair), &position,
                    compareAliasWithPair) == 0)
        pair = &veso_extra_menamepair[position];
    if (pair != nullptr) {
        const _VESOVariableIdentifier_t* mapRow = findVariableIdentiferInVESOVariableMap(pair->name);
        // A pair whose name the map lacks falls through: the row gets identifier -1 but still
        // takes the pair's name, not the alias.
        if (mapRow != nullptr) {
            *row = *mapRow;
            return;
        }
    }
    row->identifier = -1;
    copyVariableName(row->name, pair != nullptr ? pair->name : alias);
    row->kind = kindOfIndex(unit->index);
    row->preset = 0.0f;
}

int setupModelVariableIdentifiers()
{
    std::lock_guard<std::mutex> guard(gSetupMutex);
    if (veso_modelvariable_identifier != nullptr)
        return 0;
    if (createVESOVariableMap() != 0)
        return -1;
    auto* rows = (_VESOVariableIdentifier_t*)std::calloc(VESO_MODEL_VARIABLES, sizeof(_VESOVariableIdentifier_t));
    if (rows == nullptr) {
        VESO_LOG(ERROR) << "Unable to allocate the model variable identifiers";
        return -1;
    }
    // Has to come before the rows are filled, because each fill does a binary search by alias in
    // this table.
    std::qsort(veso_extra_menamepair, VESO_NAME_PAIRS, sizeof(veso_menamepair), [](const void* a, const void* b) {
        return std::strcmp(((const veso_menamepair*)a)->alias, ((const veso_menamepair*)b)->alias);
    });
    for (int i = 0; i < VESO_MODEL_VARIABLES; i++)
        fillIdentifierRow(&rows[i], &veso_modelvariable_basicunit_generic[i]);
    // Published last, so that a failure above leaves the pointer null and the next call starts
    // again.
    veso_modelvariable_identifier = rows;
    return 0;
}

static void applyPatch(veso_dataidentifier* d, const _VESOVariableBasicUnit_t* patch, int count)
{
    for (int i = 0; i < count; i++) {
        // An index of -1 marks an entry that patches nothing.
        if (patch[i].index == -1)
            continue;
        _VESOVariableBasicUnit_t* unit = getVariableUnitByIndex(d, patch[i].index);
        if (unit == nullptr)
            continue;
        // Only the limits change; the alias and the shared identifier row stay as copied.
        unit->limits = patch[i].limits;
        unit->minimum = patch[i].minimum;
        unit->maximum = patch[i].maximum;
    }
}

static void setDirectory(veso_dataidentifier* d, _VESOVariableBasicUnit_t* units)
{
    d->count = VESO_MODEL_VARIABLES;
    d->units = units;
    d->nameIndex = nullptr;
    d->aliasIndex = nullptr;
    d->indexIndex = nullptr;
}

int setupModelVariableBasicUnit()
{
    std::lock_guard<std::mutex> guard(gSetupMutex);
    if (veso_modelvariable_identifier == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The generic directory's units pointer is the done mark of this step.
    if (veso_modelengine_dataidentifier_generic.units != nullptr)
        return 0;
    // Must precede the copying below, so that the copies inherit the row pointers and a variable
    // has the same row in all five directories.
    for (int i = 0; i < VESO_MODEL_VARIABLES; i++)
        veso_modelvariable_basicunit_generic[i].row = &veso_modelvariable_identifier[i];

    _VESOVariableBasicUnit_t* copies[VESO_PATIENT_TYPES] = {};
    for (int t = 0; t < VESO_PATIENT_TYPES; t++) {
        copies[t] = (_VESOVariableBasicUnit_t*)std::malloc(sizeof(veso_modelvariable_basicunit_generic));
        if (copies[t] == nullptr) {
            // If the third copy fails, for instance, t is 2 and copies 0 and 1 are freed; no
            // directory has been touched yet.
            for (int k = 0; k < t; k++)
                std::free(copies[k]);
            VESO_LOG(ERROR) << "Unable to allocate the model variable units";
            return -1;
        }
        std::memcpy(copies[t], veso_modelvariable_basicunit_generic, sizeof(veso_modelvariable_basicunit_generic));
    }
    setDirectory(&veso_modelengine_dataidentifier_generic, veso_modelvariable_basicunit_generic);
    for (int t = 0; t < VESO_PATIENT_TYPES; t++) {
        veso_modelvariable_basicunit[t] = copies[t];
        setDirectory(&veso_modelengine_dataidentifier[t], copies[t]);
    }
    // Patches find their units through the directory, so it must be set first. Adult and
    // childbirth patients keep the generic limits.
    applyPatch(&veso_modelengine_dataidentifier[VESO_PATIENT_PEDIATRIC], veso_modelvariable_basicunit_pedpatch,
               VESO_PEDIATRIC_PATCHES);
    applyPatch(&veso_modelengine_dataidentifier[VESO_PATIENT_BABY], veso_modelvariable_basicunit_babypatch,
               VESO_BABY_PATCHES);
    return 0;
}

// Takes an alias and returns the whole pair, from which the caller reads the name. The linear scan
// does not depend on the table being sorted; null means that the alias has no pair.
const veso_menamepair* meVariableNameToAlias(const char* alias)
{
    if (alias == nullptr)
        return nullptr;
    for (int i = 0; i < VESO_NAME_PAIRS; i++) {
        if (std::strcmp(veso_extra_menamepair[i].alias, alias) == 0)
            return &veso_extra_menamepair[i];
    }
    return nullptr;
}

int meVariableNameToIndex(const char* name)
{
    return variableNameToIndex(&veso_modelengine_dataidentifier_generic, name);
}

int meVariableIndexToAlias(int index, char* buffer, int* length)
{
    return variableIndexToAlias(&veso_modelengine_dataidentifier_generic, index, buffer, length);
}

// Types outside 0 to 3 give null, which the callers below turn into a null unit. Before set-up a
// valid type gives an empty directory.
static veso_dataidentifier* directoryOf(VESOPatientType type)
{
    if (type < 0 || type >= VESO_PATIENT_TYPES)
        return nullptr;
    return &veso_modelengine_dataidentifier[type];
}

_VESOVariableBasicUnit_t* getMEVariableBasicUnit(VESOPatientType type, const char* name)
{
    veso_dataidentifier* d = directoryOf(type);
    return d != nullptr && name != nullptr ? getVariableUnitByName(d, name) : nullptr;
}

_VESOVariableBasicUnit_t* getMEVariableBasicUnitByAlias(VESOPatientType type, const char* alias)
{
    veso_dataidentifier* d = directoryOf(type);
    return d != nullptr && alias != nullptr ? getVariableUnitByAlias(d, alias) : nullptr;
}

// An index of -1 is turned away here and never searched for.
_VESOVariableBasicUnit_t* getMEVariableBasicUnitByIndex(VESOPatientType type, int index)
{
    veso_dataidentifier* d = directoryOf(type);
    return d != nullptr && index != -1 ? getVariableUnitByIndex(d, index) : nullptr;
}

float validateMEVariableValue(VESOPatientType type, int index, float value)
{
    return holdVESOValueToUnitLimits(getMEVariableBasicUnitByIndex(type, index), value);
}

int gateMEOutsideValue(VESOPatientType type, int index, float* value)
{
    const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByIndex(type, index);
    // The joined row's name comes first, the alias serves only if no row is attached, and an
    // unknown type or index passes on both a null name and a null unit.
    const char* name = unit == nullptr ? nullptr : unit->row != nullptr ? unit->row->name : unit->alias;
    return gateVESOOutsideValue(name, unit, value);
}

} // namespace model
} // namespace com_zir
