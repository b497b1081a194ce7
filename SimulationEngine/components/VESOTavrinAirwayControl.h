// The Tavrin airway component: from the airway resistances and intrapleural
// volumes it derives the obstruction levels sent to the manikin and the
// "ANXIETY", "PNEUMOLEVEL" and "UAOBSTLEVEL" values that the Tavrin eye and
// sound components read. No private state, no thread.
#pragma once

#include "VESOSEComponentPattern.h"

#define VESO_TAVRIN_AIRWAY_INPUTS 6
#define VESO_TAVRIN_AIRWAY_OUTPUTS 5

// By position; the tables are also the component's index maps.
extern const char* const TavrinAirwayControlInputAliases[VESO_TAVRIN_AIRWAY_INPUTS];
extern const char* const TavrinAirwayControlOutputAliases[VESO_TAVRIN_AIRWAY_OUTPUTS];

// The airway rule, whatever input changed: all five outputs from all six
// inputs. Every output is finite and within its range for finite inputs,
// and a ratio whose divisor is 0 counts as 0.
void computeTavrinAirwayOutputs(const float* inputs, float* outputs);

se_ctrl_component* createTavrinAirwayControlComponent();
int initTavrinAirwayControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int airwayControlInputNotification(void* plugin, int index, int sepid, float value);
int destroyTavrinAirwayControlComponent(se_ctrl_component* c);
