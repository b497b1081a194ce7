// A real core service whose patient manager double knows one patient of
// the core-manager patient fixture: what the engine's tests register with,
// require patients from and subscribe at.
#pragma once

#include "CorePatientFixture.h"
#include "PatientManagerDouble.h"

#include <gtest/gtest.h>

namespace enginetest {

constexpr int kPatient = 0x10002;

struct CoreServiceOnPatient : ::testing::Test {
    pdc_test::CorePatient patient;
    veso_core_service core{};
    coreservicetest::PatientManagerDouble manager;

    void SetUp() override
    {
        patient.record.reference = kPatient;
        pdc_test::current() = &patient;
        cs_initarg arg{};
        arg.coreServiceId = 1 << 16;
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

} // namespace enginetest
