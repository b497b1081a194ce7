// The catalogue of the adult model set: for each model type its class and
// model name, the uid under which the engine registers it, its integration
// step, its repetitions per 12 ms tick and the execution group that decides
// on which ticks it runs (1 every tick, 2 every 120 ms, 3 once per breath,
// 4 once per heart period). The engine creates the models in uid order.
#pragma once

#include "ModelTypes.h"

namespace com_zir {
namespace model {

struct AdultModelEntry {
    ModelType type;
    const char* className;
    const char* name; // what the model's getModelName returns
    unsigned int uid;
    unsigned int step; // ms
    unsigned int repetitions;
    unsigned int group;
};

inline constexpr int ADULT_MODEL_COUNT = 18;

// One row per model type, types 0 to 17 in order.
extern const AdultModelEntry ADULT_MODEL_CATALOGUE[ADULT_MODEL_COUNT];

} // namespace model
} // namespace com_zir
