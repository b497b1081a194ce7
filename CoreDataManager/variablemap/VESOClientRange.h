// The range that a value written by a client (a set, an override, a ramp's
// target) is held to before it reaches a patient. The variable catalogue's
// limits bound what any outside write may give; this table adds, for the
// variables whose extreme but finite values drive the models to values that
// are not finite, the range in which the patient stays a patient. Only the
// patient data controllers apply it; the models' own writes and stored
// documents keep the catalogue alone.
#pragma once

#define VESO_CLIENT_RANGE_ROWS 59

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
