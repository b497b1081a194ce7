// The Brevian passive component: its alias tables, its rules with their
// edge cases, the copy rule and what it leaves to other writers.
#include "ComponentHarness.h"

#include "ModelExternalApi.h"
#include "VESOBrevianPassiveControl.h"

#include <cstring>
#include <vector>

namespace {

// An alias's index is its identity here: input and output rows pair up by position, so the sampled
// rows catch an entry inserted, dropped or swapped ahead of them.
TEST(BrevianPassiveAliases, TablesHoldTheirRowsInOrder)
{
    // The input table is two longer than the output table, so positions 0 to 152 have a partner on
    // both sides, while 153 and 154, the two mutes, exist as inputs only.
    EXPECT_EQ(std::size(BrevianPassiveControlInputAliases), 155u);
    EXPECT_EQ(std::size(BrevianPassiveControlOutputAliases), 153u);
    struct Row {
        int position;
        const char* input;
        const char* output;
    } rows[] = {{0, "PATIENTGENDER", "HW_PATIENTGENDER"}, {6, "SNIBPPM", "HW_SBP"},
                {11, "HW_PULDETECT_CAROTID", "PULDETECT_CAROTID"}, {52, "PULEN_FEMORAL", "HW_PULEN_FEMORAL"},
                {116, "VIPLR", "HW_CWDISTENTR"}, {127, "HW_CCDEPTH", "CCDEPTH_M"},
                {147, "HW_PACING", "PACING"}, {150, "UNCONSCIOUS", "HW_DELIVERY_MODE"},
                {151, "HW_FEATURE_EYES", "PCC"}, {152, "ETCO2", "HW_CO2EN"}};
    for (const Row& row : rows) {
        EXPECT_STREQ(BrevianPassiveControlInputAliases[row.position], row.input) << row.position;
        EXPECT_STREQ(BrevianPassiveControlOutputAliases[row.position], row.output) << row.position;
    }
    EXPECT_STREQ(BrevianPassiveControlInputAliases[153], "HEART_SOUND_MUTE");
    EXPECT_STREQ(BrevianPassiveControlInputAliases[154], "THROAT_SOUND_MUTE");
}

// Kept at namespace scope because the receiver lambda captures nothing and still has to reach it;
// SetUp empties it so that no test sees another's pulses.
std::vector<float> sPaced;

class BrevianPassive : public ComponentHarness {
protected:
    void SetUp() override
    {
        ComponentHarness::SetUp();
        sPaced.clear();
        // Installed before the component is built, so a pulse sent during the build or the first
        // cycle would be recorded too.
        com_zir::model::ModelExternalApi::setPaceReceiver([](float current) { sPaced.push_back(current); });
        // A fatal failure here leaves SetUp at once and gtest skips the test body, but TearDown
        // still runs.
        ASSERT_NE(build(createBrevianPassiveControlComponent), nullptr);
        cycle();
    }
    void TearDown() override
    {
        // The receiver is set through a static call and does not belong to the fixture, so it is
        // taken out here rather than left active for later tests.
        com_zir::model::ModelExternalApi::setPaceReceiver(nullptr);
        ComponentHarness::TearDown();
    }
};

struct Input {
    const char* alias;
    float value;
};
struct Output {
    const char* alias;
    float value;
};
// One scenario in two steps, which lets a case test a change of value and not just a value:
// waking, for example, needs a cycle with UNCONSCIOUS at 1 before the one with 0.
struct RuleCase {
    const char* what;
    std::vector<Input> before; // written and cycled first
    std::vector<Input> inputs; // then written together, one cycle
    // Only the outputs listed are compared.
    std::vector<Output> outputs;
};

TEST_F(BrevianPassive, RulesAndTheirEdges)
{
    // Thresholds are tested from both sides: 0.4 against 0.5 for UNCONSCIOUS, 14.9 against 15 for
    // ETCO2, 500 against 500.1 for the VIPL inputs. Depth scales by 40, so 1.5 gives a PCC of 60
    // and 0.5 gives 20. In the last case a copy by position would put 1 in HW_DELIVERY_MODE
    // instead of the expected 6.
    const RuleCase cases[] = {
        {"speech passes while conscious", {}, {{"SNDID_SPEECH", 3}}, {{"HW_SNDID_SPEECH", 3}}},
        {"0.4 is not unconscious", {{"EYE_PANNING", 2}}, {{"UNCONSCIOUS", 0.4f}, {"SNDID_SPEECH", 4}},
         {{"HW_SNDID_SPEECH", 4}, {"HW_EYE_PANNING", 2}}},
        {"0.5 is unconscious", {{"SNDID_SPEECH", 4}, {"EYE_PANNING", 2}, {"EYEBML", 1}}, {{"UNCONSCIOUS", 0.5f}},
         {{"HW_SNDID_SPEECH", 0}, {"HW_EYE_PANNING", 0}, {"HW_EYEBML", 0}}},
        {"unconscious stills new eye values", {{"UNCONSCIOUS", 1}}, {{"EYE_PANNING", 5}, {"EYEBMR", 2}},
         {{"HW_EYE_PANNING", 0}, {"HW_EYEBMR", 0}}},
        {"waking takes the current values", {{"UNCONSCIOUS", 1}, {"EYE_PANNING", 5}, {"EYEBML", 1}, {"EYEBMR", 2}, {"SNDID_SPEECH", 6}},
         {{"UNCONSCIOUS", 0}},
         {{"HW_EYE_PANNING", 5}, {"HW_EYEBML", 1}, {"HW_EYEBMR", 2}, {"HW_SNDID_SPEECH", 6}}},
        {"waking in convulsions keeps speech silent", {{"UNCONSCIOUS", 1}, {"CONVULSIONS", 1}, {"SNDID_SPEECH", 6}},
         {{"UNCONSCIOUS", 0}}, {{"HW_SNDID_SPEECH", 0}, {"HW_CONVULSIONS", 1}}},
        {"heart and stridor mutes", {{"SNDVOL_HEART", 40}, {"SNDVOL_STRIDOR", 30}},
         {{"HEART_SOUND_MUTE", 1}}, {{"HW_SNDVOL_HEART", 0}, {"HW_SNDVOL_STRIDOR", 30}}},
        {"stridor mute lifted", {{"SNDVOL_STRIDOR", 30}, {"THROAT_SOUND_MUTE", 1}}, {{"THROAT_SOUND_MUTE", 0}},
         {{"HW_SNDVOL_STRIDOR", 30}}},
        {"compression depth", {}, {{"HW_CCDEPTH", 1.5f}}, {{"PCC", 60}, {"CCDEPTH_M", 1.5f}}},
        {"ETCO2 15 enables", {}, {{"ETCO2", 15}}, {{"HW_CO2EN", 1}}},
        {"ETCO2 14.9 disables", {{"ETCO2", 15}}, {{"ETCO2", 14.9f}}, {{"HW_CO2EN", 0}}},
        {"VIPLL 500 is no distension", {}, {{"VIPLL", 500}, {"VIPLR", 500.1f}},
         {{"HW_CWDISTENTL", 0}, {"HW_CWDISTENTR", 1}}},
        {"values with no rule are copied", {}, {{"SNIBPPM", 118}, {"HW_PULDETECT_CAROTID", 1}, {"PULEN_FEMORAL", 1}},
         {{"HW_SBP", 118}, {"PULDETECT_CAROTID", 1}, {"HW_PULEN_FEMORAL", 1}}},
        // Left to their own rule or to the pulse component: never copied.
        {"the eye feature does not reach PCC", {{"HW_CCDEPTH", 0.5f}}, {{"HW_FEATURE_EYES", 1}}, {{"PCC", 20}}},
        {"pulse enables of the pulse sites are not copied", {},
         {{"PULEN_RADIAL_L", 1}, {"PULEN_CAROTID", 1}, {"PULEN_FEMORAL_R", 1}, {"SNDID_SPEECH", 0}},
         {{"HW_PULEN_RADIAL_L", 0}, {"HW_PULEN_CAROTID", 0}, {"HW_PULEN_FEMORAL_R", 0}}},
        {"rule-only inputs are not copied", {}, {{"UNCONSCIOUS", 1}, {"ETCO2", 20}},
         {{"HW_DELIVERY_MODE", 6}}},
    };
    // All cases run in order on the same component, so what one leaves behind is the next one's
    // starting state.
    for (const RuleCase& rule : cases) {
        SCOPED_TRACE(rule.what);
        for (const Input& in : rule.before)
            write(in.alias, in.value);
        cycle();
        for (const Input& in : rule.inputs)
            write(in.alias, in.value);
        cycle();
        // These checks are non-fatal, so a failing case still reaches the reset below.
        for (const Output& out : rule.outputs)
            EXPECT_FLOAT_EQ(read(out.alias), out.value) << out.alias;
        // Back to a resting patient for the next case.
        for (const char* alias : {"UNCONSCIOUS", "CONVULSIONS", "SNDID_SPEECH", "EYE_PANNING", "EYEBML", "EYEBMR",
                                  "HEART_SOUND_MUTE", "THROAT_SOUND_MUTE", "SNDVOL_HEART", "SNDVOL_STRIDOR",
                                  "HW_CCDEPTH", "ETCO2", "VIPLL", "VIPLR", "HW_FEATURE_EYES", "PULEN_RADIAL_L",
                                  "PULEN_CAROTID", "PULEN_FEMORAL_R"})
            write(alias, 0.0f);
        // Without this cycle the next case could overwrite the zeros before the component had seen
        // them. An input used by a new case belongs in the list above if its leftover value could
        // affect later cases.
        cycle();
    }
}

// Copying and pulsing are checked apart: 25, 0 and -3 all reach PACING, but only 25 reaches the
// receiver.
TEST_F(BrevianPassive, PacingPulsesOnlyForAPositiveCurrentAndIsCopied)
{
    write("HW_PACING", 25.0f);
    cycle();
    EXPECT_EQ(read("PACING"), 25.0f);
    write("HW_PACING", 0.0f);
    cycle();
    EXPECT_EQ(read("PACING"), 0.0f);
    write("HW_PACING", -3.0f);
    cycle();
    EXPECT_EQ(read("PACING"), -3.0f);
    // Comparing the whole list also rules out repeated pulses and any sent during SetUp.
    EXPECT_EQ(sPaced, std::vector<float>{25.0f});
}

} // namespace
