// The fetal heart-rate pattern of the autonomic model: the variability
// noise, the accelerations, and the early, late and variable
// decelerations, tied to the labour model's contraction clock (labour time
// TLASP_F in s; contraction start, peak and end in minutes, taken times
// 60). Variability and early decelerations act on the heart period and so
// on the beat timing; accelerations and late and variable decelerations are
// added in beats/min to the published rates. Late and variable
// decelerations start only while the instructor sets the baseline. The
// random draws come in a fixed order per step: the variability noise, the
// three draws of a new acceleration, then the variable deceleration's.
#include "ANSModel.h"

#include <algorithm>
#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr float PI = 3.14159265358979f;

// Variability, as the standard deviation of the vagal noise (s).
constexpr float HYPOXIC_PLHO2 = 15.0f; // mmHg below which the trace flattens
constexpr float HYPOXIC_VARIABILITY = 0.25f;
constexpr float EARLY_DECEL_VARIABILITY = 1.0f;
constexpr float CORD_VARIABILITY = 0.75f;
constexpr float CORD_VARIABILITY_GAIN = 1.25f;

// Accelerations fade out between these oxygen pressures (mmHg).
constexpr float ACCEL_FULL_PLHO2 = 18.0f;
constexpr float ACCEL_NONE_PLHO2 = 17.0f;
constexpr float ACCEL_SD = 5.0f; // spread of amplitude, duration and period

// Late decelerations: deepest 45 s after the contraction peak, over at
// 180 s, eased in over 4.5 time constants of 3.6 s.
constexpr float LATE_DECEL_END = 180.0f;
constexpr float LATE_DECEL_DEEPEST = 45.0f;
constexpr float LATE_DECEL_EASE = 16.2f;
constexpr float LATE_DECEL_EASE_TAU = 3.6f;

// Variable decelerations last 50 s, their deepest point 25 s in, which for
// one started by a contraction is the contraction's peak.
constexpr float VAR_DECEL_LEAD = 25.0f;
constexpr float VAR_DECEL_END = 50.0f;
constexpr float PEAK_WINDOW = 0.1f; // s after a moment in which it is acted on

float valueOrZeroIfNegative(float v) { return v < 0.0f ? 0.0f : v; }

} // namespace

ANSModel::TypicalAcceleration ANSModel::typicalAcceleration(int fetalState)
{
    switch (fetalState) {
    case 2:
        return {25.0f, 40.0f, 1.0f};
    case 1:
        return {20.0f, 25.0f, 2.0f};
    default:
        return {9.0f, 22.0f, 10.0f};
    }
}

void ANSModel::computeVariability()
{
    const InputData& in = input;
    if (!std::isnan(in.FHR_VARIABILITY.value))
        variabilitySd = in.FHR_VARIABILITY.value;
    else if (in.PLHO2_F.value < HYPOXIC_PLHO2)
        variabilitySd = HYPOXIC_VARIABILITY;
    else if (in.EARLYDECEL.value > 0.0f && in.IUP_F.value >= parameter.EDTHR_F.value)
        variabilitySd = EARLY_DECEL_VARIABILITY;
    else if (in.UCCOMPFACTOR.value > 0.0f && in.IUP_F.value >= parameter.VDTHR_F.value)
        variabilitySd = CORD_VARIABILITY + CORD_VARIABILITY_GAIN * in.UCCOMPFACTOR.value;
    else if (in.FETALSTATE.value == 2)
        variabilitySd = 1.2f;
    else if (in.FETALSTATE.value == 1)
        variabilitySd = 0.75f;
    else
        variabilitySd = 0.35f;
}

// Accelerations come in cycles: slot 1 holds the running one; when the
// next is due while it still runs, it moves to slot 2 to finish, so at
// most two overlap.
void ANSModel::updateAccelerations(float dt)
{
    StateData& s = state;
    ModelDataType<float>* slot1[] = {&s.ACCELCLK_S, &s.ACCELAMP_S, &s.ACCELDUR_S, &s.ACCELPER_S};
    ModelDataType<float>* slot2[] = {&s.ACCELCLK2_S, &s.ACCELAMP2_S, &s.ACCELDUR2_S, &s.ACCELPER2_S};
    auto clear = [](ModelDataType<float>* const* slot) {
        for (int i = 0; i < 4; i++)
            slot[i]->value = 0.0f;
    };

    if (s.ACCELCLK2_S.value > s.ACCELDUR2_S.value)
        clear(slot2);
    float c = s.ACCELCLK_S.value;
    if (c > s.ACCELPER_S.value && c > s.ACCELDUR_S.value) {
        clear(slot1);
        drawAcceleration();
    } else if (s.ACCELPER_S.value < c && c <= s.ACCELDUR_S.value) {
        if (s.ACCELCLK2_S.value <= 0.0f) {
            for (int i = 0; i < 4; i++)
                slot2[i]->value = slot1[i]->value;
            clear(slot1);
            drawAcceleration();
        }
    } else if (c <= 0.0f) {
        drawAcceleration();
    }

    c = s.ACCELCLK_S.value;
    float a = (0.0f < c && c < s.ACCELDUR_S.value) ? s.ACCELAMP_S.value * sinf(PI * c / s.ACCELDUR_S.value) : 0.0f;
    s.ACCELCLK_S.value = c + dt;
    if (s.ACCELCLK2_S.value > 0.0f) {
        a += s.ACCELAMP2_S.value * sinf(PI * s.ACCELCLK2_S.value / s.ACCELDUR2_S.value);
        s.ACCELCLK2_S.value += dt;
    }
    if (input.PLHO2_F.value < ACCEL_FULL_PLHO2)
        a *= std::max(0.0f, input.PLHO2_F.value - ACCEL_NONE_PLHO2);
    s.ACCEL_S.value = a;
}

// Amplitude, duration and period of the next acceleration, in this order,
// each from the instructor's setting or the fetal state's typical value,
// spread by a normal draw. A hypoxic fetus outside state 2 gets none.
void ANSModel::drawAcceleration()
{
    const InputData& in = input;
    StateData& s = state;
    int fetalState = in.FETALSTATE.value;
    TypicalAcceleration typical = typicalAcceleration(fetalState);

    float amplitude = 0.0f;
    if (in.PLHO2_F.value >= ACCEL_FULL_PLHO2 || fetalState == 2) {
        if (!std::isnan(in.FHR_ACCEL_AMP.value)) {
            amplitude = in.FHR_ACCEL_AMP.value;
            if (amplitude > 0.0f)
                amplitude += ACCEL_SD * nextGaussian();
        } else {
            amplitude = typical.amplitude + ACCEL_SD * nextGaussian();
        }
    }
    s.ACCELAMP_S.value = valueOrZeroIfNegative(amplitude);

    float duration;
    if (!std::isnan(in.FHR_ACCEL_DUR.value))
        duration = in.FHR_ACCEL_DUR.value + ACCEL_SD * nextGaussian();
    else
        duration = typical.duration + ACCEL_SD * nextGaussian();
    s.ACCELDUR_S.value = valueOrZeroIfNegative(duration);

    // The period is the clock value at which the next one is due; in state
    // 2 that is about 5 s before this one ends.
    float period;
    if (!std::isnan(in.FHR_ACCEL_PER.value))
        period = 60.0f * in.FHR_ACCEL_PER.value + ACCEL_SD * nextGaussian();
    else if (fetalState == 2)
        period = s.ACCELDUR_S.value - 5.0f + 5.0f * nextGaussian();
    else if (fetalState == 1)
        period = 90.0f + 60.0f * nextGaussian() + s.ACCELDUR_S.value;
    else
        period = 600.0f + 60.0f * nextGaussian() + s.ACCELDUR_S.value;
    s.ACCELPER_S.value = valueOrZeroIfNegative(period);
}

// A half sine of the heart period that mirrors the contraction: it starts
// once the pressure reaches the threshold, lasts the contraction less that
// lag at both ends, and is deepest at the contraction's middle. Returns the
// present value (s per unit of EARLYDECEL).
float ANSModel::earlyDeceleration(float dt)
{
    const InputData& in = input;
    StateData& s = state;
    float start = 60.0f * in.CSTART_F.value;
    float end = 60.0f * in.CEND_F.value;
    float t = in.TLASP_F.value;

    if (in.EARLYDECEL.value <= 0.0f || t <= start || t >= end) {
        s.EDECEL_S.value = 0.0f;
        s.EDECELCLK_S.value = 0.0f;
        s.EDECLW_S.value = 0.0f;
        return 0.0f;
    }
    if (s.EDECELCLK_S.value <= 0.0f && in.IUP_F.value < parameter.EDTHR_F.value) {
        s.EDECEL_S.value = 0.0f;
        s.EDECLW_S.value += dt;
        return 0.0f;
    }
    float window = 60.0f * (in.CEND_F.value - in.CSTART_F.value) - 2.0f * s.EDECLW_S.value;
    if (window <= 0.0f || start + s.EDECLW_S.value + s.EDECELCLK_S.value >= end - s.EDECLW_S.value)
        return s.EDECEL_S.value;
    float e = parameter.EDAMP_F.value * sinf(PI * s.EDECELCLK_S.value / window);
    s.EDECEL_S.value = e;
    s.EDECELCLK_S.value += dt;
    return e;
}

// One late deceleration per contraction peak: it starts from the level
// present (so one triggered while the last is still below 0 does not jump),
// reaches the set depth 45 s after the peak and is gone at 180 s.
void ANSModel::updateLateDeceleration(bool setMode, float dt)
{
    const InputData& in = input;
    StateData& s = state;
    float peak = 60.0f * in.CPEAK_F.value;
    float t = in.TLASP_F.value;

    if (setMode && in.CPEAK_F.value != lateDecelPeak && peak < t && t < peak + PEAK_WINDOW) {
        s.LDCLK_S.value = 0.0f;
        s.LDAMP_S.value = in.LDAMP.value;
        s.LDINIT_S.value = -s.LDECEL_S.value;
        lateDecelPeak = in.CPEAK_F.value;
        s.LDECEL_S.value = 0.0f;
    } else {
        s.LDECEL_S.value = 0.0f;
        if (s.LDCLK_S.value > LATE_DECEL_END)
            s.LDCLK_S.value = -1.0f;
        if (s.LDCLK_S.value < 0.0f)
            return;
    }

    float c = s.LDCLK_S.value;
    float u = sqrtf(c / LATE_DECEL_END);
    float amp = s.LDAMP_S.value;
    float init = s.LDINIT_S.value;
    if (c >= LATE_DECEL_DEEPEST) {
        s.LDECEL_S.value = -(amp / 2.0f) * (1.0f - cosf(2.0f * PI * u));
    } else {
        float v = -init - ((amp - init) / 2.0f) * (1.0f - cosf(2.0f * PI * u));
        if (c < LATE_DECEL_EASE)
            s.LDECEL_S.value = -init + (init + v) * (1.0f - expf(-c / LATE_DECEL_EASE_TAU));
        else
            s.LDECEL_S.value = v;
    }
    s.LDCLK_S.value = c + dt;
}

// A variable deceleration starts 25 s before a contraction's peak with the
// set probability, or at random times, and latches its settings for its
// 50 s: a change during one affects only the next.
void ANSModel::updateVariableDeceleration(bool setMode, float dt)
{
    const InputData& in = input;
    StateData& s = state;

    if (setMode && s.VDCLK_S.value < 0.0f) {
        float t = in.TLASP_F.value;
        float lead = 60.0f * in.CPEAK_F.value - VAR_DECEL_LEAD;
        bool start = false;
        if (in.CPEAK_F.value != varDecelPeak && lead < t && t < 60.0f * in.CPEAK_F.value + PEAK_WINDOW - VAR_DECEL_LEAD) {
            varDecelPeak = in.CPEAK_F.value;
            start = nextFloat() < in.VDPROB.value;
        }
        if (!start && in.VDRAND.value > 0) {
            if (nextVarDecelTime < 0.0f) {
                if (in.VDRAND.value == 2)
                    nextVarDecelTime = t + 80.0f + 30.0f * nextGaussian();
                else
                    nextVarDecelTime = t + 240.0f + 60.0f * nextGaussian();
            }
            start = t > nextVarDecelTime;
        }
        if (start) {
            s.VDCLK_S.value = 0.0f;
            s.VDAMP_S.value = in.VDAMP.value;
            s.VDSHOULDER_S.value = in.VDSHOULDER.value;
            s.VDSHAPE_S.value = in.VDSHAPE.value;
            s.VDRAND_S.value = in.VDRAND.value;
            nextVarDecelTime = -1.0f;
        }
    }

    s.VDECEL_S.value = 0.0f;
    if (s.VDCLK_S.value > VAR_DECEL_END)
        s.VDCLK_S.value = -1.0f;
    if (s.VDCLK_S.value < 0.0f)
        return;

    // Shape 1 is a narrow, pointed fall; the others are wide and flat-
    // bottomed, shape 2 with a partial recovery in the middle. Shoulders
    // are small rises before the fall and after the recovery.
    bool narrow = s.VDSHAPE_S.value == 1;
    float t1 = narrow ? 15.0f : 10.0f;
    float t2 = narrow ? 35.0f : 40.0f;
    float k = narrow ? 2.0f : 0.25f;
    float shoulderDivisor = narrow ? 60.0f : 35.0f;
    float amp = s.VDAMP_S.value;
    float c = s.VDCLK_S.value;
    if (c < t1) {
        s.VDECEL_S.value = s.VDSHOULDER_S.value ? (c * amp / shoulderDivisor) * sinf(PI * c / t1) : 0.0f;
    } else if (c < t2) {
        s.VDECEL_S.value = -amp * powf((1.0f - cosf(2.0f * PI * (c - 10.0f) / 30.0f)) / 2.0f, k);
        if (s.VDSHAPE_S.value == 2 && 20.0f < c && c < 30.0f)
            s.VDECEL_S.value += (amp / 8.0f) * (1.0f - cosf(2.0f * PI * (c - 20.0f) / 10.0f));
    } else {
        float rest = VAR_DECEL_END - c;
        s.VDECEL_S.value = s.VDSHOULDER_S.value ? (rest * amp / shoulderDivisor) * sinf(PI * rest / t1) : 0.0f;
    }
    s.VDCLK_S.value = c + dt;
}

} // namespace model
} // namespace com_zir
