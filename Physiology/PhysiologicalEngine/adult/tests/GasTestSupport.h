// A sinusoidal breath pattern standing in for the lung mechanics in the gas
// model tests.
#pragma once

#include <cmath>
#include <numbers>

namespace pelorin_test {

// Two equal lungs whose total volume rises by the tidal volume above the
// resting volume during the first half of each period and falls back in
// the second; sampled every 12 ms.
struct SineBreathing {
    float period; // s
    float tidal;  // mL
    float rest = 2300.0f;
    int sample = 0;

    // Per-lung flow (mL/s, positive on inspiration) and volume (mL) of
    // the next sample.
    void next(float* flow, float* volume)
    {
        float w = 2.0f * std::numbers::pi_v<float> / period;
        float t = (float)sample++ * 0.012f;
        *volume = 0.5f * (rest + 0.5f * tidal * (1.0f - std::cos(w * t)));
        *flow = 0.5f * (0.5f * tidal * w * std::sin(w * t));
    }
};

} // namespace pelorin_test
