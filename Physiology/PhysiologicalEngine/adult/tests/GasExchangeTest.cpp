// The pulmonary gas exchange model driven directly: defaults and the
// first step, the input guards, the uptake and the dead space and
// alveolar balances, the modes and their switch.
#include "GasTestSupport.h"
#include "ModelTestSupport.h"
#include "pge.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;
using pelorin_test::runTick;

namespace {

const BaseModel::ModelConfig everyTick(1, 1);

TEST(GasExchange, IdentityAndFirstStep)
{
    PGEModel m(15, everyTick);
    EXPECT_EQ(m.getModelType(), MODEL_PGE);
    EXPECT_STREQ(m.getModelName(), "PGE");
    EXPECT_EQ(m.GetParameterData(), &m.parameters);
    EXPECT_EQ(m.GetStateData(), &m.states);
    EXPECT_FLOAT_EQ(m.outputs.PAO2.value, 110.62f);
    EXPECT_FLOAT_EQ(m.outputs.PACO2.value, 39.85f);
    EXPECT_FLOAT_EQ(m.outputs.PAN2.value, 569.0f);
    EXPECT_TRUE(std::isnan(m.inputs.ETCO2.value));

    m.runModelOutput();
    EXPECT_FLOAT_EQ(m.outputs.PAO2.value, 106.113f);
    EXPECT_FLOAT_EQ(m.outputs.PACO2.value, 42.281f);
    EXPECT_FLOAT_EQ(m.outputs.PAN2.value, 607.81335f);
    EXPECT_FLOAT_EQ(m.outputs.PEXPO2.value, 110.725f);
    EXPECT_FLOAT_EQ(m.outputs.PEXPDESF.value, 0.0f);
    // The blood takes up oxygen and gives off carbon dioxide.
    EXPECT_GT(m.outputs.EXCHGLUNGL.value, 0.0f);
    EXPECT_NEAR(m.outputs.EXCHGLUNGL.value, m.outputs.EXCHGLUNGR.value, 1e-5f);
    EXPECT_EQ(m.outputs.RRPM.value, 0.0f);
}

TEST(GasExchange, InputGuards)
{
    const struct {
        float peep, clamped;
    } peeps[] = {{-3, 0}, {40, 25}, {NAN, 0}, {5, 5}};
    for (const auto& c : peeps) {
        PGEModel m(15, everyTick);
        m.inputs.PEEP.value = c.peep;
        m.runModelOutput();
        EXPECT_EQ(m.inputs.PEEP.value, c.clamped) << c.peep;
    }

    // An unusable inspired fraction, NaN included, falls back to the
    // default, and the lungs stay finite.
    const struct {
        float fio2, used;
    } fractions[] = {{150, 21}, {-1, 21}, {NAN, 21}, {INFINITY, 21}, {40, 40}};
    for (const auto& c : fractions) {
        PGEModel m(15, everyTick);
        m.inputs.FIO2.value = c.fio2;
        m.inputs.FAL.value = m.inputs.FAR.value = 200;
        for (int i = 0; i < 10; i++)
            runTick(m);
        EXPECT_EQ(m.inputs.FIO2.value, c.used) << c.fio2;
        EXPECT_FLOAT_EQ(m.inputs.PINO2.value, 760 * c.used / 100) << c.fio2;
        EXPECT_TRUE(std::isfinite(m.states.PAO2L.value)) << c.fio2;
        EXPECT_TRUE(std::isfinite(m.states.PDO2.value)) << c.fio2;
        EXPECT_TRUE(std::isfinite(m.states.PAN2R.value)) << c.fio2;
    }
}

// The uptake scales with the perfused share of the blood flow.
TEST(GasExchange, ShuntAndPEEP)
{
    auto exchange = [](float sf, float peep) {
        PGEModel m(15, everyTick);
        m.inputs.SF.value = sf;
        m.inputs.PEEP.value = peep;
        m.runModelOutput();
        return m.outputs.EXCHGLUNGL.value;
    };
    float base = exchange(0.02f, 0);
    EXPECT_EQ(exchange(0.02f, 5), base);
    EXPECT_NEAR(exchange(0.3f, 10), base * 0.8f / 0.98f, 1e-4f * base);
    EXPECT_NEAR(exchange(0.5f, 0), base * 0.5f / 0.98f, 1e-4f * base);
}

// One step of the left alveolar CO2 without flow: the uptake alone moves it.
float alveolarCO2Step(float fetco2)
{
    PGEModel m(15, everyTick);
    m.inputs.FETCO2.value = fetco2;
    float before = m.states.PACO2L.value;
    runTick(m);
    return m.states.PACO2L.value - before;
}

TEST(GasExchange, EndTidalFactorDividesCO2Exchange)
{
    float plain = alveolarCO2Step(1);
    EXPECT_GT(plain, 0.0f); // the blood gives CO2 off into the alveoli
    EXPECT_FLOAT_EQ(alveolarCO2Step(0.5f), 2 * plain);
    EXPECT_FLOAT_EQ(alveolarCO2Step(0), plain);
    EXPECT_FLOAT_EQ(alveolarCO2Step(-2), plain);
}

TEST(GasExchange, DeadSpaceAndAlveolarBalances)
{
    PGEModel still(15, everyTick);
    runTick(still);
    // No flow: the dead space keeps its gas, the alveoli exchange with the
    // blood, and nitrogen fills what the other gases leave.
    EXPECT_EQ(still.states.PDCO2.value, 38.718f);
    EXPECT_EQ(still.states.PDO2.value, 110.725f);
    EXPECT_LT(still.states.PAO2L.value, 106.113f);
    EXPECT_GT(still.states.PACO2L.value, 42.281f);
    EXPECT_FLOAT_EQ(still.states.PAN2L.value, 760 - 47 - still.states.PAO2L.value - still.states.PACO2L.value);
    EXPECT_EQ(still.states.PAN2L.value, still.states.PAN2R.value);
    EXPECT_EQ(still.states.PDN2.value, 606.7719f);

    // Gas from the left lung through the dead space into the right one.
    PGEModel cross(15, everyTick);
    cross.inputs.FAL.value = -100;
    cross.inputs.FAR.value = 100;
    runTick(cross);
    const float dt = 0.012f;
    EXPECT_FLOAT_EQ(cross.states.PDCO2.value, 38.718f + dt * (100 * 42.281f - 100 * 38.718f) / 170);
    EXPECT_FLOAT_EQ(cross.states.PACO2L.value, still.states.PACO2L.value);
    EXPECT_NEAR(cross.states.PACO2R.value - still.states.PACO2R.value, dt * (38.718f - 42.281f) * 100 / 1150, 1e-5f);

    PGEModel full(15, everyTick);
    full.states.PAO2L.value = full.states.PAO2R.value = 700;
    runTick(full);
    EXPECT_EQ(full.states.PAN2L.value, 1.0f);
    EXPECT_EQ(full.states.PAN2R.value, 1.0f);
}

TEST(GasExchange, NitrousOxideUptake)
{
    PGEModel plain(15, everyTick), n2o(15, everyTick);
    n2o.inputs.FIN2O.value = 50;
    for (PGEModel* m : {&plain, &n2o}) {
        m->inputs.FAL.value = m->inputs.FAR.value = 250;
        for (int i = 0; i < 100; i++)
            runTick(*m);
    }
    EXPECT_EQ(n2o.inputs.PINN2O.value, 380.0f);
    EXPECT_GT(n2o.states.PAN2OL.value, 20.0f);
    EXPECT_GT(n2o.states.PDN2O.value, n2o.states.PAN2OL.value);
    // N2O displaces nitrogen and is taken up on top of the oxygen.
    EXPECT_LT(n2o.states.PAN2L.value, plain.states.PAN2L.value);
    EXPECT_GT(n2o.outputs.EXCHGLUNGL.value, plain.outputs.EXCHGLUNGL.value + 0.5f);
}

TEST(GasExchange, OtherModesFreezeTheLungs)
{
    for (float mode : {1.0f, 2.0f}) {
        PGEModel m(15, everyTick);
        m.inputs.PGETYPE.value = mode;
        m.inputs.FAL.value = m.inputs.FAR.value = 200;
        m.inputs.FIO2.value = 50;
        for (int i = 0; i < 20; i++)
            runTick(m);
        EXPECT_EQ(m.states.PAO2L.value, 106.113f) << mode;
        EXPECT_EQ(m.states.PDCO2.value, 38.718f) << mode;
        EXPECT_EQ(m.outputs.PEXPCO2.value, 38.718f) << mode;
        if (mode == 2) {
            // The mathematical outputs still run.
            EXPECT_FLOAT_EQ(m.inputs.PINO2.value, 380.0f);
            EXPECT_FLOAT_EQ(m.outputs.PAO2.value, 106.113f);
        } else {
            EXPECT_EQ(m.inputs.PINO2.value, 159.0f);
            EXPECT_EQ(m.outputs.EXCHGLUNGL.value, 0.417f);
            EXPECT_EQ(m.outputs.ETCO2.value, 0.0f);
        }
    }
}

TEST(GasExchange, SwitchSeedsBothWays)
{
    PGEModel m(15, everyTick);
    m.inputs.FIN2O.value = 50;
    m.inputs.FAL.value = m.inputs.FAR.value = 150;
    for (int i = 0; i < 30; i++)
        runTick(m);
    m.runModelOutput();
    float o2 = m.outputs.PAO2.value, n2o = m.outputs.PAN2O.value;
    EXPECT_EQ(m.switchPGEModel(1), 0);
    EXPECT_EQ(m.inputs.PAO2_H.value, o2);
    EXPECT_EQ(m.inputs.PAN2O_H.value, n2o);
    EXPECT_EQ(m.switchPGEModel(0), 0);
    EXPECT_EQ(m.states.PAO2L.value, o2);
    EXPECT_EQ(m.states.PAO2R.value, o2);
    EXPECT_EQ(m.states.PAN2OR.value, n2o);
    EXPECT_EQ(m.switchPGEModel(7), 0);
    EXPECT_EQ(m.switchPGEModel(-1), 0);
}

} // namespace
