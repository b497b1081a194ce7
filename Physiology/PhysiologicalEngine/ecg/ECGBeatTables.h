// The record types of the beat tables and the tables themselves: each
// factory of the beat library is one recipe of numbers read by one builder.
// The tables live in one data file per family (atrial, ventricular,
// ischaemia, conduction, electrolyte, ectopic); all numbers are those of a
// beat at 70 per minute, before the rate adjustment.
#pragma once

#include "CRAVBEAT.h"
#include "ECGBeatAmplitude.h"

#include <span>

namespace com_zir {
namespace model {

// One P-wave bump: start and end (ms), shape exponent, wave vector.
struct ECGPWaveRow {
    float start, end, exponent, x, y, z;
};

struct ECGABeatRecipe {
    CRAVBEAT kind;
    ECGPWaveRow pWave0;
    ECGPWaveRow pWave1;
    float duration; // ms
};

// One knot: time (ms), exponent, amplitude; NaN where the knot's value is
// never read (the exponent of knot 5, the amplitude of knot 8).
struct ECGKnotRow {
    float time, exponent, amplitude;
};

// One waveform component: nine knots and the U wave.
struct ECGComponentRow {
    ECGKnotRow knots[9];
    float uStart, uEnd, uAmplitude;
};

struct ECGLeadVectorRow {
    int lead; // ECGBeatAmplitude::ECGLeadType
    float c0, c1, c2, c3;
};

// One replaced number of a difference list against the base components.
enum ECGField { ECG_T, ECG_P, ECG_A, ECG_U_START, ECG_U_END, ECG_U_AMPLITUDE };

struct ECGKnotChange {
    int component; // 0 to 3, or 4 for the EGM component
    ECGField field;
    int knot;      // 0 to 8; unused for the U-wave fields
    float value;
};

// The rate a factory hands to the rate adjustment.
enum ECGRateSource { ECG_RATE_ARGUMENT, ECG_RATE_FIXED };

struct ECGVBeatRecipe {
    CRAVBEAT kind;
    std::span<const ECGComponentRow, 4> components;   // components 0 to 3
    std::span<const ECGKnotChange> changes;           // applied over them
    std::span<const ECGLeadVectorRow> chestLeads;     // over the sinus vectors
    const ECGComponentRow* egm;                       // null keeps the preset
    ECGRateSource rateSource;
    float fixedRate;
    float startTime; // ms of the first sample
};

// Standard atrial lead vectors, lead order.
extern const float ECG_ATRIAL_LEAD_VECTORS[13][3];
// The atrial catalogue, one row per factory in kind order.
extern const ECGABeatRecipe ECG_ATRIAL_BEATS[15];

// What every ventricular object starts from: limb-lead coefficients (I to
// aVF), the EGM component, and the sinus chest-lead vectors (V1 to V6).
extern const ECGLeadVectorRow ECG_LIMB_LEAD_VECTORS[6];
extern const ECGComponentRow ECG_EGM_PRESET;
extern const ECGComponentRow ECG_SINUS_COMPONENTS[4];
extern const ECGLeadVectorRow ECG_SINUS_CHEST_LEADS[6];

// Normal conduction and chamber enlargement.
extern const ECGVBeatRecipe ECG_V_SINUS;
extern const ECGVBeatRecipe ECG_V_RAE;
extern const ECGVBeatRecipe ECG_V_EMD;
extern const ECGVBeatRecipe ECG_V_3D_AV_BLOCK;
extern const ECGVBeatRecipe ECG_V_LVH;
extern const ECGVBeatRecipe ECG_V_RVH;
extern const ECGVBeatRecipe ECG_V_BVH;

// Infarction, ischaemia and pericarditis.
extern const ECGVBeatRecipe ECG_V_MILD_MI;
extern const ECGVBeatRecipe ECG_V_MODERATE_MI;
extern const ECGVBeatRecipe ECG_V_SEVERE_MI;
extern const ECGVBeatRecipe ECG_V_ANTERIOR_MI;
extern const ECGVBeatRecipe ECG_V_INFERIOR_MI;
extern const ECGVBeatRecipe ECG_V_POSTERIOR_MI;
extern const ECGVBeatRecipe ECG_V_ANTEROLATERAL_MI;
extern const ECGVBeatRecipe ECG_V_SEPTAL_MI;
extern const ECGVBeatRecipe ECG_V_LATERAL_MI;
extern const ECGVBeatRecipe ECG_V_WELLENS;
extern const ECGVBeatRecipe ECG_V_PERICARDITIS;

// Conduction blocks, pre-excitation and paced beats.
extern const ECGVBeatRecipe ECG_V_LBBB;
extern const ECGVBeatRecipe ECG_V_MI_LBBB;
extern const ECGVBeatRecipe ECG_V_RBBB;
extern const ECGVBeatRecipe ECG_V_INC_RBBB;
extern const ECGVBeatRecipe ECG_V_TRI_BLOCK;
extern const ECGVBeatRecipe ECG_V_WPW;
extern const ECGVBeatRecipe ECG_V_SELECTIVE_PACING;
extern const ECGVBeatRecipe ECG_V_NONSELECTIVE_PACING;
extern const ECGVBeatRecipe ECG_V_RV_PACING;

// Electrolytes, temperature and long QT.
extern const ECGVBeatRecipe ECG_V_HYPOTHERMIA;
extern const ECGVBeatRecipe ECG_V_HYPOKALEMIA;
extern const ECGVBeatRecipe ECG_V_HYPOCALCEMIA;
extern const ECGVBeatRecipe ECG_V_HYPERCALCEMIA;
extern const ECGVBeatRecipe ECG_V_LONG_QT;
extern const ECGVBeatRecipe ECG_V_HYPERKALEMIA_MILD;
extern const ECGVBeatRecipe ECG_V_HYPERKALEMIA_MODERATE;
extern const ECGVBeatRecipe ECG_V_HYPERKALEMIA_SEVERE;

// Ectopic ventricular beats and atrial flutter.
extern const ECGVBeatRecipe ECG_V_PVC;
extern const ECGVBeatRecipe ECG_V_VTACH;
extern const ECGVBeatRecipe ECG_V_PVC_ENHANCED;
extern const ECGVBeatRecipe ECG_A_AFLUTTER;

// Loading a table row into an object, shared by the constructor and the
// factories.
void ECGLoadComponent(ECGVBeatAmplitude::QRSRTobject& component, const ECGComponentRow& row);
void ECGSetLeadVector(ECGVBeatAmplitude& beat, const ECGLeadVectorRow& row);

} // namespace model
} // namespace com_zir
