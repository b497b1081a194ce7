// The cardiovascular control: the effect formula at its defaults, the
// pressure range choice, reflex gains that cannot turn negative, the
// clamps, and the heart-period counter.
#include "ModelTestSupport.h"
#include "pdcc.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;
using pelorin_test::registeredIds;

namespace {

struct ControlFixture : ::testing::Test {
    PDCCModel model{6, BaseModel::ModelConfig(1, 4)};

    void run()
    {
        model.runModelOutput();
        model.runModelState();
    }
    float effect(int e) const { return model.output.E[e].value; }
};

} // namespace

TEST_F(ControlFixture, CatalogueAndGroups)
{
    EXPECT_EQ(model.getModelType(), MODEL_PDCC);
    EXPECT_STREQ(model.getModelName(), "PDCC");
    EXPECT_EQ(model.GetStateData(), nullptr);
    std::vector<std::string> parameters = registeredIds(model.GetParameterData());
    ASSERT_EQ(parameters.size(), 39u);
    EXPECT_EQ(parameters[0], "CE_HR0");
    EXPECT_EQ(parameters[5], "D_HR_MAP_0");
    EXPECT_EQ(parameters[19], "D_PART_PAPCO2_0");
    EXPECT_EQ(parameters[20], "CV_MAP0");
    EXPECT_EQ(parameters[38], "CE_PART_MAX");
    std::vector<std::string> inputs = registeredIds(model.GetInputData());
    ASSERT_EQ(inputs.size(), 31u);
    EXPECT_EQ(inputs[3], "FHR");
    EXPECT_EQ(inputs[13], "MAP");
    EXPECT_EQ(inputs[30], "POTENCY_RESP_PART");
    std::vector<std::string> outputs = registeredIds(model.GetOutputData());
    EXPECT_EQ(outputs, (std::vector<std::string>{"THR", "CONT", "SART", "VUV", "PART", "HRCLK"}));
    EXPECT_EQ(model.output.E[PDCCModel::PDCC_SART].value, 13.3f);
}

TEST_F(ControlFixture, DefaultsGiveTheDocumentedEffects)
{
    run();
    EXPECT_NEAR(effect(PDCCModel::PDCC_HR), 98.408f, 1e-3f);
    EXPECT_NEAR(effect(PDCCModel::PDCC_CONT), 14.328f, 1e-3f);
    EXPECT_NEAR(effect(PDCCModel::PDCC_SART), 14.385f, 1e-3f);
    EXPECT_NEAR(effect(PDCCModel::PDCC_VUV), 1800.83f, 1e-2f);
    EXPECT_FLOAT_EQ(effect(PDCCModel::PDCC_PART), 1.47f);
}

TEST_F(ControlFixture, PressureRangeFromInputsOrParameters)
{
    // Without the input range the parameters' 72.15..112.15 around 92.15 apply.
    model.input.PBRMIN.value = 0;
    run();
    EXPECT_NEAR(effect(PDCCModel::PDCC_HR), 72.0f + (78.101f - 92.15f) * -1.9f, 1e-3f);

    // Above the range the error is fixed at the upper end minus the set point.
    model.input.PBRMIN.value = 72;
    model.input.CV[PDCCModel::PDCC_MAP].value = 150;
    run();
    float atTop = effect(PDCCModel::PDCC_HR);
    EXPECT_NEAR(atTop, 72.0f - 20.0f * 1.9f, 1e-4f);
    model.input.CV[PDCCModel::PDCC_MAP].value = 300;
    run();
    EXPECT_EQ(effect(PDCCModel::PDCC_HR), atTop);
}

TEST_F(ControlFixture, GainsAndFactors)
{
    // No baroreflex on the heart rate at potency -1, and none below it either.
    for (float potency : {-1.0f, -3.0f}) {
        model.input.POTENCY_CR[PDCCModel::PDCC_HR].value = potency;
        run();
        EXPECT_FLOAT_EQ(effect(PDCCModel::PDCC_HR), 72.0f) << potency;
    }
    model.input.POTENCY_CR[PDCCModel::PDCC_HR].value = 0;

    // A zero basal factor with no reflex error clamps to the lowest rate.
    model.input.F[PDCCModel::PDCC_HR].value = 0;
    model.input.CV[PDCCModel::PDCC_MAP].value = 92;
    run();
    EXPECT_EQ(effect(PDCCModel::PDCC_HR), 20.0f);

    // The oxygen reflex acts below its set point only; the baseline scales.
    model.input.F[PDCCModel::PDCC_HR].value = 1;
    model.input.CV[PDCCModel::PDCC_PAPO2].value = 60;
    model.input.BASELINE[PDCCModel::PDCC_HR].value = 0.2f;
    run();
    EXPECT_NEAR(effect(PDCCModel::PDCC_HR), 1.2f * 72.0f + (-40.0f * -0.5f), 1e-3f);

    // A NaN input passes through the clamp.
    model.input.FBARGAINCARDIAC.value = NAN;
    run();
    EXPECT_TRUE(std::isnan(effect(PDCCModel::PDCC_HR)));
    EXPECT_FALSE(std::isnan(effect(PDCCModel::PDCC_SART)));
}

TEST_F(ControlFixture, HeartPeriodCounterWraps)
{
    EXPECT_EQ(model.output.HRCLK.value, -1);
    run();
    EXPECT_EQ(model.output.HRCLK.value, 0);
    run();
    EXPECT_EQ(model.output.HRCLK.value, 1);
    model.output.HRCLK.value = 511;
    run();
    EXPECT_EQ(model.output.HRCLK.value, 0);
    model.output.HRCLK.value = 1 << 30; // stored out of range
    run();
    EXPECT_EQ(model.output.HRCLK.value, 0);
}
