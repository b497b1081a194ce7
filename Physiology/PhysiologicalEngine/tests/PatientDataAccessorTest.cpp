// Accessors on the patient: the external rule for model outputs (NaN
// unless held), the unconditional read of published values, drug
// concentrations that read 0 while the drug is not there, and all three
// feeding a model through its connectors.
#include "PatientDataAccessor.h"
#include "TestModels.h"
#include "TestPatient.h"

#include "DataIdentifier.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace com_zir::model;
using pelorin_test::TestModel;
using pelorin_test::TestPatient;

namespace {

void expectFloat(float got, float want, const std::string& what)
{
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    else
        EXPECT_EQ(got, want) << what;
}

TEST(PatientDataAccessor, ExternalReadsOutputsOnlyWhileHeld)
{
    TestPatient t;
    struct {
        int index;
        int32_t flag;
        bool live; // false: NaN
    } cases[] = {
        {90, VESO_FLAG_MODEL, false}, {90, VESO_FLAG_HELD, true},  {90, VESO_FLAG_ONCE, false},
        {330, VESO_FLAG_MODEL, false}, {331, VESO_FLAG_MODEL, false}, {331, VESO_FLAG_HELD, true},
        {332, VESO_FLAG_MODEL, true},  {332, VESO_FLAG_HELD, true},  {0, VESO_FLAG_MODEL, true},
        {1242, VESO_FLAG_MODEL, true},
    };
    for (auto& c : cases) {
        t.p->live.value[c.index] = 12.5f;
        t.p->indicator.flag[c.index] = c.flag;
        std::string what = std::to_string(c.index) + " flag " + std::to_string(c.flag);
        float v = -1.0f;
        ExternalDataAccessor(t.p, c.index).get(v);
        expectFloat(v, c.live ? 12.5f : NAN, what);
        CompatibilityModelDataAccessor(t.p, c.index).get(v);
        EXPECT_EQ(v, 12.5f) << what;
    }
}

// A connector reads the live word itself where its accessor's read is one
// word; it copies what the accessor's own read gives, also after the flag
// or the value changed under a connector made earlier, and where the read
// is no word (an index outside the block, a patient without indicator).
TEST(PatientDataAccessor, ConnectorsCopyWhatTheirAccessorsRead)
{
    TestPatient t;
    struct {
        int index;
        int32_t flag;
    } cases[] = {
        {90, VESO_FLAG_MODEL}, {90, VESO_FLAG_HELD}, {90, VESO_FLAG_ONCE}, {331, VESO_FLAG_HELD},
        {332, VESO_FLAG_MODEL}, {0, VESO_FLAG_MODEL}, {1270, VESO_FLAG_HELD}, {-1, VESO_FLAG_MODEL},
        {1271, VESO_FLAG_MODEL},
    };
    for (bool indicator : {true, false}) {
        t.p->live.indicator = indicator ? &t.p->indicator : nullptr;
        for (auto& c : cases) {
            for (bool compatibility : {false, true}) {
                const DataAccessor* a = compatibility ? new CompatibilityModelDataAccessor(t.p, c.index)
                                                      : new ExternalDataAccessor(t.p, c.index);
                ModelDataType<float> target(nullptr, "target");
                DataConnector connector(&target, a);
                std::string what = std::to_string(c.index) + (compatibility ? " compatibility" : " external") +
                                   (indicator ? "" : " without indicator");
                for (int32_t flag : {c.flag, VESO_FLAG_HELD, VESO_FLAG_MODEL}) {
                    for (float value : {12.5f, -3.0f}) {
                        if (c.index >= 0 && c.index <= VESO_DATABLOCK_MAXINDEX) {
                            t.p->live.value[c.index] = value;
                            t.p->indicator.flag[c.index] = flag;
                        }
                        float want = -1.0f;
                        a->get(want);
                        target.value = -1.0f;
                        connector.update();
                        expectFloat(target.value, want, what + " flag " + std::to_string(flag));
                    }
                }
            }
        }
    }
    t.p->live.indicator = &t.p->indicator;
}

// A connector stores into a plain float item's word itself; into any other
// item it goes through the item's set, which converts as the item's type does.
TEST(PatientDataAccessor, ConnectorsIntoOtherItemsConvertAsTheirSetDoes)
{
    ModelDataType<float> source(nullptr, "source");
    ModelDataType<float> asFloat(nullptr, "float");
    ModelDataType<int> asInt(nullptr, "int");
    ModelDataType<bool> asBool(nullptr, "bool");
    EXPECT_EQ(plainFloatWordOf(&asFloat), &asFloat.value);
    EXPECT_EQ(plainFloatWordOf(&asInt), nullptr);
    EXPECT_EQ(plainFloatWordOf(&asBool), nullptr);
    DataConnector toFloat(&asFloat, new ModelDataAccessor(&source));
    DataConnector toInt(&asInt, new ModelDataAccessor(&source));
    DataConnector toBool(&asBool, new ModelDataAccessor(&source));
    DataConnector skipping(&asFloat, new ModelDataAccessor(&source), true);
    for (float v : {3.7f, -0.5f, 3e9f}) {
        source.value = v;
        for (DataConnector* c : {&toFloat, &toInt, &toBool})
            c->update();
        EXPECT_EQ(asFloat.value, v);
        ModelDataType<int> wantInt(nullptr, "want");
        ModelDataType<bool> wantBool(nullptr, "want");
        wantInt.set(v);
        wantBool.set(v);
        EXPECT_EQ(asInt.value, wantInt.value) << v;
        EXPECT_EQ(asBool.value, wantBool.value) << v;
    }
    source.value = NAN;
    skipping.update();
    EXPECT_EQ(asFloat.value, 3e9f);
    toFloat.update();
    EXPECT_TRUE(std::isnan(asFloat.value));
}

TEST(PatientDataAccessor, IntegerReadsTruncateTheFloatRead)
{
    TestPatient t;
    struct {
        int index;
        float live;
        int asInt;
        unsigned int asUnsigned;
        bool asBool;
    } cases[] = {
        {1242, 0.9f, 0, 0u, false}, {1242, -3.7f, -3, 0u, true}, {1243, 3e9f, INT_MAX, 3000000000u, true},
        {90, 7.0f, 0, 0u, false}, // not held: NaN
    };
    for (auto& c : cases) {
        t.p->live.value[c.index] = c.live;
        ExternalDataAccessor a(t.p, c.index);
        int i = -1;
        unsigned int u = 1;
        bool b = !c.asBool;
        a.get(i);
        a.get(u);
        a.get(b);
        EXPECT_EQ(i, c.asInt) << c.live;
        EXPECT_EQ(u, c.asUnsigned) << c.live;
        EXPECT_EQ(b, c.asBool) << c.live;
    }
    // The compatibility accessor converts its own read: index 90 unheld is 7.
    int i = 0;
    CompatibilityModelDataAccessor(t.p, 90).get(i);
    EXPECT_EQ(i, 7);
}

TEST(PatientDataAccessor, DrugsReadZeroWhileNotGiven)
{
    TestPatient t;
    DrugDataAccessor never(t.p, "morphine", VESO_CONCENTRATION_EFFECT);
    float v = NAN;
    never.get(v);
    EXPECT_EQ(v, 0.0f);
    bool b = true;
    never.get(b);
    EXPECT_FALSE(b);

    uint32_t ref = t.addDrug("morphine");
    never.get(v);
    EXPECT_EQ(v, 0.0f) << "in the index but no concentration yet";
    t.addConcentration("morphine", ref, 1.5f, 2.5f, 3.5f, 0.9f);
    DrugDataAccessor plasma(t.p, "morphine", VESO_CONCENTRATION_PLASMA);
    plasma.get(v);
    EXPECT_EQ(v, 2.5f);
    never.get(v);
    EXPECT_EQ(v, 0.9f);
    never.get(b);
    EXPECT_FALSE(b); // 0.9 truncates to 0
    unsigned int u = 0;
    plasma.get(u);
    EXPECT_EQ(u, 2u);
    DrugDataAccessor badType(t.p, "morphine", (DrugConcentrationType)4);
    badType.get(v);
    EXPECT_EQ(v, 0.0f);
}

TEST(PatientDataAccessor, FeedingAModel)
{
    TestPatient t;
    TestModel m(1, BaseModel::ModelConfig());
    const int hr = meVariableNameToIndex("HR");
    ASSERT_EQ(hr, 90);
    ASSERT_TRUE(m.addConnector("HR", new ExternalDataAccessor(t.p, hr), BaseModel::READ_FOR_OUTPUTS));
    ASSERT_TRUE(m.addConnector("RHYTHM", new ExternalDataAccessor(t.p, hr), BaseModel::READ_FOR_OUTPUTS));
    ASSERT_TRUE(m.addConnector("PACING", new CompatibilityModelDataAccessor(t.p, hr), BaseModel::READ_FOR_STATES));
    ASSERT_TRUE(m.addConnector("SBP", new DrugDataAccessor(t.p, "atosiban", VESO_CONCENTRATION_EFFECTSITE),
                               BaseModel::AFTER_OUTPUTS));

    t.p->live.value[hr] = 75.0f; // published by its owner, not held
    m.runModelOutput();
    m.runModelState();
    EXPECT_TRUE(std::isnan(m.input.hr.value));
    EXPECT_EQ(m.input.rhythm.value, 0); // NaN into an int input
    EXPECT_TRUE(m.input.pacing.value);  // the published 75
    EXPECT_EQ(m.output.sbp.value, 0.0f); // a drug never given overwrites with 0

    // An instructor holds HR: the external input now reads it.
    uint32_t ref = variableIndexToReference(hr);
    float value = 80.0f;
    int32_t mode = VESO_FLAG_HELD;
    patient_model_x_arg arg = {1, &ref, nullptr, &value, &mode};
    ASSERT_EQ(setPatientModelDataByReferences(t.p, &arg), 0);
    m.runModelOutput();
    m.runModelState();
    EXPECT_EQ(m.input.hr.value, 80.0f);
    EXPECT_EQ(m.input.rhythm.value, 80);

    // Set once, not held: NaN again.
    mode = VESO_FLAG_ONCE;
    ASSERT_EQ(setPatientModelDataByReferences(t.p, &arg), 0);
    m.runModelOutput();
    EXPECT_TRUE(std::isnan(m.input.hr.value));
}

} // namespace
