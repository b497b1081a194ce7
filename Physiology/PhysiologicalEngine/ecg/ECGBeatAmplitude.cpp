// The waveform engine of the beat library: how an atrial and a ventricular
// object turn their knots into samples, the joining lines between QRS and T
// wave, the alignment of every time to the 12 ms tick, the fit of a
// ventricular waveform to the heart rate, and the duration cache.
//
// Everything is computed in single precision with the C library's float
// functions, one rounding per operation: the knot times and durations the
// rest of the system relies on come from that arithmetic, and a time near a
// half tick can align to the other neighbour in any other.
// Segments are drawn with two smooth steps: the half step H rises from 0 to 1
// over a segment, the bump B rises and falls back. A segment ends at a knot
// and takes that knot's exponent.
#include "ECGBeatAmplitude.h"

#include "ECGBeatTables.h"
#include "Mutex.h"
#include "VESOFloatBounds.h"
#include "VESOSaturate.h"

#include <climits>
#include <cmath>

namespace com_zir {
namespace model {

namespace {

const float kPi = 3.14159265358979f;
const float kSampleMs = 12.0f;
// Every value an object contributes is read out five times larger.
const float kOutputScale = 5.0f;
// Step of the difference formula for the slope of a joining line.
const float kSlopeStep = 0.002f;
// Duration of a kind that has no waveform.
const float kNoWaveformDuration = 12.0f;

float halfStep(float u, float p)
{
    return (sinf(kPi * powf(u, p) - kPi / 2.0f) + 1.0f) / 2.0f;
}

float bump(float u, float p)
{
    return (sinf(2.0f * kPi * powf(u, p) - kPi / 2.0f) + 1.0f) / 2.0f;
}

// The drawn segment from knot a to knot b at t.
float segment(const ECGVBeatAmplitude::Wave& a, const ECGVBeatAmplitude::Wave& b, float t)
{
    return a.amplitude + (b.amplitude - a.amplitude) * halfStep((t - a.time) / (b.time - a.time), b.exponent);
}

// Where the segment a-b, drawn, reaches the slope m, and the tangent line
// there. An arcsine ratio outside [0, 1] or NaN is clamped (vesoMinf and vesoMaxf
// take the other operand of a NaN, so NaN joins at the steepest point).
void joiningLine(const ECGVBeatAmplitude::Wave& a, const ECGVBeatAmplitude::Wave& b, float m, float& joinTime,
                 float& slope, float& intercept)
{
    float r = m / ((b.amplitude - a.amplitude) / (b.time - a.time));
    float phi = asinf(vesoMaxf(0.0f, vesoMinf(1.0f, r)));
    float u = powf((kPi - phi) / kPi, 1.0f / b.exponent);
    joinTime = a.time + u * (b.time - a.time);
    float f0 = segment(a, b, joinTime);
    float f1 = segment(a, b, joinTime + kSlopeStep);
    float f2 = segment(a, b, joinTime + 2.0f * kSlopeStep);
    slope = (3.0f * f1 - 2.0f * f0 - f2) / kSlopeStep;
    intercept = f0 - slope * joinTime;
}

// The cache key of a rate: ceil(rate). A NaN or infinite rate has no ceiling
// to speak of; all of them share INT_MIN, which finite rates reach only
// below -2^31 per minute, where no waveform is finite either, so they never
// borrow the duration of a real rate such as 0.
int durationKey(float heartRate)
{
    if (!std::isfinite(heartRate))
        return INT_MIN;
    return vesoSaturate<int>(ceilf(heartRate));
}

class DurationsLockGuard {
public:
    explicit DurationsLockGuard(utils::Mutex& m) : mMutex(m) { mMutex.lock(); }
    ~DurationsLockGuard() { mMutex.unlock(); }
    DurationsLockGuard(const DurationsLockGuard&) = delete;
    DurationsLockGuard& operator=(const DurationsLockGuard&) = delete;

private:
    utils::Mutex& mMutex;
};

} // namespace

void ECGLoadComponent(ECGVBeatAmplitude::QRSRTobject& component, const ECGComponentRow& row)
{
    for (int k = 0; k < ECGVBeatAmplitude::QRSRTobject::KNOT_COUNT; k++)
        component.waves[k].Set(row.knots[k].time, row.knots[k].exponent, row.knots[k].amplitude);
    component.uWave.Set(row.uStart, row.uEnd, row.uAmplitude);
}

void ECGSetLeadVector(ECGVBeatAmplitude& beat, const ECGLeadVectorRow& row)
{
    float* c = beat.leadVector[row.lead];
    c[0] = row.c0;
    c[1] = row.c1;
    c[2] = row.c2;
    c[3] = row.c3;
}

// ---- base class ----

std::map<CRAVBEAT, std::map<int, float>> ECGBeatAmplitude::durationsMap;
utils::Mutex ECGBeatAmplitude::durationsLock;

float ECGBeatAmplitude::AlignTime(float t)
{
    return roundf(t / kSampleMs) * kSampleMs;
}

float ECGBeatAmplitude::GetDuration(CRAVBEAT beat, float heartRate)
{
    int key = durationKey(heartRate);
    DurationsLockGuard guard(durationsLock);
    std::map<int, float>& byRate = durationsMap[beat];
    auto found = byRate.find(key);
    if (found != byRate.end())
        return found->second;
    // Built with the rate itself, not the key: the first rate asked within a
    // key fixes the value for the whole key.
    ECGBeatAmplitude* object = CreateBeatAmplitudeObject(beat, heartRate);
    float duration = object ? object->GetDuration() : kNoWaveformDuration;
    delete object;
    byRate.emplace(key, duration);
    return duration;
}

float ECGBeatAmplitude::DurationMemo::get(CRAVBEAT kind, float heartRate)
{
    const int k = durationKey(heartRate);
    if (!valid || kind != beat || k != key) {
        duration = GetDuration(kind, heartRate);
        beat = kind;
        key = k;
        valid = true;
    }
    return duration;
}

// ---- atrial objects ----

void ECGABeatAmplitude::PWave::Set(float startTime, float endTime, float shape, float vx, float vy, float vz)
{
    start = startTime;
    end = endTime;
    exponent = shape;
    x = vx;
    y = vy;
    z = vz;
}

ECGABeatAmplitude::ECGABeatAmplitude(CRAVBEAT beat) : ECGBeatAmplitude(beat)
{
    for (int lead = 0; lead < LEAD_COUNT; lead++)
        for (int i = 0; i < 3; i++)
            leadVector[lead][i] = ECG_ATRIAL_LEAD_VECTORS[lead][i];
}

float ECGABeatAmplitude::leadValue(float t, int lead) const
{
    const float* lv = leadVector[lead];
    float v = 0;
    for (const PWave* w : {&pWave1, &pWave0}) {
        if (w->start < t && t < w->end) {
            float u = (t - w->start) / (w->end - w->start);
            v += bump(u, w->exponent) * (lv[0] * w->x + lv[1] * w->y + lv[2] * w->z);
        }
    }
    return kOutputScale * v;
}

void ECGABeatAmplitude::readNext(float* samples)
{
    for (int lead = 0; lead < LEAD_COUNT; lead++)
        samples[lead] += leadValue(time, lead);
    time += kSampleMs;
}

float ECGABeatAmplitude::read(float t, ECGLeadType lead) const
{
    return leadValue(t, lead);
}

float ECGABeatAmplitude::GetDuration() const
{
    return duration;
}

void ECGABeatAmplitude::drawEGMWave(bool draw)
{
    SetAmplitudeVector(LEAD_EGM, draw ? 1.0f : 0.0f, 0.0f, 0.0f);
}

void ECGABeatAmplitude::SetAmplitudeVector(ECGLeadType lead, float x, float y, float z)
{
    leadVector[lead][0] = x;
    leadVector[lead][1] = y;
    leadVector[lead][2] = z;
}

// ---- ventricular components ----

void ECGVBeatAmplitude::Wave::Set(float t, float shape, float amp)
{
    time = t;
    exponent = shape;
    amplitude = amp;
}

void ECGVBeatAmplitude::UWave::Set(float startTime, float endTime, float amp)
{
    start = startTime;
    end = endTime;
    amplitude = amp;
}

float ECGVBeatAmplitude::QRSRTobject::read(float t) const
{
    if (t <= 0)
        return 0;
    const Wave* w = waves;
    float v = 0;

    // QRS: a segment is chosen by the first knot at or after t, so a segment
    // between knots of equal time is never drawn.
    if (t <= st.joinTime1) {
        if (t <= w[0].time) {
            v = w[0].amplitude * halfStep(t / w[0].time, w[0].exponent);
        } else {
            for (int k = 1; k <= 4; k++) {
                if (t <= w[k].time) {
                    v = segment(w[k - 1], w[k], t);
                    break;
                }
            }
        }
    }

    // ST: the first joining line fades into the second.
    if (st.joinTime1 < t && t <= st.joinTime2) {
        float blend = (sinf(kPi * (t - st.joinTime1) / (st.joinTime2 - st.joinTime1) - kPi / 2.0f) + 1.0f) / 2.0f;
        v += (st.intercept1 + st.slope1 * t) * (1.0f - blend) + (st.intercept2 + st.slope2 * t) * blend;
    }

    // T wave: rise from knot 5 to 6, then knot 6 to 7, then back to zero at 8.
    if (t > st.joinTime2) {
        if (w[5].time < t && t < w[6].time)
            v += segment(w[5], w[6], t);
        if (w[6].time <= t && t <= w[7].time)
            v += segment(w[6], w[7], t);
        else if (w[7].time <= t && t <= w[8].time)
            v += w[7].amplitude - w[7].amplitude * halfStep((t - w[7].time) / (w[8].time - w[7].time), w[8].exponent);
    }

    if (uWave.start < t && t < uWave.end)
        v += uWave.amplitude * bump((t - uWave.start) / (uWave.end - uWave.start), 1.0f);

    return kOutputScale * v;
}

void ECGVBeatAmplitude::QRSRTobject::validateWavesTimes()
{
    // Knot 5 is not tied to knot 4: the rate adjustment may leave the T wave
    // starting before the J point.
    for (int k = 1; k <= 4; k++)
        waves[k].time = vesoMaxf(waves[k].time, waves[k - 1].time);
    for (int k = 6; k <= 8; k++)
        waves[k].time = vesoMaxf(waves[k].time, waves[k - 1].time);
    uWave.end = vesoMaxf(uWave.end, uWave.start);
}

void ECGVBeatAmplitude::QRSRTobject::alignWavesTimes()
{
    // The slopes and intercepts stay those computed before the times move.
    for (Wave& w : waves)
        w.time = AlignTime(w.time);
    uWave.start = AlignTime(uWave.start);
    uWave.end = AlignTime(uWave.end);
    st.joinTime1 = AlignTime(st.joinTime1);
    st.joinTime2 = AlignTime(st.joinTime2);
}

void ECGVBeatAmplitude::QRSRTobject::calculateSTSegment()
{
    validateWavesTimes();
    // The last QRS segment of non-zero length that ends at the J point.
    if (waves[2].time == waves[4].time)
        calculateSTSegment(waves[1], waves[2]);
    else if (waves[3].time == waves[4].time)
        calculateSTSegment(waves[2], waves[3]);
    else
        calculateSTSegment(waves[3], waves[4]);
    alignWavesTimes();
}

void ECGVBeatAmplitude::QRSRTobject::calculateSTSegment(const Wave& a, const Wave& b)
{
    // Both joining points are where the drawn segments have the slope of
    // the straight line from the J point to the start of the T wave.
    float m = (waves[5].amplitude - waves[4].amplitude) / (waves[5].time - waves[4].time);
    joiningLine(a, b, m, st.joinTime1, st.slope1, st.intercept1);
    joiningLine(waves[5], waves[6], m, st.joinTime2, st.slope2, st.intercept2);
}

// ---- ventricular objects ----

ECGVBeatAmplitude::ECGVBeatAmplitude(CRAVBEAT beat) : ECGBeatAmplitude(beat)
{
    for (auto& lead : leadVector)
        for (float& c : lead)
            c = 0;
    for (const ECGLeadVectorRow& row : ECG_LIMB_LEAD_VECTORS)
        ECGSetLeadVector(*this, row);
    ECGLoadComponent(component[EGM_COMPONENT], ECG_EGM_PRESET);
}

void ECGVBeatAmplitude::readNext(float* samples)
{
    float r[COMPONENT_COUNT];
    for (int i = 0; i < COMPONENT_COUNT; i++)
        r[i] = component[i].read(time);
    for (int lead = 0; lead < LEAD_EGM; lead++) {
        const float* c = leadVector[lead];
        samples[lead] += c[0] * r[0] + c[1] * r[1] + c[2] * r[2] + c[3] * r[3];
    }
    samples[LEAD_EGM] += component[EGM_COMPONENT].read(time);
    time += kSampleMs;
}

float ECGVBeatAmplitude::GetDuration() const
{
    float longest = component[0].waves[8].time;
    for (int i = 1; i <= EGM_COMPONENT; i++)
        if (component[i].waves[8].time > longest)
            longest = component[i].waves[8].time;
    return longest;
}

void ECGVBeatAmplitude::drawEGMWave(bool)
{
}

void ECGVBeatAmplitude::SetAmplitudeVector(ECGLeadType lead, float a, float b, float c, float d)
{
    leadVector[lead][0] = a;
    leadVector[lead][1] = c;
    leadVector[lead][2] = d;
    leadVector[lead][3] = b;
}

bool ECGVBeatAmplitude::isAtPeak() const
{
    // The severe hyperkalaemia beat has no R wave: knot 1 coincides with
    // knot 0, so its peak is the knot-2 trough.
    int knot = beatType == V_HYPERKALEMIA_SEVERE ? 2 : 1;
    return time == component[0].waves[knot].time;
}

float ECGVBeatAmplitude::calculateQTAdjusment(float heartRate) const
{
    if (heartRate < 0)
        return 1.0f;
    // The rate correction is 1 at 70 per minute (10.488089 = sqrt(110)); the
    // period term keeps the T wave ending 48 ms before the next beat.
    float rateTerm = 10.488089f / powf(heartRate + 40.0f, 0.5f);
    float periodTerm = ((60000.0f / heartRate - 48.0f) / 12.0f * 12.0f) / GetDuration();
    return periodTerm < rateTerm ? periodTerm : rateTerm;
}

void ECGVBeatAmplitude::applyHRAdjustment(float heartRate)
{
    const float r = heartRate;

    float qrsFactor = 4.096546f / powf(r + 40.0f, 0.3f);
    for (QRSRTobject& c : component)
        for (int k = 1; k <= 4; k++)
            c.waves[k].time *= qrsFactor;

    float qtFactor = calculateQTAdjusment(r);
    for (QRSRTobject& c : component) {
        for (int k = 5; k <= 8; k++)
            c.waves[k].time *= qtFactor;
        c.uWave.start *= qtFactor;
        c.uWave.end *= qtFactor;
    }

    float r2 = r * r;
    float a0 = r2 / 30000.0f + 0.83666664f;
    float a1 = (r - 70.0f) / 1000.0f + 1.0f;
    float a2 = r2 / 20000.0f + 0.755f;
    float d = 0.2f - r2 / 24500.0f;
    for (int i = 0; i <= EGM_COMPONENT; i++) {
        Wave* w = component[i].waves;
        if (i == 3) {
            // Component 3 begins with a zero knot: its Q, R and S are one
            // knot later, and its ST level is not shifted.
            w[1].amplitude *= a0;
            w[2].amplitude *= a1;
            w[3].amplitude *= a2;
        } else {
            w[0].amplitude *= a0;
            w[1].amplitude *= a1;
            w[2].amplitude *= a2;
            w[3].amplitude += d;
            w[4].amplitude += d;
            w[5].amplitude += d;
        }
    }

    float uFactor;
    if (r <= 10.0f)
        uFactor = 10.0f;
    else if (r >= 100.0f)
        uFactor = 0.0f;
    else
        uFactor = powf(100.0f - r, 1.5f) / 250.0f;
    for (QRSRTobject& c : component)
        c.uWave.amplitude *= uFactor;

    for (QRSRTobject& c : component)
        c.calculateSTSegment();
}

} // namespace model
} // namespace com_zir
