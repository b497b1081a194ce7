// The three gas models coupled the way the engine couples them (inputs
// copied from the other models' published outputs, then every model's
// outputs, then every model's states), breathing through a sinusoidal
// lung for several simulated minutes with an anaesthetic agent switched
// on: everything stays finite and the blood gases stay physiological.
#include "GasTestSupport.h"
#include "dag.h"
#include "drg.h"
#include "pge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace com_zir::model;
using pelorin_test::SineBreathing;

namespace {

const BaseModel::ModelConfig everyTick(1, 1);

struct GasChain {
    PGEModel pge{15, everyTick};
    DRGModel drg{3, everyTick};
    DAGModel dag{4, everyTick};
    std::vector<std::pair<ModelData*, ModelData*>> wires; // from, to

    void wire(BaseModel& from, const char* output, BaseModel& to, const char* input)
    {
        ModelData* source = from.GetOutputData()->find(output);
        ModelData* target = to.GetInputData()->find(input);
        ASSERT_NE(source, nullptr) << output;
        ASSERT_NE(target, nullptr) << input;
        wires.emplace_back(source, target);
    }

    GasChain()
    {
        for (const char* gas : {"PAO2", "PACO2", "PAN2"})
            wire(pge, gas, drg, gas);
        for (const char* agent : {"PAN2O", "PAISO", "PASEVO", "PAENFL", "PAHALO", "PADES"})
            wire(pge, agent, dag, agent);
        for (const char* v : {"PH", "PVPO2", "PVPCO2", "PVPN2"})
            wire(drg, v, pge, v);
        for (const char* v : {"PVPN2O", "PVPISOFLURANE", "PVPSEVOFLURANE", "PVPENFLURANE", "PVPHALOTHANE",
                              "PVPDESFLURANE", "PAAATOTAL"})
            wire(dag, v, pge, v);
    }

    void tick(SineBreathing& lung)
    {
        lung.next(&pge.inputs.FAL.value, &pge.inputs.VAL.value);
        pge.inputs.FAR.value = pge.inputs.FAL.value;
        pge.inputs.VAR.value = pge.inputs.VAL.value;
        for (auto& w : wires)
            *w.second = *w.first;
        BaseModel* models[] = {&pge, &drg, &dag};
        for (BaseModel* m : models)
            m->runModelOutput();
        for (BaseModel* m : models)
            m->runModelState();
    }

    bool allFinite(const char** which)
    {
        BaseModel* models[] = {&pge, &drg, &dag};
        for (BaseModel* m : models)
            // Inputs are the other models' outputs or NaN while not given.
            for (auto type : {BaseModel::STATE_GROUP, BaseModel::OUTPUT_GROUP}) {
                std::vector<ModelData*> items;
                m->GetDataGroup(type)->getModelData(items);
                for (ModelData* d : items)
                    if (!std::isfinite(d->getAsFloat())) {
                        *which = d->getId();
                        return false;
                    }
            }
        return true;
    }
};

TEST(GasChain, SeveralMinutesOfBreathingStayPhysiological)
{
    GasChain chain;
    SineBreathing lung{5, 500}; // 12 breaths/min, 6 L/min
    const int minute = 5000;    // ticks of 12 ms
    const char* bad = "";
    for (int t = 0; t < 6 * minute; t++) {
        if (t == minute)
            chain.pge.inputs.FIISO.value = 1.2f;
        chain.tick(lung);
        if (t % 500 == 0) {
            ASSERT_TRUE(chain.allFinite(&bad)) << bad << " at tick " << t;
        }
    }
    ASSERT_TRUE(chain.allFinite(&bad)) << bad;

    const DRGModel::OutputData& blood = chain.drg.outputs;
    const PGEModel::OutputData& lungs = chain.pge.outputs;
    EXPECT_GT(blood.PAPO2.value, 80.0f);
    EXPECT_LT(blood.PAPO2.value, 110.0f);
    EXPECT_GT(blood.PAPCO2.value, 35.0f);
    EXPECT_LT(blood.PAPCO2.value, 45.0f);
    EXPECT_GT(blood.SAO2.value, 95.0f);
    EXPECT_LE(blood.SAO2.value, 100.0f);
    EXPECT_GT(lungs.ETCO2.value, 30.0f);
    EXPECT_LT(lungs.ETCO2.value, 45.0f);
    EXPECT_LE(lungs.ETCO2.value, blood.PAPCO2.value);
    EXPECT_GT(blood.PH.value, 7.35f);
    EXPECT_LT(blood.PH.value, 7.46f);
    EXPECT_NEAR(lungs.RRPM.value, 12.0f, 0.1f);
    EXPECT_LT(chain.drg.outputs.PVPO2.value, blood.PAPO2.value);
    EXPECT_GT(chain.drg.outputs.PVPCO2.value, blood.PAPCO2.value);

    // Five minutes of 1.2 % isoflurane: the blood follows the lungs, the
    // venous blood lags behind the arterial, and the tissues are far from
    // saturated.
    const DAGModel::OutputData& agents = chain.dag.outputs;
    EXPECT_GT(lungs.PAISO.value, 2.0f);
    EXPECT_LT(lungs.PAISO.value, 760 * 0.012f);
    EXPECT_NEAR(agents.PAPISOFLURANE.value, lungs.PAISO.value, 0.1f * lungs.PAISO.value);
    EXPECT_LT(agents.PVPISOFLURANE.value, agents.PAPISOFLURANE.value);
    EXPECT_LT(chain.dag.states.PFISOFLURANE.value, 0.1f * agents.PAPISOFLURANE.value);
    EXPECT_GT(chain.pge.outputs.EXCHGLUNGL.value, 0.0f);
}

} // namespace
