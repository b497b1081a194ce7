// The larger and the smaller of two floats, as the C library's fmaxf and
// fminf give them, without a call for the common case. The models bound
// hundreds of values a tick, and a library call each costs the call and
// the caller's floating-point registers around it. Two values in order
// are answered here: the larger, or the smaller, as every library returns
// it. Equal values and NaNs go to the library, as before: a NaN gives way
// to the other operand, and which of +0 and -0 comes back from a pair of
// them is left open by the language (the compiler may swap the operands
// of fmaxf), here as in any call of the library's own.
#pragma once

#include <cmath>

inline float vesoMaxf(float x, float y)
{
    return __builtin_isgreater(x, y) ? x : __builtin_isless(x, y) ? y : fmaxf(x, y);
}

inline float vesoMinf(float x, float y)
{
    return __builtin_isless(x, y) ? x : __builtin_isgreater(x, y) ? y : fminf(x, y);
}
