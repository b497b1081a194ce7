// The stored model-data document: its defaults and refusals, how values and
// the "#" hold mark are read, and the record's arrays.
#include "CSLog.h"
#include "CaptureLog.h"
#include "PatientStorage.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

using namespace com_zir::psql;
using com_zir::databaseengine::db_deleteVESOPatient;
using com_zir::databaseengine::db_deleteVESOPatientActiveDrugs;
using com_zir::databaseengine::db_initVESOPatient;
using com_zir::databaseengine::db_initVESOPatientActiveDrugs;

namespace {

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Holds one initialised patient for each test. read passes a document to readModelData, which
// appends to the patient's variables without clearing them, so a second read in the same test adds
// to the first.
class ModelData : public testing::Test {
protected:
    void SetUp() override
    {
        // initVESOPatient sets up the variables array and touches neither the name nor schemaType,
        // so the rest of the record gets known contents here.
        std::memset(&patient, 0, sizeof(patient));
        std::strcpy(patient.name, "Test Patient");
        ASSERT_EQ(initVESOPatient(&patient), 0);
    }
    void TearDown() override
    {
        db_deleteVESOPatient(&patient);
        // The trace filter is shared by the whole process. Left set by LoadTraceOnlyWithItsBit, it
        // would add trace lines to the output of later tests.
        com_zir::CSLog::setTraceFilter(0);
    }

    // Reads text, keeping what was logged.
    bool read(const std::string& text)
    {
        bool ok = false;
        CapturedLog log = captureLog([&] { ok = readModelData(text, &patient); });
        out = log.out;
        err = log.err;
        return ok;
    }
    int count() { return patient.variables.getSize(&patient.variables); }
    // The cast matches the element size that initVESOPatient gives the array. i must be below
    // count().
    const veso_patient_variable& at(int i) { return *(veso_patient_variable*)patient.variables.get(&patient.variables, i); }

    veso_patient patient;
    std::string out, err;
};

TEST_F(ModelData, ValuesAndHoldMarks)
{
    // "#37.5" is read from behind the mark and gets flags 2. "abc" has no leading number and gives
    // 0, " 12xyz" stops at the x and gives 12. An object such as G has no text of its own, so it
    // gives 0 and its inner member is not visited.
    ASSERT_TRUE(read(R"({"model": {"A": "#37.5", "B": "37.5", "C": 37.5, "D": "#", "E": "abc",
                                   "F": " 12xyz", "G": {"inner": "1"}, "H": "", "I": true},
                         "patient": {"A": "-2"}})"));
    struct Expect {
        const char* name;
        float value;
        int flags;
    } expect[] = {
        {"A", 37.5f, 2}, {"B", 37.5f, 0}, {"C", 37.5f, 0}, {"D", 0, 2}, {"E", 0, 0},
        {"F", 12, 0},    {"G", 0, 0},     {"H", 0, 0},     {"I", 0, 0}, {"A", -2, 0}, // "patient" after "model", duplicates kept
    };
    // Nine members of "model" and one of "patient". The second A is appended as a record of its
    // own and does not replace the first.
    ASSERT_EQ(count(), 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_STREQ(at(i).name, expect[i].name) << i;
        // Exact comparison is right here, since these numbers all have an exact float form.
        EXPECT_EQ(at(i).value, expect[i].value) << i;
        EXPECT_EQ(at(i).flags, expect[i].flags) << i;
    }
    EXPECT_EQ(patient.schemaType, 0);
    EXPECT_TRUE(has(out, "Read Model data for 'Test Patient' for schema type: adult serialization_version: 1")) << out;
    EXPECT_TRUE(has(out, "Read 10 variables")) << out;
    EXPECT_EQ(err, "");
}

TEST_F(ModelData, ValuesAreDecimalAndNarrowedWithoutOverflow)
{
    // strtod alone would read "0x1p3" as 8 and "-0X10" as -16; storedNumber returns 0 for both.
    // 1e39 is a valid double but above FLT_MAX, about 3.4e38, so it becomes infinity, and 1e-50 is
    // too small for a float and becomes 0.
    ASSERT_TRUE(read(R"({"model": {"A": "0x1p3", "B": "-0X10", "C": "1e400", "D": 1e39, "E": "-1e39",
                                   "F": "nan", "G": "#inf", "H": "3e9", "I": "1e-50"},
                         "patient": {}})"));
    const float expect[] = {0, 0, INFINITY, INFINITY, -INFINITY, NAN, INFINITY, 3e9f, 0};
    ASSERT_EQ(count(), 9);
    for (int i = 0; i < 9; i++) {
        // NaN compares unequal even to itself, so EXPECT_EQ could not accept it.
        if (std::isnan(expect[i]))
            EXPECT_TRUE(std::isnan(at(i).value)) << i;
        else
            EXPECT_EQ(at(i).value, expect[i]) << i;
    }
    // The hold mark is taken independently of the number, so "#inf" is both infinite and held.
    EXPECT_EQ(at(6).flags, 2);
}

TEST_F(ModelData, TypeAndVersionAreTakenWhenGiven)
{
    // The version is only logged and "3" is accepted like "1". Both objects are empty but present,
    // which is enough for a successful read with no variables.
    ASSERT_TRUE(read(R"({"serialization_version": "3", "type": "adult", "model": {}, "patient": {}})"));
    EXPECT_TRUE(has(out, "for schema type: adult serialization_version: 3")) << out;
    EXPECT_EQ(count(), 0);
}

TEST_F(ModelData, RefusedDocuments)
{
    // readModelData writes only 0 here, so a 7 that survives proves the type was refused before
    // the patient was touched.
    patient.schemaType = 7;
    // The type is compared exactly, so the capital A is enough for a refusal.
    EXPECT_FALSE(read(R"({"type": "Adult", "model": {"A": "1"}, "patient": {}})"));
    EXPECT_TRUE(has(err, "Unknown SCE schema type: Adult")) << err;
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(patient.schemaType, 7); // nothing is set for a refused type

    // Text that cannot be parsed is refused before a variable is added, hence the count of 0 after
    // both calls.
    EXPECT_FALSE(read(""));
    EXPECT_TRUE(has(err, "Could not parse model data: ")) << err;
    EXPECT_FALSE(read("{\"model\": "));
    EXPECT_TRUE(has(err, "Could not parse model data: ")) << err;
    EXPECT_EQ(count(), 0);
}

TEST_F(ModelData, MissingPatientMemberKeepsTheModelVariables)
{
    // "model" is read completely before the lookup of "patient" throws. False therefore does not
    // mean an unchanged record: the two variables and schemaType 0 stay.
    EXPECT_FALSE(read(R"({"model": {"HR": "72", "RR": "#12"}})"));
    EXPECT_TRUE(has(err, "Error loading model data: ")) << err;
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(patient.schemaType, 0);
    // The closing count is logged only after both members were read.
    EXPECT_FALSE(has(out, "Read 2 variables"));
}

TEST_F(ModelData, LongVariableNameIsCutWithAWarning)
{
    // 40 characters are cut to 31 and a terminating null. That is a warning, not a failure: the
    // read succeeds and the value and flag are stored under the shortened name.
    std::string name(40, 'N');
    ASSERT_TRUE(read("{\"model\": {\"" + name + "\": \"#4\"}, \"patient\": {}}"));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(std::string(at(0).name), name.substr(0, 31));
    EXPECT_EQ(at(0).value, 4.0f);
    EXPECT_EQ(at(0).flags, 2);
    EXPECT_TRUE(has(err, "Variable name too long, cut to 31 characters: " + name.substr(0, 31))) << err;
}

TEST_F(ModelData, LoadTraceOnlyWithItsBit)
{
    // The filter is 0 at this point, so the read is silent about single variables. The second read
    // below loads the same document with the bit set.
    ASSERT_TRUE(read(R"({"model": {"HR": "72.5"}, "patient": {"BP_SYS": "#120"}})"));
    EXPECT_FALSE(has(out, "Loaded: "));
    com_zir::CSLog::setTraceFilter(TRACE_MODEL_DATA_LOAD);
    ASSERT_TRUE(read(R"({"model": {"HR": "72.5"}, "patient": {"BP_SYS": "#120"}})"));
    // The prefix shows the bit of TRACE_MODEL_DATA_LOAD as 16 hexadecimal digits, so changing the
    // constant changes this line.
    EXPECT_TRUE(has(out, "TRACE:0x0000000000000200|Loaded: HR Value: 72.5 (Flags: 0)")) << out;
    EXPECT_TRUE(has(out, "Loaded: BP_SYS Value: 120 (Flags: 2)")) << out;
}

// A patient snapshot as the patient manager writes it: every value a
// string of 17 significant digits, a patient without kept variables as an
// empty string, and the members this reader does not take around the two
// it does. Saving a patient and opening it again depends on reading it.
TEST_F(ModelData, SnapshotInItsWritersFormIsRead)
{
    namespace pt = boost::property_tree;
    // A double at 17 significant digits takes at most 24 characters, as in sign, 17 digits, point
    // and "e-308". With the mark and the null that is 26 of the 32.
    char held[32], plain[32];
    // 17 significant digits bring back the same double, and that double came from a float, so
    // narrowing it again gives exactly 98.6f.
    std::snprintf(held, sizeof(held), "#%.17g", (double)98.6f);
    std::snprintf(plain, sizeof(plain), "%.17g", (double)-0.1f);
    pt::ptree doc, model, drugs, drug;
    doc.put("patient_time", "1234");
    doc.put("serialization_version", "1");
    model.put("BODYTEMP", held);
    model.put("BP_SYS", plain);
    model.put("PATIENT_TIME", "0");
    doc.add_child("model", model);
    // The member has to be there even when it is empty. get_child then finds a node without
    // children and adds nothing, while a missing member would make the whole read fail.
    doc.put("patient", "");
    drug.put("name", "morphine");
    drug.put("X1", 0.25f);
    // write_json writes children with empty keys as a JSON array.
    drugs.push_back(std::make_pair("", drug));
    doc.add_child("active_drugs", drugs);
    std::ostringstream text;
    pt::write_json(text, doc, true);

    ASSERT_TRUE(read(text.str())) << err;
    // Only the members of "model" count; "patient_time" and "active_drugs" at the top level add no
    // variables.
    ASSERT_EQ(count(), 3);
    const struct {
        const char* name;
        float value;
        int flags;
    } expect[] = {{"BODYTEMP", 98.6f, 2}, {"BP_SYS", -0.1f, 0}, {"PATIENT_TIME", 0.0f, 0}};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(at(i).name, expect[i].name) << i;
        EXPECT_EQ(at(i).value, expect[i].value) << i; // the very float that was written
        EXPECT_EQ(at(i).flags, expect[i].flags) << i;
    }
    EXPECT_EQ(err, "");
}

TEST(PatientRecord, ArraysAndNullArguments)
{
    veso_patient p;
    std::memset(&p, 0, sizeof(p));
    ASSERT_EQ(db_initVESOPatient(&p), 0);
    EXPECT_EQ(p.variables.getCapacity(&p.variables), 1024);
    EXPECT_EQ(p.variables.growStep, 512);
    // The size of veso_patient_variable in bytes, so a change to that record's layout shows up
    // here.
    EXPECT_EQ(p.variables.getElementSize(&p.variables), 40);
    EXPECT_EQ(p.variables.mutex, nullptr);
    EXPECT_EQ(db_deleteVESOPatient(&p), 0);

    // Not zeroed beforehand, unlike p: the init call itself has to set the fields that are read
    // below.
    varray drugs;
    ASSERT_EQ(initVESOPatientActiveDrugs(&drugs), 0);
    EXPECT_EQ(drugs.getCapacity(&drugs), 8);
    EXPECT_EQ(drugs.growStep, 4);
    EXPECT_EQ(drugs.getElementSize(&drugs), 240);
    EXPECT_EQ(db_deleteVESOPatientActiveDrugs(&drugs), 0);

    // Eight calls with a null argument. The db_ init functions only forward, so each call must
    // warn once, not once per layer, to reach the count of 8 below.
    CapturedLog log = captureLog([] {
        EXPECT_EQ(initVESOPatient(nullptr), -1);
        EXPECT_EQ(db_initVESOPatient(nullptr), -1);
        EXPECT_EQ(initVESOPatientActiveDrugs(nullptr), -1);
        EXPECT_EQ(db_initVESOPatientActiveDrugs(nullptr), -1);
        EXPECT_EQ(db_deleteVESOPatient(nullptr), -1);
        EXPECT_EQ(db_deleteVESOPatientActiveDrugs(nullptr), -1);
        EXPECT_FALSE(readModelData("{}", nullptr));
        parseModelJSONData(boost::property_tree::ptree(), nullptr);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 8u) << log.err;
}

} // namespace
