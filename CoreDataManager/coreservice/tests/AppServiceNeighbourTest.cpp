// An application agent opened towards a neighbouring server: two core
// services, each on a cross bar of its own, in a private network namespace
// (127.0.0.2 and 127.0.0.3). A's patient manager (the double) tells which
// neighbours are core services. A's agent is opened on a flow to B's
// service 3, for which B's cross bar makes an agent of B's own; asked again
// with its handle, the same agent comes back; removing it closes the flow,
// and B's agent then goes through B's decline queue. A neighbour that is no
// core service, or one that no path reaches, leaves no slot behind.
#include "CaptureLog.h"
#include "NetNamespace.h"
#include "PatientManagerDouble.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESODataXBar.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace xbartest;

constexpr uint32_t kGroup = 0xEF00007B; // 239.0.0.123

struct Server {
    veso_core_service core{};
    dataxbar xbar{};
    coreservicetest::PatientManagerDouble manager;
    int n = 0;

    void init(int number, uint32_t own, uint16_t groupPort, uint16_t tcpPort)
    {
        n = number;
        cs_core_initarg arg{};
        arg.coreServiceId = id();
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        initPeerServerXBar(&xbar, number, own, kGroup, groupPort, tcpPort);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(setCoreServiceDataXBar(&core, &xbar), 0);
        manager.installIn(&core);
        ASSERT_EQ(addCoreServiceXBarAppServicePlugin(&core), CS_APP_SERVICE_ID);
        ASSERT_EQ(startVESOCSXBarService(directory(), &xbar), 0);
        ASSERT_EQ(startVESODataXBar(&xbar), 0);
    }
    void finish()
    {
        for (int slot = 0; slot < CS_XBAR_SERVICE_AGENTS; slot++)
            xbarDeclineCSAppService(provider(), nullptr, slot, -1);
        stopVESODataXBar(&xbar);
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
        destroyVESODataXBar(&xbar);
    }
    int id() const { return n << 16; }
    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(&core); }
    veso_service_provider* provider() { return getCoreServiceXBarPluginServiceProvider(&core, CS_APP_SERVICE_ID); }
    int agents() { return getServiceProviderAgentNumber(provider()); }
    int queuedDeclines()
    {
        veso_core_general_service* d = directory();
        lockVESOMutex(&d->declines.mutex);
        const int count = d->declines.queue.getSize(&d->declines.queue);
        unlockVESOMutex(&d->declines.mutex);
        return count;
    }
};

PRIVATE_NETWORK_NAMESPACE_TEST(AppServiceNeighbour, AnAgentIsOpenedOnAFlowToTheNeighboursApplicationService)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    const uint16_t groupPort = freePort(), tcpPort = freePort();
    auto a = std::make_unique<Server>(), b = std::make_unique<Server>();
    a->init(1, 0x7F000002, groupPort, tcpPort);
    b->init(2, 0x7F000003, groupPort, tcpPort);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return hasDataXBarNeighbor(&a->xbar.routing, b->id()) == 1; }))
        << "the self-claims did not cross";

    // Refused: a neighbour that is no core service, one that no path
    // reaches, and no handle to write to.
    const int unreachable = 9 << 16;
    a->manager.neighbours[b->id()] = 3;
    a->manager.neighbours[unreachable] = CS_NEIGHBOUR_CORE_SERVICE;
    int handle = -1;
    captureLog([&] {
        EXPECT_EQ(addCSAppServiceAgent(a->directory(), b->id(), &handle), nullptr);
        EXPECT_EQ(addCSAppServiceAgent(a->directory(), unreachable, &handle), nullptr);
    });
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(a->agents(), 0);
    a->manager.neighbours[b->id()] = CS_NEIGHBOUR_CORE_SERVICE;
    EXPECT_EQ(addCSAppServiceAgent(a->directory(), b->id(), nullptr), nullptr);
    EXPECT_EQ(a->agents(), 0);

    veso_csappservice_agt* agent = addCSAppServiceAgent(a->directory(), b->id(), &handle);
    ASSERT_NE(agent, nullptr);
    const int slot = agent->base.slot;
    // The slot the unreachable attempt gave back is not handed out again at once.
    EXPECT_EQ(handle, makeVESOServiceHandle(CS_APP_SERVICE_ID, slot));
    EXPECT_EQ(getCSAppServiceAgent(a->directory(), 0, handle), agent);
    EXPECT_EQ(getCSServiceAgentServiceHandle(&agent->base), handle);
    EXPECT_TRUE(isCSServiceAgentRunning(&agent->base));
    {
        DataXBarFlowTableLock lock(&a->xbar.flowControl);
        dataxbarflow* flow = getDataXBarFlow(&a->xbar.flowControl, agent->base.flow);
        ASSERT_NE(flow, nullptr);
        EXPECT_EQ(flow->uplink, handle); // the flow delivers to the agent
    }
    // B's cross bar required its service 3 for the flow.
    EXPECT_TRUE(waitUntil([&] { return b->agents() == 1; }));

    // Named by its handle, the agent is handed back without another flow.
    int again = handle;
    EXPECT_EQ(addCSAppServiceAgent(a->directory(), b->id(), &again), agent);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(a->agents(), 1);
    EXPECT_EQ(b->agents(), 1);

    CapturedLog removed = captureLog([&] { EXPECT_EQ(delCSAppServiceAgent(a->directory(), handle), 0); });
    EXPECT_EQ(countOf(removed.err, "Application Engine  decline  Application Service request !!! remove agent " +
                                       std::to_string(slot)),
              1u);
    EXPECT_EQ(getCSAppServiceAgent(a->directory(), 0, handle), nullptr);
    EXPECT_EQ(a->agents(), 0);
    // The flow's end reaches B, which queues the decline of its agent.
    CapturedLog queued = captureLog([&] {
        EXPECT_TRUE(waitUntil([&] { return b->queuedDeclines() == 1; }, 10.0));
        processCDGSXBarDeclineServiceRequest(b->directory());
    });
    EXPECT_EQ(b->agents(), 0);

    a->finish();
    b->finish();
}

} // namespace
