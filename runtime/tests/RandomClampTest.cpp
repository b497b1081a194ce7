// ufunc, nextFloat and inprob: the clamp, the range of the draws and that
// they come from the process's generator, one value per draw.
#include "VESOMisc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

TEST(RandomClamp, UfuncClampsAtZero)
{
    EXPECT_EQ(ufunc(-0.5f), 0.0f);
    EXPECT_EQ(ufunc(0.0f), 0.0f);
    EXPECT_EQ(ufunc(3.25f), 3.25f);
    EXPECT_EQ(ufunc(NAN), 0.0f);
}

TEST(RandomClamp, InprobDrawsOnlyInsideTheOpenRange)
{
    struct Case {
        float percent;
        int result; // -1: one draw, result depends on it
        int draws;
    } cases[] = {{0, 0, 0}, {-5, 0, 0}, {100, 1, 0}, {250, 1, 0}, {50, -1, 1}, {NAN, 0, 1}};
    for (const Case& c : cases) {
        std::srand(7);
        int r = inprob(c.percent);
        if (c.result >= 0) {
            EXPECT_EQ(r, c.result) << c.percent;
        }
        // What the generator yields next shows how many values were taken.
        int next = std::rand();
        std::srand(7);
        for (int i = 0; i < c.draws; i++)
            std::rand();
        EXPECT_EQ(next, std::rand()) << c.percent;
    }
}

TEST(RandomClamp, DrawsFollowTheGeneratorAndStayInRange)
{
    std::srand(0);
    std::vector<float> first;
    std::vector<int> firstProb;
    for (int i = 0; i < 200; i++) {
        first.push_back(nextFloat());
        firstProb.push_back(inprob(30.0f));
    }
    std::srand(0);
    for (int i = 0; i < 200; i++) {
        int r = std::rand();
        EXPECT_EQ(first[(size_t)i], (float)((double)r / 2147483648.0));
        EXPECT_GE(first[(size_t)i], 0.0f);
        EXPECT_LE(first[(size_t)i], 1.0f);
        int p = std::rand();
        EXPECT_EQ(firstProb[(size_t)i], 30.0f > (float)((double)p / 2147483648.0) * 100.0f ? 1 : 0);
    }
}

} // namespace
