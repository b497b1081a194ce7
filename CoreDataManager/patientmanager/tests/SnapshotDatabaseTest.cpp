// The snapshot document through the test cluster: a running adult's
// document stored as a simulation snapshot and rewound into another adult,
// which then holds the same model values, holds, kept variables and drug
// states; the same text stored as a scenario's model data opened through
// the database layer's reader; and a rewind that reads the database
// without waiting for the model thread's mutex.
#include "SnapshotFixture.h"

#include "CaptureLog.h"
#include "DataIdentifier.h"
#include "Mutex.h"
#include "PatientRewind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <set>

using namespace com_zir::model;

namespace {

// Indices that a rewind takes from the running patient instead of the
// document: the manikin's present state and the labour and
// cardiotocograph results.
std::set<int> notRewound()
{
    std::set<int> out;
    for (const char* alias : {"FIPLL", "FIPLR", "HWVAL", "HWVAR", "SPO2PROBE", "PACING", "PM", "PCC"})
        out.insert(SnapshotTest::indexOf(alias));
    for (ModelType t : {MODEL_LA, MODEL_CTG})
        for (int kind : {VESO_SUBBLOCK_OUTPUTS, VESO_SUBBLOCK_STATES}) {
            int s = veso_datablock_subindex[t][kind];
            if (s < 0)
                continue;
            for (int i = 0; i < veso_datablock_subinfo[s].length; i++)
                out.insert(veso_datablock_subinfo[s].first + i);
        }
    return out;
}

// The value and flag a document member stands for.
std::pair<float, int32_t> member(const std::string& text)
{
    const bool held = !text.empty() && text[0] == '#';
    return {std::strtof(text.c_str() + (held ? 1 : 0), nullptr), held ? VESO_FLAG_HELD : VESO_FLAG_MODEL};
}

bool waitForTime(patient* p, float seconds)
{
    for (int i = 0; i < 20000 && getPatientTime(p) < seconds; i++)
        vesoUSleep(1000);
    return getPatientTime(p) >= seconds;
}

TEST_F(SnapshotTest, ARunningPatientStoredAndRewoundIntoAnother)
{
    // The source: running on its threads, with a held model value, an
    // active drug and a kept patient variable beside records that are not
    // kept.
    real_patient::PatientPtr a(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
    drugpath path{VESO_PATIENT_ADULT, 0, 0, std::string()};
    ASSERT_EQ(setPatientProfileDrug(a.get(), &path, "adult"), 0);
    ASSERT_EQ(initPatient(a.get(), nullptr), 0);
    logged([&] { ASSERT_EQ(startPatient(a.get()), 0); });
    uint32_t sbp = variableIndexToReference(indexOf("SBP"));
    float held = 98.6f;
    int32_t hold = VESO_FLAG_HELD;
    patient_model_x_arg arg{1, &sbp, nullptr, &held, &hold};
    ASSERT_EQ(setPatientModelDataByReferences(a.get(), &arg), 0);
    ASSERT_EQ(administerPatientDrug(a.get(), "propofol", VESO_DRUG_BOLUS, 140.0f), 0);
    ASSERT_TRUE(waitForTime(a.get(), 2.0f));

    FakeCMPatient cmpA;
    cmpA.describe("COND", 3);
    cmpA.describe("TRANSIENT", 3, 0);
    cmpA.describe("ODD", 4);
    cmpA.describe("propofol", 3);
    cmpA.records = {{"COND", 7.0f, 2, -1}, {"TRANSIENT", 1.0f, 0, 0}, {"ODD", 2.0f, 0, 0}, {"propofol", 3.0f, 0, 0}};
    cmp_saved_data_ops opsA = cmpA.ops();
    SavedList kept;
    ASSERT_EQ(collectVESOCMPKeptVariables(&opsA, a.get(), &kept.a), 0);
    ASSERT_EQ(kept.size(), 1);
    const std::string text = write(a.get(), kept);
    EXPECT_EQ(stopPatient(a.get()), 0);
    const pt::ptree doc = parse(text);

    // Stored as the bookmark action stores it, in a row the test made.
    const int snapshotId = insertSnapshot(std::string("{}"));
    ASSERT_TRUE(com_zir::psql::saveSimulationSnapshot(snapshotId, text));

    real_patient::PatientPtr b = adult();
    FakeCMPatient cmpB;
    cmpB.describe("COND", 3);
    cmp_saved_data_ops opsB = cmpB.ops();
    logged([&] { EXPECT_NE(readModelPatientBookmarkData(b.get(), &opsB, (unsigned)snapshotId), 0); });
    EXPECT_FALSE(errHas("ERROR")) << err;

    const std::set<int> skipped = notRewound();
    int compared = 0;
    for (const auto& m : doc.get_child("model")) {
        const int index = meVariableNameToIndex(m.first.c_str());
        ASSERT_GT(index, 0) << m.first;
        if (skipped.count(index) != 0)
            continue;
        const auto [value, flag] = member(m.second.data());
        EXPECT_EQ(b->mirror.value[index], value) << m.first;
        EXPECT_EQ(flagOf(b.get(), index), flag) << m.first;
        compared++;
    }
    EXPECT_GT(compared, 1100);
    // A held model value is written from the model's mirror, which follows
    // the hold only once the model thread has copied it: the rewound value
    // is the document's, and it is held.
    float sbpWritten = 0.0f;
    for (const auto& m : doc.get_child("model")) {
        if (meVariableNameToIndex(m.first.c_str()) == indexOf("SBP"))
            sbpWritten = member(m.second.data()).first;
    }
    EXPECT_EQ(b->live.value[indexOf("SBP")], sbpWritten);
    EXPECT_EQ(flagOf(b.get(), indexOf("SBP")), VESO_FLAG_HELD);
    ASSERT_NE(cmpB.record("COND"), nullptr);
    EXPECT_EQ(cmpB.record("COND")->value, 7.0f);
    EXPECT_EQ(cmpB.record("COND")->flag, 2);

    int drugs = 0;
    for (const auto& element : doc.get_child("active_drugs")) {
        const pkstates* s = drugStates(b.get(), element.second.get<std::string>("name"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->X1, element.second.get<float>("X1"));
        EXPECT_EQ(s->X2, element.second.get<float>("X2"));
        EXPECT_EQ(s->X3, element.second.get<float>("X3"));
        EXPECT_EQ(s->Ce, element.second.get<float>("Ce"));
        EXPECT_EQ(s->infusionRate, element.second.get<float>("infusionRate"));
        drugs++;
    }
    EXPECT_GT(drugs, 0);
    EXPECT_GT(drugStates(b.get(), "propofol")->Ce, 0.0f);

    // The same text as a scenario's model data, opened by the database
    // layer's reader: every member with its value and hold, in order.
    const int sceId = insertScenario(std::string("Saved Adult"), std::string("adult"), std::string("{}"));
    ASSERT_TRUE(com_zir::psql::saveSimulationPatient(sceId, text));
    com_zir::psql::veso_patient stored{};
    ASSERT_EQ(com_zir::psql::initVESOPatient(&stored), 0);
    ASSERT_TRUE(com_zir::psql::loadPatientProfile(sceId, &stored, nullptr, nullptr));
    ASSERT_EQ(getVArraySize(&stored.variables), 1271);
    int i = 0;
    for (const auto& m : doc.get_child("model")) {
        auto* v = (cmp_saved_variable*)getFromVArray(&stored.variables, i++);
        const auto [value, flag] = member(m.second.data());
        EXPECT_STREQ(v->name, m.first.c_str());
        EXPECT_EQ(v->value, value) << m.first;
        EXPECT_EQ(v->flag, flag) << m.first;
    }
    auto* cond = (cmp_saved_variable*)getFromVArray(&stored.variables, 1270);
    EXPECT_STREQ(cond->name, "COND");
    EXPECT_EQ(cond->value, 7.0f);
    EXPECT_EQ(cond->flag, 2);
    real_patient::PatientPtr c(createPatientWithPatientData(stored.schemaType, &stored.variables));
    com_zir::databaseengine::db_deleteVESOPatient(&stored);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->live.value[indexOf("SBP")], sbpWritten);
    EXPECT_EQ(c->indicator.flag[indexOf("SBP")], VESO_FLAG_HELD);
}

TEST_F(SnapshotTest, TheDatabaseIsReadWithoutTheModelMutex)
{
    real_patient::PatientPtr p = adult(false);
    ASSERT_EQ(p->mutex->lock(), 0); // as the model thread holds it during a tick
    auto rewind = std::async(std::launch::async, [&] {
        int result = -1;
        logged([&] { result = readModelPatientBookmarkData(p.get(), nullptr, 0x7ffffff0u); });
        return result;
    });
    const bool done = rewind.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    p->mutex->unlock();
    EXPECT_TRUE(done) << "the missing snapshot was waited on behind the model's mutex";
    EXPECT_EQ(rewind.get(), 0);
    EXPECT_TRUE(errHas("Could not find simulation snapshot")) << err;
}

} // namespace
