// A patient opened from the seeded demo scenario of the test database: its
// stored values over the standard adult, its held values kept held while
// the patient runs.
#include "DatabaseTest.h"
#include "LifecycleModels.h"

#include "PatientStorage.h"

#include <gtest/gtest.h>

using namespace pelorin_test;

namespace {

// Identifier of the seeded scenario that is loaded as the patient's profile.
constexpr unsigned int DEMO_SCENARIO = 1;

// Needs both the database connection of the base fixture and the lifecycle model set. The base
// SetUp is called explicitly because this override replaces it.
class ScenarioPatient : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        useLifecycleModelSet();
    }
};

} // namespace

TEST_F(ScenarioPatient, DemoScenarioKeepsItsHeldValues)
{
    com_zir::psql::veso_patient stored{};
    ASSERT_EQ(com_zir::psql::initVESOPatient(&stored), 0);
    ASSERT_TRUE(com_zir::psql::loadPatientProfile(DEMO_SCENARIO, &stored, nullptr, nullptr));
    // The schema type selects the standard patient and the stored variables are laid over it. The
    // profile is deleted right afterwards, so nothing below may use it.
    patient* p = createPatientWithPatientData(stored.schemaType, &stored.variables);
    com_zir::databaseengine::db_deleteVESOPatient(&stored);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(initPatient(p, nullptr), 0);

    // Checked before the start, while no model has run yet. Held variables carry their flag from
    // the scenario, the others have 0.
    const struct {
        const char* alias;
        float value;
        int flag;
    } expected[] = {{"HR", 72.0f, 0},         {"FN", 14.0f, 0},   {"FCSYSART", 1.2f, VESO_FLAG_HELD},
                    {"SBP", 120.0f, VESO_FLAG_HELD}, {"DBP", 80.0f, 0}, {"PATIENTWEIGHT", 70.0f, 0},
                    {"SBPPM", 120.0f, 0},     {"BODYTEMP", 36.5f, 0}};
    for (const auto& e : expected) {
        EXPECT_FLOAT_EQ(liveOf(p, e.alias), e.value) << e.alias;
        EXPECT_EQ(p->indicator.flag[indexOf(e.alias)], e.flag) << e.alias;
    }

    ASSERT_EQ(startPatient(p), 0);
    // Polls until the patient's time reaches 20, giving up after 20000 rounds. The check after the
    // loop tells a timeout from a lost hold.
    for (int i = 0; i < 20000 && liveOf(p, "ABEATTIME") < 20.0f; i++)
        vesoUSleep(1000);
    EXPECT_GE(liveOf(p, "ABEATTIME"), 20.0f);
    // After many publications the held value and its flag must both be unchanged.
    EXPECT_FLOAT_EQ(liveOf(p, "SBP"), 120.0f);
    EXPECT_EQ(p->indicator.flag[indexOf("SBP")], VESO_FLAG_HELD);
    EXPECT_EQ(stopPatient(p), 0);
    EXPECT_EQ(destroyPatient(p), 0);
}
