// The saturating float-to-integer conversion: NaN, both bounds, and the
// values next to them where float cannot hold the bound exactly.
#include "VESOSaturate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(Saturate, SignedTargets)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(vesoSaturate<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(vesoSaturate<int32_t>(2.9f), 2);
    EXPECT_EQ(vesoSaturate<int32_t>(-2.9f), -2);
    EXPECT_EQ(vesoSaturate<int32_t>(inf), INT32_MAX);
    EXPECT_EQ(vesoSaturate<int32_t>(-inf), INT32_MIN);
    // 2^31 is the float nearest to INT32_MAX and is already out of range.
    EXPECT_EQ(vesoSaturate<int32_t>(2147483648.0f), INT32_MAX);
    EXPECT_EQ(vesoSaturate<int32_t>(2147483520.0f), 2147483520);
    EXPECT_EQ(vesoSaturate<int32_t>(-3.0e9f), INT32_MIN);
    EXPECT_EQ(vesoSaturate<int16_t>(40000.0f), INT16_MAX);
    EXPECT_EQ(vesoSaturate<int16_t>(-40000.0f), INT16_MIN);
    EXPECT_EQ(vesoSaturate<int8_t>(127.5f), 127);
    EXPECT_EQ(vesoSaturate<int64_t>(1.0e19), INT64_MAX);
    static_assert(vesoSaturate<int32_t>(1.0e10f) == INT32_MAX);
}

TEST(Saturate, UnsignedTargetsTakeNegativesAsZero)
{
    EXPECT_EQ(vesoSaturate<uint32_t>(-1.0f), 0u);
    EXPECT_EQ(vesoSaturate<uint32_t>(-0.5f), 0u);
    EXPECT_EQ(vesoSaturate<uint32_t>(5.0e9f), UINT32_MAX);
    EXPECT_EQ(vesoSaturate<uint32_t>(4294967040.0f), 4294967040u);
    EXPECT_EQ(vesoSaturate<uint8_t>(300.0f), 255);
    EXPECT_EQ(vesoSaturate<uint8_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(vesoSaturate<uint16_t>(65535.9), 65535);
}

} // namespace
