// The adult model set as data: the 18 models in creation (and run) order
// with their uids, repetitions and execution groups, and the 325
// connections that feed their inputs from patient variables, from other
// models' published outputs and from drug concentrations. The functions
// below replay the tables on an engine; the adult model library adds the
// classes and the one class-specific step between creation and wiring.
#pragma once

#include "WiringRow.h"

namespace com_zir {
namespace model {

#define VESO_ADULT_MODELS 18
#define VESO_ADULT_CONNECTIONS 325

extern const veso_wiring_model veso_adult_models[VESO_ADULT_MODELS];
extern const veso_wiring_connection veso_adult_connections[VESO_ADULT_CONNECTIONS];

// The three steps of the adult wiring around the class-specific one.
void createAdultModels(ModelEngine& engine);
void connectAdultModels(ModelEngine& engine);
void createAdultExecutionGroups(ModelEngine& engine);

} // namespace model
} // namespace com_zir
