// Conduction-block, pre-excitation and paced beats: bundle-branch blocks and
// WPW replace the four components; the paced beats are the ventricular
// beats (with the enhanced PVC) that draw their own EGM component.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <cmath>

namespace com_zir {
namespace model {

// Supplies the constant recipes for blocked, pre-excited and paced ventricular beats; nothing here
// runs. Each recipe refers to its tables by span or pointer without copying them, so the tables
// need static lifetime, and an edit to a shared one changes each beat that uses it. The tables are
// local to this file, while the recipes are visible outside it through the header's extern
// declarations. Within a row, times never decrease, and knots that share a time also share an
// amplitude: a segment that is not needed collapses to zero length without a jump, as knots 2 to 4
// do at 150 ms in component 0 here.
const ECGComponentRow kLBBBComponents[4] = {
    {{{0, 1.8, 0}, {80, 2, 8}, {150, 0.6, -2}, {150, 0.6, -2}, {150, 0.6, -2}, {180, NAN, -2.3}, {280, 1.4, -3.5}, {360, 0.9, 0.2}, {450, 1, NAN}}, 450, 600, 0.3}, // component 0
    {{{25, 1, 0}, {85, 0.7, 7}, {150, 0.9, -1}, {150, 0.5, -1}, {150, 0.5, -1}, {180, NAN, -3}, {260, 1.4, -5}, {360, 0.9, 0.2}, {450, 1, NAN}}, 450, 600, 0.4}, // component 1
    {{{20, 1, 0}, {30, 2, 1}, {85, 0.7, -16}, {160, 1.3, 2.5}, {160, 1, 2.5}, {180, NAN, 4}, {260, 1.8, 8}, {360, 0.9, 0}, {450, 1, NAN}}, 450, 600, 0.4}, // component 2
    {{{0, 1, 0}, {60, 2, 4.5}, {85, 0.7, 2}, {100, 1, 4.25}, {160, 0.6, 0}, {180, NAN, 0}, {280, 1.4, -0.5}, {360, 0.9, 0.2}, {450, 0.8, NAN}}, 450, 600, -0.1}, // component 3
};

// Each row names its own lead, so gaps are allowed: V2 has no row and keeps its sinus vector.
const ECGLeadVectorRow kLBBBChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.05, 0, 0.35, -0.5},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.4, 0.8, 0},
    {ECGBeatAmplitude::LEAD_V4, 0.2, 0.4, 0.6, 0},
    {ECGBeatAmplitude::LEAD_V5, 0.35, 0.8, 0.2, 0},
    {ECGBeatAmplitude::LEAD_V6, 0.15, 0.45, 0.1, 0.5},
};

// Component 0 equals that of kLBBBComponents, and the difference lies in the other three. In
// component 1 the main peak of 7 moves from 85 to 120 ms; in component 2 knots 3 and 4 rise from
// 2.5 to 6, and knot 5 from 4 to 6.5.
const ECGComponentRow kMI_LBBBComponents[4] = {
    {{{0, 1.8, 0}, {80, 2, 8}, {150, 0.6, -2}, {150, 0.6, -2}, {150, 0.6, -2}, {180, NAN, -2.3}, {280, 1.4, -3.5}, {360, 0.9, 0.2}, {450, 1, NAN}}, 450, 600, 0.3}, // component 0
    {{{50, 1, 0}, {120, 1, 7}, {150, 0.5, -1}, {150, 0.5, -1}, {150, 0.5, -1}, {180, NAN, -4}, {260, 1.4, -5}, {360, 0.9, 0.2}, {450, 1, NAN}}, 450, 600, 0.4}, // component 1
    {{{20, 1, 0}, {30, 2, 1}, {80, 1, -14}, {160, 1, 6}, {160, 1, 6}, {180, NAN, 6.5}, {260, 1.8, 8.5}, {360, 0.9, 0}, {450, 1, NAN}}, 450, 600, 0.4}, // component 2
    {{{0, 1, 0}, {60, 2, 3}, {90, 0.7, -1}, {120, 0.8, 1}, {160, 1, 1}, {180, NAN, 0.8}, {280, 1.4, 0.7}, {360, 0.9, -0.2}, {450, 0.8, NAN}}, 450, 600, -0.1}, // component 3
};

// The V4 and V5 rows repeat those of kLBBBChestLeads, but this is a separate array, so a change
// meant for both beats must be made twice.
const ECGLeadVectorRow kMI_LBBBChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.5, -0.2},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.3, 0.8, 0},
    {ECGBeatAmplitude::LEAD_V4, 0.2, 0.4, 0.6, 0},
    {ECGBeatAmplitude::LEAD_V5, 0.35, 0.8, 0.2, 0},
    {ECGBeatAmplitude::LEAD_V6, 0.5, 0.5, 0.1, 0.1},
};

// Component 2 carries the second positive peak: 6 at 20 ms, down to -2 at 40 ms, then 4 at 80 ms.
// The U amplitude is 0 in all four rows, so the 500 to 600 ms window adds no wave.
const ECGComponentRow kRBBBComponents[4] = {
    {{{10, 2, -1}, {40, 1.4, 6}, {60, 0.8, -5}, {100, 0.4, -4}, {170, 0.4, -0.6}, {190, NAN, -0.3}, {320, 1.8, 2}, {400, 0.9, -0.1}, {500, 1, NAN}}, 500, 600, 0}, // component 0
    {{{10, 1, -1}, {40, 1.5, 6}, {80, 0.8, -3}, {100, 0.6, -2}, {120, 0.6, -0.5}, {200, NAN, 0}, {320, 1.6, 1.5}, {400, 1, 0}, {500, 1, NAN}}, 500, 600, 0}, // component 1
    {{{0, 1, 0}, {20, 2, 6}, {40, 1, -2}, {80, 1.2, 4}, {140, 0.6, 1}, {190, NAN, 0}, {320, 1.4, -4}, {400, 1.2, 0.2}, {500, 1, NAN}}, 500, 600, 0}, // component 2
    {{{10, 1, -1}, {50, 2, 7}, {80, 0.4, -2}, {100, 1, -1.6}, {120, 1, -0.5}, {190, NAN, 0}, {320, 1.6, 1.5}, {400, 1, 0}, {500, 1, NAN}}, 500, 600, 0}, // component 3
};

const ECGLeadVectorRow kRBBBChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.4, -0.2},
};

// Close to kRBBBComponents, with the late part of the QRS pulled earlier: in component 2 the
// second peak keeps its height of 4 but comes at 70 ms instead of 80, and knot 4 follows at 110
// instead of 140.
const ECGComponentRow kINC_RBBBComponents[4] = {
    {{{10, 2, -1}, {40, 1.4, 6}, {50, 0.8, -5}, {70, 0.4, -4}, {140, 0.4, -0.6}, {200, NAN, 0.5}, {320, 1.8, 2}, {400, 0.9, -0.1}, {500, 1, NAN}}, 500, 600, 0}, // component 0
    {{{10, 1, -1}, {40, 1.5, 6}, {70, 0.8, -3}, {90, 0.6, -2}, {100, 0.6, -0.5}, {200, NAN, 0.3}, {320, 1.6, 1.5}, {400, 1, 0}, {500, 1, NAN}}, 500, 600, 0}, // component 1
    {{{0, 1, 0}, {20, 2, 6}, {40, 1, -2}, {70, 1.2, 4}, {110, 0.6, 1}, {190, NAN, 0}, {320, 1.4, -4}, {400, 1.2, 0.2}, {500, 1, NAN}}, 500, 600, 0}, // component 2
    {{{10, 1, -1}, {40, 2, 9}, {70, 0.4, -2}, {80, 1, -1.6}, {100, 1, -0.3}, {200, NAN, 0.6}, {320, 1.6, 1}, {400, 1, 0}, {500, 1, NAN}}, 500, 600, 0}, // component 3
};

const ECGLeadVectorRow kINC_RBBBChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.4, -0.2},
};

// Component 2 has no dip between its peaks, unlike kRBBBComponents: it goes from 5 at 20 ms
// through 4 at 50 ms to 8 at 80 ms, so the later peak is the taller one.
const ECGComponentRow kTRI_BLOCKComponents[4] = {
    {{{10, 2, -1}, {40, 1.4, 2}, {60, 0.8, -5}, {100, 0.4, -4}, {160, 0.4, -0.6}, {190, NAN, -0.3}, {320, 1.8, 2}, {400, 0.9, -0.1}, {500, 1, NAN}}, 500, 600, 0}, // component 0
    {{{10, 1, -1}, {50, 1.5, 5}, {80, 0.8, -4}, {100, 0.6, -2}, {120, 0.6, -0.5}, {200, NAN, 0}, {320, 1.6, 1.5}, {400, 1, 0}, {500, 1, NAN}}, 500, 600, 0}, // component 1
    {{{10, 1, 0}, {20, 2, 5}, {50, 1, 4}, {80, 0.6, 8}, {140, 0.5, 1}, {190, NAN, 0}, {320, 1.4, -4}, {400, 1.2, 0.2}, {500, 1, NAN}}, 500, 600, 0}, // component 2
    {{{10, 1, -1}, {50, 0.9, 9}, {80, 1.1, -2}, {100, 1, -1.6}, {160, 1, -0.5}, {190, NAN, 0}, {320, 1.6, 1.5}, {400, 1, 0}, {500, 1, NAN}}, 500, 600, 0}, // component 3
};

// The V1 row matches the one in kRBBBChestLeads; V2 and V3 are replaced here as well, and V4 to V6
// stay sinus.
const ECGLeadVectorRow kTRI_BLOCKChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.4, -0.2},
    {ECGBeatAmplitude::LEAD_V2, -0.15, 0, 1, -0.1},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.7, 0.5, 0},
};

// One long segment from 0 to 120 ms with exponent 3.5 leads to the main deflection in every
// component. The U wave starts at 440 ms, the time of knot 7, and so overlaps the last segment,
// which runs to 560 ms. Nonselective pacing uses this table too, so an edit here reshapes both
// beats.
const ECGComponentRow kWPWComponents[4] = {
    {{{0, 1, 0}, {120, 3.5, 11}, {160, 0.5, -2.8}, {200, 0.5, -0.2}, {200, 0.5, -0.2}, {240, NAN, 0.7}, {360, 1.4, 2.6}, {440, 0.9, -0.1}, {560, 0.8, NAN}}, 440, 720, 0.3}, // component 0
    {{{0, 1, 0}, {120, 3.5, 12}, {150, 0.6, -2}, {190, 1, -0.3}, {190, 1, -0.3}, {240, NAN, 0.7}, {360, 1.4, 2.6}, {440, 0.9, -0.1}, {560, 0.8, NAN}}, 440, 720, 0.2}, // component 1
    {{{0, 1, 0}, {120, 3.5, 7}, {160, 1, -12}, {200, 0.5, 0.1}, {200, 0.5, 0.1}, {240, NAN, 1.8}, {360, 1.4, 4}, {440, 0.8, -0.05}, {560, 0.8, NAN}}, 440, 720, 0.1}, // component 2
    {{{0, 1, 0}, {120, 3.5, -3}, {120, 3.5, -3}, {170, 0.5, 0.3}, {200, 0.5, 0.15}, {240, NAN, 0.1}, {360, 1.4, -0.1}, {440, 0.8, -0.01}, {560, 0.8, NAN}}, 440, 720, 0.05}, // component 3
};

// Knots 5 to 8 and the U wave repeat kWPWComponents; what differs is the QRS. The main deflection
// comes at 100 ms and is negative in all four components (-17, -10, -12, -3), where WPW has 11,
// 12, 7 and -3 at 120 ms.
const ECGComponentRow kRV_PACINGComponents[4] = {
    {{{10, 1, 0.5}, {100, 3.5, -17}, {190, 0.5, -0.2}, {200, 0.5, 0.2}, {200, 0.5, 0.2}, {240, NAN, 0.7}, {360, 1.4, 2.6}, {440, 0.9, -0.1}, {560, 0.8, NAN}}, 440, 720, 0.3}, // component 0
    {{{0, 1, 0}, {100, 3.5, -10}, {180, 0.6, 1}, {190, 1, -0.3}, {190, 1, -0.3}, {240, NAN, 0.7}, {360, 1.4, 2.6}, {440, 0.9, -0.1}, {560, 0.8, NAN}}, 440, 720, 0.2}, // component 1
    {{{0, 1, 0}, {100, 3.5, -12}, {190, 1, -0.1}, {200, 0.5, 0.1}, {200, 0.5, 0.1}, {240, NAN, 1.8}, {360, 1.4, 4}, {440, 0.8, -0.05}, {560, 0.8, NAN}}, 440, 720, 0.1}, // component 2
    {{{0, 1, 0}, {100, 3.5, -3}, {100, 3.5, -3}, {190, 0.5, 0.3}, {200, 0.5, 0.15}, {240, NAN, 0.1}, {360, 1.4, -0.1}, {440, 0.8, -0.01}, {560, 0.8, NAN}}, 440, 720, 0.05}, // component 3
};

// Both beats that point here share one EGM shape. It differs from the enhanced PVC's EGM in two
// numbers: 10.5 instead of 9 at knot 2, and a U amplitude of 0.4 instead of 0.27.
const ECGComponentRow kPacedEGM = {{{70, 2, 12}, {95, 1.2, 6}, {120, 0.9, 10.5}, {200, 2, -0.27}, {200, 2, -0.27}, {260, NAN, 1}, {360, 1.4, 1.8}, {440, 0.9, -0.18}, {480, 0.8, NAN}}, 335, 640, 0.4};

// Selective pacing changes only three amplitudes of the EGM preset.
const ECGKnotChange kSelectivePacingChanges[] = {
    {4, ECG_A, 1, 8.7},
    {4, ECG_A, 2, -6.5},
    {4, ECG_A, 6, 1.2},
};

// kind, components 0 to 3, changes over them, chest leads over the sinus
// ones, EGM component (null: the preset), rate for the adjustment, first
// sample time (ms).
constinit const ECGVBeatRecipe ECG_V_LBBB = {V_LBBB, kLBBBComponents, {}, kLBBBChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
// Initialisation is by position, and the last two zeros are both floats, fixed rate then start
// time, so swapping them would still compile. With ECG_RATE_ARGUMENT the rate comes from the
// factory's caller, so the first of them does not mean a rate of zero.
constinit const ECGVBeatRecipe ECG_V_MI_LBBB = {V_MI_LBBB, kMI_LBBBComponents, {}, kMI_LBBBChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_RBBB = {V_RBBB, kRBBBComponents, {}, kRBBBChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_INC_RBBB = {V_INC_RBBB, kINC_RBBBComponents, {}, kINC_RBBBChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_TRI_BLOCK = {V_TRI_BLOCK, kTRI_BLOCKComponents, {}, kTRI_BLOCKChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_WPW = {V_WPW, kWPWComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
// The changes address component 4, the EGM, so the four sinus components stay as they are. The
// null EGM pointer matters: it keeps the preset that the three new amplitudes are meant to modify.
constinit const ECGVBeatRecipe ECG_V_SELECTIVE_PACING = {V_SELECTIVE_PACING, ECG_SINUS_COMPONENTS, kSelectivePacingChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_NONSELECTIVE_PACING = {V_NONSELECTIVE_PACING, kWPWComponents, {}, {}, &kPacedEGM, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_RV_PACING = {V_RV_PACING, kRV_PACINGComponents, {}, {}, &kPacedEGM, ECG_RATE_ARGUMENT, 0, 0};

} // namespace model
} // namespace com_zir
