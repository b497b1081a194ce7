// The CPR component's alias tables, in the order the component reads them:
// a position here is the index of the value in the plugin.
#include "VESOCPRControl.h"

const char* const veso_cpr_input_aliases[VESO_CPR_INPUTS] = {
    "PATIENT_TIME",
    "HW_CPR_HANDPOS_M",
    "HW_PM",
    "SBP",
    "DBP",
    "MAP",
    "HR",
    "FAL",
    "FAR",
    "VAL",
    "VAR",
    "SAO2",
    "ETCO2",
    "CPRCOPP",
    "CBPP",
    "DEAD_SPACE_VOL",
    "CARDIAC_OUTPUT",
    "FRC",
    "HW_CCDEPTH",
};

const char* const veso_cpr_output_aliases[VESO_CPR_OUTPUTS] = {
    "CPR_SESSION",
    "CPR_HANDPOS_M",
    "VENT_VOL_M",
    "ItoE_RATIO_M",
    "CCDEPTH_M",
    "CCRECOIL_M",
};
