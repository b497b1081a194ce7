// A training session on every road at once, in one private network
// namespace: server A on 127.0.0.1 with a board on its hardware port, an
// instructor on the client library who starts the scenario, follows the
// vital signs, gives a drug, delivers, bookmarks and rewinds, a log
// subscriber, the watcher of the events, Tindle and Marlock run as
// programs, and server B on 127.0.0.2 with a client of its own, which
// follows A's patient through B's relay. The
// instructor leaves and the others are served on; a second instructor
// saves the scenario and stops the patient, and the saved row is read back
// from the database. Every client stays longer than a flow's life and a
// log source's lease, so each keeps its flow alive and the log subscriber
// renews its source, as a real one does.
#include "BoardClient.h"
#include "ChildProcess.h"
#include "DataSubscriber.h"
#include "LibraryClient.h"
#include "LogSubscriber.h"
#include "PSQLConfiguration.h"
#include "PhyTestSupport.h"
#include "TwoServers.h"
#include "WireClient.h"

#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <signal.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace boardtest;
using namespace libraryclient;
using namespace logsubscriber;

constexpr uint16_t kBoardPort = 55580;
constexpr uint32_t kServerA = 0x00010000;
constexpr uint32_t kWholeCopy = kServerA | 3; // the demo scenario's copy in tests/data that this session saves
constexpr uint8_t kControl = 1;
constexpr uint8_t kData = 2;
constexpr double kSeconds = 30; // generous: sanitizers and emulators on a loaded machine

std::vector<std::string> program(const char* path, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    if (PELORIN_LAUNCHER[0] != '\0')
        argv.insert(argv.begin(), PELORIN_LAUNCHER);
    return argv;
}

// The scenario's stored model data, read as any client of the database
// reads it; empty when the row is missing.
std::string storedModelData(const TestCluster& cluster, uint32_t scenario)
{
    com_zir::psql::Configuration& c = com_zir::psql::Configuration::getInstance();
    c.hostname = cluster.host;
    c.port = cluster.port;
    c.dbname = cluster.dbname;
    c.username = cluster.user;
    c.password = cluster.password;
    soci::session sql(*soci::factory_postgresql(), com_zir::psql::getConnectOptions());
    std::string data;
    soci::indicator present = soci::i_null;
    const int id = (int)(scenario & 0xFFFF);
    sql << "select model_data from sce where id = :id", soci::use(id), soci::into(data, present);
    return present == soci::i_ok ? data : std::string();
}

// The next board update after from with a row for the handle that matches.
bool rowArrives(BoardClient& board, int32_t handle, const std::function<bool(float)>& match, size_t from)
{
    BoardMessage found;
    return board.next(
        [&](const BoardMessage& x) {
            if (x.command != VESO_SIM_CMD_UPDATE)
                return false;
            for (const UpdateRow& r : updateRows(x))
                if (r.id == handle && match(r.asFloat()))
                    return true;
            return false;
        },
        &found, from, kSeconds);
}

// The values the board received for the handle after from, for failure
// messages.
std::string rowValues(BoardClient& board, int32_t handle, size_t from)
{
    std::string values;
    for (size_t at = from, n = board.count(); at < n && values.size() < 2000; at++) {
        BoardMessage m;
        if (!board.next([](const BoardMessage&) { return true; }, &m, at, 0))
            break;
        if (m.command == VESO_SIM_CMD_UPDATE)
            for (const UpdateRow& r : updateRows(m))
                if (r.id == handle)
                    values += std::to_string(r.asFloat()) + " ";
    }
    return values;
}

// Renews the log subscriber's source every 10 seconds while the session
// lasts.
class LeaseRenewal {
public:
    LeaseRenewal(WireClient& client, uint32_t reference)
        : mThread([this, &client, reference] {
              std::unique_lock<std::mutex> lock(mMutex);
              while (!mWake.wait_for(lock, std::chrono::seconds(10), [this] { return mDone; }))
                  renewDataSource(client, reference);
          })
    {
    }
    ~LeaseRenewal()
    {
        {
            std::lock_guard<std::mutex> g(mMutex);
            mDone = true;
        }
        mWake.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mDone = false;
    std::thread mThread;
};

struct WholeSystem : TwoServers {};

TEST_F(WholeSystem, ATrainingSessionOnEveryRoadAtOnce)
{
    const std::string stored = storedModelData(cluster, kWholeCopy);
    ASSERT_FALSE(stored.empty());

    // 1. Server A, and a board on its hardware port with its variables.
    ASSERT_TRUE(a.start(cluster, "127.0.0.1", {"-nocolour", "-rhmip", "127.0.0.1"})) << a.output();
    ASSERT_TRUE(waitUntil([&] { return a.output().find("TCP server bound to 127.0.0.1:55580\n") != std::string::npos; },
                          kSeconds))
        << a.output();
    BoardClient board(kBoardPort);
    BoardMessage reset;
    ASSERT_TRUE(board.nextCommand(VESO_SIM_CMD_UPDATE, &reset, 0, kSeconds)) << a.output();
    const int reference = (int)kServerA; // the core service's id
    EXPECT_EQ(reset.word(0), reference);
    const auto granted = subscribeRequest(
        board, reference, {subscribeRow(120000, 0, 0, "HW_SBP")}, kSeconds);
    ASSERT_EQ(granted.size(), 1u) << a.output();
    std::map<std::string, int32_t> handle;
    for (const se_msgconv_subsim_reply& r : granted)
        handle[r.name] = r.handle;
    ASSERT_EQ(publishRequest(board, reference, {publishRow(12000, 0, "HW_CUFFL")}, kSeconds).size(), 1u)
        << a.output();

    // 2. The instructor opens the scenario; the log subscriber and the
    // watcher of the events join before it starts.
    LibraryClient instructor;
    ASSERT_TRUE(instructor.ready()) << a.output();
    const uint32_t patient = instructor.load(kWholeCopy);
    ASSERT_EQ(patient & 0xFFFF0000u, kServerA);

    // 3. The log subscriber.
    WireClient logs;
    std::string error;
    ASSERT_TRUE(logs.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(logs.requestFlow().size(), 5u) << a.output();
    logs.keepAlive();
    const uint32_t source = registerDataSource(logs);
    ASSERT_NE(source, 0u) << a.output();
    ASSERT_GE(subscribeLogs(logs, source, patient).size(), 24u) << a.output();
    LeaseRenewal renewal(logs, source);
    WireClient watcher;
    ASSERT_TRUE(watcher.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(watcher.requestFlow().size(), 5u);
    watcher.keepAlive();
    ASSERT_TRUE(watcher.send(kControl, 0x20, {0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}));

    size_t from = board.count();
    ASSERT_EQ(instructor.start(kWholeCopy), patient) << a.output();
    ASSERT_TRUE(instructor.subscribeVitals()) << a.output();

    // The vital signs over ten seconds of the patient's own clock, each
    // update whole (the held arterial pressure comes in the override
    // message beside it) and in the clock's order, and the board's systolic
    // pressure follows the patient.
    const Batches vitals = stretchOverNext(instructor.values, 10000.0f, kSeconds);
    ASSERT_FALSE(vitals.empty()) << a.output();
    EXPECT_EQ(incompleteBatch(vitals, {"HR", "SAO2"}), "");
    EXPECT_EQ(patientClockFaults(timesOf(vitals)), "");
    EXPECT_TRUE(rowArrives(board, handle["HW_SBP"], [](float v) { return v > 0.0f; }, from)) << a.output();

    // A drug of the seeded set, as its event reports.
    ASSERT_EQ(instructor.client.administerDrug("propofol", 0, 0.1f), CSClient::SUCCESS);
    const com_zir::RawMessage drug = watcher.receive(0x20, kSeconds);
    ASSERT_EQ(drug.size(), 37u) << a.output();
    EXPECT_EQ(drug.getDoubleWord(12), patient);

    // The adult patient takes the labour commands too: the delivery is
    // announced (its scores unreadable on an adult).
    ASSERT_EQ(instructor.client.deliverBaby(), CSClient::SUCCESS);
    const com_zir::RawMessage delivered = watcher.receive(0x30, kSeconds);
    ASSERT_EQ(delivered.size(), 24u) << a.output();
    EXPECT_EQ(delivered.getDoubleWord(12), patient);

    // A bookmark and the rewind to it.
    ASSERT_EQ(instructor.client.bookmarkPatient(1), CSClient::SUCCESS);
    const com_zir::RawMessage bookmarked = watcher.receive(0x118, kSeconds);
    ASSERT_GE(bookmarked.size(), 16u) << a.output();
    EXPECT_EQ(bookmarked.getDoubleWord(12), patient);
    ASSERT_EQ(instructor.client.rewindPatient(1), CSClient::SUCCESS);
    const com_zir::RawMessage rewound = watcher.receive(0x119, kSeconds);
    ASSERT_GE(rewound.size(), 16u) << a.output();
    EXPECT_EQ(rewound.getDoubleWord(12), patient);

    // 4. Tindle prints the non-invasive systolic pressure; the one Marlock
    // holds reaches Tindle, the instructor and the board, whose systolic
    // pressure is the patient's.
    ASSERT_EQ(instructor.client.registerInputParameter({"SNIBPPM", CSClient::TYPE_FLOAT, 1}), CSClient::SUCCESS);
    ASSERT_TRUE(instructor.client.waitForInputsToBeRegistered(10)) << a.output();
    ChildProcess tindle;
    ASSERT_TRUE(tindle.start(program(TINDLE_BINARY, {"SNIBPPM"})));
    ASSERT_TRUE(tindle.waitForOut("Parameter SNIBPPM: ", kSeconds)) << tindle.out << a.output();
    size_t batches = instructor.values.all().size();
    from = board.count();
    {
        ChildProcess marlock;
        ASSERT_TRUE(marlock.start(program(MARLOCK_BINARY, {"SNIBPPM", "!123"})));
        marlock.finish(kSeconds);
        ASSERT_EQ(marlock.status, 0) << marlock.out << marlock.err;
        EXPECT_NE(marlock.out.find("Published SNIBPPM with override value 123\n"), std::string::npos) << marlock.out;
    }
    EXPECT_TRUE(tindle.waitForOut("Parameter SNIBPPM: 123\n", kSeconds)) << tindle.out.substr(0, 2000);
    EXPECT_TRUE(valueArrives(instructor.values, batches, "SNIBPPM", 123.0f)) << a.output();
    EXPECT_TRUE(rowArrives(board, handle["HW_SBP"], [](float v) { return std::fabs(v - 123.0f) < 0.01f; }, from))
        << rowValues(board, handle["HW_SBP"], from) << a.output();
    tindle.signal(SIGINT);
    tindle.finish(kSeconds);
    EXPECT_EQ(tindle.termSignal, SIGINT);

    // 5. Server B on 127.0.0.2 in the same namespace serves a client of its
    // own beside A, whose roads go on, and relays A's patient to it.
    ASSERT_TRUE(b.start(cluster, "127.0.0.2", {"-nocolour", "-csid", "2", "-rhmip", "127.0.0.2"})) << b.output();
    WireClient remote;
    ASSERT_TRUE(remote.connect("127.0.0.2", kClientPort, error)) << error;
    ASSERT_GE(remote.requestFlow().size(), 5u) << b.output();
    remote.keepAlive();
    ASSERT_TRUE(remote.send(kControl, 0x01, {}));
    const com_zir::RawMessage list = remote.receive(0x02, kSeconds);
    ASSERT_GE(list.size(), 16u) << b.output();
    EXPECT_EQ(list.getDoubleWord(12), 0u); // B's own patients: none
    // B's client follows A's patient through B's relay once B knows A.
    int answered = 0;
    bool unanswered = false;
    const int32_t rate = datasubscriber::subscribeUntilGranted(remote, patient, "HR", 2 * kSeconds, &answered,
                                                               &unanswered);
    ASSERT_FALSE(unanswered) << "a subscribe of B's client was not answered\n" << outputs();
    ASSERT_NE(rate, -1) << answered << " answers without the heart rate\n" << outputs();
    EXPECT_GT(datasubscriber::valueOf(remote, patient, rate, [](float v) { return v > 0.0f; }, kSeconds), 0.0f)
        << outputs();
    ASSERT_TRUE(datasubscriber::subscribe(remote, patient, "PATIENT_TIME"));
    const int32_t remoteClock =
        datasubscriber::grantedId(remote.receive(datasubscriber::kSubscribeReply, kSeconds), patient);
    ASSERT_NE(remoteClock, -1) << outputs();

    // 6. The instructor leaves; the board, the log subscriber and B's
    // client are served on.
    const float left = patientTime(instructor.values);
    ASSERT_GT(left, 0.0f);
    from = board.count();
    ASSERT_TRUE(instructor.client.close());
    EXPECT_TRUE(rowArrives(board, handle["HW_SBP"], [](float v) { return v > 0.0f; }, from)) << a.output();
    // A second of the patient's own time (ms of ticks) after it left.
    EXPECT_GT(datasubscriber::valueOf(remote, patient, remoteClock, [&](float v) { return v > left + 1000.0f; },
                                      kSeconds),
              left + 1000.0f)
        << outputs();

    // The log subscriber hears the patient's physiology the whole session
    // through, in order, also after the instructor left; read while the
    // patient runs, as a physiology log comes only about every 5 seconds of
    // its time. (The instructor's own actions are logged for a registered
    // log source only, which the library's client is not.)
    std::vector<float> physiology;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
    while ((physiology.empty() || physiology.back() <= left) && std::chrono::steady_clock::now() < until) {
        const LogMessage log{logs.receiveProtocol(kLog, kSeconds)};
        if (log.control())
            continue;
        ASSERT_TRUE(log.whole()) << log.m.size() << " bytes after " << physiology.size() << " logs\n" << outputs();
        if (log.code() == kPhysiology)
            physiology.push_back(log.patientTime());
    }
    ASSERT_GE(physiology.size(), 2u) << outputs();
    EXPECT_TRUE(std::is_sorted(physiology.begin(), physiology.end())) << ::testing::PrintToString(physiology);
    EXPECT_GT(physiology.back(), left) << ::testing::PrintToString(physiology);

    // 7. A second instructor saves the scenario and stops the patient.
    LibraryClient second;
    ASSERT_TRUE(second.ready()) << a.output();
    ASSERT_TRUE(waitUntil([&] { return second.client.getActiveSce().simId == patient; }, kSeconds)) << a.output();
    ASSERT_EQ(second.client.savePatient(kWholeCopy), CSClient::SUCCESS);
    const com_zir::RawMessage saved = watcher.receive(0x1A, kSeconds);
    ASSERT_EQ(saved.size(), 20u) << a.output();
    EXPECT_EQ(saved.getDoubleWord(12), patient);
    EXPECT_EQ(saved.getDoubleWord(16), 1u);
    ASSERT_EQ(second.client.stopSce(), CSClient::SUCCESS);
    ScenarioEvents::Event stopped;
    ASSERT_TRUE(second.events.waitFor("stopped", stopped)) << a.output();
    EXPECT_EQ(stopped.result, CSClient::SUCCESS);

    // The saved row is in the database.
    const std::string now = storedModelData(cluster, kWholeCopy);
    EXPECT_FALSE(now.empty());
    EXPECT_NE(now, stored);
}

} // namespace
