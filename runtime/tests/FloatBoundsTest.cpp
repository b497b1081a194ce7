// The bounds in place of fmaxf and fminf, for every pair of a table of
// special values (signed zeros, infinities, the largest and smallest
// numbers, quiet and signalling NaNs of both signs, values in either
// order): the library's own result, bit for bit, wherever the language
// fixes it; a zero for a pair of zeros and a NaN for a pair of NaNs, whose
// sign it leaves open.
#include "VESOFloatBounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

float fromBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

// Called through pointers the compiler cannot see through, so that the
// library decides, not a fold at compile time.
float (*volatile libraryMax)(float, float) = fmaxf;
float (*volatile libraryMin)(float, float) = fminf;

void expectSame(float ours, float library, float a, float b, const char* which)
{
    const bool zeros = a == 0.0f && b == 0.0f;
    const bool nans = std::isnan(a) && std::isnan(b);
    if (zeros)
        EXPECT_EQ(ours, 0.0f) << which << " of two zeros";
    else if (nans)
        EXPECT_TRUE(std::isnan(ours)) << which << " of two NaNs";
    else
        EXPECT_EQ(bitsOf(ours), bitsOf(library))
            << std::hex << which << " of " << bitsOf(a) << " and " << bitsOf(b);
}

TEST(FloatBounds, GiveTheLibrarysResultForEveryPair)
{
    using limits = std::numeric_limits<float>;
    const std::vector<float> values = {
        0.0f, -0.0f, 1.0f, -1.0f, 3.5f, -3.5f, 1.0f + limits::epsilon(),
        limits::denorm_min(), -limits::denorm_min(), limits::min(), limits::max(), -limits::max(),
        limits::infinity(), -limits::infinity(), limits::quiet_NaN(), -limits::quiet_NaN(),
        fromBits(0x7fc00001u), fromBits(0x7f800001u) /* signalling */, fromBits(0xff800001u),
    };
    for (float a : values) {
        for (float b : values) {
            volatile float x = a;
            volatile float y = b;
            expectSame(vesoMaxf(x, y), libraryMax(x, y), a, b, "max");
            expectSame(vesoMinf(x, y), libraryMin(x, y), a, b, "min");
        }
    }
}

TEST(FloatBounds, ANanGivesWayToTheOtherOperand)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(vesoMaxf(nan, 2.0f), 2.0f);
    EXPECT_EQ(vesoMaxf(2.0f, nan), 2.0f);
    EXPECT_EQ(vesoMinf(nan, -2.0f), -2.0f);
    EXPECT_EQ(vesoMinf(-2.0f, nan), -2.0f);
}

} // namespace
