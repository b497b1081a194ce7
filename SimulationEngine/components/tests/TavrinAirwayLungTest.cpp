// The Tavrin airway and lung and chest-wall rules, stepped as plain
// functions of the inputs, and their alias tables.
#include "VESOTavrinAirwayControl.h"
#include "VESOTavrinLCWMControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Feeds the airway and lung functions plain arrays and compares what they write, with no store or
// thread involved. The airway function computes its five outputs from six inputs in one call, so
// it is checked with a table of cases and then with extreme values. The lung function takes the
// position of the changed input and writes only the outputs tied to it, so its tests look at what
// stays untouched as well as at the results.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(TavrinAirwayTest, AliasTablesHoldTheirPositions)
{
    EXPECT_STREQ(TavrinAirwayControlInputAliases[0], "RUAEFF");
    EXPECT_STREQ(TavrinAirwayControlInputAliases[5], "UAOBST");
    EXPECT_STREQ(TavrinAirwayControlOutputAliases[2], "ANXIETY");
    EXPECT_STREQ(TavrinAirwayControlOutputAliases[4], "UAOBSTLEVEL");
    EXPECT_STREQ(TavrinLCWMControlInputAliases[8], "FESBR");
    EXPECT_STREQ(TavrinLCWMControlOutputAliases[6], "HW_CWDISTENTL");
    EXPECT_STREQ(TavrinLCWMControlOutputAliases[10], "HW_CWDISTENTR");
}

TEST(TavrinAirwayTest, OutputsFollowTheRule)
{
    // inputs: RUAEFF, RESBREFFL, RESBREFFR, VIPLL, VIPLR, UAOBST
    // outputs: HW_AIRWAYOBSTL, HW_AIRWAYOBSTR, ANXIETY, PNEUMOLEVEL, UAOBSTLEVEL
    const struct {
        const char* what;
        float in[6];
        // An effect of 3.7 counts as 100 percent. In the weighted row the left side has 10 of its
        // own and 10 from the upper airway, scaled by 1 + 0.37/0.74: 10 + 10 * 1.5 = 25. The right
        // side has 20 + 10 * (1 + 2) = 50, and anxiety is the larger of the two over 100. A volume
        // adds a tenth of itself, so 1500 on top of 50 is cut off at 100.
        float out[5];
    } cases[] = {
        {"equal bronchial effects", {0, 1.85f, 1.85f, 0, 0, 0}, {50, 50, 0.5f, 0, 1}},
        {"left pneumothorax", {0, 1.85f, 1.85f, 1500, 0, 0}, {100, 50, 1, 1, 1}},
        {"partial pneumothorax", {0, 0, 0, 250, 100, 0}, {25, 10, 0.25f, 0.25f, 1}},
        {"upper airway weighted by the ratio", {0.37f, 0.37f, 0.74f, 0, 0, 1}, {25, 50, 0.5f, 0, 0}},
        {"obstruction 0.4", {0, 0, 0, 0, 0, 0.4f}, {0, 0, 0, 0, 0.5f}},
        {"obstruction within tolerance", {0, 0, 0, 0, 0, 0.001f}, {0, 0, 0, 0, 1}},
        {"negative volume", {0, 0, 0, -100, -200, 0.5f}, {0, 0, 0.37333336f, 0.37333336f, 0.5f}},
        // A zero divisor counts as a ratio of 0, so only the side's own
        // effect and the upper airway remain.
        {"left effect 0", {0.37f, 0, 1.85f, 0, 0, 1}, {10, 60, 0.6f, 0, 0}},
        {"both effects 0", {0.37f, 0, 0, 0, 0, 1}, {10, 10, 0.1f, 0, 0}},
        {"all 0", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        float out[5];
        computeTavrinAirwayOutputs(c.in, out);
        for (int i = 0; i < 5; i++)
            EXPECT_NEAR(out[i], c.out[i], 1e-4) << c.what << ", output " << TavrinAirwayControlOutputAliases[i];
    }
}

TEST(TavrinAirwayTest, OutputsStayFiniteAndInRangeForExtremeInputs)
{
    // These values provoke division by zero, overflow such as 1e30 / 1e-38, and infinity over
    // infinity, which would give NaN.
    const float values[] = {0, -0.0f, 1e-38f, -1e-38f, 1, -1, 3.7f, 1e30f, -1e30f, kInf, -kInf};
    for (float a : values)
        for (float bL : values)
            for (float bR : values) {
                float in[6] = {a, bL, bR, 0, 0, 0};
                float out[5];
                computeTavrinAirwayOutputs(in, out);
                for (int i = 0; i < 4; i++)
                    ASSERT_TRUE(std::isfinite(out[i])) << a << " " << bL << " " << bR << " output " << i;
                ASSERT_GE(out[0], 0);
                ASSERT_LE(out[0], 100);
                ASSERT_GE(out[1], 0);
                ASSERT_LE(out[1], 100);
                ASSERT_GE(out[2], 0);
                ASSERT_LE(out[2], 1);
            }
    for (float v : {kNaN, kInf, -kInf, 1e30f}) {
        // The remaining inputs are NaN at the same time, so the volumes get no help from valid
        // neighbours.
        float in[6] = {kNaN, kNaN, kNaN, v, v, kNaN};
        float out[5];
        computeTavrinAirwayOutputs(in, out);
        for (int i = 0; i < 5; i++)
            EXPECT_TRUE(std::isfinite(out[i])) << "volume " << v << " output " << i;
        EXPECT_GE(out[3], 0);
        EXPECT_LE(out[3], 1);
    }
}

TEST(TavrinLCWMTest, EachChangeSetsOnlyItsOwnOutputs)
{
    // inputs: HW_PM, HW_INTUBATION, FRC, VAL, VIPLL, FESBL, VAR, VIPLR, FESBR
    const float in[9] = {1, 2, 3, 4, 5, 6, 7, 600, 9};
    const struct {
        // The input reported as changed; 9 and -1 lie outside the table and must write nothing.
        int position;
        float out[11];
    } cases[] = {
        {0, {1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {2, {-1, -1, 3, -1, -1, -1, -1, -1, -1, -1, -1}},
        {4, {-1, -1, -1, 4, 5, 6, 0, -1, -1, -1, -1}},
        {7, {-1, -1, -1, -1, -1, -1, -1, 7, 600, 9, 1}},
        {9, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {-1, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        float out[11];
        for (float& o : out)
            o = -1;
        computeTavrinLCWMOutputs(c.position, in, out);
        for (int i = 0; i < 11; i++)
            EXPECT_EQ(out[i], c.out[i]) << "position " << c.position << ", output " << TavrinLCWMControlOutputAliases[i];
    }
}

TEST(TavrinLCWMTest, DistensionNeedsMoreThan500)
{
    const struct {
        float volume;
        float flag;
    } cases[] = {{500, 0}, {500.01f, 1}, {-600, 0}, {kNaN, 0}};
    // The limit itself doesn't count as distended, and NaN gives 0 because it compares false with
    // any number.
    for (const auto& c : cases) {
        float in[9] = {0, 0, 0, 0, c.volume, 0, 0, c.volume, 0};
        float out[11] = {};
        // Positions 3 and 8 are not the volumes themselves, yet a change there works out its
        // side's flag again from the stored volume.
        computeTavrinLCWMOutputs(3, in, out);
        computeTavrinLCWMOutputs(8, in, out);
        EXPECT_EQ(out[6], c.flag) << c.volume;
        EXPECT_EQ(out[10], c.flag) << c.volume;
    }
}

} // namespace
