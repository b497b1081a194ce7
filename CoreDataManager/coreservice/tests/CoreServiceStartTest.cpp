// The core service's start and stop: the directory with its threads on the
// attached cross bar, the data manager through its operation table (only
// when its slot is set), the cross-bar service plug-ins and the components
// not yet started, in that order; stop undoes the directory, the plug-ins
// and the started components. A directory that cannot start leaves the
// plug-ins and the components alone, though the manager was still called.
#include "CaptureLog.h"
#include "NetNamespace.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceRegistration.h"
#include "VESODataXBar.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace xbartest;

constexpr uint32_t kServerGroup = 0xEF00007B; // 239.0.0.123

std::vector<std::string> calls;

int managerStart(veso_coredatamanager*, void*)
{
    calls.push_back("manager");
    return 0;
}
veso_service_provider* pluginStart(veso_core_general_service*, veso_service_provider* provider, dataxbar*)
{
    calls.push_back("plug-in");
    return provider;
}
int pluginStop(veso_service_provider*, void*)
{
    calls.push_back("plug-in stop");
    return 0;
}
int componentStart(veso_cs_comp* component, void*)
{
    calls.push_back(std::string("start ") + component->name);
    return 0;
}
int componentStop(veso_cs_comp* component, void*)
{
    calls.push_back(std::string("stop ") + component->name);
    return 0;
}
int handleOf(veso_cs_comp*)
{
    return 0x05000001;
}

// A core service on a cross bar of its own, with a data manager that is
// only an operation table, one plug-in row and two components, one of them
// without a start.
struct CoreServiceToStart {
    veso_core_service core{};
    veso_coredatamanager_ops ops{};
    int manager = 0;

    void init(uint32_t group, bool managerSlot)
    {
        calls.clear();
        cs_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        arg.words[CS_INITARG_GROUP] = (int32_t)group;
        arg.words[CS_INITARG_GROUP_PORT] = freePort();
        arg.words[CS_INITARG_GROUP_INTERFACE] = (int32_t)kLoopback;
        arg.words[CS_INITARG_DESK_ADDRESS] = (int32_t)kLoopback;
        arg.words[CS_INITARG_DESK_PORT] = freePort();
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        vesodataxbarinitarg xbarArg = initRecord(1, group != 0 ? 0xEF000100 : 0);
        ASSERT_EQ(addCoreServiceDataXBar(&core, &xbarArg), 0);
        ASSERT_EQ(startVESODataXBar(getCoreServiceDataXBar(&core)), 0);
        if (managerSlot)
            ops.startVESOCoreDataManager = managerStart;
        ASSERT_EQ(setCoreServiceDataManager(&core, (veso_coredatamanager*)&manager, &ops), 0);
        veso_cs_xbar_service_plugin row{};
        row.serviceId = row.provider.serviceId = 2;
        row.xbarServiceId = -1;
        row.start = pluginStart;
        row.stop = pluginStop;
        ASSERT_EQ(addCDGSXBarServicePlugin(getCoreServiceDataGeneralService(&core), &row), 2);
        for (const char* name : {"Alpha", "Bravo"}) {
            veso_cs_comp component{};
            std::snprintf(component.name, sizeof(component.name), "%s", name);
            component.handleOf = handleOf;
            component.start = std::string(name) == "Alpha" ? componentStart : nullptr;
            component.stop = componentStop;
            ASSERT_EQ(addCoreServiceComponent(&core, &component, nullptr), 0);
        }
    }
    void finish()
    {
        stopVESODataXBar(getCoreServiceDataXBar(&core));
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
    }
};

PRIVATE_NETWORK_NAMESPACE_TEST(CoreServiceStart, StartsEveryPartInOrderAndStopUndoesThem)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    CoreServiceToStart s;
    s.init(kServerGroup, true);
    if (::testing::Test::HasFatalFailure())
        return;
    veso_core_general_service* directory = getCoreServiceDataGeneralService(&s.core);
    ASSERT_EQ(startVESOCoreService(&s.core, nullptr), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"manager", "plug-in", "start Alpha"}));
    EXPECT_NE(directory->advertiseThread, (pthread_t)0);
    EXPECT_NE(directory->timeThread, (pthread_t)0);
    EXPECT_GE(getCDGSDaemonServicePath(directory, 0)->flowId, 0);
    EXPECT_GE(getCDGSDaemonServicePath(directory, 1)->flowId, 0);

    calls.clear();
    EXPECT_EQ(stopVESOCoreService(&s.core), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"plug-in stop", "stop Alpha"}));
    EXPECT_EQ(directory->advertiseThread, (pthread_t)0);
    EXPECT_EQ(directory->timeThread, (pthread_t)0);
    s.finish();
}

TEST(CoreServiceStart, WithoutAnAdvertiseGroupItFailsAfterCallingTheManager)
{
    for (bool slot : {true, false}) {
        SCOPED_TRACE(slot ? "the manager's start slot set" : "the manager's start slot empty");
        CoreServiceToStart s;
        s.init(0, slot);
        if (::testing::Test::HasFatalFailure())
            return;
        const CapturedLog log = captureLog([&] { EXPECT_EQ(startVESOCoreService(&s.core, nullptr), -1); });
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
        const std::vector<std::string> started = slot ? std::vector<std::string>{"manager"} : std::vector<std::string>{};
        EXPECT_EQ(calls, started);
        EXPECT_EQ(stopVESOCoreService(&s.core), 0);
        EXPECT_EQ(calls, started) << "nothing else was started, so nothing is stopped";
        s.finish();
    }
    CapturedLog log = captureLog([] {
        EXPECT_EQ(startVESOCoreService(nullptr, nullptr), -1);
        EXPECT_EQ(stopVESOCoreService(nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
}

} // namespace
