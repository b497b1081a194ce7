// The core service's directory actions over the real manager's operation
// table: what a client advertises lands in the directory's lists, and the
// list reply, the look-up and the running-patient check read them back;
// the set-active-patient-type command is answered with the type in force.
#include "ManagerFixture.h"
#include "VESOCSAppProtoAction.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"
#include "VESOProtocolByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using cdm_test::kCoreServiceId;

// The core service is a member, so teardown destroys it without freeing it. The directory is given
// kCoreServiceId, and the tests build their ids by combining that with a small number, as in
// kCoreServiceId | 3.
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
    // The service must hand out the real manager's table itself, so that the calls through ops
    // below run the real functions.
    ASSERT_EQ(ops, getVESOCoreDataManagerOperations());
    veso_core_general_service* directory = getCoreServiceDataGeneralService(&core);
    EXPECT_EQ(ops->hasCoreServiceRunningPatient(directory), 0);

    cs_advpat_arg patient = {1, kCoreServiceId | 3, "ward three"};
    ASSERT_EQ(csAdvertisePatient(&core, &source, &patient), 0);
    // Same id, new name: the entry is renamed in place and not listed twice, which the count of 1
    // below confirms.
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
    // The caller creates the array with the reply's element size, the action fills it, and the
    // caller deletes it.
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
    // The simulator is still listed at this point, so the check looks at patients alone.
    EXPECT_EQ(ops->hasCoreServiceRunningPatient(directory), 0);
    simulator.operation = 0;
    ASSERT_EQ(csAdvertiseSimulator(&core, &source, &simulator), 0);
    EXPECT_EQ(ops->getCoreServiceSimulatorInfo(directory, kCoreServiceId | 9), nullptr);
}

// The command as a client sends it, dispatched by an application agent
// over the core service; the type its reply carries, or -1 for no reply.
int64_t setActiveType(veso_core_service* core, uint32_t type)
{
    veso_protocol_agent app{};
    EXPECT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
    EXPECT_EQ(initVESOAppProtocolAgent(&app, core), 0);
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER] = {};
    int size = (int)sizeof(buffer);
    int mode = 0;
    proto_msg_txrxarg message{};
    message.buffer = buffer;
    // The request is built straight into the buffer: a header and the four bytes of the type.
    message.length = m_g_set_active_patient_type(nullptr, &mode, type, buffer, &size);
    EXPECT_EQ(message.length, VESO_APP_HEADER_SIZE + 4);
    // The reply overwrites the request in the same buffer and sets message.length anew. The result
    // is kept because the byte order conversion below needs it.
    const int result = translateProtocolAgent(&app, &message, mode);
    destroyVESOAppProtocolAgent(&app);
    int16_t command = 0;
    // The command sits at byte 10 of the header and is copied out, which avoids an unaligned read.
    std::memcpy(&command, buffer + 10, sizeof(command));
    // Request and reply have the same length, so the command code is what tells a reply from a
    // request left unanswered in the buffer.
    if (result == -1 || message.length != VESO_APP_HEADER_SIZE + 4 ||
        command != VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE_REPLY)
        return -1;
    uint32_t inForce = 0;
    std::memcpy(&inForce, buffer + VESO_APP_HEADER_SIZE, sizeof(inForce));
    protoFourBytesNetworkToHost(&inForce, result);
    // The wider signed return type keeps -1 apart from every 32-bit type, even 0xFFFFFFFF.
    return inForce;
}

TEST_F(CoreWithManager, TheActivePatientTypeIsTakenWithoutPatientsAndAnsweredWithTheTypeInForce)
{
    EXPECT_EQ(setActiveType(&core, 2), 2);
    cs_advpat_arg patient = {1, kCoreServiceId | 3, "ward three"};
    ASSERT_EQ(csAdvertisePatient(&core, &source, &patient), 0);
    // A refusal is still answered: the reply carries 2, the type set before, and not the 5 that
    // was asked for.
    EXPECT_EQ(setActiveType(&core, 5), 2) << "refused while a patient is listed";
    patient.operation = 0;
    ASSERT_EQ(csAdvertisePatient(&core, &source, &patient), 0);
    // With the patient withdrawn the list is empty again, so the change is accepted.
    EXPECT_EQ(setActiveType(&core, CDGS_DEFAULT_ACTIVE_PATIENT_TYPE), CDGS_DEFAULT_ACTIVE_PATIENT_TYPE);
}

} // namespace
