// The inter-service protocol (id 8): a message of another protocol carried
// with its source and destination address, so that it can be routed between
// the services of one server and between servers. The inter-service agent
// is a protocol agent whose sub-agents are the roots of the wrapped
// protocols; it has its own capsulate, translate and header converters for
// the 32-byte header. The address of a received message is what actions use
// as their source, and a reply goes to the address flipped.
//
// A message that arrives from a peer server is translated with the link it
// came through (translateXServiceProtocolAgentFromLink): that link, not the
// peer's own word, becomes the address's dst_link.
#pragma once

#include "VESOProtocolAgent.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t VESO_XSERVICE_PROTOCOL_ID = 8;

// interservicecmdhdr: the protocolcmdhdr {8, wrapped protocol, 0x7FFF,
// total} followed by the six address words. Read and written field by field
// at these offsets; the wrapped message's first sub-header follows at 32.
struct interservicecmdhdr {
    uint8_t protocol;    // 8
    uint8_t subProtocol; // the wrapped protocol; 0x7F is invalid
    int16_t command;     // 0x7FFF
    int32_t total;       // the whole message, this header included
    interservice_msgaddr address;
};
constexpr int VESO_XSERVICE_HEADER_SIZE = 32;
constexpr int VESO_XSERVICE_ADDRESS_OFFSET = 8;
constexpr int VESO_XSERVICE_ADDRESS_SIZE = 24;
// The header and the wrapped message's first sub-header: the least a
// received message holds.
constexpr int VESO_XSERVICE_MIN_MESSAGE = VESO_XSERVICE_HEADER_SIZE + VESO_PROTOCOL_SUBHEADER_SIZE;
static_assert(sizeof(interservice_msgaddr) == VESO_XSERVICE_ADDRESS_SIZE);
static_assert(sizeof(interservicecmdhdr) == VESO_XSERVICE_HEADER_SIZE);
static_assert(offsetof(interservicecmdhdr, total) == VESO_PROTOCOL_HEADER_TOTAL);
static_assert(offsetof(interservicecmdhdr, address) == VESO_XSERVICE_ADDRESS_OFFSET);

// Which end checkXServiceProtocolMessageAddress routes for.
constexpr int VESO_XSERVICE_ROUTE_PEER = 0;  // a message a peer link received
constexpr int VESO_XSERVICE_ROUTE_LOCAL = 1; // an engine's or a distributed message

// The agent with {id 8, no rows, the context, header converters} and the
// four operations of this protocol.
int initVESOXServiceProtocolAgent(veso_protocol_agent* agent, void* context);
int destroyVESOXServiceProtocolAgent(veso_protocol_agent* agent);

// size: the capacity on entry, the total length on return. The address
// written is unset; insertXServiceMessageAddress puts the real one in.
int capsulateXServiceProtocolAgent(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                                   int payloadLength, int* size, int mode);
// Unwraps one message (at least 36 bytes, total equal to its length) into
// the argument's address and hands the wrapped message to its root; that
// root's result, or -1. For traffic inside the process, where the address
// was written by this server.
int translateXServiceProtocolAgent(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode);
// The same for a message a peer sent through link: dst_link becomes link,
// whatever the peer wrote there.
int translateXServiceProtocolAgentFromLink(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode,
                                           int32_t link);

// The 32-byte header and the sub-headers behind it; a buffer shorter than
// the header is refused before anything is converted.
int headerToNetworkXServiceProtocolAgent(veso_protocol_agent* agent, char* buffer, int length, int mode);
int headerToHostXServiceProtocolAgent(veso_protocol_agent* agent, char* buffer, int length, int mode);
// Bytes 0 to 7 as a command header, 8 to 31 as six 32-bit values.
int protoXServiceHeaderToNetwork(void* header, int mode);
int protoXServiceHeaderToHost(void* header, int mode);

// On a host-order header.
int setXServiceMessageAddress(veso_protocol_agent* agent, void* header, const interservice_msgaddr* address);
int getXServiceMessageAddress(veso_protocol_agent* agent, const void* header, interservice_msgaddr* address);
// to = from with source and destination exchanged.
int flipXServiceMessageAddress(interservice_msgaddr* to, const interservice_msgaddr* from);
int resetXServiceMessageAddress(interservice_msgaddr* address);
// The handle to route to for which 0 or 1, or -1.
int checkXServiceProtocolMessageAddress(const interservice_msgaddr* address, int which);
// Into a finished wire-order message of mode.
int insertXServiceMessageAddress(veso_protocol_agent* agent, int mode, proto_msg_txrxarg* message,
                                 const interservice_msgaddr* address);

// The host-order message of another protocol in the argument's buffer (of
// VESO_PROTOCOL_MESSAGE_BUFFER bytes) becomes a wire-order inter-service
// message of mode 0 addressed with the argument's address; its length the
// new total. Mode 0 only. 0 or -1.
int protoMsgToXServiceProtocolMessage(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode);
// A host-order inter-service message back to the wrapped message with an
// 8-byte header, its address into the argument. Mode 0 only. The new
// length, or -1.
int xprotoMsgToProtocolMessage(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode);
