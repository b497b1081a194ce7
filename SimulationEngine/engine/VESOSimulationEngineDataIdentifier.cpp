// Set-up of the engine variables and their lookups. The identifiers are
// copies of variable-map rows for the paired variables and {-1, engine
// name} for the rest; whatever kind the map gives, the engine's kind comes
// from the variable number. Both set-ups run under one mutex and only once,
// so the units and identifiers are never rebuilt under a reader; the
// lookups are those of the variable map's directories.
#include "VESOSimulationEngineDataIdentifier.h"

#include "CSLog.h"
#include "VESOMisc.h"

#include <cstdlib>
#include <mutex>

_VESOVariableIdentifier_t* veso_sevariable_identifier = nullptr;
veso_dataidentifier veso_sengine_dataidentifier = {};
int veso_total_sevariable = 0;

static std::mutex gSetupMutex;
static bool gUnitsLinked = false;

int sortSEVariableNameAliasPair(const void* a, const void* b)
{
    return std::strcmp(((const veso_senamepair*)a)->engineName, ((const veso_senamepair*)b)->engineName);
}

static int compareEngineNameWithPair(const void* key, const void* element)
{
    return std::strcmp((const char*)key, ((const veso_senamepair*)element)->engineName);
}

static void buildIdentifier(_VESOVariableIdentifier_t* id, const _VESOVariableBasicUnit_t* unit)
{
    int found = -1;
    _VESOVariableIdentifier_t* row = nullptr;
    if (bsearchonly(unit->alias, veso_extra_senamepair, VESO_SENAMEPAIR_ROWS, sizeof(veso_senamepair), &found,
                    compareEngineNameWithPair) == 0)
        row = findVariableIdentiferInVESOVariableMap(veso_extra_senamepair[found].modelName);
    if (row != nullptr) {
        *id = *row;
    } else {
        *id = {};
        id->identifier = -1;
        copyVariableName(id->name, unit->alias);
    }
    id->kind = kindOfSEVariableNumber(unit->index);
}

int setupSEVariableIdentifiers()
{
    std::lock_guard<std::mutex> guard(gSetupMutex);
    if (veso_sevariable_identifier != nullptr)
        return 0;
    if (veso_total_variablemap == 0 && createVESOVariableMap() != 0)
        return -1;
    auto* ids = (_VESOVariableIdentifier_t*)std::calloc(VESO_SEVARIABLE_UNITS, sizeof(_VESOVariableIdentifier_t));
    if (ids == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return -1;
    }
    std::qsort(veso_extra_senamepair, VESO_SENAMEPAIR_ROWS, sizeof(veso_senamepair), sortSEVariableNameAliasPair);
    for (int i = 0; i < VESO_SEVARIABLE_UNITS; i++)
        buildIdentifier(&ids[i], &veso_sevariable_basicunit[i]);
    veso_sevariable_identifier = ids;
    return 0;
}

int setupSEVariableBasicUnit()
{
    std::lock_guard<std::mutex> guard(gSetupMutex);
    if (veso_sevariable_identifier == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (gUnitsLinked)
        return 0;
    for (int i = 0; i < VESO_SEVARIABLE_UNITS; i++)
        veso_sevariable_basicunit[i].row = &veso_sevariable_identifier[i];
    veso_sengine_dataidentifier = {VESO_SEVARIABLE_UNITS, veso_sevariable_basicunit, nullptr, nullptr, nullptr};
    veso_total_sevariable = VESO_SEVARIABLE_UNITS;
    gUnitsLinked = true;
    return 0;
}

_VESOVariableBasicUnit_t* getSEVariableBasicUnit(const char* name)
{
    return getVariableUnitByName(&veso_sengine_dataidentifier, name);
}

_VESOVariableBasicUnit_t* getSEVariableBasicUnitByAlias(const char* alias)
{
    return getVariableUnitByAlias(&veso_sengine_dataidentifier, alias);
}
