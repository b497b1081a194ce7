// The fetal myocardial ischaemia model: its variables, the supply-to-demand
// index at rest and with half the myocardial inflow, the beat handshake
// and the switch that stops the heart.
#include "MIModel.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace com_zir::model;
using pelorin_test::registeredIds;
using pelorin_test::runTick;

namespace {

struct Ischaemia {
    MIModel model{20, BaseModel::ModelConfig(1, 1)};

    void beats(int n)
    {
        for (int i = 0; i < n; i++) {
            model.input.HRSYNC_F.value = (model.input.HRSYNC_F.value + 1) % 1024;
            runTick(model);
        }
    }
};

} // namespace

TEST(FetalIschaemiaModel, VariablesAndCatalogue)
{
    MIModel m(20, BaseModel::ModelConfig(1, 1));
    EXPECT_EQ(m.getModelType(), MODEL_MI);
    EXPECT_STREQ(m.getModelName(), "MI");

    EXPECT_EQ(pelorin_test::registeredIds(&m.parameter),
              (std::vector<std::string>{"VLVU_HEMO_F", "LVW_F", "TVW_F", "FCONSO2PVA_F", "COEFFSEN_F", "COEFFBASM_F",
                                        "CIIAVG_F", "P_MI_CII_MIN"}));
    EXPECT_FLOAT_EQ(m.parameter.FCONSO2PVA_F.value, 1.8e-05f);
    EXPECT_FLOAT_EQ(m.parameter.CIIAVG_F.value, 0.996f);
    EXPECT_EQ(pelorin_test::registeredIds(&m.input),
              (std::vector<std::string>{"VLVES_F", "VLVED_F", "MFMYOIN_F", "CLHO2_F", "HR_F", "ELVMAX_F", "HRSYNC_F",
                                        "BABY_DELIVERED", "PATIENT_IN_POSTPARTUM", "DELIVERY_TYPE"}));
    EXPECT_FLOAT_EQ(m.input.CLHO2_F.value, 0.132f);
    EXPECT_EQ(pelorin_test::registeredIds(&m.state), (std::vector<std::string>{"MII", "MI_HRSYNC_S"}));
    EXPECT_FLOAT_EQ(m.state.MII.value, 1.72f);
    EXPECT_EQ(pelorin_test::registeredIds(&m.output), (std::vector<std::string>{"BASECONT_F"}));
    EXPECT_EQ(m.output.BASECONT_F.value, 1.0f);
}

// At the defaults the supply of 5.70 meets a consumption of 3.31 per
// minute, a ratio of 1.72, the default index; half the inflow halves the
// ratio, and over minutes of beats the index follows it down while the
// heart keeps beating.
TEST(FetalIschaemiaModel, SupplyAndDemand)
{
    Ischaemia rest;
    rest.beats(2000);
    EXPECT_NEAR(rest.model.state.MII.value, 1.72f, 2e-3f);
    EXPECT_EQ(rest.model.output.BASECONT_F.value, 1.0f);

    Ischaemia halved;
    halved.model.input.MFMYOIN_F.value = 0.36f;
    halved.beats(1);
    float ratio = (halved.model.state.MII.value - 0.996f * 1.72f) / 0.004f;
    EXPECT_NEAR(ratio, 0.861f, 2e-3f);
    halved.beats(3000);
    EXPECT_NEAR(halved.model.state.MII.value, 0.861f, 2e-3f);
    EXPECT_EQ(halved.model.output.BASECONT_F.value, 1.0f);
}

// The index changes once per new beat value, whatever the step between
// values, the wrap from 1023 to 0 included; not while the value stays, and
// not after delivery, when the beat is not even taken as seen.
TEST(FetalIschaemiaModel, OncePerBeat)
{
    Ischaemia i;
    i.model.input.MFMYOIN_F.value = 0.0f;
    float mii = i.model.state.MII.value;
    for (int t = 0; t < 10; t++)
        runTick(i.model);
    EXPECT_EQ(i.model.state.MII.value, mii);

    i.model.state.MI_HRSYNC_S.value = 1023;
    i.model.input.HRSYNC_F.value = 0;
    runTick(i.model);
    EXPECT_FLOAT_EQ(i.model.state.MII.value, 0.996f * mii);
    EXPECT_EQ(i.model.state.MI_HRSYNC_S.value, 0);

    i.model.input.delivery.deliveryType.value = 4;
    i.model.input.HRSYNC_F.value = 7;
    mii = i.model.state.MII.value;
    runTick(i.model);
    EXPECT_EQ(i.model.state.MII.value, mii);
    EXPECT_EQ(i.model.state.MI_HRSYNC_S.value, 0);
    i.model.input.delivery.deliveryType.value = 3;
    runTick(i.model);
    EXPECT_LT(i.model.state.MII.value, mii);
    EXPECT_EQ(i.model.state.MI_HRSYNC_S.value, 7);
}

// The heart stops when the index falls to its minimum; a stopped heart
// (rate 0) consumes nothing, the ratio counts as 0 and the index keeps
// falling, so the heart does not restart.
TEST(FetalIschaemiaModel, ContractilitySwitch)
{
    Ischaemia i;
    for (auto [index, contracts] : {std::pair{0.1001f, 1.0f}, {0.1f, 0.0f}, {0.05f, 0.0f}}) {
        i.model.state.MII.value = index;
        runTick(i.model);
        EXPECT_EQ(i.model.output.BASECONT_F.value, contracts) << index;
    }

    i.model.state.MII.value = 0.1f;
    i.model.input.HR_F.value = 0.0f;
    i.beats(100);
    EXPECT_LT(i.model.state.MII.value, 0.1f * 0.7f);
    EXPECT_EQ(i.model.output.BASECONT_F.value, 0.0f);
}
