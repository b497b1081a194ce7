// The core service's start and stop: the directory with its threads on the
// attached cross bar, the data manager through its operation table (only
// when its slot is set), the cross-bar service plug-ins and the components
// not yet started, in that order; stop undoes the directory, the plug-ins
// and the started components. A directory that cannot start leaves the
// plug-ins and the components alone, though the manager was still called.
// Once started, the info desk answers a plain UDP client's list request
// with the core service's own list action, in one datagram to the address
// the request came from, and refuses an open without a word.
#include "CaptureLog.h"
#include "ClientFlowSupport.h"
#include "NetNamespace.h"
#include "VESOAppControlMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOCSAppProtoAction.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceRegistration.h"
#include "VESODataXBar.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

namespace {

using namespace xbartest;
using namespace clientflowtest;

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
    uint16_t deskPort = 0;

    void init(uint32_t group, bool managerSlot)
    {
        calls.clear();
        // The directory's tree takes the core service's actions at its build.
        ASSERT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
        deskPort = freePort();
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        arg.words[CS_INITARG_GROUP] = (int32_t)group;
        arg.words[CS_INITARG_GROUP_PORT] = freePort();
        arg.words[CS_INITARG_GROUP_INTERFACE] = (int32_t)kLoopback;
        arg.words[CS_INITARG_DESK_ADDRESS] = (int32_t)kLoopback;
        arg.words[CS_INITARG_DESK_PORT] = deskPort;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        vesodataxbarinitarg xbarArg = initRecord(1, group != 0 ? 0xEF000100 : 0);
        ASSERT_EQ(addCoreServiceDataXBar(&core, &xbarArg), 0);
        ASSERT_EQ(startVESODataXBar(getCoreServiceDataXBar(&core)), 0);
        if (managerSlot)
            ops.startVESOCoreDataManager = managerStart;
        ops.x_getPatientList = x_getPatientList;
        ops.x_getRemotePatientList = x_getRemotePatientList;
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

// The application message of the one datagram that arrives within the
// deadline, or nothing.
Bytes deskAnswer(int client, int deadlineMs)
{
    pollfd p = {client, POLLIN, 0};
    if (poll(&p, 1, deadlineMs) != 1)
        return {};
    Bytes datagram(VESO_PROTOCOL_MESSAGE_BUFFER + 64);
    const ssize_t got = recv(client, datagram.data(), datagram.size(), 0);
    int mode = 0;
    const int payload =
        got > 0 ? msgDetachPhyHeader((char*)datagram.data(), (int)got, (int)got, &mode) : -1;
    datagram.resize(payload > 0 ? (size_t)payload : 0);
    return datagram;
}

template <typename Build>
Bytes request(Build build)
{
    Bytes message(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)message.size();
    int mode = 0;
    const int length = build(&mode, (char*)message.data(), &size);
    EXPECT_GT(length, 0);
    message.resize(length > 0 ? (size_t)length : 0);
    EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, (char*)message.data(), (int)message.size(), 0), 0);
    return clientFrame(DATAXBAR_FRAME_DATA, 0, message);
}

uint32_t bigEndianAt(const Bytes& b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

PRIVATE_NETWORK_NAMESPACE_TEST(CoreServiceStart, TheInfoDeskAnswersAListRequestInOneDatagramAndRefusesAnOpen)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    CoreServiceToStart s;
    s.init(kServerGroup, false);
    if (::testing::Test::HasFatalFailure())
        return;
    cdgs_patlist_elem patient{};
    patient.key[0] = patient.key[1] = 1 << 16;
    patient.patientId = (1 << 16) | 4;
    patient.templateId = 0x7FFFFFFF;
    std::snprintf(patient.name, sizeof(patient.name), "Ward four");
    ASSERT_EQ(addCoreServicePatientInfo(getCoreServiceDataGeneralService(&s.core), &patient), 0);
    ASSERT_EQ(startVESOCoreService(&s.core, nullptr), 0);

    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own = loopback(0);
    ASSERT_EQ(bind(client, (sockaddr*)&own, sizeof(own)), 0);
    const sockaddr_in desk = loopback(s.deskPort);
    const Bytes list =
        request([](int* mode, char* b, int* size) { return m_g_get_patient_list(nullptr, mode, b, size); });
    Bytes answer;
    for (int i = 0; i < 10 && answer.empty(); i++) {
        sendto(client, list.data(), list.size(), 0, (const sockaddr*)&desk, sizeof(desk));
        answer = deskAnswer(client, 500);
    }
    // {header 12, count, one entry of 144 bytes}, the header in network order.
    ASSERT_EQ(answer.size(), 12u + 4 + 144);
    EXPECT_EQ(answer[0], VESO_APP_PROTOCOL_ID);
    EXPECT_EQ(answer[1], VESO_APP_SUBPROTOCOL_CTRL);
    EXPECT_EQ(bigEndianAt(answer, 8) & 0xFFFF, (uint32_t)VESO_APP_CMD_GET_PATIENT_LIST_REPLY);
    EXPECT_EQ(bigEndianAt(answer, 12), 1u);
    EXPECT_EQ(bigEndianAt(answer, 16), (uint32_t)patient.patientId);
    EXPECT_STREQ((const char*)answer.data() + 32, "Ward four");

    const app_open_pat_arg open = {0, 1};
    const Bytes opening =
        request([&](int* mode, char* b, int* size) { return m_g_open_patient(nullptr, mode, &open, b, size); });
    CapturedLog log = captureLog([&] {
        sendto(client, opening.data(), opening.size(), 0, (const sockaddr*)&desk, sizeof(desk));
        // The list request behind it is answered, so the open was handled first.
        sendto(client, list.data(), list.size(), 0, (const sockaddr*)&desk, sizeof(desk));
        answer = deskAnswer(client, 5000);
    });
    EXPECT_EQ(answer.size(), 12u + 4 + 144) << "the open got no answer of its own";
    EXPECT_EQ(countOf(log.err, "Info desk request refused"), 1u) << log.err;
    EXPECT_TRUE(deskAnswer(client, 200).empty());
    close(client);
    EXPECT_EQ(stopVESOCoreService(&s.core), 0);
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
