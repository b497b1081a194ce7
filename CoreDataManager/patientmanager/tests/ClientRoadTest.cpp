// One instructor session through every real part in one process: the
// client library over a loopback TCP connection, the cross bar with its
// client daemon, the core service with its four plug-ins, the real patient
// manager, the directory and the test run's PostgreSQL. The session runs in
// a private network namespace of its own; the database is reached there
// through the cluster's Unix-domain socket directory. Values are checked
// against the patient's own time, never against the wall clock.
#include "AppClient.h"
#include "CoreServiceTestSupport.h"
#include "DatabaseTest.h"
#include "NetNamespace.h"
#include "PatientClock.h"
#include "RawMessage.h"
#include "RealPatient.h"
#include "PatientLifecycle.h"
#include "VESOCSAppProtoAction.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreManagerPatient.h"
#include "VESOCoreManagerPatientData.h"

#include <gtest/gtest.h>

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using com_zir::AppClient;
using com_zir::CSClient;
using com_zir::RawMessage;

constexpr int kServer = 0x00010000; // the core service's id, its first patient's too
constexpr int kSeeded = kServer | 1; // the demo scenario of db/seed

// What the library reports: scenario events by name, heart-rate values
// and the patient time of each batch that carried it.
struct Session : AppClient::Callback {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, CSClient::Result>> events;
    int hrValues = 0;
    float lastHr = 0.0f;
    std::vector<float> times;

    void sceLoaded(uint32_t, uint32_t, uint32_t) override { add("loaded", CSClient::SUCCESS); }
    void sceStarted(uint32_t, uint32_t, uint32_t, CSClient::Result r) override { add("started", r); }
    void sceStopped(uint32_t, uint32_t, uint32_t, CSClient::Result r) override { add("stopped", r); }
    void sceModeChanged(uint32_t, AppClient::SimulationMode m, CSClient::Result r) override
    {
        add("mode " + std::to_string(m), r);
    }
    void sceActiveRefresh() override { add("refresh", CSClient::SUCCESS); }
    void parametersUpdated(const std::vector<CSClient::Parameter>& values) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (const CSClient::Parameter& p : values)
            if (p.id == "HR") {
                hrValues++;
                lastHr = p.value.f;
            } else if (p.id == "PATIENT_TIME") {
                times.push_back(p.value.f);
            }
        changed.notify_all();
    }
    void add(const std::string& what, CSClient::Result r)
    {
        std::lock_guard<std::mutex> hold(mutex);
        events.emplace_back(what, r);
        changed.notify_all();
    }
    // The result of the first such event not yet taken; FAILED when none
    // came within the deadline.
    CSClient::Result take(const std::string& what, int seconds = 20)
    {
        std::unique_lock<std::mutex> hold(mutex);
        CSClient::Result result = CSClient::FAILED;
        changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
            for (auto it = events.begin(); it != events.end(); ++it)
                if (it->first == what) {
                    result = it->second;
                    events.erase(it);
                    return true;
                }
            return false;
        });
        return result;
    }
    bool waitFor(const std::function<bool()>& condition, int seconds = 20)
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(seconds), condition);
    }
    int values()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return hrValues;
    }
    size_t timeCount()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return times.size();
    }
    std::vector<float> timesFrom(size_t first)
    {
        std::lock_guard<std::mutex> hold(mutex);
        return std::vector<float>(times.begin() + (long)std::min(first, times.size()), times.end());
    }
    // True once a second passed without a heart-rate value, within the
    // seconds given.
    bool quiet(int seconds)
    {
        for (int i = 0; i < seconds; i++) {
            const int seen = values();
            if (!waitFor([&] { return hrValues > seen; }, 1))
                return true;
        }
        return false;
    }
};

struct ClientRoad : DatabaseTest {
    static inline ClientRoad* running = nullptr;

    coreservicetest::CoreServiceNode cs;
    veso_coredatamanager* manager = nullptr;
    Session session;
    std::unique_ptr<AppClient> client;

    patient* model() { return getCoreDataManagerMEPatient(manager, kServer); }

    // The patient times that came with the values over a stretch of the
    // patient's time (its scheduler's clock), in the order they came.
    std::vector<float> timesOver(float seconds)
    {
        const float from = getPatientTime(model());
        const size_t first = session.timeCount();
        float to = from;
        for (int i = 0; i < 20000 && to - from < seconds; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            to = getPatientTime(model());
        }
        return session.timesFrom(first);
    }

    // An application message as the library writes it, for the commands
    // the library has no call of its own for.
    CSClient::Result sendSpeed(float speed)
    {
        RawMessage m(RawMessage::DATA);
        const unsigned char header[12] = {1, 2, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0x7F, 0, 0x04};
        m.write(header, sizeof(header));
        m.write((unsigned int)kServer);
        m.write(speed);
        return client->sendMessage(m);
    }

    // Polls the condition until it holds, for at most ten seconds.
    static bool eventually(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The entries of the patients' lock table, which the manager changes
    // under its patient-table mutex.
    static int lockEntries(veso_coredatamanager* m)
    {
        lockVESOMutex(&m->patientsMutex);
        const int entries = m->locks.locks.getInuseSize(&m->locks.locks);
        unlockVESOMutex(&m->patientsMutex);
        return entries;
    }

    int agents()
    {
        int n = 0;
        for (int slot = 0; slot < CS_XBAR_SERVICE_AGENTS; slot++)
            n += cs.agent(slot) != nullptr;
        return n;
    }

    void runSession();
    static void inNamespace();
};

void ClientRoad::inNamespace()
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    running->runSession();
}

void ClientRoad::runSession()
{
    com_zir::psql::Configuration& c = com_zir::psql::Configuration::getInstance();
    c.hostname = cluster.socketDirectory;
    real_patient::setUpModelEngine();
    ASSERT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
    cs.init(true, true, true);
    cs_cdm_initarg init = {0, kServer, 0, 1, 1, 0, 0, &cs.core};
    ASSERT_EQ(addCoreServiceDataManager(&cs.core, &init), 0);
    manager = getCoreServiceDataManager(&cs.core);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(&cs.core);
    ASSERT_EQ(ops->startVESOCoreDataManager(manager, nullptr), 0);

    // Ready: the flow, the event subscription and the running scenarios.
    client = std::make_unique<AppClient>(0);
    client->addCallbackInterface(&session);
    ASSERT_EQ(client->open("127.0.0.1", cs.clientPort), CSClient::SUCCESS);
    ASSERT_TRUE(client->waitForConnectionState(CSClient::READY, 20));
    EXPECT_EQ(agents(), 1);
    ASSERT_EQ(client->refreshActiveSces(), CSClient::SUCCESS);
    EXPECT_EQ(session.take("refresh"), CSClient::SUCCESS);
    EXPECT_EQ(client->getActiveSce().simId, 0u);

    ASSERT_EQ(client->loadSce(kSeeded, 7), CSClient::SUCCESS);
    ASSERT_EQ(session.take("loaded"), CSClient::SUCCESS);
    EXPECT_EQ(client->getActiveSce().simId, (uint32_t)kServer);
    cdgs_patlist_elem* entry = getCoreServicePatientInfo(cs.directory(), kServer);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->templateId, kSeeded);
    // One patient at a time: a second open is refused while it is open, and
    // every client hears of the failed open.
    cs_action_src other{};
    setAppActionSource(&other, 0x03000002, nullptr);
    EXPECT_EQ(x_openPatient(&cs.core, &other, kSeeded), VESO_NO_PATIENT);
    EXPECT_EQ(session.take("started"), CSClient::FAILED);
    EXPECT_EQ(client->getActiveSce().simId, (uint32_t)kServer);

    ASSERT_EQ(client->startSce(kSeeded, 7), CSClient::SUCCESS);
    ASSERT_EQ(session.take("started"), CSClient::SUCCESS);
    EXPECT_EQ(getCoreServicePatientInfo(cs.directory(), kServer)->state, VESO_PATIENT_STATE_RUNNING);

    // Heart rate and the patient time at every tick of 12 ms of the
    // patient's time: they come, in the order of the patient's clock. (How
    // many a busy machine delivers per second is the soak's figure.)
    const std::vector<CSClient::InputDef> inputs = {{"HR", CSClient::TYPE_FLOAT, 1},
                                                    {"PATIENT_TIME", CSClient::TYPE_FLOAT, 1}};
    ASSERT_EQ(client->registerInputParameters(inputs), CSClient::SUCCESS);
    ASSERT_TRUE(client->waitForInputsToBeRegistered(10));
    ASSERT_TRUE(session.waitFor([&] { return session.hrValues > 0; }));
    std::vector<float> times = timesOver(1.2f);
    EXPECT_FALSE(times.empty());
    EXPECT_EQ(patientClockFaults(times), "");

    // An override of heart rate comes back in the values.
    ASSERT_EQ(client->registerOutputParameter({"HR", CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    ASSERT_TRUE(client->waitForOutputsToBeRegistered(10));
    CSClient::Parameter hr;
    hr.id = "HR";
    hr.type = CSClient::TYPE_FLOAT;
    hr.value.f = 150.0f;
    ASSERT_EQ(client->publishOverrideParameter(hr), CSClient::SUCCESS);
    EXPECT_TRUE(session.waitFor([&] { return session.lastHr == 150.0f; }));

    // Paused, the patient's time stands and no value comes once the cycles
    // under way as the pause came have delivered; resumed, the values come
    // again from the time where it stood.
    const size_t beforePause = session.timeCount();
    ASSERT_EQ(client->setSimulationMode(AppClient::MODE_PAUSED), CSClient::SUCCESS);
    ASSERT_EQ(session.take("mode 2"), CSClient::SUCCESS);
    EXPECT_TRUE(session.quiet(10));
    const int paused = session.values();
    EXPECT_FALSE(session.waitFor([&] { return session.hrValues > paused; }, 2));
    ASSERT_EQ(client->setSimulationMode(AppClient::MODE_PLAYING), CSClient::SUCCESS);
    ASSERT_EQ(session.take("mode 3"), CSClient::SUCCESS);
    EXPECT_TRUE(session.waitFor([&] { return session.hrValues > paused + 10; }));
    EXPECT_EQ(patientClockFaults(session.timesFrom(beforePause)), "");

    // Twice as fast: the values go on in the order of the patient's clock.
    ASSERT_EQ(sendSpeed(2.0f), CSClient::SUCCESS);
    ASSERT_TRUE(session.waitFor([&] { return getPatientSpeed(model()) == 2.0f; }));
    times = timesOver(1.2f);
    EXPECT_FALSE(times.empty());
    EXPECT_EQ(patientClockFaults(times), "");

    // A bookmark stores the patient in its snapshot row; a rewind to it
    // leaves the patient running and its values coming.
    const int snapshot = insertSnapshot(std::nullopt);
    ASSERT_EQ(client->bookmarkPatient((uint32_t)snapshot), CSClient::SUCCESS);
    soci::session sql(*soci::factory_postgresql(), com_zir::psql::getConnectOptions());
    soci::indicator stored = soci::i_null;
    std::string document;
    for (int i = 0; i < 200 && stored == soci::i_null; i++) {
        sql << "select model_data from simulation_snapshot where id = :id", soci::use(snapshot),
            soci::into(document, stored);
        if (stored == soci::i_null)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(stored, soci::i_ok);
    ASSERT_EQ(client->rewindPatient((uint32_t)snapshot), CSClient::SUCCESS);
    const int rewound = session.values();
    EXPECT_TRUE(session.waitFor([&] { return session.hrValues > rewound + 10; }));

    // A drug of the seeded set gets its record in the patient.
    ASSERT_EQ(client->administerDrug("propofol", 0, 5.0f), CSClient::SUCCESS);
    EXPECT_TRUE(session.waitFor([&] {
        return getCoreManagerPatientDataInfo(getCoreDataManagerCMPatient(manager, kServer), "propofol") != nullptr;
    }));

    // The stop: its event, then (once the stop's action returned and let go
    // of the patient's lock) the entry, the patient and its lock gone, and
    // the next open gets the patient id again.
    ASSERT_EQ(client->stopSce(), CSClient::SUCCESS);
    ASSERT_EQ(session.take("stopped"), CSClient::SUCCESS);
    EXPECT_EQ(client->getActiveSce().simId, 0u);
    EXPECT_TRUE(eventually([&] {
        return getCoreDataManagerCMPatient(manager, kServer) == nullptr &&
               getCoreServicePatientInfo(cs.directory(), kServer) == nullptr && lockEntries(manager) == 0;
    }));
    EXPECT_EQ(x_openPatient(&cs.core, &other, kSeeded), kServer);
    EXPECT_EQ(ops->x_stopPatient(manager, &other, kServer), 0);

    // The client leaves; its queued decline ends its agent.
    EXPECT_TRUE(client->close());
    client->removeCallbackInterface(&session);
    EXPECT_TRUE(eventually([&] {
        processCDGSXBarDeclineServiceRequest(cs.directory());
        return agents() == 0;
    }));
    client.reset();
    cs.finish();
}

TEST_F(ClientRoad, AnInstructorSessionThroughEveryRealPart)
{
    std::string why;
    if (!netnstest::multicastInterfaceOptionWorks(&why))
        GTEST_SKIP() << "This system does not take the multicast socket options (" << why << ")";
    ASSERT_FALSE(cluster.socketDirectory.empty())
        << "The test cluster has no Unix-domain socket directory: the namespace cannot reach it";
    running = this;
    const int rc = netnstest::runInPrivateNamespace(inNamespace, &why);
    if (rc == netnstest::kUnavailable && !why.empty())
        GTEST_SKIP() << "No private network namespace can be made here (" << why << ")";
    EXPECT_EQ(rc, 0) << "The session failed in its private network namespace; its output is above";
}

} // namespace
