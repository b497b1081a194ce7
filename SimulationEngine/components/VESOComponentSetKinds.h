// The component kinds of the Dorvane, Orlena and compatibility modules'
// sets (besides those of the start-up module), for the server to register
// in the engine's table of kinds, in type-id order.
#pragma once

#include "VESOSEControlComponentKinds.h"

#define VESO_COMPONENT_SET_KINDS 11

extern const se_ctrl_component_kind veso_component_set_kinds[VESO_COMPONENT_SET_KINDS];
