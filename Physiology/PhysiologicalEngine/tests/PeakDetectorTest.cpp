// The peak detector: its filter stages, the peak logic on hand-made samples,
// the averaging window, loss of signal on flat input, and both whole
// detectors on synthetic ECG and breathing waveforms.
#include "PeakDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace com_zir::model;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A QRS-like half-sine of `width` samples every `period` samples.
float spike(int n, int period, float amplitude = 10.0f, int width = 5)
{
    int p = n % period;
    return p < width ? amplitude * std::sin((float)M_PI * (float)(p + 1) / (float)(width + 1)) : 0.0f;
}

float interval(peakdetector* d)
{
    float v = -2.0f;
    return d->getPeakInterval(d, &v) == 0 ? v : -2.0f; // -2: nothing written
}

TEST(PeakDetectorStages, ImpulseResponses)
{
    peakdetector d;
    ASSERT_EQ(initHeartRatePeakDetector(&d), 0);
    float y0, y1;
    EXPECT_EQ(bandpassPeakDetector(&d, 1.0f, &y0), 0);
    EXPECT_EQ(bandpassPeakDetector(&d, 0.0f, &y1), 0);
    EXPECT_FLOAT_EQ(y0, 0.0919f);
    EXPECT_FLOAT_EQ(y1, 2.33f * 0.0919f); // the feedback of the first output

    for (int k = 0; k <= 6; k++) {
        float out;
        ASSERT_EQ(differentiatePeakDetector(&d, k == 0 ? 1.0f : 0.0f, &out), 0);
        EXPECT_FLOAT_EQ(out, veso_peakdetection_differentiator_xcoeff[k]);
    }
    float out;
    ASSERT_EQ(integratePeakDetector(&d, 12.0f, &out), 0);
    EXPECT_FLOAT_EQ(out, 1.0f); // the initial zeros count in
    destroyHeartRatePeakDetector(&d);

    peakdetector_integrator integrator{};
    ASSERT_EQ(initPeakDetectorIntegrator(&integrator, 2), 0);
    peakdetector_differentiator lowpass{};
    ASSERT_EQ(initPeakDetectorLowPassFilter(&lowpass, 8), 0);
    std::copy(veso_rronva_peakdetection_lowpass_xcoeff, veso_rronva_peakdetection_lowpass_xcoeff + 9,
              lowpass.coefficients);
    for (int n = 0; n < 30; n++) {
        float delayed;
        feedDifferentiator(&lowpass, (float)n, &delayed);
        EXPECT_EQ(delayed, n < 8 ? 0.0f : (float)(n - 8)); // a delay of eight samples
    }
    EXPECT_EQ(lowpass.count, 30);
    destroyPeakDetectorLowPassFilter(&lowpass);
    destroyPeakDetectorIntegrator(&integrator);
    EXPECT_EQ(lowpass.coefficients, nullptr);

    peakdetector_bandpass bandpass{};
    CaptureStderr();
    EXPECT_EQ(initPeakDetectorBandPassFilter(&bandpass, 0), -1);
    EXPECT_EQ(initPeakDetectorIntegrator(&integrator, 0), -1);
    EXPECT_EQ(feedBandPassFilter(&bandpass, 1.0f, nullptr), -1);
    peakdetector_threshold t{};
    EXPECT_EQ(initPeakDetectorThresholdFilter(&t, 12.0f, 0, 300), -1);
    EXPECT_EQ(initPeakDetectorThresholdFilter(&t, 0.0f, 8, 300), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

TEST(PeakDetectorLogic, FirstPeakHasNoIntervalSecondGivesTheIndexDifference)
{
    peakdetector d;
    ASSERT_EQ(initPeakDetector(&d, nullptr), 0); // minRise 8, no window
    // Each cycle: ten rising samples 1..10 (reference 0), then one falling
    // sample; the peaks are at samples 9 and 20.
    int completed = 0;
    float out = 0;
    for (int cycle = 0; cycle < 2; cycle++) {
        for (int i = 1; i <= 10; i++)
            EXPECT_EQ(thresholdingPeakDetector(&d, (float)i, 0.0f, &out), 0);
        completed = thresholdingPeakDetector(&d, 0.0f, 5.0f, &out);
        EXPECT_EQ(getPeakCount(&d), cycle + 1);
        if (cycle == 0) {
            EXPECT_EQ(completed, 0);
            EXPECT_EQ(interval(&d), -2.0f); // one peak: nothing to report yet
        }
    }
    EXPECT_EQ(completed, 1);
    EXPECT_FLOAT_EQ(out, (20 - 9) * 12.0f);
    EXPECT_FLOAT_EQ(interval(&d), 132.0f);

    // A third cycle whose swing stays within the zero threshold of the
    // previous minimum is not a peak.
    d.zeroThreshold = 50.0f;
    for (int i = 1; i <= 10; i++)
        thresholdingPeakDetector(&d, (float)i, 0.0f, &out);
    EXPECT_EQ(thresholdingPeakDetector(&d, 0.0f, 5.0f, &out), 0);
    EXPECT_EQ(getPeakCount(&d), 2);
    EXPECT_EQ(d.threshold.riseCount, 0);
    destroyPeakDetector(&d);
    EXPECT_EQ(d.threshold.peakCount, 0);
    EXPECT_EQ(d.threshold.currentPeak, -500.0f);
    EXPECT_EQ(d.detect, nullptr);
}

TEST(PeakDetectorAveraging, WindowKeepsWhatFitsAndDropsTheOldest)
{
    peakdetector d;
    ASSERT_EQ(initHeartRatePeakDetector(&d), 0); // 6000 ms window
    float out = 0;
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(averagePeakDetector(&d, 1000.0f, &out), 0);
    EXPECT_EQ(d.history.count, 6);
    EXPECT_FLOAT_EQ(out, 1000.0f);
    ASSERT_EQ(averagePeakDetector(&d, 500.0f, &out), 0);
    EXPECT_EQ(d.history.count, 6);
    EXPECT_FLOAT_EQ(out, (5 * 1000.0f + 500.0f) / 6);

    // After a loss the next interval starts a fresh history, sum included.
    d.averageInterval = -1.0f;
    for (int i = 0; i < 7; i++)
        ASSERT_EQ(averagePeakDetector(&d, 800.0f, &out), 0);
    EXPECT_EQ(d.history.count, 7);
    EXPECT_FLOAT_EQ(d.intervalSum, 5600.0f);
    EXPECT_FLOAT_EQ(out, 800.0f);

    CaptureStderr();
    EXPECT_EQ(averagePeakDetector(&d, -1.0f, &out), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);

    ASSERT_EQ(primePeakDetector(&d, 1000.0f), 0);
    EXPECT_EQ(d.history.count, 6);
    EXPECT_FLOAT_EQ(d.averageInterval, 1000.0f);
    EXPECT_FLOAT_EQ(d.intervalSum, 6000.0f);
    // A tiny interval fills the history, never more.
    ASSERT_EQ(primePeakDetector(&d, 0.00002f), 0);
    EXPECT_EQ(d.history.count, 24);
    EXPECT_EQ(d.history.capacity, 24);
    EXPECT_FLOAT_EQ(d.averageInterval, 0.00002f);
    ASSERT_EQ(averagePeakDetector(&d, 1000.0f, &out), 0);
    EXPECT_EQ(d.history.count, 25);
    CaptureStderr();
    EXPECT_EQ(primePeakDetector(&d, 0.0f), -1); // would never fill the window
    EXPECT_EQ(primePeakDetector(&d, -5.0f), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);

    EXPECT_EQ(setPeakDetectorZeroThreshold(&d, 0.0f), 0);
    EXPECT_FLOAT_EQ(d.zeroThreshold, 0.2f);
    destroyHeartRatePeakDetector(&d);

    ASSERT_EQ(initPeakDetector(&d, nullptr), 0);
    ASSERT_EQ(averagePeakDetector(&d, 700.0f, &out), 0); // no window: passed through
    EXPECT_EQ(out, 700.0f);
    CaptureStderr();
    EXPECT_EQ(primePeakDetector(&d, 1000.0f), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    destroyPeakDetector(&d);
}

TEST(HeartRatePeakDetector, FlatInputIsNoSignalAfterThreeHundredSamples)
{
    peakdetector d;
    ASSERT_EQ(initHeartRatePeakDetector(&d), 0);
    for (int n = 0; n < 299; n++)
        ASSERT_EQ(d.detect(&d, 0.0f), 0);
    EXPECT_EQ(interval(&d), -2.0f); // no peaks yet and not lost: nothing written
    ASSERT_EQ(d.detect(&d, 0.0f), 0);
    EXPECT_EQ(d.quietCount, 300);
    EXPECT_EQ(interval(&d), -1.0f); // 3.6 s of flat signal: no signal
    EXPECT_EQ(d.averageInterval, -1.0f);
    destroyHeartRatePeakDetector(&d);
}

TEST(HeartRatePeakDetector, AveragesBeatIntervalsAndLosesThemWhenTheyStop)
{
    peakdetector d;
    ASSERT_EQ(initHeartRatePeakDetector(&d), 0);
    int beats = 0;
    for (int n = 0; n < 2000; n++) {
        ASSERT_EQ(d.detect(&d, spike(n, 83)), 0);
        beats += d.newPeak;
    }
    EXPECT_GE(beats, 20);
    EXPECT_FLOAT_EQ(interval(&d), 83 * 12.0f); // 996 ms, about 60 per minute
    EXPECT_EQ(d.history.count, 6);              // 6 x 996 fits 6000 ms

    // A faster rhythm: once the window holds only the new intervals, the
    // mean is the new interval.
    for (int n = 0; n < 2000; n++)
        d.detect(&d, spike(n, 50));
    EXPECT_FLOAT_EQ(interval(&d), 50 * 12.0f);
    EXPECT_EQ(d.history.count, 10);

    for (int n = 0; n < 400 && interval(&d) != -1.0f; n++)
        d.detect(&d, 0.0f);
    EXPECT_EQ(interval(&d), -1.0f);

    // Beats again: a fresh history.
    for (int n = 0; n < 1000; n++)
        d.detect(&d, spike(n, 83));
    EXPECT_FLOAT_EQ(interval(&d), 996.0f);
    destroyHeartRatePeakDetector(&d);
}

TEST(RespiratoryPeakDetector, BreathIntervalsAndLossOnShallowBreathing)
{
    peakdetector d;
    ASSERT_EQ(initRespiratoryPeakDetector(&d, 1, nullptr), 0);
    EXPECT_EQ(d.window, 10000.0f);
    EXPECT_EQ(d.zeroThreshold, 25.0f);
    EXPECT_EQ(d.threshold.minRise, 16);
    EXPECT_EQ(d.threshold.maxGap, 2600);
    for (int n = 0; n < 3000; n++)
        ASSERT_EQ(d.detect(&d, 100.0f * std::sin(2.0f * (float)M_PI * (float)n / 250.0f)), 0);
    EXPECT_FLOAT_EQ(interval(&d), 3000.0f); // 20 breaths per minute
    EXPECT_EQ(d.history.count, 3);
    destroyRespiratoryPeakDetector(&d);
    EXPECT_EQ(d.window, 0.0f);

    // A swing within +-25 for 300 samples marks the signal lost.
    ASSERT_EQ(initRespiratoryPeakDetector(&d, 1, nullptr), 0);
    int lostAt = -1;
    for (int n = 0; n < 600 && lostAt < 0; n++) {
        d.detect(&d, 10.0f * std::sin(2.0f * (float)M_PI * (float)n / 250.0f));
        if (d.averageInterval == -1.0f)
            lostAt = n;
    }
    EXPECT_EQ(lostAt, 299);
    EXPECT_EQ(interval(&d), -1.0f);
    destroyRespiratoryPeakDetector(&d);

    peakdetector_settings noWindow = {0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(initRespiratoryPeakDetector(&d, 0, &noWindow), 0);
    EXPECT_EQ(d.window, 0.0f);
    EXPECT_EQ(d.history.data, nullptr);
    EXPECT_EQ(d.lowpass.coefficients[4], veso_peakdetection_lowpass_xcoeff[4]);
    destroyRespiratoryPeakDetector(&d);
}

} // namespace
