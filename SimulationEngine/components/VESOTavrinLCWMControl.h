// The Tavrin lung and chest-wall component: passes the boards' "HW_PM" and
// intubation signals to the patient and the lung volumes, intrapleural
// volumes and breathing signals to the boards, with a chest-distension flag
// per side. No private state, no thread.
#pragma once

#include "VESOSEComponentPattern.h"

#define VESO_TAVRIN_LCWM_INPUTS 9
#define VESO_TAVRIN_LCWM_OUTPUTS 11
#define VESO_TAVRIN_CWDISTENT_VOLUME 500.0f // intrapleural volume above which a side is distended

extern const char* const TavrinLCWMControlInputAliases[VESO_TAVRIN_LCWM_INPUTS];
extern const char* const TavrinLCWMControlOutputAliases[VESO_TAVRIN_LCWM_OUTPUTS];

// The outputs a change of the input at a position sets, from the current
// inputs; other outputs keep their values. A position outside the inputs
// changes nothing.
void computeTavrinLCWMOutputs(int position, const float* inputs, float* outputs);

se_ctrl_component* createTavrinLCWMControlComponent();
int initTavrinLCWMControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyTavrinLCWMControlComponent(se_ctrl_component* c);
