// Loading a saved variable list into a patient and saving it back, through
// a stand-in patient: holds and their release, the names never written,
// skipped names, the load that stops on a record it cannot make, and what
// saving collects. And the table of names never written.
#include "CSLog.h"
#include "CaptureLog.h"
#include "FakeCMPatient.h"
#include "VESOClientRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One variable as a saved list carries it. A flag of 2 asks for a hold; the cases below expect 0
// and 1 alike to load as a plain value.
struct Element {
    const char* name;
    float value;
    int32_t flag;
};

// What a record holds after the load; present false: no record was made.
struct Expected {
    // With present false the test stops at the missing record, so the other three fields are never
    // compared.
    const char* name;
    bool present;
    float value;
    int32_t flag;
    // The cases expect -1 after a hold or a plain write, and 0 after a release or when the record
    // was made but not written.
    int32_t mode;
};

// Both lists go into the same patient, in the same state, so before can set up a hold that list
// then changes. By the titles, state 3 is before the first start, 5 running, 7 paused and 9
// stopped.
struct LoadCase {
    const char* title;
    int state;
    std::vector<Element> before; // loaded first
    std::vector<Element> list;
    std::vector<Expected> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the title for a failing case
// instead of the struct's raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.title;
}

// The number is the variable's kind. ODD gets 4 so that it is found but of unknown kind, while
// NOPE is left out on purpose so that its lookup fails. Only kind 3 turns up in what saving
// collects.
void describeAll(FakeCMPatient& p)
{
    p.describe("BP_SYS", 3);
    p.describe("COND", 3);
    p.describe("LABOR_PAUSED", 3);
    p.describe("PATIENT_TIME", 1);
    p.describe("HR", 1);
    p.describe("ODD", 4);
    p.describe("PM", 2);
}

// The client range of the pressure at the mouth, which a saved value is held to.
const float kMouthMaximum = findVESOClientRange("PM")->maximum;
const float kMouthMinimum = findVESOClientRange("PM")->minimum;

// Loads the elements in the order given, which the tests of a stopped load and of the saved order
// rely on. Returns the loader's own result: 0, or -1 when it stops early.
int load(FakeCMPatient& p, const std::vector<Element>& elements)
{
    SavedList list;
    for (const Element& e : elements)
        list.add(e.name, e.value, e.flag);
    cmp_saved_data_ops ops = p.ops();
    return _loadVESOCoreManagerPatientData(&ops, &list.a);
}

class Load : public testing::TestWithParam<LoadCase> {};

TEST_P(Load, RecordsHoldWhatTheListSays)
{
    const LoadCase& c = GetParam();
    FakeCMPatient p;
    describeAll(p);
    p.state = c.state;
    ASSERT_EQ(load(p, c.before), 0);
    ASSERT_EQ(load(p, c.list), 0);
    for (const Expected& e : c.expected) {
        const FakeCMPatient::Record* r = p.record(e.name);
        ASSERT_EQ(r != nullptr, e.present) << e.name;
        // Reached only when the record is rightly absent, and there is nothing to dereference.
        if (r == nullptr)
            continue;
        EXPECT_EQ(r->value, e.value) << e.name;
        EXPECT_EQ(r->flag, e.flag) << e.name;
        EXPECT_EQ(r->mode, e.mode) << e.name;
        // Expected even where the value was refused: PATIENT_TIME, LABOR_PAUSED past state 3 and
        // the NAN element leave a zero record that is still marked saved.
        EXPECT_TRUE(p.saved(e.name)) << e.name;
    }
}

// The release shows in flag and mode: 120 held, then 110 plain, ends as flag 1 and mode 0, whereas
// a plain value with no hold before it ends as flag 0 and mode -1.
INSTANTIATE_TEST_SUITE_P(
    SavedData, Load,
    testing::Values(
        LoadCase{"a held element is held", 3, {}, {{"BP_SYS", 120, 2}}, {{"BP_SYS", true, 120, 2, -1}}},
        LoadCase{"a plain element over a hold releases it", 3, {{"BP_SYS", 120, 2}}, {{"BP_SYS", 110, 0}},
                 {{"BP_SYS", true, 110, 1, 0}}},
        LoadCase{"a plain element is a plain value", 3, {}, {{"COND", 5, 0}}, {{"COND", true, 5, 0, -1}}},
        LoadCase{"any flag but 2 is a plain value", 3, {}, {{"COND", 5, 1}}, {{"COND", true, 5, 0, -1}}},
        LoadCase{"LABOR_PAUSED before the first start", 3, {}, {{"LABOR_PAUSED", 1, 0}},
                 {{"LABOR_PAUSED", true, 1, 0, -1}}},
        LoadCase{"LABOR_PAUSED while running", 5, {}, {{"LABOR_PAUSED", 1, 0}}, {{"LABOR_PAUSED", true, 0, 0, 0}}},
        LoadCase{"LABOR_PAUSED while paused", 7, {}, {{"LABOR_PAUSED", 1, 0}}, {{"LABOR_PAUSED", true, 0, 0, 0}}},
        LoadCase{"LABOR_PAUSED once stopped", 9, {}, {{"LABOR_PAUSED", 1, 0}}, {{"LABOR_PAUSED", true, 0, 0, 0}}},
        LoadCase{"PATIENT_TIME gets its record but no value", 3, {}, {{"PATIENT_TIME", 9, 2}},
                 {{"PATIENT_TIME", true, 0, 0, 0}}},
        LoadCase{"names not described and of unknown kind are skipped", 3, {},
                 {{"NOPE", 1, 0}, {"ODD", 2, 0}, {"COND", 3, 0}},
                 {{"NOPE", false, 0, 0, 0}, {"ODD", false, 0, 0, 0}, {"COND", true, 3, 0, -1}}},
        LoadCase{"a value that is not finite is not written", 3, {}, {{"COND", NAN, 0}, {"HR", 72, 0}},
                 {{"COND", true, 0, 0, 0}, {"HR", true, 72, 0, -1}}},
        LoadCase{"a value past its client range is held to it", 3, {{"PM", 5, 2}}, {{"PM", 1e38f, 2}},
                 {{"PM", true, kMouthMaximum, 2, -1}}},
        LoadCase{"a plain value past its client range is held to it", 3, {}, {{"PM", -1e38f, 0}},
                 {{"PM", true, kMouthMinimum, 0, -1}}}));

TEST(SavedData, AnEmptyListTouchesNothing)
{
    FakeCMPatient p;
    describeAll(p);
    SavedList list;
    cmp_saved_data_ops ops = p.ops();
    // A call through this null pointer would crash, so the test passes only if the loader never
    // looks up a name for an empty list.
    ops.unitByName = nullptr; // not even asked of
    EXPECT_EQ(_loadVESOCoreManagerPatientData(&ops, &list.a), 0);
    EXPECT_TRUE(p.records.empty());
}

TEST(SavedData, ALoadStopsAtARecordItCannotMakeAndKeepsWhatCameBefore)
{
    FakeCMPatient p;
    describeAll(p);
    // COND takes the one record allowed, BP_SYS then fails and the load returns -1. COND's value
    // stays, as nothing is rolled back.
    p.recordLimit = 1;
    EXPECT_EQ(load(p, {{"COND", 5, 0}, {"BP_SYS", 120, 2}, {"HR", 72, 0}}), -1);
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.record("COND")->value, 5);
    EXPECT_FALSE(p.saved("BP_SYS"));
}

TEST(SavedData, RefusedArguments)
{
    FakeCMPatient p;
    describeAll(p);
    SavedList list;
    // One valid element, so that the refusals below cannot be put down to an empty list.
    list.add("COND", 1);
    cmp_saved_data_ops ops = p.ops();
    cmp_saved_data_ops noManager = ops;
    noManager.read = nullptr;
    varray wrongSize = {};
    initVESOArray(&wrongSize, 4, 4, 36);
    // As large as the element size given above, so adding it has a full 36 bytes to read.
    char shortElement[36] = "COND";
    addToVArray(&wrongSize, -1, shortElement);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(_loadVESOCoreManagerPatientData(nullptr, &list.a), -1);
        EXPECT_EQ(_loadVESOCoreManagerPatientData(&ops, nullptr), -1);
        EXPECT_EQ(_loadVESOCoreManagerPatientData(&noManager, &list.a), -1);
        EXPECT_EQ(_loadVESOCoreManagerPatientData(&ops, &wrongSize), -1);
        EXPECT_EQ(_saveCoreManagerPatientData(&noManager, &list.a), -1);
        EXPECT_EQ(_saveCoreManagerPatientData(&ops, &wrongSize), -1);
    });
    // One message for each of the six calls above, so a refusal that went unlogged or logged twice
    // would show here.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 6u) << log.err;
    EXPECT_TRUE(p.records.empty());
    deleteVESOArray(&wrongSize);
}

TEST(SavedData, SavingCollectsTheLoadedCoreServiceVariables)
{
    FakeCMPatient p;
    describeAll(p);
    p.describe("OTHER", 3);
    cmp_saved_data_ops ops = p.ops();
    SavedList before;
    // Saving before any load succeeds and gives an empty list.
    ASSERT_EQ(_saveCoreManagerPatientData(&ops, &before.a), 0);
    EXPECT_EQ(before.size(), 0);

    ASSERT_EQ(load(p, {{"COND", 5, 0}, {"PATIENT_TIME", 3, 0}, {"BP_SYS", 120, 2}, {"HR", 72, 0}}), 0);
    // A record that no load marked saved is not saved.
    p.records.push_back({"OTHER", 1, 0, 0});
    SavedList after;
    ASSERT_EQ(_saveCoreManagerPatientData(&ops, &after.a), 0);
    // Four were loaded but two come back, in load order: PATIENT_TIME and HR are of kind 1, and
    // OTHER, though of kind 3, was never marked saved.
    ASSERT_EQ(after.size(), 2);
    EXPECT_STREQ(after.at(0).name, "COND");
    EXPECT_EQ(after.at(0).value, 5);
    EXPECT_EQ(after.at(0).flag, 0);
    EXPECT_STREQ(after.at(1).name, "BP_SYS");
    EXPECT_EQ(after.at(1).value, 120);
    // The hold survives the round trip, so loading the saved list again would hold the value
    // again.
    EXPECT_EQ(after.at(1).flag, 2);
}

TEST(SavedData, LoadingTracesUnderItsBit)
{
    FakeCMPatient p;
    describeAll(p);
    // The filter is global to the process. It goes back to 0 below, both for the quiet load at the
    // end and for the tests that run afterwards.
    com_zir::CSLog::setTraceFilter(0x200);
    CapturedLog log = captureLog([&] { load(p, {{"NOPE", 1, 0}, {"ODD", 2, 0}, {"COND", 5.5f, 0}}); });
    com_zir::CSLog::setTraceFilter(0);
    EXPECT_NE(log.out.find("Ignoring non UI (not found) data NOPE"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("Ignoring non UI (MV_UNKNOWN) data ODD"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("Loading UI data COND=5.5"), std::string::npos) << log.out;
    CapturedLog quiet = captureLog([&] { load(p, {{"NOPE", 1, 0}}); });
    EXPECT_EQ(quiet.out, "");
}

TEST(SavedData, TheNamesNeverWritten)
{
    // Must stop the test on a mismatch, because the lines below index up to 38, the last entry of
    // 39.
    ASSERT_EQ(veso_cmp_unloaded_name_count, 39);
    EXPECT_STREQ(veso_cmp_unloaded_names[0], "PATIENT_TIME");
    // Listed although a load in state 3 writes it, so being in the table does not settle the
    // matter alone; the patient's state counts too.
    EXPECT_STREQ(veso_cmp_unloaded_names[2], "LABOR_PAUSED");
    EXPECT_STREQ(veso_cmp_unloaded_names[26], "FHR_HW_PROBE_SIGNAL_LOST");
    EXPECT_STREQ(veso_cmp_unloaded_names[38], "KOJREQUESTFACILITATOR");
    EXPECT_EQ(isVESOCMPUnloadedName("CERVIX_DILATION", 3), 1);
    EXPECT_EQ(isVESOCMPUnloadedName("patient_time", 5), 0); // compared exactly
    // A listed name followed by more text is no match: whole names are compared, not prefixes.
    EXPECT_EQ(isVESOCMPUnloadedName("PATIENT_TIME_X", 5), 0);
}

} // namespace
