// The peer core-service agent: the agent of service 2 as the plug-in and
// the general service see it. Its record is the core patient data service
// agent; this header names that agent's life under the service's names,
// stamps this agent's handle into the messages that pass through it, sends
// on its flow, and declares the actions it runs on a peer's messages and
// the commands it can relay to a patient's owner.
//
// Address words (interservice_msgaddr): the peer writes every field of a
// message but dst_link, which the incoming stamp sets to this agent's
// handle; src_link of everything sent is this agent's handle. A reply
// travels to the request's address flipped.
#pragma once

#include "VESOAppPatientCommands.h"
#include "VESOCorePatientDataService.h"

#include <cstdint>

// ---- the agent under the service's names (VESOCSCoreServiceAgent.cpp) ----

int initCSCoreServiceAgent(veso_corepatdataservice_agt* agent, veso_corepatdataservice_agt_initarg* arg);
int destroyCSCoreServiceAgent(veso_corepatdataservice_agt* agent);
int runCSCoreServiceAgent(veso_corepatdataservice_agt* agent);
int startCSCoreServiceAgent(veso_corepatdataservice_agt* agent, void* argument);
int stopCSCoreServiceAgent(veso_corepatdataservice_agt* agent, void* argument);
veso_core_service* getCSCoreServiceAgentCoreService(veso_corepatdataservice_agt* agent);
int getCSCoreServiceAgentPatientReference(veso_corepatdataservice_agt* agent);

// dst_link := this agent's handle; the other words stay as the peer sent them.
int actCSCoreServiceAgentCheckIncomingMessageAddr(veso_corepatdataservice_agt* agent, proto_msg_txrxarg* message);
// On the wire-order inter-service message of mode in the buffer: writes
// address (when given) into its header, then this agent's handle as
// src_link. The buffer is unchanged on failure.
int actCSCoreServiceAgentCheckOutgoingMessageAddr(veso_corepatdataservice_agt* agent, int mode,
                                                  proto_msg_txrxarg* message, const interservice_msgaddr* address);
// Sends the message on the agent's flow; a length of 0 or less sends
// nothing and gives 0.
int sendCSCoreServiceAgentData(veso_corepatdataservice_agt* agent, int mode, proto_msg_txrxarg* message);

// The plug-in row's send and controller lookup for an agent of slot.
int sendCSCoreServicePluginData(veso_service_provider* provider, int slot, int mode, proto_msg_txrxarg* message);
void* getCSCoreServicePluginPDC(veso_service_provider* provider, int slot, int patientId);

// ---- actions on a peer's application messages (VESOCSCoreServiceAppProtoAction.cpp) ----

constexpr int CS_CORE_DATA_OVERRIDES = 8;
extern const veso_protocmd_action cscoreservice_app_data_cmd_act[CS_CORE_DATA_OVERRIDES];

// The application protocol agent with the peer's actions: the generic one
// on every control, data and event row, then the eight data overrides.
int initCorePDSAgentAppProtocolAgent(veso_protocol_agent* application, veso_corepatdataservice_agt* agent);

// Stamps the outgoing address (address or the message's own) and sends
// with the send flag 1; -1 for an empty message or a failed stamp or send.
int sendCorePDSAgentData(veso_corepatdataservice_agt* agent, int mode, proto_msg_txrxarg* message,
                         const interservice_msgaddr* address);
// Binds the local patient to the agent on its first subscribe or onset and
// starts its data service: 0 already bound, the start's result when newly
// bound, -1 refused.
int _actSetCorePatientDataServiceAgentPatientData(veso_corepatdataservice_agt* agent, int patientId);

int actCorePDSAgentSubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCorePDSAgentPublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCorePDSAgentOnsetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCorePDSAgentUpdatePatientNoLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCorePDSAgentBufVarsPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCorePDSAgentGetAppProtocolReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
// A peer's other application commands: a command bound to a patient runs
// only for the relayed patient, and saving is never run for a peer.
int actCorePDSAgentGetAppProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);

// ---- commands relayed to a patient's owner (VESOCSCoreServiceAppProtoAction.cpp) ----
//
// requester: the service handle asking; token: receives the id of the
// token the reply will be stored in. Each builds the request with the
// agent's application agent and sends it to the owner; -1 on refusal.

int xg_openPatient(veso_corepatdataservice_agt* agent, int requester, int* token, int scenarioId);
int xg_loadPatient(veso_corepatdataservice_agt* agent, int requester, int* token, const app_load_pat_detail* values);
int xg_bookmarkPatient(veso_corepatdataservice_agt* agent, int requester, int* token, int patientId,
                       const char* name);
int xg_subscribePatient(veso_corepatdataservice_agt* agent, int requester, int* token, int patientId, varray* rows);
int xg_publishPatient(veso_corepatdataservice_agt* agent, int requester, int* token, int patientId, varray* rows);
int xg_updatePatient(veso_corepatdataservice_agt* agent, int requester, int patientId, varray* rows);
int xg_onsetPatient(veso_corepatdataservice_agt* agent, int requester, int patientId, varray* rows);
int xg_startPatient(veso_corepatdataservice_agt* agent, int requester, int patientId);
int xg_stopPatient(veso_corepatdataservice_agt* agent, int requester, int patientId);
int xg_pausePatient(veso_corepatdataservice_agt* agent, int requester, int patientId);
int xg_resumePatient(veso_corepatdataservice_agt* agent, int requester, int patientId);
int xg_speedPatient(veso_corepatdataservice_agt* agent, int requester, int patientId, float speed);
int xg_rewindPatient(veso_corepatdataservice_agt* agent, int requester, int patientId, int bookmark);
int xg_drugPatient(veso_corepatdataservice_agt* agent, int requester, int patientId);
int xg_exportPatient(veso_corepatdataservice_agt* agent, int requester, int patientId);
int xg_savePatient(veso_corepatdataservice_agt* agent, int requester, int patientId);
int xg_saveAsPatient(veso_corepatdataservice_agt* agent, int requester, int patientId);
// 0x7FFFFFFF: nothing is imported through a relay.
int xg_importPatient(veso_corepatdataservice_agt* agent, int requester);

// ---- engine messages of a peer (VESOCSCoreServiceEngProtoAction.cpp) ----

int initCSCoreServiceAgentEngProtocolAgent(veso_protocol_agent* engine, uint8_t id, void* context);
// To the local agent the address names, which must follow the relayed
// patient, or else to the engine's gateway.
int translateCSCoreServiceAgentEngProtocol(veso_protocol_agent* engine, proto_msg_txrxarg* message, int mode);
