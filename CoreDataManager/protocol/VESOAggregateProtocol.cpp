// The aggregate agent: building its tree, dispatching a received message to
// the aggregation row or straight to a sub-agent, walking an aggregation's
// contained messages, and the two capsulate forms.
//
// An aggregation is outside input: its header, its count and every inner
// header are checked against the bytes actually received before they are
// read, and the walk ends as soon as fewer than 8 bytes remain. Each
// contained message is dispatched from a local copy of at most
// VESO_PROTOCOL_MESSAGE_BUFFER bytes, so its handler may write into it
// freely; the aggregation itself is never copied.
#include "VESOAggregateProtocol.h"

#include "CSLog.h"

#include <cstring>

// The owner field starts null here, yet the decoder requires a non-null row->owner, so the decoder
// can only run on a row that has been attached to an agent, never on this constant itself.
const veso_protocol_command veso_aggregation_cmd = {VESO_AGGREGATION_COMMAND, nullptr, translateAggregationCommand,
                                                    nullptr, nullptr};

// Both directions share this gate: translateAggregationCommand requires it and
// capsulateAggregation returns -1 without it. A single message of another protocol is not held to
// these two modes.
static bool isAggregationMode(int mode)
{
    return mode == 0 || mode == 4;
}

// Goes through memcpy because a contained message may start at any byte offset, where a direct
// int32_t access could be misaligned. No byte order is converted, so callers convert first or
// expect host order.
static int32_t readInt32(const char* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

static void writeInt32(char* p, int32_t v)
{
    std::memcpy(p, &v, sizeof(v));
}

int initVESOAggregProtocolAgent(veso_protocol_agent* agent, int subProtocolCapacity, void* context)
{
    VESO_REQUIRE(agent != nullptr);
    // The clamp turns a negative capacity into 0 before the general initialiser sees it.
    veso_protoagt_initarg arg = {VESO_AGGREGATE_PROTOCOL_ID, subProtocolCapacity < 0 ? 0 : subProtocolCapacity, 1,
                                 context, 1};
    if (initVESOProtocolAgent(agent, &arg) != 0)
        return -1;
    // These two entries take over routing for the root and fall back to the general
    // translateProtocolAgent and capsulateProtocolAgent where those fit.
    agent->capsulate = capsulateAggregProtocolAgent;
    agent->translate = translateAggregProtocolAgent;
    // The shared row is const, so a local copy is handed over. If adding it fails, the agent is
    // destroyed here and the caller has nothing left to undo.
    veso_protocol_command row = veso_aggregation_cmd;
    if (addVESOProtocolAgentCommand(agent, &row) != 0) {
        destroyVESOProtocolAgent(agent);
        return -1;
    }
    return 0;
}

int addVESOAggregProtocolAgentSubProtocol(veso_protocol_agent* agent, veso_protocol_agent* sub)
{
    VESO_REQUIRE(agent != nullptr && sub != nullptr);
    if (agent->id != VESO_AGGREGATE_PROTOCOL_ID || sub->id == VESO_PROTOCOL_NONE)
        return -1;
    if (addVESOProtocolAgentSubProtocol(agent, sub) != 0)
        return -1;
    // The parent must be cleared on the agent's own copy, found again by id, because that copy is
    // what dispatch later uses; the caller's sub is left alone. With a parent still set, an
    // aggregate sub-agent would fail the root check in translateAggregProtocolAgent.
    veso_protocol_agent* copy = getProtocolAgentSubProtocol(agent, sub->id);
    VESO_REQUIRE(copy != nullptr);
    copy->parent = nullptr;
    return 0;
}

int destroyVESOAggregProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOProtocolAgent(agent);
}

int translateAggregProtocolAgent(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode)
{
    VESO_REQUIRE(agent != nullptr && message != nullptr && message->buffer != nullptr && message->length > 0);
    VESO_REQUIRE(agent->parent == nullptr);
    if (message->length < VESO_PROTOCOL_HEADER_SIZE)
        return -1;
    // Only this copy of the header is converted, to learn the protocol. The receiving agent gets
    // the buffer as it arrived and converts the header itself; converting in place here would make
    // it happen twice.
    char header[VESO_PROTOCOL_HEADER_SIZE];
    std::memcpy(header, message->buffer, sizeof(header));
    if (protoCommandHeaderNetworkToHost(header, mode) != 0)
        return -1;
    // The cast matters where char is signed: an id of 0x80 or above would otherwise turn negative
    // and match no agent.
    const uint8_t protocol = (uint8_t)header[VESO_PROTOCOL_HEADER_PROTOCOL];
    if (protocol == agent->id)
        return translateProtocolAgent(agent, message, mode);
    veso_protocol_agent* sub = getProtocolAgentSubProtocol(agent, protocol);
    if (sub == nullptr || sub->translate == nullptr)
        return -1;
    return sub->translate(sub, message, mode);
}

// One contained message, dispatched from a local copy; -1 when it does not
// fit the copy.
static int dispatchContained(veso_protocol_agent* sub, const proto_msg_txrxarg* aggregation, const char* at,
                             int32_t length, int mode)
{
    if (length > VESO_PROTOCOL_MESSAGE_BUFFER)
        return -1;
    // The copy lives on this stack frame, so a handler must not keep a pointer into it after
    // returning. The caller has already checked that length is at least a full header and lies
    // within the received bytes.
    char local[VESO_PROTOCOL_MESSAGE_BUFFER] = {};
    std::memcpy(local, at, (size_t)length);
    proto_msg_txrxarg contained = {};
    contained.peer = aggregation->peer;
    contained.buffer = local;
    contained.length = length;
    contained.address = {-1, -1, -1, -1, -1, -1};
    return sub->translate(sub, &contained, mode);
}

int translateAggregationCommand(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    VESO_REQUIRE(row != nullptr && message != nullptr && message->buffer != nullptr && message->length > 0);
    VESO_REQUIRE(isAggregationMode(mode));
    veso_protocol_agent* owner = row->owner;
    VESO_REQUIRE(owner != nullptr);
    char* buffer = message->buffer;
    const int32_t total = message->length;
    if (total < VESO_AGGREGATION_HEADER_SIZE)
        return -1;
    // The total is compared in host order, so the header must have been converted before this
    // decoder runs. The count behind it has not been, and is converted in place just below.
    if ((uint8_t)buffer[VESO_PROTOCOL_HEADER_PROTOCOL] != owner->id ||
        (uint8_t)buffer[VESO_PROTOCOL_HEADER_SUBPROTOCOL] != VESO_PROTOCOL_NONE ||
        readInt32(buffer + VESO_PROTOCOL_HEADER_TOTAL) != total)
        return -1;
    protoFourBytesNetworkToHost(buffer + VESO_AGGREGATION_COUNT_OFFSET, mode);
    const int32_t count = readInt32(buffer + VESO_AGGREGATION_COUNT_OFFSET);
    // The count is read as signed, so a wire value with its top bit set counts as negative and
    // ends here with 0, like an empty aggregation.
    if (count < 1)
        return 0;

    int result = 0;
    int32_t offset = VESO_AGGREGATION_HEADER_SIZE;
    // With a total of 40 and messages of 12 and 16 bytes, the offset goes 12, 24, 40. A count of 3
    // would then fail with -1, although the first two messages have already been dispatched. Bytes
    // left after the last counted message are ignored.
    for (int32_t i = 0; i < count; i++) {
        if (total - offset < VESO_PROTOCOL_HEADER_SIZE)
            return -1;
        char header[VESO_PROTOCOL_HEADER_SIZE];
        std::memcpy(header, buffer + offset, sizeof(header));
        protoCommandHeaderNetworkToHost(header, mode);
        const int32_t length = readInt32(header + VESO_PROTOCOL_HEADER_TOTAL);
        // Comparing with total - offset avoids the overflow that offset + length could hit on a
        // huge length. The lower bound makes each round advance by at least a header, so even an
        // enormous count ends soon.
        if (length < VESO_PROTOCOL_HEADER_SIZE || length > total - offset)
            return -1;
        veso_protocol_agent* sub = getProtocolAgentSubProtocol(owner, (uint8_t)header[VESO_PROTOCOL_HEADER_PROTOCOL]);
        // A message for an unknown protocol is skipped without an error. A -1 from one message
        // sets all bits of the result and so survives the or-ing, but the messages after it are
        // still dispatched.
        if (sub != nullptr && sub->translate != nullptr)
            result |= dispatchContained(sub, message, buffer + offset, length, mode);
        offset += length;
    }
    return result;
}

// A sub-protocol's message {0, next, command, ...} of length bytes becomes
// a root message {protocol, next, command, total, ...}.
static int capsulateAsRoot(uint8_t protocol, char* buffer, int length, int* size, int mode)
{
    // The root header is 4 bytes longer than the sub-header, as it adds the total: a 10-byte
    // message becomes 14, its 6 payload bytes moving from offset 4 to 8. The next and command
    // fields already lie in the right place.
    const int total = length + (VESO_PROTOCOL_HEADER_SIZE - VESO_PROTOCOL_SUBHEADER_SIZE);
    if (mode < VESO_GROUPING_MODE_FIRST || mode > VESO_GROUPING_MODE_LAST)
        return -1;
    if (length < VESO_PROTOCOL_SUBHEADER_SIZE || total > *size)
        return -1;
    std::memmove(buffer + VESO_PROTOCOL_HEADER_SIZE, buffer + VESO_PROTOCOL_SUBHEADER_SIZE,
                 (size_t)(length - VESO_PROTOCOL_SUBHEADER_SIZE));
    buffer[VESO_PROTOCOL_HEADER_PROTOCOL] = (char)protocol;
    writeInt32(buffer + VESO_PROTOCOL_HEADER_TOTAL, total);
    protoCommandHeaderHostToNetwork(buffer, mode);
    *size = total;
    return total;
}

// An aggregation body {count, length, messages} of length bytes of
// messages becomes an aggregation message.
static int capsulateAggregation(int16_t command, char* buffer, int length, int* size, int mode)
{
    if (!isAggregationMode(mode) || *size - length < VESO_AGGREGATION_HEADER_SIZE)
        return -1;
    if (readInt32(buffer + VESO_AGGREGATION_BODY_LENGTH) != length)
        return -1;
    // The count must be read before the header is written, since the protocol byte lands on it.
    // The messages must also move from 8 to 12 before the count is stored at 8, or their first 4
    // bytes would be lost. For 28 bytes of messages the total is 40.
    const int32_t count = readInt32(buffer + VESO_AGGREGATION_BODY_COUNT);
    const int total = length + VESO_AGGREGATION_HEADER_SIZE;
    std::memmove(buffer + VESO_AGGREGATION_HEADER_SIZE, buffer + VESO_AGGREGATION_BODY_HEAD, (size_t)length);
    buffer[VESO_PROTOCOL_HEADER_PROTOCOL] = (char)VESO_AGGREGATE_PROTOCOL_ID;
    buffer[VESO_PROTOCOL_HEADER_SUBPROTOCOL] = (char)VESO_PROTOCOL_NONE;
    std::memcpy(buffer + VESO_PROTOCOL_HEADER_COMMAND, &command, sizeof(command));
    writeInt32(buffer + VESO_PROTOCOL_HEADER_TOTAL, total);
    writeInt32(buffer + VESO_AGGREGATION_COUNT_OFFSET, count);
    protoCommandHeaderHostToNetwork(buffer, mode);
    protoFourBytesHostToNetwork(buffer + VESO_AGGREGATION_COUNT_OFFSET, mode);
    *size = total;
    return total;
}

int capsulateAggregProtocolAgent(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                                 int payloadLength, int* size, int mode)
{
    VESO_REQUIRE(agent != nullptr && buffer != nullptr && size != nullptr);
    // Capacity must exceed the payload even before the exact header room is known; the chosen form
    // checks that itself.
    if (payloadLength < 0 || *size <= payloadLength || agent->id != VESO_AGGREGATE_PROTOCOL_ID)
        return -1;
    if (subProtocol == VESO_PROTOCOL_NONE && command == VESO_PROTOCOL_NO_COMMAND)
        return -1;
    if (command != VESO_PROTOCOL_NO_COMMAND && !hasProtocolCommand(agent, command))
        return -1;
    if (subProtocol != VESO_PROTOCOL_NONE && !hasSubProtocol(agent, subProtocol))
        return -1;
    if (agent->parent != nullptr)
        return capsulateProtocolAgent(agent, subProtocol, command, buffer, payloadLength, size, mode);
    // When both a sub-protocol and a command are given, the sub-protocol decides the form and the
    // command is not used, as the sub-header already carries one.
    if (subProtocol != VESO_PROTOCOL_NONE)
        return capsulateAsRoot(subProtocol, buffer, payloadLength, size, mode);
    return capsulateAggregation(command, buffer, payloadLength, size, mode);
}

int aggregateMessages(char* body, int* size, const char* message, int messageLength)
{
    VESO_REQUIRE(body != nullptr && size != nullptr && message != nullptr);
    // The message's total is compared as it lies in memory, without conversion.
    if (messageLength < VESO_PROTOCOL_HEADER_SIZE || readInt32(message + VESO_PROTOCOL_HEADER_TOTAL) != messageLength)
        return -1;
    // The body's count and length must be zeroed before the first append. Appending 12 and then 16
    // bytes leaves count 2 and length 28, which needs a 36-byte buffer. The size returned leaves
    // out the 8-byte head, so it suits capsulateAggregProtocolAgent as payloadLength, but the
    // caller must set size back to the capacity before appending again.
    const int32_t count = readInt32(body + VESO_AGGREGATION_BODY_COUNT);
    const int32_t length = readInt32(body + VESO_AGGREGATION_BODY_LENGTH);
    // The body's own head takes room in the buffer as well as its messages.
    if (count < 0 || length < 0 || *size - VESO_AGGREGATION_BODY_HEAD - length < messageLength)
        return -1;
    std::memcpy(body + VESO_AGGREGATION_BODY_HEAD + length, message, (size_t)messageLength);
    writeInt32(body + VESO_AGGREGATION_BODY_COUNT, count + 1);
    writeInt32(body + VESO_AGGREGATION_BODY_LENGTH, length + messageLength);
    *size = length + messageLength;
    return *size;
}
