// A core service with the real patient manager behind it, set up with the
// start-up capacities: what the tests that open the seeded scenario from
// the test run's PostgreSQL build on.
#pragma once

#include "ManagerFixture.h"
#include "RealPatient.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"

#include <gtest/gtest.h>

#include <cstdlib>

struct CoreServiceWithManager {
    veso_core_service* core = createVESOCoreService();
    veso_coredatamanager* manager = nullptr; // owned by the core service

    void setUp()
    {
        real_patient::setUpModelEngine();
        cdm_test::initCoreServiceWithManager(core, true);
        manager = getCoreServiceDataManager(core);
        ASSERT_NE(manager, nullptr);
    }
    void tearDown()
    {
        EXPECT_EQ(destroyVESOCoreService(core), 0);
        std::free(core);
    }
};
