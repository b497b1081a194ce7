// The Tavrin eye rules, stepped on a clock the test moves by hand. Random
// draws come from the runtime's nextFloat and are checked by their ranges.
#include "VESOTavrinEyeControl.h"

#include "VESOMisc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Drives the eye rules through three entry points: start sets up the state from the inputs, notify
// handles one changed input at once, and cycle does the timed work on blinking, gaze and pain
// episodes. The fixture owns the state, the value arrays and a clock that moves only through
// advance(), so long phases pass without waiting. Some results are written by the notification and
// others only by the next cycle, which is why several tests call cycle() before they read an
// output. Drawn values are checked by range.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Positions in the output array. The right eye repeats the left one five places on, so LIDR is
// LIDL + 5; position 9 has no name because no test reads it by one.
enum { LIDL = 0, HPOSL = 1, VPOSL = 2, WIDTHL = 3, REDL = 4, LIDR = 5, HPOSR = 6, VPOSR = 7, WIDTHR = 8,
       LOCONSC = 10, BRIGHT = 11 };

class TavrinEyeTest : public ::testing::Test {
protected:
    tavrineye_state s = {};
    float in[VESO_TAVRIN_EYE_INPUTS] = {};
    float out[VESO_TAVRIN_EYE_OUTPUTS] = {};
    struct timeval now = {1000000, 0};
    bool overridden[2] = {false, false};

    void SetUp() override
    {
        in[3] = in[7] = -1.0f; // no forced blink
        in[2] = in[6] = 2.0f;  // automatic blinking
        in[8] = 98.0f;         // SAO2
        in[9] = 90.0f;         // MAP
        in[12] = VESO_TAVRIN_NO_PAIN;
        // The inputs have to be filled in before this call, since start reads them.
        startTavrinEye(&s, in, &now, nextFloat);
    }
    void change(int position, float value)
    {
        // The array is updated first because the notification receives both the array and the new
        // value, and the two must agree.
        in[position] = value;
        notifyTavrinEye(&s, in, out, position, value, &now);
    }
    void advance(int ms)
    {
        // Microseconds are carried into seconds so that tv_usec stays below 1000000: 950000 plus
        // 100 ms becomes one more second and 50000.
        long us = now.tv_usec + 1000L * ms;
        now.tv_sec += us / 1000000;
        now.tv_usec = us % 1000000;
    }
    void cycle() { cycleTavrinEye(&s, in, out, overridden, &now, nextFloat); }
    void setLevel(float map, float sao2)
    {
        // The saturation goes in without a notification of its own; the one for the pressure works
        // out the level from both.
        in[8] = sao2;
        change(9, map);
    }
};

TEST_F(TavrinEyeTest, TablesHoldTheirRows)
{
    EXPECT_STREQ(TavrinEyeControlInputAliases[3], "EYESBSPD");
    // Positions 3 and 7 name the same variable, so one forced blink speed reaches the places of
    // both eyes.
    EXPECT_STREQ(TavrinEyeControlInputAliases[7], "EYESBSPD");
    EXPECT_STREQ(TavrinEyeControlInputAliases[14], "EYESBRIGHT");
    EXPECT_STREQ(TavrinEyeControlOutputAliases[5], "HW_EYELIDPOSR");
    EXPECT_STREQ(TavrinEyeControlOutputAliases[10], "LOCONSC");
    EXPECT_STREQ(TavrinEyeControlOutputAliases[11], "HW_EYESBRIGHT");
    EXPECT_EQ(se_tavrineye_blink_paras[1][3], 20000.0f);
    EXPECT_EQ(se_tavrineye_blink_paras[1][7], 0.75f);
    EXPECT_EQ(se_tavrineye_blink_paras[2][0], 4000.0f);
    EXPECT_EQ(se_tavrineye_forceblink_paras[1][1], 15000.0f);
    EXPECT_EQ(se_tavrineye_forceblink_paras[2][1], 5000.0f);
}

TEST_F(TavrinEyeTest, LevelIsTheLargerOfThePressureAndSaturationBands)
{
    // Each row gives the worse of two bands: for 85 and 55 the pressure alone means level 0 and
    // the saturation level 2, so 2 wins. Lower limits belong to the better band, as 80 gives 0 and
    // 79.9 gives 1, and a NaN pressure counts as the worst level.
    const struct {
        float map, sao2;
        int level;
    } cases[] = {
        {85, 55, 2}, {65, 95, 2}, {47, 100, 4}, {100, 23.9f, 4}, {80, 80, 0}, {79.9f, 80, 1},
        {60, 60, 2}, {48, 50, 3}, {90, 24, 3}, {kNaN, 100, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levelOfConsciousness(c.map, c.sao2), c.level) << c.map << " " << c.sao2;
        setLevel(c.map, c.sao2);
        EXPECT_EQ(out[LOCONSC], (float)c.level);
    }
}

TEST_F(TavrinEyeTest, BlinkParametersComeFromTheLevelRowAndTheForcedRow)
{
    const struct {
        float map, speed;
        // Levels 3 and 4 have no row of their own and use row 0. A speed is cut to a whole row
        // number, so 0.5 picks row 0 and 2.9 row 2. NaN and infinity must be sorted out before
        // that conversion, which is undefined for them in C++.
        int levelRow, forcedRow; // -1: none
    } cases[] = {
        {90, -1, 0, -1}, {75, -1, 1, -1}, {65, -1, 2, -1}, {50, -1, 0, -1}, {40, -1, 0, -1},
        {90, 1, 0, 1}, {65, 2, 2, 2}, {90, 0.5f, 0, 0}, {90, 2.9f, 0, 2},
        // A speed that is no row loads no forced row.
        {90, 3, 0, -1}, {75, -2, 1, -1}, {90, 1e9f, 0, -1}, {90, kNaN, 0, -1}, {90, kInf, 0, -1},
        {90, -kInf, 0, -1},
    };
    for (const auto& c : cases) {
        in[3] = in[7] = c.speed;
        setLevel(c.map, 98);
        // Loaded explicitly, so the result doesn't depend on whether the level changed since the
        // previous row.
        loadTavrinEyeBlinkParameters(&s, in);
        float expected[VESO_TAVRIN_EYE_PARAMETERS];
        std::memcpy(expected, se_tavrineye_blink_paras[c.levelRow], sizeof(expected));
        if (c.forcedRow != -1)
            std::memcpy(expected, se_tavrineye_forceblink_paras[c.forcedRow], 6 * sizeof(float));
        for (int p = 0; p < VESO_TAVRIN_EYE_PARAMETERS; p++)
            EXPECT_EQ(s.parameters[p], expected[p]) << "map " << c.map << " speed " << c.speed << " p" << p;
    }
}

TEST_F(TavrinEyeTest, ForcedRowOneGivesItsPhaseLengthsAndStaysAfterSpeedReturnsToNone)
{
    change(7, 1.0f);
    EXPECT_EQ(s.parameters[1], 15000.0f);
    change(7, -1.0f);
    EXPECT_EQ(s.parameters[1], 15000.0f) << "kept until the next load by level";

    // Phases: the open phase lasts 4 to 15 s, the closed one 300 to 400 ms.
    for (int phase = 0; phase < 8; phase++) {
        float before = s.blinkPhase;
        int waited = 0;
        // The longest phase is 15 s, so the 20 s limit lets a stuck phase fail the checks below
        // instead of looping for ever.
        while (s.blinkPhase == before && waited < 20000) {
            advance(100);
            waited += 100;
            cycle();
        }
        // An open phase has just ended, so phaseDuration now holds the drawn length of the closed
        // phase that follows.
        if (before == 1.0f) {
            EXPECT_EQ(s.blinkPhase, 0.0f);
            EXPECT_GE(s.phaseDuration, 300.0f);
            EXPECT_LE(s.phaseDuration, 400.0f);
            EXPECT_EQ(out[LIDL], 0.0f);
        } else {
            EXPECT_EQ(s.blinkPhase, 1.0f);
            EXPECT_GE(s.phaseDuration, 4000.0f);
            EXPECT_LE(s.phaseDuration, 15000.0f);
        }
    }
    // Pressure 75 means level 1. Its load replaces the forced values, and with the speed back at
    // -1 nothing forces them again.
    setLevel(75, 98);
    EXPECT_EQ(s.parameters[1], 1500.0f);
}

TEST_F(TavrinEyeTest, OpenLidsFollowLevelAnxietyBlockadeAndOverride)
{
    const struct {
        float map, anxiety, blockade;
        bool override;
        // At level 0 an anxiety of 0.6 opens the lid to 6, while at level 1 it gives only 4 and
        // 0.8 is needed for 6. A blockade above 30 closes the lids. With the override set, blink
        // mode 1 gives 4 despite the blockade and mode 0 gives 0, while mode 2 follows the usual
        // rule.
        float blinkMode, lid;
    } cases[] = {
        {90, 0.6f, 0, false, 2, 6}, {90, 0.4f, 0, false, 2, 4},
        {75, 0.6f, 0, false, 2, 4}, {75, 0.8f, 0, false, 2, 6}, {75, 0.4f, 0, false, 2, 2},
        {65, 0.9f, 0, false, 2, 0}, {50, 0.9f, 0, false, 2, 0},
        {90, 0.6f, 31, false, 2, 0}, {90, 0.6f, 30, false, 2, 6},
        {90, 0.6f, 31, true, 1, 4}, {90, 0.6f, 0, true, 0, 0}, {90, 0.4f, 0, true, 2, 4},
    };
    for (const auto& c : cases) {
        setLevel(c.map, 98);
        in[11] = c.anxiety;
        in[10] = c.blockade;
        in[2] = in[6] = c.blinkMode;
        overridden[0] = overridden[1] = c.override;
        // The clock stands still in this test, so no blink can begin between the rows and hide the
        // lid value.
        ASSERT_EQ(s.blinkPhase, 1.0f);
        cycle();
        EXPECT_EQ(out[LIDL], c.lid) << "map " << c.map << " anxiety " << c.anxiety << " blockade " << c.blockade;
        EXPECT_EQ(out[LIDR], c.lid);
    }
}

TEST_F(TavrinEyeTest, PainEpisodeTurnsTheEyesForItsLengthAndIgnoresChanges)
{
    setLevel(65, 98); // level 2: lids closed without pain
    cycle();
    EXPECT_EQ(out[LIDL], 0.0f);
    change(12, 1.0f);
    for (int ms = 0; ms < 10000; ms += 100) {
        cycle();
        ASSERT_EQ(out[HPOSL], 0.0f) << ms;
        ASSERT_EQ(out[VPOSR], 0.0f) << ms;
        // Level 2 alone would keep the lids at 0; the episode opens them to 4.
        ASSERT_EQ(out[LIDL], 4.0f) << ms;
        if (ms == 5000)
            change(12, 3.0f);
        advance(100);
        // Held in the open phase: this is about gaze and lids.
        s.blinkPhase = 1.0f;
        s.blinkTimer = now;
    }
    EXPECT_EQ(s.painLocation, 1.0f) << "a change during the episode is ignored";
    // The clock now stands at 10 s, and this cycle ends the episode. The lids are read after one
    // more cycle, once the level rule applies again.
    cycle();
    EXPECT_EQ(s.painLocation, VESO_TAVRIN_NO_PAIN);
    cycle();
    EXPECT_EQ(out[LIDL], 0.0f);
}

TEST_F(TavrinEyeTest, TreatmentStageStartsAnEpisodeOnlyOnARiseToTheMiddleBand)
{
    in[12] = 2.0f; // an injury is known, but no episode runs
    // The stage jumps from 0 straight to 2, past the middle band, so no episode starts.
    change(13, 0.9f);
    EXPECT_EQ(s.painLocation, VESO_TAVRIN_NO_PAIN);
    EXPECT_EQ(s.treatmentStage, 2);
    change(13, 0.1f);
    EXPECT_EQ(s.treatmentStage, 0);
    // A rise from stage 0 to 1 starts the episode at the location already stored in input 12.
    change(13, 0.5f);
    EXPECT_EQ(s.painLocation, 2.0f);
    EXPECT_EQ(s.treatmentStage, 1);
    cycle();
    EXPECT_EQ(out[HPOSL], 3.0f);
    // At levels 3 and 4 an episode has no length.
    setLevel(50, 98);
    // The episode at location 2 is still running and would make the next change be ignored, so it
    // is cleared by hand.
    s.painLocation = VESO_TAVRIN_NO_PAIN;
    change(12, 0.0f);
    // The clock hasn't moved since the change, yet this cycle already ends the episode, because
    // its length is zero.
    cycle();
    EXPECT_EQ(s.painLocation, VESO_TAVRIN_NO_PAIN);
}

TEST_F(TavrinEyeTest, PupilsBrightnessAndRedness)
{
    // Brightness is held between 0 and 16.
    change(14, 20.0f);
    EXPECT_EQ(out[BRIGHT], 16.0f);
    change(14, -3.0f);
    EXPECT_EQ(out[BRIGHT], 0.0f);

    in[0] = 2.0f;
    change(1, 4.0f); // automatic and small: reactive, width left to the thread
    EXPECT_EQ(s.reactivePupil[0], 1);
    // The thread's work gives width 1 and redness at level 0, then width 2 and no redness once the
    // level is 2.
    cycle();
    EXPECT_EQ(out[WIDTHL], 1.0f);
    EXPECT_EQ(out[REDL], 1.0f);
    setLevel(65, 98);
    cycle();
    EXPECT_EQ(out[WIDTHL], 2.0f);
    EXPECT_EQ(out[REDL], 0.0f);
    change(1, 6.0f);
    EXPECT_EQ(s.reactivePupil[0], 0);
    // No cycle has run since the change to 6, and the pupil is no longer reactive, so the
    // notification sets the width itself.
    EXPECT_EQ(out[WIDTHL], 2.0f);
    // With mode 0 the right pupil isn't automatic, so a size of 4 gives width 1 at once instead of
    // making the pupil reactive.
    in[4] = 0.0f;
    change(5, 4.0f);
    EXPECT_EQ(out[WIDTHR], 1.0f);
    change(5, 3.0f);
    EXPECT_EQ(out[WIDTHR], 0.0f);

    // Blink mode 0 closes that eye's lid at once.
    out[LIDR] = 6.0f;
    change(6, 0.0f);
    EXPECT_EQ(out[LIDR], 0.0f);
}

TEST_F(TavrinEyeTest, GazeWandersWithinItsRanges)
{
    bool sawH[4] = {}, sawV[3] = {};
    for (int i = 0; i < 400; i++) {
        // The longest gaze interval is 3000 ms, so this step is enough for a new gaze to fall due
        // on each cycle.
        advance(3000);
        cycle();
        ASSERT_GE(s.gazeInterval, 1000.0f);
        ASSERT_LE(s.gazeInterval, 3000.0f);
        int h = (int)out[HPOSL], v = (int)out[VPOSL];
        // Being fatal, this check also guards the array indices used below.
        ASSERT_TRUE(h >= 0 && h <= 3 && v >= 0 && v <= 2) << h << " " << v;
        ASSERT_EQ(out[HPOSR], out[HPOSL]);
        ASSERT_EQ(out[VPOSR], out[VPOSL]);
        sawH[h] = sawV[v] = true;
    }
    // Horizontal position 0 is allowed but not demanded. With 400 rounds, missing one of the other
    // values by chance is very unlikely.
    EXPECT_TRUE(sawH[1] && sawH[2] && sawH[3] && sawV[0] && sawV[1] && sawV[2]);
}

} // namespace
