// The model variable catalogue, the name pairs, the couple table and the
// directories built from them: counts, telling rows, lookups by name, alias
// and index, identifier rows and limits by patient type.
#include "CSLog.h"
#include "DataIdentifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace com_zir::model;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Checks the static variable tables by themselves, then the directories per patient type that the
// two setup calls build from them. The setup runs once for all tests of the fixture, identifier
// rows first, then the units whose row pointers lead to them. The tests then reach the same unit
// by name, alias and index, and compare limits between patient types. They share this global state
// and only read it, apart from one that repeats the setup to show that nothing moves.
class ModelVariables : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(setupModelVariableIdentifiers(), 0);
        ASSERT_EQ(setupModelVariableBasicUnit(), 0);
    }

    // Gives the name from the identifier row, which can differ from the unit's alias: the unit
    // with alias SBP is named BP_SYS. The row pointer must be set, so use it on units from a
    // directory.
    static const char* nameOf(const _VESOVariableBasicUnit_t* u) { return u->row->name; }
};

// Stands outside the fixture because it needs only the static tables, not the setup.
TEST(ModelVariableTables, CountsAndShape)
{
    EXPECT_EQ(veso_total_modelvariable, 1270);
    EXPECT_EQ(sizeof(veso_modelvariable_basicunit_generic) / sizeof(_VESOVariableBasicUnit_t), 1270u);
    EXPECT_EQ(sizeof(veso_extra_menamepair) / sizeof(veso_menamepair), 431u);
    EXPECT_EQ(sizeof(veso_modelvariable_basicunit_pedpatch) / sizeof(_VESOVariableBasicUnit_t), 2u);
    EXPECT_EQ(sizeof(veso_modelvariable_basicunit_babypatch) / sizeof(_VESOVariableBasicUnit_t), 4u);
    EXPECT_EQ(sizeof(veso_modelvariable_couple) / sizeof(veso_variablecouple), 70u);

    std::set<std::string> aliases;
    int limited = 0, stored = 0;
    for (int i = 0; i < 1270; i++) {
        const _VESOVariableBasicUnit_t& u = veso_modelvariable_basicunit_generic[i];
        // Position and index differ by one, as index 0 is no variable. Lookups by index rely on
        // this, so a row can't be inserted or removed without renumbering those after it.
        EXPECT_EQ(u.index, i + 1);
        // A result of 32 would mean that no terminator was found, so an alias has at most 31
        // characters.
        EXPECT_LT(strnlen(u.alias, 32), 32u);
        // The insert reports false for a repeated alias, which would make a lookup by alias
        // ambiguous. The set is used again below to sort the pairs.
        EXPECT_TRUE(aliases.insert(u.alias).second) << u.alias;
        limited += u.limits != 0;
        stored += u.stored;
    }
    EXPECT_EQ(limited, 10);
    EXPECT_EQ(stored, 6);

    // The pairs: 249 give a variable another name, 152 equal pairs name a
    // variable under its own name, 30 name no variable.
    std::map<std::string, int> names;
    std::set<std::string> pairAliases;
    int differ = 0, equal = 0, unused = 0;
    for (const veso_menamepair& p : veso_extra_menamepair) {
        EXPECT_TRUE(pairAliases.insert(p.alias).second) << p.alias;
        names[p.name]++;
        // This test comes first, so a pair whose alias is not in the catalogue counts as unused
        // even if its name and alias are equal. The three groups are disjoint and add up to all
        // pairs: 249 + 152 + 30 = 431.
        if (aliases.count(p.alias) == 0)
            unused++;
        else if (std::strcmp(p.name, p.alias) == 0)
            equal++;
        else
            differ++;
    }
    EXPECT_EQ(differ, 249);
    EXPECT_EQ(equal, 152);
    EXPECT_EQ(unused, 30);
    // Two names may come from two pairs each; for ICP_CATHETER_DEPTH, one of them has the alias
    // DICPCATH. Another repeated name fails here.
    for (const auto& [name, n] : names) {
        if (name == "ICP_CATHETER_DEPTH" || name == "TCO2factor")
            EXPECT_EQ(n, 2) << name;
        else
            EXPECT_EQ(n, 1) << name;
    }
}

// One expected variable: the alias is its catalogue name, while the name is the one its identifier
// row carries after the pairs are applied.
struct VariableCase {
    int index;
    const char* alias;
    const char* name;
    int identifier; // -1: the variable map has no row for it
    int kind;
};

// The rows include the first and last index and both sides of two changes of kind: 331 to 332 goes
// from 1 to 4, and 1075 to 1076 from 4 to 2. Moving a kind boundary by one therefore fails here.
TEST_F(ModelVariables, TellingRows)
{
    const VariableCase cases[] = {
        {1, "CO", "CO", 1, 2},
        {2, "COPP", "COPP", -1, 1}, // no pair: no map row, though the map has COPP
        {18, "VVR", "vvr", -1, 1},
        {25, "SBP", "BP_SYS", 7, 2},
        {89, "RHYTHM", "RHYTHM_OVERRIDE", 97, 2},
        {90, "HR", "HR", 103, 2},
        {96, "FN", "RR", 111, 2},
        {331, "VLA", "vla", -1, 1}, // the kind bounds include 331
        {332, "VRA", "vra", -1, 4},
        {1075, "P_CTG_NO_DATA", "P_CTG_NO_DATA", -1, 4},
        {1076, "FCT", "FCT", -1, 2},
        {1123, "FIO2", "FIO2", 210, 2},
        {1149, "PGETYPE", "PGE_TYPE", 212, 2},
        {1161, "FCCW", "CHESTWALL_COM_FACTOR", 135, 2},
        {1183, "LCWMTYPE", "LCWMTYPE", -1, 2},
        {1204, "ICP_CATHETER_DEPTH", "ICP_CATHETER_DEPTH", -1, 2},
        {1242, "PEEP", "PEEP", 207, 2},
        {1250, "PATIENTWEIGHT", "PATIENT_WEIGHT", 226, 2},
        {1270, "PCC", "PCC", 144, 2},
    };
    for (const VariableCase& c : cases) {
        SCOPED_TRACE(c.index);
        _VESOVariableBasicUnit_t* u = getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, c.index);
        // Must stop the test, since the checks below follow the pointer.
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u->alias, c.alias);
        EXPECT_STREQ(nameOf(u), c.name);
        EXPECT_EQ(u->row->identifier, c.identifier);
        EXPECT_EQ(u->row->kind, c.kind);
        // The lookups by alias and by name must return the very same unit as the lookup by index,
        // not an equal copy.
        EXPECT_EQ(getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, c.alias), u);
        EXPECT_EQ(getMEVariableBasicUnit(VESO_PATIENT_ADULT, c.name), u);
        EXPECT_EQ(meVariableNameToIndex(c.name), c.index);
        // Every directory shares the rows of the generic one.
        EXPECT_EQ(&veso_modelvariable_identifier[c.index - 1], u->row);
    }
    // Both names are found in the map, although variables 2 and 1204 have identifier -1 above. An
    // identifier of -1 therefore does not prove that the map lacks the name.
    EXPECT_NE(findVariableIdentiferInVESOVariableMap("COPP"), nullptr);
    EXPECT_NE(findVariableIdentiferInVESOVariableMap("ICP_CATHETER_DEPTH"), nullptr);
}

TEST_F(ModelVariables, LookupsAreExactAndGuarded)
{
    EXPECT_EQ(getMEVariableBasicUnit(VESO_PATIENT_ADULT, "SBP"), nullptr) << "a renamed variable is not found by its alias";
    EXPECT_EQ(getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, "BP_SYS"), nullptr);
    EXPECT_EQ(getMEVariableBasicUnit(VESO_PATIENT_ADULT, "hr"), nullptr);
    // Variable 18 has the alias VVR and the name vvr, so a search that ignored case would mix up
    // the two kinds of lookup.
    EXPECT_EQ(getMEVariableBasicUnit(VESO_PATIENT_ADULT, "VVR"), nullptr);
    EXPECT_EQ(getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, "vvr"), nullptr);
    EXPECT_EQ(meVariableNameToIndex("SBP"), -1);
    EXPECT_EQ(meVariableNameToIndex("NO_SUCH_VARIABLE"), -1);

    // A patient type outside the directories has to give null before it is used as a subscript.
    EXPECT_EQ(getMEVariableBasicUnit((VESOPatientType)4, "HR"), nullptr);
    EXPECT_EQ(getMEVariableBasicUnit((VESOPatientType)-1, "HR"), nullptr);
    EXPECT_EQ(getMEVariableBasicUnit(VESO_PATIENT_ADULT, nullptr), nullptr);
    EXPECT_EQ(getMEVariableBasicUnitByAlias((VESOPatientType)4, "HR"), nullptr);
    EXPECT_EQ(getMEVariableBasicUnitByIndex((VESOPatientType)4, 90), nullptr);
    EXPECT_EQ(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, -1), nullptr);
    // The valid range is 1 to 1270, so 0 and 1271 are its nearest misses.
    EXPECT_EQ(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, 0), nullptr);
    EXPECT_EQ(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, 1271), nullptr);
    EXPECT_NE(getMEVariableBasicUnitByIndex(VESO_PATIENT_CHILDBIRTH, 1270), nullptr);

    // Despite its name, the function searches by alias and returns the pair that holds the name:
    // SBP leads to BP_SYS, while BP_SYS itself finds nothing. An alias without a pair, such as
    // COPP, gives null.
    const veso_menamepair* pair = meVariableNameToAlias("SBP");
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(pair->name, "BP_SYS");
    EXPECT_EQ(meVariableNameToAlias("BP_SYS"), nullptr);
    EXPECT_EQ(meVariableNameToAlias("COPP"), nullptr);
    EXPECT_EQ(meVariableNameToAlias(nullptr), nullptr);
    ASSERT_NE(meVariableNameToAlias("DICPCATH"), nullptr);
    EXPECT_STREQ(meVariableNameToAlias("DICPCATH")->name, "ICP_CATHETER_DEPTH");
}

TEST_F(ModelVariables, WalkByIndexEndsAt1271)
{
    // One more than the 32 passed as length, which leaves room for a terminator.
    char buffer[33];
    for (int i = 1; i <= 1270; i++) {
        // The length goes in as the room available and comes out as the length of the alias, so it
        // must be set again before each call.
        int length = 32;
        ASSERT_EQ(meVariableIndexToAlias(i, buffer, &length), 0) << i;
        ASSERT_EQ(length, (int)std::strlen(buffer));
    }
    int length = 32;
    ASSERT_EQ(meVariableIndexToAlias(25, buffer, &length), 0);
    EXPECT_STREQ(buffer, "SBP");
    CaptureStderr();
    length = 32;
    // The first index past the end returns -1 and logs a message, so a walk that stops on failure
    // leaves one line in the log.
    EXPECT_EQ(meVariableIndexToAlias(1271, buffer, &length), -1);
    EXPECT_NE(GetCapturedStderr().find("Unknown variable alias 1271"), std::string::npos);
}

struct LimitCase {
    VESOPatientType type;
    int index;
    float minimum;
    float maximum;
};

// The limits depend on the type: variable 90 ends at 220 for an adult and 275 for a child or baby,
// and variable 96 rises from 40 to 80 only for the baby. Childbirth has the adult range for
// variable 90.
TEST_F(ModelVariables, LimitsByPatientType)
{
    const LimitCase cases[] = {
        {VESO_PATIENT_ADULT, 90, 30, 220},      {VESO_PATIENT_PEDIATRIC, 90, 30, 275},
        {VESO_PATIENT_BABY, 90, 30, 275},       {VESO_PATIENT_CHILDBIRTH, 90, 30, 220},
        {VESO_PATIENT_ADULT, 86, 0, 220},       {VESO_PATIENT_PEDIATRIC, 86, 0, 275},
        {VESO_PATIENT_ADULT, 96, 0, 40},        {VESO_PATIENT_PEDIATRIC, 96, 0, 40},
        {VESO_PATIENT_BABY, 96, 0, 80},         {VESO_PATIENT_ADULT, 128, 0, 40},
        {VESO_PATIENT_BABY, 128, 0, 80},        {VESO_PATIENT_ADULT, 1096, 0.2f, 5},
        {VESO_PATIENT_ADULT, 1173, 0.3f, 300000},
    };
    for (const LimitCase& c : cases) {
        const _VESOVariableBasicUnit_t* u = getMEVariableBasicUnitByIndex(c.type, c.index);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->limits, 3) << c.type << " " << c.index;
        EXPECT_EQ(u->minimum, c.minimum) << c.type << " " << c.index;
        EXPECT_EQ(u->maximum, c.maximum) << c.type << " " << c.index;
    }
    // The patches change only the copies of their types.
    EXPECT_EQ(veso_modelvariable_basicunit_generic[89].maximum, 220.0f);
    EXPECT_EQ(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, 1)->limits, 0);
    EXPECT_EQ(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, 1095)->stored, 1);
    EXPECT_EQ(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, 90)->stored, 0);

    // A value outside the limits is moved to the nearer one, 10 to 30 and 300 to 220. The same 250
    // is cut to 220 for an adult but stays for a child, whose maximum is 275.
    EXPECT_EQ(validateMEVariableValue(VESO_PATIENT_ADULT, 90, 10), 30);
    EXPECT_EQ(validateMEVariableValue(VESO_PATIENT_ADULT, 90, 300), 220);
    EXPECT_EQ(validateMEVariableValue(VESO_PATIENT_ADULT, 90, 250), 220);
    EXPECT_EQ(validateMEVariableValue(VESO_PATIENT_PEDIATRIC, 90, 250), 250);
    EXPECT_EQ(validateMEVariableValue(VESO_PATIENT_BABY, 128, 60), 60);
    EXPECT_EQ(validateMEVariableValue(VESO_PATIENT_ADULT, 128, 60), 40);
    // With limits at 0 the value passes unchanged, even when negative.
    EXPECT_EQ(validateMEVariableValue(VESO_PATIENT_ADULT, 1, -5), -5);
    // An unknown type or index returns the value as it came, with no sign of failure, so callers
    // can't use the result to detect a bad index.
    EXPECT_EQ(validateMEVariableValue((VESOPatientType)4, 90, 10), 10);
    EXPECT_EQ(validateMEVariableValue(VESO_PATIENT_ADULT, -1, 10), 10);
    // NaN comes back as NaN, so clamping does not replace a check for finite values. It needs
    // isnan here because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(validateMEVariableValue(VESO_PATIENT_ADULT, 90, NAN)));
}

// The fixture has already run the setup, so these calls are repeats. The addresses must stay the
// same, or units and rows that callers still hold would no longer belong to the current tables.
TEST_F(ModelVariables, SetUpTwiceChangesNothing)
{
    _VESOVariableIdentifier_t* rows = veso_modelvariable_identifier;
    _VESOVariableBasicUnit_t* adult = veso_modelvariable_basicunit[0];
    EXPECT_EQ(setupModelVariableIdentifiers(), 0);
    EXPECT_EQ(setupModelVariableBasicUnit(), 0);
    EXPECT_EQ(veso_modelvariable_identifier, rows);
    EXPECT_EQ(veso_modelvariable_basicunit[0], adult);
}

TEST_F(ModelVariables, CoupleTable)
{
    struct CoupleCase {
        int row;
        const char* destination;
        const char* source;
    };
    // A source may feed several destinations: HRSYNC_F is the source of rows 68 and 69. The row
    // numbers are positions in the table, so reordering it breaks these cases.
    const CoupleCase cases[] = {
        {0, "VAP_S", "VAP"},       {1, "VVR_S", "VVR"},     {38, "VAESBL_S", "VAL"},
        {40, "RRPM", "FN"},        {43, "SNIBPPM", "SBP"},  {59, "VPL_S", "VPL_F_P"},
        {68, "H_HRSYNC_S", "HRSYNC_F"}, {69, "MI_HRSYNC_S", "HRSYNC_F"},
    };
    for (const CoupleCase& c : cases) {
        const veso_variablecouple& row = veso_modelvariable_couple[c.row];
        EXPECT_STREQ(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, row.destination)->alias, c.destination);
        EXPECT_STREQ(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, row.source)->alias, c.source);
    }
    // Each side of each row has to be an index from 1 to 1270; a row left at zero would fail, as
    // index 0 finds no unit.
    for (const veso_variablecouple& row : veso_modelvariable_couple) {
        EXPECT_NE(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, row.destination), nullptr);
        EXPECT_NE(getMEVariableBasicUnitByIndex(VESO_PATIENT_ADULT, row.source), nullptr);
    }
}

} // namespace
