// The pulmonary gas exchange model: its lifecycle, the mode switch and
// the mathematical mode. The outputs step computes what the blood takes up
// from each lung; the states step integrates the dead space and both
// alveolar spaces with that uptake. Nitrogen is not integrated: it fills
// the alveolar space that water vapour and the other gases leave.
#include "pge.h"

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
    inputs.PEEP.value = fminf(25.0f, fmaxf(0.0f, inputs.PEEP.value));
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
    float shunt = fmaxf(0.02f, in.SF.value - in.PEEP.value / 100.0f);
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

} // namespace model
} // namespace com_zir
