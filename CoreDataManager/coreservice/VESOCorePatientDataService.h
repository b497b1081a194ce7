// The core patient data service agent, veso_corepatdataservice_agt: the
// agent of service 2 that relays one patient between this server and one
// peer over one cross-bar flow. It is a cross-bar service agent whose root
// protocol agent is the aggregate agent, with the inter-service agent (and
// the application agent under it) below, extended by a patient data
// service of kind 1 for the relayed patient. An agent the cross bar makes
// for a peer's flow starts without a patient; the first patient bound to
// it stays its patient.
#pragma once

#include "VESOCSServiceAgent.h"
#include "VESOPatientDataService.h"

#include <pthread.h>
#include <cstdint>

struct veso_corepatdataservice_agt;
typedef int (*veso_corepds_txrx_fn)(veso_corepatdataservice_agt* agent, int type, int mode, vesocompathtxrxarg* arg);

struct veso_corepatdataservice_agt {
    veso_csservice_agt base;   // root: the aggregate agent
    int32_t peerCoreServiceId; // the peer's core service id; a bound remote patient's owner
    int32_t patientId;         // 0x7FFFFFFF while none is bound; bound through std::atomic_ref, read by scans
    // The number the proxy it relays got when this agent was bound to it,
    // 0 before; its decline drops that proxy only. Atomic access.
    int32_t proxyBinding;
    veso_patdataservice_agt service;
    int (*run)(veso_corepatdataservice_agt* agent);
    veso_corepds_txrx_fn send;
    int (*receive)(veso_corepatdataservice_agt* agent, int type, int* mode, vesocompathtxrxarg* arg);
    // 1 from a finished require or opening until a decline takes the agent
    // out of service; read and written under the provider's table mutex.
    uint8_t serving;
    // 1 while it comes up for its flow, 2 when a decline came meanwhile;
    // under the provider's table mutex (VESOCSServingAgent.h).
    uint8_t comingUp;
    // Held for reading by a send from another thread, taken while the agent
    // serves; the decline that took the agent out of service takes it for
    // writing, so that no such send is under way when the agent stops.
    pthread_rwlock_t sends;
};

struct veso_corepatdataservice_agt_initarg {
    veso_csservice_agt_initarg base;
    int32_t peerCoreServiceId;
    int32_t patientId; // 0x7FFFFFFF: none yet
};

int initCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, veso_corepatdataservice_agt_initarg* arg);
int destroyCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent);
int runCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent);
int startCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, void* ignored);
int startCorePDSAgentPatientDataService(veso_corepatdataservice_agt* agent, void* ignored);
int stopCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, void* ignored);

// The inter-service agent with the application agent and one engine
// sub-agent per gateway protocol below it, context the agent, built into
// record (VESOCSCoreServiceAppProtoAction.cpp).
int initCorePDSAgentXServiceProtocolAgent(veso_protocol_agent* record, veso_corepatdataservice_agt* agent);
// The aggregate root with the inter-service tree below it.
int initCorePDSProtocolAgent(veso_protocol_agent* root, veso_corepatdataservice_agt* agent);
int destroyCorePDSProtocolAgent(veso_protocol_agent* root);

// 1 bound now, 0 already bound, -1 refused (not kind 1, or another patient).
int setCorePDSAgentPatientData(veso_corepatdataservice_agt* agent, veso_pdsagt_initarg* init);
int setCorePDSAgentProtocol(veso_corepatdataservice_agt* agent, void* protocolAgent);
int setCorePDSAgentUpdateFunc(veso_corepatdataservice_agt* agent,
                              int (*update)(veso_patdataservice_agt*, app_patdataservice_datacontroller*));

veso_protocol_agent* getCorePDSXServiceProtocolAgent(veso_corepatdataservice_agt* agent);
veso_protocol_agent* getCorePDSAppProtocolAgent(veso_corepatdataservice_agt* agent);
veso_core_service* getCorePDSAgentCoreService(veso_corepatdataservice_agt* agent);
int getCorePDSAgentPatientReference(veso_corepatdataservice_agt* agent);
app_patdataservice_datacontroller* getCorePatientDataServiceAgentPDC(veso_corepatdataservice_agt* agent);

int sendToCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, int type, int mode, vesocompathtxrxarg* arg);
int recvFromCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, int type, int* mode,
                                        vesocompathtxrxarg* arg);

// Each cycle: the update list as a kind-0 update, the override list as a
// kind-2 update, and the buffered samples, each when it holds anything.
int csCorePatientDataServiceAgentDataUpdates(veso_patdataservice_agt* service, app_patdataservice_datacontroller* c);
