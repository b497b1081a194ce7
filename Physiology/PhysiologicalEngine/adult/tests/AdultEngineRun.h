// Helpers of the adult models' engine tests: the execution groups of the
// adult set, the factory entry of a model class and an empty factory, and
// a patient variable held from outside the way an instructor holds it.
#pragma once

#include "EngineTestModels.h"

#include <gtest/gtest.h>

namespace pelorin_test {

constexpr unsigned int EVERY_TICK = 1;
constexpr unsigned int EVERY_120_MS = 2;
constexpr unsigned int EVERY_BREATH = 3;
constexpr com_zir::model::BaseModel::UpdatePhase BEFORE_OUTPUTS = com_zir::model::BaseModel::READ_FOR_OUTPUTS;

template <class X>
com_zir::model::ModelClass classOf()
{
    com_zir::model::ModelClass c;
    c.create = &com_zir::model::BaseModelImpl<X>::createModelAndWrapper;
    return c;
}

// Empties the engine's factory, so that a test registers just its models.
inline void clearModelClasses()
{
    for (int t = 0; t < VESO_MODEL_CLASSES; t++)
        com_zir::model::ModelEngine::registerModelClass((com_zir::model::ModelType)t, com_zir::model::ModelClass());
}

// Holds a patient variable, named as clients name it, from outside.
inline void hold(EnginePatient& ep, const char* name, float value)
{
    const _VESOVariableBasicUnit_t* unit = com_zir::model::getMEVariableBasicUnit(VESO_PATIENT_ADULT, name);
    ASSERT_NE(unit, nullptr) << name;
    ep.write(unit->alias, value, VESO_FLAG_HELD);
}

} // namespace pelorin_test
