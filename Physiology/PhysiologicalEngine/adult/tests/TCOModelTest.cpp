// The thermodilution model run by hand at its 120 ms step: rest, a change of
// core temperature, and cold injections whose blood-temperature curves give
// back the cardiac output by the Stewart-Hamilton formula.
#include "tco.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace com_zir::model;

namespace {

const auto run = pelorin_test::runTick;

TEST(TCOModel, CatalogueEntryAndVariables)
{
    TCOModel m(24, BaseModel::ModelConfig(1, 2));
    EXPECT_EQ(m.getModelType(), MODEL_TCO);
    EXPECT_STREQ(m.getModelName(), "TCO");
    EXPECT_EQ(m.getIntegrationStep(), 120u);
    pelorin_test::expectRegistration(m.GetParameterData(),
                              {{"F1", 1.8f}, {"F2", 0.45f}, {"TI", 20}, {"VRACONST", 180}, {"VPACONST", 180}});
    pelorin_test::expectRegistration(m.GetInputData(), {{"FTH", 0}, {"TA", 37}, {"CO", 96.083f}});
    pelorin_test::expectRegistration(m.GetStateData(), {{"TRA", 37}, {"TPA", 37}});
    pelorin_test::expectRegistration(m.GetOutputData(), {{"TB", 37}});
}

TEST(TCOModel, RestAndAChangeOfCoreTemperature)
{
    TCOModel m(24, BaseModel::ModelConfig(1, 2));
    for (int i = 0; i < 200; i++) {
        run(m);
        ASSERT_EQ(m.output.tb.value, 37);
        ASSERT_EQ(m.state.tra.value, 37);
        ASSERT_EQ(m.state.tpa.value, 37);
    }
    m.input.ta.value = 38;
    float lastTpa = 37;
    for (int i = 0; i < 200; i++) {
        run(m);
        // The sensor shows the share F2 of the artery's deviation.
        ASSERT_NEAR(m.output.tb.value - 38, 0.45f * (lastTpa - 38), 1e-5) << i;
        ASSERT_GE(m.state.tpa.value, lastTpa);
        ASSERT_LE(m.state.tpa.value, m.state.tra.value);
        lastTpa = m.state.tpa.value;
    }
    EXPECT_NEAR(m.state.tra.value, 38, 1e-4);
    EXPECT_NEAR(m.output.tb.value, 38, 1e-4);
}

struct Curve {
    float lowest = 1e9f;
    int runsBelow = 0;       // runs at least 0.05 degrees below the core
    float area = 0;          // integral of TA - TB, degree seconds
    float recovered = 1e9f;  // TB at the end
};

Curve inject(float co, float flow, int runs)
{
    TCOModel m(24, BaseModel::ModelConfig(1, 2));
    m.input.co.value = co;
    Curve c;
    for (int i = 0; i < 600; i++) {
        m.input.fth.value = i < runs ? flow : 0;
        run(m);
        float dip = m.input.ta.value - m.output.tb.value;
        c.lowest = std::fmin(c.lowest, m.output.tb.value);
        c.runsBelow += dip >= 0.05f;
        c.area += dip * 0.12f;
    }
    c.recovered = m.output.tb.value;
    return c;
}

TEST(TCOModel, ColdInjectionGivesACurveThatMeasuresTheOutput)
{
    // 10 ml/s of injectate at 20 degrees for 17 runs (about 2 s).
    const float injected = 10 * 17 * 0.12f;
    std::vector<Curve> curves;
    for (float co : {50.0f, 96.083f, 192.166f}) {
        Curve c = inject(co, 10, 17);
        EXPECT_LT(c.lowest, 36.8f) << co;
        EXPECT_NEAR(c.recovered, 37, 1e-3) << co;
        // Stewart-Hamilton, for the flow F1 * CO that washes the catheter
        // and the share F2 of it that the sensor shows.
        float measured = 0.45f * injected * (37 - 20) / (1.8f * c.area);
        EXPECT_NEAR(measured / co, 1, 0.06) << co;
        curves.push_back(c);
    }
    // A higher output gives a smaller and shorter dip.
    for (int i = 1; i < 3; i++) {
        EXPECT_GT(curves[i].lowest, curves[i - 1].lowest);
        EXPECT_LT(curves[i].runsBelow, curves[i - 1].runsBelow);
        EXPECT_LT(curves[i].area, curves[i - 1].area);
    }
}

TEST(TCOModel, StandardInjectionIsFortyMillilitresASecondForTwentyRuns)
{
    TCOModel standard(24, BaseModel::ModelConfig(1, 2)), byFlow(24, BaseModel::ModelConfig(1, 2));
    std::string trace = pelorin_test::traceOf(0x8, [&] { standard.performColdFluidInjection(); });
    EXPECT_NE(trace.find("TRACE:0x0000000000000008|Performing cold fluid injection"), std::string::npos) << trace;

    // A larger flow on the input wins over the standard one.
    for (int i = 0; i < 100; i++) {
        standard.input.fth.value = i == 3 ? 55 : 0;
        byFlow.input.fth.value = i == 3 ? 55 : (i < 20 ? 40 : 0);
        run(standard);
        run(byFlow);
        ASSERT_EQ(standard.output.tb.value, byFlow.output.tb.value) << i;
        ASSERT_EQ(standard.state.tra.value, byFlow.state.tra.value) << i;
    }
    EXPECT_LT(standard.state.tra.value, 37);
}

} // namespace
