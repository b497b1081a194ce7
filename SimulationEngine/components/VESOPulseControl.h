// The pulse component: whether the board shows a pulse at every palpable
// site, and the Korotkoff sound under each blood-pressure cuff. Sites are
// added as units after init; each unit takes six input and four output
// positions.
#pragma once

#include "VESOSEComponentPattern.h"

#define VESO_PULSE_SITE_SIZE 32
#define VESO_PULSE_FIXED_INPUTS 9
#define VESO_PULSE_FIXED_OUTPUTS 6
#define VESO_PULSE_UNIT_INPUTS 6
#define VESO_PULSE_UNIT_OUTPUTS 4

// PULDETECT holds detection bits in the raw pattern of its value.
#define VESO_PULDETECT_LEFT 0x1u
#define VESO_PULDETECT_RIGHT 0x2u

struct pulsectrl_unit {
    int32_t index;
    char site[VESO_PULSE_SITE_SIZE];
    int32_t firstInput;  // 9 + 6 x index
    int32_t firstOutput; // 6 + 4 x index
};

struct pulsectrl_state {
    varray units; // pulsectrl_unit
    int32_t radial;   // unit index of "RADIAL", -1 while none
    int32_t brachial; // unit index of "BRACHIAL", -1 while none
    float brachialCuffThreshold;
};

se_ctrl_component* createPulseControlComponent();
int initPulseControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int addPulseControlUnit(se_ctrl_component* c, const char* site, int sides);
int pulseControlInputNotification(void* plugin, int index, int sepid, float value);
int processPulseControlUnit(se_ctrl_component* c, int unit);
int processPulseControlKSound(se_ctrl_component* c);
int destroyPulseControlComponent(se_ctrl_component* c);

// The Korotkoff sound (0 to 5) of a cuff pressure against the systolic and
// diastolic pressures.
int pulseControlKorotkoffSound(float cuff, float sbp, float dbp);
