// The myocardial oxygen balance: the index at the defaults, the pressure
// penalty on both sides of the band, smoothing, the drug factor and the
// floor, and the inputs that would make the index non-finite.
#include "ModelTestSupport.h"
#include "mob.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;

namespace {

// The unsmoothed index at the defaults: supply 6.99126 over work 7504.18.
constexpr float DEFAULT_INDEX = 6.612637f;

struct BalanceFixture : ::testing::Test {
    MOBModel model{14, BaseModel::ModelConfig(1, 4)};

    // One run with no smoothing gives the drug factor times the index.
    float unsmoothed()
    {
        model.input.CIIAVG.value = 0;
        model.runModelOutput();
        model.runModelState();
        return model.state.CII_S.value;
    }
};

} // namespace

TEST_F(BalanceFixture, DefaultsStayNearTheirIndex)
{
    EXPECT_EQ(model.getModelType(), MODEL_MOB);
    EXPECT_STREQ(model.getModelName(), "MOB");
    model.runModelOutput();
    model.runModelState();
    EXPECT_EQ(model.output.CII.value, 6.6f);
    EXPECT_NEAR(model.state.CII_S.value, 0.99f * 6.6f + 0.01f * DEFAULT_INDEX, 1e-5f);
    EXPECT_NEAR(unsmoothed(), DEFAULT_INDEX, 1e-4f);
}

TEST_F(BalanceFixture, PressurePenaltyAndDrugs)
{
    struct Case {
        float map, index;
    } cases[] = {{60, 4.30378f}, {150, 1.72151f}, {70, 3194.0f * 6.99126f / (70 * 96.083f) / 0.45f},
                 {140, 3194.0f * 6.99126f / (140 * 96.083f) / 0.45f}};
    for (const Case& c : cases) {
        model.input.MAP.value = c.map;
        EXPECT_NEAR(unsmoothed(), c.index, c.index * 1e-4f) << c.map;
    }
    model.input.MAP.value = 78.101f;

    model.input.LIDOCAINE.value = 0.75f;
    EXPECT_NEAR(unsmoothed(), 2 * DEFAULT_INDEX, 1e-3f);
    model.input.LIDOCAINE.value = 0;

    // A starved heart reads the floor before the drug factor.
    model.input.DCOPP.value = 0;
    model.input.AMIODARONE.value = 5;
    EXPECT_NEAR(unsmoothed(), 0.2f, 1e-6f);

    model.input.CIIAVG.value = 1;
    model.state.CII_S.value = 3;
    model.runModelState();
    EXPECT_EQ(model.state.CII_S.value, 3.0f);
}

TEST_F(BalanceFixture, NonFiniteIndexKeepsThePreviousValue)
{
    struct Case {
        const char* what;
        float sens, hr, map;
    } cases[] = {{"zero sensitivity", 0, 72, 78.101f},
                 {"negative sensitivity", -0.45f, 72, 78.101f},
                 {"zero heart rate", 0.45f, 0, 78.101f},
                 {"missing pressure", 0.45f, 72, NAN}};
    for (const Case& c : cases) {
        MOBModel fresh(14, BaseModel::ModelConfig(1, 4));
        fresh.input.CIISENS.value = c.sens;
        fresh.input.HR.value = c.hr;
        fresh.input.MAP.value = c.map;
        for (int i = 0; i < 3; i++) {
            fresh.runModelOutput();
            fresh.runModelState();
        }
        EXPECT_EQ(fresh.state.CII_S.value, 6.6f) << c.what;
        EXPECT_EQ(fresh.output.CII.value, 6.6f) << c.what;
    }
}
