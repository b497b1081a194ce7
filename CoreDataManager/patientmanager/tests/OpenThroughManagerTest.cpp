// Opening the seeded scenario from the test run's PostgreSQL through the
// core service's open action into the real patient manager, with the
// start-up capacities: the scenario becomes the local patient 0x00010000
// around its model patient; a second open is refused and leaves nothing;
// after deletion, also by a stop through the core service, the id comes
// back.
#include "CoreServiceWithManager.h"
#include "DatabaseTest.h"
#include "PatientDrugs.h"
#include "VESOCoreServiceActions.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using cdm_test::Stored;
using cdm_test::stored;

constexpr int kSeeded = 1; // the demo scenario of db/seed

struct OpenThroughManager : DatabaseTest, CoreServiceWithManager {
    void SetUp() override
    {
        DatabaseTest::SetUp();
        setUp();
    }
    void TearDown() override
    {
        tearDown();
        DatabaseTest::TearDown();
    }
    int open()
    {
        cs_action_src source{};
        setAppActionSource(&source, 0x03000001, nullptr);
        return x_openPatient(core, &source, cdm_test::kCoreServiceId | kSeeded);
    }
};

int inUse(vesorcarray* a)
{
    return a->getInuseSize(a);
}

} // namespace

TEST_F(OpenThroughManager, TheSeededScenarioBecomesTheFirstLocalPatient)
{
    const int id = open();
    ASSERT_EQ(id, cdm_test::kCoreServiceId);
    veso_coremanager_patient* p = getCoreDataManagerCMPatient(manager, id);
    ASSERT_NE(p, nullptr);
    patient* me = getCoreDataManagerMEPatient(manager, id);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->id, 0); // the slot
    EXPECT_EQ(getCoreManagerPatientState(p), VESO_PATIENT_STATE_READY);
    // The scenario's stored values are in the records, its hold kept.
    EXPECT_EQ(stored(p, "BP_SYS"), (Stored{120.0f, VESO_CMVAR_FLAG_HELD, -1}));
    EXPECT_EQ(stored(p, "BP_DIA"), (Stored{80.0f, VESO_CMVAR_FLAG_MODEL, -1}));
    EXPECT_EQ(stored(p, "HR"), (Stored{72.0f, VESO_CMVAR_FLAG_MODEL, -1}));
    EXPECT_NE(getCoreManagerPatientDataInfo(p, "PATIENT_TIME"), nullptr);
    EXPECT_NE(getCoreManagerPatientDataInfo(p, "PATIENT_SYSTEMTIME"), nullptr);
    cmpatient_ident card{};
    getCoreManagerPatientIDCard(p, &card);
    EXPECT_EQ(card.patient_id, id);
    EXPECT_EQ(card.kind, VESO_CMPATIENT_LOCAL);
    EXPECT_EQ(card.timer, subscribePatientSchedulerTimer(me));
    EXPECT_EQ(getCoreManagerPatientTime(p), getPatientTime(me) * 1000.0f);

    // The schema's drugs are described for the patient.
    varray drugs;
    ASSERT_EQ(initVESOArray(&drugs, 16, 16, VESO_VARIABLE_NAME_SIZE), 0);
    ASSERT_EQ(getPatientDrugList(me, &drugs), 0);
    ASSERT_GT(drugs.getSize(&drugs), 0);
    EXPECT_NE(getCoreDataManagerDataInfoByName(manager, (const char*)drugs.get(&drugs, 0)), nullptr);
    deleteVESOArray(&drugs);

    // One patient at a time: the second open leaves no slot, record or lock.
    EXPECT_EQ(open(), 0x7fffffff);
    EXPECT_EQ(inUse(&manager->patients), 1);
    EXPECT_EQ(inUse(&manager->modelPatients), 1);
    EXPECT_EQ(inUse(&manager->locks.locks), 1);

    EXPECT_EQ(delCoreDataManagerPatient(manager, id), 0);
    EXPECT_EQ(inUse(&manager->patients), 0);
    EXPECT_EQ(open(), cdm_test::kCoreServiceId);
    EXPECT_EQ(delCoreDataManagerPatient(manager, cdm_test::kCoreServiceId), 0);
}

// The core service's stop holds the patient's write lock while the manager
// deletes the patient: the stop still succeeds, and its unlock frees the
// lock entry, so the next open gets the id and the entry again.
TEST_F(OpenThroughManager, AStopThroughTheCoreServiceFreesTheLockAtItsUnlock)
{
    cs_action_src source{};
    setAppActionSource(&source, 0x03000001, nullptr);
    const int id = open();
    ASSERT_EQ(id, cdm_test::kCoreServiceId);
    ASSERT_EQ(csStartPatient(core, &source, id), 0);
    EXPECT_EQ(csStopPatient(core, &source, id), 0);
    EXPECT_EQ(getCoreDataManagerCMPatient(manager, id), nullptr);
    EXPECT_EQ(inUse(&manager->patients), 0);
    EXPECT_EQ(inUse(&manager->locks.locks), 0);
    EXPECT_EQ(open(), cdm_test::kCoreServiceId);
    EXPECT_EQ(inUse(&manager->locks.locks), 1);
    EXPECT_EQ(csStopPatient(core, &source, id), 0); // a ready patient stops as well
    EXPECT_EQ(inUse(&manager->locks.locks), 0);
}
