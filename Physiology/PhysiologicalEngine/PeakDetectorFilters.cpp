// The filter stages of the peak detector and their coefficient tables: an
// infinite-impulse-response band-pass, a finite-impulse-response stage
// (differentiator and low-pass) and a moving-average integrator. The rings
// are indexed by the sample count modulo their length rather than shifted,
// so one sample costs a fixed number of multiply-adds.
#include "PeakDetector.h"

#include "CSLog.h"

#include <cstdlib>
#include <cstring>

namespace com_zir {
namespace model {

const float veso_peakdetection_bandpass_xcoeff[5] = {0.0919f, 0.0f, -0.1838f, 0.0f, 0.0919f};
const float veso_peakdetection_bandpass_ycoeff[5] = {0.0f, -2.33f, 2.4012f, -1.3072f, 0.3463f};
const float veso_peakdetection_differentiator_xcoeff[7] = {
    0.16155155f, -0.1577147f, -0.3154294f, 0.0f, 0.3154294f, 0.1577147f, -0.16155155f};
const float veso_peakdetection_lowpass_xcoeff[9] = {
    -0.047845595f, 0.079539545f, -0.120791875f, 0.15238775f, 0.8357603f,
    0.15238775f,   -0.120791875f, 0.079539545f, -0.047845595f};
// A pure delay of eight samples.
const float veso_rronva_peakdetection_lowpass_xcoeff[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1.0f};

// The ring slot of sample count n. The count is read unsigned and advanced
// with wrap-around, so a detector that runs for very long never reaches
// undefined overflow or a negative slot.
static int32_t ringSlot(int32_t count, int32_t length)
{
    return (int32_t)((uint32_t)count % (uint32_t)length);
}

static void advance(int32_t* count)
{
    *count = (int32_t)((uint32_t)*count + 1u);
}

static float* zeroedFloats(int n)
{
    return (float*)std::calloc((size_t)n, sizeof(float));
}

// ---- band-pass ----

int initPeakDetectorBandPassFilter(peakdetector_bandpass* f, int order)
{
    if (f == nullptr || order <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    int n = order + 1;
    f->a = zeroedFloats(n);
    f->b = zeroedFloats(n);
    f->x = zeroedFloats(n);
    f->y = zeroedFloats(n);
    if (f->a == nullptr || f->b == nullptr || f->x == nullptr || f->y == nullptr) {
        destroyPeakDetectorBandPassFilter(f);
        return -1;
    }
    f->order = order;
    f->count = 0;
    return 0;
}

int destroyPeakDetectorBandPassFilter(peakdetector_bandpass* f)
{
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::free(f->a);
    std::free(f->b);
    std::free(f->x);
    std::free(f->y);
    std::memset(f, 0, sizeof(*f));
    return 0;
}

int feedBandPassFilter(peakdetector_bandpass* f, float x, float* out)
{
    if (f == nullptr || f->order <= 0 || f->a == nullptr || f->b == nullptr || f->x == nullptr ||
        f->y == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t n = f->order + 1;
    int32_t i = ringSlot(f->count, n);
    f->x[i] = x;
    // For k = 0 the output term reads the slot's old value, the output n
    // samples back; every table here has a[0] = 0.
    float y = 0.0f;
    for (int32_t k = 0; k < n; k++) {
        int32_t j = (i - k + n) % n;
        y += f->b[k] * f->x[j] - f->a[k] * f->y[j];
    }
    f->y[i] = y;
    advance(&f->count);
    if (out != nullptr)
        *out = y;
    return 0;
}

// ---- differentiator and low-pass ----

int initPeakDetectorDifferentiator(peakdetector_differentiator* f, int order)
{
    if (f == nullptr || order <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    f->coefficients = zeroedFloats(order + 1);
    f->x = zeroedFloats(order + 1);
    if (f->coefficients == nullptr || f->x == nullptr) {
        destroyPeakDetectorDifferentiator(f);
        return -1;
    }
    f->order = order;
    f->output = 0.0f;
    f->count = 0;
    return 0;
}

int initPeakDetectorLowPassFilter(peakdetector_differentiator* f, int order)
{
    return initPeakDetectorDifferentiator(f, order);
}

int feedDifferentiator(peakdetector_differentiator* f, float x, float* out)
{
    if (f == nullptr || f->order <= 0 || f->coefficients == nullptr || f->x == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t n = f->order + 1;
    int32_t i = ringSlot(f->count, n);
    f->x[i] = x;
    float y = 0.0f;
    for (int32_t k = 0; k < n; k++)
        y += f->coefficients[k] * f->x[(i - k + n) % n];
    f->output = y;
    advance(&f->count);
    if (out != nullptr)
        *out = y;
    return 0;
}

int destroyPeakDetectorDifferentiator(peakdetector_differentiator* f)
{
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::free(f->coefficients);
    std::free(f->x);
    std::memset(f, 0, sizeof(*f));
    return 0;
}

int destroyPeakDetectorLowPassFilter(peakdetector_differentiator* f)
{
    return destroyPeakDetectorDifferentiator(f);
}

// ---- integrator ----

int initPeakDetectorIntegrator(peakdetector_integrator* f, int length)
{
    if (f == nullptr || length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    f->ring = zeroedFloats(length);
    if (f->ring == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    f->length = length;
    f->output = 0.0f;
    f->count = 0;
    return 0;
}

int destroyPeakDetectorIntegrator(peakdetector_integrator* f)
{
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::free(f->ring);
    std::memset(f, 0, sizeof(*f));
    return 0;
}

// One sample through the moving average; the first outputs average in the
// ring's initial zeros.
static int feedIntegrator(peakdetector_integrator* f, float x, float* out)
{
    if (f == nullptr || f->length <= 0 || f->ring == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    f->ring[ringSlot(f->count, f->length)] = x;
    float sum = 0.0f;
    for (int32_t k = 0; k < f->length; k++)
        sum += f->ring[k];
    f->output = sum / (float)f->length;
    advance(&f->count);
    if (out != nullptr)
        *out = f->output;
    return 0;
}

// ---- single stages of a detector ----

static bool haveDetector(peakdetector* d)
{
    if (d == nullptr)
        VESO_WARN_INVALID();
    return d != nullptr;
}

int bandpassPeakDetector(peakdetector* d, float x, float* out)
{
    return haveDetector(d) ? feedBandPassFilter(&d->bandpass, x, out) : -1;
}

int differentiatePeakDetector(peakdetector* d, float x, float* out)
{
    return haveDetector(d) ? feedDifferentiator(&d->differentiator, x, out) : -1;
}

int integratePeakDetector(peakdetector* d, float x, float* out)
{
    return haveDetector(d) ? feedIntegrator(&d->integrator, x, out) : -1;
}

int lowpassPeakDetector(peakdetector* d, float x, float* out)
{
    return haveDetector(d) ? feedDifferentiator(&d->lowpass, x, out) : -1;
}

} // namespace model
} // namespace com_zir
