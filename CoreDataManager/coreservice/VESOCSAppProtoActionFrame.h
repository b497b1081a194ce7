// The frame the application command actions share: the log line, the
// argument checks, the application agent that owns the row, the source
// built from the message, and the reply built in a zeroed work area of the
// protocol's message size and copied once into the message (a builder's
// failure leaves the message as it came).
#pragma once

#include "CSLog.h"
#include "VESOCSAppProtoAction.h"

#include <cstring>

namespace csappaction {

inline constexpr int kMessage = VESO_PROTOCOL_MESSAGE_BUFFER;
struct action_frame {
    veso_core_service* core;
    veso_protocol_agent* agent; // the application root that owns the row
    cs_action_src source;
};

// Steps 1 to 4 of every action: false (with the warning) when the action
// must return -1 and leave the message alone.
inline bool openFrame(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, const char* word,
               action_frame* frame, bool needsAgent = true)
{
    if (word != nullptr)
        VESO_LOG(INFO) << "Core Service acts on " << word;
    if (row == nullptr || context == nullptr || message == nullptr || message->buffer == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    frame->core = (veso_core_service*)context;
    frame->agent = findAppProtocolAgent(row, nullptr);
    if (needsAgent && frame->agent == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    setCoreServiceActionSource(&frame->source, &message->address, &message->attribute);
    return true;
}

// Nothing to send, and the result as given.
inline int noReply(proto_msg_txrxarg* message, int result)
{
    message->length = 0;
    return result;
}

// Builds a reply with builder(agent, &mode, work, &length) and copies it
// into the message; the mode, or -1 with the message untouched.
template <typename Build>
int reply(proto_msg_txrxarg* message, int mode, Build build)
{
    char work[kMessage];
    std::memset(work, 0, sizeof(work));
    int length = kMessage;
    if (build(&mode, work, &length) == -1)
        return -1;
    std::memcpy(message->buffer, work, (size_t)length);
    message->length = length;
    return mode;
}

} // namespace csappaction
