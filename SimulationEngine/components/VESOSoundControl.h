// The sound control component: passes the patient's sound id and volume
// of each sound source (a unit) to the sound board, and silences the
// breath sounds of a lung side while that side's intrapleural volume is
// above 500 (the lung has collapsed). Whether a side is silenced is read
// from its stored "HW_VIPLL" / "HW_VIPLR" output, nothing else is kept.
//
// The computation works on the plugin's value arrays only, so it can be
// stepped directly; soundControlRecompute says what the notification then
// writes.
#pragma once

#include "VESOSEComponentUnits.h"

#include <cstdint>

#define VESO_SOUNDCTRL_UNIT_NAME 32 // a unit's name, with its terminator
#define VESO_SOUNDCTRL_ALIAS 64     // a unit's alias, with its terminator
#define VESO_SOUNDCTRL_THRESHOLD 500.0f

// Component-level inputs and outputs share their positions.
enum { SOUNDCTRL_VIPLL = 0, SOUNDCTRL_VIPLR = 1, SOUNDCTRL_VARIABLES = 2 };
// A unit's own inputs and outputs, relative to its first position.
enum { SOUNDUNIT_ID = 0, SOUNDUNIT_VOLUME = 1, SOUNDUNIT_VARIABLES = 2 };

struct soundctrl_unit {
    int32_t index;
    char name[VESO_SOUNDCTRL_UNIT_NAME];
    int32_t firstInput;  // SOUNDCTRL_VARIABLES + SOUNDUNIT_VARIABLES * index
    int32_t firstOutput; // the same: a unit's inputs and outputs share positions
};

// The component's private state: its unit table of soundctrl_unit
// records, made with the component and released by its destroy.
typedef varray soundctrl_state;

// What a notification writes after soundControlRecompute.
enum {
    SOUNDCTRL_WRITE_ALL = 0, // the outputs were recomputed: write them all
    SOUNDCTRL_PASS = 1,      // pass the new value to the output at its position
};

// The aliases of a unit's inputs and outputs (id, volume); the units
// "SPEECH" and "VOICE" share one volume variable. -1 for a null or
// over-long name.
int soundControlUnitAliases(const char* name, char inputs[SOUNDUNIT_VARIABLES][VESO_SOUNDCTRL_ALIAS],
                            char outputs[SOUNDUNIT_VARIABLES][VESO_SOUNDCTRL_ALIAS]);

// 0 left, 1 right, -1 not a breath unit.
int soundControlBreathSide(const soundctrl_unit* unit);

// Silences (id 0, volume kept) or restores (id and volume from the
// inputs) the breath units of one side among the first count units.
void soundControlSilenceSide(const soundctrl_unit* units, int count, const float* inputs, float* outputs,
                             int silence, int side);

// The input at a position changed to value: SOUNDCTRL_WRITE_ALL,
// SOUNDCTRL_PASS, or -1 for a position outside the component's inputs.
int soundControlRecompute(const soundctrl_unit* units, int count, const float* inputs, float* outputs,
                          int position, float value);

se_ctrl_component* createSoundControlComponent();
int initSoundControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroySoundControlComponent(se_ctrl_component* c);
// Appends a unit named name to the component's unit table (its private
// state) and binds its two inputs and two outputs; 0 or -1.
int addSoundControlUnit(se_ctrl_component* c, const char* name);
// The input notification: silences, restores or passes on, and writes.
int soundControlInputNotification(void* plugin, int position, int sepid, float value);
