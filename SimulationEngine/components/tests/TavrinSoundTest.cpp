// The Tavrin sound rules, stepped as plain functions with the builder's five
// units. Sound ids are checked as bit patterns; random choices by the set
// of values they may take.
#include "VESOTavrinSoundControl.h"

#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// These positions must match the component's own input table one for one. The first nineteen are
// shared signals, and from 19 on each unit owns an id and a volume slot, in the order in which
// SetUp adds the units. INPUTS comes out as 29, the array size.
enum { FESBL, FESBR, FN, BLOCKADE, SBP, MEDICS, LOCONSC, PAINTYPE, PAINLOC, PAINLEVEL, TREATSTAGE, PNEUMOLEVEL,
       UAOBSTLEVEL, INTUBATION, PM, NEEDLESTATEL, NEEDLESTATER, PULDETECT, SNDREADY,
       SNDID_BREATH, SNDVOL_BREATH, SNDID_SPEECH, SNDVOL_SPEECH, SNDID_VOICE, SNDVOL_VOICE, SNDID_SCREAM,
       SNDVOL_SCREAM, SNDID_TRAUMA, SNDVOL_TRAUMA, INPUTS };
// Four shared outputs come first, then an id and volume pair for each unit in the same order as
// the inputs, so OUTPUTS is 14.
enum { ACTIVE_ID, ACTIVE_VOL, ACTIVE_EN, OUT_MEDICS, BREATH_ID, BREATH_VOL, SPEECH_ID, SPEECH_VOL, VOICE_ID,
       VOICE_VOL, SCREAM_ID, SCREAM_VOL, TRAUMA_ID, TRAUMA_VOL, OUTPUTS };

// As an integer pattern this is 0xFFFFFFFF, which read as a float is a NaN and equals nothing. Ids
// are therefore compared as integers. The silent active channel uses another pattern, the float
// -1.0 or 0xBF800000.
const int32_t kNone = -1;

class TavrinSoundTest : public ::testing::Test {
protected:
    tavrinsound_state s = {};
    float in[INPUTS] = {};
    float out[OUTPUTS] = {};
    // A fixed clock that the test moves by hand, so no interval depends on real time.
    struct timeval now = {1000000, 0};

    void SetUp() override
    {
        ASSERT_EQ(initTavrinSoundUnits(&s), 0);
        // The order decides the positions: BREATH takes inputs 19 and 20, SPEECH 21 and 22, and so
        // on. Another order would break both enums.
        for (const char* name : {"BREATH", "SPEECH", "VOICE", "SCREAM", "TRAUMA"})
            ASSERT_GE(addTavrinSoundUnit(&s, name), 0);
        in[SNDREADY] = 1.0f;
        in[SBP] = 120.0f;
        in[FN] = 15.0f;
        in[PAINLOC] = 127.0f;
        in[LOCONSC] = 5.0f; // breathing only, until a test sets a level
        for (int v : {SNDVOL_BREATH, SNDVOL_SPEECH, SNDVOL_VOICE, SNDVOL_SCREAM, SNDVOL_TRAUMA})
            in[v] = 0.7f;
        startTavrinSound(&s, out, &now);
    }
    void TearDown() override { deleteTavrinSoundUnits(&s); }

    // Plays one input change the way the tests need it: store the value, run the step for that
    // position, then let the arbitration fill the active channel. Values put straight into in[]
    // trigger nothing and are seen when a later step reads them. The writeNow flag is dropped
    // here, so a test that needs it calls stepTavrinSound itself.
    int change(int position, float value, bool pulseReport = true)
    {
        in[position] = value;
        bool writeNow = false;
        int rc = stepTavrinSound(&s, in, out, position, value, pulseReport, &writeNow);
        return rc | pickTavrinSoundControlOutput(&s, in, out);
    }
    // Gives the integer pattern held in a float slot; a numeric conversion would destroy ids such
    // as 0x20000005.
    int32_t id(int output) const { return tavrinSoundId(out[output]); }
};

TEST_F(TavrinSoundTest, TablesAndUnitPositions)
{
    EXPECT_STREQ(TavrinSoundControlInputAliases[2], "FN");
    EXPECT_STREQ(TavrinSoundControlInputAliases[18], "HW_SNDREADY");
    EXPECT_STREQ(TavrinSoundControlOutputAliases[3], "MEDICS");
    const struct {
        const char* name;
        int firstInput, firstOutput;
        const char* aliases[4];
    } units[] = {
        {"BREATH", 19, 4, {"SNDID_BREATH", "SNDVOL_BREATH", "HW_SNDID_BREATH", "HW_SNDVOL_BREATH"}},
        {"SPEECH", 21, 6, {"SNDID_SPEECH", "SNDVOL_SPEECHVOICE", "HW_SNDID_SPEECH", "HW_SNDVOL_THROAT"}},
        {"VOICE", 23, 8, {"SNDID_VOICE", "SNDVOL_SPEECHVOICE", "HW_SNDID_VOICE", "HW_SNDVOL_THROAT"}},
        {"TRAUMA", 27, 12, {"SNDID_TRAUMA", "SNDVOL_TRAUMA", "HW_SNDID_TRAUMA", "HW_SNDVOL_TRAUMA"}},
    };
    // SPEECH and VOICE have positions of their own but the same volume aliases, so one stored
    // volume feeds both units and both write the same throat volume.
    for (const auto& u : units) {
        tavrinsound_unit* found = findTavrinSoundUnit(&s, u.name);
        ASSERT_NE(found, nullptr) << u.name;
        EXPECT_EQ(found->firstInput, u.firstInput);
        EXPECT_EQ(found->firstOutput, u.firstOutput);
        char aliases[4][64];
        tavrinSoundUnitAliases(u.name, aliases);
        for (int i = 0; i < 4; i++)
            EXPECT_STREQ(aliases[i], u.aliases[i]);
    }
}

TEST_F(TavrinSoundTest, BreathingFollowsTheSignalsAndTheAirway)
{
    const struct {
        float left, right, uaobst, pm, ready, blockade;
        int32_t id;
    } cases[] = {
        {0.3f, -0.1f, 0, 0, 1, 0, 1},
        {-0.0001f, -0.0001f, 0, 0, 1, 0, 3},
        {0, 0, 0, 0, 1, 0, kNone},
        {0.3f, 0, 0.5f, 0, 1, 0, 2},     // obstructed, "PM" never seen
        {0.3f, 0, 1.0f, 0, 1, 0, kNone}, // obstruction 0.8
        {0.3f, 0, 0.5f, 0.5f, 1, 0, kNone},
        {0.3f, 0, 0, 0, 0, 0, kNone},
        {0.3f, 0, 0, 0, 1, 100, kNone},
    };
    for (const auto& c : cases) {
        in[BLOCKADE] = c.blockade;
        in[SNDREADY] = c.ready;
        in[PM] = c.pm;
        // The obstruction has to be stepped before the breathing signals, because the breathing
        // choice depends on the state it leaves behind.
        change(UAOBSTLEVEL, c.uaobst);
        // The left side is stored without a step, so the change of the right side below makes its
        // choice with both values of the row in place.
        in[FESBL] = c.left;
        change(FESBR, c.right);
        EXPECT_EQ(id(BREATH_ID), c.id) << c.left << " " << c.right << " obst " << c.uaobst << " pm " << c.pm;
    }
    // Obstructed without "PM": the breathing noise stays on the channel
    // even at a level that would let the voice through.
    change(UAOBSTLEVEL, 0.5f);
    // An input of 0.5 less the offset of 0.2 leaves an obstruction of 0.3. The expected value is
    // computed in float as well, so an exact comparison holds.
    EXPECT_EQ(s.obstruction, 0.5f - 0.2f);
    EXPECT_EQ(s.pmState, 0);
    change(SNDID_SPEECH, 5.0f);
    change(LOCONSC, 3.0f);
    EXPECT_EQ(id(ACTIVE_ID), id(BREATH_ID));
}

TEST_F(TavrinSoundTest, BlockadeSilencesEveryUnit)
{
    // Pain of 0.5 is enough for a scream when there is no blockade, so silence below is not just a
    // lack of cause. The blockade is set before the requests because each change runs its unit at
    // once.
    in[PAINLEVEL] = 0.5f;
    in[PNEUMOLEVEL] = 0.5f;
    in[FESBL] = 0.3f;
    change(BLOCKADE, 100.0f);
    change(FESBL, 0.3f);
    change(SNDID_SCREAM, 1.0f);
    change(SNDID_TRAUMA, 1.0f);
    change(SNDID_SPEECH, 5.0f);
    change(SNDID_VOICE, 6.0f);
    for (int o : {BREATH_ID, SCREAM_ID, TRAUMA_ID, SPEECH_ID, VOICE_ID})
        EXPECT_EQ(id(o), kNone) << o;
}

TEST_F(TavrinSoundTest, TraumaSpeechIdsCarryTheirFields)
{
    in[PAINLEVEL] = 0.5f;
    in[PAINTYPE] = 1.0f;
    in[PAINLOC] = 2.0f;
    in[SBP] = 90.0f;
    in[FN] = 30.0f;
    in[MEDICS] = 1.0f;
    change(TREATSTAGE, 0.5f); // stage 1
    change(SNDID_TRAUMA, 1.0f);
    // The value written to SNDID_TRAUMA does not show up in the id; the write makes the unit
    // choose, and the id is built from the patient's state.
    EXPECT_EQ((uint32_t)id(TRAUMA_ID), 0x81111200u);

    in[PAINTYPE] = 3.0f;
    in[SBP] = 70.0f;
    in[FN] = 40.0f;
    change(SNDID_TRAUMA, 2.0f);
    // Against the id above, the top hex digit goes from 8 to 9 and the next two from 1 to 2, while
    // the pain type went from 1 to 3, SBP from 90 to 70 and FN from 30 to 40.
    EXPECT_EQ((uint32_t)id(TRAUMA_ID), 0x92211200u);

    // Pain and pneumothorax with caregivers: the needle done picks the
    // pneumothorax speech.
    change(TREATSTAGE, 0.0f);
    // Stored before the needle change, since the needle step looks at the pneumothorax level.
    // MEDICS is still 1 from above.
    in[PNEUMOLEVEL] = 0.7f;
    change(NEEDLESTATEL, 1.0f);
    change(SNDID_TRAUMA, 3.0f);
    EXPECT_EQ((uint32_t)id(TRAUMA_ID), 0xA2211400u);

    // A half-way value counts as not ready, so a request made afterwards yields no id.
    change(SNDREADY, 0.5f);
    change(SNDID_TRAUMA, 4.0f);
    EXPECT_EQ(id(TRAUMA_ID), kNone) << "not ready";
}

TEST_F(TavrinSoundTest, ReliefOfAPneumothoraxIsAnnouncedAtOnce)
{
    in[PNEUMOLEVEL] = 0.5f;
    // needleState goes to 1 for a needle placed while a pneumothorax exists, to 2 once relief has
    // been announced, and back to 0 when the level rises again.
    change(NEEDLESTATEL, 1.0f);
    EXPECT_EQ(s.needleState, 1);
    // Cleared without a step, so that the single PNEUMOLEVEL step below is what notices the
    // relief.
    in[NEEDLESTATEL] = 0.0f;
    in[PNEUMOLEVEL] = 0.0f;
    // A marker volume: finding 0.6 on the active channel shows it was copied from the trauma unit.
    out[TRAUMA_VOL] = 0.6f;
    bool writeNow = false;
    // Stepped directly, because change() would run the arbitration too, and at level 5 that picks
    // breathing and would overwrite the announcement.
    EXPECT_EQ(stepTavrinSound(&s, in, out, PNEUMOLEVEL, 0.0f, true, &writeNow), 0);
    EXPECT_TRUE(writeNow) << "the channel is written before the arbitration";
    EXPECT_EQ((uint32_t)id(TRAUMA_ID), 0xA0010400u);
    EXPECT_EQ((uint32_t)id(ACTIVE_ID), 0xA0010400u);
    EXPECT_EQ(out[ACTIVE_VOL], 0.6f);
    EXPECT_EQ(out[ACTIVE_EN], 1.0f);
    EXPECT_EQ(s.needleState, 2);
    change(PNEUMOLEVEL, 0.0f);
    EXPECT_EQ(s.needleState, 2) << "announced once";
    // Any small level above zero is enough to arm the announcement for the next relief.
    change(PNEUMOLEVEL, 0.01f);
    EXPECT_EQ(s.needleState, 0);
}

TEST_F(TavrinSoundTest, SoundReadyDroppingResetsAllButTheVoice)
{
    change(SNDID_VOICE, 6.0f);
    change(SNDID_SPEECH, 5.0f);
    in[FESBL] = 0.3f;
    change(FESBL, 0.3f);
    EXPECT_EQ((uint32_t)id(SPEECH_ID), 0x20000005u);
    EXPECT_EQ((uint32_t)id(VOICE_ID), 0x20000006u);
    EXPECT_EQ(id(BREATH_ID), 1);
    change(SNDREADY, 0.0f);
    for (int o : {BREATH_ID, SCREAM_ID, TRAUMA_ID, SPEECH_ID})
        EXPECT_EQ(id(o), kNone) << o;
    EXPECT_EQ((uint32_t)id(VOICE_ID), 0x20000006u);
}

TEST_F(TavrinSoundTest, ArbitrationByLevelOfConsciousness)
{
    in[FESBL] = 0.3f;
    change(FESBL, 0.3f);
    // The volume is stored first, because the unit takes it over when the speech id is stepped.
    in[SNDVOL_SPEECH] = 0.4f;
    change(SNDID_SPEECH, 5.0f);

    change(LOCONSC, 3.0f);
    EXPECT_EQ((uint32_t)id(ACTIVE_ID), 0x20000005u);
    EXPECT_EQ(out[ACTIVE_VOL], 0.4f);
    EXPECT_EQ(out[ACTIVE_EN], 1.0f);

    // Level 4 gives the float -1.0 instead of kNone and also clears the enable output.
    change(LOCONSC, 4.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(out[ACTIVE_ID]), 0xBF800000u);
    EXPECT_EQ(out[ACTIVE_EN], 0.0f);

    change(LOCONSC, 7.0f);
    EXPECT_EQ(id(ACTIVE_ID), 1) << "breathing";
    EXPECT_EQ(out[ACTIVE_VOL], 0.7f) << "the breathing volume, not the speech volume";

    // Levels 0 to 2: a scream when one is chosen, at the speech volume.
    in[PAINLEVEL] = 0.5f;
    change(SNDID_SCREAM, 1.0f);
    change(LOCONSC, 1.0f);
    // Two screams are possible here, since the choice is random.
    int32_t active = id(ACTIVE_ID);
    EXPECT_TRUE(active == 0x10000001 || active == 0x10000002) << std::hex << active;
    EXPECT_EQ(out[SCREAM_VOL], 0.4f);
    // Intubated: no voice gets through, breathing stays.
    change(INTUBATION, 1.0f);
    EXPECT_EQ(id(ACTIVE_ID), id(BREATH_ID));
}

TEST_F(TavrinSoundTest, ScreamsByStageAndLocation)
{
    // With a treatment stage the location decides: exactly 2 gives scream 3, while 127 and 2.5
    // give scream 1. Without a stage, pain is needed, and the id is then drawn from two.
    const struct {
        float stage, location, painLevel;
        std::vector<int32_t> ids;
    } cases[] = {
        {0.5f, 127, 0, {0x10000001}},
        {0.5f, 2, 0, {0x10000003}},
        {0.5f, 2.5f, 0, {0x10000001}},
        {0, 2, 0, {kNone}},
        {0, 2, 0.5f, {0x10000001, 0x10000002}},
    };
    for (const auto& c : cases) {
        in[PAINLOC] = c.location;
        in[PAINLEVEL] = c.painLevel;
        change(TREATSTAGE, c.stage);
        // Repeated because the choice is random. The loop proves that no other id appears, not
        // that both allowed ids do.
        for (int i = 0; i < 20; i++) {
            processScreamingSoundUnit(&s, in, out);
            EXPECT_NE(std::find(c.ids.begin(), c.ids.end(), id(SCREAM_ID)), c.ids.end())
                << "stage " << c.stage << " location " << c.location << std::hex << " id " << id(SCREAM_ID);
        }
    }
}

TEST_F(TavrinSoundTest, MedicsLatchRaisesOncePerActivity)
{
    change(MEDICS, 0.0f);
    EXPECT_EQ(out[OUT_MEDICS], 0.0f);
    // MEDICS itself is still 0 here, so the 1 on the output comes from the latch and not from the
    // input.
    change(TREATSTAGE, 0.5f);
    EXPECT_EQ(out[OUT_MEDICS], 1.0f) << "raised on the first arbitration of the activity";
    in[MEDICS] = 0.0f; // a client clears it while the activity goes on
    change(SNDID_SPEECH, 1.0f);
    EXPECT_EQ(out[OUT_MEDICS], 0.0f) << "then it follows the input";
    // Ending the activity clears the latch, which lets the next activity raise MEDICS again.
    change(TREATSTAGE, 0.0f);
    EXPECT_EQ(s.medicsLatch, 0.0f);
    // A pulse check counts only while its report is on.
    change(PULDETECT, 1.0f, false);
    EXPECT_EQ(out[OUT_MEDICS], 0.0f);
    change(PULDETECT, 1.0f, true);
    EXPECT_EQ(out[OUT_MEDICS], 1.0f);
}

TEST_F(TavrinSoundTest, ThreadStartsSilentAndRechoosesEveryFiveToFifteenSeconds)
{
    // After a start the channel is silent but enabled, unlike level 4, which disables it.
    EXPECT_EQ(std::bit_cast<uint32_t>(out[ACTIVE_ID]), 0xBF800000u);
    EXPECT_EQ(out[ACTIVE_VOL], 0.0f);
    EXPECT_EQ(out[ACTIVE_EN], 1.0f);
    in[PAINLEVEL] = 0.5f;
    // The clock has not moved since SetUp, so this first choice does not wait for an interval.
    cycleTavrinSound(&s, in, out, &now, nextFloat);
    EXPECT_NE(id(SCREAM_ID), kNone) << "both run on the first cycle";
    EXPECT_NE(id(TRAUMA_ID), kNone);
    for (int i = 0; i < 20; i++) {
        float interval = s.screamInterval;
        EXPECT_GE(interval, 5000.0f);
        EXPECT_LE(interval, 15000.0f);
        EXPECT_GE(s.traumaInterval, 5000.0f);
        EXPECT_LE(s.traumaInterval, 15000.0f);
        // Intervals are in milliseconds, so 16 seconds exceeds the longest, 15000, and both units
        // are due on each pass.
        now.tv_sec += 16;
        cycleTavrinSound(&s, in, out, &now, nextFloat);
    }
}

} // namespace
