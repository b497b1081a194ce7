// The manager's load, its drop of a remote proxy and its session watcher,
// through the operation table of a core service with the real manager and
// directory at the start-up capacity of one patient: a second patient is
// refused until the first is stopped, the watcher stops a patient whose
// time is up only once it holds the patient's write lock, and its stop
// ends it.
#include "CaptureLog.h"
#include "ManagerFixture.h"
#include "PatientStorage.h"
#include "RealPatient.h"
#include "VESOAppEventMessages.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreManagerPatient.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using cdm_test::kCoreServiceId;
constexpr int kNoId = 0x7FFFFFFF;
constexpr int kRemote = 0x00030004;

// The codes the event distribution centre received; the watcher's stop
// reports from the watcher's thread.
std::mutex eventsMutex;
std::vector<int16_t> events;
int recordEvent(veso_cs_evt_center*, cs_action_src*, cs_target_idinfo*, proto_msg_txrxarg* message)
{
    int16_t code = 0;
    std::memcpy(&code, message->buffer + 10, 2); // the header stays in host order
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.push_back(code);
    return 0;
}

std::vector<int16_t> takeEvents()
{
    std::lock_guard<std::mutex> lock(eventsMutex);
    std::vector<int16_t> taken;
    taken.swap(events);
    return taken;
}

bool waitUntil(const std::function<bool()>& condition, double seconds = 5.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct ManagerActions : ::testing::Test {
    veso_core_service core{};
    const veso_coredatamanager_ops* ops = nullptr;
    veso_coredatamanager* m = nullptr;
    veso_cs_evt_center* center = nullptr;

    void SetUp() override
    {
        real_patient::setUpModelEngine();
        cdm_test::initCoreServiceWithManager(&core, true);
        cs_evtcenter_initarg init = {0, 0, recordEvent, &core};
        ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, &init), 0);
        center = getCoreServiceEventDistributionCenter(&core);
        ASSERT_EQ(setCDGSXBarID(directory(), kCoreServiceId), 0); // the key of the local lists
        addCSEvtCenterEventResource(center, 1, 3, nullptr); // the patient events: -1 when already there
        ops = getCoreServiceDataManagerOperations(&core);
        m = getCoreServiceDataManager(&core);
        takeEvents();
    }
    void TearDown() override { EXPECT_EQ(destroyVESOCoreService(&core), 0); }

    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(&core); }
    int state(int id)
    {
        veso_coremanager_patient* record = getCoreDataManagerCMPatient(m, id);
        return record == nullptr ? 11 : getCoreManagerPatientState(record);
    }
    // Threads that hold or wait for the patient's action lock.
    int lockUsers(int id)
    {
        lockVESOMutex(&m->locks.mutex);
        const cdm_patact_lock_waiting key = {id, 0};
        const auto* entry = (const cdm_patact_lock_waiting*)m->locks.waiting.get(&m->locks.waiting, &key);
        const int users = entry == nullptr ? 0 : entry->count;
        unlockVESOMutex(&m->locks.mutex);
        return users;
    }
};

TEST_F(ManagerActions, ALoadMakesAReadyPatientWhileTheSlotIsFree)
{
    cs_action_src source{};
    varray empty{}, stored{}, misshapen{};
    ASSERT_EQ(initVESOArray(&empty, 1, 0, sizeof(com_zir::databaseengine::veso_patient_variable)), 0);
    ASSERT_EQ(initVESOArray(&stored, 1, 0, sizeof(com_zir::databaseengine::veso_patient_variable)), 0);
    com_zir::databaseengine::veso_patient_variable hr = {"HR", 90.0f, 0};
    ASSERT_EQ(stored.add(&stored, -1, &hr), 0);
    ASSERT_EQ(initVESOArray(&misshapen, 1, 0, 36), 0);
    char wrong[36] = "HR";
    ASSERT_EQ(misshapen.add(&misshapen, -1, wrong), 0);

    enum Action { Load, Stop };
    struct Step {
        const char* what;
        Action action;
        varray* values;
        int result;
        int state;          // of kCoreServiceId afterwards
        bool listed;        // in the directory's patient list
        int16_t event;      // 0: none reaches the centre
    };
    const Step steps[] = {
        {"an empty list loads nothing", Load, &empty, kNoId, 11, false, 0},
        {"entries of another size load nothing", Load, &misshapen, kNoId, 11, false, 0},
        {"the built-in template, ready and listed, without an event", Load, nullptr, kCoreServiceId, 3, true, 0},
        {"no second patient while the first is open", Load, nullptr, kNoId, 3, true, 0},
        {"the stop frees the slot", Stop, nullptr, 0, 11, false, VESO_APP_EVT_STOP_PATIENT},
        {"stored values load into the freed slot", Load, &stored, kCoreServiceId, 3, true, 0},
        {"and are stopped again", Stop, nullptr, 0, 11, false, VESO_APP_EVT_STOP_PATIENT},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const int result = s.action == Load ? ops->x_loadPatient(m, &source, s.values)
                                            : ops->x_stopPatient(m, &source, kCoreServiceId);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(state(kCoreServiceId), s.state);
        EXPECT_EQ(getCoreDataManagerMEPatient(m, kCoreServiceId) != nullptr, s.state == 3);
        const cdgs_patlist_elem* entry = getCoreServicePatientInfo(directory(), kCoreServiceId);
        ASSERT_EQ(entry != nullptr, s.listed);
        if (entry != nullptr) {
            EXPECT_EQ(entry->state, 0);
        }
        EXPECT_EQ(takeEvents(), s.event == 0 ? std::vector<int16_t>{} : std::vector<int16_t>{s.event});
    }
    EXPECT_EQ(ops->x_loadPatient(nullptr, &source, nullptr), kNoId);
    for (varray* a : {&empty, &stored, &misshapen})
        EXPECT_EQ(deleteVESOArray(a), 0);
}

// Dropping a proxy is shown with a relayed one in RelayedPatientTest; a
// patient of this server or no patient is refused here.
TEST_F(ManagerActions, DroppingARemoteProxyRefusesAnythingButAProxy)
{
    ASSERT_EQ(ops->x_loadPatient(m, nullptr, nullptr), kCoreServiceId);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(ops->xL_stopPatient(m, nullptr, kCoreServiceId), -1) << "a patient of this server";
        EXPECT_EQ(ops->xL_stopPatient(m, nullptr, kNoId), -1);
        EXPECT_EQ(ops->xL_stopPatient(nullptr, nullptr, kRemote), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    EXPECT_NE(getCoreDataManagerCMPatient(m, kCoreServiceId), nullptr);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(ops->x_stopPatient(m, nullptr, kCoreServiceId), 0);
}

// The patient stays ready (its model never runs), so nothing but the test
// writes its patient time.
TEST_F(ManagerActions, TheWatcherStopsAPatientWhoseTimeIsUpUnderItsWriteLock)
{
    CapturedLog log = captureLog([&] {
        ASSERT_EQ(ops->startVESOCoreDataManager(m, nullptr), 0);
        const int id = ops->x_loadPatient(m, nullptr, nullptr);
        ASSERT_EQ(id, kCoreServiceId);
        veso_coremanager_patient* p = getCoreDataManagerCMPatient(m, id);
        ASSERT_GE(addCoreManagerPatientDataInfo(p, "PATIENT_TIME"), 0);
        const int timeId = getCoreManagerPatientDataInfo(p, "PATIENT_TIME")->id;
        const float reached = 2000.0f;
        ASSERT_EQ(setCoreManagerPatientDataByCMPIDs(p, 1, &timeId, &reached, 0), 0);

        // Another action holds the patient: the watcher waits for it.
        ASSERT_EQ(lockCoreDataManagerPatientForRead(m, id), 0);
        lockVESOMutex(&m->patientsMutex);
        p->timeLimit = 2.0f;
        unlockVESOMutex(&m->patientsMutex);
        EXPECT_TRUE(waitUntil([&] { return lockUsers(id) == 2; })) << "the watcher waits for the write lock";
        EXPECT_EQ(state(id), 3);
        EXPECT_TRUE(takeEvents().empty());
        ASSERT_EQ(unlockCoreDataManagerPatientFromRead(m, id), 0);

        EXPECT_TRUE(waitUntil([&] { return getCoreDataManagerCMPatient(m, id) == nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return lockUsers(id) == 0; }));
        EXPECT_EQ(takeEvents(), std::vector<int16_t>{VESO_APP_EVT_STOP_PATIENT});
        EXPECT_EQ(ops->x_loadPatient(m, nullptr, nullptr), kCoreServiceId) << "the slot is free again";

        EXPECT_EQ(ops->stopVESOCoreDataManager(m, nullptr), 0);
        EXPECT_EQ(ops->stopVESOCoreDataManager(m, nullptr), 0) << "a stopped watcher stops again";
        EXPECT_EQ(ops->x_stopPatient(m, nullptr, kCoreServiceId), 0);
    });
    EXPECT_EQ(countOf(log.out, "Starting up Core Data Manager expired session watcher"), 1u);
    EXPECT_EQ(countOf(log.err, "Patient stopped because maximum session time reached (2 seconds)."), 1u);
}

} // namespace
