// The shared steps of the event log actions.
#include "VESOLEGSEventSupport.h"

#include "CSLog.h"

namespace com_zir::logengine {

// Holds the entry check, the refusal and the generator call of the event actions; an action may go
// on to the payload only after beginLEGSEventAction has returned a generator.
le_log_gen* beginLEGSEventAction(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    auto* service = (veso_log_engine_service*)context;
    veso_log_engine* host = getLogEngineGeneralServiceHost(service);
    if (row == nullptr || msg == nullptr || msg->buffer == nullptr || host == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    return getLogEngineLogGenerator(host);
}

int refuseLEGSEvent(proto_msg_txrxarg* msg)
{
    msg->length = 0;
    return -1;
}

int generateLEGSEventLog(le_log_gen* gen, proto_msg_txrxarg* msg, int code, void* arg)
{
    le_log_subscriber key = {VESO_LOG_NO_REFERENCE, msg->address};
    const int result = generateLogMessage(gen, &key, code, arg);
    // Cleared whatever the generator returned, so a caller that needs the length afterwards must
    // save it first.
    msg->length = 0;
    return result;
}

} // namespace com_zir::logengine
