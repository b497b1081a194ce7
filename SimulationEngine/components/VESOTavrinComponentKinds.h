// The component kinds of the Tavrin set, for the server to register in the
// engine's table of kinds: airway, eye, lung and chest wall, sound and data
// exchange, in the order the Tavrin module builds them.
#pragma once

#include "VESOSEControlComponentKinds.h"

#define VESO_TAVRIN_COMPONENT_KINDS 5

extern const se_ctrl_component_kind veso_tavrin_component_kinds[VESO_TAVRIN_COMPONENT_KINDS];
