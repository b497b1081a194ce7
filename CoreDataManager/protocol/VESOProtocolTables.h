// Protocol trees built from static command tables: a protocol names one
// table of rows per sub-protocol, and these helpers make the sub-protocol
// agents and the root from them, find a sub-protocol's table, and write the
// default actions that a higher floor installs at start-up into the rows.
// A tree copies the rows when it is built, so actions written later reach
// only the trees built after them.
#pragma once

#include "VESOProtocolAgent.h"

#include <cstdint>

struct veso_protocol_table {
    uint8_t subProtocol;
    int32_t commandCapacity; // room of the sub-protocol agent's command table
    veso_protocol_command* rows;
    int32_t count;
};

// The table of subProtocol among count tables, or null.
const veso_protocol_table* findVESOProtocolTable(const veso_protocol_table* tables, int count, uint8_t subProtocol);

// One sub-protocol agent with every row of its table, also after a failed
// one; 0, or -1 when the agent or any row could not be added.
int initVESOProtocolAgentFromTable(veso_protocol_agent* agent, const veso_protocol_table* table, void* context);

// A root of id protocolId (room for subProtocolCapacity sub-protocols,
// header converters when networkOrder is 1) with one sub-protocol agent per
// table. On failure nothing is left allocated and the result is -1.
int initVESOProtocolTreeFromTables(veso_protocol_agent* root, uint8_t protocolId, int subProtocolCapacity,
                                   uint8_t networkOrder, const veso_protocol_table* tables, int count,
                                   void* context);

// The root of protocol protocolId that owns a row: the row's agent must
// have a parent of that id that holds it, and must hold the row's code.
// Null otherwise.
veso_protocol_agent* findVESOProtocolRootOfRow(veso_protocol_command* row, uint8_t protocolId);

// Writes each listed action into the default-action slot of the table's row
// of that code (the code's low 16 bits, signed); -1 with the warning when
// the table is null, the list empty or a code has no row (the rows before
// it keep what was written).
int setVESOProtocolTableDefaultActions(const veso_protocol_table* table, int count,
                                       const veso_protocmd_action* list);
