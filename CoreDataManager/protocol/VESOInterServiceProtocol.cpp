// The inter-service agent's operations, its header converters, the message
// address (set, get, flip, reset, route, insert) and the two conversions
// between a message of another protocol and its inter-service form.
//
// Every received message is checked against its own length before a header
// byte is converted or read: it must hold the 32-byte header and the wrapped
// message's first sub-header, and its total must be its length. On the way
// in the 28 bytes before that sub-header are removed and an 8-byte header
// of the wrapped protocol is rebuilt in front, so the wrapped root
// dispatches as if the message had come to it directly.
#include "VESOInterServiceProtocol.h"

#include "CSLog.h"

#include <cstring>

namespace {

// Wrapping grows a message by this much and unwrapping shrinks it by the same, because the 8-byte
// command header and 4-byte first sub-header of the plain form become the 32-byte header and the
// same sub-header: 36 - 8 = 28.
constexpr int kWrapShrink = VESO_XSERVICE_HEADER_SIZE - VESO_PROTOCOL_SUBHEADER_SIZE; // 28

// Copies the bytes out because a field in a char buffer may lie at any alignment. No byte order is
// applied, so the caller must already hold host order.
int16_t readInt16(const char* p)
{
    int16_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

int32_t readInt32(const char* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Writes all 8 bytes in host order. Whoever sends the buffer has to run a header converter
// afterwards.
void writeCommandHeader(char* p, uint8_t protocol, uint8_t subProtocol, int16_t command, int32_t total)
{
    p[VESO_PROTOCOL_HEADER_PROTOCOL] = (char)protocol;
    p[VESO_PROTOCOL_HEADER_SUBPROTOCOL] = (char)subProtocol;
    std::memcpy(p + VESO_PROTOCOL_HEADER_COMMAND, &command, sizeof(command));
    std::memcpy(p + VESO_PROTOCOL_HEADER_TOTAL, &total, sizeof(total));
}

// Byte 0 is the reserved byte and is always 0; the next sub-protocol and the command follow in
// host order.
void writeSubHeader(char* p, uint8_t next, int16_t command)
{
    p[0] = 0;
    p[1] = (char)next;
    std::memcpy(p + 2, &command, sizeof(command));
}

// The six address words at p, in host order.
void writeAddress(char* p, const interservice_msgaddr& a)
{
    // The word order here is the layout at offset 8 of the header, and readAddress relies on the
    // same order; change both together.
    const int32_t words[6] = {a.src_service, a.src_link, a.src_token, a.dst_service, a.dst_link, a.dst_token};
    std::memcpy(p, words, sizeof(words));
}

interservice_msgaddr readAddress(const char* p)
{
    int32_t w[6];
    std::memcpy(w, p, sizeof(w));
    return interservice_msgaddr{w[0], w[1], w[2], w[3], w[4], w[5]};
}

// Bytes 0 to 7 as a command header, then the six address words.
int convertXServiceHeader(void* header, int mode, bool toNetwork)
{
    // A negative mode is refused before a byte is changed, so a failed call leaves the header as
    // it was.
    if (header == nullptr || mode < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    char* words = (char*)header + VESO_XSERVICE_ADDRESS_OFFSET;
    if (toNetwork) {
        protoCommandHeaderHostToNetwork(header, mode);
        protoMsgFourBytesHostToNetwork(words, VESO_XSERVICE_ADDRESS_SIZE, mode);
    } else {
        protoCommandHeaderNetworkToHost(header, mode);
        protoMsgFourBytesNetworkToHost(words, VESO_XSERVICE_ADDRESS_SIZE, mode);
    }
    return 0;
}

// -1 marks an absent part of an address. checkXServiceProtocolMessageAddress tests the links
// against the same value.
constexpr interservice_msgaddr kUnset = {-1, -1, -1, -1, -1, -1};

bool hasParent(const veso_protocol_agent* agent)
{
    return agent->parent != nullptr;
}

// The checks both header converters make on the host-order header.
int checkHeader(veso_protocol_agent* agent, const char* buffer, int length)
{
    // A null agent skips only the id test; the total, sub-protocol and command tests still apply.
    if (agent != nullptr && (uint8_t)buffer[VESO_PROTOCOL_HEADER_PROTOCOL] != agent->id) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The stated total must equal the byte count exactly: a header saying 40 in a buffer of 36 or
    // of 44 bytes is refused.
    if (readInt32(buffer + VESO_PROTOCOL_HEADER_TOTAL) != length)
        return -1;
    if ((uint8_t)buffer[VESO_PROTOCOL_HEADER_SUBPROTOCOL] == VESO_PROTOCOL_NONE)
        return -1;
    // The outer header never carries a real command. The wrapped command sits in the sub-header at
    // offset 32.
    if (readInt16(buffer + VESO_PROTOCOL_HEADER_COMMAND) != VESO_PROTOCOL_NO_COMMAND)
        return -1;
    return 0;
}

// Shared by both directions. checkHeader reads host-order fields, so an incoming header is
// converted before the check and an outgoing one after it. A refused outgoing buffer is therefore
// untouched, while a refused incoming one already has its first 32 bytes in host order.
int convertHeaders(veso_protocol_agent* agent, char* buffer, int length, int mode, bool toNetwork)
{
    if (buffer == nullptr || length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The header conversion below touches 32 bytes, so a shorter buffer has to be turned away
    // first.
    if (length < VESO_XSERVICE_HEADER_SIZE)
        return -1;
    if (!toNetwork)
        protoXServiceHeaderToHost(buffer, mode);
    if (checkHeader(agent, buffer, length) != 0)
        return -1;
    if (toNetwork)
        protoXServiceHeaderToNetwork(buffer, mode);
    // Runs only once total and length are known to agree, so the sub-headers are converted within
    // the real end of the message.
    convertProtocolSubHeaders(buffer, VESO_XSERVICE_HEADER_SIZE, length, mode, toNetwork);
    return 0;
}

// A host-order inter-service message of the agent's protocol, whole and of
// its stated length, becomes the wrapped message with an 8-byte header; its
// address goes into the argument. The wrapped protocol's id, or -1.
int unwrapMessage(veso_protocol_agent* agent, proto_msg_txrxarg* message)
{
    char* buffer = message->buffer;
    const int length = message->length;
    // Both tests come before the first write, so a refusal leaves the buffer, length and address
    // of the argument unchanged.
    if ((uint8_t)buffer[VESO_PROTOCOL_HEADER_PROTOCOL] != agent->id)
        return -1;
    if (readInt32(buffer + VESO_PROTOCOL_HEADER_TOTAL) != length)
        return -1;
    // The address must be saved now, since the move below writes from offset 8 on and covers the
    // bytes it came from.
    message->address = readAddress(buffer + VESO_XSERVICE_ADDRESS_OFFSET);
    const uint8_t wrapped = (uint8_t)buffer[VESO_PROTOCOL_HEADER_SUBPROTOCOL];
    const char* subHeader = buffer + VESO_XSERVICE_HEADER_SIZE;
    // The next sub-protocol and command are also taken out before the move: with more than 24
    // bytes behind offset 36 the moved data reaches offset 32 and overwrites this sub-header.
    const uint8_t next = (uint8_t)subHeader[1];
    const int16_t command = readInt16(subHeader + 2);
    // Source and destination can overlap, hence memmove. For a 40-byte message, the 4 bytes at
    // offset 36 move to offset 8, the length becomes 40 - 28 = 12, and the rebuilt header states a
    // total of 12.
    std::memmove(buffer + VESO_PROTOCOL_HEADER_SIZE, buffer + VESO_XSERVICE_MIN_MESSAGE,
                 (size_t)(length - VESO_XSERVICE_MIN_MESSAGE));
    message->length = length - kWrapShrink;
    writeCommandHeader(buffer, wrapped, next, command, message->length);
    return wrapped;
}

// Translate, with the arrival link stamped when the message came from a
// peer (link not null).
int translateMessage(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode, const int32_t* link)
{
    if (agent == nullptr || message == nullptr || message->buffer == nullptr || message->length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Callers that skip this test must not reach unwrapMessage, which subtracts 36 from the length
    // and would turn a shorter one into a huge move size.
    if (message->length < VESO_XSERVICE_MIN_MESSAGE)
        return -1;
    // Only a root agent converts the header here; an agent with a parent takes the buffer as
    // already in host order.
    if (!hasParent(agent) && agent->headerToHost != nullptr)
        agent->headerToHost(agent, message->buffer, message->length, mode);
    // The wrapped root is looked up before unwrapping, because unwrapMessage replaces byte 1 with
    // the wrapped message's own sub-protocol. It also means a message without a usable root is not
    // unwrapped at all.
    veso_protocol_agent* sub =
        getProtocolAgentSubProtocol(agent, (uint8_t)message->buffer[VESO_PROTOCOL_HEADER_SUBPROTOCOL]);
    if (sub == nullptr || sub->translate == nullptr)
        return -1;
    if (unwrapMessage(agent, message) < 0)
        return -1;
    // Has to follow unwrapMessage, which fills the whole address from the message and would
    // overwrite the stamped link. After a flip this link becomes src_link, which is what local
    // routing returns, so a reply leaves through the link the request came in on.
    if (link != nullptr)
        message->address.dst_link = *link;
    return sub->translate(sub, message, mode);
}

} // namespace

int initVESOXServiceProtocolAgent(veso_protocol_agent* agent, void* context)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The agent has no command rows of its own; its work is passing messages on to the sub-agents
    // registered under it.
    veso_protoagt_initarg arg = {VESO_XSERVICE_PROTOCOL_ID, 0, 0, context, 1};
    if (initVESOProtocolAgent(agent, &arg) != 0)
        return -1;
    // These pointers are set only after the common initialisation has succeeded. Other code
    // reaches the converters through them, as translateMessage does with headerToHost.
    agent->capsulate = capsulateXServiceProtocolAgent;
    agent->translate = translateXServiceProtocolAgent;
    agent->headerToNetwork = headerToNetworkXServiceProtocolAgent;
    agent->headerToHost = headerToHostXServiceProtocolAgent;
    return 0;
}

int destroyVESOXServiceProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOProtocolAgent(agent);
}

int capsulateXServiceProtocolAgent(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                                   int payloadLength, int* size, int mode)
{
    if (agent == nullptr || buffer == nullptr || size == nullptr || payloadLength < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int capacity = *size;
    // The payload must already start with the wrapped message's first sub-header, which is why the
    // command given here can only be the no-command value. The wrapped protocol must also be
    // registered as a sub-agent.
    if (capacity <= payloadLength || agent->id != VESO_XSERVICE_PROTOCOL_ID ||
        command != VESO_PROTOCOL_NO_COMMAND || subProtocol == VESO_PROTOCOL_NONE ||
        !hasSubProtocol(agent, subProtocol))
        return -1;
    // Subtracting keeps the size tests free of overflow, as the capacity is known to exceed a
    // payload length of 0 or more.
    const int room = capacity - payloadLength;

    if (hasParent(agent)) {
        veso_protocol_agent* parent = agent->parent;
        if (parent->capsulate == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        // Below a parent this agent adds only a 4-byte sub-header and the 24 address bytes, 28 in
        // all; the command header is left to the parent's capsulate.
        if (room < kWrapShrink)
            return -1;
        std::memmove(buffer + kWrapShrink, buffer, (size_t)payloadLength);
        writeSubHeader(buffer, subProtocol, VESO_PROTOCOL_NO_COMMAND);
        writeAddress(buffer + VESO_PROTOCOL_SUBHEADER_SIZE, kUnset);
        // size still holds the full capacity at this point, and the parent receives the longer
        // payload together with it.
        return parent->capsulate(parent, agent->id, VESO_PROTOCOL_NO_COMMAND, buffer, payloadLength + kWrapShrink,
                                 size, mode);
    }

    if (room < VESO_XSERVICE_HEADER_SIZE)
        return -1;
    // The payload moves out of the way before the header is written over its old place. A payload
    // of 8 bytes then gives a total of 40.
    std::memmove(buffer + VESO_XSERVICE_HEADER_SIZE, buffer, (size_t)payloadLength);
    const int total = payloadLength + VESO_XSERVICE_HEADER_SIZE;
    writeCommandHeader(buffer, agent->id, subProtocol, VESO_PROTOCOL_NO_COMMAND, total);
    writeAddress(buffer + VESO_XSERVICE_ADDRESS_OFFSET, kUnset);
    *size = total;
    // The header is built in host order and converted last, because the converter checks the
    // host-order fields first.
    if (agent->headerToNetwork != nullptr)
        agent->headerToNetwork(agent, buffer, total, mode);
    return total;
}

int translateXServiceProtocolAgent(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode)
{
    return translateMessage(agent, message, mode, nullptr);
}

int translateXServiceProtocolAgentFromLink(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode,
                                           int32_t link)
{
    return translateMessage(agent, message, mode, &link);
}

int headerToNetworkXServiceProtocolAgent(veso_protocol_agent* agent, char* buffer, int length, int mode)
{
    return convertHeaders(agent, buffer, length, mode, true);
}

int headerToHostXServiceProtocolAgent(veso_protocol_agent* agent, char* buffer, int length, int mode)
{
    return convertHeaders(agent, buffer, length, mode, false);
}

int protoXServiceHeaderToNetwork(void* header, int mode)
{
    return convertXServiceHeader(header, mode, true);
}

int protoXServiceHeaderToHost(void* header, int mode)
{
    return convertXServiceHeader(header, mode, false);
}

// ---- the address ----

int setXServiceMessageAddress(veso_protocol_agent* agent, void* header, const interservice_msgaddr* address)
{
    if (agent == nullptr || header == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The id is a single byte, so this test works in either byte order, but the address is written
    // as host-order words.
    const char protocol = ((const char*)header)[VESO_PROTOCOL_HEADER_PROTOCOL];
    if ((uint8_t)protocol != agent->id) {
        VESO_LOG(ERROR) << "Message header protocol (" << protocol << ") doesn't match the agent protocol ("
                        << (char)agent->id << ")";
        return -1;
    }
    writeAddress((char*)header + VESO_XSERVICE_ADDRESS_OFFSET, *address);
    return 0;
}

int getXServiceMessageAddress(veso_protocol_agent* agent, const void* header, interservice_msgaddr* address)
{
    if (agent == nullptr || header == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Leaves the output address untouched when the header belongs to another protocol.
    if ((uint8_t)((const char*)header)[VESO_PROTOCOL_HEADER_PROTOCOL] != agent->id)
        return -1;
    *address = readAddress((const char*)header + VESO_XSERVICE_ADDRESS_OFFSET);
    return 0;
}

int flipXServiceMessageAddress(interservice_msgaddr* to, const interservice_msgaddr* from)
{
    if (to == nullptr || from == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The copy lets to and from be the same object; without it the first assignments would destroy
    // values still to be read.
    const interservice_msgaddr in = *from;
    *to = interservice_msgaddr{in.dst_service, in.dst_link, in.dst_token, in.src_service, in.src_link, in.src_token};
    return 0;
}

int resetXServiceMessageAddress(interservice_msgaddr* address)
{
    if (address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    *address = kUnset;
    return 0;
}

int checkXServiceProtocolMessageAddress(const interservice_msgaddr* address, int which)
{
    if (address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Any other route kind is refused before the address is looked at.
    if (which != VESO_XSERVICE_ROUTE_PEER && which != VESO_XSERVICE_ROUTE_LOCAL)
        return -1;
    const bool srcLink = address->src_link != -1;
    const bool dstLink = address->dst_link != -1;
    // Without a source link the message starts on this server: it goes to dst_service, unless a
    // destination link is set, which is refused. A reset address also ends in -1 here, since its
    // dst_service is -1.
    if (!srcLink)
        return dstLink ? -1 : address->dst_service;
    // A local message with a source link goes out through that link. With src_link 5 and
    // dst_service 9, the local route gives 5; the peer route gives 9 if dst_link is set and -1 if
    // it is not.
    if (which == VESO_XSERVICE_ROUTE_LOCAL)
        return address->src_link;
    return dstLink ? address->dst_service : -1;
}

int insertXServiceMessageAddress(veso_protocol_agent* agent, int mode, proto_msg_txrxarg* message,
                                 const interservice_msgaddr* address)
{
    if (message == nullptr || agent == nullptr || mode < 0 || address == nullptr || message->buffer == nullptr) {
        VESO_LOG(ERROR) << "insertXServiceMessageAddress failed, invalid arguments";
        return -1;
    }
    // Only the 32 header bytes are needed; the total inside the header is not compared with the
    // length here.
    if (message->length < VESO_XSERVICE_HEADER_SIZE) {
        VESO_LOG(ERROR) << "insertXServiceMessageAddress failed, data length too small (" << message->length << ")";
        return -1;
    }
    // The work is done on a copy, so a header of the wrong protocol leaves the message as it was.
    // The sub-headers behind the header stay in wire order throughout.
    char header[VESO_XSERVICE_HEADER_SIZE];
    std::memcpy(header, message->buffer, sizeof(header));
    // The address setter writes host-order words, so the header is turned to host order, changed,
    // and turned back with the same mode.
    protoXServiceHeaderToHost(header, mode);
    if (setXServiceMessageAddress(agent, header, address) != 0) {
        VESO_LOG(ERROR) << "insertXServiceMessageAddress failed, unable to do setXServiceMessageAddress";
        return -1;
    }
    protoXServiceHeaderToNetwork(header, mode);
    std::memcpy(message->buffer, header, sizeof(header));
    return 0;
}

// ---- to and from another protocol's message ----

int protoMsgToXServiceProtocolMessage(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode)
{
    if (agent == nullptr || message == nullptr || message->length <= 0 || message->buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The buffer is taken to have the fixed message capacity, whatever the current length, because
    // the message grows in place.
    if (mode != 0 || agent->id != VESO_XSERVICE_PROTOCOL_ID || message->length < VESO_PROTOCOL_HEADER_SIZE ||
        message->length > VESO_PROTOCOL_MESSAGE_BUFFER)
        return -1;
    char* buffer = message->buffer;
    // These three fields lie in the first four bytes, which writeSubHeader overwrites below, so
    // they are read first.
    const uint8_t protocol = (uint8_t)buffer[VESO_PROTOCOL_HEADER_PROTOCOL];
    const uint8_t subProtocol = (uint8_t)buffer[VESO_PROTOCOL_HEADER_SUBPROTOCOL];
    const int16_t command = readInt16(buffer + VESO_PROTOCOL_HEADER_COMMAND);
    // The 8-byte header shrinks to a 4-byte sub-header and its total is dropped, since capsulating
    // writes a new one. A 12-byte message becomes 8 bytes here and 40 after capsulating.
    std::memmove(buffer + VESO_PROTOCOL_SUBHEADER_SIZE, buffer + VESO_PROTOCOL_HEADER_SIZE,
                 (size_t)(message->length - VESO_PROTOCOL_HEADER_SIZE));
    writeSubHeader(buffer, subProtocol, command);
    int size = VESO_PROTOCOL_MESSAGE_BUFFER;
    // Fails if the message would outgrow the buffer by its 28 extra bytes. By then the buffer has
    // been rearranged while the length still has its old value, so the caller must not go on using
    // the message.
    if (capsulateXServiceProtocolAgent(agent, protocol, VESO_PROTOCOL_NO_COMMAND, buffer,
                                       message->length - VESO_PROTOCOL_SUBHEADER_SIZE, &size, 0) < 0)
        return -1;
    message->length = size;
    // Capsulating left the address unset and the header in wire order, so the real address goes in
    // through the routine that handles that order.
    return insertXServiceMessageAddress(agent, 0, message, &message->address);
}

int xprotoMsgToProtocolMessage(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode)
{
    if (agent == nullptr || message == nullptr || message->buffer == nullptr || message->length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (mode != 0 || message->length < VESO_XSERVICE_MIN_MESSAGE)
        return -1;
    // unwrapMessage returns the wrapped protocol's id, which is replaced here by the new length.
    // No sub-agent is looked up and no byte order converted, so this also works for a protocol
    // that has no root registered.
    return unwrapMessage(agent, message) < 0 ? -1 : message->length;
}
