// The respiratory gas transport model. Each gas is followed as a partial
// pressure in five places (arterial pool, vessel-rich, muscle and fat
// groups, venous pool); a place's pressure moves by the content it gains
// per step divided by the slope of its content curve times its volume.
//
// One states step runs the three gases one after another: oxygen first,
// so its dissociation curve sees the carbon dioxide of the previous step,
// and within one gas every content and slope is taken before any of that
// gas's pressures moves.
#include "drg.h"

#include "CSLog.h"
#include "VESOFloatBounds.h"

namespace com_zir {
namespace model {

// The five state pressures of one gas and the alveolar pressure that feeds
// them.
struct DRGModel::gasPlaces {
    int gas;
    float alveolar;
    ModelDataType<float>* arterial;
    ModelDataType<float>* group[3]; // vessel-rich, muscle, fat
    ModelDataType<float>* venous;
};

DRGModel::DRGModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), mPendingVenousCO2Shift(0.0f), mPreviousPleth(-9999.9f)
{
}

DRGModel::~DRGModel() {}

void DRGModel::increaseVenousCO2Shift(float shift)
{
    mPendingVenousCO2Shift += shift;
}

static float clampPEEP(float peep)
{
    // NaN passes: the transport has no fallback for an unknown PEEP.
    if (peep < 0.0f)
        return 0.0f;
    if (peep > 25.0f)
        return 25.0f;
    return peep;
}

void DRGModel::calculateOutputs()
{
    InputData& in = inputs;
    StateData& st = states;
    OutputData& out = outputs;

    in.PEEP.value = clampPEEP(in.PEEP.value);
    out.PH.value = 7.74f - 0.0075f * st.PAPCO2_S.value + in.PHSHIFT.value;

    GasPtCVariables arterial = {in.PTOTAL.value, in.TA.value, in.HGB.value, out.PH.value, 0.0f, st.PAPCO2_S.value};
    gasPressureToContent(GAS_O2, COMPARTMENT_BLOOD, st.PAPO2_S.value, &arterial, &out.CAPO2.value);

    out.PAPO2.value = st.PAPO2_S.value;
    out.PAPCO2.value = st.PAPCO2_S.value;
    out.PAPN2.value = st.PAPN2_S.value;
    out.PVPO2.value = st.PVPO2_S.value;
    out.PVPCO2.value = st.PVPCO2_S.value;
    out.PVPN2.value = st.PVPN2_S.value;

    out.SAO2.value = O2Saturation(st.PAPO2_S.value, st.PAPCO2_S.value, in.TA.value, out.PH.value, 40.0f, 7.4f);
    // Mixed venous blood has its own reference point on the curve.
    float venousPH = 7.74f - 0.0075f * st.PVPCO2_S.value + in.PHSHIFT.value;
    out.SVO2.value = O2Saturation(st.PVPO2_S.value, st.PVPCO2_S.value, in.TA.value, venousPH, 46.0f, 7.52f);

    if (in.SBP.value >= parameters.SAO2_SBP_THRESH.value && !in.PULSELESS.value) {
        float shown = std::isnan(in.SAO2.value) ? out.SAO2.value : in.SAO2.value;
        out.SPO2PM.value = roundf(10.0f * shown) / 10.0f;
        out.PLETHLINE.value = in.PLETH.value;
        if (in.PLETH.value != -500.0f && mPreviousPleth != -500.0f)
            out.PLETHSYNCPM.value = mPreviousPleth < in.PLETH.value;
        mPreviousPleth = in.PLETH.value;
    } else {
        // No pulse: the monitor shows no reading, and the rising flag
        // waits for two valid pleth samples in a row.
        out.SPO2PM.value = -99999.0f;
        out.PLETHLINE.value = -500.0f;
        mPreviousPleth = -500.0f;
    }
}

void DRGModel::applyVenousCO2Shift()
{
    StateData& st = states;
    float shift = inputs.PVPCO2SHIFT.value;
    if (st.PVPCO2SHIFT_S.value <= 0.0f && shift > 0.0f) {
        st.PVPCO2_S.value += shift;
        VESO_TRACE(0x8) << "Venous CO2 shift accepted " << shift;
    }
    if (st.PVPCO2SHIFT_S.value <= 0.0f && mPendingVenousCO2Shift > 0.0f) {
        st.PVPCO2_S.value += mPendingVenousCO2Shift;
        mPendingVenousCO2Shift = 0.0f;
    }
    st.PVPCO2SHIFT_S.value = shift;
}

void DRGModel::transportGas(const gasPlaces& g, float shunt, float metabolicRate, GasPtCVariables* conditions,
                            float dt)
{
    const ParameterData& par = parameters;
    const InputData& in = inputs;
    StateData& st = states;

    float endCapillary, venous, venousSlope, pool, poolSlope;
    conditions->PCO2 = in.PACO2.value;
    gasPressureToContent(g.gas, COMPARTMENT_BLOOD, g.alveolar, conditions, &endCapillary);
    conditions->PCO2 = st.PVPCO2_S.value;
    gasPressureToContent(g.gas, COMPARTMENT_BLOOD, g.venous->value, conditions, &venous);
    gasDContentPressure(g.gas, COMPARTMENT_BLOOD, g.venous->value, conditions, &venousSlope);
    float inflow = shunt * venous + (1.0f - shunt) * endCapillary;

    conditions->PCO2 = st.PAPCO2_S.value;
    gasPressureToContent(g.gas, COMPARTMENT_BLOOD, g.arterial->value, conditions, &pool);
    gasDContentPressure(g.gas, COMPARTMENT_BLOOD, g.arterial->value, conditions, &poolSlope);
    g.arterial->value += dt * in.FAP.value * (inflow - pool) / (poolSlope * in.VAP.value);

    const float flow[3] = {in.FVR.value, in.FM.value, in.FF.value};
    const float bloodVolume[3] = {in.VVR.value, in.VM.value, in.VF.value};
    const float tissueVolume[3] = {par.VTVRG.value, par.VTMG.value, par.VTFG.value};
    const float share[3] = {par.FGCVRG.value, par.FGCMG.value, par.FGCFG.value};
    const float groupCO2[3] = {st.PVRCO2.value, st.PMCO2.value, st.PFCO2.value};
    float groupContent[3];
    for (int c = 0; c < 3; c++) {
        float p = g.group[c]->value;
        float bloodSlope, tissueSlope;
        conditions->PCO2 = groupCO2[c];
        gasPressureToContent(g.gas, COMPARTMENT_BLOOD, p, conditions, &groupContent[c]);
        gasDContentPressure(g.gas, COMPARTMENT_BLOOD, p, conditions, &bloodSlope);
        // Tissue stores carbon dioxide and nitrogen besides its blood, but
        // no oxygen.
        if (g.gas == GAS_O2)
            tissueSlope = 0.0f;
        else if (g.gas == GAS_CO2)
            tissueSlope = gPtCParas[5] * gPtCParas[7];
        else
            tissueSlope = bloodSlope * gPtCParas[c + 2];
        g.group[c]->value += dt * (flow[c] * (pool - groupContent[c]) - metabolicRate * share[c]) /
                             (tissueSlope * tissueVolume[c] + bloodSlope * bloodVolume[c]);
    }

    g.venous->value += dt *
                       (in.FAPOUT.value * (pool - venous) + in.FVROUT.value * (groupContent[0] - venous) +
                        in.FMOUT.value * (groupContent[1] - venous) + in.FFOUT.value * (groupContent[2] - venous)) /
                       (venousSlope * in.VVP.value);
    applyVenousCO2Shift();
}

void DRGModel::calculateStates()
{
    InputData& in = inputs;
    StateData& st = states;
    float dt = (float)getIntegrationStep() / ((float)getRepetitionCount() * 1000.0f);

    float shunt = vesoMaxf(0.02f, in.SF.value - in.PEEP.value / 100.0f);
    // Tissues without oxygen left stop consuming it rather than drive the
    // venous PO2 negative.
    float consumption = st.PVPO2_S.value < 1.0f ? 0.0f : in.DVO2.value / 60.0f;
    float production = -in.RQ.value * in.CO2PF.value * consumption;

    GasPtCVariables conditions = {in.PTOTAL.value, in.TA.value, in.HGB.value, outputs.PH.value, 0.0f, 0.0f};
    const gasPlaces gases[3] = {
        {GAS_O2, in.PAO2.value, &st.PAPO2_S, {&st.PVRO2, &st.PMO2, &st.PFO2}, &st.PVPO2_S},
        {GAS_CO2, in.PACO2.value, &st.PAPCO2_S, {&st.PVRCO2, &st.PMCO2, &st.PFCO2}, &st.PVPCO2_S},
        {GAS_N2, in.PAN2.value, &st.PAPN2_S, {&st.PVRN2, &st.PMN2, &st.PFN2}, &st.PVPN2_S},
    };
    const float metabolicRate[3] = {consumption, production, 0.0f};
    for (int i = 0; i < 3; i++)
        transportGas(gases[i], shunt, metabolicRate[i], &conditions, dt);
}

} // namespace model
} // namespace com_zir
