// The cardiovascular control: reflex errors from the clamped activation
// curves, one effect formula for all five effectors, and the heart-period
// counter that the circulation model takes as its beat boundary. The model
// holds no memory but that counter, so it computes everything in
// calculateOutputs.
#include "pdcc.h"

#include "VESOFloatBounds.h"
#include "pd.h"

#include <cmath>

namespace com_zir {
namespace model {

static constexpr int HRCLK_LAST = 511;

PDCCModel::PDCCModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

PDCCModel::~PDCCModel() {}

float PDCCModel::calculateEffect(PDCCEffects effect, float mapError, float o2Error, float co2Error) const
{
    const ParameterData& P = parameter;
    const InputData& I = input;
    int e = (int)effect;
    if (e < 0 || e >= EFFECT_COUNT)
        return NAN;

    float base = (I.BASELINE[e].value + 1.0f) * I.F[e].value * P.CE0[e].value;
    // No reflex acts on the pulmonary resistance.
    if (e != PDCC_PART) {
        float gainB = vesoMaxf(0.0f, (I.POTENCY_CR[e].value + 1.0f) * I.FBARGAINALL.value);
        float gainC = vesoMaxf(0.0f, (I.POTENCY_RESP[e].value + 1.0f) * I.FRESPGAIN.value);
        float group = (e == PDCC_HR || e == PDCC_CONT) ? I.FBARGAINCARDIAC.value : I.FBARGAINPERIPHERAL.value;
        base = base + ((co2Error * P.D0[e][PDCC_PAPCO2].value + o2Error * P.D0[e][PDCC_PAPO2].value) * gainC +
                       mapError * P.D0[e][PDCC_MAP].value * gainB * group);
    }
    float result = base;
    saturation(P.CE_MIN[e].value, P.CE_MAX[e].value, base, &result);
    return result;
}

void PDCCModel::calculateOutputs()
{
    const ParameterData& P = parameter;
    const InputData& I = input;

    float mapError = 0, o2Error = 0, co2Error = 0;
    float map = I.CV[PDCC_MAP].value;
    if (I.PBRMIN.value != 0 && I.PBRMAX.value != 0)
        ctrlActivation(I.PBRMIN.value, I.PBRMAX.value, (I.PBRMIN.value + I.PBRMAX.value) * 0.5f, map, &mapError);
    else
        ctrlActivation(P.CV_MIN[PDCC_MAP].value, P.CV_MAX[PDCC_MAP].value, P.CV0[PDCC_MAP].value, map, &mapError);
    // Oxygen only drives the reflex below its set point.
    ctrlActivation(P.CV_MIN[PDCC_PAPO2].value, I.O2SP.value, I.O2SP.value, I.CV[PDCC_PAPO2].value, &o2Error);
    ctrlActivation(P.CV_MIN[PDCC_PAPCO2].value, P.CV_MAX[PDCC_PAPCO2].value, I.CO2SP.value,
                   I.CV[PDCC_PAPCO2].value, &co2Error);

    for (int e = 0; e < EFFECT_COUNT; e++)
        output.E[e].value = calculateEffect((PDCCEffects)e, mapError, o2Error, co2Error);

    // A stored counter outside 0..511 restarts the count rather than
    // overflowing it.
    int clock = output.HRCLK.value;
    output.HRCLK.value = (clock >= HRCLK_LAST || clock < -1) ? 0 : clock + 1;
}

void PDCCModel::calculateStates() {}

} // namespace model
} // namespace com_zir
