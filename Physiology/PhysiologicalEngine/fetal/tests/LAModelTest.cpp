// The labour model: its variables, the labour characteristics under the
// labour drugs, the contraction cycles and uterine signals, the order of its
// random draws, and the labour clock across a resynchronisation.
#include "LAModel.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace com_zir::model;
using pelorin_test::registeredIds;
using pelorin_test::runTick;

namespace {

constexpr float DT = 0.012f;

struct Labour {
    LAModel model{16, BaseModel::ModelConfig(1, 1)};

    Labour(bool noise = false)
    {
        if (!noise) {
            model.input.UA_NOISE_FACTOR_TIMING.value = 0;
            model.input.UA_NOISE_FACTOR_HEIGHT.value = 0;
            model.input.UA_NOISE_FACTOR_SIGNAL.value = 0;
        }
    }
    float minutes() const { return model.state.TLASP_S.value / 60.0f; }
    // Ticks until the labour clock reaches the given minute.
    void runTo(float minute)
    {
        for (int i = 0; i < 1000000 && minutes() < minute; i++)
            runTick(model);
    }
};

} // namespace

TEST(LabourModel, VariablesAndCatalogue)
{
    LAModel m(16, BaseModel::ModelConfig(1, 1));
    EXPECT_EQ(m.getModelType(), MODEL_LA);
    EXPECT_STREQ(m.getModelName(), "LA");
    EXPECT_EQ(m.getIntegrationStep(), 12u);

    std::vector<std::string> p = pelorin_test::registeredIds(&m.parameter);
    ASSERT_EQ(p.size(), 67u);
    EXPECT_EQ(p.front(), "ER_OT_F");
    EXPECT_EQ(p[12], "RTMAX_F");
    EXPECT_EQ(p.back(), "RMVT_TUA_F");
    EXPECT_FLOAT_EQ(m.parameter.RTP4_TUA_F.value, -3.56e-05f);
    EXPECT_FLOAT_EQ(m.parameter.DURSTEEP_AT_F.value, 4.54f);

    std::vector<std::string> in = pelorin_test::registeredIds(&m.input);
    ASSERT_EQ(in.size(), 17u);
    const std::vector<std::string> gates = {"PATIENTWEIGHT", "BABY_DELIVERED", "PATIENT_IN_POSTPARTUM",
                                            "DELIVERY_TYPE", "CONTRACTION_PUSH"};
    EXPECT_EQ(std::vector<std::string>(in.begin() + 9, in.begin() + 14), gates);
    EXPECT_EQ(in.back(), "CE_AT");
    EXPECT_EQ(m.input.UA_NOISE_FACTOR_SIGNAL.value, 100);
    EXPECT_FLOAT_EQ(m.input.CII.value, 6.6f);

    std::vector<std::string> s = pelorin_test::registeredIds(&m.state);
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(s.front(), "TLASP_S");
    EXPECT_EQ(s.back(), "TUA_S");
    EXPECT_FLOAT_EQ(m.state.DURN_S.value, 80.0f);

    std::vector<std::string> o = pelorin_test::registeredIds(&m.output);
    ASSERT_EQ(o.size(), 11u);
    EXPECT_EQ(o.front(), "IUP_F");
    EXPECT_EQ(o.back(), "LA_IDUR");
    EXPECT_FLOAT_EQ(m.output.LA_IDUR.value, 80.0f);
}

TEST(LabourModel, CharacteristicsFollowSettingsAndDrugs)
{
    struct Case {
        const char* what;
        float amp, cplOT, ceST, ceAT;
        float rt, ampT, fre, dur;
    };
    // Weight 70 kg: oxytocin acts at 70 / 1000 x CPL_OT, the tocolytics at
    // 70 x CE. Each oxytocin case sits at one characteristic's half-effect
    // concentration, so that characteristic lies halfway to its maximum.
    const float half = 0.5f;
    const Case cases[] = {
        {"no drugs", 50, 0, 0, 0, 10, 50, 3, 80.0f / 60.0f},
        {"oxytocin at the tone's half effect", 50, 25000.0f / 70.0f, 0, 0, 10 + 5 * half, NAN, NAN, NAN},
        {"oxytocin at the amplitude's half effect", 50, 5340.0f / 70.0f, 0, 0, NAN, 50 + 30 * half, NAN, NAN},
        {"oxytocin at the frequency's half effect", 50, 18500.0f / 70.0f, 0, 0, NAN, NAN, 3 + 4 * half, NAN},
        {"oxytocin at the duration's half effect", 50, 5540.0f / 70.0f, 0, 0, NAN, NAN, NAN,
         80.0f / 60.0f + (1.5f - 80.0f / 60.0f) * half},
        {"a setting above the maximum stays", 90, 1000, 0, 0, NAN, 90, NAN, NAN},
        // Salbutamol alone at twice its half effect: 10 / (2^1.29 + 1).
        {"salbutamol alone", 50, 0, 8.0f / 70.0f, 0, 2.90249f, NAN, NAN, NAN},
        // Atosiban alone at twice its half effect: 10 / (2^1 + 1).
        {"atosiban alone", 50, 0, 0, 200.0f / 70.0f, 10.0f / 3.0f, NAN, NAN, NAN},
        {"heavy tocolysis reaches the floors", 50, 0, 10000, 10000, 0, 0, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LAModel m(16, BaseModel::ModelConfig(1, 1));
        m.input.CONTRACTION_AMP.value = c.amp;
        m.input.CPL_OT.value = c.cplOT;
        m.input.CE_ST.value = c.ceST;
        m.input.CE_AT.value = c.ceAT;
        m.calculateLabourCharacteristics();
        const float expected[] = {c.rt, c.ampT, c.fre, c.dur};
        const float got[] = {m.state.RTT_S.value, m.state.AMPT_S.value, m.state.FRET_S.value, m.state.DURT_S.value};
        for (int i = 0; i < 4; i++) {
            if (!std::isnan(expected[i])) {
                EXPECT_NEAR(got[i], expected[i], 1e-3f) << "characteristic " << i;
            }
        }
        EXPECT_GE(m.state.FRET_S.value, m.parameter.FREMIN_F.value);
        EXPECT_GE(m.state.DURT_S.value, m.parameter.DURMIN_F.value);
    }
}

// Without noise and drugs the first cycle is laid out around the targets
// and the pressure peaks at resting tone plus amplitude.
TEST(LabourModel, FirstCycleWithoutNoise)
{
    Labour l;
    LAModel& m = l.model;
    float peakIup = 0, peakTua = 0, lastIup = NAN;
    int call = 0;
    while (l.minutes() < 10.0f / 3.0f - 0.02f) {
        runTick(m);
        EXPECT_FLOAT_EQ(m.output.TLASP_F.value, (float)call * DT);
        if (call % 80 != 0) {
            EXPECT_EQ(m.output.IUP_F.value, lastIup) << "call " << call;
        }
        lastIup = m.output.IUP_F.value;
        peakIup = std::max(peakIup, m.output.IUP_F.value);
        peakTua = std::max(peakTua, m.output.TUA_F.value);
        call++;
    }
    EXPECT_NEAR(m.output.CSTART_F.value, 1.0f, 1e-4f);
    EXPECT_NEAR(m.output.CPEAK_F.value, 5.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(m.output.CEND_F.value, 7.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(m.state.TAUN_S.value, 10.0f / 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(m.output.CAMPL_F.value, 50.0f);
    EXPECT_NEAR(peakIup, 60.0f, 0.05f);
    EXPECT_NEAR(peakTua, 60.0f, 0.05f);
    EXPECT_NEAR(m.output.IUP_F.value, 10.0f, 0.01f); // back at rest by the cycle's end
    EXPECT_FLOAT_EQ(m.output.LA_IDUR.value, 80.0f / 60.0f);
}

// The draws of one update, in their order: the six cycle draws (the two
// amplitudes only when the target amplitude is above 0), then the baseline
// wander and the noise. Each expectation is computed from the same
// sequence of standard normal numbers drawn apart.
TEST(LabourModel, RandomDrawOrder)
{
    for (float amplitude : {50.0f, 0.0f}) {
        SCOPED_TRACE(amplitude);
        std::srand(77);
        LAModel reference(99, BaseModel::ModelConfig(1, 1));
        float n[8];
        for (float& v : n)
            v = reference.nextGaussian();

        std::srand(77);
        LAModel m(16, BaseModel::ModelConfig(1, 1));
        m.input.CONTRACTION_AMP.value = amplitude;
        runTick(m);

        const LAModel::StateData& s = m.state;
        const float tuaRest = 16.234f; // the TUA polynomial at a resting tone of 10
        float fren = std::max(3.0f + n[0] * 0.96f, 1.0f);
        EXPECT_NEAR(s.FREN_S.value, fren, 1e-4f);
        EXPECT_NEAR(s.DURN_S.value, std::min(std::max(80.0f / 60.0f + n[1] * 0.197f, 0.5f), 10.0f / fren), 1e-4f);
        EXPECT_NEAR(s.RTIUPN_S.value, std::max(10.0f + n[2] * 3.92f, 0.0f), 1e-4f);
        int next = 3;
        if (amplitude > 0) {
            EXPECT_NEAR(s.AMPIUPN_S.value, std::max(50.0f + n[next++] * 9.65f, 0.0f), 1e-3f);
            EXPECT_NEAR(s.RTTUAN_S.value, std::max(tuaRest + n[next++] * 7.65f, 0.0f), 1e-3f);
            // The TUA amplitude polynomial at 50 gives 64.5, of which half counts.
            EXPECT_NEAR(s.AMPTUAN_S.value, std::max(n[next++] * 10.5f + 32.25f, 0.0f), 1e-3f);
        } else {
            EXPECT_EQ(s.AMPIUPN_S.value, 0.0f);
            EXPECT_NEAR(s.RTTUAN_S.value, std::max(tuaRest + n[next++] * 7.65f, 0.0f), 1e-3f);
            EXPECT_EQ(s.AMPTUAN_S.value, 0.0f);
        }
        // Before the contraction: wander, then one noise draw for both.
        float w = n[next++] * 0.5f;
        EXPECT_NEAR(s.SUMNOISEIUP_S.value, w / 5.0f, 1e-5f);
        EXPECT_NEAR(s.SUMNOISETUA_S.value, w, 1e-5f);
        float g = n[next++];
        float pulse = s.AMPIUPN_S.value *
                      expf(-powf(s.TAUN_S.value - 5.0f / s.FREN_S.value, 2) / (2 * powf(s.DURN_S.value / 6, 2)));
        float iup = s.RTIUPT_S.value + pulse + s.SUMNOISEIUP_S.value + g * 0.194f;
        EXPECT_NEAR(s.IUP_S.value, std::max(iup, 0.0f), 1e-3f);
    }
}

TEST(LabourModel, PushingAndLimits)
{
    struct Case {
        const char* what;
        float rest, amp;
        bool push;
        float from, lowest, highest; // over the cycle starting at minute from
    };
    // The resting level starts at 10 and reaches the drawn one at the end
    // of the first cycle: the small tone is looked at in the second.
    const Case cases[] = {
        {"no push: limited to 127", 10, 120, false, 0, 10, 127},
        {"a push past 100 reads 75 to 100", 10, 120, true, 0, 10, 100},
        {"a signal below 0.1 reads 0", 0.05f, 0, false, 10.0f / 3.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Labour l;
        l.model.input.CONTRACTION_REST.value = c.rest;
        l.model.input.CONTRACTION_AMP.value = c.amp;
        l.model.input.CONTRACTION_PUSH.value = c.push;
        l.runTo(c.from);
        float lo = 1e9f, hi = -1e9f;
        while (l.minutes() < c.from + 3.3f) {
            runTick(l.model);
            for (float v : {l.model.output.IUP_F.value, l.model.output.TUA_F.value}) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        EXPECT_NEAR(lo, c.lowest, 0.01f);
        EXPECT_LE(hi, c.highest);
        EXPECT_GE(hi, c.push ? 75.0f : c.highest);
    }
}

// A faster setting shortens the running cycle, except within a quarter
// minute before its contraction and during it.
TEST(LabourModel, FasterLabourShortensTheRunningCycle)
{
    struct Case {
        const char* what;
        float setAt, checkAt;
        float cycleEnd, start;
    };
    const Case cases[] = {
        // Saving d = (1 - 3/6) x 10/3: half of it moves the contraction,
        // half the cycle's end, so the cycle lasts exactly 10/6 minutes.
        {"well before the contraction", 0.1f, 0.15f, 10.0f / 6.0f, 1.0f / 6.0f},
        {"a quarter minute before it", 0.8f, 0.99f, 10.0f / 3.0f, 1.0f},
        {"during it", 1.5f, 2.3f, 10.0f / 3.0f, 1.0f},
        // After it only the end moves: the full half saving.
        {"after it", 2.4f, 2.45f, 2.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Labour l;
        l.runTo(c.setAt);
        l.model.input.CONTRACTION_FREQ.value = 6;
        l.runTo(c.checkAt);
        EXPECT_NEAR(l.model.state.TAUN_S.value, c.cycleEnd, 2e-4f);
        EXPECT_NEAR(l.model.output.CSTART_F.value, c.start, 2e-4f);
    }
}

TEST(LabourModel, MaternalCollapseStopsContractions)
{
    // A contraction that has not started is cancelled.
    {
        Labour l;
        l.runTo(0.5f);
        l.model.input.CII.value = 0.1f;
        float peak = 0;
        while (l.minutes() < 3.3f) {
            runTick(l.model);
            peak = std::max(peak, l.model.output.IUP_F.value);
        }
        EXPECT_EQ(l.model.output.CAMPL_F.value, 0.0f);
        EXPECT_LE(peak, 10.01f);
    }
    // From the start and with noise on: no contraction is drawn, the
    // resting levels sink to 0 and, once the uterus is quiet, the noise stops.
    {
        std::srand(0);
        Labour l(true);
        l.model.input.CII.value = 0.1f;
        l.runTo(35.0f);
        while (l.minutes() < 40.0f) {
            runTick(l.model);
            ASSERT_EQ(l.model.output.CAMPL_F.value, 0.0f);
            ASSERT_EQ(l.model.output.IUP_F.value, 0.0f);
            ASSERT_EQ(l.model.output.TUA_F.value, 0.0f);
        }
    }
}

// Delivery, the postpartum phase and delivery types from 4 switch the
// outputs off and freeze the cycle; the labour clock keeps counting.
TEST(LabourModel, DeliveryGates)
{
    struct Case {
        const char* what;
        bool delivered, postpartum;
        int type;
        bool off;
    };
    const Case cases[] = {
        {"baby delivered", true, false, 0, true},
        {"postpartum", false, true, 0, true},
        {"delivery type 4", false, false, 4, true},
        {"delivery type 3", false, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Labour l;
        l.runTo(0.5f);
        LAModel& m = l.model;
        const float peakBefore = m.state.T2_S.value;
        m.input.delivery.babyDelivered.value = c.delivered;
        m.input.delivery.postpartum.value = c.postpartum;
        m.input.delivery.deliveryType.value = c.type;
        // Long enough to pass the cycle's end.
        for (int i = 0; i < 20000; i++) {
            runTick(m);
            if (c.off) {
                ASSERT_EQ(m.output.TLASP_F.value, -1.0f);
                ASSERT_EQ(m.output.IUP_F.value, 0.0f);
                ASSERT_EQ(m.output.CPEAK_F.value, 0.0f);
                ASSERT_EQ(m.output.LA_IFRE.value, 0.0f);
            }
        }
        EXPECT_FLOAT_EQ(m.state.TLASP_S.value, (float)(m.getIteration() - 1) * DT);
        if (c.off) {
            EXPECT_EQ(m.state.T2_S.value, peakBefore);
            // Labour resumes at the next update with a new cycle, as the
            // frozen one has run out.
            m.input.delivery.babyDelivered.value = false;
            m.input.delivery.postpartum.value = false;
            m.input.delivery.deliveryType.value = 0;
            for (int i = 0; i < 80; i++)
                runTick(m);
            EXPECT_EQ(m.output.TLASP_F.value, m.state.TLASP_S.value);
        }
        EXPECT_GT(m.state.T2_S.value, l.minutes());
        EXPECT_EQ(m.output.CPEAK_F.value, m.state.T2_S.value);
    }
}

// After a rewind the engine restores the states and synchronises: the
// labour clock continues from the restored time, however many ticks the
// model has run before.
TEST(LabourModel, LabourClockContinuesFromTheRestoredTime)
{
    Labour l;
    LAModel& m = l.model;
    for (int i = 0; i < 5000; i++)
        runTick(m);
    ASSERT_FLOAT_EQ(m.state.TLASP_S.value, 4999 * DT);

    m.state.TLASP_S.value = 12.0f;
    m.syncData();
    runTick(m);
    EXPECT_FLOAT_EQ(m.output.TLASP_F.value, 12.0f);
    runTick(m);
    EXPECT_FLOAT_EQ(m.output.TLASP_F.value, 12.0f + DT);
}
