// The adult model set as data: the 18 models in creation (and run) order
// with their uids, repetitions and execution groups, and the 325
// connections that feed their inputs from patient variables, from other
// models' published outputs and from drug concentrations. The functions
// below replay the tables on an engine; the adult model library adds the
// classes and the one class-specific step between creation and wiring.
#pragma once

#include "BaseModel.h"
#include "ModelTypes.h"
#include "drug.h"

#include <cstdint>

namespace com_zir {
namespace model {

class ModelEngine;

#define VESO_ADULT_MODELS 18
#define VESO_ADULT_CONNECTIONS 325
#define VESO_ADULT_GROUPS 4

// Execution groups: every tick, every 120 ms, once per breath ("RRATE" of
// the breathing pattern model) and once per heart period ("HP" of the
// rhythm model).
#define VESO_ADULT_GROUP_TICK 1
#define VESO_ADULT_GROUP_120MS 2
#define VESO_ADULT_GROUP_BREATH 3
#define VESO_ADULT_GROUP_HEART 4

struct veso_adult_model {
    uint32_t uid;
    ModelType type;
    uint32_t repetitions;
    uint32_t group;
};

enum VESOAdultConnectionKind : int32_t {
    ADULT_EXTERNAL = 0, // input := the patient variable named source
    ADULT_OVERRIDE = 1, // the same, where source is one of the model's own outputs
    ADULT_MODEL = 2,    // input := the published output of alias source, owned by sourceUid
    ADULT_DRUG = 3,     // input := concentration of the drug named source
};

struct veso_adult_connection {
    uint32_t target; // uid of the model whose input is fed
    VESOAdultConnectionKind kind;
    const char* id;     // the target's input item
    const char* source; // variable name, output alias or drug name
    uint32_t sourceUid; // model connections only
    BaseModel::UpdatePhase phase; // external connections are read before outputs
    VESODrugConcentrationType concentration; // drug connections only
};

extern const veso_adult_model veso_adult_models[VESO_ADULT_MODELS];
extern const veso_adult_connection veso_adult_connections[VESO_ADULT_CONNECTIONS];

// One row's connection, by its kind; the childbirth wiring replays its
// rows with it too.
void addWiringConnection(ModelEngine& engine, const veso_adult_connection& c);

// The three steps of the adult wiring around the class-specific one.
void createAdultModels(ModelEngine& engine);
void connectAdultModels(ModelEngine& engine);
void createAdultExecutionGroups(ModelEngine& engine);

} // namespace model
} // namespace com_zir
