// The component kinds of the start-up module, for the server to register
// in the engine's table of kinds: Brevian passive, needle and chest tube,
// and pulse, in the order the module builds them.
#pragma once

#include "VESOSEControlComponentKinds.h"

#define VESO_STARTUP_COMPONENT_KINDS 3

extern const se_ctrl_component_kind veso_startup_component_kinds[VESO_STARTUP_COMPONENT_KINDS];
