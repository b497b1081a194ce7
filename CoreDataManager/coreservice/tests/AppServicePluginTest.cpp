// Client applications through the application-service plug-in over real
// loopback sockets: each client's flow for service 3 gets its own agent and
// handle, a request runs on that agent's incoming thread stamped with its
// handle and the reply goes back to that client alone; a disconnect only
// queues the decline, and draining the queue as the directory's time
// thread does ends the agent, also one that comes while the agent comes
// up. Also the provider's bound of 128 agents and the checks of the
// provider callbacks.
#include "CaptureLog.h"
#include "CoreServiceTestSupport.h"
#include "VESOApplicationProtocol.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace coreservicetest;

constexpr int16_t kStartPatient = 0x03;
constexpr int16_t kStartPatientReply = 0x103;

// What the test action saw of the last request.
struct Seen {
    std::mutex mutex;
    int calls = 0;
    bool onIncomingThread = false;
    pid_t thread = 0;
    interservice_msgaddr address{};
    int32_t patient = 0;
};
Seen seen;

// Stands for an application command's default action, run by the agent's
// generic wrapper with the core service as context after the wrapper
// stamped the request: answers {patient, handle} in the request's buffer
// and leaves the wrapper to send it.
int testAction(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    auto* core = (veso_core_service*)context;
    auto* agent = (veso_csappservice_agt*)getCoreServiceServiceAgent(core, message->address.src_service);
    if (agent == nullptr)
        return -1;
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.calls++;
    seen.onIncomingThread = pthread_equal(pthread_self(), agent->base.incomingThread) != 0;
    seen.thread = (pid_t)syscall(SYS_gettid);
    seen.address = message->address;
    std::memcpy(&seen.patient, message->buffer, sizeof(seen.patient));
    int32_t words[2] = {seen.patient, getCSServiceAgentServiceHandle(&agent->base)};
    for (int32_t& w : words)
        protoFourBytesHostToNetwork(&w, 0);
    std::memcpy(message->buffer, words, sizeof(words));
    int size = VESO_PROTOCOL_MESSAGE_BUFFER - 64;
    if (addAppProtocolHeader(VESO_APP_SUBPROTOCOL_DATA, kStartPatientReply, message->buffer, 8, &size) < 0 ||
        headerToNetworkProtocolAgent(nullptr, message->buffer, size, 0) != 0)
        return -1;
    message->length = size;
    return 0;
}

// A start-patient request as a client library sends it, in mode 0.
Bytes startPatientRequest(int32_t patient)
{
    char buffer[64];
    protoFourBytesHostToNetwork(&patient, 0);
    std::memcpy(buffer, &patient, sizeof(patient));
    int size = (int)sizeof(buffer);
    EXPECT_GT(addAppProtocolHeader(VESO_APP_SUBPROTOCOL_DATA, kStartPatient, buffer, 4, &size), 0);
    EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, buffer, size, 0), 0);
    return clientFrame(DATAXBAR_FRAME_DATA, 0, Bytes(buffer, buffer + size));
}

struct AppServicePluginTest : ::testing::Test {
    CoreServiceNode cs;

    void SetUp() override
    {
        const veso_protocmd_action action = {kStartPatient, testAction};
        ASSERT_EQ(setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, 1, &action), 0);
        seen.calls = 0;
    }
    void TearDown() override
    {
        cs.finish();
        const veso_protocmd_action none = {kStartPatient, nullptr};
        setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, 1, &none);
    }

    // The flow-control confirm; false when none came.
    bool negotiate(const Client& c)
    {
        c.request();
        Frame confirm = c.nextSkippingAlive();
        return confirm.type == DATAXBAR_FRAME_FLOW_CONTROL && confirm.payload.size() == DATAXBAR_FC_CONFIRM_SIZE &&
               confirm.word(0) == DATAXBAR_FC_CONFIRM;
    }

    int queuedDeclines()
    {
        veso_core_general_service* d = cs.directory();
        lockVESOMutex(&d->declines.mutex);
        const int n = d->declines.queue.getSize(&d->declines.queue);
        unlockVESOMutex(&d->declines.mutex);
        return n;
    }

    // The reply a client got: {patient, handle}, or {0, 0} when none came.
    std::pair<int32_t, int32_t> replyTo(const Client& c, double seconds = 5.0)
    {
        Frame f = c.nextSkippingAlive(seconds);
        if (f.type != DATAXBAR_FRAME_DATA || f.payload.size() != 20)
            return {0, 0};
        EXPECT_EQ(f.payload[0], VESO_APP_PROTOCOL_ID);
        EXPECT_EQ(f.payload[1], VESO_APP_SUBPROTOCOL_DATA);
        EXPECT_EQ((f.payload[10] << 8) | f.payload[11], kStartPatientReply);
        return {(int32_t)bigEndianWord(f.payload, 12), (int32_t)bigEndianWord(f.payload, 16)};
    }
};

TEST_F(AppServicePluginTest, EachClientGetsItsOwnAgentAndOnlyItsOwnReplies)
{
    cs.init(true, true);
    Client first(cs.clientPort);
    ASSERT_TRUE(negotiate(first));
    Client second(cs.clientPort);
    ASSERT_TRUE(negotiate(second));
    ASSERT_NE(cs.agent(0), nullptr);
    ASSERT_NE(cs.agent(1), nullptr);
    EXPECT_EQ(getCSServiceAgentServiceHandle(&cs.agent(0)->base), 0x03000000);
    EXPECT_EQ(getCSServiceAgentServiceHandle(&cs.agent(1)->base), 0x03000001);
    EXPECT_EQ(getCoreServiceServiceAgent(&cs.core, 0x03000001), cs.agent(1));
    EXPECT_EQ(getCSAppServiceAgent(cs.directory(), 0, 0x03000000), cs.agent(0));

    first.write(startPatientRequest(0x10001));
    EXPECT_EQ(replyTo(first), std::make_pair(0x10001, 0x03000000));
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_TRUE(seen.onIncomingThread);
        EXPECT_EQ(seen.patient, 0x10001);
        EXPECT_EQ(seen.address.src_service, 0x03000000);
        EXPECT_EQ(seen.address.dst_service, 0x03000000);
        EXPECT_EQ(seen.address.src_link, -1);
        EXPECT_EQ(seen.address.dst_token, -1);
    }
    // A message of length 0 sends nothing.
    char none[16] = {};
    proto_msg_txrxarg empty = {nullptr, none, 0, {}, 0};
    EXPECT_EQ(sendCSAppServiceAgentData(cs.agent(1), 0, &empty), 0);
    EXPECT_EQ(replyTo(second, 0.5), std::make_pair(0, 0));

    second.write(startPatientRequest(0x10002));
    EXPECT_EQ(replyTo(second), std::make_pair(0x10002, 0x03000001));
    EXPECT_EQ(replyTo(first, 0.5), std::make_pair(0, 0));
}

TEST_F(AppServicePluginTest, ADisconnectQueuesTheDeclineAndTheTimeThreadsPassEndsTheAgent)
{
    cs.init(true, true);
    auto first = std::make_unique<Client>(cs.clientPort);
    ASSERT_TRUE(negotiate(*first));
    Client second(cs.clientPort);
    ASSERT_TRUE(negotiate(second));
    veso_csappservice_agt* gone = cs.agent(0);
    ASSERT_NE(gone, nullptr);
    first->write(startPatientRequest(6));
    ASSERT_EQ(replyTo(*first), std::make_pair(6, 0x03000000));
    const std::string incoming = "/proc/self/task/" + std::to_string(seen.thread);
    ASSERT_TRUE(std::filesystem::exists(incoming));

    // The client library's way out: the flow's removal, then the socket closes.
    CapturedLog queued = captureLog([&] {
        first->removal();
        first.reset();
        EXPECT_TRUE(waitUntil([&] { return queuedDeclines() == 1; }, 10.0));
    });
    EXPECT_EQ(countOf(queued.out, "xbar Enque decline Core Service request !!! remove agent 0"), 1u);
    // Nothing was stopped on the cross bar's thread.
    EXPECT_EQ(cs.agent(0), gone);
    EXPECT_TRUE(isCSServiceAgentRunning(&gone->base));

    CapturedLog removed = captureLog([&] { EXPECT_EQ(processCDGSXBarDeclineServiceRequest(cs.directory()), -1); });
    EXPECT_EQ(countOf(removed.out, "XBar decline Application Service request !!! remove agent 0"), 1u);
    EXPECT_EQ(cs.agent(0), nullptr);
    EXPECT_EQ(getServiceProviderAgentNumber(cs.provider()), 1);
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(incoming); }));

    // The other client is still served, and a new client gets a slot.
    second.write(startPatientRequest(7));
    EXPECT_EQ(replyTo(second), std::make_pair(7, 0x03000001));
    Client third(cs.clientPort);
    ASSERT_TRUE(negotiate(third));
    third.write(startPatientRequest(8));
    EXPECT_EQ(replyTo(third), std::make_pair(8, 0x03000002));
}

TEST_F(AppServicePluginTest, AStaleDeclineLeavesTheNewerAgentOfItsSlot)
{
    cs.init(false, false);
    dataxbarflowcontrol* fc = &cs.xbar()->flowControl;
    const int oldFlow = addDataXBarFlow(fc, 2 << 16, -1, -1);
    const int newFlow = addDataXBarFlow(fc, 3 << 16, -1, -1);
    ASSERT_EQ(xbarRequireCSAppService(cs.provider(), cs.xbar(), 0, newFlow), 0);
    captureLog([&] {
        EXPECT_EQ(enqueCDGSXBarDeclineServiceRequest(cs.directory(), CS_APP_SERVICE_ID, 0, oldFlow), 0);
        processCDGSXBarDeclineServiceRequest(cs.directory());
    });
    ASSERT_NE(cs.agent(0), nullptr);
    EXPECT_TRUE(isCSServiceAgentRunning(&cs.agent(0)->base));
}

// The flow of an agent that is still coming up can end: once the require
// has linked the agent, the flow's end queues the decline, and the
// directory's time thread may drain the queue before the agent is in
// service. That decline still ends the agent, once it serves. In each
// round a thread that already watches the flow declines the moment the
// agent is linked and drains the queue until the require is back, so that
// most rounds drain it inside that window.
TEST_F(AppServicePluginTest, ADeclineWhileTheAgentComesUpEndsItOnceItServes)
{
    cs.init(false, false);
    dataxbarflowcontrol* fc = &cs.xbar()->flowControl;
    constexpr int kRounds = 100;
    int left = 0, required = 0;
    captureLog([&] {
        for (int round = 0; round < kRounds; round++) {
            const int flow = addDataXBarFlow(fc, 2 << 16, -1, -1);
            ASSERT_GE(flow, 0);
            std::atomic<bool> back{false}, watching{false};
            std::thread flowsEnd([&] {
                // The flow ends once the agent is linked, whenever that is;
                // a require that never linked leaves nothing to decline.
                watching = true;
                for (bool done = false; !done;) {
                    const bool wasBack = back.load();
                    DataXBarFlowTableLock lock(fc);
                    dataxbarflow* f = getDataXBarFlow(fc, flow);
                    done = f != nullptr && f->uplink != -1 ? declineVESODataXBarService(cs.xbar(), f->uplink) >= 0
                                                           : wasBack;
                }
                while (!back.load())
                    processCDGSXBarDeclineServiceRequest(cs.directory());
            });
            while (!watching.load())
                std::this_thread::yield();
            const int slot = xbarRequireCSAppService(cs.provider(), cs.xbar(), 0, flow);
            back = true;
            flowsEnd.join();
            // The time thread's next pass.
            processCDGSXBarDeclineServiceRequest(cs.directory());
            if (slot < 0)
                continue;
            required++;
            if (cs.agent(slot) != nullptr) {
                left++;
                xbarDeclineCSAppService(cs.provider(), nullptr, slot, -1);
            }
        }
    });
    EXPECT_EQ(required, kRounds);
    EXPECT_EQ(left, 0) << "of " << kRounds << " agents declined while they came up, " << left << " stayed";
    EXPECT_EQ(getServiceProviderAgentNumber(cs.provider()), 0);
}

TEST_F(AppServicePluginTest, The129thFlowGetsNoHandle)
{
    cs.init(false, false);
    dataxbarflowcontrol* fc = &cs.xbar()->flowControl;
    for (int i = 0; i < CS_XBAR_SERVICE_AGENTS; i++) {
        const int flow = addDataXBarFlow(fc, (2 + i) << 16, -1, -1);
        ASSERT_GE(flow, 0) << i;
        ASSERT_EQ(requireVESODataXBarService(cs.xbar(), CS_APP_SERVICE_ID, flow), makeVESOServiceHandle(3, i)) << i;
    }
    const int last = addDataXBarFlow(fc, 200 << 16, -1, -1);
    ASSERT_GE(last, 0);
    CapturedLog log = captureLog([&] { EXPECT_EQ(requireVESODataXBarService(cs.xbar(), CS_APP_SERVICE_ID, last), -1); });
    EXPECT_GE(countOf(log.err, "Invalid or null argument/variable"), 1u);
    DataXBarFlowTableLock lock(fc);
    EXPECT_EQ(getDataXBarFlow(fc, last)->uplink, -1);
}

// All 128 clients leaving between two passes of the time thread: each
// flow's end queues its decline, none is refused, and the pass ends every
// agent, so that every slot can be taken again.
TEST_F(AppServicePluginTest, EveryClientLeavingAtOnceHasItsAgentEnded)
{
    cs.init(false, false);
    dataxbarflowcontrol* fc = &cs.xbar()->flowControl;
    std::vector<int> flows;
    for (int i = 0; i < CS_XBAR_SERVICE_AGENTS; i++) {
        flows.push_back(addDataXBarFlow(fc, (2 + i) << 16, -1, -1));
        ASSERT_GE(flows.back(), 0) << i;
        ASSERT_EQ(requireVESODataXBarService(cs.xbar(), CS_APP_SERVICE_ID, flows.back()), makeVESOServiceHandle(3, i));
    }
    CapturedLog log = captureLog([&] {
        // A queued decline answers with the agent's slot.
        for (int i = 0; i < CS_XBAR_SERVICE_AGENTS; i++)
            EXPECT_EQ(terminateDataXBarFlow(fc, flows[i]), i) << i;
        EXPECT_EQ(queuedDeclines(), CS_XBAR_SERVICE_AGENTS);
        EXPECT_EQ(processCDGSXBarDeclineServiceRequest(cs.directory()), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 0u);
    EXPECT_EQ(getServiceProviderAgentNumber(cs.provider()), 0);
    const int next = addDataXBarFlow(fc, 300 << 16, -1, -1);
    ASSERT_GE(next, 0);
    EXPECT_EQ(requireVESODataXBarService(cs.xbar(), CS_APP_SERVICE_ID, next), makeVESOServiceHandle(3, 0));
}

TEST_F(AppServicePluginTest, ARequireThatCannotLinkLeavesNoAgent)
{
    cs.init(false, false);
    // No such flow: the link fails, the slot is released and -1 returned.
    EXPECT_EQ(xbarRequireCSAppService(cs.provider(), cs.xbar(), 0, 77), -1);
    EXPECT_EQ(getServiceProviderAgentNumber(cs.provider()), 0);
    EXPECT_EQ(cs.agent(0), nullptr);
}

TEST_F(AppServicePluginTest, AStopUnregistersTheServiceAndARestartKeepsTheAgents)
{
    cs.init(false, false);
    dataxbarflowcontrol* fc = &cs.xbar()->flowControl;
    const int flow = addDataXBarFlow(fc, 2 << 16, -1, -1);
    ASSERT_EQ(requireVESODataXBarService(cs.xbar(), CS_APP_SERVICE_ID, flow), 0x03000000);
    ASSERT_EQ(stopVESOCSXBarService(cs.directory(), nullptr), 0);
    const int later = addDataXBarFlow(fc, 3 << 16, -1, -1);
    captureLog([&] { EXPECT_EQ(requireVESODataXBarService(cs.xbar(), CS_APP_SERVICE_ID, later), -1); });
    EXPECT_TRUE(isCSServiceAgentRunning(&cs.agent(0)->base));

    captureLog([&] { ASSERT_EQ(startVESOCSXBarService(cs.directory(), cs.xbar()), 0); });
    EXPECT_TRUE(isCSServiceAgentRunning(&cs.agent(0)->base));
    EXPECT_EQ(requireVESODataXBarService(cs.xbar(), CS_APP_SERVICE_ID, later), 0x03000001);
}

TEST_F(AppServicePluginTest, ProviderCallbacksCheckTheApplicantAndTheService)
{
    cs.init(false, false);
    veso_service_provider* provider = cs.provider();
    const int flow = addDataXBarFlow(&cs.xbar()->flowControl, 2 << 16, -1, -1);
    cs_xbar_service_applicant peer = {{0}, cs.xbar()};
    cs_xbar_service_applicant engine = {{4}, cs.xbar()};
    cs_xbar_service_request forPeers = {2, -1, flow, 0};
    cs_xbar_service_request forApps = {3, -1, flow, 0};
    struct Case {
        const char* what;
        cs_xbar_service_applicant* applicant;
        cs_xbar_service_request* request;
        bool warns;
    };
    for (const Case& c : {Case{"an engine's applicant", &engine, &forApps, false},
                          Case{"another service", &peer, &forPeers, false},
                          Case{"no request", &peer, nullptr, true}}) {
        CapturedLog log = captureLog([&] {
            EXPECT_EQ(xbarPluginRequireCoreService(provider, &c.applicant->kind, c.request), -1) << c.what;
            EXPECT_EQ(xbarPluginDeclineCoreService(provider, &c.applicant->kind, c.request), -1) << c.what;
        });
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), c.warns ? 2u : 0u) << c.what;
    }
    // A decline for a slot without agent queues nothing and answers with the slot.
    cs_xbar_service_request slot9 = {3, 9, -1, 0};
    EXPECT_EQ(xbarPluginDeclineCoreService(provider, &peer.kind, &slot9), 9);
    EXPECT_EQ(cs.directory()->declines.queue.getSize(&cs.directory()->declines.queue), 0);
    EXPECT_EQ(delCSAppServiceAgent(cs.directory(), 0x03000009), 0);
    EXPECT_EQ(delCSAppServiceAgent(cs.directory(), 0x02000000), -1);
}

} // namespace
