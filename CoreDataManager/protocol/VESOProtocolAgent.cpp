// The protocol agent tree: building it, looking agents and rows up,
// installing actions, and the two directions of a message, capsulate and
// translate, with the header-chain conversion of the roots.
//
// A message is the root's 8-byte header, one 4-byte sub-header per level
// between the root and the agent that owns the command, then the payload.
// Every header field is read and written with memcpy at its offset; a
// received message is checked against its own length before any header
// byte beyond it is touched. Sub-agents live by value in their parent's
// table, so every addition that may move the table repairs the parent and
// owner pointers that point into it.
#include "VESOProtocolAgent.h"

#include "CSLog.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

static constexpr int kTableGrowStep = 8;
static constexpr int kDefaultTableCapacity = 8;

// ---- header fields ----

static int16_t readInt16(const char* p)
{
    int16_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

static int32_t readInt32(const char* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

static void writeHeader(char* p, uint8_t protocol, uint8_t subProtocol, int16_t command, int32_t total)
{
    p[VESO_PROTOCOL_HEADER_PROTOCOL] = (char)protocol;
    p[VESO_PROTOCOL_HEADER_SUBPROTOCOL] = (char)subProtocol;
    std::memcpy(p + VESO_PROTOCOL_HEADER_COMMAND, &command, sizeof(command));
    std::memcpy(p + VESO_PROTOCOL_HEADER_TOTAL, &total, sizeof(total));
}

static void writeSubHeader(char* p, uint8_t subProtocol, int16_t command)
{
    p[0] = 0;
    p[1] = (char)subProtocol;
    std::memcpy(p + 2, &command, sizeof(command));
}

// The host-order 8-byte header at the start of a message.
struct headerFields {
    uint8_t protocol;
    uint8_t subProtocol;
    int16_t command;
    int32_t total;
};

static headerFields readHeader(const char* p)
{
    headerFields h;
    h.protocol = (uint8_t)p[VESO_PROTOCOL_HEADER_PROTOCOL];
    h.subProtocol = (uint8_t)p[VESO_PROTOCOL_HEADER_SUBPROTOCOL];
    h.command = readInt16(p + VESO_PROTOCOL_HEADER_COMMAND);
    h.total = readInt32(p + VESO_PROTOCOL_HEADER_TOTAL);
    return h;
}

static bool namesNothing(const headerFields& h)
{
    return h.subProtocol == VESO_PROTOCOL_NONE && h.command == VESO_PROTOCOL_NO_COMMAND;
}

// ---- tables ----

int sortProtocolAgentSubProtocol(const void* key, const void* element)
{
    return (int)((const veso_protocol_agent*)key)->id - (int)((const veso_protocol_agent*)element)->id;
}

int sortProtocolAgentCommand(const void* key, const void* element)
{
    int32_t a = ((const veso_protocol_command*)key)->code;
    int32_t b = ((const veso_protocol_command*)element)->code;
    return a < b ? -1 : (a > b ? 1 : 0);
}

static bool tablesCreated(const veso_protocol_agent* agent)
{
    return agent->subProtocols.getSize != nullptr;
}

static int subProtocolCount(veso_protocol_agent* agent)
{
    return tablesCreated(agent) ? getVSortedArraySize(&agent->subProtocols) : 0;
}

static int commandCount(veso_protocol_agent* agent)
{
    return agent->commands.getSize != nullptr ? getVSortedArraySize(&agent->commands) : 0;
}

static veso_protocol_agent* subProtocolAt(veso_protocol_agent* agent, int index)
{
    return (veso_protocol_agent*)getAtIndexVSortedArray(&agent->subProtocols, index);
}

static veso_protocol_command* commandAt(veso_protocol_agent* agent, int index)
{
    return (veso_protocol_command*)getAtIndexVSortedArray(&agent->commands, index);
}

int initVESOProtocolAgent(veso_protocol_agent* agent, veso_protoagt_initarg* arg)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(agent, 0, sizeof(*agent));
    agent->id = VESO_PROTOCOL_NONE;
    int subCapacity = kDefaultTableCapacity;
    int commandCapacity = kDefaultTableCapacity;
    bool networkOrder = false;
    if (arg != nullptr) {
        agent->id = arg->id;
        if (arg->subProtocolCapacity >= 0)
            subCapacity = arg->subProtocolCapacity;
        if (arg->commandCapacity >= 0)
            commandCapacity = arg->commandCapacity;
        agent->context = arg->context;
        networkOrder = arg->networkOrder == 1;
    }
    if (initVESOSortedArray(&agent->subProtocols, subCapacity, kTableGrowStep, (int)sizeof(veso_protocol_agent),
                            sortProtocolAgentSubProtocol) != 0)
        return -1;
    if (initVESOSortedArray(&agent->commands, commandCapacity, kTableGrowStep, (int)sizeof(veso_protocol_command),
                            sortProtocolAgentCommand) != 0) {
        deleteVESOSortedArray(&agent->subProtocols);
        return -1;
    }
    agent->capsulate = capsulateProtocolAgent;
    agent->translate = translateProtocolAgent;
    if (networkOrder) {
        agent->headerToNetwork = headerToNetworkProtocolAgent;
        agent->headerToHost = headerToHostProtocolAgent;
    }
    return 0;
}

int destroyVESOProtocolAgent(veso_protocol_agent* agent)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (tablesCreated(agent)) {
        for (int i = 0; i < getVSortedArraySize(&agent->subProtocols); i++)
            destroyVESOProtocolAgent(subProtocolAt(agent, i));
        deleteVESOSortedArray(&agent->subProtocols);
    }
    if (agent->commands.getSize != nullptr)
        deleteVESOSortedArray(&agent->commands);
    agent->capsulate = nullptr;
    agent->translate = nullptr;
    agent->headerToNetwork = nullptr;
    agent->headerToHost = nullptr;
    agent->context = nullptr;
    return 0;
}

int changeProtocolAgentParent(veso_protocol_agent* agent, veso_protocol_agent* newPlace)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < subProtocolCount(agent); i++)
        subProtocolAt(agent, i)->parent = newPlace;
    for (int i = 0; i < commandCount(agent); i++)
        commandAt(agent, i)->owner = newPlace;
    return 0;
}

int addVESOProtocolAgentSubProtocol(veso_protocol_agent* parent, veso_protocol_agent* sub)
{
    if (parent == nullptr || sub == nullptr || !tablesCreated(parent)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (sub->id == VESO_PROTOCOL_NONE || hasSubProtocol(parent, sub->id))
        return -1;
    sub->parent = parent;
    sub->context = parent->context;
    if (addToVSortedArray(&parent->subProtocols, sub) != 0)
        return -1;
    // The insertion shifted, and may have moved, every record of the table:
    // point what lies below each of them at its new place.
    for (int i = 0; i < subProtocolCount(parent); i++) {
        veso_protocol_agent* placed = subProtocolAt(parent, i);
        changeProtocolAgentParent(placed, placed);
    }
    return 0;
}

int initVESOProtocolCommand(veso_protocol_command* row, int16_t code, veso_protocmd_decoder decoder)
{
    if (row == nullptr || decoder == nullptr || code == VESO_PROTOCOL_NO_COMMAND) {
        VESO_WARN_INVALID();
        return -1;
    }
    row->code = code;
    row->owner = nullptr;
    row->decoder = decoder;
    row->defaultAction = nullptr;
    row->overrideAction = nullptr;
    return 0;
}

int destroyVESOProtocolCommand(veso_protocol_command* row)
{
    if (row == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    row->code = VESO_PROTOCOL_NO_COMMAND;
    row->decoder = nullptr;
    row->defaultAction = nullptr;
    row->overrideAction = nullptr;
    return 0;
}

int addVESOProtocolAgentCommand(veso_protocol_agent* agent, veso_protocol_command* row)
{
    if (agent == nullptr || row == nullptr || agent->commands.getSize == nullptr ||
        row->code == VESO_PROTOCOL_NO_COMMAND || row->decoder == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_protocol_command stored = *row;
    stored.owner = agent;
    return addToVSortedArray(&agent->commands, &stored) == 0 ? 0 : -1;
}

// ---- look-ups ----

// The row of a table kept in the order of keyOf(row) whose key is wanted, or
// null: searched in place, with no key row built and no call of the
// table's comparison a step.
template <typename Row, typename KeyOf>
static Row* findInOrder(const varray& table, int32_t wanted, KeyOf keyOf)
{
    int low = 0, high = table.count - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        auto* row = (Row*)(table.data + (size_t)middle * (size_t)table.elementSize);
        const int32_t key = keyOf(row);
        if (key == wanted)
            return row;
        if (key < wanted)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

// The table holds whole agents in the order of their ids: it is searched on
// the id alone, with no agent built as the key. Every message sent looks
// its way up here once a protocol layer.
veso_protocol_agent* getProtocolAgentSubProtocol(veso_protocol_agent* agent, uint8_t id)
{
    if (agent == nullptr || id == VESO_PROTOCOL_NONE || !tablesCreated(agent))
        return nullptr;
    return findInOrder<veso_protocol_agent>(agent->subProtocols.array, id,
                                            [](const veso_protocol_agent* sub) { return (int32_t)sub->id; });
}

veso_protocol_agent* findProtocolAgentSubProtocol(veso_protocol_agent* agent, int id, ...)
{
    uint8_t next = (uint8_t)id;
    if (agent == nullptr || next == VESO_PROTOCOL_NONE)
        return nullptr;
    va_list more;
    va_start(more, id);
    veso_protocol_agent* reached = agent;
    while (reached != nullptr && next != VESO_PROTOCOL_NONE) {
        reached = getProtocolAgentSubProtocol(reached, next);
        if (reached != nullptr)
            next = (uint8_t)va_arg(more, int);
    }
    va_end(more);
    return reached;
}

// Every message built checks its command here, as it finds its way through
// the sub-protocols: the rows are searched the same way.
veso_protocol_command* getProtocolAgentCommand(veso_protocol_agent* agent, int16_t code)
{
    if (agent == nullptr || code == VESO_PROTOCOL_NO_COMMAND || agent->commands.getSize == nullptr)
        return nullptr;
    return findInOrder<veso_protocol_command>(agent->commands.array, code,
                                              [](const veso_protocol_command* row) { return row->code; });
}

bool hasSubProtocol(veso_protocol_agent* agent, uint8_t id)
{
    return getProtocolAgentSubProtocol(agent, id) != nullptr;
}

bool hasProtocolCommand(veso_protocol_agent* agent, int16_t code)
{
    return getProtocolAgentCommand(agent, code) != nullptr;
}

// ---- actions ----

int setProtocolAgentCommandAction(veso_protocol_agent* agent, int count, const veso_protocmd_action* list)
{
    if (agent == nullptr || list == nullptr || count <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (count > commandCount(agent))
        return -1;
    for (int i = 0; i < count; i++) {
        veso_protocol_command* row = getProtocolAgentCommand(agent, (int16_t)(list[i].code & 0xFFFF));
        if (row == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        row->overrideAction = list[i].action;
    }
    return 0;
}

int resetProtocolAgentCommandAction(veso_protocol_agent* agent, veso_protocmd_action_fn action)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < commandCount(agent); i++)
        commandAt(agent, i)->overrideAction = action;
    return 0;
}

int resetProtocolAgentAction(veso_protocol_agent* agent, veso_protocmd_action_fn action)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    resetProtocolAgentCommandAction(agent, action);
    for (int i = 0; i < subProtocolCount(agent); i++)
        resetProtocolAgentCommandAction(subProtocolAt(agent, i), action);
    return 0;
}

veso_protocol_agent* initProtocolAgentWithOneSubProtocol(veso_protocol_agent* agent, void* context, uint8_t protocol,
                                                         uint8_t subProtocol, veso_protoagt_init_fn initSub,
                                                         veso_protocmd_action_fn action)
{
    if (agent == nullptr || initSub == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    veso_protoagt_initarg init = {protocol, 1, 0, context, 0};
    if (initVESOProtocolAgent(agent, &init) != 0)
        return nullptr;
    veso_protocol_agent sub{};
    if (initSub(&sub, context) != 0) {
        destroyVESOProtocolAgent(agent);
        return nullptr;
    }
    if (addVESOProtocolAgentSubProtocol(agent, &sub) != 0) {
        destroyVESOProtocolAgent(&sub);
        destroyVESOProtocolAgent(agent);
        return nullptr;
    }
    veso_protocol_agent* added = getProtocolAgentSubProtocol(agent, subProtocol);
    if (added == nullptr || resetProtocolAgentCommandAction(added, action) != 0) {
        destroyVESOProtocolAgent(agent);
        return nullptr;
    }
    return added;
}

// ---- capsulate ----

int capsulateProtocolAgent(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                           int payloadLength, int* size, int mode)
{
    if (agent == nullptr || buffer == nullptr || size == nullptr || payloadLength < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int capacity = *size;
    if (capacity <= payloadLength)
        return -1;
    if (subProtocol == VESO_PROTOCOL_NONE && command == VESO_PROTOCOL_NO_COMMAND)
        return -1;
    if (command != VESO_PROTOCOL_NO_COMMAND && !hasProtocolCommand(agent, command))
        return -1;
    if (subProtocol != VESO_PROTOCOL_NONE && !hasSubProtocol(agent, subProtocol))
        return -1;
    const int room = capacity - payloadLength;

    if (agent->parent != nullptr) {
        veso_protocol_agent* parent = agent->parent;
        if (parent->capsulate == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        if (room < VESO_PROTOCOL_SUBHEADER_SIZE)
            return -1;
        std::memmove(buffer + VESO_PROTOCOL_SUBHEADER_SIZE, buffer, (size_t)payloadLength);
        writeSubHeader(buffer, subProtocol, command);
        return parent->capsulate(parent, agent->id, VESO_PROTOCOL_NO_COMMAND, buffer,
                                 payloadLength + VESO_PROTOCOL_SUBHEADER_SIZE, size, mode);
    }

    if (room < VESO_PROTOCOL_HEADER_SIZE)
        return -1;
    int total;
    if (agent->id != VESO_PROTOCOL_NONE) {
        std::memmove(buffer + VESO_PROTOCOL_HEADER_SIZE, buffer, (size_t)payloadLength);
        total = payloadLength + VESO_PROTOCOL_HEADER_SIZE;
        writeHeader(buffer, agent->id, subProtocol, command, total);
    } else {
        // A transparent root: the child's sub-header {0, s, c} at the start
        // becomes the 8-byte header {child, s, c, total}, as if the child
        // were the root.
        if (payloadLength < VESO_PROTOCOL_SUBHEADER_SIZE)
            return -1;
        uint8_t childNext = (uint8_t)buffer[1];
        int16_t childCommand = readInt16(buffer + 2);
        const int rest = payloadLength - VESO_PROTOCOL_SUBHEADER_SIZE;
        std::memmove(buffer + VESO_PROTOCOL_HEADER_SIZE, buffer + VESO_PROTOCOL_SUBHEADER_SIZE, (size_t)rest);
        total = rest + VESO_PROTOCOL_HEADER_SIZE;
        writeHeader(buffer, subProtocol, childNext, childCommand, total);
    }
    *size = total;
    if (agent->headerToNetwork != nullptr)
        agent->headerToNetwork(agent, buffer, total, mode);
    return total;
}

// ---- translate ----

int translateProtocolAgent(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode)
{
    if (agent == nullptr || message == nullptr || message->buffer == nullptr || message->length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    char* buffer = message->buffer;
    if (agent->parent == nullptr && agent->headerToHost != nullptr)
        agent->headerToHost(agent, buffer, message->length, mode);

    if (agent->id == VESO_PROTOCOL_NONE) {
        uint8_t first = (uint8_t)buffer[0];
        veso_protocol_agent* sub = getProtocolAgentSubProtocol(agent, first);
        if (sub == nullptr || sub->translate == nullptr)
            return 0;
        // -> translateProtocolAgent (this file): the protocol the first byte names
        return sub->translate(sub, message, mode);
    }

    if (message->length < VESO_PROTOCOL_HEADER_SIZE)
        return -1;
    headerFields h = readHeader(buffer);
    if (h.protocol != agent->id || h.total != message->length || namesNothing(h))
        return -1;

    if (h.subProtocol != VESO_PROTOCOL_NONE) {
        if (h.command != VESO_PROTOCOL_NO_COMMAND)
            return -1;
        if (message->length < VESO_PROTOCOL_HEADER_SIZE + VESO_PROTOCOL_SUBHEADER_SIZE)
            return -1;
        veso_protocol_agent* sub = getProtocolAgentSubProtocol(agent, h.subProtocol);
        if (sub == nullptr || sub->translate == nullptr)
            return 0;
        // Strip one level: the first sub-header becomes part of the next
        // level's 8-byte header.
        const char* subHeader = buffer + VESO_PROTOCOL_HEADER_SIZE;
        uint8_t next = (uint8_t)subHeader[1];
        int16_t command = readInt16(subHeader + 2);
        const int behind = VESO_PROTOCOL_HEADER_SIZE + VESO_PROTOCOL_SUBHEADER_SIZE;
        std::memmove(buffer + VESO_PROTOCOL_HEADER_SIZE, buffer + behind, (size_t)(message->length - behind));
        message->length -= VESO_PROTOCOL_SUBHEADER_SIZE;
        writeHeader(buffer, h.subProtocol, next, command, message->length);
        // -> translateProtocolAgent (this file): one level down, to the sub-protocol's agent
        return sub->translate(sub, message, mode);
    }

    veso_protocol_command* row = getProtocolAgentCommand(agent, h.command);
    if (row == nullptr)
        return -1;
    // -> the row's decoder from the command tables: m_r_get_patient_list (VESOAppControlMessages.cpp)
    // for a patient list, from veso_app_ctrl_cmd (VESOAppCommandTables.cpp)
    int decoded = row->decoder(row, message, mode);
    if (decoded < 0)
        return -1;
    veso_protocol_agent* root = agent;
    while (root->parent != nullptr)
        root = root->parent;
    // Relaxed: a count that only the tree's own reader compares, and a tree
    // shared by several threads stays free of a data race.
    std::atomic_ref<uint32_t>(root->wholeMessages).fetch_add(1, std::memory_order_relaxed);
    // -> the agent's own action for the row: actCSAppServiceAgentGetAppProtocolCommand
    // (VESOCSAppServiceAgent.cpp) on a client's application agent
    if (row->overrideAction != nullptr)
        return row->overrideAction(row, agent->context, message);
    // -> the row's action, which setVESOProtocolTableDefaultActions in VESOProtocolTables.cpp writes in:
    // coreactGetPatientList (CoreDataManager/coreservice/VESOCSAppProtoListAction.cpp) for a patient list
    if (row->defaultAction != nullptr)
        return row->defaultAction(row, agent->context, message);
    return decoded;
}

// ---- header chains ----

// The checks both directions make on the host-order 8-byte header.
static int checkChainHeader(veso_protocol_agent* agent, const headerFields& h, int length)
{
    if (agent != nullptr && agent->id != VESO_PROTOCOL_NONE && h.protocol != agent->id) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (h.total != length || namesNothing(h))
        return -1;
    return 0;
}

static int convertHeaderChain(veso_protocol_agent* agent, char* buffer, int length, int mode, bool toNetwork)
{
    if (buffer == nullptr || length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (length < VESO_PROTOCOL_HEADER_SIZE)
        return -1;
    if (!toNetwork)
        protoCommandHeaderNetworkToHost(buffer, mode);
    headerFields h = readHeader(buffer);
    if (checkChainHeader(agent, h, length) != 0)
        return -1;
    if (h.subProtocol != VESO_PROTOCOL_NONE && h.command != VESO_PROTOCOL_NO_COMMAND)
        return -1;
    if (toNetwork)
        protoCommandHeaderHostToNetwork(buffer, mode);
    if (h.subProtocol == VESO_PROTOCOL_NONE)
        return 0;
    convertProtocolSubHeaders(buffer, VESO_PROTOCOL_HEADER_SIZE, length, mode, toNetwork);
    return 0;
}

void convertProtocolSubHeaders(char* buffer, int from, int length, int mode, bool toNetwork)
{
    // The next-sub-protocol byte moves in mode 1, so it is read where the
    // host order has it: before converting out, after converting in.
    for (int at = from; at + VESO_PROTOCOL_SUBHEADER_SIZE <= length; at += VESO_PROTOCOL_SUBHEADER_SIZE) {
        char* subHeader = buffer + at;
        uint8_t next;
        if (toNetwork) {
            next = (uint8_t)subHeader[1];
            protoSubCommandHeaderHostToNetwork(subHeader, mode);
        } else {
            protoSubCommandHeaderNetworkToHost(subHeader, mode);
            next = (uint8_t)subHeader[1];
        }
        if (next == VESO_PROTOCOL_NONE)
            break;
    }
}

int headerToNetworkProtocolAgent(veso_protocol_agent* agent, char* buffer, int length, int mode)
{
    return convertHeaderChain(agent, buffer, length, mode, true);
}

int headerToHostProtocolAgent(veso_protocol_agent* agent, char* buffer, int length, int mode)
{
    return convertHeaderChain(agent, buffer, length, mode, false);
}

// ---- message argument ----

int ripProtocolMsgHeader(proto_msg_txrxarg* message)
{
    if (message == nullptr || message->buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (message->length < VESO_PROTOCOL_HEADER_SIZE)
        return -1;
    message->length -= VESO_PROTOCOL_HEADER_SIZE;
    std::memmove(message->buffer, message->buffer + VESO_PROTOCOL_HEADER_SIZE, (size_t)message->length);
    return 0;
}

int showProtocolMsgTxRxArg(proto_msg_txrxarg* message)
{
    return (message != nullptr && message->buffer != nullptr) ? 0 : -1;
}
