// The bleeding component's maps and computation, stepped on plain value
// arrays laid out as the component's plugin lays them out with the two
// units "CH1" and "CH2".
#include "VESOBleedControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(BleedControlMaps, BandsAndTellingRows)
{
    const float bounds[VESO_BLEEDCTRL_BANDS] = {3, 13, 48, 68, 500};
    for (int band = 0; band < VESO_BLEEDCTRL_BANDS; band++)
        EXPECT_EQ(se_bleedctrl_ratemaps[band][0], bounds[band]) << band;
    EXPECT_EQ(sizeof(se_bleedctrl_ratemaps[0]) / sizeof(float), 17u);
    for (int band = 0; band < VESO_BLEEDCTRL_BANDS; band++)
        for (int i = 1; i <= 16; i++) {
            bool none = band == 0 || (i - 1) / 4 == 0 || (i - 1) % 4 == 0; // MAP up to 3, type 0, size 0
            EXPECT_EQ(se_bleedctrl_ratemaps[band][i] == 0.0f, none) << band << " " << i;
        }
    EXPECT_EQ(se_bleedctrl_ratemaps[1][1 + 1 * 4 + 1], 75.0f);
    EXPECT_EQ(se_bleedctrl_ratemaps[3][1 + 1 * 4 + 2], 150.0f);
    EXPECT_EQ(se_bleedctrl_ratemaps[3][1 + 2 * 4 + 3], 40.0f);
    EXPECT_EQ(se_bleedctrl_ratemaps[4][1 + 1 * 4 + 3], 240.0f);
    EXPECT_EQ(se_bleedctrl_ratemaps[4][1 + 2 * 4 + 3], 60.0f);
    EXPECT_EQ(se_bleedctrl_ratemaps[4][1 + 3 * 4 + 1], 240.0f);
    EXPECT_FLOAT_EQ(se_bleedctrl_painmaps[1][3], 0.7f);
    EXPECT_FLOAT_EQ(se_bleedctrl_painmaps[2][1], 0.1f);
    EXPECT_EQ(se_bleedctrl_painmaps[3][1], 1.0f);
    EXPECT_EQ(se_bleedctrl_painmaps[0][3], 0.0f);
}

TEST(BleedControlMaps, WoundIndexKeepsToTheMaps)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct { float value; int index; } cases[] = {
        {0, 0}, {1.9f, 1}, {3.99f, 3}, {4, 0}, {-1, 0}, {-0.5f, 0},
        {1e30f, 0}, {-1e30f, 0}, {inf, 0}, {-inf, 0}, {std::nanf(""), 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(bleedControlWoundIndex(c.value), c.index) << c.value;
}

// Inputs: MAP, FLUSH, then per unit enabled, type, size, location, control.
// Outputs: BL, PAINLOC, PAINTYPE, PAINLEVEL, TREATSTAGE, four limbs, then
// per unit controlled, rate, type, location.
class BleedControl : public ::testing::Test {
protected:
    float in[2 + 5 * 2] = {};
    float out[9 + 4 * 2] = {};
    bleedctrl_unit units[2] = {{0, "CH1", 2, 9}, {1, "CH2", 7, 13}};

    // Every unit sets the flag of its own location, enabled or not, so the
    // idle CH2 sits on the right leg, out of CH1's way.
    void SetUp() override { set(1, {0, 0, 0, 3, 0}); }

    struct wound { float enabled, type, size, location, control; };
    void set(int unit, wound w)
    {
        float* u = in + 2 + 5 * unit;
        u[0] = w.enabled, u[1] = w.type, u[2] = w.size, u[3] = w.location, u[4] = w.control;
    }
    int notify(int position) { return bleedControlRecompute(in, out, units, 2, position); }
    float rate(int unit) const { return out[9 + 4 * unit + BLEEDUNIT_OUT_RATE]; }
    float limb(int location) const { return out[BLEEDCTRL_OUT_LIMB + location]; }
};

TEST_F(BleedControl, OneWoundByItsControl)
{
    const struct { float control; float controlled, bl, treat; } cases[] = {
        {0.0f, 0, 4, 0},     // bleeds, untreated
        {0.5f, 0, 4, 0.5f},  // still bleeds, but it is the treated unit
        {0.9f, 1, 0, 0.9f},  // controlled: no blood loss
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.control);
        in[BLEEDCTRL_IN_MAP] = 80;
        set(0, {1, 1, 3, 0, c.control});
        EXPECT_EQ(notify(BLEEDCTRL_IN_MAP), 0);
        EXPECT_EQ(rate(0), 240);
        EXPECT_EQ(out[9 + BLEEDUNIT_OUT_CONTROLLED], c.controlled);
        EXPECT_EQ(out[9 + BLEEDUNIT_OUT_TYPE], 1);
        EXPECT_EQ(out[9 + BLEEDUNIT_OUT_LOC], 0);
        EXPECT_EQ(limb(0), c.controlled);
        EXPECT_FLOAT_EQ(out[BLEEDCTRL_OUT_BL], c.bl);
        EXPECT_FLOAT_EQ(out[BLEEDCTRL_OUT_PAINLEVEL], 0.7f);
        EXPECT_EQ(out[BLEEDCTRL_OUT_PAINTYPE], 0);
        EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLOC], 0);
        EXPECT_FLOAT_EQ(out[BLEEDCTRL_OUT_TREATSTAGE], c.treat);
    }
}

TEST_F(BleedControl, PressureBands)
{
    const struct { float map; float rate; } cases[] = {
        {3, 0}, {3.5f, 75}, {13, 75}, {48, 75}, {48.5f, 150}, {68, 150}, {69, 240}, {500, 240},
        {600, 240},  // above the last band: the last rate stays
        {50, 150}, {600, 150}, {std::nanf(""), 150},
    };
    set(0, {1, 1, 3, 0, 0});
    for (auto& c : cases) {
        in[BLEEDCTRL_IN_MAP] = c.map;
        notify(BLEEDCTRL_IN_MAP);
        EXPECT_EQ(rate(0), c.rate) << c.map;
    }
    set(0, {0, 1, 3, 0, 0});
    notify(2);
    EXPECT_EQ(rate(0), 0) << "a disabled channel";
}

TEST_F(BleedControl, MovingAWoundMovesItsLimbFlag)
{
    in[BLEEDCTRL_IN_MAP] = 80;
    set(0, {1, 1, 1, 0, 0.9f});
    notify(2 + BLEEDUNIT_IN_LOC);
    EXPECT_EQ(limb(0), 1);
    set(0, {1, 1, 1, 2, 0.9f});
    notify(2 + BLEEDUNIT_IN_LOC);
    EXPECT_EQ(limb(0), 0);
    EXPECT_EQ(limb(2), 1);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLOC], 2);

    set(0, {1, 1, 1, 5, 0.9f});
    notify(2 + BLEEDUNIT_IN_LOC);
    for (int l = 0; l < 4; l++)
        EXPECT_EQ(limb(l), 0) << l;
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLOC], 4);
}

TEST_F(BleedControl, PainOverUnits)
{
    in[BLEEDCTRL_IN_MAP] = 80;
    notify(BLEEDCTRL_IN_MAP);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLOC], 127);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINTYPE], 127);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLEVEL], 0);
    EXPECT_EQ(out[BLEEDCTRL_OUT_TREATSTAGE], 0);
    EXPECT_EQ(out[BLEEDCTRL_OUT_BL], 0);

    // Two type-3 wounds: the level is capped, the larger-rate tie keeps CH1.
    set(0, {1, 3, 1, 1, 0});
    set(1, {1, 3, 1, 3, 0});
    notify(BLEEDCTRL_IN_MAP);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLEVEL], 1);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINTYPE], 1);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLOC], 1);
    EXPECT_FLOAT_EQ(out[BLEEDCTRL_OUT_BL], 480.0f / 60);

    // A treated wound is the focus even when another bleeds more.
    set(0, {1, 2, 1, 2, 0.3f});
    notify(2);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLOC], 2);
    EXPECT_EQ(out[BLEEDCTRL_OUT_PAINTYPE], 0);
    EXPECT_FLOAT_EQ(out[BLEEDCTRL_OUT_TREATSTAGE], 0.3f);
    EXPECT_FLOAT_EQ(out[BLEEDCTRL_OUT_PAINLEVEL], 1.0f);
}

TEST_F(BleedControl, WoundValuesOutsideTheMapsGiveNoBleedingAndNoPain)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct { float type, size; } cases[] = {
        {4, 3}, {1, 4}, {-1, 3}, {1, -2}, {1e9f, 1}, {1, inf}, {std::nanf(""), 2}, {1, std::nanf("")},
    };
    in[BLEEDCTRL_IN_MAP] = 80;
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.size);
        set(0, {1, c.type, c.size, 0, 0});
        EXPECT_EQ(notify(2), 0);
        EXPECT_EQ(rate(0), 0);
        EXPECT_EQ(out[BLEEDCTRL_OUT_BL], 0);
        EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLEVEL], 0);
        EXPECT_EQ(out[BLEEDCTRL_OUT_PAINLOC], 127);
    }
}

TEST_F(BleedControl, RefusedPositions)
{
    in[BLEEDCTRL_IN_MAP] = 80;
    set(0, {1, 1, 3, 0, 0});
    EXPECT_EQ(notify(-1), -1);
    EXPECT_EQ(rate(0), 0) << "a negative position computes nothing";
    EXPECT_EQ(notify(12), -1) << "beyond the units";
    EXPECT_FLOAT_EQ(out[BLEEDCTRL_OUT_PAINLEVEL], 0) << "CH1 was not recomputed";
    EXPECT_EQ(notify(6), 0);
    EXPECT_EQ(rate(0), 240);
}
