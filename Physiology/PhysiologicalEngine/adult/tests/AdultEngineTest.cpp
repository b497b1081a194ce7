// The ECG and thermodilution models run by the real model engine on a test
// patient: created through the factory, wired by variable name, timed by
// their execution groups, publishing into the patient's live block.
#include "crecg.h"
#include "tco.h"

#include "EngineTestModels.h"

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

class AdultEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (int t = 0; t < VESO_MODEL_CLASSES; t++)
            ModelEngine::registerModelClass((ModelType)t, ModelClass());
        ModelEngine::registerModelClass(MODEL_CRECG, classOf<CRECGModel>());
        ModelEngine::registerModelClass(MODEL_TCO, classOf<TCOModel>());
        ModelEngine::registerModelSet(MODEL_SET_ADULT, wireEcgAndThermodilution);
        ModelEngine::registerModelSet(MODEL_SET_CHILDBIRTH, ModelSetWiring());
    }
};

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
        const float i = ep.live("ECGI"), ii = ep.live("ECGII"), iii = ep.live("ECGIII");
        ASSERT_NEAR(i, ii - iii, 1e-4f * (1 + std::fabs(ii) + std::fabs(iii))) << "tick " << t;
        ASSERT_NEAR(ep.live("ECGAVR") + ep.live("ECGAVL") + ep.live("ECGAVF"), 0, 1e-4f * (1 + std::fabs(ii)))
            << "tick " << t;
        largest = std::fmax(largest, ii);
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

} // namespace
