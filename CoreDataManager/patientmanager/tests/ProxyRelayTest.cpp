// A remote patient's proxy and the relay bound to it, with the real manager
// and service 2 on a cross bar without peers: the relay is an agent placed
// in its slot as the opening of a flow leaves it, so the addition finds it.
// A proxy deleted before its relay is bound leaves no relay bound to it,
// a proxy whose relay serves it lives until that relay's decline, and that
// decline drops only the proxy the relay served, in one step that a newer
// proxy of the patient waits for.
#include "ManagerFixture.h"
#include "PlacedCoreAgent.h"
#include "VESOCSCompServiceAgent.h"
#include "VESOCSCoreServiceAgent.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerActions.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceNeighbor.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESOCoreServiceRegistration.h"
#include "PhyTestSupport.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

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

// The component service's agents stand for a proxy's clients in the test
// below. Once armed, the service of agent 0 on the older proxy holds its
// cycle until the drop of that proxy stops it; then it lets the newer proxy
// be made on another thread and waits for it a second at the most: the
// drop goes on, with its removals of the patient's services, only when it
// is made or the second is over.
struct NewerProxyMaker {
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> window{false};
    std::atomic<bool> made{false};
};
NewerProxyMaker* newerProxyMaker = nullptr;

int letANewerProxyBeMade(veso_patdataservice_agt* service, app_patdataservice_datacontroller*)
{
    NewerProxyMaker* maker = newerProxyMaker;
    if (maker == nullptr || !maker->armed.load() || maker->entered.exchange(true))
        return 0;
    if (!phytest::waitUntil(
            [&] { return std::atomic_ref<uint8_t>(service->running).load(std::memory_order_relaxed) == 0; }))
        return 0;
    maker->window.store(true);
    phytest::waitUntil([&] { return maker->made.load(); }, 1.0);
    return 0;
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

// A client stops the proxy on one thread, round after round, while on
// another a relay is placed, the proxy added with it, stopped and dropped
// by the relay's decline: the drops' removal of the patient's relays reads
// only agents that come up or serve, never one whose initialisation on the
// other thread writes its patient and flow (ThreadSanitizer reports those
// reads racing the writes), and no round leaves a proxy or relay behind.
TEST_F(ProxyRelay, DropsRacingARelaysSetUpReadNoAgentHalfInitialised)
{
    std::atomic<bool> done{false};
    std::atomic<int> stops{0};
    std::thread client([&] {
        while (!done.load()) {
            xL_stopPatient(manager, nullptr, kProxy);
            stops++;
        }
    });
    int added = 0;
    for (int round = 0; round < 40; round++) {
        if (relay() == nullptr && placeRelay() == nullptr)
            continue;
        if (addCoreDataManagerRemotePatient(manager, kProxy) == kProxy)
            added++;
        const int before = stops.load();
        ASSERT_TRUE(phytest::waitUntil([&] { return stops.load() > before; })) << round;
        xL_stopPatient(manager, nullptr, kProxy);
        processCDGSXBarDeclineServiceRequest(directory());
    }
    done.store(true);
    client.join();
    xL_stopPatient(manager, nullptr, kProxy);
    processCDGSXBarDeclineServiceRequest(directory());
    EXPECT_GT(added, 20);
    EXPECT_EQ(relay(), nullptr);
    EXPECT_EQ(getCoreDataManagerCMPatient(manager, kProxy), nullptr);
    EXPECT_EQ(manager->patients.getInuseSize(&manager->patients), 0);
}

// The drop of a proxy by its relay's decline ends the patient's services
// and deletes the proxy in one step under the patient-table mutex: a newer
// proxy of the patient, made while the older one's services are ended,
// waits for the end of the drop and keeps its clients' services (agent 1's
// here), where the drop used to end them too.
TEST_F(ProxyRelay, ANewerProxyMadeDuringAnOlderOnesDropKeepsItsClientsServices)
{
    ASSERT_EQ(addCoreServiceComponentService(core), 0);
    veso_service_provider* components = getCDGSServiceProvider(directory(), VESO_CSCOMP_SERVICE_ID);
    ASSERT_NE(components, nullptr);
    veso_service_applicant component{VESO_APPLICANT_COMPONENT};
    auto require = [&](int slot, int patientId) {
        const int handle = slot < 0 ? -1 : makeVESOServiceHandle(VESO_CSCOMP_SERVICE_ID, slot);
        veso_cscompservice_req req = {slot, handle, patientId, nullptr, nullptr, nullptr};
        return requireApplicationService(core, VESO_CSCOMP_SERVICE_ID, &component, &req);
    };
    auto agentOf = [&](int slot) { return (veso_cscompservice_agt*)getServiceProviderAgent(components, slot); };
    auto follows = [&](int slot) {
        app_patdata_agt_idinfo key = {0, kProxy, 0};
        return agentOf(slot) != nullptr && getCSCompServiceAgentCompService(agentOf(slot), &key) != nullptr;
    };
    NewerProxyMaker maker;
    newerProxyMaker = &maker;

    ASSERT_NE(placeRelay(), nullptr);
    ASSERT_EQ(addCoreDataManagerRemotePatient(manager, kProxy), kProxy);
    veso_corepatdataservice_agt* older = relay();
    ASSERT_NE(older, nullptr);
    ASSERT_EQ(require(-1, VESO_NO_PATIENT), makeVESOServiceHandle(VESO_CSCOMP_SERVICE_ID, 0));
    ASSERT_EQ(require(-1, VESO_NO_PATIENT), makeVESOServiceHandle(VESO_CSCOMP_SERVICE_ID, 1));
    cmpatient_ident card{};
    veso_coremanager_patient* record = getCoreDataManagerCMPatient(manager, kProxy);
    ASSERT_EQ(getCoreManagerPatientIDCard(record, &card), 0);
    veso_compser_pdsagt_initarg init{};
    init.base.kind = VESO_PDSAGT_COMPONENT;
    init.base.patient_table_slot = card.slot;
    init.base.patient_id = kProxy;
    init.base.patient = record;
    init.base.ops = getVESOCoreManagerPatientOperations();
    init.update = letANewerProxyBeMade;
    ASSERT_EQ(addCSCompServiceAgentCompService(agentOf(0), &init), 0);

    std::thread makeNewer([&] {
        if (!phytest::waitUntil([&] { return maker.window.load(); }))
            return;
        delCoreDataManagerPatient(manager, kProxy); // the older proxy is gone meanwhile, as another drop leaves it
        if (placeRelay() != nullptr && addCoreDataManagerRemotePatient(manager, kProxy) == kProxy &&
            require(1, kProxy) == makeVESOServiceHandle(VESO_CSCOMP_SERVICE_ID, 1))
            maker.made.store(true);
    });
    maker.armed.store(true);
    ASSERT_TRUE(phytest::waitUntil([&] { return maker.entered.load(); })) << "agent 0's service runs no cycle";
    xbarDeclineCSCoreService(provider(), nullptr, older->base.slot, older->base.flow);
    makeNewer.join();
    newerProxyMaker = nullptr;
    processCDGSXBarDeclineServiceRequest(directory());

    EXPECT_TRUE(maker.made.load()) << "the newer proxy was not made";
    EXPECT_FALSE(follows(0));
    EXPECT_TRUE(follows(1)) << "the older proxy's drop ended a service of the newer proxy";
    EXPECT_NE(getCoreDataManagerCMPatient(manager, kProxy), nullptr);
    EXPECT_NE(relay(), nullptr) << "the older proxy's drop ended the newer proxy's relay";

    for (int slot = 0; slot < 2; slot++) {
        veso_cscompservice_req req = {slot, makeVESOServiceHandle(VESO_CSCOMP_SERVICE_ID, slot), VESO_NO_PATIENT,
                                      nullptr, nullptr, nullptr};
        EXPECT_EQ(declineApplicationService(core, req.handle, &component, &req), 0);
    }
    EXPECT_EQ(stopVESOCSCompService(directory(), nullptr), 0);
    destroyServiceProvider(components, nullptr);
    std::free(components);
}

} // namespace
