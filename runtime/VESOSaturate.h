// The one float-to-integer conversion of the server. Where a value is
// "truncated" to an integer, the target processor saturates: NaN gives 0,
// a value beyond the type's range gives the nearest bound (so a negative
// value gives 0 for an unsigned type), anything else is cut toward zero.
// A plain cast of an out-of-range float is undefined behaviour in C++, so
// every subsystem converts through vesoSaturate instead.
#pragma once

#include <limits>
#include <type_traits>

template <typename I, typename F>
constexpr I vesoSaturate(F value)
{
    static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
    if (value != value) // NaN
        return 0;
    // The bounds as F: the largest bound of a 32- or 64-bit type is not
    // exact in float and rounds up to a power of two, so a value equal to it
    // is already out of range.
    constexpr F low = static_cast<F>(std::numeric_limits<I>::min());
    constexpr F high = static_cast<F>(std::numeric_limits<I>::max());
    if (value <= low)
        return std::numeric_limits<I>::min();
    if (value >= high)
        return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}
