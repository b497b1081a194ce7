// The alias tables of the Dorvane set's five small components, in the
// order of their positions. The eye component reads the blink speed twice,
// once per eye, and reads four patient values it passes nowhere.
#include "VESODorvaneControl.h"

const char* const AirwayControlInputAliases[DORVANE_AIRWAY_VARIABLES] = {
    "TONGUE", "LARYN", "BRONCHOCCL", "BRONCHOCCR", "PHAROCC",
};
const char* const AirwayControlOutputAliases[DORVANE_AIRWAY_VARIABLES] = {
    "HW_TONGUE", "HW_LARYN", "HW_BRONCHOCCL", "HW_BRONCHOCCR", "HW_PHAROCC",
};

const char* const ECGControlInputAliases[DORVANE_ECG_VARIABLES] = {"ECGRA", "ECGLA", "ECGC", "ECGLL"};
const char* const ECGControlOutputAliases[DORVANE_ECG_VARIABLES] = {"HW_ECGRA", "HW_ECGLA", "HW_ECGC", "HW_ECGLL"};

const char* const MMControlInputAliases[DORVANE_EYE_INPUTS] = {
    "EYESPDL", "EYEBML", "EYESBSPD", "EYESPDR", "EYEBMR", "EYESBSPD", "SAO2", "VTN", "RR", "BLOCKADE",
};
const char* const MMControlOutputAliases[DORVANE_EYE_OUTPUTS] = {
    "HW_EYESPDL", "HW_EYEBML", "HW_EYESBSPD", "HW_EYESPDR", "HW_EYEBMR", "HW_EYESBSPD",
};

const char* const LCWMControlInputAliases[DORVANE_LCWM_INPUTS] = {
    "CO2EN", "ETCO2", "HW_CCDEPTH", "HW_PM", "HW_INTUBATION", "FESBL", "FAL", "VIPLL", "FESBR", "FAR", "VIPLR",
};
const char* const LCWMControlOutputAliases[DORVANE_LCWM_OUTPUTS] = {
    "PCC", "PM", "INTUBATION", "HW_CO2EN", "HW_FESBL", "HW_FAL", "HW_CWDISTENTL", "HW_FESBR", "HW_FAR", "HW_CWDISTENTR",
};

const char* const SysMonitorControlInputAliases[DORVANE_SYSMON_VARIABLES] = {
    "HW_BATTERY", "HW_POWERSTATE", "HW_DEFIB", "HW_PACING", "HW_SPO2PROBE", "SPHINCTER", "CONVULSIONS", "PATIENTGENDER",
};
const char* const SysMonitorControlOutputAliases[DORVANE_SYSMON_VARIABLES] = {
    "BATTERY", "POWERSTATE", "DEFIB", "PACING", "SPO2PROBE", "HW_SPHINCTER", "HW_CONVULSIONS", "HW_PATIENTGENDER",
};
