// The application protocol's frame: the tree and its three command tables,
// the row look-up, the 12-byte header with and without an agent, the
// default actions the core service installs into the tables, and dispatch
// of the rows whose decoders refuse or pass the whole message on.
#include "AppTestSupport.h"
#include "CaptureLog.h"
#include "VESOAppControlMessages.h"
#include "VESOAppEventMessages.h"
#include "VESOAppPatientCommands.h"

#include <gtest/gtest.h>

namespace {

// Builds protocol agents from the static command tables, sends messages through them and compares
// return values and remaining bytes with literals. Two pieces of state outlive a test: actionSeen,
// which recordingAction fills so that a test can tell whether, with which context and on which
// bytes an action ran, and the static tables themselves, whose default actions the DefaultActions
// fixture sets and clears again. Trees take their rows at construction, so an action has to be
// installed before the tree that should run it. Multi-byte values written out as raw bytes have
// the low byte first, so the expectations hold on a little-endian host.
struct ActionSeen {
    int calls = 0;
    void* context = nullptr;
    Bytes message;
};
ActionSeen actionSeen;

// The bytes are copied before the length is cleared, since the copy is measured by that length.
// The result 2 differs from the 4 a decoded start message gives, so the return value of a dispatch
// shows whether the action ran.
int recordingAction(veso_protocol_command*, void* context, proto_msg_txrxarg* m)
{
    actionSeen.calls++;
    actionSeen.context = context;
    actionSeen.message.assign(m->buffer, m->buffer + m->length);
    m->length = 0;
    return 2;
}

// A linear search over a static table, giving nullptr for a code it lacks. Most callers
// dereference the result at once, so the code they ask for must be in the table.
const veso_protocol_command* staticRow(const veso_protocol_command* table, int count, int32_t code)
{
    for (int i = 0; i < count; i++)
        if (table[i].code == code)
            return &table[i];
    return nullptr;
}

TEST(AppProtocol, TheTreeHoldsTheThreeTablesAndEveryRowFindsItsRoot)
{
    AppServiceTree tree;
    ASSERT_NE(tree.app, nullptr);
    EXPECT_EQ(tree.app->id, 1);
    EXPECT_EQ(getVSortedArraySize(&tree.app->subProtocols), 3);
    struct Table {
        uint8_t id;
        const veso_protocol_command* rows;
        int count;
        // The expected row count as a literal, independent of the table's own COUNT, so adding or
        // removing a row means changing this number and the sum checked below.
        int pinned;
    } tables[] = {
        {VESO_APP_SUBPROTOCOL_CTRL, veso_app_ctrl_cmd, VESO_APP_CTRL_CMD_COUNT, 11},
        {VESO_APP_SUBPROTOCOL_DATA, veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 41},
        {VESO_APP_SUBPROTOCOL_EVENT, veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT, 24},
    };
    int all = 0;
    for (const Table& t : tables) {
        SCOPED_TRACE((int)t.id);
        veso_protocol_agent* sub = tree.sub(t.id);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->context, &tree.appContext);
        EXPECT_EQ(getVSortedArraySize(&sub->commands), t.pinned);
        for (int i = 0; i < t.count; i++) {
            // The tree is a plain one. A guarded tree has guardedDecoder in each row, and the
            // decoder comparison below would fail.
            veso_protocol_command* live = getProtocolAgentCommand(sub, (int16_t)t.rows[i].code);
            ASSERT_NE(live, nullptr) << t.rows[i].code;
            EXPECT_EQ(live->decoder, t.rows[i].decoder);
            // The search from a row must stop at the application root and not go on to the
            // transparent agent above it.
            EXPECT_EQ(findAppProtocolAgent(live, nullptr), tree.app);
            all++;
        }
    }
    // 11 + 41 + 24, counted over the static rows, while the pinned sizes above count the live
    // ones. Together they show that no row was lost or merged when the agents were built.
    EXPECT_EQ(all, 76);

    // A few telling rows.
    EXPECT_EQ(staticRow(veso_app_ctrl_cmd, VESO_APP_CTRL_CMD_COUNT, 0x13)->decoder,
              staticRow(veso_app_ctrl_cmd, VESO_APP_CTRL_CMD_COUNT, 0x12)->decoder);
    EXPECT_EQ(staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 0x38)->decoder,
              staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 0x08)->decoder);
    for (int32_t ignored : {0x1A, 0x10A, 0x10B, 0x11A, 0x11C})
        EXPECT_EQ(staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, ignored)->decoder, m_r_ignored_command);
    EXPECT_EQ(staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 0x0C)->decoder, m_r_export_patient);
    EXPECT_EQ(staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 0x13)->decoder, m_r_drug_patient);
    EXPECT_EQ(staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 0x151)->decoder, m_r_simulator_version_reply);
    EXPECT_EQ(staticRow(veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT, 0x110)->decoder, m_r_evt_load_patient);
    EXPECT_EQ(staticRow(veso_app_ctrl_cmd, VESO_APP_CTRL_CMD_COUNT, 0x11)->decoder, m_r_compound_command);
    EXPECT_EQ(staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 0x38)->decoder, m_r_update_patient);
    EXPECT_EQ(staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 0x17)->decoder, m_r_bufvars_patient);
    // In the data table 0x1A is an ignored row, so a code identifies a command only together with
    // its sub-protocol.
    EXPECT_EQ(staticRow(veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT, 0x1A)->decoder, m_r_evt_save_patient);
    EXPECT_EQ(staticRow(veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT, 0x24)->decoder, m_r_evt_bufvars_patient);
    EXPECT_NE(staticRow(veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT, 0x1A), nullptr); // event "saved" shares a code
}

TEST(AppProtocol, AStandAloneEventAgentHasNoApplicationRootUntilOneOfId1HoldsIt)
{
    veso_protocol_agent events;
    ASSERT_EQ(initVESOAppEventProtocolAgent(&events, nullptr), 0);
    EXPECT_EQ(events.id, 3);
    EXPECT_EQ(getVSortedArraySize(&events.commands), 24);
    // The row exists, but no agent of id 1 stands above it, so the search ends with nullptr.
    EXPECT_EQ(findAppProtocolAgent(getProtocolAgentCommand(&events, 0x112), nullptr), nullptr);

    // The engines' shape: a root of id 1 with the event agent as its only
    // sub-protocol; a root of another id is no application root.
    for (uint8_t rootId : {1, 4}) {
        SCOPED_TRACE((int)rootId);
        veso_protoagt_initarg rootArg = {rootId, 1, 0, nullptr, 0};
        veso_protocol_agent root;
        ASSERT_EQ(initVESOProtocolAgent(&root, &rootArg), 0);
        veso_protocol_agent copy;
        ASSERT_EQ(initVESOAppEventProtocolAgent(&copy, nullptr), 0);
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&root, &copy), 0);
        // The row is fetched through root, because the search for the application root starts from
        // the agent that owns the row, and that must be the one inside root.
        veso_protocol_command* row = getProtocolAgentCommand(getProtocolAgentSubProtocol(&root, 3), 0x112);
        EXPECT_EQ(findAppProtocolAgent(row, nullptr), rootId == 1 ? &root : nullptr);
        destroyVESOProtocolAgent(&root);
    }
    destroyVESOProtocolAgent(&events);

    veso_protocol_agent ctrl, data;
    ASSERT_EQ(initVESOAppCtrlProtocolAgent(&ctrl, nullptr), 0);
    ASSERT_EQ(initVESOAppDataProtocolAgent(&data, nullptr), 0);
    EXPECT_EQ(getVSortedArraySize(&ctrl.commands), 11);
    EXPECT_EQ(getVSortedArraySize(&data.commands), 41);
    destroyVESOAppProtocolAgent(&ctrl);
    destroyVESOAppProtocolAgent(&data);

    // Three calls with null but only two error lines are expected.
    CapturedLog log = captureLog([] {
        EXPECT_EQ(initVESOAppProtocolAgent(nullptr, nullptr), -1);
        EXPECT_EQ(initVESOAppEventProtocolAgent(nullptr, nullptr), -1);
        EXPECT_EQ(findAppProtocolAgent(nullptr, nullptr), nullptr);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
}

TEST(AppProtocol, WithoutAnAgentTheHeaderIsWrittenInHostOrder)
{
    char buffer[16] = {};
    const app_proto_cmd_arg start = {0x01020304, nullptr, 0};
    // -1 asks the builder for its default mode, which it writes back: 2 for this command. In that
    // mode the payload word stays in host order here.
    int mode = -1;
    int size = 16;
    ASSERT_EQ(m_g_start_patient(nullptr, &mode, &start, buffer, &size), 16);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(mode, 2);
    // The total of 16 counts the 12 header bytes and the one payload word.
    Bytes expected = Payload()
                         .raw("\x01\x02", 2)
                         .raw("\xFF\x7F", 2)
                         .word(16)
                         .raw("\x00\x7F", 2)
                         .raw("\x03\x00", 2)
                         .word(0x01020304)
                         .bytes;
    EXPECT_EQ(Bytes(buffer, buffer + 16), expected);
    // The size goes in as the room available and comes out as the message length, so it must be
    // set again before each call. One byte too few gives -1.
    size = 15;
    EXPECT_EQ(m_g_start_patient(nullptr, &mode, &start, buffer, &size), -1);

    char header[12];
    size = 12;
    EXPECT_EQ(addAppProtocolHeader(3, 0x112, header, 0, &size), 12);
    EXPECT_EQ(Bytes(header, header + 12),
              Payload().raw("\x01\x03\xFF\x7F", 4).word(12).raw("\x00\x7F\x12\x01", 4).bytes);
    size = 11;
    EXPECT_EQ(addAppProtocolHeader(3, 0x112, header, 0, &size), -1);

    CapturedLog log = captureLog([&] {
        size = 0;
        EXPECT_EQ(capsulateInAppEventProtocol(nullptr, 0x112, header, 0, &size, 0), -1);
        veso_protocol_agent lone;
        initVESOProtocolAgent(&lone, nullptr);
        // Room for a whole header, so that the refusal can only come from the absent sub-agent.
        size = 12;
        EXPECT_EQ(capsulateInAppEventProtocol(&lone, 0x112, header, 0, &size, 0), -1); // no event sub-agent
        destroyVESOProtocolAgent(&lone);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
}

TEST(AppProtocol, ThroughTheServiceTreeTheHeaderTravelsInTheMessagesMode)
{
    AppServiceTree tree;
    const app_proto_cmd_arg start = {7, nullptr, 0};
    for (int mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        char buffer[64];
        int size = 64;
        // The builder takes the mode by pointer, so it gets a copy and the loop's value stays
        // available for dispatch.
        int used = mode;
        ASSERT_EQ(m_g_start_patient(tree.app, &used, &start, buffer, &size), 16);
        // Mode 0 puts the high byte first: 0x7FFF becomes 7F FF, 16 becomes 00 00 00 10 and code 3
        // becomes 00 03. The pair 00 7F is the same as without an agent, being two single bytes.
        if (mode == 0) {
            EXPECT_EQ(Bytes(buffer, buffer + 12),
                      Bytes({0x01, 0x02, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00, 0x7F, 0x00, 0x03}));
        }
        Received r(buffer, 16);
        // The result is the length of the decoded payload, one word, with all 12 header bytes
        // gone.
        EXPECT_EQ(translateProtocolAgent(&tree.top, &r.arg, mode), 4);
        EXPECT_EQ(r.left(), Payload().word(7).bytes);
    }
}

// Actions written into the static tables reach the trees built after.
class DefaultActions : public ::testing::Test {
protected:
    void SetUp() override { actionSeen = ActionSeen(); }
    void TearDown() override
    {
        // The tables are shared by the whole test program, so an action left behind would run in
        // trees of later tests. The codes must match those in install().
        const veso_protocmd_action none[] = {{0x03, nullptr}, {0x0C, nullptr}, {0x10A, nullptr}};
        EXPECT_EQ(setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, 3, none), 0);
    }
    static void install()
    {
        const veso_protocmd_action list[] = {
            {0x03, recordingAction}, {0x0C, recordingAction}, {0x10A, recordingAction}};
        ASSERT_EQ(setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, 3, list), 0);
    }
    // One payload word, converted for mode 0, so the message has to be dispatched in mode 0 as
    // well.
    static std::vector<char> startMessage(veso_protocol_agent* app)
    {
        return wireMessage(app, VESO_APP_CMD_START_PATIENT, Payload().word(5).bytes, 4, 0);
    }
};

TEST_F(DefaultActions, RunWithTheTreesContextOnlyInTreesBuiltAfterThem)
{
    AppServiceTree before;
    install();
    AppServiceTree after;
    std::vector<char> m = startMessage(after.app);
    // Each dispatch gets its own copy of the message, as decoding changes the buffer in place.
    Received early(m.data(), (int)m.size());
    EXPECT_EQ(translateProtocolAgent(&before.top, &early.arg, 0), 4); // no action: the decoder's result
    EXPECT_EQ(actionSeen.calls, 0);
    Received late(m.data(), (int)m.size());
    EXPECT_EQ(translateProtocolAgent(&after.top, &late.arg, 0), 2);
    EXPECT_EQ(actionSeen.calls, 1);
    EXPECT_EQ(actionSeen.context, &after.appContext);
    EXPECT_EQ(actionSeen.message, Payload().word(5).bytes);
}

TEST_F(DefaultActions, AnIgnoredRowRunsNoActionAndExportHandsOverTheWholeMessage)
{
    install();
    AppServiceTree tree;
    // Both payload words are converted. The row has an action installed, yet its decoder answers
    // -1, and that keeps the action from running.
    std::vector<char> saved = wireMessage(tree.app, 0x10A, Payload().word(5).word(1).bytes, 8, 2);
    Received refused(saved.data(), (int)saved.size());
    EXPECT_EQ(translateProtocolAgent(&tree.top, &refused.arg, 2), -1);
    EXPECT_EQ(actionSeen.calls, 0);

    const app_name_pat_detail detail = {0, "out.xml"};
    const app_proto_cmd_arg arg = {5, &detail, 0};
    char buffer[64];
    int size = 64;
    int mode = -1;
    // 12 header bytes, two words and the 7 characters of "out.xml", sent without a terminating
    // NUL.
    ASSERT_EQ(m_g_export_patient(tree.app, &mode, &arg, buffer, &size), 12 + 8 + 7);
    EXPECT_EQ(mode, 0);
    Received r(buffer, size);
    EXPECT_EQ(translateProtocolAgent(&tree.top, &r.arg, mode), 2);
    ASSERT_EQ(actionSeen.calls, 1);
    // The level's header {2, 0x7F, 0x0C, total} in host order, the payload
    // as it came.
    Bytes whole = Payload().raw("\x02\x7F\x0C\x00", 4).word(8 + 15).bytes;
    // The payload is taken from the sent buffer, its words still in mode 0 order, because this
    // row's decoder converts nothing. The total is 8 + 15 = 23, as the 8-byte level header
    // replaces the 12-byte one.
    whole.insert(whole.end(), buffer + 12, buffer + size);
    EXPECT_EQ(actionSeen.message, whole);
}

TEST_F(DefaultActions, AreRefusedForACodeOrSubProtocolTheTablesLack)
{
    // The first code is in the data table and the second is not, so the list fails halfway
    // through.
    const veso_protocmd_action list[] = {{0x03, recordingAction}, {0x99, recordingAction}};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, 2, list), -1);
        // Only the valid first entry is passed, so it is the sub-protocol id 4 that is refused. An
        // empty list is refused too.
        EXPECT_EQ(setVESOAppProtocolDefaultActions(4, 1, list), -1);
        EXPECT_EQ(setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, 0, list), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
    // A refused list is not rolled back: the entry ahead of the unknown code stays in the static
    // table until TearDown clears it.
    EXPECT_EQ(staticRow(veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT, 0x03)->defaultAction, recordingAction);
}

} // namespace
