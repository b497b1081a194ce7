// Two client applications over real loopback sockets and the real cross
// bar: they subscribe to events with the subscribe-events command, which
// runs through the agent's generic wrapper; events raised through the
// center's receive function reach exactly the subscribers their keys name;
// a start for no patient is answered, refused and do-nothing commands and
// a client's own application event get no reply; a departed client's
// subscriptions go when its decline is processed; and a decline waits for
// a distribution that is sending to the agent.
#include "CaptureLog.h"
#include "CoreServiceTestSupport.h"
#include "HeldDistribution.h"
#include "PatientManagerDouble.h"
#include "VESOCSAppProtoAction.h"

#include <memory>

namespace {

using namespace coreservicetest;

constexpr int kPatient = 0x10003;

// A request as a client library sends it: builder in mode 0, header to
// network order, in a data frame of mode 0.
template <typename Build>
Bytes requestFrame(Build build)
{
    char buffer[512];
    int mode = 0;
    int size = (int)sizeof(buffer);
    EXPECT_GT(build(&mode, buffer, &size), 0);
    EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, buffer, size, 0), 0);
    return clientFrame(DATAXBAR_FRAME_DATA, 0, Bytes(buffer, buffer + size));
}

Bytes startFrame(int32_t patient)
{
    const app_proto_cmd_arg arg = {patient, nullptr, 0};
    return requestFrame([&](int* m, char* b, int* s) { return m_g_start_patient(nullptr, m, &arg, b, s); });
}

Bytes subscribeFrame(int32_t kind)
{
    const app_subscribe_evts_arg arg = {kind, 0x7FFFFFFF, 0, 0};
    return requestFrame([&](int* m, char* b, int* s) { return m_g_subscribe_events(nullptr, m, &arg, b, s); });
}

int16_t commandOf(const Frame& f)
{
    return f.payload.size() < 12 ? -1 : (int16_t)((f.payload[10] << 8) | f.payload[11]);
}

struct AppEventsLoopback : ::testing::Test {
    CoreServiceNode cs;
    PatientManagerDouble manager;
    veso_cs_evt_center* center = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
        cs.init(true, true);
        manager.installIn(&cs.core);
        ASSERT_EQ(addCoreServiceEventDistributionCenter(&cs.core, nullptr), 0);
        center = getCoreServiceEventDistributionCenter(&cs.core);
        ASSERT_EQ(addCSEvtCenterPatient(center, kPatient), 0);
        // A second event protocol whose all-of-protocol entry nobody joins.
        ASSERT_EQ(addCSEvtCenterEventResource(center, 4, 3, nullptr), 0);
        cs_evt_sub_idinfo simulators;
        setCSAllProtocolEventSubscriptionIDInfo(&simulators, 4, 3);
        ASSERT_EQ(addCSEvtCenterEventSubscription(center, &simulators), 0);
    }
    void TearDown() override { cs.finish(); }

    bool negotiate(const Client& c)
    {
        c.request();
        Frame confirm = c.nextSkippingAlive();
        return confirm.type == DATAXBAR_FRAME_FLOW_CONTROL && confirm.word(0) == DATAXBAR_FC_CONFIRM;
    }
    size_t subscribers(const cs_evt_sub_idinfo& key)
    {
        std::vector<interservice_msgaddr> listed;
        return copyCSEvtCenterSubscribers(center, &key, &listed) == 0 ? listed.size() : 0;
    }
    // An event as the directory's chain actions raise it: header in host
    // order, payload in mode 0.
    int raise(int32_t patient, uint8_t protocol = 1)
    {
        char buffer[64];
        int32_t word = patient;
        protoFourBytesHostToNetwork(&word, 0);
        std::memcpy(buffer, &word, 4);
        int size = (int)sizeof(buffer);
        EXPECT_GT(addProtocolHeaderOf(protocol, 3, 0x112, buffer, 4, &size), 0);
        proto_msg_txrxarg message{};
        message.buffer = buffer;
        message.length = size;
        message.address = {-1, -1, -1, -1, -1, -1};
        cs_target_idinfo target = {{patient, 0x7FFFFFFF, 0x7FFFFFFF}};
        return center->receive(center, nullptr, &target, &message);
    }
    // The protocol bytes of the events a client got until none came within
    // the time; alive messages skipped.
    std::vector<int> eventsOf(const Client& c, double seconds)
    {
        std::vector<int> protocols;
        for (;;) {
            Frame f = c.nextSkippingAlive(seconds);
            if (f.type != DATAXBAR_FRAME_DATA)
                return protocols;
            EXPECT_EQ(commandOf(f), 0x112);
            protocols.push_back(f.payload.empty() ? -1 : (uint8_t)f.payload[0]);
        }
    }
};

TEST_F(AppEventsLoopback, SubscribersGetTheEventsTheirKeysName)
{
    Client all(cs.clientPort);
    ASSERT_TRUE(negotiate(all));
    auto patients = std::make_unique<Client>(cs.clientPort);
    ASSERT_TRUE(negotiate(*patients));
    all.write(subscribeFrame(0));
    patients->write(subscribeFrame(1));
    cs_evt_sub_idinfo patientEvents;
    setCSAllProtocolEventSubscriptionIDInfo(&patientEvents, 1, 3);
    ASSERT_TRUE(waitUntil([&] {
        return subscribers(csevtdist_allevt_idinfo) == 1 && subscribers(patientEvents) == 1;
    }));

    // The patient's event: all events, then all patient events; its own
    // entry has nobody.
    EXPECT_EQ(raise(kPatient), 0);
    // An event of the other protocol: all events only.
    EXPECT_EQ(raise(0x7FFFFFFF, 4), 0);
    EXPECT_EQ(eventsOf(all, 1.0), (std::vector<int>{1, 4}));
    EXPECT_EQ(eventsOf(*patients, 0.5), (std::vector<int>{1}));

    // The departed client's subscriptions go with its processed decline.
    CapturedLog log = captureLog([&] {
        patients->removal();
        patients.reset();
        EXPECT_TRUE(waitUntil([&] {
            lockVESOMutex(&cs.directory()->declines.mutex);
            const int n = cs.directory()->declines.queue.getSize(&cs.directory()->declines.queue);
            unlockVESOMutex(&cs.directory()->declines.mutex);
            return n == 1;
        }, 10.0));
        EXPECT_EQ(subscribers(patientEvents), 1u);
        processCDGSXBarDeclineServiceRequest(cs.directory());
    });
    EXPECT_EQ(subscribers(patientEvents), 0u);
    EXPECT_EQ(subscribers(csevtdist_allevt_idinfo), 1u);
    EXPECT_EQ(raise(kPatient), 0);
    EXPECT_EQ(eventsOf(all, 0.5), (std::vector<int>{1}));
}

TEST_F(AppEventsLoopback, OnlyCommandsWithAReplyAreAnswered)
{
    Client client(cs.clientPort);
    ASSERT_TRUE(negotiate(client));
    Frame reply;
    CapturedLog log = captureLog([&] {
        const app_pause_pat_arg badPause = {kPatient, 2};
        client.write(requestFrame([&](int* m, char* b, int* s) { return m_g_pause_patient(nullptr, m, &badPause, b, s); }));
        // A do-nothing default: a reply that a client has no business sending.
        const app_load_pat_detail detail = {1, 0, nullptr};
        const app_proto_cmd_arg loaded = {kPatient, &detail, 0};
        client.write(
            requestFrame([&](int* m, char* b, int* s) { return m_g_load_patient_reply(nullptr, m, &loaded, b, s); }));
        // The client's own application event: dropped without a log engine.
        client.write(requestFrame([&](int*, char* b, int* s) {
            char payload[4] = {};
            std::memcpy(b, payload, 4);
            return addAppProtocolHeader(VESO_APP_SUBPROTOCOL_EVENT, 0x112, b, 4, s);
        }));
        client.write(startFrame(0x7FFFFFFF));

        // Messages of one flow are handled in order: the first reply is start's.
        reply = client.nextSkippingAlive();
    });
    EXPECT_EQ(countOf(log.out, "Core Service acts on pause_patient"), 1u);
    ASSERT_EQ(reply.type, DATAXBAR_FRAME_DATA);
    ASSERT_EQ(reply.payload.size(), 20u);
    ASSERT_EQ(headerToHostProtocolAgent(nullptr, (char*)reply.payload.data(), 20, 2), 0);
    int16_t command;
    std::memcpy(&command, reply.payload.data() + 10, 2);
    EXPECT_EQ(command, 0x103);
    int32_t words[2];
    std::memcpy(words, reply.payload.data() + 12, 8);
    protoFourBytesNetworkToHost(&words[0], 2);
    protoFourBytesNetworkToHost(&words[1], 2);
    EXPECT_EQ(words[0], 0x7FFFFFFF);
    EXPECT_EQ(words[1], 0);
    EXPECT_TRUE(manager.trail().empty());
    EXPECT_EQ(client.nextSkippingAlive(0.3).type, 0xFFu);
}

// A distribution holds the agent it sends to: the decline that takes the
// agent out of service meanwhile waits before it stops and destroys it,
// and a distribution after the decline finds no agent.
TEST_F(AppEventsLoopback, ADeclineWaitsForADistributionThatIsSendingToTheAgent)
{
    Client client(cs.clientPort);
    ASSERT_TRUE(negotiate(client));
    veso_csappservice_agt* agent = cs.agent(0);
    ASSERT_NE(agent, nullptr);
    agent->send = helddistribution::heldSend<veso_csservice_agt>;
    helddistribution::expectDeclineWaitsForDistribution(
        &cs.core, makeVESOServiceHandle(CS_APP_SERVICE_ID, 0),
        [&] { EXPECT_EQ(xbarDeclineCSAppService(cs.provider(), nullptr, 0, -1), 0); },
        [&] { return cs.agent(0) == nullptr; });
}

} // namespace
