// Engine registration and the engine gateway: refused registrations leave
// nothing behind, the look-ups over the gateway table, the gateway's own
// refusals, its tunnel ownership, and the routing of what an engine sends
// (to the directory, dropped, fanned out as an event) and of what is handed
// to an engine.
#include "PatientManagerDouble.h"
#include "TestEngine.h"
#include "VESOCSEngProtoAction.h"
#include "VESOCoreServiceApplication.h"
#include "VESOCoreServiceEngineEntries.h"
#include "VESOCoreServiceEventDistributionCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using namespace coreservicetest;

// Checks how engines join a core service and how their messages are routed, with test engines at
// the far end of the tunnels and a double that notes what reaches the patient manager. Some tests
// enter through registration, others drive a lone gateway or call the routing functions directly.
// What an engine sends is handled asynchronously, so a test waits for the last expected receiver
// before it reads the records. The count of event center calls is shared between tests and is
// cleared in SetUp.
constexpr const char* kWarning = "Invalid or null argument/variable";

// Atomic because the test polls it while the event is being routed on another thread.
std::atomic<int> centerCalls{0};
// Put in place of the event center's receive function: counts the calls and checks that the
// target's first id is 0x7FFFFFFF.
int countCenter(veso_cs_evt_center*, cs_action_src*, cs_target_idinfo* target, proto_msg_txrxarg*)
{
    EXPECT_EQ(target->ids[0], 0x7FFFFFFF);
    centerCalls++;
    return 0;
}

// A core service with two engines prepared but not registered, so each test decides which of them
// join and when.
struct GatewayTest : ::testing::Test {
    veso_core_service core{};
    PatientManagerDouble manager;
    TestEngine sim, log;
    // Both records hold the address of an engine's tunnel. They are declared after the engines and
    // so are destroyed before them.
    EngineRecord simRecord{0x10, 4, 3, &sim.tunnel, {1}, "Simulation Engine"};
    EngineRecord logRecord{0x12, 9, 0x7F, &log.tunnel, {1, 3, 4}, "Log Engine"};

    void SetUp() override
    {
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        manager.installIn(&core);
        centerCalls = 0;
    }
    void TearDown() override
    {
        // The results are not checked, since a test may have left either engine unregistered;
        // unregistering an unknown engine returns 0 and logs nothing. Both must be gone before the
        // core is destroyed.
        engineUnRegisterWithCoreService(&core, &simRecord.arg);
        engineUnRegisterWithCoreService(&core, &logRecord.arg);
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
    }
    // Tries both engines even if the first fails, and gives -1 if either was refused.
    int registerBoth()
    {
        const int s = engineRegisterWithCoreService(&core, &simRecord.arg);
        const int l = engineRegisterWithCoreService(&core, &logRecord.arg);
        return s == -1 || l == -1 ? -1 : 0;
    }
};

TEST_F(GatewayTest, EnginesRegisterWithinTheirIdRangeOnceEachAndAreFoundByHandleAndProtocol)
{
    // The two ids just outside the range: 0x10 is the lowest accepted and 0x3E the highest, and
    // both of those are registered below.
    for (int id : {0x0F, 0x3F}) {
        EngineRecord bad(id, 5, 0x7F, &sim.tunnel, {}, "Bad");
        CapturedLog out = captureLog([&] { EXPECT_EQ(engineRegisterWithCoreService(&core, &bad.arg), -1); });
        EXPECT_EQ(countOf(out.err, kWarning), 1u) << id;
    }
    EngineRecord top(0x3E, 6, 0x7F, &sim.tunnel, {}, "Top");
    EXPECT_EQ(engineRegisterWithCoreService(&core, &top.arg), 0x3E000000);
    EXPECT_EQ(engineUnRegisterWithCoreService(&core, &top.arg), 0);

    const int simHandle = engineRegisterWithCoreService(&core, &simRecord.arg);
    const int logHandle = engineRegisterWithCoreService(&core, &logRecord.arg);
    EXPECT_EQ(simHandle, 0x10000000);
    EXPECT_EQ(logHandle, 0x12000000);
    // The double notes a registration as the engine's id and a removal as its negative. The
    // refused 0x0F and 0x3F are missing, so the manager hears of an engine only once it is
    // accepted.
    EXPECT_EQ(manager.engines, (std::vector<int>{0x3E, -0x3E, 0x10, 0x12}));
    veso_eng_gateway* logGateway = getCoreServiceLogEngineGateway(&core);
    ASSERT_NE(logGateway, nullptr);
    EXPECT_STREQ(logGateway->info.name, "Log Engine");

    // Claims the id that the log engine already holds. The refusal must leave the first gateway as
    // it was, with its name and tunnel.
    EngineRecord again(0x12, 9, 0x7F, &log.tunnel, {}, "Again");
    CapturedLog out = captureLog([&] { EXPECT_EQ(engineRegisterWithCoreService(&core, &again.arg), -1); });
    EXPECT_EQ(countOf(out.err, kWarning), 1u);
    EXPECT_EQ(getCoreServiceLogEngineGateway(&core), logGateway);
    EXPECT_STREQ(logGateway->info.name, "Log Engine");
    EXPECT_EQ(logGateway->tunnel, &log.tunnel);

    // The look-up goes by the top byte alone: slot 3 does not have to exist for 0x12000003 to find
    // the log engine's gateway.
    EXPECT_EQ(getCoreServiceGateway(&core, 0x12000003), logGateway);
    EXPECT_EQ(getCoreServiceGateway(&core, 0x3F000000), nullptr);
    EXPECT_EQ(getCoreServiceGateway(&core, -1), nullptr);
    EXPECT_EQ(getCoreServiceGatewayByProtocol(&core, 4), getCoreServiceSimEngineGateway(&core));
    // This number finds no gateway even though logRecord was built with it as its third value.
    EXPECT_EQ(getCoreServiceGatewayByProtocol(&core, 0x7F), nullptr);
    varray protocols;
    // One byte for each element, so the entries are read back as uint8_t: 4 for the simulation
    // engine, then 9 for the log engine.
    ASSERT_EQ(initVESOArray(&protocols, 4, 4, 1), 0);
    EXPECT_EQ(getCoreServiceAllGatewayProtocols(&core, &protocols), 2);
    ASSERT_EQ(protocols.getSize(&protocols), 2);
    EXPECT_EQ(*(uint8_t*)protocols.get(&protocols, 0), 4);
    EXPECT_EQ(*(uint8_t*)protocols.get(&protocols, 1), 9);
    deleteVESOArray(&protocols);

    // Unregistering: the pointer goes, the slot is free for the engine again.
    EXPECT_EQ(engineUnRegisterWithCoreService(&core, &logRecord.arg), 0);
    EXPECT_EQ(getCoreServiceLogEngineGateway(&core), nullptr);
    EXPECT_EQ(getCoreServiceGateway(&core, 0x12000000), nullptr);
    EXPECT_EQ(engineRegisterWithCoreService(&core, &logRecord.arg), 0x12000000);

    EngineRecord never(0x20, 7, 0x7F, nullptr, {}, "Never");
    // Succeeds quietly for an engine that never registered; the fixture's TearDown relies on this.
    out = captureLog([&] { EXPECT_EQ(engineUnRegisterWithCoreService(&core, &never.arg), 0); });
    EXPECT_EQ(out.err, "");
}

TEST_F(GatewayTest, AFailedRegistrationLeavesNoGatewayAndNoEnginePointer)
{
    // A full service registry: the gateway's service cannot register.
    veso_service_provider other{};
    // A provider whose functions do nothing, used just to occupy places in the registry.
    other.require = other.decline = [](veso_service_provider*, veso_service_applicant*, void*) { return 0; };
    // Takes every service slot. Each registration returns the id it was given, from 40 upwards,
    // which shows that none was refused on the way.
    for (int id = 0; id < CDGS_SERVICE_SLOTS; id++)
        ASSERT_EQ(registerVESOApplicationService(&core, 40 + id, &other), 40 + id);
    captureLog([&] { EXPECT_EQ(engineRegisterWithCoreService(&core, &logRecord.arg), -1); });
    EXPECT_EQ(getCoreServiceLogEngineGateway(&core), nullptr);
    EXPECT_EQ(getCoreServiceGateway(&core, 0x12000000), nullptr);
    // The manager must not have been told of an engine whose registration did not complete.
    EXPECT_TRUE(manager.engines.empty());
    EXPECT_EQ(unregisterVESOApplicationService(&core, 40), 0);
    // One freed slot is enough for the same record to register, so the failed attempt did not keep
    // engine id 0x12 occupied.
    EXPECT_EQ(engineRegisterWithCoreService(&core, &logRecord.arg), 0x12000000);
}

TEST_F(GatewayTest, AGatewayRefusesBadInitBadSubProtocolsAndSendsBeforeItsServiceStarts)
{
    veso_eng_gateway gateway{};
    // A marker: if it still reads 77 after the refused type 4, the arguments were checked before
    // the gateway was written to.
    gateway.engineId = 77;
    veso_gateway_initarg arg{};
    arg.type = 4;
    EXPECT_EQ(initVESOCoreServiceGateway(&gateway, &arg), -1);
    EXPECT_EQ(gateway.engineId, 77); // untouched

    // Cleared first, so that the refused type does not carry over into the valid arguments.
    arg = {};
    arg.engineId = 0x20;
    arg.protocol = 5;
    arg.eventProtocol = 0x7F;
    arg.core = &core;
    arg.ownTunnel = 1;
    ASSERT_EQ(initVESOCoreServiceGateway(&gateway, &arg), 0);
    EXPECT_EQ(gateway.info.flags & CS_GATEWAY_OWNS_TUNNEL, CS_GATEWAY_OWNS_TUNNEL);
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    Message m = protocolMessage(5, 1, 2, Message(4, 0));
    std::memcpy(buffer, m.data(), m.size());
    // The gateway functions called directly here take a message whose header is already in host
    // order, so the conversion done on receipt is made by hand.
    headerToHostProtocolAgent(nullptr, buffer, (int)m.size(), 0);
    proto_msg_txrxarg message = {nullptr, buffer, (int32_t)m.size(), unsetAddress(), 0};
    CapturedLog out = captureLog([&] { EXPECT_EQ(sendToCoreServiceGateway(&gateway, 0, 0, &message), -1); });
    EXPECT_EQ(out.err, ""); // no service yet: refused without a warning

    out = captureLog([&] { EXPECT_EQ(addVESOCoreServiceGatewaySubProtocol(&gateway, 0x7F), -1); });
    EXPECT_EQ(countOf(out.err, kWarning), 1u);
    EXPECT_EQ(addVESOCoreServiceGatewaySubProtocol(&gateway, 1), 0);
    // Adding the same sub-protocol again succeeds but stores nothing: the size stays 2, with the
    // gateway's own protocol 5 as the other entry.
    EXPECT_EQ(addVESOCoreServiceGatewaySubProtocol(&gateway, 1), 0);
    EXPECT_EQ(gateway.root.subProtocols.array.getSize(&gateway.root.subProtocols.array), 2); // 5 and 1

    // Linking a foreign tunnel frees the own one; destroy leaves the foreign one.
    EXPECT_EQ(linkCoreServiceGatewayTerminal(&gateway, &sim.tunnel), 0);
    // The flag has to go with the gateway's own tunnel; if it stayed set, destroying the gateway
    // would free the tunnel that belongs to sim.
    EXPECT_EQ(gateway.info.flags & CS_GATEWAY_OWNS_TUNNEL, 0);
    EXPECT_EQ(stopVESOCoreServiceGateway(&gateway, nullptr), 0); // running, no thread
    EXPECT_EQ(stopVESOCoreServiceGateway(&gateway, nullptr), 0); // the second does nothing
    EXPECT_EQ(destroyVESOCoreServiceGateway(&gateway), 0);
    EXPECT_EQ(gateway.type, CS_GATEWAY_TYPE_DESTROYED);
    // Linking stays harmless after the destroy: with a null tunnel it returns 0.
    EXPECT_EQ(linkCoreServiceGatewayTerminal(&gateway, nullptr), 0);
    rearmCommunicationDataTunnel(&sim.tunnel);
    sim.send(Message(40, 1)); // the tunnel still works
    char back[64];
    vesocompathtxrxarg taken = {nullptr, back, (int32_t)sizeof(back)};
    // Takes at the core's end what sim has just sent: the 40 bytes come back as the length, so
    // neither the stop nor the destroy has ruined the tunnel.
    EXPECT_EQ(sim.tunnel.send(&sim.tunnel, 1, &taken), 40);
}

TEST_F(GatewayTest, EngineMessagesGoToTheDirectoryAreDroppedWhenMalformedAndEventsAreFannedOutOnce)
{
    ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, nullptr), 0);
    // Replaced after the center has been added, as there is no center to alter before that, and
    // before any engine can send.
    getCoreServiceEventDistributionCenter(&core)->receive = countCenter;
    ASSERT_EQ(registerBoth(), 0);
    log.start();
    manager.directoryResult = 7;

    // To the directory: destination {0, -1}.
    interservice_msgaddr toDirectory = unsetAddress();
    toDirectory.dst_service = 0;
    sim.send(engineMessage(4, 1, 0x21, Message(8, 2), toDirectory));
    // A wrong total inside the wrapped message: dropped.
    interservice_msgaddr toSelf = unsetAddress();
    toSelf.dst_service = 0x10000000;
    Message bad = engineMessage(4, 1, 0x22, Message(8, 2), toSelf);
    // Bytes 4 to 7 hold the total in network order, here four more than there are. The drop shows
    // in the counts below: three messages are sent, but the directory gets two and the log engine
    // one.
    putBig32(bad, 4, (int32_t)bad.size() + 4);
    sim.send(bad);
    // An event to the engine's own handle: log engine, directory, center.
    sim.send(engineMessage(4, 3, 0x23, Message(16, 3), toSelf));

    ASSERT_TRUE(log.waitFor(1));
    // The event's copy to the center is its last consumer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Gives the center up to five seconds. Once its call is counted the event's other copies have
    // been handed on, so the records can be compared without a further wait.
    while (centerCalls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The double's records are filled while messages are routed, so they are read under its mutex.
    std::lock_guard<std::mutex> lock(manager.mutex);
    ASSERT_EQ(manager.directoryMessages.size(), 2u);
    const auto& first = manager.directoryMessages[0];
    EXPECT_EQ(first.bytes[0], 4);
    // A 12-byte header and the 8 bytes of payload.
    EXPECT_EQ(first.bytes.size(), 20u);
    const auto& event = manager.directoryMessages[1];
    EXPECT_EQ(event.bytes[1], 3);
    // The event names the engine itself as its destination, yet the directory gets a copy with
    // that address unchanged.
    EXPECT_EQ(event.address.dst_service, 0x10000000);
    EXPECT_EQ(centerCalls, 1);
    Message copied = log.at(0);
    EXPECT_EQ(copied[0], 8);
    EXPECT_EQ(copied[1], 4);
    // The copy is wrapped: 28 bytes stand ahead of the message, whose command is at its byte 10,
    // so it is found at 28 + 10 = 38.
    EXPECT_EQ(big16(copied, 38), 0x23);
    // One message in all: neither the one for the directory nor the malformed one reached the log
    // engine.
    EXPECT_EQ(log.count(), 1u);
}

TEST_F(GatewayTest, RoutingRefusesWhatItCannotAddressAndHandsClientMessagesToTheEngine)
{
    ASSERT_EQ(registerBoth(), 0);
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    // Builds a message of 12 + 4 = 16 bytes with its header in host order. The calls share one
    // buffer, so a message must be finished with before the next is built.
    auto hostMessage = [&](uint8_t protocol, uint8_t sub, const interservice_msgaddr& a) {
        Message m = protocolMessage(protocol, sub, 5, Message(4, 9));
        std::memcpy(buffer, m.data(), m.size());
        headerToHostProtocolAgent(nullptr, buffer, (int)m.size(), 0);
        return proto_msg_txrxarg{nullptr, buffer, (int32_t)m.size(), a, 0};
    };
    interservice_msgaddr linkOnly = unsetAddress();
    // A link without a destination service is not enough to route by.
    linkOnly.dst_link = 3;
    proto_msg_txrxarg m = hostMessage(4, 1, linkOnly);
    EXPECT_EQ(coreactEngineCommandFromGateway(&core, &m, 0), -1);
    EXPECT_EQ(m.length, 16); // a refusal leaves the length
    interservice_msgaddr self = unsetAddress();
    self.dst_service = 0x10000000;
    m = hostMessage(4, 1, self);
    // Refused for its last argument alone: the same message is accepted by the next call with 0,
    // so the refusal has not altered it.
    EXPECT_EQ(coreactEngineCommandFromGateway(&core, &m, 2), -1);
    EXPECT_EQ(coreactEngineCommandFromGateway(&core, &m, 0), 0);
    // Zero marks the message as consumed, in contrast to the refusal above, which leaves 16.
    EXPECT_EQ(m.length, 0);

    log.start();
    interservice_msgaddr client = unsetAddress();
    client.src_service = client.dst_service = 0x03000004;
    // The gateway is chosen by the message's protocol, here the log engine's 9, while the address
    // names a client.
    m = hostMessage(9, 0x60, client);
    EXPECT_EQ(coreactEngineCommandToGateway(&core, &m, 0), 16 + 28); // the wrapped length
    EXPECT_EQ(m.length, 0);
    ASSERT_TRUE(log.waitFor(1));
    Message queued = log.at(0);
    // The client's address travels in the wrapping in network order, so the engine can tell whom
    // the message concerns.
    EXPECT_EQ(big32(queued, 8), 0x03000004);
    // No registered engine has protocol 6, so there is no gateway to hand this to.
    m = hostMessage(6, 1, client);
    CapturedLog out = captureLog([&] { EXPECT_EQ(coreactEngineCommandToGateway(&core, &m, 0), -1); });
    EXPECT_EQ(countOf(out.err, kWarning), 1u);
}

TEST_F(GatewayTest, EntriesServeOnlyLiveHandlesAndCheckTheirOwnArguments)
{
    const int handle = engineRegisterWithCoreService(&core, &simRecord.arg);
    ASSERT_EQ(handle, 0x10000000);
    manager.patients.insert(0x10005);
    // An attribute that must reach the manager unchanged; it is looked for in the recorded call at
    // the end.
    cs_action_src_attr quiet = 0x2;
    EXPECT_EQ(engStartPatient(&core, handle, &quiet, 0x10005), 0);
    EXPECT_EQ(simUpdatePatient(&core, handle, nullptr, 0x7FFFFFFF, nullptr), -1);
    // Three bad arguments under a live handle: the id 0x7FFFFFFF, a negative rewind value and a
    // negative speed. They must log three warnings in total.
    CapturedLog out = captureLog([&] {
        EXPECT_EQ(appStartPatient(&core, handle, nullptr, 0x7FFFFFFF), -1);
        EXPECT_EQ(appRewindPatient(&core, handle, nullptr, 0x10005, -1), -1);
        EXPECT_EQ(appSpeedPatient(&core, handle, nullptr, 0x10005, -0.5f), -1);
    });
    EXPECT_EQ(countOf(out.err, kWarning), 3u);
    out = captureLog([&] { EXPECT_EQ(appStartPatient(&core, 0x10000009, nullptr, 0x10005), -1); });
    EXPECT_EQ(out.err, ""); // no agent in that slot: silent
    // Returns 0 even with a null core and an impossible handle, so unlike the entries above it
    // does not depend on either.
    EXPECT_EQ(appImportPatient(nullptr, -5, nullptr, nullptr), 0);
    EXPECT_EQ(engUnsubscribePatient(&core, handle, nullptr, 0x10005, nullptr), 0);
    std::vector<std::string> trail = manager.trail();
    ASSERT_FALSE(trail.empty());
    // One start reached the manager, the valid one; the two refused calls of appStartPatient ended
    // before it.
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "x_startPatient"), 1);
    for (const auto& c : manager.calls) {
        if (c.what == "x_startPatient") {
            EXPECT_EQ(c.attribute, 0x2u);
        }
    }
}

} // namespace
