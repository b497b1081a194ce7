// Set-up and lookups of the log engine's variable list. Set-up copies the
// variable map's rows into the list's own identifier table, links the units
// to them and publishes the directory; lookups go through the variable
// map's shared directory functions, which build their indices lazily.
#include "VESOLogEngineDataIdentifier.h"

#include "CSLog.h"

#include <cstdlib>

namespace com_zir::logengine {

// Holds one process-wide list whose units, rows and directory the getters hand out directly. The
// identifier step must run before the unit step, which points each unit into the table just made.
// Repeating the first step frees the table the units point to, so the second must follow it again.
_VESOVariableIdentifier_t* veso_levariable_identifier = nullptr;
int veso_total_levariable = 0;
veso_dataidentifier veso_lengine_dataidentifier = {};

int setupLEVariableIdentifiers()
{
    // The variable map is built here only if nobody has built it yet.
    if (veso_total_variablemap == 0 && createVESOVariableMap() != 0)
        return -1;
    auto* rows = (_VESOVariableIdentifier_t*)std::calloc(VESO_LEVARIABLE_COUNT, sizeof(_VESOVariableIdentifier_t));
    if (rows == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return -1;
    }
    for (int i = 0; i < VESO_LEVARIABLE_COUNT; i++) {
        const char* alias = veso_levariable_basicunit[i].alias;
        const _VESOVariableIdentifier_t* found = findVariableIdentiferInVESOVariableMap(alias);
        if (found != nullptr) {
            rows[i] = *found;
        } else {
            // An unknown alias still takes up its row, so unit i and row i keep belonging
            // together.
            rows[i].identifier = -1;
            copyVariableName(rows[i].name, alias);
        }
    }
    // The old table goes only after the new one is complete; a failed allocation leaves the list
    // as it was.
    std::free(veso_levariable_identifier);
    veso_levariable_identifier = rows;
    return 0;
}

int setupLEVariableBasicUnit()
{
    if (veso_levariable_identifier == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < VESO_LEVARIABLE_COUNT; i++)
        veso_levariable_basicunit[i].row = &veso_levariable_identifier[i];
    veso_dataidentifier* d = &veso_lengine_dataidentifier;
    // The old indices are freed before the directory is cleared, which would lose their pointers.
    // Empty ones make the next lookup build them again.
    std::free(d->nameIndex);
    std::free(d->aliasIndex);
    std::free(d->indexIndex);
    *d = {};
    d->count = VESO_LEVARIABLE_COUNT;
    d->units = veso_levariable_basicunit;
    veso_total_levariable = VESO_LEVARIABLE_COUNT;
    return 0;
}

int getTotalLEVariableCount()
{
    return veso_total_levariable;
}

_VESOVariableIdentifier_t* getLEVariableIdentifiers()
{
    return veso_levariable_identifier;
}

veso_dataidentifier* getLEDataIdentifiers()
{
    return &veso_lengine_dataidentifier;
}

_VESOVariableBasicUnit_t* getLEVariableBasicUnits()
{
    return veso_levariable_basicunit;
}

_VESOVariableBasicUnit_t* getLEVariableBasicUnit(const char* name)
{
    return name == nullptr ? nullptr : getVariableUnitByName(&veso_lengine_dataidentifier, name);
}

_VESOVariableBasicUnit_t* getLEVariableBasicUnitByAlias(const char* alias)
{
    return alias == nullptr ? nullptr : getVariableUnitByAlias(&veso_lengine_dataidentifier, alias);
}

} // namespace com_zir::logengine
