// The vaginal-delivery mode stepped cycle by cycle: the thread's write,
// sleep and read are replaced by an engine stand-in that echoes the
// mechanism position the mode writes back into its inputs.
#include "VESOYKDDeliveryControl.h"

#include "CaptureLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Event = std::tuple<int, int, int>;

// Drives the delivery functions without a thread. start() fills the state from a chosen
// configuration, cycle() runs one step, and the sink's callbacks carry the result back: record()
// collects events for the assertions, store() writes the new position into in, where the next
// cycle reads it. An input set once holds until the test changes it.
struct VaginalDelivery : ::testing::Test {
    delivery_control_state s = {};
    float in[VESO_YKDDELIVERY_INPUTS] = {};
    float out[VESO_YKDDELIVERY_OUTPUTS] = {};
    std::vector<Event> events;
    // Filled by position, so the order has to match the struct; two callbacks stay null. The last
    // member is the context that both static functions cast back to the fixture.
    ykd_delivery_sink sink = {&VaginalDelivery::record, nullptr, &VaginalDelivery::store, nullptr, this};

    static int record(void* c, int command, int a, int b)
    {
        static_cast<VaginalDelivery*>(c)->events.emplace_back(command, a, b);
        return 0;
    }
    static void store(void* c, const char* name, float value)
    {
        VaginalDelivery* t = static_cast<VaginalDelivery*>(c);
        if (std::strcmp(name, "HW_FETAL_STATION") == 0)
            t->in[YKD_DIN_HW_FETAL_STATION] = value;
        else if (std::strcmp(name, "HW_FETAL_ROTATION") == 0)
            t->in[YKD_DIN_HW_FETAL_ROTATION] = value;
    }
    void start(int presentation, float station, int rotationType, int breechPosition = 0)
    {
        // The inputs and the recorded events survive a restart, apart from the patient time. The
        // scheme is looked up from the configuration and so comes after it is filled.
        s = {};
        s.config.presentation = presentation;
        s.config.initialStation = station;
        s.config.rotationType = rotationType;
        s.config.breechPosition = breechPosition;
        s.scheme = selectYKDRotationScheme(&s.config);
        in[YKD_DIN_PATIENT_TIME] = 1000;
        ykdVaginalDeliveryStart(&s, in, out);
    }
    // One 100 ms cycle; patient time stands still when paused.
    void cycle(bool paused = false)
    {
        // Runs ahead of the delivery cycle, so it meets the outputs as the previous cycle or the
        // start left them.
        ykdShapeMechanismRates(in, out);
        if (!paused)
            in[YKD_DIN_PATIENT_TIME] += 100.0f;
        ykdVaginalDeliveryCycle(&s, in, out, &sink);
    }
    // A long contraction in progress: 491 s remain at the first cycle.
    void contraction()
    {
        in[YKD_DIN_CSTART_F] = 0;
        in[YKD_DIN_CEND_F] = 10;
        in[YKD_DIN_CAMPL_F] = 50;
        in[YKD_DIN_TLASP_F] = 100;
    }
    template <class F>
    int cyclesUntil(F condition, int limit = 5000)
    {
        // The condition is tested after a cycle, so the result is 1 to limit, or -1 when it never
        // held; a check for > 0 catches that. The default 5000 cycles cover 500 s of patient time.
        for (int n = 1; n <= limit; n++) {
            cycle();
            if (condition())
                return n;
        }
        return -1;
    }
    std::vector<Event> taken()
    {
        // Swapping empties the record, so a later call returns just the events since this one.
        std::vector<Event> e;
        e.swap(events);
        return e;
    }
};

TEST_F(VaginalDelivery, StartPositionAndRotation)
{
    // In the vertex rows from station 0 to 4 the descent is 3.75 + 1.25 * station, so 2.5 gives
    // 6.875 and 4 gives 8.75. The halfway row has turned 22.5 of the 45 degrees from 225 to 180.
    // Types 9 and 10 give a fixed 180 or 0; type 11 and breech position 8 give 0 and a warning.
    struct Case {
        int presentation, rotationType, breech;
        float station, descent, rotation;
        bool warns;
    } cases[] = {
        {VESO_YKD_VERTEX, 0, 0, -3.0f, 0.0f, 225.0f, false},  // descent 0: clamped to 0
        {VESO_YKD_VERTEX, 0, 0, 0.0f, 3.75f, 225.0f, false},
        {VESO_YKD_VERTEX, 0, 0, 2.5f, 6.875f, 202.5f, false}, // halfway through the turn
        {VESO_YKD_VERTEX, 5, 0, 2.5f, 6.875f, 337.5f, false}, // 315 to 0 turns +45
        {VESO_YKD_VERTEX, 0, 0, 4.0f, 8.75f, 180.0f, false},
        {VESO_YKD_VERTEX, 0, 0, 14.0f, 19.0f, 270.0f, false}, // beyond the restitution start
        {VESO_YKD_VERTEX, 9, 0, 0.0f, 3.75f, 180.0f, false},
        {VESO_YKD_VERTEX, 10, 0, 0.0f, 3.75f, 0.0f, false},
        {VESO_YKD_VERTEX, 11, 0, 0.0f, 3.75f, 0.0f, true},
        {VESO_YKD_BREECH, 0, 4, 2.0f, 6.0f, 315.0f, false},
        {VESO_YKD_BREECH, 0, 3, 0.0f, 3.75f, 45.0f, false},
        {VESO_YKD_BREECH, 0, 5, 0.0f, 3.75f, 0.0f, false},
        {VESO_YKD_BREECH, 0, 6, 0.0f, 3.75f, 270.0f, false},
        {VESO_YKD_BREECH, 0, 7, 0.0f, 3.75f, 90.0f, false},
        {VESO_YKD_BREECH, 0, 8, 0.0f, 3.75f, 0.0f, true},
    };
    for (const Case& c : cases) {
        CapturedLog log = captureLog([&] { start(c.presentation, c.station, c.rotationType, c.breech); });
        EXPECT_FLOAT_EQ(s.descent, c.descent) << c.station;
        EXPECT_FLOAT_EQ(s.rotation, c.rotation) << c.rotationType << " " << c.breech << " " << c.station;
        EXPECT_EQ(out[YKD_DOUT_HW_TARGET_FETAL_ROTATION], s.rotation);
        EXPECT_EQ(out[YKD_DOUT_FETAL_STATION], VESO_YKD_MISSING);
        EXPECT_EQ(s.deliveryDescent, c.presentation == VESO_YKD_BREECH ? 23.5f : 19.5f);
        EXPECT_EQ(!log.err.empty(), c.warns) << log.err;
    }
}

TEST_F(VaginalDelivery, WithoutDescentRateTheTargetFollowsTheDescent)
{
    start(VESO_YKD_VERTEX, 0.0f, 0);
    contraction();
    for (int i = 0; i < 3; i++)
        cycle();
    // With the rate input at 0 the contraction alone moves nothing, so the target has no lead over
    // the descent.
    EXPECT_EQ(s.target, s.descent);
    EXPECT_EQ(out[YKD_DOUT_LB_DESCENT_TIME], 356400.0f);
    EXPECT_EQ(out[YKD_DOUT_FETAL_STATION], 0.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_LOCK_DESCENT], 3.0f) << "a contraction runs";
}

TEST_F(VaginalDelivery, ContractionsDriveTheDescentAndLabourPauseFreezesIt)
{
    start(VESO_YKD_VERTEX, 0.0f, 0);
    in[YKD_DIN_LB_DESCENT_RATE] = 0.6f; // 0.01 a second
    contraction();
    cycle();
    cycle();
    EXPECT_GT(out[YKD_DOUT_HW_DESCENT_RATE], 0.0f);
    EXPECT_GT(s.descent, 3.75f);
    // Despite its name this input holds the descent, not the station: at station 0 the descent is
    // 3.75.
    EXPECT_EQ(in[YKD_DIN_HW_FETAL_STATION], s.descent) << "the engine's position follows";
    EXPECT_LT(out[YKD_DOUT_LB_DESCENT_TIME], 356400.0f);
    // Pausing labour is not pausing the patient: cycle() still advances the patient time, so
    // nothing but this input can cause the freeze.
    in[YKD_DIN_LABOR_PAUSED] = 1;
    float target = s.target, descent = s.descent, rotation = s.rotation;
    for (int i = 0; i < 5; i++)
        cycle();
    EXPECT_EQ(s.target, target);
    EXPECT_EQ(s.descent, descent);
    EXPECT_EQ(s.rotation, rotation);
    EXPECT_EQ(out[YKD_DOUT_HW_DESCENT_RATE], 0.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_ROTATION_RATE], 0.0f);
}

TEST_F(VaginalDelivery, PausedPatientSkipsTheCycleWarnsOnceAndBlocksTheNextAutomaticDelivery)
{
    start(VESO_YKD_VERTEX, 14.5f, 9); // at the delivery descent, no scheme
    in[YKD_DIN_HW_BABY_GRIPPED] = 1;
    cycle();
    EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 0.0f) << "blocked in the first cycle after start";
    cycle();
    EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 1.0f);
    start(VESO_YKD_VERTEX, 14.5f, 9);
    // Uses up the block that follows a start; otherwise the blocked cycle below could be due to
    // the start instead of the pause.
    cycle();
    CapturedLog log = captureLog([&] {
        cycle(true);
        cycle(true);
    });
    EXPECT_EQ(countOf(log.err, "Delivery control: SCE is paused..."), 1u) << log.err;
    EXPECT_TRUE(s.resync);
    cycle();
    EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 0.0f) << "blocked in the first cycle after a pause";
    cycle();
    EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 1.0f);
}

TEST_F(VaginalDelivery, ReleaseCompletesOnlyWhenTheGripperOpens)
{
    // The automatic case starts at the delivery descent and reports 0x18. The manual one starts at
    // station 0, far from it, and reports 0x1A, so the manual input does not wait for the descent.
    struct Case {
        bool manual;
        int event;
    } cases[] = {{false, 0x18}, {true, 0x1A}};
    for (const Case& c : cases) {
        start(VESO_YKD_VERTEX, c.manual ? 0.0f : 14.5f, 9);
        in[YKD_DIN_MANUAL_RELEASE_BABY] = c.manual ? 1.0f : 0.0f;
        in[YKD_DIN_HW_BABY_GRIPPED] = 1;
        taken();
        for (int i = 0; i < 5; i++)
            cycle();
        EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 1.0f);
        EXPECT_EQ(out[YKD_DOUT_BABY_RELEASED], 0.0f);
        EXPECT_EQ(out[YKD_DOUT_LB_DESCENT_TIME], 0.0f);
        EXPECT_TRUE(taken().empty());
        in[YKD_DIN_HW_BABY_GRIPPED] = 0;
        cycle();
        EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 0.0f);
        EXPECT_EQ(out[YKD_DOUT_BABY_RELEASED], 1.0f);
        EXPECT_EQ(out[YKD_DOUT_FHR_HW_PROBE_SIGNAL_LOST], 100.0f);
        // More cycles with the gripper open, to show that the event is not sent again.
        for (int i = 0; i < 5; i++)
            cycle();
        EXPECT_EQ(taken(), (std::vector<Event>{{c.event, -1, -1}})) << "released once " << c.manual;
        in[YKD_DIN_MANUAL_RELEASE_BABY] = 0;
    }
}

TEST_F(VaginalDelivery, ArrestedLabourResolvedByTraction)
{
    // The baby already lies past the arrest station, 6.875 against 6.25, so the first cycle starts
    // the arrest, reported as 0x17 with 1.
    start(VESO_YKD_VERTEX, 2.5f, 9); // descent 6.875
    in[YKD_DIN_LB_DESCENT_RATE] = 0.6f;
    in[YKD_DIN_ARRESTED_LABOR] = 1;
    in[YKD_DIN_AL_STATION] = 2.0f; // descent 6.25
    in[YKD_DIN_AL_TRACTION_EFF] = 1;
    in[YKD_DIN_AL_TRACTION_VALUE] = 30;
    in[YKD_DIN_HW_BABY_GRIPPED] = 1;
    contraction();
    cycle();
    EXPECT_TRUE(s.arrestedLabor);
    EXPECT_EQ(taken(), (std::vector<Event>{{0x17, 1, -1}}));
    for (int i = 0; i < 20; i++)
        cycle();
    EXPECT_FLOAT_EQ(s.descent, 6.875f) << "held without traction";
    EXPECT_EQ(out[YKD_DOUT_ARRESTED_LABOR_STATE], 1.0f);
    // The force 40 exceeds the required 30. Event 0x15 carries both numbers and comes before the
    // 0x17 with 0 that ends the arrest; the release follows at station 4 or beyond.
    in[YKD_DIN_NECKT_AVERAGE] = 40;
    EXPECT_GT(cyclesUntil([&] { return out[YKD_DOUT_HW_RELEASE_BABY] != 0.0f; }), 0);
    EXPECT_GE(ykdStationOfDescent(VESO_YKD_VERTEX, s.descent), 4.0f);
    EXPECT_EQ(taken(), (std::vector<Event>{{0x15, 40, 30}, {0x17, 0, -1}}));
    EXPECT_EQ(out[YKD_DOUT_TRACTION_MANEUVER], 1.0f);
    in[YKD_DIN_HW_BABY_GRIPPED] = 0;
    cycle();
    EXPECT_EQ(taken(), (std::vector<Event>{{0x18, -1, -1}}));
    EXPECT_EQ(out[YKD_DOUT_BABY_RELEASED], 1.0f);
    // The traction display goes after 2 s.
    EXPECT_GT(cyclesUntil([&] { return out[YKD_DOUT_TRACTION_MANEUVER] == 0.0f; }, 30), 15);
}

// A requested shoulder dystocia at the turtle-sign window: the head is drawn
// back to 17.1, then the dystocia is active until resolved.
struct ShoulderDystocia : VaginalDelivery {
    // Returns void because ASSERT macros need it; a failed one leaves this helper, not the calling
    // test. On return the dystocia is active, its start event is taken and one more cycle has
    // brought the outputs up to date.
    void turtleSign(int resolution)
    {
        start(VESO_YKD_VERTEX, 14.0f, 9); // descent 19, no scheme
        in[YKD_DIN_SHOULDER_DYSTOCIA] = 1;
        in[YKD_DIN_SD_RESOLUTION_TYPE] = float(resolution);
        in[YKD_DIN_HW_BABY_GRIPPED] = 1;
        cycle();
        ASSERT_TRUE(s.turtleSign);
        ASSERT_LT(out[YKD_DOUT_HW_DESCENT_RATE], 0.0f);
        ASSERT_GT(cyclesUntil([&] { return s.shoulderDystocia != 0; }, 100), 0);
        EXPECT_LE(s.descent, 17.1f);
        EXPECT_EQ(s.rotationReference, 180.0f);
        EXPECT_EQ(taken(), (std::vector<Event>{{0x16, 1, -1}}));
        cycle();
        EXPECT_EQ(out[YKD_DOUT_HW_SHOULDERDYSTOCIA], 1.0f);
        // 15.1 is 2 less than the 17.1 the head was drawn back to. Type 5 gets -99 instead; its
        // test pushes the baby to 9.5, well beyond that limit.
        EXPECT_EQ(out[YKD_DOUT_HW_UPPER_STATION], resolution == 5 ? -99.0f : 15.1f);
    }
};

TEST_F(ShoulderDystocia, ResolutionByType)
{
    // The rotation rows set the baby 40 degrees to either side of 180: 140 reports 0x11 with 0,
    // 220 reports it with 1. The posterior arm row keeps type 1, so that manoeuvre works without
    // being the requested resolution.
    struct Case {
        const char* what;
        int resolution;
        int input;      // board input pressed, or -1
        float rotation; // rotation set against the reference 180, or -1
        std::vector<Event> events;
    } cases[] = {
        {"McRoberts", 1, YKD_DIN_HW_MANEUVER_MCR, -1, {{0x10, -1, 1}, {0x16, 0, -1}}},
        {"suprapubic", 2, YKD_DIN_HW_MANEUVER_SUPRAPUBIC, -1, {{0x0E, -1, -1}, {0x16, 0, -1}}},
        {"rotation back", 3, -1, 140, {{0x11, 0, -1}, {0x16, 0, -1}}},
        {"rotation forward", 4, -1, 220, {{0x11, 1, -1}, {0x16, 0, -1}}},
        {"posterior arm", 1, YKD_DIN_EXTRACT_POSTERIOR_ARM, -1, {{0x19, -1, -1}, {0x16, 0, -1}}},
    };
    for (const Case& c : cases) {
        // Inputs survive from row to row. A McRoberts input left at 1 would meet the last row,
        // which is type 1 too, and could resolve it with 0x10 instead of 0x19.
        in[YKD_DIN_HW_MANEUVER_MCR] = in[YKD_DIN_HW_MANEUVER_SUPRAPUBIC] = in[YKD_DIN_EXTRACT_POSTERIOR_ARM] = 0;
        turtleSign(c.resolution);
        if (c.input >= 0)
            in[c.input] = 1;
        if (c.rotation >= 0)
            s.rotation = c.rotation; // the mechanism's lock lets the trainee turn the baby
        cycle();
        EXPECT_EQ(taken(), c.events) << c.what;
        EXPECT_FALSE(s.shoulderDystocia) << c.what;
        EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 1.0f) << c.what;
        in[YKD_DIN_HW_BABY_GRIPPED] = 0;
        cycle();
        EXPECT_EQ(taken(), (std::vector<Event>{{0x18, -1, -1}})) << c.what;
    }
}

TEST_F(ShoulderDystocia, InstructorSwitchesItOff)
{
    turtleSign(1);
    // Switching off ends the dystocia with 0x16 and 0 alone, without a manoeuvre event.
    in[YKD_DIN_SHOULDER_DYSTOCIA] = 0;
    cycle();
    EXPECT_EQ(taken(), (std::vector<Event>{{0x16, 0, -1}}));
    EXPECT_FALSE(s.shoulderDystocia);
    cycle(); // the per-cycle outputs run before the state changes
    EXPECT_EQ(out[YKD_DOUT_HW_SHOULDERDYSTOCIA], 0.0f);
    EXPECT_EQ(out[YKD_DOUT_SHOULDER_DYSTOCIA_STATE], 0.0f);
}

TEST_F(ShoulderDystocia, ZavanelliEndsTheDelivery)
{
    turtleSign(5);
    s.descent = 9.5f; // pushed back up the canal
    cycle();
    EXPECT_EQ(taken(), (std::vector<Event>{{0x0F, -1, -1}, {0x16, 0, -1}}));
    EXPECT_EQ(out[YKD_DOUT_ZAVANELLI_MANEUVER], 1.0f);
    EXPECT_EQ(out[YKD_DOUT_LB_DESCENT_TIME], 356400.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_LOCK_DESCENT], 3.0f);
    // Later manoeuvres release nothing: the delivery has ended.
    in[YKD_DIN_HW_MANEUVER_MCR] = 1;
    // Opening the gripper completes a pending release in the other tests; here none is pending, so
    // no event may follow.
    in[YKD_DIN_HW_BABY_GRIPPED] = 0;
    for (int i = 0; i < 5; i++)
        cycle();
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(out[YKD_DOUT_BABY_RELEASED], 0.0f);
    EXPECT_EQ(out[YKD_DOUT_HW_RELEASE_BABY], 0.0f);
}

TEST_F(VaginalDelivery, LabourWithARotationSchemeRotatesRestitutesAndDelivers)
{
    start(VESO_YKD_VERTEX, 0.0f, 0); // 225, internal 180, restitution 270
    // Ten times the 0.6 used above, so 0.1 a second: the 15.75 from 3.75 to 19.5 would take about
    // 158 s at that rate.
    in[YKD_DIN_LB_DESCENT_RATE] = 6.0f;
    in[YKD_DIN_HW_BABY_GRIPPED] = 1;
    contraction();
    // The three waits fix the order: internal rotation, restitution, release. Each goes on from
    // the state the one before it reached.
    ASSERT_GT(cyclesUntil([&] { return s.internalRotationDone != 0; }), 0);
    EXPECT_NEAR(s.rotation, 180.0f, 2.0f);
    ASSERT_GT(cyclesUntil([&] { return s.restitutionDone != 0; }), 0);
    EXPECT_NEAR(s.rotation, 270.0f, 1.0f);
    ASSERT_GT(cyclesUntil([&] { return out[YKD_DOUT_HW_RELEASE_BABY] != 0.0f; }), 0);
    EXPECT_GE(s.descent, 18.7f);
}

} // namespace
