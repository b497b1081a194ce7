// The breathing, lung, blockade, intracranial and neurology models run by
// the real model engine: created through its factory, wired by variable
// name to each other, to patient variables and to the drug layer, timed by
// their execution groups (the breath group by the published RRATE), and
// read back from the patient's live block.
#include "AdultEngineRun.h"

#include "icp.h"
#include "lcwm.h"
#include "neurology.h"
#include "pdcb.h"
#include "pdnmb.h"
#include "rrmpg.h"
#include "rrwpc.h"

#include "Mutex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace com_zir::model;
using namespace pelorin_test;

namespace {

int switchLungs(BaseModel* m, int mode) { return static_cast<LCWMModel*>(m)->switchLCWMModel(mode); }

class BreathingNeuroEngine : public testing::Test {
protected:
    void SetUp() override
    {
        clearModelClasses();
        ModelEngine::registerModelClass(MODEL_RRWPC, classOf<RRWPCModel>());
        ModelEngine::registerModelClass(MODEL_RRMPG, classOf<RRMPGModel>());
        ModelClass lungs = classOf<LCWMModel>();
        lungs.switchMode = switchLungs;
        ModelEngine::registerModelClass(MODEL_LCWM, lungs);
        ModelEngine::registerModelClass(MODEL_PDNMB, classOf<PDNMBModel>());
        ModelEngine::registerModelClass(MODEL_PDCB, classOf<PDCBModel>());
        ModelEngine::registerModelClass(MODEL_ICP, classOf<ICPModel>());
        ModelEngine::registerModelClass(MODEL_NEUROLOGY, classOf<NEUROLOGYModel>());
    }
};

// The breathing pattern controller with the muscle pressure generator,
// with the groups they run in and the controller's overrides from the
// patient variables "RR" and "vt".
void wireBreathing(ModelEngine& e)
{
    e.createModel(MODEL_RRWPC, 10, BaseModel::ModelConfig(1, EVERY_BREATH));
    e.createModel(MODEL_RRMPG, 11, BaseModel::ModelConfig(1, EVERY_TICK));
    e.createExecutionGroup(EVERY_TICK, 12);
    e.createExecutionGroup(EVERY_BREATH, 10, "RRATE");
    e.addExternalConnection(10, "FN", "RR");
    e.addExternalConnection(10, "VTN", "vt");
    for (const char* id : {"TIN", "TEN", "PMUSN", "RRCLK"})
        e.addModelConnection(11, id, 10, id, BEFORE_OUTPUTS);
}

} // namespace

TEST_F(BreathingNeuroEngine, BreathingPatternRunsOncePerBreath)
{
    EnginePatient ep;
    wireBreathing(*ep.engine);

    ep.ticks(1);
    EXPECT_FLOAT_EQ(ep.live("FN"), 5000.0f / 455.0f);
    EXPECT_NEAR(ep.live("TIN"), 1.82f, 1e-5f);
    EXPECT_NEAR(ep.live("PMUSN"), 6.30f, 0.001f);
    EXPECT_NEAR(ep.live("RRATE"), 5.46f, 1e-5f);
    EXPECT_EQ(ep.live("RRCLK"), 0.0f);
    EXPECT_EQ(ep.live("PMUS"), 0.0f);

    // The muscle pressure rises to its peak at the end of inspiration; the
    // 152nd tick is the last one of it.
    ep.ticks(75);
    EXPECT_NEAR(ep.live("PMUS"), 6.30f * 0.9f / 1.82f, 0.001f);
    ep.ticks(76);
    EXPECT_NEAR(ep.live("PMUS"), 6.30f * 1.812f / 1.82f, 0.001f);

    // The breath group fires again after 5.46 s, and then every 455 ticks.
    std::vector<int> clockTicks;
    for (int tick = 153; tick <= 1400; tick++) {
        const float before = ep.live("RRCLK");
        ep.ticks(1);
        if (ep.live("RRCLK") != before)
            clockTicks.push_back(tick);
    }
    ASSERT_EQ(clockTicks.size(), 3u);
    EXPECT_EQ(clockTicks[0], 455);
    EXPECT_EQ(clockTicks[1] - clockTicks[0], 455);

    // A rate held in the patient times the next breath; the output keeps
    // the drive's own rate.
    hold(ep, "RR", 20.0f);
    while (ep.live("RRCLK") == 3.0f)
        ep.ticks(1);
    EXPECT_FLOAT_EQ(ep.live("RRATE"), 3.0f);
    EXPECT_FLOAT_EQ(ep.live("TIN"), 1.0f);
}

TEST_F(BreathingNeuroEngine, LungsAtRest)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_LCWM, 12, BaseModel::ModelConfig(1, EVERY_TICK));
    e.createExecutionGroup(EVERY_TICK, 12);
    e.addModelConnection(12, "PMUS", 11, "PMUS", BEFORE_OUTPUTS);
    e.addExternalConnection(12, "PEEP", "PEEP");
    hold(ep, "PMUS", 0.0f);
    hold(ep, "PEEP", 0.0f);
    ep.ticks(100);
    EXPECT_FLOAT_EQ(ep.live("PTH"), -3.04f);
    EXPECT_EQ(ep.live("PC"), 0.0f);
    EXPECT_EQ(ep.live("FAL"), 0.0f);
    EXPECT_EQ(ep.live("FAR"), 0.0f);
    EXPECT_EQ(ep.live("VAL"), 1150.0f);
    EXPECT_EQ(ep.live("VAR"), 1150.0f);
}

// The caller's part of a switch, as the patient's operations do it: the
// mode variable first and, into the physical lungs, the published volumes
// as the hardware's; then the engine's switch under the patient's mutex.
TEST_F(BreathingNeuroEngine, PhysicalLungModeSwitchesInAndOutWithoutAJump)
{
    EnginePatient ep;
    com_zir::utils::Mutex mutex;
    ep.t.p->mutex = &mutex;
    ModelEngine& e = *ep.engine;
    wireBreathing(e);
    e.createModel(MODEL_LCWM, 12, BaseModel::ModelConfig(1, EVERY_TICK));
    e.addModelConnection(12, "PMUS", 11, "PMUS", BEFORE_OUTPUTS);
    e.addExternalConnection(12, "LCWMTYPE", "LCWMTYPE");
    e.addExternalConnection(12, "HWVAL", "L_LUNG_VOL_H");
    e.addExternalConnection(12, "HWVAR", "R_LUNG_VOL_H");

    ep.ticks(100); // 1.2 s into the first inspiration
    const float val = ep.live("VAL"), var = ep.live("VAR");
    const float pc = ep.live("PC"), fal = ep.live("FAL"), vtpm = ep.live("VTPM");
    ASSERT_GT(val, 1200.0f);

    hold(ep, "LCWMTYPE", 1.0f);
    hold(ep, "L_LUNG_VOL_H", val);
    hold(ep, "R_LUNG_VOL_H", var);
    ASSERT_EQ(e.switchLCWMModel(1), 0);
    ep.ticks(1);
    EXPECT_EQ(ep.live("VAL"), val);
    EXPECT_EQ(ep.live("VAR"), var);
    EXPECT_FLOAT_EQ(ep.live("VCWL"), val);
    EXPECT_NE(ep.live("PPISTONL"), 0.0f);

    // The hardware's lungs move; the model's flows and monitor values stay.
    hold(ep, "L_LUNG_VOL_H", 1400.0f);
    hold(ep, "R_LUNG_VOL_H", 1380.0f);
    ep.ticks(50);
    EXPECT_EQ(ep.live("VAL"), 1400.0f);
    EXPECT_EQ(ep.live("PC"), pc);
    EXPECT_EQ(ep.live("FAL"), fal);
    EXPECT_EQ(ep.live("VTPM"), vtpm);

    // Back in the mathematical mode the lungs go on from the hardware's
    // volumes.
    hold(ep, "LCWMTYPE", 0.0f);
    ASSERT_EQ(e.switchLCWMModel(0), 0);
    ep.ticks(1);
    EXPECT_EQ(ep.live("VAL"), 1400.0f);
    EXPECT_EQ(ep.live("VAR"), 1380.0f);
    ep.ticks(1);
    EXPECT_NEAR(ep.live("VAL"), 1400.0f, 5.0f);
    EXPECT_NE(ep.live("FAL"), fal);
    ep.t.p->mutex = nullptr;
}

TEST_F(BreathingNeuroEngine, NeuromuscularBlockCases)
{
    struct Case {
        const char* what;
        float sthd;
        int type;
        float neostigmine, override;
        float blockade, vtf;
        int nmbType;
    } cases[] = {
        {"no relaxant", 0, 0, 0, NAN, 0, 1, 0},
        {"occupancy curve at 40", 40, 2, 0, NAN, 80, 0.6f, 2},
        {"reversed by neostigmine", 4, 2, 0.002f, NAN, 0, 1, 2},
        {"linear curve at 30", 30, 1, 0, NAN, 30, 0.7f, 1},
        {"override without relaxant", 0, 0, 0, 85, 85, 0.4f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnginePatient ep;
        ModelEngine& e = *ep.engine;
        e.createModel(MODEL_PDNMB, 8, BaseModel::ModelConfig(1, EVERY_BREATH));
        wireBreathing(e);
        e.createModel(MODEL_NEUROLOGY, 23, BaseModel::ModelConfig(1, EVERY_120_MS));
        e.createExecutionGroup(EVERY_120_MS, 120);
        for (const char* id : {"BASELINE_STHD", "RECEPTOR_BLK_EFF", "RECEPTOR_BLK_TYPE"})
            e.addModelConnection(8, id, 5, id, BEFORE_OUTPUTS);
        e.addDrugConnection(8, "NEOSTIGMINE", "neostigmine", VESO_CONCENTRATION_EFFECT, BEFORE_OUTPUTS);
        e.addExternalConnection(8, "BLOCKADE", "BLOCKADE");
        e.addModelConnection(10, "VTF", 8, "VTF", BEFORE_OUTPUTS);
        for (const char* id : {"TIN", "FN", "VTN"})
            e.addModelConnection(23, id, 10, id, BEFORE_OUTPUTS);
        e.addModelConnection(23, "BLOCKADE", 8, "BLOCKADE", BEFORE_OUTPUTS);

        hold(ep, "BASELINE_STHD", c.sthd);
        hold(ep, "RECEPTOR_BLK_TYPE", (float)c.type);
        if (c.neostigmine > 0) {
            uint32_t drug = ep.t.addDrug("neostigmine");
            ep.t.addConcentration("neostigmine", drug, 0, 0, 0, c.neostigmine);
        }
        if (!std::isnan(c.override))
            hold(ep, "BLOCKADE", c.override);

        ep.ticks(1);
        EXPECT_FLOAT_EQ(ep.live("BLOCKADE"), c.blockade);
        EXPECT_NEAR(ep.live("VTF"), c.vtf, 1e-6f);
        EXPECT_EQ(ep.live("NMBTYPE"), (float)c.nmbType);
        // The blockade weakens this breath and decides consciousness.
        EXPECT_NEAR(ep.live("VTN"), c.vtf * 499.975f, 0.01f);
        EXPECT_EQ(ep.live("UNCONSCIOUS"), c.blockade > 30 ? 1.0f : 0.0f);
    }
}

TEST_F(BreathingNeuroEngine, PupilsAtRestAndUnderMorphine)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_NEUROLOGY, 23, BaseModel::ModelConfig(1, EVERY_120_MS));
    e.createExecutionGroup(EVERY_120_MS, 120);
    e.addExternalConnection(23, "PUPILDIAMODEL", "LEFT_PUPIL_DIAMETER_MODE");
    e.addExternalConnection(23, "PUPILDIAMODER", "RIGHT_PUPIL_DIAMETER_MODE");
    e.addDrugConnection(23, "MORPHINEC", "morphine", VESO_CONCENTRATION_EFFECT, BEFORE_OUTPUTS);
    hold(ep, "LEFT_PUPIL_DIAMETER_MODE", 2.0f);
    hold(ep, "RIGHT_PUPIL_DIAMETER_MODE", 2.0f);

    ep.ticks(1);
    EXPECT_FLOAT_EQ(ep.live("EYESPDL"), 4.7f);
    EXPECT_FLOAT_EQ(ep.live("EYESPDR"), 4.7f);
    EXPECT_EQ(ep.live("EYESBML"), 1.0f);

    uint32_t morphine = ep.t.addDrug("morphine");
    ep.t.addConcentration("morphine", morphine, 0, 0, 0, 1.0f / 15.0f);
    ep.ticks(10);
    EXPECT_NEAR(ep.live("EYESPDL"), 3.75f, 1e-4f);
    EXPECT_NEAR(ep.live("EYESPDR"), 3.75f, 1e-4f);
}

TEST_F(BreathingNeuroEngine, IntracranialPressureSettles)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_ICP, 22, BaseModel::ModelConfig(40, EVERY_120_MS));
    e.createExecutionGroup(EVERY_120_MS, 120);
    e.addModelConnection(22, "MAP", 13, "MAP", BEFORE_OUTPUTS);
    e.addModelConnection(22, "PAPCO2", 3, "PAPCO2", BEFORE_OUTPUTS);
    e.addExternalConnection(22, "DEGELEVATIONHEAD", "HEAD_ELEVATION");
    hold(ep, "MAP", 78.101f);
    hold(ep, "ppCO2ap", 40.1f); // the gas model's PAPCO2

    ep.ticks(10000); // two minutes: 1000 cycles of 40 steps
    EXPECT_NEAR(ep.live("INTRACRANIALP"), 10.3f, 0.1f);
    EXPECT_NEAR(ep.live("CEREBRALPP"), 67.8f, 0.1f);
    EXPECT_EQ(ep.live("PUPIL"), 0.0f);
    EXPECT_EQ(ep.live("EYE"), 1.0f);
    EXPECT_NEAR(ep.working("PIC_S"), ep.live("INTRACRANIALP"), 0.01f);
}
