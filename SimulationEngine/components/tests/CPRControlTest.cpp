// The CPR component through the component harness: its tables, the three
// detectors and the session rules stepped cycle by cycle on a test clock,
// one report fixture with known actions and breaths, the events as the
// engine's gateway receives them, and the real thread.
#include "ComponentHarness.h"
#include "VESOCPRControl.h"
#include "VESOSEComponentEvents.h"

#include "CaptureLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex sentLock;
// Guarded by sentLock because in the thread test the component's own thread appends while the test
// polls through messages(). The tests that step with tick() send on their own thread and read it
// directly.
std::vector<std::string> sent; // the messages the gateway received

int gateway(veso_simulation_engine*, proto_msg_txrxarg* m, int)
{
    std::lock_guard<std::mutex> hold(sentLock);
    // The length is passed explicitly because the payload is binary and holds zero bytes, which
    // would end a plain C string copy early.
    sent.emplace_back(m->buffer, size_t(m->length));
    return 0;
}

int32_t word(const char* p)
{
    // memcpy, not a cast: the word may start at an unaligned position in the string buffer. The
    // bytes arrive in network order.
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return int32_t(ntohl(v));
}

float floatWord(const char* p)
{
    // A float travels as its 32 bits in network order, so the swap is done on the integer and the
    // bits are then copied over unchanged.
    int32_t v = word(p);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

timeval clockNow = {1000000, 0};
int testClock(timeval* now)
{
    *now = clockNow;
    return 0;
}

void advanceMs(long ms)
{
    // Whole seconds are carried out of the microseconds. With tv_usec at 900000, advanceMs(200)
    // gives 1100000, so one second is added and 100000 stays.
    long long us = clockNow.tv_usec + ms * 1000LL;
    clockNow.tv_sec += time_t(us / 1000000);
    clockNow.tv_usec = suseconds_t(us % 1000000);
}

timeval at(long ms) // the test clock's origin plus ms
{
    // Must match the initial value of clockNow: the report test mixes at() times with the running
    // clock and expects 31000 ms between at(0) and at(31000).
    timeval t = {1000000, 0};
    t.tv_sec += ms / 1000;
    t.tv_usec = (ms % 1000) * 1000;
    return t;
}

// Steps the component on the test's own thread. SetUp begins the state that the worker thread
// would otherwise begin, and tick() does the work of one thread cycle, so the results depend only
// on the values written.
class CPRControl : public ComponentHarness {
protected:
    se_ctrl_component* c = nullptr;
    // Belongs to the component and is gone once disconnect() has destroyed it.
    cpr_control_state* s = nullptr;
    float patientTime = 1000.0f;
    // Handed to the step by address, so what one cycle leaves in them is seen by the next.
    float nextSample = 0.0f, nextReport = 0.0f;
    bool threadRan = false; // the thread's own end ran and the array destroyed the component
    // Read when the fixture is constructed, before SetUp puts the test clock in, so it holds the
    // function that TearDown must put back.
    int (*wallClock)(timeval*) = vesoCPRControlNow;

    void SetUp() override
    {
        ComponentHarness::SetUp();
        // The 7 comes back as the second word of the messages and is checked there.
        ASSERT_EQ(setSEPatientCoreServicePatient(&patient, 7, 1), 0);
        clockNow = at(0);
        // The clock and the send hook are globals shared with other tests. They are replaced
        // before the state begins and restored in TearDown.
        vesoCPRControlNow = testClock;
        vesoSECoreServiceSend = gateway;
        sent.clear();
        c = build(createCPRControlComponent);
        ASSERT_NE(c, nullptr);
        s = static_cast<cpr_control_state*>(c->state);
        // Detection needs a patient speed of 1. At 2 the step records nothing, as the
        // paused-or-fast test shows.
        write("HW_PATSPEED", 1.0f);
        write("PATIENT_TIME", patientTime);
        ASSERT_EQ(beginCPRControlState(c), 0);
    }
    void TearDown() override
    {
        // The state must end before disconnect() destroys the component that holds it. After the
        // thread test c is already destroyed and must not be touched.
        if (!threadRan)
            endCPRControlState(c);
        // Done here, ahead of the base class's own call, so that the component is destroyed while
        // the gateway and the test clock are still in place.
        disconnect();
        vesoSECoreServiceSend = nullptr;
        vesoCPRControlNow = wallClock;
        ComponentHarness::TearDown();
    }
    // Gives a table row a fresh state on the same component. The store and patientTime keep their
    // values, so a row must write the inputs it depends on. s is not fetched again, so ending and
    // beginning must leave the state at the same address.
    void restart()
    {
        endCPRControlState(c);
        ASSERT_EQ(beginCPRControlState(c), 0);
        nextSample = nextReport = 0.0f;
    }
    // One cycle of the thread: ms of wall clock and of patient time pass
    // (patient time stands still when paused), then the inputs are read.
    void tick(long ms = 100, bool paused = false)
    {
        // The wall clock moves even when paused; only the patient time stands still. That
        // difference is what the pause tests rely on.
        advanceMs(ms);
        if (!paused)
            patientTime += float(ms);
        write("PATIENT_TIME", patientTime);
        // The order matters: the step sees only values already taken from the store, and read()
        // sees a result only after the outputs have been written back.
        processSEControlComponentPluginInputs(&c->plugin);
        stepCPRControlComponent(c, &nextSample, &nextReport);
        processSEControlComponentPluginOutputs(&c->plugin);
    }
    // Kind 1 is a compression and kind 2 a ventilation, in the order in which they were recorded.
    std::vector<int> actionKinds()
    {
        std::vector<int> kinds;
        for (int i = 0; i < s->actions.count; i++)
            kinds.push_back(static_cast<cpr_action*>(getFromVArray(&s->actions, i))->kind);
        return kinds;
    }
    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> hold(sentLock);
        return sent;
    }
    // The payload of a session event: {patient reference, patient, start, -1}.
    static std::vector<int32_t> sessionWords(const std::string& m)
    {
        // Counted from the end, so whatever precedes the 16 payload bytes need not be known here.
        const char* p = m.data() + m.size() - 16;
        return {word(p), word(p + 4), word(p + 8), word(p + 12)};
    }
};

TEST_F(CPRControl, AliasTablesAndBindings)
{
    // Checks at the start, inside and at the end of each table show a shifted or missing entry,
    // since the enum values index these tables by position.
    EXPECT_STREQ(veso_cpr_input_aliases[0], "PATIENT_TIME");
    EXPECT_STREQ(veso_cpr_input_aliases[CPR_IN_DEAD_SPACE_VOL], "DEAD_SPACE_VOL");
    EXPECT_STREQ(veso_cpr_input_aliases[VESO_CPR_INPUTS - 1], "HW_CCDEPTH");
    EXPECT_STREQ(veso_cpr_output_aliases[CPR_OUT_ITOE_RATIO_M], "ItoE_RATIO_M");
    EXPECT_STREQ(veso_cpr_output_aliases[VESO_CPR_OUTPUTS - 1], "CCRECOIL_M");
    EXPECT_STREQ(c->name, "CPR Controls");
    EXPECT_EQ(c->identity.type, 0x205u);
    ASSERT_EQ(c->plugin.inputValues.count, VESO_CPR_INPUTS);
    ASSERT_EQ(c->plugin.outputValues.count, VESO_CPR_OUTPUTS);
    // With no process function the array's cycle does not run this plugin; the thread, or tick()
    // in these tests, moves the inputs and outputs itself.
    EXPECT_EQ(c->plugin.process, nullptr);
    // An id of 0 or more means that the alias was found among the engine's variables.
    for (int i = 0; i < VESO_CPR_INPUTS; i++)
        EXPECT_GE(*static_cast<int32_t*>(getFromVArray(&c->plugin.inputSEPIDs, i)), 0) << veso_cpr_input_aliases[i];
    for (int i = 0; i < VESO_CPR_OUTPUTS; i++)
        EXPECT_GE(*static_cast<int32_t*>(getFromVArray(&c->plugin.outputSEPIDs, i)), 0) << veso_cpr_output_aliases[i];
}

TEST(CPRControlHelpers, NudgeAndRecoil)
{
    // The result must differ from the previous value by at least the step, so 5.00005 is still too
    // close to 5 and is moved. Bounds are used since the exact float reached depends on rounding.
    // Near 1e10 neighbouring floats lie 1024 apart, so adding 0.0001 changes nothing.
    struct { float previous, value, least, most; } nudges[] = {
        {5.0f, 5.0f, 5.0001f, 5.001f},   // repeated value moves past the step
        {5.0f, 5.00005f, 5.0001f, 5.001f},
        {1.0f, 3.0f, 3.0f, 3.0f},        // a real change is kept
        {1e10f, 1e10f, 1e10f, 1e10f},    // beyond float precision: returned, no hang
    };
    for (auto& n : nudges) {
        float v = forceOnChangeVariation(n.previous, n.value, 0.0001f);
        EXPECT_GE(v, n.least) << n.previous << " " << n.value;
        EXPECT_LE(v, n.most) << n.previous << " " << n.value;
    }
    // A step of 0 asks for no difference, so an equal value comes back as it is.
    EXPECT_EQ(forceOnChangeVariation(2.0f, 2.0f, 0.0f), 2.0f);
    // Recoil is the released share of the peak, (10 - 2) / 10 = 0.8, held between 0 and 1: depth
    // 12 would give -0.2 and depth -5 would give 1.5. A peak of 0 or less gives 0.
    struct { float peak, depth, recoil; } recoils[] = {
        {10.0f, 2.0f, 0.8f}, {10.0f, 12.0f, 0.0f}, {10.0f, -5.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, -2.0f, 0.0f},
    };
    for (auto& r : recoils)
        EXPECT_FLOAT_EQ(calculateRecoilPercentage(r.peak, r.depth), r.recoil) << r.peak << " " << r.depth;
}

// Each row: (HW_CCDEPTH, HW_PM) per cycle, the actions recorded, the session.
TEST_F(CPRControl, DetectionEdgeCases)
{
    struct Row {
        const char* what;
        std::vector<std::pair<float, float>> samples;
        std::vector<int> kinds;
        bool session;
    };
    // An action is recorded when a later one begins, or for a ventilation when it is closed, so a
    // released compression alone leaves the list empty while the session is open. Pressure of
    // exactly 3.0 starts a ventilation, but after the pressure has fallen only a value above 3.0,
    // or a compression, closes it.
    const Row rows[] = {
        {"shallow press ignored", {{0.4f, 0}, {0.3f, 0}}, {}, false},
        {"never released", {{1, 0}, {3, 0}, {4, 0}}, {}, true},
        {"released, recorded only when the next begins", {{1, 0}, {3, 0}, {2, 0}, {0, 0}}, {}, true},
        {"next compression records it", {{1, 0}, {3, 0}, {0, 0}, {2, 0}}, {1}, true},
        {"ventilation records it", {{1, 0}, {3, 0}, {0, 0}, {0, 5}}, {1}, true},
        {"pressure exactly 3.0 starts a ventilation", {{0, 3.0f}}, {}, true},
        {"phase 2 not closed by 3.0", {{0, 3.0f}, {0, 1}, {0, 3.0f}}, {}, true},
        {"phase 2 closed above 3.0", {{0, 3.0f}, {0, 1}, {0, 3.1f}}, {2}, true},
        {"phase 2 closed by a compression", {{0, 4}, {0, 1}, {2, 1}}, {2}, true},
        {"phase 1 not closed by a compression", {{0, 4}, {2, 4}}, {}, true},
    };
    for (const Row& r : rows) {
        // Ends the session and the actions of the previous row, which would otherwise count
        // towards this one.
        restart();
        for (auto [depth, pm] : r.samples) {
            // Both inputs are written before the tick, so a value left in the store by the
            // previous row is never sampled.
            write("HW_CCDEPTH", depth);
            write("HW_PM", pm);
            tick();
        }
        EXPECT_EQ(actionKinds(), r.kinds) << r.what;
        EXPECT_EQ(s->sessionActive, r.session ? 1 : 0) << r.what;
        EXPECT_EQ(read("CPR_SESSION"), r.session ? 1.0f : 0.0f) << r.what;
    }
}

TEST_F(CPRControl, RecordedCompressionAndOutputs)
{
    write("HW_CPR_HANDPOS_M", 2.0f); // stored as 1 when the compression starts
    write("HW_CCDEPTH", 2.0f);
    tick();
    write("HW_CPR_HANDPOS_M", 0.0f); // a smaller code while pressing leaves it
    // The depths run 2, 4, 3, 1: the peak is 4 and the lowest point after it 1, so the recoil is
    // (4 - 1) / 4 = 0.75.
    for (float depth : {4.0f, 3.0f, 1.0f}) {
        write("HW_CCDEPTH", depth);
        tick();
    }
    EXPECT_NEAR(read("CCDEPTH_M"), 4.0f, 0.001f);
    EXPECT_NEAR(read("CCRECOIL_M"), 0.75f, 0.001f);
    EXPECT_EQ(read("CPR_HANDPOS_M"), 1.0f);
    float first = read("CCDEPTH_M");
    // Pressing from 1 back to 4 starts a second compression, which records the first. Its peak
    // equals the old one, so the output is nudged by more than 0.0001; an unchanged output would
    // not be written to the store.
    for (float depth : {4.0f, 2.0f}) { // the same peak again
        write("HW_CCDEPTH", depth);
        tick();
    }
    EXPECT_GT(read("CCDEPTH_M") - first, 0.0001f);
    ASSERT_EQ(actionKinds(), std::vector<int>{1});
    cpr_action* a = static_cast<cpr_action*>(getFromVArray(&s->actions, 0));
    // The recorded peak is exactly 4: the nudge touches the output value, not the action.
    EXPECT_EQ(a->peakDepth, 4.0f);
    EXPECT_FLOAT_EQ(a->recoil, 0.75f);
    EXPECT_EQ(a->handPosition, 1.0f);
}

TEST_F(CPRControl, PausedOrFastPatientDetectsNothingAndIdleStopComesFirstRunningCycle)
{
    write("HW_CCDEPTH", 2.0f);
    // The depth of 2 would open a session in a running cycle, but an unchanged patient time marks
    // the cycle as paused.
    tick(100, true); // patient time stands still
    EXPECT_EQ(s->sessionActive, 0);
    EXPECT_EQ(s->paused, 1);
    write("HW_PATSPEED", 2.0f);
    write("HW_CCDEPTH", 3.0f);
    tick();
    EXPECT_EQ(s->sessionActive, 0);
    write("HW_PATSPEED", 1.0f);
    // The first cycle that both runs and has speed 1 detects the compression, so the skipped
    // cycles have not blocked it.
    write("HW_CCDEPTH", 2.5f);
    tick();
    ASSERT_EQ(s->sessionActive, 1);
    tick(61000, true); // a minute's pause: nothing happens while paused
    EXPECT_EQ(s->sessionActive, 1);
    // The 61 s of wall clock already exceed the idle limit, but only a running cycle looks at it.
    // The depth still held at 2.5 does not open a new session in that cycle.
    tick();
    EXPECT_EQ(s->sessionActive, 0);
    EXPECT_EQ(read("CPR_SESSION"), 0.0f);
    // The compression was still open, so the stop drops it and leaves no pointer behind.
    EXPECT_EQ(s->compression, nullptr);
}

TEST_F(CPRControl, IdleStopAfterFiftyNineWholeSeconds)
{
    write("HW_PM", 5.0f);
    tick();
    // Idle time is compared in whole seconds: 59999 ms count as 59 and keep the session, and one
    // more millisecond makes 60 and ends it. The pressure stays at 5 throughout, so holding it
    // does not count as new activity.
    tick(59999);
    EXPECT_EQ(s->sessionActive, 1);
    tick(1);
    EXPECT_EQ(s->sessionActive, 0);
}

// One breath: FAL = FAR = flow, VAL = VAR = volume per side; FRC 0 and
// the given dead space.
TEST_F(CPRControl, BreathsAcceptedOrDropped)
{
    // What is left after the dead space decides: 60 - 0 = 60 is dropped, 61 - 0 = 61 is accepted
    // and 200 - 141 = 59 is dropped.
    struct Row {
        float perSide, deadSpace;
        bool accepted;
    } rows[] = {{400.0f, 50.0f, true}, {30.0f, 0.0f, false}, {30.5f, 0.0f, true}, {100.0f, 141.0f, false}};
    for (const Row& r : rows) {
        restart();
        write("FRC", 0.0f);
        write("DEAD_SPACE_VOL", r.deadSpace);
        write("VAL", 0.0f);
        write("VAR", 0.0f);
        write("HW_PM", 5.0f); // opens the session and allows the breath
        write("FAL", 1.0f);
        write("FAR", 1.0f);
        tick(100);
        ASSERT_NE(s->breath, nullptr);
        // The volumes must be in place in the same sample in which the flow turns negative,
        // because that sample ends the inspiration and fixes the breath's volume.
        write("VAL", r.perSide);
        write("VAR", r.perSide);
        write("FAL", -1.0f);
        write("FAR", -1.0f);
        tick(1500); // inspiration ends: 1500 ms
        // Written at the end of inspiration, before the breath is accepted or dropped, so the
        // dropped rows show their 60 and 59 too. The tolerance leaves room for the nudge.
        EXPECT_NEAR(read("VENT_VOL_M"), std::max(0.0f, 2 * r.perSide - r.deadSpace), 0.001f);
        tick(1500); // expiration so far 1500 ms
        write("FAL", 1.0f);
        write("FAR", 1.0f);
        tick(500); // next inspiration closes it: I:E 2000 / 1500
        ASSERT_EQ(s->breaths.count, r.accepted ? 1 : 0) << r.perSide;
        if (r.accepted) {
            cpr_breath* b = static_cast<cpr_breath*>(getFromVArray(&s->breaths, 0));
            EXPECT_FLOAT_EQ(b->vtTotal, 2 * r.perSide);
            // The divisor is the inspiration of 1500 ms. The 2000 ms are the expiration, 1500 +
            // 500, which lasts until the flow is positive again.
            EXPECT_FLOAT_EQ(b->ie, 2000.0f / 1500.0f);
            EXPECT_NEAR(read("ItoE_RATIO_M"), 2000.0f / 1500.0f, 0.001f);
        }
        EXPECT_NE(s->breath, nullptr); // the same sample starts the next breath
    }
}

TEST_F(CPRControl, ReportFromKnownActionsAndBreaths)
{
    ASSERT_EQ(startCPRControlSession(c), 0);
    // Set by hand with the clock at 31000, which makes the session 31 s long without stepping any
    // cycle that could detect something or send a report.
    s->sessionStart = at(0);
    s->lastPatientTime = 40000.0f;
    clockNow = at(31000);
    struct { long ms; int kind; float depth, recoil; } actions[] = {
        {10000, 1, 4.0f, 0.5f}, {10500, 1, 5.0f, 1.0f}, {11000, 1, 6.0f, 0.75f}, {20000, 2, 0, 0}, {24000, 2, 0, 0},
    };
    for (auto& a : actions) {
        cpr_action e = {a.kind, at(a.ms), 1.0f, a.depth, a.recoil};
        ASSERT_EQ(addToVArray(&s->actions, s->actions.count, &e), 0);
    }
    cpr_breath breaths[] = {{at(5000), 500, 1000, 0, 0, 400, 450, 2.0f}, {at(15000), 500, 0, 0, 0, 500, 550, -1.0f}};
    for (auto& b : breaths)
        ASSERT_EQ(addToVArray(&s->breaths, s->breaths.count, &b), 0);
    CPRPressureReadings readings[] = {{20000, 100, 100}, {25000, 10, 1}, {30000, 20, 3}};
    for (auto& r : readings)
        ASSERT_EQ(addToVArray(&s->readings, s->readings.count, &r), 0);
    write("SBP", 80.0f);
    write("CARDIAC_OUTPUT", 2.5f);
    write("CPR_HANDPOS_M", 1.0f);
    // Brings the written inputs into the plugin without a step, so the prepared lists stay as they
    // are.
    processSEControlComponentPluginInputs(&c->plugin);
    // Put straight into the plugin's outputs while the store holds 1. The 3 expected below shows
    // that the report takes the hand position from the plugin, not from the store.
    std::atomic_ref<float>(getSEControlComponentPluginOutputs(&c->plugin)[CPR_OUT_HANDPOS_M]).store(3.0f);

    SimMsgCPRReportEntry e;
    ASSERT_EQ(createCPRControlReportEvent(c, &e), 0);
    EXPECT_EQ(e.sessionNumber, 1);
    EXPECT_FLOAT_EQ(e.sessionDuration, 31.0f);
    EXPECT_EQ(e.reportNumber, 1);
    EXPECT_EQ(e.patientTime, 40000.0f);
    EXPECT_EQ(e.handPosition, 3.0f);
    EXPECT_FLOAT_EQ(e.sbp, 80.0f);
    EXPECT_FLOAT_EQ(e.cardiacOutput, 2.5f);
    EXPECT_EQ(s->readings.count, 2); // the reading older than 15 s of patient time left
    // The patient time of 40000 less 15000 gives 25000, and the reading at exactly 25000 stays.
    // The means are (10 + 20) / 2 = 15 and (1 + 3) / 2 = 2.
    EXPECT_FLOAT_EQ(e.meanCprcopp, 15.0f);
    EXPECT_FLOAT_EQ(e.meanCbpp, 2.0f);
    // Compressions 10000, 10500, 11000: two 500 ms intervals.
    EXPECT_EQ(e.compressionsSession, 3);
    // The session is only 31 s old, so the last minute covers the same actions and the counts
    // agree.
    EXPECT_EQ(e.compressionsMinute, 3);
    EXPECT_FLOAT_EQ(e.compressionRateSession, 120.0f);
    EXPECT_FLOAT_EQ(e.compressionRateMinute, 120.0f);
    EXPECT_FLOAT_EQ(e.meanDepthSession, 5.0f);
    EXPECT_FLOAT_EQ(e.maxDepthMinute, 6.0f);
    // Depths 4, 5 and 6 around a mean of 5 give squares 1 + 0 + 1, divided by the count of 3 and
    // not by 2.
    EXPECT_FLOAT_EQ(e.sdDepthSession, std::sqrt(2.0f / 3.0f));
    EXPECT_FLOAT_EQ(e.sdDepthMinute, std::sqrt(2.0f / 3.0f));
    EXPECT_FLOAT_EQ(e.meanRecoilMinute, 0.75f);
    // Pause: 10000 before the first; the session also takes both recent
    // ventilation gaps (9000, 4000); the last minute the 7000 since the last.
    EXPECT_FLOAT_EQ(e.compressionFractionSession, 1000.0f / 24000.0f);
    // Compression time is 11000 - 10000 = 1000. The session's total is 1000 + 10000 + 9000 + 4000
    // = 24000, the minute's 1000 + 10000 + 7000 = 18000.
    EXPECT_FLOAT_EQ(e.compressionFractionMinute, 1000.0f / 18000.0f);
    EXPECT_EQ(e.ventilationsSession, 2);
    EXPECT_EQ(e.ventilationsMinute, 2);
    // The two ventilations lie 4000 ms apart, and 60000 / 4000 = 15.
    EXPECT_FLOAT_EQ(e.ventilationRateSession, 15.0f);
    EXPECT_FLOAT_EQ(e.ventilationRateMinute, 15.0f);
    // Breaths: the unset I:E of -1 enters the means.
    EXPECT_FLOAT_EQ(e.meanVtSession, 450.0f);
    EXPECT_FLOAT_EQ(e.meanIESession, 0.5f);
    EXPECT_FLOAT_EQ(e.meanVtMinute, 450.0f);
    // The total takes the last volumes, 450 + 550 = 1000, and the alveolar figure the ones before
    // them, 400 + 500 = 900. The mean volume of 450 above is 900 / 2.
    EXPECT_FLOAT_EQ(e.totalMinuteVolume, 1000.0f * 60.0f / 31.0f);
    EXPECT_FLOAT_EQ(e.alveolarMinuteVolume, 900.0f * 60.0f / 31.0f);

    // The same report through the gateway: the two ids, then the entry.
    sent.clear();
    ASSERT_EQ(generateCPRControlReport(c), 0);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GE(sent[0].size(), 148u);
    // The 148 bytes are two ids of 4 bytes each and an entry of 140. The offsets after p + 8 count
    // within the entry; the last word read, at 136, ends exactly at 140.
    const char* p = sent[0].data() + sent[0].size() - 148;
    EXPECT_EQ(word(p), getSEPatientReference(&patient));
    EXPECT_EQ(word(p + 4), 7);
    // The entry created directly above took number 1, so creating a report advances the number
    // even when nothing is sent.
    EXPECT_EQ(word(p + 8 + 8), 2); // report number
    EXPECT_FLOAT_EQ(floatWord(p + 8 + 32), 120.0f);
    EXPECT_EQ(word(p + 8 + 96), 3);
    EXPECT_FLOAT_EQ(floatWord(p + 8 + 92), 900.0f * 60.0f / 31.0f);
    EXPECT_FLOAT_EQ(floatWord(p + 8 + 136), 15.0f);
}

TEST_F(CPRControl, ZeroDivisorsLeaveZero)
{
    ASSERT_EQ(startCPRControlSession(c), 0);
    SimMsgCPRReportEntry e;
    // The clock has not moved since the start. An unguarded 0 / 0 would give NaN, which equals
    // nothing and would fail these checks.
    ASSERT_EQ(createCPRControlReportEvent(c, &e), 0); // empty lists, session of 0 s
    EXPECT_EQ(e.compressionsSession, 0);
    EXPECT_EQ(e.meanCprcopp, 0.0f);
    cpr_action one = {1, clockNow, 0, 4.0f, 1.0f};
    ASSERT_EQ(addToVArray(&s->actions, 0, &one), 0);
    cpr_breath b = {clockNow, 1, 1, 0, 0, 100, 100, 1};
    ASSERT_EQ(addToVArray(&s->breaths, 0, &b), 0);
    ASSERT_EQ(createCPRControlReportEvent(c, &e), 0);
    // A single compression counts, but has no interval to take a rate from and no spread.
    EXPECT_EQ(e.compressionsSession, 1);
    EXPECT_EQ(e.compressionRateSession, 0.0f);
    EXPECT_EQ(e.sdDepthSession, 0.0f);
    EXPECT_EQ(e.ventilationRateSession, 0.0f);
    EXPECT_EQ(e.totalMinuteVolume, 0.0f); // session of 0 minutes
    EXPECT_EQ(createCPRControlReportEvent(c, nullptr), -1);
}

TEST_F(CPRControl, SessionEventsAndRestartOverAnOpenSession)
{
    ASSERT_EQ(startCPRControlSession(c), 0);
    // A start over an open session succeeds and closes the old one first, so the gateway sees a
    // stop between the two starts.
    CapturedLog log = captureLog([&] { ASSERT_EQ(startCPRControlSession(c), 0); });
    EXPECT_EQ(countOf(log.err, "Trying to start an already started CPR session"), 1u);
    ASSERT_EQ(stopCPRControlSession(c), 0);
    ASSERT_EQ(stopCPRControlSession(c), 0); // none open: nothing sent
    int32_t ref = getSEPatientReference(&patient);
    std::vector<std::vector<int32_t>> expected = {{ref, 7, 1, -1}, {ref, 7, 0, -1}, {ref, 7, 1, -1}, {ref, 7, 0, -1}};
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); i++)
        EXPECT_EQ(sessionWords(sent[i]), expected[i]) << i;
    // Counts the starts; stopping a session does not take the number back.
    EXPECT_EQ(s->sessionNumber, 2);
}

TEST_F(CPRControl, FailedSendsAreLoggedAndDetectionGoesOn)
{
    // Without a send function each send fails with -1. The session state must not depend on the
    // result, or a lost connection would stop detection.
    vesoSECoreServiceSend = nullptr;
    CapturedLog log = captureLog([&] {
        write("HW_CCDEPTH", 2.0f);
        tick();
    });
    EXPECT_EQ(s->sessionActive, 1);
    EXPECT_GE(countOf(log.err, "Error sendSimulationEngineCoreServiceData: -1"), 2u); // start and first report
}

TEST_F(CPRControl, FirstReportInFirstCycleThenOnTheFifteenSecondGrid)
{
    write("HW_CCDEPTH", 2.0f);
    tick();
    ASSERT_EQ(sent.size(), 2u); // start, then the first report
    // Patient time runs from 1100 to 16100, which brings one more report. The depth is held at 2
    // for 15 s, well inside the idle limit, so no stop event is added to the count.
    for (int i = 0; i < 150; i++)
        tick(100); // 15 s of patient time
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(s->readings.count, 16); // once a second, the oldest dropped by the report
}

// The real thread, started and stopped with the array, on the wall clock.
TEST_F(CPRControl, ThreadOpensSessionAndClosesItOnStop)
{
    // Ends the state that SetUp began, because the thread runs its own begin and end on the same
    // component.
    endCPRControlState(c);
    vesoCPRControlNow = wallClock;
    // Set before the start, so that TearDown leaves c alone even when an assertion below fails.
    threadRan = true;
    start();
    float time = patientTime;
    ASSERT_TRUE(eventually([&] {
        // The patient time has to move on each poll, or the component takes the patient as paused
        // and detects nothing.
        time += 50.0f;
        write("PATIENT_TIME", time);
        // With steps of 50 the depth is 3 for two polls and then 1 for two: times 1200 and 1250
        // press, 1300 and 1350 release.
        write("HW_CCDEPTH", std::fmod(time, 200.0f) < 100.0f ? 3.0f : 1.0f);
        return read("CPR_SESSION") == 1.0f && messages().size() >= 2;
    }));
    // Stops the thread, whose end closes the open session and sends the stop event expected last.
    // From here c and s must not be used.
    disconnect();
    std::vector<std::string> m = messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(sessionWords(m.front())[2], 1);
    EXPECT_EQ(sessionWords(m.back())[2], 0);
    // Both messages carry the same leading part, so their sizes differ only by the payloads, 148
    // against 16 bytes.
    EXPECT_EQ(m[1].size(), m.front().size() + 148 - 16); // the first report
}

} // namespace
