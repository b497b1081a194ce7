// Faults while the whole system runs, each against real Pelorin processes
// in a private network namespace of the test's own, with a patient running
// and an instructor watching its values throughout: a client killed in the
// middle of a frame, a board that leaves and comes back, a second server
// killed and started again, and the database stopped under a save and a
// bookmark and started again.
#include "EngineServerFixture.h"
#include "LibraryClient.h"
#include "OwnCluster.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace engineserver;
using libraryclient::AppClient;
using libraryclient::CSClient;
using libraryclient::LibraryClient;
using libraryclient::ScenarioEvents;

constexpr double kSeconds = 30; // generous: sanitizers and emulators on a loaded machine

struct Faults : EngineServer {
    // The scenario started by the instructor, whose vitals then come.
    void startWatchedPatient(uint32_t scenario = kSeeded)
    {
        ASSERT_TRUE(instructor.ready()) << server.output();
        patient = instructor.start(scenario);
        ASSERT_NE(patient, 0u) << server.output();
        ASSERT_TRUE(instructor.subscribeVitals()) << server.output();
        ASSERT_TRUE(patientRunsOn()) << server.output();
    }
    // The instructor's values go on over the next half second of patient
    // time.
    bool patientRunsOn() { return libraryclient::batchesOverNext(instructor.values, 500.0f) > 0; }

    LibraryClient instructor;
    uint32_t patient = 0;
};

TEST_F(Faults, AClientKilledInTheMiddleOfAFrameIsDroppedAndTheOthersGoOn)
{
    start({});
    ASSERT_NO_FATAL_FAILURE(startWatchedPatient());

    // The patient list request: 12 bytes of application header and a word
    // after the frame's 32-byte header.
    struct Case {
        const char* what;
        bool flow; // the client had its flow before it died
        size_t keep;
        bool reset;
    };
    const Case cases[] = {
        {"half a frame header, then closed", false, 16, false},
        {"half a frame header, then reset", false, 16, true},
        {"a header and half its payload, then closed", true, 32 + 8, false},
        {"a header and half its payload, then reset", true, 32 + 8, true},
    };
    // A client with a flow has an application agent, whose end is logged.
    const std::string freed = "decline Application Service request !!! remove agent";
    auto agentsFreed = [&] {
        const std::string output = server.output();
        size_t n = 0;
        for (size_t at = output.find(freed); at != std::string::npos; at = output.find(freed, at + 1))
            n++;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = agentsFreed();
        WireClient dying;
        std::string error;
        ASSERT_TRUE(dying.connect("127.0.0.1", kClientPort, error)) << error;
        if (c.flow) {
            ASSERT_GE(dying.requestFlow().size(), 5u) << server.output();
        }
        ASSERT_TRUE(dying.sendCut(kControl, 0x01, {0}, c.keep));
        if (c.reset)
            dying.reset();
        else
            dying.close();
        if (c.flow) {
            EXPECT_TRUE(waitUntil([&] { return agentsFreed() > before; }, kSeconds)) << server.output();
        }
        EXPECT_TRUE(patientRunsOn()) << server.output();
    }

    // A new client connects and sees the running patient, whose values it
    // receives too.
    LibraryClient next;
    ASSERT_TRUE(next.ready()) << server.output();
    ScenarioEvents::Event found;
    ASSERT_TRUE(next.events.waitFor("started", found)) << server.output();
    EXPECT_EQ(found.sim, patient);
    ASSERT_TRUE(next.subscribeVitals()) << server.output();
    EXPECT_GT(libraryclient::batchesOverNext(next.values, 500.0f), 0u) << server.output();
    // The first client's session outlives the cross bar's ageing of what
    // the dead ones may have left (a flow lives eight 5-second cycles).
    EXPECT_GT(libraryclient::batchesOverNext(instructor.values, 45000.0f, 180), 0u) << server.output();
}

TEST_F(Faults, ABoardThatLeavesAndComesBackIsServedAgain)
{
    start({});
    ASSERT_TRUE(boardDaemonListening()) << server.output();
    ASSERT_NO_FATAL_FAILURE(startWatchedPatient());

    for (const char* round : {"first connection", "back again"}) {
        SCOPED_TRACE(round);
        auto board = std::make_unique<BoardClient>(kBoardPort);
        BoardMessage reset;
        ASSERT_TRUE(board->nextCommand(VESO_SIM_CMD_UPDATE, &reset, 0, kSeconds)) << server.output();
        const auto granted =
            subscribeRequest(*board, (int)kServer, {subscribeRow(12000, 0, 0, "HW_SBP")}, kSeconds);
        ASSERT_EQ(granted.size(), 1u) << server.output();
        EXPECT_TRUE(rowArrives(*board, granted[0].handle, [](const UpdateRow& r) { return r.asFloat() > 0.0f; }, 0,
                               kSeconds))
            << server.output();
        EXPECT_TRUE(patientRunsOn()) << server.output();
        board.reset();
    }
    EXPECT_TRUE(patientRunsOn()) << server.output();
}

// Reads the group's node lists until one from the sender satisfies want,
// or the time passes; whether one did.
bool nodeListArrives(int group, int32_t sender, const std::function<bool(const std::set<int32_t>&)>& want,
                     double seconds)
{
    return readRoutingAnnouncements(group, seconds, [&](const char* body, int length) {
        int32_t from;
        std::set<int32_t> named;
        return decodeNodeList(body, length, from, named) && from == sender && want(named);
    });
}

TEST_F(Faults, ASecondServerKilledIsForgottenAndFoundAgainWhenItComesBack)
{
    std::string error;
    const int group = joinGroup(kCrossBarGroupPort, error);
    ASSERT_GE(group, 0) << error;
    start({});
    // The instructor's connection keeps this server's node lists coming
    // when the other is gone.
    ASSERT_NO_FATAL_FAILURE(startWatchedPatient());
    constexpr int32_t first = 1 << 16, second = 2 << 16;
    auto namesSecond = [&](const std::set<int32_t>& named) { return named.count(second) == 1; };
    auto forgotSecond = [&](const std::set<int32_t>& named) { return named.count(second) == 0; };

    auto other = std::make_unique<PelorinServer>();
    ASSERT_TRUE(other->start(cluster, "127.0.0.2", {"-nocolour", "-csid", "2"})) << other->output();
    ASSERT_TRUE(nodeListArrives(group, first, namesSecond, kSeconds)) << server.output();

    // Killed: a neighbour silent for its lifetime is forgotten (the cross
    // bar keeps one six 2-second ageing steps after its last self-claim,
    // the directory eight 2-second periods).
    other->child.signal(SIGKILL);
    other->child.finish(kSeconds);
    EXPECT_TRUE(nodeListArrives(group, first, forgotSecond, 90)) << server.output();
    EXPECT_TRUE(patientRunsOn()) << server.output();

    other = std::make_unique<PelorinServer>();
    ASSERT_TRUE(other->start(cluster, "127.0.0.2", {"-nocolour", "-csid", "2"})) << other->output();
    EXPECT_TRUE(nodeListArrives(group, first, namesSecond, kSeconds)) << server.output();
    EXPECT_TRUE(patientRunsOn()) << server.output();
    other->stop();
    close(group);
}

// The database stopped under a running patient: with a cluster of the
// test's own in place of the run's shared one.
struct DatabaseFaults : Faults {
    void SetUp() override
    {
        EngineServer::SetUp();
        if (setUpFailed())
            return;
        std::string error;
        ASSERT_TRUE(own.make(cluster, error)) << error;
    }
    // The saved scenario's stored patient, as a digest.
    std::string storedPatient()
    {
        std::string error;
        const std::string digest = own.query(cluster, "SELECT md5(model_data) FROM sce WHERE id = 2", &error);
        EXPECT_FALSE(digest.empty()) << error;
        return digest;
    }
    // The server with the instructor's patient running on the session's
    // copy, a watcher of every event connected, and the copy's stored
    // patient before any save.
    void startSession()
    {
        start({});
        ASSERT_NO_FATAL_FAILURE(startWatchedPatient(kSessionCopy));
        std::string error;
        ASSERT_TRUE(watcher.connect("127.0.0.1", kClientPort, error)) << error;
        ASSERT_GE(watcher.requestFlow().size(), 5u) << server.output();
        ASSERT_TRUE(watcher.watchAllEvents());
        seeded = storedPatient();
    }

    static constexpr uint32_t kSessionCopy = kServer | 2; // the seeded scenario's copy in tests/data, which a session saves
    OwnCluster own;
    WireClient watcher;
    std::string seeded;
};

// The outcome word of the next save or bookmark event; -1 when none came.
int64_t outcome(WireClient& watcher, uint16_t event)
{
    const RawMessage m = watcher.receive(event, kSeconds);
    return m.size() >= 20u ? (int64_t)m.getDoubleWord(16) : -1;
}

TEST_F(DatabaseFaults, ASaveAndABookmarkWhileTheDatabaseIsDownFailAndALaterSaveIsStored)
{
    ASSERT_NO_FATAL_FAILURE(startSession());
    std::string error;
    ASSERT_TRUE(own.stop(&error)) << error;
    ASSERT_EQ(instructor.client.savePatient(kSessionCopy), CSClient::SUCCESS);
    EXPECT_EQ(outcome(watcher, 0x1A), 0) << server.output();
    ASSERT_TRUE(watcher.send(kData, 0x0F, {patient, 1}, "1"));
    EXPECT_EQ(outcome(watcher, 0x118), 0) << server.output();
    EXPECT_TRUE(patientRunsOn()) << server.output();

    ASSERT_TRUE(own.start(&error)) << error;
    EXPECT_EQ(storedPatient(), seeded);
    ASSERT_EQ(instructor.client.savePatient(kSessionCopy), CSClient::SUCCESS);
    EXPECT_EQ(outcome(watcher, 0x1A), 1) << server.output();
    EXPECT_NE(storedPatient(), seeded);
    ASSERT_TRUE(watcher.send(kData, 0x0F, {patient, 1}, "1"));
    EXPECT_EQ(outcome(watcher, 0x118), 1) << server.output();
    EXPECT_TRUE(patientRunsOn()) << server.output();
}

// The messages of protocol 1 the client receives until each command given
// has come, in any order, or the time passes; by command.
std::map<uint16_t, RawMessage> receiveEach(WireClient& client, std::set<uint16_t> commands, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    std::map<uint16_t, RawMessage> got;
    while (!commands.empty()) {
        const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        RawMessage m = client.receiveProtocol(1, left);
        if (m.size() < 12u)
            break;
        const uint16_t command = m.getWord(10);
        if (commands.erase(command) == 1)
            got[command] = m;
    }
    return got;
}

// A save that the database does not finish: its row locked by another
// session, so that the database cancels the statement after the
// configured timeout; then the same with the waiting backend stopped, as
// a stopped database server leaves it, where the server gives the call up
// after twice that. Each time the saving client gets its failure and the
// answer to its next request, the instructor's values go on throughout,
// the ERROR names the call and the row and not the document, and nothing
// is stored, even once the backend runs on; a later save is stored.
TEST_F(DatabaseFaults, ASaveTheDatabaseDoesNotFinishFailsWithinItsBoundAndTheClientIsAnsweredAfter)
{
    server.settings = "<database_statement_timeout>5</database_statement_timeout>";
    ASSERT_NO_FATAL_FAILURE(startSession());
    WireClient& saver = watcher;
    const std::string holding = "SELECT pg_sleep(120)";
    auto rows = [&](const std::string& sql) { return own.query(cluster, sql); };

    struct Case {
        const char* what;
        bool stopBackend;
        const char* record;
    } cases[] = {
        {"a lock held elsewhere", false, "PostgreSQL error: 57014 "},
        {"the waiting backend stopped", true, "Error: the database did not answer within 10 s"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ChildProcess holder;
        ASSERT_TRUE(own.startQuery(holder, cluster, "BEGIN; SELECT id FROM sce WHERE id = 2 FOR UPDATE; " + holding));
        ASSERT_TRUE(waitUntil([&] { return rows("SELECT pid FROM pg_stat_activity WHERE wait_event = 'PgSleep'") != ""; },
                              kSeconds));

        ASSERT_TRUE(saver.send(kData, 0x0A, {patient, kSessionCopy}));
        ASSERT_TRUE(saver.send(kControl, 0x03, {}));
        std::string waiting;
        ASSERT_TRUE(waitUntil(
            [&] {
                waiting = rows("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE 'update sce%'");
                return waiting != "";
            },
            kSeconds));
        const pid_t backend = (pid_t)std::stol(waiting);
        if (k.stopBackend) {
            ASSERT_EQ(kill(backend, SIGSTOP), 0) << std::strerror(errno);
        }
        EXPECT_TRUE(patientRunsOn()) << server.output();

        std::map<uint16_t, RawMessage> answers = receiveEach(saver, {0x1A, 0x04}, kSeconds);
        if (k.stopBackend)
            kill(backend, SIGCONT);
        ASSERT_EQ(answers.count(0x1A), 1u) << "no save outcome\n" << server.output();
        EXPECT_EQ(answers[0x1A].size() >= 20u ? (int64_t)answers[0x1A].getDoubleWord(16) : -1, 0);
        EXPECT_EQ(answers.count(0x04), 1u) << "the saving client's next request went unanswered";
        EXPECT_TRUE(patientRunsOn()) << server.output();

        // The backend ends once it runs on and the lock is let go; the row
        // keeps what it held.
        rows("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%" + holding + "%' AND pid <> pg_backend_pid()");
        holder.finish(kSeconds);
        EXPECT_TRUE(waitUntil([&] { return rows("SELECT count(*) FROM pg_stat_activity WHERE pid = " + waiting) == "0\n"; },
                              kSeconds));
        EXPECT_EQ(storedPatient(), seeded);

        const std::string output = server.output();
        const size_t at = output.find(k.record);
        ASSERT_NE(at, std::string::npos) << output;
        const std::string record = output.substr(at, output.find('\n', at) - at);
        EXPECT_TRUE(has(record, " (storing SCE 2)")) << record;
        EXPECT_LT(record.size(), 200u) << record;
    }

    ASSERT_TRUE(saver.send(kData, 0x0A, {patient, kSessionCopy}));
    EXPECT_EQ(outcome(saver, 0x1A), 1) << server.output();
    EXPECT_NE(storedPatient(), seeded);
}

} // namespace
