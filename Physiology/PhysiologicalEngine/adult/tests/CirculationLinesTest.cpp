// The circulation's catheter lines: pulselessness, what each catheter tip
// shows, the arterial, pulmonary and venous override waveforms with chest
// compressions, and the pulse marker on aortic upstrokes.
#include "CirculationProbe.h"

#include <gtest/gtest.h>

using namespace com_zir::model;
using pelorin_test::CirculationProbe;
using pelorin_test::runTick;
using pelorin_test::runTicks;

TEST(CirculationLines, Pulselessness)
{
    struct Case {
        int rhythm;
        bool pulseless;
    } cases[] = {{24, true}, {27, true}, {28, true}, {29, true}, {30, true}, {31, true},
                 {62, true}, {0, false}, {25, false}, {26, false}, {63, false}};
    for (const Case& c : cases) {
        CirculationProbe m;
        m.input.RHYTHM.value = c.rhythm;
        EXPECT_EQ(m.isPulseless(), c.pulseless) << c.rhythm;
        m.runModelOutput();
        EXPECT_EQ(m.output.PULSELESS.value, c.pulseless) << c.rhythm;
    }
    CirculationProbe m;
    m.input.FORCE_ASYSTOLE.value = true;
    EXPECT_TRUE(m.isPulseless());
    m.input.FORCE_ASYSTOLE.value = false;
    m.input.PEA.value = true;
    EXPECT_TRUE(m.isPulseless());
}

TEST(CirculationLines, CatheterTips)
{
    enum Shows { NONE, ZERO, AORTA, ETHA, LV, RV, RA, ITHV, ETHV, PA, PV };
    struct Case {
        int code;
        Shows art, pa, cvp;
    } cases[] = {
        {-1, NONE, NONE, NONE}, {0, ZERO, ZERO, ZERO}, {1, NONE, ZERO, ETHV}, {2, NONE, ITHV, ITHV},
        {3, ETHA, ZERO, ZERO},  {4, AORTA, ZERO, ZERO}, {5, LV, ZERO, ZERO},  {6, NONE, RV, ZERO},
        {7, NONE, RA, RA},      {8, NONE, PA, ZERO},    {9, NONE, ZERO, ZERO},
    };
    for (const Case& c : cases) {
        CirculationProbe m;
        m.input.DACATH.value = c.code;
        m.input.DPACATH.value = c.code;
        m.input.DCVPCATH.value = c.code;
        m.runModelOutput();
        float pth = m.input.PTH.value;
        auto expected = [&](Shows s) {
            switch (s) {
            case NONE: return -99999.0f;
            case ZERO: return 0.0f;
            case AORTA: return m.P_ITHA + pth;
            case ETHA: return m.P_ETHA;
            case LV: return m.P_LV + pth + m.P_CT;
            case RV: return m.P_RV + pth + m.P_CT;
            case RA: return m.P_RA + pth + m.P_CT;
            case ITHV: return m.P_ITHV + pth;
            case ETHV: return m.P_ETHV;
            case PA: return m.P_PA + pth;
            case PV: return m.P_PV + pth;
            }
            return NAN;
        };
        EXPECT_EQ(m.output.ARTLINE.value, expected(c.art)) << c.code;
        EXPECT_EQ(m.output.PLINE.value, expected(c.pa)) << c.code;
        EXPECT_EQ(m.output.CVPLINE.value, expected(c.cvp)) << c.code;
        if (c.code == 8) {
            m.input.WEDGE.value = 1;
            m.runModelOutput();
            EXPECT_EQ(m.output.PLINE.value, expected(PV));
        }
    }
}

TEST(CirculationLines, ArterialOverrideWaveform)
{
    CirculationProbe m;
    m.input.SBP.value = 120;
    m.runModelOutput();
    EXPECT_EQ(m.output.ARTLINE.value, m.P_ITHA + m.input.PTH.value); // one value is no override

    m.input.DBP.value = 80;
    m.input.VBEATRATE.value = 60;
    m.input.VBEATPERIOD.value = 0;
    m.runModelOutput();
    EXPECT_FLOAT_EQ(m.abpOverridePeriod, 0.996f);
    EXPECT_FLOAT_EQ(m.abpOverrideFallEnd, 0.3165f);
    struct Point {
        float ms, mmHg;
    } points[] = {{90, 120}, {200, 100 + 10 * (1 + std::cos(3.1415927f * 0.11f / 0.2265f))}, {316.5f, 100},
                  {996, 80}};
    for (const Point& p : points) {
        m.input.VBEATPERIOD.value = p.ms;
        m.runModelOutput();
        EXPECT_NEAR(m.output.ARTLINE.value, p.mmHg, 1e-3f) << p.ms;
    }
    // A late beat goes on falling along the same line.
    m.input.VBEATPERIOD.value = 1100;
    m.runModelOutput();
    EXPECT_LT(m.output.ARTLINE.value, 80.0f);

    // Compressions add; pulseless, the line shows the compressions only.
    m.input.VBEATPERIOD.value = 90;
    m.input.PCC.value = 30;
    m.input.CHEST_COMP_EFFICACY.value = 0.5f;
    m.runModelOutput();
    EXPECT_NEAR(m.output.ARTLINE.value, 135.0f, 1e-3f);
    m.input.PEA.value = true;
    m.runModelOutput();
    EXPECT_EQ(m.output.ARTLINE.value, 15.0f);
    m.input.PCC.value = 0;
    m.runModelOutput();
    EXPECT_EQ(m.output.ARTLINE.value, 0.0f);
}

TEST(CirculationLines, PulmonaryOverrideWaveform)
{
    CirculationProbe m;
    m.input.SPAP.value = 25;
    m.input.DPAP.value = 10;
    m.input.VBEATRATE.value = 60;
    m.runModelOutput();
    struct Point {
        float ms, mmHg;
    } points[] = {{114, 25}, {150, 24.7f}, {1000, 10}};
    for (const Point& p : points) {
        m.input.VBEATPERIOD.value = p.ms;
        m.runModelOutput();
        EXPECT_NEAR(m.output.PLINE.value, p.mmHg, 1e-2f) << p.ms;
    }
    m.input.PEA.value = true;
    m.input.PCC.value = 20;
    m.input.VBEATPERIOD.value = 0; // the settings are taken again: pulseless
    m.runModelOutput();
    EXPECT_EQ(m.output.PLINE.value, 20.0f);
    m.input.DPACATH.value = 0;
    m.runModelOutput();
    EXPECT_EQ(m.output.PLINE.value, 0.0f);
}

TEST(CirculationLines, VenousOverrideBaseline)
{
    CirculationProbe m;
    m.input.CVPDBPMIN.value = 2;
    m.input.CVPDBPMAX.value = 8;
    m.input.CVPAMP.value = 3;
    m.input.ABEATPERIOD.value = 500; // settings only at the model's first step
    m.input.TIN.value = 0;
    runTicks(m, 3);
    EXPECT_EQ(m.cvpBaseline, 8.0f);
    EXPECT_EQ(m.output.CVPDBPMAX.value, 8.0f);
    EXPECT_EQ(m.output.CVPAMP.value, 3.0f);
    // The atrial pulse is in its small negative tail at 500 ms.
    EXPECT_NEAR(m.output.CVPLINE.value, 8.0f - 0.15f * std::exp(-0.312f), 1e-4f);

    // A breath: the baseline falls to the low end over inspiration.
    m.input.TIN.value = 2;
    m.input.RRCLK.value = 5;
    runTicks(m, 84); // 1 s in
    EXPECT_GT(m.cvpBaseline, 2.0f);
    EXPECT_LT(m.cvpBaseline, 8.0f);
    runTicks(m, 83); // just past the end of inspiration
    EXPECT_NEAR(m.breathTime, 2.004f, 1e-3f);
    EXPECT_NEAR(m.cvpBaseline, 2.0f, 0.1f);
    runTicks(m, 500); // late expiration
    EXPECT_NEAR(m.cvpBaseline, 8.0f, 0.1f);
}

TEST(CirculationLines, PulseMarkerOnUpstrokes)
{
    CirculationProbe m;
    m.input.PTH.value = 0;
    auto step = [&](float aortic) {
        m.P_ITHA = aortic;
        m.calculateABPOutputs();
        return m.output.ABP_SYNC.value;
    };
    // Falling pressure never marks.
    for (float a : {100.0f, 90.0f, 80.0f, 60.0f})
        EXPECT_EQ(step(a), 0);
    // A rise of exactly the threshold does not mark; more than it does. The
    // first 45 is still a fall, the second starts the rising run.
    EXPECT_EQ(step(45), 0);
    EXPECT_EQ(step(45), 0);
    EXPECT_EQ(step(54), 0);
    EXPECT_EQ(step(54.5f), 5);
    // The marker holds for 390 more steps, then clears.
    for (int i = 0; i < 390; i++)
        ASSERT_EQ(step(54.5f), 5) << i;
    EXPECT_EQ(step(54.5f), 0);
    // A rise below the pressure threshold does not mark.
    CirculationProbe low;
    low.input.PTH.value = 0;
    low.P_ITHA = 20;
    low.calculateABPOutputs();
    low.P_ITHA = 45;
    low.calculateABPOutputs();
    EXPECT_EQ(low.output.ABP_SYNC.value, 0);
}
