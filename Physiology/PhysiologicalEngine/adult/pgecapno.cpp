// The gas exchange model's breath-by-breath signals and its hybrid mode:
// the end-tidal CO2 captured from the capnogram, the mouth CO2 waveform
// that an instructor's end-tidal value drives, the respiratory rate from
// the alveolar volume through the respiratory peak detector, and the gas
// flows that make a physical lung of the manikin exchange gas like a real
// one.
#include "pge.h"

#include "dag.h"

namespace com_zir {
namespace model {

// A first-order lag with a short moving tail and unit gain for a constant
// input. The coefficients come from the parameters at construction.
int PGEModel::initVaCapture()
{
    float dt = timeStep();
    if (!(dt > 0.0f))
        return -1;
    int order = parameters.VACAPTURE_BANDPASS_ORDER.value;
    if (initPeakDetectorBandPassFilter(&mVaFilter, order) != 0)
        return -1;
    float alpha = dt / parameters.ETCO2_TAU.value;
    float norm = 1.0f - alpha;
    for (int k = 0; k <= order; k++) {
        mVaFilter.b[k] = alpha * alpha * powf(1.0f - alpha, (float)k);
        mVaFilter.a[k] = 0.0f;
        norm += mVaFilter.b[k];
    }
    mVaFilter.a[1] = -(1.0f - alpha);
    for (int k = 0; k <= order; k++) {
        mVaFilter.a[k] /= norm;
        mVaFilter.b[k] /= norm;
    }
    return 0;
}

int PGEModel::destroyVaCapture()
{
    return destroyPeakDetectorBandPassFilter(&mVaFilter);
}

int PGEModel::captureVaState(float volume, float* sample)
{
    if (sample == nullptr)
        return -1;
    // A filter that could not be set up is skipped: the raw volume is the
    // best signal left.
    float smoothed = volume;
    if (mVaFilter.order > 0)
        feedBandPassFilter(&mVaFilter, volume, &smoothed);
    *sample = inputs.PGETYPE.value == 0.0f ? volume : smoothed;
    return 0;
}

int PGEModel::pgeEtCO2Capture(float capnogram, float flow, float* endTidal)
{
    if (endTidal == nullptr)
        return -1;
    if (capnogram > mBreathPeak)
        mBreathPeak = capnogram;
    if (mSampleCount >= parameters.ETCO2_SAMPLE_MAXIMUM.value) {
        // No breath for too long: apnoea until the next inspiratory flow.
        // The rise of the last breath ends here too, or the capnogram's
        // fall to the inspired gas would be captured as a new end-tidal
        // value on the next step.
        mCapturedEtCO2 = 0.0f;
        mBreathPeak = -1.0f;
        mRising = false;
        mBreathPhase = PHASE_APNOEA;
        mSampleCount = 1;
        if (flow > 0.0f)
            mBreathPhase = PHASE_INSPIRATION;
    } else {
        // The top of the capnogram, taken when it starts to fall.
        if (capnogram < mCapnogramPrevious && mRising)
            mCapturedEtCO2 = mBreathPeak;
        mRising = capnogram > mCapnogramPrevious;
        if (!(flow > 0.0f)) {
            if (mBreathPhase != PHASE_APNOEA)
                mBreathPhase = PHASE_EXPIRATION;
            mSampleCount++;
        } else {
            if (mBreathPhase == PHASE_EXPIRATION) {
                mBreathPeak = -1.0f;
                mSampleCount = 1;
            } else {
                mSampleCount++;
            }
            mBreathPhase = PHASE_INSPIRATION;
        }
    }
    mCapnogramPrevious = capnogram;
    *endTidal = mCapturedEtCO2;
    return 0;
}

// An end-tidal value set from outside shapes only the CO2 at the mouth: a
// plateau at that value during expiration, refreshed on each inspiration,
// and a fall to 0 on inspiration or after 6 s without one.
void PGEModel::mouthCO2(float capnogram)
{
    const InputData& in = inputs;
    StateData& st = states;
    OutputData& out = outputs;
    float dt = timeStep();
    bool inspiring = in.FAL.value > 0.1f || in.FAR.value > 0.1f;
    if (inspiring)
        mTimeSinceInspiration = 0.0f;
    else
        mTimeSinceInspiration += dt;

    if (!mMouthWaveActive) {
        st.PMOUTHCO2_S.value = capnogram;
        out.PMOUTHCO2.value = capnogram;
        mMouthTarget = 0.0f;
        if (!std::isnan(in.ETCO2.value)) {
            mMouthWaveActive = true;
            mMouthTarget = in.ETCO2.value;
        }
        return;
    }
    float target = 0.0f;
    float rate = 20.0f;
    if (!inspiring && mTimeSinceInspiration < 6.0f) {
        target = mMouthTarget;
        rate = 2.0f;
    }
    st.PMOUTHCO2_S.value += (target - st.PMOUTHCO2_S.value) * dt * rate;
    out.PMOUTHCO2.value = st.PMOUTHCO2_S.value;
    if (std::isnan(in.ETCO2.value)) {
        mMouthWaveActive = false;
        mMouthTarget = NAN;
    } else if (inspiring) {
        mMouthTarget = in.ETCO2.value;
    }
}

void PGEModel::respiratoryRate(float sample)
{
    OutputData& out = outputs;
    float interval = 0.0f;
    int fed = mDetector.detect != nullptr ? mDetector.detect(&mDetector, sample) : -1;
    int read = mDetector.getPeakInterval != nullptr ? mDetector.getPeakInterval(&mDetector, &interval) : -1;
    float rate;
    if (fed == -1 || read == -1 || interval == 0.0f)
        rate = out.RRPM.value;
    else if (interval == -1.0f)
        rate = 0.0f; // no breathing
    else
        rate = 60000.0f / interval;
    out.RRPM.value = fmaxf(parameters.RRPMMINVALUE.value, fminf(parameters.RRPMMAXVALUE.value, rate));
}

// The physical lung replaces both alveolar spaces and takes the whole
// pulmonary blood flow. The pump draws FPUMP of lung gas; the controllers
// put back what it took, less what the blood takes up and plus what the
// blood gives off.
void PGEModel::runPGEModel_hybrid()
{
    const ParameterData& par = parameters;
    const InputData& in = inputs;
    OutputData& out = outputs;

    float sample;
    captureVaState(in.VAL.value + in.VAR.value, &sample);

    float shunt = fmaxf(0.02f, in.SF.value - in.PEEP.value / 100.0f);
    float nitrogen = par.PT.value;
    for (int g = 0; g < GAS_COUNT; g++) {
        if (g == 2)
            continue;
        mAlveolar[g]->value = mMeasured[g]->value;
        nitrogen -= mMeasured[g]->value;
    }
    out.PAN2.value = nitrogen <= 1.0f ? 1.0f : nitrogen;

    bool given = false;
    for (int g = 0; g < GAS_COUNT; g++)
        given = given || !std::isnan(mGiven[g]->value);

    float uptake[GAS_COUNT];
    uptake[1] = (1.0f - shunt) * in.FLUNG.value * 4.7f * (out.PACO2.value - in.PVPCO2.value) / par.PT.value;
    if (in.FETCO2.value > 0.0f)
        uptake[1] = uptake[1] / in.FETCO2.value;
    DRGModel::GasPtCVariables conditions = {par.PT.value, in.TA.value, in.HGB.value, in.PH.value, 0.0f, 0.0f};
    for (int g = 0; g < GAS_COUNT; g++) {
        if (g == 1)
            continue;
        conditions.PCO2 = in.PVPCO2.value;
        float venous = gasContent(g, mVenous[g]->value, &conditions);
        conditions.PCO2 = out.PACO2.value;
        float arterial = gasContent(g, mAlveolar[g]->value, &conditions);
        uptake[g] = (arterial - venous) * (1.0f - shunt) * in.FLUNG.value;
    }
    uptake[0] = uptake[0] * par.FEO2.value;
    uptake[1] = uptake[1] * par.FECO2.value;

    for (int g = 0; g < GAS_COUNT; g++)
        mAdded[g]->value = par.FPUMP.value * mAlveolar[g]->value / par.PT.value - uptake[g];
    if (in.FETCO2.value > 0.0f)
        out.MFCCO2.value = par.FPUMP.value * out.PACO2.value / (in.FETCO2.value * par.PT.value) - uptake[1];

    // The vaporiser of the agent the venous blood carries most clearly.
    float liquid;
    if (in.PVPHALOTHANE.value > 0.06f)
        liquid = out.MFCHALO.value / DAGModel::agPtCParas[30 + DAGModel::AGENT_HALO];
    else if (in.PVPENFLURANE.value > 0.13f)
        liquid = out.MFCENFL.value / DAGModel::agPtCParas[30 + DAGModel::AGENT_ENFL];
    else if (in.PVPSEVOFLURANE.value > 0.14f)
        liquid = out.MFCSEVO.value / DAGModel::agPtCParas[30 + DAGModel::AGENT_SEVO];
    else
        liquid = out.MFCISO.value / DAGModel::agPtCParas[30 + DAGModel::AGENT_ISO];
    out.SPRAA.value = (liquid < 0.0f || given) ? 0.0f : liquid;

    respiratoryRate(sample);
}

} // namespace model
} // namespace com_zir
