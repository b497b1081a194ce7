// The fetal autonomic model: its variables, the control loop at rest and
// under hypoxia, the set baseline, the reflexes at their extremes, the beat
// counters, the stopped heart and the delivered baby.
#include "ANSModel.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace com_zir::model;
using pelorin_test::registeredIds;
using pelorin_test::registeredValues;
using pelorin_test::runTick;

namespace {

constexpr float TICK = 0.012f;

struct Autonomic {
    ANSModel model{19, BaseModel::ModelConfig(12, 1)};

    // Without noise unless a test asks for it; synchronised the way the
    // engine starts a patient.
    explicit Autonomic(bool noise = false)
    {
        std::srand(0);
        if (!noise)
            model.input.FHR_VARIABILITY.value = 0.0f;
        model.syncData();
    }
    void run(float seconds)
    {
        for (int i = 0; i < (int)(seconds / TICK + 0.5f); i++)
            runTick(model);
    }
    std::vector<float> states() { return pelorin_test::registeredValues(&model.state); }
};

} // namespace

TEST(FetalAutonomicModel, VariablesAndCatalogue)
{
    ANSModel m(19, BaseModel::ModelConfig(12, 1));
    EXPECT_EQ(m.getModelType(), MODEL_ANS);
    EXPECT_STREQ(m.getModelName(), "ANS");

    std::vector<std::string> p = pelorin_test::registeredIds(&m.parameter);
    ASSERT_EQ(p.size(), 55u);
    EXPECT_EQ(p.front(), "FBMIN_F");
    EXPECT_EQ(p[21], "GTS_F");
    EXPECT_EQ(p.back(), "BASELINEK_F");
    EXPECT_FLOAT_EQ(m.parameter.TETAV_F.value, -0.68f);
    EXPECT_FLOAT_EQ(m.parameter.GIVC_F.value, -7.1f);
    EXPECT_FLOAT_EQ(m.parameter.EDAMP_F.value, 0.0765f);

    std::vector<std::string> in = pelorin_test::registeredIds(&m.input);
    ASSERT_EQ(in.size(), 27u);
    EXPECT_EQ(in.front(), "FETALSTATE");
    EXPECT_EQ(in[8], "MPAA_F");
    const std::vector<std::string> tail = {"BABY_DELIVERED", "PATIENT_IN_POSTPARTUM", "DELIVERY_TYPE", "FHR_BASELINE",
                                           "FHR_VARIABILITY", "FHR_ACCEL_AMP", "FHR_ACCEL_PER", "FHR_ACCEL_DUR"};
    EXPECT_EQ(std::vector<std::string>(in.end() - 8, in.end()), tail);
    EXPECT_EQ(m.input.FETALSTATE.value, 2);
    EXPECT_TRUE(std::isnan(m.input.FHR_ACCEL_DUR.value));

    std::vector<std::string> s = pelorin_test::registeredIds(&m.state);
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s.front(), "FC");
    EXPECT_EQ(s[10], "MPAA_S");
    EXPECT_EQ(s.back(), "VDECEL_S");
    EXPECT_FLOAT_EQ(m.state.TETAIVC.value, -15.7717f);
    EXPECT_FLOAT_EQ(m.state.LDCLK_S.value, -1.0f);
    EXPECT_EQ(m.state.VDSHOULDER_S.value, false);

    std::vector<std::string> o = pelorin_test::registeredIds(&m.output);
    ASSERT_EQ(o.size(), 18u);
    EXPECT_EQ(o.front(), "HR_F");
    EXPECT_EQ(o[12], "HRSYNC_F");
    EXPECT_EQ(o.back(), "FHR_ACCEL_DUR");
    EXPECT_FLOAT_EQ(m.output.FHR_BASELINE.value, 160.0f);
}

// At rest the control loop starts from its documented state: a heart
// period of 0.4274 s, about 140 beats/min, and effectors at the
// hemodynamics model's input defaults; the reflexes keep them near there.
TEST(FetalAutonomicModel, RestingControlLoop)
{
    Autonomic a;
    const ANSModel::OutputData& o = a.model.output;
    for (int i = 0; i < 100 && o.HRSYNC_F.value == 0; i++)
        runTick(a.model);
    ASSERT_EQ(o.HRSYNC_F.value, 1);
    EXPECT_NEAR(o.HP_F.value, 0.4274f, 5e-4f);
    EXPECT_NEAR(o.HR_F.value - a.model.state.ACCEL_S.value, 140.4f, 0.2f);

    const float hemodynamicsDefaults[] = {12, 12, 4.32f, 7.5f, 54, 18, 10, 30};
    for (float seconds : {0.0f, 60.0f}) {
        a.run(seconds);
        const float effectors[] = {o.ELVMAX_F.value, o.ERVMAX_F.value, o.RLBIN_F.value, o.RUBIN_F.value,
                                   o.RMYOIN_F.value, o.RBRIN_F.value, o.VSVCU_F.value, o.VIVCU_F.value};
        for (int i = 0; i < 8; i++)
            EXPECT_NEAR(effectors[i], hemodynamicsDefaults[i], seconds == 0 ? 0.1f : 0.25f) << i << " after " << seconds
                                                                                          << " s";
        EXPECT_NEAR(o.HP_F.value, 0.4274f, 0.004f);
    }
    EXPECT_FLOAT_EQ(o.ELVMAX_F.value, o.ERVMAX_F.value);
}

// A set baseline steers the heart period to it, and is what the model
// publishes; the automatic baseline follows the reflexes, a whole number.
TEST(FetalAutonomicModel, SetBaseline)
{
    Autonomic a(true);
    a.model.input.FHR_BASELINE.value = 120.0f;
    a.model.input.FHR_VARIABILITY.value = 0.0f;
    a.run(60.0f);
    EXPECT_NEAR(a.model.output.HP_F.value, 0.5f, 1e-3f);
    EXPECT_EQ(a.model.output.FHR_BASELINE.value, 120.0f);

    Autonomic automatic;
    automatic.run(60.0f);
    float baseline = automatic.model.output.FHR_BASELINE.value;
    EXPECT_EQ(baseline, std::round(baseline));
    EXPECT_NEAR(baseline, 60.0f / automatic.model.output.HP_F.value, 1.0f);
}

// A baseline of 0 or below, or an infinite one, would put an infinite or
// negative period into the saved state; it counts as not set.
TEST(FetalAutonomicModel, UnusableBaselineCountsAsNotSet)
{
    Autonomic reference(true);
    reference.run(20.0f);
    for (float baseline : {0.0f, -60.0f, INFINITY, -INFINITY}) {
        SCOPED_TRACE(baseline);
        Autonomic a(true);
        a.model.input.FHR_BASELINE.value = baseline;
        a.run(20.0f);
        EXPECT_EQ(a.states(), reference.states());
        EXPECT_EQ(a.model.output.HP_F.value, reference.model.output.HP_F.value);
        EXPECT_TRUE(std::isfinite(a.model.output.FHR_BASELINE.value));
    }
}

// Hypoxia raises the chemoreceptor firing; through its weights of 5 on the
// vessels and 1 on the heart it raises the vessels' sympathetic drive more:
// higher inflow resistances and less venous capacity, and a stronger heart.
TEST(FetalAutonomicModel, HypoxicChemoreflex)
{
    Autonomic rest, hypoxic;
    hypoxic.model.input.PLHO2_F.value = 8.0f;
    rest.run(120.0f);
    hypoxic.run(120.0f);
    const ANSModel::OutputData& r = rest.model.output;
    const ANSModel::OutputData& h = hypoxic.model.output;
    EXPECT_GT(hypoxic.model.state.FC.value, rest.model.state.FC.value + 1.0f);
    EXPECT_GT(h.RLBIN_F.value, r.RLBIN_F.value);
    EXPECT_GT(h.RUBIN_F.value, r.RUBIN_F.value);
    EXPECT_LT(h.VIVCU_F.value, r.VIVCU_F.value);
    EXPECT_LT(h.VSVCU_F.value, r.VSVCU_F.value);
    EXPECT_GT(h.ELVMAX_F.value, r.ELVMAX_F.value);

    // The lagged effects have settled: each is its gain times the log of
    // the firing's excess over the threshold.
    const ANSModel::ParameterData& p = rest.model.parameter;
    auto periph = [&](Autonomic& a) { return a.model.state.TETARLBIN.value / p.GLBIN_F.value; };
    auto heart = [&](Autonomic& a) { return a.model.state.TETACONT.value / p.GCONT_F.value; };
    EXPECT_GT(periph(hypoxic) - periph(rest), heart(hypoxic) - heart(rest));
}

// The reflexes at their extremes leave the model finite: an oxygen pressure
// so far above the chemoreceptors' operating point that the sigmoid's
// exponent all but overflows fires them at their least, and a vagal share
// that drives the heart period to 0 and below leaves the automatic
// baseline where it was, never infinite or negative.
TEST(FetalAutonomicModel, ReflexesAtTheirExtremesStayFinite)
{
    for (float po2 : {100.0f, 563.5f, 564.0f, 600.0f}) {
        SCOPED_TRACE(po2);
        Autonomic a;
        a.model.input.PLHO2_F.value = po2;
        a.run(10.0f);
        EXPECT_TRUE(std::isfinite(a.model.state.FC.value));
        EXPECT_NEAR(a.model.state.FC.value, a.model.parameter.FCMIN_F.value, 0.1f);
    }

    Autonomic a;
    a.run(10.0f);
    a.model.parameter.TETAV_F.value = 1000.0f; // the vagal firing far below 0
    float lowest = INFINITY;
    for (int i = 0; i < (int)(20.0f / TICK); i++) {
        runTick(a.model);
        lowest = std::min(lowest, a.model.output.FHR_BASELINE.value);
    }
    const ANSModel::StateData& s = a.model.state;
    ASSERT_LT(s.TETATS.value + a.model.parameter.HPOP_F.value + s.TETATV.value, 0.0f) << "the period went below 0";
    EXPECT_TRUE(std::isfinite(lowest));
    EXPECT_GT(lowest, 0.0f);
}

// Both beat counters wrap from 1023 to 0.
TEST(FetalAutonomicModel, BeatCountersWrap)
{
    Autonomic a;
    a.model.output.HRSYNC_F.value = 1023;
    a.model.output.HRCLK_F.value = 1023;
    a.run(1.0f);
    EXPECT_GE(a.model.output.HRSYNC_F.value, 1);
    EXPECT_LE(a.model.output.HRSYNC_F.value, 3);
    EXPECT_GE(a.model.output.HRCLK_F.value, 1);
    EXPECT_LE(a.model.output.HRCLK_F.value, 3);
}

// A heart that cannot contract, or a baby that is born: at the next beat
// the period and rate become 0, and a beat is then counted once a second;
// the reflexes freeze. A stopped heart shows no instantaneous rate; after
// delivery the other outputs keep their last values.
TEST(FetalAutonomicModel, StoppedHeartAndDelivery)
{
    for (bool delivered : {false, true}) {
        SCOPED_TRACE(delivered ? "delivered" : "heart stopped");
        Autonomic a(true);
        a.run(5.0f);
        ANSModel::OutputData& o = a.model.output;
        if (delivered)
            a.model.input.delivery.babyDelivered.value = true;
        else
            a.model.input.BASECONT_F.value = 0.0f;
        a.run(0.6f);
        ASSERT_EQ(o.HP_F.value, 0.0f);
        EXPECT_EQ(o.HR_F.value, 0.0f);

        std::vector<float> states = a.states();
        int beats = o.HRSYNC_F.value, clock = o.HRCLK_F.value;
        float instant = o.HR_INSTANT_F.value, contractility = o.ELVMAX_F.value;
        a.run(10.0f);
        EXPECT_NEAR(o.HRSYNC_F.value - beats, 10, 1);
        EXPECT_EQ(o.HRCLK_F.value, clock);
        EXPECT_EQ(o.HR_INSTANT_F.value, delivered ? instant : 0.0f);
        EXPECT_EQ(o.ELVMAX_F.value, contractility);
        std::vector<float> now = a.states();
        for (size_t i = 0; i < states.size(); i++) {
            const std::string id = pelorin_test::registeredIds(&a.model.state)[i];
            if (id != "FHPCLK_S" && id != "FHPSUM_S" && id != "FHPCNT_S") {
                EXPECT_EQ(now[i], states[i]) << id;
            }
        }
    }
}

// The typical accelerations of the fetal state are published whatever the
// instructor sets for the inputs of the same names.
TEST(FetalAutonomicModel, TypicalAccelerationsOfTheFetalState)
{
    const struct {
        int state;
        float amplitude, period, duration;
    } cases[] = {{2, 25, 1, 40}, {1, 20, 2, 25}, {0, 9, 10, 22}, {7, 9, 10, 22}};
    for (const auto& k : cases) {
        Autonomic a;
        a.model.input.FETALSTATE.value = k.state;
        a.model.input.FHR_ACCEL_AMP.value = 5.0f;
        a.model.input.FHR_ACCEL_PER.value = 3.0f;
        a.model.input.FHR_ACCEL_DUR.value = 12.0f;
        runTick(a.model);
        EXPECT_EQ(a.model.output.FHR_ACCEL_AMP.value, k.amplitude) << k.state;
        EXPECT_EQ(a.model.output.FHR_ACCEL_PER.value, k.period) << k.state;
        EXPECT_EQ(a.model.output.FHR_ACCEL_DUR.value, k.duration) << k.state;
    }
}

namespace {

// A labour of identical contractions: one per period, starting `lead`
// into its cycle, with a half-sine pressure wave. It publishes what the
// labour model publishes: the labour time and the current cycle's
// contraction times in minutes.
struct Labour {
    float period = 180, lead = 60, duration = 80, amplitude = 50;
    float t = 0;

    float start() const { return std::floor(t / period) * period + lead; }
    float peak() const { return start() + duration / 2; }
    void apply(ANSModel::InputData& in) const
    {
        float s = start();
        in.TLASP_F.value = t;
        in.CSTART_F.value = s / 60;
        in.CPEAK_F.value = (s + duration / 2) / 60;
        in.CEND_F.value = (s + duration) / 60;
        in.IUP_F.value = (t > s && t < s + duration) ? 10 + amplitude * std::sin(3.14159265f * (t - s) / duration) : 10;
    }
};

// The autonomic model in labour: each tick sees the labour's values of
// that moment; `each` looks at the model after every tick.
void runLabour(Autonomic& a, Labour& labour, float seconds, const std::function<void()>& each = nullptr)
{
    for (int i = 0; i < (int)(seconds / TICK + 0.5f); i++) {
        labour.apply(a.model.input);
        runTick(a.model);
        labour.t += TICK;
        if (each)
            each();
    }
}

} // namespace

// The variability in use, by the first rule that applies.
TEST(FetalHeartRatePattern, VariabilityRules)
{
    const struct {
        int state;
        float plho2, early, iup, compression, set, expected;
    } cases[] = {
        {2, 20.4f, 0, 10, 0, NAN, 1.2f},  {1, 20.4f, 0, 10, 0, NAN, 0.75f}, {0, 20.4f, 0, 10, 0, NAN, 0.35f},
        {2, 14.9f, 1, 40, 1, NAN, 0.25f}, {1, 20, 1, 35, 1, NAN, 1.0f},     {1, 20, 1, 34.9f, 0, NAN, 0.75f},
        {0, 20, 0, 50, 0.4f, NAN, 1.25f}, {0, 20, 0, 49, 0.4f, NAN, 0.35f}, {2, 10, 0, 10, 0, 0.6f, 0.6f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "state " << k.state << ", PLHO2 " << k.plho2 << ", IUP " << k.iup);
        Autonomic a;
        ANSModel::InputData& in = a.model.input;
        in.FETALSTATE.value = k.state;
        in.PLHO2_F.value = k.plho2;
        in.EARLYDECEL.value = k.early;
        in.IUP_F.value = k.iup;
        in.UCCOMPFACTOR.value = k.compression;
        in.FHR_VARIABILITY.value = k.set;
        runTick(a.model);
        EXPECT_FLOAT_EQ(a.model.output.FHR_VARIABILITY.value, k.expected);
    }
}

// Accelerations of the active state reach their typical amplitude; they
// fade with the oxygen pressure between 18 and 17 mmHg, on the same draws.
TEST(FetalHeartRatePattern, AccelerationsFadeWithHypoxia)
{
    Autonomic full(true), half(true), none(true);
    half.model.input.PLHO2_F.value = 17.5f;
    none.model.input.PLHO2_F.value = 17.0f;
    full.model.input.PLHO2_F.value = 18.0f;
    float highest = 0;
    for (int i = 0; i < 10000; i++) {
        for (Autonomic* a : {&full, &half, &none}) {
            std::srand(i);
            runTick(a->model);
        }
        float accel = full.model.state.ACCEL_S.value;
        ASSERT_FLOAT_EQ(half.model.state.ACCEL_S.value, accel / 2) << i;
        ASSERT_EQ(none.model.state.ACCEL_S.value, 0.0f) << i;
        highest = std::max(highest, accel);
    }
    EXPECT_GT(highest, 20.0f);
    EXPECT_LT(highest, 60.0f);

    // Outside the active state a hypoxic fetus draws no acceleration.
    Autonomic quiet(true);
    quiet.model.input.FETALSTATE.value = 1;
    quiet.model.input.PLHO2_F.value = 17.9f;
    quiet.run(60.0f);
    EXPECT_EQ(quiet.model.state.ACCEL_S.value, 0.0f);
    EXPECT_EQ(quiet.model.state.ACCELAMP_S.value, 0.0f);
}

// A contraction from 1 to 2.333 minutes whose pressure reaches 35 mmHg
// 10 s after its start: the early deceleration runs for 60 s and
// lengthens the heart period by at most 0.0765 s, at the middle.
TEST(FetalHeartRatePattern, EarlyDeceleration)
{
    Autonomic a, reference;
    a.model.input.EARLYDECEL.value = 1.0f;
    float deepest = 0, deepestAt = 0, firstAt = -1, lastAt = -1, lengthening = 0, lag = 0, previousClock = 0;
    for (int i = 0; i < (int)(160 / TICK); i++) {
        float t = i * TICK;
        for (Autonomic* m : {&a, &reference}) {
            ANSModel::InputData& in = m->model.input;
            in.TLASP_F.value = t;
            in.CSTART_F.value = 1.0f;
            in.CEND_F.value = 7.0f / 3.0f;
            in.IUP_F.value = t >= 70 && t < 140 ? 40.0f : 10.0f;
            runTick(m->model);
        }
        float e = a.model.state.EDECEL_S.value;
        float clock = a.model.state.EDECELCLK_S.value;
        lag = std::max(lag, a.model.state.EDECLW_S.value);
        if (e > deepest) {
            deepest = e;
            deepestAt = t;
        }
        if (e > 0 && firstAt < 0)
            firstAt = t;
        if (clock != previousClock && clock > 0)
            lastAt = t;
        previousClock = clock;
        lengthening = std::max(lengthening, a.model.output.HP_F.value - reference.model.output.HP_F.value);
    }
    EXPECT_NEAR(lag, 10.0f, 0.02f);
    EXPECT_EQ(a.model.state.EDECLW_S.value, 0.0f);
    EXPECT_NEAR(deepest, 0.0765f, 1e-4f);
    EXPECT_NEAR(deepestAt, 100.0f, 0.1f);
    EXPECT_NEAR(firstAt, 70.0f, 0.1f);
    EXPECT_NEAR(lastAt - firstAt, 60.0f, 0.1f);
    EXPECT_NEAR(lengthening, 0.0765f, 0.005f);
}

// Late decelerations need a set baseline. Each follows its contraction's
// peak: deepest 45 s after it, over at 180 s; one triggered while the last
// is still below 0 starts from that level, so the rate never jumps.
TEST(FetalHeartRatePattern, LateDeceleration)
{
    for (bool set : {false, true}) {
        SCOPED_TRACE(set ? "set baseline" : "automatic");
        Autonomic a;
        a.model.input.LDAMP.value = 30.0f;
        if (set)
            a.model.input.FHR_BASELINE.value = 140.0f;
        Labour labour;
        labour.period = 150;
        float deepest = 0, deepestAfterPeak = 0, biggestStep = 0, previous = 0;
        runLabour(a, labour, 600, [&] {
            float d = a.model.state.LDECEL_S.value;
            float sincePeak = labour.t - labour.peak();
            if (d < deepest) {
                deepest = d;
                deepestAfterPeak = sincePeak;
            }
            biggestStep = std::max(biggestStep, std::fabs(d - previous));
            previous = d;
        });
        if (!set) {
            EXPECT_EQ(deepest, 0.0f);
            continue;
        }
        EXPECT_NEAR(deepest, -30.0f, 0.01f);
        EXPECT_NEAR(deepestAfterPeak, 45.0f, 0.1f);
        EXPECT_LT(biggestStep, 0.5f);
        EXPECT_GT(a.model.state.LDCLK_S.value, 0.0f);
        EXPECT_LT(a.model.state.LDCLK_S.value, 150.0f);
    }
}

// The shapes of a variable deceleration over its 50 s, at a depth of 40.
TEST(FetalHeartRatePattern, VariableDecelerationShapes)
{
    const struct {
        int shape;
        bool shoulder;
        float clock, expected;
    } cases[] = {
        {0, false, 5, 0},        {0, false, 25, -40},  {0, false, 45, 0},     {0, true, 5, 40 * 5 / 35.0f},
        {0, true, 45, 40 * 5 / 35.0f}, {1, false, 15, -2.5f}, {1, false, 25, -40}, {1, true, 7.5f, 5},
        {1, false, 40, 0},       {2, false, 25, -30},  {2, false, 15, -40 * std::pow(0.25f, 0.25f)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << k.shape << " at " << k.clock << " s");
        Autonomic a;
        ANSModel::StateData& s = a.model.state;
        s.VDCLK_S.value = k.clock;
        s.VDAMP_S.value = 40;
        s.VDSHAPE_S.value = k.shape;
        s.VDSHOULDER_S.value = k.shoulder;
        a.model.calculateStates();
        EXPECT_NEAR(s.VDECEL_S.value, k.expected, 1e-3f);
        EXPECT_FLOAT_EQ(s.VDCLK_S.value, k.clock + 0.001f);
    }
}

// With a set baseline and a probability of 1 every contraction brings a
// variable deceleration, deepest at the contraction's peak; a probability
// of 0 none. Its settings are latched when it starts.
TEST(FetalHeartRatePattern, VariableDecelerationWithContractions)
{
    for (float probability : {1.0f, 0.0f}) {
        SCOPED_TRACE(probability);
        Autonomic a;
        a.model.input.FHR_BASELINE.value = 140.0f;
        a.model.input.VDPROB.value = probability;
        a.model.input.VDAMP.value = 40.0f;
        Labour labour;
        int starts = 0;
        float deepest[5] = {0}, deepestAt[5] = {0};
        float clock = a.model.state.VDCLK_S.value;
        runLabour(a, labour, 5 * labour.period, [&] {
            int cycle = (int)(labour.t / labour.period);
            if (a.model.state.VDCLK_S.value >= 0 && clock < 0) {
                starts++;
                a.model.input.VDAMP.value = 10.0f; // for the next one only
            }
            clock = a.model.state.VDCLK_S.value;
            if (cycle < 5 && a.model.state.VDECEL_S.value < deepest[cycle]) {
                deepest[cycle] = a.model.state.VDECEL_S.value;
                deepestAt[cycle] = labour.t - labour.peak();
            }
        });
        if (probability == 0.0f) {
            EXPECT_EQ(starts, 0);
            continue;
        }
        EXPECT_EQ(starts, 5);
        EXPECT_NEAR(deepest[0], -40.0f, 0.01f);
        for (int i = 0; i < 5; i++)
            EXPECT_NEAR(deepestAt[i], 0.0f, 0.1f) << i;
        EXPECT_NEAR(deepest[4], -10.0f, 0.01f);
    }
}

// At random, without contractions: the next deceleration comes on average
// 80 s after the last one ended when frequent, 240 s when infrequent.
TEST(FetalHeartRatePattern, RandomVariableDecelerations)
{
    for (int frequency : {2, 1}) {
        SCOPED_TRACE(frequency);
        Autonomic a;
        a.model.input.FHR_BASELINE.value = 140.0f;
        a.model.input.VDRAND.value = frequency;
        a.model.input.VDAMP.value = 20.0f;
        Labour labour;
        labour.lead = 1e6f; // no contraction comes
        std::vector<float> gaps;
        float endedAt = 0, clock = -1;
        runLabour(a, labour, frequency == 2 ? 2800 : 6000, [&] {
            float c = a.model.state.VDCLK_S.value;
            if (c >= 0 && clock < 0)
                gaps.push_back(labour.t - endedAt);
            if (c < 0 && clock >= 0)
                endedAt = labour.t;
            clock = c;
        });
        ASSERT_GE(gaps.size(), 15u);
        float mean = 0;
        for (float g : gaps)
            mean += g / gaps.size();
        EXPECT_NEAR(mean, frequency == 2 ? 80.0f : 240.0f, frequency == 2 ? 25.0f : 60.0f);
    }
}
