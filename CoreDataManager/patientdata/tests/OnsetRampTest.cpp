// The onset ramp array driven tick by tick with a setter that writes a real
// float store: every movement, each value the setter receives and on which
// tick, the tick on which the entry goes idle, the remaining time, a ramp
// stored part-way and restored, and the ticks and differences that would
// otherwise divide by zero or overflow.
#include "VESODataControlGroup.h"
#include "VESOPatientDataStorage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The record the array stores, used for search keys too. Its size is what init receives as the
// entry size.
struct RampEntry {
    onset_ramp_state state;
    int32_t slot; // the key: the variable's slot in the value store
};

// Orders by slot alone, so a key record finds its entry whatever ramp state either holds.
// Comparing instead of subtracting avoids overflow for slots far apart.
int compareEntries(const void* a, const void* b)
{
    int32_t x = static_cast<const RampEntry*>(a)->slot;
    int32_t y = static_cast<const RampEntry*>(b)->slot;
    return x < y ? -1 : (x > y ? 1 : 0);
}

struct Call {
    int tick;
    float value;
};

// The context pointer given to the array, which hands it back to the setter. The tick is kept here
// so that the setter can stamp each call with it.
struct Patient {
    veso_basictype_data_arr store{};
    int tick = 0;
    std::vector<Call> calls;
};

// Called by the array for each value a ramp produces. It stores the value with the entry's own
// control words, so what was passed to set reaches the value store.
void writeToStore(void* context, void* entry, float value)
{
    Patient* patient = static_cast<Patient*>(context);
    RampEntry* e = static_cast<RampEntry*>(entry);
    patient->calls.push_back({patient->tick, value});
    EXPECT_EQ(updateVESOPatientBasicTypeDataArray(&patient->store, e->slot, value, e->state.control), 0);
}

// Builds both search keys and new entries. Slot and mode word are filled in and the rest is zero;
// the mode matters just for an add, which keeps it.
RampEntry key(int slot, int controlMode = -1)
{
    RampEntry k{};
    k.slot = slot;
    k.state.control.mode = controlMode;
    return k;
}

struct OnsetRamp : testing::Test {
    Patient patient;
    cs_onsetable_arr array{};

    void SetUp() override
    {
        ASSERT_EQ(initVESOPatientBasicTypeDataArray(&patient.store, 4), 0);
        for (int i = 0; i < 4; i++) {
            // The store hands out ids 0 to 3 in order, so a test can use the slot number directly
            // as the store id.
            float zero = 0.0f;
            ASSERT_EQ(addToVESOPatientBasicTypeDataArray(&patient.store, &zero), i);
        }
        // A tick is 12000 microseconds, the 12 ms on which the step counts and remaining times in
        // these tests rest.
        cs_onsetable_arr_initarg init = {0, (int)sizeof(RampEntry), 12000, &patient, writeToStore, compareEntries};
        ASSERT_EQ(initVESOOnSetVariableArray(&array, &init), 0);
    }
    void TearDown() override
    {
        // The array goes first, because its setter writes into the store.
        EXPECT_EQ(destroyVESOOnSetVariableArray(&array), 0);
        destroyVESOPatientBasicTypeDataArray(&patient.store);
    }

    void tick()
    {
        // Counted before the array runs, so values written by the first pass carry tick 1. Tick 0
        // is left for a value written by the set call itself.
        patient.tick++;
        ASSERT_EQ(processVESOOnsetVariableArray(&array), 0);
    }
    // The slot must have been added, since the lookup gives null for a missing one. The entry is
    // looked up afresh on each call, so no pointer is kept across adds and deletes.
    const onset_ramp_state* state(int slot)
    {
        RampEntry k = key(slot);
        return &static_cast<RampEntry*>(getVESOOnSetableArrayVariable(&array, &k))->state;
    }
    float stored(int slot)
    {
        float v = -1;
        veso_data_controller c{};
        EXPECT_EQ(getFromVESOPatientBasicTypeDataArray(&patient.store, slot, &v, &c), 0);
        return v;
    }
};

struct RampCase {
    const char* name;
    int mode;
    float start;
    float target;
    int durationMs;
    float valueBefore;     // the current value before the first step
    int remainingAtStart;  // ms; falls by 12 per tick
    std::vector<Call> calls; // every value the setter receives (tick 0: at start)
};

// Value k is computed from the start and not from the value before it, so rounding does not build
// up. For 0 to 10 in 83 steps, step 1 is about 0.1205 and step 83 is exactly 10.
std::vector<Call> evenSteps(float start, float target, int steps)
{
    std::vector<Call> calls;
    for (int k = 1; k <= steps; k++)
        calls.push_back({k, start + (target - start) * k / steps});
    return calls;
}

// Durations become whole ticks of 12 ms: 1000 ms gives 83 ticks and 996 ms remaining, while 0 and
// 5 ms still take one tick. Unit steps count back from the target: 10.3 to 15 has 4 whole steps,
// so the value starts at 11 and rises every 400 / 4 = 100 ticks. With 15 to 15 there is still one
// step, starting from 16. The pulse writes its target at once and its start value after 200 ticks.
const RampCase kRamps[] = {
    {"even steps 0 to 10 over 1000 ms", 0, 0.0f, 10.0f, 1000, 0.0f, 996, evenSteps(0, 10, 83)},
    {"even steps over 0 ms", 0, 3.0f, 7.0f, 0, 3.0f, 12, {{1, 7.0f}}},
    {"bits 8|4 move in even steps", 12, 0.0f, 1.0f, 24, 0.0f, 24, {{1, 0.5f}, {2, 1.0f}}},
    {"at the end, 50 to 80 over 600 ms", 8, 50.0f, 80.0f, 600, 50.0f, 600, {{50, 80.0f}}},
    {"at the end over 5 ms", 8, 50.0f, 80.0f, 5, 50.0f, 12, {{1, 80.0f}}},
    {"unit steps 10.3 to 15 over 4800 ms", 4, 10.3f, 15.0f, 4800, 11.0f, 4800,
     {{100, 12.0f}, {200, 13.0f}, {300, 14.0f}, {400, 15.0f}}},
    {"unit steps 15 to 15", 4, 15.0f, 15.0f, 1200, 16.0f, 1200, {{100, 15.0f}}},
    {"unit steps 20 down to 18.5 over 24 ms", 4, 20.0f, 18.5f, 24, 19.5f, 24, {{2, 18.5f}}},
    {"pulse 1 for 2400 ms", 16, 0.0f, 1.0f, 2400, 1.0f, 2400, {{0, 1.0f}, {200, 0.0f}}},
};

TEST_F(OnsetRamp, EveryMovementWritesItsValuesOnTheirTicks)
{
    for (const RampCase& c : kRamps) {
        SCOPED_TRACE(c.name);
        RampEntry k = key(1, 77);
        // A result of 1 means a new entry. Each case reuses slot 1, which works because the loop
        // deletes the entry at its end.
        ASSERT_EQ(addVESOOnSetableArrayVariable(&array, &k, c.mode), 1);
        // Cleared before the set call, because a pulse writes its first value from inside it.
        patient.tick = 0;
        patient.calls.clear();
        // These words replace the 77 the entry was added with, and must turn up in the store at
        // the end.
        veso_data_controller control = {2, 0x7fffffff};
        ASSERT_EQ(setVESOOnSetableArrayVariable(&array, &k, c.start, c.target, c.durationMs, &control), 0);
        float value = 0;
        ASSERT_EQ(getVESOOnSetableArrayVariableValue(&array, &k, &value), 0);
        EXPECT_NEAR(value, c.valueBefore, 1e-5);

        const int lastTick = c.calls.back().tick;
        // Runs three ticks past the last value, so a ramp that went on writing after its end would
        // show up as extra calls.
        for (int t = 1; t <= lastTick + 3; t++) {
            int remaining = getVESOOnSetableArrayVariableRemainTime(&array, &k);
            // Before tick t, t - 1 ticks have run. The even ramp over 1000 ms reads 996 before
            // tick 1 and 996 - 12 * 83 = 0 after tick 83; later reads must stay at 0 instead of
            // turning negative.
            EXPECT_EQ(remaining, t - 1 <= lastTick ? c.remainingAtStart - 12 * (t - 1) : 0) << "tick " << t;
            tick();
            // A duration of -1 marks an idle entry. It has to appear in the same tick that writes
            // the last value, neither earlier nor one tick late.
            EXPECT_EQ(state(1)->duration_ms == -1, t >= lastTick) << "idle from the tick of the last value, tick " << t;
        }
        // Fatal on a mismatch, so the loop below does not index past the recorded calls.
        ASSERT_EQ(patient.calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); i++) {
            EXPECT_EQ(patient.calls[i].tick, c.calls[i].tick) << "call " << i;
            EXPECT_NEAR(patient.calls[i].value, c.calls[i].value, 1e-5) << "call " << i;
        }
        // Earlier values may be off by rounding, but the ramp has to finish on the requested value
        // itself, so this comparison allows no tolerance.
        EXPECT_EQ(patient.calls.back().value, c.calls.back().value) << "the last value is exact";
        EXPECT_EQ(stored(1), c.calls.back().value);
        veso_data_controller written{};
        float v = 0;
        getFromVESOPatientBasicTypeDataArray(&patient.store, 1, &v, &written);
        // The store has 2 while the idle entry's changed word is 0 below, so the last value must
        // be written before going idle clears that word.
        EXPECT_EQ(written.changed, 2);
        EXPECT_EQ(written.mode, 0x7fffffff);
        EXPECT_EQ(getVESOOnSetableArrayVariableRemainTime(&array, &k), 0);
        EXPECT_EQ(state(1)->control.changed, 0);
        EXPECT_EQ(state(1)->control.mode, 0x7fffffff) << "going idle keeps the mode word";
        ASSERT_EQ(delVESOOnSetableArrayVariable(&array, &k), 0);
    }
}

TEST_F(OnsetRamp, AddingAnExistingKeyLeavesItsRampRunning)
{
    RampEntry k = key(2, 55);
    ASSERT_EQ(addVESOOnSetableArrayVariable(&array, &k, 0), 1);
    EXPECT_EQ(state(2)->control.mode, 55) << "add keeps the key record's mode word";
    EXPECT_EQ(state(2)->duration_ms, -1);
    EXPECT_EQ(state(2)->ticks_per_step, 1);
    veso_data_controller control = {1, 3};
    ASSERT_EQ(setVESOOnSetableArrayVariable(&array, &k, 0.0f, 10.0f, 1000, &control), 0);
    tick();
    // The result 0 tells an existing key from a new one. The mode 8 passed here is ignored; taking
    // it would change the kind of movement in the middle of a ramp. One of 83 steps is done, which
    // leaves 82 * 12 = 984 ms.
    EXPECT_EQ(addVESOOnSetableArrayVariable(&array, &k, 8), 0);
    EXPECT_EQ(state(2)->ramp_mode, 0);
    EXPECT_EQ(state(2)->step_count, 1);
    EXPECT_EQ(getVESOOnSetableArrayVariableRemainTime(&array, &k), 82 * 12);
    EXPECT_EQ(getVESOOnSetVariableArraySize(&array), 1);

    // Reset stops the ramp and sets its current value to 0 without calling the setter, so the one
    // recorded call is from the tick before.
    ASSERT_EQ(resetVESOOnSetableArrayVariable(&array, &k), 0);
    float value = -1;
    ASSERT_EQ(getVESOOnSetableArrayVariableValue(&array, &k, &value), 0);
    EXPECT_EQ(value, 0.0f);
    tick();
    EXPECT_EQ(patient.calls.size(), 1u) << "a reset ramp writes nothing more";
}

// A ramp stored 40 ticks into 83 even steps and restored into a fresh
// array ends on the same tick with the same value as an untouched one.
TEST_F(OnsetRamp, ARestoredRampEndsWhereAnUntouchedOneEnds)
{
    // Both ramps get the same settings and run side by side in one array, so at each tick the
    // untouched one gives the value expected of the other.
    RampEntry untouched = key(0), saved = key(3);
    veso_data_controller control = {1, 9};
    for (RampEntry* k : {&untouched, &saved}) {
        ASSERT_EQ(addVESOOnSetableArrayVariable(&array, k, 0), 1);
        ASSERT_EQ(setVESOOnSetableArrayVariable(&array, k, 0.0f, 10.0f, 1000, &control), 0);
    }
    for (int t = 0; t < 40; t++)
        tick();
    cs_onsetable_varsnapshot snapshot{};
    ASSERT_EQ(storeVESOOnSetableArrayVariable(&array, &saved, &snapshot), 0);
    // After 40 of 83 steps, 43 are left, and 43 * 12 = 516 ms. The duration in the snapshot is
    // still the 1000 ms first asked for.
    EXPECT_EQ(snapshot.remaining_ms, 516);
    EXPECT_EQ(snapshot.duration_ms, 1000);
    EXPECT_EQ(snapshot.changed, 1);
    EXPECT_EQ(snapshot.mode, 9);
    EXPECT_NEAR(snapshot.value, 40 * 10.0f / 83, 1e-5);
    ASSERT_EQ(resetVESOOnSetableArrayVariable(&array, &saved), 0);
    // Filled with distinct numbers so that a write would show. Store returns 0 for an idle entry
    // too, so the result does not say whether a snapshot was taken.
    cs_onsetable_varsnapshot idle = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(storeVESOOnSetableArrayVariable(&array, &saved, &idle), 0);
    EXPECT_EQ(idle.remaining_ms, 6) << "an idle entry leaves the snapshot untouched";

    ASSERT_EQ(restoreVESOOnSetableArrayVariable(&array, &saved, &snapshot), 0);
    // The steps come from the remaining time, 516 / 12 = 43, and not from the 1000 ms duration.
    // From about 4.819 to 10 in 43 steps is the same 0.1205 per tick as before, so the two ramps
    // stay together.
    EXPECT_EQ(state(3)->steps, 43);
    EXPECT_EQ(state(3)->duration_ms, 1000) << "the duration first asked for";
    EXPECT_EQ(getVESOOnSetableArrayVariableRemainTime(&array, &saved), 516);
    patient.calls.clear();
    for (int t = 40; t < 83; t++) {
        tick();
        // The two values are computed from different starting points, so they may differ by
        // rounding on the way; the exact check comes after the last tick.
        EXPECT_NEAR(stored(3), stored(0), 1e-4) << "tick " << t + 1;
    }
    EXPECT_EQ(stored(0), 10.0f);
    EXPECT_EQ(stored(3), 10.0f);
    EXPECT_EQ(state(0)->duration_ms, -1);
    EXPECT_EQ(state(3)->duration_ms, -1);
    EXPECT_EQ(patient.calls.size(), 2u * 43);

    // A snapshot with a negative remaining time is refused with the warning.
    cs_onsetable_varsnapshot bad = snapshot;
    bad.remaining_ms = -12;
    CaptureStderr();
    // Refusal also returns 0, so the warning and the entry still being idle are what show that
    // nothing was restored.
    EXPECT_EQ(restoreVESOOnSetableArrayVariable(&array, &saved, &bad), 0);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    EXPECT_EQ(state(3)->duration_ms, -1);
}

TEST_F(OnsetRamp, MissingEntriesAndBadArguments)
{
    // Slot 9 is not added at any point. For a missing entry, set, both getters and delete report
    // -1, while reset, store and restore treat it as nothing to do and return 0.
    RampEntry absent = key(9);
    veso_data_controller control = {1, 1};
    float value = 0;
    cs_onsetable_varsnapshot snapshot{};
    EXPECT_EQ(setVESOOnSetableArrayVariable(&array, &absent, 0, 1, 100, &control), -1);
    EXPECT_EQ(getVESOOnSetableArrayVariableValue(&array, &absent, &value), -1);
    EXPECT_EQ(getVESOOnSetableArrayVariableRemainTime(&array, &absent), -1);
    EXPECT_EQ(resetVESOOnSetableArrayVariable(&array, &absent), 0);
    EXPECT_EQ(storeVESOOnSetableArrayVariable(&array, &absent, &snapshot), 0);
    EXPECT_EQ(restoreVESOOnSetableArrayVariable(&array, &absent, &snapshot), 0);
    EXPECT_EQ(delVESOOnSetableArrayVariable(&array, &absent), -1);
    EXPECT_EQ(getVESOOnSetableArrayVariable(&array, &absent), nullptr);

    RampEntry k = key(1);
    ASSERT_EQ(addVESOOnSetableArrayVariable(&array, &k, 0), 1);
    CaptureStderr();
    // A negative ramp mode is refused; absent is not added by it.
    EXPECT_EQ(addVESOOnSetableArrayVariable(&array, &absent, -1), -1);
    EXPECT_EQ(setVESOOnSetableArrayVariable(&array, &k, 0, 1, -1, &control), -1);
    EXPECT_EQ(setVESOOnSetableArrayVariable(&array, &k, 0, 1, 100, nullptr), -1);
    EXPECT_EQ(getVESOOnSetableArrayVariableValue(&array, &k, nullptr), -1);
    EXPECT_EQ(processVESOOnsetVariableArray(nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);

    // A zeroed array has a tick of 0, which marks it as not set up. A null array pointer, by
    // contrast, is logged as a bad argument.
    cs_onsetable_arr blank{};
    CaptureStderr();
    EXPECT_EQ(processVESOOnsetVariableArray(&blank), -1);
    EXPECT_EQ(addVESOOnSetableArrayVariable(&blank, &k, 0), -1);
    EXPECT_EQ(GetCapturedStderr(), "") << "an uninitialised array fails without a log line";
}

TEST(OnsetRampInit, RefusesBrokenInitRecords)
{
    Patient patient;
    struct Case {
        const char* name;
        cs_onsetable_arr_initarg init;
        // Null pointers are logged as well as refused, while sizes and ticks out of range are
        // refused silently. The comparison below checks both directions, so an unexpected warning
        // fails too.
        bool warns;
    };
    // The limits are tested from just below: 999 microseconds is 0 whole milliseconds and is
    // refused, while 1000 is accepted after the loop.
    const Case cases[] = {
        {"entry smaller than the ramp state", {0, 39, 12000, &patient, writeToStore, compareEntries}, false},
        {"no tick", {0, 44, 0, &patient, writeToStore, compareEntries}, false},
        {"a tick below one millisecond", {0, 44, 999, &patient, writeToStore, compareEntries}, false},
        {"no context", {0, 44, 12000, nullptr, writeToStore, compareEntries}, true},
        {"no setter", {0, 44, 12000, &patient, nullptr, compareEntries}, true},
        {"no comparator", {0, 44, 12000, &patient, writeToStore, nullptr}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cs_onsetable_arr array{};
        CaptureStderr();
        EXPECT_EQ(initVESOOnSetVariableArray(&array, &c.init), -1);
        EXPECT_EQ(GetCapturedStderr().find("Invalid or null argument/variable") != std::string::npos, c.warns);
        // A failed init must leave the tick at 0, or the array would pass for one that is set up.
        EXPECT_EQ(array.tick_us, 0);
    }
    cs_onsetable_arr array{};
    cs_onsetable_arr_initarg shortest = {0, 44, 1000, &patient, writeToStore, compareEntries};
    EXPECT_EQ(initVESOOnSetVariableArray(&array, &shortest), 0);
    EXPECT_EQ(destroyVESOOnSetVariableArray(&array), 0);
    EXPECT_EQ(array.tick_us, 0) << "destroy leaves the array uninitialised";
}

// Unit steps over a difference no 32-bit count holds: the step count
// saturates, a step takes at least one tick, and the remaining time is
// formed without overflow.
TEST_F(OnsetRamp, UnitStepsOverHugeOrNonFiniteDifferencesStayBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float start, target;
        int steps;
    };
    // The step count is the size of the difference, up or down, held at 2147483647 when it is
    // larger. A difference that is not a number gives a single step.
    const Case cases[] = {
        {"far above", 0.0f, 1e30f, std::numeric_limits<int32_t>::max()},
        {"far below", 0.0f, -1e30f, std::numeric_limits<int32_t>::max()},
        {"infinite", 0.0f, inf, std::numeric_limits<int32_t>::max()},
        {"not a number", nan, 5.0f, 1},
    };
    RampEntry k = key(1);
    ASSERT_EQ(addVESOOnSetableArrayVariable(&array, &k, 4), 1);
    veso_data_controller control = {1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 1000000 ms is 83333 ticks. Divided among 2147483647 steps that is 0 ticks per step,
        // which has to be raised to 1. From the second case on, the call also replaces a ramp that
        // is still running.
        ASSERT_EQ(setVESOOnSetableArrayVariable(&array, &k, c.start, c.target, 1000000, &control), 0);
        EXPECT_EQ(state(1)->steps, c.steps);
        EXPECT_GE(state(1)->ticks_per_step, 1);
        int remaining = getVESOOnSetableArrayVariableRemainTime(&array, &k);
        // At one tick per step the remaining time would be 2147483647 * 12 ms, more than an int
        // holds, so a wrapped product could come out negative here.
        EXPECT_GT(remaining, 0);
        tick();
    }
}

} // namespace
