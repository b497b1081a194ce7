// The core-service protocol (protocol id 2) through which servers announce
// themselves to each other: its agent with the cloud-computing (1) and
// advertise (2) sub-protocols, the builders of the self-claim and the list
// announcements, their decoders and the actions on received lists.
//
// A message is the 12-byte header {u8 2, u8 2, u16 0x7FFF, u32 total,
// u8 0, u8 0x7F, u16 code} and a body that starts with the 12-byte body
// header {sender's cross-bar id, core service id, count}. A self-claim
// (code 1) then carries count 16-byte daemon info records and the sender's
// name padded with NUL to a multiple of 4; a list (codes 2, 3, 5, 6) count
// advertised entries. Every number is big-endian on the network: a list
// travels in grouping mode 0 (the builder converts), a self-claim in mode 2
// (host order in memory; the cross bar reverses every 32-bit word).
#pragma once

#include "VESOCoreDataGeneralService.h"
#include "VESOProtocolAgent.h"

#include <cstdint>

constexpr uint8_t VESO_CS_PROTOCOL_ID = 2;
constexpr uint8_t VESO_CS_SUBPROTOCOL_CLOUDCOMP = 1;
constexpr uint8_t VESO_CS_SUBPROTOCOL_ADVERTISE = 2;

enum : int16_t {
    CDGS_ADVERTISE_SELFCLAIM = 1,
    CDGS_ADVERTISE_PATIENTLIST = 2,
    CDGS_ADVERTISE_PATIENTPROFILELIST = 3,
    CDGS_ADVERTISE_SIMULATORLIST = 5,
    CDGS_ADVERTISE_SERVICELIST = 6,
};

// The message header in front of the body, and the body header.
constexpr int CDGS_ADVERTISE_HEADER_SIZE = 12;
constexpr int CDGS_ADVERTISE_BODY_HEADER_SIZE = 12;

// What the builders announce for: the sender's key and its directory.
struct cdgs_advertise_context {
    int32_t xbarId;
    int32_t coreServiceId;
    veso_core_general_service* service;
};

int initVESOCSProtocolAgent(veso_protocol_agent* agent, void* context);
int initVESOCSCloudCompProtocolAgent(veso_protocol_agent* agent, void* context);
int initVESOCSAdvertiseProtocolAgent(veso_protocol_agent* agent, void* context);
int destroyVESOCSProtocolAgent(veso_protocol_agent* agent);

// Puts the 12-byte header in front of payloadLength bytes; the message
// length (also written to size), or -1. Without an agent the header is
// written in host order.
int capsulateInCSAdvertiseProtocol(veso_protocol_agent* agent, int16_t code, char* buffer, int payloadLength,
                                   int* size, int mode);

// Builders: the message length (also written to size), or -1. A mode of -1
// becomes the builder's default (2 for the self-claim, 0 for the lists).
int m_g_cdgs_selfclaim(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size);
int m_g_cdgs_patientlist(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size);
int m_g_cdgs_patientprofilelist(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size);
int m_g_cdgs_simulatorlist(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size);
int m_g_cdgs_servicelist(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size);

// Decoders: the body length, or -1 to drop the message.
int m_r_cdgs_selfclaim(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cdgs_patientlist(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cdgs_patientprofilelist(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cdgs_simulatorlist(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cdgs_servicelist(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);

int m_r_cc_service_list(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cc_service_req(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cc_service_granted(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cc_service_denied(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cc_service_probe(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_cc_service_probe_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);

// The self-claim action: adds or renews the sender as a neighbour and
// stores its daemon description and name; the bytes of the name, or -1.
int coreactCoreServiceSelfclaim(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
// Actions on a received list: the announcer's entries in the kind's remote
// list become the announced ones; a server's own announcement is ignored.
int coreactCoreServicePatientInfo(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactCoreServicePatientProfileInfo(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactCoreServiceSimulatorInfo(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactCoreServiceServiceInfo(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
