// The Dorvane set's five small components. Airway, ECG and system monitor
// pass each input to the output at its position. The eye component
// passes pupil and blink settings and, for an eye in automatic blink
// mode, decides blinking from oxygenation, ventilation and neuromuscular
// block. The lung and chest-wall component passes compression depth,
// "HW_PM" and intubation from the boards to the patient, and breathing,
// carbon-dioxide and chest-distension signals to the boards.
//
// The eye and lung rules work on the plugin's value arrays only, so they
// can be stepped directly; after either, all outputs are written.
#pragma once

#include "VESOSEComponentPattern.h"

#define DORVANE_AIRWAY_VARIABLES 5
#define DORVANE_ECG_VARIABLES 4
#define DORVANE_EYE_INPUTS 10
#define DORVANE_EYE_OUTPUTS 6
#define DORVANE_LCWM_INPUTS 11
#define DORVANE_LCWM_OUTPUTS 10
#define DORVANE_SYSMON_VARIABLES 8

#define PCC_DEPTH_FACTOR 40.0f // board compression depth to the patient's "PCC"

extern const char* const AirwayControlInputAliases[DORVANE_AIRWAY_VARIABLES];
extern const char* const AirwayControlOutputAliases[DORVANE_AIRWAY_VARIABLES];
extern const char* const ECGControlInputAliases[DORVANE_ECG_VARIABLES];
extern const char* const ECGControlOutputAliases[DORVANE_ECG_VARIABLES];
extern const char* const MMControlInputAliases[DORVANE_EYE_INPUTS];
extern const char* const MMControlOutputAliases[DORVANE_EYE_OUTPUTS];
extern const char* const LCWMControlInputAliases[DORVANE_LCWM_INPUTS];
extern const char* const LCWMControlOutputAliases[DORVANE_LCWM_OUTPUTS];
extern const char* const SysMonitorControlInputAliases[DORVANE_SYSMON_VARIABLES];
extern const char* const SysMonitorControlOutputAliases[DORVANE_SYSMON_VARIABLES];

enum {
    EYE_SPDL = 0, EYE_BML, EYE_SBSPD, EYE_SPDR, EYE_BMR, EYE_SBSPD_AGAIN,
    EYE_SAO2, EYE_VTN, EYE_RR, EYE_BLOCKADE,
};
enum {
    LCWM_IN_CO2EN = 0, LCWM_IN_ETCO2, LCWM_IN_HW_CCDEPTH, LCWM_IN_HW_PM, LCWM_IN_HW_INTUBATION,
    LCWM_IN_FESBL, LCWM_IN_FAL, LCWM_IN_VIPLL, LCWM_IN_FESBR, LCWM_IN_FAR, LCWM_IN_VIPLR,
};
enum {
    LCWM_OUT_PCC = 0, LCWM_OUT_PM, LCWM_OUT_INTUBATION, LCWM_OUT_HW_CO2EN,
    LCWM_OUT_HW_FESBL, LCWM_OUT_HW_FAL, LCWM_OUT_HW_CWDISTENTL,
    LCWM_OUT_HW_FESBR, LCWM_OUT_HW_FAR, LCWM_OUT_HW_CWDISTENTR,
};

// The eye outputs after the input at a position changed; -1 for a
// position outside the inputs.
int eyeControlRecompute(const float* inputs, float* outputs, int position);
// The lung and chest-wall outputs after the input at a position changed;
// -1 for a position outside the inputs.
int lcwmControlRecompute(const float* inputs, float* outputs, int position);

// The input notifications of the eye and lung and chest-wall components.
int eyeControlInputNotification(void* plugin, int position, int sepid, float value);
int lcwmControlInputNotification(void* plugin, int position, int sepid, float value);

se_ctrl_component* createAirwayControlComponent();
int initAirwayControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyAirwayControlComponent(se_ctrl_component* c);
se_ctrl_component* createECGControlComponent();
int initECGControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyECGControlComponent(se_ctrl_component* c);
se_ctrl_component* createEyeControlComponent();
int initEyeControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyEyeControlComponent(se_ctrl_component* c);
se_ctrl_component* createLCWMControlComponent();
int initLCWMControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyLCWMControlComponent(se_ctrl_component* c);
se_ctrl_component* createSysMonitorControlComponent();
int initSysMonitorControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroySysMonitorControlComponent(se_ctrl_component* c);
