// Infarction, ischaemia and pericarditis beats: difference lists against the
// sinus components, mostly raising or lowering the ST and T amplitudes of
// the components that reach the affected leads, and the chest-lead vectors
// some of them move.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <cmath>

namespace com_zir {
namespace model {

const ECGKnotChange kMILD_MIChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 3, -1.25},
    {0, ECG_A, 4, -1.25},
    {0, ECG_T, 5, 260},
    {0, ECG_A, 5, -1},
    {0, ECG_A, 6, 5.4},
    {1, ECG_A, 5, 0.7},
    {2, ECG_A, 6, 8.5},
    {3, ECG_A, 3, -0.44},
    {3, ECG_A, 4, 1.34},
    {3, ECG_A, 5, 2.23},
    {3, ECG_A, 6, 2.67},
    {3, ECG_A, 7, -0.02},
    {3, ECG_U_AMPLITUDE, 0, 0.09},
};

// Knot 5 moves from 160 to 260 ms in components 0 to 3, 20 ms before the T knot at 280, so the ST
// level holds for longer. The U fields belong to a whole component, so their knot index is just 0.
const ECGKnotChange kMODERATE_MIChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 3, -2.5},
    {0, ECG_A, 4, -2.5},
    {0, ECG_T, 5, 260},
    {0, ECG_A, 5, -2.5},
    {0, ECG_A, 6, 5},
    {1, ECG_T, 5, 260},
    {1, ECG_A, 5, 0.7},
    {2, ECG_T, 5, 260},
    {3, ECG_T, 3, 70},
    {3, ECG_A, 3, 1.34},
    {3, ECG_A, 4, 2.25},
    {3, ECG_T, 5, 260},
    {3, ECG_A, 5, 2.25},
    {3, ECG_A, 6, 3},
    {3, ECG_A, 7, -0.01},
    {3, ECG_U_AMPLITUDE, 0, 0.05},
};

const ECGKnotChange kSEVERE_MIChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 2, -4.8},
    {0, ECG_A, 3, -4},
    {0, ECG_A, 4, -4},
    {0, ECG_T, 5, 260},
    {0, ECG_A, 5, -4},
    {0, ECG_A, 6, -5.2},
    {1, ECG_T, 5, 260},
    {1, ECG_A, 5, 0.7},
    {2, ECG_T, 5, 260},
    {3, ECG_T, 3, 70},
    {3, ECG_A, 3, 1.34},
    {3, ECG_A, 4, 3.5},
    {3, ECG_T, 5, 260},
    {3, ECG_A, 5, 3.5},
    {3, ECG_A, 6, 4.5},
    {3, ECG_A, 7, -0.01},
    {3, ECG_U_AMPLITUDE, 0, 0.05},
};

// Component 0 has no row here, so lead II stays exactly the sinus one; a row for it would break
// that. The elevation sits in component 1 and reaches the chest leads through their vectors.
const ECGKnotChange kANTERIOR_MIChanges[] = {
    {1, ECG_A, 2, 3},
    {1, ECG_A, 3, 4},
    {1, ECG_A, 4, 4},
    {1, ECG_A, 5, 5},
    {1, ECG_A, 6, 6},
    {2, ECG_A, 2, -8},
    {3, ECG_A, 7, -0.019},
    {3, ECG_U_AMPLITUDE, 0, 0.09},
};

// V1 and V4 are absent and keep their sinus rows. The larger share of component 1 spreads the
// change: the T knot in V3 gives 0.7 * 6 + 0.4 * 4 = 5.8, against 3.84 in sinus rhythm.
const ECGLeadVectorRow kANTERIOR_MIChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V2, 0, 0.2, 0.8, 0},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.7, 0.4, 0},
    {ECGBeatAmplitude::LEAD_V5, 0.07, 0.2, 0.7, 0.03},
    {ECGBeatAmplitude::LEAD_V6, 0.35, 0, 0.5, 0.15},
};

const ECGKnotChange kINFERIOR_MIChanges[] = {
    {0, ECG_A, 0, -0.75},
    {0, ECG_A, 1, 4.2},
    {0, ECG_A, 2, 1},
    {0, ECG_A, 3, 2.5},
    {0, ECG_A, 4, 2.5},
    {0, ECG_A, 5, 3},
    {0, ECG_A, 6, 4},
    {1, ECG_A, 5, 0.7},
    {3, ECG_A, 1, -2},
    {3, ECG_A, 2, 9},
    {3, ECG_A, 3, -2.8},
    {3, ECG_A, 4, -2.25},
    {3, ECG_A, 5, -2.2},
    {3, ECG_A, 6, -2.5},
    {3, ECG_A, 7, -0.01},
    {3, ECG_U_AMPLITUDE, 0, 0.05},
};

// V2 is component 2 alone, so its ST level is the -3.5 written here and no chest row is needed.
// Knot 0 moves to time 0 with its amplitude still 0, so the curve climbs from the first sample.
const ECGKnotChange kPOSTERIOR_MIChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 6, 2.46},
    {1, ECG_T, 2, 80},
    {1, ECG_A, 5, 0.7},
    {2, ECG_T, 0, 0},
    {2, ECG_P, 1, 1.5},
    {2, ECG_A, 1, 9},
    {2, ECG_T, 2, 90},
    {2, ECG_P, 2, 1.5},
    {2, ECG_A, 2, -10},
    {2, ECG_A, 3, -3.5},
    {2, ECG_A, 4, -3.5},
    {2, ECG_T, 5, 180},
    {2, ECG_A, 5, -3},
    {2, ECG_A, 6, 1.5},
    {3, ECG_A, 7, -0.02},
    {3, ECG_U_AMPLITUDE, 0, 0.09},
};

const ECGKnotChange kANTEROLATERAL_MIChanges[] = {
    {1, ECG_A, 2, 0.5},
    {1, ECG_A, 3, 3.5},
    {1, ECG_A, 4, 3.5},
    {1, ECG_A, 5, 4.5},
    {1, ECG_A, 6, 6},
    {3, ECG_T, 3, 70},
    {3, ECG_A, 3, 1.1},
    {3, ECG_A, 4, 2.75},
    {3, ECG_A, 5, 3.5},
    {3, ECG_A, 6, 4},
    {3, ECG_A, 7, -0.01},
    {3, ECG_U_AMPLITUDE, 0, 0.05},
};

// Knot 2 of component 2 goes from -12 to 2, so the deep negative wave in V2 disappears.
const ECGKnotChange kSEPTAL_MIChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 6, 2.41},
    {1, ECG_A, 5, 0.7},
    {2, ECG_A, 2, 2},
    {2, ECG_A, 3, 3.5},
    {2, ECG_A, 4, 3.5},
    {2, ECG_A, 5, 4.25},
    {2, ECG_A, 6, 6},
    {3, ECG_A, 7, -0.02},
    {3, ECG_U_AMPLITUDE, 0, 0.09},
};

// V4 takes less of component 2 than in sinus rhythm, which limits how far the change spreads: its
// T knot is 0.9 * 2.6 + 0.1 * 6 = 2.94, where the sinus row would give 3.28.
const ECGLeadVectorRow kSEPTAL_MIChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.04, 0, 0.55, -0.06},
    {ECGBeatAmplitude::LEAD_V2, 0.05, 0, 0.9, 0.05},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.5, 0.6, 0},
    {ECGBeatAmplitude::LEAD_V4, 0, 0.9, 0.1, 0},
};

// Knots 1 and 2 of component 3 swap sign, 0.8 and -4 for -0.8 and 4, so the main deflection in aVL
// points down while its ST level rises.
const ECGKnotChange kLATERAL_MIChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 2, -4.23},
    {0, ECG_A, 3, -1.7},
    {0, ECG_A, 4, -1.7},
    {0, ECG_A, 5, -1.6},
    {0, ECG_A, 6, 0.58},
    {1, ECG_A, 5, 0.7},
    {3, ECG_A, 1, 0.8},
    {3, ECG_A, 2, -4},
    {3, ECG_T, 3, 70},
    {3, ECG_A, 3, 2.34},
    {3, ECG_A, 4, 3.5},
    {3, ECG_A, 5, 3.7},
    {3, ECG_A, 6, 4.5},
    {3, ECG_A, 7, -0.01},
    {3, ECG_U_AMPLITUDE, 0, 0.05},
};

// Component 3 gets a larger share, since that is where the elevation lies. The T knot in V6
// becomes 0.03 * 0.58 + 0.67 * 2.6 + 0.3 * 4.5, about 3.11, against 2.18 with the sinus row.
const ECGLeadVectorRow kLATERAL_MIChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V5, 0.03, 0.8, 0, 0.17},
    {ECGBeatAmplitude::LEAD_V6, 0.03, 0.67, 0, 0.3},
};

// Component 2 rises to 1.5 at knot 6 and falls to -3 at knot 7, a two-phase T wave that V2 shows
// unscaled. Its knot times are moved together and must stay in order: 0, 20, 50, 90, 90, 130, 280,
// 360, 440.
const ECGKnotChange kWELLENSChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 2, -0.96},
    {0, ECG_A, 6, 2.41},
    {1, ECG_A, 0, -0.2},
    {1, ECG_A, 1, 16},
    {1, ECG_T, 2, 60},
    {1, ECG_P, 2, 0.8},
    {1, ECG_A, 2, 1.5},
    {1, ECG_A, 3, 0.8},
    {1, ECG_A, 4, 0.8},
    {1, ECG_A, 5, 1.1},
    {2, ECG_T, 0, 0},
    {2, ECG_T, 1, 20},
    {2, ECG_A, 1, 5},
    {2, ECG_T, 2, 50},
    {2, ECG_T, 3, 90},
    {2, ECG_A, 3, 0.2},
    {2, ECG_T, 4, 90},
    {2, ECG_A, 4, 0.2},
    {2, ECG_T, 5, 130},
    {2, ECG_P, 6, 1.2},
    {2, ECG_A, 6, 1.5},
    {2, ECG_P, 7, 1},
    {2, ECG_A, 7, -3},
    {2, ECG_T, 8, 440},
    {2, ECG_U_END, 0, 560},
    {2, ECG_U_AMPLITUDE, 0, 0.5},
    {3, ECG_A, 7, -0.02},
    {3, ECG_U_AMPLITUDE, 0, 0.09},
};

const ECGLeadVectorRow kWELLENSChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.4, -0.2},
};

const ECGKnotChange kPERICARDITISChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 2, 1.44},
    {0, ECG_A, 3, 0.9},
    {0, ECG_A, 4, 0.9},
    {0, ECG_T, 5, 150},
    {0, ECG_P, 6, 1.2},
    {0, ECG_A, 6, 2.46},
    {1, ECG_A, 2, 1.5},
    {1, ECG_P, 3, 0.4},
    {1, ECG_A, 3, 0.5},
    {1, ECG_P, 4, 0.4},
    {1, ECG_A, 4, 0.5},
    {1, ECG_A, 5, 0.8},
    {2, ECG_T, 0, 0},
    {2, ECG_T, 1, 20},
    {2, ECG_T, 2, 60},
    {2, ECG_T, 3, 110},
    {2, ECG_A, 3, 2},
    {2, ECG_T, 4, 110},
    {2, ECG_A, 4, 2},
    {2, ECG_A, 5, 1.8},
    {3, ECG_T, 3, 80},
    {3, ECG_A, 3, 0.53},
    {3, ECG_T, 4, 80},
    {3, ECG_A, 4, 0.53},
    {3, ECG_A, 6, -0.39},
    {3, ECG_A, 7, -0.02},
    {3, ECG_U_AMPLITUDE, 0, 0.08},
};

const ECGLeadVectorRow kPERICARDITISChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.4, -0.2},
};

// kind, components 0 to 3, changes over them, chest leads over the sinus
// ones, EGM component (null: the preset), rate for the adjustment, first
// sample time (ms).
constinit const ECGVBeatRecipe ECG_V_MILD_MI = {V_MILD_MI, ECG_SINUS_COMPONENTS, kMILD_MIChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
// An empty chest-lead list keeps the six sinus rows. The recipes refer to the tables above without
// copying them, so an edited table reaches each recipe that names it; constinit makes the compiler
// reject a recipe that would need start-up code.
constinit const ECGVBeatRecipe ECG_V_MODERATE_MI = {V_MODERATE_MI, ECG_SINUS_COMPONENTS, kMODERATE_MIChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_SEVERE_MI = {V_SEVERE_MI, ECG_SINUS_COMPONENTS, kSEVERE_MIChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_ANTERIOR_MI = {V_ANTERIOR_MI, ECG_SINUS_COMPONENTS, kANTERIOR_MIChanges, kANTERIOR_MIChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_INFERIOR_MI = {V_INFERIOR_MI, ECG_SINUS_COMPONENTS, kINFERIOR_MIChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_POSTERIOR_MI = {V_POSTERIOR_MI, ECG_SINUS_COMPONENTS, kPOSTERIOR_MIChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_ANTEROLATERAL_MI = {V_ANTEROLATERAL_MI, ECG_SINUS_COMPONENTS, kANTEROLATERAL_MIChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_SEPTAL_MI = {V_SEPTAL_MI, ECG_SINUS_COMPONENTS, kSEPTAL_MIChanges, kSEPTAL_MIChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_LATERAL_MI = {V_LATERAL_MI, ECG_SINUS_COMPONENTS, kLATERAL_MIChanges, kLATERAL_MIChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_WELLENS = {V_WELLENS, ECG_SINUS_COMPONENTS, kWELLENSChanges, kWELLENSChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_PERICARDITIS = {V_PERICARDITIS, ECG_SINUS_COMPONENTS, kPERICARDITISChanges, kPERICARDITISChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};

} // namespace model
} // namespace com_zir
