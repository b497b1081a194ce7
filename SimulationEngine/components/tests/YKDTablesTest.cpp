// The childbirth components' data tables: counts, telling rows, and that
// every alias names an engine variable.
#include "VESOSimulationEngineDataIdentifier.h"
#include "VESOYKDControl.h"
#include "VESOYKDDeliveryControl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tests look aliases up in the engine's variable tables, so SetUp() builds those first,
// identifiers before basic units; if either fails, the ASSERT keeps the test body from running.
struct YKDTables : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(setupSEVariableIdentifiers(), 0);
        ASSERT_EQ(setupSEVariableBasicUnit(), 0);
    }
    static void expectKnown(const char* const* aliases, int count)
    {
        // EXPECT rather than ASSERT, so one run names all unknown aliases with their index.
        for (int i = 0; i < count; i++)
            EXPECT_NE(getSEVariableBasicUnitByAlias(aliases[i]), nullptr) << i << " " << aliases[i];
    }
};

TEST_F(YKDTables, PassThroughPairsModelValuesWithTheirHardwareTwins)
{
    // ASSERT, because the loops below would run past an array shorter than its count. The extra
    // output, index 104, has no input twin.
    ASSERT_EQ(sizeof YKDControlInputAliases / sizeof *YKDControlInputAliases, 104u);
    ASSERT_EQ(sizeof YKDControlOutputAliases / sizeof *YKDControlOutputAliases, 105u);
    expectKnown(YKDControlInputAliases, VESO_YKDCONTROL_INPUTS);
    expectKnown(YKDControlOutputAliases, VESO_YKDCONTROL_OUTPUTS);
    // Input i feeds output i, so the two tables may only be changed together.
    for (int i = 0; i < VESO_YKDCONTROL_INPUTS; i++) {
        std::string in = YKDControlInputAliases[i], out = YKDControlOutputAliases[i];
        // Two pairs break the naming and are checked by name first. Rows 74 to 89 run from
        // hardware to model, so the prefix is on the input: HW_BATTERY_FETUS feeds BATTERY_FETUS.
        // Elsewhere it is on the output.
        if (in == "SNDVOL_SPEECHVOICE")
            EXPECT_EQ(out, "HW_SNDVOL_THROAT");
        else if (in == "HW_BATTERY_A")
            EXPECT_EQ(out, "BATTERY");
        else if (i >= 74 && i <= 89)
            EXPECT_EQ("HW_" + out, in) << i;
        else
            EXPECT_EQ(out, "HW_" + in) << i;
    }
    EXPECT_STREQ(YKDControlInputAliases[0], "UA_SCRIPT_SOUND");
    EXPECT_STREQ(YKDControlInputAliases[74], "HW_BATTERY_FETUS");
    EXPECT_STREQ(YKDControlInputAliases[89], "HW_PULDETECT_BRACHIAL_R");
    EXPECT_STREQ(YKDControlInputAliases[103], "PATIENT_EYECOLOR");
    EXPECT_STREQ(YKDControlOutputAliases[104], "HW_SNDID_HR_FETAL");
}

TEST_F(YKDTables, DeliveryAliasesMatchThePositionsTheRulesUse)
{
    ASSERT_EQ(sizeof ykddelivery::InputAliases / sizeof *ykddelivery::InputAliases, 49u);
    ASSERT_EQ(sizeof ykddelivery::OutputAliases / sizeof *ykddelivery::OutputAliases, 41u);
    expectKnown(ykddelivery::InputAliases, VESO_YKDDELIVERY_INPUTS);
    expectKnown(ykddelivery::OutputAliases, VESO_YKDDELIVERY_OUTPUTS);
    // The rules index by the enumerators, not by name. An alias inserted in a table without its
    // enumerator would shift the names behind it, which would show in the rows checked here.
    EXPECT_STREQ(ykddelivery::InputAliases[YKD_DIN_PATIENT_TIME], "PATIENT_TIME");
    EXPECT_STREQ(ykddelivery::InputAliases[YKD_DIN_HW_FETAL_STATION], "HW_FETAL_STATION");
    EXPECT_STREQ(ykddelivery::InputAliases[YKD_DIN_NECKT_AVERAGE], "NECKT_AVERAGE");
    EXPECT_STREQ(ykddelivery::InputAliases[YKD_DIN_TIN], "TIN");
    EXPECT_STREQ(ykddelivery::OutputAliases[YKD_DOUT_LB_DESCENT_TIME], "LB_DESCENT_TIME");
    EXPECT_STREQ(ykddelivery::OutputAliases[YKD_DOUT_HW_RELEASE_BABY], "HW_RELEASE_BABY");
    EXPECT_STREQ(ykddelivery::OutputAliases[YKD_DOUT_TRACTION_MANEUVER], "TRACTION_MANEUVER");
    EXPECT_STREQ(ykddelivery::OutputAliases[YKD_DOUT_HW_SNDID_BREATH_HEAD], "HW_SNDID_BREATH_HEAD");
}

TEST_F(YKDTables, RotationSchemes)
{
    // The id doubles as the row number, so a row inserted or moved without renumbering fails here.
    for (int i = 0; i < VESO_YKD_ROTATION_SCHEMES; i++)
        EXPECT_EQ(RotationSchemes[i].id, i);
    EXPECT_EQ(RotationSchemes[0].initial, 225.0f);
    EXPECT_EQ(RotationSchemes[5].internal, 0.0f);
    EXPECT_EQ(RotationSchemes[8].initial, 2.0f);
    EXPECT_EQ(RotationSchemes[8].restitution, 178.0f);
}

} // namespace
