// The peer core-service agent on its own: the address stamps and the send,
// which commands of a peer it runs (only for its relayed patient, never a
// save), where a peer's engine message may go (only to a local agent that
// follows the relayed patient), replies taken only by a token of this
// agent's flow, and a relayed subscribe as it leaves.
#include "CaptureLog.h"
#include "ServiceTwoFixture.h"
#include "VESOAppControlMessages.h"
#include "VESOAppDataMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOApplicationProtocol.h"
#include "VESOAppEventMessages.h"
#include "VESOCSCoreServiceAgent.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceEventDistributionCenter.h"
#include "VESOInterServiceProtocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace servicetwotest;

// What an agent sent: the bytes and the byte-order mode they went with.
struct Kept {
    int mode;
    std::vector<char> bytes;
};
// Global because the send hook is a plain function pointer with no room for a test's own state.
// SetUp empties it, so one test doesn't see another's messages.
std::vector<Kept> kept;

// Answers the full length, as a send that got everything out would, so callers that pass the
// result on return the message size.
int keepSend(veso_corepatdataservice_agt*, int, int mode, vesocompathtxrxarg* m)
{
    kept.push_back({mode, std::vector<char>(m->buffer, m->buffer + m->length)});
    return m->length;
}

// The address in a wire-order inter-service message of mode.
interservice_msgaddr addressOf(const std::vector<char>& message, int mode)
{
    // Works on a copy, because the conversion to host order happens in place. The kept message
    // stays in wire order and can be read or compared again.
    char header[VESO_XSERVICE_HEADER_SIZE];
    std::memcpy(header, message.data(), sizeof(header));
    protoXServiceHeaderToHost(header, mode);
    interservice_msgaddr a;
    std::memcpy(&a, header + VESO_XSERVICE_ADDRESS_OFFSET, sizeof(a));
    return a;
}

bool same(const interservice_msgaddr& a, const interservice_msgaddr& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

struct PeerAgent : ServiceTwo {
    void SetUp() override
    {
        ServiceTwo::SetUp();
        kept.clear();
    }
    // Places an agent for the owner and, unless patientId is VESO_NO_PATIENT, binds it to that
    // patient. A null answer means that placing or binding failed, so tests assert on it before
    // use.
    veso_corepatdataservice_agt* bound(int owner, int patientId)
    {
        veso_corepatdataservice_agt* agent = placed(owner, VESO_NO_PATIENT, 0x30000);
        if (agent == nullptr)
            return nullptr;
        veso_pdsagt_initarg init = binding(patientId);
        if (patientId != VESO_NO_PATIENT && setCorePDSAgentPatientData(agent, &init) != 1)
            return nullptr;
        // Set last, so kept holds only what the agent sends once it is ready.
        agent->send = keepSend;
        return agent;
    }
    // A start request as the agent's application agent builds it: a whole
    // inter-service message in the builder's mode.
    std::vector<char> startRequest(veso_corepatdataservice_agt* agent, int patientId, int* mode)
    {
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        app_proto_cmd_arg arg = {patientId, nullptr, 0};
        int size = (int)buffer.size();
        *mode = -1;
        // The builder sets mode, which the caller needs to stamp, send or decode the message. A
        // build that fails gives an empty vector instead of a buffer of zeros.
        const int n = m_g_start_patient(getCorePDSAppProtocolAgent(agent), mode, &arg, buffer.data(), &size);
        buffer.resize(n > 0 ? (size_t)n : 0);
        return buffer;
    }
};

TEST_F(PeerAgent, StampsPutTheAgentsHandleInDestinationBInAndSourceBOut)
{
    veso_corepatdataservice_agt* agent = bound(1 << 16, VESO_NO_PATIENT);
    ASSERT_NE(agent, nullptr);
    // The handle is made of the service id and the agent's slot, so it is worked out from where
    // the agent was placed rather than written as a fixed number.
    const int handle = makeVESOServiceHandle(CS_CORE_SERVICE_ID, agent->base.slot);
    ASSERT_EQ(getCSServiceAgentServiceHandle(&agent->base), handle);

    char payload[4] = {};
    proto_msg_txrxarg in{};
    in.buffer = payload;
    in.length = 4;
    // The six words are source a, source b, the source token, destination a, destination b and the
    // destination token. The incoming stamp may change only the fifth, here 15.
    in.address = {11, 12, 13, 14, 15, 16};
    ASSERT_EQ(actCSCoreServiceAgentCheckIncomingMessageAddr(agent, &in), 0);
    EXPECT_TRUE(same(in.address, {11, 12, 13, 14, handle, 16}));

    int mode;
    std::vector<char> request = startRequest(agent, kLocal, &mode);
    ASSERT_FALSE(request.empty());
    proto_msg_txrxarg out{};
    out.buffer = request.data();
    out.length = (int)request.size();
    ASSERT_EQ(actCSCoreServiceAgentCheckOutgoingMessageAddr(agent, mode, &out, nullptr), 0);
    EXPECT_TRUE(same(addressOf(request, mode), {-1, handle, -1, -1, -1, -1})) << "only source b without an address";
    const interservice_msgaddr given = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(actCSCoreServiceAgentCheckOutgoingMessageAddr(agent, mode, &out, &given), 0);
    // Only the second word, 2, gives way to the agent's handle. This also shows that a message can
    // be stamped again, since the same bytes were stamped a moment ago.
    EXPECT_TRUE(same(addressOf(request, mode), {1, handle, 3, 4, 5, 6}));

    // Taken after the last good stamp, so the comparison below catches a refusal that wrote part
    // of the header first.
    const std::vector<char> before = request;
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(actCSCoreServiceAgentCheckOutgoingMessageAddr(agent, -1, &out, &given), -1);
        // One byte less than the header is the longest message that can't hold an address.
        out.length = VESO_XSERVICE_HEADER_SIZE - 1;
        EXPECT_EQ(actCSCoreServiceAgentCheckOutgoingMessageAddr(agent, mode, &out, &given), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(request, before) << "a refused stamp leaves the message as it was";

    // The bytes are still in the buffer; the length alone decides that there is nothing to send.
    out.length = 0;
    EXPECT_EQ(sendCSCoreServiceAgentData(agent, mode, &out), 0);
    EXPECT_TRUE(kept.empty()) << "an empty message is not sent";
    out.length = (int)request.size();
    EXPECT_EQ(sendCSCoreServiceAgentData(agent, mode, &out), (int)request.size());
    ASSERT_EQ(kept.size(), 1u);
}

// What a peer's command does on an agent relaying kLocal: the row's own
// action runs only where a patient-bound command names kLocal, and a save
// never runs.
int ranDefault = 0;
// Takes the place of a command's real action, so the test sees whether the check let the command
// through without the action's effects. It empties the message, leaving no bytes that could pass
// for a reply.
int recordDefault(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    ranDefault++;
    message->length = 0;
    return 0;
}

TEST_F(PeerAgent, APeerRunsPatientCommandsOnlyForTheRelayedPatientAndNeverASave)
{
    veso_corepatdataservice_agt* agent = bound(1 << 16, kLocal);
    ASSERT_NE(agent, nullptr);
    veso_protocol_agent* app = getCorePDSAppProtocolAgent(agent);
    // The payload holds host-order words, as the command would find them after decoding.
    struct Case {
        uint8_t subProtocol;
        int16_t code;
        std::vector<int32_t> payload;
        bool runs;
    };
    // The place of the patient depends on the command: start, stop and save name it in the first
    // word, attach in the second. So {7, kLocal, 1} runs and {7, 0x00010005, 1} is refused. Open
    // and the patient list aren't bound to a patient and run. Both saves are refused although they
    // name kLocal.
    const std::vector<Case> cases = {
        {VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_START_PATIENT, {kLocal}, true},
        {VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_START_PATIENT, {0x00010005}, false},
        {VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_STOP_PATIENT, {VESO_NO_PATIENT}, false},
        {VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SAVE_PATIENT, {kLocal, 1}, false},
        {VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SAVEAS_PATIENT, {kLocal, 1}, false},
        {VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_OPEN_PATIENT, {0, 1}, true},
        {VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_ATTACHDETACH_SIMULATOR, {7, kLocal, 1}, true},
        {VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_ATTACHDETACH_SIMULATOR, {7, 0x00010005, 1}, false},
        {VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_GET_PATIENT_LIST, {}, true},
    };
    for (const Case& c : cases) {
        veso_protocol_command* row = getProtocolAgentCommand(getProtocolAgentSubProtocol(app, c.subProtocol), c.code);
        ASSERT_NE(row, nullptr) << c.code;
        row->defaultAction = recordDefault;
        // Larger than the longest payload, three words or 12 bytes, and zeroed. The message length
        // below gives the true size, so the spare room doesn't count as payload.
        std::vector<char> buffer(64);
        // An empty vector may have a null data pointer, which must not go to memcpy even for zero
        // bytes.
        if (!c.payload.empty())
            std::memcpy(buffer.data(), c.payload.data(), c.payload.size() * sizeof(int32_t));
        proto_msg_txrxarg m{};
        m.buffer = buffer.data();
        m.length = (int)(c.payload.size() * sizeof(int32_t));
        // Cleared per case, so a count of 1 belongs to the command just given and not to an
        // earlier row.
        ranDefault = 0;
        int result = 0;
        CapturedLog log = captureLog([&] { result = actCorePDSAgentGetAppProtocolCommand(row, agent, &m); });
        EXPECT_EQ(ranDefault, c.runs ? 1 : 0) << "command 0x" << std::hex << c.code;
        EXPECT_EQ(result, c.runs ? 0 : -1) << "command 0x" << std::hex << c.code;
        EXPECT_EQ(countOf(log.err, "refused"), c.runs ? 0u : 1u) << "command 0x" << std::hex << c.code;
    }
    EXPECT_TRUE(kept.empty());
}

TEST_F(PeerAgent, APeersEngineMessageReachesOnlyALocalAgentFollowingTheRelayedPatient)
{
    // Relay and follower share the patient but have different owners: the relay is the flow the
    // message arrives on, the follower is where it may go.
    veso_corepatdataservice_agt* relay = bound(0x30000, kLocal);
    veso_corepatdataservice_agt* follower = bound(0x40000, kLocal);
    veso_corepatdataservice_agt* unbound = bound(0x50000, VESO_NO_PATIENT);
    ASSERT_NE(relay, nullptr);
    ASSERT_NE(follower, nullptr);
    ASSERT_NE(unbound, nullptr);
    veso_protocol_agent engine{};
    ASSERT_EQ(initCSCoreServiceAgentEngProtocolAgent(&engine, 0x20, relay), 0);

    const int peerLink = makeVESOServiceHandle(CS_CORE_SERVICE_ID, 9);
    // Hands the engine's protocol agent a 16-byte message for the given destination and returns
    // the result with the number of refusals logged, so each case can check both at once.
    auto deliver = [&](int destination) {
        std::vector<char> buffer(16, 0);
        buffer[0] = 0x20; // the engine's protocol, one command (5) without sub-protocol
        buffer[1] = (char)VESO_PROTOCOL_NONE;
        buffer[2] = 5;
        // The header's total has to match the message length; both are 16 here, so a refusal comes
        // from the destination and not from a malformed message.
        const int32_t total = (int32_t)buffer.size();
        std::memcpy(buffer.data() + VESO_PROTOCOL_HEADER_TOTAL, &total, sizeof(total));
        proto_msg_txrxarg m{};
        m.buffer = buffer.data();
        m.length = total;
        m.address = {makeVESOServiceHandle(3, 1), peerLink, -1, destination, -1, -1};
        int result = 0;
        CapturedLog log = captureLog([&] { result = engine.translate(&engine, &m, 0); });
        return std::make_pair(result, countOf(log.err, "does not follow the patient this flow relays"));
    };
    const int followerHandle = getCSServiceAgentServiceHandle(&follower->base);
    EXPECT_EQ(deliver(followerHandle), std::make_pair(16, (size_t)0)) << "the forward sent all 16 bytes";
    EXPECT_EQ(kept.size(), 1u) << "forwarded to the agent that follows the patient";
    // Emptied after the one allowed forward, so the check behind the loop speaks for the refused
    // destinations alone.
    kept.clear();
    // Three ways to miss the rule: all agents at once, a local agent that follows no patient, and
    // a handle of a different service. Each has to be refused with one log line.
    for (int refused : {makeVESOServiceHandle(CS_CORE_SERVICE_ID, VESO_SERVICE_ALL_AGENTS),
                        getCSServiceAgentServiceHandle(&unbound->base), makeVESOServiceHandle(3, 4)}) {
        EXPECT_EQ(deliver(refused), std::make_pair(-1, (size_t)1)) << std::hex << refused;
    }
    EXPECT_TRUE(kept.empty());
    destroyVESOProtocolAgent(&engine);
}

TEST_F(PeerAgent, AReplyIsTakenOnlyByAWaitingTokenOfThisAgentsFlow)
{
    veso_corepatdataservice_agt* relay = bound(0x30000, kRemote);
    veso_corepatdataservice_agt* owner = bound(1 << 16, kLocal);
    ASSERT_NE(relay, nullptr);
    ASSERT_NE(owner, nullptr);
    const int requester = makeVESOServiceHandle(3, 4);
    const int link = getCSServiceAgentServiceHandle(&relay->base);
    // Both tokens have the same requester and differ only in the link they were taken for, so a
    // refusal of the second can only come from the flow check.
    const int mine = acquireCoreServiceXToken(directory(), requester, -1, link);
    const int others = acquireCoreServiceXToken(directory(), requester, -1, link + 1);
    ASSERT_GE(mine, 0);
    ASSERT_GE(others, 0);
    auto reply = [&](veso_corepatdataservice_agt* agent, int token) {
        char payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        proto_msg_txrxarg m{};
        m.buffer = payload;
        m.length = 8;
        // The peer writes its own idea of destination b: the stamp replaces it.
        m.address = {makeVESOServiceHandle(2, 7), makeVESOServiceHandle(2, 7), -1, requester, link + 1, token};
        int result = 0;
        captureLog([&] { result = actCorePDSAgentGetAppProtocolReply(nullptr, agent, &m); });
        // The message is consumed whatever the result, so a refused reply leaves nothing to be
        // passed on either.
        EXPECT_EQ(m.length, 0);
        return result;
    };
    // The refusal must not use the token up: the same token is still accepted on the relay further
    // down.
    EXPECT_EQ(reply(owner, mine), -1) << "no reply on the owner side";
    EXPECT_EQ(reply(relay, others), -1) << "a token of another flow";
    EXPECT_EQ(reply(relay, -1), 0) << "no token: consumed";
    EXPECT_EQ(reply(relay, mine), 0);
    // Has to come after the reply: the test runs on one thread, so nothing could answer the token
    // during the wait.
    EXPECT_EQ(waitCoreServiceXToken(directory(), requester, mine), 0);
    EXPECT_EQ(reply(relay, mine), -1) << "a token takes one reply";
    // Both tokens go back to the directory, including the one that never got its reply.
    EXPECT_EQ(releaseCoreServiceXToken(directory(), requester, mine), 0);
    EXPECT_EQ(releaseCoreServiceXToken(directory(), requester, others), 0);
}

TEST_F(PeerAgent, ARelayedSubscribeCarriesItsTokenAndSendsWindowsAsPlainRows)
{
    veso_corepatdataservice_agt* relay = bound(0x30000, kRemote);
    veso_corepatdataservice_agt* owner = bound(1 << 16, kLocal);
    ASSERT_NE(relay, nullptr);
    ASSERT_NE(owner, nullptr);
    varray rows;
    ASSERT_EQ(initVESOArray(&rows, 2, 2, sizeof(app_subscribe_request_row)), 0);
    // A plain row before the windowed one: only the second is rewritten.
    app_subscribe_request_row plain = {36000, 0, "SpO2"};
    // A tick of 24000 with a window of 48000. It should leave as 12000 with window 0, while the
    // plain row keeps its 36000.
    app_subscribe_request_row windowed = {24000, 48000, "HR"};
    rows.add(&rows, -1, &plain);
    rows.add(&rows, -1, &windowed);
    const int requester = makeVESOServiceHandle(3, 4);
    int token = -1;
    // Three refusals before the good call: an agent whose patient is local, a patient other than
    // the relayed one, and no patient at all. None may send anything, which the check on kept
    // confirms.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(xg_subscribePatient(owner, requester, &token, kLocal, &rows), -1) << "the patient is not remote";
        EXPECT_EQ(xg_subscribePatient(relay, requester, &token, 0x00030009, &rows), -1) << "not the relayed patient";
        EXPECT_EQ(xg_startPatient(relay, requester, VESO_NO_PATIENT), -1);
    });
    EXPECT_TRUE(kept.empty());
    ASSERT_EQ(xg_subscribePatient(relay, requester, &token, kRemote, &rows), 0);
    ASSERT_GE(token, 0);
    ASSERT_EQ(kept.size(), 1u);
    // The token travels as the source token beside the requester. A peer that answers turns it
    // into the destination token, by which the reply finds its waiting requester.
    EXPECT_TRUE(same(addressOf(kept[0].bytes, kept[0].mode),
                     {requester, getCSServiceAgentServiceHandle(&relay->base), token, -1, -1, -1}));
    // Behind the 32-byte header and the two sub-headers, in network order:
    // patient, count, then the rows of 40 bytes.
    auto word = [&](int offset) {
        int32_t w;
        std::memcpy(&w, kept[0].bytes.data() + 40 + offset, sizeof(w));
        return (int32_t)ntohl((uint32_t)w);
    };
    EXPECT_EQ(word(0), kRemote);
    EXPECT_EQ(word(4), 2);
    EXPECT_EQ(word(8), 36000) << "the plain row as given";
    EXPECT_EQ(word(12), 0);
    EXPECT_EQ(word(48), 12000) << "the windowed row at the base tick";
    EXPECT_EQ(word(52), 0);
    EXPECT_EQ(static_cast<app_subscribe_request_row*>(rows.get(&rows, 1))->window, 48000) << "the caller's rows stay";
    // A subscribe that went out leaves its token with the caller, who has to release it.
    EXPECT_EQ(releaseCoreServiceXToken(directory(), requester, token), 0);
    EXPECT_EQ(xg_savePatient(relay, requester, kRemote), 0);
    EXPECT_EQ(xg_importPatient(relay, requester), VESO_NO_PATIENT);
    deleteVESOArray(&rows);
}

std::vector<std::vector<char>> events;
// Stands in for the event centre's receive function. It copies the message, since the sender's
// buffer need not outlive the call.
int recordEvent(veso_cs_evt_center*, cs_action_src*, cs_target_idinfo*, proto_msg_txrxarg* message)
{
    events.emplace_back(message->buffer, message->buffer + message->length);
    return 0;
}

// A buffered-samples payload as the decoder leaves it: the patient, the
// count, then per block its id, three words, its sample count and samples.
std::vector<char> samplePayload(int patientId, const std::vector<std::pair<int32_t, int32_t>>& blocks)
{
    // Each block takes five words and its samples. Blocks of 2 and 3 samples give 2 + 7 + 8 = 17
    // words, or 68 bytes.
    std::vector<int32_t> words = {patientId, (int32_t)blocks.size()};
    for (auto [id, samples] : blocks) {
        words.insert(words.end(), {id, 0, 0, 0, samples});
        for (int i = 0; i < samples; i++)
            words.push_back(0);
    }
    std::vector<char> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST_F(PeerAgent, SamplesOfAnUnknownPublicationAreLeftOutAndACutPayloadIsRefused)
{
    veso_corepatdataservice_agt* relay = bound(0x30000, kRemote);
    ASSERT_NE(relay, nullptr);
    events.clear();
    cs_evtcenter_initarg center = {0, 0, recordEvent, &core};
    // The core may already have an event centre, so one is added only when missing. The receive
    // function is then set in either case, so events land in the recorder.
    if (getCoreServiceEventDistributionCenter(&core) == nullptr) {
        ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, &center), 0);
    }
    getCoreServiceEventDistributionCenter(&core)->receive = recordEvent;
    app_patdataservice_datacontroller* c = getCorePatientDataServiceAgentPDC(relay);
    varray requests, replies;
    ASSERT_EQ(initVESOArray(&requests, 1, 1, sizeof(patpub_request_row)), 0);
    ASSERT_EQ(initVESOArray(&replies, 1, 1, sizeof(patpub_reply_row)), 0);
    patpub_request_row publish = {12000, "SPO2"};
    requests.add(&requests, -1, &publish);
    // Publishing on the relay's own controller is what gives it a name for the id. The id is read
    // from the reply row before the arrays are deleted.
    ASSERT_EQ(x_publishPatient(c, nullptr, kRemote, &requests, &replies), 1);
    const int known = static_cast<patpub_reply_row*>(replies.get(&replies, 0))->id;
    deleteVESOArray(&requests);
    deleteVESOArray(&replies);

    auto deliver = [&](std::vector<char> payload, veso_corepatdataservice_agt* to) {
        payload.resize(payload.size() + 16); // room behind, as in a received buffer
        proto_msg_txrxarg m{};
        m.buffer = payload.data();
        // The 16 bytes of room are left out of the length, so a decoder that reads past the end
        // stays within memory but must still refuse by the length.
        m.length = (int)payload.size() - 16;
        int result = 0;
        captureLog([&] { result = actCorePDSAgentBufVarsPatient(nullptr, to, &m); });
        return result;
    };
    veso_corepatdataservice_agt* unbound = bound(0x40000, VESO_NO_PATIENT);
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(deliver(samplePayload(kRemote, {{known, 1}}), unbound), -1) << "an agent without patient has no names";
    // The block with the id 77 higher was never published. It is dropped without failing the
    // message, and the known block still goes out.
    EXPECT_EQ(deliver(samplePayload(kRemote, {{known, 2}, {known + 77, 3}}), relay), 0);
    ASSERT_EQ(events.size(), 1u);
    // The event of the known block alone: its name in place of its id.
    vqueue one;
    ASSERT_EQ(initVESOQueue(&one, 1024, 1024, 2, 2, 4), 0);
    // One block as the event carries it: a 32-byte name, four words and two samples, 56 bytes in
    // all. The fourth word, at 32 + 12, is the sample count; setting its first byte to 2 relies on
    // little-endian order.
    std::vector<char> item(32 + 4 * 4 + 2 * 4, 0);
    std::strcpy(item.data(), "SPO2");
    item[32 + 12] = 2;
    one.enque(&one, item.data(), (int)item.size());
    std::vector<char> expected(VESO_PROTOCOL_MESSAGE_BUFFER);
    int mode = -1, size = (int)expected.size();
    app_bufvar_pat_arg arg = {kRemote, &one};
    // The expected event comes from the same builder, so the test compares which blocks and names
    // went in, without fixing the message layout here. The builder writes the final size back, and
    // the buffer is cut to it.
    ASSERT_GT(m_g_evt_bufvars_patient(nullptr, &mode, &arg, expected.data(), &size), 0);
    deleteVESOQueue(&one);
    expected.resize((size_t)size);
    EXPECT_EQ(events[0], expected);

    events.clear();
    EXPECT_EQ(deliver(samplePayload(kRemote, {{known + 77, 1}}), relay), 0) << "nothing left to send";
    EXPECT_TRUE(events.empty());
    std::vector<char> cut = samplePayload(kRemote, {{known, 4}});
    // Four samples make 2 + 5 + 4 = 11 words, 44 bytes. With the last word gone the block still
    // announces four samples but holds three, so the whole payload is refused and no event leaves.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(deliver(cut, relay), -1);
    EXPECT_TRUE(events.empty());
}

} // namespace
