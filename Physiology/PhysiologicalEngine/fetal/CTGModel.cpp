// The cardiotocograph's sampling, alarms and print records. Every call adds
// the instantaneous fetal rate to a running mean; a sample falls due every
// 0.25 s of model time (the very first call samples at once). The uterine
// activity, the alarms and the print records move once a second, on every
// fourth sample. Random draws per sample, in this order: the maternal
// trace's walk, the walk of an FHR probe that records the mother's pulse,
// then the draws of a signal-loss episode.
#include "CTGModel.h"

#include "CSLog.h"
#include "VESOFloatBounds.h"
#include "VESOSaturate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace com_zir {
namespace model {

namespace {

constexpr float SAMPLE_PERIOD = 0.25f; // s
constexpr int SAMPLES_PER_SECOND = 4;
constexpr int MAX_FETAL_RATE = 250;

// FHR trace sources, as CURRENTFHRSTATE_S holds them.
constexpr int SOURCE_FETAL = -1;
constexpr int SOURCE_NONE = 1;
constexpr int SOURCE_MOTHER = 2;

// Alarm windows in samples (age of the newest sample 0) and the counts
// within them that raise the alarm.
constexpr int NO_DATA_WINDOW = 720, NO_DATA_COUNT = 360; // 90 s within 180 s
constexpr int LOW_WINDOW = 240, LOW_COUNT = 120;         // 30 s within 60 s
constexpr int HIGH_COUNT = 600;                          // 150 s within 300 s

const char* onOff(int alarm, int bit) { return (alarm & bit) != 0 ? "ON" : "OFF"; }

} // namespace

CTGModel::CTGModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), ringHead(0), ringCount(0), hrSum(0.0f), hrCount(0), callCount(0),
      sampleClock(0.0f), ctgClock(-1), uaPhase(0), lastUa(0), probeCountdown(0),
      lastProbePrint(-1), printedFhrProbe(-1), printedUaProbe(-1), fhrSignalPresent(false),
      lastNibpPrint(-99999999), lastSpo2Print(-99999999)
{
    std::memset(fhrRing, 0, sizeof(fhrRing));
}

CTGModel::~CTGModel() {}

void CTGModel::calculateStates() {}

int CTGModel::getVitalPrintingIntervalFromDBIndex(int index) const
{
    static const int intervals[] = {60, 120, 180, 300, 600, 900, 1800, 3600, 5400}; // indices 1 to 9
    if (index < 1 || index > 9)
        return -1;
    return intervals[index - 1];
}

int CTGModel::processFHRAlarms(int high, int low) const
{
    int noData = 0, below = 0, above = 0;
    int noDataMark = parameter.P_CTG_NO_DATA.value;
    for (int age = 0; age < ringCount; age++) {
        int sample = fhrRing[(ringHead - 1 - age + 2 * RING_SIZE) % RING_SIZE];
        // A no-data sample is never also a low or high one, however old.
        if (sample == noDataMark) {
            if (age < NO_DATA_WINDOW)
                noData++;
        } else if (sample < low) {
            if (age < LOW_WINDOW)
                below++;
        } else if (sample > high) {
            above++;
        }
    }
    int alarm = 0;
    if (noData >= NO_DATA_COUNT)
        alarm |= ALARM_NO_DATA;
    if (below >= LOW_COUNT)
        alarm |= ALARM_LOW;
    if (above >= HIGH_COUNT)
        alarm |= ALARM_HIGH;
    return alarm;
}

void CTGModel::calculateOutputs()
{
    const InputData& in = input;
    if (in.delivery.deliveryType.value == 5)
        return;

    hrSum += in.HR_INSTANT_F.value;
    hrCount++;
    callCount++;

    float dt = fetalTimeStep(*this);
    if (sampleClock != 0.0f && (float)callCount * dt < sampleClock + SAMPLE_PERIOD)
        return;

    if (uaPhase == 0)
        lastUa = (uint8_t)std::clamp(sampleUterineActivity(), 0, 255);

    int fetalRate = 0;
    if (hrSum > 0.0f)
        fetalRate = std::min(vesoSaturate<int>(hrSum / (float)hrCount), MAX_FETAL_RATE);
    hrSum = 0.0f;
    hrCount = 0;

    int motherRate = maternalRate(state.MHRPREVIOUSMHP_S, 0.75f);

    int source = 0;
    int fetal = fetalTrace(fetalRate, source);
    state.NODATAFHRDURATION_S.value -= 1.0f;

    int mother = in.MHR_PROBE.value == 1 ? limitTrace(motherRate) : parameter.P_CTG_NO_DATA.value;

    ctgClock++;
    sampleClock += SAMPLE_PERIOD;
    uaPhase = (uaPhase + 1) % SAMPLES_PER_SECOND;

    // A missing probe fills the ring with the middle of the alarm band, so
    // that it raises no alarm.
    if (in.FHR_PROBE.value == 0)
        pushRing((int)(((long long)in.FHR_ALARM_HIGH.value + in.FHR_ALARM_LOW.value) / 2));
    else
        pushRing(fetal);

    bool secondDue = ctgClock % SAMPLES_PER_SECOND == 0;
    int alarm = output.FHR_ALARM.value;
    if (secondDue) {
        if (in.FHR_PROBE.value == 0 || !in.delivery.fetusPresent())
            alarm = 0;
        else
            alarm = processFHRAlarms(in.FHR_ALARM_HIGH.value, in.FHR_ALARM_LOW.value);
    }

    if (source != SOURCE_MOTHER) // also without a probe
        state.MHRCOINCIDENCEPREVIOUSMHP_S.value = 0.0f;

    output.CTG_FHR.value = fetal;
    output.CTG_CLK.value = ctgClock;
    output.CTG_MHR.value = mother;
    output.CTG_UA.value = lastUa;

    if (alarm != output.FHR_ALARM.value)
        traceAlarm(alarm);
    output.FHR_ALARM.value = alarm;

    if (secondDue)
        printRecord(ctgClock / SAMPLES_PER_SECOND);
}

int CTGModel::sampleUterineActivity() const
{
    const InputData& in = input;
    int noData = parameter.P_CTG_NO_DATA.value;
    if (in.UA_PROBE.value == 0 || in.delivery.postpartum.value || in.delivery.deliveryType.value >= 4)
        return limitTrace(noData);
    // Summed wide: an offset from outside must not overflow.
    long long v = in.UA_PROBE.value == 2 ? (long long)in.IUP_F.value
                                         : (long long)in.TUA_F.value + in.TOCO_OFFSET.value;
    if (v != noData && (in.UA_PROBE_SIGNAL_LOST.value || in.delivery.babyDelivered.value))
        v = 0;
    return limitTrace(v);
}

// The FHR trace value of this sample, and through source where it came
// from. A change of source shows as one sample without data.
int CTGModel::fetalTrace(int fetalRate, int& source)
{
    const InputData& in = input;
    int noData = parameter.P_CTG_NO_DATA.value;
    source = 0;
    if (in.FHR_PROBE.value == 0)
        return noData;

    int value;
    if (in.MHR_FHR_COINCIDENCE.value) {
        source = SOURCE_MOTHER;
        value = maternalRate(state.MHRCOINCIDENCEPREVIOUSMHP_S, 1.0f);
    } else if (!in.delivery.fetusPresent()) {
        source = SOURCE_NONE;
        value = noData;
    } else {
        source = SOURCE_FETAL;
        value = fetalRate;
    }

    if (!fetalSignalPresent())
        value = noData;
    value = limitTrace(value);

    if (source != state.CURRENTFHRSTATE_S.value) {
        value = noData;
        state.CURRENTFHRSTATE_S.value = source;
    }
    return value;
}

// Signal loss comes in episodes. Once a second a running episode decides
// afresh whether the signal is there; a new episode starts when the last
// one has run out, with a length and a loss ratio drawn from the loss.
bool CTGModel::fetalSignalPresent()
{
    StateData& s = state;
    float loss = vesoMaxf(input.FHR_HW_PROBE_SIGNAL_LOST.value, input.FHR_PROBE_SIGNAL_LOST.value);
    if (!(loss > 0.0f)) {
        s.NODATAFHRDURATION_S.value = 0.0f;
        return true;
    }
    if (output.CTG_CLK.value % SAMPLES_PER_SECOND == 0) {
        if (s.NODATAFHRDURATION_S.value <= 0.0f) {
            s.NODATAFHRDURATION_S.value = loss + 60.0f * nextFloat();
            s.NODATAFHRLOSSRATIO_S.value = (nextFloat() + 0.6f) * loss / 100.0f;
        }
        fhrSignalPresent = loss >= 100.0f ? false : nextFloat() > s.NODATAFHRLOSSRATIO_S.value;
    }
    return fhrSignalPresent;
}

// A random walk of the maternal heart period around 60 / HRPM, noisier at
// low rates; gives the rate of the walked period.
int CTGModel::maternalRate(ModelDataType<float>& period, float k)
{
    int hrpm = input.HRPM.value;
    if (hrpm <= 0) {
        period.value = 0.0f;
        return 0;
    }
    float h = (float)hrpm;
    float target = 60.0f / h;
    float base = period.value > 0.0f ? period.value : target;
    period.value = base + ((target - base) + k * (240.0f - h) / 480.0f * nextGaussian()) / 60.0f;
    return period.value > 0.0f ? vesoSaturate<int>(60.0f / period.value) : 0;
}

int CTGModel::limitTrace(long long value) const
{
    if (value < 0)
        return 0;
    if (value > parameter.P_CTG_MAX_DATA.value)
        return parameter.P_CTG_MAX_DATA.value;
    return (int)value;
}

// The ring holds bytes; a trace limit raised past 255 by stored model data
// is kept at 255 there rather than wrapping round to a low rate.
void CTGModel::pushRing(int sample)
{
    fhrRing[ringHead] = (uint8_t)std::clamp(sample, 0, 255);
    ringHead = (ringHead + 1) % RING_SIZE;
    ringCount = std::min(ringCount + 1, RING_SIZE);
}

void CTGModel::traceAlarm(int alarm) const
{
    VESO_TRACE(0x8) << "FHR ALARM: Low " << onOff(alarm, ALARM_LOW) << ". High " << onOff(alarm, ALARM_HIGH)
                    << ". No Data " << onOff(alarm, ALARM_NO_DATA);
}

int CTGModel::probeCode() const
{
    int code = 0;
    if (input.FHR_PROBE.value == 1)
        code += 2;
    else if (input.FHR_PROBE.value == 2)
        code += 1;
    if (input.UA_PROBE.value == 1)
        code += 8;
    else if (input.UA_PROBE.value == 2)
        code += 4;
    return code;
}

// Once a second: the vital signs are decided on whole minutes, a probe
// annotation ten seconds after a probe changes or as a ten-minute
// reminder, never two annotations within 30 s.
void CTGModel::printRecord(int seconds)
{
    const InputData& in = input;
    bool nibp = false, spo2 = false;
    if (seconds % 60 == 0) {
        if (in.VITAL_FREQUENCY_MNIBP.value > 0 &&
            (long long)seconds - lastNibpPrint >= getVitalPrintingIntervalFromDBIndex(in.VITAL_FREQUENCY_MNIBP.value)) {
            lastNibpPrint = seconds;
            nibp = in.MNIBP_PROBE.value == 1;
        }
        if (in.VITAL_FREQUENCY_MSPO2.value > 0 &&
            (long long)seconds - lastSpo2Print >= getVitalPrintingIntervalFromDBIndex(in.VITAL_FREQUENCY_MSPO2.value)) {
            lastSpo2Print = seconds;
            spo2 = in.MSPO2_PROBE.value == 1;
        }
    }

    bool wanted = false;
    if (in.FHR_PROBE.value == printedFhrProbe && in.UA_PROBE.value == printedUaProbe) {
        probeCountdown = -1;
        wanted = seconds > 10 && seconds % 600 == 10 && seconds - lastProbePrint > 120;
    } else if (probeCountdown == -1) {
        probeCountdown = 10;
    } else if (probeCountdown <= 0) {
        wanted = probeCountdown == 0;
    } else {
        probeCountdown--;
        wanted = probeCountdown == 0;
    }
    bool annotate = wanted && (lastProbePrint == -1 || seconds > lastProbePrint + 30);

    if (!nibp && !spo2 && !annotate)
        return;

    OutputData& o = output;
    o.CTG_VSSYS.value = nibp ? vesoSaturate<int>(roundf(in.SBP.value)) : -1;
    o.CTG_VSDIA.value = nibp ? vesoSaturate<int>(roundf(in.DBP.value)) : -1;
    o.CTG_VSMEAN.value = nibp ? vesoSaturate<int>(roundf(in.MAP.value)) : -1;
    o.CTG_VSSPO2.value = spo2 ? vesoSaturate<int>(roundf(in.SPO2PM.value)) : -1;
    o.CTG_VSPULSE.value = (nibp || spo2) ? in.HRPM.value : -1;
    if (annotate) {
        o.CTG_VSPROBE.value = probeCode();
        printedFhrProbe = in.FHR_PROBE.value;
        printedUaProbe = in.UA_PROBE.value;
        lastProbePrint = seconds;
        probeCountdown = -1;
    } else {
        o.CTG_VSPROBE.value = -1;
    }
    o.CTG_VSCLK.value = seconds;
}

} // namespace model
} // namespace com_zir
