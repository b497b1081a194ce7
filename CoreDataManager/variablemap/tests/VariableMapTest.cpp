// The variable map (its rows, numbering, kinds and presets) and the lookups
// of a small directory by name, alias and index.
#include "CSLog.h"
#include "VESODataIdentifier.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Checks the one process-wide variable map first, then directories of units that point into it.
// The map tests pin numbering, order, kinds and presets, and show that set-up happens once and
// that look-ups match whole names. The directory tests use a fixture that starts each test with
// four units and no index built, so the first look-up of each sort has to build its own. From
// there they follow the indices through stale and rebuilt states and through first use by several
// threads at once.
struct MapRowCase {
    const char* name;
    int identifier;
    int kind;
    float preset;
};

TEST(VariableMap, RowsAreNumberedInTableOrderThenSortedByName)
{
    // The first lookup sets the map up by itself.
    _VESOVariableIdentifier_t* hr = findVariableIdentiferInVESOVariableMap("HR");
    ASSERT_NE(hr, nullptr);
    EXPECT_EQ(veso_total_variablemap, 724);
    // The map is sorted in place: the published pointer is the table itself, not a copy.
    ASSERT_EQ(veso_variable_map, veso_variable_map_lork);

    // One slot more than there are rows, so that identifiers 1 to 724 serve as subscripts
    // directly; slot 0 stays unused. With 724 rows, all in range and none seen twice, no number
    // can be missing.
    std::vector<bool> seen(725, false);
    for (int i = 0; i < 724; i++) {
        int id = veso_variable_map[i].identifier;
        // These two must stop the test, since the identifier is used as a subscript right below.
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 724);
        EXPECT_FALSE(seen[id]) << id;
        seen[id] = true;
        if (i > 0) {
            EXPECT_LT(std::strcmp(veso_variable_map[i - 1].name, veso_variable_map[i].name), 0) << i;
        }
    }
    EXPECT_STREQ(veso_variable_map[0].name, "AASPR_FLOW");
    // The first row by name carries 502, which shows that numbers are given in table order before
    // the sort and travel with their rows.
    EXPECT_EQ(veso_variable_map[0].identifier, 502);
    // strcmp orders by byte value, so lower-case names come after the upper-case ones.
    EXPECT_STREQ(veso_variable_map[723].name, "vt");

    const MapRowCase cases[] = {
        {"CO", 1, 2, 0.0f},
        {"MAP", 2, 2, 0.0f},
        {"BP_SYS", 7, 2, 0.0f},
        {"HR", 103, 2, 0.0f},
        {"LEFT_CHEST_TUBE_FLOW_RATE", 126, 3, 0.0f},
        {"PLETH", 202, 1, 0.0f},
        {"ABEATCLK", 214, 1, 0.0f},
        {"PATIENT_TIME", 261, 1, 0.0f},
        {"O2_FLOW", 498, 1, 0.0f},
        {"PTHORACIC", 522, 1, 0.0f},
        {"MEDICS", 523, 3, 0.0f},
        {"LEFT_RADIAL_INTENSITY", 537, 3, 2.0f},
        {"RIGHT_POPLITEAL_INTENSITY", 550, 3, 2.0f},
        {"UCFACTOR", 551, 2, 0.0f},
        {"FETAL_STATION", 647, 3, -99999.0f},
        {"FETAL_DESCENT", 650, 3, -99999.0f},
        {"CERVIX_DILATION", 655, 3, -99999.0f},
        {"LB_DESCENT_TIME", 656, 3, -99999.0f},
        {"PATIENT_CREATOR", 710, 2, 0.0f},
        {"REQUEST_SNAPSHOT", 724, 3, 0.0f},
    };
    for (const MapRowCase& c : cases) {
        _VESOVariableIdentifier_t* row = findVariableIdentiferInVESOVariableMap(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->identifier, c.identifier) << c.name;
        EXPECT_EQ(row->kind, c.kind) << c.name;
        // Exact comparison is sound here: 0, 2 and -99999 are whole numbers that a float holds
        // without rounding.
        EXPECT_EQ(row->preset, c.preset) << c.name;
    }

    int kinds[4] = {0, 0, 0, 0};
    for (int i = 0; i < 724; i++) {
        // The kind is a subscript into the four counters, so a value outside 1 to 3 must end the
        // test first.
        ASSERT_GE(veso_variable_map[i].kind, 1);
        ASSERT_LE(veso_variable_map[i].kind, 3);
        kinds[veso_variable_map[i].kind]++;
    }
    EXPECT_EQ(kinds[1], 12);
    EXPECT_EQ(kinds[3], 355);
    // The remaining 357 rows.
    EXPECT_EQ(kinds[2], 724 - 12 - 355);
}

TEST(VariableMap, SecondSetUpChangesNothing)
{
    // Makes sure the map is set up before the copy is taken, so the test also holds when it runs
    // alone.
    createVESOVariableMap();
    std::vector<_VESOVariableIdentifier_t> before(veso_variable_map, veso_variable_map + 724);
    EXPECT_EQ(createVESOVariableMap(), 0);
    // Numbering again after the sort would show up here: AASPR_FLOW, now first, would change from
    // 502 to 1. The row's fields of 4, 32, 4 and 4 bytes leave no padding to upset a byte
    // comparison.
    EXPECT_EQ(std::memcmp(before.data(), veso_variable_map, sizeof(_VESOVariableIdentifier_t) * 724), 0);
}

TEST(VariableMap, FindIsExact)
{
    EXPECT_EQ(findVariableIdentiferInVESOVariableMap("co"), nullptr);
    EXPECT_EQ(findVariableIdentiferInVESOVariableMap("CO "), nullptr);
    EXPECT_EQ(findVariableIdentiferInVESOVariableMap(""), nullptr);
    EXPECT_EQ(findVariableIdentiferInVESOVariableMap(nullptr), nullptr);
    EXPECT_NE(findVariableIdentiferInVESOVariableMap("vt"), nullptr);
    // 42 characters, more than a stored name can hold, so the search must neither cut the name nor
    // settle for its first two letters.
    std::string longName = std::string("HR") + std::string(40, 'X');
    EXPECT_EQ(findVariableIdentiferInVESOVariableMap(longName.c_str()), nullptr);
}

// A directory of four units whose indices 25, 2, 90 and 96 are neither in order nor equal to their
// positions, so an answer taken from the position would be wrong. Three units have a map row under
// a different or equal alias, and COPP has none.
class Directory : public testing::Test {
protected:
    void SetUp() override
    {
        // Sorting moves rows within the table, so row pointers may be taken only once the map is
        // set up.
        createVESOVariableMap();
        units[0] = unit(25, "SBP", findVariableIdentiferInVESOVariableMap("BP_SYS"));
        units[1] = unit(2, "COPP", nullptr);
        units[2] = unit(90, "HR", findVariableIdentiferInVESOVariableMap("HR"));
        units[3] = unit(96, "FN", findVariableIdentiferInVESOVariableMap("RR"));
        // Null index pointers mean not built yet, which makes the first look-up of each test build
        // them.
        std::memset(&d, 0, sizeof(d));
        d.count = 4;
        d.units = units;
    }

    void TearDown() override
    {
        // The indices belong to the directory and are released here; free accepts the null of one
        // that was never built. The units are a member array and are not freed.
        std::free(d.nameIndex);
        std::free(d.aliasIndex);
        std::free(d.indexIndex);
    }

    static _VESOVariableBasicUnit_t unit(int index, const char* alias, _VESOVariableIdentifier_t* row)
    {
        _VESOVariableBasicUnit_t u;
        std::memset(&u, 0, sizeof(u));
        u.index = index;
        // Nothing checks the length here, so an alias must stay within 31 characters.
        std::strcpy(u.alias, alias);
        u.row = row;
        return u;
    }

    // Room beyond the four units in use, for tests that add some.
    _VESOVariableBasicUnit_t units[8];
    veso_dataidentifier d;
};

TEST_F(Directory, NameIsTheRowsNameAliasIsLocal)
{
    EXPECT_EQ(getVariableUnitByName(&d, "BP_SYS"), &units[0]);
    EXPECT_EQ(getVariableUnitByAlias(&d, "SBP"), &units[0]);
    EXPECT_EQ(getVariableUnitByName(&d, "SBP"), nullptr);
    EXPECT_EQ(getVariableUnitByAlias(&d, "BP_SYS"), nullptr);
    // Without a row the alias is the name too.
    EXPECT_EQ(getVariableUnitByName(&d, "COPP"), &units[1]);
    EXPECT_EQ(getVariableUnitByAlias(&d, "COPP"), &units[1]);
    EXPECT_EQ(getVariableUnitByName(&d, "RR"), &units[3]);

    EXPECT_EQ(getVariableUnitByName(&d, "bp_sys"), nullptr);
    EXPECT_EQ(getVariableUnitByAlias(&d, "sbp"), nullptr);
    // MAP is in the variable map but has no unit here, and the directory does not fall back on the
    // map.
    EXPECT_EQ(getVariableUnitByName(&d, "MAP"), nullptr);
    EXPECT_EQ(getVariableUnitByName(&d, nullptr), nullptr);
    EXPECT_EQ(getVariableUnitByName(nullptr, "HR"), nullptr);

    EXPECT_EQ(variableNameToIndex(&d, "HR"), 90);
    // FN is only an alias; that unit's name is RR.
    EXPECT_EQ(variableNameToIndex(&d, "FN"), -1);
    CaptureStderr();
    EXPECT_EQ(variableNameToIndex(&d, nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

TEST_F(Directory, ByIndex)
{
    EXPECT_EQ(getVariableUnitByIndex(&d, -1), nullptr);
    // Since -1 stands for no index, it is turned away before any index is built.
    EXPECT_EQ(d.indexIndex, nullptr) << "index -1 builds nothing";
    EXPECT_EQ(getVariableUnitByIndex(&d, 96), &units[3]);
    EXPECT_EQ(getVariableUnitByIndex(&d, 2), &units[1]);
    // 3 falls in the gap between 2 and 25, and 1000 lies past the largest index, 96.
    EXPECT_EQ(getVariableUnitByIndex(&d, 3), nullptr);
    EXPECT_EQ(getVariableUnitByIndex(&d, 1000), nullptr);
    // The index built above still lists unit 2, so a count of 0 must be enough to end the look-up.
    d.count = 0;
    EXPECT_EQ(getVariableUnitByIndex(&d, 2), nullptr);
}

TEST_F(Directory, IndexToAliasBufferRules)
{
    char buffer[32];
    // On entry the length is the room for characters without the terminator, hence 31 for a buffer
    // of 32.
    int length = 31;
    EXPECT_EQ(variableIndexToAlias(&d, 25, buffer, &length), 0);
    EXPECT_STREQ(buffer, "SBP");
    EXPECT_EQ(length, 3);

    // The filler shows how far the call writes: with a length of 2, the third byte must still be
    // the filler.
    std::memset(buffer, '#', sizeof(buffer));
    length = 2;
    EXPECT_EQ(variableIndexToAlias(&d, 25, buffer, &length), -1);
    EXPECT_EQ(std::string(buffer, 3), "SB#") << "cut without terminator";
    EXPECT_EQ(length, 2);

    // An alias of exactly the given length is not cut, and its terminator goes into the fourth
    // byte, so the buffer must be one larger than the length.
    length = 3;
    EXPECT_EQ(variableIndexToAlias(&d, 25, buffer, &length), 0);
    EXPECT_STREQ(buffer, "SBP");

    CaptureStderr();
    // No room at all counts as an invalid argument and is logged, unlike the silent cut above.
    length = 0;
    EXPECT_EQ(variableIndexToAlias(&d, 25, buffer, &length), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);

    CaptureStderr();
    length = 31;
    EXPECT_EQ(variableIndexToAlias(&d, 42, buffer, &length), -1);
    EXPECT_NE(GetCapturedStderr().find("Unknown variable alias 42"), std::string::npos);
}

TEST_F(Directory, RecreateFindsAddedUnits)
{
    // Builds the alias index while there are four units, so that it is out of date once the fifth
    // is added.
    EXPECT_EQ(getVariableUnitByAlias(&d, "HR"), &units[2]);
    units[4] = unit(500, "DRUG_X", nullptr);
    d.count = 5;
    EXPECT_EQ(getVariableUnitByAlias(&d, "DRUG_X"), nullptr) << "the old index does not know it";
    EXPECT_EQ(recreateVESODataIdentifierIndices(&d), 0);
    EXPECT_EQ(getVariableUnitByAlias(&d, "DRUG_X"), &units[4]);
    // The name and index look-ups had built nothing before, yet after the rebuild they find new
    // and old units alike.
    EXPECT_EQ(getVariableUnitByName(&d, "DRUG_X"), &units[4]);
    EXPECT_EQ(getVariableUnitByIndex(&d, 500), &units[4]);
    EXPECT_EQ(getVariableUnitByIndex(&d, 90), &units[2]);

    CaptureStderr();
    EXPECT_EQ(recreateVESODataIdentifierIndices(nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    veso_dataidentifier empty;
    std::memset(&empty, 0, sizeof(empty));
    // A directory without units is refused, although a look-up in one simply finds nothing.
    EXPECT_EQ(recreateVESODataIdentifierIndices(&empty), -1);
}

// Several threads make the directory's very first lookups at the same time;
// each must see a complete index (run under ThreadSanitizer to see a race).
struct LookupArg {
    veso_dataidentifier* d;
    std::atomic<bool>* go;
    _VESOVariableBasicUnit_t* byName;
    _VESOVariableBasicUnit_t* byAlias;
    _VESOVariableBasicUnit_t* byIndex;
};

void* lookupThread(void* p)
{
    auto* a = (LookupArg*)p;
    // Spins instead of sleeping, so that the threads leave together and their first look-ups are
    // likely to overlap.
    while (!a->go->load())
        ;
    // The three look-ups use three different indices, so the threads meet at the building of each
    // one.
    a->byName = getVariableUnitByName(a->d, "BP_SYS");
    a->byAlias = getVariableUnitByAlias(a->d, "FN");
    a->byIndex = getVariableUnitByIndex(a->d, 90);
    return nullptr;
}

TEST_F(Directory, FirstLookupsFromSeveralThreads)
{
    std::atomic<bool> go{false};
    const int n = 6;
    pthread_t threads[n];
    LookupArg args[n];
    for (int i = 0; i < n; i++) {
        // The threads share the directory and the start flag, but each has its own result fields,
        // so the results need no lock.
        args[i] = {&d, &go, nullptr, nullptr, nullptr};
        ASSERT_EQ(createVESOThread(&threads[i], lookupThread, &args[i]), 0);
    }
    go.store(true);
    for (int i = 0; i < n; i++) {
        // The join makes the thread's results visible here and must come before they are read.
        joinVESOThread(threads[i], nullptr);
        EXPECT_EQ(args[i].byName, &units[0]);
        EXPECT_EQ(args[i].byAlias, &units[3]);
        EXPECT_EQ(args[i].byIndex, &units[2]);
    }
}

} // namespace
