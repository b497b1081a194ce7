// The activation curves shared by the control and pharmacodynamic models.
// The clamp is written with plain comparisons so that a NaN value passes
// through unchanged, as the models rely on. The lower bound is tested first
// and inclusively, which decides the result when the bounds are crossed.
#include "pd.h"

namespace com_zir {
namespace model {

static float clamp(float lower, float upper, float value)
{
    if (value <= lower)
        return lower;
    if (value >= upper)
        return upper;
    return value;
}

int ctrlActivation(float lower, float upper, float reference, float value, float* result)
{
    if (result == nullptr)
        return -1;
    *result = clamp(lower, upper, value) - reference;
    return 0;
}

int drugActivation(float lower, float upper, float value, float* result)
{
    if (result == nullptr)
        return -1;
    *result = clamp(lower, upper, value) - lower;
    return 0;
}

int saturation(float lower, float upper, float value, float* result)
{
    if (result == nullptr)
        return -1;
    *result = clamp(lower, upper, value);
    return 0;
}

} // namespace model
} // namespace com_zir
