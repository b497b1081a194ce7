// Beats not conducted from the atria, and atrial flutter: the premature
// ventricular beats (always fitted to 151 per minute, so they look the same
// at every rate), ventricular tachycardia, and the four flutter cycles that
// a ventricular-type object draws for the atrial kind 3 (fitted to -1).
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <cmath>

namespace com_zir {
namespace model {

const ECGComponentRow kPVCComponents[4] = {
    {{{0, 1, 0}, {40, 0.5, 16}, {200, 3, -2.5}, {200, 2, -2.5}, {200, 2, -2.5}, {340, NAN, -3.9}, {360, 1.8, -4}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0.05}, // component 0
    {{{1, 2, 0}, {25, 1.4, 10}, {170, 2, -2.2}, {170, 2, -2.2}, {170, 2, -2.2}, {280, NAN, -1.5}, {360, 1.8, -3}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0}, // component 1
    {{{1, 2, -0.5}, {25, 1.4, 8}, {170, 2, -1.5}, {170, 2, -1.5}, {170, 2, -1.5}, {280, NAN, -1}, {360, 1.8, -2}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0}, // component 2
    {{{1, 2, 0}, {40, 0.4, 3}, {200, 1, 1.5}, {200, 1, 1.5}, {200, 1, 1.5}, {280, NAN, 1.2}, {360, 1.8, 2}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0}, // component 3
};

const ECGComponentRow kVTACHComponents[4] = {
    {{{0, 1, 0}, {140, 2.2, 12}, {200, 2, -2.5}, {200, 2, -2.5}, {200, 2, -2.5}, {340, NAN, -3.9}, {360, 1.8, -4}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0.05}, // component 0
    {{{20, 2, 0}, {120, 1.4, 10}, {170, 2, -2.2}, {170, 2, -2.2}, {170, 2, -2.2}, {280, NAN, -1.5}, {360, 1.8, -3}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0.05}, // component 1
    {{{20, 2, -0.5}, {120, 1.4, 8}, {170, 2, -1.5}, {170, 2, -1.5}, {170, 2, -1.5}, {280, NAN, -1}, {360, 1.8, -2}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0.05}, // component 2
    {{{40, 2, 0}, {140, 1, 3}, {200, 1, 1.5}, {200, 1, 1.5}, {200, 1, 1.5}, {280, NAN, 1.2}, {360, 1.8, 2}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0.05}, // component 3
};

const ECGComponentRow kPVC_ENHANCEDComponents[4] = {
    {{{0, 1, 0}, {140, 0.5, 16}, {200, 3, -2.5}, {200, 2, -2.5}, {200, 2, -2.5}, {340, NAN, -3.9}, {360, 1.8, -4}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0}, // component 0
    {{{20, 2, 0}, {120, 1.4, 10}, {170, 2, -2.2}, {170, 2, -2.2}, {170, 2, -2.2}, {280, NAN, -1.5}, {360, 1.8, -3}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0}, // component 1
    {{{20, 2, -0.5}, {120, 1.4, 8}, {170, 2, -1.5}, {170, 2, -1.5}, {170, 2, -1.5}, {280, NAN, -1}, {360, 1.8, -2}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0}, // component 2
    {{{40, 2, 0}, {140, 1, 3}, {200, 1, 1.5}, {200, 1, 1.5}, {200, 1, 1.5}, {280, NAN, 1.2}, {360, 1.8, 2}, {460, 0.9, 0}, {460, 1, NAN}}, 400, 600, 0}, // component 3
};

const ECGComponentRow kAFLUTTERComponents[4] = {
    {{{44, 1.4, 1.1}, {163, 0.7, -0.8}, {251, 1.4, 1.1}, {370, 0.7, -0.8}, {458, 1.4, 1.1}, {577, NAN, -0.8}, {665, 1.4, 1.1}, {784, 0.7, -0.8}, {828, 1.4, NAN}}, 360, 640, 0}, // component 0
    {{{44, 1.4, 0.7}, {163, 0.7, -0.5}, {251, 1.4, 0.7}, {370, 0.7, -0.5}, {458, 1.4, 0.7}, {577, NAN, -0.5}, {665, 1.4, 0.7}, {784, 0.7, -0.5}, {828, 1.4, NAN}}, 360, 640, 0}, // component 1
    {{{44, 1.4, 0.9}, {163, 0.7, -0.6}, {251, 1.4, 0.9}, {370, 0.7, -0.6}, {458, 1.4, 0.9}, {577, NAN, -0.6}, {665, 1.4, 0.9}, {784, 0.7, -0.6}, {828, 1.4, NAN}}, 360, 640, 0}, // component 2
    {{{44, 1.4, -0.1}, {163, 0.7, 0.1}, {251, 1.4, -0.1}, {370, 0.7, 0.1}, {458, 1.4, -0.1}, {577, NAN, -0.1}, {665, 1.4, -0.1}, {784, 0.7, 0.1}, {828, 1.4, NAN}}, 360, 640, 0}, // component 3
};

const ECGComponentRow kPVC_ENHANCEDEGM = {{{70, 2, 12}, {95, 1.2, 6}, {120, 0.9, 9}, {200, 2, -0.27}, {200, 2, -0.27}, {260, NAN, 1}, {360, 1.4, 1.8}, {440, 0.9, -0.18}, {480, 0.8, NAN}}, 335, 640, 0.27};

// kind, components 0 to 3, changes over them, chest leads over the sinus
// ones, EGM component (null: the preset), rate for the adjustment, first
// sample time (ms).
constinit const ECGVBeatRecipe ECG_V_PVC = {V_PVC, kPVCComponents, {}, {}, nullptr, ECG_RATE_FIXED, 151, 12};
constinit const ECGVBeatRecipe ECG_V_VTACH = {V_VTACH, kVTACHComponents, {}, {}, nullptr, ECG_RATE_ARGUMENT, 0, 0};
constinit const ECGVBeatRecipe ECG_V_PVC_ENHANCED = {V_PVC_ENHANCED, kPVC_ENHANCEDComponents, {}, {}, &kPVC_ENHANCEDEGM, ECG_RATE_FIXED, 151, 0};
constinit const ECGVBeatRecipe ECG_A_AFLUTTER = {A_AFLUTTER, kAFLUTTERComponents, {}, {}, nullptr, ECG_RATE_FIXED, -1, 0};

} // namespace model
} // namespace com_zir
