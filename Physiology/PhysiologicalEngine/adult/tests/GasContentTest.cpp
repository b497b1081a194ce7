// The blood gas content conversions: the oxygen curve and its shifts, the
// linear gases, the agents, the slopes, and the refusals of bad arguments.
#include "dag.h"
#include "drg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace com_zir::model;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The braces fill GasPtCVariables by position, so the values must follow the order of its fields.
// Only the PCO2 varies between tests.
DRGModel::GasPtCVariables standardBlood(float pco2 = 40.0f)
{
    return {760.0f, 37.0f, 15.0f, 7.4f, 0.0f, pco2};
}

// Gas 0 is oxygen, 1 carbon dioxide and 2 nitrogen; compartment 0 is blood. The -1 start value
// exposes a call that reports success without writing a result. EXPECT is needed here because the
// ASSERT macros return void and do not compile in a function with a result.
float content(int gas, int compartment, float pressure, DRGModel::GasPtCVariables c)
{
    float v = -1.0f;
    EXPECT_EQ(DRGModel::gasPressureToContent(gas, compartment, pressure, &c, &v), 0);
    return v;
}

// The counterpart of content() for the derivative with respect to pressure, with the same start
// value and the same demand for a 0 status.
float slope(int gas, int compartment, float pressure, DRGModel::GasPtCVariables c)
{
    float v = -1.0f;
    EXPECT_EQ(DRGModel::gasDContentPressure(gas, compartment, pressure, &c, &v), 0);
    return v;
}

TEST(GasContent, ReferenceValues)
{
    EXPECT_NEAR(DRGModel::O2Saturation(100, 40, 37, 7.4f, 40, 7.4f), 97.75f, 0.005f);
    EXPECT_NEAR(DRGModel::O2PressureToContent(100, 40, 37, 7.4f, 15, 40, 7.4f), 0.1996f, 0.00005f);
    EXPECT_NEAR(content(0, 0, 100, standardBlood()), 0.1996f, 0.00005f);
    EXPECT_NEAR(content(1, 0, 40, standardBlood()), 0.494f, 1e-6f);
    // Linear in the pressure: 0.015 * 570 / 760 = 0.01125. Gas 3 must give exactly the same value.
    EXPECT_NEAR(content(2, 0, 570, standardBlood()), 0.01125f, 1e-7f);
    EXPECT_EQ(content(3, 0, 570, standardBlood()), content(2, 0, 570, standardBlood()));

    float iso = -1.0f;
    DRGModel::GasPtCVariables c = standardBlood();
    ASSERT_EQ(DAGModel::aagasPressureToContent(DAGModel::AGENT_ISO, 0, 7.6f, &c, &iso), 0);
    // 7.6 mmHg is one hundredth of 760, so a content of 0.015 means a blood coefficient of 1.5.
    EXPECT_NEAR(iso, 0.015f, 1e-7f);
}

TEST(GasContent, OxygenCurveShifts)
{
    // Acidosis, fever and hypercapnia all move the curve right.
    float normal = DRGModel::O2Saturation(40, 40, 37, 7.4f, 40, 7.4f);
    // Each of these three calls changes a single argument of the reference call, so each shift is
    // proved separately.
    EXPECT_LT(DRGModel::O2Saturation(40, 40, 37, 7.2f, 40, 7.4f), normal);
    EXPECT_LT(DRGModel::O2Saturation(40, 40, 39, 7.4f, 40, 7.4f), normal);
    EXPECT_LT(DRGModel::O2Saturation(40, 60, 37, 7.4f, 40, 7.4f), normal);
    // A PCO2 of 0 and a negative oxygen pressure both give 0 instead of an invalid number, and a
    // huge pressure ends at exactly 100.
    EXPECT_EQ(DRGModel::O2Saturation(100, 0, 37, 7.4f, 40, 7.4f), 0.0f);
    EXPECT_EQ(DRGModel::O2Saturation(-5, 40, 37, 7.4f, 40, 7.4f), 0.0f);
    EXPECT_EQ(DRGModel::O2Saturation(1e6f, 40, 37, 7.4f, 40, 7.4f), 100.0f);

    // The content shifts only within 30 .. 50 mmHg of PCO2.
    EXPECT_EQ(content(0, 0, 60, standardBlood(20)), content(0, 0, 60, standardBlood(30)));
    EXPECT_EQ(content(0, 0, 60, standardBlood(70)), content(0, 0, 60, standardBlood(50)));
    // Without this, the two equalities above would also pass if the PCO2 had no effect at all.
    EXPECT_NE(content(0, 0, 60, standardBlood(35)), content(0, 0, 60, standardBlood(45)));

    EXPECT_EQ(content(0, 0, 0, standardBlood()), 0.0f);
    EXPECT_EQ(content(0, 0, -20, standardBlood()), 0.0f);
    // Oxygen is carried in blood only.
    EXPECT_EQ(content(0, 1, 100, standardBlood()), 0.0f);
}

TEST(GasContent, Slopes)
{
    DRGModel::GasPtCVariables c = standardBlood();
    // The oxygen slope is a central difference over 1 mmHg, the content at 40.5 less that at 39.5,
    // so no division is needed.
    float c40 = content(0, 0, 40.5f, c) - content(0, 0, 39.5f, c);
    EXPECT_FLOAT_EQ(slope(0, 0, 40, c), c40);
    // Saturated or empty blood still dissolves oxygen.
    EXPECT_GE(slope(0, 0, 600, c), 0.000031f);
    // Both contents around -10 are 0 and so is their difference; the lower bound of 0.000031 per
    // mmHg takes its place. Outside blood this bound does not apply and the slope is 0.
    EXPECT_EQ(slope(0, 0, -10, c), 0.000031f);
    EXPECT_EQ(slope(0, 2, 40, c), 0.0f);

    // Carbon dioxide is a line with an offset: 0.0066 * 40 = 0.264, and 0.23 more makes the 0.494
    // of the reference value. Outside blood the factor 0.77 scales slope and content alike, offset
    // included.
    EXPECT_FLOAT_EQ(slope(1, 0, 40, c), 0.0066f);
    EXPECT_FLOAT_EQ(slope(1, 3, 40, c), 0.0066f * 0.77f);
    EXPECT_FLOAT_EQ(slope(2, 0, 570, c), 0.015f / 760.0f);
    // Compartment 3 takes up 5.7 times as much nitrogen as blood, and the factor must be the same
    // in the slope and in the content.
    EXPECT_FLOAT_EQ(slope(2, 3, 570, c), 5.7f * 0.015f / 760.0f);
    EXPECT_FLOAT_EQ(content(2, 3, 570, c), 0.01125f * 5.7f);
    EXPECT_FLOAT_EQ(content(1, 2, 40, c), 0.494f * 0.77f);

    float fat = 0.0f;
    ASSERT_EQ(DAGModel::aagasPressureToContent(DAGModel::AGENT_ISO, 3, 7.6f, &c, &fat), 0);
    // The agent has its own factor for compartment 3: 0.015 * 63 = 0.945.
    EXPECT_FLOAT_EQ(fat, 0.015f * 63.0f);
}

TEST(GasContent, Refusals)
{
    DRGModel::GasPtCVariables c = standardBlood();
    float v = 5.0f;
    EXPECT_EQ(DRGModel::gasPressureToContent(4, 0, 40, &c, &v), -1);
    // A refused call also overwrites the earlier 5 with 0, so a caller that ignores the status
    // does not go on with an old value.
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(DRGModel::gasDContentPressure(-1, 0, 40, &c, &v), -1);

    // The lambdas capture nothing and therefore convert to plain function pointers. A row that
    // passes a null result never hands over the test's own variable, which is why it still holds 5
    // afterwards; the other rows must clear it to 0.
    struct refusal {
        const char* what;
        int (*call)(DRGModel::GasPtCVariables*, float*);
        float left; // what the result holds afterwards
    };
    const refusal cases[] = {
        {"null content", [](DRGModel::GasPtCVariables* c, float*)
         { return DRGModel::gasPressureToContent(1, 0, 40, c, nullptr); }, 5.0f},
        {"null slope", [](DRGModel::GasPtCVariables* c, float*)
         { return DRGModel::gasDContentPressure(1, 0, 40, c, nullptr); }, 5.0f},
        {"oxygen without conditions", [](DRGModel::GasPtCVariables*, float* v)
         { return DRGModel::gasPressureToContent(0, 0, 40, nullptr, v); }, 0.0f},
        {"nitrogen without conditions", [](DRGModel::GasPtCVariables*, float* v)
         { return DRGModel::gasDContentPressure(2, 0, 40, nullptr, v); }, 0.0f},
        {"nitrogen outside the compartments", [](DRGModel::GasPtCVariables* c, float* v)
         { return DRGModel::gasPressureToContent(2, 9, 40, c, v); }, 0.0f},
        {"agent without conditions", [](DRGModel::GasPtCVariables*, float* v)
         { return DAGModel::aagasPressureToContent(1, 0, 5, nullptr, v); }, 0.0f},
        {"agent outside the table", [](DRGModel::GasPtCVariables* c, float* v)
         { return DAGModel::aagasPressureToContent(6, 0, 5, c, v); }, 0.0f},
        {"agent compartment outside the table", [](DRGModel::GasPtCVariables* c, float* v)
         { return DAGModel::aagasPressureToContent(1, -1, 5, c, v); }, 0.0f},
    };
    for (const refusal& r : cases) {
        float out = 5.0f;
        // Each capture is ended by GetCapturedStderr() before the next begins, since only one may
        // be open at a time. The message is thus checked for each row by itself.
        CaptureStderr();
        EXPECT_EQ(r.call(&c, &out), -1) << r.what;
        EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos) << r.what;
        EXPECT_EQ(out, r.left) << r.what;
    }

    // Carbon dioxide needs no conditions.
    EXPECT_EQ(DRGModel::gasPressureToContent(1, 0, 40, nullptr, &v), 0);
    // A NaN pressure is not refused: content() still expects status 0, and the NaN passes through
    // to the result.
    EXPECT_TRUE(std::isnan(content(2, 0, NAN, c)));
}

} // namespace
