// The system drug configuration against the real PostgreSQL: the seeded
// adult set, the checks on each drug, and a failed read told apart from a
// schema without configuration.
#include "DatabaseTest.h"
#include "DrugConfiguration.h"
#include "VESODocumentLimits.h"
#include "drug.h"

#include <cmath>
#include <cstring>

using namespace com_zir::psql;

namespace {

// One complete drug object with one member replaced (or dropped when
// replacement is empty) by "key": value.
std::string drug(const std::string& name, const std::string& key = "", const std::string& value = "")
{
    // The values are JSON text and are inserted as they stand. A replacement that is to be a JSON
    // string must bring its own quotes: drug("a", "unitfactor", "\"7\"") writes "unitfactor": "7".
    const char* members[][2] = {
        {"unitfactor", "1"},       {"lambda1", "0.1"},          {"lambda2", "0.01"},    {"lambda3", "0.001"},
        {"a1", "0.5"},             {"a2", "0.3"},               {"v1", "0.2"},          {"keo", "0.05"},
        {"kn", "2"},               {"alpha", "[1,2,3,4,5,6,7,8]"}, {"betacardiac", "0.1"}, {"betarespiratory", "0.2"},
        {"edmin", "0.01"},         {"edmax", "1"},
    };
    std::string s = "{\"name\": \"" + name + "\"";
    for (auto& m : members) {
        // A key that is not in the table changes nothing, so a misspelt one silently gives the
        // complete default drug.
        if (key == m[0]) {
            // drug("b", "edmax") ends up here with no value and gives an object without "edmax".
            if (!value.empty())
                s += ", \"" + key + "\": " + value;
        } else {
            s += ", \"" + std::string(m[0]) + "\": " + m[1];
        }
    }
    return s + "}";
}

// Wraps drug objects, already joined by commas, into a document. An empty list gives {"drugs":
// []}, which is a valid document with no drugs, unlike one without the member.
std::string drugs(const std::string& list)
{
    return "{\"drugs\": [" + list + "]}";
}

// Adds to the database fixture a set of drug records that is new for each test. Tests write a
// document with putDrugConfig, read it into the set with load, and look at the records through
// count and at.
class DrugConfig : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Also reached when the base SetUp failed, so TearDown has an initialised array to delete
        // in that case too.
        ASSERT_EQ(initVESOArray(&set, 128, 32, sizeof(drugparameters)), 0);
    }
    void TearDown() override
    {
        deleteVESOArray(&set);
        DatabaseTest::TearDown();
    }
    // Returns the loader's own result and does not empty the set first: records from an earlier
    // load or add stay in front of the new ones.
    bool load(const std::string& schema)
    {
        bool ok = false;
        logged([&] { ok = loadDrugParameters(&set, schema); });
        return ok;
    }
    int count() { return set.getSize(&set); }
    // The cast relies on SetUp having given the array the element size of drugparameters. i must
    // be below count().
    const drugparameters& at(int i) { return *(drugparameters*)set.get(&set, i); }

    varray set;
};

// The adult schema's drugs in the seed's order: those its scenarios give,
// then the anaesthetic gases that a patient's start adds.
const char* const adultDrugs[] = {
    "propofol",     "thiopental",  "etomidate",    "ketamine",      "midazolam",      "fentanyl",
    "morphine",     "remifentanil", "alfentanil",  "succinylcholine", "rocuronium",   "vecuronium",
    "atracurium",   "neostigmine", "edrophonium",  "atropine",      "glycopyrrolate", "adrenaline",
    "noradrenaline", "phenylephrine", "ephedrine", "vasopressin",   "dopamine",       "dobutamine",
    "esmolol",      "metoprolol",  "labetalol",    "lidocaine",     "amiodarone",     "adenosine",
    "naloxone",     "flumazenil",  "N2O",          "ISOFLURANE",    "SEVOFLURANE",    "ENFLURANE",
    "HALOTHANE",    "DESFLURANE",
};
// 38 by the table above. The log line expected in SeededAdultSetIsRead spells the number out, so a
// drug added to the seed changes both places.
constexpr int ADULT_DRUGS = sizeof(adultDrugs) / sizeof(adultDrugs[0]);

TEST_F(DrugConfig, SeededAdultSetIsRead)
{
    ASSERT_TRUE(load("adult")) << err;
    // An assertion rather than an expectation, because the loop below reads a record for every
    // index up to ADULT_DRUGS.
    ASSERT_EQ(count(), ADULT_DRUGS);
    for (int i = 0; i < ADULT_DRUGS; i++) {
        const drugparameters& d = at(i);
        // The name is held three times, in the record and in its pk and pd parts, and the loader
        // has to fill all of them.
        EXPECT_STREQ(d.name, adultDrugs[i]);
        EXPECT_STREQ(d.pk.name, adultDrugs[i]);
        EXPECT_STREQ(d.pd.name, adultDrugs[i]);
        // Numbers a model can work with: a central volume, weights of the
        // unit disposition that leave the third one at 0 or above, and an
        // action that starts below where it stops growing.
        const float numbers[] = {d.pk.lambda1, d.pk.lambda2, d.pk.lambda3, d.pk.a1,       d.pk.a2,
                                 d.pk.v1,      d.pk.keo,     d.pd.betacardiac, d.pd.betarespiratory,
                                 d.pd.edmin,   d.pd.edmax};
        for (float n : numbers)
            EXPECT_TRUE(std::isfinite(n)) << d.name;
        for (float a : d.pd.alpha)
            EXPECT_TRUE(std::isfinite(a)) << d.name;
        EXPECT_GT(d.pk.v1, 0.0f) << d.name;
        // The third weight is what a1 and a2 leave of 1. The slack of 0.0001 allows for float
        // rounding when the two add up to just 1.
        EXPECT_LE(d.pk.a1 + d.pk.a2, 1.0f + 1e-4f) << d.name;
        // Equality is allowed because a gas has 0 for lambda1, as the check on record 33 below
        // shows.
        EXPECT_GE(d.pk.lambda1, d.pk.lambda2) << d.name;
        EXPECT_LT(d.pd.edmin, d.pd.edmax) << d.name;
        EXPECT_EQ(d.pk.tpeak, 0.0f) << d.name;
    }
    // The indices from here on are positions in adultDrugs: 0 propofol, 5 fentanyl, 9
    // succinylcholine, 13 neostigmine, 33 ISOFLURANE. Reordering the seed moves them.
    const drugparameters& propofol = at(0);
    EXPECT_EQ(propofol.pk.unitfactor, 1);
    EXPECT_FLOAT_EQ(propofol.pk.v1, 0.228f);
    EXPECT_FLOAT_EQ(propofol.pk.keo, 1.21f);
    EXPECT_FLOAT_EQ(propofol.pk.kn, 1.0f);
    EXPECT_EQ(at(5).pk.unitfactor, 1000); // fentanyl, shown in ng/mL
    EXPECT_GT(at(9).pd.alpha[7], 0.0f);   // succinylcholine, a relaxant
    EXPECT_LT(at(13).pd.alpha[7], 0.0f);  // neostigmine antagonises it
    EXPECT_EQ(at(33).pk.lambda1, 0.0f);   // a gas has no compartments
    EXPECT_TRUE(outHas("Loading system drug configuration for: adult")) << out;
    EXPECT_TRUE(outHas("  Read 38 parameters.")) << out;

    std::string config;
    // readSystemDrugConfig hands back the stored document as text, so it is checked by a piece of
    // that text and not by records.
    EXPECT_TRUE(readSystemDrugConfig(config, "adult"));
    EXPECT_NE(config.find("\"Marsh 1991"), std::string::npos);
}

TEST_F(DrugConfig, SchemaWithoutConfigurationIsAnEmptySet)
{
    // A schema without a row counts as success with nothing added, and no error is logged. Only
    // the closing "Read ... parameters." line is missing, which tells it from a document with an
    // empty drug list.
    ASSERT_TRUE(load("no such schema"));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(outHas("Loading system drug configuration for: no such schema")) << out;
    EXPECT_FALSE(outHas("parameters."));
    std::string config = "kept";
    // The same missing row is false for readSystemDrugConfig, which must then leave the caller's
    // string alone. "kept" would show an overwrite.
    EXPECT_FALSE(readSystemDrugConfig(config, "no such schema"));
    EXPECT_EQ(config, "kept");
}

TEST_F(DrugConfig, FailedReadIsNotTakenForAnEmptySet)
{
    // The port is read when the next session is opened, so the change takes effect with this load.
    // No server is expected on port 1.
    Configuration::getInstance().port = 1;
    EXPECT_FALSE(load("adult"));
    EXPECT_TRUE(errHas("Error: Cannot establish connection")) << err;
    EXPECT_EQ(count(), 0);
    // putDrugConfig opens its session from the same configuration and could not connect with port
    // 1.
    Configuration::getInstance().port = cluster.port;

    // A row whose document is NULL is an error, unlike a schema that has no row at all.
    std::string nullConfig = putDrugConfig(0, std::nullopt);
    EXPECT_FALSE(load(nullConfig));
    EXPECT_TRUE(errHas("Error: ")) << err;
    std::string config = "kept";
    EXPECT_FALSE(readSystemDrugConfig(config, nullConfig));
    EXPECT_EQ(config, "kept");
}

TEST_F(DrugConfig, DocumentsAreCheckedDrugByDrug)
{
    // The two sides of the limit: a name of 31 characters is accepted, one of 32 refused.
    const std::string name31(31, 'n'), name32(32, 'n');
    struct Case {
        std::string document;
        bool accepted;
        int records;         // in the set afterwards
        std::string logged;  // expected in the output
    } cases[] = {
        {drugs(""), true, 0, "  Read 0 parameters."},
        {drugs(drug(name31)), true, 1, "  Read 1 parameters."},
        {drugs(drug("a") + "," + drug(name32)), false, 1, "Drug name too long: " + name32 + ". Max 32"},
        {drugs(drug("a", "alpha", "[1,2,3,4,5,6,7]")), false, 0, "Incorrect Drug 'alpha' in JSON."},
        {drugs(drug("a", "alpha", "[1,2,3,4,5,6,7,8,9]")), false, 0, "Incorrect Drug 'alpha' in JSON."},
        {drugs(drug("a") + "," + drug("b", "edmax")), false, 1, "Error reading drug parameters: "},
        {drugs(drug("a", "unitfactor", "1.0")), false, 0, "Error reading drug parameters: "},
        {drugs(drug("a", "unitfactor", "\"abc\"")), false, 0, "Error reading drug parameters: "},
        {drugs(drug("a", "keo", "\"0.5x\"")), false, 0, "Error reading drug parameters: "},
        {"{\"other\": []}", false, 0, "Error reading drug parameters: "},
        {"not json", false, 0, "Error reading drug parameters: "},
        {"{\"drugs\": " + std::string(100000, '[') + std::string(100000, ']') + "}", false, 0,
         "Error reading drug parameters: document nested deeper than 100 levels"},
        {drugs(drug("a")) + std::string(VESO_DOCUMENT_MAX_BYTES, ' '), false, 0,
         "Error reading drug parameters: document of "},
    };
    // Gives each case a schema name, and so a row, of its own.
    int n = 0;
    for (const Case& k : cases) {
        // The loader appends, and a refused document keeps the drugs read before the bad one. With
        // "a" followed by the 32-character name the load is false and one record stays. Without
        // the reset, k.records would also count earlier cases.
        resetVArray(&set);
        std::string schema = putDrugConfig(n++, k.document);
        EXPECT_EQ(load(schema), k.accepted) << k.document << err;
        EXPECT_EQ(count(), k.records) << k.document;
        EXPECT_TRUE(outHas(k.logged) || errHas(k.logged)) << k.document << "\n" << out << err;
        if (!k.accepted) {
            // The closing count may appear only when the whole document was taken, even if some of
            // its drugs are already in the set.
            EXPECT_FALSE(outHas("parameters.")) << k.document;
        }
    }
}

TEST_F(DrugConfig, ValuesAreConvertedAndAppendedBehindEarlierRecords)
{
    drugparameters earlier;
    std::memset(&earlier, 0, sizeof(earlier));
    std::strcpy(earlier.name, "earlier");
    // Index -1 appends.
    set.add(&set, -1, &earlier);

    // For unitfactor, 1 stays 1, while 1000, 0 and the quoted "7" all become 1000. Blanks around a
    // quoted number are accepted, though trailing letters, as in "0.5x" in the test above, are
    // refused.
    std::string list = drug("u1") + "," + drug("u1000", "unitfactor", "1000") + "," + drug("u0", "unitfactor", "0") +
                       "," + drug("u7", "unitfactor", "\"7\"") + "," + drug("text", "lambda1", "\" 1.5 \"") + "," +
                       drug("keyed", "alpha", R"({"x": 8, "y": 7, "a": 6, "b": 5, "c": 4, "d": 3, "e": 2, "f": 1})");
    ASSERT_TRUE(load(putDrugConfig(0, drugs(list)))) << err;
    // One earlier record and the six from the document.
    ASSERT_EQ(count(), 7);
    // The logged number is the size of the whole set, not the six drugs this call added.
    EXPECT_TRUE(outHas("  Read 7 parameters.")) << out;
    EXPECT_STREQ(at(0).name, "earlier");
    EXPECT_EQ(at(1).pk.unitfactor, 1);
    EXPECT_EQ(at(2).pk.unitfactor, 1000);
    EXPECT_EQ(at(3).pk.unitfactor, 1000);
    EXPECT_EQ(at(4).pk.unitfactor, 1000);
    EXPECT_FLOAT_EQ(at(5).pk.lambda1, 1.5f);
    const drugparameters& d = at(1);
    // The defaults written by drug(), in the same order as got below. Both lists and alpha have
    // eight entries, so one loop covers them, and alpha[i] is i + 1.
    float expect[] = {0.1f, 0.01f, 0.001f, 0.5f, 0.3f, 0.2f, 0.05f, 2};
    float got[] = {d.pk.lambda1, d.pk.lambda2, d.pk.lambda3, d.pk.a1, d.pk.a2, d.pk.v1, d.pk.keo, d.pk.kn};
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(got[i], expect[i]) << i;
        EXPECT_FLOAT_EQ(d.pd.alpha[i], (float)(i + 1)) << i;
    }
    EXPECT_FLOAT_EQ(d.pd.betacardiac, 0.1f);
    EXPECT_FLOAT_EQ(d.pd.betarespiratory, 0.2f);
    EXPECT_FLOAT_EQ(d.pd.edmin, 0.01f);
    EXPECT_FLOAT_EQ(d.pd.edmax, 1.0f);
    // "alpha" is taken child by child in document order, whatever the keys.
    EXPECT_FLOAT_EQ(at(6).pd.alpha[0], 8.0f);
    // The last child, "f": 1, lands in the last place. Sorted by key, "x": 8 would be near the end
    // instead of first.
    EXPECT_FLOAT_EQ(at(6).pd.alpha[7], 1.0f);
}

TEST_F(DrugConfig, ArrayOfAnotherElementSizeIsRefused)
{
    varray wrong;
    // Elements of 16 bytes are too small for a drugparameters record, so the loader has to refuse
    // the array before it adds anything.
    ASSERT_EQ(initVESOArray(&wrong, 4, 4, 16), 0);
    logged([&] { EXPECT_FALSE(loadDrugParameters(&wrong, "adult")); });
    EXPECT_EQ(wrong.getSize(&wrong), 0);
    EXPECT_TRUE(errHas("Invalid or null argument/variable")) << err;
    deleteVESOArray(&wrong);
    // A null array is refused as well, with false and no access through the pointer.
    logged([&] { EXPECT_FALSE(loadDrugParameters(nullptr, "adult")); });
}

} // namespace
