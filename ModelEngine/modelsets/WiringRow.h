// The row types of a model set's wiring tables, shared by the adult and
// childbirth sets: a model to create with its uid, repetitions and
// execution group, and a connection that feeds one of a model's inputs from
// a patient variable, another model's published output or a drug
// concentration; with the replay of one row of each kind on an engine.
#pragma once

#include "BaseModel.h"
#include "ModelTypes.h"
#include "drug.h"

#include <cstdint>

namespace com_zir {
namespace model {

class ModelEngine;

#define VESO_WIRING_GROUPS 4

// Execution groups: every tick, every 120 ms, once per breath ("RRATE" of
// the breathing pattern model) and once per heart period ("HP" of the
// rhythm model).
#define VESO_WIRING_GROUP_TICK 1
#define VESO_WIRING_GROUP_120MS 2
#define VESO_WIRING_GROUP_BREATH 3
#define VESO_WIRING_GROUP_HEART 4

struct veso_wiring_model {
    uint32_t uid;
    ModelType type;
    uint32_t repetitions;
    uint32_t group;
};

enum VESOWiringConnectionKind : int32_t {
    WIRING_EXTERNAL = 0, // input := the patient variable named source
    WIRING_OVERRIDE = 1, // the same, where source is one of the model's own outputs
    WIRING_MODEL = 2,    // input := the published output of alias source, owned by sourceUid
    WIRING_DRUG = 3,     // input := concentration of the drug named source
};

struct veso_wiring_connection {
    uint32_t target; // uid of the model whose input is fed
    VESOWiringConnectionKind kind;
    const char* id;     // the target's input item
    const char* source; // variable name, output alias or drug name
    uint32_t sourceUid; // model connections only
    BaseModel::UpdatePhase phase; // external connections are read before outputs
    VESODrugConcentrationType concentration; // drug connections only
};

// Creates the count models in table order.
void createWiredModels(ModelEngine& engine, const veso_wiring_model* models, int count);
// One row's connection, by its kind.
void addWiringConnection(ModelEngine& engine, const veso_wiring_connection& c);

} // namespace model
} // namespace com_zir
