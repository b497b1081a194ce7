// A patient opened from the seeded demo scenario of the test database and
// run by its adult models on its own threads: the stored values over the
// standard adult, the held ones kept held while the models compute theirs.
#include "DatabaseTest.h"

#include "DataIdentifier.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"
#include "PatientStorage.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace com_zir::model;

namespace {

constexpr unsigned int DEMO_SCENARIO = 1;

int indexOf(const char* alias)
{
    return getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, alias)->index;
}

float liveOf(patient* p, const char* alias)
{
    float v = 0.0f;
    getPatientModelDataByRefer(p, (int)variableIndexToReference(indexOf(alias)), &v);
    return v;
}

class ScenarioPatient : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            com_zir::model::registerModelSets();
            initVESOModelEngine();
        });
    }
};

} // namespace

TEST_F(ScenarioPatient, DemoScenarioKeepsItsHeldValues)
{
    com_zir::psql::veso_patient stored{};
    ASSERT_EQ(com_zir::psql::initVESOPatient(&stored), 0);
    ASSERT_TRUE(com_zir::psql::loadPatientProfile(DEMO_SCENARIO, &stored, nullptr, nullptr));
    patient* p = createPatientWithPatientData(stored.schemaType, &stored.variables);
    com_zir::databaseengine::db_deleteVESOPatient(&stored);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(initPatient(p, nullptr), 0);

    const struct {
        const char* alias;
        float value;
        int flag;
    } expected[] = {{"HR", 72.0f, 0},          {"FN", 14.0f, 0},  {"FCSYSART", 1.2f, VESO_FLAG_HELD},
                    {"SBP", 120.0f, VESO_FLAG_HELD}, {"DBP", 80.0f, 0}, {"PATIENTWEIGHT", 70.0f, 0},
                    {"SBPPM", 120.0f, 0},      {"BODYTEMP", 36.5f, 0}};
    for (const auto& e : expected) {
        EXPECT_FLOAT_EQ(liveOf(p, e.alias), e.value) << e.alias;
        EXPECT_EQ(p->indicator.flag[indexOf(e.alias)], e.flag) << e.alias;
    }

    ASSERT_EQ(startPatient(p), 0);
    for (int i = 0; i < 20000 && getPatientTime(p) < 3.0f; i++)
        vesoUSleep(1000);
    EXPECT_GE(getPatientTime(p), 3.0f);
    EXPECT_EQ(stopPatient(p), 0);

    // The held values stay; the circulation computes its own pressures.
    EXPECT_FLOAT_EQ(liveOf(p, "SBP"), 120.0f);
    EXPECT_EQ(p->indicator.flag[indexOf("SBP")], VESO_FLAG_HELD);
    EXPECT_FLOAT_EQ(liveOf(p, "FCSYSART"), 1.2f);
    EXPECT_NE(p->working.value[indexOf("SBP")], 120.0f);
    EXPECT_NE(liveOf(p, "DBP"), 80.0f);
    EXPECT_GT(liveOf(p, "DBP"), 50.0f);
    EXPECT_EQ(destroyPatient(p), 0);
}
