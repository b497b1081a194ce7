// The gas exchange model's breath signals and hybrid mode: the measured
// respiratory rate, the end-tidal capture through a breath-hold, the mouth
// CO2 waveform of a given end-tidal value, and the flows that make a
// physical lung exchange gas.
#include "GasTestSupport.h"
#include "ModelTestSupport.h"
#include "pge.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;
using pelorin_test::SineBreathing;
using pelorin_test::runTick;

namespace {

const BaseModel::ModelConfig everyTick(1, 1);

void breathe(PGEModel& m, SineBreathing& b, int samples)
{
    for (int i = 0; i < samples; i++) {
        b.next(&m.inputs.FAL.value, &m.inputs.VAL.value);
        m.inputs.FAR.value = m.inputs.FAL.value;
        m.inputs.VAR.value = m.inputs.VAL.value;
        runTick(m);
    }
}

void hold(PGEModel& m, float flow, int samples)
{
    for (int i = 0; i < samples; i++) {
        m.inputs.FAL.value = m.inputs.FAR.value = flow;
        runTick(m);
    }
}

TEST(GasExchangeRate, MeasuredRateAfterTwoBreaths)
{
    // Periods of whole 12 ms samples; the hybrid mode measures the smoothed
    // volume, the mathematical mode the raw one.
    const struct {
        float mode, period, rate;
    } cases[] = {{0, 6, 10}, {0, 3, 20}, {1, 6, 10}, {1, 3, 20}};
    for (const auto& c : cases) {
        PGEModel m(15, everyTick);
        m.inputs.PGETYPE.value = c.mode;
        SineBreathing b{c.period, 500};
        int breath = (int)std::lround(c.period / 0.012f);
        breathe(m, b, breath + breath / 2); // one breath peak so far
        EXPECT_EQ(m.outputs.RRPM.value, 0.0f) << c.mode << " " << c.period;
        breathe(m, b, breath);
        // The smoothed volume's first peak still carries the filter's
        // start: one sample either way.
        float tolerance = c.mode == 0 ? 1e-3f : c.rate * 0.012f / c.period + 1e-3f;
        EXPECT_NEAR(m.outputs.RRPM.value, c.rate, tolerance) << c.mode << " " << c.period;
        breathe(m, b, 4 * breath);
        EXPECT_NEAR(m.outputs.RRPM.value, c.rate, 1e-3f) << c.mode << " " << c.period;

        // Breathing stops: the rate falls to its lowest value.
        hold(m, 0, 3000);
        EXPECT_EQ(m.outputs.RRPM.value, 0.0f) << c.mode << " " << c.period;
    }

    PGEModel fast(15, everyTick);
    fast.parameters.RRPMMAXVALUE.value = 15;
    SineBreathing b{3, 500};
    breathe(fast, b, 1000);
    EXPECT_EQ(fast.outputs.RRPM.value, 15.0f);
}

TEST(GasExchangeCapnogram, BreathHoldEndsTheEndTidalValue)
{
    PGEModel m(15, everyTick);
    SineBreathing b{5, 500};
    breathe(m, b, 10 * 417);
    float breathing = m.outputs.ETCO2.value;
    EXPECT_GT(breathing, 25.0f);
    EXPECT_LT(breathing, 50.0f);

    // A slight outward flow through the hold: the capnogram would follow
    // the dead space if the apnoea did not hand it to the inspired gas.
    hold(m, -1, 2000);
    EXPECT_EQ(m.outputs.ETCO2.value, 0.0f);
    hold(m, -1, 200);
    EXPECT_EQ(m.outputs.ETCO2.value, 0.0f);
    EXPECT_NEAR(m.outputs.PMOUTHCO2.value, m.inputs.PINCO2.value, 1e-3f);
    EXPECT_GT(m.states.PDCO2.value, 30.0f);

    hold(m, 100, 50);
    hold(m, -100, 50);
    EXPECT_GT(m.outputs.PMOUTHCO2.value, 5.0f);
}

TEST(GasExchangeCapnogram, GivenEndTidalShapesTheMouthCO2Only)
{
    PGEModel given(15, everyTick), own(15, everyTick);
    auto both = [&](float flow, int samples) {
        for (int i = 0; i < samples; i++) {
            for (PGEModel* m : {&given, &own}) {
                m->inputs.FAL.value = m->inputs.FAR.value = flow;
                runTick(*m);
            }
            ASSERT_EQ(given.outputs.ETCO2.value, own.outputs.ETCO2.value);
        }
    };
    both(-50, 10);
    given.inputs.ETCO2.value = 38;
    both(-50, 1);
    EXPECT_EQ(given.outputs.PMOUTHCO2.value, own.outputs.PMOUTHCO2.value);
    float gap = 38 - given.outputs.PMOUTHCO2.value;

    // Towards the plateau with 0.5 s during expiration ...
    both(-50, 42);
    EXPECT_NEAR((38 - given.outputs.PMOUTHCO2.value) / gap, std::exp(-1.0f), 0.02f);
    both(-50, 350);
    EXPECT_NEAR(given.outputs.PMOUTHCO2.value, 38, 0.1f);
    // ... down with 0.05 s on inspiration ...
    both(50, 4);
    EXPECT_LT(given.outputs.PMOUTHCO2.value, 38 * 0.4f);
    both(50, 50);
    EXPECT_LT(given.outputs.PMOUTHCO2.value, 0.01f);
    // ... back up on the next expiration, and to 0 after 6 s without a
    // breath.
    both(-50, 460);
    EXPECT_NEAR(given.outputs.PMOUTHCO2.value, 38, 0.1f);
    both(-50, 80);
    EXPECT_LT(given.outputs.PMOUTHCO2.value, 0.1f);
    EXPECT_EQ(given.states.PMOUTHCO2_S.value, given.outputs.PMOUTHCO2.value);

    // Cleared: the model's own capnogram from the next step on.
    given.inputs.ETCO2.value = NAN;
    both(-50, 1);
    both(-50, 1);
    EXPECT_EQ(given.outputs.PMOUTHCO2.value, own.outputs.PMOUTHCO2.value);
}

TEST(GasExchangeHybrid, LungAtVenousGasExchangesNothing)
{
    PGEModel m(15, everyTick);
    m.inputs.PGETYPE.value = 1;
    m.inputs.PAO2_H.value = m.inputs.PVPO2.value;
    m.inputs.PACO2_H.value = m.inputs.PVPCO2.value;
    m.inputs.PASEVO_H.value = m.inputs.PVPSEVOFLURANE.value = 1;
    m.runModelOutput();
    // The controllers only give back what the pump drew off.
    EXPECT_FLOAT_EQ(m.outputs.PAO2.value, 42.7f);
    EXPECT_FLOAT_EQ(m.outputs.PAN2.value, 760 - 42.7f - 44.9f - 1);
    EXPECT_FLOAT_EQ(m.outputs.MFCO2.value, 50 * 42.7f / 760);
    EXPECT_FLOAT_EQ(m.outputs.MFCCO2.value, 50 * 44.9f / 760);
    EXPECT_FLOAT_EQ(m.outputs.MFCSEVO.value, 50 * 1.0f / 760);
    EXPECT_EQ(m.outputs.MFCISO.value, 0.0f);

    // An oxygen-rich lung loses oxygen to the blood, and a CO2-poor one
    // gains CO2 from it.
    m.inputs.PAO2_H.value = 100;
    m.inputs.PACO2_H.value = 35;
    m.runModelOutput();
    EXPECT_LT(m.outputs.MFCO2.value, 50 * 100.0f / 760 - 1.0f);
    EXPECT_GT(m.outputs.MFCCO2.value, 50 * 35.0f / 760 + 1.0f);

    PGEModel empty(15, everyTick);
    empty.inputs.PGETYPE.value = 1;
    empty.runModelOutput();
    EXPECT_EQ(empty.outputs.PAN2.value, 760.0f);
}

TEST(GasExchangeHybrid, LiquidAgentRate)
{
    PGEModel m(15, everyTick);
    m.inputs.PGETYPE.value = 1;
    m.inputs.PVPSEVOFLURANE.value = 0.5f;
    m.inputs.PASEVO_H.value = 1;
    m.runModelOutput();
    EXPECT_GT(m.outputs.MFCSEVO.value, 0.0f);
    EXPECT_FLOAT_EQ(m.outputs.SPRAA.value, m.outputs.MFCSEVO.value / 182);

    // An agent pressure given from outside, or an agent flow the blood
    // outweighs, asks for no liquid agent.
    m.inputs.PAISO.value = 2;
    m.runModelOutput();
    EXPECT_EQ(m.outputs.SPRAA.value, 0.0f);
    m.inputs.PAISO.value = NAN;
    m.inputs.PASEVO_H.value = 20;
    m.runModelOutput();
    EXPECT_LT(m.outputs.MFCSEVO.value, 0.0f);
    EXPECT_EQ(m.outputs.SPRAA.value, 0.0f);

    // Halothane in the venous blood names the vaporiser first.
    m.inputs.PVPHALOTHANE.value = 0.1f;
    m.inputs.PAHALO_H.value = 0.12f;
    m.runModelOutput();
    EXPECT_FLOAT_EQ(m.outputs.SPRAA.value, m.outputs.MFCHALO.value / 227);
}

} // namespace
