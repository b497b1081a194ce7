// Helpers of the model-set table tests: the model type of a uid of the
// adult or childbirth set, and whether a variable index is one of a model
// type's outputs.
#pragma once

#include "ChildbirthWiring.h"
#include "patient.h"

#include <gtest/gtest.h>

namespace wiring_test {

using namespace com_zir::model;

inline ModelType typeOfUid(uint32_t uid)
{
    for (const veso_wiring_model& m : veso_adult_models)
        if (m.uid == uid)
            return m.type;
    for (const veso_wiring_model& m : veso_fetal_models)
        if (m.uid == uid)
            return m.type;
    return MODEL_NONE;
}

inline bool isOutputOf(ModelType type, int index)
{
    const vesodatablocksubinfo& o = veso_datablock_subinfo[veso_datablock_subindex[type][VESO_SUBBLOCK_OUTPUTS]];
    return index >= o.first && index < o.first + o.length;
}

// A table of models row by row: uid, type, repetitions and group.
inline void expectModelRows(const veso_wiring_model* actual, const veso_wiring_model* expected, int count)
{
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(actual[i].uid, expected[i].uid) << i;
        EXPECT_EQ(actual[i].type, expected[i].type) << i;
        EXPECT_EQ(actual[i].repetitions, expected[i].repetitions) << i;
        EXPECT_EQ(actual[i].group, expected[i].group) << i;
    }
}

} // namespace wiring_test
