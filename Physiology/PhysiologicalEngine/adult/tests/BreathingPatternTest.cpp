// The breath decision of the pattern controller (rate, tidal volume,
// apnoea, breath timing and clock) and the muscle pressure waveform.
#include "ModelTestSupport.h"

#include "rrmpg.h"
#include "rrwpc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace com_zir::model;
using pelorin_test::runTick;

namespace {

const BaseModel::ModelConfig BREATH_GROUP(1, 3);

// Filled by position in decide() and in the apnoea test. The first six members are all floats, so
// swapping two of them would still compile and mix up the values.
struct Breath {
    float fn, vtn, tin, ten, rrate, pmusn;
    bool apnea;
};

// Runs one breath decision on a new model, so no clock or override carries over between cases. The
// callback runs after construction and before the tick, and so replaces the registered defaults.
Breath decide(const std::function<void(RRWPCModel&)>& setUp)
{
    RRWPCModel m(10, BREATH_GROUP);
    setUp(m);
    runTick(m);
    const auto& o = m.output;
    return {o.FN.value, o.VTN.value, o.TIN.value, o.TEN.value, o.RRATE.value, o.PMUSN.value, o.APNEA.value};
}

// An apnoea breath is 5 s of expiration only, from 60 / 12. The period stays finite so that the
// breath group fires again and can notice the end of the apnoea.
void expectApneaBreath(const Breath& b)
{
    EXPECT_EQ(b.tin, 0.0f);
    EXPECT_EQ(b.vtn, 0.0f);
    EXPECT_EQ(b.pmusn, 0.0f);
    EXPECT_EQ(b.fn, 12.0f);
    EXPECT_EQ(b.rrate, 5.0f);
    EXPECT_EQ(b.ten, 5.0f);
}

} // namespace

// The drive gives 11.0006 breaths/min, or 5.4543 s, which is 454.5 ticks of 12 ms and is rounded
// up to 455. That makes RRATE 5.46 s and FN 5000 / 455, with 5000 ticks in a minute. ITOE 2 gives
// inspiration one third, 1.82 s.
TEST(BreathingPattern, FirstRunFromTheDefaults)
{
    RRWPCModel m(10, BREATH_GROUP);
    runTick(m);
    EXPECT_NEAR(m.output.VTN.value, 499.97f, 0.01f);
    EXPECT_FLOAT_EQ(m.output.FN.value, 5000.0f / 455.0f);
    EXPECT_NEAR(m.output.TIN.value, 1.82f, 1e-5f);
    EXPECT_NEAR(m.output.RRATE.value, 5.46f, 1e-5f);
    EXPECT_NEAR(m.output.TEN.value, 3.64f, 1e-5f);
    EXPECT_NEAR(m.output.PMUSN.value, 6.30f, 0.001f);
    EXPECT_FALSE(m.output.APNEA.value);
    EXPECT_EQ(m.output.RRCLK.value, 0);
    EXPECT_FALSE(m.isInApnea());
}

TEST(BreathingPattern, DriveFactorsAndLimits)
{
    // No drive is not apnoea: the rate stops at its floor of 4, a breath of 15 s, and only the
    // volume is 0.
    Breath noDrive = decide([](RRWPCModel& m) { m.input.DVE.value = 0; });
    EXPECT_EQ(noDrive.vtn, 0.0f);
    EXPECT_EQ(noDrive.fn, 4.0f);
    EXPECT_FLOAT_EQ(noDrive.rrate, 15.0f);
    EXPECT_FALSE(noDrive.apnea);

    // A factor this small is disregarded and the breath stays at the default rate, whereas 0.5
    // below does take effect.
    Breath ignored = decide([](RRWPCModel& m) { m.input.FVTRR.value = 0.01f; });
    EXPECT_FLOAT_EQ(ignored.fn, 5000.0f / 455.0f);

    // Half of 11.0006 is 5.5003 breaths/min, 909.04 ticks: 910 ticks.
    Breath halved = decide([](RRWPCModel& m) { m.input.FVTRR.value = 0.5f; });
    EXPECT_FLOAT_EQ(halved.fn, 5000.0f / 910.0f);
    EXPECT_NEAR(halved.vtn, 249.99f, 0.01f);

    // One to a half would give 5.46 / 1.5 = 3.64 s of inspiration. It is limited to 2 s and
    // expiration takes up the rest of the period.
    Breath longInspiration = decide([](RRWPCModel& m) { m.input.ITOE.value = 0.5f; });
    EXPECT_EQ(longInspiration.tin, 2.0f);
    EXPECT_NEAR(longInspiration.ten, 5.46f - 2.0f, 1e-5f);

    Breath capped = decide([](RRWPCModel& m) {
        m.input.DVE.value = 80000;
        m.parameter.RRMAXVALUE.value = 30;
    });
    // Exactly 30, although 2 s is 166.7 ticks: the limit acts after the rounding to whole ticks.
    // The volume is the root of 80000 * 45.45 and is not raised to make up for the capped rate.
    EXPECT_EQ(capped.fn, 30.0f);
    EXPECT_NEAR(capped.vtn, 1906.83f, 0.01f);

    Breath deep = decide([](RRWPCModel& m) { m.input.FVT.value = 6; });
    // Six times 499.97 is about 3000, cut to 2500. The muscle pressure is taken from the cut
    // volume.
    EXPECT_EQ(deep.vtn, 2500.0f);
    EXPECT_FLOAT_EQ(deep.pmusn, 0.0126f * 2500.0f);
}

TEST(BreathingPattern, OverridesTimeTheBreathButLeaveTheOutputs)
{
    Breath b = decide([](RRWPCModel& m) {
        m.input.FN.value = 20;
        m.input.VTN.value = 3000;
    });
    EXPECT_FLOAT_EQ(b.fn, 5000.0f / 455.0f);
    EXPECT_NEAR(b.vtn, 499.97f, 0.01f);
    // 60 / 20 = 3 s, of which a third is inspiration. The volume override of 3000 is limited to
    // 2500 before it sets the pressure, while FN and VTN still show the drive's own values.
    EXPECT_FLOAT_EQ(b.rrate, 3.0f);
    EXPECT_FLOAT_EQ(b.tin, 1.0f);
    EXPECT_FLOAT_EQ(b.pmusn, 0.0126f * 2500.0f);

    // A rate override of 0 is an apnoea breath without the apnoea flag.
    Breath zero = decide([](RRWPCModel& m) { m.input.FN.value = 0; });
    // Unlike the override of 20, this one does reach the published outputs: FN is 12 and VTN is 0.
    expectApneaBreath(zero);
    EXPECT_FALSE(zero.apnea);
}

TEST(BreathingPattern, ApneaFlagsAndRhythms)
{
    // Rhythms 25 and 32 are the counterexamples next to 24 and the run from 27 to 31, so a range
    // check that is one too wide fails here.
    struct Case {
        const char* what;
        std::function<void(RRWPCModel&)> setUp;
        bool apnea;
    } cases[] = {
        {"forced apnoea", [](RRWPCModel& m) { m.input.FORCE_APNEA.value = true; }, true},
        {"forced asystole", [](RRWPCModel& m) { m.input.FORCE_ASYSTOLE.value = true; }, true},
        {"PEA", [](RRWPCModel& m) { m.input.PEA.value = true; }, true},
        {"rhythm 24", [](RRWPCModel& m) { m.input.RHYTHM.value = 24; }, true},
        {"rhythm 27", [](RRWPCModel& m) { m.input.RHYTHM.value = 27; }, true},
        {"rhythm 28", [](RRWPCModel& m) { m.input.RHYTHM.value = 28; }, true},
        {"rhythm 29", [](RRWPCModel& m) { m.input.RHYTHM.value = 29; }, true},
        {"rhythm 30", [](RRWPCModel& m) { m.input.RHYTHM.value = 30; }, true},
        {"rhythm 31", [](RRWPCModel& m) { m.input.RHYTHM.value = 31; }, true},
        {"rhythm 62", [](RRWPCModel& m) { m.input.RHYTHM.value = 62; }, true},
        {"rhythm 25", [](RRWPCModel& m) { m.input.RHYTHM.value = 25; }, false},
        {"rhythm 32", [](RRWPCModel& m) { m.input.RHYTHM.value = 32; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built here rather than through decide(), because isInApnea() has to be asked of the
        // model itself.
        RRWPCModel m(10, BREATH_GROUP);
        c.setUp(m);
        runTick(m);
        EXPECT_EQ(m.output.APNEA.value, c.apnea);
        EXPECT_EQ(m.isInApnea(), c.apnea);
        if (c.apnea)
            expectApneaBreath({m.output.FN.value, m.output.VTN.value, m.output.TIN.value, m.output.TEN.value,
                               m.output.RRATE.value, m.output.PMUSN.value, true});
        else
            EXPECT_GT(m.output.TIN.value, 0.0f);
    }
}

TEST(BreathingPattern, BreathClockWrapsAt512)
{
    RRWPCModel m(10, BREATH_GROUP);
    // The clock advances in apnoea too, which the muscle pressure generator needs in order to see
    // each new breath.
    m.input.FORCE_APNEA.value = true;
    runTick(m);
    EXPECT_EQ(m.output.RRCLK.value, 0);
    runTick(m);
    EXPECT_EQ(m.output.RRCLK.value, 1);
    // The output itself holds the count, so writing 511 skips straight to the last value before
    // the wrap.
    m.output.RRCLK.value = 511;
    runTick(m);
    EXPECT_EQ(m.output.RRCLK.value, 0);
}

// A drive that is not a number would give a NaN breath period and stop the
// breath group; it is taken as the floor rate without tidal volume.
TEST(BreathingPattern, DriveThatIsNotANumberGivesTheFloorRate)
{
    // The third case is 0 / 0, which is NaN. The last is 5500 / 0, an infinite rate that must end
    // at the floor and not at the maximum.
    const std::function<void(RRWPCModel&)> setUps[] = {
        [](RRWPCModel& m) { m.input.DVE.value = NAN; },
        [](RRWPCModel& m) { m.input.TidalVolOverFreq.value = NAN; },
        [](RRWPCModel& m) {
            m.input.DVE.value = 0;
            m.input.TidalVolOverFreq.value = 0;
        },
        [](RRWPCModel& m) { m.input.TidalVolOverFreq.value = 0; },
    };
    for (const auto& setUp : setUps) {
        Breath b = decide(setUp);
        EXPECT_EQ(b.fn, 4.0f);
        EXPECT_FLOAT_EQ(b.rrate, 15.0f);
        EXPECT_EQ(b.vtn, 0.0f);
        EXPECT_EQ(b.pmusn, 0.0f);
        EXPECT_TRUE(std::isfinite(b.tin) && std::isfinite(b.ten));
    }
}

TEST(MusclePressure, RiseRelaxationAndRest)
{
    RRMPGModel m(11, BaseModel::ModelConfig(1, 1));
    m.input.TIN.value = 1.2f;
    m.input.TEN.value = 2.4f;
    m.input.PMUSN.value = 6.0f;
    m.input.RRCLK.value = 0;

    runTick(m);
    EXPECT_EQ(m.output.PMUS.value, 0.0f);
    // The pressure is computed from the timer before the timer advances, so the first output is 0
    // while TR already reads 0.012.
    EXPECT_FLOAT_EQ(m.state.TR.value, 0.012f);
    for (int i = 0; i < 49; i++)
        runTick(m);
    // Ticks at 0.6 s: half way up the ramp.
    EXPECT_NEAR(m.output.PMUS.value, 6.0f * 0.588f / 1.2f, 1e-3f);
    // Leaves TR halfway through expiration, where the pressure is 6 * exp(-2) = 0.81. The
    // tolerance covers the output being one tick older than TR.
    while (m.state.TR.value < 1.2f + 1.2f)
        runTick(m);
    EXPECT_NEAR(m.output.PMUS.value, 6.0f * std::exp(-4.0f * 1.2f / 2.4f), 0.05f);
    // The 0.05 s carries the loop safely past the end at 3.6 s. The decay alone would still leave
    // 6 * exp(-4) = 0.11 there, so the exact 0 below shows that the pressure is cut off.
    while (m.state.TR.value < 1.2f + 2.4f + 0.05f)
        runTick(m);
    EXPECT_EQ(m.output.PMUS.value, 0.0f);

    // A new breath clock restarts the ramp.
    m.input.RRCLK.value = 1;
    runTick(m);
    EXPECT_EQ(m.state.RRCLK_S.value, 1);
    EXPECT_EQ(m.output.PMUS.value, 0.0f);
    runTick(m);
    EXPECT_NEAR(m.output.PMUS.value, 6.0f * 0.012f / 1.2f, 1e-5f);

    // TIN 0 is what an apnoea breath sends. The ramp divides by TIN, so this case must give 0 and
    // not a NaN.
    m.input.TIN.value = 0;
    runTick(m);
    EXPECT_EQ(m.output.PMUS.value, 0.0f);
}

TEST(MusclePressure, FirstCycleRestartsTheTimer)
{
    RRMPGModel m(11, BaseModel::ModelConfig(1, 1));
    m.state.TR.value = 1.0f;
    // Equal clocks rule out a clock change as the cause of the restart, leaving the first cycle as
    // the only reason.
    m.input.RRCLK.value = m.state.RRCLK_S.value;
    runTick(m);
    EXPECT_EQ(m.output.PMUS.value, 0.0f);
    EXPECT_FLOAT_EQ(m.state.TR.value, 0.012f);

    // From the second cycle on, a steady clock keeps the timer running.
    m.state.TR.value = 1.0f;
    runTick(m);
    // The ramp at the preset 1.0 s with the default PMUSN and TIN, about 2.72.
    EXPECT_FLOAT_EQ(m.output.PMUS.value, 5.7f * 1.0f / 2.099f);
}
