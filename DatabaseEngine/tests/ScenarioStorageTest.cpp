// Scenarios, patient data and snapshots against the real PostgreSQL of the
// test run. Its password holds a blank, a quote and a backslash, so every
// passing call also shows the connection string quoted properly.
#include "CaptureLog.h"
#include "DatabaseTest.h"
#include "PatientStorage.h"
#include "SilentListener.h"

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <cstring>

using namespace com_zir::psql;
using com_zir::databaseengine::db_deleteVESOPatient;

namespace {

class Scenarios : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        std::memset(&patient, 0, sizeof(patient));
        ASSERT_EQ(initVESOPatient(&patient), 0);
    }
    void TearDown() override
    {
        db_deleteVESOPatient(&patient);
        DatabaseTest::TearDown();
    }
    bool load(unsigned id)
    {
        bool ok = false;
        logged([&] { ok = loadPatientProfile(id, &patient, nullptr, nullptr); });
        return ok;
    }
    int count() { return patient.variables.getSize(&patient.variables); }
    const veso_patient_variable& at(int i) { return *(veso_patient_variable*)patient.variables.get(&patient.variables, i); }

    veso_patient patient;
};

TEST_F(Scenarios, SeededScenarioIsReadWithItsFlaggedVariables)
{
    ASSERT_TRUE(load(1)) << err;
    EXPECT_STREQ(patient.name, "Demo Adult");
    EXPECT_EQ(patient.schemaType, 0);
    struct Expect {
        const char* name;
        float value;
        int flags;
    } expect[] = {
        {"HR", 72, 0},           {"RR", 14, 0},      {"SACOMPLIANCE_FACTOR", 1.2f, 2}, {"LV_CONTRACTILITY_FACTOR", 1, 0},
        {"PATIENT_WEIGHT", 70, 0}, {"PATIENT_HEIGHT", 175, 0}, {"BP_SYS", 120, 2},        {"BP_DIA", 80, 0},
    };
    ASSERT_EQ(count(), 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_STREQ(at(i).name, expect[i].name);
        EXPECT_EQ(at(i).value, expect[i].value) << expect[i].name;
        EXPECT_EQ(at(i).flags, expect[i].flags) << expect[i].name;
    }
    EXPECT_TRUE(outHas("Reading SCE id: 1")) << out;
    EXPECT_TRUE(outHas("Read 8 variables")) << out;
    EXPECT_EQ(err, "");

    std::string schema;
    EXPECT_TRUE(getSchemaName(schema, 1)); // with the password, like every other call
    EXPECT_EQ(schema, "adult");
}

TEST_F(Scenarios, MissingScenarioIsRefusedAndTheRecordKept)
{
    std::strcpy(patient.name, "kept");
    ASSERT_FALSE(load(987654));
    EXPECT_TRUE(errHas("Could not find SCE: 987654")) << err;
    EXPECT_STREQ(patient.name, "kept");
    EXPECT_EQ(count(), 0);

    int nameless = insertScenario(std::nullopt, "adult", R"({"model": {"HR": "1"}, "patient": {}})");
    ASSERT_FALSE(load(nameless));
    EXPECT_TRUE(errHas("Could not find SCE: " + std::to_string(nameless))) << err;
    EXPECT_EQ(count(), 0);

    std::string schema = "kept";
    EXPECT_FALSE(getSchemaName(schema, 987654));
    EXPECT_FALSE(getSchemaName(schema, insertScenario("No schema", std::nullopt, std::nullopt)));
    EXPECT_EQ(schema, "kept");
}

TEST_F(Scenarios, RowsWhoseModelDataIsNotReadStillOpen)
{
    int nullData = insertScenario("Null data", "adult", std::nullopt);
    ASSERT_TRUE(load(nullData));
    EXPECT_STREQ(patient.name, "Null data");
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(err, ""); // NULL is not parsed at all

    ASSERT_TRUE(load(insertScenario("Empty data", "adult", "")));
    EXPECT_TRUE(errHas("Could not parse model data: ")) << err;

    // Too deep for the parser's recursion: refused before it is parsed.
    std::string deep = R"({"model": {"HR": "1", "X": )" + std::string(100000, '[') + std::string(100000, ']') +
                       R"(}, "patient": {}})";
    ASSERT_TRUE(load(insertScenario("Deep", "adult", deep)));
    EXPECT_TRUE(errHas("Could not parse model data: document nested deeper than 100 levels")) << err;
    EXPECT_EQ(count(), 0);

    ASSERT_TRUE(load(insertScenario("Child", "adult", R"({"type": "child", "model": {"HR": "1"}, "patient": {}})")));
    EXPECT_STREQ(patient.name, "Child");
    EXPECT_TRUE(errHas("Unknown SCE schema type: child")) << err;
    EXPECT_EQ(count(), 0);
}

TEST_F(Scenarios, NullSchemaFailsTheRead)
{
    ASSERT_FALSE(load(insertScenario("No schema", std::nullopt, "{}")));
    EXPECT_TRUE(errHas("Error: ")) << err;
}

TEST_F(Scenarios, LongPatientNameIsCutWithAWarning)
{
    std::string name(400, 'P');
    ASSERT_TRUE(load(insertScenario(name, "adult", std::nullopt)));
    EXPECT_EQ(std::string(patient.name), name.substr(0, 383));
    EXPECT_TRUE(errHas("Patient name too long, cut to 383 characters: ")) << err;
}

TEST_F(Scenarios, SavedPatientDataIsReadBack)
{
    int id = insertScenario("Saved", "adult", std::nullopt);
    const std::string doc = R"({"serialization_version": "1", "model": {"HR": "#88"}, "patient": {"BP_SYS": "101"}})";
    bool ok = false;
    logged([&] { ok = saveSimulationPatient(id, doc); });
    ASSERT_TRUE(ok) << err;
    EXPECT_TRUE(outHas("Storing SCE patient data: " + std::to_string(id))) << out;

    ASSERT_TRUE(load(id));
    ASSERT_EQ(count(), 2);
    EXPECT_STREQ(at(0).name, "HR");
    EXPECT_EQ(at(0).value, 88);
    EXPECT_EQ(at(0).flags, 2);
    EXPECT_STREQ(at(1).name, "BP_SYS");
}

TEST_F(Scenarios, SavingIntoAMissingRowFails)
{
    bool ok = true;
    logged([&] { ok = saveSimulationPatient(987654, "{}"); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(errHas("Could not find SCE: 987654")) << err;
    logged([&] { ok = saveSimulationSnapshot(987654, "{}"); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(errHas("Could not find simulation snapshot: 987654")) << err;
}

TEST_F(Scenarios, SnapshotRoundTripsByteForByte)
{
    int id = insertSnapshot(std::nullopt);
    std::string doc = "{\n\t\"model\": {\"HR\": \"#72\", \"quote'd\": \"back\\\\slash \\\"x\\\"\"},\n"
                      "  \"patient\": \"\", \"note\": \"\xc3\xa9\xe2\x82\xac \xf0\x9f\x98\x80\"}\r\n  ";
    doc += std::string(200000, 'z'); // larger than any one network packet
    bool ok = false;
    logged([&] { ok = saveSimulationSnapshot(id, doc); });
    ASSERT_TRUE(ok) << err;
    EXPECT_TRUE(outHas("Storing simulation snapshot: " + std::to_string(id))) << out;

    std::string back;
    logged([&] { ok = readSimulationSnapshot(id, back); });
    ASSERT_TRUE(ok) << err;
    EXPECT_TRUE(outHas("Loading simulation snapshot: " + std::to_string(id))) << out;
    EXPECT_TRUE(back == doc);
    EXPECT_EQ(back.size(), doc.size());
}

TEST_F(Scenarios, MissingOrNullSnapshotFailsAndLeavesTheTextAlone)
{
    std::string text = "caller's";
    bool ok = true;
    logged([&] { ok = readSimulationSnapshot(987654, text); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(errHas("Could not find simulation snapshot: 987654")) << err;
    EXPECT_EQ(text, "caller's");

    logged([&] { ok = readSimulationSnapshot(insertSnapshot(std::nullopt), text); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(errHas("Error: ")) << err;
    EXPECT_EQ(text, "caller's");
}

TEST_F(Scenarios, HungServerFailsTheCallAfterTheConnectTimeout)
{
    std::optional<SilentListener> hung(std::in_place);
    ASSERT_NE(hung->port(), 0);
    Configuration& c = Configuration::getInstance();
    c.hostname = "127.0.0.1";
    c.port = hung->port();
    c.connectTimeout = 2;
    // Run aside, so that a call that hangs after all fails the test instead
    // of blocking it: closing the listener then resets its connection.
    std::packaged_task<bool()> call([&] { return loadPatientProfile(1, &patient, nullptr, nullptr); });
    std::future<bool> result = call.get_future();
    CapturedLog log;
    std::thread aside([&] { log = captureLog([&] { call(); }); });
    bool ended = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended)
        hung.reset();
    aside.join();
    ASSERT_TRUE(ended) << "the call did not end within 60 s";
    EXPECT_FALSE(result.get());
    EXPECT_EQ(countOf(log.err, "|ERROR  |"), 1u) << log.err;
    EXPECT_NE(log.err.find("Error: Cannot establish connection to the database."), std::string::npos) << log.err;
    EXPECT_NE(log.err.find("timeout expired"), std::string::npos) << log.err;
}

TEST_F(Scenarios, FailuresAreOneErrorEachAndNeverShowThePassword)
{
    int sce = insertScenario("Mine", "adult", std::nullopt), snapshot = insertSnapshot("{}");
    Configuration& c = Configuration::getInstance();
    std::string text;
    veso_patient* p = &patient;
    auto everyCall = [&] {
        return std::vector<bool>{getSchemaName(text, sce), loadPatientProfile(sce, p, nullptr, nullptr),
                                 saveSimulationPatient(sce, "{}"), saveSimulationSnapshot(snapshot, "{}"),
                                 readSimulationSnapshot(snapshot, text)};
    };
    auto errors = [&] { return countOf(err, "|ERROR  |"); };
    const std::vector<bool> allFailed(5, false);

    c.port = 1; // nothing listens there
    std::vector<bool> results;
    logged([&] { results = everyCall(); });
    EXPECT_EQ(results, allFailed);
    EXPECT_EQ(errors(), 5u) << err;
    EXPECT_TRUE(errHas("Error: Cannot establish connection to the database.")) << err;
    EXPECT_FALSE(errHas(cluster.password));
    EXPECT_FALSE(outHas(cluster.password));

    c.port = cluster.port;
    c.password = cluster.password + "x' host=nowhere";
    logged([&] { results = everyCall(); });
    EXPECT_EQ(results, allFailed);
    EXPECT_TRUE(errHas("password authentication failed")) << err;
    EXPECT_FALSE(errHas(c.password));
    EXPECT_FALSE(errHas("nowhere"));

    c.password = cluster.password;
    c.dbname = "postgres"; // a database without the tables
    logged([&] { results = everyCall(); });
    EXPECT_EQ(results, allFailed);
    EXPECT_TRUE(errHas("PostgreSQL error: 42P01 ")) << err;
    EXPECT_EQ(errors(), 5u) << err;

    c.dbname = cluster.dbname; // the next call tries again
    EXPECT_TRUE(getSchemaName(text, sce));
}

} // namespace
