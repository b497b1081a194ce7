// Routing between engines and the rest of the core service: an engine's
// message, once its gateway has unwrapped it, is copied as an event to the
// log engine, the directory and the event distribution center and then
// forwarded to the service agent it names; a client's message of an
// engine's protocol is handed to that engine's gateway.
#pragma once

#include "VESOCoreService.h"
#include "VESOProtocolAgent.h"

// Both set the length to 0 before a send or routing result, so that the
// dispatcher sends no reply; a refusal (-1) leaves it.
int coreactEngineCommandToGateway(void* context, proto_msg_txrxarg* message, int mode);
int coreactEngineCommandFromGateway(void* context, proto_msg_txrxarg* message, int mode);
