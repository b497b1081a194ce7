// The adult patient with its real model set: the engine it is given (the
// models in their order, the four groups, every connection made without
// an ERROR) for each type the set serves, ten simulated minutes of
// physiology run as fast as the engine ticks, a bookmark and rewind that
// put the run back on its path, the physical-lung mode in and out, and
// fluid events that change the blood volume.
#include "CaptureLog.h"
#include "DataIdentifier.h"
#include "ModelEngine.h"
#include "ModelSets.h"
#include "Mutex.h"
#include "PatientLifecycle.h"
#include "PatientRewind.h"
#include "RealPatient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

using namespace com_zir::model;
using namespace real_patient;

namespace {

constexpr int TICKS_PER_SECOND = 1000 / 12 + 1; // 84 ticks are 1.008 s

int indexOf(const char* alias)
{
    return getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, alias)->index;
}

float live(patient* p, const char* alias)
{
    return p->live.value[indexOf(alias)];
}

// The circulation's blood, compartment by compartment.
float bloodVolume(patient* p)
{
    float total = 0.0f;
    for (const char* v : {"VITHA", "VETHA", "VITHV", "VETHV", "VLLUNG", "VRLUNG", "VSHUNT", "VPA", "VPV", "VVR_S",
                          "VM_S", "VF_S", "VLA", "VRA", "VLV", "VRV"})
        total += live(p, v);
    return total;
}

class AdultPatient : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setUpModelEngine();
    }

    // A standard adult with its models, synchronised and ticked once the
    // way a start does, without threads.
    static PatientPtr standardAdult(VESOPatientType type = VESO_PATIENT_ADULT)
    {
        PatientPtr p(createPatientWithVESOTemplate(type));
        prepareWithoutThreads(p.get());
        return p;
    }
};

} // namespace

TEST_F(AdultPatient, EngineHasTheAdultModelSetForEachTypeItServes)
{
    const unsigned int uids[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 22, 23, 24};
    const ModelType types[] = {MODEL_CRBS,  MODEL_CRECG, MODEL_DRG,  MODEL_DAG,   MODEL_PK,  MODEL_PDCC,
                               MODEL_PDCB,  MODEL_PDNMB, MODEL_CRRHY, MODEL_RRWPC, MODEL_RRMPG, MODEL_LCWM,
                               MODEL_UCV,   MODEL_MOB,   MODEL_PGE,  MODEL_ICP,   MODEL_NEUROLOGY, MODEL_TCO};
    const char* names[] = {"CRBS",  "CRECG", "DRG",  "DAG", "PK",  "PDCC", "PDCB", "PDNMB", "CRRHY",
                           "RRWPC", "RRMPG", "LCWM", "UCV", "MOB", "PGE", "ICP",  "NEUROLOGY", "TCO"};
    for (VESOPatientType type : {VESO_PATIENT_ADULT, VESO_PATIENT_PEDIATRIC, VESO_PATIENT_BABY}) {
        PatientPtr p(createPatientWithVESOTemplate(type));
        CapturedLog log = captureLog([&] { ASSERT_EQ(initPatient(p.get(), nullptr), 0); });
        EXPECT_EQ(log.err.find("ERROR"), std::string::npos) << log.err;
        const std::vector<BaseModel*>& models = p->engine->getModels();
        ASSERT_EQ(models.size(), 18u) << type;
        for (size_t i = 0; i < models.size(); i++) {
            EXPECT_EQ(models[i]->getUid(), uids[i]) << i;
            EXPECT_EQ(models[i]->getModelType(), types[i]) << i;
            EXPECT_STREQ(models[i]->getModelName(), names[i]) << i;
            EXPECT_NE(p->models[types[i]], nullptr) << names[i];
        }
        for (unsigned int uid = 16; uid <= 21; uid++)
            EXPECT_EQ(p->engine->findModel(uid), nullptr) << uid;
        for (unsigned int group = 1; group <= 4; group++)
            EXPECT_NE(p->engine->findExecutionGroup(group), nullptr) << group;
        EXPECT_EQ(p->engine->findExecutionGroup(5), nullptr);
    }
}

// The standard adult's table: 1150 variables in ascending order, then the
// pairs that change nothing; the values that define the standard adult.
TEST_F(AdultPatient, StandardManTable)
{
    int listed = 0;
    while (listed < VESO_DATABLOCK_SIZE && veso_standard_man[listed].index != 0)
        listed++;
    EXPECT_EQ(listed, VESO_STANDARD_MAN_LISTED);
    for (int i = 1; i < listed; i++)
        EXPECT_LT(veso_standard_man[i - 1].index, veso_standard_man[i].index) << i;
    for (int i = listed; i < VESO_DATABLOCK_SIZE; i++) {
        EXPECT_EQ(veso_standard_man[i].index, 0) << i;
        EXPECT_EQ(veso_standard_man[i].value, 0.0f) << i;
    }
    const struct {
        int index;
        const char* alias;
        float value;
    } telling[] = {{1, "CO", 96.083f},       {5, "MAP", 78.101f},        {90, "HR", 72.0f},
                   {1249, "BODYTEMP", 36.5f}, {1250, "PATIENTWEIGHT", 70.0f}, {89, "RHYTHM", 0.0f},
                   {1149, "PGETYPE", 0.0f},  {1183, "LCWMTYPE", 0.0f},    {1242, "PEEP", 0.0f},
                   {1258, "PATIENT_CREATOR", 0.0f}};
    for (const auto& t : telling) {
        EXPECT_EQ(indexOf(t.alias), t.index) << t.alias;
        const vesopatienttemplate* row = std::find_if(veso_standard_man, veso_standard_man + listed,
                                                      [&](const vesopatienttemplate& r) { return r.index == t.index; });
        ASSERT_NE(row, veso_standard_man + listed) << t.alias;
        EXPECT_EQ(row->value, t.value) << t.alias;
    }
}

// Ten simulated minutes, faster than real time: every value of the live
// block stays finite and the vital signs stay physiological after the
// first minute.
TEST_F(AdultPatient, TenMinutesOfPhysiologyStayFiniteAndInRange)
{
    PatientPtr p = standardAdult();
    std::vector<WatchedRange> ranges = {{"HR", 55, 100},   {"SBP", 95, 150},          {"DBP", 55, 95},
                                        {"MAP", 70, 110},  {"CARDIAC_OUTPUT", 4, 7.5f}, {"FN", 8, 20},
                                        {"SAO2", 94, 100}, {"ETCO2", 30, 45}};
    ASSERT_NO_FATAL_FAILURE(runWatched(p.get(), 10, ranges));
    expectWithin(ranges);
}

namespace {

void setFromOutside(patient* p, const char* alias, float value, int32_t mode)
{
    uint32_t reference = variableIndexToReference(indexOf(alias));
    patient_model_x_arg arg{1, &reference, nullptr, &value, &mode};
    ASSERT_EQ(setPatientModelDataByReferences(p, &arg), 0) << alias;
}

// Every value of the three blocks and every flag, as one FNV-1a hash.
uint64_t blocksHash(const patient* p)
{
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](const void* data, size_t size) {
        const unsigned char* bytes = (const unsigned char*)data;
        for (size_t i = 0; i < size; i++) {
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    };
    add(p->live.value, sizeof(p->live.value));
    add(p->working.value, sizeof(p->working.value));
    add(p->mirror.value, sizeof(p->mirror.value));
    add(p->indicator.flag, sizeof(p->indicator.flag));
    return h;
}

} // namespace

// The engine computes the standard adult bit for bit as it did when these
// hashes were recorded: the three blocks after every 60th of 600 ticks,
// with a heart rate held and a breath rate set from outside at tick 300,
// so that the inputs and the variable groups change on the way too.
TEST_F(AdultPatient, TicksAsRecorded)
{
    const uint64_t recorded[10] = {
        9428597643211920280ull,  827688097674814616ull,   3748273361652661152ull, 7376135199789421203ull,
        10853691959286455206ull, 1124666288882925441ull,  11772699904904334620ull, 13486047798306706887ull,
        2213895969951839328ull,  2412430109702050656ull,
    };
    PatientPtr p = standardAdult();
    for (int i = 0; i < 10; i++) {
        if (i == 5) {
            ASSERT_NO_FATAL_FAILURE(setFromOutside(p.get(), "HR", 110.0f, VESO_FLAG_HELD));
            ASSERT_NO_FATAL_FAILURE(setFromOutside(p.get(), "FN", 24.0f, VESO_FLAG_ONCE));
        }
        ticks(p.get(), 60);
        EXPECT_EQ(blocksHash(p.get()), recorded[i]) << "after tick " << (i + 1) * 60;
    }
}

// A bookmark taken at minute 3 and rewound to after another minute: the
// minute after the rewind follows the minute after the bookmark. The
// snapshot holds the patient's variables, not the models' inner memory
// (the beat in progress, filters, the groups' timers), so the first
// seconds after a rewind are a short transient and the breath's phase may
// shift; rates, pressures and gases keep to the path.
TEST_F(AdultPatient, RewindToABookmarkRepeatsThePath)
{
    PatientPtr p = standardAdult();
    ticks(p.get(), 3 * TICKS_PER_MINUTE);
    auto bookmark = std::make_unique<patient_snapshot>();
    std::memcpy(bookmark->value, p->live.value, sizeof(bookmark->value));
    std::memcpy(bookmark->flag, p->indicator.flag, sizeof(bookmark->flag));

    const char* followed[] = {"HR", "SBP", "DBP", "MAP", "CARDIAC_OUTPUT", "FN", "VTN", "SAO2", "ETCO2", "PAPCO2"};
    const int transient = 10;
    std::map<std::string, std::vector<float>> first, second;
    for (int s = 0; s < 60; s++) {
        ticks(p.get(), TICKS_PER_SECOND);
        for (const char* a : followed)
            first[a].push_back(live(p.get(), a));
    }

    ASSERT_EQ(p->mutex->lock(), 0);
    EXPECT_EQ(rewindPatient(p.get(), bookmark.get()), 0);
    ASSERT_EQ(p->mutex->unlock(), 0);
    for (int s = 0; s < 60; s++) {
        ticks(p.get(), TICKS_PER_SECOND);
        for (const char* a : followed)
            second[a].push_back(live(p.get(), a));
    }
    for (const char* a : followed) {
        float worst = 0.0f;
        for (int s = transient; s < 60; s++)
            worst = std::max(worst, std::fabs(first[a][s] - second[a][s]) / std::fabs(first[a][s]));
        std::printf("%-15s worst relative difference %.4f\n", a, (double)worst);
        EXPECT_LT(worst, 0.05f) << a;
    }
}

TEST_F(AdultPatient, FluidEventsChangeTheBloodVolume)
{
    PatientPtr p = standardAdult();
    ticks(p.get(), TICKS_PER_MINUTE);
    const float before = bloodVolume(p.get());
    const int crystalloids = (int)variableIndexToReference(indexOf("CRYSTALLOIDS"));
    ASSERT_EQ(fluidPatient(p.get(), crystalloids, 500.0f, 10000), 0);
    ticks(p.get(), 12 * TICKS_PER_SECOND);
    const float given = bloodVolume(p.get());
    std::printf("blood volume %.1f -> %.1f ml, given %.1f\n", (double)before, (double)given,
                (double)live(p.get(), "ACCU_FLUID_ADMIN"));
    EXPECT_NEAR(live(p.get(), "ACCU_FLUID_ADMIN"), 500.0f, 5.0f);
    EXPECT_GT(given - before, 250.0f);

    const int bloodLoss = (int)variableIndexToReference(indexOf("BL"));
    ASSERT_EQ(fluidPatient(p.get(), bloodLoss, 1000.0f, 10000), 0);
    ticks(p.get(), 12 * TICKS_PER_SECOND);
    const float lost = bloodVolume(p.get());
    std::printf("blood volume %.1f -> %.1f ml after the loss\n", (double)given, (double)lost);
    EXPECT_LT(lost - given, -750.0f);
    EXPECT_LT(live(p.get(), "MAP"), 90.0f);
}

// The largest fluid gain and loss a request may carry leave every live
// value finite; a volume just past it is refused and reaches nothing (the
// gain given is the largest one alone).
TEST_F(AdultPatient, TheLargestFluidRequestsKeepThePatientFinite)
{
    const float pastTheBound = std::nextafter(VESO_FLUID_VOLUME_MAX_ML, std::numeric_limits<float>::infinity());
    const struct {
        const char* fluid;
        float given; // ACCU_FLUID_ADMIN afterwards: a loss is no fluid given
    } fluids[] = {{"CRYSTALLOIDS", VESO_FLUID_VOLUME_MAX_ML}, {"BL", 0.0f}};
    for (const auto& f : fluids) {
        PatientPtr p = standardAdult();
        const int reference = (int)variableIndexToReference(indexOf(f.fluid));
        EXPECT_EQ(fluidPatient(p.get(), reference, pastTheBound, 1000), -1) << f.fluid;
        ASSERT_EQ(fluidPatient(p.get(), reference, VESO_FLUID_VOLUME_MAX_ML, 1000), 0) << f.fluid;
        ticks(p.get(), 10 * TICKS_PER_SECOND);
        for (int i = 1; i < VESO_DATABLOCK_SIZE; i++)
            ASSERT_TRUE(std::isfinite(p->live.value[i])) << f.fluid << " " << i;
        EXPECT_NEAR(live(p.get(), "ACCU_FLUID_ADMIN"), f.given, 1.0f) << f.fluid;
    }
}

// Attaching a simulator with a physical lung takes the lungs' volumes from
// the hardware; detaching gives them back to the models without a jump.
TEST_F(AdultPatient, PhysicalLungModeInAndOut)
{
    PatientPtr p = standardAdult();
    ticks(p.get(), 10 * TICKS_PER_SECOND);
    const float left = live(p.get(), "VAL");
    ASSERT_EQ(simulatorXPatient(p.get(), 1, 6), 0);
    EXPECT_EQ(live(p.get(), "LCWMTYPE"), 1.0f);
    EXPECT_EQ(live(p.get(), "HWVAL"), left);
    ticks(p.get(), 5 * TICKS_PER_SECOND);
    for (int i = 1; i < VESO_DATABLOCK_SIZE; i++)
        ASSERT_TRUE(std::isfinite(p->live.value[i])) << i;
    ASSERT_EQ(simulatorXPatient(p.get(), 0, 6), 0);
    EXPECT_EQ(live(p.get(), "LCWMTYPE"), 0.0f);
    ticks(p.get(), 20 * TICKS_PER_SECOND);
    for (int i = 1; i < VESO_DATABLOCK_SIZE; i++)
        ASSERT_TRUE(std::isfinite(p->live.value[i])) << i;
    EXPECT_GT(live(p.get(), "FN"), 6.0f);
}
