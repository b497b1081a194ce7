// The log engine's variable list: the 51 patient variables that its
// periodic physiology message reports, tied at set-up to the rows of the
// variable map and searchable by name or alias through a directory. The
// list is global to the process and set up once, by the log engine's
// initialisation, before its threads start.
#pragma once

#include "VESODataIdentifier.h"

namespace com_zir::logengine {

constexpr int VESO_LEVARIABLE_COUNT = 51;

extern _VESOVariableBasicUnit_t veso_levariable_basicunit[VESO_LEVARIABLE_COUNT];
extern _VESOVariableIdentifier_t* veso_levariable_identifier; // null until set-up
extern int veso_total_levariable;                             // 0 until set-up, then 51
extern veso_dataidentifier veso_lengine_dataidentifier;

// Copies the variable map's row of every unit's alias into a table of its
// own (identifier -1 and the alias as name where the map has none). 0 or -1.
int setupLEVariableIdentifiers();
// Links unit i to identifier row i and publishes the list. 0, or -1 with
// the warning when the identifier table is missing.
int setupLEVariableBasicUnit();

int getTotalLEVariableCount();
_VESOVariableIdentifier_t* getLEVariableIdentifiers();
veso_dataidentifier* getLEDataIdentifiers();
_VESOVariableBasicUnit_t* getLEVariableBasicUnits();
// Exact, case-sensitive lookups; null for a null or unknown name, and
// before set-up.
_VESOVariableBasicUnit_t* getLEVariableBasicUnit(const char* name);
_VESOVariableBasicUnit_t* getLEVariableBasicUnitByAlias(const char* alias);

} // namespace com_zir::logengine
