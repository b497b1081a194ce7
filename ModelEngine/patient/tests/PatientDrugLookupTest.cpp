// Drug lookups of a patient: references and names, parameter records and
// the concentrations the pharmacokinetic model publishes.
#include "PatientDrugLookup.h"
#include "TestPatient.h"

#include "CSLog.h"

#include <gtest/gtest.h>

using pelorin_test::TestPatient;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Fixture with three drugs in one layer of the patient and concentration records for two of them.
// The tests look the drugs up by name and by reference, then read the concentrations, where a
// record counts only if both its name and its reference fit the drug.
class DrugLookup : public testing::Test {
protected:
    void SetUp() override
    {
        // The order of the adds fixes the references: the drugs get indexes 0, 1 and 2 in their
        // layer, and the tests rely on morphine being 1 and on 3 being the first free index.
        fentanyl = t.addDrug("fentanyl");
        morphine = t.addDrug("morphine");
        propofol = t.addDrug("propofol");
        // The four values are in the order of the concentration types, so type n reads back as n +
        // 1.
        t.addConcentration("morphine", morphine, 1.0f, 2.0f, 3.0f, 4.0f);
        // A record left by another layer's drug of the same name.
        t.addConcentration("propofol", propofol + 7, 1.0f, 1.0f, 1.0f, 1.0f);
    }

    TestPatient t;
    uint32_t fentanyl = 0, morphine = 0, propofol = 0;
};

TEST_F(DrugLookup, ReferencesNamesAndParameters)
{
    uint32_t ref = 0;
    ASSERT_EQ(getPatientDrugReference(t.p, "morphine", &ref), 0);
    EXPECT_EQ(ref, morphine);
    // The layer sits above bit 28 and the index within the layer below it: layer 2, index 1.
    EXPECT_EQ(ref, (2u << 28) + 1);

    char name[VESO_DRUG_NAME_SIZE];
    ASSERT_EQ(getPatientDrugName(t.p, fentanyl, name), 0);
    EXPECT_STREQ(name, "fentanyl");
    drugparameters* d = getPatientDrugParameter(t.p, propofol);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "propofol");

    // A drug that does not exist is an ordinary result and is not logged; wrong arguments to the
    // calls further down are.
    CaptureStderr();
    EXPECT_EQ(getPatientDrugReference(t.p, "Morphine", &ref), -1); // names are case-sensitive
    EXPECT_EQ(getPatientDrugParameter(nullptr, morphine), nullptr);
    EXPECT_EQ(getPatientDrugParameter(t.p, VESO_DRUG_REFERENCE_NONE), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "") << "misses are silent";

    CaptureStderr();
    // The layer holds indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(getPatientDrugName(t.p, (2u << 28) + 3, name), -1); // index equal to the layer's count
    EXPECT_EQ(getPatientDrugName(t.p, morphine, nullptr), -1);
    EXPECT_EQ(getPatientDrugReference(t.p, nullptr, &ref), -1);
    std::string err = GetCapturedStderr();
    // One line for each of the three refused calls.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
}

TEST_F(DrugLookup, Concentrations)
{
    for (int type = 0; type < 4; type++) {
        float out = -1.0f;
        ASSERT_EQ(getPatientModelDrugConcentration(t.p, "morphine", (VESODrugConcentrationType)type, &out), 0);
        EXPECT_EQ(out, (float)(type + 1));
    }
    // The sentinel shows that failed lookups leave the output alone; it is checked once after all
    // three.
    float out = -1.0f;
    EXPECT_EQ(getPatientModelDrugConcentration(t.p, "morphine", (VESODrugConcentrationType)4, &out), -1);
    // The drug exists, but the model has published no record for it.
    EXPECT_EQ(getPatientModelDrugConcentration(t.p, "fentanyl", VESO_CONCENTRATION_EFFECT, &out), -1); // no record
    // The name matches, but the record's reference is 7 higher than the patient's drug, so it is
    // not taken.
    EXPECT_EQ(getPatientModelDrugConcentration(t.p, "propofol", VESO_CONCENTRATION_EFFECT, &out), -1); // other ref
    EXPECT_EQ(out, -1.0f);

    // The message for an unknown drug is a trace on stdout that appears only while bit 0x8 of the
    // filter is set. The filter is static and outlives the test, so it is put back to 0, and the
    // repeated call then prints nothing.
    com_zir::CSLog::setTraceFilter(0x8);
    CaptureStdout();
    EXPECT_EQ(getPatientModelDrugConcentration(t.p, "ketamine", VESO_CONCENTRATION_EFFECT, &out), -1);
    std::string trace = GetCapturedStdout();
    com_zir::CSLog::setTraceFilter(0);
    EXPECT_NE(trace.find("TRACE:0x0000000000000008|Unknown drug ketamine"), std::string::npos) << trace;
    CaptureStdout();
    EXPECT_EQ(getPatientModelDrugConcentration(t.p, "ketamine", VESO_CONCENTRATION_EFFECT, &out), -1);
    EXPECT_EQ(GetCapturedStdout(), "");

    ModelDrugDataBlock block{};
    ASSERT_EQ(getPatientModelDrugData(t.p, &block), 0);
    // The block points at the patient's own array and lock instead of holding copies, so its
    // contents follow what the model publishes.
    EXPECT_EQ(block.concentrations, &t.p->modeldrugdata);
    EXPECT_EQ(block.lock, &t.p->modeldrugdatalock);
    float effect = 0.0f;
    EXPECT_EQ(getDrugConcentration(&block, "morphine", &effect), 0);
    // The lookup through the block yields the effect value, the fourth one stored for morphine.
    EXPECT_EQ(effect, 4.0f);
}

} // namespace
