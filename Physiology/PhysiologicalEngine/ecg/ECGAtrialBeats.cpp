// The atrial beat catalogue: the standard atrial lead vectors and, per
// atrial kind with a P wave of its own, the two P-wave bumps and the
// duration. Kind 3 (flutter) is drawn by a ventricular-type object and
// kind 6 draws nothing, so neither has a row.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <cmath>

namespace com_zir {
namespace model {

const float ECG_ATRIAL_LEAD_VECTORS[13][3] = {
    {0.5, 1.0, 0},    // I
    {1.0, 0, 0},      // II
    {0.5, -1.0, 0},   // III
    {-0.75, -0.5, 0}, // aVR
    {0, 1.0, 0},      // aVL
    {0.75, -0.5, 0},  // aVF
    {-0.3, -0.4, 0.4}, // V1
    {0.2, 0, 1.0},    // V2
    {0.6, 0.05, 0.08}, // V3
    {0.7, 0.1, 0.6},  // V4
    {0.75, 0.3, 0.2}, // V5
    {0.8, 0.5, -0.2}, // V6
    {0, 0, 0},        // EGM, until drawEGMWave
};

// kind, P-wave component 0 and 1 (start, end, exponent, x, y, z), duration.
const ECGABeatRecipe ECG_ATRIAL_BEATS[15] = {
    {A_SINUS, {20, 120, 1, 1.07, 0.045, -0.5}, {0, 80, 1, 1.07, -0.225, 1}, 168},
    {A_PAC, {20, 130, 1, 5, -1, -1.5}, {0, 90, 1, 1, 0.2, 3}, 168},
    {A_FINEAFIB, {20, 110, 1, 0.7, -0.5, -0.3}, {0, 70, 1, 0.7, 0.1, 0.5}, 168},
    {A_EMD, {20, 120, 1, 1, -0.1, -0.5}, {0, 80, 1, 1, 0.5, 1}, 168},
    {A_NJX, {20, 112, 1, -1, -0.1, -0.2}, {0, 68, 1, -1, 0.5, 1}, 168},
    {A_LAE, {60, 140, 1, 1.6, 0.37, -1}, {10, 90, 1, 1.6, 0.37, 1.8}, 144},
    {A_RAE, {20, 80, 1, 2.24, -0.41, -1}, {20, 80, 1, 2.24, 0.23, 3}, 120},
    {A_RVH, {20, 80, 1, 0.2, -0.02, -0.1}, {20, 80, 1, 0.2, 0.1, 0.2}, 108},
    {A_BVH, {20, 80, 1, 2, -1, -1}, {20, 80, 1, 2, 0.5, 3}, 108},
    {A_HYPERCALCEMIA, {20, 120, 1, 1.07, 0.045, -0.5}, {0, 80, 1, 1.07, -0.225, 1}, 132},
    {A_PERICARDITIS, {20, 120, 1, 1.07, 0.045, -0.5}, {0, 80, 1, 1.07, -0.225, 1}, 132},
    {A_EAT, {20, 80, 1, -0.4, -0.3, -0.4}, {20, 80, 1, -0.4, -0.3, -0.4}, 108},
    {A_HYPERKALEMIA_MILD, {20, 140, 1, 0.8, -0.08, -0.4}, {0, 100, 1, 0.8, 0.4, 0.8}, 144},
    {A_HYPERKALEMIA_MODERATE, {0, 140, 1, 0.3, 0.02, -0.25}, {0, 140, 1, 0.3, -0.1, 0.5}, 144},
    {A_HYPERKALEMIA_SEVERE, {20, 140, 1, 0, 0, 0}, {0, 100, 1, 0, 0, 0}, 144},
};

} // namespace model
} // namespace com_zir
