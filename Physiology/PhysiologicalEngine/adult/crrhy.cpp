// Rhythm selection: the ischaemia bands, the carbon dioxide rule, the
// tachycardia and fibrillation counters, and the rate and period of the
// effective rhythm. Outputs are computed before states, so the rhythm
// follows the counters with one run's delay.
//
// An ischaemia index that is not a number holds the present rhythm and the
// counters: every band test would fail on it and count the patient into
// arrest on a value that carries no information.
#include "crrhy.h"

#include "VESOFloatBounds.h"
#include "VESOSaturate.h"

namespace com_zir {
namespace model {

const float CRRHYModel::rhythmDefaultRate[RHYTHM_COUNT] = {
    /*  0 */ -1, -1, 120, -1, 40, -1, -1, -1, -1, -1,
    /* 10 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 20 */ 80, 120, -1, 150, -1, -1, 151, 151, -1, 120,
    /* 30 */ 151, -1, -1, 50, -1, 130, -1, -1, -1, -1,
    /* 40 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 50 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 60 */ -1, -1, -1, 0, 0, 0, 0, 0, 0, 0,
};

// Rhythm numbers the selection produces.
enum {
    RHY_SINUS = 0,
    RHY_PVC_FEW = 5,
    RHY_PVC_MANY = 6,
    RHY_MILD_ISCHAEMIA = 14,
    RHY_MODERATE_ISCHAEMIA = 15,
    RHY_ISCHAEMIA_PVC = 16,
    RHY_PREMATURE_ATRIAL = 18,
    RHY_ASYSTOLE = 24,
    RHY_VTACH = 26,
    RHY_VFIB = 30,
};

CRRHYModel::CRRHYModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

CRRHYModel::~CRRHYModel() {}

void CRRHYModel::applyCarbonDioxideRule()
{
    if (input.PAPCO2.value > 60)
        output.RHYTHM.value = RHY_PVC_MANY;
    else if (input.PAPCO2.value > 50)
        output.RHYTHM.value = RHY_PVC_FEW;
}

void CRRHYModel::selectRhythm(float cii)
{
    const ParameterData& P = parameter;
    const StateData& S = state;
    OutputData& O = output;

    if (cii > 0.9f) {
        O.RHYTHM.value = RHY_SINUS;
        applyCarbonDioxideRule();
    } else if (cii > 0.7f) {
        O.RHYTHM.value = RHY_MILD_ISCHAEMIA;
    } else if (cii > 0.6f) {
        O.RHYTHM.value = RHY_MODERATE_ISCHAEMIA;
    } else if (cii > 0.4f) {
        O.RHYTHM.value = RHY_ISCHAEMIA_PVC;
    } else if (S.TMVFIB.value >= P.VFIBTHRESHOLD.value) {
        O.RHYTHM.value = RHY_ASYSTOLE;
    } else if (S.TMVFIB.value > 0) {
        O.RHYTHM.value = RHY_VFIB;
    } else if (S.TMVTACH.value > 0) {
        O.RHYTHM.value = RHY_VTACH;
    } else {
        int present = O.RHYTHM.value;
        if (present == RHY_SINUS || present == RHY_PVC_FEW || present == RHY_PREMATURE_ATRIAL)
            applyCarbonDioxideRule();
    }
}

void CRRHYModel::calculateOutputs()
{
    const ParameterData& P = parameter;
    const InputData& I = input;
    OutputData& O = output;

    if (!std::isnan(I.CII.value))
        selectRhythm(I.CII.value);

    int rhythm = std::isnan(I.RHYTHM.value) ? O.RHYTHM.value : vesoSaturate<int>(I.RHYTHM.value);

    float rate;
    if (I.FORCE_ASYSTOLE.value) {
        O.RHYTHMPM.value = RHY_ASYSTOLE;
        O.CARDIAC_ARREST.value = true;
        rate = I.THR.value;
    } else {
        O.RHYTHMPM.value = rhythm;
        O.CARDIAC_ARREST.value = rhythm == RHY_ASYSTOLE;
        bool ownRate = rhythm >= 0 && rhythm < RHYTHM_COUNT && rhythmDefaultRate[rhythm] > 0;
        rate = ownRate ? rhythmDefaultRate[rhythm] : I.THR.value;
    }

    O.HR.value = vesoMaxf(P.HRMINVALUE.value, vesoMinf(P.HRMAXVALUE.value, rate));
    if (std::isnan(I.HR.value))
        O.HP.value = 60.0f / O.HR.value;
    else
        O.HP.value = 60.0f / vesoMaxf(P.HRMINVALUE.value, vesoMinf(P.HRMAXVALUE.value, I.HR.value));
}

void CRRHYModel::calculateStates()
{
    const ParameterData& P = parameter;
    StateData& S = state;
    float cii = input.CII.value;

    if (std::isnan(cii))
        return;
    if (cii > 0.4f) {
        S.TMVTACH.value = 0;
        // Fibrillation is only cleared by an override rhythm.
        if (S.TMVFIB.value != 0 && !std::isnan(input.RHYTHM.value))
            S.TMVFIB.value = 0;
        return;
    }
    if (S.TMVTACH.value < P.VTACHTHRESHOLD.value) {
        S.TMVTACH.value += 1;
        if (S.TMVTACH.value < P.VTACHTHRESHOLD.value)
            return;
    }
    if (S.TMVFIB.value < P.VFIBTHRESHOLD.value)
        S.TMVFIB.value += 1;
}

} // namespace model
} // namespace com_zir
