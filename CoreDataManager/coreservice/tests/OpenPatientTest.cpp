// Opening patients from the test run's PostgreSQL with the real model
// engine: the seeded scenario read, its model patient made with its
// schema's drugs and handed over with its stored values; a missing row,
// empty model data or a full patient table answered as a failed open; and
// the training case's statuses, which leave no patient behind on failure.
#include "AppActionsFixture.h"
#include "CaptureLog.h"
#include "DatabaseTest.h"
#include "RealPatient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace coreservicetest;

constexpr int kSeeded = 1; // the demo scenario of db/seed

// The database fixture's setup and rows, used from the action fixture.
struct Database : DatabaseTest {
    void TestBody() override {}
    using DatabaseTest::insertScenario;
    using DatabaseTest::SetUp;
    using DatabaseTest::TearDown;
};

struct OpenFromDatabase : AppActions {
    Database db;

    void SetUp() override
    {
        db.SetUp();
        real_patient::setUpModelEngine();
        AppActions::SetUp();
    }
    void TearDown() override
    {
        AppActions::TearDown();
        db.TearDown();
    }
    Request open(int32_t requestWord, int32_t scenario)
    {
        return raw(VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_OPEN_PATIENT, words({requestWord, scenario}));
    }
    Request trainingCase(int32_t id)
    {
        return raw(VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_RUN_TRAINING_CASE, words({id, 0x44}));
    }
};

TEST_F(OpenFromDatabase, TheSeededScenarioBecomesAReadyPatient)
{
    const int requested = 0x00010000 | kSeeded;
    const CapturedLog log = captureLog([&] { EXPECT_EQ(dispatch(open(0x77, requested)), 2); });
    EXPECT_NE(log.out.find("Patient loaded"), std::string::npos);
    const int patientId = manager.nextPatient - 1;
    EXPECT_EQ(replyCommand(), VESO_APP_CMD_OPEN_PATIENT + VESO_APP_CMD_REPLY);
    EXPECT_EQ(replyWord(0, 2), 0x77);
    EXPECT_EQ(replyWord(1, 2), requested);
    EXPECT_EQ(replyWord(2, 2), patientId);
    EXPECT_EQ(replyWord(3, 2), 1);

    ASSERT_EQ(manager.modelPatients.count(patientId), 1u);
    EXPECT_EQ(manager.states[patientId], 3);
    EXPECT_GT(manager.restoredValues, 0);
    EXPECT_GT(manager.drugNames, 0); // the adult schema's drug set
    ASSERT_EQ(manager.chains.size(), 1u);
    EXPECT_EQ(manager.chains[0].what, "open");
    EXPECT_EQ(manager.chains[0].success, 1);
    EXPECT_EQ(manager.chains[0].templateId, requested);
    EXPECT_FALSE(manager.chains[0].name.empty());
}

TEST_F(OpenFromDatabase, AFailedOpenIsAnsweredWarnedAndAnnounced)
{
    const int empty = db.insertScenario("Empty", "adult", "");
    struct {
        const char* what;
        int scenario;
        int freeSlots;
    } cases[] = {{"no such row", 0xFFF0, 4}, {"empty model data", empty, 4}, {"full patient table", kSeeded, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.freeSlots = c.freeSlots;
        manager.chains.clear();
        const CapturedLog log = captureLog([&] { EXPECT_EQ(dispatch(open(5, c.scenario)), 2); });
        EXPECT_EQ(replyWord(1, 2), c.scenario);
        EXPECT_EQ(replyWord(2, 2), 0x7FFFFFFF);
        EXPECT_EQ(replyWord(3, 2), 0);
        EXPECT_NE((log.out + log.err).find("Patient load failed"), std::string::npos);
        EXPECT_EQ(log.out.find("Patient loaded"), std::string::npos);
        ASSERT_EQ(manager.chains.size(), 1u);
        EXPECT_EQ(manager.chains[0].patient, 0x7FFFFFFF);
        EXPECT_EQ(manager.chains[0].success, 0);
        EXPECT_TRUE(manager.modelPatients.empty()); // the full table's new model patient is destroyed
    }
}

TEST_F(OpenFromDatabase, ATrainingCaseStartsItsPatientOrLeavesNone)
{
    struct {
        const char* what;
        int caseId;
        bool hideModelPatient;
        int startResult;
        int32_t status;
    } cases[] = {
        {"started", kSeeded, false, 0, 1},
        {"no scenario", 0xFFF0, false, 0, 3},
        {"no model patient", kSeeded, true, 0, 4},
        {"start fails", kSeeded, false, -1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.hideModelPatients = c.hideModelPatient;
        manager.results["x_startPatient"] = c.startResult;
        const size_t before = manager.modelPatients.size();
        EXPECT_EQ(dispatch(trainingCase(c.caseId)), 0);
        EXPECT_EQ(replyCommand(), VESO_APP_CMD_RUN_TRAINING_CASE + VESO_APP_CMD_REPLY);
        EXPECT_EQ(replyWord(0, 0), c.caseId);
        EXPECT_EQ(replyWord(1, 0), 0x44);
        EXPECT_EQ(replyWord(3, 0), c.status);
        if (c.status == 1) {
            EXPECT_EQ(replyWord(2, 0), manager.nextPatient - 1);
            EXPECT_EQ(manager.modelPatients.size(), before + 1);
            // Started through the start action: under the write lock.
            const auto trail = manager.trail();
            EXPECT_NE(std::find(trail.begin(), trail.end(), "lockWrite"), trail.end());
        } else {
            EXPECT_EQ(replyWord(2, 0), 0);
            EXPECT_EQ(manager.modelPatients.size(), before);
        }
    }
}

} // namespace
