// The client-write range table: its rows sorted for the look-up, each a
// variable of the map with a range and a reason, a few telling rows, and
// the clamp, the gate that every road into a patient applies with it, and
// the fluid volumes a fluid request may give.
#include "VESOClientRange.h"
#include "VESODataIdentifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

// Checks the client-write limits from the table up to the rules built on it. The first test proves
// the order and uniqueness of the rows that the name look-up depends on, and the later ones feed
// extreme values through the clamp, the gate and the fluid check. The clamp lets values that are
// not finite through, while the gate refuses them and otherwise applies the table row and then the
// limits of the unit. The tests share no state of their own, so they can run in any order.
TEST(ClientRange, RowsAreSortedMapVariablesWithARangeAndAReason)
{
    EXPECT_EQ(VESO_CLIENT_RANGE_ROWS, 108);
    for (int i = 0; i < VESO_CLIENT_RANGE_ROWS; i++) {
        const veso_client_range& r = veso_client_range_table[i];
        if (i > 0) {
            // Strictly less also rules out duplicates, so a name has one row at most.
            EXPECT_LT(std::strcmp(veso_client_range_table[i - 1].name, r.name), 0) << r.name;
        }
        EXPECT_NE(findVariableIdentiferInVESOVariableMap(r.name), nullptr) << r.name;
        EXPECT_LT(r.minimum, r.maximum) << r.name;
        EXPECT_GT(std::strlen(r.reason), 10u) << r.name;
        // Comparing addresses shows that the search reaches this very row, the first and the last
        // included.
        EXPECT_EQ(findVESOClientRange(r.name), &r);
    }
    const struct {
        const char* name;
        float minimum, maximum;
    } telling[] = {{"AORTIC_VALVE_RES_FACTOR", 0.5f, 20.0f}, {"CO", 0.0f, 500.0f},     {"FIN2O", 0.0f, 100.0f},
                   {"FRC", 600.0f, 5000.0f},                 {"HEMOGLOBIN", 1.0f, 25.0f}, {"IUP_F", 0.0f, 150.0f},
                   {"MAP", -30.0f, 300.0f},                  {"PCC", 0.0f, 160.0f},      {"TAMPONADE", 0.0f, 400.0f},
                   {"ppENFm", 0.0f, 760.0f},                 {"user_wbi", 0.0f, 25.0f},  {"vethv", 0.0f, 20000.0f}};
    for (const auto& t : telling) {
        const veso_client_range* r = findVESOClientRange(t.name);
        // Stops here on a missing row, because the next lines read through the pointer.
        ASSERT_NE(r, nullptr) << t.name;
        EXPECT_EQ(r->minimum, t.minimum) << t.name;
        EXPECT_EQ(r->maximum, t.maximum) << t.name;
    }
}

TEST(ClientRange, ClampHoldsToTheRowAndPassesTheRest)
{
    EXPECT_EQ(clampVESOClientValue("FIN2O", 1e38f), 100.0f);
    EXPECT_EQ(clampVESOClientValue("FIN2O", -1e38f), 0.0f);
    EXPECT_EQ(clampVESOClientValue("FIN2O", 50.0f), 50.0f);
    EXPECT_EQ(clampVESOClientValue("TAMPONADE", 1e6f), 400.0f);
    EXPECT_EQ(clampVESOClientValue("HR", 1e6f), 1e6f); // no row: the catalogue's limits apply later
    // A name that is only the beginning of a row's name must not match: as FIN2O, 1e6 would come
    // back as 100.
    EXPECT_EQ(clampVESOClientValue("FIN2", 1e6f), 1e6f);
    EXPECT_EQ(clampVESOClientValue(nullptr, 5.0f), 5.0f);
    EXPECT_TRUE(std::isnan(clampVESOClientValue("FIN2O", NAN)));
    // Infinity is not cut to 100 here; refusing it is left to the gate.
    EXPECT_EQ(clampVESOClientValue("FIN2O", INFINITY), INFINITY);
    EXPECT_EQ(findVESOClientRange("ZZZ"), nullptr);
    EXPECT_EQ(findVESOClientRange(""), nullptr);
}

TEST(ClientRange, TheGateRefusesWhatIsNotFiniteAndHoldsToTheRowThenTheUnit)
{
    _VESOVariableBasicUnit_t unit{};
    // The unit's range of 10 to 60 lies inside FIN2O's 0 to 100, so the result tells which limits
    // had the last word: 1e38 is held to 100 by the row, then to 60 by the unit.
    unit.limits = VESO_LIMIT_MINIMUM | VESO_LIMIT_MAXIMUM;
    unit.minimum = 10.0f;
    unit.maximum = 60.0f;
    const struct {
        const char* name;
        const _VESOVariableBasicUnit_t* unit;
        float given;
        float held;
    } held[] = {
        {"FIN2O", nullptr, 1e38f, 100.0f}, {"FIN2O", nullptr, -1e38f, 0.0f}, {"FIN2O", &unit, 1e38f, 60.0f},
        {"FIN2O", &unit, -1e38f, 10.0f},   {"FIN2O", &unit, 50.0f, 50.0f},   {"HR", &unit, 1e6f, 60.0f},
        {"HR", nullptr, 1e6f, 1e6f},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.given));
        float value = c.given;
        // The result is 0 even when the value was changed, so a caller must go on with the value
        // as held.
        EXPECT_EQ(gateVESOOutsideValue(c.name, c.unit, &value), 0);
        EXPECT_EQ(value, c.held);
    }
    for (float refused : {NAN, INFINITY, -INFINITY}) {
        float value = refused;
        EXPECT_EQ(gateVESOOutsideValue("FIN2O", &unit, &value), -1) << refused;
        // A refusal leaves the caller's value as it was. NaN equals nothing, itself included, so
        // it needs its own check.
        EXPECT_TRUE(std::isnan(refused) ? std::isnan(value) : value == refused) << refused;
    }
    EXPECT_EQ(gateVESOOutsideValue("FIN2O", nullptr, nullptr), -1);
}

TEST(ClientRange, AFluidIsGivenFromNothingToItsLargestVolumeOverNoTimeOrMore)
{
    for (float given : {0.0f, 250.0f, VESO_FLUID_VOLUME_MAX_ML})
        for (int duration : {0, 60000}) {
            EXPECT_TRUE(isVESOFluidGiven(given, duration)) << given << " over " << duration;
            // A negative duration is refused even when the volume alone would pass.
            EXPECT_FALSE(isVESOFluidGiven(given, -1)) << given << " over -1 ms";
        }
    // The next float above the maximum is already refused, so the limit is inclusive and has no
    // tolerance.
    for (float refused : {-1.0f, std::nextafter(VESO_FLUID_VOLUME_MAX_ML, INFINITY), 1e38f, NAN, INFINITY})
        EXPECT_FALSE(isVESOFluidGiven(refused, 0)) << refused;
}
