// One tick of the 12-lead ECG. The waveform objects draw II, III, V1 to V6
// and the EGM; the limb leads are not taken from them but rebuilt from the
// electrodes (the left leg as reference), so that I = II - III and
// aVR + aVL + aVF = 0 hold on every tick, also while the defibrillation
// artefact lifts the electrodes. All work is in calculateOutputs; the
// random draws, when any, come in a fixed order: the fibrillation noise,
// then the electrocautery noise.
#include "crecg.h"

#include "CSLog.h"
#include "VESOFloatBounds.h"

#include <cmath>

namespace com_zir {
namespace model {

namespace {

// How much of a lead-II disturbance each chest lead V1 to V6 shows, for the
// oscillation and the electrocautery noise; lead III shows 1.3 times it.
const float kChestShare[6] = {1.2f, 1.3f, 1.3f, 1.0f, 0.85f, 0.5f};

// The stimulus spike of an artefact of type 2 on II, III and V1 to V6.
const float kStimulusSpike[8] = {20.0f, 26.0f, 24.0f, 26.0f, 26.0f, 20.0f, 17.0f, 10.0f};

// The leads that the drawing steps work on before the electrodes are built.
struct DrawnLeads {
    float ii;
    float iii;
    float v[6];
    float egm;
};

void addToLeadII(DrawnLeads& d, float x)
{
    d.ii += x;
    d.iii += 1.3f * x;
    for (int k = 0; k < 6; k++)
        d.v[k] += kChestShare[k] * x;
}

} // namespace

CRECGModel::CRECGModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config)
{
    // Without a detector the heart rate keeps its last value (see below).
    initHeartRatePeakDetector(&heartRateDetector);
}

CRECGModel::~CRECGModel()
{
    destroyHeartRatePeakDetector(&heartRateDetector);
    atrialBeat.reset();
    ventricularBeat.reset();
}

void CRECGModel::syncData()
{
    BaseModel::syncData();
    // A restored rate carries on instead of starting from an empty history.
    if (output.hrpm.value > 0)
        primePeakDetector(&heartRateDetector, 60000.0f / output.hrpm.value);
}

void CRECGModel::performDefibrillation(float energy)
{
    VESO_TRACE(0x8) << "Requesting defibrillation at " << (double)energy;
    defibRequestCount = 201;
}

void CRECGModel::startEGMArtifact(HISArtifactType type)
{
    if (state.hisArtTime.value < 0) {
        state.hisArtTime.value = 0;
        state.hisArtType.value = type;
    }
}

void CRECGModel::calculateStates() {}

void CRECGModel::calculateOutputs()
{
    const float dt = (float)getIntegrationStep() / (float)getRepetitionCount();

    if (defibRequestCount > 0 && getRepetitionIndex() == 0)
        defibRequestCount--;

    // A new beat of a chamber cuts the waveform of its previous beat off.
    if (input.aBeatTime.value == 0) {
        atrialBeat.reset();
        atrialBeat.reset(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)input.aBeat.value, input.hr.value));
        if (atrialBeat)
            atrialBeat->drawEGMWave(input.egmPWave.value);
    }
    if (input.vBeatTime.value == 0) {
        ventricularBeat.reset();
        ventricularBeat.reset(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)input.vBeat.value, input.hr.value));
    }

    float s[ECGBeatAmplitude::LEAD_COUNT] = {};
    if (ventricularBeat) {
        output.cvPeakDetection.value = ventricularBeat->isAtPeak();
        ventricularBeat->readNext(s);
    } else {
        output.cvPeakDetection.value = false;
    }
    if (atrialBeat)
        atrialBeat->readNext(s);

    DrawnLeads d;
    d.ii = s[ECGBeatAmplitude::LEAD_II];
    d.iii = s[ECGBeatAmplitude::LEAD_III];
    for (int k = 0; k < 6; k++)
        d.v[k] = s[ECGBeatAmplitude::LEAD_V1 + k];
    d.egm = s[ECGBeatAmplitude::LEAD_EGM];

    // Fibrillation: a second-order resonator driven by Gaussian noise.
    const int vBeat = input.vBeat.value;
    float y = 0.0f;
    if (vBeat == V_FINE_VFIB || vBeat == V_OSCILLATION)
        y = parameter.fineFibB.value * state.lpf0.value + parameter.fineFibA.value * state.lpf1.value +
            parameter.fineFibC.value * nextGaussian();
    else if (vBeat == V_COARSE_VFIB)
        y = parameter.coarseFibB.value * state.lpf0.value + parameter.coarseFibA.value * state.lpf1.value +
            parameter.coarseFibC.value * nextGaussian();

    if (vBeat == V_FINE_VFIB || vBeat == V_COARSE_VFIB) {
        d.ii = y;
        d.iii = 1.3f * y;
        for (int k = 0; k < 6; k++)
            d.v[k] = y;
    } else if (vBeat == V_OSCILLATION) {
        // The previous tick's time: two sines 0.1 Hz apart swell and fade
        // every 10 s.
        const float ts = output.patientTime.value / 1000.0f;
        const float x = y + 22.0f * sinf(30.787609f * ts) + 8.8f * sinf(30.159292f * ts);
        d.ii = x;
        d.iii = 1.3f * x;
        for (int k = 0; k < 6; k++)
            d.v[k] = kChestShare[k] * x;
    }

    if (input.electrocautery.value)
        addToLeadII(d, (nextFloat() - 0.5f) * 100.0f);

    if (state.hisArtTime.value >= 0) {
        const float t = state.hisArtTime.value;
        switch (state.hisArtType.value) {
        case HIS_ARTIFACT_SPIKE:
            d.egm += 20.0f;
            state.hisArtTime.value = -1.0f;
            break;
        case HIS_ARTIFACT_TRIANGLE:
            if (t > 120.0f) {
                state.hisArtTime.value = -1.0f;
                break;
            }
            d.egm += t <= 48.0f ? 0.75f * t : 36.0f - 0.5f * (t - 48.0f);
            state.hisArtTime.value += dt;
            break;
        case HIS_ARTIFACT_STIMULUS:
            if (t < dt) {
                d.egm += 60.0f;
                d.ii += kStimulusSpike[0];
                d.iii += kStimulusSpike[1];
                for (int k = 0; k < 6; k++)
                    d.v[k] += kStimulusSpike[2 + k];
            } else if (t > 48.0f) {
                state.hisArtTime.value = -1.0f;
                break;
            } else {
                d.egm += -50.0f * (1.0f - (t - 12.0f) / 36.0f);
            }
            state.hisArtTime.value += dt;
            break;
        default:
            break;
        }
    }

    // Electrodes, relative to the left leg unless the shock lifts them.
    const bool shock = input.defib.value > 0 || defibRequestCount > 0;
    const float w = (d.ii + d.iii) / 3.0f;
    float ll, la, ra, c[6];
    if (shock && state.defibCount.value > 0) {
        const float maxPot = parameter.maxDefibLeadPot.value;
        const float threshold = parameter.defibCountThreshold.value;
        const float count = (float)state.defibCount.value;
        const float p = maxPot - count * maxPot / threshold;
        const float h = 0.5f * maxPot - count * 0.5f * maxPot / threshold;
        ll = p;
        la = p;
        ra = h;
        for (float& ck : c)
            ck = p;
    } else {
        ll = 0.0f;
        ra = -d.ii;
        la = -d.iii;
        for (int k = 0; k < 6; k++)
            c[k] = d.v[k] - w;
    }
    const float e = d.egm - w;

    const float wct = (ll + (ra + la)) / 3.0f;
    output.la.value = la;
    output.ra.value = ra;
    output.ll.value = ll;
    output.c.value = c[4];
    output.leadI.value = la - ra;
    output.leadII.value = ll - ra;
    output.leadIII.value = ll - la;
    output.aVR.value = ra - (ll + la) / 2.0f;
    output.aVL.value = la - (ll + ra) / 2.0f;
    output.aVF.value = ll - (ra + la) / 2.0f;
    ModelDataType<float>* chest[6] = {&output.v1, &output.v2, &output.v3, &output.v4, &output.v5, &output.v6};
    for (int k = 0; k < 6; k++)
        chest[k]->value = c[k] - wct;
    output.egm.value = e - wct;
    output.patientTime.value = (float)getIteration() * dt;

    // The measured rate holds its last value whenever the detector cannot
    // give an interval.
    float rate = output.hrpm.value;
    float interval = 0.0f;
    if (heartRateDetector.detect != nullptr && heartRateDetector.getPeakInterval != nullptr &&
        heartRateDetector.detect(&heartRateDetector, output.leadII.value) == 0 &&
        heartRateDetector.getPeakInterval(&heartRateDetector, &interval) == 0 && interval != 0.0f)
        rate = interval == -1.0f ? 0.0f : 60000.0f / interval;
    output.hrSyncPm.value = heartRateDetector.newPeak != 0;
    output.hrpm.value = vesoMaxf(parameter.hrpmMin.value, vesoMinf(parameter.hrpmMax.value, rate));

    state.lpf0.value = state.lpf1.value;
    state.lpf1.value = y;

    if (shock) {
        if (state.defibCount.value >= 0) {
            state.defibCount.value += 1;
            if ((float)state.defibCount.value > parameter.defibCountThreshold.value)
                state.defibCount.value = -1;
        }
    } else {
        state.defibCount.value = 0;
    }
}

} // namespace model
} // namespace com_zir
