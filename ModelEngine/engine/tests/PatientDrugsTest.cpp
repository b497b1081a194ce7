// A patient's drugs: the drug index as layers are added (which definition
// is in force, and when a running drug keeps its own), administration by
// name through the PK model, the gases given at start, resume and reset,
// details, the drug list and the published concentrations.
#include "CaptureLog.h"
#include "PKPatient.h"
#include "PatientDrugLookup.h"
#include "PatientDrugs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace com_zir::model;
using pelorin_test::DrugSetup;
using pelorin_test::PKPatient;

namespace {

// Builds a one-compartment definition on a zeroed record, so whatever is not set here reads as
// zero. The name goes into three places: the drug itself and its pk and pd parts.
drugparameters drug(const char* name, float v1 = 1, float lambda1 = 0.1f)
{
    drugparameters d;
    std::memset(&d, 0, sizeof(d));
    std::strcpy(d.name, name);
    std::strcpy(d.pk.name, name);
    std::strcpy(d.pd.name, name);
    d.pk.unitfactor = 1;
    d.pk.lambda1 = lambda1;
    d.pk.a1 = 1;
    d.pk.v1 = v1;
    // Derives kn from the constants set above, so it has to come after them. With lambda1 = 0 the
    // result is 0, which is how the saline case below gets a drug without pharmacokinetics.
    calculateDrugKn(&d.pk);
    return d;
}

class PatientDrugs : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(initVESODrugLayer(&system, VESO_DRUGLAYER_SYSTEM), 0);
        // morphine takes position 0 of the layer and atropine position 1, the reverse of their
        // name order. That lets the tests tell a position in the layer from a position in the
        // sorted index.
        for (const char* n : {"morphine", "atropine"}) {
            drugparameters d = drug(n);
            addToVArray(&system.drugs, -1, &d);
        }
        // The array is filled directly, so the layer's own count is set by hand to match it.
        system.count = 2;
        // The weight enters the expected doses: a bolus of 10 with v1 = 1 at 50 kg gives X1 = 10 /
        // 50 = 0.2.
        pp.setWeight(50);
    }
    // The order matters. The profile slot is cleared before the release so that the release does
    // not reach a record the patient fixture owns, and the system layer is destroyed last because
    // tests attach it to the patient by address.
    void TearDown() override
    {
        // The profile layer is the test patient's own record.
        p()->druglayers[VESO_DRUGLAYER_PROFILE] = nullptr;
        releasePatientDrugLayers(p());
        destroyVESODrugLayer(&system);
    }
    patient* p() { return pp.t.p; }
    drugindexentry* entry(const char* name) { return locateDrugIndex(&p()->drugindex, name); }
    // The top four bits of a reference hold the layer and the low 28 bits the position in it. The
    // entry is dereferenced unchecked, so the name must already be in the index.
    uint32_t layerOf(const char* name) { return entry(name)->reference >> 28; }

    PKPatient pp;
    VESODrugLayer system;
};

TEST_F(PatientDrugs, LayersDecideTheDefinitionInForce)
{
    ASSERT_EQ(syncDrugLayerForPatient(p(), VESO_DRUGLAYER_SYSTEM, &system), 0);
    ASSERT_EQ(p()->drugcount, 2);
    EXPECT_STREQ(((drugindexentry*)getFromVArray(&p()->drugindex, 0))->name, "atropine");
    drugindexentry* atropine = entry("atropine");
    // Layer 0 in the top bits and position 1 below them make the whole reference 1.
    EXPECT_EQ(atropine->reference, 1u);
    // One slot per layer, holding the drug's position there, or -1 where the layer has no entry
    // for it.
    const int expected[VESO_DRUG_LAYERS] = {1, -1, -1, -1, -1};
    EXPECT_EQ(std::memcmp(atropine->layerIndex, expected, sizeof(expected)), 0);

    // morphine runs under its system definition before the profile arrives.
    ASSERT_EQ(administerPatientDrug(p(), "morphine", VESO_DRUG_BOLUS_PER_KG, 1), 0);
    drugparameters profile[] = {drug("morphine", 2), drug("atropine", 3), drug("naloxone")};
    ASSERT_EQ(addDrugForPatient(p(), VESO_DRUGLAYER_PROFILE, profile, 3), 0);
    // Two of the three names are already indexed, so only naloxone adds an entry: 2 + 1 = 3.
    EXPECT_EQ(p()->drugcount, 3);
    EXPECT_EQ(layerOf("atropine"), 2u);
    EXPECT_EQ(layerOf("naloxone"), 2u);
    EXPECT_EQ(layerOf("morphine"), 0u); // in use: the running definition stays
    // The profile's morphine is not even noted in the entry, so the index shows no trace of it
    // while the drug runs.
    EXPECT_EQ(entry("morphine")->layerIndex[VESO_DRUGLAYER_PROFILE], -1);
    // 3 is the profile's v1; the system definition has 1.
    EXPECT_EQ(getPatientDrugParameter(p(), entry("atropine")->reference)->pk.v1, 3.0f);

    // Adding the system layer again keeps the profile's definitions.
    ASSERT_EQ(syncDrugForPatient(p(), VESO_DRUGLAYER_SYSTEM, (drugparameters*)system.drugs.data, 2), 0);
    EXPECT_EQ(layerOf("atropine"), 2u);
    // The system position is still recorded although the profile's definition is the one in force.
    EXPECT_EQ(entry("atropine")->layerIndex[VESO_DRUGLAYER_SYSTEM], 1);

    // Active drugs never take over; the layer is created on first use.
    drugparameters active[] = {drug("atropine", 9), drug("glycopyrrolate")};
    ASSERT_EQ(addPatientActiveDrug(p(), active, 2), 0);
    EXPECT_EQ(layerOf("atropine"), 2u);
    EXPECT_EQ(layerOf("glycopyrrolate"), 4u);
    // Being in the index is not enough: a drug known only from the active layer cannot be given by
    // name.
    EXPECT_EQ(administerPatientDrug(p(), "glycopyrrolate", VESO_DRUG_BOLUS, 1), -1);

    // The two calls serve different layers. Above, the profile went in through the add and the
    // system layer through the sync; the swapped pairings are refused.
    EXPECT_EQ(addDrugForPatient(p(), VESO_DRUGLAYER_SYSTEM, profile, 1), -1);
    EXPECT_EQ(syncDrugForPatient(p(), VESO_DRUGLAYER_PROFILE, profile, 1), -1);
}

TEST_F(PatientDrugs, EmptySetsAndMissingLayers)
{
    drugparameters d = drug("labetalol");
    // A count of 0 succeeds with a message even though the same call with a count of 1 fails
    // below.
    CapturedLog log = captureLog([&] { EXPECT_EQ(addDrugForPatient(p(), VESO_DRUGLAYER_PATIENT, &d, 0), 0); });
    EXPECT_NE(log.out.find("No drug configuration to load"), std::string::npos);
    log = captureLog([&] { EXPECT_EQ(addDrugForPatient(p(), VESO_DRUGLAYER_PATIENT, &d, 1), -1); });
    EXPECT_NE(log.err.find("Invalid or null argument/variable"), std::string::npos);
    // A patient that has its profile set refuses another.
    drugpath path{0, 0, 0, "adult"};
    log = captureLog([&] { EXPECT_EQ(setPatientProfileDrug(p(), &path, "adult"), -1); });
    EXPECT_NE(log.err.find("Invalid or null argument/variable"), std::string::npos);
}

TEST_F(PatientDrugs, AdministrationByName)
{
    syncDrugLayerForPatient(p(), VESO_DRUGLAYER_SYSTEM, &system);
    CapturedLog log = captureLog([&] { EXPECT_EQ(administerPatientDrug(p(), "heparin", VESO_DRUG_BOLUS, 1), -1); });
    EXPECT_NE(log.out.find("Administration of a drug that doesn't exist... heparin"), std::string::npos);

    ASSERT_EQ(administerPatientDrug(p(), "morphine", VESO_DRUG_BOLUS, 10), 0);
    EXPECT_FLOAT_EQ(pp.states("morphine")->X1, 0.2f);

    // Without pharmacokinetics a drug is accepted and nothing happens.
    drugparameters none[] = {drug("saline", 1, 0)};
    addDrugForPatient(p(), VESO_DRUGLAYER_PROFILE, none, 1);
    EXPECT_EQ(getPatientDrugParameter(p(), entry("saline")->reference)->pk.kn, 0.0f);
    EXPECT_EQ(administerPatientDrug(p(), "saline", VESO_DRUG_BOLUS, 10), 0);
    // The accepted dose leaves no shell behind, and the reset that follows still succeeds.
    EXPECT_EQ(pp.drugShell("saline"), nullptr);
    EXPECT_EQ(resetPatientDrug(p(), "saline"), 0);

    drugpkstates saved = {};
    saved.X1 = 3;
    saved.Ce = 0.5f;
    // atropine was never given in this test, so the resume alone has to bring its states into
    // being. With the other compartments at zero, Cp equals the saved X1 of 3.
    ASSERT_EQ(resumePatientDrug(p(), "atropine", &saved), 0);
    EXPECT_FLOAT_EQ(pp.states("atropine")->Cp, 3.0f);
    ASSERT_EQ(resetPatientDrug(p(), "atropine"), 0);
    EXPECT_EQ(pp.states("atropine")->X1, 0.0f);
    EXPECT_EQ(resumePatientDrug(p(), "heparin", &saved), -1);
    EXPECT_EQ(resetPatientDrug(p(), "heparin"), -1);
    EXPECT_EQ(resetPatientAllDrugs(p()), 0);
    EXPECT_EQ(pp.states("morphine")->X1, 0.0f);

    // Without a PK model nothing can be given.
    pp.t.slots[MODEL_PK] = nullptr;
    EXPECT_EQ(administerPatientDrug(p(), "morphine", VESO_DRUG_BOLUS, 10), -1);
    EXPECT_EQ(resetPatientAllDrugs(p()), -1);
    pp.t.slots[MODEL_PK] = pp.shell;
}

TEST_F(PatientDrugs, GasesGetTheirShellsAtStart)
{
    drugparameters gases[] = {drug("N2O", 0), drug("SEVOFLURANE", 0)};
    addDrugForPatient(p(), VESO_DRUGLAYER_PROFILE, gases, 2);
    // The -1 does not mean that nothing was done: the two agents that are listed still get their
    // shells.
    EXPECT_EQ(addAnetheticGasAgents(p()), -1); // four gases are not in the list
    ASSERT_NE(pp.drugShell("N2O"), nullptr);
    ASSERT_NE(pp.drugShell("SEVOFLURANE"), nullptr);
    EXPECT_EQ(pp.states("SEVOFLURANE")->X1, 2.0f);
    EXPECT_EQ(pp.pk.models.size(), 2u);
}

TEST_F(PatientDrugs, DetailsAndList)
{
    syncDrugLayerForPatient(p(), VESO_DRUGLAYER_SYSTEM, &system);
    drugparameters out;
    // A null output turns the call into a check that the drug exists.
    EXPECT_EQ(getPatientDrugDetails(p(), "morphine", nullptr), 0);
    ASSERT_EQ(getPatientDrugDetails(p(), "morphine", &out), 0);
    EXPECT_STREQ(out.name, "morphine");
    EXPECT_EQ(out.pk.lambda1, 0.1f);
    EXPECT_EQ(getPatientDrugDetails(p(), "heparin", &out), -1);

    varray names;
    ASSERT_EQ(initVESOArray(&names, 128, 64, VESO_DRUG_NAME_SIZE), 0);
    ASSERT_EQ(getPatientDrugList(p(), &names), 0);
    ASSERT_EQ(getVArraySize(&names), 2);
    // The list follows the index's name order, not the layer's, where morphine comes first.
    EXPECT_STREQ((const char*)getFromVArray(&names, 0), "atropine");
    EXPECT_STREQ((const char*)getFromVArray(&names, 1), "morphine");
    deleteVESOArray(&names);
}

TEST_F(PatientDrugs, PublishedConcentrations)
{
    varray out;
    ASSERT_EQ(initVESOArray(&out, 16, 16, sizeof(drugconcentrationentry)), 0);
    EXPECT_EQ(getPatientAllDrugConcentrations(p(), &out), 0);
    EXPECT_EQ(getVArraySize(&out), 0);

    uint32_t v = pp.addDrug({"vasopressin"});
    uint32_t m = pp.addDrug({"metoprolol"});
    drugpkstates s = {};
    // Both drugs resume from the same state, so a difference in the published values can only come
    // from how each drug is published.
    s.X1 = s.Ce = 0.8f;
    resumeDrugAdminister(pp.shell, v, &s);
    resumeDrugAdminister(pp.shell, m, &s);
    // The steps depend on each other: the model computes its outputs, the sync publishes them on
    // the patient, and the getter reads what was published.
    pp.pk.calculateOutputs();
    syncDrugConcentrationData(p());
    ASSERT_EQ(getPatientAllDrugConcentrations(p(), &out), 0);
    ASSERT_EQ(getVArraySize(&out), 2);
    auto* first = (drugconcentrationentry*)getFromVArray(&out, 0);
    auto* second = (drugconcentrationentry*)getFromVArray(&out, 1);
    // Entries come in the order the drugs were added; by name, metoprolol would be first.
    EXPECT_STREQ(first->name, "vasopressin");
    // vasopressin is published at a fortieth of its state, 0.8 / 40 = 0.02, while metoprolol keeps
    // its 0.8.
    EXPECT_FLOAT_EQ(first->value, 0.02f);
    EXPECT_STREQ(second->name, "metoprolol");
    EXPECT_FLOAT_EQ(second->value, 0.8f);
    deleteVESOArray(&out);

    varray wrong;
    // The element size of 32 does not fit a concentration entry, so the getter refuses the array.
    initVESOArray(&wrong, 16, 16, 32);
    EXPECT_EQ(getPatientAllDrugConcentrations(p(), &wrong), -1);
    deleteVESOArray(&wrong);
}

} // namespace
