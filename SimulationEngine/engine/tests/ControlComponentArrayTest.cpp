// The component array: registration by name, the array thread's cycles on
// its timer, start and stop with the components' own threads, and reset.
#include "ComponentFixture.h"

#include "CaptureLog.h"

namespace {

// Checks the component array by its effects: counted scans, counted turns of the components' own
// threads, notifications and captured log text. The work runs on other threads, so the tests wait
// with eventually for a count to be reached and check final totals after stop has returned. Cycles
// come from the fixture's hand-ticked timer, except in the last test, which uses the patient's
// real scheduler.
int scansOf(se_ctrl_component* c)
{
    return CountingKind::stateOf(c)->scans;
}

TEST_F(ComponentTest, ATimerThatNeverTicksRunsNoCycleAndStopStillEnds)
{
    se_ctrl_component* c = component("idle", false);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(startSEControlComponentArray(&array), 0);
    EXPECT_EQ(stopSEControlComponentArray(&array), 0); // the bounded wait sees the stop
    EXPECT_EQ(scansOf(c), 0);
    EXPECT_EQ(array.thread, (pthread_t)0);
}

TEST_F(ComponentTest, TicksDuringALongCycleGiveExactlyOneMoreCycle)
{
    se_ctrl_component* c = component("slow", false);
    ASSERT_NE(c, nullptr);
    CountingState* state = CountingKind::stateOf(c);
    state->holdScan = true;
    ASSERT_EQ(startSEControlComponentArray(&array), 0);
    tick();
    // The further ticks are sent only once the first scan is under way; sent earlier they could
    // merge with the first tick and no second cycle would follow.
    ASSERT_TRUE(eventually([&] { return state->inScan.load(); }));
    for (int i = 0; i < 3; i++)
        tick();
    // The tick count went from 1 to 4 during the first scan; those three ticks together give one
    // further cycle, so the total is 2 and not 4.
    state->holdScan = false;
    ASSERT_TRUE(eventually([&] { return state->scans >= 2; }));
    EXPECT_EQ(stopSEControlComponentArray(&array), 0);
    EXPECT_EQ(state->scans, 2);
}

TEST_F(ComponentTest, EachTickScansEveryComponentOnce)
{
    set("BP_SYS", 90.0f);
    se_ctrl_component* a = component("first", false, {"SBP"});
    se_ctrl_component* b = component("second", false, {"SBP", "HW_PING"});
    ASSERT_TRUE(a != nullptr && b != nullptr);
    ASSERT_EQ(startSEControlComponentArray(&array), 0);
    for (int cycle = 1; cycle <= 3; cycle++) {
        tick();
        // Both counts must reach the cycle number before the next tick, or two ticks could merge
        // into one cycle and the loop would wait for a scan that never comes.
        ASSERT_TRUE(eventually([&] { return scansOf(a) == cycle && scansOf(b) == cycle; })) << cycle;
    }
    EXPECT_EQ(stopSEControlComponentArray(&array), 0);
    EXPECT_EQ(notes(a).size(), 1u); // SBP's first value; nothing changed after it
    // HW_PING is not written in this test, so the second input adds no note.
    EXPECT_EQ(notes(b).size(), 1u);
}

TEST_F(ComponentTest, RegistrationIsByUniqueName)
{
    se_ctrl_component* first = component("twin", false);
    ASSERT_NE(first, nullptr);
    // Made directly because component() would report the expected refusal as a test failure. The
    // refused component stays with the caller, who destroys it.
    se_ctrl_component* second = CountingKind::create("twin", false);
    CapturedLog log = captureLog([&] { EXPECT_EQ(second->init(second, (veso_simulation_engine*)&engine), -1); });
    EXPECT_TRUE(log.err.empty()) << log.err;
    EXPECT_EQ(destroySEControlComponent(second), 0);
    se_ctrlcomp_key key = {};
    std::strcpy(key.name, "twin");
    EXPECT_EQ(locateVESOResource(&array.components, &key), first->id);
    // The slot holds a pointer to the plugin, so this shows that the refused twin did not replace
    // the first one's entry.
    EXPECT_EQ(*(se_ctrl_component_plugin**)getVESOResource(&array.components, first->id), &first->plugin);
    EXPECT_EQ(first->plugin.id, first->id);
}

TEST_F(ComponentTest, AFullArrayRefusesFurtherComponents)
{
    // The names differ, so a duplicate name cannot be the reason for the refusal that follows.
    for (int i = 0; i < VESO_CTRLCOMP_ARRAY_CAPACITY; i++)
        ASSERT_NE(component(("c" + std::to_string(i)).c_str(), false), nullptr);
    se_ctrl_component* extra = CountingKind::create("one too many", false);
    EXPECT_EQ(extra->init(extra, (veso_simulation_engine*)&engine), -1);
    destroySEControlComponent(extra);
}

TEST_F(ComponentTest, StopWhenNotRunningJoinsNothing)
{
    EXPECT_EQ(stopSEControlComponentArray(&array), 0); // running since init, no thread
    EXPECT_EQ(stopSEControlComponentArray(&array), 0);
}

TEST_F(ComponentTest, StartAndStopRunTheComponentsOwnThreads)
{
    se_ctrl_component* own = component("own", true);
    se_ctrl_component* none = component("none", false);
    ASSERT_TRUE(own != nullptr && none != nullptr);
    ASSERT_EQ(startSEControlComponentArray(&array), 0);
    EXPECT_EQ(startSEControlComponentArray(&array), -1); // already started
    EXPECT_TRUE(eventually([&] { return CountingKind::stateOf(own)->turns >= 2; }));
    EXPECT_EQ(none->running, 0);

    // Registered while running: scanned from the next cycle, its own
    // thread waits for the next start.
    se_ctrl_component* late = component("late", true);
    ASSERT_NE(late, nullptr);
    // This tick lets the array thread run a cycle that includes the late component; its turns stay
    // 0 because its own thread is launched by start, not by registration.
    tick();
    EXPECT_TRUE(eventually([&] { return scansOf(late) >= 1; }));
    EXPECT_EQ(late->running, 0);
    EXPECT_EQ(CountingKind::stateOf(late)->turns, 0);

    EXPECT_EQ(stopSEControlComponentArray(&array), 0);
    EXPECT_EQ(own->running, 0);
    ASSERT_EQ(startSEControlComponentArray(&array), 0);
    EXPECT_TRUE(eventually([&] { return CountingKind::stateOf(late)->turns >= 2; }));
    EXPECT_EQ(stopSEControlComponentArray(&array), 0);
}

TEST_F(ComponentTest, ResetDestroysEveryComponentAndANewSetCanRegister)
{
    EXPECT_EQ(resetSEControlComponentArray(&array), 0); // empty
    EXPECT_EQ(CountingKind::destroys, 0);
    // The second round reuses the three names, which would be refused as duplicates if reset had
    // left them registered.
    for (int round = 1; round <= 2; round++) {
        SCOPED_TRACE(round);
        CountingKind::destroys = 0;
        for (const char* name : {"airway", "pulses", "sounds"})
            ASSERT_NE(component(name, true, {"SBP"}), nullptr);
        ASSERT_EQ(startSEControlComponentArray(&array), 0);
        tick();
        EXPECT_EQ(stopSEControlComponentArray(&array), 0);
        EXPECT_EQ(resetSEControlComponentArray(&array), 0);
        EXPECT_EQ(CountingKind::destroys, 3);
        EXPECT_EQ(getVESOResourceArrayInuseSize(&array.components), 0);
    }
}

TEST_F(ComponentTest, AMissingTimerEndsTheArrayThreadWithItsError)
{
    se_ctrlcomp_arr bare = {};
    se_ctrlcomp_arr_intiarg arg = {4, nullptr, (veso_simulation_engine*)&engine, nullptr};
    ASSERT_EQ(initSEControlComponentArray(&bare, &arg), 0);
    // Init and start succeed without a timer, and the lack shows only in the array thread. Stop
    // belongs inside the capture: it joins the thread, so the message is written before the log is
    // read.
    CapturedLog log = captureLog([&] {
        ASSERT_EQ(startSEControlComponentArray(&bare), 0);
        EXPECT_EQ(stopSEControlComponentArray(&bare), 0);
    });
    EXPECT_EQ(countOf(log.err, "SEControlComponentArray Process Inputs failed"), 1u);
    EXPECT_EQ(destroySEControlComponentArray(&bare), 0);
}

// The engine's own arrangement: the array on the engine patient's
// "SEP ComponentArray Timer", driven by its real scheduler, which never
// gave the timer out: the array thread waits for it by its due time.
TEST_F(ComponentTest, TheEngineSchedulerDrivesTheArray)
{
    se_ctrlcomp_arr onScheduler = {};
    se_ctrlcomp_arr_intiarg arg = {32, peekTimerByIndex(&patient.scheduler, VESO_SEP_COMPONENTARRAY_TIMER),
                                   (veso_simulation_engine*)&engine, &patient.scheduler};
    ASSERT_EQ(initSEControlComponentArray(&onScheduler, &arg), 0);
    // Component init registers through engine.array, so it is redirected before the component is
    // made.
    engine.array = &onScheduler;
    se_ctrl_component* c = component("scheduled", false, {"SBP"});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(startVESOSimulationEnginePatient(&patient, nullptr), 0);
    ASSERT_EQ(startSEControlComponentArray(&onScheduler), 0);
    set("BP_SYS", 110.0f);
    EXPECT_TRUE(eventually([&] { return scansOf(c) >= 3; }));
    EXPECT_EQ(notes(c).size(), 1u);
    // The array stops before the patient, because its thread waits on a timer that belongs to the
    // patient's scheduler.
    EXPECT_EQ(stopSEControlComponentArray(&onScheduler), 0);
    EXPECT_EQ(stopVESOSimulationEnginePatient(&patient), 0);
    EXPECT_EQ(resetSEControlComponentArray(&onScheduler), 0);
    EXPECT_EQ(destroySEControlComponentArray(&onScheduler), 0);
    // onScheduler ends with this test, so the engine must not keep pointing at it when TearDown
    // runs.
    engine.array = &array;
}

} // namespace
