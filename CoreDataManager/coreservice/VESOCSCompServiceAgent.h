// The component service, service 22: a component inside the server process
// that is neither an application nor an engine follows patients through a
// component service agent. The agent keeps one component patient data
// service per patient; each tick that service's thread hands the
// controller's update and override lists to the component's callback, and
// what the core service sends to the agent is queued, as copies, in the
// component's own data tunnel. The agent has no flow and no thread.
#pragma once

#include "VESOCSAppServiceAgent.h"
#include "VESOCoreService.h"
#include "VESOPatientDataService.h"

#include <pthread.h>
#include <cstdint>

struct veso_data_tunnel;
struct vesocompathtxrxarg;

constexpr int VESO_CSCOMP_SERVICE_ID = 22;
constexpr int CS_COMP_SERVICE_AGENTS = 32;
constexpr int CS_COMP_PATIENT_SERVICES = 32;
// The applicant kind of a component client.
constexpr int VESO_APPLICANT_COMPONENT = 5;

// The component's data-update callback: its context, the patient, and the
// controller's update or override rows {subscription id, value}.
typedef int (*veso_cscomp_update_fn)(void* context, int32_t patientId, varray* list);

struct veso_cscompservice_agt;
typedef int (*veso_cscomp_txrx_fn)(veso_cscompservice_agt* agent, int type, int mode, vesocompathtxrxarg* arg);

struct veso_cscompservice_agt {
    int32_t slot; // in the provider's agent table; its low 16 bits form the handle
    int32_t serviceType;
    veso_data_tunnel* tunnel; // the component's; messages go into its direction 1; may be null
    vesorcarray services;     // veso_patdataservice_agt by app_patdata_agt_idinfo, 32 at most
    pthread_mutex_t lock;     // recursive; the table's lock
    veso_cscomp_update_fn update;
    void* updateContext;
    veso_cscomp_txrx_fn send;
    int (*receive)(veso_cscompservice_agt* agent, int type, int* mode, vesocompathtxrxarg* arg);
    veso_service_provider* provider;
    // 1 from a finished require of a new agent until the decline of the
    // agent takes it out of service; read and written under the provider's
    // table mutex.
    uint8_t serving;
    // Held for reading by a require or decline of one patient and by a
    // patient's removal while they use the agent, taken while it serves;
    // the decline of the agent takes it for writing after it took the
    // agent out of service, so that none of them is under way when the
    // agent is stopped and destroyed.
    pthread_rwlock_t users;
};

// The request of a require or decline; agent id or handle -1 asks for a
// new agent (require) or names none (decline); the last three words are
// read for a new agent only.
struct veso_cscompservice_req {
    int32_t agentId;
    int32_t handle;
    int32_t patientId; // 0x7FFFFFFF: none
    veso_data_tunnel* tunnel;
    veso_cscomp_update_fn update;
    void* updateContext;
};

struct veso_cscompservice_agt_initarg {
    veso_service_provider* provider;
    veso_data_tunnel* tunnel;
};

// A component patient data service's init record.
struct veso_compser_pdsagt_initarg {
    veso_pdsagt_initarg base;
    void* protocolAgent;
    int (*update)(veso_patdataservice_agt*, app_patdataservice_datacontroller*);
};

int addCoreServiceComponentService(veso_core_service* core);
veso_service_provider* startVESOCSCompService(veso_core_general_service* service, veso_service_provider* provider,
                                              void* argument);
int stopVESOCSCompService(veso_core_general_service* service, void* argument);

// The provider's callbacks: the agent's slot (require), 0 (decline), or -1.
int requireCSCompService(veso_service_provider* provider, veso_service_applicant* applicant, void* request);
int declineCSCompService(veso_service_provider* provider, veso_service_applicant* applicant, void* request);

int initCSCompServiceAgent(veso_cscompservice_agt* agent, veso_cscompservice_agt_initarg* arg);
int destroyCSCompServiceAgent(veso_cscompservice_agt* agent);
int startCSCompServiceAgent(veso_cscompservice_agt* agent, void* argument);
int stopCSCompServiceAgent(veso_cscompservice_agt* agent, void* argument);

int addCSCompServiceAgentCompService(veso_cscompservice_agt* agent, veso_compser_pdsagt_initarg* init);
int delCSCompServiceAgentCompService(veso_cscompservice_agt* agent, app_patdata_agt_idinfo* key);
veso_patdataservice_agt* getCSCompServiceAgentCompService(veso_cscompservice_agt* agent, app_patdata_agt_idinfo* key);
veso_core_service* getCSCompServiceAgentCoreService(veso_cscompservice_agt* agent);
int getCSCompServiceAgentServiceHandle(veso_cscompservice_agt* agent);
int sortCompPatientDataServiceAgentIDInfoKey(const void* key, const void* element);

// What the core service sends to the agent, queued in the component's tunnel.
int sendCSCompServiceAgentData(veso_cscompservice_agt* agent, int mode, proto_msg_txrxarg* message);
int sendToCSCompServiceAgent(veso_cscompservice_agt* agent, int type, int mode, vesocompathtxrxarg* arg);
int recvFromCSCompServiceAgent(veso_cscompservice_agt* agent, int type, int* mode, vesocompathtxrxarg* arg);

// Removes the patient's services from every agent of the provider.
int delCSCompServicePatient(veso_service_provider* provider, int patientId);
// The default update callback of every component patient data service.
int csCompPatientDataServiceAgentDataUpdates(veso_patdataservice_agt* service, app_patdataservice_datacontroller* c);
