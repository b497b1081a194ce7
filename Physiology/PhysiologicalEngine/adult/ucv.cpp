// The circulation's structure and hemodynamic core: construction and
// synchronisation, the order of work of one 0.5 ms step, the chamber
// elastances, the compartment pressures by the collapse law, the flows of
// the circuit with its valves, and the explicit Euler integration of the
// volumes with the inertial arterial segment and the low-pass filters.
//
// Stored model data can set any parameter, and a resistance, inertance or
// time constant of 0 would divide by zero in every step and fill the whole
// circuit with infinities that never leave it again. Those parameters are
// checked at every tick and a value that is not positive is replaced by the
// model's default, with a warning.
#include "ucv.h"

#include "CSLog.h"
#include "VESOFloatBounds.h"
#include "VESOSaturate.h"
#include "crbs.h"

namespace com_zir {
namespace model {

namespace {

// A compartment's floor: a tenth of its reference volume.
float volumeFloor(float reference) { return 0.1f * reference; }

// x kept at or above its floor.
float floorVolume(float x, float reference) { return vesoMaxf(x, volumeFloor(reference)); }

// A flow that passes only when its driving pressure is positive.
float oneWay(float pressure, float resistance) { return pressure > 0 ? pressure / resistance : 0.0f; }

// The parameters a step divides by.
using FloatParameter = ModelDataType<float> UCVModel::ParameterData::*;
const FloatParameter POSITIVE_PARAMETERS[] = {
    &UCVModel::ParameterData::RLAIN,
    &UCVModel::ParameterData::RRAIN,
    &UCVModel::ParameterData::RLAOUT,
    &UCVModel::ParameterData::RRAOUT,
    &UCVModel::ParameterData::RLV,
    &UCVModel::ParameterData::RRV,
    &UCVModel::ParameterData::RETHV,
    &UCVModel::ParameterData::LETHA,
    &UCVModel::ParameterData::RVROUT,
    &UCVModel::ParameterData::RMOUT,
    &UCVModel::ParameterData::RFOUT,
    &UCVModel::ParameterData::FRVRIN,
    &UCVModel::ParameterData::FRMIN,
    &UCVModel::ParameterData::FRFIN,
    &UCVModel::ParameterData::RLLUNGOUT,
    &UCVModel::ParameterData::RRLUNGOUT,
    &UCVModel::ParameterData::RSHUNTOUT,
    &UCVModel::ParameterData::FRLLUNGIN,
    &UCVModel::ParameterData::FRRLUNGIN,
    &UCVModel::ParameterData::RSHUNTIN,
    &UCVModel::ParameterData::SKEWFACTOR,
    &UCVModel::ParameterData::HEARTCHAN_RES_FACTOR,
    &UCVModel::ParameterData::TAUMAP,
    &UCVModel::ParameterData::TAUMVP,
    &UCVModel::ParameterData::TAUCO,
    &UCVModel::ParameterData::TAUMAPEXT,
    &UCVModel::ParameterData::TAUMPAP,
    &UCVModel::ParameterData::TAUMLVP,
};

} // namespace

UCVModel::UCVModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), seedBeatTrackersOnSync(false), elastance{}, P_LA(0), P_RA(0), P_LV(0), P_RV(0),
      P_ITHA(0), P_ETHA(0), P_ITHV(0), P_ETHV(0), P_VR(0), P_M(0), P_F(0), P_PA(0), P_PV(0), P_CT(0), P_LLUNG(0),
      P_RLUNG(0), P_SHUNT(0), Q_LAIN(0), Q_RAIN(0), Q_MV(0), Q_TV(0), Q_AV(0), Q_PULV(0), Q_VRIN(0), Q_MIN(0),
      Q_FIN(0), Q_VROUT(0), Q_MOUT(0), Q_FOUT(0), Q_VRET(0), Q_LLUNGIN(0), Q_RLUNGIN(0), Q_SHUNTIN(0),
      Q_LLUNGOUT(0), Q_RLUNGOUT(0), Q_SHUNTOUT(0), artLinePressure(0), artLineBeatMax(0), artLineBeatMin(800),
      paLineBeatMax(0), paLineBeatMin(800), artLineSysAvg(0), artLineDiaAvg(0), paLineSysAvg(0), paLineDiaAvg(0),
      artLineMeanFiltered(0), riseHistory{}, riseStart(0), riseCount(0), lastAorticPressure(0), abpSyncCount(0),
      abpOverrideActive(false), abpOverrideStart(NAN), abpOverrideSys(120), abpOverrideDia(80),
      abpOverrideFallEnd(0), abpOverridePeriod(0), cvpOverrideActive(false), cvpBaselineStart(NAN),
      cvpPulseStart(NAN), cvpBaseline(0), cvpPulse(0), breathTime(0), lastBreathClock(-9999), cvpBaselineLow(0),
      cvpBaselineHigh(0), cvpAmplitude(0), papOverrideActive(false), papOverrideStart(NAN), papOverrideSys(120),
      papOverrideDia(80), referenceBloodVolume(-1), referencePlasmaVolume(-1), coppWindowMax(0), pendingFluid{}
{
}

UCVModel::~UCVModel() {}

void UCVModel::outputVADModel() {}

void UCVModel::guardParameters()
{
    static const ParameterData defaults;
    for (FloatParameter member : POSITIVE_PARAMETERS) {
        ModelDataType<float>& item = parameter.*member;
        if (item.value > 0)
            continue;
        float fallback = (defaults.*member).value;
        VESO_LOG(WARNING) << "UCV parameter " << item.getId() << " must be positive, not " << item.value
                          << "; using " << fallback;
        item.value = fallback;
    }
}

void UCVModel::syncData()
{
    BaseModel::syncData();
    guardParameters();

    OutputData& O = output;
    StateData& S = state;
    if (seedBeatTrackersOnSync) {
        S.SABP.value = O.SBP.value;
        S.DABP.value = O.DBP.value;
        S.SPABP.value = O.SPAP.value;
        S.DPABP.value = O.DPAP.value;
        O.CARDIAC_OUTPUT.value = O.CO.value * 60.0f / 1000.0f;
        O.DCOPP.value = O.COPP.value;
        O.CPRCOPP.value = O.COPP.value;
    }
    paLineBeatMax = O.SPAP.value;
    paLineBeatMin = O.DPAP.value;
    O.EXT_UCVCLK.value = 0;
    artLineMeanFiltered = O.SBP.value * (1.0f / 3.0f) + O.DBP.value * (2.0f / 3.0f);
    O.ACCU_FLUID_ADMIN.value = 0;
    O.ACCU_FLUID_LOST.value = 0;
    O.ACCU_FLUID_BALANCE.value = 0;
    O.ACCU_PLASMA_BALANCE.value = 0;
    referenceBloodVolume = totalBloodVolume();
    referencePlasmaVolume = S.VPLASMA.value;
}

void UCVModel::calculateOutputs()
{
    InputData& I = input;
    OutputData& O = output;
    StateData& S = state;

    if (mRepetitionIndex == 0)
        guardParameters();

    O.PULSELESS.value = isPulseless();
    outputCRCONTRACTModel();
    computePressures();
    S.DBPLV.value = vesoMinf(S.DBPLV.value, P_LV + I.PTH.value + P_CT);
    S.DBPITHA.value = vesoMinf(S.DBPITHA.value, P_ITHA + I.PTH.value);
    computeFlows();

    if (I.RRCLK.value != lastBreathClock) {
        breathTime = 0;
        lastBreathClock = I.RRCLK.value;
    }
    calculateABPOutputs();
    calculatePAPOutputs();
    calculateCVPOverride();
    breathTime += DT;

    calculateBeatValues();

    O.HCT.value = S.HCT_S.value;
    O.HGB.value = 0.34f * S.HCT_S.value;
    O.CVP.value = P_ITHV + I.PTH.value;
    O.PCWP.value = I.PTH.value + P_PV;
    O.CARDIAC_OUTPUT.value = O.CO.value * 60.0f / 1000.0f;
    if (std::isnan(I.CARDIAC_OUTPUT.value))
        O.COPM.value = O.CARDIAC_OUTPUT.value;
    else
        O.COPM.value = O.PULSELESS.value ? 0.0f : I.CARDIAC_OUTPUT.value;
}

namespace {

// Scales a chamber's outflows of this step so that together they take no
// more than the chamber holds above its floor plus what flows in. Flows
// that run backwards count on the side they leave.
void limitOutflows(float volume, float floor, float dt, float& in, float& out)
{
    const float inflow = vesoMaxf(0.0f, in) + vesoMaxf(0.0f, -out);
    const float outflow = vesoMaxf(0.0f, out) + vesoMaxf(0.0f, -in);
    const float room = vesoMaxf(0.0f, (volume - floor) / dt) + inflow;
    if (outflow <= room)
        return;
    const float share = room / outflow;
    if (out > 0)
        out *= share;
    if (in < 0)
        in *= share;
}

} // namespace

// A chamber at its floor is lifted back to it, and what the lift adds is
// blood made from nothing. The pericardium's pressure drives the atria's
// inlets backwards and the right ventricle's ejection on even when the
// chambers are at their floors, so a tamponade with dilated chambers (or
// compressions held at their deepest) would make litres of blood a minute,
// all of it red cells, and drive the haemoglobin past any there is. So a
// chamber gives no more in a step than it holds above its floor; the
// limited flow is the one both sides of it take. The atria go first, since
// what the valves pass on is the ventricles' inflow.
void UCVModel::limitChamberOutflows()
{
    const InputData& I = input;
    const StateData& S = state;
    limitOutflows(S.VLA.value, volumeFloor(I.VLAU.value), DT, Q_LAIN, Q_MV);
    limitOutflows(S.VRA.value, volumeFloor(I.VRAU.value), DT, Q_RAIN, Q_TV);
    limitOutflows(S.VLV.value, volumeFloor(I.VLVU.value), DT, Q_MV, Q_AV);
    limitOutflows(S.VRV.value, volumeFloor(I.VRVU.value), DT, Q_TV, Q_PULV);
}

void UCVModel::calculateStates()
{
    const InputData& I = input;
    const ParameterData& P = parameter;
    StateData& S = state;

    if (mRepetitionIndex == 0)
        startPendingFluidEvents();

    limitChamberOutflows();
    S.VLA.value = floorVolume(S.VLA.value + DT * (Q_LAIN - Q_MV), I.VLAU.value);
    S.VRA.value = floorVolume(S.VRA.value + DT * (Q_RAIN - Q_TV), I.VRAU.value);
    S.VLV.value = floorVolume(S.VLV.value + DT * (Q_MV - Q_AV), I.VLVU.value);
    S.VRV.value = floorVolume(S.VRV.value + DT * (Q_TV - Q_PULV), I.VRVU.value);

    float inertialFlow = S.FETHA.value;
    S.VITHA.value += DT * (Q_AV - inertialFlow);
    S.VETHA.value += DT * (inertialFlow - Q_VRIN - Q_MIN - Q_FIN);

    float given = applyFluidTerms(Q_VROUT + Q_MOUT + Q_FOUT - Q_VRET);
    countDownFluidEvents();

    S.VITHA.value = floorVolume(S.VITHA.value, P.VITHAU.value);
    S.VETHA.value = floorVolume(S.VETHA.value, P.VETHAU.value);
    S.VITHV.value = floorVolume(S.VITHV.value + DT * (Q_VRET - Q_RAIN), P.VITHVU.value);
    // A loss from veins at their floor takes blood the lift gives back, so
    // the lift gives what the loss took: blood in the blood's proportion,
    // plasma with it. Counted as red cells alone, a long haemorrhage from
    // emptied veins drained the plasma away beneath cells that stayed and
    // drove the haemoglobin past any there is.
    const float drained = S.VETHV.value;
    S.VETHV.value = floorVolume(drained, P.VETHVU.value);
    S.VPLASMA.value += (1.0f - S.HCT_S.value / 100.0f) * (S.VETHV.value - drained);

    S.FETHA.value = S.FETHA.value +
                    DT * ((I.PTH.value + P_ITHA) - P.RETHA.value * S.FETHA.value - P_ETHA) / P.LETHA.value;

    S.VVR_S.value = floorVolume(S.VVR_S.value + DT * (Q_VRIN - Q_VROUT), P.VVRU.value);
    S.VM_S.value = floorVolume(S.VM_S.value + DT * (Q_MIN - Q_MOUT), P.VMU.value);
    S.VF_S.value = floorVolume(S.VF_S.value + DT * (Q_FIN - Q_FOUT), P.VFU.value);

    S.VLLUNG.value = floorVolume(S.VLLUNG.value + DT * (Q_LLUNGIN - Q_LLUNGOUT), P.VLLUNGU.value);
    S.VRLUNG.value = floorVolume(S.VRLUNG.value + DT * (Q_RLUNGIN - Q_RLUNGOUT), P.VRLUNGU.value);
    S.VSHUNT.value = floorVolume(S.VSHUNT.value + DT * (Q_SHUNTIN - Q_SHUNTOUT), P.VSHUNTU.value);

    S.VPA.value = floorVolume(S.VPA.value + DT * (Q_PULV - Q_LLUNGIN - Q_RLUNGIN - Q_SHUNTIN), P.VPAU.value);
    S.VCT.value = I.TAMPONADE.value;
    S.VPV.value =
        floorVolume(S.VPV.value + DT * (Q_LLUNGOUT + Q_RLUNGOUT + Q_SHUNTOUT - Q_LAIN), P.VPVU.value);

    S.VAP_S.value = S.VPV.value + S.VLA.value + S.VLV.value + S.VITHA.value + S.VETHA.value;

    S.CO_S.value = lowPass(S.CO_S.value, S.FETHA.value, P.TAUCO.value);
    S.MAP_S.value = lowPass(S.MAP_S.value, I.PTH.value + P_ITHA, P.TAUMAP.value);
    S.MPAP_S.value = lowPass(S.MPAP_S.value, I.PTH.value + P_PA, P.TAUMPAP.value);
    S.MPLV_S.value = lowPass(S.MPLV_S.value, I.PTH.value + P_LV, P.TAUMLVP.value);
    S.MVP_S.value = lowPass(S.MVP_S.value, P_ETHV, P.TAUMVP.value);

    updateFluidBalance(given);
}

float UCVModel::bloodVolumeToPressure(float volume, float unstressedVolume, float elastance) const
{
    if (volume >= unstressedVolume)
        return elastance * (volume - unstressedVolume);
    if (volume == 0)
        return 0.0f;
    // A collapsing compartment pulls back harder the emptier it gets.
    return elastance * parameter.BREMIK_VTOP_ADJFCTR.value * unstressedVolume * (1.0f - unstressedVolume / volume);
}

float UCVModel::compatibilityBeatDuration(int beatKind, float heartRate)
{
    float hr = heartRate;
    float fast = hr > 190 ? 216.0f : 300.0f;
    switch (beatKind) {
    case V_SINUS:
    case V_EMD:
        return hr <= 40 ? 504.0f : hr <= 60 ? 408.0f : hr <= 97 ? 372.0f : hr <= 187 ? 276.0f : 192.0f;
    case V_PVC:
    case V_PVC_ENHANCED:
    case V_RV_PACING:
        return 324.0f;
    case V_VTACH:
    case V_VTACH_PULSELESS:
        return 372.0f;
    case V_FINE_VFIB:
    case V_COARSE_VFIB:
    case V_ASYSTOLE:
    case V_OSCILLATION:
        return 12.0f;
    case V_MILD_MI:
    case V_MODERATE_MI:
    case V_SEVERE_MI:
        return hr <= 140 ? 372.0f : hr <= 190 ? 300.0f : 180.0f;
    case V_LBBB:
    case V_3D_AV_BLOCK:
        return 408.0f;
    case V_RBBB:
        return 384.0f;
    case V_ANTERIOR_MI:
    case V_HYPOTHERMIA:
    case V_HYPOKALEMIA:
        return hr <= 140 ? 408.0f : fast;
    case V_INFERIOR_MI:
    case V_POSTERIOR_MI:
    case V_ANTEROLATERAL_MI:
    case V_MI_LBBB:
    case V_RAE:
    case V_LVH:
    case V_RVH:
    case V_BVH:
    case V_HYPERCALCEMIA:
    case V_WELLENS:
    case V_PERICARDITIS:
        return hr <= 150 ? 372.0f : fast;
    case V_SEPTAL_MI:
    case V_LATERAL_MI:
    case V_HYPERKALEMIA_MILD:
    case V_HYPERKALEMIA_MODERATE:
    case V_HYPERKALEMIA_SEVERE:
        return hr <= 150 ? 360.0f : fast;
    case V_INC_RBBB:
        return hr <= 150 ? 348.0f : fast;
    case V_TRI_BLOCK:
        return 348.0f;
    case V_HYPOCALCEMIA:
        return hr <= 140 ? 420.0f : fast;
    case V_WPW:
        return hr <= 140 ? 396.0f : fast;
    case V_LONG_QT:
        return hr <= 90 ? 456.0f : hr <= 135 ? 396.0f : hr <= 165 ? 348.0f : 216.0f;
    default:
        // The paced kinds, the atrial kinds and anything out of range.
        return CRBSModel::beatDuration(beatKind, heartRate);
    }
}

void UCVModel::outputCRCONTRACTModel()
{
    const InputData& I = input;
    ParameterData& P = parameter;

    float durationA = 0, contractA = 0, durationV = 0, contractV = 0;
    if (I.ABEATTIME.value >= 0) {
        durationA = compatibilityBeatDuration(I.ABEAT.value, I.HR.value);
        contractA = CRBSModel::beatContractility(I.ABEAT.value);
    }
    if (I.VBEATTIME.value >= 0) {
        durationV = compatibilityBeatDuration(I.VBEAT.value, I.HR.value);
        contractV = CRBSModel::beatContractility(I.VBEAT.value);
    }
    bool newBeat = I.HRCLK.value != state.CVCLK.value;
    float repetitionTime = 0.5f * (float)mRepetitionIndex;

    for (int chamber = 0; chamber < CHAMBER_COUNT; chamber++) {
        bool ventricle = chamber == CHAMBER_LV || chamber == CHAMBER_RV;
        float emin;
        switch (chamber) {
        case CHAMBER_LA: emin = P.ELAMIN.value; break;
        case CHAMBER_RA: emin = P.ERAMIN.value; break;
        case CHAMBER_LV: emin = P.ELVMIN.value / I.LVCOMPF.value; break;
        default: emin = P.ERVMIN.value / I.RVCOMPF.value; break;
        }
        if (I.PEA.value) {
            elastance[chamber] = emin;
            continue;
        }
        float duration = ventricle ? durationV : durationA;
        float contract = ventricle ? contractV : contractA;
        float t = ventricle ? I.VBEATTIME.value : I.ABEATTIME.value;
        if (t >= 0)
            t += repetitionTime;
        t = vesoMinf(t, duration);

        // The peak ventricular elastances follow the contractility once per
        // heart period.
        if (newBeat && chamber == CHAMBER_LV)
            P.ELVMAX.value = vesoMaxf(emin, I.FCONTRACTVL.value * P.MLVENTRICLE.value * I.CONT.value);
        if (newBeat && chamber == CHAMBER_RV)
            P.ERVMAX.value = vesoMaxf(emin, I.FCONTRACTVR.value * P.MRVENTRICLE.value * I.CONT.value);

        if (duration <= 0 || t < 0) {
            elastance[chamber] = emin;
            continue;
        }
        float emax;
        switch (chamber) {
        case CHAMBER_LA: emax = P.ELAMAX.value; break;
        case CHAMBER_RA: emax = P.ERAMAX.value; break;
        case CHAMBER_LV: emax = P.ELVMAX.value; break;
        default: emax = P.ERVMAX.value; break;
        }
        if (chamber != CHAMBER_LV) {
            elastance[chamber] = emin + contract * (emax - emin) * sinf(PI_F * t / duration);
        } else if (P.TAU_VAF.value <= 0) {
            elastance[chamber] = emin + (t / (P.SKEWFACTOR.value * duration)) * contract * (emax - emin) *
                                            sinf(PI_F * t / duration);
        } else if (t <= 0.75f * duration) {
            elastance[chamber] = emin + (emax - emin) * (1.0f + sinf(2.0f * PI_F * t / duration - PI_F / 2.0f)) / 2.0f;
        } else {
            elastance[chamber] =
                emin + 0.5f * expf(-(t - 0.75f * duration) / P.TAU_VAF.value) * (emax - emin);
        }
    }
}

void UCVModel::computePressures()
{
    const InputData& I = input;
    const ParameterData& P = parameter;
    const StateData& S = state;

    P_LA = bloodVolumeToPressure(S.VLA.value, I.VLAU.value, elastance[CHAMBER_LA]);
    P_RA = bloodVolumeToPressure(S.VRA.value, I.VRAU.value, elastance[CHAMBER_RA]);
    P_LV = bloodVolumeToPressure(S.VLV.value, I.VLVU.value, elastance[CHAMBER_LV]);
    P_RV = bloodVolumeToPressure(S.VRV.value, I.VRVU.value, elastance[CHAMBER_RV]);
    float systemic = vesoMaxf(0.001f, I.FCSYSART.value);
    P_ITHA = bloodVolumeToPressure(S.VITHA.value, P.VITHAU.value, P.EITHA.value / systemic);
    P_ETHA = bloodVolumeToPressure(S.VETHA.value, P.VETHAU.value, P.EETHA.value / systemic);
    P_ITHV = bloodVolumeToPressure(S.VITHV.value, I.VUV.value * P.FVITHVU.value, P.EITHV.value);
    P_ETHV = bloodVolumeToPressure(S.VETHV.value, I.VUV.value * P.FVETHVU.value, P.EETHV.value);
    P_VR = bloodVolumeToPressure(S.VVR_S.value, P.VVRU.value, P.EVR.value);
    P_M = bloodVolumeToPressure(S.VM_S.value, P.VMU.value, P.EM.value);
    P_F = bloodVolumeToPressure(S.VF_S.value, P.VFU.value, P.EF.value);
    P_PA = bloodVolumeToPressure(S.VPA.value, P.VPAU.value, P.EPA.value / vesoMaxf(0.001f, I.FCPULART.value));
    P_PV = bloodVolumeToPressure(S.VPV.value, P.VPVU.value, P.EPV.value);
    P_LLUNG = bloodVolumeToPressure(S.VLLUNG.value, P.VLLUNGU.value, P.ELLUNG.value);
    P_RLUNG = bloodVolumeToPressure(S.VRLUNG.value, P.VRLUNGU.value, P.ERLUNG.value);
    P_SHUNT = bloodVolumeToPressure(S.VSHUNT.value, P.VSHUNTU.value, P.ESHUNT.value);

    float pericardial = S.VLA.value + S.VRA.value + S.VLV.value + S.VRV.value + S.VCT.value - P.VCTU.value;
    P_CT = pericardial > 0 ? P.EVCT.value * pericardial : 0.0f;
}

int UCVModel::positionInForce() const
{
    if (!std::isnan(input.PATIENT_POSITION.value))
        return vesoSaturate<int>(input.PATIENT_POSITION.value);
    int detected = input.PATIENT_POSITION_DETECTED.value;
    return (detected >= 0 && detected <= 4) ? detected : 0;
}

void UCVModel::computeFlows()
{
    const InputData& I = input;
    const ParameterData& P = parameter;
    StateData& S = state;
    OutputData& O = output;

    // The atrial inlets have no valve, but flow backwards against a higher
    // resistance.
    float inflowLA = P_PV - P_LA - P_CT;
    Q_LAIN = inflowLA / (inflowLA <= 0 ? P.RLAIN.value * P.HEARTCHAN_RES_FACTOR.value : P.RLAIN.value);
    float inflowRA = P_ITHV - P_RA - P_CT;
    Q_RAIN = inflowRA / (inflowRA <= 0 ? P.RRAIN.value * P.HEARTCHAN_RES_FACTOR.value : P.RRAIN.value);
    Q_MV = oneWay(P_LA - P_LV, I.FRMV.value * P.RLAOUT.value);
    Q_TV = oneWay(P_RA - P_RV, P.RRAOUT.value);

    // The open aortic valve lets a small backward flow pass down to CLOSEP.
    float aortic = P_LV + P_CT - P_ITHA;
    float aorticResistance = P.RLV.value * I.FRAV.value;
    Q_AV = 0;
    if (S.VOPEN.value == 1) {
        if (aortic >= P.CLOSEP.value)
            Q_AV = aortic / aorticResistance;
        else
            S.VOPEN.value = 0;
    } else if (S.VOPEN.value == 0) {
        if (aortic >= 0) {
            S.VOPEN.value = 1;
            Q_AV = aortic / aorticResistance;
        }
    } else {
        S.VOPEN.value = 0;
    }

    Q_VROUT = (P_VR - P_ETHV) / P.RVROUT.value;
    Q_MOUT = (P_M - P_ETHV) / P.RMOUT.value;
    Q_FOUT = (P_F - P_ETHV) / P.RFOUT.value;
    Q_VRIN = (P_ETHA - P_VR) / (P.FRVRIN.value * I.SART.value * 60.0f / 1000.0f);
    Q_MIN = (P_ETHA - P_M) / (P.FRMIN.value * I.SART.value * 60.0f / 1000.0f);
    Q_FIN = (P_ETHA - P_F) / (P.FRFIN.value * I.SART.value * 60.0f / 1000.0f);

    int position = positionInForce();
    float supineBound = position == 2 ? 0.0f : I.SUPINE_HYPO.value;
    O.PATIENT_POSITION.value = position;
    Q_VRET = oneWay(P_ETHV - I.PTH.value - vesoMaxf(P_ITHV, supineBound), P.RETHV.value * I.FRVRET.value);

    Q_PULV = oneWay(P_RV + P_CT - P_PA, P.RRV.value * I.FRPV.value);
    Q_LLUNGIN = (P_PA - P_LLUNG) / (P.FRLLUNGIN.value * I.PART.value * 60.0f / 1000.0f);
    Q_RLUNGIN = (P_PA - P_RLUNG) / (P.FRRLUNGIN.value * I.PART.value * 60.0f / 1000.0f);
    Q_SHUNTIN = (P_PA - P_SHUNT) / P.RSHUNTIN.value;
    Q_LLUNGOUT = (P_LLUNG - P_PV) / P.RLLUNGOUT.value;
    Q_RLUNGOUT = (P_RLUNG - P_PV) / P.RRLUNGOUT.value;
    Q_SHUNTOUT = (P_SHUNT - P_PV) / P.RSHUNTOUT.value;

    float pulmonaryOutflow = Q_LLUNGOUT + Q_RLUNGOUT + Q_SHUNTOUT;
    O.CO.value = S.CO_S.value;
    O.MAP.value = S.MAP_S.value;
    O.MVP.value = S.MVP_S.value;
    O.FLUNG.value = lowPass(O.FLUNG.value, pulmonaryOutflow, P.TAUCO.value);
    O.FLLUNG.value = Q_LLUNGOUT;
    O.FRLUNG.value = Q_RLUNGOUT;
    O.FAP.value = pulmonaryOutflow;
    O.FAPOUT.value = 0;
    O.FVR.value = Q_VRIN;
    O.FVROUT.value = Q_VROUT;
    O.FM.value = Q_MIN;
    O.FMOUT.value = Q_MOUT;
    O.FF.value = Q_FIN;
    O.FFOUT.value = Q_FOUT;
    O.VVR.value = S.VVR_S.value;
    O.VM.value = S.VM_S.value;
    O.VF.value = S.VF_S.value;
    O.VVP.value = S.VETHV.value + S.VITHV.value + S.VRA.value + S.VRV.value + S.VPA.value;
    O.VAP.value = S.VETHA.value + S.VITHA.value + S.VLA.value + S.VLV.value + S.VPV.value;
}

} // namespace model
} // namespace com_zir
