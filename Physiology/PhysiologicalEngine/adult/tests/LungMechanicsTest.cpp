// Lung and chest-wall mechanics: the lungs at rest, the pressure-volume
// relations, airway obstruction, a spontaneous breath and what the monitor
// shows of it, pleural volumes, the volume floor, and the physical-lung mode
// with the hand-over of the volumes between the modes.
#include "ModelTestSupport.h"

#include "lcwm.h"

#include <gtest/gtest.h>

using namespace com_zir::model;
using pelorin_test::runSeconds;
using pelorin_test::runTick;

namespace {

// Sets inputs on an LCWMModel, runs it for a tick or some seconds, and compares its outputs and
// states with values worked out by hand; two tests only call its methods directly. Every test
// builds its own model, so no state passes between them, while EVERY_TICK is the configuration
// they share. At 1150 mL a lung's +4 mmHg and its chest wall's -4 mmHg cancel, which makes that
// the resting volume the other cases depart from.
const BaseModel::ModelConfig EVERY_TICK(1, 1);

} // namespace

TEST(LungMechanics, LungsAtRest)
{
    LCWMModel m(12, EVERY_TICK);
    m.input.PMUS.value = 0;
    runSeconds(m, 1);
    EXPECT_FLOAT_EQ(m.output.PTH.value, 0.76f * -4.0f);
    EXPECT_EQ(m.output.PC.value, 0.0f);
    EXPECT_EQ(m.output.FAL.value, 0.0f);
    EXPECT_EQ(m.output.FAR.value, 0.0f);
    EXPECT_EQ(m.output.FESBL.value, 0.0f);
    EXPECT_EQ(m.state.VAL_S.value, 1150.0f);
    EXPECT_EQ(m.state.VAR_S.value, 1150.0f);
    EXPECT_EQ(m.output.VCWL.value, 1150.0f);
    EXPECT_EQ(m.output.PPISTONL.value, 0.0f);
    // The monitor shows its smoothed state from the first step on.
    EXPECT_EQ(m.output.VTPM.value, 1.0f);

    m.parameter.PTHOFFSET.value = 3;
    runTick(m);
    EXPECT_FLOAT_EQ(m.output.PTH.value, 1.0f + 0.76f * -4.0f);
}

TEST(LungMechanics, PressureVolumeRelations)
{
    LCWMModel m(12, EVERY_TICK);
    float p = 0;
    ASSERT_EQ(m.lungVolumeToPressure(0, 1150, &p), 0);
    EXPECT_FLOAT_EQ(p, 4.0f);
    ASSERT_EQ(m.cwVolumeToPressure(1, 1150, &p), 0);
    EXPECT_FLOAT_EQ(p, -4.0f);
    // Above saturation the lung takes its saturated compliance and the
    // compliance factor no longer applies there.
    m.lungVolumeToPressure(1, 2500, &p);
    EXPECT_FLOAT_EQ(p, 9.3f + 4.0f + 4.2f);
    // Doubling FCLL halves only the 9.3 mmHg below saturation, to 4.65, and leaves the 4.2 above
    // it, so 17.5 falls to 12.85.
    m.input.FCLL.value = 2;
    m.lungVolumeToPressure(0, 2500, &p);
    EXPECT_FLOAT_EQ(p, 4.65f + 4.0f + 4.2f);
    m.cwVolumeToPressure(0, 2500, &p);
    EXPECT_FLOAT_EQ(p, 8.0f - 4.0f + 5.5f);
    // The chest wall does the opposite: FCCWD acts only on the upper part, so 0.5 doubles 5.5 to
    // 11, the 8 stays, and 9.5 rises to 15.
    m.input.FCCWD.value = 0.5f;
    m.cwVolumeToPressure(0, 2500, &p);
    EXPECT_FLOAT_EQ(p, 8.0f - 4.0f + 11.0f);

    // The sides are 0 and 1. Others return -1 and must leave the caller's value alone; 123 is a
    // marker that would show a stray write.
    p = 123;
    EXPECT_EQ(m.lungVolumeToPressure(2, 1000, &p), -1);
    EXPECT_EQ(m.cwVolumeToPressure(-1, 1000, &p), -1);
    EXPECT_EQ(p, 123.0f);
}

// The clamp writes back into the input itself, so after one tick the caller's 30 reads as 25 and
// its -3 as 0.
TEST(LungMechanics, PeepIsClampedIntoItsRange)
{
    const float cases[][2] = {{30, 25}, {-3, 0}, {10, 10}};
    for (const auto& c : cases) {
        LCWMModel m(12, EVERY_TICK);
        m.input.PEEP.value = c[0];
        runTick(m);
        EXPECT_EQ(m.input.PEEP.value, c[1]) << c[0];
    }
}

TEST(LungMechanics, AirwayObstruction)
{
    // The last three numbers multiply the resting resistances. Tongue gives 5 and spasm 30, but
    // together 60, and occlusion on top makes 70, while without spasm it adds nothing to the
    // tongue's 5. INTUBATION 1 shuts the left branch with 1e8, 2 leaves both open, and a closure
    // of 0.5 already shuts a branch.
    struct Case {
        float tongue, occlusion, spasm, intubation, leftClosed, rightClosed;
        float rua, rbl, rbr;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 1, 1, 1},         {1, 0, 0, 0, 0, 0, 5, 1, 1},
        {1, 1, 0, 0, 0, 0, 5, 1, 1},         {0, 0, 1, 0, 0, 0, 30, 1, 1},
        {1, 0, 1, 0, 0, 0, 60, 1, 1},        {1, 1, 1, 0, 0, 0, 70, 1, 1},
        {0, 0, 0, 1, 0, 0, 1, 1e8f, 1},      {0, 0, 0, 2, 0, 0, 1, 1, 1},
        {0, 0, 0, 0, 0.5f, 0, 1, 1e8f, 1},   {0, 0, 0, 0, 0, 1, 1, 1, 1e8f},
    };
    for (const Case& c : cases) {
        LCWMModel m(12, EVERY_TICK);
        m.input.SWLLTONG.value = c.tongue;
        m.input.AWOCCLU.value = c.occlusion;
        m.input.LARYNSPASM.value = c.spasm;
        m.input.INTUBATION.value = c.intubation;
        m.input.BROCCLUL.value = c.leftClosed;
        m.input.BROCCLUR.value = c.rightClosed;
        runTick(m);
        EXPECT_FLOAT_EQ(m.output.RUAEFF.value, 0.00185f * c.rua);
        EXPECT_FLOAT_EQ(m.output.RBLEFF.value, 0.0037f * c.rbl);
        EXPECT_FLOAT_EQ(m.output.RBREFF.value, 0.0037f * c.rbr);
    }
}

TEST(LungMechanics, SpontaneousBreathAndTheMonitor)
{
    LCWMModel m(12, EVERY_TICK);
    m.input.PMUS.value = 5;
    runTick(m);
    // The first inspiratory step starts the breath: 5 + 0.68 x (-5 - 5).
    EXPECT_FALSE(m.state.VTFLAG_S.value);
    EXPECT_FLOAT_EQ(m.output.PEEPPM.value, 5.0f - 6.8f);
    EXPECT_GT(m.output.FAL.value, 0.0f);
    EXPECT_FLOAT_EQ(m.output.FAL.value, m.output.FAR.value);
    EXPECT_FLOAT_EQ(m.output.PTH.value, 0.76f * (-4.0f - 5.0f));
    runSeconds(m, 2);

    // Two lungs of 100 mL/mmHg in two chest-wall halves: about 100 mL per
    // mmHg of effort, with a time constant of 0.37 s.
    const float inspired = m.state.VAL_S.value + m.state.VAR_S.value - 2300.0f;
    EXPECT_NEAR(inspired, 496.0f, 3.0f);
    EXPECT_NEAR(m.state.VTIDAL_S.value, inspired, 0.5f);
    EXPECT_EQ(m.output.VTPM.value, 1.0f);
    // Without a ventilator, the effort-only lungs are the real ones.
    EXPECT_FLOAT_EQ(m.state.VAESBL_S.value, m.state.VAL_S.value);

    m.input.PMUS.value = 0;
    // The tidal volume is read before the next tick, which ends the breath and blends it into the
    // monitor: about 0.6 x 496 + 0.4 x 1 = 298. No further blend may follow during the expiration.
    const float tidal = m.state.VTIDAL_S.value;
    runTick(m);
    EXPECT_TRUE(m.state.VTFLAG_S.value);
    EXPECT_FLOAT_EQ(m.output.VTPM.value, 0.6f * tidal + 0.4f * 1.0f);
    const float shown = m.output.VTPM.value;
    runSeconds(m, 2);
    EXPECT_EQ(m.output.VTPM.value, shown);
    EXPECT_LT(m.output.FAL.value, 0.0f);
}

// The effort-only lungs respond to PMUS but not to PM, so they stay at 1150 mL while the real ones
// gain 10 mmHg x 100 mL/mmHg = 1000 mL.
TEST(LungMechanics, MouthPressureMovesOnlyTheRealLungs)
{
    LCWMModel m(12, EVERY_TICK);
    m.input.PMUS.value = 0;
    m.input.PM.value = 10;
    runSeconds(m, 3);
    EXPECT_NEAR(m.state.VAL_S.value + m.state.VAR_S.value, 2300.0f + 1000.0f, 5.0f);
    EXPECT_EQ(m.state.VAESBL_S.value, 1150.0f);
    EXPECT_EQ(m.output.FESBL.value, 0.0f);
    EXPECT_NEAR(m.output.PC.value, 1.36f * 10.0f, 0.1f);
}

TEST(LungMechanics, PleuralVolumeCompressesItsLung)
{
    LCWMModel m(12, EVERY_TICK);
    m.input.PMUS.value = 0;
    // The balance lies at 900 mL: the lung gives -2.5 + 4 = 1.5 mmHg, and the chest wall, around
    // 900 + 500 = 1400 mL, gives 2.5 - 4 = -1.5. The right side balances on its own and stays at
    // rest.
    m.input.VIPLL.value = 500;
    runSeconds(m, 10);
    // The left lung empties until recoil and chest wall balance again.
    EXPECT_NEAR(m.state.VAL_S.value, 900.0f, 1.0f);
    EXPECT_NEAR(m.state.VAR_S.value, 1150.0f, 1.0f);
    EXPECT_FLOAT_EQ(m.output.VCWL.value, 500.0f + m.output.VAL.value);
    EXPECT_EQ(m.state.VIPLL_S.value, 500.0f);
}

TEST(LungMechanics, LungVolumesNeverFallBelowTenMillilitres)
{
    LCWMModel m(12, EVERY_TICK);
    m.input.PM.value = -1000;
    runSeconds(m, 0.5f);
    EXPECT_EQ(m.state.VAL_S.value, 10.0f);
    EXPECT_EQ(m.state.VAR_S.value, 10.0f);
}

// VTFLAG_S stays true here, although the same effort clears it in the first tick of mode 0,
// because the flag is a state like the volumes.
TEST(LungMechanics, OtherModesComputeOutputsButIntegrateNothing)
{
    LCWMModel m(12, EVERY_TICK);
    m.input.PMUS.value = 5;
    m.input.LCWMTYPE.value = 2;
    runSeconds(m, 1);
    EXPECT_GT(m.output.FAL.value, 0.0f);
    EXPECT_EQ(m.state.VAL_S.value, 1150.0f);
    EXPECT_TRUE(m.state.VTFLAG_S.value);
}

TEST(PhysicalLungs, PistonPressuresAndIntrathoracicPressure)
{
    LCWMModel m(12, EVERY_TICK);
    m.input.LCWMTYPE.value = 1;
    m.input.HWVAL.value = 1150;
    m.input.HWVAR.value = 1150;
    m.input.PMUS.value = 0;
    runTick(m);
    EXPECT_EQ(m.output.PPISTONL.value, 0.0f);
    EXPECT_EQ(m.output.PPISTONR.value, 0.0f);
    EXPECT_FLOAT_EQ(m.output.PTH.value, -3.04f);

    // In this mode an effort of 5 enters as 6.85, and PTH is built on that same 6.85 instead of
    // the plain 5 used by the mathematical lungs.
    m.input.PMUS.value = 5;
    runTick(m);
    EXPECT_FLOAT_EQ(m.output.PPISTONL.value, 6.85f);
    EXPECT_FLOAT_EQ(m.output.PPISTONR.value, 6.85f);
    EXPECT_FLOAT_EQ(m.output.PTH.value, 0.76f * (-4.0f - 6.85f));

    // The pleural volume comes straight from the input in this mode.
    m.input.HWVAL.value = 1000;
    m.input.VIPLL.value = 200;
    m.input.INTUBATION.value = 1;
    runTick(m);
    EXPECT_EQ(m.output.VAL.value, 1000.0f);
    EXPECT_EQ(m.output.VCWL.value, 1200.0f);
    // The wall at 1200 mL gives 0.5 - 4 and the lung at 1000 mL gives -1.5 + 4; both are taken
    // from the effort, so 6.85 + 3.5 - 2.5 = 7.85.
    EXPECT_FLOAT_EQ(m.output.PPISTONL.value, 6.85f - (0.5f - 4.0f) - (-1.5f + 4.0f));
    EXPECT_FLOAT_EQ(m.output.RBLEFF.value, 0.0037f * 1e8f);
}

TEST(PhysicalLungs, MathematicalValuesStayFrozen)
{
    LCWMModel m(12, EVERY_TICK);
    m.input.PMUS.value = 5;
    m.input.PM.value = 2;
    runSeconds(m, 0.5f);
    const float pc = m.output.PC.value, fal = m.output.FAL.value, vtpm = m.output.VTPM.value;
    const float val = m.state.VAL_S.value, effort = m.state.VAESBL_S.value;

    // The mode has to be set beside the call, since switchLCWMModel copies the volumes but leaves
    // LCWMTYPE as it is.
    m.input.LCWMTYPE.value = 1;
    m.switchLCWMModel(1);
    EXPECT_EQ(m.input.HWVAL.value, val);
    // A mouth pressure of 20 would drive air into the mathematical lungs, so unchanged values
    // prove that they are not being computed.
    m.input.PM.value = 20;
    runSeconds(m, 1);
    EXPECT_EQ(m.output.PC.value, pc);
    EXPECT_EQ(m.output.FAL.value, fal);
    EXPECT_EQ(m.output.VTPM.value, vtpm);
    EXPECT_EQ(m.state.VAL_S.value, val);
    EXPECT_EQ(m.state.VAESBL_S.value, effort);
    EXPECT_EQ(m.output.VAL.value, val);
}

// Target 1 copies the two lung states into HWVAL and HWVAR; targets 0 and 2 copy them back. The
// effort-only volume takes no part and keeps its 1150 mL.
TEST(PhysicalLungs, SwitchHandsTheVolumesOver)
{
    LCWMModel m(12, EVERY_TICK);
    m.state.VAL_S.value = 1300;
    m.state.VAR_S.value = 1250;
    EXPECT_EQ(m.switchLCWMModel(1), 0);
    EXPECT_EQ(m.input.HWVAL.value, 1300.0f);
    EXPECT_EQ(m.input.HWVAR.value, 1250.0f);
    EXPECT_EQ(m.switchLCWMModel(0), 0);
    EXPECT_EQ(m.state.VAL_S.value, 1300.0f);
    EXPECT_EQ(m.state.VAR_S.value, 1250.0f);

    m.input.HWVAL.value = 900;
    m.input.HWVAR.value = 950;
    EXPECT_EQ(m.switchLCWMModel(2), 0);
    EXPECT_EQ(m.state.VAL_S.value, 900.0f);
    EXPECT_EQ(m.state.VAR_S.value, 950.0f);
    EXPECT_EQ(m.input.LCWMTYPE.value, 0.0f);
    EXPECT_EQ(m.state.VAESBL_S.value, 1150.0f);
}
