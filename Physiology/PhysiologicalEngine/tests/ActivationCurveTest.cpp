// The shared activation curves: clamps, offsets and NaN passing through.
#include "pd.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;

TEST(ActivationCurves, ClampAndOffset)
{
    float r = 0;
    // 78.101 lies inside the bounds, so only the reference is subtracted. The result is compared
    // with a tolerance because the decimal inputs are not exact in float.
    ASSERT_EQ(ctrlActivation(72, 112, 92, 78.101f, &r), 0);
    EXPECT_NEAR(r, -13.899f, 1e-4f);
    ctrlActivation(72, 112, 92, 120, &r);
    EXPECT_EQ(r, 20.0f);
    ctrlActivation(72, 112, 92, 60, &r);
    EXPECT_EQ(r, -20.0f);

    drugActivation(1, 5, 0.5f, &r);
    EXPECT_EQ(r, 0.0f);
    drugActivation(1, 5, 3, &r);
    EXPECT_EQ(r, 2.0f);
    drugActivation(1, 5, 9, &r);
    EXPECT_EQ(r, 4.0f);

    saturation(20, 180, 250, &r);
    EXPECT_EQ(r, 180.0f);
    saturation(20, 180, NAN, &r);
    EXPECT_TRUE(std::isnan(r));

    EXPECT_EQ(ctrlActivation(0, 1, 0, 0, nullptr), -1);
    EXPECT_EQ(drugActivation(0, 1, 0, nullptr), -1);
    EXPECT_EQ(saturation(0, 1, 0, nullptr), -1);
}

TEST(ActivationCurves, CrossedBoundsTestTheLowerBoundFirst)
{
    float r = 0;
    // With lower 10 and upper 5, values up to 10 stop at the first comparison and give 10, while
    // 12 passes it and is cut to 5 by the second.
    saturation(10, 5, 10, &r);
    EXPECT_EQ(r, 10.0f);
    saturation(10, 5, 7, &r);
    EXPECT_EQ(r, 10.0f);
    saturation(10, 5, 12, &r);
    EXPECT_EQ(r, 5.0f);
    drugActivation(1, 5, 1, &r);
    EXPECT_EQ(r, 0.0f);
}
