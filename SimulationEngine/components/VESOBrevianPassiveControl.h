// The Brevian passive component: the main bridge between the patient and
// the boards of the start-up configuration. It copies values across by
// position on every change and applies the pacing, speech, eye, sound,
// compression, carbon-dioxide and chest-wall rules.
#pragma once

#include "VESOSEComponentPattern.h"

#define VESO_BREVIAN_INPUTS 155
#define VESO_BREVIAN_OUTPUTS 153

extern const char* const BrevianPassiveControlInputAliases[VESO_BREVIAN_INPUTS];
extern const char* const BrevianPassiveControlOutputAliases[VESO_BREVIAN_OUTPUTS];

se_ctrl_component* createBrevianPassiveControlComponent();
int initBrevianPassiveControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int BrevianPassiveControlInputNotification(void* plugin, int index, int sepid, float value);
int destroyBrevianPassiveControlComponent(se_ctrl_component* c);
