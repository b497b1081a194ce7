// The cross-bar frame that every message on a TCP or UDP path travels in:
// a header of 32-bit big-endian words, then a payload whose 16-bit or 32-bit
// units are swapped by the grouping mode the header carries. The functions
// attach and detach a data or flow-control header in place in a caller's
// buffer; vesocompathtxrxarg is the argument that carries one message
// through the layers of the cross bar.
#pragma once

#include "VESOProtocolAgent.h"

#include <netinet/in.h>
#include <cstdint>

// One message through the cross bar: the peer's IPv4 address (or null),
// the bytes, and their number (on entry to a take, the buffer's capacity).
struct vesocompathtxrxarg {
    struct sockaddr_in* peer;
    char* buffer;
    int32_t length;
};

// dataxbar_phy_header in host order. On the wire each word is big-endian,
// at offset 4 * its place; frame types 1 and 2 carry the first four only.
struct dataxbar_phy_header {
    uint32_t totalLength;  // the whole frame, header included
    uint32_t headerLength; // 32 for types 0 and 3, 16 for types 1 and 2
    uint32_t frameType;
    uint32_t groupingMode; // the payload's swap mode
    uint32_t sourceNode;
    uint32_t destinationNode;
    uint32_t sourceFlow;
    uint32_t destinationFlow;
};

constexpr int DATAXBAR_PHY_HEADER_SIZE = 32;
constexpr int DATAXBAR_PHY_SHORT_HEADER_SIZE = 16;
static_assert(sizeof(dataxbar_phy_header) == DATAXBAR_PHY_HEADER_SIZE);

constexpr uint32_t DATAXBAR_FRAME_DATA = 0;
constexpr uint32_t DATAXBAR_FRAME_CONNECTION_AGENT = 1;
constexpr uint32_t DATAXBAR_FRAME_ROUTING = 2;
constexpr uint32_t DATAXBAR_FRAME_FLOW_CONTROL = 3;

// The routing words of a frame whose writer has no routing to give.
constexpr uint32_t DATAXBAR_NO_ROUTE = 0xFFFFFFFF;

// Make a data (type 0) or flow-control (type 3) frame of the length payload
// bytes at the start of buffer. The frame length, or -1 (buffer unchanged).
int msgAttachPhyHeader(char* buffer, int capacity, int length, int mode);
int msgAttachFlowCtrlPhyHeader(char* buffer, int capacity, int length, int mode);
int _msgAttachPhyHeader(char* buffer, int capacity, int length, int mode, int type);

// Turn the frame of length bytes at the start of buffer back into its
// payload; mode (may be null) receives the header's grouping mode. The
// payload length, or -1 (buffer unchanged).
int msgDetachPhyHeader(char* buffer, int capacity, int length, int* mode);

// 1 for a flow-control frame, 0 for any other, 255 for no frame at all.
int msgIsFlowControlMessage(vesocompathtxrxarg* arg);

// Swaps the payload by the grouping mode: mode 1 every 16-bit unit of an
// even payload, mode 2 every 32-bit unit of a payload of whole words; any
// other mode or a payload that does not suit it crosses as it is. The swap
// is its own inverse.
void msgSwapPhyPayload(char* payload, int length, int mode);

// One big-endian 32-bit word at any address.
void msgPutBigEndian32(char* p, uint32_t value);
uint32_t msgGetBigEndian32(const char* p);

// Copy peer, buffer and length between the cross bar's argument and the
// first three fields of the protocol framework's.
int msgArgToCommPathTxRxArg(vesocompathtxrxarg* path, proto_msg_txrxarg* message);
int commPathArgToMsgTxRxArg(proto_msg_txrxarg* message, vesocompathtxrxarg* path);
