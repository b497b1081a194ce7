// The onset ramp array. A ramp is started by set (or by restore from a
// snapshot) with a start value, a target, a duration and the control words
// for its writes; each call of process counts one tick for every running
// ramp and, every ticks_per_step ticks, hands the next step's value to the
// owner's setter; the k-th value is target - (steps - k) * increment, so
// the last one is exactly the target and the entry goes idle on that tick.
//
// A tick counts in whole milliseconds (tick_us / 1000), so init refuses a
// tick below 1000 us; step counts and the products of ticks and steps are
// formed in 64 bits and saturated, so no input overflows them. The span
// between two finite floats can exceed the float range: an increment or
// value that float arithmetic would make infinite is formed in double and
// held within the range instead, since an infinite increment would write
// infinite values and, as the last, target - 0 * inf, NaN.
//
// Lock order: this array's mutex, then any value store the setter writes.
// The setter runs under the lock and may read or set ramps again (the
// mutex is recursive), but must not add or delete entries: process walks
// the entries by position.
#include "VESODataControlGroup.h"

#include "CSLog.h"
#include "VESOPatientDataRequire.h"
#include "VESOSaturate.h"
#include "VESOThread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const int kDefaultCapacity = 256;
const int kDefaultGrowStep = 128;

bool ready(const cs_onsetable_arr* array)
{
    return array->tick_us > 0;
}

int32_t clampToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return (int32_t)value;
}

float finiteFloat(double value)
{
    constexpr double top = std::numeric_limits<float>::max();
    return (float)std::clamp(value, -top, top);
}

// (target - start) / steps.
float stepOf(float start, float target, int32_t steps)
{
    float step = (target - start) / (float)steps;
    return std::isfinite(step) ? step : finiteFloat(((double)target - start) / steps);
}

// target - k * step.
float valueBefore(float target, int32_t k, float step)
{
    float value = target - (float)k * step;
    return std::isfinite(value) ? value : finiteFloat((double)target - (double)k * step);
}

// Entries are stored at a multiple of four bytes, so the state can be
// addressed in place.
onset_ramp_state* stateOf(void* entry)
{
    return static_cast<onset_ramp_state*>(entry);
}

void makeIdle(onset_ramp_state* st)
{
    st->control.changed = 0;
    st->target = 0.0f;
    st->duration_ms = -1;
    st->steps = 0;
    st->ticks_per_step = 1;
    st->increment = 0.0f;
    st->tick_count = 0;
    st->step_count = 0;
}

bool running(const onset_ramp_state* st)
{
    return st->duration_ms >= 0;
}

int64_t remainingTicks(const onset_ramp_state* st)
{
    return (int64_t)st->ticks_per_step * ((int64_t)st->steps - st->step_count) - st->tick_count;
}

int32_t remainingMs(const cs_onsetable_arr* array, const onset_ramp_state* st)
{
    return clampToInt32(remainingTicks(st) * array->tick_us / 1000);
}

float valueAfterStep(const onset_ramp_state* st)
{
    return valueBefore(st->target, st->steps - st->step_count, st->increment);
}

float currentValue(const onset_ramp_state* st)
{
    bool pending = remainingTicks(st) > 0;
    switch (st->ramp_mode) {
    case VESO_ONSET_MODE_AT_END:
        return pending ? valueBefore(st->target, 1, st->increment) : st->target;
    case VESO_ONSET_MODE_PULSE:
        return pending ? st->target : 0.0f;
    default:
        return pending ? valueAfterStep(st) : st->target;
    }
}

void startRamp(cs_onsetable_arr* array, void* entry, float start, float target, int durationMs,
               veso_data_controller control)
{
    onset_ramp_state* st = stateOf(entry);
    st->control = control;
    st->target = target;
    st->duration_ms = durationMs;
    st->tick_count = 0;
    st->step_count = 0;
    const int32_t tickMs = array->tick_us / 1000;
    int64_t ticksPerStep = 1;
    switch (st->ramp_mode) {
    case VESO_ONSET_MODE_AT_END:
        st->steps = 1;
        st->increment = stepOf(start, target, 1);
        ticksPerStep = durationMs / tickMs;
        break;
    case VESO_ONSET_MODE_PULSE:
        array->setter(array->setter_context, entry, target);
        st->steps = 1;
        st->increment = 0.0f;
        ticksPerStep = st->duration_ms / tickMs;
        break;
    case VESO_ONSET_MODE_UNIT_STEPS: {
        int64_t k = vesoSaturate<int32_t>(target - start);
        st->steps = k == 0 ? 1 : clampToInt32(std::llabs(k));
        st->increment = target > start ? 1.0f : -1.0f;
        int64_t stepMs = (int64_t)array->tick_us * st->steps / 1000;
        ticksPerStep = durationMs / stepMs;
        break;
    }
    default: {
        int32_t steps = durationMs / tickMs;
        st->steps = steps == 0 ? 1 : steps;
        st->increment = stepOf(start, target, st->steps);
        break;
    }
    }
    // A duration shorter than one step's ticks still takes one tick.
    st->ticks_per_step = ticksPerStep < 1 ? 1 : clampToInt32(ticksPerStep);
}

void* findEntry(cs_onsetable_arr* array, const void* key)
{
    return array->entries.get(&array->entries, key);
}

// Runs op on the entry of the key under the lock; missing is the result
// when there is no such entry.
template <typename Op>
int withEntry(cs_onsetable_arr* array, const void* key, int missing, Op op)
{
    lockVESOMutex(&array->lock);
    void* entry = findEntry(array, key);
    int rc = entry == nullptr ? missing : op(entry);
    unlockVESOMutex(&array->lock);
    return rc;
}

// Runs op on every running entry in sorted order, under the lock.
template <typename Op>
void forEachRunningEntry(cs_onsetable_arr* array, Op op)
{
    lockVESOMutex(&array->lock);
    int count = array->entries.getSize(&array->entries);
    for (int i = 0; i < count; i++) {
        void* entry = array->entries.getAtIndex(&array->entries, i);
        if (running(stateOf(entry)))
            op(entry, stateOf(entry));
    }
    unlockVESOMutex(&array->lock);
}

} // namespace

int initVESOOnSetVariableArray(cs_onsetable_arr* array, const cs_onsetable_arr_initarg* init)
{
    VESO_REQUIRE(array != nullptr && init != nullptr);
    VESO_REQUIRE(init->context != nullptr && init->setter != nullptr && init->compare != nullptr);
    if (init->entry_size < (int)sizeof(onset_ramp_state) || init->tick_us < 1000)
        return -1;
    std::memset(array, 0, sizeof(*array));
    int capacity = init->capacity < 1 ? kDefaultCapacity : init->capacity;
    int growStep = init->capacity < 1 ? kDefaultGrowStep : init->capacity / 2;
    int entrySize = (init->entry_size + 3) / 4 * 4;
    if (initVESORecursiveMutex(&array->lock) != 0)
        return -1;
    if (initVESOSortedArray(&array->entries, capacity, growStep, entrySize, init->compare) != 0) {
        destroyVESOMutex(&array->lock);
        return -1;
    }
    array->setter_context = init->context;
    array->setter = init->setter;
    array->tick_us = init->tick_us;
    return 0;
}

int destroyVESOOnSetVariableArray(cs_onsetable_arr* array)
{
    VESO_REQUIRE(array != nullptr);
    int rc = destroyVESOMutex(&array->lock) == 0 ? 0 : -1;
    rc |= deleteVESOSortedArray(&array->entries);
    std::memset(array, 0, sizeof(*array));
    return rc;
}

int addVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key, int rampMode)
{
    VESO_REQUIRE(array != nullptr && key != nullptr && rampMode >= 0);
    if (!ready(array))
        return -1;
    lockVESOMutex(&array->lock);
    int rc = 0;
    if (findEntry(array, key) == nullptr) {
        rc = -1;
        // The stored copy keeps the key record's control.mode word.
        if (array->entries.add(&array->entries, key) == 0) {
            onset_ramp_state* st = stateOf(findEntry(array, key));
            st->ramp_mode = rampMode;
            makeIdle(st);
            rc = 1;
        }
    }
    unlockVESOMutex(&array->lock);
    return rc;
}

int setVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key, float start, float target,
                                  int durationMs, const veso_data_controller* control)
{
    VESO_REQUIRE(array != nullptr && key != nullptr && control != nullptr && durationMs >= 0);
    if (!ready(array))
        return -1;
    return withEntry(array, key, -1, [&](void* entry) {
        startRamp(array, entry, start, target, durationMs, *control);
        return 0;
    });
}

int processVESOOnsetVariableArray(cs_onsetable_arr* array)
{
    VESO_REQUIRE(array != nullptr);
    if (!ready(array))
        return -1;
    forEachRunningEntry(array, [&](void* entry, onset_ramp_state* st) {
        st->tick_count++;
        if (st->tick_count % st->ticks_per_step != 0)
            return;
        st->tick_count = 0;
        st->step_count++;
        float value = st->ramp_mode == VESO_ONSET_MODE_PULSE ? 0.0f : valueAfterStep(st);
        array->setter(array->setter_context, entry, value);
        if (st->step_count == st->steps)
            makeIdle(st);
    });
    return 0;
}

int getVESOOnSetableArrayVariableValue(cs_onsetable_arr* array, const void* key, float* value)
{
    VESO_REQUIRE(array != nullptr && key != nullptr && value != nullptr);
    if (!ready(array))
        return -1;
    return withEntry(array, key, -1, [&](void* entry) {
        *value = currentValue(stateOf(entry));
        return 0;
    });
}

int getVESOOnSetableArrayVariableRemainTime(cs_onsetable_arr* array, const void* key)
{
    VESO_REQUIRE(array != nullptr && key != nullptr);
    if (!ready(array))
        return -1;
    return withEntry(array, key, -1, [&](void* entry) {
        const onset_ramp_state* st = stateOf(entry);
        return running(st) ? remainingMs(array, st) : 0;
    });
}

int resetVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key)
{
    VESO_REQUIRE(array != nullptr && key != nullptr);
    if (!ready(array))
        return -1;
    return withEntry(array, key, 0, [&](void* entry) {
        if (running(stateOf(entry)))
            makeIdle(stateOf(entry));
        return 0;
    });
}

int resetVESOOnSetableArrayAllVariables(cs_onsetable_arr* array)
{
    VESO_REQUIRE(array != nullptr);
    if (!ready(array))
        return -1;
    forEachRunningEntry(array, [](void*, onset_ramp_state* st) { makeIdle(st); });
    return 0;
}

int storeVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key,
                                    cs_onsetable_varsnapshot* snapshot)
{
    VESO_REQUIRE(array != nullptr && key != nullptr && snapshot != nullptr);
    if (!ready(array))
        return -1;
    return withEntry(array, key, 0, [&](void* entry) {
        const onset_ramp_state* st = stateOf(entry);
        if (!running(st))
            return 0;
        snapshot->mode = st->control.mode;
        snapshot->value = currentValue(st);
        snapshot->changed = st->control.changed;
        snapshot->target = st->target;
        snapshot->duration_ms = st->duration_ms;
        snapshot->remaining_ms = remainingMs(array, st);
        return 0;
    });
}

int restoreVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key,
                                      const cs_onsetable_varsnapshot* snapshot)
{
    VESO_REQUIRE(array != nullptr && key != nullptr && snapshot != nullptr);
    if (!ready(array))
        return -1;
    return withEntry(array, key, 0, [&](void* entry) {
        if (snapshot->remaining_ms < 0) {
            VESO_WARN_INVALID();
            return 0;
        }
        veso_data_controller control = {snapshot->changed, snapshot->mode};
        startRamp(array, entry, snapshot->value, snapshot->target, snapshot->remaining_ms, control);
        stateOf(entry)->duration_ms = snapshot->duration_ms;
        return 0;
    });
}

int delVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key)
{
    VESO_REQUIRE(array != nullptr && key != nullptr);
    if (!ready(array))
        return -1;
    lockVESOMutex(&array->lock);
    int rc = array->entries.remove(&array->entries, key);
    unlockVESOMutex(&array->lock);
    return rc;
}

void* getVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key)
{
    VESO_REQUIRE_OR_NULL(array != nullptr && key != nullptr);
    return ready(array) ? findEntry(array, key) : nullptr;
}

void* getVESOOnSetableArrayVariableByIndex(cs_onsetable_arr* array, int index)
{
    VESO_REQUIRE_OR_NULL(array != nullptr);
    if (!ready(array) || index < 0)
        return nullptr;
    return array->entries.getAtIndex(&array->entries, index);
}

int getVESOOnSetVariableArraySize(cs_onsetable_arr* array)
{
    VESO_REQUIRE(array != nullptr && ready(array));
    return array->entries.getSize(&array->entries);
}

int lockVESOOnSetVariableArray(cs_onsetable_arr* array)
{
    VESO_REQUIRE(array != nullptr && ready(array));
    return lockVESOMutex(&array->lock);
}

int unlockVESOOnSetVariableArray(cs_onsetable_arr* array)
{
    VESO_REQUIRE(array != nullptr && ready(array));
    return unlockVESOMutex(&array->lock);
}
