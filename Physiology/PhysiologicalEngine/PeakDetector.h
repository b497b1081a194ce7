// The peak detector: turns a sampled waveform into the interval between its
// peaks in milliseconds, averaged over a time window, and reports when the
// waveform has gone flat or the peaks have stopped. The ECG model derives
// the heart rate from it, the gas-exchange model the respiratory rate; its
// filter stages are also usable on their own.
//
// A detector belongs to one model and is used on the model thread only, so
// nothing here locks.
#pragma once

#include "VESOMisc.h"

#include <cstdint>

namespace com_zir {
namespace model {

// Infinite-impulse-response stage.
struct peakdetector_bandpass {
    int32_t order; // N
    float* a;      // N+1 feedback coefficients (past outputs)
    float* b;      // N+1 feed-forward coefficients (inputs)
    float* x;      // ring of the last N+1 inputs
    float* y;      // ring of the last N+1 outputs
    int32_t count;
};

// Finite-impulse-response stage: the differentiator and the low-pass.
struct peakdetector_differentiator {
    int32_t order; // N
    float* coefficients; // N+1
    float* x;            // ring of the last N+1 inputs
    float output;
    int32_t count;
};

// Moving average over length samples.
struct peakdetector_integrator {
    int32_t length;
    float* ring;
    float output;
    int32_t count;
};

// The peak logic's state. -500 marks no peak, 99999 no minimum, -1 no index.
struct peakdetector_threshold {
    int32_t minRise;   // rising samples needed before a peak may be confirmed
    int32_t maxGap;    // samples after which a rise or a silence is too long
    int32_t riseCount; // -1 while waiting for a new cycle
    float previousPeak;
    float currentPeak;
    int32_t peakCount;
    float interval; // ms; -1 when the signal is lost
    int32_t previousPeakIndex;
    int32_t currentPeakIndex;
    float previousMinimum;
    float currentMinimum;
    float ratio;
    float samplePeriod; // ms per sample
    int32_t sampleIndex;
};

struct peakdetector {
    float samplePeriod; // ms
    int32_t quietCount;
    float window; // averaging window in ms; 0 or less: no averaging
    float zeroThreshold;
    int32_t quietLimit;
    float intervalSum;
    float averageInterval; // -1 when the signal is lost
    varray history;        // float intervals; only when window > 0
    uint8_t newPeak;       // heart-rate variant: the last sample completed an interval
    peakdetector_bandpass bandpass;
    peakdetector_differentiator differentiator;
    peakdetector_integrator integrator;
    peakdetector_differentiator lowpass;
    peakdetector_threshold threshold;

    int (*detect)(peakdetector*, float sample);
    int (*getPeakInterval)(peakdetector*, float* out);
    int (*getPeakCount)(peakdetector*);
    int (*setZeroThreshold)(peakdetector*, float level);
};

// Optional settings of an initialisation: window is taken as given; every
// other field is replaced by its default when it is not positive.
struct peakdetector_settings {
    int32_t window; // ms
    int32_t historyCapacity;
    float zeroThreshold;
    int32_t quietLimit;       // samples
    int32_t integratorLength; // samples; heart-rate variant only
    int32_t minRise;          // samples
    int32_t maxGap;           // samples
};
static_assert(sizeof(peakdetector_settings) == 28, "seven 32-bit fields");

extern const float veso_peakdetection_bandpass_xcoeff[5];
extern const float veso_peakdetection_bandpass_ycoeff[5];
extern const float veso_peakdetection_differentiator_xcoeff[7];
extern const float veso_peakdetection_lowpass_xcoeff[9];
extern const float veso_rronva_peakdetection_lowpass_xcoeff[9];

// Whole detectors.
int initHeartRatePeakDetector(peakdetector* d);
int initPeakDetector(peakdetector* d, void* settings);
int initRespiratoryPeakDetector(peakdetector* d, int lowpassKind, void* settings);
int destroyHeartRatePeakDetector(peakdetector* d);
int destroyPeakDetector(peakdetector* d);
int destroyRespiratoryPeakDetector(peakdetector* d);
int primePeakDetector(peakdetector* d, float interval);

// Operations reached through the record.
int peakDetectionInProgress(peakdetector* d, float sample);
int respPeakDetectionInProgress(peakdetector* d, float sample);
int getPeakInterval(peakdetector* d, float* out);
int getPeakCount(peakdetector* d);
int setPeakDetectorZeroThreshold(peakdetector* d, float z);

// Stages.
int initPeakDetectorBandPassFilter(peakdetector_bandpass* f, int order);
int destroyPeakDetectorBandPassFilter(peakdetector_bandpass* f);
int feedBandPassFilter(peakdetector_bandpass* f, float x, float* out);
int initPeakDetectorDifferentiator(peakdetector_differentiator* f, int order);
int initPeakDetectorLowPassFilter(peakdetector_differentiator* f, int order);
int feedDifferentiator(peakdetector_differentiator* f, float x, float* out);
int destroyPeakDetectorDifferentiator(peakdetector_differentiator* f);
int destroyPeakDetectorLowPassFilter(peakdetector_differentiator* f);
int initPeakDetectorIntegrator(peakdetector_integrator* f, int length);
int destroyPeakDetectorIntegrator(peakdetector_integrator* f);
int initPeakDetectorThresholdFilter(peakdetector_threshold* t, float samplePeriod, int minRise, int maxGap);
int destroyPeakDetectorThresholdFilter(peakdetector_threshold* t);

// Single stages of a detector, each feeding one sample.
int bandpassPeakDetector(peakdetector* d, float x, float* out);
int differentiatePeakDetector(peakdetector* d, float x, float* out);
int integratePeakDetector(peakdetector* d, float x, float* out);
int lowpassPeakDetector(peakdetector* d, float x, float* out);
// 1 when the sample completed a new interval, else 0; out gets the interval,
// or -1 when a rise has lasted too long.
int thresholdingPeakDetector(peakdetector* d, float signal, float reference, float* out);
int averagePeakDetector(peakdetector* d, float interval, float* out);

} // namespace model
} // namespace com_zir
