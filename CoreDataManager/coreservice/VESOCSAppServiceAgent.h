// The application service agent, veso_csappservice_agt: the cross-bar
// service agent of one connected client application (service 3). Its root
// protocol agent is a transparent root in network byte order that carries
// the application protocol, so every message the client sends is decoded
// and acted on on the agent's incoming thread, with this agent as the
// actions' context. Replies and events go out unbuffered on the thread
// that sends them.
#pragma once

#include "VESOCSServiceAgent.h"
#include "VESOPatientDataService.h"

struct veso_core_general_service;

struct veso_csappservice_agt {
    veso_csservice_agt base;
    vesorcarray services;          // veso_patdataservice_agt by app_patdata_agt_idinfo
    pthread_mutex_t services_lock; // recursive; the table's lock
    int (*run)(void* argument);
    veso_csservice_send_fn send;
    veso_csservice_recv_fn receive;
    // 1 from a finished require until a decline or removal takes the agent
    // out of service; read and written under the provider's table mutex.
    uint8_t serving;
    // 1 while it comes up for its flow, 2 when a decline came meanwhile;
    // under the provider's table mutex (VESOCSServingAgent.h).
    uint8_t comingUp;
    // Held for reading by a send from another thread, and by a patient's
    // removal while it ends the agent's data service, taken while the agent
    // serves; the decline or removal that took the agent out of service
    // takes it for writing, so that neither is under way when the agent
    // stops.
    pthread_rwlock_t sends;
};

constexpr int CS_APP_SERVICE_ID = 3;
constexpr int CS_APP_ROOT_SUBPROTOCOLS = 6;

int initCSAppServiceAgent(veso_csappservice_agt* agent, veso_csservice_agt_initarg* arg);
int initCSAppServiceProtocolAgent(veso_protocol_agent* root, veso_csappservice_agt* agent);
int destroyCSAppServiceProtocolAgent(veso_protocol_agent* root);
// The application protocol under the root: every control and data row runs
// the generic wrapper, the event sub-protocol its own translate.
int initCSAppServiceAgentAppProtocolAgent(veso_protocol_agent* application);
// Stamps the message, runs the row's default action with the core service
// as context and sends a non-empty reply with the action's mode.
int actCSAppServiceAgentGetAppProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int translateCSAppServiceAgentAppEvtProtocol(veso_protocol_agent* event, proto_msg_txrxarg* message, int mode);
int startCSAppServiceAgent(veso_csappservice_agt* agent, void* argument);
int stopCSAppServiceAgent(veso_csappservice_agt* agent, void* argument);
int destroyCSAppServiceAgent(veso_csappservice_agt* agent);
veso_core_service* getCSAppServiceAgentCoreService(veso_csappservice_agt* agent);
int runCSAppServiceAgent(void* argument);

// Stamps a received message with this agent as its source and destination.
int actCSAppServiceAgentAddIncomingMessageAddr(veso_csappservice_agt* agent, proto_msg_txrxarg* message);
// Sends a reply or event to the client; a length of 0 or less sends nothing.
int sendCSAppServiceAgentData(veso_csappservice_agt* agent, int mode, proto_msg_txrxarg* message);
int sendToCSAppServiceAgent(veso_csservice_agt* agent, int type, int mode, vesocompathtxrxarg* message);
int recvFromCSAppServiceAgent(veso_csservice_agt* agent, int type, int* mode, vesocompathtxrxarg* message);

// ---- the client's patient data services (VESOCSAppServiceAgentPatientData.cpp) ----

constexpr int CS_APP_PATIENT_SERVICES = 32;

struct app_patdata_agt_idinfo {
    int32_t id; // the table's slot
    int32_t patient_id;
    int32_t patient_slot; // in the data manager's patient table
};

int initCSAppServiceAgentPatientServices(veso_csappservice_agt* agent);
// Stop and destroy walk the table under its mutex, so a patient's removal
// from another thread waits for the walk.
int stopCSAppServiceAgentPatientServices(veso_csappservice_agt* agent);
int destroyCSAppServiceAgentPatientServices(veso_csappservice_agt* agent);
int addCSAppServiceAgentAppService(veso_csappservice_agt* agent, veso_pdsagt_initarg* init);
veso_patdataservice_agt* getCSAppServiceAgentAppService(veso_csappservice_agt* agent, app_patdata_agt_idinfo* key);
int delCSAppServiceAgentAppService(veso_csappservice_agt* agent, app_patdata_agt_idinfo* key);
int csAppPatientDataServiceAgentDataUpdates(veso_patdataservice_agt* service, app_patdataservice_datacontroller* c);
// The plug-in row's controller lookup: the controller the agent of the slot
// keeps for the patient, or null.
void* getCSAppServicePluginPDC(veso_service_provider* provider, int slot, int patientId);

// ---- the patient-data command overrides (VESOCSAppServiceAppProtoAction.cpp) ----

constexpr int CS_APP_DATA_OVERRIDES = 8;
extern const veso_protocmd_action csappservice_app_data_cmd_act[CS_APP_DATA_OVERRIDES];

// Makes, binds and starts the agent's data service for the patient (a
// proxy is added first for a patient of another server); -1 on failure.
int _actAddCSAppServiceAgentAppService(veso_csappservice_agt* agent, int patientId);
// The same for the agent of a service-3 handle and a patient the data
// manager keeps; the data service's start result, or -1.
int addAppPatientDataServiceAgent(veso_core_general_service* service, int handle, int patientId);
int actCSAppServiceAgentSubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCSAppServiceAgentPublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCSAppServiceAgentUpdatePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCSAppServiceAgentUpdatePatientNoLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCSAppServiceAgentRewindPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCSAppServiceAgentOnsetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCSAppServiceAgentUnsubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actCSAppServiceAgentUnpublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);

// ---- the engine and component sub-protocols (VESOCSAppServiceEngProtoAction.cpp,
// VESOCSAppServiceCompProtoAction.cpp) ----

// One sub-agent per protocol the gateways (components) registered now
// carry, each logged; the last init's or add's result, or the count (0)
// when there is none.
int addCSAppServiceAgentEngProtocolAgents(veso_protocol_agent* root, veso_csappservice_agt* agent);
int initCSAppServiceAgentEngProtocolAgent(veso_protocol_agent* engine, uint8_t id, void* context);
// Stamps the client's message and hands it to the engine's gateway.
int translateCSAppServiceAgentEngProtocol(veso_protocol_agent* engine, proto_msg_txrxarg* message, int mode);
int addCSAppServiceAgentCompProtocolAgents(veso_protocol_agent* root, veso_csappservice_agt* agent);
int initCSAppServiceAgentCompProtocolAgent(veso_protocol_agent* component, uint8_t id, void* context);
int translateCSAppServiceAgentCompProtocol(veso_protocol_agent* component, proto_msg_txrxarg* message, int mode);
// What both kinds share: the collecting of protocols and the adding of one
// sub-agent each; and the check of a message against its sub-agent (host
// order, its protocol byte, its total length).
int addCSAppServiceAgentSubProtocols(veso_protocol_agent* root, veso_csappservice_agt* agent,
                                     int (*collect)(veso_core_service*, varray*),
                                     int (*make)(veso_protocol_agent*, uint8_t, void*));
// A sub-agent {id, no rows, the context, host order} with no capsulate and
// the given translate.
int initCSAppServiceAgentSubProtocolAgent(veso_protocol_agent* agent, uint8_t id, void* context,
                                         veso_protoagt_translate_fn translate);
int checkCSAppServiceAgentSubProtocolMessage(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode);
// Sends a non-empty answer back to the client with the result as its mode
// (unless the result is -1), clears the length and returns the result.
int answerCSAppServiceAgentSubProtocol(veso_csappservice_agt* agent, proto_msg_txrxarg* message, int result);
