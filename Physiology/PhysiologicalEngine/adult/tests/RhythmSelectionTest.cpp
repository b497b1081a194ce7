// Rhythm selection: the ischaemia bands and the carbon dioxide rule, the
// cascade through tachycardia and fibrillation to asystole, the overrides
// and the rate limits.
#include "ModelTestSupport.h"
#include "crrhy.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;

namespace {

// Drives a CRRHYModel through output and state passes and checks the rhythm, rates and counters it
// yields. The output pass picks the rhythm from the counters left by the run before, and the state
// pass then advances them, so a change in ischaemia starts the cascade one run late. The fixture
// keeps one model through a test, so inputs and counters carry over from step to step; the band
// table builds a fresh model per row instead.
struct RhythmFixture : ::testing::Test {
    CRRHYModel model{9, BaseModel::ModelConfig(1, 4)};

    void run()
    {
        model.runModelOutput();
        model.runModelState();
    }
};

} // namespace

TEST(RhythmRates, OwnRatesOfTheRhythmTable)
{
    const float* rates = CRRHYModel::rhythmDefaultRate;
    int own = 0, target = 0;
    // Only a rate above 0 is a rhythm's own; both -1 and 0 mean that the target rate applies. The
    // two counts must add up to the 70 entries.
    for (int r = 0; r < CRRHYModel::RHYTHM_COUNT; r++)
        (rates[r] > 0 ? own : target)++;
    EXPECT_EQ(own, 11);
    EXPECT_EQ(target, 59);
    EXPECT_EQ(rates[0], -1.0f);
    EXPECT_EQ(rates[2], 120.0f);
    EXPECT_EQ(rates[4], 40.0f);
    EXPECT_EQ(rates[26], 151.0f);
    EXPECT_EQ(rates[33], 50.0f);
    EXPECT_EQ(rates[35], 130.0f);
    EXPECT_EQ(rates[62], -1.0f);
    EXPECT_EQ(rates[63], 0.0f);
    EXPECT_EQ(rates[69], 0.0f);
}

TEST_F(RhythmFixture, Defaults)
{
    EXPECT_EQ(model.getModelType(), MODEL_CRRHY);
    EXPECT_STREQ(model.getModelName(), "CRRHY");
    EXPECT_TRUE(std::isnan(model.input.RHYTHM.value));
    run();
    EXPECT_EQ(model.output.RHYTHM.value, 0);
    EXPECT_EQ(model.output.RHYTHMPM.value, 0);
    EXPECT_FLOAT_EQ(model.output.HR.value, 72.0f);
    EXPECT_FLOAT_EQ(model.output.HP.value, 60.0f / 72.0f);
    EXPECT_FALSE(model.output.CARDIAC_ARREST.value);
}

TEST_F(RhythmFixture, IschaemiaBandsAndCarbonDioxide)
{
    // The upper edge belongs to each band: 0.9 gives 14, 0.7 gives 15 and 0.6 gives 16, while 0.91
    // is still rhythm 0. At an index of 1, carbon dioxide decides instead, with 5 at 55 and 6 at
    // 65.
    struct Case {
        float cii, co2;
        int rhythm;
    } cases[] = {
        {1.0f, 55, 5}, {1.0f, 65, 6}, {0.8f, 40.1f, 14}, {0.65f, 40.1f, 15}, {0.5f, 40.1f, 16},
        {0.9f, 40.1f, 14}, {0.7f, 40.1f, 15}, {0.6f, 40.1f, 16}, {0.91f, 40.1f, 0},
    };
    for (const Case& c : cases) {
        CRRHYModel fresh(9, BaseModel::ModelConfig(1, 4));
        fresh.input.CII.value = c.cii;
        fresh.input.PAPCO2.value = c.co2;
        fresh.runModelOutput();
        EXPECT_EQ(fresh.output.RHYTHM.value, c.rhythm) << c.cii << " " << c.co2;
    }
    // At exactly 0.4 the counters start: the present rhythm holds for one run.
    model.input.CII.value = 0.4f;
    run();
    EXPECT_EQ(model.output.RHYTHM.value, 0);
    EXPECT_EQ(model.state.TMVTACH.value, 1);
}

TEST_F(RhythmFixture, SevereIschaemiaCascade)
{
    model.input.CII.value = 0.3f;
    std::vector<int> rhythms;
    std::vector<float> rates;
    // 303 runs cover one run of the old rhythm, 150 of tachycardia, 150 of fibrillation and two of
    // asystole.
    for (int i = 0; i < 303; i++) {
        run();
        rhythms.push_back(model.output.RHYTHM.value);
        rates.push_back(model.output.HR.value);
    }
    EXPECT_EQ(rhythms[0], 0);
    for (int i = 1; i <= 150; i++)
        ASSERT_EQ(rhythms[i], 26) << i;
    for (int i = 151; i <= 300; i++)
        ASSERT_EQ(rhythms[i], 30) << i;
    EXPECT_EQ(rhythms[301], 24);
    EXPECT_EQ(rhythms[302], 24);
    EXPECT_TRUE(model.output.CARDIAC_ARREST.value);
    EXPECT_EQ(rates[100], 151.0f);
    EXPECT_EQ(rates[200], 151.0f);
    EXPECT_EQ(rates[302], 72.0f); // asystole takes the target rate

    // Recovery picks from the bands again; fibrillation stays counted until
    // an override rhythm is given above 0.4.
    model.input.CII.value = 0.8f;
    run();
    EXPECT_EQ(model.output.RHYTHM.value, 14);
    EXPECT_EQ(model.state.TMVTACH.value, 0);
    EXPECT_EQ(model.state.TMVFIB.value, 151);
    // Rhythm 0 is a real override here; NaN is what stands for none.
    model.input.RHYTHM.value = 0;
    run();
    EXPECT_EQ(model.state.TMVFIB.value, 0);
}

TEST_F(RhythmFixture, OverridesAndRateLimits)
{
    model.input.RHYTHM.value = 2;
    run();
    EXPECT_EQ(model.output.RHYTHMPM.value, 2);
    EXPECT_EQ(model.output.RHYTHM.value, 0);
    EXPECT_FLOAT_EQ(model.output.HR.value, 120.0f);

    // An override outside the table passes on and takes the target rate.
    model.input.RHYTHM.value = 1e12f;
    model.input.THR.value = 80;
    run();
    EXPECT_EQ(model.output.RHYTHMPM.value, 2147483647);
    EXPECT_FLOAT_EQ(model.output.HR.value, 80.0f);

    // NaN lifts the override, so the target rate applies again and is held between 30 and 220. A
    // NaN target ends at the upper limit, 220.
    model.input.RHYTHM.value = NAN;
    struct Case {
        float thr, hr;
    } limits[] = {{300, 220}, {10, 30}, {NAN, 220}};
    for (const Case& c : limits) {
        model.input.THR.value = c.thr;
        run();
        EXPECT_FLOAT_EQ(model.output.HR.value, c.hr) << c.thr;
    }

    // The heart-rate override sets the period only.
    model.input.THR.value = 80;
    // The period becomes 60 / 50 = 1.2 s while the shown rate stays at the target of 80.
    model.input.HR.value = 50;
    run();
    EXPECT_FLOAT_EQ(model.output.HR.value, 80.0f);
    EXPECT_FLOAT_EQ(model.output.HP.value, 1.2f);

    // Asystole has no rate of its own, so HR keeps the target of 80 even in cardiac arrest.
    model.input.FORCE_ASYSTOLE.value = true;
    run();
    EXPECT_EQ(model.output.RHYTHMPM.value, 24);
    EXPECT_TRUE(model.output.CARDIAC_ARREST.value);
    EXPECT_FLOAT_EQ(model.output.HR.value, 80.0f);
}

TEST_F(RhythmFixture, MissingIschaemiaIndexHoldsRhythmAndCounters)
{
    model.input.CII.value = 0.3f;
    run();
    run();
    ASSERT_EQ(model.output.RHYTHM.value, 26);
    int counted = model.state.TMVTACH.value;
    model.input.CII.value = NAN;
    // 400 runs would be enough to pass both 150-run stages and reach asystole if the counters
    // still advanced on a NaN index.
    for (int i = 0; i < 400; i++)
        run();
    EXPECT_EQ(model.output.RHYTHM.value, 26);
    EXPECT_EQ(model.state.TMVTACH.value, counted);
    EXPECT_EQ(model.state.TMVFIB.value, 0);
    EXPECT_FALSE(model.output.CARDIAC_ARREST.value);
}
