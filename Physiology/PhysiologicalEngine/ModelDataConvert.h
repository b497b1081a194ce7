// The number conversions shared by the model variables and the data
// accessors. A real number becomes an integer by truncation toward zero
// with the target processor's saturating conversion (NaN gives 0, a value
// out of range the nearest bound, negative values give 0 for unsigned); a
// plain cast would be undefined here. The two truncations below are the
// only place that does it.
#pragma once

#include <cmath>
#include <cstdint>

namespace com_zir {
namespace model {

inline int32_t modelTruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= (double)INT32_MIN)
        return INT32_MIN;
    if (v >= (double)INT32_MAX)
        return INT32_MAX;
    return (int32_t)v;
}

inline uint32_t modelTruncToUInt(double v)
{
    if (std::isnan(v) || v <= 0.0)
        return 0;
    if (v >= (double)UINT32_MAX)
        return UINT32_MAX;
    return (uint32_t)v;
}

// The truth of a real number is taken after truncation, so 0.9 is false.
inline bool modelTruncToBool(double v) { return modelTruncToInt(v) != 0; }

} // namespace model
} // namespace com_zir
