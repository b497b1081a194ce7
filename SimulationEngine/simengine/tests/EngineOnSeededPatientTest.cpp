// The engine in one process with the real parts that exist: a core service
// with the real patient manager, the seeded scenario opened from the test
// run's PostgreSQL, and the engine gateway. The engine registers as 0x10,
// connects to the opened patient and detaches again; a second round
// connects as the first did.
#include "CoreServiceWithManager.h"
#include "DatabaseTest.h"
#include "VESOCoreServiceActions.h"
#include "VESOSimulationEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kSeeded = 1; // the demo scenario of db/seed

struct EngineOnSeededPatient : DatabaseTest, CoreServiceWithManager {
    void SetUp() override
    {
        DatabaseTest::SetUp();
        setUp();
        ASSERT_NE(engine, nullptr);
        se_initarg arg{cdm_test::kCoreServiceId, 0, nullptr, {}};
        ASSERT_EQ(initVESOSimulationEngine(engine, &arg), 0);
        ASSERT_EQ(setVESOSimulationEngineCoreService(engine, core), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(destroyVESOSimulationEngine(engine), 0);
        std::free(engine);
        tearDown();
        DatabaseTest::TearDown();
    }

    veso_simulation_engine* engine = createVESOSimulationEngine();
};

} // namespace

TEST_F(EngineOnSeededPatient, ConnectsAndDetachesTwice)
{
    cs_action_src source{};
    setAppActionSource(&source, 0x03000001, nullptr);
    int32_t id = x_openPatient(core, &source, cdm_test::kCoreServiceId | kSeeded);
    ASSERT_EQ(id, cdm_test::kCoreServiceId);

    ASSERT_EQ(startVESOSimulationEngine(engine, 8), 0);
    EXPECT_EQ(engine->registrationHandle, 0x10000000);
    for (int round = 0; round < 2; round++) {
        EXPECT_GT(x_connectSimulator(engine, nullptr, &id), 0) << round;
        EXPECT_EQ(getSEPatientState(&engine->patient), VESO_SIMSTATE_CONNECTED);
        EXPECT_EQ(getSEPatientCoreServicePatient(&engine->patient), id);
        EXPECT_NE(engine->dataBlock.values, nullptr);
        EXPECT_GT(x_disconnectSimulator(engine, nullptr, &id), 0);
        EXPECT_EQ(getSEPatientState(&engine->patient), VESO_SIMSTATE_STOPPED);
    }
    EXPECT_EQ(stopVESOSimulationEngine(engine), 0);
    EXPECT_EQ(delCoreDataManagerPatient(manager, id), 0);
}
