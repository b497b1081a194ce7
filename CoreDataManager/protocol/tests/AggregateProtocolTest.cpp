// The aggregate protocol: an aggregation's contained messages reach their
// sub-agents in order, unknown protocols are skipped, a short, lying or
// badly moded aggregation is refused without reading past what arrived, a
// message of another protocol goes to its sub-agent unchanged, and the two
// capsulate forms and aggregateMessages build what translate takes.
#include "VESOAggregateProtocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<char>;

struct Delivery {
    uint8_t agent;
    Bytes bytes;
};
// Global because translate is a plain function pointer and a recorder behind it can carry no state
// of its own; SetUp empties it before each test.
std::vector<Delivery> delivered;

int recordingTranslate(veso_protocol_agent* agent, proto_msg_txrxarg* message, int)
{
    // The bytes are copied, since the buffer belongs to the fixture's translate call and is gone
    // once that returns.
    delivered.push_back({agent->id, Bytes(message->buffer, message->buffer + message->length)});
    return 0;
}

// A complete message of protocol with a payload of fill bytes, its header
// in the wire order of mode.
Bytes message(uint8_t protocol, int length, int mode, char fill = 'x')
{
    // length is both the size of the vector and the total written into the header, so it must be
    // at least 8 or the header writes run past the end.
    Bytes m((size_t)length, fill);
    m[0] = (char)protocol;
    m[1] = (char)VESO_PROTOCOL_NONE;
    int16_t command = 3;
    std::memcpy(m.data() + 2, &command, 2);
    std::memcpy(m.data() + 4, &length, 4);
    protoCommandHeaderHostToNetwork(m.data(), mode);
    return m;
}

// An aggregation of mode holding the messages, count given apart so that
// it can lie.
Bytes aggregation(const std::vector<Bytes>& messages, int32_t count, int mode)
{
    Bytes a(VESO_AGGREGATION_HEADER_SIZE);
    for (const Bytes& m : messages)
        a.insert(a.end(), m.begin(), m.end());
    int32_t total = (int32_t)a.size();
    int16_t command = VESO_AGGREGATION_COMMAND;
    a[0] = (char)VESO_AGGREGATE_PROTOCOL_ID;
    a[1] = (char)VESO_PROTOCOL_NONE;
    std::memcpy(a.data() + 2, &command, 2);
    std::memcpy(a.data() + 4, &total, 4);
    std::memcpy(a.data() + 8, &count, 4);
    // The header converter covers only the first 8 bytes, so the count at offset 8 needs its own
    // conversion.
    protoCommandHeaderHostToNetwork(a.data(), mode);
    protoFourBytesHostToNetwork(a.data() + 8, mode);
    return a;
}

// The aggregate agent with two recording sub-agents, 8 and 9.
class Aggregate : public ::testing::Test {
protected:
    void SetUp() override
    {
        delivered.clear();
        ASSERT_EQ(initVESOAggregProtocolAgent(&agent, -1, &context), 0);
        // Added in descending order on purpose for the table, which is kept sorted by id: lookups
        // of 8 and 9 must work whatever the order of adding.
        for (uint8_t id : {9, 8}) {
            veso_protoagt_initarg arg = {id, -1, -1, nullptr, 1};
            veso_protocol_agent sub;
            ASSERT_EQ(initVESOProtocolAgent(&sub, &arg), 0);
            // Must come before the add, which copies the agent: a change to the local sub
            // afterwards would not reach the copy in the tree. The local is not destroyed after a
            // successful add.
            sub.translate = recordingTranslate;
            ASSERT_EQ(addVESOAggregProtocolAgentSubProtocol(&agent, &sub), 0);
        }
    }
    void TearDown() override { destroyVESOAggregProtocolAgent(&agent); }

    // Takes the bytes by value so that in-place header conversion touches only this copy and the
    // caller can still compare its own.
    int translate(Bytes bytes, int mode)
    {
        proto_msg_txrxarg arg = {};
        arg.buffer = bytes.data();
        arg.length = (int32_t)bytes.size();
        return agent.translate(&agent, &arg, mode);
    }

    int context = 0;
    veso_protocol_agent agent;
};

TEST_F(Aggregate, EveryCopyIsAParentlessRootAndTheTreeRefusesWhatItCannotHold)
{
    for (uint8_t id : {8, 9}) {
        veso_protocol_agent* sub = getProtocolAgentSubProtocol(&agent, id);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->parent, nullptr);
    }
    ASSERT_NE(getProtocolAgentCommand(&agent, VESO_AGGREGATION_COMMAND), nullptr);

    veso_protoagt_initarg noneArg = {VESO_PROTOCOL_NONE, -1, -1, nullptr, 0};
    veso_protocol_agent none;
    ASSERT_EQ(initVESOProtocolAgent(&none, &noneArg), 0);
    EXPECT_EQ(addVESOAggregProtocolAgentSubProtocol(&agent, &none), -1);
    EXPECT_EQ(addVESOAggregProtocolAgentSubProtocol(&none, getProtocolAgentSubProtocol(&agent, 8)), -1);
    EXPECT_EQ(addVESOAggregProtocolAgentSubProtocol(nullptr, &none), -1);
    // Both adds that involved this agent were refused, so it still belongs to the test and is
    // destroyed here.
    destroyVESOProtocolAgent(&none);

    // A non-root aggregate agent refuses to translate.
    agent.parent = &agent;
    // Any non-null parent makes the agent a non-root, so pointing it at itself is enough. The
    // parent is cleared again before TearDown destroys the agent.
    EXPECT_EQ(translate(aggregation({}, 0, 0), 0), -1);
    agent.parent = nullptr;
}

TEST_F(Aggregate, ContainedMessagesReachTheirSubAgentsInOrderAndUnknownOnesAreSkipped)
{
    // Mode 0 reverses the header fields and mode 4 leaves them in host order, so the walk is tried
    // with and without a real conversion.
    for (int mode : {0, 4}) {
        SCOPED_TRACE(mode);
        delivered.clear();
        const Bytes first = message(9, 20, mode, 'a'), unknown = message(5, 16, mode), last = message(8, 12, mode, 'c');
        EXPECT_EQ(translate(aggregation({first, unknown, last}, 3, mode), mode), 0);
        ASSERT_EQ(delivered.size(), 2u);
        EXPECT_EQ(delivered[0].agent, 9);
        // The recorded bytes equal the message as built, header still in wire order: the sub-agent
        // receives a whole message and converts it itself.
        EXPECT_EQ(delivered[0].bytes, first);
        EXPECT_EQ(delivered[1].agent, 8);
        EXPECT_EQ(delivered[1].bytes, last);
    }
}

TEST_F(Aggregate, BadAggregationsAreRefusedAndTheWalkStopsAtTheFirstBadMessage)
{
    const Bytes ok = message(9, 16, 0, 'a');
    // The header claims 100 bytes where only 32 remain, this message and the ok after it, 16 each.
    // The first ok has been delivered by then, hence one dispatch.
    Bytes pastEnd = message(8, 16, 0);
    const int32_t tooLong = (int32_t)htonl(100);
    std::memcpy(pastEnd.data() + 4, &tooLong, 4);
    // 10008 bytes, all of them present, so it is the size of the dispatch buffer, 10004, that
    // refuses it.
    const Bytes huge = message(8, VESO_PROTOCOL_MESSAGE_BUFFER + 4, 0);
    Bytes shortHeader = aggregation({}, 1, 0);
    // Cut to the 8-byte command header, with the total rewritten to 8 to agree with what arrives;
    // what is lacking is the count field.
    Bytes tiny(shortHeader.begin(), shortHeader.begin() + 8);
    const int32_t total8 = (int32_t)htonl(8);
    std::memcpy(tiny.data() + 4, &total8, 4);
    // Eight real bytes whose length field says 7, less than the header itself.
    Bytes inner7 = message(9, 8, 0);
    const int32_t seven = (int32_t)htonl(7);
    std::memcpy(inner7.data() + 4, &seven, 4);

    struct Case {
        const char* what;
        Bytes bytes;
        int mode;
        int result;
        // Deliveries made before the refusal, which are not taken back: a count of 5 over two
        // messages delivers both and then returns -1.
        size_t dispatched;
    } cases[] = {
        {"count 0", aggregation({ok}, 0, 0), 0, 0, 0},
        {"mode 2", aggregation({ok}, 1, 0), 2, -1, 0},
        {"length past the end", aggregation({ok, pastEnd, ok}, 3, 0), 0, -1, 1},
        {"count past the messages", aggregation({ok, ok}, 5, 0), 0, -1, 2},
        {"inner length under 8", aggregation({inner7, ok}, 2, 0), 0, -1, 0},
        {"aggregation of 8 bytes", tiny, 0, -1, 0},
        {"beyond the dispatch buffer", aggregation({huge, ok}, 2, 0), 0, -1, 1},
        {"tail under 8 bytes", aggregation({ok, Bytes(5, 0)}, 2, 0), 0, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delivered.clear();
        EXPECT_EQ(translate(c.bytes, c.mode), c.result);
        EXPECT_EQ(delivered.size(), c.dispatched);
    }
}

TEST_F(Aggregate, AMessageOfAnotherProtocolGoesToItsSubAgentUnchanged)
{
    const Bytes plain = message(8, 40, 0, 'p');
    EXPECT_EQ(translate(plain, 0), 0);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].agent, 8);
    EXPECT_EQ(delivered[0].bytes, plain);

    // An unknown protocol is an error when it is the outer message, while inside an aggregation it
    // is skipped.
    EXPECT_EQ(translate(message(5, 40, 0), 0), -1);
    // Seven bytes of value 8: the first byte names a known sub-agent, so the refusal comes from
    // the length, one short of a header.
    EXPECT_EQ(translate(Bytes(7, 8), 0), -1);
}

TEST_F(Aggregate, AggregatedAndCapsulatedMessagesTranslateBack)
{
    // Host order throughout (mode 4), so that aggregateMessages reads each
    // message's own length.
    constexpr int kCapacity = 512;
    // The zero fill starts the body with a length field of 0, which the three parts raise to 100 +
    // 60 + 40 = 200.
    Bytes body(kCapacity, 0);
    const std::vector<Bytes> parts = {message(9, 100, 4, 'a'), message(8, 60, 4, 'b'), message(9, 40, 4, 'c')};
    for (const Bytes& m : parts) {
        // Set anew for each call, because the capacity is passed by pointer.
        int size = kCapacity;
        ASSERT_GT(aggregateMessages(body.data(), &size, m.data(), (int)m.size()), 0);
    }
    int32_t length;
    std::memcpy(&length, body.data() + VESO_AGGREGATION_BODY_LENGTH, 4);
    EXPECT_EQ(length, 200);

    int size = kCapacity;
    // The result is the 200 bytes of messages plus the 12-byte aggregation header; the body's own
    // 8-byte head is not counted in the payload length.
    ASSERT_EQ(agent.capsulate(&agent, VESO_PROTOCOL_NONE, VESO_AGGREGATION_COMMAND, body.data(), 200, &size, 4), 212);
    EXPECT_EQ(size, 212);
    int32_t count;
    std::memcpy(&count, body.data() + VESO_AGGREGATION_COUNT_OFFSET, 4);
    EXPECT_EQ(count, 3);

    // The fixture takes the message length from the vector's size, so the unused capacity has to
    // go first.
    body.resize(212);
    EXPECT_EQ(translate(body, 4), 0);
    ASSERT_EQ(delivered.size(), 3u);
    for (size_t i = 0; i < parts.size(); i++)
        EXPECT_EQ(delivered[i].bytes, parts[i]);

    // A body whose length field disagrees, a mode of its own, no room.
    Bytes lying(64, 0);
    const int32_t twenty = 20;
    std::memcpy(lying.data() + VESO_AGGREGATION_BODY_LENGTH, &twenty, 4);
    size = 64;
    // The body's field says 20 and the argument 16. The next two calls pass 20, so that the mode
    // and then the room decide.
    EXPECT_EQ(agent.capsulate(&agent, VESO_PROTOCOL_NONE, 1, lying.data(), 16, &size, 0), -1);
    size = 64;
    EXPECT_EQ(agent.capsulate(&agent, VESO_PROTOCOL_NONE, 1, lying.data(), 20, &size, 2), -1);
    size = 30;
    // 20 bytes of messages and the 12-byte header need 32, two more than the capacity given.
    EXPECT_EQ(agent.capsulate(&agent, VESO_PROTOCOL_NONE, 1, lying.data(), 20, &size, 0), -1);

    // A full body refuses one message more; so does a message whose length
    // field is not its length.
    Bytes full(VESO_AGGREGATION_BODY_HEAD + 100, 0);
    int fullSize = (int)full.size();
    // Fills the 108 bytes exactly: 8 of head and 100 of message. The 40 bytes tried next find no
    // room.
    EXPECT_EQ(aggregateMessages(full.data(), &fullSize, parts[0].data(), 100), 100);
    fullSize = (int)full.size();
    EXPECT_EQ(aggregateMessages(full.data(), &fullSize, parts[2].data(), 40), -1);
    fullSize = (int)full.size();
    EXPECT_EQ(aggregateMessages(body.data(), &fullSize, parts[2].data(), 39), -1);
    // The body's own 8 bytes count against the capacity too.
    Bytes tight(104, 0);
    int tightSize = (int)tight.size();
    // The message alone would fit in 104 bytes, but with the 8-byte head it needs 108.
    EXPECT_EQ(aggregateMessages(tight.data(), &tightSize, parts[0].data(), 100), -1);
}

TEST_F(Aggregate, ASubProtocolMessageLeavesAsThatProtocolsRootMessage)
{
    // {0, next 0x7F, command 3} and 6 payload bytes.
    Bytes buffer(32, 0);
    buffer[1] = (char)VESO_PROTOCOL_NONE;
    int16_t command = 3;
    std::memcpy(buffer.data() + 2, &command, 2);
    std::memcpy(buffer.data() + 4, "abcdef", 6);
    int size = 32;
    // The payload length of 10 includes the 4-byte sub-header. An 8-byte command header takes that
    // one's place, so the message grows by 4 to 14. The command is passed as none because the
    // sub-header already carries it.
    ASSERT_EQ(agent.capsulate(&agent, 8, VESO_PROTOCOL_NO_COMMAND, buffer.data(), 10, &size, 0), 14);
    EXPECT_EQ(size, 14);
    buffer.resize(14);
    // The helper writes command 3 and sub-protocol 0x7F as well, so the comparison shows that both
    // were carried over from the sub-header.
    Bytes expected = message(8, 14, 0);
    std::memcpy(expected.data() + 8, "abcdef", 6);
    EXPECT_EQ(buffer, expected);

    size = 32;
    // Three refusals: no sub-agent has id 5, then neither a sub-protocol nor a command is named,
    // then both are.
    EXPECT_EQ(agent.capsulate(&agent, 5, VESO_PROTOCOL_NO_COMMAND, buffer.data(), 10, &size, 0), -1);
    size = 32;
    EXPECT_EQ(agent.capsulate(&agent, VESO_PROTOCOL_NONE, VESO_PROTOCOL_NO_COMMAND, buffer.data(), 10, &size, 0), -1);
    size = 32;
    EXPECT_EQ(agent.capsulate(&agent, 8, 2, buffer.data(), 10, &size, 0), -1);
}

} // namespace
