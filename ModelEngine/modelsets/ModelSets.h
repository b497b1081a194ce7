// The model sets the server runs: the adult set (every patient type but
// the childbirth patient) and the childbirth set, and the standard adult's
// starting values, which the adult set gives at steady state. The server
// registers them with the model engine at start-up.
#pragma once

#include "PatientLifecycle.h"

namespace com_zir {
namespace model {

// The standard adult: pairs in ascending order of index, the listed ones
// first, then {0, 0}.
extern const vesopatienttemplate veso_standard_man[VESO_DATABLOCK_SIZE];

// Registers the adult and childbirth model sets and the standard adult as
// the type-0 template; before or after initVESOModelEngine, before any
// patient is created. A later call registers the same again. The or of
// the results.
int registerModelSets();

} // namespace model
} // namespace com_zir
