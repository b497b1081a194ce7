// The steps that every event log action shares: the argument checks, the
// subscriber key built from the message address, one call of the log
// generator, and the end of an action that sends nothing back.
#pragma once

#include "VESOLogEngine.h"

namespace com_zir::logengine {

// The generator of the general service's host engine, or null (with the
// invalid-argument warning) for a null row, context, message or buffer or
// a service without host.
le_log_gen* beginLEGSEventAction(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);
// A payload its reader refused: nothing is sent back, -1.
int refuseLEGSEvent(proto_msg_txrxarg* msg);
// One generator call keyed by the message address; the message length
// becomes 0 and the generator's result is returned.
int generateLEGSEventLog(le_log_gen* gen, proto_msg_txrxarg* msg, int code, void* arg);

// Steps 1 to 3 of an event action: the checks, then the payload read into
// a zeroed Event record; log(generator, event) does the rest.
template <typename Event, typename Read, typename Log>
int readLEGSEvent(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, Read read, Log log)
{
    le_log_gen* gen = beginLEGSEventAction(row, context, msg);
    if (gen == nullptr)
        return -1;
    Event event{};
    if (read(msg->buffer, msg->length, &event) != 0)
        return refuseLEGSEvent(msg);
    return log(gen, event);
}

// The generator call on a builder argument whose first field is the core
// record, filled with the two references.
template <typename Arg>
int generateLEGSEventLog(le_log_gen* gen, proto_msg_txrxarg* msg, int code, VESOLogMessageCoreReferences refs, Arg arg)
{
    log_msg_temp core{};
    core.refs = refs;
    arg.core = &core;
    return generateLEGSEventLog(gen, msg, code, &arg);
}

} // namespace com_zir::logengine
