// Intracranial dynamics with autoregulation and CO2 reactivity. Every step
// reads the states as they were at its start and writes the integrated
// states together at its end. The divisor factors and the CO2 ratio are
// floored at a small positive value, and an update that would not be a
// finite number is skipped: an infinity or a NaN in a saved state would
// otherwise stay in the patient for good.
#include "icp.h"

#include "CSLog.h"

#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr float FLOOR = 1e-6f;
constexpr float RAMP_SECONDS = 10.0f;

// NaN fails the comparison and passes through, so the update built on it is left out by
// integrate().
float floored(float x) { return x < FLOOR ? FLOOR : x; }

// Each state is judged alone: one that is skipped keeps its previous value while the others
// advance.
void integrate(ModelDataType<float>& item, float next)
{
    if (std::isfinite(next))
        item.value = next;
}

} // namespace

ICPModel::ParameterData::ParameterData()
    : RF(this, "RF", 2380.0f), RPV(this, "RPV", 0.88f), RLA(this, "RLA", 0.6f), KR(this, "KR", 13100.0f),
      DCPA1(this, "DCPA1", 2.87f), DCPA2(this, "DCPA2", 0.164f), CPAN(this, "CPAN", 0.205f),
      KVEN(this, "KVEN", 0.155f), PV1(this, "PV1", -2.5f), PVS(this, "PVS", 6.0f), TAUT(this, "TAUT", 20.0f),
      KMAP(this, "KMAP", 0.29f), KPVS(this, "KPVS", 0.1121f), QN(this, "QN", 12.5f), BCO2(this, "BCO2", 0.5f),
      KCO2(this, "KCO2", 15.0f), GAUT(this, "GAUT", 3.0f), GCO2(this, "GCO2", 8.0f), RO(this, "RO", 526.3f),
      ICP_KE(this, "ICP_KE", 0.077f), RVS1(this, "RVS1", 0.366f), TCO2(this, "TCO2", 40.0f)
{
}

ICPModel::InputData::InputData()
    : GAUT_FACTOR(this, "GAUT_FACTOR", 1.0f), GCO2_FACTOR(this, "GCO2_FACTOR", 1.0f),
      RO_FACTOR(this, "RO_FACTOR", 1.0f), KE_FACTOR(this, "KE_FACTOR", 1.0f), RVS1_FACTOR(this, "RVS1_FACTOR", 1.0f),
      TCO2_FACTOR(this, "TCO2_FACTOR", 1.0f), PREGULATIONCO2(this, "PREGULATIONCO2", 40.0f),
      DEGELEVATIONHEAD(this, "DEGELEVATIONHEAD", 0.0f), HBF(this, "HBF", 0.0f),
      CRANIECTOMY(this, "CRANIECTOMY", false), ICPCATH(this, "ICPCATH", 1), MAP(this, "MAP", 78.101f),
      PAPCO2(this, "PAPCO2", 40.1f)
{
}

ICPModel::StateData::StateData()
    : PIC_S(this, "PIC_S", 9.4f), PPA_S(this, "PPA_S", 54.7f), PV_S(this, "PV_S", 13.9f),
      XAUT_S(this, "XAUT_S", -0.03f), XCO2_S(this, "XCO2_S", 0.0f), PCP_S(this, "PCP_S", 0.0f),
      HBF_S(this, "HBF_S", 0.0f), ELEV_ONSET_START_S(this, "ELEV_ONSET_START_S", 0.0f),
      ELEV_DELTA_S(this, "ELEV_DELTA_S", 0.0f)
{
}

ICPModel::OutputData::OutputData()
    : INTRACRANIALP(this, "INTRACRANIALP", 8.0f), PUPIL(this, "PUPIL", false), EYE(this, "EYE", false),
      CEREBRALPP(this, "CEREBRALPP", 0.0f)
{
}

ICPModel::ICPModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), pupilFlag(false), eyeFlag(false), lastElevation(0.0f), rampStartElevation(0.0f)
{
}

ICPModel::~ICPModel() {}

void ICPModel::syncData()
{
    BaseModel::syncData();
    rampStartElevation = input.DEGELEVATIONHEAD.value;
}

// The pupil and eye flags and the perfusion pressure are those of the latest states step. A
// disconnected catheter reads 0 even after a craniectomy.
void ICPModel::calculateOutputs()
{
    if (input.ICPCATH.value == 0)
        output.INTRACRANIALP.value = 0.0f;
    else if (input.CRANIECTOMY.value && state.PIC_S.value > 1.0f)
        output.INTRACRANIALP.value = 1.0f; // the open skull shows no pressure
    else
        output.INTRACRANIALP.value = state.PIC_S.value;
    output.PUPIL.value = pupilFlag;
    output.EYE.value = eyeFlag;
    output.CEREBRALPP.value = state.PCP_S.value;
}

void ICPModel::calculateStates()
{
    const ParameterData& p = parameter;
    const unsigned int step = getIntegrationStep();
    const unsigned int reps = getRepetitionCount();
    const float dt = (float)step / ((float)reps * 1000.0f);
    // Seconds of model time: with a 30 ms step and 10 repetitions, iteration 5 at repetition 2
    // gives 0.003 * 42 = 0.126 s. The casts keep the arithmetic signed.
    const float t = dt * (float)((int)reps * ((int)mIteration - 1) + (int)mRepetitionIndex);

    const float pic = state.PIC_S.value;
    const float ppa = state.PPA_S.value;
    const float pv = state.PV_S.value;
    const float xaut = state.XAUT_S.value;
    const float xco2 = state.XCO2_S.value;

    const float elevation = input.DEGELEVATIONHEAD.value;
    if (elevation != lastElevation) {
        rampStartElevation = lastElevation;
        lastElevation = elevation;
        state.ELEV_DELTA_S.value = elevation - rampStartElevation;
        state.ELEV_ONSET_START_S.value = t;
    }
    float e = elevation;
    float drop = 0.0f;
    const float onset = state.ELEV_ONSET_START_S.value;
    // An onset of 0 means no ramp. Raising the head from 0 to 30 degrees gives e = 15 after 5 s,
    // and the drops add up to about 0.3 mmHg per second, 3 mmHg over the ramp.
    if (onset != 0.0f && t <= onset + RAMP_SECONDS) {
        e = rampStartElevation + (t - onset) / RAMP_SECONDS * state.ELEV_DELTA_S.value;
        drop = dt * state.ELEV_DELTA_S.value / 100.0f;
    }

    const float pa = input.MAP.value - e * p.KMAP.value;
    const float pvs = p.PVS.value - e * p.KPVS.value;

    const float x = xco2 - xaut;
    const float dc = x > 0.0f ? p.DCPA1.value : p.DCPA2.value;
    // A quarter of the amplitude gives the sigmoid a slope of 1 at x = 0 for either dc, so its two
    // halves join smoothly there at CPAN.
    const float k = dc / 4.0f;
    const float ex = std::exp(x / k);
    const float ca = ((p.CPAN.value - dc / 2.0f) + (p.CPAN.value + dc / 2.0f) * ex) / (1.0f + ex);

    const float va = ca * (ppa - pic);
    // Resistance goes with the inverse square of the arterial volume: half the volume means four
    // times the resistance.
    const float rh = 0.5f * p.KR.value * p.CPAN.value * p.CPAN.value / (va * va);

    // Pressure at which inflow through rh equals outflow through RPV. If it exceeds pic, the RF
    // path opens too and the balance is solved again; that result still lies above pic, so qf
    // below stays positive.
    float pc = (pv / p.RPV.value + ppa / rh) / (1.0f / p.RPV.value + 1.0f / rh);
    if (pc > pic)
        pc = (pic / p.RF.value + ppa / rh + pv / p.RPV.value) / (1.0f / p.RF.value + 1.0f / rh + 1.0f / p.RPV.value);

    const float q = (ppa - pc) / rh;
    // Low flow switches CO2 reactivity off: with the defaults a is 0.62 at q = 12.5 but below
    // 0.001 at q = 6.
    const float a = 1.0f / (1.0f + std::exp(-p.KCO2.value * (q - p.QN.value) / p.QN.value - p.BCO2.value));

    const float fa = (pa - ppa) / (p.RLA.value + rh) - q;

    const float rvs = p.RVS1.value * floored(input.RVS1_FACTOR.value);
    float qvs = 0.0f;
    // The higher of pvs and pic sets the back pressure. Only the first case can give a reverse
    // flow; in the second, pv at or below pic stops it.
    if (pvs > pic)
        qvs = (pv - pvs) / rvs;
    else if (pv > pic)
        qvs = (pv - pic) / rvs;
    const float fv = (pc - pv) / p.RPV.value - qvs;

    const float qf = pc > pic ? (pc - pic) / p.RF.value : 0.0f;
    const float qo = pvs < pic ? (pic - pvs) / (p.RO.value * floored(input.RO_FACTOR.value)) : 0.0f;

    const float ke = p.ICP_KE.value * floored(input.KE_FACTOR.value);
    // Compliance falls as pressure rises: with the defaults 1.38 ml/mmHg at 9.4 mmHg, 0.65 at 20.
    // Holding it at 1/ke from 1 mmHg down avoids a division by zero and leaves no jump.
    const float cic = pic > 1.0f ? 1.0f / (ke * pic) : 1.0f / ke;
    const float venous = pv - pic - p.PV1.value;
    const float cv = venous > 1.0f ? p.KVEN.value / venous : p.KVEN.value;

    state.PCP_S.value = pvs < pic ? pa - pic : pa - pvs;

    // Flow below QN drives xaut negative, which raises x and ca, lowers rh and so restores flow.
    const float dxaut = (p.GAUT.value * input.GAUT_FACTOR.value * (q - p.QN.value) / p.QN.value - xaut) / p.TAUT.value;
    // The floor keeps the logarithm finite when PAPCO2 is zero or negative.
    const float co2Ratio = floored(input.PAPCO2.value / input.PREGULATIONCO2.value);
    const float dxco2 = (p.GCO2.value * input.GCO2_FACTOR.value * a * std::log10(co2Ratio) - xco2) /
                        (p.TCO2.value * floored(input.TCO2_FACTOR.value));
    // Time derivative of ca by the chain rule; it must change together with the sigmoid above.
    const float dca = (dc / k) * ex * (dxco2 - dxaut) / ((1.0f + ex) * (1.0f + ex));

    float inflow = 0.0f;
    // A volume that is not a number is no request: taken as one, it would
    // log a warning on every 3 ms step.
    if (std::isfinite(input.HBF.value) && input.HBF.value != state.HBF_S.value) {
        // Remembering the request makes it act once. The same volume can be given again only after
        // HBF has changed, for instance to 0, which injects nothing.
        state.HBF_S.value = input.HBF.value;
        if (input.HBF.value != 0.0f) {
            float v = input.HBF.value;
            if (v < -cic * pic)
                v = -cic * pic; // no more than the cranium holds
            // The whole volume enters within one repetition: 1 ml at 3 ms becomes 333.3 ml/s.
            inflow = v * 1000.0f * (float)reps / (float)step;
            VESO_LOG(WARNING) << "Fluid Injection/Removal of " << v << " ml, converted to a rate of " << inflow
                              << " ml/s";
        }
    }

    const float dpic = (fa + fv + qf - qo + inflow) / cic;
    // Follows from the volume ca * (ppa - pic) changing at rate fa.
    const float dppa = (fa - (ppa - pic) * dca) / ca + dpic;
    const float dpv = fv / cv + dpic;

    integrate(state.XAUT_S, xaut + dt * dxaut);
    integrate(state.XCO2_S, xco2 + dt * dxco2);
    // The drop is taken from pic alone; it is not in dpic, so ppa and pv do not follow it
    // directly.
    integrate(state.PIC_S, pic + dt * dpic - drop);
    integrate(state.PV_S, pv + dt * dpv);
    integrate(state.PPA_S, ppa + dt * dppa);

    const float picNow = state.PIC_S.value;
    const float pcp = state.PCP_S.value;
    // The flags combine the new pic with the q and perfusion pressure from the start of the step.
    // They are not opposites: at pic 22, q 12 and pcp 55 both are false.
    if (picNow > 25.0f || q < 6.0f)
        pupilFlag = true;
    else
        pupilFlag = pcp < 50.0f;
    if (picNow > 20.0f || q < 6.0f)
        eyeFlag = false;
    else
        eyeFlag = pcp >= 60.0f;
}

} // namespace model
} // namespace com_zir
