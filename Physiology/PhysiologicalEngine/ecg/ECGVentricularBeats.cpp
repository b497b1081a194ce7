// The ventricular beat catalogue's base: the limb-lead coefficients and the
// EGM component every ventricular object starts from, the sinus beat, and
// the beats with normal conduction or chamber enlargement. Difference lists
// replace single numbers of the sinus components.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <cmath>

namespace com_zir {
namespace model {

// Coefficients of components 0 to 3 in the limb leads: component 0 is the
// lead-II axis, component 3 the aVL axis.
const ECGLeadVectorRow ECG_LIMB_LEAD_VECTORS[6] = {
    {ECGBeatAmplitude::LEAD_I, 0.5, 0, 0, 1},
    {ECGBeatAmplitude::LEAD_II, 1, 0, 0, 0},
    {ECGBeatAmplitude::LEAD_III, 0.5, 0, 0, -1},
    {ECGBeatAmplitude::LEAD_aVR, -0.75, 0, 0, -0.5},
    {ECGBeatAmplitude::LEAD_aVL, 0, 0, 0, 1},
    {ECGBeatAmplitude::LEAD_aVF, 0.75, 0, 0, -0.5},
};

// The EGM component every ventricular object starts with.
const ECGComponentRow ECG_EGM_PRESET = {{{10, 2.0, -1.68}, {35, 1.2, 14.7}, {70, 0.5, -3.5}, {110, 0.5, -0.18}, {110, 0.5, -0.18}, {145, NAN, 0.63}, {260, 1.4, 2.77}, {335, 0.9, -0.09}, {480, 0.8, NAN}}, 335, 640, 0.27};

// A knot is time in ms, exponent and amplitude; after the nine knots come the start, end and
// amplitude of the U wave. Knot 5 has no exponent and knot 8 no amplitude, and NAN spreads through
// any arithmetic that uses them. Difference lists address knots by position, so inserting or
// reordering knots here would shift the meaning of each list built on these components. Component
// 3 starts at time 0 and peaks at knot 2, while components 0 to 2 have their R knot at 1.
const ECGComponentRow ECG_SINUS_COMPONENTS[4] = {
    {{{10, 2, -1.53}, {40, 1.2, 13.4}, {80, 0.5, -2.7}, {120, 0.5, -0.18}, {120, 0.5, -0.18}, {160, NAN, 0.63}, {280, 1.4, 2.52}, {360, 0.9, -0.09}, {480, 0.8, NAN}}, 360, 640, 0.27}, // component 0
    {{{10, 2, -1.6}, {40, 1.2, 12}, {70, 0.6, -2}, {110, 1, -0.3}, {110, 1, -0.3}, {160, NAN, 0.6}, {280, 1.4, 2.6}, {360, 0.9, -0.1}, {480, 0.8, NAN}}, 360, 640, 0.2}, // component 1
    {{{10, 1, 0}, {40, 3, 7}, {80, 1, -12}, {120, 0.5, 0.1}, {120, 0.5, 0.1}, {160, NAN, 1}, {280, 1.4, 4}, {360, 0.8, -0.05}, {480, 0.8, NAN}}, 360, 640, 0.1}, // component 2
    {{{0, 1, 0}, {10, 2, -0.8}, {40, 1, 4}, {90, 0.5, -0.27}, {120, 0.5, 0.09}, {160, NAN, 0.18}, {280, 1.4, 0.34}, {360, 0.8, -0.018}, {480, 0.8, NAN}}, 360, 640, 0}, // component 3
};

// These are the defaults that a recipe's own chest rows replace lead by lead. V2 is component 2
// alone, and V2 to V4 take nothing from components 0 and 3, so changes to those two leave them
// alone. At 40 ms, V1 is -0.1 * 13.4 + 0.4 * 7 - 0.15 * 4 = 0.86 and V6 is 0.35 * 13.4 + 0.5 * 12
// + 0.15 * 4 = 11.29.
const ECGLeadVectorRow ECG_SINUS_CHEST_LEADS[6] = {
    {ECGBeatAmplitude::LEAD_V1, -0.1, 0, 0.4, -0.15},
    {ECGBeatAmplitude::LEAD_V2, 0, 0, 1, 0},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.4, 0.7, 0},
    {ECGBeatAmplitude::LEAD_V4, 0, 0.8, 0.2, 0},
    {ECGBeatAmplitude::LEAD_V5, 0.07, 0.9, 0, 0.03},
    {ECGBeatAmplitude::LEAD_V6, 0.35, 0.5, 0, 0.15},
};

// Lowering the R knot of component 1 from 12 to 9 shrinks the middle chest leads: V4 at 40 ms
// falls from 0.8 * 12 + 0.2 * 7 = 11 to 8.6.
const ECGKnotChange kRAEChanges[] = {
    {0, ECG_A, 1, 13.41},
    {0, ECG_A, 6, 2.41},
    {1, ECG_A, 1, 9},
    {3, ECG_A, 7, -0.02},
    {3, ECG_U_AMPLITUDE, 0, 0.09},
};

// The larger share of component 2, 0.55 for 0.4, raises V1 at 40 ms from about 0.86 to 1.91.
const ECGLeadVectorRow kRAEChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.1, 0, 0.55, -0.15},
};

// Two recipes below share this list, so an edit changes both beats. It touches components 0 and 3,
// which leaves V2 to V4 as in sinus rhythm and moves the limb leads, V1, V5 and V6.
const ECGKnotChange kEMDChanges[] = {
    {0, ECG_A, 0, -1.6},
    {0, ECG_A, 1, 14},
    {0, ECG_A, 2, -2.8},
    {0, ECG_A, 3, -0.2},
    {0, ECG_A, 4, -0.2},
    {0, ECG_A, 5, 0.7},
    {0, ECG_A, 6, 2.6},
    {0, ECG_A, 7, -0.1},
    {0, ECG_U_AMPLITUDE, 0, 0.3},
    {3, ECG_A, 1, 1},
    {3, ECG_A, 2, -3},
    {3, ECG_A, 3, 0.3},
    {3, ECG_A, 4, 0.15},
    {3, ECG_A, 5, 0.1},
    {3, ECG_A, 6, -0.1},
    {3, ECG_A, 7, -0.01},
    {3, ECG_U_AMPLITUDE, 0, 0.05},
};

// A full set stands in for a difference list because the knots take other roles here: component 3
// peaks at knot 1, not knot 2 as in the sinus set. The T knots oppose each other, 9 in component 2
// and -2.8 in component 1, so V2 is upright while V5 gets 0.07 * 2 - 2.8 - 0.03 * 2.5 = -2.735.
const ECGComponentRow kLVHComponents[4] = {
    {{{0, 1, 0}, {40, 2, 3}, {80, 1.3, -11}, {140, 1, 0.2}, {140, 1, 0.2}, {180, NAN, 1}, {280, 1.4, 2}, {360, 0.9, -0.1}, {480, 0.8, NAN}}, 360, 600, 0.1}, // component 0
    {{{10, 2, -0.7}, {40, 2, 35}, {70, 0.5, -10}, {110, 1.5, -1}, {110, 1.5, -1}, {170, NAN, -1.5}, {280, 1.4, -2.8}, {360, 0.9, 1.5}, {480, 0.8, NAN}}, 360, 600, 0.1}, // component 1
    {{{0, 1, 0}, {20, 3, 9}, {60, 1, -41}, {120, 0.5, 2}, {120, 0.5, 2}, {170, NAN, 5.8}, {280, 1.4, 9}, {360, 0.8, -0.3}, {480, 0.8, NAN}}, 360, 600, 0.5}, // component 2
    {{{30, 2, -1.5}, {80, 1.5, 8.5}, {140, 0.9, -0.5}, {150, 1, -0.6}, {150, 1, -0.6}, {155, NAN, -1.5}, {280, 1.4, -2.5}, {360, 0.8, -0.01}, {480, 0.8, NAN}}, 360, 600, 0.05}, // component 3
};

// V2 has no row because its sinus row already passes component 2 through unscaled, which brings
// the -41 wave into that lead in full.
const ECGLeadVectorRow kLVHChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.4, -0.2},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.1, 0.9, 0},
    {ECGBeatAmplitude::LEAD_V4, 0, 0.4, 0.6, 0},
    {ECGBeatAmplitude::LEAD_V5, 0.07, 1, 0, 0.03},
    {ECGBeatAmplitude::LEAD_V6, 0.35, 0.8, 0, 0.15},
};

// Component 2 carries the tall early R, 25 at 20 ms, and an inverted T of -6.5, so V2 shows both
// in full. T comes at 340 ms in the other three components and at 280 ms in this one.
const ECGComponentRow kRVHComponents[4] = {
    {{{10, 4, -1.1}, {50, 1.4, 6.5}, {80, 0.8, -7.5}, {120, 0.5, -0.5}, {120, 0.5, -0.5}, {180, NAN, -0.2}, {340, 1.2, 2.6}, {440, 0.9, -0.1}, {520, 0.8, NAN}}, 360, 640, 0.1}, // component 0
    {{{10, 1, -0.2}, {40, 1.2, 5.5}, {70, 1, -7}, {110, 0.6, -0.2}, {110, 0.6, -0.2}, {240, NAN, 1.8}, {340, 1.4, 2.6}, {440, 1, 0}, {520, 0.8, NAN}}, 360, 640, 0.2}, // component 1
    {{{0, 1, 0}, {20, 4, 25}, {70, 1, -11}, {120, 0.5, -3}, {120, 0.5, -3}, {160, NAN, -3}, {280, 1.4, -6.5}, {440, 0.8, 0.7}, {520, 0.8, NAN}}, 360, 640, 0.05}, // component 2
    {{{0, 1, 0}, {30, 1, 1.8}, {60, 1, -7.8}, {90, 0.5, -0.3}, {120, 0.5, 0.15}, {180, NAN, 0.6}, {340, 1, 2.6}, {440, 0.8, -0.01}, {520, 0.8, NAN}}, 360, 640, 0.05}, // component 3
};

const ECGLeadVectorRow kRVHChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.4, -0.2},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.1, 0.9, 0},
    {ECGBeatAmplitude::LEAD_V4, 0, 0.4, 0.6, 0},
    {ECGBeatAmplitude::LEAD_V5, 0.07, 0.7, 0.2, 0.03},
    {ECGBeatAmplitude::LEAD_V6, 0.35, 0.8, 0, 0.15},
};

const ECGComponentRow kBVHComponents[4] = {
    {{{0, 2, 0}, {40, 2, 5}, {70, 1, -7}, {120, 0.5, -0.2}, {120, 0.5, -0.2}, {160, NAN, -0.5}, {280, 1.4, -1.2}, {360, 0.9, 0.1}, {480, 0.8, NAN}}, 360, 640, 0.2}, // component 0
    {{{10, 2, 0}, {40, 1.2, 20}, {70, 0.6, -2}, {110, 1, -0.3}, {110, 1, -0.3}, {160, NAN, -0.5}, {280, 1.4, -1}, {360, 0.9, 0.1}, {480, 0.8, NAN}}, 360, 640, 0.2}, // component 1
    {{{10, 1, 0}, {40, 2, 12.5}, {80, 1, -15}, {140, 0.5, 0.1}, {140, 0.5, 0.1}, {160, NAN, 1}, {280, 1.4, 3}, {360, 0.8, -0.05}, {480, 0.8, NAN}}, 360, 640, 0.1}, // component 2
    {{{10, 2, -0.5}, {40, 2, 12}, {70, 1, -0.8}, {90, 0.5, -0.5}, {120, 0.5, -0.1}, {160, NAN, 0.2}, {280, 1.4, 1.3}, {360, 0.8, -0.01}, {480, 0.8, NAN}}, 360, 640, 0.05}, // component 3
};

// kind, components 0 to 3, changes over them, chest leads over the sinus
// ones, EGM component (null: the preset), rate for the adjustment, first
// sample time (ms).
constinit const ECGVBeatRecipe ECG_V_SINUS = {V_SINUS, ECG_SINUS_COMPONENTS, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_RAE = {V_RAE, ECG_SINUS_COMPONENTS, kRAEChanges, kRAEChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_EMD = {V_EMD, ECG_SINUS_COMPONENTS, kEMDChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
// The kind is what sets this recipe apart from the one before it; the drawn numbers are the same.
constinit const ECGVBeatRecipe ECG_V_3D_AV_BLOCK = {V_3D_AV_BLOCK, ECG_SINUS_COMPONENTS, kEMDChanges, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
// With a component set of its own a recipe needs no changes. A list written for the sinus knots
// would land on knots with other meanings here.
constinit const ECGVBeatRecipe ECG_V_LVH = {V_LVH, kLVHComponents, {}, kLVHChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_RVH = {V_RVH, kRVHComponents, {}, kRVHChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_BVH = {V_BVH, kBVHComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};

} // namespace model
} // namespace com_zir
