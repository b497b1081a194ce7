// The per-kind constants of CRAVBEAT, one row per kind in kind order:
// contractility and AV conduction offset (ms; read only for atrial kinds).
#include "CRAVBEAT.h"

namespace com_zir {
namespace model {

// Holds a constant table of beat properties and a lookup that turns a beat kind into a pointer to
// its row. The position of a row is its key: the lookup indexes by kind and never compares the
// kind stored in the row, so a row inserted or moved out of order would silently give other kinds
// the wrong constants. Too few rows would still compile, leaving zero-filled ones at the end.
const CRBSBeatInfo CRAVBEAT_INFO[CRAVBEAT_COUNT] = {
    {A_SINUS, 1.0, 24},
    {A_PAC, 1.0, 12},
    {A_FINEAFIB, 0, 24},
    {A_AFLUTTER, 0, 24},
    {A_EMD, 0, 24},
    {A_NJX, 1.0, 24},
    {A_NONE, 0, 0},
    {A_LAE, 1.0, 24},
    {A_RAE, 1.0, 24},
    {A_RVH, 1.0, 24},
    {A_BVH, 1.0, 24},
    {A_HYPERCALCEMIA, 1.0, 24},
    {A_PERICARDITIS, 1.0, 24},
    {A_EAT, 1.0, 24},
    {A_HYPERKALEMIA_MILD, 1.0, 24},
    {A_HYPERKALEMIA_MODERATE, 1.0, 24},
    {A_HYPERKALEMIA_SEVERE, 1.0, 24},
    {V_SINUS, 1.0, 20},
    {V_PVC, 0.8, 20},
    {V_VTACH, 0.5, 20},
    {V_VTACH_PULSELESS, 0, 20},
    {V_FINE_VFIB, 0, 0},
    {V_COARSE_VFIB, 0, 0},
    {V_ASYSTOLE, 0, 0},
    {V_EMD, 0, 20},
    {V_MILD_MI, 0.85, 20},
    {V_MODERATE_MI, 0.7, 20},
    {V_SEVERE_MI, 0.4, 20},
    {V_LBBB, 1.0, 20},
    {V_RBBB, 1.0, 20},
    {V_3D_AV_BLOCK, 1.0, 20},
    {V_OSCILLATION, 0, 0},
    {V_ANTERIOR_MI, 0.35, 20},
    {V_INFERIOR_MI, 0.6, 20},
    {V_POSTERIOR_MI, 0.6, 20},
    {V_ANTEROLATERAL_MI, 0.3, 20},
    {V_SEPTAL_MI, 0.6, 20},
    {V_MI_LBBB, 0.35, 20},
    {V_INC_RBBB, 0.6, 20},
    {V_TRI_BLOCK, 1.0, 20},
    {V_RAE, 1.0, 20},
    {V_LVH, 1.0, 20},
    {V_RVH, 1.0, 20},
    {V_BVH, 1.0, 20},
    {V_HYPOTHERMIA, 0.45, 20},
    {V_HYPOKALEMIA, 1.0, 20},
    {V_HYPOCALCEMIA, 1.0, 20},
    {V_HYPERCALCEMIA, 1.0, 20},
    {V_WPW, 0.65, 20},
    {V_WELLENS, 1.0, 20},
    {V_PERICARDITIS, 0.5, 20},
    {V_LONG_QT, 1.0, 20},
    {V_LATERAL_MI, 0.6, 20},
    {V_HYPERKALEMIA_MILD, 0.75, 20},
    {V_HYPERKALEMIA_MODERATE, 0.45, 20},
    {V_HYPERKALEMIA_SEVERE, 0.25, 20},
    {V_SELECTIVE_PACING, 0.8, 20},
    {V_NONSELECTIVE_PACING, 0.8, 20},
    {V_PVC_ENHANCED, 0.8, 20},
    {V_RV_PACING, 0.8, 20},
};

// Constant-time lookup by position; index 1, for example, yields the A_PAC row with 1.0 and 12.
// Callers must handle a null result.
const CRBSBeatInfo* CRAVBEATInfo(int kind)
{
    // A plain int can hold any value, so both ends are checked before indexing; CRAVBEAT_COUNT
    // itself is already one past the last row.
    if (kind < 0 || kind >= CRAVBEAT_COUNT)
        return nullptr;
    // Points into the static table, so it stays valid for the whole run and must not be freed.
    return &CRAVBEAT_INFO[kind];
}

} // namespace model
} // namespace com_zir
