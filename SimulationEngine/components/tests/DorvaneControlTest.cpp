// The Dorvane set's alias tables against the engine's variables, and the
// eye and lung rules stepped on plain value arrays.
#include "VESODorvaneControl.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <gtest/gtest.h>

#include <vector>

// An alias missing from the engine's tables makes the lookup return null. The identifiers and
// units have to be set up first, otherwise there is nothing to look the aliases up in.
TEST(DorvaneAliases, KnownToTheEngine)
{
    ASSERT_EQ(setupSEVariableIdentifiers(), 0);
    ASSERT_EQ(setupSEVariableBasicUnit(), 0);
    // Pairs each table with its length, since a plain pointer array does not carry one. The
    // airway, ECG and system monitor sets use the same count for inputs and outputs; the eye and
    // lung sets need separate ones.
    const std::vector<std::pair<const char* const*, int>> tables = {
        {AirwayControlInputAliases, DORVANE_AIRWAY_VARIABLES}, {AirwayControlOutputAliases, DORVANE_AIRWAY_VARIABLES},
        {ECGControlInputAliases, DORVANE_ECG_VARIABLES},       {ECGControlOutputAliases, DORVANE_ECG_VARIABLES},
        {MMControlInputAliases, DORVANE_EYE_INPUTS},           {MMControlOutputAliases, DORVANE_EYE_OUTPUTS},
        {LCWMControlInputAliases, DORVANE_LCWM_INPUTS},        {LCWMControlOutputAliases, DORVANE_LCWM_OUTPUTS},
        {SysMonitorControlInputAliases, DORVANE_SYSMON_VARIABLES},
        {SysMonitorControlOutputAliases, DORVANE_SYSMON_VARIABLES},
    };
    for (auto& [table, count] : tables)
        for (int i = 0; i < count; i++)
            EXPECT_NE(getSEVariableBasicUnitByAlias(table[i]), nullptr) << table[i];
}

TEST(DorvaneEye, AutomaticBlinking)
{
    // Mode 2 turns into a blink when saturation is at least 75, blockade at most 30, tidal volume
    // at least 500 and rate at least 3. Most rows miss one bound narrowly. Modes 0 and 1 are
    // copied without looking at the patient.
    const struct { float bml, sao2, blockade, vtn, rr; float blink; } cases[] = {
        {2, 74.9f, 0, 500, 3, 0},
        {2, 75, 30, 500, 3, 1}, // every bound exactly met
        {2, 75, 30.1f, 500, 3, 0},
        {2, 75, 30, 499, 3, 0},
        {1, 0, 100, 0, 0, 1}, // other modes pass through whatever the patient
        {0, 99, 0, 500, 20, 0},
    };
    for (auto& c : cases) {
        float in[DORVANE_EYE_INPUTS] = {};
        float out[DORVANE_EYE_OUTPUTS] = {};
        in[EYE_BML] = c.bml, in[EYE_SAO2] = c.sao2, in[EYE_BLOCKADE] = c.blockade, in[EYE_VTN] = c.vtn, in[EYE_RR] = c.rr;
        // The third argument names the input that changed, and only the outputs depending on it
        // are written. The right eye therefore keeps the zero it started with.
        EXPECT_EQ(eyeControlRecompute(in, out, EYE_BML), 0);
        EXPECT_EQ(out[EYE_BML], c.blink) << c.bml << " " << c.sao2 << " " << c.blockade << " " << c.vtn;
        EXPECT_EQ(out[EYE_BMR], 0) << "the other eye is not touched";
    }
}

TEST(DorvaneEye, APatientValueReevaluatesBothEyes)
{
    // The values follow the order of the input indices: the settings of the two eyes first, then
    // the patient values. The rate of 2 is under the limit of 3, so both eyes start without
    // blinking.
    float in[DORVANE_EYE_INPUTS] = {3.5f, 2, 7, 4.5f, 2, 7, 98, 500, 2, 0};
    float out[DORVANE_EYE_OUTPUTS] = {};
    // Covers the inputs that belong to the eyes. The patient values are already in the array and
    // are read from there, though no change of theirs has been announced.
    for (int p = 0; p < EYE_SAO2; p++)
        eyeControlRecompute(in, out, p);
    EXPECT_EQ(out[EYE_BML], 0);
    EXPECT_EQ(out[EYE_BMR], 0);
    EXPECT_EQ(out[EYE_SPDL], 3.5f);
    EXPECT_EQ(out[EYE_SBSPD_AGAIN], 7);
    // Raising the rate to exactly 3 completes the conditions. Announcing this one input has to
    // update both eyes, since they share the patient values.
    in[EYE_RR] = 3;
    eyeControlRecompute(in, out, EYE_RR);
    EXPECT_EQ(out[EYE_BML], 1);
    EXPECT_EQ(out[EYE_BMR], 1);
    // One past the last input and -1 are both refused, which fixes the valid range at 0 to the
    // count minus 1.
    EXPECT_EQ(eyeControlRecompute(in, out, DORVANE_EYE_INPUTS), -1);
    EXPECT_EQ(eyeControlRecompute(in, out, -1), -1);
}

TEST(DorvaneLung, Rules)
{
    float in[DORVANE_LCWM_INPUTS] = {};
    float out[DORVANE_LCWM_OUTPUTS] = {};
    // Carbon dioxide switches on at 15 itself, whereas distension needs more than 500, so 500
    // stays 0 and 500.1 gives 1. The arrays are shared by all rows, and the last ones leave both
    // sides distended, which the check after the loop relies on.
    const struct { int input; float value; int output; float expected; } cases[] = {
        {LCWM_IN_ETCO2, 14.9f, LCWM_OUT_HW_CO2EN, 0},
        {LCWM_IN_ETCO2, 15, LCWM_OUT_HW_CO2EN, 1},
        {LCWM_IN_HW_PM, 2, LCWM_OUT_PM, 2},
        {LCWM_IN_HW_CCDEPTH, 1.5f, LCWM_OUT_PCC, 60},
        {LCWM_IN_HW_INTUBATION, 1, LCWM_OUT_INTUBATION, 1},
        {LCWM_IN_VIPLL, 500, LCWM_OUT_HW_CWDISTENTL, 0},
        {LCWM_IN_VIPLL, 500.1f, LCWM_OUT_HW_CWDISTENTL, 1},
        {LCWM_IN_FESBL, 0.4f, LCWM_OUT_HW_FESBL, 0.4f},
        {LCWM_IN_FAR, 0.7f, LCWM_OUT_HW_FAR, 0.7f},
        {LCWM_IN_VIPLR, 800, LCWM_OUT_HW_CWDISTENTR, 1},
    };
    for (auto& c : cases) {
        in[c.input] = c.value;
        EXPECT_EQ(lcwmControlRecompute(in, out, c.input), 0);
        EXPECT_EQ(out[c.output], c.expected) << c.input << " " << c.value;
    }

    // A left change leaves the right side as it was, even when its inputs moved.
    in[LCWM_IN_VIPLR] = 0;
    in[LCWM_IN_VIPLL] = 0;
    // Both volumes are now zero, but just the left change is announced. The right output keeps its
    // 1 until a call names its own input.
    lcwmControlRecompute(in, out, LCWM_IN_VIPLL);
    EXPECT_EQ(out[LCWM_OUT_HW_CWDISTENTL], 0);
    EXPECT_EQ(out[LCWM_OUT_HW_CWDISTENTR], 1);
    EXPECT_EQ(lcwmControlRecompute(in, out, DORVANE_LCWM_INPUTS), -1);
}
