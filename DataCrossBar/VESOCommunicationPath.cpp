// Attaching and detaching the cross-bar frame header in place, and the
// payload swap that goes with it.
//
// The payload swap is its own inverse: the sender swaps after attaching,
// the receiver the same way after detaching, so both ends hold the payload
// in the order the protocol codecs produced for that mode. Every check is
// made before the buffer is touched, so a refused call leaves it as it was.
#include "VESOCommunicationPath.h"

#include "CSLog.h"
#include "VESOProtocolByteOrder.h"

#include <cstring>

void msgPutBigEndian32(char* p, uint32_t v)
{
    const uint8_t bytes[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    std::memcpy(p, bytes, 4);
}

uint32_t msgGetBigEndian32(const char* p)
{
    uint8_t b[4];
    std::memcpy(b, p, 4);
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

static void writePhyHeader(char* p, const dataxbar_phy_header& h)
{
    const uint32_t words[8] = {h.totalLength, h.headerLength, h.frameType,  h.groupingMode,
                               h.sourceNode,  h.destinationNode, h.sourceFlow, h.destinationFlow};
    for (int i = 0; i < 8; i++)
        msgPutBigEndian32(p + 4 * i, words[i]);
}

// The protocol codecs' mode 0 does exactly the swap of modes 1 and 2 to
// arrays of either width.
void msgSwapPhyPayload(char* payload, int length, int mode)
{
    if (mode == 1 && length % 2 == 0)
        protoMsgTwoBytesHostToNetwork(payload, length, 0);
    else if (mode == 2 && length % 4 == 0)
        protoMsgFourBytesHostToNetwork(payload, length, 0);
}

int _msgAttachPhyHeader(char* buffer, int capacity, int length, int mode, int type)
{
    if (buffer == nullptr || capacity < 0 || length < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if ((type != (int)DATAXBAR_FRAME_DATA && type != (int)DATAXBAR_FRAME_FLOW_CONTROL) ||
        (int64_t)length + DATAXBAR_PHY_HEADER_SIZE > capacity)
        return -1;
    std::memmove(buffer + DATAXBAR_PHY_HEADER_SIZE, buffer, (size_t)length);
    const int frameLength = length + DATAXBAR_PHY_HEADER_SIZE;
    dataxbar_phy_header h = {(uint32_t)frameLength, DATAXBAR_PHY_HEADER_SIZE, (uint32_t)type, (uint32_t)mode,
                             DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE};
    writePhyHeader(buffer, h);
    if ((unsigned)mode > (unsigned)VESO_GROUPING_MODE_LAST)
        return frameLength;
    if (length == 0)
        VESO_WARN_INVALID();
    else
        msgSwapPhyPayload(buffer + DATAXBAR_PHY_HEADER_SIZE, length, mode);
    return frameLength;
}

int msgAttachPhyHeader(char* buffer, int capacity, int length, int mode)
{
    return _msgAttachPhyHeader(buffer, capacity, length, mode, DATAXBAR_FRAME_DATA);
}

int msgAttachFlowCtrlPhyHeader(char* buffer, int capacity, int length, int mode)
{
    return _msgAttachPhyHeader(buffer, capacity, length, mode, DATAXBAR_FRAME_FLOW_CONTROL);
}

int msgDetachPhyHeader(char* buffer, int capacity, int length, int* mode)
{
    if (buffer == nullptr || capacity < 0 || length < DATAXBAR_PHY_HEADER_SIZE || length > capacity) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The payload starts where the frame's own header length says; a length
    // that is not even a short header or that runs past the frame is refused.
    const uint32_t headerLength = msgGetBigEndian32(buffer + 4);
    if (headerLength < (uint32_t)DATAXBAR_PHY_SHORT_HEADER_SIZE || headerLength > (uint32_t)length) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int groupingMode = (int)msgGetBigEndian32(buffer + 12);
    if (mode != nullptr)
        *mode = groupingMode;
    const int payloadLength = length - (int)headerLength;
    std::memmove(buffer, buffer + headerLength, (size_t)payloadLength);
    if (payloadLength > 0)
        msgSwapPhyPayload(buffer, payloadLength, groupingMode);
    return payloadLength;
}

int msgIsFlowControlMessage(vesocompathtxrxarg* arg)
{
    if (arg == nullptr || arg->buffer == nullptr || arg->length < DATAXBAR_PHY_HEADER_SIZE) {
        VESO_WARN_INVALID();
        return 255;
    }
    return msgGetBigEndian32(arg->buffer + 8) == DATAXBAR_FRAME_FLOW_CONTROL ? 1 : 0;
}

int msgArgToCommPathTxRxArg(vesocompathtxrxarg* path, proto_msg_txrxarg* message)
{
    if (path == nullptr || message == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    path->peer = message->peer;
    path->buffer = message->buffer;
    path->length = message->length;
    return 0;
}

int commPathArgToMsgTxRxArg(proto_msg_txrxarg* message, vesocompathtxrxarg* path)
{
    if (message == nullptr || path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    message->peer = path->peer;
    message->buffer = path->buffer;
    message->length = path->length;
    return 0;
}
