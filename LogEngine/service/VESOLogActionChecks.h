// What the control and user actions share: their first check and the
// reading of a host-order payload word at a byte offset.
#pragma once

#include "CSLog.h"
#include "VESOProtocolAgent.h"

#include <cstdint>
#include <cstring>

namespace com_zir::logengine {

inline int32_t legsWordAt(const char* payload, int64_t at)
{
    int32_t w;
    std::memcpy(&w, payload + at, sizeof w);
    return w;
}

// False, with the invalid-argument warning, for a null row, service,
// message or buffer.
inline bool validLEGSAction(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (row == nullptr || context == nullptr || msg == nullptr || msg->buffer == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    return true;
}

} // namespace com_zir::logengine
