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
#include "VESOProtocolTables.h"

#include <cstddef>
#include <iterator>

static_assert(VESO_SIM_HEADER_SIZE == VESO_APP_HEADER_SIZE);
static_assert(sizeof(appprotocolcmdhdr) == VESO_SIM_HEADER_SIZE);
static_assert(offsetof(appprotocolcmdhdr, protocol) == 0);

namespace {

// The capacities are those of the protocol's definition, not the row
// counts (the data agent holds 9 rows in room for 262).
const veso_protocol_table kTables[] = {
    {VESO_SIM_SUBPROTOCOL_CTRL, 3, veso_sim_ctrl_cmd, VESO_SIM_CTRL_CMD_COUNT},
    {VESO_SIM_SUBPROTOCOL_DATA, 0x106, veso_sim_data_cmd, VESO_SIM_DATA_CMD_COUNT},
    {VESO_SIM_SUBPROTOCOL_EVENT, 0x1E, veso_sim_event_cmd, VESO_SIM_EVENT_CMD_COUNT},
    {VESO_SIM_SUBPROTOCOL_SETUP, 0x105, veso_sim_setup_cmd, VESO_SIM_SETUP_CMD_COUNT},
};

// The root's room for sub-protocols: one more than it holds.
constexpr int kRootSubProtocolCapacity = 5;

const veso_protocol_table* tableOf(uint8_t subProtocol)
{
    return findVESOProtocolTable(kTables, (int)std::size(kTables), subProtocol);
}

int initStandAlone(veso_protocol_agent* agent, uint8_t subProtocol, void* context)
{
    return initVESOProtocolAgentFromTable(agent, tableOf(subProtocol), context);
}

} // namespace

int setVESOSimProtocolDefaultActions(uint8_t subProtocol, int count, const veso_protocmd_action* list)
{
    return setVESOProtocolTableDefaultActions(tableOf(subProtocol), count, list);
}

// ---- the tree ----

int initVESOSimProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initVESOProtocolTreeFromTables(agent, VESO_SIM_PROTOCOL_ID, kRootSubProtocolCapacity, 1, kTables,
                                          (int)std::size(kTables), context);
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
    return findVESOProtocolRootOfRow(row, VESO_SIM_PROTOCOL_ID);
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
    return addProtocolHeaderOf(VESO_SIM_PROTOCOL_ID, subProtocol, command, buffer, payloadLength, size);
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
