// The component kinds of the childbirth simulator's set built here, for the
// server to register in the engine's table of kinds: pass-through, delivery
// and neck traction, in the order the module builds them.
#pragma once

#include "VESOSEControlComponentKinds.h"

#define VESO_YKD_COMPONENT_KINDS 3

extern const se_ctrl_component_kind veso_ykd_component_kinds[VESO_YKD_COMPONENT_KINDS];
