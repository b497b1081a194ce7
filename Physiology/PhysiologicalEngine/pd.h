// The piecewise-linear curves with which the control and pharmacodynamic
// models turn a measured value or a drug level into an effect. They keep no
// state and are safe on any thread. Each writes its result through the last
// argument and returns 0, or -1 (nothing written) for a null result.
#pragma once

namespace com_zir {
namespace model {

// The value clamped to [lower, upper], minus the reference.
int ctrlActivation(float lower, float upper, float reference, float value, float* result);
// The value clamped to [lower, upper], minus lower.
int drugActivation(float lower, float upper, float value, float* result);
// The value clamped to [lower, upper]; NaN passes through.
int saturation(float lower, float upper, float value, float* result);

} // namespace model
} // namespace com_zir
