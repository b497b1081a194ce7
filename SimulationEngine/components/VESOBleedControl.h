// The bleeding control component: per bleeding channel (a unit) it turns
// the patient's wound settings and mean arterial pressure into the board's
// bleeding rate, type and location, and the board's control signal into
// per-limb control flags; over all units it derives the blood-loss rate,
// the pain location, type and level, and the treatment stage.
//
// The computation works on the plugin's value arrays only, so it can be
// stepped directly: bleedControlRecompute does what one changed input
// asks, through processBleedControlUnit (one unit, file-local) and
// bleedControlSummary (the component-level outputs from all units).
#pragma once

#include "VESOSEComponentUnits.h"

#include <cstdint>

#define VESO_BLEEDCTRL_BANDS 5
#define VESO_BLEEDCTRL_KINDS 4       // wound types and wound sizes, 0 to 3
#define VESO_BLEEDCTRL_UNIT_NAME 32  // a unit's name, with its terminator
#define VESO_BLEEDCTRL_NOLOC 127     // no pain location

// Component-level inputs and outputs, by position.
enum {
    BLEEDCTRL_IN_MAP = 0,
    BLEEDCTRL_IN_FLUSH = 1,
    BLEEDCTRL_INPUTS = 2,
};
enum {
    BLEEDCTRL_OUT_BL = 0,
    BLEEDCTRL_OUT_PAINLOC = 1,
    BLEEDCTRL_OUT_PAINTYPE = 2,
    BLEEDCTRL_OUT_PAINLEVEL = 3,
    BLEEDCTRL_OUT_TREATSTAGE = 4,
    BLEEDCTRL_OUT_LIMB = 5, // left arm, right arm, left leg, right leg
    BLEEDCTRL_OUTPUTS = 9,
};
// A unit's own inputs and outputs, relative to its first position.
enum { BLEEDUNIT_IN_ENABLED, BLEEDUNIT_IN_TYPE, BLEEDUNIT_IN_SIZE, BLEEDUNIT_IN_LOC, BLEEDUNIT_IN_CONTROL, BLEEDUNIT_INPUTS };
enum { BLEEDUNIT_OUT_CONTROLLED, BLEEDUNIT_OUT_RATE, BLEEDUNIT_OUT_TYPE, BLEEDUNIT_OUT_LOC, BLEEDUNIT_OUTPUTS };

struct bleedctrl_unit {
    int32_t index;
    char name[VESO_BLEEDCTRL_UNIT_NAME];
    int32_t firstInput;  // BLEEDCTRL_INPUTS + BLEEDUNIT_INPUTS * index
    int32_t firstOutput; // BLEEDCTRL_OUTPUTS + BLEEDUNIT_OUTPUTS * index
};

// Each band: its upper bound of "MAP", then the rates by [type * 4 + size].
extern const float se_bleedctrl_ratemaps[VESO_BLEEDCTRL_BANDS][1 + VESO_BLEEDCTRL_KINDS * VESO_BLEEDCTRL_KINDS];
extern const float se_bleedctrl_painmaps[VESO_BLEEDCTRL_KINDS][VESO_BLEEDCTRL_KINDS];

// The integer part of a wound type or size as a map index. Outside 0 to 3,
// or not finite, it is 0: no bleeding and no pain from that unit.
int bleedControlWoundIndex(float value);

// Recomputes the component-level outputs from the units' values.
void bleedControlSummary(const float* inputs, float* outputs, const bleedctrl_unit* units, int count);
// What a change of the input at a position recomputes: every unit for a
// component-level input, else the unit that owns the input, then the
// summary. -1 for a negative position (nothing recomputed) or a position
// beyond the units (the summary is still recomputed).
int bleedControlRecompute(const float* inputs, float* outputs, const bleedctrl_unit* units, int count, int position);

se_ctrl_component* createBleedControlComponent();
int initBleedControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyBleedControlComponent(se_ctrl_component* c);
// Appends a unit named name to the component's unit table (its private
// state) and binds the unit's five inputs and four outputs; 0 or -1, when
// the unit is removed again.
int addBleedControlUnit(se_ctrl_component* c, const char* name);
// The input notification: recomputes what the change asks and writes all
// outputs.
int bleedControlInputNotification(void* plugin, int position, int sepid, float value);
