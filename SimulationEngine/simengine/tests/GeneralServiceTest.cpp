// The general service on its own: the daemon records with their set-once
// rule, a start that serves neither the advertise nor the information-desk
// record, and the protocol-agent tree built on a given agent with the event
// set of each simulator type.
#include "CaptureLog.h"
#include "PhyTestSupport.h"
#include "VESOAppEventMessages.h"
#include "VESOApplicationProtocol.h"
#include "VESOInterServiceProtocol.h"
#include "VESOSimulationEngineGeneralService.h"
#include "VESOSimulationProtocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace phytest;

// Runs each test on its own freshly created and initialised service, reading the daemon array and
// the simulator type straight from the struct instead of through getters. The record tests pass
// addresses and ports to the two setters and compare whole records; the start test sets both
// records first, then starts the service. The tree test writes the simulator type into the
// service, builds a tree from it and looks up the action bound to single event commands.
struct GeneralService : ::testing::Test {
    veso_se_general_service* gs = nullptr;

    void SetUp() override
    {
        gs = createVESOSimulationEngineGeneralService(nullptr);
        ASSERT_NE(gs, nullptr);
        segs_initarg init{1 << 16, 0, nullptr, nullptr};
        ASSERT_EQ(initVESOSimulationEngineGeneralService(gs, &init), 0);
    }
    void TearDown() override
    {
        // The delete leaves the struct's own memory allocated, so the free has to follow it and
        // must not come first.
        EXPECT_EQ(deleteVESOSimulationEngineGeneralService(gs), 0);
        std::free(gs);
    }
    const segs_dm_service_path& record(int i) const { return gs->daemons[i]; }
};

// The one kind argument is checked against both kind and slot, since a record's slot number equals
// its kind. Non-fatal checks let one call report every field that differs.
void expectRecord(const segs_dm_service_path& r, int kind, const char* name, uint32_t address,
                  uint32_t secondAddress, uint32_t port)
{
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(r.slot, kind);
    EXPECT_STREQ(r.name, name);
    EXPECT_EQ(r.address, address);
    EXPECT_EQ(r.secondAddress, secondAddress);
    EXPECT_EQ(r.port, port);
}

TEST_F(GeneralService, AdvertiseAndInfoDeskRecordsAreSetOnceEach)
{
    // Kind 0 is a real kind (advertise), so an unset record is marked with -1 rather than 0.
    for (int i = 0; i < SEGS_DAEMON_RECORDS; i++)
        EXPECT_EQ(record(i).kind, -1);
    uint32_t group = 0xEF00007B, second = 0x7F000005, desk = 0;
    ASSERT_EQ(setSEGSAdvertiseDaemonService(gs, &group, 55590, &second), 0);
    ASSERT_EQ(setSEGSInfoDeskDaemonService(gs, &desk, 55570), 0);
    expectRecord(record(0), 0, "SEngine Advertise Daemon", group, second, 55590);
    expectRecord(record(1), 1, "SEngine InfoDesk Daemon", 0, 0, 55570); // all interfaces keep the port
    EXPECT_EQ(record(2).kind, -1);

    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // two closures would have different types and the braced list would not compile.
    for (auto again : {+[](veso_se_general_service* g) { return setSEGSAdvertiseDaemonService(g, nullptr, 1, nullptr); },
                       +[](veso_se_general_service* g) { return setSEGSInfoDeskDaemonService(g, nullptr, 1); }}) {
        int rc = 0;
        CapturedLog log = captureLog([&] { rc = again(gs); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    }
    // The refused calls passed port 1 and null addresses, so a partial overwrite would show up
    // here as a changed port or address.
    expectRecord(record(0), 0, "SEngine Advertise Daemon", group, second, 55590);
    expectRecord(record(1), 1, "SEngine InfoDesk Daemon", 0, 0, 55570);

    EXPECT_EQ(setSEGSAdvertiseDaemonService(nullptr, &group, 1, nullptr), -1);
    // The getter hands out a pointer into the service's own record, also for index 2, which is
    // still unset.
    for (int i = 0; i < SEGS_DAEMON_RECORDS; i++)
        EXPECT_EQ(getSEGSDaemonServicePath(gs, i), &gs->daemons[i].path);
    EXPECT_EQ(getSEGSDaemonServicePath(gs, 4), nullptr);
    EXPECT_EQ(getSEGSDaemonServicePath(gs, -1), nullptr);
}

TEST_F(GeneralService, AnAdvertiseRecordWithNoAddressKeepsNoPortOrSecondAddress)
{
    // Address 0 drops the port here, whereas the information-desk record keeps 55570 with the same
    // address.
    uint32_t none = 0, second = 0x7F000005;
    ASSERT_EQ(setSEGSAdvertiseDaemonService(gs, &none, 55590, &second), 0);
    expectRecord(record(0), 0, "SEngine Advertise Daemon", 0, 0, 0);
}

// Neither record opens a socket: their ports stay free while the service runs.
TEST_F(GeneralService, AStartServesNeitherTheAdvertiseNorTheInfoDeskRecord)
{
    uint32_t here = kLoopback;
    const uint16_t advPort = freePort(), deskPort = freePort();
    ASSERT_EQ(setSEGSAdvertiseDaemonService(gs, &here, advPort, &here), 0);
    ASSERT_EQ(setSEGSInfoDeskDaemonService(gs, &here, deskPort), 0);
    ASSERT_EQ(startVESOSimulationEngineGeneralService(gs, nullptr), 0);
    for (uint16_t port : {advPort, deskPort}) {
        // A plain datagram bind, without address reuse, fails if another datagram socket holds the
        // same address and port, so success shows the port is unused.
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(port);
        EXPECT_EQ(bind(fd, (sockaddr*)&a, sizeof(a)), 0) << port;
        close(fd);
    }
    EXPECT_EQ(stopVESOSimulationEngineGeneralService(gs), 0);
    EXPECT_EQ(gs->advThread, 0u);
}

// Walks root, application protocol, event sub-protocol and command row in turn. A missing level
// gives null, so the caller's comparison fails instead of the walk crashing.
veso_protocmd_action_fn eventAction(veso_protocol_agent* root, int16_t command)
{
    veso_protocol_agent* app = getProtocolAgentSubProtocol(root, VESO_APP_PROTOCOL_ID);
    veso_protocol_agent* events = app != nullptr ? getProtocolAgentSubProtocol(app, VESO_APP_SUBPROTOCOL_EVENT) : nullptr;
    veso_protocol_command* row = events != nullptr ? getProtocolAgentCommand(events, command) : nullptr;
    return row != nullptr ? row->overrideAction : nullptr;
}

TEST_F(GeneralService, TheTreeOnAGivenAgentCarriesTheSimulatorTypesEventSet)
{
    // The action expected wherever a type has no handler of its own: type 1 gets it for start and
    // stop, types 0 and 8 for attach, and all three for open.
    const veso_protocmd_action_fn ignored = actSEGSGetEventProtocolCommand;
    struct Case {
        int simulatorType;
        veso_protocmd_action_fn start, stop, attach;
    } cases[] = {
        {0, actSEGSStartPatient, actSEGSStopPatient, ignored},
        {8, actSEGSStartPatient, actSEGSStopPatient, ignored},
        {1, ignored, ignored, actSEGSAttachSimulatorToPatient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simulatorType);
        // Set before the build, because the tree's event set is chosen from the service's type at
        // that point.
        gs->simulatorType = c.simulatorType;
        veso_protocol_agent tree{};
        ASSERT_EQ(initSimulationEngineProtocolAgent(&tree, gs), 0);
        EXPECT_EQ(tree.id, VESO_XSERVICE_PROTOCOL_ID);
        EXPECT_EQ(tree.context, gs);
        ASSERT_NE(getProtocolAgentSubProtocol(&tree, VESO_SIM_PROTOCOL_ID), nullptr);
        EXPECT_EQ(eventAction(&tree, VESO_APP_EVT_START_PATIENT), c.start);
        EXPECT_EQ(eventAction(&tree, VESO_APP_EVT_STOP_PATIENT), c.stop);
        EXPECT_EQ(eventAction(&tree, VESO_APP_EVT_ATTACHDETACH_SIMULATOR), c.attach);
        EXPECT_EQ(eventAction(&tree, VESO_APP_EVT_OPEN_PATIENT), ignored);
        EXPECT_EQ(destroySimulationEngineProtocolAgent(&tree), 0);
        EXPECT_EQ(tree.translate, nullptr);
    }
    EXPECT_EQ(initSimulationEngineProtocolAgent(nullptr, gs), -1);
}

} // namespace
