// The simulation protocol's frame: the tree and its four command tables,
// the stand-alone sub-protocol agents, the row look-up, the 12-byte header
// with and without an agent, dispatch to the decoders that do nothing and
// to the default actions, and the setup actions the simulation engine
// installs into the table.
#include "CaptureLog.h"
#include "SimTestSupport.h"
#include "VESOApplicationProtocol.h"
#include "VESOSESimProtoAction.h"
#include "VESOSimDataMessages.h"
#include "VESOSimEventMessages.h"
#include "VESOSimSetupMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const veso_protocol_command* staticRow(const veso_protocol_command* table, int count, int32_t code)
{
    for (int i = 0; i < count; i++)
        if (table[i].code == code)
            return &table[i];
    return nullptr;
}

struct Table {
    uint8_t id;
    const veso_protocol_command* rows;
    int count;
    int pinned;
    int capacity;
};
const Table kTables[] = {
    {VESO_SIM_SUBPROTOCOL_CTRL, veso_sim_ctrl_cmd, VESO_SIM_CTRL_CMD_COUNT, 1, 3},
    {VESO_SIM_SUBPROTOCOL_DATA, veso_sim_data_cmd, VESO_SIM_DATA_CMD_COUNT, 9, 262},
    {VESO_SIM_SUBPROTOCOL_EVENT, veso_sim_event_cmd, VESO_SIM_EVENT_CMD_COUNT, 30, 30},
    {VESO_SIM_SUBPROTOCOL_SETUP, veso_sim_setup_cmd, VESO_SIM_SETUP_CMD_COUNT, 10, 261},
};

TEST(SimProtocol, TheTreeHoldsTheFourTablesAndEveryRowFindsItsRoot)
{
    SimBoardTree tree(false);
    EXPECT_EQ(tree.root.id, 4);
    EXPECT_NE(tree.root.headerToNetwork, nullptr); // a board's headers travel in the mode's order
    EXPECT_EQ(getVSortedArraySize(&tree.root.subProtocols), 4);
    EXPECT_EQ(getVSortedArrayCapacity(&tree.root.subProtocols), 5);
    int all = 0;
    for (const Table& t : kTables) {
        SCOPED_TRACE((int)t.id);
        veso_protocol_agent* sub = tree.sub(t.id);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->context, &tree.context);
        EXPECT_EQ(sub->headerToNetwork, nullptr);
        EXPECT_EQ(getVSortedArraySize(&sub->commands), t.pinned);
        EXPECT_EQ(getVSortedArrayCapacity(&sub->commands), t.capacity);
        for (int i = 0; i < t.count; i++) {
            veso_protocol_command* live = getProtocolAgentCommand(sub, (int16_t)t.rows[i].code);
            ASSERT_NE(live, nullptr) << t.rows[i].code;
            EXPECT_EQ(live->decoder, t.rows[i].decoder);
            EXPECT_EQ(live->defaultAction, t.rows[i].defaultAction);
            EXPECT_EQ(live->overrideAction, nullptr);
            EXPECT_EQ(findSimProtocolAgent(live, nullptr), &tree.root);
            all++;
        }
    }
    EXPECT_EQ(all, 50);

    // A few telling rows.
    EXPECT_EQ(staticRow(veso_sim_ctrl_cmd, 1, 0x03)->defaultAction, coreactPauseSimulator);
    EXPECT_EQ(staticRow(veso_sim_data_cmd, 9, 0x106)->decoder, m_r_version_simulator_reply);
    EXPECT_EQ(staticRow(veso_sim_data_cmd, 9, 0x004)->defaultAction, coreactUnsubscribeSimulator);
    for (int32_t code : {0x0E, 0x12, 0x1A, 0x1C, 0x1E})
        EXPECT_EQ(staticRow(veso_sim_event_cmd, 30, code)->decoder, m_r_evt_genericsimulatorevent) << code;
    EXPECT_EQ(staticRow(veso_sim_event_cmd, 30, 0x1B)->decoder, m_r_evt_shuttingdown);
    EXPECT_EQ(staticRow(veso_sim_event_cmd, 30, 0x1D)->decoder, m_r_evt_cprreport);
    for (int i = 0; i < VESO_SIM_EVENT_CMD_COUNT; i++)
        EXPECT_EQ(veso_sim_event_cmd[i].defaultAction, nullptr);
    EXPECT_EQ(staticRow(veso_sim_setup_cmd, 10, 0x007)->decoder, m_r_setup_flush);
    EXPECT_EQ(staticRow(veso_sim_setup_cmd, 10, 0x008)->decoder, m_r_patmon_cal);
    // The defibrillator rows share the decoder that accepts, which is not
    // the application protocol's one of that name.
    auto ignored = staticRow(veso_sim_setup_cmd, 10, 0x001)->decoder;
    for (int32_t code : {0x002, 0x003, 0x004, 0x005, 0x006, 0x101, 0x105})
        EXPECT_EQ(staticRow(veso_sim_setup_cmd, 10, code)->decoder, ignored) << code;
    EXPECT_NE(ignored, m_r_ignored_command);
}

TEST(SimProtocol, StandAloneAgentsHaveNoSimulationRootUntilOneOfId4HoldsThem)
{
    int (*const initialisers[])(veso_protocol_agent*, void*) = {
        initVESOSimCtrlProtocolAgent, initVESOSimDataProtocolAgent, initVESOSimEventProtocolAgent,
        initVESOSimSetupProtocolAgent};
    int context = 0;
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        veso_protocol_agent agent;
        ASSERT_EQ(initialisers[i](&agent, &context), 0);
        EXPECT_EQ(agent.id, kTables[i].id);
        EXPECT_EQ(agent.context, &context);
        EXPECT_EQ(agent.headerToNetwork, nullptr);
        EXPECT_EQ(getVSortedArraySize(&agent.commands), kTables[i].pinned);
        EXPECT_EQ(getVSortedArrayCapacity(&agent.commands), kTables[i].capacity);
        EXPECT_EQ(findSimProtocolAgent(getProtocolAgentCommand(&agent, (int16_t)kTables[i].rows[0].code), nullptr),
                  nullptr);
        destroyVESOSimProtocolAgent(&agent);
    }

    // The log engine's shape: a root with the event agent as its only
    // sub-protocol. Only a root of id 4 is a simulation root.
    for (uint8_t rootId : {4, 1}) {
        SCOPED_TRACE((int)rootId);
        veso_protoagt_initarg rootArg = {rootId, 1, 0, nullptr, 0};
        veso_protocol_agent root;
        ASSERT_EQ(initVESOProtocolAgent(&root, &rootArg), 0);
        veso_protocol_agent events;
        ASSERT_EQ(initVESOSimEventProtocolAgent(&events, nullptr), 0);
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&root, &events), 0);
        veso_protocol_command* row = getProtocolAgentCommand(getProtocolAgentSubProtocol(&root, 3), 0x1B);
        EXPECT_EQ(findSimProtocolAgent(row, nullptr), rootId == 4 ? &root : nullptr);
        // A row whose code its owner does not hold has no root.
        veso_protocol_command stray = *row;
        stray.code = 0x1F;
        EXPECT_EQ(findSimProtocolAgent(&stray, nullptr), nullptr);
        destroyVESOProtocolAgent(&root);
    }
    veso_protocol_command ownerless = veso_sim_event_cmd[0];
    EXPECT_EQ(findSimProtocolAgent(&ownerless, nullptr), nullptr);
    EXPECT_EQ(findSimProtocolAgent(nullptr, nullptr), nullptr);

    CapturedLog log = captureLog([] {
        EXPECT_EQ(initVESOSimProtocolAgent(nullptr, nullptr), -1);
        EXPECT_EQ(initVESOSimCtrlProtocolAgent(nullptr, nullptr), -1);
        EXPECT_EQ(initVESOSimSetupProtocolAgent(nullptr, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
}

TEST(SimProtocol, WithoutAnAgentTheHeaderIsWrittenInHostOrderWithId4)
{
    // A payload exactly 12 bytes smaller than the buffer is wrapped; one
    // byte less room is refused without a log.
    char buffer[20];
    std::memcpy(buffer, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    int size = 20;
    ASSERT_EQ(capsulateInSimDataProtocol(nullptr, 0x106, buffer, 8, &size, 0), 20);
    EXPECT_EQ(size, 20);
    const Bytes expected =
        Payload().raw("\x04\x02\xFF\x7F", 4).word(20).raw("\x00\x7F\x06\x01", 4).raw("\x01\x02\x03\x04\x05\x06\x07\x08", 8).bytes;
    EXPECT_EQ(Bytes(buffer, buffer + 20), expected);
    size = 19;
    CapturedLog quiet = captureLog([&] { EXPECT_EQ(capsulateInSimDataProtocol(nullptr, 0x106, buffer, 8, &size, 0), -1); });
    EXPECT_EQ(quiet.err, "");

    CapturedLog log = captureLog([&] {
        EXPECT_EQ(capsulateInSimDataProtocol(nullptr, 0x106, nullptr, 8, &size, 0), -1);
        EXPECT_EQ(capsulateInSimDataProtocol(nullptr, 0x106, buffer, 8, nullptr, 0), -1);
        size = 0;
        EXPECT_EQ(capsulateInSimDataProtocol(nullptr, 0x106, buffer, 0, &size, 0), -1);
        veso_protocol_agent lone;
        initVESOProtocolAgent(&lone, nullptr);
        size = 20;
        EXPECT_EQ(capsulateInSimDataProtocol(&lone, 0x106, buffer, 8, &size, 0), -1); // no data sub-agent
        destroyVESOProtocolAgent(&lone);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 4u);

    // Through the tree a code the data agent lacks is refused quietly.
    SimBoardTree tree;
    size = 20;
    quiet = captureLog([&] { EXPECT_EQ(capsulateInSimDataProtocol(&tree.root, 0x107, buffer, 8, &size, 0), -1); });
    EXPECT_EQ(quiet.err, "");
}

TEST(SimProtocol, ThroughABoardsTreeTheHeaderTravelsInTheMessagesMode)
{
    SimBoardTree tree;
    const Bytes version = Payload().word(1).word(2).bytes;
    for (int mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        std::vector<char> m = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_DATA, VESO_SIM_CMD_VERSION, version, 8, mode);
        if (mode == 0) {
            EXPECT_EQ(Bytes(m.begin(), m.begin() + 12),
                      Bytes({0x04, 0x02, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x14, 0x00, 0x7F, 0x00, 0x06}));
        }
        Arrival got = receive(&tree.root, m.data(), (int)m.size(), mode);
        EXPECT_EQ(got.result, 8);
        EXPECT_EQ(got.left, version);
    }
}

// The tree as its owners first build it, with the tables' actions.
TEST(SimProtocol, DecodersThatDoNothingAndTheDefaultActionsLeaveWhatTheyShould)
{
    SimBoardTree tree(false);
    const int mode = 0;
    // Pause: the decoder takes any payload, its action leaves no reply.
    std::vector<char> pause =
        simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_CTRL, 0x03, Payload().raw("\x01\x02\x03", 3).bytes, 0, mode);
    Arrival got = receive(&tree.root, pause.data(), (int)pause.size(), mode);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.left.empty());

    // The defibrillator setup messages of any length are accepted and left
    // as they came: the level's header in host order, the payload as sent.
    const Bytes odd = Payload().word(0x01020304).raw("\x05", 1).bytes;
    for (int16_t code : {0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x101, 0x105}) {
        SCOPED_TRACE(code);
        std::vector<char> m = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_SETUP, code, odd, 4, mode);
        got = receive(&tree.root, m.data(), (int)m.size(), mode);
        EXPECT_EQ(got.result, 0);
        Bytes left = Payload().raw("\x04\x7F", 2).raw(&code, 2).word(8 + 5).bytes;
        left.insert(left.end(), m.begin() + 12, m.end());
        EXPECT_EQ(got.left, left);
    }

    // Requests keep their decoded payload for the owner's action; the stubs
    // of update, version and the replies leave no reply.
    const Bytes handles = Payload().word(5).word(1).word(9).bytes;
    std::vector<char> unsubscribe = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_DATA, VESO_SIM_CMD_UNSUBSCRIBE,
                                               handles, 12, mode);
    got = receive(&tree.root, unsubscribe.data(), (int)unsubscribe.size(), mode);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.left, handles);
    std::vector<char> version = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_DATA, VESO_SIM_CMD_VERSION,
                                           Payload().word(0).word(0).bytes, 8, mode);
    got = receive(&tree.root, version.data(), (int)version.size(), mode);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.left.empty());

    // An event row has no action: dispatch returns the decoder's 0 and the
    // decoded payload stays.
    const Bytes connect = Payload().word(0x7FFFFFFF).word(0x7FFFFFFF).word(1).bytes;
    std::vector<char> event =
        simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_EVENT, VESO_SIM_EVT_CONNECT, connect, 12, mode);
    got = receive(&tree.root, event.data(), (int)event.size(), mode);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.left, connect);

    for (auto decoder : {m_r_pause_simulator, m_r_connect_simulator, m_r_disconnect_simulator})
        EXPECT_EQ(decoder(nullptr, nullptr, 0), 0);
}

struct SetupSeen {
    int calls = 0;
    void* context = nullptr;
    int32_t code = 0;
    Bytes message;
};
SetupSeen setupSeen;

int recordSetup(veso_protocol_command* row, void* context, proto_msg_txrxarg* m)
{
    setupSeen.calls++;
    setupSeen.context = context;
    setupSeen.code = row->code;
    setupSeen.message.assign(m->buffer, m->buffer + m->length);
    return 3;
}

// The simulation engine installs its flush and calibration actions into
// the setup table; trees built afterwards run them with their context.
class SetupActions : public ::testing::Test {
protected:
    void SetUp() override { setupSeen = SetupSeen(); }
    void TearDown() override
    {
        const veso_protocmd_action none[] = {{0x007, nullptr}, {0x008, nullptr}};
        EXPECT_EQ(setVESOSimProtocolDefaultActions(VESO_SIM_SUBPROTOCOL_SETUP, 2, none), 0);
    }
    static void install()
    {
        const veso_protocmd_action list[] = {{0x007, recordSetup}, {0x008, recordSetup}};
        ASSERT_EQ(setVESOSimProtocolDefaultActions(VESO_SIM_SUBPROTOCOL_SETUP, 2, list), 0);
    }
};

TEST_F(SetupActions, RunWithTheDecodedPayloadOnlyInTreesBuiltAfterThem)
{
    SimBoardTree before(false);
    install();
    SimBoardTree after(false);
    const int mode = 0;
    const Bytes flush = Payload().word(3).word(1).bytes;
    std::vector<char> m = simMessage(&after.root, VESO_SIM_SUBPROTOCOL_SETUP, VESO_SIM_CMD_SETUP_FLUSH, flush, 8, mode);
    EXPECT_EQ(receive(&before.root, m.data(), (int)m.size(), mode).result, 0); // the decoder's result
    EXPECT_EQ(setupSeen.calls, 0);
    Arrival got = receive(&after.root, m.data(), (int)m.size(), mode);
    EXPECT_EQ(got.result, 3);
    ASSERT_EQ(setupSeen.calls, 1);
    EXPECT_EQ(setupSeen.context, &after.context);
    EXPECT_EQ(setupSeen.code, 0x007);
    EXPECT_EQ(setupSeen.message, flush);
    EXPECT_EQ(got.left, flush); // the action's length stays

    // A flush value the engine refuses still passes the decoder; a payload
    // of the wrong length does not reach the action.
    const Bytes two = Payload().word(3).word(2).bytes;
    m = simMessage(&after.root, VESO_SIM_SUBPROTOCOL_SETUP, VESO_SIM_CMD_SETUP_FLUSH, two, 8, mode);
    EXPECT_EQ(receive(&after.root, m.data(), (int)m.size(), mode).result, 3);
    EXPECT_EQ(setupSeen.message, two);
    m = simMessage(&after.root, VESO_SIM_SUBPROTOCOL_SETUP, VESO_SIM_CMD_SETUP_FLUSH, Payload().word(3).word(1).word(0).bytes,
                   12, mode);
    EXPECT_EQ(receive(&after.root, m.data(), (int)m.size(), mode).result, -1);
    EXPECT_EQ(setupSeen.calls, 2);

    const Bytes calibration = Payload().word(3).word(2).word(-5).bytes;
    m = simMessage(&after.root, VESO_SIM_SUBPROTOCOL_SETUP, VESO_SIM_CMD_SETUP_PATMON_CALIBRATION, calibration, 12,
                   mode);
    EXPECT_EQ(receive(&after.root, m.data(), (int)m.size(), mode).result, 3);
    EXPECT_EQ(setupSeen.code, 0x008);
    EXPECT_EQ(setupSeen.message, calibration);
}

TEST_F(SetupActions, AreRefusedForACodeOrSubProtocolTheTablesLack)
{
    const veso_protocmd_action list[] = {{0x007, recordSetup}, {0x099, recordSetup}};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(setVESOSimProtocolDefaultActions(VESO_SIM_SUBPROTOCOL_SETUP, 2, list), -1);
        EXPECT_EQ(setVESOSimProtocolDefaultActions(5, 1, list), -1);
        EXPECT_EQ(setVESOSimProtocolDefaultActions(VESO_SIM_SUBPROTOCOL_SETUP, 0, list), -1);
        EXPECT_EQ(setVESOSimProtocolDefaultActions(VESO_SIM_SUBPROTOCOL_SETUP, 1, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 4u);
    EXPECT_EQ(staticRow(veso_sim_setup_cmd, 10, 0x007)->defaultAction, recordSetup); // before the failing one
}

} // namespace
