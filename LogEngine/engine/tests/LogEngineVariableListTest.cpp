// The log engine's variable list: the table's rows, set-up against the
// variable map and the lookups before and after it. The list is global, so
// the test that needs it unset runs first and set-up happens once.
#include "VESOLogEngineDataIdentifier.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace com_zir::logengine;

namespace {

// Checks the log engine's table of 51 variables, the rows that set-up copies from the variable
// map, and the lookups by name and alias. Later tests call this helper first; it fills the
// identifiers and then the basic units, and the count guards it, so those tests work alone or in
// either order. A failed ASSERT here leaves only the helper, not the calling test.
void setUpOnce()
{
    if (getTotalLEVariableCount() == 0) {
        ASSERT_EQ(setupLEVariableIdentifiers(), 0);
        ASSERT_EQ(setupLEVariableBasicUnit(), 0);
    }
}

TEST(LogEngineVariableList, NothingIsFoundBeforeSetUp)
{
    // Under a shuffled order another test may already have filled the global list, and then the
    // unset state can no longer be seen.
    if (getTotalLEVariableCount() != 0)
        GTEST_SKIP() << "another test of this process set the list up first";
    EXPECT_EQ(getLEVariableIdentifiers(), nullptr);
    EXPECT_EQ(getLEVariableBasicUnit("MAP"), nullptr);
    EXPECT_EQ(getLEVariableBasicUnitByAlias("MAP"), nullptr);
}

TEST(LogEngineVariableList, TableRows)
{
    // The fixed columns, index and alias, can be read without set-up, so this test does not call
    // it.
    const _VESOVariableBasicUnit_t* units = getLEVariableBasicUnits();
    ASSERT_EQ(sizeof veso_levariable_basicunit / sizeof veso_levariable_basicunit[0], 51u);
    for (int i = 0; i < VESO_LEVARIABLE_COUNT; i++)
        EXPECT_EQ(units[i].index, i);
    EXPECT_STREQ(units[0].alias, "PATIENT_TIME");
    EXPECT_STREQ(units[1].alias, "PATIENT_SYSTEMTIME");
    EXPECT_STREQ(units[20].alias, "vt");
    EXPECT_STREQ(units[31].alias, "ppN2Olung");
    EXPECT_STREQ(units[50].alias, "IUP_F");
}

TEST(LogEngineVariableList, SetUpCopiesEveryRowOfTheMap)
{
    setUpOnce();
    EXPECT_EQ(getTotalLEVariableCount(), 51);
    EXPECT_EQ(getLEDataIdentifiers()->count, 51);
    const _VESOVariableIdentifier_t* rows = getLEVariableIdentifiers();
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < VESO_LEVARIABLE_COUNT; i++) {
        const _VESOVariableBasicUnit_t& u = veso_levariable_basicunit[i];
        // Compares addresses, not contents: each unit must point at its own row in the list's
        // storage, so moving that storage after set-up would break the link.
        EXPECT_EQ(u.row, &rows[i]) << u.alias;
        const _VESOVariableIdentifier_t* mapped = findVariableIdentiferInVESOVariableMap(u.alias);
        ASSERT_NE(mapped, nullptr) << u.alias;
        EXPECT_EQ(rows[i].identifier, mapped->identifier) << u.alias;
        EXPECT_STREQ(rows[i].name, u.alias);
        // The expected kind follows from the alias: 1 for PATIENT_TIME, 3 for the system time, the
        // body temperature and the names that begin with the 13 characters CSPINE_ANGLE_, and 2
        // for the rest.
        int kind = std::strcmp(u.alias, "PATIENT_TIME") == 0 ? 1
                   : (std::strcmp(u.alias, "PATIENT_SYSTEMTIME") == 0 || std::strcmp(u.alias, "BODY_TEMP") == 0 ||
                      std::strncmp(u.alias, "CSPINE_ANGLE_", 13) == 0)
                       ? 3
                       : 2;
        EXPECT_EQ(rows[i].kind, kind) << u.alias;
    }
    EXPECT_GT(rows[0].identifier, 0);
}

TEST(LogEngineVariableList, Lookups)
{
    setUpOnce();
    // Both lookups match the whole name exactly: a different case, a trailing space, an empty name
    // and null all find nothing.
    struct Case {
        const char* name;
        bool byAlias;
        int index; // -1: not found
    } cases[] = {
        {"MAP", false, 2},   {"IUP_F", true, 50}, {"IUP_F", false, 50}, {"PATIENT_TIME", true, 0},
        {"map", false, -1},  {"map", true, -1},   {nullptr, false, -1}, {nullptr, true, -1},
        {"HRPM ", false, -1}, {"", true, -1},
    };
    for (const Case& c : cases) {
        const _VESOVariableBasicUnit_t* u =
            c.byAlias ? getLEVariableBasicUnitByAlias(c.name) : getLEVariableBasicUnit(c.name);
        if (c.index < 0) {
            EXPECT_EQ(u, nullptr) << (c.name ? c.name : "(null)");
        } else {
            ASSERT_NE(u, nullptr) << c.name;
            EXPECT_EQ(u->index, c.index) << c.name;
        }
    }
}

} // namespace
