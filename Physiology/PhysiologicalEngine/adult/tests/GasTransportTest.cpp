// The respiratory gas transport model driven directly: pH, saturations and
// content from its states, the monitor signals, the venous CO2 step, the
// oxygen consumption guard and the compartment balances.
#include "GasTestSupport.h"
#include "ModelTestSupport.h"
#include "CSLog.h"
#include "drg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace com_zir::model;
using pelorin_test::runTick;
using com_zir::CSLog;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Checks the gas transport model by setting its public inputs and states and reading the results
// back. The output tests call calculateOutputs directly, so the states stay as set, while the
// tests of the compartments advance a model with runTick and compare its states before and after.
// Flows are set to zero where a single effect is to be isolated. Each test builds its own models,
// but the CSLog trace filter is shared by the whole process and has to be put back to 0 after use.
const BaseModel::ModelConfig everyTick(1, 1);

TEST(GasTransport, Identity)
{
    DRGModel m(3, everyTick);
    EXPECT_EQ(m.getModelType(), MODEL_DRG);
    EXPECT_STREQ(m.getModelName(), "DRG");
    EXPECT_EQ(m.GetParameterData(), &m.parameters);
    EXPECT_EQ(m.GetInputData(), &m.inputs);
    EXPECT_EQ(m.GetStateData(), &m.states);
    EXPECT_EQ(m.GetOutputData(), &m.outputs);
    // NaN marks a saturation that has not been supplied; MonitorSignals shows the fallback this
    // selects.
    EXPECT_TRUE(std::isnan(m.inputs.SAO2.value));
    EXPECT_EQ(m.outputs.SPO2PM.value, 98.0f);
}

TEST(GasTransport, PHSaturationAndContent)
{
    // The expected values follow 7.74 - 0.0075 x PCO2 + shift: 40 gives 7.74 - 0.3 = 7.44, a shift
    // of -0.2 lowers that to 7.24, and 60 gives 7.74 - 0.45 = 7.29.
    const struct {
        float paco2, shift, ph;
    } cases[] = {{40, 0, 7.44f}, {40, -0.2f, 7.24f}, {60, 0, 7.29f}};
    for (const auto& c : cases) {
        DRGModel m(3, everyTick);
        m.states.PAPCO2_S.value = c.paco2;
        m.inputs.PHSHIFT.value = c.shift;
        m.calculateOutputs();
        EXPECT_NEAR(m.outputs.PH.value, c.ph, 1e-5f) << c.paco2 << " " << c.shift;

        float ph = m.outputs.PH.value;
        // The expectation calls the model's own static function, so this pins the arguments the
        // model passes, not the shape of the curve. The comparison is exact, so the computed pH is
        // passed on and not the rounded table value.
        EXPECT_EQ(m.outputs.SAO2.value, DRGModel::O2Saturation(98.824f, c.paco2, 37, ph, 40, 7.4f));
        // The venous side uses the same line with the venous PCO2, about 7.403 before the shift.
        // Its saturation call also ends in a different pair of constants from the arterial one.
        float venousPH = 7.74f - 0.0075f * 44.959f + c.shift;
        EXPECT_EQ(m.outputs.SVO2.value, DRGModel::O2Saturation(45, 44.959f, 37, venousPH, 46, 7.52f));
        EXPECT_EQ(m.outputs.CAPO2.value, DRGModel::O2PressureToContent(98.824f, c.paco2, 37, ph, 14.93f, 40, 7.4f));
        EXPECT_EQ(m.outputs.PAPO2.value, 98.824f);
        EXPECT_EQ(m.outputs.PVPN2.value, 530.028f);
    }
    DRGModel m(3, everyTick);
    // The limit is written back into the input itself, so 31 reads as 25 afterwards.
    m.inputs.PEEP.value = 31;
    m.calculateOutputs();
    EXPECT_EQ(m.inputs.PEEP.value, 25.0f);
}

TEST(GasTransport, MonitorSignals)
{
    DRGModel m(3, everyTick);
    // Rounding is to one decimal with halves going up: 87.25 x 10 = 872.5 becomes 873 and shows
    // 87.3, while 872.4 becomes 872 and shows 87.2.
    const struct {
        float given, shown;
    } spo2[] = {{87.26f, 87.3f}, {87.25f, 87.3f}, {87.24f, 87.2f}};
    for (const auto& c : spo2) {
        m.inputs.SAO2.value = c.given;
        m.calculateOutputs();
        EXPECT_FLOAT_EQ(m.outputs.SPO2PM.value, c.shown) << c.given;
    }
    // Without a supplied saturation the monitor shows the model's own computed SAO2, rounded the
    // same way.
    m.inputs.SAO2.value = NAN;
    m.calculateOutputs();
    EXPECT_FLOAT_EQ(m.outputs.SPO2PM.value, roundf(10 * m.outputs.SAO2.value) / 10);

    // The pleth flag follows the pleth's direction.
    m.inputs.PLETH.value = 10;
    // This call only stores 10 as the previous sample, so that the following 20 counts as a rise.
    m.calculateOutputs();
    m.inputs.PLETH.value = 20;
    m.calculateOutputs();
    EXPECT_TRUE(m.outputs.PLETHSYNCPM.value);
    EXPECT_EQ(m.outputs.PLETHLINE.value, 20.0f);
    m.inputs.PLETH.value = 15;
    m.calculateOutputs();
    EXPECT_FALSE(m.outputs.PLETHSYNCPM.value);

    // No pulse blanks both signals; the first valid sample after it leaves
    // the flag alone.
    for (int blank = 0; blank < 2; blank++) {
        // A sample of 15 sets the starting point: in the second pass it follows 50, so it clears
        // the flag left set by the first. The 30 sent later would then be a rise if the signal
        // were not blanked.
        m.inputs.PLETH.value = 15;
        m.calculateOutputs();
        // The first pass blanks through PULSELESS with a normal pressure, the second through a
        // pressure of 40 below the threshold of 50 with PULSELESS off.
        m.inputs.PULSELESS.value = blank == 0;
        m.inputs.SBP.value = blank == 0 ? 120.0f : 40.0f;
        m.parameters.SAO2_SBP_THRESH.value = blank == 0 ? 0.0f : 50.0f;
        m.inputs.PLETH.value = 30;
        m.calculateOutputs();
        EXPECT_EQ(m.outputs.SPO2PM.value, -99999.0f);
        EXPECT_EQ(m.outputs.PLETHLINE.value, -500.0f);
        EXPECT_FALSE(m.outputs.PLETHSYNCPM.value);
        m.inputs.PULSELESS.value = false;
        m.parameters.SAO2_SBP_THRESH.value = 0.0f;
        m.inputs.PLETH.value = 40;
        m.calculateOutputs();
        // The line last stood at -500, so a plain comparison would take 40 for a rise; the flag
        // must stay false until 50 follows 40.
        EXPECT_FALSE(m.outputs.PLETHSYNCPM.value) << blank;
        EXPECT_EQ(m.outputs.PLETHLINE.value, 40.0f);
        m.inputs.PLETH.value = 50;
        m.calculateOutputs();
        EXPECT_TRUE(m.outputs.PLETHSYNCPM.value) << blank;
    }
}

TEST(GasTransport, VenousCO2StepAppliesOncePerRise)
{
    DRGModel m(3, everyTick);
    // No flow out of the compartments: the venous pool moves only by the step.
    m.inputs.FAPOUT.value = m.inputs.FVROUT.value = m.inputs.FMOUT.value = m.inputs.FFOUT.value = 0;
    // Only the change from 0 to 10 adds to the pool: holding 10 adds nothing more, and going back
    // to 0 takes nothing away but allows the next rise to count.
    const float inputs[] = {0, 10, 10, 0, 10};
    const float rise[] = {0, 10, 0, 0, 10};
    CSLog::setTraceFilter(0x8);
    for (int i = 0; i < 5; i++) {
        float before = m.states.PVPCO2_S.value;
        m.inputs.PVPCO2SHIFT.value = inputs[i];
        // Google Test permits one stdout capture at a time, so each one is closed by
        // GetCapturedStdout before the next begins.
        CaptureStdout();
        runTick(m);
        std::string traced = GetCapturedStdout();
        EXPECT_NEAR(m.states.PVPCO2_S.value - before, rise[i], 1e-4f) << i;
        EXPECT_EQ(traced.find("Venous CO2 shift accepted 10") != std::string::npos, rise[i] > 0) << i;
    }
    CSLog::setTraceFilter(0);
    // The input was left at 10, so it has to pass through 0 before another 10 is a rise. That rise
    // is applied as before, but with the filter at 0 it prints nothing.
    m.inputs.PVPCO2SHIFT.value = 0;
    runTick(m);
    m.inputs.PVPCO2SHIFT.value = 10;
    CaptureStdout();
    runTick(m);
    EXPECT_EQ(GetCapturedStdout(), "");

    // A pending step waits for a step where the input is not positive.
    m.increaseVenousCO2Shift(3);
    // Read after the last rise has been applied, so the difference below contains the pending 3
    // alone.
    float before = m.states.PVPCO2_S.value;
    runTick(m);
    EXPECT_NEAR(m.states.PVPCO2_S.value, before, 1e-4f);
    m.inputs.PVPCO2SHIFT.value = 0;
    runTick(m);
    EXPECT_NEAR(m.states.PVPCO2_S.value - before, 3, 1e-4f);
}

TEST(GasTransport, NoConsumptionWithoutVenousOxygen)
{
    // The two pressures lie on either side of the guard: at 45 the tissue uses oxygen and produces
    // carbon dioxide, at 0.5 both stop and the states stay exactly equal.
    for (float venousPO2 : {45.0f, 0.5f}) {
        DRGModel m(3, everyTick);
        // No blood flow: the tissues change by their metabolism alone.
        m.inputs.FVR.value = m.inputs.FM.value = m.inputs.FF.value = 0;
        m.states.PVPO2_S.value = venousPO2;
        float vrg = m.states.PVRO2.value, co2 = m.states.PVRCO2.value;
        runTick(m);
        if (venousPO2 < 1) {
            EXPECT_EQ(m.states.PVRO2.value, vrg);
            EXPECT_EQ(m.states.PVRCO2.value, co2);
        } else {
            EXPECT_LT(m.states.PVRO2.value, vrg);
            EXPECT_GT(m.states.PVRCO2.value, co2);
        }
    }
}

TEST(GasTransport, CompartmentBalances)
{
    DRGModel m(3, everyTick);
    // One N2 step by hand: linear contents make the balance exact.
    const float dt = 0.012f, pt = 760, s = 0.02f, k = 0.015f / pt;
    // The old values are saved before the tick, and the fat balance uses the old arterial value
    // too, since the step works from the values at its start.
    float pap = m.states.PAPN2_S.value, pfat = m.states.PFN2.value, pvp = m.states.PVPN2_S.value;
    float cin = s * (pvp * 0.015f / pt) + (1 - s) * (569 * 0.015f / pt);
    // The factor k cancels out: the inflow mixes to 0.02 x 530.028 + 0.98 x 569 = 568.22, and one
    // step closes 0.012 x 83.3 / 1501, about 0.07 percent, of the gap to it.
    float expectedPap = pap + dt * 83.3f * (cin - pap * 0.015f / pt) / (k * 1501);
    float expectedFat =
        pfat + dt * (5 * (pap * 0.015f / pt - pfat * 0.015f / pt)) / (k * 5.7f * 15000 + k * 16.3615f);
    runTick(m);
    EXPECT_NEAR(m.states.PAPN2_S.value, expectedPap, 1e-3f);
    EXPECT_NEAR(m.states.PFN2.value, expectedFat, 1e-4f);

    // With no flow straight through, the venous pool mixes the three groups:
    // equal groups and pool stay put.
    DRGModel mixed(3, everyTick);
    // With all three groups at 530 their mix is 530 whatever the share of each flow, so a leak
    // from the arterial 900 would show in the pool.
    mixed.states.PVRN2.value = mixed.states.PMN2.value = mixed.states.PFN2.value = 530;
    mixed.states.PVPN2_S.value = 530;
    mixed.states.PAPN2_S.value = 900; // any arterial value: FAPOUT is 0
    runTick(mixed);
    EXPECT_FLOAT_EQ(mixed.states.PVPN2_S.value, 530);
}

} // namespace
