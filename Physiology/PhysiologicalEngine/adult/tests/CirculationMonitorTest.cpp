// The circulation's beat and monitor values: beat boundaries from the
// heart-period counter, the publishing beats of the averaging window, the
// rounding to whole hundredths, pulse intensity, the wedge pressure and the
// coronary perfusion window.
#include "CirculationProbe.h"

#include <gtest/gtest.h>

using namespace com_zir::model;
using pelorin_test::CirculationProbe;
using pelorin_test::runTick;
using pelorin_test::runTicks;

namespace {

// A pulseless patient under an arterial override: the arterial line shows
// exactly the chest compression pressure, which the test sets.
struct MonitorFixture : ::testing::Test {
    CirculationProbe m;

    MonitorFixture()
    {
        m.input.PEA.value = true;
        m.input.SBP.value = 120;
        m.input.DBP.value = 80;
    }
    void beat(int clock, float line, int ticks = 1)
    {
        m.input.HRCLK.value = clock;
        m.input.PCC.value = line;
        runTicks(m, ticks);
    }
};

} // namespace

TEST_F(MonitorFixture, NoBoundaryWhileTheCounterStays)
{
    runTicks(m, 5);
    EXPECT_EQ(m.output.SBP.value, 120.0f);
    EXPECT_EQ(m.output.SBPPM.value, 118.0f);
    EXPECT_EQ(m.output.PULSE_INTENSITY.value, 2);
    m.input.SBP.value = 150; // a pulse pressure of 70 under the override
    beat(0, 0);
    EXPECT_EQ(m.state.CVCLK.value, 0);
    EXPECT_EQ(m.output.PULSE_INTENSITY.value, 3);
    EXPECT_NE(m.output.SBP.value, 120.0f);
}

TEST_F(MonitorFixture, PublishesAtTheFirstBeatOfEachWindow)
{
    float published = m.output.SNIBPPM.value;
    for (int clock = 0; clock < 8; clock++) {
        beat(clock, 50.0f + 10.0f * (float)clock, 3);
        if (clock % 3 == 0)
            published = 50.0f + 10.0f * (float)clock;
        EXPECT_EQ(m.output.SNIBPPM.value, published) << clock;
        EXPECT_EQ(m.output.SBPPM.value, published) << clock;
    }
    // Negative counters publish at every beat.
    for (int clock = -5; clock < -1; clock++) {
        beat(clock, 200.0f + (float)clock, 2);
        EXPECT_EQ(m.output.SBPPM.value, 200.0f + (float)clock) << clock;
    }
}

TEST_F(MonitorFixture, WholeHundredthsNeverNegative)
{
    struct Case {
        float line, up, down;
    } cases[] = {{-3, 0, 0}, {79.999f, 80, 79.99f}, {119.001f, 119.01f, 119.0f}, {120, 120, 120}};
    int clock = 0;
    for (const Case& c : cases) {
        beat(clock, c.line, 2);
        beat(clock + 3, c.line);
        clock += 6;
        EXPECT_FLOAT_EQ(m.output.SBPPM.value, c.up) << c.line;
        EXPECT_FLOAT_EQ(m.output.DBPPM.value, c.down) << c.line;
        EXPECT_FLOAT_EQ(m.output.SNIBPPM.value, c.up) << c.line;
        EXPECT_FLOAT_EQ(m.output.DNIBPPM.value, c.down) << c.line;
    }
    // Without an arterial catheter the invasive values are absent.
    m.input.DACATH.value = -1;
    beat(clock, 70, 2);
    beat(clock + 3, 70);
    EXPECT_EQ(m.output.SBPPM.value, -99999.0f);
    EXPECT_EQ(m.output.DBPPM.value, -99999.0f);
    EXPECT_EQ(m.output.MAPPM.value, -99999.0f);
    EXPECT_EQ(m.output.SNIBPPM.value, 70.0f);
    EXPECT_EQ(m.output.DNIBPPM.value, 70.0f);
}

TEST(CirculationMonitor, PulseIntensityFromTheOverridePressure)
{
    struct Case {
        float sys;
        int intensity;
    } cases[] = {{101.9f, 0}, {125, 1}, {145, 2}, {145.1f, 3}};
    for (const Case& c : cases) {
        CirculationProbe m;
        m.input.SBP.value = c.sys;
        m.input.DBP.value = 100;
        m.input.HRCLK.value = 0;
        runTick(m);
        EXPECT_EQ(m.output.PULSE_INTENSITY.value, c.intensity) << c.sys;
    }
}

TEST(CirculationMonitor, WedgePressureAndCoronaryWindow)
{
    CirculationProbe m;
    m.input.WEDGE.value = 1;
    for (int clock = 0; clock < 4; clock++) {
        m.input.HRCLK.value = clock;
        runTick(m);
    }
    // Wedged, the pulmonary line shows the pulmonary venous pressure, whose
    // averaged beat maxima are the wedge pressure; no diastolic value.
    EXPECT_NEAR(m.output.PCWPPM.value, m.output.PCWP.value, 0.5f);
    EXPECT_GT(m.output.PCWPPM.value, 0.0f);
    EXPECT_EQ(m.output.DPAPPM.value, 0.0f);
    m.input.PCWP.value = 12;
    m.input.HRCLK.value = 4;
    m.runModelOutput(); // the boundary step alone
    EXPECT_EQ(m.output.PCWPPM.value, 12.0f);
    EXPECT_EQ(m.output.CVPPM.value, m.output.CVPLINE.value);

    // A heart that pushes back into the aorta gives a negative perfusion
    // pressure, but the window maximum starts from 0.
    CirculationProbe back;
    back.input.PEA.value = true;
    back.state.VITHA.value = 100;
    back.state.VLV.value = 400;
    runTick(back);
    EXPECT_LT(back.output.COPP.value, 0.0f);
    EXPECT_EQ(back.output.CPRCOPP.value, 0.0f);
}
