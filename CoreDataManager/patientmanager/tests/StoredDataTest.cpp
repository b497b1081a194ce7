// A saved-variable list loaded into and saved from the records of a real
// local patient through the entries the core service calls, and the
// patients those entries refuse.
#include "CaptureLog.h"
#include "FakeCMPatient.h"
#include "ManagerFixture.h"
#include "VESOCoreManagerPatientStoredData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cdm_test::Stored;
using cdm_test::stored;

int load(veso_coremanager_patient* p, std::initializer_list<cmp_saved_variable> elements)
{
    SavedList list;
    for (const cmp_saved_variable& e : elements)
        list.add(e.name, e.value, e.flag);
    return loadVESOCoreManagerPatientData(p, &list.a, nullptr);
}

} // namespace

TEST(StoredData, ALoadHoldsAndReleasesInTheRealRecords)
{
    cdm_test::LocalPatient l;
    ASSERT_EQ(load(l.p, {{"TEETH_BROKEN", 1, 2}, {"LABOR_PAUSED", 1, 0}, {"NOT_A_NAME", 3, 0}}), 0);
    EXPECT_EQ(stored(l.p, "TEETH_BROKEN"), (Stored{1, VESO_CMVAR_FLAG_HELD, -1}));
    EXPECT_EQ(stored(l.p, "LABOR_PAUSED"), (Stored{1, VESO_CMVAR_FLAG_MODEL, -1}));

    // A plain value over the hold releases it; once started LABOR_PAUSED
    // stays as it is.
    setCoreManagerPatientState(l.p, VESO_PATIENT_STATE_RUNNING);
    ASSERT_EQ(load(l.p, {{"TEETH_BROKEN", 0, 0}, {"LABOR_PAUSED", 0, 0}}), 0);
    EXPECT_EQ(stored(l.p, "TEETH_BROKEN"), (Stored{0, VESO_CMVAR_FLAG_SET, 0}));
    EXPECT_EQ(stored(l.p, "LABOR_PAUSED"), (Stored{1, VESO_CMVAR_FLAG_MODEL, -1}));
}

TEST(StoredData, ASaveCarriesTheLoadedCoreServiceVariablesOnly)
{
    cdm_test::LocalPatient l;
    SavedList before;
    ASSERT_EQ(saveVESOCoreManagerPatientData(l.p, &before.a), 0);
    EXPECT_EQ(before.size(), 0);

    ASSERT_EQ(load(l.p, {{"PATIENT_TIME", 5, 0}, {"TEETH_BROKEN", 1, 2}, {"HR", 80, 0}}), 0);
    SavedList after;
    ASSERT_EQ(saveVESOCoreManagerPatientData(l.p, &after.a), 0);
    ASSERT_EQ(after.size(), 1);
    EXPECT_STREQ(after.at(0).name, "TEETH_BROKEN");
    EXPECT_EQ(after.at(0).value, 1.0f);
    EXPECT_EQ(after.at(0).flag, VESO_CMVAR_FLAG_HELD);
}

TEST(StoredData, RefusedPatients)
{
    SavedList list;
    list.add("TEETH_BROKEN", 1);
    veso_coremanager_patient bare{};
    std::string text = "unchanged";
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(loadVESOCoreManagerPatientData(nullptr, &list.a, nullptr), -1);
        EXPECT_EQ(saveVESOCoreManagerPatientData(nullptr, &list.a), -1);
        EXPECT_EQ(loadVESOCoreManagerPatientData(&bare, &list.a, nullptr), -1); // no data manager
        EXPECT_EQ(saveVESOCoreManagerPatientData(&bare, &list.a), -1);
        EXPECT_EQ(serializePatientData(&bare, text), 0); // no model patient
        EXPECT_EQ(readBookmarkData(&bare, 1), 0);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 4u);
    EXPECT_EQ(text, "unchanged");
}
