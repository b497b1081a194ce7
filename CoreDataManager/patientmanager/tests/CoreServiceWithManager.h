// A core service with the real patient manager behind it, set up with the
// start-up capacities: what the tests that open the seeded scenario from
// the test run's PostgreSQL build on. A test may put its own restore of
// stored values in place of the manager's.
#pragma once

#include "ManagerFixture.h"
#include "RealPatient.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"

#include <gtest/gtest.h>

#include <cstdlib>

struct CoreServiceWithManager {
    veso_core_service* core = createVESOCoreService();
    veso_coredatamanager* manager = createVESOCoreDataManager();
    veso_coredatamanager_ops ops{};

    void setUp(int (*restore)(veso_coremanager_patient*, varray*) = nullptr)
    {
        real_patient::setUpModelEngine();
        cs_initarg coreInit{};
        coreInit.coreServiceId = cdm_test::kCoreServiceId;
        coreInit.host = core;
        ASSERT_EQ(initVESOCoreService(core, &coreInit), 0);
        cs_cdm_initarg init = {0, cdm_test::kCoreServiceId, 0, 1, 1, 0, 0, core};
        ASSERT_EQ(initVESOCoreDataManager(manager, &init), 0);
        ops = *getVESOCoreDataManagerOperations();
        if (restore != nullptr)
            ops.loadVESOCoreManagerPatientData = restore;
        ASSERT_EQ(setCoreServiceDataManager(core, manager, &ops), 0);
    }
    void tearDown()
    {
        EXPECT_EQ(destroyVESOCoreService(core), 0);
        std::free(core);
        EXPECT_EQ(destroyVESOCoreDataManager(manager), 0);
        std::free(manager);
    }
};
