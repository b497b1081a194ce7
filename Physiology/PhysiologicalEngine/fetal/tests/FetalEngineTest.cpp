// The labour, cardiotocograph and fetal gas transport models run by the
// real model engine for a childbirth patient: created by the factory,
// wired by name, ticked every 12 ms, publishing into the patient's data
// blocks and resynchronised from them after a rewind.
#include "FetalEngineSupport.h"

#include "VESOSaturate.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace com_zir::model;

namespace {

constexpr unsigned int LA_UID = 16, RGT_UID = 18, CTG_UID = 21;
constexpr int NO_DATA = 255;

// The part of the childbirth set that these three models need: each runs
// once per tick in group 1; the labour model takes its noise settings from
// the patient and its drugs from the drug layer; the cardiotocograph reads
// the fetal rate and the uterine signals that other models publish.
void wireLabourSet(ModelEngine& e)
{
    e.createModel(MODEL_LA, LA_UID, BaseModel::ModelConfig(1, 1));
    e.createModel(MODEL_RGT, RGT_UID, BaseModel::ModelConfig(1, 1));
    e.createModel(MODEL_CTG, CTG_UID, BaseModel::ModelConfig(1, 1));
    e.createExecutionGroup(1, 12);
    for (const char* noise : {"UA_NOISE_FACTOR_TIMING", "UA_NOISE_FACTOR_HEIGHT", "UA_NOISE_FACTOR_SIGNAL"})
        e.addExternalConnection(LA_UID, noise, noise);
    e.addDrugConnection(LA_UID, "CPL_OT", "oxytocin", VESO_CONCENTRATION_PLASMA, BaseModel::READ_FOR_OUTPUTS);
    e.addDrugConnection(LA_UID, "CE_ST", "salbutamol", VESO_CONCENTRATION_EFFECTSITE, BaseModel::READ_FOR_OUTPUTS);
    e.addDrugConnection(LA_UID, "CE_AT", "atosiban", VESO_CONCENTRATION_EFFECTSITE, BaseModel::READ_FOR_OUTPUTS);
    e.addModelConnection(CTG_UID, "HR_INSTANT_F", 19, "HR_INSTANT_F", BaseModel::READ_FOR_OUTPUTS);
    e.addModelConnection(CTG_UID, "IUP_F", LA_UID, "IUP_F", BaseModel::READ_FOR_OUTPUTS);
    e.addModelConnection(CTG_UID, "TUA_F", LA_UID, "TUA_F", BaseModel::READ_FOR_OUTPUTS);
}

class FetalEngineTest : public fetal_test::ChildbirthEngine {
protected:
    void SetUp() override
    {
        build(wireLabourSet);
        ASSERT_EQ(ep->engine->getModels().size(), 3u);
    }

    // Ticks until the cardiotocograph takes its next sample; its FHR value.
    int sample(float fetalRate)
    {
        setLive("HR_INSTANT_F", fetalRate);
        float clock = live("CTG_CLK");
        for (int i = 0; i < 100 && live("CTG_CLK") == clock; i++)
            tick();
        return (int)live("CTG_FHR");
    }
};

} // namespace

// Without noise the first contraction starts at 1 minute, peaks at 1.667
// and ends at 2.333 minutes of a 3.333-minute cycle, and the uterine
// pressure peaks at resting tone plus amplitude, 60 mmHg. The cardiotocograph
// traces the published tocodynamometer signal.
TEST_F(FetalEngineTest, FirstContractionWithoutNoise)
{
    for (const char* noise : {"UA_NOISE_FACTOR_TIMING", "UA_NOISE_FACTOR_HEIGHT", "UA_NOISE_FACTOR_SIGNAL"})
        setLive(noise, 0);
    float peak = 0;
    int uaChecks = 0;
    while (live("TLASP_F") < 195.0f) {
        float clock = live("CTG_CLK");
        tick();
        peak = std::max(peak, live("IUP_F"));
        if (live("CTG_CLK") != clock && (int)live("CTG_CLK") % 4 == 0) {
            ASSERT_EQ((int)live("CTG_UA"), vesoSaturate<int>(live("TUA_F")));
            uaChecks++;
        }
    }
    EXPECT_NEAR(live("CSTART_F"), 1.0f, 1e-4f);
    EXPECT_NEAR(live("CPEAK_F"), 5.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(live("CEND_F"), 7.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(peak, 60.0f, 0.05f);
    EXPECT_FLOAT_EQ(live("CAMPL_F"), 50.0f);
    EXPECT_GT(uaChecks, 150);
}

// A rewind restores the states and resynchronises: the labour clock goes on
// from the restored time, not from the ticks the model has run.
TEST_F(FetalEngineTest, LabourClockAfterARewind)
{
    for (int i = 0; i < 5000; i++)
        tick();
    ASSERT_NEAR(live("TLASP_F"), 4999 * 0.012f, 1e-3f);
    setWorking("TLASP_S", 30.0f);
    ep->t.p->resync = 1;
    tick();
    EXPECT_FLOAT_EQ(live("TLASP_F"), 30.0f);
    tick();
    EXPECT_FLOAT_EQ(live("TLASP_F"), 30.012f);
}

// The FHR trace samples the published instantaneous rate four times a
// second: no data at the first sample, then the rate, capped at 250; 120
// low samples within the last 240 raise the low alarm, 119 do not.
TEST_F(FetalEngineTest, CardiotocographTraceAndAlarms)
{
    EXPECT_EQ(sample(140), NO_DATA);
    EXPECT_EQ(live("CTG_CLK"), 0.0f);
    EXPECT_EQ(sample(140), 140);
    EXPECT_EQ(sample(300), 250);
    EXPECT_EQ(sample(-10), 0);

    while (live("CTG_CLK") < 400 - 120)
        sample(140);
    for (int i = 0; i < 119; i++)
        sample(100);
    while (live("CTG_CLK") < 400)
        sample(140);
    EXPECT_EQ(live("FHR_ALARM"), 0.0f);

    while (live("CTG_CLK") < 800 - 120)
        sample(140);
    for (int i = 0; i < 120; i++)
        sample(100);
    EXPECT_EQ(live("CTG_CLK"), 800.0f);
    EXPECT_EQ(live("FHR_ALARM"), (float)CTGModel::ALARM_LOW);
}

// Fetal blood at the placenta's 28.71 mmHg is about 77 % saturated; the
// APGAR scores follow the inferior vena cava's pH, here set through its
// partial pressures: a PCO2 of 40 mmHg buffers to pH 7.351, and lactic
// acid takes 0.043 per mmHg of PO2 below 10 mmHg off it.
TEST_F(FetalEngineTest, FetalSaturationAndApgarScores)
{
    tick();
    RGTModel* rgt = dynamic_cast<RGTModel*>(ep->engine->findModel(RGT_UID));
    ASSERT_NE(rgt, nullptr);
    const RGTModel::ParameterData& p = rgt->parameter;
    float saturation = (live("CPLO2_F") - p.O2K2_F.value * 28.71f) / (p.O2K1_F.value * p.HBF_F.value);
    EXPECT_NEAR(saturation, 0.768f, 5e-4f);

    struct Case {
        float pH;
        int oneMinute, fiveMinutes, sounds;
    };
    const Case cases[] = {{7.3f, 9, 10, 3}, {7.24f, 7, 8, 2}, {7.0f, 3, 5, 1}, {6.7f, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pH);
        setWorking("PIVCCO2", 40.0f);
        setWorking("PIVCO2", 10.0f + (c.pH - 7.35092f) / 0.043f);
        ep->t.p->resync = 1;
        tick();
        EXPECT_NEAR(live("PHIVC_F"), c.pH, 2e-3f);
        EXPECT_EQ(live("APGAR_1"), (float)c.oneMinute);
        EXPECT_EQ(live("APGAR_5"), (float)c.fiveMinutes);
        EXPECT_EQ(live("NEONATE_SOUNDS"), (float)c.sounds);
    }
}
