// The Orlena components' alias tables against the engine's variables, and
// the active component's worker cycle stepped on plain input values.
#include "VESOOrlenaControl.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <gtest/gtest.h>

#include <string>

// Pins the alias tables by size, by chosen rows and by a naming rule, then looks the aliases up in
// the engine's variable table, which has to be set up first. The second half drives the active
// component's worker functions without a thread: start on an input array, then step, with advance
// called in between to carry patient time forward. The state struct keeps the hold-off between
// calls, and each step returns the sound to play.
TEST(OrlenaAliases, TablesArePinnedAndKnownToTheEngine)
{
    ASSERT_EQ(setupSEVariableIdentifiers(), 0);
    ASSERT_EQ(setupSEVariableBasicUnit(), 0);
    EXPECT_EQ(sizeof(OrlenaPassiveControlInputAliases) / sizeof(char*), 99u);
    EXPECT_EQ(sizeof(OrlenaPassiveControlOutputAliases) / sizeof(char*), 100u);
    const struct { int position; const char* in; const char* out; } rows[] = {
        {0, "MSEIZURES", "HW_MSEIZURES"},
        {5, "SNDVOL_SPEECHVOICE", "HW_SNDVOL_THROAT"},
        {71, "HW_POWERSTATE", "POWERSTATE"},
        {72, "HW_BATTERY_A", "BATTERY"},
        {73, "HW_BATTERY_B", "BATTERY_B"},
        {98, "PATIENT_EYECOLOR", "HW_PATIENT_EYECOLOR"},
    };
    for (auto& r : rows) {
        EXPECT_STREQ(OrlenaPassiveControlInputAliases[r.position], r.in);
        EXPECT_STREQ(OrlenaPassiveControlOutputAliases[r.position], r.out);
    }
    // The output table is one entry longer than the input table, so this last output has no input
    // at its position and is pinned on its own.
    EXPECT_STREQ(OrlenaPassiveControlOutputAliases[99], "HW_DELIVERY_MODE");
    // Apart from the two named exceptions, each output is its input's twin.
    for (int i = 0; i < ORLENA_PASSIVE_INPUTS; i++) {
        std::string in = OrlenaPassiveControlInputAliases[i];
        // The prefix is toggled, so one rule covers both copy directions: MSEIZURES gives
        // HW_MSEIZURES, and HW_POWERSTATE gives POWERSTATE.
        std::string twin = in.rfind("HW_", 0) == 0 ? in.substr(3) : "HW_" + in;
        // Row 5 changes SPEECHVOICE to THROAT and row 72 drops the _A from BATTERY_A; the rows
        // above pin both.
        if (i != 5 && i != 72) {
            EXPECT_EQ(OrlenaPassiveControlOutputAliases[i], twin) << i;
        }
    }

    for (auto* alias : OrlenaPassiveControlInputAliases)
        EXPECT_NE(getSEVariableBasicUnitByAlias(alias), nullptr) << alias;
    for (auto* alias : OrlenaPassiveControlOutputAliases)
        EXPECT_NE(getSEVariableBasicUnitByAlias(alias), nullptr) << alias;
    for (auto* alias : OrlenaActiveControlInputAliases)
        EXPECT_NE(getSEVariableBasicUnitByAlias(alias), nullptr) << alias;
    EXPECT_NE(getSEVariableBasicUnitByAlias("HW_SNDID_BREATH_HEAD"), nullptr);
}

namespace {
// A breathing, free patient with head-breathing sound 4.
struct orlena_inputs {
    // Filled by position, so the order has to match the ORLENA_ACTIVE_ indices; positions not
    // listed are zero.
    float v[ORLENA_ACTIVE_INPUTS] = {0, 4, 0, 2.0f, 0, 0, 1.0f};
};
} // namespace

TEST(OrlenaActive, SoundNeedsABreathingFreePatient)
{
    const struct { int input; float value; float sound; } cases[] = {
        {ORLENA_ACTIVE_VTN, 2.0f, 4},
        {ORLENA_ACTIVE_VTN, 1.0f, 0}, // exactly 1.0 is too little
        {ORLENA_ACTIVE_TIN, 0.0f, 0},
        {ORLENA_ACTIVE_INTUBATION, 1.0f, 0},
        {ORLENA_ACTIVE_MSEIZURES, 1.0f, 0},
        {ORLENA_ACTIVE_PM, 2.9f, 4},
        {ORLENA_ACTIVE_PM, 3.0f, 0},
    };
    for (auto& c : cases) {
        orlena_inputs in;
        in.v[c.input] = c.value;
        // A fresh state for each row, so that a hold-off begun by one PM case can't mute the next.
        orlena_active_state s;
        orlenaActiveStart(&s, in.v);
        EXPECT_EQ(orlenaActiveStep(&s, in.v), c.sound) << c.input << " " << c.value;
    }
}

TEST(OrlenaActive, HoldOffRunsInPatientTime)
{
    orlena_inputs in;
    in.v[ORLENA_ACTIVE_PATIENT_TIME] = 1000;
    in.v[ORLENA_ACTIVE_PM] = 3;
    orlena_active_state s;
    orlenaActiveStart(&s, in.v);
    EXPECT_EQ(orlenaActiveStep(&s, in.v), 0);

    // One cycle: the patient time moves to t, then the worker steps.
    auto cycle = [&](float t) {
        in.v[ORLENA_ACTIVE_PATIENT_TIME] = t;
        orlenaActiveAdvance(&s, in.v);
        return orlenaActiveStep(&s, in.v);
    };
    in.v[ORLENA_ACTIVE_PM] = 0;
    EXPECT_EQ(cycle(1000), 0);
    EXPECT_EQ(cycle(6000), 0);
    // Counting cycles instead of patient time would end the hold-off here.
    for (int i = 0; i < 100; i++) // paused: the patient time stands still
        EXPECT_EQ(cycle(6000), 0);
    EXPECT_EQ(cycle(10000), 0);
    // PM was last high at 1000, so 10000 is only 9 s later and silent, while 11000 is exactly 10 s
    // and plays.
    EXPECT_EQ(cycle(11000), 4) << "10 s of patient time after PM dropped";
    in.v[ORLENA_ACTIVE_PM] = 5;
    EXPECT_EQ(cycle(11010), 0) << "PM again restarts the hold-off";
}
