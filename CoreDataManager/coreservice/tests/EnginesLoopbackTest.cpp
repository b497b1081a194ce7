// Two engines, each with its tunnel and thread, registered as the
// simulation and the log engine, and a client on a real loopback socket:
// the client's log-protocol message reaches the log engine wrapped with the
// client's address and the engine's answer comes back to that client; a
// simulation event addressed to the engine's own handle is fanned out once
// to the log engine, the directory and the event center and reaches no
// client; a client's application event and a log subscription reach the
// log engine. A registered component's protocol reaches the component's
// handler, whose answer goes back to the client.
#include "CoreServiceTestSupport.h"
#include "PatientManagerDouble.h"
#include "TestEngine.h"
#include "VESOCSAppProtoAction.h"
#include "VESOCoreServiceEventDistributionCenter.h"

#include <atomic>
#include <cstring>

namespace {

using namespace coreservicetest;

constexpr int kPatient = 0x10003;

std::atomic<int> centerEvents{0};
int countEvent(veso_cs_evt_center*, cs_action_src*, cs_target_idinfo*, proto_msg_txrxarg* m)
{
    EXPECT_EQ(m->buffer[1], 3);
    centerEvents++;
    return 0;
}

Bytes bytesOf(const Message& m)
{
    return Bytes(m.begin(), m.end());
}

Message payloadOf(const Frame& f)
{
    return Message(f.payload.begin(), f.payload.end());
}

struct EnginesLoopback : ::testing::Test {
    TestEngine sim, log;
    EngineRecord simRecord{0x10, 4, 3, &sim.tunnel, {1}, "Simulation Engine"};
    EngineRecord logRecord{0x12, 9, 0x7F, &log.tunnel, {1, 3, 4}, "Log Engine"};
    CoreServiceNode cs;
    PatientManagerDouble manager;

    void SetUp() override
    {
        centerEvents = 0;
        ASSERT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
        cs.init(true, true);
        manager.installIn(&cs.core);
        ASSERT_EQ(addCoreServiceEventDistributionCenter(&cs.core, nullptr), 0);
        getCoreServiceEventDistributionCenter(&cs.core)->receive = countEvent;
        ASSERT_EQ(engineRegisterWithCoreService(&cs.core, &simRecord.arg), 0x10000000);
        ASSERT_EQ(engineRegisterWithCoreService(&cs.core, &logRecord.arg), 0x12000000);
        // The log engine answers each of its own protocol's messages to the
        // client that sent it, named in source b.
        log.answer = [](TestEngine& engine, const Message& m) {
            if (m[1] != 9)
                return;
            interservice_msgaddr to = unsetAddress();
            to.src_service = 0x12000000;
            to.src_link = big32(m, 8);
            engine.send(engineMessage(9, (uint8_t)m[33], (int16_t)(big16(m, 38) + 0x100), Message{1, 2, 3, 4}, to));
        };
        sim.start();
        log.start();
    }
    void TearDown() override
    {
        EXPECT_EQ(engineUnRegisterWithCoreService(&cs.core, &simRecord.arg), 0);
        EXPECT_EQ(engineUnRegisterWithCoreService(&cs.core, &logRecord.arg), 0);
        cs.finish();
    }
    // The client's flow, and what the making of its agent logged.
    CapturedLog connect(const Client& c)
    {
        return captureLog([&] {
            c.request();
            Frame confirm = c.nextSkippingAlive();
            EXPECT_EQ(confirm.word(0), DATAXBAR_FC_CONFIRM);
        });
    }
};

TEST_F(EnginesLoopback, EngineMessagesEventsAndLogRequestsTravelBetweenEnginesAndAClient)
{
    Client c(cs.clientPort);
    CapturedLog info = connect(c);
    EXPECT_EQ(countOf(info.out, "CSAppServiceAgent add sub-protocol 4"), 1u);
    EXPECT_EQ(countOf(info.out, "CSAppServiceAgent add sub-protocol 9"), 1u);
    const int client = 0x03000000;

    // The simulation engine's event to its own handle.
    interservice_msgaddr self = unsetAddress();
    self.dst_service = 0x10000000;
    sim.send(engineMessage(4, 3, 0x31, Message(8, 5), self));
    ASSERT_TRUE(log.waitFor(1));
    Message copied = log.at(0);
    EXPECT_EQ(copied[1], 4);
    EXPECT_EQ(big16(copied, 38), 0x31);
    EXPECT_EQ(big32(copied, 8 + 12), 0x10000000); // the engine's address kept

    // The client's log-protocol message and the engine's answer: the first
    // thing the client receives, so the event reached no client.
    c.write(clientFrame(DATAXBAR_FRAME_DATA, 0, bytesOf(protocolMessage(9, 0x60, 3, Message(12, 0)))));
    ASSERT_TRUE(log.waitFor(2));
    Message request = log.at(1);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 9);
    EXPECT_EQ(big32(request, 8), client);  // source a
    EXPECT_EQ(big32(request, 20), client); // destination a
    EXPECT_EQ(request[33], 0x60);
    EXPECT_EQ(big16(request, 38), 3);
    Frame answer = c.nextSkippingAlive();
    ASSERT_EQ(answer.type, DATAXBAR_FRAME_DATA);
    Message reply = payloadOf(answer);
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(reply[0], 9);
    EXPECT_EQ(reply[1], 0x60);
    EXPECT_EQ(big32(reply, 4), 16); // network byte order
    EXPECT_EQ(big16(reply, 10), 0x103);
    EXPECT_EQ(reply[12], 1);
    {
        std::lock_guard<std::mutex> lock(manager.mutex);
        EXPECT_EQ(manager.directoryMessages.size(), 1u);
    }
    EXPECT_EQ(centerEvents.load(), 1);

    // A client's application event, then a log subscription in its name.
    c.write(clientFrame(DATAXBAR_FRAME_DATA, 0, bytesOf(protocolMessage(1, 3, 0x205, Message(4, 7)))));
    ASSERT_TRUE(log.waitFor(3));
    Message event = log.at(2);
    EXPECT_EQ(event[1], 1);
    EXPECT_EQ(event[33], 3);
    EXPECT_EQ(big16(event, 38), 0x205);
    EXPECT_EQ(big32(event, 8), client);
    cs_action_src source;
    setAppActionSource(&source, client, nullptr);
    EXPECT_EQ(csSubscribePatientLogs(&cs.core, &source, kPatient, nullptr), 0);
    ASSERT_TRUE(log.waitFor(4));
    Message subscription = log.at(3);
    EXPECT_EQ(subscription[1], 9);
    EXPECT_EQ(subscription[33], 0x60);
    EXPECT_EQ(big16(subscription, 38), 3);
    int32_t patientWord;
    std::memcpy(&patientWord, subscription.data() + 44, 4);
    EXPECT_TRUE(patientWord == kPatient || big32(subscription, 44) == kPatient);
    EXPECT_EQ(csUnsubscribePatientLogs(&cs.core, &source, kPatient, nullptr), 0);
    ASSERT_TRUE(log.waitFor(5));
    Message withdrawal = log.at(4);
    EXPECT_EQ(withdrawal[33], 0x60);
    EXPECT_EQ(big16(withdrawal, 38), 4);
    EXPECT_EQ(log.count(), 5u);
}

std::atomic<int> handled{0};
int componentHandler(veso_cs_comp*, void* message)
{
    auto* m = (proto_msg_txrxarg*)message;
    EXPECT_EQ(m->address.src_service, 0x03000000);
    handled++;
    return 0; // answer with the message itself
}

TEST_F(EnginesLoopback, AComponentProtocolReachesItsHandlerAndItsAnswerTheClient)
{
    veso_cs_comp monitor{};
    std::strcpy(monitor.name, "monitor");
    monitor.protocol = 11;
    monitor.handleOf = [](veso_cs_comp*) { return (22 << 24) | 1; };
    monitor.handler = componentHandler;
    ASSERT_EQ(addCoreServiceComponent(&cs.core, &monitor, nullptr), 0);
    Client c(cs.clientPort);
    CapturedLog info = connect(c);
    EXPECT_EQ(countOf(info.out, "App Service Component Protocol [\x0b]  Agent initialized"), 1u);
    EXPECT_EQ(countOf(info.out, "CSAppServiceAgent add sub-protocol 11"), 1u);

    c.write(clientFrame(DATAXBAR_FRAME_DATA, 0, bytesOf(protocolMessage(11, 1, 7, Message(4, 3)))));
    Frame answer = c.nextSkippingAlive();
    ASSERT_EQ(answer.type, DATAXBAR_FRAME_DATA);
    Message reply = payloadOf(answer);
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(reply[0], 11);
    EXPECT_EQ(handled.load(), 1);
}

} // namespace
