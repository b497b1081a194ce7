// The lifecycle actions on a real adult patient of a core service with the
// real manager and directory: the state each action leaves, whether the
// model engine was asked, and the event its chain action reports (counted
// at the event distribution centre), step by step from a ready patient to
// its stop. A ready patient is neither paused nor resumed.
#include "PatientLifecycle.h"
#include "ReadyAdultPatient.h"
#include "Scheduler.h"
#include "VESOAppEventMessages.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreManagerPatient.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceGateway.h"
#include "VESOCoreServiceRegistration.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct LifecycleActions : cdm_test::ReadyAdultPatient {
    int state()
    {
        veso_coremanager_patient* record = getCoreDataManagerCMPatient(m, id);
        return record == nullptr ? 11 : getCoreManagerPatientState(record);
    }
    // True once the patient's scheduler has fired its phase-0 timer count
    // more times, within ten seconds.
    static bool passesMade(patient* model, int count)
    {
        schedtimer* timer = com_zir::model::getPatientSchedulerTimerByID(model->scheduler, VESO_PHASE0_TIMER);
        if (timer == nullptr)
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        lockVESOCondMutexPair(&timer->pair);
        const int32_t wanted = timer->tickCount + count;
        while (timer->tickCount < wanted && std::chrono::steady_clock::now() < end)
            waitVESOCondForDuration(&timer->pair, 15000);
        const bool made = timer->tickCount >= wanted;
        unlockVESOCondMutexPair(&timer->pair);
        return made;
    }
};

TEST_F(LifecycleActions, FromReadyToStoppedStepByStep)
{
    cs_action_src source{};
    enum Action { Start, Pause, Resume, Speed, Stop };
    struct Step {
        const char* what;
        Action action;
        float speed;
        int result;
        int state;
        int16_t event; // 0: none
        int32_t success;
    };
    const Step steps[] = {
        {"a ready patient is not paused", Pause, 0, -1, 3, VESO_APP_EVT_PAUSE_PATIENT, 0},
        {"nor resumed", Resume, 0, -1, 3, VESO_APP_EVT_PAUSE_PATIENT, 0},
        {"start", Start, 0, 0, 5, VESO_APP_EVT_START_PATIENT, 1},
        {"a running patient is not started again", Start, 0, 0, 5, 0, 0},
        {"pause", Pause, 0, 0, 7, VESO_APP_EVT_PAUSE_PATIENT, 1},
        {"resume", Resume, 0, 0, 5, VESO_APP_EVT_PAUSE_PATIENT, 1},
        {"speed 0 is refused", Speed, 0.0f, -1, 5, VESO_APP_EVT_SPEED_PATIENT, 0},
        {"speed -1 is refused", Speed, -1.0f, -1, 5, VESO_APP_EVT_SPEED_PATIENT, 0},
        {"speed 1e-20 is refused", Speed, 1e-20f, -1, 5, VESO_APP_EVT_SPEED_PATIENT, 0},
        {"speed 1e30 is refused", Speed, 1e30f, -1, 5, VESO_APP_EVT_SPEED_PATIENT, 0},
        {"just below the slowest speed", Speed, std::nextafter(VESO_SPEED_MIN, 0.0f), -1, 5,
         VESO_APP_EVT_SPEED_PATIENT, 0},
        {"the slowest speed", Speed, VESO_SPEED_MIN, 0, 5, VESO_APP_EVT_SPEED_PATIENT, 1},
        {"just past the fastest speed", Speed, std::nextafter(VESO_SPEED_MAX, INFINITY), -1, 5,
         VESO_APP_EVT_SPEED_PATIENT, 0},
        {"the fastest speed", Speed, VESO_SPEED_MAX, 0, 5, VESO_APP_EVT_SPEED_PATIENT, 1},
        {"a speed that is not a number is refused", Speed, NAN, -1, 5, VESO_APP_EVT_SPEED_PATIENT, 0},
        {"speed 2", Speed, 2.0f, 0, 5, VESO_APP_EVT_SPEED_PATIENT, 1},
        {"stop deletes the patient", Stop, 0, 0, 11, VESO_APP_EVT_STOP_PATIENT, 1},
    };
    float speed = 1.0f; // the last speed taken
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        eventCount = 0;
        int result = 0;
        switch (s.action) {
        case Start: result = ops->x_startPatient(m, &source, id); break;
        case Pause: result = ops->x_pausePatient(m, &source, id); break;
        case Resume: result = ops->x_resumePatient(m, &source, id); break;
        case Speed: result = ops->x_speedPatient(m, &source, id, s.speed); break;
        case Stop: result = ops->x_stopPatient(m, &source, id); break;
        }
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(state(), s.state);
        ASSERT_EQ(eventCount, s.event == 0 ? 0 : 1);
        if (s.event != 0) {
            EXPECT_EQ(eventCode(), s.event);
            EXPECT_EQ(eventSuccess(), s.success);
        }
        if (s.action == Speed) {
            // A refused speed leaves the patient's as it was; either way the
            // scheduler then makes its next passes at the speed in force.
            patient* model = getCoreDataManagerMEPatient(m, id);
            ASSERT_NE(model, nullptr);
            speed = s.result == 0 ? s.speed : speed;
            EXPECT_EQ(getPatientSpeed(model), speed);
            EXPECT_TRUE(passesMade(model, 2));
        }
    }
}

TEST_F(LifecycleActions, OtherServersPatientsAndRetiredActionsAreRefused)
{
    cs_action_src source{};
    EXPECT_EQ(ops->x_startPatient(m, &source, 0x00020000), -1);
    EXPECT_EQ(ops->x_stopPatient(m, &source, 0x00020000), -1);
    EXPECT_EQ(ops->x_pausePatient(m, &source, 0x7FFFFFFF), -1);
    EXPECT_EQ(ops->x_resetPatient(m, &source, id, 0), -1);
    EXPECT_EQ(ops->x_getPatientBookmarkList(m, &source, id, nullptr), -1);
    EXPECT_EQ(eventCount, 0);
    EXPECT_EQ(state(), 3);
}

// The stop ends the patient's data services before the patient goes: the
// simulation engine's service of the patient no longer runs.
TEST_F(LifecycleActions, AStopEndsTheEnginesServiceOfThePatient)
{
    using namespace coreservicetest;
    TestEngine engine;
    EngineRecord record{0x10, 4, 3, &engine.tunnel, {1}, "Simulation Engine"};
    ASSERT_EQ(engineRegisterWithCoreService(&core, &record.arg), 0x10000000);
    engine.start();
    veso_service_applicant applicant{CS_ENGINE_APPLICANT};
    void* values = nullptr;
    veso_gateway_service_req request = {0x10, -1, id, 168, &values, nullptr};
    const int handle = requireApplicationService(&core, 0x10, &applicant, &request);
    ASSERT_GE(handle, 0);
    veso_eng_gateway* gateway = getCoreServiceSimEngineGateway(&core);
    auto* service = (veso_patdataservice_agt*)getServiceProviderAgent(&gateway->provider, handle & 0xFFFF);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(std::atomic_ref<uint8_t>(service->running).load(), 1);

    cs_action_src source{};
    EXPECT_EQ(ops->x_stopPatient(m, &source, id), 0);
    EXPECT_EQ(state(), 11);
    EXPECT_EQ(std::atomic_ref<uint8_t>(service->running).load(), 0);
    EXPECT_EQ(engineUnRegisterWithCoreService(&core, &record.arg), 0);
}

// The directory's shutdown of the simulator reaches the manager's patients
// through the stopper the manager installs with itself.
TEST_F(LifecycleActions, TheDirectorysShutdownStopsThePatientsOfTheManager)
{
    cs_action_src source{};
    ASSERT_EQ(ops->x_startPatient(m, &source, id), 0);
    eventCount = 0;

    veso_core_general_service* directory = getCoreServiceDataGeneralService(&core);
    ASSERT_NE(directory->stopEveryPatient, nullptr);
    setAppActionSource(&source, 0, nullptr);
    EXPECT_EQ(directory->stopEveryPatient(directory->host, &source), 0);
    EXPECT_EQ(state(), 11);
    ASSERT_EQ(eventCount, 1);
    EXPECT_EQ(eventCode(), VESO_APP_EVT_STOP_PATIENT);
    EXPECT_EQ(eventSuccess(), 1);
}

} // namespace
