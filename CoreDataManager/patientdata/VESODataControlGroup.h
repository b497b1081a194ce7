// The onset ramp array cs_onsetable_arr: one ramp entry per onset-capable
// variable of its owner, advanced by one tick per call of process, each new
// value written into the patient through the owner's setter. An entry is
// the owner's record: the ten-word ramp state, then the owner's key, which
// only the owner's comparator reads.
#pragma once

#include "VESOMisc.h"
#include "VESOPatientDataStorage.h"

#include <pthread.h>
#include <cstdint>

// The movements of a ramp, compared for equality: any other mode (a
// combination of property bits among them) moves in even steps.
#define VESO_ONSET_MODE_UNIT_STEPS 4
#define VESO_ONSET_MODE_AT_END 8
#define VESO_ONSET_MODE_PULSE 16

// The first ten 32-bit words of every entry.
struct onset_ramp_state {
    int32_t ramp_mode;            // fixed when the entry is added
    veso_data_controller control; // handed to the setter's writes
    float target;
    int32_t duration_ms; // -1: idle
    int32_t steps;
    int32_t ticks_per_step; // at least 1
    float increment;
    int32_t tick_count; // ticks counted into the current step
    int32_t step_count; // steps done
};
static_assert(sizeof(onset_ramp_state) == 40, "the ramp state is ten words");

typedef void (*cs_onset_setter_fn)(void* context, void* entry, float value);

struct cs_onsetable_arr {
    vsarray entries;      // sorted by the owner's comparator, unique keys
    pthread_mutex_t lock; // recursive; guards the entries and their state
    int32_t tick_us;      // not positive: uninitialised
    void* setter_context;
    cs_onset_setter_fn setter;
};

struct cs_onsetable_arr_initarg {
    int32_t capacity;   // below 1: 256 entries growing by 128; else growing by capacity / 2
    int32_t entry_size; // at least 40
    int32_t tick_us;    // at least 1000: the ramps count in whole milliseconds per tick
    void* context;
    cs_onset_setter_fn setter;
    veso_compare_fn compare;
};

struct cs_onsetable_varsnapshot {
    int32_t mode; // the ramp's control.mode
    float value;  // current value
    int32_t changed;
    float target;
    int32_t duration_ms; // the duration first asked for
    int32_t remaining_ms;
};

int initVESOOnSetVariableArray(cs_onsetable_arr* array, const cs_onsetable_arr_initarg* init);
int destroyVESOOnSetVariableArray(cs_onsetable_arr* array);
int addVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key, int rampMode);
int setVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key, float start, float target,
                                  int durationMs, const veso_data_controller* control);
int processVESOOnsetVariableArray(cs_onsetable_arr* array);
int getVESOOnSetableArrayVariableValue(cs_onsetable_arr* array, const void* key, float* value);
int getVESOOnSetableArrayVariableRemainTime(cs_onsetable_arr* array, const void* key);
int resetVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key);
int resetVESOOnSetableArrayAllVariables(cs_onsetable_arr* array);
int storeVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key,
                                    cs_onsetable_varsnapshot* snapshot);
int restoreVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key,
                                      const cs_onsetable_varsnapshot* snapshot);
int delVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key);
// These three take no lock: an owner walking the entries locks the array.
void* getVESOOnSetableArrayVariable(cs_onsetable_arr* array, const void* key);
void* getVESOOnSetableArrayVariableByIndex(cs_onsetable_arr* array, int index);
int getVESOOnSetVariableArraySize(cs_onsetable_arr* array);
int lockVESOOnSetVariableArray(cs_onsetable_arr* array);
int unlockVESOOnSetVariableArray(cs_onsetable_arr* array);
