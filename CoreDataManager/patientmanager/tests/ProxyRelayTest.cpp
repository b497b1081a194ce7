// A remote patient's proxy and the relay bound to it, with the real manager
// and service 2 on a cross bar without peers: the relay is an agent placed
// in its slot as the opening of a flow leaves it, so the addition finds it.
// A proxy deleted before its relay is bound leaves no relay bound to it,
// a proxy whose relay serves it lives until that relay's decline, and that
// decline drops only the proxy the relay served.
#include "ManagerFixture.h"
#include "PlacedCoreAgent.h"
#include "VESOCSCoreServiceAgent.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerActions.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceNeighbor.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using cdm_test::kCoreServiceId;

constexpr int kOwner = 0x00030000;
constexpr int kProxy = kOwner | 2;

// The manager's operations with a neighbour look-up that first deletes the
// proxy: the look-up runs after the addition has left the patient table
// and before it binds the relay.
veso_coredatamanager_ops deletingOps;
veso_coredatamanager* deletingManager = nullptr;
int deleteThenFindNeighbour(veso_core_general_service* service, int xbarIdPart, int coreServiceId)
{
    delCoreDataManagerPatient(deletingManager, kProxy);
    return getVESOCoreDataManagerOperations()->findCoreServiceNeighbor(service, xbarIdPart, coreServiceId);
}

// The manager's operations with a drop of a relayed proxy that first
// replaces the proxy: it runs when the older relay's decline has taken the
// relay out of its slot, and meanwhile the proxy was deleted and a newer
// proxy of the same patient was added with a relay of its own.
veso_coredatamanager_ops replacingOps;
veso_service_provider* replacingProvider = nullptr;
int replaceThenDrop(veso_coredatamanager* m, int patientId, int32_t binding)
{
    delCoreDataManagerPatient(m, patientId);
    if (placeCoreAgent(replacingProvider, kOwner, patientId, kOwner) != nullptr)
        addCoreDataManagerRemotePatient(m, patientId);
    return getVESOCoreDataManagerOperations()->xL_stopRelayedPatient(m, patientId, binding);
}

struct ProxyRelay : ::testing::Test {
    veso_core_service* core = createVESOCoreService();
    veso_coredatamanager* manager = nullptr;
    xbartest::Node node;

    void SetUp() override
    {
        cdm_test::initCoreServiceWithManager(core, true);
        manager = getCoreServiceDataManager(core);
        ASSERT_NE(manager, nullptr);
        node.init(1);
        ASSERT_EQ(setCoreServiceDataXBar(core, &node.xbar), 0);
        ASSERT_EQ(addCoreServiceXBarCoreServicePlugin(core), CS_CORE_SERVICE_ID);
        ASSERT_EQ(startVESOCSXBarService(directory(), &node.xbar), 0);
        const cs_neighbor_key neighbour = {kOwner, kOwner};
        ASSERT_EQ(addCoreServiceNeighbor(directory(), &neighbour), 1);
        findCoreServiceNeighbor(directory(), &neighbour)->xbarType = CS_NEIGHBOUR_CORE_SERVICE;
    }
    void TearDown() override
    {
        for (int slot = 0; slot < CS_XBAR_SERVICE_AGENTS; slot++)
            xbarDeclineCSCoreService(provider(), nullptr, slot, -1);
        EXPECT_EQ(destroyVESOCoreService(core), 0);
        std::free(core);
        node.finish();
    }

    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(core); }
    veso_service_provider* provider() { return getCoreServiceXBarPluginServiceProvider(core, CS_CORE_SERVICE_ID); }
    veso_corepatdataservice_agt* relay() { return findCorePatientDataServiceAgent(directory(), kOwner, kProxy); }

    // The relay towards the owner, without a flow and not yet bound.
    veso_corepatdataservice_agt* placeRelay() { return placeCoreAgent(provider(), kOwner, kProxy, kOwner); }
};

TEST_F(ProxyRelay, AProxyDeletedBeforeItsRelayIsBoundFailsTheAddition)
{
    ASSERT_NE(placeRelay(), nullptr);
    deletingOps = *getVESOCoreDataManagerOperations();
    deletingOps.findCoreServiceNeighbor = deleteThenFindNeighbour;
    deletingManager = manager;
    core->dataManagerOps = &deletingOps;
    const int added = addCoreDataManagerRemotePatient(manager, kProxy);
    core->dataManagerOps = getVESOCoreDataManagerOperations();
    EXPECT_EQ(added, VESO_NO_PATIENT);
    EXPECT_EQ(getCoreDataManagerCMPatient(manager, kProxy), nullptr);
    EXPECT_EQ(relay(), nullptr) << "a relay stayed, bound to the deleted proxy";
    EXPECT_EQ(manager->patients.getInuseSize(&manager->patients), 0);
}

// The stop of a proxy not through its relay's decline only queues that
// decline; the proxy goes once the decline has stopped the relay.
TEST_F(ProxyRelay, AProxyLivesWhileItsRelayServesIt)
{
    ASSERT_NE(placeRelay(), nullptr);
    ASSERT_EQ(addCoreDataManagerRemotePatient(manager, kProxy), kProxy);
    ASSERT_NE(relay(), nullptr);
    ASSERT_NE(getCorePatientDataServiceAgentPDC(relay()), nullptr);

    EXPECT_EQ(xL_stopPatient(manager, nullptr, kProxy), 0);
    EXPECT_NE(getCoreDataManagerCMPatient(manager, kProxy), nullptr) << "the proxy went under its bound relay";
    EXPECT_NE(relay(), nullptr);

    processCDGSXBarDeclineServiceRequest(directory());
    EXPECT_EQ(relay(), nullptr);
    EXPECT_EQ(getCoreDataManagerCMPatient(manager, kProxy), nullptr);
    EXPECT_EQ(manager->patients.getInuseSize(&manager->patients), 0);
}

// A relay's decline drops the proxy it served, not whichever proxy the
// patient has by then: a newer proxy with a relay of its own lives on, with
// that relay, through the decline and the queue's next pass.
TEST_F(ProxyRelay, AnOlderRelaysDeclineLeavesANewerProxyOfThePatient)
{
    ASSERT_NE(placeRelay(), nullptr);
    ASSERT_EQ(addCoreDataManagerRemotePatient(manager, kProxy), kProxy);
    veso_corepatdataservice_agt* older = relay();
    ASSERT_NE(older, nullptr);
    replacingOps = *getVESOCoreDataManagerOperations();
    replacingOps.xL_stopRelayedPatient = replaceThenDrop;
    replacingProvider = provider();
    core->dataManagerOps = &replacingOps;
    xbarDeclineCSCoreService(provider(), nullptr, older->base.slot, older->base.flow);
    core->dataManagerOps = getVESOCoreDataManagerOperations();
    processCDGSXBarDeclineServiceRequest(directory());

    veso_coremanager_patient* newer = getCoreDataManagerCMPatient(manager, kProxy);
    EXPECT_NE(newer, nullptr) << "the older relay's decline ended the newer proxy";
    ASSERT_NE(relay(), nullptr) << "the newer proxy's relay was declined";
    EXPECT_NE(getCorePatientDataServiceAgentPDC(relay()), nullptr);
    EXPECT_EQ(manager->patients.getInuseSize(&manager->patients), newer != nullptr ? 1 : 0);

    // Its own relay's decline does drop it.
    xbarDeclineCSCoreService(provider(), nullptr, relay()->base.slot, relay()->base.flow);
    EXPECT_EQ(getCoreDataManagerCMPatient(manager, kProxy), nullptr);
}

} // namespace
