// The ECG, thermodilution and beat scheduler models run by the real model
// engine on a test patient: created through the factory, wired by variable
// name, timed by their execution groups, publishing into the patient's live
// block; the scheduler's beats drawn by the ECG, paced by its own pacer and
// by hardware pulses through the engine's external entry.
#include "crbs.h"
#include "crecg.h"
#include "tco.h"

#include "EngineTestModels.h"
#include "HeartWiring.h"
#include "ModelExternalApi.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;
using pelorin_test::EnginePatient;

namespace {

template <class X>
ModelClass classOf()
{
    ModelClass c;
    c.create = &BaseModelImpl<X>::createModelAndWrapper;
    return c;
}

// The ECG (every tick) with its beat inputs, and the thermodilution model
// (every 120 ms) with its injection, core temperature and output.
void wireEcgAndThermodilution(ModelEngine& e)
{
    e.createModel(MODEL_CRECG, 2, BaseModel::ModelConfig(1, 1));
    e.createModel(MODEL_TCO, 24, BaseModel::ModelConfig(1, 2));
    e.createExecutionGroup(1, 12);
    e.createExecutionGroup(2, 120);
    for (const char* name : {"ABEAT", "VBEAT", "ABEATTIME", "VBEATTIME", "HR"})
        e.addModelConnection(2, name, 1, name, BaseModel::READ_FOR_OUTPUTS);
    e.addExternalConnection(24, "FTH", "thermoflow");
    e.addExternalConnection(24, "TA", "ART_TEMP");
    e.addModelConnection(24, "CO", 13, "CO", BaseModel::READ_FOR_OUTPUTS);
}

// The beat scheduler ahead of the ECG and the thermodilution model.
void wireHeart(ModelEngine& e)
{
    pelorin_test::wireBeatScheduler(e);
    wireEcgAndThermodilution(e);
}

class AdultEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (int t = 0; t < VESO_MODEL_CLASSES; t++)
            ModelEngine::registerModelClass((ModelType)t, ModelClass());
        ModelEngine::registerModelClass(MODEL_CRBS, classOf<CRBSModel>());
        ModelEngine::registerModelClass(MODEL_CRECG, classOf<CRECGModel>());
        ModelEngine::registerModelClass(MODEL_TCO, classOf<TCOModel>());
        ModelEngine::registerModelSet(MODEL_SET_ADULT, wireEcgAndThermodilution);
        ModelEngine::registerModelSet(MODEL_SET_CHILDBIRTH, ModelSetWiring());
    }
};

void expectPublishedLeadIdentities(const EnginePatient& ep, int t)
{
    const float i = ep.live("ECGI"), ii = ep.live("ECGII"), iii = ep.live("ECGIII");
    ASSERT_NEAR(i, ii - iii, 1e-4f * (1 + std::fabs(ii) + std::fabs(iii))) << "tick " << t;
    ASSERT_NEAR(ep.live("ECGAVR") + ep.live("ECGAVL") + ep.live("ECGAVF"), 0, 1e-4f * (1 + std::fabs(ii)))
        << "tick " << t;
}

TEST_F(AdultEngineTest, PublishedLeadsKeepTheirIdentitiesAndTheRateIsMeasured)
{
    EnginePatient ep;
    ep.engine->initialize();
    ASSERT_NE(dynamic_cast<CRECGModel*>(ep.engine->findModel(2)), nullptr);
    // The beat scheduler's part, played through the patient: an atrial beat
    // every 480 ms (125 per minute), conducted 156 ms later.
    ep.write("HR", 125, 2);
    ep.write("ABEAT", A_SINUS, 2);
    ep.write("VBEAT", V_SINUS, 2);
    float largest = 0;
    for (int t = 0; t < 2000; t++) {
        int intoBeat = t % 40;
        ep.write("ABEATTIME", (float)(intoBeat * 12), 2);
        ep.write("VBEATTIME", intoBeat >= 13 ? (float)((intoBeat - 13) * 12) : -1.0f, 2);
        ep.ticks(1);
        expectPublishedLeadIdentities(ep, t);
        largest = std::fmax(largest, ep.live("ECGII"));
    }
    EXPECT_GT(largest, 50);
    EXPECT_NEAR(ep.live("HRPM"), 125, 2.5f);
    EXPECT_EQ(ep.live("PATIENTTIME"), 1999 * 12);
}

TEST_F(AdultEngineTest, ColdInjectionGivesABloodTemperatureCurve)
{
    EnginePatient ep;
    ep.engine->initialize();
    ep.write("TA", 37, 2);
    ep.write("CO", 96.083f, 2);
    ep.write("FTH", 10, 2);
    float lowest = 37, previous = 37;
    int changes = 0;
    for (int t = 0; t < 3000; t++) {
        if (t == 170)
            ep.write("FTH", 0, 2);
        ep.ticks(1);
        const float tb = ep.live("TB");
        // The model runs on every tenth tick only.
        if (tb != previous) {
            changes++;
            ASSERT_EQ(t % 10, 0) << "tick " << t;
        }
        previous = tb;
        lowest = std::fmin(lowest, tb);
    }
    EXPECT_GT(changes, 20);
    EXPECT_LT(lowest, 36.8f);
    EXPECT_NEAR(ep.live("TB"), 37, 1e-3);
}

TEST_F(AdultEngineTest, MeasuredRateFollowsTheScheduledRate)
{
    ModelEngine::registerModelSet(MODEL_SET_ADULT, wireHeart);
    EnginePatient ep;
    ep.engine->initialize();
    ep.write("RHYTHM", 0, 2);
    ep.write("PACINGCAPCTRL", 50, 2);
    int t = 0;
    for (float rate : {75.0f, 125.0f, 50.0f}) {
        ep.write("HR", rate, 2);
        int beats = 0;
        // 20 s at each rate; the detector averages over 6 s.
        for (int end = t + 1667; t < end; t++) {
            ep.ticks(1);
            expectPublishedLeadIdentities(ep, t);
            beats += ep.live("VBEATTIME") == 0;
        }
        EXPECT_NEAR(beats, 20 * rate / 60, 2) << rate;
        EXPECT_NEAR(ep.live("HRPM"), rate, rate * 0.03f) << rate;
    }
}

TEST_F(AdultEngineTest, PacedBeatsAreDrawnAndCounted)
{
    ModelEngine::registerModelSet(MODEL_SET_ADULT, wireHeart);
    EnginePatient ep;
    ep.engine->initialize();
    // Asystole, with the internal pacer at 80 per minute above threshold.
    ep.write("RHYTHM", 24, 2);
    ep.write("HR", 72, 2);
    ep.write("PACINGCAPCTRL", 50, 2);
    ep.write("PACINGRATE", 80, 2);
    ep.write("PACINGCURRENT", 60, 2);
    std::vector<int> paced;
    for (int t = 0; t < 1667; t++) {
        ep.ticks(1);
        expectPublishedLeadIdentities(ep, t);
        if (ep.live("VBEATTIME") == 0 && ep.live("VBEAT") == (float)V_PVC)
            paced.push_back(t);
    }
    ASSERT_GE(paced.size(), 25u);
    for (size_t k = 1; k < paced.size(); k++)
        EXPECT_NEAR((paced[k] - paced[k - 1]) * 12, 750, 6) << k;
    EXPECT_NEAR(ep.live("HRPM"), 80, 2.5f);

    // The pacer off: hardware pulses alone pace, at once, between ticks.
    ep.write("PACINGRATE", 0, 2);
    ep.ticks(100);
    int drawn = 0;
    for (int pulse = 0; pulse < 5; pulse++) {
        ModelExternalApi::pace(60);
        ep.ticks(1);
        EXPECT_EQ(ep.live("VBEAT"), (float)V_PVC);
        EXPECT_EQ(ep.live("VBEATTIME"), 0);
        // Latched by the pulse, re-armed by the tick's step without a signal.
        EXPECT_EQ(ep.live("PACINGDELAY"), -1);
        float largest = 0;
        for (int t = 0; t < 80; t++) {
            largest = std::fmax(largest, std::fabs(ep.live("ECGII")));
            ep.ticks(1);
        }
        drawn += largest > 20;
    }
    EXPECT_EQ(drawn, 5);
}

} // namespace
