// Execution groups on the engine's 12 ms tick: fixed periods, periods read
// from a model item or a patient value, and the periods that make a group
// run every tick.
#include "ExecutionGroup.h"
#include "ModelData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace com_zir::model;

namespace {

// The ticks (counting the first as 1) in which the group is ready, asked
// before the tick's models and advanced after them as the engine does.
std::vector<int> readyTicks(ModelExecutionGroup& g, int ticks)
{
    std::vector<int> ready;
    for (int t = 1; t <= ticks; t++) {
        if (g.isReady())
            ready.push_back(t);
        g.tick();
    }
    return ready;
}

TEST(ExecutionGroup, FixedPeriods)
{
    FixedExecutionGroup g120(2, 120);
    EXPECT_EQ(readyTicks(g120, 30), (std::vector<int>{1, 11, 21}));
    EXPECT_EQ(g120.getUid(), 2u);

    for (unsigned int period : {0u, 12u, 20u}) {
        FixedExecutionGroup g(1, period);
        EXPECT_EQ(readyTicks(g, 50).size(), 50u) << period;
    }
    FixedExecutionGroup g1000(3, 1000);
    EXPECT_EQ(readyTicks(g1000, 170), (std::vector<int>{1, 84, 167}));
}

TEST(ExecutionGroup, VariablePeriodCarriesItsResidue)
{
    ModelDataType<float> period(nullptr, "HP", 1.0f);
    VariableExecutionGroup g(4, &period);
    std::vector<int> ready = readyTicks(g, 12000);
    ASSERT_GE(ready.size(), 5u);
    EXPECT_EQ(std::vector<int>(ready.begin(), ready.begin() + 5), (std::vector<int>{1, 84, 167, 250, 334}));
    // 83 ticks with an 84 from time to time: 1000 ms on average.
    double mean = 12.0 * (ready.back() - ready.front()) / (ready.size() - 1);
    EXPECT_NEAR(mean, 1000.0, 1.0);
    for (size_t i = 1; i < ready.size(); i++)
        ASSERT_TRUE(ready[i] - ready[i - 1] == 83 || ready[i] - ready[i - 1] == 84) << i;

    VariableExecutionGroup none(5, nullptr);
    EXPECT_TRUE(readyTicks(none, 10).empty());
}

TEST(ExecutionGroup, TimedByAPatientValue)
{
    float live[3] = {0.0f, 0.6f, 0.0f}; // HP in seconds, as the live block holds it
    CompatibleVariableExecutionGroup g(4, &live[1]);
    EXPECT_EQ(readyTicks(g, 120), (std::vector<int>{1, 50, 100}));

    // The period is read at each ready tick, so a new rate shows at once.
    live[1] = 0.24f;
    std::vector<int> faster = readyTicks(g, 60);
    ASSERT_GE(faster.size(), 2u);
    EXPECT_EQ(faster[1] - faster[0], 20);

    CompatibleVariableExecutionGroup none(5, nullptr);
    EXPECT_TRUE(readyTicks(none, 10).empty());
}

TEST(ExecutionGroup, PeriodsThatRunEveryTick)
{
    // 0 runs every tick as its remaining time falls below 0; negative, NaN
    // and infinite periods reset the remaining time to -12 ms. A NaN from an
    // outside write must not stop the group: it recovers as soon as the
    // value is finite again, like a new group.
    float zero = 0.0f;
    CompatibleVariableExecutionGroup g0(3, &zero);
    EXPECT_EQ(readyTicks(g0, 20).size(), 20u);

    for (float p : {-1.0f, NAN, INFINITY, -INFINITY}) {
        float value = p;
        CompatibleVariableExecutionGroup g(3, &value);
        EXPECT_EQ(readyTicks(g, 20).size(), 20u) << p;
        value = 0.12f;
        EXPECT_EQ(readyTicks(g, 25), (std::vector<int>{1, 10, 20})) << p;

        ModelDataType<float> item(nullptr, "RRATE", p);
        VariableExecutionGroup v(3, &item);
        EXPECT_EQ(readyTicks(v, 20).size(), 20u) << p;
    }
}

} // namespace
