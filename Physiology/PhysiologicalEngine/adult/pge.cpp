// The pulmonary gas exchange model: its lifecycle, the mode switch, the
// mathematical mode, the breath-by-breath signals and the hybrid mode.
// The outputs step computes what the blood takes up from each lung; the
// states step integrates the dead space and both alveolar spaces with that
// uptake. Nitrogen is not integrated: it fills the alveolar space that
// water vapour and the other gases leave. The end-tidal CO2 is captured
// from the capnogram, an instructor's end-tidal value drives a mouth CO2
// waveform, the respiratory rate comes from the alveolar volume through
// the respiratory peak detector, and in hybrid mode the model computes the
// gas flows that make a physical lung of the manikin exchange gas like a
// real one.
#include "pge.h"

#include "VESOFloatBounds.h"
#include "VESOMisc.h"
#include "dag.h"

namespace com_zir {
namespace model {

PGEModel::PGEModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), mCapnogramPrevious(0.0f), mBreathPeak(-1.0f), mCapturedEtCO2(0.0f),
      mSampleCount(-1), mRising(false), mBreathPhase(PHASE_EXPIRATION), mDetector{}, mVaFilter{},
      mMouthWaveActive(false), mTimeSinceInspiration(0.0f), mMouthTarget(0.0f)
{
    InputData& in = inputs;
    StateData& st = states;
    OutputData& out = outputs;
    ModelDataType<float>* inspired[] = {&in.PINO2, &in.PINCO2, &in.PINN2, &in.PINN2O, &in.PINISO,
                                        &in.PINSEVO, &in.PINENFL, &in.PINHALO, &in.PINDES};
    ModelDataType<float>* venous[] = {&in.PVPO2, &in.PVPCO2, &in.PVPN2, &in.PVPN2O, &in.PVPISOFLURANE,
                                      &in.PVPSEVOFLURANE, &in.PVPENFLURANE, &in.PVPHALOTHANE, &in.PVPDESFLURANE};
    ModelDataType<float>* measured[] = {&in.PAO2_H, &in.PACO2_H, &in.PAN2_H, &in.PAN2O_H, &in.PAISO_H,
                                        &in.PASEVO_H, &in.PAENFL_H, &in.PAHALO_H, &in.PADES_H};
    ModelDataType<float>* given[] = {&in.PAO2, &in.PACO2, &in.PAN2, &in.PAN2O, &in.PAISO,
                                     &in.PASEVO, &in.PAENFL, &in.PAHALO, &in.PADES};
    ModelDataType<float>* deadSpace[] = {&st.PDO2, &st.PDCO2, &st.PDN2, &st.PDN2O, &st.PDISO,
                                         &st.PDSEVO, &st.PDENFL, &st.PDHALO, &st.PDDES};
    ModelDataType<float>* left[] = {&st.PAO2L, &st.PACO2L, &st.PAN2L, &st.PAN2OL, &st.PAISOL,
                                    &st.PASEVOL, &st.PAENFLL, &st.PAHALOL, &st.PADESL};
    ModelDataType<float>* right[] = {&st.PAO2R, &st.PACO2R, &st.PAN2R, &st.PAN2OR, &st.PAISOR,
                                     &st.PASEVOR, &st.PAENFLR, &st.PAHALOR, &st.PADESR};
    ModelDataType<float>* alveolar[] = {&out.PAO2, &out.PACO2, &out.PAN2, &out.PAN2O, &out.PAISO,
                                        &out.PASEVO, &out.PAENFL, &out.PAHALO, &out.PADES};
    ModelDataType<float>* expired[] = {&out.PEXPO2, &out.PEXPCO2, &out.PEXPN2, &out.PEXPN2O, &out.PEXPISO,
                                       &out.PEXPSEVO, &out.PEXPENFL, &out.PEXPHALO, &out.PEXPDESF};
    ModelDataType<float>* added[] = {&out.MFCO2, &out.MFCCO2, &out.MFCN2, &out.MFCN2O, &out.MFCISO,
                                     &out.MFCSEVO, &out.MFCENFL, &out.MFCHALO, &out.MFCDES};
    for (int g = 0; g < GAS_COUNT; g++) {
        mInspired[g] = inspired[g];
        mVenous[g] = venous[g];
        mMeasured[g] = measured[g];
        mGiven[g] = given[g];
        mDeadSpace[g] = deadSpace[g];
        mLung[0][g] = left[g];
        mLung[1][g] = right[g];
        mAlveolar[g] = alveolar[g];
        mExpired[g] = expired[g];
        mAdded[g] = added[g];
        mUptake[0][g] = 0.0f;
        mUptake[1][g] = 0.0f;
    }
    // Without a detector the rate keeps its last value; without the filter
    // the raw volume is used.
    initRespiratoryPeakDetector(&mDetector, 1, nullptr);
    initVaCapture();
}

PGEModel::~PGEModel()
{
    destroyRespiratoryPeakDetector(&mDetector);
    destroyVaCapture();
}

float PGEModel::timeStep() const
{
    return (float)getIntegrationStep() / ((float)getRepetitionCount() * 1000.0f);
}

void PGEModel::calculateOutputs()
{
    inputs.PEEP.value = vesoMinf(25.0f, vesoMaxf(0.0f, inputs.PEEP.value));
    if (inputs.PGETYPE.value == 1.0f)
        runPGEModel_hybrid();
    else
        outputPGEModel_mathematic();
    for (int g = 0; g < GAS_COUNT; g++)
        mExpired[g]->value = mDeadSpace[g]->value;
}

void PGEModel::calculateStates()
{
    if (inputs.PGETYPE.value == 0.0f)
        statePGEModel_mathematic();
}

int PGEModel::switchPGEModel(int mode)
{
    for (int g = 0; g < GAS_COUNT; g++) {
        if (mode == 1) {
            mMeasured[g]->value = mAlveolar[g]->value;
        } else {
            mLung[0][g]->value = mMeasured[g]->value;
            mLung[1][g]->value = mMeasured[g]->value;
        }
    }
    return 0;
}

// Content of gas g at a pressure: the respiratory gases by the transport
// model's curves, the agents (g >= 3) by their blood/gas partition. A
// failed conversion leaves 0.
float PGEModel::gasContent(int g, float pressure, DRGModel::GasPtCVariables* conditions)
{
    float content = 0.0f;
    if (g < 3)
        DRGModel::gasPressureToContent(g, DRGModel::COMPARTMENT_BLOOD, pressure, conditions, &content);
    else
        DAGModel::aagasPressureToContent(g - 3, DRGModel::COMPARTMENT_BLOOD, pressure, conditions, &content);
    return content;
}

void PGEModel::outputPGEModel_mathematic()
{
    InputData& in = inputs;
    OutputData& out = outputs;

    // A NaN fraction would reach every alveolar and dead space state and
    // stay there; it is treated like any other unusable value.
    if (in.FIO2.value < 0.0f || in.FIO2.value > 100.0f || std::isnan(in.FIO2.value))
        in.FIO2.value = parameters.PGE_DEFAULT_FIO2.value;
    const ModelDataType<float>* fractions[] = {&in.FIN2O, &in.FIISO, &in.FISEVO, &in.FIENFL, &in.FIHALO, &in.FIDES};
    in.PINO2.value = in.PTOTAL.value * in.FIO2.value / 100.0f;
    for (int a = 0; a < 6; a++)
        mInspired[3 + a]->value = in.PTOTAL.value * fractions[a]->value / 100.0f;

    // Each cmH2O of PEEP recruits one percent of the shunt.
    float shunt = vesoMaxf(0.02f, in.SF.value - in.PEEP.value / 100.0f);
    DRGModel::GasPtCVariables conditions = {in.PTOTAL.value, in.TA.value, in.HGB.value, in.PH.value, 0.0f,
                                            in.PVPCO2.value};
    float venous[GAS_COUNT];
    for (int g = 0; g < GAS_COUNT; g++)
        venous[g] = gasContent(g, mVenous[g]->value, &conditions);

    for (int g = 0; g < GAS_COUNT; g++)
        mAlveolar[g]->value = 0.5f * mLung[0][g]->value + 0.5f * mLung[1][g]->value;

    // Each lung carries half of the pulmonary blood flow.
    ModelDataType<float>* exchange[2] = {&out.EXCHGLUNGL, &out.EXCHGLUNGR};
    for (int lung = 0; lung < 2; lung++) {
        exchange[lung]->value = 0.0f;
        conditions.PCO2 = mLung[lung][1]->value;
        for (int g = 0; g < GAS_COUNT; g++) {
            float endCapillary = gasContent(g, mLung[lung][g]->value, &conditions);
            float uptake = (1.0f - shunt) * in.FLUNG.value * (endCapillary - venous[g]) * 0.5f;
            if (g == 1 && in.FETCO2.value > 0.0f)
                uptake = uptake / in.FETCO2.value;
            mUptake[lung][g] = uptake;
            exchange[lung]->value += uptake;
        }
    }

    float flow = in.FAL.value + in.FAR.value;
    float k = timeStep() / parameters.ETCO2_TAU.value;
    float capnogram;
    if (!(flow >= parameters.CAPNOGRAM_FA_ZERO_THRESHOLD.value) && mBreathPhase != PHASE_APNOEA)
        capnogram = k * states.PDCO2.value + (1.0f - k) * mCapnogramPrevious;
    else
        capnogram = k * in.PINCO2.value + (1.0f - k) * mCapnogramPrevious;
    pgeEtCO2Capture(capnogram, flow, &out.ETCO2.value);
    mouthCO2(capnogram);

    float sample;
    captureVaState(in.VAL.value + in.VAR.value, &sample);
    respiratoryRate(sample);
}

void PGEModel::statePGEModel_mathematic()
{
    const InputData& in = inputs;
    StateData& st = states;
    float dt = timeStep();
    float flow = in.FAL.value + in.FAR.value;
    const float lungFlow[2] = {in.FAL.value, in.FAR.value};
    const float lungVolume[2] = {in.VAL.value, in.VAR.value};
    float sum = 0.0f;
    for (int g = 0; g < GAS_COUNT; g++) {
        if (g == 2)
            continue;
        float dead = mDeadSpace[g]->value;
        float inspired = mInspired[g]->value;
        float left = mLung[0][g]->value;
        float right = mLung[1][g]->value;
        // Inspiration brings inspired gas in and carries dead space gas on
        // into the alveoli; expiration brings alveolar gas in and carries
        // dead space gas out to the mouth.
        mDeadSpace[g]->value += dt *
                                (ufunc(flow) * inspired + ufunc(-in.FAL.value) * left + ufunc(-in.FAR.value) * right -
                                 ufunc(-flow) * dead - (ufunc(in.FAL.value) + ufunc(in.FAR.value)) * dead) /
                                parameters.VD.value;
        for (int lung = 0; lung < 2; lung++) {
            ModelDataType<float>* pa = mLung[lung][g];
            pa->value += dt * ((dead - pa->value) * ufunc(lungFlow[lung]) - mUptake[lung][g] * parameters.PT.value) /
                         lungVolume[lung];
        }
        sum += 0.5f * mLung[0][g]->value + 0.5f * mLung[1][g]->value;
    }
    float nitrogen = in.PTOTAL.value - parameters.PGE_PAH2O.value - sum;
    if (!(nitrogen > 1.0f))
        nitrogen = 1.0f;
    st.PAN2L.value = nitrogen;
    st.PAN2R.value = nitrogen;
}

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
    out.RRPM.value = vesoMaxf(parameters.RRPMMINVALUE.value, vesoMinf(parameters.RRPMMAXVALUE.value, rate));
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

    float shunt = vesoMaxf(0.02f, in.SF.value - in.PEEP.value / 100.0f);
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
