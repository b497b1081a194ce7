// The circulation's catheter lines: the arterial, pulmonary and central
// venous line show the pressure where the catheter tip lies or, while the
// instructor sets override values, a synthetic waveform shaped from them
// over the beat (or breath) period, with chest compressions added. The
// arterial part also marks pulse upstrokes, and all three collect the
// extremes of the current beat for the beat and monitor values.
//
// The waveforms are functions of the beat period times, which change once
// per tick, so a waveform value holds for the 24 steps of a tick.
#include "ucv.h"

#include "VESOFloatBounds.h"

namespace com_zir {
namespace model {

namespace {

// Codes of a catheter tip position.
enum {
    CATHETER_NONE = -1,
    CATHETER_OUTSIDE = 0,
    CATHETER_EXTRATHORACIC_VEIN = 1,
    CATHETER_INTRATHORACIC_VEIN = 2,
    CATHETER_EXTRATHORACIC_ARTERY = 3,
    CATHETER_AORTA = 4,
    CATHETER_LEFT_VENTRICLE = 5,
    CATHETER_RIGHT_VENTRICLE = 6,
    CATHETER_RIGHT_ATRIUM = 7,
    CATHETER_PULMONARY_ARTERY = 8,
};

constexpr float ABP_RISE_TIME = 0.09f;  // s to the systolic peak of the arterial override
constexpr float PAP_RISE_TIME = 0.114f; // s to the systolic peak of the pulmonary override
constexpr float PAP_NOTCH_TIME = 0.036f;

} // namespace

bool UCVModel::isPulseless() const
{
    if (input.FORCE_ASYSTOLE.value || input.PEA.value)
        return true;
    switch (input.RHYTHM.value) {
    case 24: // asystole
    case 27:
    case 28: // pulseless ventricular tachycardia
    case 29:
    case 30: // ventricular fibrillation
    case 31: // electromechanical dissociation
    case 62: return true;
    default: return false;
    }
}

void UCVModel::calculateABPOutputs()
{
    const InputData& I = input;
    const ParameterData& P = parameter;
    StateData& S = state;
    OutputData& O = output;

    float T = I.VBEATPERIOD.value / 1000.0f;
    float aortic = P_ITHA + I.PTH.value;
    float compression = I.PCC.value * I.CHEST_COMP_EFFICACY.value;
    bool pulseless = O.PULSELESS.value;

    // The override settings are taken at the start of a ventricular beat
    // period, and at every step until they have been taken once.
    if (T <= 0 || std::isnan(abpOverrideStart)) {
        if (std::isnan(I.SBP.value) || std::isnan(I.DBP.value)) {
            abpOverrideActive = false;
        } else {
            abpOverrideActive = true;
            abpOverrideSys = I.SBP.value;
            abpOverrideDia = I.DBP.value;
            abpOverrideStart = artLinePressure;
            // The beat period cut down to whole 12 ms ticks.
            abpOverridePeriod = floorf(5000.0f / I.VBEATRATE.value) * 0.012f;
            abpOverrideFallEnd = (abpOverridePeriod - ABP_RISE_TIME) * 0.25f + ABP_RISE_TIME;
            if (pulseless)
                abpOverrideStart = 0;
        }
    }

    if (mRepetitionIndex == 0)
        O.EXT_UCVCLK.value = (int)mIteration;

    float p;
    if (!abpOverrideActive) {
        p = aortic;
    } else if (pulseless) {
        p = compression;
    } else {
        float sys = abpOverrideSys, dia = abpOverrideDia, mean = (sys + dia) / 2.0f;
        float start = abpOverrideStart, fallEnd = abpOverrideFallEnd, period = abpOverridePeriod;
        if (T < ABP_RISE_TIME)
            p = start + (sys - start) * sinf((T / ABP_RISE_TIME) * PI_F / 2.0f);
        else if (T < fallEnd)
            p = sys - (sys - mean) / 2.0f +
                ((sys - mean) / 2.0f) * cosf(PI_F * (T - ABP_RISE_TIME) / (fallEnd - ABP_RISE_TIME));
        else
            // Goes on falling along the same line when the next beat is late.
            p = mean + (dia - mean) / (period - fallEnd) * (T - fallEnd);
        p += compression;
    }
    artLinePressure = p;

    int code = I.DACATH.value;
    if (code == CATHETER_NONE)
        O.ARTLINE.value = NO_VALUE;
    else if (code == CATHETER_OUTSIDE)
        O.ARTLINE.value = 0;
    else if (abpOverrideActive || code == CATHETER_AORTA)
        O.ARTLINE.value = p;
    else if (code == CATHETER_EXTRATHORACIC_ARTERY)
        O.ARTLINE.value = P_ETHA;
    else if (code == CATHETER_LEFT_VENTRICLE)
        O.ARTLINE.value = P_LV + I.PTH.value + P_CT;
    else
        O.ARTLINE.value = NO_VALUE;

    // The pulse marker stays set for PULSE_COUNT_THRESH steps.
    bool wasSet = O.ABP_SYNC.value > 0;
    bool cleared = false;
    if (wasSet) {
        abpSyncCount += 1;
        if (abpSyncCount > P.PULSE_COUNT_THRESH.value) {
            O.ABP_SYNC.value = 0;
            abpSyncCount = 0;
            cleared = true;
        }
    } else {
        abpSyncCount = 0;
    }
    if (abpOverrideActive) {
        // A synthetic pulse starts with its beat period.
        bool firstTick = T * 1000.0f < (float)getIntegrationStep();
        if ((!wasSet || cleared) && !pulseless && firstTick && I.SBP.value > P.SBPTHRESH.value)
            O.ABP_SYNC.value = 5;
    } else {
        if (aortic >= lastAorticPressure) {
            if (riseCount < RISE_HISTORY_SIZE) {
                riseHistory[(riseStart + riseCount) % RISE_HISTORY_SIZE] = aortic;
                riseCount++;
            } else {
                riseHistory[riseStart] = aortic;
                riseStart = (riseStart + 1) % RISE_HISTORY_SIZE;
            }
            float rise = aortic - riseHistory[riseStart];
            if (O.ABP_SYNC.value == 0 && aortic > P.SBPTHRESH.value && rise > P.ABPSYNC_CAPTURE_THRESH.value)
                O.ABP_SYNC.value = 5;
        }
        if (aortic < lastAorticPressure) {
            riseStart = 0;
            riseCount = 0;
        }
        lastAorticPressure = aortic;
    }

    S.SABP.value = vesoMaxf(S.SABP.value, aortic);
    S.DABP.value = vesoMinf(S.DABP.value, aortic);
    artLineBeatMax = vesoMaxf(artLineBeatMax, p);
    artLineBeatMin = vesoMinf(artLineBeatMin, p);
}

void UCVModel::calculatePAPOutputs()
{
    const InputData& I = input;
    StateData& S = state;
    OutputData& O = output;

    float T = I.VBEATPERIOD.value / 1000.0f;
    float pulmonary = P_PA + I.PTH.value;
    float compression = I.PCC.value * I.CHEST_COMP_EFFICACY.value;
    bool pulseless = O.PULSELESS.value;
    int code = I.DPACATH.value;

    if (T <= 0 || std::isnan(papOverrideStart)) {
        if (std::isnan(I.DPAP.value) || std::isnan(I.SPAP.value)) {
            papOverrideActive = false;
        } else {
            papOverrideActive = true;
            papOverrideSys = I.SPAP.value;
            papOverrideDia = I.DPAP.value;
            papOverrideStart = code == CATHETER_NONE ? 0.0f : O.PLINE.value;
            if (pulseless) {
                papOverrideSys = 0;
                papOverrideDia = 0;
            }
        }
    }

    float line;
    if (code == CATHETER_NONE) {
        line = NO_VALUE;
    } else if (papOverrideActive) {
        if (code == CATHETER_OUTSIDE) {
            line = 0;
        } else if (pulseless) {
            line = compression;
        } else {
            float sys = papOverrideSys, dia = papOverrideDia, start = papOverrideStart;
            float settled = PAP_RISE_TIME + PAP_NOTCH_TIME;
            float q;
            if (T <= PAP_RISE_TIME) {
                q = start + (sys - start) * sinf((T / PAP_RISE_TIME) * PI_F / 2.0f);
            } else if (T <= settled) {
                q = sys - 0.3f * expf(333.0f * (T - PAP_RISE_TIME - PAP_NOTCH_TIME));
            } else {
                // Reaches the diastolic value at the end of the beat period.
                float period = 60.0f / I.VBEATRATE.value;
                float b = (dia - sys + 0.3f) / (expf(-0.005f * (period - PAP_RISE_TIME - PAP_NOTCH_TIME)) - 1.0f);
                q = sys - 0.3f + b * (expf(-0.005f * (T - PAP_RISE_TIME - PAP_NOTCH_TIME)) - 1.0f);
            }
            line = q + compression;
        }
    } else {
        switch (code) {
        case CATHETER_INTRATHORACIC_VEIN: line = P_ITHV + I.PTH.value; break;
        case CATHETER_RIGHT_VENTRICLE: line = P_RV + I.PTH.value + P_CT; break;
        case CATHETER_RIGHT_ATRIUM: line = P_RA + I.PTH.value + P_CT; break;
        case CATHETER_PULMONARY_ARTERY: line = I.WEDGE.value != 0 ? P_PV + I.PTH.value : pulmonary; break;
        default: line = 0; break;
        }
    }
    O.PLINE.value = line;

    S.SPABP.value = vesoMaxf(S.SPABP.value, pulmonary);
    S.DPABP.value = vesoMinf(S.DPABP.value, pulmonary);
    if (code == CATHETER_NONE) {
        paLineBeatMax = NO_VALUE;
        paLineBeatMin = NO_VALUE;
    } else {
        paLineBeatMax = vesoMaxf(paLineBeatMax, line);
        paLineBeatMin = vesoMinf(paLineBeatMin, line);
    }
}

void UCVModel::calculateCVPOverride()
{
    const InputData& I = input;
    OutputData& O = output;

    float TA = I.ABEATPERIOD.value / 1000.0f;
    float compression = I.PCC.value * I.CHEST_COMP_EFFICACY.value;
    bool pulseless = O.PULSELESS.value;
    int code = I.DCVPCATH.value;
    bool inputsSet = !std::isnan(I.CVPDBPMIN.value) && !std::isnan(I.CVPDBPMAX.value);

    // The settings are taken in the first tick of every atrial beat period.
    if ((mIteration == 0 && mRepetitionIndex == 0) || TA < 0.012f) {
        if (!inputsSet || std::isnan(I.CVPAMP.value)) {
            cvpOverrideActive = false;
        } else {
            cvpAmplitude = I.CVPAMP.value;
            cvpPulseStart = cvpPulse;
            O.CVPAMP.value = I.CVPAMP.value;
            if (!cvpOverrideActive) {
                cvpBaselineStart = cvpBaseline = cvpBaselineHigh = I.CVPDBPMAX.value;
                cvpBaselineLow = I.CVPDBPMIN.value;
                cvpPulseStart = cvpPulse = 0;
                O.CVPDBPMAX.value = I.CVPDBPMAX.value;
                O.CVPDBPMIN.value = I.CVPDBPMIN.value;
            }
            cvpOverrideActive = true;
        }
    }

    if (!cvpOverrideActive) {
        switch (code) {
        case CATHETER_NONE: O.CVPLINE.value = NO_VALUE; break;
        case CATHETER_EXTRATHORACIC_VEIN: O.CVPLINE.value = P_ETHV; break;
        case CATHETER_INTRATHORACIC_VEIN: O.CVPLINE.value = P_ITHV + I.PTH.value; break;
        case CATHETER_RIGHT_ATRIUM: O.CVPLINE.value = P_RA + I.PTH.value + P_CT; break;
        default: O.CVPLINE.value = 0; break;
        }
        return;
    }

    // The respiratory baseline falls to its low end over inspiration and
    // comes back over expiration.
    float tb = breathTime;
    float low = cvpBaselineLow, high = cvpBaselineHigh, start = cvpBaselineStart;
    if (tb <= 0) {
        cvpBaselineStart = cvpBaseline;
        if (inputsSet) {
            cvpBaselineLow = I.CVPDBPMIN.value;
            cvpBaselineHigh = I.CVPDBPMAX.value;
            O.CVPDBPMIN.value = I.CVPDBPMIN.value;
            O.CVPDBPMAX.value = I.CVPDBPMAX.value;
        } else {
            cvpBaselineLow = cvpBaseline;
            cvpBaselineHigh = cvpBaseline;
        }
    } else if (pulseless) {
        cvpBaseline = 0;
    } else if (I.TIN.value <= 0 || I.VTN.value <= 0) {
        cvpBaseline = high;
    } else if (tb <= I.TIN.value) {
        // 0.64642155 = 1 - exp(-1.5 * 0.6931): the curve reaches the low end at TIN.
        float tauIn = (I.TIN.value / 0.6931f) / 1.5f;
        cvpBaseline = start - (1.0f - expf(-tb / tauIn)) * (start - low) / 0.64642155f;
    } else {
        float tauOut = (I.TEN.value / 0.6931f) / 11.0f;
        cvpBaseline = low + (1.0f - expf(-(tb - I.TIN.value) / tauOut)) * (high - low);
    }

    // The atrial pulse: a rise to the amplitude at 48 ms (0.98768836 =
    // sin(0.45 pi)), a fall to minus half of it at 188 ms, then a small tail.
    float amplitude = cvpAmplitude, pulseStart = cvpPulseStart;
    if (pulseless)
        cvpPulse = 0;
    else if (TA <= 0.048f)
        cvpPulse = pulseStart + ((amplitude - pulseStart) / 0.98768836f) * sinf(TA * (PI_F / 2.0f) / 0.053333335f);
    else if (TA <= 0.188f)
        cvpPulse = 1.5f * amplitude * cosf((TA - 0.048f) * (PI_F / 2.0f) / 0.14f) - 0.5f * amplitude;
    else
        cvpPulse = -0.5f * amplitude * expf(-(TA - 0.188f)) * 0.1f;

    if (code == CATHETER_NONE)
        O.CVPLINE.value = NO_VALUE;
    else if (code == CATHETER_OUTSIDE)
        O.CVPLINE.value = 0;
    else
        O.CVPLINE.value = cvpPulse + cvpBaseline + compression;
}

} // namespace model
} // namespace com_zir
