// The labour model's work: the drug-driven labour characteristics, the
// contraction cycles laid out around them, and the uterine signals.
// Every 80th call is an update (0.96 s of labour time); the other calls
// only advance the labour clock and republish. Random draws happen only in
// updates, in a fixed order that is part of the model's behaviour: up to
// six cycle draws, then the wander and noise draws of the signals, then the
// pushing draws. All arithmetic is single precision.
#include "LAModel.h"

#include "VESOFloatBounds.h"

#include <algorithm>
#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr int UPDATE_PERIOD = 80;         // calls per update
constexpr float COLLAPSE_CII = 0.2f;      // below this the mother's heart cannot sustain labour
constexpr float SHORTEN_MARGIN = 0.25f;   // minutes: the least saving, and the guard before a contraction
constexpr float QUIET_TONE = 5.0f;        // mmHg: a collapsed uterus this quiet has no signal noise
constexpr float PUSH_LIMIT = 100.0f;      // above this a push reads 75 to 100
constexpr float SIGNAL_FLOOR = 0.1f;      // smaller signals read 0
constexpr float SIGNAL_CEILING = 127.0f;

// Oxytocin raises a value toward its maximum by a Hill term; a value at or
// above the maximum is left alone, never lowered.
float oxytocinRaise(float value, float maximum, float c50, float steepness, float cOT)
{
    if (!(value < maximum))
        return value;
    float cn = powf(cOT, steepness);
    return value + (maximum - value) * cn / (cn + powf(c50, steepness));
}

// The joint inhibition of salbutamol and atosiban: the exponent moves from
// the salbutamol to the atosiban steepness with atosiban's share of the
// combined relative concentration.
float tocolyticDivisor(float cST, float cAT, float c50AT, float c50ST, float nAT, float nST)
{
    float uAT = cAT / c50AT;
    float u = cST / c50ST + uAT;
    float theta = (cST > 0.0f || cAT > 0.0f) ? uAT / u : 0.0f;
    float gamma = nST + (nAT - nST) * theta;
    return powf(u, gamma) + 1.0f;
}

float noiseFactor(int percent) { return std::max((float)percent / 100.0f, 0.0f); }

} // namespace

LAModel::LAModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), updateCountdown(0), timeBase(0.0f), iterationAtSync(0)
{
}

LAModel::~LAModel() {}

// The labour clock restarts from the restored time, counting the ticks from
// here on: a rewound patient keeps its models and their iteration counts,
// so counting from construction would make the clock jump ahead.
void LAModel::syncData()
{
    BaseModel::syncData();
    timeBase = state.TLASP_S.value;
    iterationAtSync = mIteration;
}

void LAModel::calculateStates() {}

void LAModel::calculateLabourCharacteristics()
{
    const ParameterData& p = parameter;
    float weight = input.PATIENTWEIGHT.value;
    float cOT = weight / 1000.0f * input.CPL_OT.value;
    float cST = weight * input.CE_ST.value;
    float cAT = weight * input.CE_AT.value;

    float rt = input.CONTRACTION_REST.value;
    float amp = input.CONTRACTION_AMP.value;
    float fre = input.CONTRACTION_FREQ.value;
    float dur = input.CONTRACTION_DUR.value / 60.0f;

    rt = oxytocinRaise(rt, p.RTMAX_F.value, p.RTC50_OT_F.value, p.RTSTEEP_OT_F.value, cOT);
    amp = oxytocinRaise(amp, p.AMPMAX_F.value, p.AMPC50_OT_F.value, p.AMPSTEEP_OT_F.value, cOT);
    fre = oxytocinRaise(fre, p.FREMAX_F.value, p.FREC50_OT_F.value, p.FRESTEEP_OT_F.value, cOT);
    dur = oxytocinRaise(dur, p.DURMAX_F.value, p.DURC50_OT_F.value, p.DURSTEEP_OT_F.value, cOT);

    state.RTT_S.value =
        rt / tocolyticDivisor(cST, cAT, p.RTC50_AT_F.value, p.RTC50_ST_F.value, p.RTSTEEP_AT_F.value,
                              p.RTSTEEP_ST_F.value);
    state.AMPT_S.value =
        amp / tocolyticDivisor(cST, cAT, p.AMPC50_AT_F.value, p.AMPC50_ST_F.value, p.AMPSTEEP_AT_F.value,
                               p.AMPSTEEP_ST_F.value);
    state.FRET_S.value = (fre - p.FREMIN_F.value) / tocolyticDivisor(cST, cAT, p.FREC50_AT_F.value,
                                                                     p.FREC50_ST_F.value, p.FRESTEEP_AT_F.value,
                                                                     p.FRESTEEP_ST_F.value) +
                         p.FREMIN_F.value;
    state.DURT_S.value = (dur - p.DURMIN_F.value) / tocolyticDivisor(cST, cAT, p.DURC50_AT_F.value,
                                                                     p.DURC50_ST_F.value, p.DURSTEEP_AT_F.value,
                                                                     p.DURSTEEP_ST_F.value) +
                         p.DURMIN_F.value;
}

void LAModel::calculateOutputs()
{
    float dt = fetalTimeStep(*this);
    state.TLASP_S.value = timeBase + (float)(mIteration - iterationAtSync) * dt;

    if (updateCountdown >= 1) {
        updateCountdown--;
    } else {
        updateCountdown = UPDATE_PERIOD;
        if (!input.delivery.fetusPresent()) {
            updateCountdown = UPDATE_PERIOD - 1;
        } else {
            update();
            updateCountdown--;
        }
    }
    publish();
}

void LAModel::update()
{
    StateData& s = state;
    float fT = noiseFactor(input.UA_NOISE_FACTOR_TIMING.value);
    float fH = noiseFactor(input.UA_NOISE_FACTOR_HEIGHT.value);
    float fS = noiseFactor(input.UA_NOISE_FACTOR_SIGNAL.value);
    float t = s.TLASP_S.value / 60.0f;

    bool collapse = input.CII.value < COLLAPSE_CII;
    if (collapse) {
        if (s.AMPIUPN_S.value <= 0.0f && s.AMPTUAN_S.value <= 0.0f && s.RTIUPT_S.value < QUIET_TONE &&
            s.RTTUAT_S.value < QUIET_TONE)
            fS = 0.0f;
        if (t < s.T1_S.value && s.AMPIUPN_S.value > 0.0f) {
            s.RTIUPN_S.value = 0.0f;
            s.AMPIUPN_S.value = 0.0f;
            s.RTTUAN_S.value = 0.0f;
            s.AMPTUAN_S.value = 0.0f;
        }
    }

    calculateLabourCharacteristics();

    shortenRunningCycle(t);
    if (t >= s.TAUN_S.value) {
        startCycle(fT, fH);
        if (collapse) {
            s.RTIUPN_S.value = 0.0f;
            s.AMPIUPN_S.value = 0.0f;
            s.RTTUAN_S.value = 0.0f;
            s.AMPTUAN_S.value = 0.0f;
        }
    }
    synthesiseSignals(t, fS);
}

// Faster labour shortens the running cycle, but not within a quarter minute
// before its contraction nor during it, and only when that saves more than
// a quarter minute. The contraction and the cycle end each move earlier by
// up to half the saving, never into the past and the end never before the
// contraction is over.
void LAModel::shortenRunningCycle(float t)
{
    StateData& s = state;
    if (!(t < s.TAUN_S.value))
        return;
    if (!(t < s.T1_S.value - SHORTEN_MARGIN || t >= s.T3_S.value))
        return;
    if (!(s.FRET_S.value > s.FRETN_S.value))
        return;
    float period = 10.0f / s.FREN_S.value;
    float d = (1.0f - s.FRETN_S.value / s.FRET_S.value) * period;
    if (!(d > SHORTEN_MARGIN))
        return;
    float a = t < s.T1_S.value ? std::min(d / 2.0f, s.T1_S.value - t) : 0.0f;
    float b = std::min({d / 2.0f, s.TAUN_S.value - t, s.TAUN_S.value - s.T3_S.value});
    s.FRETN_S.value = s.FRET_S.value;
    s.T1_S.value -= a;
    s.T2_S.value -= a;
    s.T3_S.value -= a;
    s.TAUN_S.value -= a + b;
    s.FREN_S.value = 10.0f / (period - a - b);
    output.CSTART_F.value = s.T1_S.value;
    output.CPEAK_F.value = s.T2_S.value;
    output.CEND_F.value = s.T3_S.value;
}

// Lays out the next cycle from the end of the last one, with the
// contraction centred in it. The draws, in this order: frequency,
// duration, IUP resting tone, IUP amplitude, TUA resting level, TUA
// amplitude; the two amplitudes draw nothing when the target is 0.
void LAModel::startCycle(float fT, float fH)
{
    const ParameterData& p = parameter;
    StateData& s = state;

    s.FREN_S.value = std::max(s.FRET_S.value + fT * nextGaussian() * p.FRESD_F.value, p.FREMIN_F.value);
    float period = 10.0f / s.FREN_S.value;

    float dur = std::max(s.DURT_S.value + fT * nextGaussian() * p.DURSD_F.value, p.DURMIN_F.value);
    s.DURN_S.value = std::min(dur, period);

    s.RTIUPN_S.value = std::max(s.RTT_S.value + fH * nextGaussian() * p.RTSD_IUP_F.value, p.RTMIN_F.value);

    float ampIup = 0.0f;
    if (s.AMPT_S.value > 0.0f)
        ampIup = s.AMPT_S.value + fH * nextGaussian() * p.AMPSD_IUP_F.value;
    s.AMPIUPN_S.value = std::max(ampIup, p.AMPMIN_F.value);

    float x = s.RTT_S.value;
    float restTua = p.RTP4_TUA_F.value * powf(x, 4.0f) + p.RTP3_TUA_F.value * powf(x, 3.0f) +
                    p.RTP2_TUA_F.value * powf(x, 2.0f) + p.RTP1_TUA_F.value * x + p.RTP0_TUA_F.value;
    s.RTTUAN_S.value =
        std::max((1.0f - fH) * s.RTT_S.value + fH * restTua + fH * nextGaussian() * p.RTSD_TUA_F.value,
                 p.RTMIN_F.value);

    float a = s.AMPT_S.value;
    float q = a < 2.0f ? a
                       : p.AMPP3_TUA_F.value * powf(a, 3.0f) + p.AMPP2_TUA_F.value * powf(a, 2.0f) +
                             p.AMPP1_TUA_F.value * a + p.AMPP0_TUA_F.value;
    float ampTua = 0.0f;
    if (a > 0.0f)
        ampTua = fH * nextGaussian() * p.AMPSD_TUA_F.value +
                 ((float)input.UA_TUA_AMPLITUDE_FACTOR.value / 100.0f) * ((1.0f - fH) * a + 0.5f * q * fH);
    s.AMPTUAN_S.value = std::max(ampTua, p.AMPMIN_F.value);

    float tau = s.TAUN_S.value;
    s.FRETN_S.value = s.FRET_S.value;
    s.T1_S.value = tau + (period - s.DURN_S.value) / 2.0f;
    s.T2_S.value = tau + period / 2.0f;
    s.T3_S.value = tau + (period + s.DURN_S.value) / 2.0f;
    s.TAUN_S.value = tau + period;
    s.RTIUPT_S.value += s.SUMNOISEIUP_S.value;
    s.RTTUAT_S.value += s.SUMNOISETUA_S.value;
    s.SUMNOISEIUP_S.value = 0.0f;
    s.SUMNOISETUA_S.value = 0.0f;
}

// Each signal is a resting level plus a Gaussian pulse centred in the cycle
// plus noise. Between contractions the baseline wanders; during one the
// pulse rises from the wandered baseline, and the wander is dropped after
// the peak. One noise draw serves both signals.
void LAModel::synthesiseSignals(float t, float fS)
{
    const ParameterData& p = parameter;
    StateData& s = state;
    float dt = fetalTimeStep(*this);

    float x = t - (s.TAUN_S.value - 5.0f / s.FREN_S.value);
    float sigmaI = s.DURN_S.value / p.DURNF_IUP_F.value;
    float sigmaT = s.DURN_S.value / p.DURNF_TUA_F.value;
    float eI = expf(-(x * x) / (2.0f * sigmaI * sigmaI));
    float eT = expf(-(x * x) / (2.0f * sigmaT * sigmaT));

    // The resting levels reach the cycle's drawn values at its end.
    float r = (s.TAUN_S.value - t) * 60.0f;
    if (r > 0.0f) {
        float k = std::min((float)UPDATE_PERIOD * dt, r);
        s.RTIUPT_S.value += (s.RTIUPN_S.value - s.RTIUPT_S.value) * k / r;
        s.RTTUAT_S.value += (s.RTTUAN_S.value - s.RTTUAT_S.value) * k / r;
    }

    float iup;
    float tua;
    if (t <= s.T1_S.value || t >= s.T3_S.value) {
        iup = s.RTIUPT_S.value + s.AMPIUPN_S.value * eI;
        tua = s.RTTUAT_S.value + s.AMPTUAN_S.value * eT;
        float w = nextGaussian() * 0.5f * fS;
        s.SUMNOISEIUP_S.value += w / p.RPNF_IUP_F.value;
        s.SUMNOISETUA_S.value += w / p.RPNF_TUA_F.value;
        float g = nextGaussian() * fS;
        iup += s.SUMNOISEIUP_S.value + g * p.RPSD_IUP_F.value;
        tua += s.SUMNOISETUA_S.value + g * p.RPSD_TUA_F.value;
    } else {
        iup = s.RTIUPT_S.value + s.SUMNOISEIUP_S.value + (s.AMPIUPN_S.value - s.SUMNOISEIUP_S.value) * eI;
        tua = s.RTTUAT_S.value + s.SUMNOISETUA_S.value + (s.AMPTUAN_S.value - s.SUMNOISETUA_S.value) * eT;
        if (t > s.T2_S.value) {
            s.SUMNOISEIUP_S.value = 0.0f;
            s.SUMNOISETUA_S.value = 0.0f;
        }
        float g = nextGaussian() * fS;
        iup += g * p.RMVT_IUP_F.value;
        tua += g * p.RMVT_TUA_F.value;
    }

    // A push that drives a signal past 100 reads between 75 and 100.
    bool push = input.CONTRACTION_PUSH.value;
    s.IUP_S.value = iup;
    if (s.IUP_S.value > PUSH_LIMIT && push)
        s.IUP_S.value = (nextFloat() + 3.0f) * 25.0f;
    if (s.IUP_S.value < SIGNAL_FLOOR)
        s.IUP_S.value = 0.0f;
    s.TUA_S.value = tua;
    if (s.TUA_S.value > PUSH_LIMIT && push)
        s.TUA_S.value = (nextFloat() + 3.0f) * 25.0f;
    if (s.TUA_S.value < SIGNAL_FLOOR)
        s.TUA_S.value = 0.0f;
    s.IUP_S.value = s.IUP_S.value > SIGNAL_CEILING ? SIGNAL_CEILING : vesoMaxf(0.0f, s.IUP_S.value);
    s.TUA_S.value = s.TUA_S.value > SIGNAL_CEILING ? SIGNAL_CEILING : vesoMaxf(0.0f, s.TUA_S.value);
}

void LAModel::publish()
{
    OutputData& o = output;
    const StateData& s = state;
    if (!input.delivery.fetusPresent()) {
        o.TLASP_F.value = -1.0f;
        o.IUP_F.value = 0.0f;
        o.TUA_F.value = 0.0f;
        o.CAMPL_F.value = 0.0f;
        o.CSTART_F.value = 0.0f;
        o.CPEAK_F.value = 0.0f;
        o.CEND_F.value = 0.0f;
        o.LA_IRT.value = 0.0f;
        o.LA_IAMP.value = 0.0f;
        o.LA_IFRE.value = 0.0f;
        o.LA_IDUR.value = 0.0f;
        return;
    }
    o.TLASP_F.value = s.TLASP_S.value;
    o.IUP_F.value = s.IUP_S.value;
    o.TUA_F.value = s.TUA_S.value;
    o.CAMPL_F.value = s.AMPIUPN_S.value;
    o.CSTART_F.value = s.T1_S.value;
    o.CPEAK_F.value = s.T2_S.value;
    o.CEND_F.value = s.T3_S.value;
    o.LA_IRT.value = s.RTT_S.value;
    o.LA_IAMP.value = s.AMPT_S.value;
    o.LA_IFRE.value = s.FRET_S.value;
    o.LA_IDUR.value = s.DURT_S.value;
}

} // namespace model
} // namespace com_zir
