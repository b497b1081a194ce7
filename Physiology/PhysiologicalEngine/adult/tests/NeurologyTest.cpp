// Pupils under morphine and the pupil modes, and the thresholds of
// consciousness with their boundaries.
#include "ModelTestSupport.h"

#include "neurology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace com_zir::model;
using pelorin_test::runTick;

// Runs a fresh NEUROLOGYModel for one tick per table row, so no row depends on another, and
// compares pupil sizes or the state of consciousness with the row. Morphine narrows the pupils
// from 4.7 towards 2.8, and 1/15 gives the midpoint, 3.75. A negative level counts as none. An eye
// follows the drug in mode 2, while modes 0 and 1 give a size of 0 for that eye alone.
TEST(Neurology, PupilsUnderMorphine)
{
    struct Case {
        float morphine;
        int leftMode, rightMode;
        float left, right;
    } cases[] = {
        {0, 2, 2, 4.7f, 4.7f},
        {1.0f / 15.0f, 2, 2, 3.75f, 3.75f},
        {1000, 2, 2, 2.8f, 2.8f},
        {0, 1, 2, 0, 4.7f},
        {1.0f / 15.0f, 2, 0, 3.75f, 0},
        {-1, 2, 2, 4.7f, 4.7f},
    };
    for (const Case& c : cases) {
        NEUROLOGYModel m(23, BaseModel::ModelConfig(1, 2));
        m.input.MORPHINEC.value = c.morphine;
        m.input.PUPILDIAMODEL.value = c.leftMode;
        m.input.PUPILDIAMODER.value = c.rightMode;
        runTick(m);
        EXPECT_NEAR(m.output.EYESPDL.value, c.left, 1e-4f) << c.morphine;
        EXPECT_NEAR(m.output.EYESPDR.value, c.right, 1e-4f) << c.morphine;
    }
}

// One failing condition is enough. The limits themselves still count as conscious: 300 x 5 = 1500
// mL/min passes and 299 x 5 = 1495 does not, and likewise for 30 and 75.
TEST(Neurology, ConsciousnessThresholds)
{
    struct Case {
        const char* what;
        std::function<void(NEUROLOGYModel&)> setUp;
        bool unconscious;
    } cases[] = {
        {"defaults", [](NEUROLOGYModel&) {}, false},
        {"apnoea", [](NEUROLOGYModel& m) { m.input.TIN.value = 0; }, true},
        {"1500 mL/min", [](NEUROLOGYModel& m) { m.input.VTN.value = 300; m.input.FN.value = 5; }, false},
        {"1495 mL/min", [](NEUROLOGYModel& m) { m.input.VTN.value = 299; m.input.FN.value = 5; }, true},
        {"blockade 30", [](NEUROLOGYModel& m) { m.input.BLOCKADE.value = 30; }, false},
        {"blockade 30.1", [](NEUROLOGYModel& m) { m.input.BLOCKADE.value = 30.1f; }, true},
        {"saturation 75", [](NEUROLOGYModel& m) { m.input.SAO2.value = 75; }, false},
        {"saturation 74.9", [](NEUROLOGYModel& m) { m.input.SAO2.value = 74.9f; }, true},
        {"forced", [](NEUROLOGYModel& m) { m.input.FORCE_UNCONSCIOUS.value = true; }, true},
        {"inputs not a number", [](NEUROLOGYModel& m) {
             // Comparisons with NaN are false, so a missing input must not trip a threshold.
             // Rewriting a test as a negated comparison would turn this row unconscious.
             m.input.TIN.value = NAN;
             m.input.SAO2.value = NAN;
             m.input.BLOCKADE.value = NAN;
             m.input.VTN.value = NAN;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NEUROLOGYModel m(23, BaseModel::ModelConfig(1, 2));
        c.setUp(m);
        runTick(m);
        EXPECT_EQ(m.output.UNCONSCIOUS.value, c.unconscious);
        // Both blink outputs follow consciousness, 1 when awake and 0 when not.
        EXPECT_EQ(m.output.EYESBML.value, c.unconscious ? 0 : 1);
        EXPECT_EQ(m.output.EYESBMR.value, c.unconscious ? 0 : 1);
    }
}
