// The beat scheduler as the adult set creates and wires it, for the tests
// that run it in the real model engine: uid 1, every tick, its pacing and
// asystole inputs from their patient variables, and RHYTHM and HR from the
// patient variables that the rhythm model (absent in these tests, so the
// test holds them) would publish.
#pragma once

#include "BaseModel.h"
#include "ModelEngine.h"

namespace pelorin_test {

inline void wireBeatScheduler(com_zir::model::ModelEngine& e)
{
    using com_zir::model::BaseModel;
    e.createModel(com_zir::model::MODEL_CRBS, 1, BaseModel::ModelConfig(1, 1));
    e.addExternalConnection(1, "PACING", "PACING");
    e.addExternalConnection(1, "PACINGCAPCTRL", "PACING_CAPTURE_CONTROL");
    e.addExternalConnection(1, "PACINGCURRENT", "PACING_CURRENT");
    e.addExternalConnection(1, "PACINGRATE", "PACING_RATE");
    e.addExternalConnection(1, "FORCE_ASYSTOLE", "FORCE_ASYSTOLE");
    e.addExternalConnection(1, "PVCPROBABILITY", "PVCPROBABILITY");
    e.addModelConnection(1, "RHYTHM", 9, "RHYTHM", BaseModel::READ_FOR_STATES);
    e.addModelConnection(1, "HR", 9, "HR", BaseModel::READ_FOR_STATES);
}

} // namespace pelorin_test
