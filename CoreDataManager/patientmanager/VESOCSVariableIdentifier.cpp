// The core service's identifier and unit tables. The core-service tables
// are built once from the variable map and patched; the drug tables are
// built at the first open and rebuilt from all drug identifiers at every
// extension. One lock guards the tables, their directories and the lazy
// build of the directories' indices, so lookups from any thread never see
// a table or an index half made. Lock order: this lock, then the
// directories' own index guard.
#include "VESOCSVariableIdentifier.h"

#include "CSLog.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

int veso_total_csvariable = 0;
_VESOVariableIdentifier_t* veso_csvariable_identifier = nullptr;
_VESOVariableBasicUnit_t* veso_csvariable_basicunit = nullptr;
veso_dataidentifier veso_coreservice_dataidentifier = {};

varray veso_csdrug_identifer_arr = {};
_VESOVariableIdentifier_t* veso_csdrug_identifier = nullptr;
int veso_total_csdrug = 0;
varray veso_csdrug_basicunit_arr = {};
_VESOVariableBasicUnit_t* veso_csdrug_basicunit = nullptr;
veso_dataidentifier veso_coreservice_drugidentifier = {};

static std::mutex gCSTablesMutex;
static bool gDrugUnitsBuilt = false;

static void clearIndices(veso_dataidentifier* d)
{
    std::free(d->nameIndex);
    std::free(d->aliasIndex);
    std::free(d->indexIndex);
    d->nameIndex = nullptr;
    d->aliasIndex = nullptr;
    d->indexIndex = nullptr;
}

static void fillDefaultUnit(_VESOVariableBasicUnit_t* u, _VESOVariableIdentifier_t* row)
{
    *u = {};
    copyVariableName(u->alias, row->name);
    u->row = row;
    setVariableUnitClass(u, 2);
    setVariableUnitFlags(u, 1, 1);
}

// Everything of a patch row but the alias: the unit keeps its index, alias
// and identifier.
static void applyPatch(_VESOVariableBasicUnit_t* u, const veso_csvariable_patch& p)
{
    setVariableUnitClass(u, p.variableClass);
    u->stored = 0;
    u->limits = p.limits;
    u->minimum = 0.0f;
    u->maximum = 0.0f;
    setVariableUnitDeadband(u, p.deadband);
    setVariableUnitFlags(u, p.spare, p.keep);
}

int setupCSVariableIdentifiers()
{
    std::lock_guard<std::mutex> guard(gCSTablesMutex);
    if (veso_total_variablemap == 0 && createVESOVariableMap() != 0)
        return -1;
    int count = veso_total_variablemap;
    auto* rows = (_VESOVariableIdentifier_t*)std::malloc(sizeof(_VESOVariableIdentifier_t) * (size_t)count);
    if (rows == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return -1;
    }
    std::copy(veso_variable_map, veso_variable_map + count, rows);
    std::free(veso_csvariable_identifier);
    veso_csvariable_identifier = rows;
    veso_total_csvariable = count;
    return 0;
}

int setupCSVariableBasicUnit()
{
    std::lock_guard<std::mutex> guard(gCSTablesMutex);
    if (veso_csvariable_identifier == nullptr || veso_total_csvariable < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    int count = veso_total_csvariable;
    auto* units = (_VESOVariableBasicUnit_t*)std::malloc(sizeof(_VESOVariableBasicUnit_t) * (size_t)count);
    if (units == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < count; i++)
        fillDefaultUnit(&units[i], &veso_csvariable_identifier[i]);

    veso_dataidentifier* d = &veso_coreservice_dataidentifier;
    clearIndices(d);
    std::free(veso_csvariable_basicunit);
    veso_csvariable_basicunit = units;
    d->units = units;
    d->count = count;

    for (const veso_csvariable_patch& p : veso_csvariable_basicunit_exactpatch) {
        _VESOVariableBasicUnit_t* u = getVariableUnitByAlias(d, p.alias);
        if (u == nullptr)
            u = getVariableUnitByAlias(&veso_coreservice_drugidentifier, p.alias);
        if (u != nullptr)
            applyPatch(u, p);
    }
    for (const veso_csvariable_patch& p : veso_csvariable_basicunit_fuzzypatch)
        for (int i = 0; i < count; i++)
            if (std::strstr(units[i].alias, p.alias) != nullptr)
                applyPatch(&units[i], p);
    return 0;
}

int setupCSDrugVariableBasicUnit(int rebuild)
{
    if (gDrugUnitsBuilt && rebuild == 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (veso_csdrug_identifier == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (veso_total_csdrug == 0)
        VESO_LOG(INFO) << "No drug at all loaded in the system";
    varray* a = &veso_csdrug_basicunit_arr;
    if (!gDrugUnitsBuilt) {
        if (initVESOArray(a, VESO_CSDRUG_CAPACITY, 0, sizeof(_VESOVariableBasicUnit_t)) != 0)
            return -1;
    } else if (resetVArray(a) != 0) {
        return -1;
    }
    gDrugUnitsBuilt = true;
    for (int i = 0; i < veso_total_csdrug; i++) {
        _VESOVariableBasicUnit_t u;
        fillDefaultUnit(&u, &veso_csdrug_identifier[i]);
        addToVArray(a, -1, &u);
    }
    veso_csdrug_basicunit = (_VESOVariableBasicUnit_t*)getAllFromVArray(a);
    veso_dataidentifier* d = &veso_coreservice_drugidentifier;
    d->units = veso_csdrug_basicunit;
    d->count = getVArraySize(a);
    if (rebuild == 0)
        clearIndices(d);
    return 0;
}

// Appends one drug identifier; 0 when the array took it.
static int appendDrug(int id, const char* name)
{
    _VESOVariableIdentifier_t row = {};
    row.identifier = id;
    copyVariableName(row.name, name);
    return addToVArray(&veso_csdrug_identifer_arr, -1, &row);
}

// Searched in the identifiers rather than the drug directory, whose
// indices are rebuilt only after the whole list, so that a name given twice
// in one list gets one identifier.
static bool knownDrug(const char* name)
{
    for (int i = 0; i < getVArraySize(&veso_csdrug_identifer_arr); i++)
        if (std::strcmp(((_VESOVariableIdentifier_t*)getFromVArray(&veso_csdrug_identifer_arr, i))->name, name) == 0)
            return true;
    return false;
}

static void publishDrugIdentifiers()
{
    veso_total_csdrug = getVArraySize(&veso_csdrug_identifer_arr);
    veso_csdrug_identifier = (_VESOVariableIdentifier_t*)getAllFromVArray(&veso_csdrug_identifer_arr);
}

static int largestId(const _VESOVariableIdentifier_t* rows, int count)
{
    int largest = 0;
    for (int i = 0; i < count; i++)
        largest = std::max(largest, rows[i].identifier);
    return largest;
}

int addCSDrugVariableIdentifiers(varray* drugNames)
{
    if (drugNames == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::lock_guard<std::mutex> guard(gCSTablesMutex);
    int names = getVArraySize(drugNames);
    if (veso_csdrug_identifier == nullptr) {
        if (veso_csvariable_identifier == nullptr)
            return -1;
        if (initVESOArray(&veso_csdrug_identifer_arr, VESO_CSDRUG_CAPACITY, 0, sizeof(_VESOVariableIdentifier_t)) != 0)
            return -1;
        int first = largestId(veso_csvariable_identifier, veso_total_csvariable) + 1;
        for (int i = 0; i < names; i++)
            appendDrug(first + i, (const char*)getFromVArray(drugNames, i));
        publishDrugIdentifiers();
        return setupCSDrugVariableBasicUnit(0);
    }

    // Ids follow the largest one given so far, core-service ids included, so
    // that a drug never shares an id with a core-service variable even when
    // the first list was empty.
    int next = std::max(largestId(veso_csdrug_identifier, veso_total_csdrug),
                        largestId(veso_csvariable_identifier, veso_total_csvariable)) + 1;
    for (int i = 0; i < names; i++) {
        const char* raw = (const char*)getFromVArray(drugNames, i);
        if (raw == nullptr || raw[0] == '\0')
            continue;
        char name[VESO_VARIABLE_NAME_SIZE];
        copyVariableName(name, raw);
        if (!knownDrug(name) && appendDrug(next, name) == 0)
            next++;
    }
    publishDrugIdentifiers();
    if (setupCSDrugVariableBasicUnit(1) != 0)
        return -1;
    return recreateVESODataIdentifierIndices(&veso_coreservice_drugidentifier);
}

// The core-service units first, the drug units second.
static _VESOVariableBasicUnit_t* findInBoth(const char* key,
                                            _VESOVariableBasicUnit_t* (*lookup)(veso_dataidentifier*, const char*))
{
    if (key == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(gCSTablesMutex);
    _VESOVariableBasicUnit_t* u = lookup(&veso_coreservice_dataidentifier, key);
    return u != nullptr ? u : lookup(&veso_coreservice_drugidentifier, key);
}

_VESOVariableBasicUnit_t* getCSVariableBasicUnit(const char* name)
{
    return findInBoth(name, getVariableUnitByName);
}

_VESOVariableBasicUnit_t* getCSVariableBasicUnitByAlias(const char* alias)
{
    return findInBoth(alias, getVariableUnitByAlias);
}
