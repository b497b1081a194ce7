// The Tavrin sound component: five sound units (breathing, scripted speech,
// scripted voice, screaming, trauma speech) each compute a sound id from
// the patient's state, and an arbitration puts one of them on the single
// active channel that the data-exchange block passes to the driver. It also
// latches "MEDICS" to 1 while caregivers act on the patient.
//
// Sound ids are 32-bit integers kept bit for bit in the float value slots;
// -1 (all bits set) is no sound. They are compared as bit patterns, never as
// floats (the -1 pattern is a NaN). The one float id is -1.0, put on the
// active channel for no sound at the start and at level of consciousness 4.
//
// The rules are plain functions of the private state, the input and output
// values, the time and a random draw, so that the notification and the
// thread body are thin callers and tests can step them without waiting.
#pragma once

#include "VESOSEComponentPattern.h"
#include "VESOMisc.h"

#include <pthread.h>

#include <sys/time.h>

#include <cstdint>

#define VESO_TAVRIN_SOUND_INPUTS 19  // before the units' inputs
#define VESO_TAVRIN_SOUND_OUTPUTS 4  // before the units' outputs
#define VESO_TAVRIN_SOUND_CYCLE_US 120000
#define VESO_TAVRIN_SOUND_UNIT_NAME 32
#define VESO_TAVRIN_NO_SOUND (-1)

extern const char* const TavrinSoundControlInputAliases[VESO_TAVRIN_SOUND_INPUTS];
extern const char* const TavrinSoundControlOutputAliases[VESO_TAVRIN_SOUND_OUTPUTS];

// A unit's inputs are its id and volume at firstInput (19 + 2 x index), its
// outputs its id and volume at firstOutput (4 + 2 x index).
struct tavrinsound_unit {
    int32_t index;
    char name[VESO_TAVRIN_SOUND_UNIT_NAME];
    int32_t firstInput;
    int32_t firstOutput;
};

struct tavrinsound_state {
    varray units; // tavrinsound_unit
    struct timeval screamTimer;
    float screamInterval; // ms
    struct timeval traumaTimer;
    float traumaInterval; // ms
    float obstruction;    // "UAOBSTLEVEL" - 0.2 above 0.2, else 0
    int32_t stage;        // treatment stage 0, 1, 2
    int32_t needleState;  // 0 none, 1 decompression done, 2 relief announced
    int32_t pmState;      // 0 none, 1 "PM" active, 2 "PM" ended
    int32_t pulseCheck;   // 1 while a pulse check is reported
    float medicsLatch;    // 1 once "MEDICS" was raised for the current activity
    // Serialises the notification and the thread over this state and the
    // output values. Lock order: the component array's mutex, then this,
    // then the engine patient store's; never held across a sleep.
    pthread_mutex_t lock;
};

typedef float (*tavrinsound_draw)(); // a value in [0, 1], nextFloat in service

float tavrinSoundSlot(int32_t id);
int32_t tavrinSoundId(float slot);

int initTavrinSoundUnits(tavrinsound_state* s);
void deleteTavrinSoundUnits(tavrinsound_state* s);
// Appends a unit of the name with its positions; its index, or -1.
int addTavrinSoundUnit(tavrinsound_state* s, const char* name);
tavrinsound_unit* findTavrinSoundUnit(tavrinsound_state* s, const char* name);
// The aliases of a unit's id and volume input and output.
void tavrinSoundUnitAliases(const char* name, char (*aliases)[64]);

int processBreathingSoundUnit(tavrinsound_state* s, const float* in, float* out);
int processScreamingSoundUnit(tavrinsound_state* s, const float* in, float* out);
int processTraumaSpeechSoundUnit(tavrinsound_state* s, const float* in, float* out);
int resetTavrinSoundUnitSoundIDs(tavrinsound_state* s, float* out);
// Sets the active channel and "MEDICS"; 0, or -1 (nothing set) without a
// "BREATH" unit. The caller writes the outputs.
int pickTavrinSoundControlOutput(tavrinsound_state* s, const float* in, float* out);

// The notification's step for a change at a position, before the
// arbitration (which the notification runs after it in every case); the
// step's result. *writeNow is set when the step put the relief speech on the
// channel, which the caller writes at once, before arbitrating.
int stepTavrinSound(tavrinsound_state* s, const float* in, float* out, int position, float value,
                    bool pulseDetectReport, bool* writeNow);

void startTavrinSound(tavrinsound_state* s, float* out, const struct timeval* now);
// One 120 ms cycle: screams and trauma speech re-chosen when their
// intervals have passed, then the arbitration, whose result it returns.
int cycleTavrinSound(tavrinsound_state* s, const float* in, float* out, const struct timeval* now,
                     tavrinsound_draw draw);

// Whether a pulse check counts as caregivers' activity: the server's
// pulse-detection report setting, on unless start-up turns it off.
void setTavrinSoundPulseDetectReport(bool on);

se_ctrl_component* createTavrinSoundControlComponent();
int initTavrinSoundControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int addTavrinSoundControlUnit(se_ctrl_component* c, const char* name);
int tavrinSoundControlInputNotification(void* plugin, int index, int sepid, float value);
void* runTavrinSoundControlComponent(void* component);
int destroyTavrinSoundControlComponent(se_ctrl_component* c);
