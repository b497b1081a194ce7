// Scenarios, patient data and snapshots against the real PostgreSQL of the
// test run. Its password holds a blank, a quote and a backslash, so every
// passing call also shows the connection string quoted properly.
#include "CaptureLog.h"
#include "DatabaseTest.h"
#include "PatientStorage.h"
#include "SilentListener.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using namespace com_zir::psql;
using com_zir::databaseengine::db_deleteVESOPatient;

namespace {

// Checks the storage calls by their return value, their log text and what they leave in the
// caller's record or text. Plain cases go through load or logged, which keep the log of one call
// or group of calls for the checks that follow. Calls that may block go through callAside, which
// runs them on a thread of their own and can free them. RowLock and StoppedBackend create the
// server states that make a save block. Tests that change the shared Configuration first insert
// the rows they need and then make the call under test.
class Scenarios : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A fatal failure in SetUp skips the test body but not TearDown, so the record is zeroed
        // first and db_deleteVESOPatient never meets indeterminate bytes.
        std::memset(&patient, 0, sizeof(patient));
        ASSERT_EQ(initVESOPatient(&patient), 0);
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp: the record goes first, then the base fixture.
        db_deleteVESOPatient(&patient);
        DatabaseTest::TearDown();
    }
    bool load(unsigned id)
    {
        // Starts as false, so a load that sets nothing counts as failed. The patient record is
        // reused between loads of one test, which is why tests look at count() after each outcome
        // that matters.
        bool ok = false;
        logged([&] { ok = loadPatientProfile(id, &patient, nullptr, nullptr); });
        return ok;
    }
    int count() { return patient.variables.getSize(&patient.variables); }
    // The index must be below count(), as the pointer from get is dereferenced as it comes; tests
    // assert the count before they index.
    const veso_patient_variable& at(int i) { return *(veso_patient_variable*)patient.variables.get(&patient.variables, i); }

    veso_patient patient;
};

// Runs call aside with its log kept, so that a call that hangs after all
// fails the test instead of blocking it: unblock then runs, and must make
// the call return.
struct AsideCall {
    // True only when the call returned by itself within the limit. When it is false, unblock had
    // to end the call, and result and log are still filled in.
    bool ended = false;
    bool result = false;
    CapturedLog log;
};
AsideCall callAside(const std::function<bool()>& f, int seconds, const std::function<void()>& unblock,
                    const std::function<void()>& meanwhile = [] {})
{
    // The limit bounds the wait and does not cancel the call: a call that outlasts it is freed by
    // unblock and then joined, so no thread outlives this function and the locals it refers to.
    AsideCall c;
    std::packaged_task<bool()> call(f);
    std::future<bool> result = call.get_future();
    std::thread aside([&] { c.log = captureLog([&] { call(); }); });
    // Runs on the calling thread while the call is under way. The limit starts when it returns, so
    // the up to 30 s that waiter may take do not count against the 60 s of the save.
    meanwhile();
    c.ended = result.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    if (!c.ended)
        unblock();
    // The future becomes ready inside captureLog, before c.log is assigned. Only the join makes
    // sure that the log is complete before it is handed back.
    aside.join();
    // Returns at once, as the call has ended by now; an exception thrown by the call comes out
    // here, on the test's own thread.
    c.result = result.get();
    return c;
}

// Another session's lock on a scenario row, held until release, and the
// backend of a call that waits on it, looked up from a third session: one
// in a transaction sees the server's activity as it was at its start.
class RowLock {
public:
    explicit RowLock(int sceId)
        : mHolder(*soci::factory_postgresql(), getConnectOptions()),
          mWatch(*soci::factory_postgresql(), getConnectOptions())
    {
        // The explicit transaction keeps the row lock after the select has finished. Without it
        // the lock would end with the statement and the save under test would not wait.
        mHolder.begin();
        int id = sceId, locked = 0;
        // An update of the same row from another session now waits until this transaction ends.
        // With an unknown id no row is locked, and waiter then finds nobody.
        mHolder << "select id from sce where id = :id for update", soci::into(locked), soci::use(id);
        // The holder's own backend id is what waiter looks for among the blockers of other
        // backends.
        mHolder << "select pg_backend_pid()", soci::into(mPid);
    }
    ~RowLock() { release(); }
    // The process id of the backend waiting on the lock; 0 when none waits
    // within the time given.
    int waiter(int seconds)
    {
        // The steady clock keeps the limit right when the system time is changed. The loop asks at
        // least once, even for a limit of 0.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            int pid = 0;
            // pg_blocking_pids lists the backends that a given backend waits for, so the row found
            // is the one held up by mHolder.
            mWatch << "select pid from pg_stat_activity where :holder = any(pg_blocking_pids(pid))",
                soci::into(pid), soci::use(mPid);
            // An empty result leaves no valid pid, so the row's presence is tested and not the
            // number.
            if (mWatch.got_data())
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return 0;
    }
    // Whether the backend has ended within the time given.
    bool gone(int pid, int seconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            // Starts at 1, meaning still there, so only a count really read as 0 reports the end.
            int n = 1;
            // A count gives one row even when nothing matches, so got_data is not needed here as
            // it is in waiter.
            mWatch << "select count(*) from pg_stat_activity where pid = :pid", soci::into(n), soci::use(pid);
            if (n == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    void release()
    {
        // May be called by unblock and again by the destructor; the flag keeps the second call
        // from rolling back a transaction that has already ended.
        if (!mReleased)
            mHolder.rollback();
        mReleased = true;
    }

private:
    soci::session mHolder, mWatch;
    int mPid = 0;
    bool mReleased = false;
};

// A database backend stopped as a whole server stopped mid-statement would
// be; continued again when the test ends, whatever happened.
struct StoppedBackend {
    // Runs on early returns from a failed ASSERT too, so no backend stays stopped after the test.
    ~StoppedBackend() { resume(); }
    bool stop(int backend)
    {
        // Remembered before the signal is sent, so that resume knows which process to continue.
        pid = backend;
        // SIGSTOP cannot be caught or ignored, so the backend halts wherever it is. The server
        // must run on the same machine under a user this process may signal; otherwise the result
        // is false and errno has the reason.
        return kill(pid, SIGSTOP) == 0;
    }
    void resume()
    {
        // The test for a positive pid matters: kill with 0 would signal the test's own process
        // group.
        if (pid > 0)
            kill(pid, SIGCONT);
        // Cleared so that a second resume does nothing and cannot reach an unrelated process that
        // has since been given the same id.
        pid = 0;
    }
    int pid = 0;
};

TEST_F(Scenarios, SeededScenarioIsReadWithItsFlaggedVariables)
{
    ASSERT_TRUE(load(1)) << err;
    EXPECT_STREQ(patient.name, "Demo Adult");
    EXPECT_EQ(patient.schemaType, 0);
    // The expected order is the order of the variables in the record, so a change of reading order
    // fails here as well. Flags of 2 mark the two flagged values, SACOMPLIANCE_FACTOR and BP_SYS.
    struct Expect {
        const char* name;
        float value;
        int flags;
    } expect[] = {
        {"HR", 72, 0},           {"RR", 14, 0},      {"SACOMPLIANCE_FACTOR", 1.2f, 2}, {"LV_CONTRACTILITY_FACTOR", 1, 0},
        {"PATIENT_WEIGHT", 70, 0}, {"PATIENT_HEIGHT", 175, 0}, {"BP_SYS", 120, 2},        {"BP_DIA", 80, 0},
    };
    // Fatal on purpose, because the loop below indexes eight entries.
    ASSERT_EQ(count(), 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_STREQ(at(i).name, expect[i].name);
        // Compared exactly and not within a tolerance: the stored text must convert to the same
        // float as the literal, 1.2f included.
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
    // A marker: a failed load that wrote into the record would overwrite it.
    std::strcpy(patient.name, "kept");
    ASSERT_FALSE(load(987654));
    EXPECT_TRUE(errHas("Could not find SCE: 987654")) << err;
    EXPECT_STREQ(patient.name, "kept");
    EXPECT_EQ(count(), 0);

    // The row exists and its data holds an HR, yet a null name counts as not found. A count of 0
    // shows that the data was not applied before the refusal.
    int nameless = insertScenario(std::nullopt, "adult", R"({"model": {"HR": "1"}, "patient": {}})");
    ASSERT_FALSE(load(nameless));
    EXPECT_TRUE(errHas("Could not find SCE: " + std::to_string(nameless))) << err;
    EXPECT_EQ(count(), 0);

    // Both failures, a missing row and a null schema, must leave the caller's string as it was.
    std::string schema = "kept";
    EXPECT_FALSE(getSchemaName(schema, 987654));
    EXPECT_FALSE(getSchemaName(schema, insertScenario("No schema", std::nullopt, std::nullopt)));
    EXPECT_EQ(schema, "kept");
}

TEST_F(Scenarios, RowsWhoseModelDataIsNotReadStillOpen)
{
    // The rows of this test share one rule: trouble with the model data costs the variables but
    // not the load, which still succeeds and sets the name.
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
    // The brackets are balanced and the text is valid JSON, so its depth of over 100,000 against a
    // limit of 100 is the only ground for the refusal. The HR ahead of the deep part is not kept
    // either.
    ASSERT_TRUE(load(insertScenario("Deep", "adult", deep)));
    EXPECT_TRUE(errHas("Could not parse model data: document nested deeper than 100 levels")) << err;
    EXPECT_EQ(count(), 0);

    // The row's schema is adult while the document's own type is child; the document's type
    // decides here, and its HR is not loaded.
    ASSERT_TRUE(load(insertScenario("Child", "adult", R"({"type": "child", "model": {"HR": "1"}, "patient": {}})")));
    EXPECT_STREQ(patient.name, "Child");
    EXPECT_TRUE(errHas("Unknown SCE schema type: child")) << err;
    EXPECT_EQ(count(), 0);
}

TEST_F(Scenarios, NullSchemaFailsTheRead)
{
    // Name and data are present, so the null schema is the only possible cause. Unlike null data,
    // it fails the whole load.
    ASSERT_FALSE(load(insertScenario("No schema", std::nullopt, "{}")));
    EXPECT_TRUE(errHas("Error: ")) << err;
}

TEST_F(Scenarios, LongPatientNameIsCutWithAWarning)
{
    std::string name(400, 'P');
    ASSERT_TRUE(load(insertScenario(name, "adult", std::nullopt)));
    // Of 400 characters 383 remain. Reading the field as a C string also shows that the cut name
    // is terminated.
    EXPECT_EQ(std::string(patient.name), name.substr(0, 383));
    EXPECT_TRUE(errHas("Patient name too long, cut to 383 characters: ")) << err;
}

TEST_F(Scenarios, SavedPatientDataIsReadBack)
{
    // The row starts without data, so whatever is read back must come from the save.
    int id = insertScenario("Saved", "adult", std::nullopt);
    const std::string doc = R"({"serialization_version": "1", "model": {"HR": "#88"}, "patient": {"BP_SYS": "101"}})";
    bool ok = false;
    logged([&] { ok = saveSimulationPatient(id, doc); });
    ASSERT_TRUE(ok) << err;
    EXPECT_TRUE(outHas("Storing SCE patient data: " + std::to_string(id))) << out;

    ASSERT_TRUE(load(id));
    ASSERT_EQ(count(), 2);
    EXPECT_STREQ(at(0).name, "HR");
    // The text #88 gives the value 88 and the flags 2, so the mark is taken off before the number
    // is read. Model entries come before patient entries in the record.
    EXPECT_EQ(at(0).value, 88);
    EXPECT_EQ(at(0).flags, 2);
    EXPECT_STREQ(at(1).name, "BP_SYS");
}

TEST_F(Scenarios, SavingIntoAMissingRowFails)
{
    // Starts as true, so the false checked below must come from the call. Saves update an existing
    // row and do not create one.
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
    // Holds what quoting or conversion could alter: tabs, both line endings, quotes, backslashes,
    // characters of two, three and four UTF-8 bytes, and blanks at the end.
    std::string doc = "{\n\t\"model\": {\"HR\": \"#72\", \"quote'd\": \"back\\\\slash \\\"x\\\"\"},\n"
                      "  \"patient\": \"\", \"note\": \"\xc3\xa9\xe2\x82\xac \xf0\x9f\x98\x80\"}\r\n  ";
    // With this tail the text is no longer valid JSON, so the test also shows that a snapshot is
    // stored as plain text.
    doc += std::string(200000, 'z'); // larger than any one network packet
    bool ok = false;
    logged([&] { ok = saveSimulationSnapshot(id, doc); });
    ASSERT_TRUE(ok) << err;
    EXPECT_TRUE(outHas("Storing simulation snapshot: " + std::to_string(id))) << out;

    std::string back;
    logged([&] { ok = readSimulationSnapshot(id, back); });
    ASSERT_TRUE(ok) << err;
    EXPECT_TRUE(outHas("Loading simulation snapshot: " + std::to_string(id))) << out;
    // Compared as a bool so that a mismatch does not print two texts of over 200,000 characters;
    // the sizes below then give a short clue.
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

    // A row with a null document fails with another message than a missing row, but keeps to the
    // same rule of leaving the text alone.
    logged([&] { ok = readSimulationSnapshot(insertSnapshot(std::nullopt), text); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(errHas("Error: ")) << err;
    EXPECT_EQ(text, "caller's");
}

TEST_F(Scenarios, AFailedSaveLogsTheCallAndTheRowButNotTheDocument)
{
    int id = insertScenario("Refused", "adult", std::nullopt);
    // Not UTF-8, which the database refuses, in a document of a saved
    // patient's size.
    const std::string doc = "{\"model\": {\"HR\": \"72\"}, \"note\": \"DOCUMENT-BODY \xff\"}" + std::string(50000, 'd');
    bool ok = true;
    logged([&] { ok = saveSimulationPatient(id, doc); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(countOf(err, "|ERROR  |"), 1u) << err.substr(0, 2000);
    // 22021 is the SQLSTATE for bytes that are not valid in the encoding, so the refusal came from
    // the server.
    EXPECT_TRUE(errHas("PostgreSQL error: 22021 ")) << err.substr(0, 2000);
    EXPECT_TRUE(errHas(" (storing SCE " + std::to_string(id) + ")")) << err.substr(0, 2000);
    EXPECT_FALSE(errHas("DOCUMENT-BODY")) << err.substr(0, 2000);
    // The document has over 50,000 characters, so a record below 1000 cannot hold it, not even in
    // part beyond a short piece.
    EXPECT_LT(err.size(), 1000u);

    logged([&] { ok = saveSimulationSnapshot(insertSnapshot(std::nullopt), doc); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(errHas("DOCUMENT-BODY")) << err.substr(0, 2000);
    EXPECT_TRUE(errHas(" (storing simulation snapshot ")) << err.substr(0, 2000);
}

// A save whose row another session holds locked: cancelled by the database
// after the statement timeout; when the database itself stops answering (its
// backend stopped while it waits), given up by the call after twice that.
// Either way one ERROR, nothing of the document stored, even once the
// backend runs on, and the next save goes through.
TEST_F(Scenarios, ASaveThatTheDatabaseDoesNotFinishFailsWithinItsBound)
{
    // In the first case the server still runs and cancels the update after 2 s. In the second the
    // stopped backend cannot act on its own 5 s limit, so the call gives up after 2 x 5 = 10 s,
    // the figure in the expected text. Both lie far below the 60 s that callAside allows.
    struct Case {
        const char* what;
        bool stopBackend;
        int statementTimeout;
        const char* error; // the record's start
        const char* ending; // what the record ends with before the call's name
    } cases[] = {
        {"a lock held elsewhere", false, 2, "PostgreSQL error: 57014 ", "canceling statement due to statement timeout"},
        {"a stopped database", true, 5, "Error: the database did not answer within 10 s", "within 10 s"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Configuration::getInstance().statementTimeout = k.statementTimeout;
        // The stored HR is 60 and the one being saved is 99, so the value read back later tells
        // which document the row holds.
        const std::string stored = R"({"model": {"HR": "60"}, "patient": {}})";
        const int id = insertScenario("Locked", "adult", stored);
        const std::string doc = R"({"model": {"HR": "#99"}, "patient": {}, "note": "DOCUMENT-BODY"})";
        std::optional<RowLock> lock(std::in_place, id);
        // Declared after the lock and so destroyed before it: on an early return the backend runs
        // again before the lock is given up.
        StoppedBackend stopped;
        int backend = 0;
        AsideCall save = callAside([&] { return saveSimulationPatient(id, doc); }, 60,
                                   [&] {
                                       // Both obstacles have to go: a resumed backend would still
                                       // wait for the lock, and a stopped one could not take a
                                       // lock that is free.
                                       stopped.resume();
                                       lock->release();
                                   },
                                   [&] {
                                       // The backend is stopped only once it is seen waiting, when
                                       // the update has already reached the server. Stopped any
                                       // earlier, it would test the connecting and not the
                                       // statement.
                                       backend = lock->waiter(30);
                                       if (k.stopBackend && backend != 0) {
                                           EXPECT_TRUE(stopped.stop(backend)) << std::strerror(errno);
                                       }
                                   });
        // Checked first, because a save that never met the lock says nothing about the time
        // limits.
        ASSERT_NE(backend, 0) << "no backend waited on the lock";
        ASSERT_TRUE(save.ended) << "the save did not end within 60 s";
        EXPECT_FALSE(save.result);
        EXPECT_EQ(countOf(save.log.err, "|ERROR  |"), 1u) << save.log.err;
        EXPECT_NE(save.log.err.find(k.error), std::string::npos) << save.log.err;
        // Searched as one string, so nothing, such as the statement or its values, may stand
        // between the error text and the call's name.
        EXPECT_NE(save.log.err.find(std::string(k.ending) + " (storing SCE " + std::to_string(id) + ")"),
                  std::string::npos)
            << save.log.err;
        EXPECT_EQ(save.log.err.find("DOCUMENT-BODY"), std::string::npos) << save.log.err;

        // The backend runs on and ends; the row keeps what it held.
        stopped.resume();
        // The lock is held until the backend has ended. Released earlier, it could let the waiting
        // update go through and replace the 60 with 99.
        EXPECT_TRUE(lock->gone(backend, 30));
        lock.reset();
        ASSERT_TRUE(load(id));
        ASSERT_EQ(count(), 1);
        EXPECT_EQ(at(0).value, 60);
        // The next case starts from an empty record, so its count of 1 cannot include the variable
        // loaded here.
        db_deleteVESOPatient(&patient);
        ASSERT_EQ(initVESOPatient(&patient), 0);

        bool ok = false;
        logged([&] { ok = saveSimulationPatient(id, doc); });
        EXPECT_TRUE(ok) << err;
    }
}

TEST_F(Scenarios, HungServerFailsTheCallAfterTheConnectTimeout)
{
    // Optional, so that unblock can destroy the listener while the call is still running.
    std::optional<SilentListener> hung(std::in_place);
    ASSERT_NE(hung->port(), 0);
    Configuration& c = Configuration::getInstance();
    c.hostname = "127.0.0.1";
    c.port = hung->port();
    c.connectTimeout = 2;
    // Closing the listener resets the connection of a call that hangs.
    AsideCall read = callAside([&] { return loadPatientProfile(1, &patient, nullptr, nullptr); }, 60,
                               [&] { hung.reset(); });
    // The call ran through callAside and not through logged, so its log is here and not in out and
    // err.
    const CapturedLog& log = read.log;
    ASSERT_TRUE(read.ended) << "the call did not end within 60 s";
    EXPECT_FALSE(read.result);
    EXPECT_EQ(countOf(log.err, "|ERROR  |"), 1u) << log.err;
    EXPECT_NE(log.err.find("Error: Cannot establish connection to the database."), std::string::npos) << log.err;
    // This is libpq's text for a connect limit that ran out; it tells the case from a refused
    // connection, whose record has the same start.
    EXPECT_NE(log.err.find("timeout expired"), std::string::npos) << log.err;
}

TEST_F(Scenarios, FailuresAreOneErrorEachAndNeverShowThePassword)
{
    // Inserted while the configuration still leads to the test's database; the settings below
    // would make the inserts fail.
    int sce = insertScenario("Mine", "adult", std::nullopt), snapshot = insertSnapshot("{}");
    Configuration& c = Configuration::getInstance();
    std::string text;
    veso_patient* p = &patient;
    auto everyCall = [&] {
        // A braced list is evaluated from left to right, so the calls run in this order and each
        // result keeps its place.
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
    // Properly quoted, the added text is just part of a wrong password and the server refuses it.
    // If the quote ended the value, host=nowhere would take effect and the error would be about
    // that host.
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
    // 42P01 is the SQLSTATE for an undefined table: here the connection works and the statement
    // itself fails.
    EXPECT_TRUE(errHas("PostgreSQL error: 42P01 ")) << err;
    // The log is kept afresh for each round, so the count is again 5 and not the sum of the
    // rounds.
    EXPECT_EQ(errors(), 5u) << err;

    c.dbname = cluster.dbname; // the next call tries again
    EXPECT_TRUE(getSchemaName(text, sce));
}

} // namespace
