// Electrolyte, temperature and long-QT beats: each replaces the four
// components, mostly moving and reshaping the T and U waves; high potassium
// widens the QRS step by step until the R wave is gone.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <cmath>

namespace com_zir {
namespace model {

// Supplies constant recipes whose four components are written out in full, with no change lists,
// so a beat can be tuned without touching another. NAN marks a number that is never read; put
// anywhere else, it would spread through all arithmetic that uses it. The main QRS peak sits at
// knot 1 in components 0 to 2 but at knot 2 in component 3, except in severe hyperkalaemia, so an
// edit by knot number must allow for that shift. In this first table, knot 3 forms the extra hump
// after the QRS known as the J or Osborn wave: component 0 goes from -0.48 at 66 ms to 3.84 at 82
// ms.
const ECGComponentRow kHYPOTHERMIAComponents[4] = {
    {{{7, 2, 0}, {28, 1.2, 11.5}, {66, 0.6, -0.48}, {82, 0.35, 3.84}, {130, 1.2, -0.19}, {200, NAN, -0.58}, {420, 1.4, -1.92}, {540, 0.9, -0.09}, {720, 0.8, NAN}}, 540, 960, -0.27}, // component 0
    {{{7, 2, 0}, {28, 1.2, 10}, {66, 0.6, -0.3}, {82, 1, 3}, {130, 1, -0.3}, {200, NAN, -0.6}, {420, 1.4, -1.6}, {540, 0.9, -0.1}, {720, 0.8, NAN}}, 540, 960, -0.2}, // component 1
    {{{7, 1, 0}, {28, 3, 5}, {66, 1, -12}, {82, 0.5, 2}, {130, 1.2, -0.5}, {200, NAN, -1.1}, {420, 1.4, -3.2}, {540, 0.8, -0.05}, {720, 0.8, NAN}}, 540, 960, -0.1}, // component 2
    {{{0, 1, 0}, {7, 2, 0}, {28, 1, 4}, {66, 0.5, -0.27}, {82, 0.5, 0.09}, {200, NAN, 0.18}, {420, 1.4, 0.34}, {540, 0.8, -0.02}, {720, 0.8, NAN}}, 540, 960, 0.09}, // component 3
};

// The U wave outgrows the T wave: in component 0 its amplitude is 1.46 against 0.17 at the T peak,
// knot 6. It starts at 310 ms, only 20 ms after that peak, so it overlaps the falling side of the
// T wave, and moving either one changes how they merge.
const ECGComponentRow kHYPOKALEMIAComponents[4] = {
    {{{10, 2, -1.49}, {50, 1.2, 13.31}, {90, 0.5, -1.85}, {140, 0.5, -0.75}, {140, 0.5, -0.75}, {170, NAN, -0.45}, {290, 1.19, 0.17}, {410, 0.9, -0.09}, {550, 0.8, NAN}}, 310, 740, 1.46}, // component 0
    {{{10, 2, -1.55}, {50, 1.2, 11.88}, {80, 0.6, -1.98}, {130, 1, -0.5}, {130, 1, -0.5}, {170, NAN, -0.16}, {290, 1.19, 0.2}, {410, 0.9, -0.1}, {550, 0.8, NAN}}, 310, 740, 1.52}, // component 1
    {{{10, 1, 0}, {50, 3, 6.93}, {90, 1, -11.88}, {140, 0.5, -0.41}, {140, 0.5, -0.41}, {170, NAN, -0.28}, {290, 1.19, 0.3}, {410, 0.8, -0.05}, {550, 0.8, NAN}}, 310, 740, 1.41}, // component 2
    {{{0, 1, 0}, {10, 2, -0.78}, {50, 1, 4}, {100, 0.5, -0.18}, {140, 0.5, 0.27}, {170, NAN, 0.27}, {290, 1.19, 0.25}, {410, 0.8, -0.02}, {550, 0.8, NAN}}, 310, 740, 0.68}, // component 3
};

// The long QT comes from a stretched ST segment, not a broader QRS: in component 0 the QRS ends at
// 120 ms, knot 5 waits until 240 ms and the T peak until 420 ms. The U wave starts at 540 ms,
// together with knot 7, so the two times should move together.
const ECGComponentRow kHYPOCALCEMIAComponents[4] = {
    {{{10, 2, -1.65}, {40, 1.2, 14.79}, {80, 0.5, -2.77}, {120, 0.51, -0.15}, {120, 0.51, -0.15}, {240, NAN, 0.55}, {420, 1.4, 3.01}, {540, 0.9, -0.1}, {710, 0.8, NAN}}, 540, 950, 0.3}, // component 0
    {{{10, 2, -1.55}, {40, 1.2, 11.88}, {70, 0.6, -1.98}, {110, 1, -0.25}, {110, 1, -0.25}, {240, NAN, 0.56}, {420, 1.4, 2.86}, {540, 0.9, -0.1}, {710, 0.8, NAN}}, 540, 950, 0.2}, // component 1
    {{{10, 1, 0}, {40, 3, 6.93}, {80, 1, -11.88}, {120, 0.5, 0.15}, {120, 0.5, 0.15}, {240, NAN, 1.38}, {420, 1.4, 4.4}, {540, 0.8, -0.05}, {710, 0.8, NAN}}, 540, 950, 0.1}, // component 2
    {{{0, 1, 0}, {10, 2, -0.45}, {40, 1, 2.25}, {90, 0.51, -0.14}, {120, 0.51, 0.05}, {240, NAN, 0.11}, {420, 1.4, 0.2}, {540, 0.8, -0.01}, {710, 0.8, NAN}}, 540, 950, 0.05}, // component 3
};

// The opposite of the table above, with T peaks of similar height in component 0 (3.17 against
// 3.01) but at 210 ms instead of 420. The ST segment nearly vanishes: knots 4 and 5 are 25 ms
// apart there, against 120 ms in hypocalcaemia.
const ECGComponentRow kHYPERCALCEMIAComponents[4] = {
    {{{10, 2, -1.49}, {40, 1.2, 13.31}, {80, 0.5, -2.49}, {110, 0.5, -0.135}, {110, 0.5, -0.135}, {135, NAN, 0.67}, {210, 1.4, 3.17}, {275, 0.9, -0.09}, {430, 0.8, NAN}}, 320, 570, 0.27}, // component 0
    {{{10, 2, -1.55}, {40, 1.2, 11.88}, {70, 0.6, -2}, {110, 1, -0.25}, {110, 1, -0.25}, {140, NAN, 0.75}, {210, 1.4, 3.3}, {275, 0.9, -0.1}, {430, 0.8, NAN}}, 320, 640, 0.2}, // component 1
    {{{10, 1, 0}, {40, 3, 6.93}, {80, 1, -11.88}, {110, 0.5, 0.15}, {110, 0.5, 0.15}, {135, NAN, 1.85}, {210, 1.4, 5}, {275, 0.8, -0.05}, {430, 0.8, NAN}}, 320, 570, 0.1}, // component 2
    {{{0, 1, 0}, {10, 2, -0.78}, {40, 1, 4}, {90, 0.5, -0.25}, {110, 0.5, 0.09}, {140, NAN, 0.18}, {210, 1.4, 0.34}, {275, 0.8, -0.018}, {430, 0.8, NAN}}, 320, 570, 0.09}, // component 3
};

// The T wave peaks at 440 ms in all components, and the U wave starts at that same moment, so it
// lies over the whole falling side. Knot 5, where the rise to the T peak begins, differs by
// component: 300, 200, 240 and 160 ms. Component 2 has an inverted T wave of -2.
const ECGComponentRow kLONG_QTComponents[4] = {
    {{{10, 2, -0.29}, {40, 1.2, 13.41}, {80, 0.5, -0.95}, {90, 1, 0.45}, {110, 1, 0.09}, {300, NAN, 2.16}, {440, 2.5, 2.74}, {560, 1.2, 0}, {600, 0.8, NAN}}, 440, 700, 0.27}, // component 0
    {{{10, 2, -0.2}, {40, 1.2, 12}, {70, 0.6, 0.5}, {110, 1, 0.1}, {110, 1, 0.1}, {200, NAN, 0.6}, {440, 2, 2.6}, {560, 0.9, -0.1}, {600, 0.8, NAN}}, 440, 700, 0.1}, // component 1
    {{{10, 1, 0}, {40, 3, 1.5}, {60, 1, -12}, {80, 0.5, 0.2}, {80, 0.5, 0.2}, {240, NAN, -1.4}, {440, 2, -2}, {560, 0.8, -0.05}, {600, 0.8, NAN}}, 440, 700, 0.1}, // component 2
    {{{0, 1, 0}, {10, 2, -0.8}, {40, 1, 4}, {80, 0.5, -0.18}, {110, 0.5, 0.27}, {160, NAN, 1.03}, {440, 2.5, 1.6}, {560, 1.2, -0.02}, {600, 0.8, NAN}}, 440, 700, 0.09}, // component 3
};

// V2, V5 and V6 have no row and keep their sinus vectors.
const ECGLeadVectorRow kLONG_QTChestLeads[] = {
    {ECGBeatAmplitude::LEAD_V1, -0.3, 0, 0.4, -0.2},
    {ECGBeatAmplitude::LEAD_V3, 0, 0.2, 0.9, 0},
    {ECGBeatAmplitude::LEAD_V4, 0, 0.6, 0.5, 0},
};

// First of three steps that are best tuned together. In component 0 the R peak goes from 10 at 70
// ms to 7 at 90 ms and then disappears, while the T peak grows from 7.78 to 11.3 to 18. The U
// amplitude is 0 in all three tables, so their U times shape nothing.
const ECGComponentRow kHYPERKALEMIA_MILDComponents[4] = {
    {{{10, 2, -0.69}, {70, 1.2, 10}, {105, 0.5, -4.42}, {150, 0.84, -1.54}, {150, 0.84, -1.54}, {190, NAN, 2.21}, {310, 1.4, 7.78}, {400, 0.9, -0.1}, {530, 0.8, NAN}}, 380, 750, 0}, // component 0
    {{{10, 2, -0.7}, {70, 1.2, 8.57}, {100, 0.6, -2}, {140, 1.1, -1.64}, {140, 1.1, -1.64}, {190, NAN, 3.25}, {310, 1.4, 7.8}, {400, 0.9, -0.1}, {530, 0.8, NAN}}, 380, 750, 0}, // component 1
    {{{10, 1, 0}, {70, 3, 5}, {105, 1, -11.88}, {150, 0.84, -1.24}, {150, 0.84, -1.24}, {190, NAN, 3.55}, {310, 1.4, 11.97}, {400, 0.82, -0.05}, {530, 0.8, NAN}}, 380, 750, 0}, // component 2
    {{{0, 1, 0}, {10, 2, 0.5}, {70, 1, -3.6}, {120, 0.84, 0.47}, {150, 0.84, 0.25}, {190, NAN, 0.3}, {310, 1.4, -0.3}, {400, 0.82, -0.01}, {530, 0.8, NAN}}, 380, 750, 0}, // component 3
};

// Here the T wave overtakes the R wave in component 0, 11.3 against 7, where the mild table still
// has 7.78 against 10. The QRS end, knot 4, moves from 150 to 180 ms.
const ECGComponentRow kHYPERKALEMIA_MODERATEComponents[4] = {
    {{{10, 2, -0.3}, {90, 1.2, 7}, {130, 0.5, -6.2}, {180, 1, -2.8}, {180, 1, -2.8}, {205, NAN, 3.8}, {335, 2.4, 11.3}, {430, 0.9, -0.1}, {530, 0.8, NAN}}, 380, 750, 0}, // component 0
    {{{10, 2, -0.3}, {90, 1.2, 6.2}, {125, 0.6, -5}, {170, 1.1, -3.1}, {170, 1.1, -3.1}, {205, NAN, 3.6}, {335, 1.4, 10.8}, {430, 0.9, -0.1}, {530, 0.8, NAN}}, 380, 750, 0}, // component 1
    {{{10, 1, 0}, {90, 3, 3.5}, {130, 1, -10.5}, {180, 1, -0.24}, {180, 1, -0.24}, {205, NAN, 0.3}, {335, 1.4, 15.2}, {430, 0.82, -0.05}, {530, 0.8, NAN}}, 380, 750, 0}, // component 2
    {{{0, 1, 0}, {10, 2, 0.2}, {90, 1, -2.6}, {135, 1, 0.37}, {180, 1, 0.17}, {205, NAN, 0.15}, {335, 1.4, -1}, {430, 0.82, -0.01}, {530, 0.8, NAN}}, 380, 750, 0}, // component 3
};

// Knots 0 and 1 coincide at amplitude 0, which removes the R wave while keeping the nine knots
// each row must have. Component 0 then falls straight from 0 at 10 ms to -8 at 155 ms and swings
// up to a T peak of 18 at 370 ms, giving a broad, sine-like shape.
const ECGComponentRow kHYPERKALEMIA_SEVEREComponents[4] = {
    {{{10, 2, 0}, {10, 2.2, 0}, {155, 0.5, -8}, {210, 1.1, -4.2}, {210, 1.1, -4.2}, {250, NAN, 5.23}, {370, 1.4, 18}, {520, 0.9, -0.1}, {530, 0.8, NAN}}, 480, 750, 0}, // component 0
    {{{10, 2, 0}, {10, 2, 0}, {160, 0.6, -4.32}, {200, 1.1, -2.32}, {200, 1.1, -2.32}, {250, NAN, 8.55}, {370, 1.4, 18}, {520, 0.9, -0.1}, {530, 0.8, NAN}}, 480, 750, 0}, // component 1
    {{{10, 1, 0}, {10, 1, 0}, {155, 1, -11.5}, {210, 1.1, -3.92}, {210, 1.1, -3.92}, {250, NAN, 8.65}, {370, 1.4, 20}, {520, 0.82, -0.05}, {530, 0.8, NAN}}, 480, 750, 0}, // component 2
    {{{0, 1, 0}, {0, 1, 0}, {155, 1, -4.8}, {210, 1.1, -3.88}, {210, 1.1, -3.88}, {250, NAN, -1.6}, {370, 1.4, 1.5}, {520, 0.82, -0.01}, {530, 0.8, NAN}}, 480, 750, 0}, // component 3
};

// kind, components 0 to 3, changes over them, chest leads over the sinus
// ones, EGM component (null: the preset), rate for the adjustment, first
// sample time (ms).
constinit const ECGVBeatRecipe ECG_V_HYPOTHERMIA = {V_HYPOTHERMIA, kHYPOTHERMIAComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
// The two empty braces are the change list and the chest leads: nothing is applied over the
// components, and V1 to V6 keep their sinus vectors.
constinit const ECGVBeatRecipe ECG_V_HYPOKALEMIA = {V_HYPOKALEMIA, kHYPOKALEMIAComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_HYPOCALCEMIA = {V_HYPOCALCEMIA, kHYPOCALCEMIAComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_HYPERCALCEMIA = {V_HYPERCALCEMIA, kHYPERCALCEMIAComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
// The one recipe in this group that replaces chest-lead vectors as well as components.
constinit const ECGVBeatRecipe ECG_V_LONG_QT = {V_LONG_QT, kLONG_QTComponents, {}, kLONG_QTChestLeads, nullptr, ECG_RATE_ARGUMENT, 0, 0};
// The three grades are separate recipes with their own kinds and whole tables; no value is blended
// between them, so going from one grade to the next changes the shape in a single step.
constinit const ECGVBeatRecipe ECG_V_HYPERKALEMIA_MILD = {V_HYPERKALEMIA_MILD, kHYPERKALEMIA_MILDComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_HYPERKALEMIA_MODERATE = {V_HYPERKALEMIA_MODERATE, kHYPERKALEMIA_MODERATEComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_HYPERKALEMIA_SEVERE = {V_HYPERKALEMIA_SEVERE, kHYPERKALEMIA_SEVEREComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};

} // namespace model
} // namespace com_zir
