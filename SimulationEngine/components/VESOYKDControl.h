// The childbirth simulator's pass-through component ("YKD Controls") and
// its alias tables: each changed input is written at once to the output of
// the same position. The neck traction component lives beside it in
// VESOYKDNeckTractionControl.h.
#pragma once

#define VESO_YKDCONTROL_INPUTS 104
#define VESO_YKDCONTROL_OUTPUTS 105

extern const char* const YKDControlInputAliases[VESO_YKDCONTROL_INPUTS];
extern const char* const YKDControlOutputAliases[VESO_YKDCONTROL_OUTPUTS];

struct se_ctrl_component;
struct veso_simulation_engine;

se_ctrl_component* createYKDControlComponent();
int initYKDControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyYKDControlComponent(se_ctrl_component* c);
// The input notification (plugin, input position, engine id, value): the
// output write's result.
int YKDControlInputNotification(void* plugin, int index, int sepid, float value);
