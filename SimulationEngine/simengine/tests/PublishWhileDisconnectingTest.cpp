// The engine's publication thread sending its values to the seeded patient
// while the engine disconnects from it, as when a detach comes in the
// middle of a running session. A board keeps writing the variables the
// engine publishes, so that every 12 ms cycle sends an update through the
// patient's data service; the disconnect comes at varied short delays, so
// that it meets the step before, during and after its request. Every round
// must end with the engine detached and the gateway holding nothing of the
// patient, and nothing may touch the service the decline destroyed.
#include "Eventually.h"
#include "SeededEngine.h"
#include "VESOCoreServiceGateway.h"
#include "VESOCoreServiceRegistration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSimulatorModule = 0x6ff; // the server's start-up set
constexpr int kRounds = 24;
constexpr int kMaxWrites = 200000; // per round, against a lost stop

struct PublishWhileDisconnecting : SeededEngine {
    void SetUp() override
    {
        SeededEngine::SetUp();
        startEngine({kSimulatorModule});
        engine->speedFactor = 1.0f;
    }
    // The variables the engine publishes in this connection.
    std::vector<int32_t> published()
    {
        se_pat_coreservice_sub* list = &engine->patient.publications;
        std::vector<int32_t> sepids;
        lockVESOMutex(&list->lock);
        for (int i = 0; i < list->entries.getSize(&list->entries); i++)
            sepids.push_back(((const sepat_cssub_entry*)list->entries.getAtIndex(&list->entries, i))->sepid);
        unlockVESOMutex(&list->lock);
        return sepids;
    }
    int32_t changed(int32_t sepid)
    {
        float value;
        int32_t word = -1;
        getSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, &sepid, &value, &word);
        return word;
    }
};

} // namespace

TEST_F(PublishWhileDisconnecting, EveryRoundEndsDetachedWithTheServiceGone)
{
    veso_eng_gateway* gateway = getCoreServiceGateway(core, engine->registrationHandle);
    ASSERT_NE(gateway, nullptr);
    for (int round = 0; round < kRounds; round++) {
        ASSERT_GT(x_connectSimulator(engine, nullptr, &patient), 0) << round;
        const std::vector<int32_t> sepids = published();
        ASSERT_FALSE(sepids.empty()) << round;
        // The publication thread is sending: a value written is scanned.
        float first = float(round);
        ASSERT_EQ(setSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, &sepids[0], &first,
                                                         VESO_SEWRITER_LOCAL),
                  0);
        ASSERT_TRUE(eventually([&] { return changed(sepids[0]) == VESO_SECHANGED_NONE; }, 30.0)) << round;

        std::atomic<bool> writing{true};
        std::thread board([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (int n = 0; n < kMaxWrites && writing.load() && std::chrono::steady_clock::now() < deadline; n++) {
                std::vector<float> values(sepids.size(), float(n % 97) + 0.5f);
                setSimulationEnginePatientDataBySEPIDs(&engine->patient, int(sepids.size()), sepids.data(),
                                                       values.data(), VESO_SEWRITER_LOCAL);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(1500 * (round % 10)));
        const int disconnected = x_disconnectSimulator(engine, nullptr, &patient);
        writing.store(false);
        board.join();
        EXPECT_GT(disconnected, 0) << round;
        EXPECT_EQ(getSEPatientState(&engine->patient), VESO_SIMSTATE_STOPPED) << round;
        EXPECT_EQ(getSEPatientCoreServicePatient(&engine->patient), VESO_NO_PATIENT) << round;
        EXPECT_EQ(getSEPatientCoreServiceHandle(&engine->patient), -1) << round;
        EXPECT_EQ(getCoreServiceGatewayPatient(gateway, patient), nullptr) << round;
    }
}
