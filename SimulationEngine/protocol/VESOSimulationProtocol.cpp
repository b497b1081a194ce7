// The simulation protocol's tree, the installation of the simulation
// engine's default actions into its static tables, the row look-up, and
// the wrapping that every simulation builder ends with.
//
// The simulation header is the application protocol's 12-byte header with
// protocol id 4, so the wrapping is the application protocol's: through an
// agent the tree writes and converts the header chain, and without one the
// application header is written in host order and given this protocol's id.
// A tree copies the rows of the static tables when it is built.
#include "VESOSimulationProtocol.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"

#include <cstddef>
#include <iterator>

static_assert(VESO_SIM_HEADER_SIZE == VESO_APP_HEADER_SIZE);
static_assert(sizeof(appprotocolcmdhdr) == VESO_SIM_HEADER_SIZE);
static_assert(offsetof(appprotocolcmdhdr, protocol) == 0);

namespace {

// One sub-protocol agent of the tree: its id, its command capacity and the
// table it is filled from. The capacities are those of the protocol's
// definition, not the row counts (the data agent holds 9 rows in room for
// 262).
struct simTable {
    uint8_t subProtocol;
    int32_t commandCapacity;
    veso_protocol_command* rows;
    int count;
};

const simTable kTables[] = {
    {VESO_SIM_SUBPROTOCOL_CTRL, 3, veso_sim_ctrl_cmd, VESO_SIM_CTRL_CMD_COUNT},
    {VESO_SIM_SUBPROTOCOL_DATA, 0x106, veso_sim_data_cmd, VESO_SIM_DATA_CMD_COUNT},
    {VESO_SIM_SUBPROTOCOL_EVENT, 0x1E, veso_sim_event_cmd, VESO_SIM_EVENT_CMD_COUNT},
    {VESO_SIM_SUBPROTOCOL_SETUP, 0x105, veso_sim_setup_cmd, VESO_SIM_SETUP_CMD_COUNT},
};

// The root's room for sub-protocols: one more than it holds.
constexpr int kRootSubProtocolCapacity = 5;

const simTable* tableOf(uint8_t subProtocol)
{
    for (const simTable& t : kTables)
        if (t.subProtocol == subProtocol)
            return &t;
    return nullptr;
}

// Initialises one sub-protocol agent and adds every row of its table, also
// after a failed one; the or of the additions, so that one failed row fails
// the whole.
int initSimSubAgent(veso_protocol_agent* agent, const simTable& table, void* context)
{
    veso_protoagt_initarg arg = {table.subProtocol, 0, table.commandCapacity, context, 0};
    if (initVESOProtocolAgent(agent, &arg) != 0)
        return -1;
    int result = 0;
    for (int i = 0; i < table.count; i++)
        result |= addVESOProtocolAgentCommand(agent, &table.rows[i]);
    return result;
}

int initStandAlone(veso_protocol_agent* agent, uint8_t subProtocol, void* context)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return initSimSubAgent(agent, *tableOf(subProtocol), context);
}

} // namespace

int setVESOSimProtocolDefaultActions(uint8_t subProtocol, int count, const veso_protocmd_action* list)
{
    const simTable* table = tableOf(subProtocol);
    if (table == nullptr || list == nullptr || count <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < count; i++) {
        const int16_t code = (int16_t)(list[i].code & 0xFFFF);
        veso_protocol_command* row = nullptr;
        for (int r = 0; r < table->count && row == nullptr; r++)
            if (table->rows[r].code == code)
                row = &table->rows[r];
        if (row == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        row->defaultAction = list[i].action;
    }
    return 0;
}

// ---- the tree ----

int initVESOSimProtocolAgent(veso_protocol_agent* agent, void* context)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_protoagt_initarg rootArg = {VESO_SIM_PROTOCOL_ID, kRootSubProtocolCapacity, 0, context, 1};
    if (initVESOProtocolAgent(agent, &rootArg) != 0)
        return -1;
    for (const simTable& table : kTables) {
        veso_protocol_agent sub = {};
        if (initSimSubAgent(&sub, table, context) != 0 || addVESOProtocolAgentSubProtocol(agent, &sub) != 0) {
            // Not added, so the root does not free it.
            destroyVESOProtocolAgent(&sub);
            destroyVESOProtocolAgent(agent);
            return -1;
        }
    }
    return 0;
}

int initVESOSimCtrlProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initStandAlone(agent, VESO_SIM_SUBPROTOCOL_CTRL, context);
}

int initVESOSimDataProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initStandAlone(agent, VESO_SIM_SUBPROTOCOL_DATA, context);
}

int initVESOSimEventProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initStandAlone(agent, VESO_SIM_SUBPROTOCOL_EVENT, context);
}

int initVESOSimSetupProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initStandAlone(agent, VESO_SIM_SUBPROTOCOL_SETUP, context);
}

int destroyVESOSimProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOProtocolAgent(agent);
}

veso_protocol_agent* findSimProtocolAgent(veso_protocol_command* row, void*)
{
    if (row == nullptr || row->owner == nullptr)
        return nullptr;
    veso_protocol_agent* owner = row->owner;
    veso_protocol_agent* parent = owner->parent;
    if (parent == nullptr || parent->id != VESO_SIM_PROTOCOL_ID)
        return nullptr;
    if (!hasSubProtocol(parent, owner->id) || !hasProtocolCommand(owner, (int16_t)row->code))
        return nullptr;
    return parent;
}

// ---- wrapping ----

int finishSimMessage(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                     int payloadLength, int wordBytes, int* size, int mode)
{
    if (agent != nullptr)
        return finishAppMessage(agent, subProtocol, command, buffer, payloadLength, wordBytes, size, mode);
    if (buffer == nullptr || size == nullptr || *size <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A mode outside 0 to 4 leaves the words as they are, as through an
    // agent.
    if (wordBytes > 0)
        protoMsgFourBytesHostToNetwork(buffer, wordBytes, mode);
    if (addAppProtocolHeader(subProtocol, command, buffer, payloadLength, size) < 0)
        return -1;
    buffer[offsetof(appprotocolcmdhdr, protocol)] = (char)VESO_SIM_PROTOCOL_ID;
    return *size;
}

int capsulateInSimDataProtocol(veso_protocol_agent* agent, int16_t command, char* buffer, int payloadLength,
                               int* size, int mode)
{
    return finishSimMessage(agent, VESO_SIM_SUBPROTOCOL_DATA, command, buffer, payloadLength, 0, size, mode);
}

int decodeSimWordPayload(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int expected)
{
    const int length = stripAppMessageHeader(row, message);
    if (length < 0 || length != expected)
        return -1;
    convertAppPayloadWords(message, 0, length, mode);
    return 0;
}

// ---- decoders that do nothing ----

int m_r_pause_simulator(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

int m_r_connect_simulator(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

int m_r_disconnect_simulator(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}
