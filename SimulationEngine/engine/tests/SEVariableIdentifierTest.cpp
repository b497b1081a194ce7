// The engine variable table as data (counts, kinds by number, telling
// rows) and the identifiers and lookups built from it.
#include "VESOSimulationEngineDataIdentifier.h"

#include "CaptureLog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the engine variable table at two stages. The table test reads the static rows alone, so
// it needs no setup. The fixture tests first run both setup calls, once for the suite, after which
// each unit's row pointer leads to the identifier at the same position. They then check those
// links, look units up by name and by alias, and repeat the setup to show that the shared arrays
// stay as they were.
class SEVariables : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(setupSEVariableIdentifiers(), 0);
        ASSERT_EQ(setupSEVariableBasicUnit(), 0);
    }
};

TEST(SEVariableTable, CountsKindsAndTellingRows)
{
    int perKind[3] = {0, 0, 0};
    std::set<int> numbers;
    std::set<std::string> aliases, startAtOne;
    // Starting below zero lets a first row numbered 0 pass the strictly rising check.
    int previous = -1;
    for (const _VESOVariableBasicUnit_t& u : veso_sevariable_basicunit) {
        EXPECT_GT(u.index, previous) << u.alias; // numbers rise in table order
        previous = u.index;
        numbers.insert(u.index);
        aliases.insert(u.alias);
        int32_t kind = kindOfSEVariableNumber(u.index);
        // The last slot takes whatever is neither read nor read-write, so an unexpected kind would
        // show up as a wrong third count. The three expected counts add up to the whole table: 241
        // + 77 + 318 = 636.
        perKind[kind == VESO_SEVARIABLE_KIND_READ ? 0 : kind == VESO_SEVARIABLE_KIND_READWRITE ? 1 : 2]++;
        // A default is either 0 or 1; collecting the aliases that start at 1 pins down exactly
        // which ones do.
        if (getSEVariableUnitDefault(&u) != 0.0f) {
            EXPECT_EQ(getSEVariableUnitDefault(&u), 1.0f);
            startAtOne.insert(u.alias);
        }
        EXPECT_EQ(u.stored, 0) << u.alias; // no engine variable is published as notified
        EXPECT_EQ(u.limits, 0);
        EXPECT_EQ(u.aux0, 0);
    }
    EXPECT_EQ(numbers.size(), 636u);
    EXPECT_EQ(aliases.size(), 636u);
    // 636 distinct numbers in 0 to 642 can leave gaps, so a row's position must not be taken for
    // its number.
    EXPECT_LE(previous, 642);
    EXPECT_EQ(perKind[0], 241);
    EXPECT_EQ(perKind[1], 77);
    EXPECT_EQ(perKind[2], 318);
    EXPECT_EQ(startAtOne, (std::set<std::string>{"VIPLL", "VIPLR", "BL", "BATTERY", "BATTERY_B", "POWERSTATE",
                                                 "BATTERY_FETUS", "POWERSTATE_FETUS"}));

    // The positions sit at the edges of the kinds: 241 read rows end at 240, the 77 read-write
    // rows run from 241 to 317, and the rest start at 318.
    struct Row {
        int position;
        const char* alias;
        int32_t kind;
    } rows[] = {{0, "MAP", 2},          {240, "DNIBPPM", 2},   {241, "MEDICS", 3},
                {317, "UNCONSCIOUS", 3}, {318, "HW_VIPLL", 0x30}, {635, "HW_PATMON_ENABLED", 0x30}};
    for (const Row& r : rows) {
        EXPECT_STREQ(veso_sevariable_basicunit[r.position].alias, r.alias);
        EXPECT_EQ(kindOfSEVariableNumber(veso_sevariable_basicunit[r.position].index), r.kind) << r.alias;
    }

    std::set<std::string> paired;
    for (const veso_senamepair& p : veso_extra_senamepair) {
        EXPECT_TRUE(aliases.count(p.engineName)) << p.engineName;
        paired.insert(p.engineName);
    }
    // The set counts distinct engine names, and the same 305 comes back below as the number of
    // identifiers with a map row.
    EXPECT_EQ(paired.size(), 305u);
}

TEST_F(SEVariables, IdentifiersTakeMapRowsButKindsFromNumbers)
{
    ASSERT_EQ(veso_total_sevariable, 636);
    int known = 0;
    for (int i = 0; i < VESO_SEVARIABLE_UNITS; i++) {
        const _VESOVariableBasicUnit_t& u = veso_sevariable_basicunit[i];
        // Fatal on a mismatch, because the checks below dereference the row.
        ASSERT_EQ(u.row, &veso_sevariable_identifier[i]);
        EXPECT_EQ(u.row->kind, kindOfSEVariableNumber(u.index)) << u.alias;
        // An identifier of -1 marks a variable without a map row; its name then falls back to the
        // alias.
        if (u.row->identifier != -1) {
            known++;
            EXPECT_NE(findVariableIdentiferInVESOVariableMap(u.row->name), nullptr) << u.row->name;
        } else {
            EXPECT_STREQ(u.row->name, u.alias);
        }
    }
    EXPECT_EQ(known, 305);
    // Unpaired patient values carry names the map knows as they are.
    for (const char* name : {"HEART_SOUND_MUTE", "RRCLK", "INTUBATION_DEPTH", "UNCONSCIOUS", "DNIBPPM"}) {
        _VESOVariableBasicUnit_t* u = getSEVariableBasicUnitByAlias(name);
        ASSERT_NE(u, nullptr) << name;
        // Sharing a name with the map is not enough to be paired with it, so these keep -1.
        EXPECT_EQ(u->row->identifier, -1);
        EXPECT_NE(findVariableIdentiferInVESOVariableMap(name), nullptr) << name;
    }
}

TEST_F(SEVariables, LookupsByNameAndAlias)
{
    // SBP shows that the two lookups are separate: its alias finds the unit, while the same text
    // as a name finds nothing. The last case begins with a real alias, so a prefix match would
    // fail it.
    struct Case {
        const char* text;
        bool byAlias;
        const char* alias;          // the unit found, null for none
        const char* identifierName; // its identifier's name
        int32_t kind;
        bool mapIdentifier; // a variable-map row stands behind it
    } cases[] = {
        {"SBP", false, nullptr, nullptr, 0, false},
        {"SBP", true, "SBP", "BP_SYS", 2, true},
        {"BP_SYS", false, "SBP", "BP_SYS", 2, true},
        {"VTN", true, "VTN", "vt", 2, true},
        {"HW_RESET", false, "HW_RESET", "HW_RESET", 0x30, false},
        {"HW_RESET", true, "HW_RESET", "HW_RESET", 0x30, false},
        {"PATIENT_TIME", false, "PATIENT_TIME", "PATIENT_TIME", 2, true}, // the map says 1
        {"DEFIB", true, "DEFIB", "DEFIB", 3, true},                        // the map says 2
        {"user_vethv", false, "BL", "user_vethv", 3, true},
        {"NO_SUCH_VARIABLE", true, nullptr, nullptr, 0, false},
        {"HW_PATMON_ENABLED_AND_A_LONG_TAIL", true, nullptr, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.byAlias ? " by alias" : " by name"));
        _VESOVariableBasicUnit_t* u = c.byAlias ? getSEVariableBasicUnitByAlias(c.text) : getSEVariableBasicUnit(c.text);
        if (c.alias == nullptr) {
            EXPECT_EQ(u, nullptr);
            // A case that expects no unit has nothing more to compare, and the checks below would
            // dereference null.
            continue;
        }
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u->alias, c.alias);
        EXPECT_STREQ(u->row->name, c.identifierName);
        EXPECT_EQ(u->row->kind, c.kind);
        EXPECT_EQ(u->row->identifier != -1, c.mapIdentifier);
    }

    // A null text is an ordinary miss: both lookups return null and write nothing to either
    // stream.
    CapturedLog log = captureLog([] {
        EXPECT_EQ(getSEVariableBasicUnit(nullptr), nullptr);
        EXPECT_EQ(getSEVariableBasicUnitByAlias(nullptr), nullptr);
    });
    EXPECT_TRUE(log.out.empty() && log.err.empty()) << log.err;
}

TEST_F(SEVariables, SettingUpAgainChangesNothing)
{
    _VESOVariableIdentifier_t* before = veso_sevariable_identifier;
    EXPECT_EQ(setupSEVariableIdentifiers(), 0);
    EXPECT_EQ(setupSEVariableBasicUnit(), 0);
    // The same address means that row pointers taken before the second setup still point into the
    // current array.
    EXPECT_EQ(veso_sevariable_identifier, before);
    EXPECT_STREQ(getSEVariableBasicUnitByAlias("SBP")->row->name, "BP_SYS");
}

} // namespace
