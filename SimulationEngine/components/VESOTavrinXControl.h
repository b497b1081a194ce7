// The Tavrin data-exchange component: the server's side of the link with
// the manikin's eye and sound driver. Its notification copies the eye and
// active-sound values into the shared-memory block; its thread keeps the
// heartbeat and the running flag and brings the driver's sound-ready signal
// back into the patient store.
#pragma once

#include "VESOSEComponentPattern.h"
#include "VESOTavrinXControlBlock.h"

#define VESO_TAVRIN_XCTRL_CYCLE_US 100000

extern const char* const TavrinXControlInputAliases[VESO_TAVRIN_XCTRL_INPUTS];

se_ctrl_component* createTavrinXControlComponent();
int initTavrinXControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int xControlInputNotification(void* plugin, int index, int sepid, float value);
void* runTavrinXControlComponent(void* component);
int destroyTavrinXControlComponent(se_ctrl_component* c);
