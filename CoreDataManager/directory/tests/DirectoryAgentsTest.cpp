// The directory's protocol agent tree and its actions, without a network:
// the tree's shape, the info desk's relay (which answers only the list
// requests, and refuses every other application command, logging the
// first refusal only)
// and the simulator's shutting-down event, taken from an engine of this
// server through translateCoreDataGeneralServiceData and refused when it
// comes the way the network's messages come.
#include "CaptureLog.h"
#include "VESOAppControlMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOCoreServiceProtocol.h"
#include "VESOSimEventMessages.h"
#include "VESOSimulationProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

int defaultCalls = 0;
int stopperCalls = 0;
cs_action_src stopperSource{};

// A stand-in for the core service's list action: the host is its context,
// and it answers nothing.
int listWithoutReply(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    ++defaultCalls;
    EXPECT_NE(context, nullptr);
    message->length = 0;
    return 0;
}
int stopEvery(void*, cs_action_src* source)
{
    ++stopperCalls;
    stopperSource = *source;
    return 0;
}

struct DirectoryAgents : ::testing::Test {
    veso_core_general_service service{};
    int host = 0;

    void SetUp() override
    {
        defaultCalls = stopperCalls = 0;
        // The tree takes the default actions the static tables hold at its build.
        const veso_protocmd_action control[] = {{VESO_APP_CMD_GET_PATIENTPROFILE_LIST, listWithoutReply}};
        const veso_protocmd_action data[] = {{VESO_APP_CMD_OPEN_PATIENT, listWithoutReply}};
        ASSERT_EQ(setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_CTRL, 1, control), 0);
        ASSERT_EQ(setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, 1, data), 0);
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &host;
        ASSERT_EQ(initVESOCoreDataGeneralService(&service, &arg), 0);
        const veso_protocmd_action noControl[] = {{VESO_APP_CMD_GET_PATIENTPROFILE_LIST, nullptr}};
        const veso_protocmd_action noData[] = {{VESO_APP_CMD_OPEN_PATIENT, nullptr}};
        setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_CTRL, 1, noControl);
        setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, 1, noData);
    }
    void TearDown() override { EXPECT_EQ(deleteVESOCoreDataGeneralService(&service), 0); }

    // A message as it arrives from the network (headers in network order),
    // handed to the root as the advertise thread hands it.
    int fromNetwork(std::vector<char> message)
    {
        EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, message.data(), (int)message.size(), 0), 0);
        proto_msg_txrxarg m{};
        m.buffer = message.data();
        m.length = (int)message.size();
        const int result = service.root.translate(&service.root, &m, 0);
        lastLength = m.length;
        return result;
    }
    int lastLength = -1;
};

template <typename Build>
std::vector<char> built(Build build)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    int mode = 0;
    const int length = build(&mode, buffer.data(), &size);
    EXPECT_GT(length, 0);
    buffer.resize(length > 0 ? (size_t)length : 0);
    return buffer;
}

std::vector<char> shuttingDown()
{
    const sim_evt_arg arg = {0x7FFFFFFF, 0x7FFFFFFF, "\0\0\0\0"};
    return built([&](int* mode, char* b, int* size) { return m_g_evt_shuttingdown(nullptr, mode, &arg, b, size); });
}

TEST_F(DirectoryAgents, TheTreeHoldsTheThreeProtocolsWithTheirActions)
{
    veso_protocol_agent* app = getCoreServiceAppProtocolAgent(&service);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->id, VESO_APP_PROTOCOL_ID);
    EXPECT_EQ(getCoreServiceCSProtocolAgent(&service)->id, VESO_CS_PROTOCOL_ID);
    for (uint8_t sub : {VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_SUBPROTOCOL_EVENT}) {
        veso_protocol_agent* agent = getProtocolAgentSubProtocol(app, sub);
        ASSERT_NE(agent, nullptr);
        for (int i = 0; i < agent->commands.getSize(&agent->commands); i++)
            EXPECT_EQ(((veso_protocol_command*)agent->commands.getAtIndex(&agent->commands, i))->overrideAction,
                      actCDGSGetAppProtocolCommand);
    }
    veso_protocol_agent* events =
        findProtocolAgentSubProtocol(&service.root, VESO_SIM_PROTOCOL_ID, VESO_SIM_SUBPROTOCOL_EVENT, 0x7F);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(getProtocolAgentCommand(events, VESO_SIM_EVT_SHUTTINGDOWN)->overrideAction,
              actCDGSShuttingDownSimulator);
    EXPECT_EQ(getProtocolAgentCommand(events, VESO_SIM_EVT_SHUTTINGDOWN - 1)->overrideAction,
              actCDGSEvtProtocolCommand);
    EXPECT_EQ(getCoreServiceAppProtocolAgent(nullptr), nullptr);
}

TEST_F(DirectoryAgents, TheDeskRelaysOnlyListRequestsAndRefusesEveryOtherCommand)
{
    // A list request whose action answers nothing: the action's mode, nothing sent.
    const std::vector<char> profiles =
        built([](int* mode, char* b, int* size) { return m_g_get_patientprofile_list(nullptr, mode, b, size); });
    CapturedLog log = captureLog([&] { EXPECT_EQ(fromNetwork(profiles), 0); });
    EXPECT_EQ(log.err, "");
    EXPECT_EQ(defaultCalls, 1);

    // An open, whose row has an action of the core service too, and the
    // version request: refused, and only the first refusal is logged.
    const app_open_pat_arg open = {0, 5};
    const std::vector<char> opening =
        built([&](int* mode, char* b, int* size) { return m_g_open_patient(nullptr, mode, &open, b, size); });
    const std::vector<char> version = built([](int*, char* b, int* size) {
        std::memset(b, 0, 4); // the request's one word, which nothing reads
        return addAppProtocolHeader(VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SIMULATOR_VERSION, b, 4, size);
    });
    log = captureLog([&] {
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(fromNetwork(opening), -1);
            EXPECT_EQ(lastLength, 0) << "no reply";
            EXPECT_EQ(fromNetwork(version), -1);
            EXPECT_EQ(lastLength, 0) << "no reply";
        }
    });
    EXPECT_EQ(countOf(log.err, "Info desk request refused"), 1u) << log.err;
    EXPECT_EQ(countOf(log.err, "WARNING"), 1u) << log.err;
    EXPECT_EQ(defaultCalls, 1) << "the open never ran";

    // A list request whose row has no action: refused as well.
    const std::vector<char> patients =
        built([](int* mode, char* b, int* size) { return m_g_get_patient_list(nullptr, mode, b, size); });
    log = captureLog([&] { EXPECT_EQ(fromNetwork(patients), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

TEST_F(DirectoryAgents, TheShutdownEventIsTakenOnlyFromAnEngineOfThisServer)
{
    CapturedLog log = captureLog([&] { EXPECT_EQ(fromNetwork(shuttingDown()), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(countOf(log.err, "System shutting down..."), 0u);

    std::vector<char> engine = shuttingDown();
    proto_msg_txrxarg message{};
    message.buffer = engine.data();
    message.length = (int)engine.size();
    log = captureLog([&] { EXPECT_EQ(translateCoreDataGeneralServiceData(&service, 0, &message), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u) << "no manager to stop the patients";
    EXPECT_EQ(stopperCalls, 0);

    ASSERT_EQ(setCDGSPatientStopper(&service, stopEvery), 0);
    engine = shuttingDown();
    message.buffer = engine.data();
    message.length = (int)engine.size();
    log = captureLog([&] { EXPECT_EQ(translateCoreDataGeneralServiceData(&service, 0, &message), 0); });
    EXPECT_EQ(countOf(log.err, "System shutting down..."), 1u);
    EXPECT_EQ(stopperCalls, 1);
    const interservice_msgaddr& a = stopperSource.address;
    EXPECT_EQ(std::vector<int32_t>({a.src_service, a.src_link, a.src_token, a.dst_service, a.dst_link, a.dst_token}),
              std::vector<int32_t>({0, -1, -1, 0, -1, -1}));
    EXPECT_EQ(stopperSource.attribute, 0u);

    // Once the engine's message is done, the network's are refused again.
    log = captureLog([&] { EXPECT_EQ(fromNetwork(shuttingDown()), -1); });
    EXPECT_EQ(stopperCalls, 1);

    message.length = 0;
    log = captureLog([&] { EXPECT_EQ(translateCoreDataGeneralServiceData(&service, 0, &message), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

} // namespace
