// The fetal autonomic control loop and the beat timing. Each 1 ms step
// calculateOutputs turns the receptor inputs into firing rates and the
// firing into effector targets, takes one heart-period sample, closes a
// beat when the running period has elapsed and publishes the effectors;
// calculateStates moves the lagged effects toward their targets and runs
// the late and variable decelerations (ANSHeartRatePattern.cpp holds the
// pattern). While the heart stands still or the baby is born, the reflex
// states freeze and only the beat clock goes on, once a second.
#include "ANSModel.h"

#include <algorithm>
#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr int BEAT_COUNTER_WRAP = 1024;
constexpr float IDLE_BEAT_PERIOD = 1.0f; // s between counted beats while the heart stands still

// A first-order lag over one step.
void lag(ModelDataType<float>& x, float target, float tau, float dt)
{
    x.value = x.value + (target - x.value) * dt / tau;
}

// A sigmoid between low and high, centred where the exponent is 0. An
// exponent that overflowed is the sigmoid's upper limit, not inf / inf: a
// cycle of the hemodynamics that ends right after a start can report a
// mean pressure far beyond the receptors' range. So is one just short of
// overflowing, where high * e would overflow though e does not (an oxygen
// pressure some 560 mmHg above the chemoreceptors' operating point, which
// pure oxygen at the mother's lungs brings); there the sigmoid is its upper
// limit to the last bit anyway.
float sigmoid(float low, float high, float e)
{
    if (std::isinf(e) || e > 1e30f)
        return high;
    return (low + high * e) / (1.0f + e);
}

} // namespace

ANSModel::ANSModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), variabilitySd(0.0f), vagalNoise(0.0f), baroFiring(0.0f), chemoFiring(0.0f),
      vagalFiring(0.0f), sympPeriphFiring(0.0f), sympHeartFiring(0.0f), tetaTsTarget(0.0f), tetaTvTarget(0.0f),
      tetaContTarget(0.0f), tetaRlbinTarget(0.0f), tetaRubinTarget(0.0f), tetaIvcTarget(0.0f), tetaSvcTarget(0.0f),
      beatCountdown(0.0f), baselineEstimate(0.0f), lateDecelPeak(-1.0f), nextVarDecelTime(-1.0f), varDecelPeak(-1.0f)
{
}

ANSModel::~ANSModel() {}

// The contraction under way at a start or a rewind counts as seen, so it
// triggers neither a late nor a variable deceleration.
void ANSModel::syncData()
{
    BaseModel::syncData();
    baselineEstimate = output.FHR_BASELINE.value;
    lateDecelPeak = input.CPEAK_F.value;
    varDecelPeak = input.CPEAK_F.value;
}

float ANSModel::setBaseline() const
{
    float b = input.FHR_BASELINE.value;
    return std::isfinite(b) && b > 0.0f ? b : NAN;
}

bool ANSModel::heartBeats() const
{
    return !(input.BASECONT_F.value <= 0.0f) && input.delivery.fetusPresent();
}

void ANSModel::calculateOutputs()
{
    float dt = fetalTimeStep(*this);
    float h = 0.0f; // this step's heart-period sample (s)
    if (heartBeats()) {
        computeVariability();
        vagalNoise = nextGaussian() * variabilitySd;
        computeReflexes();
        updateAccelerations(dt);
        float e = earlyDeceleration(dt);
        h = state.TETATS.value + state.TETATV.value + parameter.HPOP_F.value + input.EARLYDECEL.value * e;
    }
    beatAveraging(h, dt);
    if (!input.delivery.fetusPresent())
        return;
    publishEffectors();
    instantaneousRate(h, dt);
}

void ANSModel::computeReflexes()
{
    const ParameterData& p = parameter;
    const StateData& s = state;

    float e = expf((s.MPAA_S.value - p.PAAOP_F.value) / p.KB_F.value);
    baroFiring = sigmoid(p.FBMIN_F.value, p.FBMAX_F.value, e);
    // Chemoreceptors fire less as the oxygen pressure rises.
    e = expf((input.PLHO2_F.value - p.PLHO2OP_F.value) / p.KC_F.value);
    chemoFiring = sigmoid(p.FCMAX_F.value, p.FCMIN_F.value, e);
    e = expf((baroFiring - p.FB0_F.value) / p.KV_F.value);
    vagalFiring = sigmoid(p.FV0_F.value, p.FVINF_F.value, e) + p.WCV_F.value * s.FC.value - p.TETAV_F.value;

    float span = p.FES0_F.value - p.FESINF_F.value;
    sympPeriphFiring = std::min(
        p.FESMAX_F.value,
        p.FESINF_F.value + span * expf(p.KES_F.value * (p.WCSP_F.value * s.FC.value - p.WBSP_F.value * baroFiring)));
    sympHeartFiring = std::min(
        p.FESMAX_F.value,
        p.FESINF_F.value + span * expf(p.KES_F.value * (p.WCSH_F.value * s.FC.value - p.WBSH_F.value * baroFiring)));

    // Sympathetic firing acts through the logarithm of its excess over the
    // threshold; below the threshold it has no effect.
    if (sympHeartFiring >= p.FESMIN_F.value) {
        float l = logf(sympHeartFiring - p.FESMIN_F.value + 1.0f);
        tetaTsTarget = p.GTS_F.value * l;
        tetaContTarget = p.GCONT_F.value * l;
    } else {
        tetaTsTarget = 0.0f;
        tetaContTarget = 0.0f;
    }
    tetaTvTarget = vagalNoise + p.GTV_F.value * vagalFiring;

    if (sympPeriphFiring >= p.FESMIN_F.value) {
        float l = logf(sympPeriphFiring - p.FESMIN_F.value + 1.0f);
        tetaRlbinTarget = p.GLBIN_F.value * l;
        tetaRubinTarget = p.GUBIN_F.value * l;
        tetaIvcTarget = p.GIVC_F.value * l;
        tetaSvcTarget = p.GSVC_F.value * l;
    } else {
        tetaRlbinTarget = 0.0f;
        tetaRubinTarget = 0.0f;
        tetaIvcTarget = 0.0f;
        tetaSvcTarget = 0.0f;
    }
}

// Each beat closes an interval as long as the previous beat's period; the
// new period is the mean of the samples within it. Accelerations and late
// and variable decelerations change the published rate, not this timing.
void ANSModel::beatAveraging(float h, float dt)
{
    StateData& s = state;
    OutputData& o = output;
    s.FHPSUM_S.value += h;
    s.FHPCNT_S.value += 1.0f;
    s.FHPCLK_S.value += dt;
    float expected = o.HP_F.value > 0.0f ? o.HP_F.value : IDLE_BEAT_PERIOD;
    if (s.FHPCLK_S.value >= expected) {
        if (h > 0.0f) {
            o.HP_F.value = s.FHPSUM_S.value / s.FHPCNT_S.value;
            o.HR_F.value = 60.0f / o.HP_F.value + s.ACCEL_S.value + s.LDECEL_S.value + s.VDECEL_S.value;
        } else {
            o.HP_F.value = 0.0f;
            o.HR_F.value = 0.0f;
        }
        s.FHPSUM_S.value = 0.0f;
        s.FHPCNT_S.value = 0.0f;
        s.FHPCLK_S.value = 0.0f;
        o.HRSYNC_F.value = nextWrappingCount(o.HRSYNC_F.value, BEAT_COUNTER_WRAP);
    }
}

void ANSModel::publishEffectors()
{
    const ParameterData& p = parameter;
    const StateData& s = state;
    OutputData& o = output;

    o.FHR_BASELINE.value = roundf(baselineEstimate);
    o.FHR_VARIABILITY.value = variabilitySd;
    TypicalAcceleration typical = typicalAcceleration(input.FETALSTATE.value);
    o.FHR_ACCEL_AMP.value = typical.amplitude;
    o.FHR_ACCEL_DUR.value = typical.duration;
    o.FHR_ACCEL_PER.value = typical.periodMinutes;

    o.ELVMAX_F.value = p.ELVMAXOP_F.value + s.TETACONT.value;
    o.ERVMAX_F.value = p.ERVMAXOP_F.value + s.TETACONT.value;
    o.RLBIN_F.value = p.RLBINOP_F.value + s.TETARLBIN.value;
    o.RUBIN_F.value = p.RUBINOP_F.value + s.TETARUBIN.value;
    o.VIVCU_F.value = p.VIVCUOP_F.value + s.TETAIVC.value;
    o.VSVCU_F.value = p.VSVCUOP_F.value + s.TETASVC.value;
    o.RBRIN_F.value = p.RBRINBAS_F.value / (1.0f + s.XBR.value);
    o.RMYOIN_F.value = p.RMYOINBAS_F.value / (1.0f + s.XMYO.value);
}

// The monitor's beat-to-beat rate: each sample's own rate, and a counter
// that ticks once per beat at that rate.
void ANSModel::instantaneousRate(float h, float dt)
{
    const StateData& s = state;
    OutputData& o = output;
    if (h > 0.0f)
        o.HR_INSTANT_F.value = 60.0f / h + s.ACCEL_S.value + s.LDECEL_S.value + s.VDECEL_S.value;
    else
        o.HR_INSTANT_F.value = 0.0f;
    beatCountdown -= dt;
    if (beatCountdown <= 0.0f) {
        if (h > 0.0f && o.HR_INSTANT_F.value > 0.0f) {
            beatCountdown = 60.0f / o.HR_INSTANT_F.value;
            o.HRCLK_F.value = nextWrappingCount(o.HRCLK_F.value, BEAT_COUNTER_WRAP);
        } else {
            beatCountdown = IDLE_BEAT_PERIOD;
        }
    }
}

void ANSModel::calculateStates()
{
    if (!heartBeats())
        return;
    float dt = fetalTimeStep(*this);
    const ParameterData& p = parameter;
    StateData& s = state;

    lag(s.FC, chemoFiring, p.TAUC_F.value, dt);
    lag(s.TETATS, tetaTsTarget, p.TAUTS_F.value, dt);

    // A set baseline steers the vagal share so that the period comes to
    // 60 / baseline while the sympathetic reflex still moves its share.
    float baseline = setBaseline();
    bool setMode = !std::isnan(baseline);
    if (!setMode) {
        lag(s.TETATV, tetaTvTarget, p.TAUTV_F.value, dt);
        // A period of 0 or less has no rate: the estimate keeps what it had
        // rather than taking an infinite rate that would leave it not finite
        // for good. The reflexes at their extremes (a failing circulation, a
        // compressed cord) drive the vagal share that far.
        const float period = s.TETATS.value + p.HPOP_F.value + s.TETATV.value;
        if (period > 0.0f)
            baselineEstimate =
                (1.0f - p.BASELINEK_F.value) * baselineEstimate + p.BASELINEK_F.value * 60.0f / period;
    } else {
        baselineEstimate = baseline;
        s.TETATV.value += ((60.0f / baseline - s.TETATS.value - p.HPOP_F.value - s.TETATV.value) + vagalNoise) * dt /
                          p.TAUTV_F.value;
    }

    updateLateDeceleration(setMode, dt);
    updateVariableDeceleration(setMode, dt);

    lag(s.TETACONT, tetaContTarget, p.TAUCONT_F.value, dt);
    lag(s.TETARLBIN, tetaRlbinTarget, p.TAURES_F.value, dt);
    lag(s.TETARUBIN, tetaRubinTarget, p.TAURES_F.value, dt);
    lag(s.TETAIVC, tetaIvcTarget, p.TAUVUV_F.value, dt);
    lag(s.TETASVC, tetaSvcTarget, p.TAUVUV_F.value, dt);

    // Oxygen content below its base value dilates the bed.
    s.XBR.value += (-s.XBR.value - p.GBR_F.value * (input.CBRO2_F.value - p.CBRO2BAS_F.value)) * dt / p.TAUBR_F.value;
    s.XMYO.value +=
        (-s.XMYO.value - p.GMYO_F.value * (input.CMYOO2_F.value - p.CMYOO2BAS_F.value)) * dt / p.TAUMYO_F.value;

    s.MPAA_S.value = input.MPAA_F.value;
}

} // namespace model
} // namespace com_zir
