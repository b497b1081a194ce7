// A real core service whose patient manager double knows one patient of
// the core-manager patient fixture: what the engine's tests register with,
// require patients from and subscribe at.
#pragma once

#include "CorePatientFixture.h"
#include "PatientManagerDouble.h"
#include "VESOSimulationEngine.h"

#include <gtest/gtest.h>

namespace enginetest {

constexpr int kCoreService = 1 << 16; // the core service's id, the engine patient's reference
constexpr int kPatient = 0x10002;

struct CoreServiceOnPatient : ::testing::Test {
    pdc_test::CorePatient patient;
    veso_core_service core{};
    coreservicetest::PatientManagerDouble manager;

    void SetUp() override
    {
        patient.record.reference = kPatient;
        pdc_test::current() = &patient;
        cs_core_initarg arg{};
        arg.coreServiceId = kCoreService;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        manager.patients = {kPatient};
        manager.withRecord = {kPatient};
        manager.patientRecord = &patient.record;
        manager.patientOps = pdc_test::patientOps();
        manager.installIn(&core);
    }
    void TearDown() override { EXPECT_EQ(destroyVESOCoreService(&core), 0); }
};

// An engine of simulator type 0 initialised on that core service; stopped
// (when a test started it) and destroyed at the end.
struct EngineOnCoreService : CoreServiceOnPatient {
    veso_simulation_engine* engine = nullptr;
    bool started = false;

    void SetUp() override
    {
        CoreServiceOnPatient::SetUp();
        engine = createVESOSimulationEngine();
        ASSERT_NE(engine, nullptr);
        se_initarg init{kCoreService, 0, nullptr, {}};
        ASSERT_EQ(initVESOSimulationEngine(engine, &init), 0);
        ASSERT_EQ(setVESOSimulationEngineCoreService(engine, &core), 0);
    }
    void start()
    {
        ASSERT_EQ(startVESOSimulationEngine(engine, 8), 0);
        started = true;
    }
    void TearDown() override
    {
        if (engine != nullptr) {
            if (started) {
                EXPECT_EQ(stopVESOSimulationEngine(engine), 0);
            }
            EXPECT_EQ(destroyVESOSimulationEngine(engine), 0);
            std::free(engine);
        }
        CoreServiceOnPatient::TearDown();
    }
};

} // namespace enginetest
