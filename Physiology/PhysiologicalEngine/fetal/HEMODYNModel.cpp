// The fetal circulation's step. calculateOutputs drives the chambers over
// the cardiac cycle that the autonomic model's beat counter starts, turns
// volumes into pressures and pressures into flows, runs the intervillous
// space, and at each new beat publishes the summary of the cycle just
// ended. calculateStates integrates the volumes by explicit Euler steps;
// the placenta takes what the other fifteen compartments leave of the
// conserved total, so fetal blood is neither made nor lost. All arithmetic
// is single precision.
#include "HEMODYNModel.h"

#include "VESOSaturate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float BACKFLOW_RESISTANCE = 10.0f; // venous inflows run backwards through ten times the resistance
constexpr float FULL_COMPRESSION_IUP = 100.0f; // mmHg at which cord compression reaches its setting
constexpr float MIN_CORD_INFLOW = 0.001f;      // floors of the compressed umbilical conductances
constexpr float MIN_CORD_OUTFLOW = 0.01f;
constexpr float MIN_FACTOR = 0.0001f;          // floor of the uteroplacental and umbilical factors
constexpr float COMPRESSED_OUTFLOW = 1.25f;    // outflow gain when the uterine wall closes the veins
constexpr float OUTLET_CONDUCTANCE = 5.0f;     // the venous outlet is five times the outflow conductance

// A valve passes forward flow only.
float valve(float upstream, float downstream, float resistance)
{
    return upstream > downstream ? (upstream - downstream) / resistance : 0.0f;
}

// A venous inflow without a valve: backflow meets ten times the resistance.
float venousInflow(float upstream, float downstream, float resistance)
{
    float r = upstream > downstream ? resistance : resistance * BACKFLOW_RESISTANCE;
    return (upstream - downstream) / r;
}

float sineSquared(float x)
{
    float s = sinf(x);
    return s * s;
}

} // namespace

HEMODYNModel::HEMODYNModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), qFO(6.12f), qMitral(0.0f), qAortic(0.0f), qBrIn(2.29f), qBrOut(2.29f),
      qUbIn(5.26f), qUbOut(5.26f), qIsthmus(2.19f), qLbIn(7.82f), qLbOut(7.82f), qPlIn(6.7f), qPlOut(6.7f),
      qMyoIn(0.72f), qMyoOut(0.72f), qIvcRa(14.51f), qSvcRa(0.0f), qTricuspid(0.0f), qPulmValve(0.0f),
      qLungIn(4.33f), qLungOut(4.33f), qPvLa(0.0f), qPlmIn(9.26f), qPlmLoss(0.0f), pAD(0.0f), pPA(0.0f),
      pAA(51.0f), pPlmOutlet(0.0f), pPlm(0.0f)
{
}

HEMODYNModel::~HEMODYNModel() {}

float HEMODYNModel::getUBLFactorValue(int level) const
{
    switch (level) {
    case 1:
        return 0.25f;
    case 2:
        return 0.5f;
    case 3:
        return 0.75f;
    case 4:
        return 1.0f;
    default:
        return 0.0f;
    }
}

bool HEMODYNModel::fetalCirculationRuns() const
{
    return input.delivery.fetusPresent() && input.HP_F.value > 0.0f;
}

void HEMODYNModel::calculateOutputs()
{
    float dt = fetalTimeStep(*this);
    float ucf = std::max(MIN_FACTOR, input.UCFACTOR.value);
    bool runs = fetalCirculationRuns();

    if (runs) {
        computeFetalFlows(dt);
        publishFetalValues();
    }
    computeIntervillousSpace(ucf);
    if (runs && state.H_HRSYNC_S.value != input.HRSYNC_F.value)
        endCycle();
}

void HEMODYNModel::computeFetalFlows(float dt)
{
    const ParameterData& p = parameter;
    const InputData& in = input;
    const StateData& s = state;
    float ucc = std::max(MIN_FACTOR, in.UCCFACTOR.value);

    // The atria contract over the first 30 % of the period; the ventricles
    // follow after 2 % of it, for 30 % plus 0.16 s.
    float T = in.HP_F.value;
    float t = dt * s.CCYCLE_S.value;
    float Ta = 0.3f * T;
    float D = 0.02f * T;
    float Tv = 0.3f * T + 0.16f;
    float ea = t <= Ta ? sineSquared(PI * t / Ta) : 0.0f;
    float ev = (D <= t && t < D + Tv) ? sineSquared(PI * (t - D) / Tv) : 0.0f;

    pAA = p.EAA_F.value * (s.VAA_S.value - p.VAAU_F.value);
    pAD = p.EAD_F.value * (s.VAD_S.value - p.VADU_F.value);
    pPA = p.EPA_F.value * (s.VPA_S.value - p.VPAU_F.value);
    float pMYO = p.EMYO_F.value * (s.VMYO_S.value - p.VMYOU_F.value);
    float pBR = p.EBR_F.value * (s.VBR_S.value - p.VBRU_F.value);
    float pUB = p.EUB_F.value * (s.VUB_S.value - p.VUBU_F.value);
    float pLB = p.ELB_F.value * (s.VLB_S.value - p.VLBU_F.value);
    float pPL = p.EPL_F.value * (s.VPL_S.value - p.VPLU_F.value);
    float pSVC = p.ESVC_F.value * (s.VSVC_S.value - in.VSVCU_F.value);
    float pIVC = p.EIVC_F.value * (s.VIVC_S.value - in.VIVCU_F.value);
    float pLUNG = p.ELUNG_F.value * (s.VLUNG_S.value - p.VLUNGU_F.value);
    float pPV = p.EPV_F.value * (s.VPV_S.value - p.VPVU_F.value);
    float pLA = (p.ELAMIN_F.value + (p.ELAMAX_F.value - p.ELAMIN_F.value) * ea) * (s.VLA_S.value - p.VLAU_F.value);
    float pRA = (p.ERAMIN_F.value + (p.ERAMAX_F.value - p.ERAMIN_F.value) * ea) * (s.VRA_S.value - p.VRAU_F.value);
    float pLV = (p.ELVMIN_F.value + (in.ELVMAX_F.value - p.ELVMIN_F.value) * ev) * (s.VLV_S.value - p.VLVU_F.value);
    float pRV = (p.ERVMIN_F.value + (in.ERVMAX_F.value - p.ERVMIN_F.value) * ev) * (s.VRV_S.value - p.VRVU_F.value);

    // During a contraction strong enough to press on the cord, both
    // umbilical conductances fall linearly from the threshold to 100 mmHg.
    float cIn = p.CPLIN_F.value;
    float cOut = p.CPLOUT_F.value;
    if (in.UCCOMPFACTOR.value > 0.0f && in.IUP_F.value >= p.VDTHR_HEMO_F.value) {
        float w = FULL_COMPRESSION_IUP - p.VDTHR_HEMO_F.value;
        float k = in.UCCOMPFACTOR.value;
        float iup = in.IUP_F.value;
        cIn = std::max(MIN_CORD_INFLOW,
                       (1.0f - (1.0f - (FULL_COMPRESSION_IUP - std::min(FULL_COMPRESSION_IUP, iup)) / w) * k) *
                           p.CPLIN_F.value);
        cOut = std::max(MIN_CORD_OUTFLOW, (1.0f - (1.0f - (FULL_COMPRESSION_IUP - iup) / w) * k) * p.CPLOUT_F.value);
    }

    qMitral = valve(pLA, pLV, p.RLAOUT_F.value);
    qAortic = valve(pLV, pAA, p.RLV_F.value);
    qTricuspid = valve(pRA, pRV, p.RRAOUT_F.value);
    qPulmValve = valve(pRV, pPA, p.RRV_F.value);
    qFO = valve(pRA, pLA, p.RFO_F.value);
    qPvLa = venousInflow(pPV, pLA, p.RLAIN_F.value);
    qIvcRa = venousInflow(pIVC, pRA, p.RRAIN1_F.value);
    qSvcRa = venousInflow(pSVC, pRA, p.RRAIN2_F.value);
    qIsthmus = (pAA - pAD) / p.RAORTA_F.value;
    qMyoIn = (pAA - pMYO) / in.RMYOIN_F.value;
    qMyoOut = (pMYO - pRA) / p.RMYOOUT_F.value;
    qBrIn = (pAA - pBR) / in.RBRIN_F.value;
    qBrOut = (pBR - pSVC) / p.RBROUT_F.value;
    qUbIn = (pAA - pUB) / in.RUBIN_F.value;
    qUbOut = (pUB - pSVC) / p.RUBOUT_F.value;
    qLbIn = (pAD - pLB) / in.RLBIN_F.value;
    qLbOut = (pLB - pIVC) / p.RLBOUT_F.value;
    qPlIn = (pAD - pPL) * cIn * ucc;
    qPlOut = (pPL - pIVC) * cOut * ucc;
    qLungIn = (pPA - pLUNG) / p.RLUNGIN_F.value;
    qLungOut = (pLUNG - pPV) / p.RLUNGOUT_F.value;
}

void HEMODYNModel::publishFetalValues()
{
    const StateData& s = state;
    OutputData& o = output;
    o.FMYOIN_F.value = qMyoIn;
    o.VLA_F.value = s.VLA_S.value;
    o.VLV_F.value = s.VLV_S.value;
    o.VAA_F.value = s.VAA_S.value;
    o.VAD_F.value = s.VAD_S.value;
    o.VMYO_F.value = s.VMYO_S.value;
    o.VBR_F.value = s.VBR_S.value;
    o.VUB_F.value = s.VUB_S.value;
    o.VLB_F.value = s.VLB_S.value;
    o.VPL_F.value = s.VPL_S.value;
    o.VSVC_F.value = s.VSVC_S.value;
    o.VIVC_F.value = s.VIVC_S.value;
    o.VRA_F.value = s.VRA_S.value;
    o.VRV_F.value = s.VRV_S.value;
    o.VPA_F.value = s.VPA_S.value;
    o.VLUNG_F.value = s.VLUNG_S.value;
    o.VPV_F.value = s.VPV_S.value;
    o.FFO_F.value = qFO;
    o.FRA1_F.value = qIvcRa;
    o.FAD_F.value = qIsthmus;
    o.FMYOOUT_F.value = qMyoOut;
    o.FBRIN_F.value = qBrIn;
    o.FBROUT_F.value = qBrOut;
    o.FUBIN_F.value = qUbIn;
    o.FUBOUT_F.value = qUbOut;
    o.FLBIN_F.value = qLbIn;
    o.FLBOUT_F.value = qLbOut;
    o.FPLIN.value = qPlIn;
    o.FPLOUT.value = qPlOut;
    o.FLUNG_F.value = qLungIn;
    o.FPV_F.value = qLungOut;
    o.FDA_F.value = s.FDA_S.value;
}

// The mother's blood enters the intervillous space from her arteries
// against the space's pressure, which the uterine wall raises; a blood-loss
// level takes a share of that inflow away.
void HEMODYNModel::computeIntervillousSpace(float ucf)
{
    const ParameterData& p = parameter;
    const InputData& in = input;
    const StateData& s = state;

    pPlm = in.IUP_F.value + (s.VPLM_S.value - p.VPLMU.value) * p.EPLM.value;
    pPlmOutlet = s.FPLMOUT_S.value / (OUTLET_CONDUCTANCE * p.CPLMOUT.value * ucf) + in.MVP.value;
    qPlmIn = (in.MAP.value - pPlm) * p.CPLMIN.value * ucf;
    qPlmLoss = qPlmIn > 0.0f ? qPlmIn * getUBLFactorValue(vesoSaturate<int>(in.UBLFACTOR.value)) : 0.0f;

    output.VPLM.value = s.VPLM_S.value;
    output.FPLMIN_F.value = qPlmIn;
    output.FPLMOUT_F.value = s.FPLMOUT_S.value;
    output.UBLM.value = qPlmLoss;
}

// A new beat closes the running cycle: its extremes and means become the
// published summary, and the next step is the first of the new cycle.
void HEMODYNModel::endCycle()
{
    StateData& s = state;
    OutputData& o = output;
    if (s.CCYCLE_S.value > 0.0f) {
        o.VLVES_F.value = s.VLVMIN_S.value;
        o.VLVED_F.value = s.VLVMAX_S.value;
        o.VRVES_F.value = s.VRVMIN_S.value;
        o.VRVED_F.value = s.VRVMAX_S.value;
        o.MFMYOIN_F.value = s.TFMYOIN_S.value / s.CCYCLE_S.value;
        o.MPAA_F.value = s.TPAA_S.value / s.CCYCLE_S.value;
    }
    s.H_HRSYNC_S.value = input.HRSYNC_F.value;
    s.CCYCLE_S.value = 0.0f;
    s.TFMYOIN_S.value = 0.0f;
    s.TPAA_S.value = 0.0f;
    s.VLVMIN_S.value = FLT_MAX;
    s.VRVMIN_S.value = FLT_MAX;
    s.VLVMAX_S.value = -FLT_MAX;
    s.VRVMAX_S.value = -FLT_MAX;
}

void HEMODYNModel::calculateStates()
{
    float dt = fetalTimeStep(*this);
    float ucf = std::max(MIN_FACTOR, input.UCFACTOR.value);
    const ParameterData& p = parameter;
    StateData& s = state;

    // The flows of this step were computed only when the circulation runs;
    // integrating without them would move blood by stale flows.
    bool runs = fetalCirculationRuns();
    if (runs)
        integrateFetalVolumes(dt);

    s.VPLM_S.value = std::max(INTERVILLOUS_FLOOR_ML, s.VPLM_S.value + (qPlmIn - qPlmLoss - s.FPLMOUT_S.value) * dt);
    if (pPlmOutlet <= input.IUP_F.value)
        s.FPLMOUT_S.value = (pPlm - input.IUP_F.value) * COMPRESSED_OUTFLOW * p.CPLMOUT.value * ucf;
    else
        s.FPLMOUT_S.value = (pPlm - input.MVP.value) * p.CPLMOUT.value * ucf;

    if (runs) {
        s.FDA_S.value += ((pPA - pAD - s.FDA_S.value * p.RDA_F.value) / p.LDA_F.value) * dt;
        s.VLVMIN_S.value = std::min(s.VLVMIN_S.value, s.VLV_S.value);
        s.VLVMAX_S.value = std::max(s.VLVMAX_S.value, s.VLV_S.value);
        s.VRVMIN_S.value = std::min(s.VRVMIN_S.value, s.VRV_S.value);
        s.VRVMAX_S.value = std::max(s.VRVMAX_S.value, s.VRV_S.value);
        s.TPAA_S.value += pAA;
        s.TFMYOIN_S.value += qMyoIn;
        s.CCYCLE_S.value += 1.0f;
    }
}

void HEMODYNModel::integrateFetalVolumes(float dt)
{
    StateData& s = state;
    float qDA = s.FDA_S.value; // the ductus flow before this step's update
    s.VLA_S.value += (qPvLa + qFO - qMitral) * dt;
    s.VLV_S.value += (qMitral - qAortic) * dt;
    s.VAA_S.value += (qAortic - qMyoIn - qBrIn - qUbIn - qIsthmus) * dt;
    s.VAD_S.value += (qIsthmus + qDA - qLbIn - qPlIn) * dt;
    s.VMYO_S.value += (qMyoIn - qMyoOut) * dt;
    s.VBR_S.value += (qBrIn - qBrOut) * dt;
    s.VLB_S.value += (qLbIn - qLbOut) * dt;
    s.VUB_S.value += (qUbIn - qUbOut) * dt;
    s.VIVC_S.value += (qLbOut + qPlOut - qIvcRa) * dt;
    s.VSVC_S.value += (qBrOut + qUbOut - qSvcRa) * dt;
    s.VRV_S.value += (qTricuspid - qPulmValve) * dt;
    s.VRA_S.value += (qIvcRa + qSvcRa + qMyoOut - qFO - qTricuspid) * dt;
    s.VPA_S.value += (qPulmValve - qDA - qLungIn) * dt;
    s.VLUNG_S.value += (qLungIn - qLungOut) * dt;
    s.VPV_S.value += (qLungOut - qPvLa) * dt;

    float others = s.VLA_S.value + s.VLV_S.value + s.VAA_S.value + s.VAD_S.value + s.VMYO_S.value + s.VBR_S.value +
                   s.VLB_S.value + s.VUB_S.value + s.VIVC_S.value + s.VSVC_S.value + s.VRV_S.value + s.VRA_S.value +
                   s.VPA_S.value + s.VLUNG_S.value + s.VPV_S.value;
    s.VPL_S.value = parameter.VTOTAL_F.value + parameter.VPL_F_P.value - others;
}

} // namespace model
} // namespace com_zir
