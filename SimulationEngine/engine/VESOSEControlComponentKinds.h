// The table of control-component kinds: each kind's create operation by its
// type id. The floors that define kinds only list them; the server's
// start-up registers the lists it builds with, and the engine's module
// compile functions create components through this table.
#pragma once

#include "VESOSEControlComponent.h"

#include <cstdint>

#define VESO_CTRLCOMP_KINDS 64

typedef se_ctrl_component* (*se_ctrl_component_create)();

struct se_ctrl_component_kind {
    uint32_t type;
    se_ctrl_component_create create;
};

// 0, or -1 for a null create, a type already registered or a full table.
int addSEControlComponentKind(uint32_t type, se_ctrl_component_create create);
// The create operation of a type, or null.
se_ctrl_component_create findSEControlComponentKind(uint32_t type);
// Empties the table.
void resetSEControlComponentKinds();
