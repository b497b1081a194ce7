// The Orlena simulator's own components. The passive component copies 99
// patient and board variables across one to one, by position in its two
// alias tables (the 100th output only gets a starting value). The active
// component decides on its worker whether the head-breathing sound plays:
// not while the patient seizes, is intubated or breathes too little, and
// not for 10 s of patient time after the pacemaker setting "PM" was 3 or
// more. Patient time stands still while the patient is paused, so the
// hold-off does too.
#pragma once

#include "VESOSEComponentPattern.h"

#define ORLENA_PASSIVE_INPUTS 99
#define ORLENA_PASSIVE_OUTPUTS 100
#define ORLENA_ACTIVE_HOLDOFF 10.0f // seconds of patient time
#define ORLENA_ACTIVE_CYCLE_US 10000

extern const char* const OrlenaPassiveControlInputAliases[ORLENA_PASSIVE_INPUTS];
extern const char* const OrlenaPassiveControlOutputAliases[ORLENA_PASSIVE_OUTPUTS];

enum {
    ORLENA_ACTIVE_PATIENT_TIME = 0,
    ORLENA_ACTIVE_SNDID_BREATH_HEAD,
    ORLENA_ACTIVE_MSEIZURES,
    ORLENA_ACTIVE_VTN,
    ORLENA_ACTIVE_INTUBATION,
    ORLENA_ACTIVE_PM,
    ORLENA_ACTIVE_TIN,
    ORLENA_ACTIVE_INPUTS,
};
extern const char* const OrlenaActiveControlInputAliases[ORLENA_ACTIVE_INPUTS];

// The active worker's state; patient times in milliseconds.
struct orlena_active_state {
    float holdOff; // seconds of patient time left before the sound may play
    float previousTime;
    float currentTime;
};

// The worker's start: both patient times from the inputs, no hold-off.
void orlenaActiveStart(orlena_active_state* s, const float* inputs);
// One cycle on the inputs: runs the hold-off down by the patient time that
// passed, and returns the "HW_SNDID_BREATH_HEAD" output.
float orlenaActiveStep(orlena_active_state* s, const float* inputs);
// After the inputs were refreshed: the new patient time.
void orlenaActiveAdvance(orlena_active_state* s, const float* inputs);

se_ctrl_component* createOrlenaPassiveControlComponent();
int initOrlenaPassiveControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int OrlenaPassiveControlInputNotification(void* plugin, int position, int sepid, float value);
int destroyOrlenaPassiveControlComponent(se_ctrl_component* c);

se_ctrl_component* createOrlenaActiveControlComponent();
int initOrlenaActiveControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
void* runOrlenaActiveControlComponent(void* component);
int destroyOrlenaActiveControlComponent(se_ctrl_component* c);
