// Protocol agents: the tree that turns a message into a call. A root agent
// stands for one protocol, each agent below it for one sub-protocol level,
// and each holds a sorted table of command rows {code, decoder, default
// action, override action}. capsulate wraps a payload in the header chain
// on the way out; translate converts the chain to host order on the way in,
// strips one level at a time and runs the owning row's decoder, then its
// action, which may leave a reply in the same buffer.
//
// Sub-agents are held by value in their parent's table; adding one copies
// it, and the copy is the live agent from then on. A tree is built before
// messages flow and then only read, by one thread at a time.
#pragma once

#include "VESOMisc.h"
#include "VESOProtocolByteOrder.h"

#include <cstdint>

struct sockaddr_in;

// Ids and codes that mean "none".
constexpr uint8_t VESO_PROTOCOL_NONE = 0x7F; // no sub-protocol; as an agent id: a transparent root
constexpr int16_t VESO_PROTOCOL_NO_COMMAND = 0x7FFF;

// protocolcmdhdr: {u8 protocol, u8 sub-protocol, i16 command, i32 total
// length}; protocolsubcmdhdr: {u8 0, u8 next sub-protocol, i16 command}.
// Both are read and written field by field at these offsets.
constexpr int VESO_PROTOCOL_HEADER_SIZE = 8;
constexpr int VESO_PROTOCOL_SUBHEADER_SIZE = 4;
constexpr int VESO_PROTOCOL_HEADER_PROTOCOL = 0;
constexpr int VESO_PROTOCOL_HEADER_SUBPROTOCOL = 1;
constexpr int VESO_PROTOCOL_HEADER_COMMAND = 2;
constexpr int VESO_PROTOCOL_HEADER_TOTAL = 4;

// The buffers of the receiving threads and the actions.
constexpr int VESO_PROTOCOL_MESSAGE_BUFFER = 10004;

// Source and destination of a message between services; -1 means unset,
// and a reply swaps the two halves.
struct interservice_msgaddr {
    int32_t src_service;
    int32_t src_link;
    int32_t src_token;
    int32_t dst_service;
    int32_t dst_link;
    int32_t dst_token;
};

// One message on its way through dispatch. Translate shortens buffer and
// length as it strips headers; an action that replies writes the reply into
// buffer and sets length, and a length of 0 afterwards means no reply.
struct proto_msg_txrxarg {
    struct sockaddr_in* peer; // the transport's sender; dispatch never reads it
    char* buffer;
    int32_t length;
    interservice_msgaddr address;
    uint32_t attribute; // carried untouched by dispatch
};

struct veso_protocol_agent;
struct veso_protocol_command;

typedef int (*veso_protocmd_decoder)(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
// Returns the reply's grouping mode, or -1.
typedef int (*veso_protocmd_action_fn)(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);

typedef int (*veso_protoagt_capsulate_fn)(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command,
                                          char* buffer, int payloadLength, int* size, int mode);
typedef int (*veso_protoagt_translate_fn)(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode);
typedef int (*veso_protoagt_header_fn)(veso_protocol_agent* agent, char* buffer, int length, int mode);

// One command row; the static tables of the concrete protocols are arrays
// of rows of this layout.
struct veso_protocol_command {
    int32_t code;               // sign-extended 16-bit command; 0x7FFF none
    veso_protocol_agent* owner; // written when the row is added to an agent
    veso_protocmd_decoder decoder;
    veso_protocmd_action_fn defaultAction;
    veso_protocmd_action_fn overrideAction; // installed at run time; runs instead of the default
};

// One entry of an owner's action list.
struct veso_protocmd_action {
    int32_t code; // read as its low 16 bits, signed
    veso_protocmd_action_fn action;
};

struct veso_protocol_agent {
    uint8_t id;                 // 0x7F: a transparent root
    vsarray subProtocols;       // whole agents, sorted by id
    vsarray commands;           // veso_protocol_command rows, sorted by code
    veso_protocol_agent* parent; // null at a root
    veso_protoagt_capsulate_fn capsulate;
    veso_protoagt_translate_fn translate;
    veso_protoagt_header_fn headerToNetwork; // null: headers travel in host order
    veso_protoagt_header_fn headerToHost;
    void* context; // handed to every action this agent runs
    // At a root: the messages a row of its tree decoded whole, whatever
    // the row's action then returned; counted and read with relaxed atomics.
    uint32_t wholeMessages;
};

struct veso_protoagt_initarg {
    uint8_t id;
    int32_t subProtocolCapacity; // negative: 8
    int32_t commandCapacity;     // negative: 8
    void* context;
    uint8_t networkOrder; // exactly 1 installs the header converters
};

int initVESOProtocolAgent(veso_protocol_agent* agent, veso_protoagt_initarg* arg);
int destroyVESOProtocolAgent(veso_protocol_agent* agent);
int addVESOProtocolAgentSubProtocol(veso_protocol_agent* parent, veso_protocol_agent* sub);
int addVESOProtocolAgentCommand(veso_protocol_agent* agent, veso_protocol_command* row);
int initVESOProtocolCommand(veso_protocol_command* row, int16_t code, veso_protocmd_decoder decoder);
int destroyVESOProtocolCommand(veso_protocol_command* row);

int sortProtocolAgentSubProtocol(const void* key, const void* element);
int sortProtocolAgentCommand(const void* key, const void* element);

veso_protocol_agent* getProtocolAgentSubProtocol(veso_protocol_agent* agent, uint8_t id);
// Walks down one id per further argument (each taken as a byte) until the
// argument 0x7F.
veso_protocol_agent* findProtocolAgentSubProtocol(veso_protocol_agent* agent, int id, ...);
veso_protocol_command* getProtocolAgentCommand(veso_protocol_agent* agent, int16_t code);
bool hasSubProtocol(veso_protocol_agent* agent, uint8_t id);
bool hasProtocolCommand(veso_protocol_agent* agent, int16_t code);
int changeProtocolAgentParent(veso_protocol_agent* agent, veso_protocol_agent* newPlace);

int setProtocolAgentCommandAction(veso_protocol_agent* agent, int count, const veso_protocmd_action* list);
int resetProtocolAgentCommandAction(veso_protocol_agent* agent, veso_protocmd_action_fn action);
int resetProtocolAgentAction(veso_protocol_agent* agent, veso_protocmd_action_fn action);

// Makes agent, of the protocol id, with one sub-protocol made by initSub
// whose every row runs action. Returns the sub-protocol as added, or null
// with nothing left made.
typedef int (*veso_protoagt_init_fn)(veso_protocol_agent* agent, void* context);
veso_protocol_agent* initProtocolAgentWithOneSubProtocol(veso_protocol_agent* agent, void* context, uint8_t protocol,
                                                         uint8_t subProtocol, veso_protoagt_init_fn initSub,
                                                         veso_protocmd_action_fn action);

// size: the buffer's capacity on entry, the message's total length on
// return. Result: the total length, or -1.
int capsulateProtocolAgent(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                           int payloadLength, int* size, int mode);
// Result: that of the action that ran, else the decoder's, 0 for a message
// no agent below takes, -1 for a bad message.
int translateProtocolAgent(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode);
int headerToNetworkProtocolAgent(veso_protocol_agent* agent, char* buffer, int length, int mode);
int headerToHostProtocolAgent(veso_protocol_agent* agent, char* buffer, int length, int mode);
// The sub-headers from offset from on, one every 4 bytes while a whole one
// lies within length, up to and including the one that names no further
// level; shared by every header chain that carries sub-headers.
void convertProtocolSubHeaders(char* buffer, int from, int length, int mode, bool toNetwork);

int ripProtocolMsgHeader(proto_msg_txrxarg* message);
int showProtocolMsgTxRxArg(proto_msg_txrxarg* message);
