// The source of a core-service action: the address of the message that
// asked for it and the attribute word that steers the resulting event.
// Actions, chain actions and in-process callers all build it the same way.
#pragma once

#include "VESOProtocolAgent.h"

#include <cstdint>

// Attribute bits: 0x1 no copy to the log engine and no set-patient event
// after an update, 0x2 no event at all, 0x4 not to the event distribution
// center, 0x8 not to the engines.
typedef uint32_t cs_action_src_attr;

struct cs_action_src {
    interservice_msgaddr address;
    cs_action_src_attr attribute;
};
static_assert(sizeof(cs_action_src) == 28);

// Every address field unset, then source a and destination a set to the
// handle; the attribute copied (0 when null). A null source does nothing.
void setAppActionSource(cs_action_src* source, int handle, const cs_action_src_attr* attribute);
