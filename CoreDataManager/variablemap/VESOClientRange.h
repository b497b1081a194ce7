// The one gate of every value that enters a patient from outside the
// models, and the client range table it holds values to. The variable
// catalogue's limits bound what any outside write may give; this table adds,
// for the variables whose extreme but finite values drive the models to
// values that are not finite, the range in which the patient stays a
// patient. Every road applies gateVESOOutsideValue: a client's set,
// override, immediate write or ramp target, a board's value, a loaded
// patient, a stored scenario, a snapshot document, a saved list. The
// models' own writes pass no gate.
#pragma once

#include "VESODataIdentifier.h"

#define VESO_CLIENT_RANGE_ROWS 108

struct veso_client_range {
    const char* name; // the variable map's name
    float minimum;
    float maximum;
    const char* reason;
};

// Sorted by name in strcmp order, so that it can be searched by halves.
extern const veso_client_range veso_client_range_table[VESO_CLIENT_RANGE_ROWS];

// The row of the variable with exactly that name, or null.
const veso_client_range* findVESOClientRange(const char* name);

// The value held to the variable's range; a name without a row and a value
// that is not finite (which the caller refuses) pass unchanged.
float clampVESOClientValue(const char* name, float value);

// The catalogue's rule for one unit: below a minimum that applies the
// minimum, above a maximum that applies the maximum. NaN and a null unit
// pass unchanged.
float holdVESOValueToUnitLimits(const _VESOVariableBasicUnit_t* unit, float value);

// The gate. -1 for a value that is not finite: the caller refuses it and the
// patient keeps what it has. Otherwise 0, with *value held to the row of
// name (clampVESOClientValue) and then to the limits of unit, the
// catalogue's unit of the variable for the patient's type (null where the
// caller has none: the patient's own write applies it later).
int gateVESOOutsideValue(const char* name, const _VESOVariableBasicUnit_t* unit, float* value);

// The most one fluid request may give or take, in ml: twenty times an
// adult's blood volume, beyond any order. Far larger volumes (1e38 ml)
// drive the circulation's volumes out of the float range within a few ticks.
#define VESO_FLUID_VOLUME_MAX_ML 100000.0f

// A fluid's volume is no value of its variable and has no row: true for a
// fluid that a request may give, a finite volume of 0 to
// VESO_FLUID_VOLUME_MAX_ML over a duration of 0 ms or more. fluidPatient
// refuses any other, and the set and onset events leave such a fluid out,
// for it was never given.
bool isVESOFluidGiven(float volume, int durationMs);
