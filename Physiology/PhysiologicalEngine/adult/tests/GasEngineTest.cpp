// The gas models run by the real model engine with the breathing pattern,
// the muscle pressure and the lung mechanics: wired by variable name to
// each other and to patient variables, timed by their execution groups,
// and read back from the patient's live block. Several simulated minutes
// of breathing with an agent switched on, the measured respiratory rate,
// and the physical-lung switch through the engine.
#include "AdultEngineRun.h"

#include "dag.h"
#include "drg.h"
#include "lcwm.h"
#include "pge.h"
#include "rrmpg.h"
#include "rrwpc.h"

#include "Mutex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace com_zir::model;
using namespace pelorin_test;

namespace {

int switchGases(BaseModel* m, int mode) { return static_cast<PGEModel*>(m)->switchPGEModel(mode); }

class GasEngine : public testing::Test {
protected:
    void SetUp() override
    {
        clearModelClasses();
        ModelEngine::registerModelClass(MODEL_RRWPC, classOf<RRWPCModel>());
        ModelEngine::registerModelClass(MODEL_RRMPG, classOf<RRMPGModel>());
        ModelEngine::registerModelClass(MODEL_LCWM, classOf<LCWMModel>());
        ModelEngine::registerModelClass(MODEL_DRG, classOf<DRGModel>());
        ModelEngine::registerModelClass(MODEL_DAG, classOf<DAGModel>());
        ModelClass gases = classOf<PGEModel>();
        gases.switchMode = switchGases;
        ModelEngine::registerModelClass(MODEL_PGE, gases);
    }

    // The models in uid order, each input fed from the model that
    // publishes the variable of its name, and the patient variables an
    // instructor sets: the inspired oxygen and isoflurane, the mode, an
    // end-tidal value and the physical lung's gas analyser.
    void wire(ModelEngine& e)
    {
        e.createModel(MODEL_DRG, 3, BaseModel::ModelConfig(1, EVERY_TICK));
        e.createModel(MODEL_DAG, 4, BaseModel::ModelConfig(1, EVERY_TICK));
        e.createModel(MODEL_RRWPC, 10, BaseModel::ModelConfig(1, EVERY_BREATH));
        e.createModel(MODEL_RRMPG, 11, BaseModel::ModelConfig(1, EVERY_TICK));
        e.createModel(MODEL_LCWM, 12, BaseModel::ModelConfig(1, EVERY_TICK));
        e.createModel(MODEL_PGE, 15, BaseModel::ModelConfig(1, EVERY_TICK));
        e.createExecutionGroup(EVERY_TICK, 12);
        e.createExecutionGroup(EVERY_BREATH, 10, "RRATE");

        for (const char* id : {"TIN", "TEN", "PMUSN", "RRCLK"})
            e.addModelConnection(11, id, 10, id, BEFORE_OUTPUTS);
        e.addModelConnection(12, "PMUS", 11, "PMUS", BEFORE_OUTPUTS);

        for (const char* id : {"FAL", "FAR", "VAL", "VAR"})
            e.addModelConnection(15, id, 12, id, BEFORE_OUTPUTS);
        for (const char* id : {"TIN", "TEN", "VTN", "RRCLK"})
            e.addModelConnection(15, id, 10, id, BEFORE_OUTPUTS);
        for (const char* id : {"PH", "PVPO2", "PVPCO2", "PVPN2"})
            e.addModelConnection(15, id, 3, id, BEFORE_OUTPUTS);
        for (const char* id : {"PVPN2O", "PVPISOFLURANE", "PVPSEVOFLURANE", "PVPENFLURANE", "PVPHALOTHANE",
                               "PVPDESFLURANE", "PAAATOTAL"})
            e.addModelConnection(15, id, 4, id, BEFORE_OUTPUTS);
        e.addExternalConnection(15, "FIO2", "FIO2");
        e.addExternalConnection(15, "FIISO", "FIISO");
        e.addExternalConnection(15, "PGETYPE", "PGE_TYPE");
        e.addExternalConnection(15, "ETCO2", "ETCO2");
        e.addExternalConnection(15, "PAO2_H", "GASAN_O2");
        e.addExternalConnection(15, "PACO2_H", "GASAN_CO2");

        for (const char* id : {"PAO2", "PACO2", "PAN2"})
            e.addModelConnection(3, id, 15, id, BEFORE_OUTPUTS);
        e.addExternalConnection(3, "SAO2", "SAO2");
        for (const char* id : {"PAN2O", "PAISO", "PASEVO", "PAENFL", "PAHALO", "PADES"})
            e.addModelConnection(4, id, 15, id, BEFORE_OUTPUTS);
    }
};

TEST_F(GasEngine, SeveralMinutesOfBreathingStayPhysiological)
{
    EnginePatient ep;
    wire(*ep.engine);
    hold(ep, "FIO2", 21.0f);
    const int minute = 5000; // ticks of 12 ms
    // Every state and output of the three gas models.
    std::vector<ModelData*> items;
    for (unsigned int uid : {3u, 4u, 15u}) {
        BaseModel* m = ep.engine->findModel(uid);
        ASSERT_NE(m, nullptr) << uid;
        m->GetStateData()->getModelData(items);
        m->GetOutputData()->getModelData(items);
    }
    struct range {
        const char* name;
        float low, high;
    };
    const range physiological[] = {
        {"PAPO2", 80, 110}, {"PAPCO2", 35, 45}, {"SAO2", 95, 100}, {"ETCO2", 30, 45}, {"PH", 7.35f, 7.46f}};
    for (int t = 0; t < 6 * minute; t++) {
        if (t == minute)
            hold(ep, "FIISO", 1.2f);
        ep.ticks(1);
        if (t % 250 != 0)
            continue;
        for (ModelData* d : items)
            ASSERT_TRUE(std::isfinite(d->getAsFloat())) << d->getId() << " at tick " << t;
        // From the end of the first minute on, when the start has settled.
        if (t < minute)
            continue;
        for (const range& r : physiological) {
            EXPECT_GE(ep.live(r.name), r.low) << r.name << " at tick " << t;
            EXPECT_LE(ep.live(r.name), r.high) << r.name << " at tick " << t;
        }
    }

    EXPECT_FLOAT_EQ(ep.live("SPO2PM"), roundf(10 * ep.live("SAO2")) / 10);
    EXPECT_LE(ep.live("ETCO2"), ep.live("PAPCO2"));
    EXPECT_LT(ep.live("PVPO2"), ep.live("PAPO2"));
    EXPECT_GT(ep.live("PVPCO2"), ep.live("PAPCO2"));
    // The breathing pattern's rate, measured from the lung volume.
    EXPECT_NEAR(ep.live("RRPM"), ep.live("FN"), 0.05f);
    // Isoflurane in the alveoli and the arterial blood; the venous blood
    // lags behind.
    EXPECT_GT(ep.live("PAISO"), 2.0f);
    EXPECT_NEAR(ep.live("PAPISOFLURANE"), ep.live("PAISO"), 0.1f * ep.live("PAISO"));
    EXPECT_LT(ep.live("PVPISOFLURANE"), ep.live("PAPISOFLURANE"));
    // The agent model sums the alveolar pressures of the tick before.
    EXPECT_NEAR(ep.live("PAAATOTAL"), ep.live("PAISO"), 0.01f);
}

TEST_F(GasEngine, MeasuredRateFollowsTheBreathingPattern)
{
    EnginePatient ep;
    wire(*ep.engine);
    hold(ep, "FIO2", 21.0f);
    ep.ticks(1);
    const float rate = ep.live("FN");
    const int breath = (int)std::lround(ep.live("RRATE") * 1000 / 12);
    ep.ticks(breath); // one breath peak so far
    EXPECT_EQ(ep.live("RRPM"), 0.0f);
    ep.ticks(breath);
    EXPECT_NEAR(ep.live("RRPM"), rate, 0.05f);
}

// The caller's part of a switch, as the patient's operations do it: the
// mode variable first, then the engine's switch under the patient's mutex.
TEST_F(GasEngine, PhysicalLungSwitchThroughTheEngine)
{
    EnginePatient ep;
    com_zir::utils::Mutex mutex;
    ep.t.p->mutex = &mutex;
    ModelEngine& e = *ep.engine;
    wire(e);
    hold(ep, "FIO2", 21.0f);
    ep.ticks(2000);
    const float etco2 = ep.live("ETCO2");

    hold(ep, "PGE_TYPE", 1.0f);
    hold(ep, "GASAN_O2", 95.0f);
    hold(ep, "GASAN_CO2", 41.0f);
    ASSERT_EQ(e.switchPGEModel(1), 0);
    ep.ticks(100);
    EXPECT_EQ(ep.live("PAO2"), 95.0f);
    EXPECT_EQ(ep.live("PACO2"), 41.0f);
    EXPECT_EQ(ep.live("PAN2"), 760.0f - 95 - 41);
    EXPECT_EQ(ep.live("ETCO2"), etco2);
    // The controllers give back the pump's O2 less what the blood takes up.
    EXPECT_LT(ep.live("MFCO2"), 50 * 95.0f / 760);
    EXPECT_GT(ep.live("MFCCO2"), 50 * 41.0f / 760);

    hold(ep, "PGE_TYPE", 0.0f);
    ASSERT_EQ(e.switchPGEModel(0), 0);
    ep.ticks(1);
    EXPECT_EQ(ep.live("PAO2"), 95.0f);
    EXPECT_EQ(ep.live("PACO2"), 41.0f);
    ep.ticks(2000);
    EXPECT_NEAR(ep.live("PACO2"), 40.0f, 5.0f);
    ep.t.p->mutex = nullptr;
}

} // namespace
