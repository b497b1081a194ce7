// The fetal hemodynamics, autonomic and ischaemia models run by the real
// model engine together with the labour model: wired by name as in the
// childbirth set, the beat counter handed from the autonomic model to the
// other two through the patient's live block, twelve repetitions a tick.
#include "FetalEngineSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace com_zir::model;

namespace {

constexpr unsigned int LA_UID = 16, HEMODYN_UID = 17, ANS_UID = 19, MI_UID = 20;
constexpr float TICK = 0.012f;

const char* const FETAL_VOLUMES[] = {"VLA_F", "VLV_F", "VAA_F", "VAD_F", "VMYO_F", "VBR_F", "VUB_F", "VLB_F",
                                     "VPL_F", "VSVC_F", "VIVC_F", "VRA_F", "VRV_F", "VPA_F", "VLUNG_F", "VPV_F"};

// The connections of these four models among themselves in the childbirth
// set, with the pattern settings the tests hold from outside.
void wireFetalHeart(ModelEngine& e)
{
    e.createModel(MODEL_LA, LA_UID, BaseModel::ModelConfig(1, 1));
    e.createModel(MODEL_HEMODYN, HEMODYN_UID, BaseModel::ModelConfig(12, 1));
    e.createModel(MODEL_ANS, ANS_UID, BaseModel::ModelConfig(12, 1));
    e.createModel(MODEL_MI, MI_UID, BaseModel::ModelConfig(1, 1));
    e.createExecutionGroup(1, 12);

    for (const char* id : {"HP_F", "ELVMAX_F", "ERVMAX_F", "RLBIN_F", "RUBIN_F", "RMYOIN_F", "RBRIN_F", "VSVCU_F",
                           "VIVCU_F", "HRSYNC_F"})
        e.addModelConnection(HEMODYN_UID, id, ANS_UID, id, BaseModel::READ_FOR_OUTPUTS);
    e.addModelConnection(HEMODYN_UID, "IUP_F", LA_UID, "IUP_F", BaseModel::READ_FOR_OUTPUTS);

    for (const char* id : {"VDPROB", "VDAMP"})
        e.addExternalConnection(ANS_UID, id, id);
    for (const char* id : {"FHR_BASELINE", "FHR_VARIABILITY", "FHR_ACCEL_AMP", "FHR_ACCEL_PER", "FHR_ACCEL_DUR"})
        e.addExternalConnection(ANS_UID, id, id);
    e.addModelConnection(ANS_UID, "MPAA_F", HEMODYN_UID, "MPAA_F", BaseModel::READ_FOR_OUTPUTS);
    for (const char* id : {"IUP_F", "TLASP_F", "CSTART_F", "CPEAK_F", "CEND_F"})
        e.addModelConnection(ANS_UID, id, LA_UID, id, BaseModel::READ_FOR_OUTPUTS);
    e.addModelConnection(ANS_UID, "BASECONT_F", MI_UID, "BASECONT_F", BaseModel::READ_FOR_OUTPUTS);
    e.addModelConnection(ANS_UID, "MPAA_F", HEMODYN_UID, "MPAA_F", BaseModel::READ_FOR_STATES);

    for (const char* id : {"VLVES_F", "VLVED_F", "MFMYOIN_F"})
        e.addModelConnection(MI_UID, id, HEMODYN_UID, id, BaseModel::READ_FOR_OUTPUTS);
    for (const char* id : {"HR_F", "ELVMAX_F", "HRSYNC_F"})
        e.addModelConnection(MI_UID, id, ANS_UID, id, BaseModel::READ_FOR_STATES);
}

class FetalHeartEngineTest : public fetal_test::ChildbirthEngine {
protected:
    void SetUp() override
    {
        build(wireFetalHeart);
        ASSERT_EQ(ep->engine->getModels().size(), 4u);
        ep->engine->syncData();
    }

    // The mean of a published value over this many seconds of ticks.
    float meanOver(const char* alias, float seconds)
    {
        double sum = 0;
        int n = (int)(seconds / TICK);
        for (int i = 0; i < n; i++) {
            tick();
            sum += live(alias);
        }
        return (float)(sum / n);
    }
};

} // namespace

// The sixteen published fetal volumes add up to the conserved 405.9 ml at
// every tick.
TEST_F(FetalHeartEngineTest, FetalVolumeIsConserved)
{
    for (int i = 0; i < (int)(120 / TICK); i++) {
        tick();
        double sum = 0;
        for (const char* v : FETAL_VOLUMES)
            sum += live(v);
        ASSERT_NEAR(sum, 405.9, 0.01) << "tick " << i;
    }
    EXPECT_NEAR(live("MPAA_F"), 51.0f, 2.0f);
}

// The heart period at the defaults is about 0.43 s (140 beats/min); with
// the baseline held at 120 beats/min it settles at 0.5 s.
TEST_F(FetalHeartEngineTest, HeartPeriod)
{
    EXPECT_NEAR(meanOver("HP_F", 60), 0.4274f, 0.006f);
    ep->write("FHR_BASELINE", 120.0f, 2);
    meanOver("HP_F", 30);
    EXPECT_NEAR(meanOver("HP_F", 60), 0.5f, 0.003f);
    EXPECT_EQ(live("FHR_BASELINE"), 120.0f);
    EXPECT_EQ(ep->t.p->working.value[indexOf("FHR_BASELINE")], 120.0f);
}

// At rest, a fetus without accelerations, the myocardial supply-to-demand
// index stays at its 1.72 and the heart keeps beating.
TEST_F(FetalHeartEngineTest, IschaemiaIndexAtRest)
{
    ep->write("FHR_ACCEL_AMP", 0.0f, 2);
    float lowest = INFINITY, highest = -INFINITY;
    for (int i = 0; i < (int)(300 / TICK); i++) {
        tick();
        lowest = std::min(lowest, working("MII"));
        highest = std::max(highest, working("MII"));
    }
    EXPECT_NEAR(lowest, 1.72f, 0.04f);
    EXPECT_NEAR(highest, 1.72f, 0.04f);
    EXPECT_EQ(live("BASECONT_F"), 1.0f);
}

// With the baseline held and a probability of 1, every contraction of the
// labour model brings a variable deceleration, 25 s before its peak, and
// the published heart rate dips by its depth at the peak.
TEST_F(FetalHeartEngineTest, VariableDecelerationWithEveryContraction)
{
    ep->write("FHR_BASELINE", 140.0f, 2);
    ep->write("FHR_ACCEL_AMP", 0.0f, 2);
    setLive("VDPROB", 1.0f);
    setLive("VDAMP", 30.0f);
    int contractions = 0, decelerations = 0;
    float countedPeak = -1, clock = -1, lowestRate = INFINITY;
    while (live("TLASP_F") < 15 * 60) {
        tick();
        float peak = live("CPEAK_F");
        if (peak != countedPeak && live("TLASP_F") > 60 * peak - 25 + 0.1f) {
            countedPeak = peak;
            contractions++;
        }
        float c = working("VDCLK_S");
        if (c >= 0 && clock < 0) {
            decelerations++;
            EXPECT_NEAR(live("TLASP_F"), 60 * peak - 25, 0.05f);
        }
        clock = c;
        lowestRate = std::min(lowestRate, live("HR_F"));
    }
    EXPECT_GE(contractions, 3);
    EXPECT_EQ(decelerations, contractions);
    EXPECT_LT(lowestRate, 140.0f - 20.0f);
}
