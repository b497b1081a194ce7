// The peak detector's logic: the adaptive peak test that turns a signal and
// its reference into confirmed peaks and intervals, the averaging of the
// intervals over a time window, the quiet and gap tests that mark the signal
// lost, and the two configurations of a whole detector (heart rate from an
// ECG, respiratory rate from a breathing signal).
//
// Loss of signal is not a failure: it shows as -1 in the interval and the
// average, and the next confirmed interval starts a fresh history.
#include "PeakDetector.h"

#include "CSLog.h"

#include <cmath>
#include <cstring>

namespace com_zir {
namespace model {

static constexpr float kNoPeak = -500.0f;
static constexpr float kNoMinimum = 99999.0f;
static constexpr float kLost = -1.0f;

// ---- threshold (peak logic) ----

static void resetThreshold(peakdetector_threshold* t, float samplePeriod, int minRise, int maxGap)
{
    t->riseCount = -1;
    t->previousPeak = kNoPeak;
    t->currentPeak = kNoPeak;
    t->previousMinimum = kNoMinimum;
    t->currentMinimum = kNoMinimum;
    t->previousPeakIndex = -1;
    t->currentPeakIndex = -1;
    t->peakCount = 0;
    t->interval = 0.0f;
    t->ratio = 0.3f;
    t->sampleIndex = 0;
    t->minRise = minRise;
    t->maxGap = maxGap;
    t->samplePeriod = samplePeriod;
}

int initPeakDetectorThresholdFilter(peakdetector_threshold* t, float samplePeriod, int minRise, int maxGap)
{
    if (t == nullptr || !(samplePeriod > 0.0f) || minRise < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    resetThreshold(t, samplePeriod, minRise, maxGap);
    return 0;
}

int destroyPeakDetectorThresholdFilter(peakdetector_threshold* t)
{
    if (t == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    t->minRise = 0;
    t->peakCount = 0;
    t->interval = 0.0f;
    t->samplePeriod = 0.0f;
    t->sampleIndex = 0;
    t->riseCount = -1;
    t->previousPeakIndex = -1;
    t->currentPeakIndex = -1;
    t->previousPeak = kNoPeak;
    t->currentPeak = kNoPeak;
    return 0;
}

// The rise test of a rising sample against the previous cycle: the sample
// counts as rising when it has climbed a ratio of the previous cycle's
// swing, or lies above that ratio of the previous peak when the swing is
// inverted.
static void ratioTest(peakdetector_threshold* t, float s)
{
    float swing = t->previousPeak - t->previousMinimum;
    float q = swing == 0.0f ? t->ratio : (s - t->previousMinimum) / swing;
    if (q >= t->ratio || (q < 0.0f && s > t->previousPeak * t->ratio))
        t->riseCount++;
    else if (t->riseCount < t->minRise)
        t->riseCount = 0;
}

// One sample s with reference r; true when it completed a new interval.
// *out: the interval, or -1 when the rise has lasted too long.
static bool peakLogic(peakdetector* d, float s, float r, float* out)
{
    peakdetector_threshold* t = &d->threshold;
    int32_t k = t->sampleIndex;
    bool completed = false;
    if (std::floor(s - r) < 0.0f) {
        if (s < t->currentMinimum)
            t->currentMinimum = s;
        if (t->riseCount < t->minRise) {
            // too short a rise: no peak yet
        } else if (t->previousMinimum != kNoMinimum && t->currentPeak - t->previousMinimum < d->zeroThreshold) {
            t->riseCount = 0; // too small a swing
        } else {
            t->riseCount = -1;
            t->peakCount++;
            if (t->peakCount >= 2) {
                t->interval = (float)((int64_t)t->currentPeakIndex - t->previousPeakIndex) * t->samplePeriod;
                completed = true;
            }
        }
    } else {
        if (t->riseCount < 0) {
            t->previousPeak = t->currentPeak;
            t->currentPeak = kNoPeak;
            t->previousMinimum = t->currentMinimum;
            t->currentMinimum = kNoMinimum;
            t->previousPeakIndex = t->currentPeakIndex;
            t->currentPeakIndex = -1;
            t->riseCount = 0;
        }
        if (s < t->currentMinimum)
            t->currentMinimum = s;
        if (s > t->currentPeak) {
            t->currentPeak = s;
            t->currentPeakIndex = k;
            if (t->previousPeak == kNoPeak)
                t->riseCount++;
            else
                ratioTest(t, s);
        } else if (t->previousPeak == kNoPeak) {
            if (t->riseCount < t->minRise)
                t->riseCount = 0;
        } else {
            ratioTest(t, s);
        }
    }
    int32_t next = (int32_t)((uint32_t)k + 1u);
    t->sampleIndex = next;
    *out = t->riseCount > t->maxGap ? kLost : t->interval;
    if ((int64_t)next - t->previousPeakIndex > t->maxGap) {
        t->riseCount = -1;
        t->previousPeak = kNoPeak;
        t->previousMinimum = kNoMinimum;
    }
    return completed;
}

int thresholdingPeakDetector(peakdetector* d, float signal, float reference, float* out)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    float interval;
    bool completed = peakLogic(d, signal, reference, &interval);
    if (out != nullptr)
        *out = interval;
    return completed ? 1 : 0;
}

// ---- averaging ----

// The history's sum always goes with its content: emptying one clears the
// other, or a later average would start from a stale sum.
static void emptyHistory(peakdetector* d)
{
    d->history.reset(&d->history);
    d->intervalSum = 0.0f;
}

int averagePeakDetector(peakdetector* d, float interval, float* out)
{
    if (d == nullptr || !(interval >= 0.0f)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (d->window <= 0.0f) {
        if (out != nullptr)
            *out = interval;
        return 0;
    }
    varray* h = &d->history;
    if (d->averageInterval == kLost)
        emptyHistory(d);
    // Drop the oldest intervals while the new one would overflow the
    // window, unless the oldest alone is more than half of what is left.
    while (d->intervalSum + interval > d->window) {
        float* oldest = (float*)h->get(h, 0);
        if (oldest == nullptr || *oldest >= (d->intervalSum + interval) - d->window * 0.5f)
            break;
        float o = *oldest;
        int n = h->getSize(h);
        h->remove(h, 0);
        d->intervalSum -= o;
        if (n > 1 && d->averageInterval != kLost)
            d->averageInterval = ((float)n * d->averageInterval - o) / (float)(n - 1);
    }
    int n = h->getSize(h);
    if (h->add(h, -1, &interval) != 0)
        return -1;
    if (d->averageInterval == kLost)
        d->averageInterval = interval;
    else
        d->averageInterval = (interval + (float)n * d->averageInterval) / (float)(n + 1);
    d->intervalSum += interval;
    if (out != nullptr)
        *out = d->averageInterval;
    return 0;
}

int primePeakDetector(peakdetector* d, float interval)
{
    // A zero or non-finite interval would never fill the window.
    if (d == nullptr || !(interval > 0.0f) || !std::isfinite(interval) || d->window <= 0.0f) {
        VESO_WARN_INVALID();
        return -1;
    }
    varray* h = &d->history;
    emptyHistory(d);
    // At most the history's capacity: a tiny interval (a huge rate) would
    // otherwise take millions of copies to fill the window, and every later
    // average would drop them one at a time.
    while (h->getSize(h) < h->initialCapacity && interval + d->intervalSum <= d->window) {
        if (h->add(h, -1, &interval) != 0)
            return -1;
        d->intervalSum += interval;
    }
    d->averageInterval = interval;
    return 0;
}

// ---- whole detectors ----

// The end of every step: a quiet run or an over-long rise loses the signal.
static void checkLoss(peakdetector* d, float output)
{
    if (d->quietCount >= d->quietLimit || output == kLost) {
        d->threshold.interval = kLost;
        d->averageInterval = kLost;
    }
}

static void countQuiet(peakdetector* d, bool quiet)
{
    if (!quiet)
        d->quietCount = 0;
    else if (d->quietCount < INT32_MAX)
        d->quietCount++;
}

int peakDetectionInProgress(peakdetector* d, float sample)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    d->newPeak = 0;
    float v, r;
    if (bandpassPeakDetector(d, sample, &v) != 0 || differentiatePeakDetector(d, v, &v) != 0 ||
        integratePeakDetector(d, v * v, &v) != 0)
        return -1;
    float s = 1.5f * v;
    if (lowpassPeakDetector(d, s, &r) != 0)
        return -1;
    float output;
    if (peakLogic(d, s, r, &output)) {
        d->newPeak = 1;
        if (averagePeakDetector(d, output, &output) != 0)
            return -1;
    }
    countQuiet(d, !(r > d->zeroThreshold));
    checkLoss(d, output);
    return 0;
}

int respPeakDetectionInProgress(peakdetector* d, float sample)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    float r;
    if (lowpassPeakDetector(d, sample, &r) != 0)
        return -1;
    float output;
    if (peakLogic(d, sample, r, &output) && averagePeakDetector(d, output, &output) != 0)
        return -1;
    // Quiet means a cycle whose peak-to-trough swing stays within the
    // threshold; a cycle without a peak or a minimum yet leaves it as it is.
    const peakdetector_threshold* t = &d->threshold;
    if (t->currentPeak != kNoPeak && t->currentMinimum != kNoMinimum) {
        float swing = t->currentPeak - t->currentMinimum;
        countQuiet(d, !(swing > d->zeroThreshold || swing < -d->zeroThreshold));
    }
    checkLoss(d, output);
    return 0;
}

int getPeakInterval(peakdetector* d, float* out)
{
    if (d == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (d->threshold.peakCount < 2 && d->threshold.interval != kLost)
        return -1;
    *out = d->window > 0.0f ? d->averageInterval : d->threshold.interval;
    return 0;
}

int getPeakCount(peakdetector* d)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return d->threshold.peakCount;
}

int setPeakDetectorZeroThreshold(peakdetector* d, float z)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    d->zeroThreshold = z + 0.2f;
    return 0;
}

// The sizes an initialisation takes from its defaults and the settings.
struct detectorSizes {
    int historyCapacity;
    int integratorLength;
    int minRise;
    int maxGap;
};

static void applySettings(peakdetector* d, const void* settings, detectorSizes* sizes)
{
    if (settings == nullptr)
        return;
    peakdetector_settings s;
    std::memcpy(&s, settings, sizeof(s));
    d->window = (float)s.window;
    if (s.historyCapacity > 0)
        sizes->historyCapacity = s.historyCapacity;
    if (s.zeroThreshold > 0.0f)
        d->zeroThreshold = s.zeroThreshold;
    if (s.quietLimit > 0)
        d->quietLimit = s.quietLimit;
    if (s.integratorLength > 0)
        sizes->integratorLength = s.integratorLength;
    if (s.minRise > 0)
        sizes->minRise = s.minRise;
    if (s.maxGap > 0)
        sizes->maxGap = s.maxGap;
}

// The history (only with a window), the averages, the threshold and the
// operations; the stages are the caller's.
static int initCommon(peakdetector* d, const detectorSizes& sizes)
{
    if (d->window > 0.0f &&
        initVESOArray(&d->history, sizes.historyCapacity, sizes.historyCapacity / 2, sizeof(float)) != 0)
        return -1;
    d->intervalSum = 0.0f;
    d->averageInterval = 0.0f;
    if (initPeakDetectorThresholdFilter(&d->threshold, d->samplePeriod, sizes.minRise, sizes.maxGap) != 0)
        return -1;
    d->getPeakInterval = getPeakInterval;
    d->getPeakCount = getPeakCount;
    d->setZeroThreshold = setPeakDetectorZeroThreshold;
    return 0;
}

static int initFir(peakdetector_differentiator* f, const float* table, int order)
{
    if (initPeakDetectorDifferentiator(f, order) != 0)
        return -1;
    std::memcpy(f->coefficients, table, sizeof(float) * (size_t)(order + 1));
    return 0;
}

// A cleared record with the variant's defaults, then the settings.
static void startInit(peakdetector* d, float window, float zeroThreshold, const void* settings,
                      detectorSizes* sizes)
{
    std::memset(d, 0, sizeof(*d));
    d->samplePeriod = 12.0f;
    d->window = window;
    d->zeroThreshold = zeroThreshold;
    d->quietLimit = 300;
    applySettings(d, settings, sizes);
}

int initPeakDetector(peakdetector* d, void* settings)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    detectorSizes sizes = {32, 12, 8, 300};
    startInit(d, 0.0f, 0.2f, settings, &sizes);
    bool ok = initCommon(d, sizes) == 0 && initPeakDetectorBandPassFilter(&d->bandpass, 4) == 0;
    if (ok) {
        std::memcpy(d->bandpass.b, veso_peakdetection_bandpass_xcoeff, sizeof(veso_peakdetection_bandpass_xcoeff));
        std::memcpy(d->bandpass.a, veso_peakdetection_bandpass_ycoeff, sizeof(veso_peakdetection_bandpass_ycoeff));
        ok = initFir(&d->differentiator, veso_peakdetection_differentiator_xcoeff, 6) == 0 &&
             initPeakDetectorIntegrator(&d->integrator, sizes.integratorLength) == 0 &&
             initFir(&d->lowpass, veso_peakdetection_lowpass_xcoeff, 8) == 0;
    }
    if (!ok) {
        destroyPeakDetector(d);
        return -1;
    }
    d->detect = peakDetectionInProgress;
    return 0;
}

int initHeartRatePeakDetector(peakdetector* d)
{
    peakdetector_settings s = {6000, 24, 0.2f, 0, 0, 0, 0};
    return initPeakDetector(d, &s);
}

int initRespiratoryPeakDetector(peakdetector* d, int lowpassKind, void* settings)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    detectorSizes sizes = {32, 0, 16, 2600};
    startInit(d, 10000.0f, 25.0f, settings, &sizes);
    const float* table = lowpassKind == 1 ? veso_rronva_peakdetection_lowpass_xcoeff : veso_peakdetection_lowpass_xcoeff;
    if (initCommon(d, sizes) != 0 || initFir(&d->lowpass, table, 8) != 0) {
        destroyRespiratoryPeakDetector(d);
        return -1;
    }
    d->detect = respPeakDetectionInProgress;
    return 0;
}

// The history exists only with a window; the result is its deletion's.
static int deleteHistory(peakdetector* d)
{
    return d->window > 0.0f ? deleteVESOArray(&d->history) : 0;
}

int destroyPeakDetector(peakdetector* d)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int result = deleteHistory(d);
    destroyPeakDetectorBandPassFilter(&d->bandpass);
    destroyPeakDetectorDifferentiator(&d->differentiator);
    destroyPeakDetectorIntegrator(&d->integrator);
    destroyPeakDetectorLowPassFilter(&d->lowpass);
    destroyPeakDetectorThresholdFilter(&d->threshold);
    d->detect = nullptr;
    d->getPeakInterval = nullptr;
    d->getPeakCount = nullptr;
    d->setZeroThreshold = nullptr;
    return result;
}

int destroyHeartRatePeakDetector(peakdetector* d)
{
    return destroyPeakDetector(d);
}

int destroyRespiratoryPeakDetector(peakdetector* d)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int result = deleteHistory(d);
    destroyPeakDetectorLowPassFilter(&d->lowpass);
    destroyPeakDetectorThresholdFilter(&d->threshold);
    d->window = 0.0f;
    return result;
}

} // namespace model
} // namespace com_zir
