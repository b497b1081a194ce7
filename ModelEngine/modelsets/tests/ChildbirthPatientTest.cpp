// The childbirth patient with its real model set: the engine it is given
// (the 24 models in their order, the four groups, every one of the 471
// connections feeding its input), its life on its own threads like an
// adult's, twenty simulated minutes of labour run as fast as the engine
// ticks, and the delivery that freezes the fetus's outputs.
#include "CaptureLog.h"
#include "ChildbirthWiring.h"
#include "DataIdentifier.h"
#include "ModelEngine.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"
#include "RealPatient.h"
#include "VESOTime.h"
#include "ucv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace com_zir::model;
using namespace real_patient;

namespace {

int indexOf(const char* alias)
{
    return getMEVariableBasicUnitByAlias(VESO_PATIENT_CHILDBIRTH, alias)->index;
}

class ChildbirthPatient : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setUpModelEngine();
    }

    static PatientPtr created() { return childbirthAsOpened(); }

    static PatientPtr prepared()
    {
        PatientPtr p = created();
        prepareWithoutThreads(p.get());
        return p;
    }
};

} // namespace

TEST_F(ChildbirthPatient, EngineHasTheChildbirthModelSet)
{
    PatientPtr p = created();
    ASSERT_NE(p, nullptr);
    CapturedLog log = captureLog([&] { ASSERT_EQ(initPatient(p.get(), nullptr), 0); });
    EXPECT_EQ(log.err.find("ERROR"), std::string::npos) << log.err;

    const ModelType types[] = {MODEL_CRBS, MODEL_CRECG, MODEL_DRG,     MODEL_DAG,       MODEL_PK,  MODEL_PDCC,
                               MODEL_PDCB, MODEL_PDNMB, MODEL_CRRHY,   MODEL_RRWPC,     MODEL_RRMPG, MODEL_LCWM,
                               MODEL_UCV,  MODEL_MOB,   MODEL_PGE,     MODEL_LA,        MODEL_HEMODYN, MODEL_RGT,
                               MODEL_ANS,  MODEL_MI,    MODEL_CTG,     MODEL_ICP,       MODEL_NEUROLOGY, MODEL_TCO};
    const char* names[] = {"CRBS", "CRECG", "DRG", "DAG",  "PK", "PDCC", "PDCB", "PDNMB", "CRRHY", "RRWPC", "RRMPG", "LCWM",
                           "UCV",  "MOB",   "PGE", "LA",   "HEMODYN", "RGT", "ANS", "MI", "CTG", "ICP", "NEUROLOGY", "TCO"};
    const std::vector<BaseModel*>& models = p->engine->getModels();
    ASSERT_EQ(models.size(), (size_t)VESO_CHILDBIRTH_MODELS);
    for (size_t i = 0; i < models.size(); i++) {
        EXPECT_EQ(models[i]->getUid(), i + 1) << i;
        EXPECT_EQ(models[i]->getModelType(), types[i]) << i;
        EXPECT_STREQ(models[i]->getModelName(), names[i]) << i;
        EXPECT_NE(p->models[types[i]], nullptr) << names[i];
    }
    for (const veso_wiring_model& m : veso_fetal_models)
        EXPECT_EQ(p->engine->findModel(m.uid)->getRepetitionCount(), m.repetitions) << m.uid;
    EXPECT_EQ(p->engine->findModel(0), nullptr);
    for (unsigned int group = 1; group <= 4; group++)
        EXPECT_NE(p->engine->findExecutionGroup(group), nullptr) << group;
    EXPECT_EQ(p->engine->findExecutionGroup(5), nullptr);
    auto* circulation = dynamic_cast<UCVModel*>(p->engine->findModel(13));
    ASSERT_NE(circulation, nullptr);
    EXPECT_FALSE(circulation->seedBeatTrackersOnSync);

    // Every connection feeds its input: each source variable gets a value
    // of its own (outputs read back held from outside, as overrides carry a
    // value only then), and after a synchronisation every input holds its
    // source's value, or 0 for a drug not given.
    std::vector<const veso_wiring_connection*> rows;
    for (const veso_wiring_connection& c : veso_adult_connections)
        rows.push_back(&c);
    for (const veso_wiring_connection& c : veso_childbirth_circulation_connections)
        rows.push_back(&c);
    for (const veso_wiring_connection& c : veso_fetal_connections)
        rows.push_back(&c);
    ASSERT_EQ(rows.size(), (size_t)VESO_CHILDBIRTH_CONNECTIONS);
    auto sourceIndex = [](const veso_wiring_connection& c) {
        const _VESOVariableBasicUnit_t* unit = c.kind == WIRING_MODEL
                                                   ? getMEVariableBasicUnitByAlias(VESO_PATIENT_CHILDBIRTH, c.source)
                                                   : getMEVariableBasicUnit(VESO_PATIENT_CHILDBIRTH, c.source);
        return unit != nullptr ? unit->index : -1;
    };
    auto probe = [](int index) { return (float)(2 + index % 61); };
    for (const veso_wiring_connection* c : rows) {
        if (c->kind == WIRING_DRUG)
            continue;
        const int index = sourceIndex(*c);
        ASSERT_GT(index, 0) << c->source;
        for (vesodatablock* block : {&p->working, &p->live, &p->mirror})
            block->value[index] = probe(index);
        if (c->kind == WIRING_OVERRIDE)
            p->indicator.flag[index] = VESO_FLAG_HELD;
    }
    log = captureLog([&] { p->engine->syncData(); });
    EXPECT_EQ(log.err.find("ERROR"), std::string::npos) << log.err;
    for (const veso_wiring_connection* c : rows) {
        ModelData* input = p->engine->findModel(c->target)->FindDataEntry(BaseModel::INPUT_GROUP, c->id);
        ASSERT_NE(input, nullptr) << c->target << " " << c->id;
        float expected = c->kind == WIRING_DRUG ? 0.0f : probe(sourceIndex(*c));
        if (dynamic_cast<ModelDataType<bool>*>(input) != nullptr)
            expected = expected != 0.0f ? 1.0f : 0.0f;
        EXPECT_EQ(input->getAsFloat(), expected) << c->target << " " << c->id << " from " << c->source;
    }
}

// Created, started on its own threads, sped up and stopped like an adult:
// the fetal heart beats and labour goes on.
TEST_F(ChildbirthPatient, LivesLikeAnAdultPatient)
{
    PatientPtr p = created();
    ASSERT_EQ(initPatient(p.get(), nullptr), 0);
    EXPECT_FLOAT_EQ(liveOf(p.get(), "PATIENTWEIGHT"), 75.0f);
    EXPECT_FLOAT_EQ(liveOf(p.get(), "VPL_S"), 148.5f);
    ASSERT_EQ(startPatient(p.get()), 0);
    ASSERT_EQ(speedPatient(p.get(), 4.0f), 0);
    const float beats = liveOf(p.get(), "HRSYNC_F");
    for (int i = 0; i < 20000 && getPatientTime(p.get()) < 4.0f; i++)
        vesoUSleep(1000);
    EXPECT_GE(getPatientTime(p.get()), 4.0f);
    EXPECT_EQ(stopPatient(p.get()), 0);
    EXPECT_EQ(p->running, 0);
    EXPECT_GE(liveOf(p.get(), "HRSYNC_F") - beats, 6.0f);
    EXPECT_GT(liveOf(p.get(), "TLASP_F"), 3.0f);
    EXPECT_GT(liveOf(p.get(), "HR_F"), 100.0f);
}

// Twenty simulated minutes of labour, faster than real time: every value
// of the live block stays finite; after the first minute the fetal heart
// rate, its trace and baseline stay physiological, contractions come, the
// fetal heart's oxygen balance holds and the mother's vital signs too.
TEST_F(ChildbirthPatient, TwentyMinutesOfLabour)
{
    PatientPtr p = prepared();
    std::vector<WatchedRange> ranges = {{"HR_F", 110, 200},       {"HR_INSTANT_F", 110, 200}, {"CTG_FHR", 110, 200},
                                        {"FHR_BASELINE", 110, 160}, {"MPAA_F", 40, 60},       {"MII", 1.5f, 1.9f},
                                        {"PHIVC_F", 7.15f, 7.4f},   {"HR", 55, 100},          {"MAP", 70, 110},
                                        {"SAO2", 94, 100}};
    float strongest = 0.0f;
    ASSERT_NO_FATAL_FAILURE(
        runWatched(p.get(), 20, ranges, [&] { strongest = std::max(strongest, liveOf(p.get(), "IUP_F")); }));
    expectWithin(ranges);
    EXPECT_GT(strongest, 40.0f);
    EXPECT_EQ(liveOf(p.get(), "BASECONT_F"), 1.0f);
}

// The baby is born: labour's outputs switch off, the fetal circulation,
// autonomic effectors, myocardial index and blood gases keep their last
// values, the heart period and rate read 0 while the beat counter goes on
// once a second, the trace reads no data; the mother's intervillous space
// goes on.
TEST_F(ChildbirthPatient, DeliveryFreezesTheFetus)
{
    PatientPtr p = prepared();
    ticks(p.get(), 2 * TICKS_PER_MINUTE);
    const int delivered = indexOf("BABY_DELIVERED");
    uint32_t reference = variableIndexToReference(delivered);
    float yes = 1.0f;
    int32_t flag = VESO_FLAG_HELD;
    patient_model_x_arg arg{1, &reference, nullptr, &yes, &flag};
    ASSERT_EQ(setPatientModelDataByReferences(p.get(), &arg), 0);
    ticks(p.get(), 100);

    std::vector<std::string> frozen;
    auto outputsOf = [&](unsigned int uid) {
        std::vector<ModelData*> items;
        p->engine->findModel(uid)->GetOutputData()->getModelData(items);
        return items;
    };
    for (unsigned int uid : {17u, 18u, 19u, 20u})
        for (ModelData* item : outputsOf(uid)) {
            const std::string id = item->getId();
            if (id != "VPLM" && id != "FPLMIN_F" && id != "FPLMOUT_F" && id != "UBLM" && id != "HRSYNC_F")
                frozen.push_back(id);
        }
    frozen.push_back("MII");
    std::vector<float> before;
    for (const std::string& id : frozen)
        before.push_back(liveOf(p.get(), id.c_str()));
    const float beats = liveOf(p.get(), "HRSYNC_F");
    const float intervillous = liveOf(p.get(), "VPLM");

    ticks(p.get(), TICKS_PER_MINUTE);
    for (size_t i = 0; i < frozen.size(); i++)
        EXPECT_EQ(liveOf(p.get(), frozen[i].c_str()), before[i]) << frozen[i];
    EXPECT_EQ(liveOf(p.get(), "HP_F"), 0.0f);
    EXPECT_EQ(liveOf(p.get(), "HR_F"), 0.0f);
    EXPECT_NEAR(liveOf(p.get(), "HRSYNC_F") - beats, 60.0f, 1.0f);
    EXPECT_NE(liveOf(p.get(), "VPLM"), intervillous);
    EXPECT_EQ(liveOf(p.get(), "TLASP_F"), -1.0f);
    EXPECT_EQ(liveOf(p.get(), "IUP_F"), 0.0f);
    EXPECT_EQ(liveOf(p.get(), "CTG_FHR"), 255.0f);
    EXPECT_EQ(liveOf(p.get(), "FHR_ALARM"), 0.0f);
    for (int i = 1; i < VESO_DATABLOCK_SIZE; i++)
        ASSERT_TRUE(std::isfinite(p->live.value[i])) << "index " << i;
}
