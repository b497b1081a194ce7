// The sound component's aliases and computation, stepped on plain value
// arrays laid out as the plugin lays them out with the Dorvane set's
// twelve units.
#include "VESOSoundControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs the sound rules as plain functions on arrays that hold two lung volumes first and then an
// id and a volume for each unit. The tests feed inputs through change(), which stores the value,
// asks soundControlRecompute what to do and copies the value across when the answer is to pass it.
// For the other answer the function has filled the outputs itself. Inputs stay in place between
// calls, which is how a silenced sound can return later.
const char* const dorvaneUnits[] = {"HEART", "STRIDOR", "BOWELLU", "BOWELLL", "BOWELRU", "BOWELRL",
                                    "BREATHLU", "BREATHLL", "BREATHRU", "BREATHRL", "SPEECH", "VOICE"};
constexpr int unitCount = 12;

class SoundControl : public ::testing::Test {
protected:
    soundctrl_unit units[unitCount] = {};
    // Two lung positions and two for each of twelve units, 26 in all.
    float in[2 + 2 * unitCount] = {};
    float out[2 + 2 * unitCount] = {};

    void SetUp() override
    {
        for (int u = 0; u < unitCount; u++) {
            units[u].index = u;
            strcpy(units[u].name, dorvaneUnits[u]);
            // BREATHLU has index 6 and so starts at 14. Inputs and outputs share their offsets,
            // which lets change() use one position for both arrays.
            units[u].firstInput = units[u].firstOutput = 2 + 2 * u;
        }
    }
    static int at(const char* unit) // the unit's first position
    {
        for (int u = 0; u < unitCount; u++)
            if (!strcmp(dorvaneUnits[u], unit))
                return 2 + 2 * u;
        return -1;
    }
    // An input changes, as the notification would see it, and what the
    // notification writes lands in the outputs.
    int change(int position, float value)
    {
        in[position] = value;
        int action = soundControlRecompute(units, unitCount, in, out, position, value);
        // After SOUNDCTRL_WRITE_ALL a copy here would undo the silencing, since it would put the
        // held-back id into the output.
        if (action == SOUNDCTRL_PASS)
            out[position] = value;
        return action;
    }
};

} // namespace

TEST(SoundControlAliases, ByUnit)
{
    const struct { const char* name; const char* in[2]; const char* out[2]; } cases[] = {
        {"BREATHLU", {"SNDID_BREATHLU", "SNDVOL_BREATHLU"}, {"HW_SNDID_BREATHLU", "HW_SNDVOL_BREATHLU"}},
        {"SPEECH", {"SNDID_SPEECH", "SNDVOL_SPEECHVOICE"}, {"HW_SNDID_SPEECH", "HW_SNDVOL_SPEECHVOICE"}},
        {"VOICE", {"SNDID_VOICE", "SNDVOL_SPEECHVOICE"}, {"HW_SNDID_VOICE", "HW_SNDVOL_SPEECHVOICE"}},
    };
    for (auto& c : cases) {
        char in[2][VESO_SOUNDCTRL_ALIAS], out[2][VESO_SOUNDCTRL_ALIAS];
        ASSERT_EQ(soundControlUnitAliases(c.name, in, out), 0);
        for (int i = 0; i < 2; i++) {
            EXPECT_STREQ(in[i], c.in[i]);
            EXPECT_STREQ(out[i], c.out[i]);
        }
    }
    char in[2][VESO_SOUNDCTRL_ALIAS], out[2][VESO_SOUNDCTRL_ALIAS];
    EXPECT_EQ(soundControlUnitAliases(nullptr, in, out), -1);
    // A name of exactly this length is already too long.
    EXPECT_EQ(soundControlUnitAliases(std::string(VESO_SOUNDCTRL_UNIT_NAME, 'X').c_str(), in, out), -1);
}

TEST_F(SoundControl, ACollapsedLungSilencesItsSideOnly)
{
    const char* left[] = {"BREATHLU", "BREATHLL"};
    const char* right[] = {"BREATHRU", "BREATHRL"};
    for (auto* u : {"BREATHLU", "BREATHLL", "BREATHRU", "BREATHRL"}) {
        change(at(u) + SOUNDUNIT_ID, 7);
        change(at(u) + SOUNDUNIT_VOLUME, 40);
    }
    // A lung change rewrites the outputs even when, as here, the volume stays below the limit.
    EXPECT_EQ(change(SOUNDCTRL_VIPLL, 100), SOUNDCTRL_WRITE_ALL);
    EXPECT_EQ(change(SOUNDCTRL_VIPLL, 600), SOUNDCTRL_WRITE_ALL);
    EXPECT_EQ(out[SOUNDCTRL_VIPLL], 600);
    for (auto* u : left) {
        EXPECT_EQ(out[at(u) + SOUNDUNIT_ID], 0) << u;
        // Silencing works through the id alone; the volume is left as it was.
        EXPECT_EQ(out[at(u) + SOUNDUNIT_VOLUME], 40) << u;
    }
    for (auto* u : right)
        EXPECT_EQ(out[at(u) + SOUNDUNIT_ID], 7) << u;

    // A new id while silenced is held back, and comes back with the lung.
    EXPECT_EQ(change(at("BREATHLL") + SOUNDUNIT_ID, 9), SOUNDCTRL_WRITE_ALL);
    EXPECT_EQ(out[at("BREATHLL") + SOUNDUNIT_ID], 0);
    EXPECT_EQ(change(at("BREATHRU") + SOUNDUNIT_ID, 8), SOUNDCTRL_PASS) << "the right side still passes";
    change(at("BREATHLU") + SOUNDUNIT_VOLUME, 30);
    EXPECT_EQ(change(SOUNDCTRL_VIPLL, 500), SOUNDCTRL_WRITE_ALL) << "exactly 500 does not silence";
    EXPECT_EQ(out[at("BREATHLU") + SOUNDUNIT_ID], 7);
    EXPECT_EQ(out[at("BREATHLU") + SOUNDUNIT_VOLUME], 30);
    EXPECT_EQ(out[at("BREATHLL") + SOUNDUNIT_ID], 9);

    change(SOUNDCTRL_VIPLR, 501);
    for (auto* u : right)
        EXPECT_EQ(out[at(u) + SOUNDUNIT_ID], 0) << u;
    // The left volume is still 500, so the right lung's rewrite has to leave the left ids playing.
    EXPECT_EQ(out[at("BREATHLU") + SOUNDUNIT_ID], 7);
}

TEST_F(SoundControl, OtherUnitsPassWhateverTheLungs)
{
    // With both lungs over the limit, an id that still passes shows that its unit belongs to
    // neither side.
    change(SOUNDCTRL_VIPLL, 900);
    change(SOUNDCTRL_VIPLR, 900);
    for (auto* u : {"HEART", "STRIDOR", "BOWELLU", "BOWELRL", "SPEECH", "VOICE"}) {
        EXPECT_EQ(change(at(u) + SOUNDUNIT_ID, 3), SOUNDCTRL_PASS) << u;
        EXPECT_EQ(out[at(u) + SOUNDUNIT_ID], 3) << u;
    }
    EXPECT_EQ(change(at("SPEECH") + SOUNDUNIT_VOLUME, 55), SOUNDCTRL_PASS);
    EXPECT_EQ(change(at("VOICE") + SOUNDUNIT_VOLUME, 55), SOUNDCTRL_PASS);
}

TEST_F(SoundControl, RefusedPositions)
{
    EXPECT_EQ(soundControlRecompute(units, unitCount, in, out, -1, 1), -1);
    // The last valid position is 25, so 26 is the first one past the end.
    EXPECT_EQ(soundControlRecompute(units, unitCount, in, out, 2 + 2 * unitCount, 1), -1);
}
