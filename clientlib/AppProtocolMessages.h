// Builders of the application protocol's outgoing messages, shared by the
// commands and the request senders.
#pragma once

#include "RawMessage.h"

#include <string>

namespace com_zir {

// A data message that starts with the given 12-byte application header.
RawMessage appMessage(const unsigned char* header);
// The same with the sub-protocol and command filled into the plain header.
RawMessage appCommand(uint8_t subprotocol, uint16_t command);
// An id text in its 32-byte field, padded with zero bytes.
void writeIdField(RawMessage& message, const std::string& id);

} // namespace com_zir
