// The bleeding component's two maps. Rate map: five pressure bands, each
// its upper bound of mean arterial pressure, then 16 rates by wound type
// (groups of four) and wound size (within a group). Pain map: the pain one
// bleeding wound adds, by wound type (rows) and wound size (columns).
#include "VESOBleedControl.h"

const float se_bleedctrl_ratemaps[VESO_BLEEDCTRL_BANDS][1 + VESO_BLEEDCTRL_KINDS * VESO_BLEEDCTRL_KINDS] = {
    {3.0f,   0, 0, 0, 0,   0, 0, 0, 0,       0, 0, 0, 0,     0, 0, 0, 0},
    {13.0f,  0, 0, 0, 0,   0, 75, 75, 75,    0, 20, 20, 20,  0, 75, 75, 75},
    {48.0f,  0, 0, 0, 0,   0, 75, 75, 75,    0, 20, 20, 20,  0, 75, 75, 75},
    {68.0f,  0, 0, 0, 0,   0, 75, 150, 150,  0, 20, 40, 40,  0, 150, 150, 150},
    {500.0f, 0, 0, 0, 0,   0, 75, 150, 240,  0, 20, 40, 60,  0, 240, 240, 240},
};

const float se_bleedctrl_painmaps[VESO_BLEEDCTRL_KINDS][VESO_BLEEDCTRL_KINDS] = {
    {0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.3f, 0.5f, 0.7f},
    {0.0f, 0.1f, 0.2f, 0.3f},
    {0.0f, 1.0f, 1.0f, 1.0f},
};
