// The beat kinds shared by the beat scheduler, the ECG beat library and the
// circulation model, and the per-kind constants the scheduler and the
// circulation read: the contraction factor and the time into an atrial beat
// at which AV conduction starts. Kinds 0 to 16 are atrial, 17 to 59
// ventricular.
#pragma once

namespace com_zir {
namespace model {

// The underlying type is fixed so that any int received as a kind is a valid
// value of the enumeration and can be checked against the range.
enum CRAVBEAT : int {
    A_SINUS = 0,
    A_PAC = 1,
    A_FINEAFIB = 2,
    A_AFLUTTER = 3,
    A_EMD = 4,
    A_NJX = 5,
    A_NONE = 6,
    A_LAE = 7,
    A_RAE = 8,
    A_RVH = 9,
    A_BVH = 10,
    A_HYPERCALCEMIA = 11,
    A_PERICARDITIS = 12,
    A_EAT = 13,
    A_HYPERKALEMIA_MILD = 14,
    A_HYPERKALEMIA_MODERATE = 15,
    A_HYPERKALEMIA_SEVERE = 16,
    V_SINUS = 17,
    V_PVC = 18,
    V_VTACH = 19,
    V_VTACH_PULSELESS = 20,
    V_FINE_VFIB = 21,
    V_COARSE_VFIB = 22,
    V_ASYSTOLE = 23,
    V_EMD = 24,
    V_MILD_MI = 25,
    V_MODERATE_MI = 26,
    V_SEVERE_MI = 27,
    V_LBBB = 28,
    V_RBBB = 29,
    V_3D_AV_BLOCK = 30,
    V_OSCILLATION = 31,
    V_ANTERIOR_MI = 32,
    V_INFERIOR_MI = 33,
    V_POSTERIOR_MI = 34,
    V_ANTEROLATERAL_MI = 35,
    V_SEPTAL_MI = 36,
    V_MI_LBBB = 37,
    V_INC_RBBB = 38,
    V_TRI_BLOCK = 39,
    V_RAE = 40,
    V_LVH = 41,
    V_RVH = 42,
    V_BVH = 43,
    V_HYPOTHERMIA = 44,
    V_HYPOKALEMIA = 45,
    V_HYPOCALCEMIA = 46,
    V_HYPERCALCEMIA = 47,
    V_WPW = 48,
    V_WELLENS = 49,
    V_PERICARDITIS = 50,
    V_LONG_QT = 51,
    V_LATERAL_MI = 52,
    V_HYPERKALEMIA_MILD = 53,
    V_HYPERKALEMIA_MODERATE = 54,
    V_HYPERKALEMIA_SEVERE = 55,
    V_SELECTIVE_PACING = 56,
    V_NONSELECTIVE_PACING = 57,
    V_PVC_ENHANCED = 58,
    V_RV_PACING = 59,
};

inline constexpr int CRAVBEAT_COUNT = 60;

// One row per kind, in kind order: row k describes kind k.
struct CRBSBeatInfo {
    CRAVBEAT beat;
    float contractility;   // factor on the contraction of a beat of this kind
    int conductionOffset;  // ms into an atrial beat when AV conduction starts
};

extern const CRBSBeatInfo CRAVBEAT_INFO[CRAVBEAT_COUNT];

// The row of a kind, or null for a value outside 0 to 59.
const CRBSBeatInfo* CRAVBEATInfo(int kind);

} // namespace model
} // namespace com_zir
