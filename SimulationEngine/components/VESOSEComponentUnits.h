// The unit table that components made of units (bleeding channels, sound
// sources) keep as their private state: a varray of the kind's unit
// records, created with the component and released by its destroy.
#pragma once

#include "VESOSEComponentPattern.h"

// A new component record whose private state is an empty unit table, or
// null (nothing is left allocated).
se_ctrl_component* createSEComponentWithUnits(int (*init)(se_ctrl_component*, veso_simulation_engine*),
                                              int (*destroy)(se_ctrl_component*), int capacity, int growStep,
                                              int unitSize);
// The unit table, or null.
varray* getSEComponentUnits(se_ctrl_component* c);
// Releases the unit table and clears the private state.
void releaseSEComponentUnits(se_ctrl_component* c);
