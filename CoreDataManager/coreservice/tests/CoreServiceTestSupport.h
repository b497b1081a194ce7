// Helpers of the core service's tests: a core service whose cross bar is a
// test node on loopback (at the network's own routing pace) with the client
// daemon on a free port, its application-service plug-in added and started,
// and a way to end every agent the way the directory's time thread does.
#pragma once

#include "ClientFlowSupport.h"
#include "VESOCSCompServiceAgent.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServicePluginCoreService.h"

#include <cstdlib>

namespace coreservicetest {

using namespace clientflowtest;

// The application command in a server message's header, which travels in
// the mode the server chose: replies in network order, the periodic
// messages in the builder's default mode (words little-endian). The
// protocol byte, 1, tells which end the word starts at.
inline int16_t appCommandOf(const Frame& f)
{
    if (f.payload.size() < 12)
        return -1;
    auto byte = [&](size_t i) { return (unsigned)(unsigned char)f.payload[i]; };
    if (byte(0) == 1)
        return (int16_t)((byte(10) << 8) | byte(11));
    return (int16_t)((byte(9) << 8) | byte(8));
}

// A 32-bit payload word of a server message at a byte offset from the
// start of the message, in the same mode as its header; 0 past the end.
inline int32_t appWordOf(const Frame& f, size_t offset)
{
    if (f.payload.size() < 12 || f.payload.size() < offset + 4)
        return 0;
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t b = (unsigned char)f.payload[offset + i];
        w |= (unsigned char)f.payload[0] == 1 ? b << (24 - 8 * i) : b << (8 * i);
    }
    return (int32_t)w;
}

struct CoreServiceNode {
    veso_core_service core{};
    Node node;
    uint16_t clientPort = 0;

    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(&core); }
    dataxbar* xbar() { return &node.xbar; }
    veso_service_provider* provider() { return getCoreServiceXBarPluginServiceProvider(&core, CS_APP_SERVICE_ID); }
    veso_csappservice_agt* agent(int slot) { return (veso_csappservice_agt*)getServiceProviderAgent(provider(), slot); }

    // With the client daemon when a client is to connect; started when
    // flows are to be negotiated; with all four plug-ins (the application
    // and core-service plug-ins, the component service and the event
    // distribution centre) as the server adds them, or the first alone.
    void init(bool clients, bool started, bool allPlugins = false)
    {
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        node.init(1);
        // The network's own ageing: the node's shortened steps would age a
        // client's route out (after 2 s) between two refreshes by its traffic.
        ASSERT_EQ(setDataXBarRoutingAgentTiming(&node.xbar.routing, &DATAXBAR_ROUTING_TIMING), 0);
        if (clients) {
            clientPort = freePort();
            uint32_t address = kLoopback;
            ASSERT_EQ(setDataXBarNCDaemon(&node.xbar, &address, clientPort), VESOPHY_CLIENT_DAEMON);
        }
        ASSERT_EQ(setCoreServiceDataXBar(&core, &node.xbar), 0);
        ASSERT_EQ(addCoreServiceXBarAppServicePlugin(&core), CS_APP_SERVICE_ID);
        if (allPlugins) {
            ASSERT_EQ(addCoreServiceXBarCoreServicePlugin(&core), CS_CORE_SERVICE_ID);
            ASSERT_EQ(addCoreServiceComponentService(&core), 0);
            ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, nullptr), 0);
        }
        ASSERT_EQ(startVESOCSXBarService(directory(), &node.xbar), 0);
        if (started) {
            node.start();
            if (clients) {
                ASSERT_TRUE(listening(&node.xbar.phy, VESOPHY_CLIENT_DAEMON));
            }
        }
    }

    // Every queued decline, then every agent still there.
    void endAllAgents()
    {
        processCDGSXBarDeclineServiceRequest(directory());
        for (int slot = 0; slot < CS_XBAR_SERVICE_AGENTS; slot++)
            if (agent(slot) != nullptr)
                xbarDeclineCSAppService(provider(), nullptr, slot, -1);
    }

    void finish()
    {
        endAllAgents();
        // The component service's provider is the caller's to free: the
        // core service's destroy leaves it.
        veso_service_provider* components = getCDGSServiceProvider(directory(), VESO_CSCOMP_SERVICE_ID);
        EXPECT_EQ(stopVESOCSXBarService(directory(), nullptr), 0);
        if (components != nullptr) {
            if (getCDGSServiceProvider(directory(), VESO_CSCOMP_SERVICE_ID) != nullptr) {
                EXPECT_EQ(stopVESOCSCompService(directory(), nullptr), 0);
            }
            destroyServiceProvider(components, nullptr);
            std::free(components);
        }
        node.finish();
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
    }
};

} // namespace coreservicetest
