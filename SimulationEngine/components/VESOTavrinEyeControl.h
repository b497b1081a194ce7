// The Tavrin eye component: a level of consciousness from pressure and
// saturation, and on its own 100 ms cycle blinking, random gaze, a look
// towards a fresh injury for a while, lids by consciousness and anxiety,
// pupil width and redness. Its outputs feed the data-exchange block, and
// "LOCONSC" also feeds the Tavrin sound component.
//
// The rules are plain functions of the private state, the input and output
// values, the current time and a random draw, so that the notification and
// the thread body are thin callers and tests can step them without waiting.
#pragma once

#include "VESOSEComponentPattern.h"

#include <pthread.h>
#include <sys/time.h>

#include <cstdint>

#define VESO_TAVRIN_EYE_INPUTS 15
#define VESO_TAVRIN_EYE_OUTPUTS 12
#define VESO_TAVRIN_EYE_CYCLE_US 100000
#define VESO_TAVRIN_EYE_PARAMETERS 9
#define VESO_TAVRIN_EYE_ROWS 3
#define VESO_TAVRIN_NO_PAIN 127.0f

extern const char* const TavrinEyeControlInputAliases[VESO_TAVRIN_EYE_INPUTS];
extern const char* const TavrinEyeControlOutputAliases[VESO_TAVRIN_EYE_OUTPUTS];

// Rows of p0 to p8: open-phase length range, closed-phase length range,
// gaze interval range (all ms), two anxiety thresholds for the lids, the
// pain-episode length (ms). Row 1 at level 1, row 2 at level 2, row 0 else.
extern const float se_tavrineye_blink_paras[VESO_TAVRIN_EYE_ROWS][VESO_TAVRIN_EYE_PARAMETERS];
// Rows by blink speed; the first six values replace p0 to p5, the other
// three are -1 and never read.
extern const float se_tavrineye_forceblink_paras[VESO_TAVRIN_EYE_ROWS][VESO_TAVRIN_EYE_PARAMETERS];

struct tavrineye_state {
    struct timeval painStart;
    struct timeval gazeTimer;
    struct timeval blinkTimer;
    float gazeInterval;  // ms
    float painDuration;  // ms
    float phaseDuration; // ms
    float blinkPhase;    // 1 open, 0 closed
    float level;         // level of consciousness 0 to 4
    float painLocation;  // of the running episode; 127 while none runs
    int32_t treatmentStage; // 0, 1 or 2
    float parameters[VESO_TAVRIN_EYE_PARAMETERS];
    uint8_t reactivePupil[2]; // left, right: automatic mode below 4.7
    // Serialises the notification and the thread over this state and the
    // output values. Lock order: the component array's mutex, then this,
    // then the engine patient store's; never held across a sleep.
    pthread_mutex_t lock;
};

typedef float (*tavrineye_draw)(); // a value in [0, 1), nextFloat in service

// The larger of the pressure band and the saturation band, 0 to 4.
int levelOfConsciousness(float map, float sao2);

void loadTavrinEyeBlinkParameters(tavrineye_state* s, const float* inputs);

// The notification's rule for the input at a position that changed to
// value; the caller writes the outputs afterwards.
void notifyTavrinEye(tavrineye_state* s, const float* inputs, float* outputs, int position, float value,
                     const struct timeval* now);

// The thread's reset when it starts, and one 100 ms cycle. lidOverridden
// tells, per eye, whether its blink-mode input is overridden.
void startTavrinEye(tavrineye_state* s, const float* inputs, const struct timeval* now, tavrineye_draw draw);
void cycleTavrinEye(tavrineye_state* s, const float* inputs, float* outputs, const bool lidOverridden[2],
                    const struct timeval* now, tavrineye_draw draw);

se_ctrl_component* createTavrinEyeControlComponent();
int initTavrinEyeControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
void* runTavrinEyeControlComponent(void* component);
int destroyTavrinEyeControlComponent(se_ctrl_component* c);
