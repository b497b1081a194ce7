// The real Pelorin as an instructor application meets it: started by the
// test in a private network namespace of its own (its fixed multicast and
// announcement ports then touch nothing else) with the test cluster's
// database, and reached over TCP on its client port through the client
// library (a scenario's open, start, pause, speed and stop; a whole session
// with its values, override, drug, fluids, bookmark, rewind and save; two
// clients on one patient) and through a client that writes the library's
// frames and reads every reply and event itself (the lists, replies and
// events against their layouts; bad requests refused); and through its
// information desk on UDP, which answers the list requests only.
#include "LibraryClient.h"
#include "RunningServer.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

using namespace libraryclient;
using com_zir::RawMessage;

constexpr uint32_t kServer = 0x00010000;     // core service 1
constexpr uint32_t kSeeded = kServer | 1;    // the demo scenario of db/seed
constexpr uint32_t kSessionCopy = kServer | 2; // its copy in tests/data, which the session saves
constexpr size_t kListEntry = 144;
constexpr uint8_t kControl = 1;
constexpr uint8_t kData = 2;
constexpr uint16_t kDeskPort = 55570;
constexpr const char* kDeskRefusal =
    "Info desk request refused: only the list requests are answered (further refusals are not logged)";

struct Server : RunningServer {};

TEST_F(Server, AClientLibraryClientOpensStartsPausesSpeedsUpAndStopsTheSeededScenario)
{
    LibraryClient library;
    AppClient& client = library.client;
    ScenarioEvents& events = library.events;
    // Ready takes the flow, the event subscription and the list of running
    // scenarios, each answered by the server.
    ASSERT_TRUE(library.ready()) << server.output();
    EXPECT_EQ(client.getActiveSce().simId, 0u);

    ASSERT_EQ(client.loadSce(kSeeded, 7), CSClient::SUCCESS);
    ScenarioEvents::Event loaded;
    ASSERT_TRUE(events.waitFor("loaded", loaded)) << server.output();
    EXPECT_EQ(loaded.sce, kSeeded);
    EXPECT_EQ(loaded.tag, 7u);
    EXPECT_EQ(loaded.sim & 0xFFFF0000u, kServer);

    ASSERT_EQ(client.startSce(kSeeded, 7), CSClient::SUCCESS);
    ScenarioEvents::Event started;
    ASSERT_TRUE(events.waitFor("started", started)) << server.output();
    EXPECT_EQ(started.result, CSClient::SUCCESS);
    EXPECT_EQ(started.sim, loaded.sim);

    // Pause, then play four times as fast, then stop: each comes back as
    // its event, and the client's record of the scenario follows.
    ASSERT_EQ(client.setSimulationMode(AppClient::MODE_PAUSED), CSClient::SUCCESS);
    ScenarioEvents::Event mode;
    ASSERT_TRUE(events.waitFor("mode " + std::to_string(AppClient::MODE_PAUSED), mode)) << server.output();
    EXPECT_EQ(mode.result, CSClient::SUCCESS);
    EXPECT_EQ(mode.sim, loaded.sim);
    ASSERT_EQ(client.setSimulationMode(AppClient::MODE_PLAYING_4X), CSClient::SUCCESS);
    ASSERT_TRUE(events.waitFor("mode " + std::to_string(AppClient::MODE_PLAYING_4X), mode)) << server.output();
    EXPECT_EQ(client.getActiveSce().mode, AppClient::MODE_PLAYING_4X);
    ASSERT_EQ(client.stopSce(), CSClient::SUCCESS);
    ScenarioEvents::Event stopped;
    ASSERT_TRUE(events.waitFor("stopped", stopped)) << server.output();
    EXPECT_EQ(stopped.result, CSClient::SUCCESS);
    EXPECT_EQ(stopped.sim, loaded.sim);
    EXPECT_EQ(client.getActiveSce().simId, 0u);
}

// The names of a process's threads as the system shows them (ps -L, top -H),
// one a thread.
std::multiset<std::string> threadNamesOf(pid_t pid)
{
    std::multiset<std::string> names;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.insert(name);
    }
    return names;
}

std::string joined(const std::multiset<std::string>& names)
{
    std::string all;
    for (const std::string& n : names)
        all += n + " ";
    return all;
}

// Every thread a running patient with a connected client needs carries the
// name of its role (docs/threads.md); only the main thread keeps the
// program's; a client's agent sends on the caller's thread and starts no
// outgoing one.
TEST_F(Server, ARunningServersThreadsCarryTheNamesOfTheirRoles)
{
    LibraryClient library;
    ASSERT_TRUE(library.ready()) << server.output();
    ASSERT_EQ(library.client.startSce(kSeeded, 1), CSClient::SUCCESS);
    ScenarioEvents::Event started;
    ASSERT_TRUE(library.events.waitFor("started", started)) << server.output();
    ASSERT_TRUE(library.subscribeVitals()) << server.output();
    ASSERT_GT(batchesOverNext(library.values, 500.0f), 0u) << server.output();

    const std::multiset<std::string> names = threadNamesOf(server.child.pid());
    for (const char* role : {"end-signals", "scheduler", "patient-model", "pds-runner", "patient-sync", "cdm-watcher",
                             "agent-in", "cs-gateway", "txrx-recv", "txrx-send", "txrx-cleaner", "path-recv",
                             "path-send", "tcp-daemon", "udp-send", "udp-recv", "phy-supervisor", "flow-in",
                             "flow-out", "flow-time", "route-in", "route-out", "route-time", "dir-advertise",
                             "dir-time", "se-msgin", "se-publish", "log-msgin", "log-time"})
        EXPECT_GT(names.count(role), 0u) << role << " among " << joined(names);
    EXPECT_EQ(names.count("agent-out"), 0u) << joined(names);
    // Under the emulator the emulator's own threads carry its name.
    if (PELORIN_LAUNCHER[0] == '\0') {
        EXPECT_EQ(names.count("Pelorin"), 1u) << joined(names);
    }
}

TEST_F(Server, TwoClientsShareOnePatientsEventsAndOneLeavingEndsNothingOfTheOther)
{
    LibraryClient first, second;
    ASSERT_TRUE(first.ready()) << server.output();
    ASSERT_EQ(first.client.startSce(kSeeded, 1), CSClient::SUCCESS);
    ScenarioEvents::Event started;
    ASSERT_TRUE(first.events.waitFor("started", started)) << server.output();
    ASSERT_EQ(first.client.getActiveSce().simId, started.sim);

    // The second learns the running scenario in its handshake.
    ASSERT_TRUE(second.ready()) << server.output();
    ScenarioEvents::Event found;
    ASSERT_TRUE(second.events.waitFor("started", found)) << server.output();
    EXPECT_EQ(found.sim, started.sim);
    EXPECT_EQ(second.client.getActiveSce().mode, AppClient::MODE_PLAYING);

    // Both receive the patient's values.
    ASSERT_TRUE(first.subscribeVitals()) << server.output();
    ASSERT_TRUE(second.subscribeVitals()) << server.output();
    for (LibraryClient* c : {&first, &second})
        ASSERT_GT(batchesOverNext(c->values, 500.0f), 0u) << server.output();
    EXPECT_NEAR(latest(first.values, "HR"), latest(second.values, "HR"), 5.0f);

    // What the first does, the second hears.
    ASSERT_EQ(first.client.setSimulationMode(AppClient::MODE_PAUSED), CSClient::SUCCESS);
    const std::string paused = "mode " + std::to_string(AppClient::MODE_PAUSED);
    ScenarioEvents::Event mode;
    ASSERT_TRUE(second.events.waitFor(paused, mode)) << server.output();
    EXPECT_EQ(mode.sim, started.sim);
    EXPECT_EQ(second.client.getActiveSce().mode, AppClient::MODE_PAUSED);

    // The first leaves; the second's session goes on and acts on the patient.
    EXPECT_TRUE(first.client.close());
    ASSERT_EQ(second.client.setSimulationMode(AppClient::MODE_PLAYING), CSClient::SUCCESS);
    ASSERT_TRUE(second.events.waitFor("mode " + std::to_string(AppClient::MODE_PLAYING), mode)) << server.output();
    EXPECT_EQ(mode.result, CSClient::SUCCESS);
    EXPECT_GT(batchesOverNext(second.values, 500.0f), 0u) << server.output();
    ASSERT_EQ(second.client.stopSce(), CSClient::SUCCESS);
    ScenarioEvents::Event stopped;
    ASSERT_TRUE(second.events.waitFor("stopped", stopped)) << server.output();
    EXPECT_EQ(stopped.sim, started.sim);
}

// A list reply: the count, then one 144-byte entry a patient (id,
// template, state, speed, name at 16) or simulator.
void expectList(const RawMessage& reply, uint32_t count)
{
    ASSERT_GE(reply.size(), 16u);
    EXPECT_EQ(reply.getDoubleWord(12), count);
    EXPECT_EQ(reply.size(), 16u + count * kListEntry);
}

TEST_F(Server, ListsAndTheOpenAndStartRepliesHaveTheirLayouts)
{
    WireClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
    const std::vector<uint32_t> confirm = client.requestFlow();
    ASSERT_GE(confirm.size(), 5u) << server.output();
    EXPECT_EQ(confirm[1], kServer); // the server's cross bar
    EXPECT_EQ(confirm[4] & 0xFFFF0000u, kServer);

    ASSERT_TRUE(client.send(kControl, 0x01, {}));
    expectList(client.receive(0x02), 0);
    ASSERT_TRUE(client.send(kControl, 0x03, {}));
    expectList(client.receive(0x04), 1); // the simulation engine's simulator

    ASSERT_TRUE(client.send(kData, 0x02, {0x77, kSeeded}));
    const RawMessage opened = client.receive(0x102);
    ASSERT_EQ(opened.size(), 28u) << server.output();
    EXPECT_EQ(opened.getDoubleWord(12), 0x77u);
    EXPECT_EQ(opened.getDoubleWord(16), kSeeded);
    const uint32_t patient = opened.getDoubleWord(20);
    EXPECT_EQ(patient & 0xFFFF0000u, kServer);
    EXPECT_EQ(opened.getDoubleWord(24), 1u);

    ASSERT_TRUE(client.send(kControl, 0x01, {}));
    RawMessage list = client.receive(0x02);
    expectList(list, 1);
    EXPECT_EQ(list.getDoubleWord(16), patient);
    EXPECT_EQ(list.getDoubleWord(20), kSeeded);
    EXPECT_EQ(list.getDoubleWord(24), 1u); // the directory entry of an opened patient
    EXPECT_EQ(std::string((const char*)list.data() + 32), "Demo Adult");

    ASSERT_TRUE(client.send(kData, 0x03, {patient}));
    const RawMessage started = client.receive(0x103);
    ASSERT_EQ(started.size(), 20u) << server.output();
    EXPECT_EQ(started.getDoubleWord(12), patient);
    EXPECT_EQ(started.getDoubleWord(16), 1u);
    ASSERT_TRUE(client.send(kControl, 0x01, {}));
    list = client.receive(0x02);
    expectList(list, 1);
    EXPECT_EQ(list.getDoubleWord(24), 5u); // started
}

// A bookmark or rewind event: the patient, the success flag, the name's
// length and the name.
void expectBookmarkEvent(const RawMessage& event, uint32_t patient, const std::string& name)
{
    ASSERT_EQ(event.size(), 24u + name.size());
    EXPECT_EQ(event.getDoubleWord(12), patient);
    EXPECT_EQ(event.getDoubleWord(16), 1u);
    EXPECT_EQ(event.getDoubleWord(20), name.size());
    EXPECT_EQ(std::string((const char*)event.data() + 24, name.size()), name);
}

// A wire client with its flow and the subscription to every event.
void connectWatcher(WireClient& client)
{
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(client.requestFlow().size(), 5u);
    ASSERT_TRUE(client.watchAllEvents());
}

TEST_F(Server, ASessionOnTheSeededPatientFromItsValuesToItsStop)
{
    LibraryClient library;
    AppClient& client = library.client;
    ValueLog& values = library.values;
    ASSERT_TRUE(library.ready()) << server.output();
    WireClient watcher;
    ASSERT_NO_FATAL_FAILURE(connectWatcher(watcher));
    ASSERT_EQ(client.startSce(kSessionCopy, 1), CSClient::SUCCESS);
    ScenarioEvents::Event started;
    ASSERT_TRUE(library.events.waitFor("started", started)) << server.output();
    const uint32_t patient = started.sim;
    ASSERT_TRUE(library.subscribeVitals()) << server.output();

    // Ten seconds of patient time: each update with the heart rate and the
    // saturation beside the patient time, in the patient's own time order
    // (the arterial pressure, which the scenario holds, comes in the
    // override message of the same cycle). How many come per second on a
    // busy machine is the soak's figure, not this test's.
    const Batches steady = stretchOverNext(values, 10000.0f);
    ASSERT_FALSE(steady.empty()) << server.output();
    EXPECT_EQ(incompleteBatch(steady, {"HR", "SAO2"}), "");
    EXPECT_EQ(patientClockFaults(timesOf(steady)), "");
    for (const char* id : {"HR", "BP_SYS", "SAO2"}) {
        const float v = latest(values, id);
        EXPECT_TRUE(v > 0.0f) << id << " " << v;
    }

    // An override of the heart rate comes back in the values.
    ASSERT_EQ(client.registerOutputParameter({"HR", CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    ASSERT_TRUE(client.waitForOutputsToBeRegistered(10)) << server.output();
    CSClient::Parameter hr{"HR", {150.0f}, CSClient::TYPE_FLOAT};
    size_t before = values.all().size();
    ASSERT_EQ(client.publishOverrideParameter(hr), CSClient::SUCCESS);
    ASSERT_TRUE(valueArrives(values, before, "HR", 150.0f)) << server.output();

    // A drug of the seeded set, as its event reports.
    ASSERT_EQ(client.administerDrug("propofol", 0, 0.1f), CSClient::SUCCESS);
    // The event: the patient, the mode, a word, the dose and the name.
    const RawMessage drug = watcher.receive(0x20);
    ASSERT_EQ(drug.size(), 37u) << server.output();
    EXPECT_EQ(drug.getDoubleWord(12), patient);
    EXPECT_EQ(drug.getDoubleWord(16), 0u);
    EXPECT_EQ(drug.getDoubleWord(24), word(0.1f));
    EXPECT_EQ(std::string((const char*)drug.data() + 28), "propofol");

    // Fluids: a negative or non-finite volume is refused and the amount
    // given stays as it was over a second of patient time; a volume given
    // raises it.
    ASSERT_EQ(client.registerInputParameter({"ACCU_FLUID_ADMIN", CSClient::TYPE_FLOAT, 1}), CSClient::SUCCESS);
    ASSERT_EQ(client.registerOutputParameter({"user_cryi", CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    ASSERT_TRUE(client.waitForInputsToBeRegistered(10) && client.waitForOutputsToBeRegistered(10)) << server.output();
    ASSERT_TRUE(values.waitUntil([](const Batches& b) { return !std::isnan(latestIn(b, "ACCU_FLUID_ADMIN")); }))
        << server.output();
    const float given = latest(values, "ACCU_FLUID_ADMIN");
    for (float volume : {-100.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
        ASSERT_EQ(client.publishDeltaParameter({"user_cryi", {volume}, CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    ASSERT_GT(batchesOverNext(values, 1000.0f), 0u) << server.output();
    EXPECT_EQ(latest(values, "ACCU_FLUID_ADMIN"), given);
    ASSERT_EQ(client.publishDeltaParameter({"user_cryi", {500.0f}, CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    EXPECT_TRUE(values.waitUntil([&](const Batches& b) { return latestIn(b, "ACCU_FLUID_ADMIN") > given + 100.0f; }))
        << latest(values, "ACCU_FLUID_ADMIN") << " " << given << server.output();

    // Paused: no values, and the patient's time stands; resumed: they come
    // again from where it stood.
    const size_t beforePause = values.all().size();
    ASSERT_EQ(client.setSimulationMode(AppClient::MODE_PAUSED), CSClient::SUCCESS);
    ScenarioEvents::Event mode;
    ASSERT_TRUE(library.events.waitFor("mode " + std::to_string(AppClient::MODE_PAUSED), mode)) << server.output();
    // The cycle that runs as the pause comes and the one it may still owe
    // (an update and an override each) may arrive; then the values stop.
    before = values.all().size();
    bool quiet = false;
    for (int i = 0; i < 20 && !quiet; i++) {
        const size_t seen = values.all().size();
        quiet = !values.waitUntil([&](const Batches& b) { return b.size() > seen; }, 0.5);
    }
    EXPECT_TRUE(quiet) << server.output();
    EXPECT_LE(values.all().size(), before + 5);
    const size_t paused = values.all().size();
    EXPECT_FALSE(values.waitUntil([&](const Batches& b) { return b.size() > paused; }, 1.5)) << server.output();
    ASSERT_EQ(client.setSimulationMode(AppClient::MODE_PLAYING), CSClient::SUCCESS);
    ASSERT_TRUE(library.events.waitFor("mode " + std::to_string(AppClient::MODE_PLAYING), mode)) << server.output();
    ASSERT_TRUE(values.waitUntil([&](const Batches& b) { return b.size() > paused + 10; })) << server.output();
    // Two seconds of wall time paused, and no leap of the patient time.
    EXPECT_EQ(patientClockFaults(timesOf(values.all(), beforePause)), "");

    // At twice the speed: the reply, and the values go on in the patient's
    // time order.
    ASSERT_TRUE(watcher.send(kData, 0x04, {patient, word(2.0f)}));
    const RawMessage speed = watcher.receive(0x117);
    ASSERT_GE(speed.size(), 16u) << server.output();
    EXPECT_EQ(speed.getDoubleWord(12), patient);
    const Batches fast = stretchOverNext(values, 4000.0f);
    ASSERT_FALSE(fast.empty()) << server.output();
    EXPECT_EQ(incompleteBatch(fast, {"SAO2"}), "");
    EXPECT_EQ(patientClockFaults(timesOf(fast)), "");

    // A bookmark on the seeded snapshot row, a change, and the rewind that
    // brings the bookmarked heart rate back (the patient's time runs on).
    ASSERT_TRUE(watcher.send(kData, 0x0F, {patient, 1}, "1"));
    ASSERT_NO_FATAL_FAILURE(expectBookmarkEvent(watcher.receive(0x118), patient, "1")) << server.output();
    hr.value.f = 60.0f;
    before = values.all().size();
    ASSERT_EQ(client.publishOverrideParameter(hr), CSClient::SUCCESS);
    ASSERT_TRUE(valueArrives(values, before, "HR", 60.0f)) << server.output();
    before = values.all().size();
    ASSERT_TRUE(watcher.send(kData, 0x10, {patient, 1}));
    ASSERT_NO_FATAL_FAILURE(expectBookmarkEvent(watcher.receive(0x119), patient, "1")) << server.output();
    EXPECT_TRUE(valueArrives(values, before, "HR", 150.0f, 5.0f)) << server.output();

    // Saved, stopped.
    ASSERT_EQ(client.savePatient(kSessionCopy), CSClient::SUCCESS);
    const RawMessage saved = watcher.receive(0x1A);
    ASSERT_EQ(saved.size(), 20u) << server.output();
    EXPECT_EQ(saved.getDoubleWord(12), patient);
    EXPECT_EQ(saved.getDoubleWord(16), 1u);
    ASSERT_EQ(client.stopSce(), CSClient::SUCCESS);
    ScenarioEvents::Event stopped;
    ASSERT_TRUE(library.events.waitFor("stopped", stopped)) << server.output();
    EXPECT_EQ(stopped.result, CSClient::SUCCESS);

    // Gone, the client's agent is freed.
    EXPECT_TRUE(client.close());
    const std::string freed = "decline Application Service request !!! remove agent";
    bool found = false;
    for (int i = 0; i < 50 && !found; i++) // 0.2 s each
        found = server.output().find(freed) != std::string::npos;
    EXPECT_TRUE(found) << server.output();
}

TEST_F(Server, BadBookmarksRewindsAndDrugsAreRefusedAndTheSessionGoesOn)
{
    WireClient client;
    ASSERT_NO_FATAL_FAILURE(connectWatcher(client));
    ASSERT_TRUE(client.send(kData, 0x02, {0x77, kSeeded}));
    const RawMessage opened = client.receive(0x102);
    ASSERT_EQ(opened.size(), 28u) << server.output();
    const uint32_t patient = opened.getDoubleWord(20);
    ASSERT_TRUE(client.send(kData, 0x03, {patient}));
    ASSERT_EQ(client.receive(0x103).size(), 20u) << server.output();

    // Each refused request sends no event; the good one sent after it is
    // the first its event reports.
    const std::string propofol = std::string("propofol") + '\0';
    struct Case {
        const char* what;
        uint16_t command, event;
        std::vector<uint32_t> bad;
        std::string badBytes;
        std::vector<uint32_t> good;
        std::string goodBytes;
    };
    const Case cases[] = {
        {"a bookmark name with letters", 0x0F, 0x118, {patient, 3}, "abc", {patient, 1}, "1"},
        {"a bookmark name with a sign", 0x0F, 0x118, {patient, 2}, "-1", {patient, 1}, "1"},
        {"a bookmark name with a trailing letter", 0x0F, 0x118, {patient, 3}, "12x", {patient, 1}, "1"},
        {"a bookmark name past the last snapshot id", 0x0F, 0x118, {patient, 10}, "2147483647", {patient, 1}, "1"},
        {"a rewind to a missing bookmark", 0x10, 0x119, {patient, 999}, "", {patient, 1}, ""},
        {"a drug not in the set", 0x13, 0x20, {patient, 0, 0, word(1.0f)}, std::string("nosuchdrug") + '\0',
         {patient, 0, 0, word(0.1f)}, propofol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(client.send(kData, c.command, c.bad, c.badBytes));
        ASSERT_TRUE(client.send(kData, c.command, c.good, c.goodBytes));
        const RawMessage event = client.receive(c.event);
        if (c.command == 0x13) {
            ASSERT_EQ(event.size(), 37u) << server.output();
            EXPECT_EQ(std::string((const char*)event.data() + 28), "propofol");
        } else {
            ASSERT_NO_FATAL_FAILURE(expectBookmarkEvent(event, patient, "1")) << server.output();
        }
    }
}

// A speed outside the server's range, the slowest and the fastest an
// attacker may send, is refused with the failed speed event, and the
// patient goes on at the speed it had: twice the wall clock, not as fast as
// the machine allows, and with no lateness warning from its scheduler.
TEST_F(Server, ExtremeSpeedsAreRefusedAndThePatientKeepsItsSpeed)
{
    LibraryClient library;
    ASSERT_TRUE(library.ready()) << server.output();
    WireClient watcher;
    ASSERT_NO_FATAL_FAILURE(connectWatcher(watcher));
    const uint32_t patient = library.start(kSeeded);
    ASSERT_NE(patient, 0u) << server.output();
    ASSERT_TRUE(library.subscribeVitals()) << server.output();

    // The event: the patient, the speed asked for and the success flag.
    struct Case {
        float speed;
        uint32_t success;
    };
    for (const Case& c : {Case{2.0f, 1}, Case{1e-20f, 0}, Case{1e30f, 0}}) {
        SCOPED_TRACE(c.speed);
        ASSERT_TRUE(watcher.send(kData, 0x04, {patient, word(c.speed)}));
        const RawMessage event = watcher.receive(0x117);
        ASSERT_EQ(event.size(), 24u) << server.output();
        EXPECT_EQ(event.getDoubleWord(12), patient);
        EXPECT_EQ(event.getDoubleWord(16), word(c.speed));
        EXPECT_EQ(event.getDoubleWord(20), c.success);
    }
    ASSERT_TRUE(watcher.send(kControl, 0x01, {}));
    const RawMessage list = watcher.receive(0x02);
    ASSERT_NO_FATAL_FAILURE(expectList(list, 1));
    EXPECT_EQ(list.getDoubleWord(28), word(2.0f));

    // Six seconds of patient time take about three of the wall clock; a
    // patient let through at the huge speed ran them many times faster. Only
    // the clock is watched: on a busy machine a late cycle leaves gaps
    // between batches.
    auto clockPasses = [&](float span) {
        const float from = patientTime(library.values);
        return library.values.waitUntil([&](const Batches& b) {
            const ValueLog::Batch* last = ValueLog::lastTimed(b);
            return last != nullptr && last->time >= from + span;
        });
    };
    ASSERT_TRUE(clockPasses(100.0f)) << server.output();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(clockPasses(6000.0f)) << server.output();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(6.0 / wall, 6.0) << wall;
    EXPECT_EQ(server.output().find("Huge difference"), std::string::npos) << server.output();
}

// The active patient type: taken while no patient of this server is
// listed, refused once one is; either way the reply carries the type in
// force.
TEST_F(Server, TheActivePatientTypeReplyCarriesTheTypeInForce)
{
    WireClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(client.requestFlow().size(), 5u) << server.output();
    ASSERT_TRUE(client.send(kControl, 0x12, {2}));
    RawMessage reply = client.receive(0x13);
    ASSERT_EQ(reply.size(), 16u) << server.output();
    EXPECT_EQ(reply.getDoubleWord(12), 2u);

    ASSERT_TRUE(client.send(kData, 0x02, {0x77, kSeeded}));
    ASSERT_EQ(client.receive(0x102).size(), 28u) << server.output();
    ASSERT_TRUE(client.send(kControl, 0x12, {5}));
    reply = client.receive(0x13);
    ASSERT_EQ(reply.size(), 16u) << server.output();
    EXPECT_EQ(reply.getDoubleWord(12), 2u) << "refused while the opened patient is listed";
}

// The information desk answers a list request with one datagram to the
// address it came from; a profile list request is taken and, as from a
// connected client, not answered. The version request, like every other
// command, is refused without a reply, and the refusals are logged once
// however many come.
TEST_F(Server, TheInformationDeskAnswersListRequestsOnly)
{
    DeskClient desk;
    RawMessage list;
    for (int i = 0; i < 5 && list.empty(); i++) {
        ASSERT_TRUE(desk.send("127.0.0.1", kDeskPort, kControl, 0x01, {}));
        list = desk.receive(2);
    }
    ASSERT_FALSE(list.empty()) << server.output();
    EXPECT_EQ(list.getWord(10), 0x02);
    expectList(list, 0);
    ASSERT_TRUE(desk.send("127.0.0.1", kDeskPort, kControl, 0x03, {}));
    list = desk.receive(10);
    ASSERT_FALSE(list.empty()) << server.output();
    EXPECT_EQ(list.getWord(10), 0x04);
    expectList(list, 1); // the simulation engine's simulator

    ASSERT_TRUE(desk.send("127.0.0.1", kDeskPort, kControl, 0x05, {}));
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(desk.send("127.0.0.1", kDeskPort, kData, 0x51, {0}));
    // The list request behind them is answered, so they were handled first.
    ASSERT_TRUE(desk.send("127.0.0.1", kDeskPort, kControl, 0x01, {}));
    list = desk.receive(10);
    ASSERT_FALSE(list.empty()) << server.output();
    EXPECT_EQ(list.getWord(10), 0x02) << "no profile list or version reply came";
    EXPECT_TRUE(desk.receive(0.5).empty());
    const std::string out = server.output();
    size_t refusals = 0;
    for (size_t at = out.find(kDeskRefusal); at != std::string::npos; at = out.find(kDeskRefusal, at + 1))
        refusals++;
    EXPECT_EQ(refusals, 1u) << out;
}

} // namespace
