// Protocol agent trees: building and repairing them, installing actions,
// capsulating a payload into its header chain and translating a message
// back to the decoder and action of its command row, in every grouping
// mode, and refusing messages that are shorter than their headers.
#include "CaptureLog.h"
#include "VESOProtocolAgent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the test decoders and actions saw; reset by each fixture.
struct Seen {
    int decoderCalls = 0;
    Bytes header; // the 8-byte header the decoder was given
    int lengthAtDecoder = 0;
    const char* lastAction = nullptr;
    void* context = nullptr;
};
// Shared by the whole file because a decoder's signature has no place for a recorder. A test that
// counts calls must reset it first.
Seen seen;

// Records the header before stripping it, since ripProtocolMsgHeader moves the payload over it.
// The result is the payload length, which translation returns when the row has no action.
int recordingDecoder(veso_protocol_command*, proto_msg_txrxarg* m, int)
{
    seen.decoderCalls++;
    seen.lengthAtDecoder = m->length;
    // Copies no more than the message holds, so a short one is not read past its end.
    seen.header.assign(m->buffer, m->buffer + (m->length < 8 ? m->length : 8));
    if (ripProtocolMsgHeader(m) != 0)
        return -1;
    return m->length;
}

// Counts its call before refusing, so a test can tell a refusal by the decoder from a message that
// never reached it.
int failingDecoder(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    seen.decoderCalls++;
    return -1;
}

// Its result of 0 differs from the payload length the decoder returns, which shows whose result
// the caller received.
int defaultAction(veso_protocol_command*, void* context, proto_msg_txrxarg* m)
{
    seen.lastAction = "default";
    seen.context = context;
    m->length = 0; // nothing to send
    return 0;
}

// Replies in place: the payload reversed, with grouping mode 2.
int replyingOverride(veso_protocol_command*, void* context, proto_msg_txrxarg* m)
{
    seen.lastAction = "override";
    seen.context = context;
    // Swaps from both ends towards the middle, so AA BB CC DD becomes DD CC BB AA and the length
    // stays the same.
    for (int i = 0, j = m->length - 1; i < j; i++, j--)
        std::swap(m->buffer[i], m->buffer[j]);
    return 2;
}

// Uses EXPECT and not ASSERT, because a fatal assertion may only stand in a function that returns
// void.
veso_protocol_command makeRow(int16_t code, veso_protocmd_decoder decoder = recordingDecoder)
{
    veso_protocol_command row = {};
    EXPECT_EQ(initVESOProtocolCommand(&row, code, decoder), 0);
    return row;
}

// A sub-agent with the given rows, ready to be added to a parent.
veso_protocol_agent makeAgent(uint8_t id, std::initializer_list<int16_t> codes, uint8_t networkOrder = 0)
{
    // The capacities of -1 select the defaults, and the null context leaves the agent to take its
    // parent's when it is added.
    veso_protoagt_initarg arg = {id, -1, -1, nullptr, networkOrder};
    veso_protocol_agent agent;
    EXPECT_EQ(initVESOProtocolAgent(&agent, &arg), 0);
    for (int16_t code : codes) {
        veso_protocol_command row = makeRow(code);
        EXPECT_EQ(addVESOProtocolAgentCommand(&agent, &row), 0);
    }
    // Handed back by value and copied once more into a parent's table, so addresses taken from
    // this object do not lead to the live agent; the tests look it up in the tree instead.
    return agent;
}

Bytes bytesOf(const char* p, int n)
{
    return Bytes(p, p + n);
}

// Borrows the vector's storage: the vector must outlive the message and must not grow while the
// message is in use.
proto_msg_txrxarg messageOf(std::vector<char>& buffer, int length)
{
    proto_msg_txrxarg m = {};
    m.buffer = buffer.data();
    m.length = length;
    return m;
}

TEST(ProtocolAgent, InitialisationTakesTheRecordOrMakesATransparentRoot)
{
    veso_protocol_agent a;
    // Without a record the agent gets the transparent id 0x7F, eight places in each table, no
    // context and no converters.
    ASSERT_EQ(initVESOProtocolAgent(&a, nullptr), 0);
    EXPECT_EQ(a.id, 0x7F);
    EXPECT_EQ(getVSortedArrayCapacity(&a.subProtocols), 8);
    EXPECT_EQ(getVSortedArrayCapacity(&a.commands), 8);
    EXPECT_EQ(a.parent, nullptr);
    EXPECT_EQ(a.context, nullptr);
    EXPECT_EQ(a.capsulate, capsulateProtocolAgent);
    EXPECT_EQ(a.translate, translateProtocolAgent);
    EXPECT_EQ(a.headerToNetwork, nullptr);
    EXPECT_EQ(a.headerToHost, nullptr);
    destroyVESOProtocolAgent(&a);

    int context = 0;
    // Negative capacities become 8 while 0 is kept as it is. Only a network order of 1 installs
    // the converters; 2 leaves them out.
    struct Case {
        veso_protoagt_initarg arg;
        int subCapacity, commandCapacity;
        bool converters;
    } cases[] = {
        {{3, -5, 0, &context, 1}, 8, 0, true},
        {{3, 2, -1, &context, 2}, 2, 8, false},
    };
    for (Case& c : cases) {
        ASSERT_EQ(initVESOProtocolAgent(&a, &c.arg), 0);
        EXPECT_EQ(a.id, 3);
        EXPECT_EQ(a.context, &context);
        EXPECT_EQ(getVSortedArrayCapacity(&a.subProtocols), c.subCapacity);
        EXPECT_EQ(getVSortedArrayCapacity(&a.commands), c.commandCapacity);
        EXPECT_EQ(a.headerToNetwork != nullptr, c.converters);
        EXPECT_EQ(a.headerToHost != nullptr, c.converters);
        // A table of capacity 0 grows on its first addition.
        veso_protocol_command row = makeRow(9);
        EXPECT_EQ(addVESOProtocolAgentCommand(&a, &row), 0);
        EXPECT_NE(getProtocolAgentCommand(&a, 9), nullptr);
        destroyVESOProtocolAgent(&a);
    }
    // A zeroed agent that was never initialised can be destroyed without an error.
    veso_protocol_agent never = {};
    EXPECT_EQ(destroyVESOProtocolAgent(&never), 0);
}

TEST(ProtocolAgent, SubAgentsAreKeptSortedAndRepairedAfterEveryMove)
{
    int context = 0;
    veso_protoagt_initarg rootArg = {1, 1, 1, &context, 0}; // capacity 1: each addition moves the table
    veso_protocol_agent root;
    ASSERT_EQ(initVESOProtocolAgent(&root, &rootArg), 0);

    // Agent 3 brings a level of its own, added before it is copied.
    veso_protocol_agent three = makeAgent(3, {30});
    veso_protocol_agent deep = makeAgent(9, {90});
    ASSERT_EQ(addVESOProtocolAgentSubProtocol(&three, &deep), 0);
    // Each sub is a copy that passes its tables to the root. Accepted agents are therefore not
    // destroyed here; they go with the root at the end.
    for (veso_protocol_agent sub : {three, makeAgent(1, {10, 11}), makeAgent(2, {20})})
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&root, &sub), 0);

    ASSERT_EQ(getVSortedArraySize(&root.subProtocols), 3);
    // Added in the order 3, 1, 2 but found as 1, 2, 3. Every addition moves the table, so the
    // parent and owner pointers must have been set anew to the present addresses.
    for (int i = 0; i < 3; i++) {
        auto* sub = (veso_protocol_agent*)getAtIndexVSortedArray(&root.subProtocols, i);
        EXPECT_EQ(sub->id, i + 1);
        EXPECT_EQ(sub->parent, &root);
        EXPECT_EQ(sub->context, &context);
        for (int r = 0; r < getVSortedArraySize(&sub->commands); r++)
            EXPECT_EQ(((veso_protocol_command*)getAtIndexVSortedArray(&sub->commands, r))->owner, sub);
    }
    // Looked up after the last addition, since an earlier pointer would refer to a table that has
    // moved.
    veso_protocol_agent* live3 = getProtocolAgentSubProtocol(&root, 3);
    // The path is a list of ids closed by 0x7F: agent 3, then agent 9 below it. An empty path
    // finds nothing, as checked below.
    veso_protocol_agent* live9 = findProtocolAgentSubProtocol(&root, 3, 9, 0x7F);
    ASSERT_NE(live9, nullptr);
    EXPECT_EQ(live9->parent, live3);
    EXPECT_EQ(getProtocolAgentCommand(live9, 90)->owner, live9);
    EXPECT_EQ(findProtocolAgentSubProtocol(&root, 3, 8, 0x7F), nullptr);
    EXPECT_EQ(findProtocolAgentSubProtocol(&root, 0x7F), nullptr);

    // Refusals leave the tree as it was.
    veso_protocol_agent transparent = makeAgent(0x7F, {});
    veso_protocol_agent duplicate = makeAgent(2, {});
    EXPECT_EQ(addVESOProtocolAgentSubProtocol(&root, &transparent), -1);
    EXPECT_EQ(addVESOProtocolAgentSubProtocol(&root, &duplicate), -1);
    EXPECT_EQ(getVSortedArraySize(&root.subProtocols), 3);
    EXPECT_TRUE(hasProtocolCommand(getProtocolAgentSubProtocol(&root, 2), 20));
    // A refused agent still belongs to the caller, who must destroy it.
    destroyVESOProtocolAgent(&transparent);
    destroyVESOProtocolAgent(&duplicate);
    destroyVESOProtocolAgent(&root);
}

TEST(ProtocolAgent, CommandRowsNeedACodeADecoderAndAFreeSlot)
{
    veso_protocol_agent a = makeAgent(2, {3});
    // 0x7FFF stands for no command. These rows are filled by hand because initVESOProtocolCommand
    // refuses that code, as the third check shows.
    veso_protocol_command none = {0x7FFF, nullptr, recordingDecoder, nullptr, nullptr};
    veso_protocol_command noDecoder = {4, nullptr, nullptr, nullptr, nullptr};
    veso_protocol_command again = makeRow(3);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(addVESOProtocolAgentCommand(&a, &none), -1);
        EXPECT_EQ(addVESOProtocolAgentCommand(&a, &noDecoder), -1);
        veso_protocol_command row;
        EXPECT_EQ(initVESOProtocolCommand(&row, 0x7FFF, recordingDecoder), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
    // The code 3 is already in the table, so the second row is refused and the first one stays.
    EXPECT_EQ(addVESOProtocolAgentCommand(&a, &again), -1);
    EXPECT_EQ(getVSortedArraySize(&a.commands), 1);
    destroyVESOProtocolAgent(&a);
}

TEST(ProtocolAgent, ActionListsInstallInOrderAndStopAtAMissingCode)
{
    veso_protocol_agent a = makeAgent(2, {1, 2, 3});
    // Four actions for three rows are refused before anything is installed, so row 1 still has no
    // override.
    const veso_protocmd_action tooMany[4] = {{1, replyingOverride}, {2, replyingOverride}, {3, replyingOverride},
                                             {4, replyingOverride}};
    EXPECT_EQ(setProtocolAgentCommandAction(&a, 4, tooMany), -1);
    EXPECT_EQ(getProtocolAgentCommand(&a, 1)->overrideAction, nullptr);

    // This list is short enough to start, so rows 1 and 2 are set before code 7 is found missing.
    // They are not rolled back: a caller that gets -1 may hold a partly installed list.
    const veso_protocmd_action thirdMissing[3] = {{1, replyingOverride}, {2, defaultAction}, {7, replyingOverride}};
    CapturedLog log = captureLog([&] { EXPECT_EQ(setProtocolAgentCommandAction(&a, 3, thirdMissing), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(getProtocolAgentCommand(&a, 1)->overrideAction, replyingOverride);
    EXPECT_EQ(getProtocolAgentCommand(&a, 2)->overrideAction, defaultAction);
    EXPECT_EQ(getProtocolAgentCommand(&a, 3)->overrideAction, nullptr);

    // A null list clears the overrides, checked here on row 2.
    EXPECT_EQ(resetProtocolAgentCommandAction(&a, nullptr), 0);
    EXPECT_EQ(getProtocolAgentCommand(&a, 2)->overrideAction, nullptr);
    destroyVESOProtocolAgent(&a);
}

// A root of id 1 with one sub-agent of id 2 that owns command 3; the root
// converts its header chain when networkOrder is 1.
class TwoLevelTree : public ::testing::Test {
protected:
    void build(uint8_t networkOrder)
    {
        veso_protoagt_initarg rootArg = {1, -1, -1, &context, networkOrder};
        ASSERT_EQ(initVESOProtocolAgent(&root, &rootArg), 0);
        veso_protocol_agent sub = makeAgent(2, {3});
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&root, &sub), 0);
        // Taken from the tree after the addition, because sub was only the source of the copy.
        // Both pointers are valid until the root is destroyed or its tables move.
        two = getProtocolAgentSubProtocol(&root, 2);
        row = getProtocolAgentCommand(two, 3);
        seen = Seen();
    }
    void SetUp() override { build(0); }
    void TearDown() override { destroyVESOProtocolAgent(&root); }

    // The 4-byte payload AA BB CC DD capsulated at agent 2 with command 3.
    int capsulate(std::vector<char>& buffer, int capacity, int mode)
    {
        // Clears the whole buffer and puts the payload at its front; capsulation then has to move
        // it back to make room for the headers. The capacity must be at least 4.
        buffer.assign(capacity, 0);
        const char payload[4] = {(char)0xAA, (char)0xBB, (char)0xCC, (char)0xDD};
        std::memcpy(buffer.data(), payload, 4);
        // Tells capsulateProtocolAgent the room of the whole buffer, not the length of the
        // payload.
        int size = capacity;
        return capsulateProtocolAgent(two, 0x7F, 3, buffer.data(), 4, &size, mode);
    }

    int context = 0;
    veso_protocol_agent root;
    veso_protocol_agent* two = nullptr;
    veso_protocol_command* row = nullptr;
};

TEST_F(TwoLevelTree, CapsulateWritesTheHeaderChainAndNeedsRoomForIt)
{
    std::vector<char> buffer;
    // Two levels take 12 bytes of header, so with the payload 16 are needed and 15 are one too
    // few.
    EXPECT_EQ(capsulate(buffer, 15, 0), -1);
    ASSERT_EQ(capsulate(buffer, 16, 0), 16);
    // Host order, as this root has no converters.
    EXPECT_EQ(bytesOf(buffer.data(), 16), Bytes({0x01, 0x02, 0xFF, 0x7F, 0x10, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x03,
                                                 0x00, 0xAA, 0xBB, 0xCC, 0xDD}));
    int size = 64;
    std::vector<char> other(64, 0);
    // Refused because it names neither a sub-protocol nor a command.
    EXPECT_EQ(capsulateProtocolAgent(&root, 0x7F, 0x7FFF, other.data(), 4, &size, 0), -1);
    EXPECT_EQ(capsulateProtocolAgent(two, 0x7F, 4, other.data(), 4, &size, 0), -1); // no such row
    EXPECT_EQ(capsulateProtocolAgent(&root, 5, 0x7FFF, other.data(), 4, &size, 0), -1); // no such level
}

TEST_F(TwoLevelTree, ACapsulatedMessageReachesItsRowsDecoderInEveryMode)
{
    // SetUp has already built a tree without converters; it is destroyed before its replacement,
    // which the fixture's own TearDown frees.
    TearDown();
    build(1);
    for (int mode = 0; mode <= 4; mode++) {
        SCOPED_TRACE(mode);
        seen = Seen();
        std::vector<char> buffer;
        ASSERT_EQ(capsulate(buffer, 64, mode), 16);
        if (mode == 0) { // big-endian on the wire
            EXPECT_EQ(bytesOf(buffer.data(), 12),
                      Bytes({0x01, 0x02, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00, 0x7F, 0x00, 0x03}));
        }
        proto_msg_txrxarg m = messageOf(buffer, 16);
        EXPECT_EQ(translateProtocolAgent(&root, &m, mode), 4); // the decoder's result
        EXPECT_EQ(seen.decoderCalls, 1);
        // The decoder sees a header of its own level in host order: agent 2, no sub-protocol,
        // command 3 and length 12. That is the 16 bytes less the 4 that the outer level added, or
        // 8 of header and 4 of payload.
        EXPECT_EQ(seen.header, Bytes({0x02, 0x7F, 0x03, 0x00, 0x0C, 0x00, 0x00, 0x00}));
        EXPECT_EQ(seen.lengthAtDecoder, 12);
        EXPECT_EQ(bytesOf(m.buffer, m.length), Bytes({0xAA, 0xBB, 0xCC, 0xDD}));
    }
}

TEST_F(TwoLevelTree, TranslateRefusesAWrongHeaderAndDropsAnUnknownLevel)
{
    // Each case changes one byte of a good 16-byte message. Offset 4 is the low byte of the total,
    // so 0x11 claims 17 bytes; offset 2 turns 0x7FFF into 0x7F03, a command beside a sub-protocol.
    // An unknown sub-protocol gives 0, a message dropped and not an error.
    struct Case {
        const char* what;
        int byte;
        char value;
        int result;
    } cases[] = {
        {"total one byte off", 4, 0x11, -1},
        {"first byte 4", 0, 4, -1},
        {"sub-protocol 5", 1, 5, 0},
        {"sub-protocol none and command none", 1, 0x7F, -1},
        {"command with a sub-protocol", 2, 0x03, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen = Seen();
        std::vector<char> buffer;
        ASSERT_EQ(capsulate(buffer, 16, 0), 16);
        buffer[c.byte] = c.value;
        proto_msg_txrxarg m = messageOf(buffer, 16);
        EXPECT_EQ(translateProtocolAgent(&root, &m, 0), c.result);
        EXPECT_EQ(seen.decoderCalls, 0);
    }
}

TEST_F(TwoLevelTree, DispatchRunsTheOverrideElseTheDefaultElseReturnsTheDecodersResult)
{
    // The three results differ (4 from the decoder, 0 from the default, 2 from the override), so
    // each shows which step had the last word.
    struct Case {
        veso_protocmd_action_fn defaultFn, overrideFn;
        int result;
        const char* action;
        Bytes after; // what the buffer holds for the caller
    } cases[] = {
        {nullptr, nullptr, 4, nullptr, {0xAA, 0xBB, 0xCC, 0xDD}},
        {defaultAction, nullptr, 0, "default", {}},
        {defaultAction, replyingOverride, 2, "override", {0xDD, 0xCC, 0xBB, 0xAA}},
    };
    for (const Case& c : cases) {
        seen = Seen();
        // row is the live row in the tree, so both actions are set every time, or one case would
        // carry over into the next.
        row->defaultAction = c.defaultFn;
        row->overrideAction = c.overrideFn;
        std::vector<char> buffer;
        ASSERT_EQ(capsulate(buffer, 16, 0), 16);
        proto_msg_txrxarg m = messageOf(buffer, 16);
        // The address and the attribute must come through the dispatch unchanged next to the
        // reply.
        m.address = {1, 2, 3, 4, 5, 6};
        m.attribute = 0xC0FFEE;
        EXPECT_EQ(translateProtocolAgent(&root, &m, 0), c.result);
        EXPECT_STREQ(seen.lastAction ? seen.lastAction : "", c.action ? c.action : "");
        if (c.action != nullptr) {
            EXPECT_EQ(seen.context, &context); // the context the sub-agent took from its parent
        }
        EXPECT_EQ(m.buffer, buffer.data()); // the reply is in the same buffer
        EXPECT_EQ(bytesOf(m.buffer, m.length), c.after);
        EXPECT_EQ(m.attribute, 0xC0FFEEu);
        EXPECT_EQ(m.address.dst_token, 6);
    }
}

TEST_F(TwoLevelTree, MessagesShorterThanTheirHeadersAreRefusedWithoutReadingBeyondThem)
{
    // Each message lies in a heap block of exactly its own size, so that a
    // read past it is caught by the address sanitizer.
    struct Case {
        // In host order both totals match the real sizes, 7 and 11, so only the header check can
        // refuse them: one header needs 8 bytes, and a message that names a sub-protocol needs 12.
        const char* what;
        Bytes message;
    } cases[] = {
        {"7 bytes", {0x01, 0x02, 0xFF, 0x7F, 0x07, 0x00, 0x00}},
        {"11 bytes naming a sub-protocol", {0x01, 0x02, 0xFF, 0x7F, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x03}},
    };
    // Run with and without converters, as converting a header would also touch bytes that a short
    // message lacks.
    for (uint8_t networkOrder : {0, 1}) {
        TearDown();
        build(networkOrder);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<char> buffer(c.message.begin(), c.message.end());
            buffer.shrink_to_fit();
            proto_msg_txrxarg m = messageOf(buffer, (int)buffer.size());
            EXPECT_EQ(translateProtocolAgent(&root, &m, 4), -1);
            // A refused message keeps its length and its bytes, with no half-converted header left
            // in it.
            EXPECT_EQ(m.length, (int)c.message.size());
            EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), c.message);
            EXPECT_EQ(seen.decoderCalls, 0);
        }
    }
}

TEST(ProtocolAgent, ATransparentRootPassesEachMessageToTheProtocolOfItsFirstByte)
{
    // Transparent root -> protocol 1 -> sub-protocol 2 with command 3, the
    // shape of an application service agent's tree.
    int context = 0;
    veso_protoagt_initarg topArg = {0x7F, -1, -1, &context, 1};
    veso_protocol_agent top;
    ASSERT_EQ(initVESOProtocolAgent(&top, &topArg), 0);
    veso_protocol_agent protocol = makeAgent(1, {});
    ASSERT_EQ(addVESOProtocolAgentSubProtocol(&top, &protocol), 0);
    veso_protocol_agent sub = makeAgent(2, {3});
    // Added to the live agent inside top; the local protocol was only the source of the copy.
    ASSERT_EQ(addVESOProtocolAgentSubProtocol(getProtocolAgentSubProtocol(&top, 1), &sub), 0);
    veso_protocol_agent* two = findProtocolAgentSubProtocol(&top, 1, 2, 0x7F);
    ASSERT_NE(two, nullptr);
    seen = Seen();

    std::vector<char> buffer(64, 0);
    const char payload[4] = {1, 2, 3, 4};
    std::memcpy(buffer.data(), payload, 4);
    int size = 64;
    // The headers come to 12 bytes as in the two-level tree, so the transparent root writes none
    // of its own. The order is big-endian although only top was given network order.
    ASSERT_EQ(capsulateProtocolAgent(two, 0x7F, 3, buffer.data(), 4, &size, 0), 16);
    EXPECT_EQ(bytesOf(buffer.data(), 12),
              Bytes({0x01, 0x02, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00, 0x7F, 0x00, 0x03}));
    proto_msg_txrxarg m = messageOf(buffer, 16);
    EXPECT_EQ(translateProtocolAgent(&top, &m, 0), 4);
    EXPECT_EQ(seen.header, Bytes({0x02, 0x7F, 0x03, 0x00, 0x0C, 0x00, 0x00, 0x00}));

    // The first byte picks the protocol. 0x7F names none and 9 is not in the tree, so both
    // messages are dropped with 0, and the decoder count stays at the one call made above.
    std::vector<char> stray = {0x7F, 0, 0, 0, 0, 0, 0, 0};
    proto_msg_txrxarg s = messageOf(stray, 8);
    EXPECT_EQ(translateProtocolAgent(&top, &s, 4), 0);
    stray[0] = 9;
    EXPECT_EQ(translateProtocolAgent(&top, &s, 4), 0);
    EXPECT_EQ(seen.decoderCalls, 1);
    destroyVESOProtocolAgent(&top);
}

TEST(ProtocolAgent, RipRemovesTheEightByteHeader)
{
    std::vector<char> buffer = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    proto_msg_txrxarg m = messageOf(buffer, 7);
    // Seven bytes cannot hold the header, so the call fails and leaves the length alone.
    EXPECT_EQ(ripProtocolMsgHeader(&m), -1);
    EXPECT_EQ(m.length, 7);
    m.length = 9;
    // Nine bytes leave one, moved to the front of the same buffer; eight leave an empty message,
    // which is no error.
    EXPECT_EQ(ripProtocolMsgHeader(&m), 0);
    EXPECT_EQ(m.length, 1);
    EXPECT_EQ(buffer[0], 9);
    m.length = 8;
    EXPECT_EQ(ripProtocolMsgHeader(&m), 0);
    EXPECT_EQ(m.length, 0);
}

TEST(ProtocolAgent, ADecodersRefusalOrAMissingRowRefusesTheMessageBeforeAnyAction)
{
    veso_protoagt_initarg arg = {1, -1, -1, nullptr, 0};
    veso_protocol_agent root;
    ASSERT_EQ(initVESOProtocolAgent(&root, &arg), 0);
    veso_protocol_command row = makeRow(5, failingDecoder);
    // Gives the row an action that would run, and show in lastAction, if the decoder's refusal
    // were ignored.
    row.defaultAction = defaultAction;
    ASSERT_EQ(addVESOProtocolAgentCommand(&root, &row), 0);
    seen = Seen();
    // A one-level protocol: the root owns the command itself.
    std::vector<char> buffer = {0x01, 0x7F, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00};
    proto_msg_txrxarg m = messageOf(buffer, 8);
    EXPECT_EQ(translateProtocolAgent(&root, &m, 0), -1);
    EXPECT_EQ(seen.decoderCalls, 1);
    EXPECT_EQ(seen.lastAction, nullptr);
    buffer[2] = 6; // no such command
    EXPECT_EQ(translateProtocolAgent(&root, &m, 0), -1);
    // Still 1 from the first message: without a row for command 6 there is no decoder to call.
    EXPECT_EQ(seen.decoderCalls, 1);
    destroyVESOProtocolAgent(&root);
}

} // namespace
