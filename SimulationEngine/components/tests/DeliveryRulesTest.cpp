// The delivery component's per-cycle rules stepped cycle by cycle on plain
// value arrays, with a sink that records the events and a clock the test sets.
#include "VESOYKDDeliveryControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace {

using Event = std::tuple<int, int, int>;

struct DeliveryRules : ::testing::Test {
    delivery_control_state s = {};
    float in[VESO_YKDDELIVERY_INPUTS] = {};
    float out[VESO_YKDDELIVERY_OUTPUTS] = {};
    std::vector<Event> events;
    time_t clock = 1000;
    // The callbacks are plain function pointers, so the fixture passes itself as the last member
    // and gets it back as their first argument. The two null members are callbacks these tests do
    // without.
    ykd_delivery_sink sink = {&DeliveryRules::record, &DeliveryRules::tell, nullptr, nullptr, this};

    static int record(void* c, int command, int a, int b)
    {
        static_cast<DeliveryRules*>(c)->events.emplace_back(command, a, b);
        return 0;
    }
    // Reports the test's own clock in whole seconds. It is separate from patient time: cycle()
    // does not move it, so a rule timed by this clock advances when a test changes the member.
    static void tell(void* c, timeval* tv) { *tv = {static_cast<DeliveryRules*>(c)->clock, 0}; }

    // These values lie on the unmuted side of the limits that the speech test crosses one by one.
    // Left at zero, they would silence the mother in tests that expect speech.
    void SetUp() override
    {
        // A conscious, breathing, unmuted mother; a vertex labour.
        in[YKD_DIN_VTN] = 5;
        in[YKD_DIN_TIN] = 1;
        in[YKD_DIN_SAO2] = 98;
        in[YKD_DIN_MAP] = 90;
        s.config.presentation = VESO_YKD_VERTEX;
    }
    // One 100 ms cycle of patient time.
    void cycle()
    {
        // Patient time has to move before the step, because a step that sees the same time again
        // counts as paused.
        in[YKD_DIN_PATIENT_TIME] += 100.0f;
        ASSERT_EQ(copyDirectInputToOutput(&s, in, out, &sink), 0);
    }
    // Hands over the recorded events and leaves the list empty, so a later call shows what
    // happened since this one.
    std::vector<Event> taken()
    {
        std::vector<Event> e;
        e.swap(events);
        return e;
    }
};

// The mode depends on both the type and the postpartum flag: type 0 gives 1 in labour and 5 after
// birth. Types 6 and -1 lie outside the known ones and give 0. All cases run on the same state, so
// the mode must follow a change of type at once.
TEST_F(DeliveryRules, DeliveryModeByType)
{
    struct Case {
        int type;
        float postpartum, mode;
    } cases[] = {{0, 0, 1}, {0, 1, 5}, {1, 0, 2}, {3, 1, 4}, {5, 0, 6}, {6, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        s.config.deliveryType = c.type;
        in[YKD_DIN_PATIENT_IN_POSTPARTUM] = c.postpartum;
        cycle();
        EXPECT_EQ(out[YKD_DOUT_HW_DELIVERY_MODE], c.mode) << c.type << " " << c.postpartum;
    }
}

TEST_F(DeliveryRules, PausedStepClearsTheLiveOutputsAndSkipsTheRest)
{
    in[YKD_DIN_IUP_F] = 50;
    cycle();
    ASSERT_EQ(out[YKD_DOUT_HW_CONTRACTION], 1.0f);
    // Set by hand, because this scenario does not raise them itself. Without this, the zeros
    // expected below would hold even if the paused step left the outputs alone.
    out[YKD_DOUT_HW_UBLM] = out[YKD_DOUT_HW_SHOULDERDYSTOCIA] = 1.0f;
    // A change that arrives during the pause must not be lost or marked as seen. The first running
    // cycle reports it with the new position 2 and the previous one 0.
    in[YKD_DIN_PATIENT_POSITION] = 2;
    ASSERT_EQ(copyDirectInputToOutput(&s, in, out, &sink), 0); // same patient time
    EXPECT_TRUE(s.paused);
    EXPECT_EQ(out[YKD_DOUT_HW_CONTRACTION], 0.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_UBLM], 0.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_SHOULDERDYSTOCIA], 0.0f);
    EXPECT_TRUE(taken().empty()) << "the position change waits for a running cycle";
    cycle();
    EXPECT_EQ(taken(), (std::vector<Event>{{0x12, 2, 0}}));
}

TEST_F(DeliveryRules, ContractionWindowRemainingTimeAndRestart)
{
    // A contraction from minute 1 to minute 2; margin 0.15 min.
    in[YKD_DIN_CSTART_F] = 1;
    in[YKD_DIN_CEND_F] = 2;
    in[YKD_DIN_CAMPL_F] = 50;
    in[YKD_DIN_IUP_F] = 40;
    // This time is in seconds while the start and end above are in minutes. The margin of 0.15 min
    // is 9 s, so the contraction counts from 69 s: 60 is too early and 70 is inside.
    in[YKD_DIN_TLASP_F] = 60;
    cycle();
    EXPECT_FALSE(s.inContraction) << "inside the start margin";
    // The hardware contraction output already follows the pressure here, while speech waits for
    // the window with its margin.
    EXPECT_EQ(out[YKD_DOUT_HW_CONTRACTION], 1.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_UA_SPEECH], 0.0f);
    in[YKD_DIN_TLASP_F] = 70;
    cycle();
    EXPECT_TRUE(s.inContraction);
    // The margin is taken off the end as well: minute 2 is 120 s, less the 70 s elapsed and the 9
    // s margin, which leaves 41 s.
    EXPECT_NEAR(s.contractionRemaining, 120 - 70 - 9, 1e-4);
    EXPECT_EQ(out[YKD_DOUT_HW_UA_SPEECH], 1.0f);
    // The 0.1 s step matches the 100 ms that cycle() adds to patient time, so the remaining time
    // falls from 41 to 40.9 by either measure.
    in[YKD_DIN_TLASP_F] = 70.1f;
    cycle();
    EXPECT_NEAR(s.contractionRemaining, 40.9, 1e-4);
    // A moved end discards the running countdown and computes it afresh: 180 - 70.1 - 9 = 100.9 s,
    // not a continuation from 40.9.
    in[YKD_DIN_CEND_F] = 3; // the labour model moved the end: restart
    cycle();
    EXPECT_NEAR(s.contractionRemaining, 180 - 70.1 - 9, 1e-3);
    // A weak amplitude ends the contraction although the time is still inside the window, and the
    // remaining time drops to zero with it.
    in[YKD_DIN_CAMPL_F] = 5;
    cycle();
    EXPECT_FALSE(s.inContraction);
    EXPECT_EQ(s.contractionRemaining, 0.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_UA_SPEECH], 0.0f);
}

TEST_F(DeliveryRules, SpeechIsMutedByTheMothersState)
{
    in[YKD_DIN_CSTART_F] = 0;
    in[YKD_DIN_CEND_F] = 10;
    in[YKD_DIN_CAMPL_F] = 50;
    in[YKD_DIN_IUP_F] = 40;
    // At 100 s the mother is well inside a window that runs from 0 to 10 minutes, so a silent
    // cycle below comes from the muting input and not from the contraction ending.
    in[YKD_DIN_TLASP_F] = 100;
    // A value other than zero, so that a breath sound passed through can be told from a muted one.
    in[YKD_DIN_SNDID_BREATH_HEAD] = 7;
    struct Case {
        int input;
        float value;
        bool breathMuted;
    } cases[] = {{YKD_DIN_VTN, 1, true},       {YKD_DIN_TIN, 0, true},  {YKD_DIN_INTUBATION, 1, true},
                 {YKD_DIN_MSEIZURES, 1, true}, {YKD_DIN_SAO2, 49, false}, {YKD_DIN_MAP, 59, false}};
    // One input at a time is spoiled, then restored, and speech must return on the next cycle;
    // this also keeps the cases independent. Low saturation and low pressure silence speech but
    // leave the breath sound at 7, while the other four conditions mute both.
    for (const Case& c : cases) {
        float kept = in[c.input];
        in[c.input] = c.value;
        cycle();
        EXPECT_EQ(out[YKD_DOUT_HW_UA_SPEECH], 0.0f) << c.input;
        EXPECT_EQ(out[YKD_DOUT_HW_SNDID_BREATH_HEAD], c.breathMuted ? 0.0f : 7.0f) << c.input;
        in[c.input] = kept;
        cycle();
        EXPECT_EQ(out[YKD_DOUT_HW_UA_SPEECH], 1.0f) << c.input;
    }
    // Pain (PM 3) mutes for the next 10 s of patient time.
    in[YKD_DIN_PM] = 3;
    cycle();
    in[YKD_DIN_PM] = 0;
    int muted = 0;
    // Counts the silent cycles after the pain has gone: 10 s at 100 ms a cycle is 100, with one
    // cycle of tolerance at the boundary. The limit of 200 ends the loop if speech never returns.
    for (int i = 0; i < 200 && out[YKD_DOUT_HW_UA_SPEECH] == 0.0f; i++, muted++)
        cycle();
    EXPECT_NEAR(muted, 100, 1);
}

TEST_F(DeliveryRules, CervixDilation)
{
    // For type 0 the dilation follows the station, with separate steps for vertex and breech: -2.6
    // gives 5 and -2.5 already gives 6, so a limit belongs to the higher step. Types 1 and 2 take
    // it from the cervix type instead, 4 giving 2 and 7 giving 5. An unknown presentation, a
    // cervix type without a value or a missing station gives the missing marker.
    struct Case {
        int type, cervix, presentation;
        float station, dilation;
    } cases[] = {
        {0, 0, VESO_YKD_VERTEX, -2.6f, 5}, {0, 0, VESO_YKD_VERTEX, -2.5f, 6}, {0, 0, VESO_YKD_VERTEX, -1.5f, 7},
        {0, 0, VESO_YKD_VERTEX, -0.5f, 8}, {0, 0, VESO_YKD_VERTEX, 0.5f, 9},  {0, 0, VESO_YKD_VERTEX, 1.0f, 10},
        {0, 0, VESO_YKD_BREECH, -2.0f, 7}, {0, 0, VESO_YKD_BREECH, 0.0f, 8},  {0, 0, VESO_YKD_BREECH, 2.9f, 9},
        {0, 0, VESO_YKD_BREECH, 3.0f, 10}, {0, 0, 3, 0.0f, VESO_YKD_MISSING}, {1, 4, VESO_YKD_VERTEX, 0.0f, 2},
        {2, 7, VESO_YKD_VERTEX, 0.0f, 5},  {3, 8, VESO_YKD_VERTEX, 0.0f, VESO_YKD_MISSING},
        {4, 1, VESO_YKD_VERTEX, 0.0f, VESO_YKD_MISSING},
        {0, 0, VESO_YKD_VERTEX, VESO_YKD_MISSING, VESO_YKD_MISSING},
    };
    for (const Case& c : cases) {
        s.config.deliveryType = c.type;
        s.config.cervixType = c.cervix;
        s.config.presentation = c.presentation;
        // The rule reads the station from the output array, where updateFetusPosition puts it.
        // That function is not called here, so the test fills the slot itself.
        out[YKD_DOUT_FETAL_STATION] = c.station;
        cycle();
        EXPECT_EQ(out[YKD_DOUT_CERVIX_DILATION], c.dilation) << c.type << " " << c.cervix << " " << c.station;
    }
}

// Starts after birth with uterine state 1, which one cycle must turn into a boggy uterus before a
// test begins. Patient time has therefore already advanced once.
struct Uterus : DeliveryRules {
    void SetUp() override
    {
        DeliveryRules::SetUp();
        in[YKD_DIN_PATIENT_IN_POSTPARTUM] = 1;
        in[YKD_DIN_UTERINE_STATE] = 1;
        cycle();
        ASSERT_EQ(out[YKD_DOUT_HW_UTERUS_BOGGY], 1.0f);
    }
    // One press and one release, a cycle for each. The release matters: a compression is counted
    // when the input rises, so a press that stays down would not count again.
    void compress()
    {
        in[YKD_DIN_HW_MANEUVER_UT_COMPRESSION] = 1;
        cycle();
        in[YKD_DIN_HW_MANEUVER_UT_COMPRESSION] = 0;
        cycle();
    }
};

// Every compression reports 0x13, and the fifth also reports the resolution as 0x14. The input
// still asks for uterine state 1 during the ten cycles that follow, so the resolved state has to
// be remembered for the uterus to stay firm without a second event.
TEST_F(Uterus, FiveCompressionsResolveABoggyUterusOnce)
{
    in[YKD_DIN_UT_MASSAGE_EFF] = 1;
    for (int i = 0; i < 4; i++)
        compress();
    EXPECT_EQ(out[YKD_DOUT_HW_UTERUS_BOGGY], 1.0f);
    EXPECT_EQ(taken(), std::vector<Event>(4, Event{0x13, -1, -1}));
    compress();
    EXPECT_EQ(taken(), (std::vector<Event>{{0x13, -1, -1}, {0x14, -1, -1}}));
    EXPECT_EQ(out[YKD_DOUT_BOGGY_UTERUS_RESOLVED], 1.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_UTERUS_BOGGY], 0.0f);
    for (int i = 0; i < 10; i++)
        cycle();
    EXPECT_TRUE(taken().empty()) << "resolved once, not once a cycle";
}

TEST_F(Uterus, HeldCompressionCountsOnceAndWeakMassageReturnsAfter90Seconds)
{
    in[YKD_DIN_UT_MASSAGE_EFF] = 2;
    in[YKD_DIN_HW_MANEUVER_UT_COMPRESSION] = 1;
    for (int i = 0; i < 5; i++)
        cycle();
    EXPECT_EQ(taken().size(), 1u);
    // One compression lowers the value from 1.0 to 0.8 however many cycles it is held. At that
    // step five compressions use up the whole amount.
    EXPECT_FLOAT_EQ(s.boggy, 0.8f);
    // Moves the sink's clock past the 90 s limit while patient time gains just one cycle, which
    // shows that this timeout runs on the clock. Afterwards the value is back at 1 and the stored
    // time is cleared.
    clock += 91;
    cycle();
    EXPECT_EQ(s.boggy, 1.0f);
    EXPECT_EQ(s.lastDecrement.tv_sec, 0);
    EXPECT_EQ(out[YKD_DOUT_HW_UTERUS_BOGGY], 1.0f);
}

TEST_F(Uterus, FirmUterusLocksReversionUnlessRevertable)
{
    in[YKD_DIN_UTERINE_STATE] = 2;
    cycle();
    EXPECT_EQ(out[YKD_DOUT_HW_UTERUS_BOGGY], 0.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_UTERUS_REVERSION_LOCK], 1.0f);
    in[YKD_DIN_REVERTABLE_UT] = 1;
    cycle();
    EXPECT_EQ(out[YKD_DOUT_HW_UTERUS_REVERSION_LOCK], 0.0f);
}

// Three cycles with an unchanged position give one event, with the new value first and the
// previous one second: 3 after 0, then 1 after 3. The board's own reading of 4 goes to the
// detected output and raises no event.
TEST_F(DeliveryRules, PatientPositionEventOncePerChangeNewValueFirst)
{
    in[YKD_DIN_PATIENT_POSITION] = 3;
    in[YKD_DIN_HW_PATIENT_POSITION] = 4;
    for (int i = 0; i < 3; i++)
        cycle();
    in[YKD_DIN_PATIENT_POSITION] = 1;
    cycle();
    EXPECT_EQ(taken(), (std::vector<Event>{{0x12, 3, 0}, {0x12, 1, 3}}));
    EXPECT_EQ(out[YKD_DOUT_PATIENT_POSITION_DETECTED], 4.0f);
}

TEST_F(DeliveryRules, TractionDuringAContractionResolvesArrestedLabour)
{
    s.arrestedLabor = 1;
    // Both stations noted in this test fit 0.8 times the descent minus 3: 8 gives 3.4 and 8.75
    // gives 4. The first is short of the release point, so a sufficient pull alone must not
    // resolve the arrest yet.
    s.descent = 8.0f; // station 3.4
    in[YKD_DIN_CSTART_F] = 0;
    in[YKD_DIN_CEND_F] = 10;
    in[YKD_DIN_CAMPL_F] = 50;
    in[YKD_DIN_TLASP_F] = 100;
    in[YKD_DIN_AL_TRACTION_EFF] = 1;
    in[YKD_DIN_AL_TRACTION_VALUE] = 30;
    // An average of 35 meets the required 30 and lifts the effort to 1.
    in[YKD_DIN_NECKT_AVERAGE] = 35;
    cycle();
    EXPECT_EQ(s.tractionEffort, 1.0f);
    EXPECT_EQ(out[YKD_DOUT_ARRESTED_LABOR_STATE], 1.0f);
    // Below the required force the effort fades by 0.1 a cycle instead of vanishing. That leaves
    // some effort from the earlier pull when the descent reaches station 4.
    in[YKD_DIN_NECKT_AVERAGE] = 10;
    cycle();
    EXPECT_NEAR(s.tractionEffort, 0.9f, 1e-4);
    EXPECT_TRUE(taken().empty());
    s.descent = 8.75f; // station 4
    cycle();
    // The first event carries the average at the moment of resolution, 10, and then the required
    // force, 30. The second reports the arrest as resolved.
    EXPECT_EQ(taken(), (std::vector<Event>{{0x15, 10, 30}, {0x17, 0, -1}}));
    EXPECT_FALSE(s.arrestedLabor);
    EXPECT_TRUE(s.arrestedLaborResolved);
    EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 1.0f);
    EXPECT_EQ(out[YKD_DOUT_TRACTION_MANEUVER], 1.0f);
    // The countdown still holds its full value on the resolving cycle.
    EXPECT_EQ(s.maneuverCountdown, 2000.0f);
    EXPECT_EQ(out[YKD_DOUT_ARRESTED_LABOR_STATE], 0.0f);
}

// Each resolution type accepts one manoeuvre, and a performed manoeuvre is reported whether or not
// it resolves anything. A turn of 40 degrees above the reference of 270 is reported with 0 and
// answers type 3; 40 degrees below is reported with 1 and answers type 4.
TEST_F(DeliveryRules, ShoulderDystociaResolutionByType)
{
    struct Case {
        const char* what;
        int resolution;
        int input;        // the manoeuvre's board input, or -1 for a rotation
        float rotation;   // the baby's rotation against a reference of 270
        std::vector<Event> events;
    } cases[] = {
        {"McRoberts", 1, YKD_DIN_HW_MANEUVER_MCR, 270, {{0x10, -1, 1}, {0x16, 0, -1}}},
        {"suprapubic", 2, YKD_DIN_HW_MANEUVER_SUPRAPUBIC, 270, {{0x0E, -1, -1}, {0x16, 0, -1}}},
        {"rotation direction 2", 3, -1, 310, {{0x11, 0, -1}, {0x16, 0, -1}}},
        {"rotation direction 1", 4, -1, 230, {{0x11, 1, -1}, {0x16, 0, -1}}},
        {"McRoberts does not resolve type 2", 2, YKD_DIN_HW_MANEUVER_MCR, 270, {{0x10, -1, 1}}},
        {"direction 1 does not resolve type 3", 3, -1, 230, {{0x11, 1, -1}}},
    };
    for (const Case& c : cases) {
        // A fresh state alone is not enough, because the input and output arrays survive from the
        // previous case. A manoeuvre left at 1 would act at once, and rewinding patient time makes
        // the first cycle an ordinary step from 0 to 100.
        s = {};
        s.config.presentation = VESO_YKD_VERTEX;
        std::memset(out, 0, sizeof out);
        in[YKD_DIN_HW_MANEUVER_MCR] = in[YKD_DIN_HW_MANEUVER_SUPRAPUBIC] = 0;
        in[YKD_DIN_PATIENT_TIME] = 0;
        s.shoulderDystocia = 1;
        s.descent = 17.1f;
        s.rotationReference = 270;
        s.rotation = 270;
        in[YKD_DIN_SD_RESOLUTION_TYPE] = float(c.resolution);
        // A cycle without any manoeuvre comes first, so that the dystocia is seen active before
        // something is done about it.
        cycle();
        EXPECT_EQ(out[YKD_DOUT_HW_SHOULDERDYSTOCIA], 1.0f) << c.what;
        EXPECT_EQ(out[YKD_DOUT_SHOULDER_DYSTOCIA_STATE], 1.0f) << c.what;
        if (c.input >= 0)
            in[c.input] = 1;
        s.rotation = c.rotation;
        cycle();
        // The manoeuvre stays in place for a second cycle, which would show up as extra events if
        // it were reported once a cycle.
        cycle();
        EXPECT_EQ(taken(), c.events) << c.what;
        // The expected list decides the outcome: a second event, 0x16, is present exactly in the
        // cases that resolve.
        bool resolves = c.events.size() == 2;
        EXPECT_EQ(s.shoulderDystociaResolved, resolves) << c.what;
        EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], resolves ? 1.0f : 0.0f) << c.what;
        EXPECT_EQ(out[YKD_DOUT_SHOULDER_DYSTOCIA_STATE], resolves ? 0.0f : 1.0f) << c.what;
    }
}

// Calls the position rule directly, without a cycle. The vertex rows add 180 degrees to the
// rotation, and the breech rows add 90 for breech positions 0 and 7 and 270 for 3 and 4, wrapping
// at 360. Sectors are 45 degrees wide and centred on their angle, so 337 falls in 7 and 338 in 0;
// breech sectors are numbered from 8. The descent output is the station plus 3.
TEST(FetusPosition, StationsAndSectors)
{
    struct Case {
        int presentation, breech;
        float descent, rotation;
        float station, descentOut, fetalRotation, position;
    } cases[] = {
        {VESO_YKD_VERTEX, 0, 0.0f, 0.0f, -3.0f, 0.0f, 180, 4},      // at -3: clamped
        {VESO_YKD_VERTEX, 0, 5.0f, 90.0f, 1.0f, 4.0f, 270, 6},
        {VESO_YKD_VERTEX, 0, 7.3f, 157.0f, 2.84f, 5.84f, 337, 7},   // truncated to two decimals
        {VESO_YKD_VERTEX, 0, 12.0f, 158.0f, 7.0f, 10.0f, 338, 0},
        {VESO_YKD_VERTEX, 0, 10.0f, 202.4f, 5.0f, 8.0f, 22, 0},
        {VESO_YKD_VERTEX, 0, 10.0f, 202.6f, 5.0f, 8.0f, 23, 1},
        {VESO_YKD_BREECH, 0, 4.0f, 315.0f, 0.2f, 3.2f, 45, 9},
        {VESO_YKD_BREECH, 4, 6.0f, 315.0f, 2.0f, 5.0f, 225, 13},
        {VESO_YKD_BREECH, 7, 2.0f, 270.0f, -1.4f, 1.6f, 0, 8},
        {VESO_YKD_BREECH, 3, 1.0f, 45.0f, -2.2f, 0.8f, 315, 15},
    };
    for (const Case& c : cases) {
        delivery_control_state s = {};
        s.config.presentation = c.presentation;
        s.config.breechPosition = c.breech;
        s.descent = c.descent;
        s.rotation = c.rotation;
        float out[VESO_YKDDELIVERY_OUTPUTS] = {};
        updateFetusPosition(&s, out);
        EXPECT_FLOAT_EQ(out[YKD_DOUT_FETAL_STATION], c.station) << c.descent;
        EXPECT_FLOAT_EQ(out[YKD_DOUT_FETAL_DESCENT], c.descentOut) << c.descent;
        EXPECT_EQ(out[YKD_DOUT_FETAL_ROTATION], c.fetalRotation) << c.rotation;
        EXPECT_EQ(out[YKD_DOUT_FETAL_POSITION], c.position) << c.rotation;
    }
}

TEST(DeliveryConfiguration, KeysDefaultsAndScheme)
{
    // The reader is handed these entries as raw memory, so this local type has to match its
    // layout: 32 bytes of name, 4 of value and 4 unused. The assertion stops the build if padding
    // or a changed member breaks that.
    struct Entry {
        char name[32];
        float value;
        uint32_t unused;
    };
    static_assert(sizeof(Entry) == 40);
    Entry entries[] = {{"DELIVERY_TYPE", 0.6f, 0}, {"FETAL_PRESENTATION", 1.2f, 0}, {"LB_INITIAL_STATION", -2.0f, 0},
                       {"LB_ROTATION_TYPE", 4.0f, 0}, {"delivery_type", 3.0f, 0}};
    ykd_delivery_config c;
    // Values are rounded to the nearest integer, so 0.6 gives type 1. The lower-case key must not
    // overwrite it with 3, and keys that are absent leave zero.
    readYKDDeliveryConfiguration(&c, entries, 5);
    EXPECT_EQ(c.deliveryType, 1) << "rounded; names compare exactly";
    EXPECT_EQ(c.presentation, VESO_YKD_VERTEX);
    // The station is stored 0.04 above the configured value: -2 becomes -1.96, and a missing key,
    // taken as 0, becomes 0.04 as the last check shows.
    EXPECT_FLOAT_EQ(c.initialStation, -1.96f);
    EXPECT_EQ(c.cervixType, 0);
    EXPECT_EQ(c.breechPosition, 0);
    ASSERT_NE(selectYKDRotationScheme(&c), nullptr);
    EXPECT_EQ(selectYKDRotationScheme(&c)->initial, 315.0f);
    // A null result means that no scheme applies, so callers have to test for it. That covers an
    // unknown rotation type and also a type valid for vertex, such as 4, combined with a breech
    // presentation.
    c.rotationType = 9;
    EXPECT_EQ(selectYKDRotationScheme(&c), nullptr);
    c.rotationType = 4;
    c.presentation = VESO_YKD_BREECH;
    EXPECT_EQ(selectYKDRotationScheme(&c), nullptr);
    // No entries at all is valid input, and the reader resets the structure to its defaults
    // instead of keeping the earlier values.
    readYKDDeliveryConfiguration(&c, nullptr, 0);
    EXPECT_FLOAT_EQ(c.initialStation, 0.04f);
}

} // namespace
