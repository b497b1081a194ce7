// A patient stopped while the engine is still connecting to it, as when a
// stop follows a start at once. The engine connects on the start's event and
// disconnects on the stop's, on its own message-in thread, while the stop
// runs on the client's thread; the stop comes at varied short delays after
// the start, so that it meets the connect at its require, its compile and
// its components' start, or comes before the connect. Every round must end
// with the patient gone, the engine disconnected and the gateway holding
// nothing of the patient.
#include "Eventually.h"
#include "SeededEngine.h"
#include "VESOCoreServiceGateway.h"
#include "VESOCoreServiceRegistration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kSimulatorModule = 0x6ff; // the server's start-up set
constexpr int kRounds = 24;

void pause(std::chrono::microseconds delay)
{
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
}

struct StopWhileConnecting : SeededEngine {
    cs_action_src source{};

    void SetUp() override
    {
        SeededEngine::SetUp();
        setAppActionSource(&source, 0x03000001, nullptr);
        startEngine({kSimulatorModule});
    }
    int32_t open() { return x_openPatient(core, &source, cdm_test::kCoreServiceId | kSeeded); }
};

} // namespace

TEST_F(StopWhileConnecting, EveryRoundEndsWithThePatientGoneAndTheEngineDisconnected)
{
    veso_eng_gateway* gateway = getCoreServiceGateway(core, engine->registrationHandle);
    ASSERT_NE(gateway, nullptr);
    for (int round = 0; round < kRounds; round++) {
        if (round > 0) {
            patient = open();
            ASSERT_EQ(patient, cdm_test::kCoreServiceId) << round;
        }
        const int32_t id = patient;
        ASSERT_EQ(csStartPatient(core, &source, id), 0) << round;
        pause(std::chrono::microseconds(500 * (round % 12)));
        EXPECT_EQ(csStopPatient(core, &source, id), 0) << round;
        patient = -1;
        EXPECT_EQ(getCoreDataManagerCMPatient(manager, id), nullptr) << round;
        // The engine may still be on the round's events: what it holds of
        // the patient goes once it has handled the stop's.
        EXPECT_TRUE(eventually(
            [&] {
                return getSEPatientState(&engine->patient) == VESO_SIMSTATE_STOPPED &&
                       getSEPatientCoreServicePatient(&engine->patient) == VESO_NO_PATIENT &&
                       getCoreServiceGatewayPatient(gateway, id) == nullptr;
            },
            30.0))
            << round;
    }
    // Joins the engine's message-in thread, with any event of the last round
    // it had not handled yet.
    EXPECT_EQ(stopVESOSimulationEngine(engine), 0);
    started = false;
}
