// Fitting a ventricular waveform written for 70 per minute to the heart
// rate: QRS width, QT factor, amplitude shifts, U-wave factor and the final
// alignment of every time to the 12 ms tick.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace com_zir::model;

namespace {

// The sinus numbers before any adjustment.
std::unique_ptr<ECGVBeatAmplitude> unadjustedSinus()
{
    // Loading the tables leaves the times raw, for example 10 ms for knot 0, so each test sees
    // what applyHRAdjustment itself does.
    auto v = std::make_unique<ECGVBeatAmplitude>(V_SINUS);
    for (int i = 0; i < ECGVBeatAmplitude::COMPONENT_COUNT; i++)
        ECGLoadComponent(v->component[i], ECG_SINUS_COMPONENTS[i]);
    return v;
}

TEST(ECGRateAdjustment, QTFactorIsTheSmallerOfRateAndPeriodTerms)
{
    auto v = unadjustedSinus();
    struct Case {
        float rate, q;
    };
    // The rate term is 10.488089 / sqrt(rate + 40), which is 1 at 70 because 10.488089 is the root
    // of 110. At 120 the period term is (500 - 48) / 480 = 0.942, so the rate term 0.829 wins; at
    // 200 the rate term is 0.677 and the period term 0.525 wins. Negative rates skip both terms
    // and give 1.
    const Case cases[] = {
        {70, 1.0f},
        {120, 10.488089f / std::sqrt(160.0f)}, // rate term, about 0.829
        {200, 0.525f},                          // (300 - 48) / 480
        {0, 10.488089f / std::sqrt(40.0f)},    // the period term is infinite
        {-1, 1.0f},
        {-30, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(v->calculateQTAdjusment(c.rate), c.q, 1e-6) << c.rate;
    EXPECT_NEAR(10.488089f / std::sqrt(40.0f), 1.658f, 1e-3);
}

TEST(ECGRateAdjustment, PeriodTermFollowsTheLongestKnotEight)
{
    // At 70 the period term (857 - 48) / Tmax wins once Tmax exceeds 809 ms.
    auto v = unadjustedSinus();
    // Lengthening component 2 alone must be enough, since the factor looks for the longest knot 8
    // among the components. 809 ms still fits into 857.14 - 48, while 900 gives about 0.899.
    v->component[2].waves[8].time = 809;
    EXPECT_EQ(v->calculateQTAdjusment(70), 1.0f);
    v->component[2].waves[8].time = 900;
    EXPECT_NEAR(v->calculateQTAdjusment(70), (60000.0f / 70 - 48) / 900, 1e-6);
}

TEST(ECGRateAdjustment, At120KnotEightMovesTo396)
{
    auto v = unadjustedSinus();
    // 480 * 0.829 is about 398 ms, or 33.17 ticks, which aligns down to 33 ticks, 396.
    v->applyHRAdjustment(120);
    for (const auto& c : v->component)
        EXPECT_EQ(c.waves[8].time, 396);
    EXPECT_EQ(v->GetDuration(), 396);
}

TEST(ECGRateAdjustment, At70OnlyTheUWaveChanges)
{
    auto v = unadjustedSinus();
    // The factors are built to cancel at 70: 4900 / 30000 + 0.83667 = 1, 4900 / 20000 + 0.755 = 1
    // and 0.2 - 4900 / 24500 = 0. Only amplitudes are compared here, because the times still move
    // to the tick.
    v->applyHRAdjustment(70);
    for (int i = 0; i < ECGVBeatAmplitude::COMPONENT_COUNT; i++) {
        const ECGComponentRow& row = ECG_SINUS_COMPONENTS[i];
        for (int k = 0; k < 8; k++)
            EXPECT_NEAR(v->component[i].waves[k].amplitude, row.knots[k].amplitude, 1e-6) << i << " " << k;
        // The U-wave factor is not 1 at 70: 30^1.5 / 250 is about 0.657, which turns 0.27 into
        // 0.1775.
        EXPECT_NEAR(v->component[i].uWave.amplitude, row.uAmplitude * std::pow(30.0f, 1.5f) / 250, 1e-6);
    }
    EXPECT_NEAR(v->component[0].uWave.amplitude, 0.1775f, 1e-4);
}

TEST(ECGRateAdjustment, AmplitudeFactorsAndComponentThreeOneKnotLater)
{
    const float r = 151;
    auto v = std::make_unique<ECGVBeatAmplitude>(V_SINUS);
    for (auto& c : v->component) {
        // With an amplitude of 1 everywhere, each result is the factor itself.
        for (int k = 0; k < 9; k++)
            c.waves[k].Set(12.0f * (k + 1), 1, 1);
    }
    v->component[3].waves[0].amplitude = 2;
    v->applyHRAdjustment(r);
    float a0 = r * r / 30000 + 0.83666664f, a1 = (r - 70) / 1000 + 1, a2 = r * r / 20000 + 0.755f;
    float d = 0.2f - r * r / 24500;
    EXPECT_NEAR(a0, 1.5967f, 1e-4);
    EXPECT_NEAR(d, -0.73065f, 1e-5);
    for (int i : {0, 1, 2, 4}) {
        const auto* w = v->component[i].waves;
        EXPECT_FLOAT_EQ(w[0].amplitude, a0) << i;
        EXPECT_FLOAT_EQ(w[1].amplitude, a1) << i;
        EXPECT_FLOAT_EQ(w[2].amplitude, a2) << i;
        // Knots 3 to 5 share one shift and end at about 0.269. Component 3 gets no such shift: its
        // knots 4 and 5 stay at 1 below.
        for (int k = 3; k <= 5; k++)
            EXPECT_FLOAT_EQ(w[k].amplitude, 1 + d) << i << " " << k;
        EXPECT_EQ(w[6].amplitude, 1) << i;
    }
    const auto* w3 = v->component[3].waves;
    // Component 3 starts its factors at knot 1, so its knot 0 must keep the 2 set above.
    EXPECT_EQ(w3[0].amplitude, 2);
    EXPECT_FLOAT_EQ(w3[1].amplitude, a0);
    EXPECT_FLOAT_EQ(w3[2].amplitude, a1);
    EXPECT_FLOAT_EQ(w3[3].amplitude, a2);
    EXPECT_EQ(w3[4].amplitude, 1);
    EXPECT_EQ(w3[5].amplitude, 1);
}

TEST(ECGRateAdjustment, UWaveFactor)
{
    struct Case {
        float rate, g;
    };
    // Between 10 and 100 the factor is (100 - rate)^1.5 / 250, and from 100 up it is 0. At 10 and
    // below it is a fixed 10, not the 3.4 that the formula would give, so there is a step just
    // above 10.
    const Case cases[] = {
        {70, std::pow(30.0f, 1.5f) / 250}, {100, 0}, {150, 0}, {10, 10}, {-1, 10}, {-30, 10},
        {10.5f, std::pow(89.5f, 1.5f) / 250}, // about 3.4
        {99, 1.0f / 250},
    };
    for (const Case& c : cases) {
        ECGVBeatAmplitude v(V_SINUS);
        ECGLoadComponent(v.component[0], ECG_SINUS_COMPONENTS[0]);
        v.component[0].uWave.amplitude = 1;
        v.applyHRAdjustment(c.rate);
        EXPECT_NEAR(v.component[0].uWave.amplitude, c.g, 1e-5) << c.rate;
    }
    EXPECT_NEAR(std::pow(89.5f, 1.5f) / 250, 3.39f, 0.01);
}

TEST(ECGRateAdjustment, QRSFactorScalesKnotsOneToFour)
{
    // At -1 the QT factor is 1, so knots 5 to 8 keep their times while the
    // QRS widens by 4.096546 / 39^0.3.
    auto v = unadjustedSinus();
    v->applyHRAdjustment(-1);
    // 39 is the rate -1 plus 40. 4.096546 is 110^0.3, so the same formula gives 1 at 70.
    float k = 4.096546f / std::pow(39.0f, 0.3f);
    EXPECT_NEAR(k, 1.3649f, 1e-4);
    const auto* w = v->component[0].waves;
    EXPECT_EQ(w[0].time, 12);                                     // 10 aligned, not scaled
    EXPECT_EQ(w[1].time, ECGBeatAmplitude::AlignTime(40 * k));    // 54.6 -> 60
    EXPECT_EQ(w[2].time, ECGBeatAmplitude::AlignTime(80 * k));    // 109.2 -> 108
    EXPECT_EQ(w[4].time, ECGBeatAmplitude::AlignTime(120 * k));   // 163.8 -> 168
    // Knot 5 stays at 156 although knot 4 has moved past it to 168; the ordering of times leaves
    // this pair alone.
    EXPECT_EQ(w[5].time, 156);
    EXPECT_EQ(w[8].time, 480);
}

TEST(ECGRateAdjustment, EveryTimeOfEveryKindIsOnTheTick)
{
    for (int kind = 0; kind < CRAVBEAT_COUNT; kind++) {
        // The rates take in a negative one, zero, fractions whose scaled times fall between ticks,
        // and fast rates where the period term shortens the beat.
        for (float rate : {-1.0f, 0.0f, 35.5f, 70.0f, 119.3f, 200.0f, 250.0f}) {
            std::unique_ptr<ECGBeatAmplitude> o(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)kind, rate));
            auto* v = dynamic_cast<ECGVBeatAmplitude*>(o.get());
            // The cast gives null both for atrial objects and for kinds without a waveform, so one
            // test skips both.
            if (!v)
                continue;
            for (const auto& c : v->component) {
                for (const auto& w : c.waves)
                    ASSERT_EQ(std::fmod(w.time, 12.0f), 0) << kind << " at " << rate;
                for (float t : {c.uWave.start, c.uWave.end, c.st.joinTime1, c.st.joinTime2})
                    ASSERT_EQ(std::fmod(t, 12.0f), 0) << kind << " at " << rate;
                // Aligned times alone would not reveal a joining line fitted to knots that fell on
                // the same tick; a slope that is not finite would.
                ASSERT_TRUE(std::isfinite(c.st.slope1) && std::isfinite(c.st.slope2)) << kind << " at " << rate;
            }
        }
    }
}

} // namespace
