// The anaesthetic agent distribution model driven directly: group order,
// the partial-pressure balances and their time constants, the shunt and
// PEEP, and the alveolar sum.
#include "GasTestSupport.h"
#include "ModelTestSupport.h"
#include "dag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace com_zir::model;
using pelorin_test::runTick;

namespace {

const BaseModel::ModelConfig everyTick(1, 1);

TEST(AgentDistribution, IdentityAndRest)
{
    DAGModel m(4, everyTick);
    EXPECT_EQ(m.getModelType(), MODEL_DAG);
    EXPECT_STREQ(m.getModelName(), "DAG");
    EXPECT_EQ(m.GetParameterData(), &m.parameters);

    for (int i = 0; i < 1000; i++)
        runTick(m);
    std::vector<ModelData*> all;
    m.states.getModelData(all);
    m.outputs.getModelData(all);
    for (ModelData* d : all)
        EXPECT_EQ(d->getAsFloat(), 0.0f) << d->getId();
}

TEST(AgentDistribution, IsofluraneUptake)
{
    DAGModel m(4, everyTick);
    m.inputs.PAISO.value = 7.6f;
    const float dt = 0.012f;
    runTick(m);
    // The arterial pool approaches the end-capillary mixture with VAP/FAP.
    EXPECT_FLOAT_EQ(m.states.PAPISOFLURANE_S.value, dt * (0.98f * 7.6f) * 83.3f / 1501);
    EXPECT_EQ(m.states.PFISOFLURANE.value, 0.0f); // it saw the arterial pool before the step
    float pap = m.states.PAPISOFLURANE_S.value;
    runTick(m);
    EXPECT_FLOAT_EQ(m.states.PFISOFLURANE.value, dt * pap * 5 / (16.3615f + 15000 * 63));
    EXPECT_FLOAT_EQ(m.states.PVRISOFLURANE.value, dt * pap * 62.5f / (204.0633f + 7500 * 1.94f));
    EXPECT_EQ(m.states.PAPN2O_S.value, 0.0f);

    // About 18 s: the arterial pool is near its target after a minute and
    // the fat has barely started.
    for (int i = 0; i < 5000; i++)
        runTick(m);
    float target = 0.98f * 7.6f + 0.02f * m.states.PVPISOFLURANE_S.value;
    EXPECT_NEAR(m.states.PAPISOFLURANE_S.value, target, 0.05f * target);
    EXPECT_LT(m.states.PFISOFLURANE.value, 0.01f);
    EXPECT_GT(m.states.PVRISOFLURANE.value, 0.5f);
    EXPECT_GT(m.states.PVPISOFLURANE_S.value, 0.0f);
    m.calculateOutputs();
    EXPECT_EQ(m.outputs.PVPISOFLURANE.value, m.states.PVPISOFLURANE_S.value);
    EXPECT_EQ(m.outputs.PAPISOFLURANE.value, m.states.PAPISOFLURANE_S.value);
}

TEST(AgentDistribution, ShuntAndPEEP)
{
    const struct {
        float sf, peep, clamped, shunt;
    } cases[] = {{0.02f, 30, 25, 0.02f}, {0.3f, 10, 10, 0.2f}, {0.3f, -5, 0, 0.3f}, {0.3f, 30, 25, 0.05f}};
    for (const auto& c : cases) {
        DAGModel m(4, everyTick);
        m.inputs.SF.value = c.sf;
        m.inputs.PEEP.value = c.peep;
        m.inputs.PASEVO.value = 10;
        m.states.PVPSEVOFLURANE_S.value = 2;
        runTick(m);
        EXPECT_EQ(m.inputs.PEEP.value, c.clamped);
        EXPECT_NEAR(m.states.PAPSEVOFLURANE_S.value, 0.012f * (c.shunt * 2 + (1 - c.shunt) * 10) * 83.3f / 1501,
                    1e-7f)
            << c.sf << " " << c.peep;
    }
}

TEST(AgentDistribution, AlveolarSum)
{
    DAGModel m(4, everyTick);
    m.inputs.PAN2O.value = 380;
    m.inputs.PAISO.value = 1;
    m.inputs.PASEVO.value = 2;
    m.inputs.PAENFL.value = 3;
    m.inputs.PAHALO.value = 4;
    m.inputs.PADES.value = 5;
    m.calculateOutputs();
    EXPECT_EQ(m.outputs.PAAATOTAL.value, 395.0f);
}

} // namespace
