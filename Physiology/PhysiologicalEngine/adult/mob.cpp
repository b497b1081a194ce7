// The myocardial oxygen balance: diastolic supply over cardiac work, the
// pressure and drug factors, and the smoothing of the index.
//
// The smoothed index is the model's only memory and feeds straight into the
// rhythm selection, so a step that would make it non-finite (a zero heart
// rate, a non-positive sensitivity, a missing input) leaves it unchanged:
// an infinite value would never decay again, and NaN would read as severe
// ischaemia downstream.
#include "mob.h"

#include <cmath>

namespace com_zir {
namespace model {

MOBModel::MOBModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

MOBModel::~MOBModel() {}

void MOBModel::calculateOutputs() { output.CII.value = state.CII_S.value; }

void MOBModel::calculateStates()
{
    const ParameterData& P = parameter;
    const InputData& I = input;

    if (!(I.CIISENS.value > 0))
        return;

    float hp = 60.0f / I.HR.value;
    float systole;
    if (hp <= P.HPMIN.value)
        systole = P.TVSMIN.value;
    else if (hp >= P.HPMAX.value)
        systole = P.TVSMAX.value;
    else
        systole = P.TVSMIN.value +
                  (P.TVSMAX.value - P.TVSMIN.value) / (P.HPMAX.value - P.HPMIN.value) * (hp - P.HPMIN.value);
    float diastole = hp - systole;

    float supply = I.DCOPP.value * I.CAPO2.value * diastole;
    float work = I.MAP.value * I.CO.value;
    if (work <= P.DO2MIN.value)
        work = P.DO2MIN.value;

    // The penalty grows on both sides of the neutral band.
    float pressure = 1.0f;
    if (I.MAP.value >= P.MAPMAX.value)
        pressure = 1.0f + (I.MAP.value - P.MAPMAX.value) * P.FPS.value;
    else if (I.MAP.value <= P.MAPMIN.value)
        pressure = 1.0f - (I.MAP.value - P.MAPMIN.value) * P.FPS.value;

    float index = (P.NI.value / pressure) * (supply / work) * (1.0f / I.CIISENS.value);
    if (index < P.P_MOB_CII_MIN.value)
        index = P.P_MOB_CII_MIN.value;

    float drugs = 1.0f + (I.AMIODARONE.value / 5.0f +
                          (I.BRETYLIUM.value / 2.5f +
                           (I.VERAPAMIL.value / 0.07f + (I.PROCAINAMIIDE.value / 0.75f + I.LIDOCAINE.value / 0.75f))));

    float smoothed = I.CIIAVG.value * state.CII_S.value + drugs * index * (1.0f - I.CIIAVG.value);
    if (std::isfinite(smoothed))
        state.CII_S.value = smoothed;
}

} // namespace model
} // namespace com_zir
