// The aggregate protocol (id 7): the root agent of a relayed patient's
// tree. Its one command, aggregation (1), carries several complete messages
// of other protocols back to back; any other message is handed whole to the
// sub-agent its first byte names. Every sub-agent is a parentless copy, so
// it converts its own headers and writes its own root header, as a root.
#pragma once

#include "VESOProtocolAgent.h"

#include <cstdint>

constexpr uint8_t VESO_AGGREGATE_PROTOCOL_ID = 7;
constexpr int16_t VESO_AGGREGATION_COMMAND = 1;

// An aggregation on the wire: the 8-byte command header {7, 0x7F, 1,
// total}, the u32 count at 8, the contained messages from 12 on.
constexpr int VESO_AGGREGATION_COUNT_OFFSET = 8;
constexpr int VESO_AGGREGATION_HEADER_SIZE = 12;
// An aggregation body in memory: {u32 count, u32 length of the messages},
// the messages from 8 on.
constexpr int VESO_AGGREGATION_BODY_COUNT = 0;
constexpr int VESO_AGGREGATION_BODY_LENGTH = 4;
constexpr int VESO_AGGREGATION_BODY_HEAD = 8;

// The aggregation row: command 1, decoder translateAggregationCommand, no
// actions.
extern const veso_protocol_command veso_aggregation_cmd;

// A negative sub-protocol capacity counts as 0.
int initVESOAggregProtocolAgent(veso_protocol_agent* agent, int subProtocolCapacity, void* context);
// Adds a copy of sub and clears the copy's parent; refused for an agent
// that is not the aggregate agent and for a sub-agent of id 0x7F.
int addVESOAggregProtocolAgentSubProtocol(veso_protocol_agent* agent, veso_protocol_agent* sub);
int destroyVESOAggregProtocolAgent(veso_protocol_agent* agent);

// An aggregation goes to the command row; a message of another protocol,
// unchanged, to that protocol's sub-agent (none: -1).
int translateAggregProtocolAgent(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode);
// subProtocol 0x7F: buffer holds an aggregation body whose messages are
// payloadLength bytes; it becomes an aggregation message. Otherwise buffer
// holds a message of that sub-protocol starting with its sub-header, which
// becomes that protocol's root header. size: capacity in, length out.
int capsulateAggregProtocolAgent(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                                 int payloadLength, int* size, int mode);
// The or-ed results of the contained messages' translates, 0 for an empty
// aggregation, -1 for a bad one (modes 0 and 4 only).
int translateAggregationCommand(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
// Appends a complete message of messageLength bytes to the body. size: the
// body buffer's capacity in, the new length of its messages out.
int aggregateMessages(char* body, int* size, const char* message, int messageLength);
