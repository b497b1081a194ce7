// The core service's identifier and unit tables: the built-in patch rows,
// the patched units, the drug identifiers and units and the lookups over
// both. The tables are process-wide, so the suite builds them once.
#include "VESOCSVariableIdentifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests that need the built tables use this fixture. GoogleTest runs the static set-up once,
// before the suite's first test, so whatever one test adds to the tables is still there for the
// tests after it.
class CSVariables : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The units checked below point at identifier rows through their row member, so the
        // identifiers are set up before the units.
        ASSERT_EQ(setupCSVariableIdentifiers(), 0);
        ASSERT_EQ(setupCSVariableBasicUnit(), 0);
    }
};

// Names as the open action hands them over: 32-byte elements.
struct NameList {
    // Owned by this object and released in its destructor, so a list must stay in scope while its
    // address is in use.
    varray a = {};
    explicit NameList(const std::vector<std::string>& names)
    {
        initVESOArray(&a, 128, 64, VESO_VARIABLE_NAME_SIZE);
        for (const std::string& n : names) {
            // Declared inside the loop so that it starts zeroed for each name: a short name then
            // carries no bytes left over from a longer one before it.
            char element[VESO_VARIABLE_NAME_SIZE] = {};
            copyVariableName(element, n.c_str());
            addToVArray(&a, -1, element);
        }
    }
    ~NameList() { deleteVArray(&a); }
};

// A plain TEST without the fixture: it reads only the constant patch rows, which need no set-up
// call.
TEST(CSVariablePatchTables, CountsAndTellingRows)
{
    // The counts are pinned because the rows below are picked by position: with 58 rows the last
    // index is 57, and a row inserted earlier would shift both 29 and 57.
    ASSERT_EQ(sizeof veso_csvariable_basicunit_exactpatch / sizeof veso_csvariable_basicunit_exactpatch[0], 58u);
    ASSERT_EQ(sizeof veso_csvariable_basicunit_fuzzypatch / sizeof veso_csvariable_basicunit_fuzzypatch[0], 3u);
    const veso_csvariable_patch& first = veso_csvariable_basicunit_exactpatch[0];
    EXPECT_STREQ(first.alias, "user_vethv");
    EXPECT_EQ(first.variableClass, 16);
    EXPECT_EQ(first.keep, 1);
    const veso_csvariable_patch& pm = veso_csvariable_basicunit_exactpatch[29];
    EXPECT_STREQ(pm.alias, "PM");
    EXPECT_EQ(pm.limits, VESO_LIMIT_DEADBAND);
    EXPECT_EQ(pm.deadband, 1e-9f);
    EXPECT_EQ(pm.spare, 1);
    const veso_csvariable_patch& last = veso_csvariable_basicunit_exactpatch[57];
    EXPECT_STREQ(last.alias, "ACCU_FLUID_ADMIN");
    EXPECT_EQ(last.deadband, 1e-6f);
    EXPECT_EQ(last.spare, 0);
    EXPECT_STREQ(veso_csvariable_basicunit_fuzzypatch[2].alias, "HEMCTRL_");
    for (const veso_csvariable_patch& p : veso_csvariable_basicunit_fuzzypatch) {
        EXPECT_EQ(p.variableClass, 2);
        EXPECT_EQ(p.keep, 0);
    }
}

TEST_F(CSVariables, UnitsCarryTheirDefaultsOrTheirPatch)
{
    struct Case {
        const char* name;
        int variableClass;
        uint8_t limits;
        float deadband;
        uint8_t spare;
        uint8_t keep;
    };
    // In these cases the class 1 rows carry a deadband and a spare flag of 0, while the others
    // have no limits and a spare flag of 1. HEMCTRL_CH1 differs from HR in its keep flag alone,
    // which is the effect of the HEMCTRL_ patch row.
    const Case cases[] = {
        {"PATIENT_TIME", 1, VESO_LIMIT_DEADBAND, 1e-9f, 0, 0},
        {"CO", 1, VESO_LIMIT_DEADBAND, 0.01f, 0, 0},
        {"ACCU_FLUID_ADMIN", 1, VESO_LIMIT_DEADBAND, 1e-6f, 0, 0},
        {"SPEECH", 16, 0, 0.0f, 1, 1},
        {"HBF_VOLUME", 16, 0, 0.0f, 1, 1},
        {"HR", 2, 0, 0.0f, 1, 1}, // unpatched: the default record
        {"HEMCTRL_CH1", 2, 0, 0.0f, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _VESOVariableBasicUnit_t* u = getCSVariableBasicUnit(c.name);
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u->alias, c.name);
        ASSERT_NE(u->row, nullptr);
        EXPECT_STREQ(u->row->name, c.name);
        EXPECT_EQ(u->index, 0);
        EXPECT_EQ(getVariableUnitClass(u), c.variableClass);
        EXPECT_EQ(u->limits, c.limits);
        EXPECT_EQ(getVariableUnitDeadband(u), c.deadband);
        EXPECT_EQ(getVariableUnitSpareFlag(u), c.spare);
        EXPECT_EQ(getVariableUnitKeepFlag(u), c.keep);
        EXPECT_EQ(u->stored, 0);
        // Minimum and maximum stay 0 even for the units whose limits hold the deadband flag.
        EXPECT_EQ(u->minimum, 0.0f);
        EXPECT_EQ(u->maximum, 0.0f);
    }
    // BL has no row in the variable map: its patch row is passed over.
    EXPECT_EQ(getCSVariableBasicUnit("BL"), nullptr);
    EXPECT_EQ(getCSVariableBasicUnit(nullptr), nullptr);
    EXPECT_EQ(getCSVariableBasicUnitByAlias(nullptr), nullptr);
}

TEST_F(CSVariables, EveryHemorrhageControlUnitIsTransient)
{
    // One unit is expected per row of the variable map, so the loop below covers the whole table.
    ASSERT_EQ(veso_total_csvariable, VESO_VARIABLE_MAP_ROWS);
    int matched = 0;
    for (int i = 0; i < veso_total_csvariable; i++) {
        const _VESOVariableBasicUnit_t& u = veso_csvariable_basicunit[i];
        // Matches the text anywhere in the alias, not just at its start.
        if (std::strstr(u.alias, "HEMCTRL_") != nullptr) {
            matched++;
            EXPECT_EQ(getVariableUnitKeepFlag(&u), 0) << u.alias;
        }
    }
    // Without this count the test would also pass if no alias matched and the loop checked
    // nothing.
    EXPECT_GE(matched, 2);
}

// One test, as the drug tables only grow within the process.
TEST_F(CSVariables, DrugsFollowTheLargestIdAndAreFoundAfterTheCoreServiceUnits)
{
    EXPECT_EQ(addCSDrugVariableIdentifiers(nullptr), -1);

    NameList first({"A", "B"});
    ASSERT_EQ(addCSDrugVariableIdentifiers(&first.a), 0);
    // Only C is new here: B is already known, and the empty name and the second C add nothing, yet
    // the call still returns 0. A, B and C therefore get 725, 726 and 727, and the total is 3.
    NameList later({"B", "C", "", "C"});
    ASSERT_EQ(addCSDrugVariableIdentifiers(&later.a), 0);

    struct Case {
        const char* name;
        int id;
    };
    for (const Case& c : {Case{"A", 725}, Case{"B", 726}, Case{"C", 727}}) {
        SCOPED_TRACE(c.name);
        _VESOVariableBasicUnit_t* u = getCSVariableBasicUnit(c.name);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->row->identifier, c.id);
        EXPECT_EQ(u->row->kind, 0);
        EXPECT_EQ(getVariableUnitClass(u), 2);
        EXPECT_EQ(getVariableUnitSpareFlag(u), 1);
        EXPECT_EQ(getVariableUnitKeepFlag(u), 1);
        // Compares pointers: both lookups must return the same unit, not merely equal ones.
        EXPECT_EQ(getCSVariableBasicUnitByAlias(c.name), u);
    }
    EXPECT_EQ(veso_total_csdrug, 3);
    EXPECT_EQ(getCSVariableBasicUnit("NO_SUCH_VARIABLE"), nullptr);
    EXPECT_EQ(getCSVariableBasicUnit("HR")->row->identifier, findVariableIdentiferInVESOVariableMap("HR")->identifier);

    // The drug units were built once; a second plain build is refused.
    EXPECT_EQ(setupCSDrugVariableBasicUnit(0), -1);

    // Past 512 drugs every further name is refused and gets no unit.
    std::vector<std::string> many;
    // Three of the 512 places are already taken by A, B and C, which leaves 509. DRUG_0 to
    // DRUG_508 fill them, and DRUG_509 is the first name refused.
    for (int i = 0; i < 600; i++)
        many.push_back("DRUG_" + std::to_string(i));
    NameList full(many);
    // Running out of places is not reported through the return value: the call gives 0 although 91
    // of the 600 names were refused.
    ASSERT_EQ(addCSDrugVariableIdentifiers(&full.a), 0);
    EXPECT_EQ(veso_total_csdrug, VESO_CSDRUG_CAPACITY);
    EXPECT_NE(getCSVariableBasicUnit("DRUG_508"), nullptr);
    EXPECT_EQ(getCSVariableBasicUnit("DRUG_509"), nullptr);
    // Filling the table must leave the earlier drugs with the identifiers they were given.
    EXPECT_EQ(getCSVariableBasicUnit("A")->row->identifier, 725);
}

} // namespace
