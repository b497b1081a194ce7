// The core service's directory actions over the real manager's operation
// table: what a client advertises lands in the directory's lists, and the
// list reply, the look-up and the running-patient check read them back.
#include "ManagerFixture.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using cdm_test::kCoreServiceId;

struct CoreWithManager : ::testing::Test {
    veso_core_service core{};
    cs_action_src source{};

    void SetUp() override
    {
        cdm_test::setUpModelEngine();
        cdm_test::initCoreServiceWithManager(&core, false);
        ASSERT_EQ(setCDGSXBarID(getCoreServiceDataGeneralService(&core), kCoreServiceId), 0);
    }
    void TearDown() override { EXPECT_EQ(destroyVESOCoreService(&core), 0); }
};

TEST_F(CoreWithManager, AdvertisedPatientsAndSimulatorsReachTheDirectoryThroughTheTable)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(&core);
    ASSERT_EQ(ops, getVESOCoreDataManagerOperations());
    veso_core_general_service* directory = getCoreServiceDataGeneralService(&core);
    EXPECT_EQ(ops->hasCoreServiceRunningPatient(directory), 0);

    cs_advpat_arg patient = {1, kCoreServiceId | 3, "ward three"};
    ASSERT_EQ(csAdvertisePatient(&core, &source, &patient), 0);
    patient.name = "ward three renamed";
    ASSERT_EQ(csAdvertisePatient(&core, &source, &patient), 0) << "a second advertisement refreshes";
    cs_advsim_arg simulator = {1, kCoreServiceId | 9, kCoreServiceId | 3, 0x11, "mannequin"};
    ASSERT_EQ(csAdvertiseSimulator(&core, &source, &simulator), 0);

    EXPECT_EQ(ops->hasCoreServiceRunningPatient(directory), 1);
    const cdgs_patlist_elem* entry = ops->getCoreServicePatientInfo(directory, kCoreServiceId | 3);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "ward three renamed");
    ASSERT_NE(ops->getCoreServiceSimulatorInfo(directory, kCoreServiceId | 9), nullptr);

    varray list{};
    ASSERT_EQ(initVESOArray(&list, 4, 4, sizeof(cs_patient_list_entry)), 0);
    ASSERT_EQ(csGetPatientList(&core, &source, &list), 0);
    ASSERT_EQ(list.count, 1);
    const cs_patient_list_entry* reply = (const cs_patient_list_entry*)list.get(&list, 0);
    EXPECT_EQ(reply->patientId, kCoreServiceId | 3);
    EXPECT_STREQ(reply->name, "ward three renamed");
    EXPECT_EQ(deleteVESOArray(&list), 0);

    patient.operation = 0;
    ASSERT_EQ(csAdvertisePatient(&core, &source, &patient), 0);
    EXPECT_EQ(ops->getCoreServicePatientInfo(directory, kCoreServiceId | 3), nullptr);
    EXPECT_EQ(ops->hasCoreServiceRunningPatient(directory), 0);
    simulator.operation = 0;
    ASSERT_EQ(csAdvertiseSimulator(&core, &source, &simulator), 0);
    EXPECT_EQ(ops->getCoreServiceSimulatorInfo(directory, kCoreServiceId | 9), nullptr);
}

} // namespace
