// The drug bank and drug-set loading against the real PostgreSQL: a set
// loaded once and lent to every patient of its schema, one set per schema,
// an empty set for a schema without configuration, a failed load that the
// next patient tries again, refused drugs, users of a set, and the system
// drug layers.
#include "DatabaseTest.h"
#include "DrugBank.h"
#include "PatientDrugs.h"
#include "TestPatient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// One drug object of a configuration document with the given central
// volume; the other members are those of a plain one-compartment drug.
std::string drugObject(const std::string& name, const std::string& v1)
{
    // v1 comes in as text and goes into the document unquoted, so a caller can pass any number,
    // "0" included. With a1 0.6 and a2 0.3 the third share is 1 - 0.6 - 0.3 = 0.1, so
    // advancePlasma steps all three compartments. kn is written as 1 so that a test can tell a
    // computed factor from the document's.
    return "{\"name\": \"" + name + "\", \"unitfactor\": 1, \"lambda1\": 0.2, \"lambda2\": 0.02, "
           "\"lambda3\": 0.002, \"a1\": 0.6, \"a2\": 0.3, \"v1\": " + v1 + ", \"keo\": 0.3, \"kn\": 1, "
           "\"alpha\": [0, 0, 0, 0, 0, 0, 0, 0], \"betacardiac\": 0, \"betarespiratory\": 0, "
           "\"edmin\": 0, \"edmax\": 1}";
}

std::string document(std::initializer_list<std::string> drugs)
{
    std::string list;
    for (const std::string& d : drugs)
        list += (list.empty() ? "" : ", ") + d;
    return "{\"drugs\": [" + list + "]}";
}

// With number and kind left at 0 this is the key under which OpenedPatient::open finds its set: a
// set added with it is lent to an opened patient without another load.
druglayer_idinfo keyOf(const std::string& schema, int number = 0, int kind = 0)
{
    return druglayer_idinfo{-1, -1, number, kind, schema};
}

// A test patient without the test's own profile layer, as a new patient is.
struct OpenedPatient {
    // The profile slot has to be empty before open: setPatientProfileDrug is expected to refuse a
    // patient that already has a profile layer.
    OpenedPatient() { t.p->druglayers[VESO_DRUGLAYER_PROFILE] = nullptr; }
    // The destructor body runs before the member t is destroyed, so the layers are released while
    // the patient still exists.
    ~OpenedPatient() { releasePatientDrugLayers(t.p); }
    int open(const std::string& schema)
    {
        drugpath path{0, 0, 0, std::string()};
        return setPatientProfileDrug(t.p, &path, schema);
    }
    drugindexentry* entry(const char* name) { return locateDrugIndex(&t.p->drugindex, name); }
    pelorin_test::TestPatient t;
};

class DrugBank : public DatabaseTest {
protected:
    // The bank is created once for the whole suite, so a set that one test loads stays there for
    // the tests after it unless it is removed.
    static void SetUpTestSuite() { ASSERT_EQ(initVESODrugBank(&veso_drug_bank), 0); }
    static void TearDownTestSuite() { destroyVESODrugBank(&veso_drug_bank); }

    // The reference points into the set's own array and i is not checked, so assert the count
    // first.
    const drugparameters& at(drugbank_entry* e, int i) { return *(drugparameters*)getFromVArray(&e->layer.drugs, i); }
};

TEST_F(DrugBank, SetIsLoadedOnceAndLentToEveryPatient)
{
    std::string schema = putDrugConfig(1, document({drugObject("flat", "0"), drugObject("ondansetron", "0.4"),
                                                    drugObject("N2O", "0")}));
    druglayer_idinfo key = keyOf(schema);
    int added = 0;
    logged([&] { added = addVESODrugBankDrugs(&veso_drug_bank, &key); });
    ASSERT_EQ(added, 1) << err;
    // A drug without central volume is refused; a gas does not use one.
    EXPECT_TRUE(errHas("Drug refused, its central volume v1 is 0 or not finite: flat")) << err;
    drugbank_entry* set = getVESODrugBankDrugs(&veso_drug_bank, &key);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->layer.count, 2);
    EXPECT_STREQ(at(set, 0).name, "ondansetron");
    // calculateDrugKn sets tpeak to 0 and then raises it in steps of 0.002 minutes while the
    // effect site rises, so a positive value shows that the search ran on load.
    EXPECT_GT(at(set, 0).pk.tpeak, 0.0f);
    EXPECT_NE(at(set, 0).pk.kn, 1.0f); // computed, not the document's
    // With v1 0 the gas has no plasma concentration, its effect site stays at 0 and the search
    // alone would give kn 0; the gas rule at the end of calculateDrugKn makes it 1.
    EXPECT_EQ(at(set, 1).pk.kn, 1.0f);
    EXPECT_EQ(set->layer.id.id, locateVESODrugBankDrugs(&veso_drug_bank, &key));

    // The stored configuration changes after the set was loaded. The add returns 0 and logs no
    // load, and the patients below still get ondansetron: a banked set is not read again.
    putDrugConfig(1, document({drugObject("other", "1")}));
    logged([&] { added = addVESODrugBankDrugs(&veso_drug_bank, &key); });
    EXPECT_EQ(added, 0);
    EXPECT_FALSE(outHas("Loading system drug configuration")) << out;

    OpenedPatient first, second;
    logged([&] { EXPECT_EQ(first.open(schema), 0); });
    EXPECT_FALSE(outHas("Loading system drug configuration")) << out;
    ASSERT_EQ(second.open(schema), 0);
    for (OpenedPatient* p : {&first, &second}) {
        drugindexentry* e = p->entry("ondansetron");
        ASSERT_NE(e, nullptr);
        // 2u << 28 is 0x20000000: the low 28 bits are 0, and ondansetron is element 0 of the set.
        EXPECT_EQ(e->reference, 2u << 28);
        EXPECT_EQ(p->t.p->drugcount, 2);
        // The profile layer is the patient's own copy.
        EXPECT_NE(getDrugParameter(p->t.p->druglayers, e->reference), &at(set, 0));
    }
    EXPECT_EQ(getVSortedArraySize(&set->users), 0); // a profile set registers no user
    // The patient already holds its profile layer, so a second open fails instead of replacing it.
    logged([&] { EXPECT_EQ(first.open(schema), -1); });
    EXPECT_TRUE(errHas("Invalid or null argument/variable"));
}

TEST_F(DrugBank, EachSchemaKeepsItsOwnSet)
{
    std::string a = putDrugConfig(1, document({drugObject("clonidine", "1")}));
    std::string b = putDrugConfig(2, document({drugObject("dexmedetomidine", "1")}));
    OpenedPatient pa, pb;
    // Nothing was added to the bank beforehand: opening a patient loads the schema's set when the
    // bank lacks it.
    ASSERT_EQ(pa.open(a), 0);
    ASSERT_EQ(pb.open(b), 0);
    EXPECT_NE(pa.entry("clonidine"), nullptr);
    EXPECT_EQ(pb.entry("clonidine"), nullptr);
    EXPECT_NE(pb.entry("dexmedetomidine"), nullptr);
    druglayer_idinfo ka = keyOf(a), kb = keyOf(b);
    EXPECT_NE(locateVESODrugBankDrugs(&veso_drug_bank, &ka), locateVESODrugBankDrugs(&veso_drug_bank, &kb));
}

TEST_F(DrugBank, SchemaWithoutConfigurationLendsAnEmptySet)
{
    OpenedPatient p;
    // A missing configuration is no failure: the open succeeds and the bank keeps a set with count
    // 0, whereas a failed load leaves no set at all.
    logged([&] { EXPECT_EQ(p.open("DrugBank.no such schema"), 0); });
    EXPECT_TRUE(outHas("No drug configuration to load")) << out;
    druglayer_idinfo key = keyOf("DrugBank.no such schema");
    drugbank_entry* set = getVESODrugBankDrugs(&veso_drug_bank, &key);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->layer.count, 0);
    EXPECT_EQ(p.t.p->drugcount, 0);
}

TEST_F(DrugBank, FailedLoadIsTriedAgainByTheNextPatient)
{
    std::string schema = putDrugConfig(1, document({drugObject("phenylephrine", "1")}));
    // The configuration is a singleton, so the wrong port lasts until it is put back below. Use
    // only EXPECT in between: a failing ASSERT would return early and leave later tests without a
    // database.
    com_zir::psql::Configuration::getInstance().port = 1;
    OpenedPatient first;
    logged([&] { EXPECT_EQ(first.open(schema), -1); });
    druglayer_idinfo key = keyOf(schema);
    EXPECT_EQ(locateVESODrugBankDrugs(&veso_drug_bank, &key), -1);
    EXPECT_EQ(getVESODrugBankDrugs(&veso_drug_bank, &key), nullptr);

    com_zir::psql::Configuration::getInstance().port = cluster.port;
    OpenedPatient second;
    ASSERT_EQ(second.open(schema), 0);
    EXPECT_NE(second.entry("phenylephrine"), nullptr);
}

TEST_F(DrugBank, UsersHoldASetUntilTheyReturnIt)
{
    std::string schema = putDrugConfig(1, document({drugObject("nitroglycerin", "1")}));
    druglayer_idinfo key = keyOf(schema, 3, 2);
    ASSERT_EQ(addVESODrugBankDrugs(&veso_drug_bank, &key), 1);
    // The id stands for one user. It can be registered once and returned once, and while it is
    // registered the set can't be removed.
    int id = 7;
    EXPECT_EQ(useVESODrugBankDrugs(&veso_drug_bank, &key, &id), 0);
    EXPECT_EQ(useVESODrugBankDrugs(&veso_drug_bank, &key, &id), -1);
    EXPECT_EQ(removeVESODrugBankDrugs(&veso_drug_bank, &key), -1);
    EXPECT_EQ(unuseVESODrugBankDrugs(&veso_drug_bank, &key, &id), 0);
    EXPECT_EQ(unuseVESODrugBankDrugs(&veso_drug_bank, &key, &id), -1);
    EXPECT_EQ(removeVESODrugBankDrugs(&veso_drug_bank, &key), 0);
    EXPECT_EQ(locateVESODrugBankDrugs(&veso_drug_bank, &key), -1);
    // Removing a set that is no longer there counts as success.
    EXPECT_EQ(removeVESODrugBankDrugs(&veso_drug_bank, &key), 0);

    druglayer_idinfo wrongKind = keyOf(schema, 0, 4);
    EXPECT_EQ(addVESODrugBankDrugs(&veso_drug_bank, &wrongKind), -1);
    drugpath path{1, 5, 0, schema};
    int slot = depositDrugFile(&path);
    EXPECT_GE(slot, 0);
    // Depositing the same path again gives the slot of the set already banked, not a second copy.
    EXPECT_EQ(depositDrugFile(&path), slot);
    path.source = 1;
    // A source other than the database is an error here, while loadDrugFile returns 0 for it and
    // adds nothing.
    EXPECT_EQ(depositDrugFile(&path), -1);
}

TEST_F(DrugBank, LoadingPathsAndSystemLayers)
{
    varray set;
    ASSERT_EQ(initVESOArray(&set, 16, 8, sizeof(drugparameters)), 0);
    drugpath path{0, 0, 1, "adult"};
    EXPECT_EQ(loadDrugFile(&path, &set), 0); // not from the database: nothing
    EXPECT_EQ(getVArraySize(&set), 0);
    path.source = 0;
    path.schema.clear();
    logged([&] { EXPECT_EQ(loadDrugFile(&path, &set), -1); });
    EXPECT_TRUE(errHas("Schema name is empty.")) << err;
    EXPECT_EQ(loadDrugFile(nullptr, &set), -1);
    deleteVESOArray(&set);

    // Without a path the layer is left empty and the call still succeeds.
    EXPECT_EQ(loadSystemsDrug(0, nullptr), 0);
    EXPECT_EQ(veso_system_drug[0].count, 0);
    drugpath adult{0, 0, 0, "adult"};
    ASSERT_EQ(loadSystemsDrug(2, &adult), 0);
    const int adultDrugs = veso_system_drug[2].count;
    // Asserted because element 0 is read below.
    ASSERT_GT(adultDrugs, 0);
    EXPECT_EQ(veso_system_drug[2].id.kind, -1);
    auto* propofol = (drugparameters*)getFromVArray(&veso_system_drug[2].drugs, 0);
    EXPECT_STREQ(propofol->name, "propofol");
    EXPECT_GT(propofol->pk.tpeak, 0.0f);
    ASSERT_EQ(loadSystemsDrug(2, &adult), 0); // rebuilt, not appended
    EXPECT_EQ(veso_system_drug[2].count, adultDrugs);
    EXPECT_EQ(adult.number, 0);
    EXPECT_EQ(loadSystemsDrug(4, &adult), -1);
    // The system layers are global and outlive the test, so the loaded one is released here.
    destroyVESODrugLayer(&veso_system_drug[2]);
}

} // namespace
