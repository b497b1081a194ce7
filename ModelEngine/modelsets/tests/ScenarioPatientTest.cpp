// A patient opened from the seeded demo scenario of the test database and
// run by its adult models on its own threads: the stored values over the
// standard adult, the held ones kept held while the models compute theirs.
// And patients opened from scenarios whose stored values a hand edit has
// broken: kept within the catalogue and finite, and run without a stall.
#include "CaptureLog.h"
#include "DatabaseTest.h"

#include "DataBlockAccess.h"
#include "DataIdentifier.h"
#include "ModelSets.h"
#include "PKModel.h"
#include "PatientLifecycle.h"
#include "PatientRewind.h"
#include "PatientStorage.h"
#include "RealPatient.h"

#include <gtest/gtest.h>


using namespace com_zir::model;
using com_zir::databaseengine::veso_patient_variable;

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

// Values no model can work with: not numbers, beyond float, beyond the
// catalogue, and counters far beyond their wrap.
const char* const damaged = R"({"model": {"MAP": "nan", "HR": "inf", "CO": "-inf", "HRPM": "3e9", "RRCLK": "3e9",
                                          "HRSYNC_F": "3e9", "HRCLK_F": "3e9"},
                                "patient": {"BP_SYS": "1e400", "BP_DIA": 1e39}})";
// How the open names the damaged scenario in its warnings.
constexpr const char* kDamaged = "scenario \"Damaged\"";
// The stored names of the values that are not finite, and their aliases.
const char* const notFinite[][2] = {{"MAP", "MAP"}, {"HR", "HR"}, {"CO", "CO"}, {"BP_SYS", "SBP"}, {"BP_DIA", "DBP"}};

class ScenarioPatient : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        real_patient::setUpModelEngine();
    }

    // The damaged scenario, opened as the given type the way the patient
    // manager opens one; what creating it logged goes to log.
    real_patient::PatientPtr openDamaged(int type, CapturedLog& log)
    {
        com_zir::psql::veso_patient stored{};
        EXPECT_EQ(com_zir::psql::initVESOPatient(&stored), 0);
        EXPECT_TRUE(com_zir::psql::loadPatientProfile(insertScenario("Damaged", "adult", damaged), &stored, nullptr,
                                                      nullptr));
        EXPECT_EQ(stored.variables.getSize(&stored.variables), 9);
        patient* p = nullptr;
        log = captureLog([&] { p = createPatientWithStoredData(type, &stored.variables, kDamaged); });
        com_zir::databaseengine::db_deleteVESOPatient(&stored);
        return real_patient::PatientPtr(p);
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

TEST_F(ScenarioPatient, DamagedValuesAreRefusedOrBoundedAndTheAdultRuns)
{
    CapturedLog log;
    real_patient::PatientPtr p = openDamaged(VESO_PATIENT_ADULT, log);
    ASSERT_NE(p, nullptr);
    for (const auto& v : notFinite) {
        EXPECT_EQ(countOf(log.err, std::string("Stored value of ") + v[0] + " in " + kDamaged +
                                       " is not finite, the standard value is kept"),
                  1u)
            << v[0] << log.err;
        EXPECT_EQ(liveOf(p.get(), v[1]), veso_patient_data_templates[VESO_PATIENT_ADULT][indexOf(v[1])]) << v[1];
    }
    EXPECT_EQ(countOf(log.err, std::string("Stored value 3e+09 of HRPM in ") + kDamaged +
                                   " is beyond its range, 220 is applied"),
              1u)
        << log.err;
    EXPECT_EQ(countOf(log.err, "|WARNING|"), 6u) << log.err;
    EXPECT_EQ(liveOf(p.get(), "HRPM"), 220.0f); // the adult catalogue's maximum
    EXPECT_EQ(liveOf(p.get(), "RRCLK"), 3e9f);  // no limits: kept as stored

    // A minute of physiology, every live value finite throughout; the breath
    // counter wrapped from its stored value instead of overflowing.
    real_patient::prepareWithoutThreads(p.get());
    std::vector<real_patient::WatchedRange> ranges = {{"HRPM", 30.0f, 220.0f}, {"RRCLK", 0.0f, 511.0f}};
    ASSERT_NO_FATAL_FAILURE(real_patient::runWatched(p.get(), 2, ranges));
    real_patient::expectWithin(ranges);
}

TEST_F(ScenarioPatient, DamagedCountersOfAChildbirthPatientWrap)
{
    CapturedLog log;
    real_patient::PatientPtr p = openDamaged(VESO_PATIENT_CHILDBIRTH, log);
    ASSERT_NE(p, nullptr);
    real_patient::prepareWithoutThreads(p.get());
    std::vector<real_patient::WatchedRange> ranges = {{"HRSYNC_F", 0.0f, 1023.0f}, {"HRCLK_F", 0.0f, 1023.0f}};
    ASSERT_NO_FATAL_FAILURE(real_patient::runWatched(p.get(), 2, ranges));
    real_patient::expectWithin(ranges);
}

// A patient loaded with values past their client ranges holds them; saved
// and loaded again it is the same patient, value for value, and finite.
TEST_F(ScenarioPatient, APatientLoadedPastItsRangesSavesAndReopensAsTheSamePatient)
{
    const struct {
        const char* name;
        float value;
        int32_t flags;
    } given[] = {{"PM", 1e38f, VESO_FLAG_HELD}, {"CONSO2", -1e38f, 0}, {"FIN2O", 1e38f, 0}};
    varray loaded;
    initVESOArray(&loaded, 4, 4, sizeof(veso_patient_variable));
    for (const auto& g : given) {
        veso_patient_variable v;
        std::memset(&v, 0, sizeof(v));
        std::strcpy(v.name, g.name);
        v.value = g.value;
        v.flags = g.flags;
        addToVArray(&loaded, -1, &v);
    }
    real_patient::PatientPtr first(createPatientWithPatientData(VESO_PATIENT_ADULT, &loaded));
    ASSERT_NE(first, nullptr);
    varray saved, drugs;
    initVESOArray(&saved, 16, 16, sizeof(veso_patient_variable));
    initVESOArray(&drugs, 4, 4, sizeof(drugadministration));
    ASSERT_EQ(initPatient(first.get(), nullptr), 0);
    captureLog([&] { EXPECT_EQ(savePatient(first.get(), &saved, &drugs), 0); });
    int found = 0;
    for (int i = 0; i < getVArraySize(&saved); i++) {
        const auto* v = (const veso_patient_variable*)getFromVArray(&saved, i);
        for (const auto& g : given) {
            if (std::strcmp(v->name, g.name) != 0)
                continue;
            found++;
            EXPECT_LT(std::fabs(v->value), 1e4f) << g.name; // held, nowhere near the value given
        }
    }
    EXPECT_EQ(found, 3);

    real_patient::PatientPtr second(createPatientWithPatientData(VESO_PATIENT_ADULT, &saved));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(initPatient(second.get(), nullptr), 0);
    for (int i = 1; i <= VESO_DATABLOCK_MAXINDEX; i++) {
        const float a = com_zir::model::loadBlockValue(&first->live, i);
        const float b = com_zir::model::loadBlockValue(&second->live, i);
        EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i << ": " << a << " then " << b;
    }
    for (const auto& g : given)
        EXPECT_TRUE(std::isfinite(com_zir::model::loadBlockValue(&second->live, meVariableNameToIndex(g.name))))
            << g.name;
    deleteVESOArray(&loaded);
    deleteVESOArray(&saved);
    deleteVESOArray(&drugs);
}
