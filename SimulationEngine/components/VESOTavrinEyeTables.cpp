// The Tavrin eye component's data: its alias tables, which are also its
// index maps, and its blink-parameter tables, one row per line.
#include "VESOTavrinEyeControl.h"

// Holds the constants that the eye rules look up by position. Inputs come four per eye and outputs
// five per eye, left before right, then the shared ones, so moving an entry means changing the
// position helpers too. "EYESBSPD" stands twice because one variable sets both eyes' blink speed.
const char* const TavrinEyeControlInputAliases[VESO_TAVRIN_EYE_INPUTS] = {
    "EYESPDML",
    "EYESPDL",
    "EYEBML",
    "EYESBSPD",
    "EYESPDMR",
    "EYESPDR",
    "EYEBMR",
    "EYESBSPD",
    "SAO2",
    "MAP",
    "BLOCKADE",
    "ANXIETY",
    "PAINLOC",
    "TREATSTAGE",
    "EYESBRIGHT",
};

const char* const TavrinEyeControlOutputAliases[VESO_TAVRIN_EYE_OUTPUTS] = {
    "HW_EYELIDPOSL",
    "HW_EYEHPOSL",
    "HW_EYEVPOSL",
    "HW_EYEWIDTHL",
    "HW_EYEREDNESSL",
    "HW_EYELIDPOSR",
    "HW_EYEHPOSR",
    "HW_EYEVPOSR",
    "HW_EYEWIDTHR",
    "HW_EYEREDNESSR",
    "LOCONSC",
    "HW_EYESBRIGHT",
};

const float se_tavrineye_blink_paras[VESO_TAVRIN_EYE_ROWS][VESO_TAVRIN_EYE_PARAMETERS] = {
    {1000, 10000, 300, 400, 1000, 3000, 0.5f, 0.5f, 10000},
    {1000, 1500, 9000, 20000, 5000, 20000, 0.5f, 0.75f, 10000},
    {4000, 15000, 4000, 10000, 5000, 20000, 0, 0, 10000},
};

// Every row closes the eyes for only 300 to 400 ms, where level 1 alone would close them for 9000
// to 20000.
const float se_tavrineye_forceblink_paras[VESO_TAVRIN_EYE_ROWS][VESO_TAVRIN_EYE_PARAMETERS] = {
    {1000, 10000, 300, 400, 5000, 20000, -1, -1, -1},
    {4000, 15000, 300, 400, 5000, 20000, -1, -1, -1},
    {1000, 5000, 300, 400, 5000, 20000, -1, -1, -1},
};
