// The simulation protocol (id 4): the language between the simulation
// engine and the manikin's hardware boards, and between the engine and the
// rest of the server. This file holds its tree of four sub-protocols
// (control, data, event, setup) filled from the static command tables, the
// wrapping through which every simulation builder puts its payload behind
// the 12-byte header it shares with the application protocol, the row
// look-up that actions use to find the agent for their reply, and the
// decoders that do nothing.
//
// The setup rows 0x007 (flush) and 0x008 (patient-monitor calibration) act
// through the simulation engine, which lies above this library: it installs
// their default actions into the table once at start-up, before it builds
// any tree. Dispatch calls them with the tree's context (the engine) and
// the decoded payload in host order at the start of the buffer; they leave
// the length alone and build no reply.
#pragma once

#include "VESOProtocolAgent.h"

#include <cstdint>

constexpr uint8_t VESO_SIM_PROTOCOL_ID = 4;
constexpr uint8_t VESO_SIM_SUBPROTOCOL_CTRL = 1;
constexpr uint8_t VESO_SIM_SUBPROTOCOL_DATA = 2;
constexpr uint8_t VESO_SIM_SUBPROTOCOL_EVENT = 3;
constexpr uint8_t VESO_SIM_SUBPROTOCOL_SETUP = 4;

// The header {u8 4, u8 sub-protocol, i16 0x7FFF, i32 total, u8 0, u8 0x7F,
// i16 command}; the payload follows at this offset.
constexpr int VESO_SIM_HEADER_SIZE = 12;

// ---- the static command tables (VESOSimCommandTables.cpp) ----

constexpr int VESO_SIM_CTRL_CMD_COUNT = 1;
constexpr int VESO_SIM_DATA_CMD_COUNT = 9;
constexpr int VESO_SIM_EVENT_CMD_COUNT = 30;
constexpr int VESO_SIM_SETUP_CMD_COUNT = 10;
extern veso_protocol_command veso_sim_ctrl_cmd[VESO_SIM_CTRL_CMD_COUNT];
extern veso_protocol_command veso_sim_data_cmd[VESO_SIM_DATA_CMD_COUNT];
extern veso_protocol_command veso_sim_event_cmd[VESO_SIM_EVENT_CMD_COUNT];
extern veso_protocol_command veso_sim_setup_cmd[VESO_SIM_SETUP_CMD_COUNT];

// Writes the default action of each listed code into the static table of
// the sub-protocol (a null action clears it). Trees built afterwards carry
// them; trees built before do not. -1 with the warning for a null list, a
// count of 0 or less, an unknown sub-protocol or a code the table lacks;
// entries before a failing one stay installed.
int setVESOSimProtocolDefaultActions(uint8_t subProtocol, int count, const veso_protocmd_action* list);

// ---- the tree ----

// The simulation root (id 4, headers converted by the message's mode) with
// its four sub-agents, all with the given context. On failure the root is
// destroyed.
int initVESOSimProtocolAgent(veso_protocol_agent* agent, void* context);
// One stand-alone sub-protocol agent (id 1 to 4) filled from its table,
// for a caller to add to a tree of its own.
int initVESOSimCtrlProtocolAgent(veso_protocol_agent* agent, void* context);
int initVESOSimDataProtocolAgent(veso_protocol_agent* agent, void* context);
int initVESOSimEventProtocolAgent(veso_protocol_agent* agent, void* context);
int initVESOSimSetupProtocolAgent(veso_protocol_agent* agent, void* context);
int destroyVESOSimProtocolAgent(veso_protocol_agent* agent);
// The simulation root (id 4) that owns a command row, or null.
veso_protocol_agent* findSimProtocolAgent(veso_protocol_command* row, void* unused);

// ---- wrapping ----

// Wraps the payload at the start of buffer, already in the message's byte
// order, as a data-sub-protocol message: through the agent's data sub-agent,
// or without an agent behind a header in host order. size: the capacity on
// entry, the total length on return. Result: the total length, or -1.
int capsulateInSimDataProtocol(veso_protocol_agent* agent, int16_t command, char* buffer, int payloadLength,
                               int* size, int mode);

// The last steps of every simulation builder: converts the payload's first
// wordBytes bytes from host order by mode and wraps the payload in the
// sub-protocol as above. Result: the total length, or -1.
int finishSimMessage(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                     int payloadLength, int wordBytes, int* size, int mode);

// The decoder of a payload of exactly expected bytes, all of it words:
// strips the header, checks the length and converts every word to host
// order. 0, or -1 (the warning for a null row, message or buffer).
int decodeSimWordPayload(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int expected);

// ---- decoders that do nothing: 0 at once ----

int m_r_pause_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_connect_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_disconnect_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
// The defibrillator setup rows accept every message with 0 and act on
// none. Their decoder, m_r_ignored_command, is private to the tables: the
// application protocol's decoder of that name refuses every message.
