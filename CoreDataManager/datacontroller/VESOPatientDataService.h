// The patient data service veso_patdataservice_agt: one client's service
// for one patient, embedding that client's data controller and running its
// cycle paced by the patient's scheduler timer: an application service's
// on one of the patient's shared runner threads, any other's on a thread
// of its own. Its
// owner (an application, component or relay agent, or an engine gateway)
// stands above this floor, so the service reaches the owner's core service
// and service handle through the owner's operation table.
//
// Lock order in the cycle: the timer's pair, released before the update
// pair is taken; the controller's own locks are taken only after both.
#pragma once

#include "VESOPatientDataController.h"

#include <pthread.h>
#include <cstdint>

struct veso_data_tunnel;

// Who owns the service.
#define VESO_PDSAGT_APPLICATION 0
#define VESO_PDSAGT_RELAY 1
#define VESO_PDSAGT_GATEWAY_A 2
#define VESO_PDSAGT_GATEWAY_B 3
#define VESO_PDSAGT_GATEWAY 9
#define VESO_PDSAGT_COMPONENT 11

#define VESO_PDSAGT_TUNNEL_BYTES 10240
#define VESO_PDSAGT_TUNNEL_MESSAGES 32

struct veso_pdsagt_owner_ops {
    void* (*getCoreService)(void* owner); // the core service hosting the owner
    int (*getServiceHandle)(void* owner); // the owner's service-agent handle
};

struct veso_patdataservice_agt {
    int32_t slot; // low 16 bits used in a handle
    int32_t kind; // VESO_PDSAGT_*
    int32_t core_service_id;
    int32_t patient_table_slot; // -1 after destroy
    int32_t patient_id;         // 0x7FFFFFFF none
    app_patdataservice_datacontroller controller;
    mtxcondpair* relay_pair; // a remote patient's relay: the pair its cycles stamp; else null
    void* protocol_agent;
    veso_data_tunnel* data_tunnel; // owned; null unless asked for
    pthread_t thread;              // 0 when not started or served by a runner
    struct pdsagt_runner* runner;  // the patient's shared thread serving its cycles, or null
    uint8_t running;               // written by start and stop, read by the thread: atomic access only
    void* owner;
    const veso_pdsagt_owner_ops* owner_ops;
    int (*update)(veso_patdataservice_agt*, app_patdataservice_datacontroller*);
};

struct veso_pdsagt_initarg {
    int32_t core_service_id;
    int32_t slot;
    int32_t kind;
    int32_t patient_table_slot;
    int32_t patient_id;
    veso_coremanager_patient* patient; // required
    uint8_t tunnel_wanted;
    int32_t tunnel_direction_mode;
    int32_t tunnel_bytes;          // <= 0: VESO_PDSAGT_TUNNEL_BYTES
    int32_t tunnel_bytes_second;   // <= 0: half of the first
    int32_t tunnel_messages;       // <= 0: VESO_PDSAGT_TUNNEL_MESSAGES
    int32_t tunnel_messages_second; // <= 0: half of the first
    void* owner;
    const veso_pdsagt_owner_ops* owner_ops;
    const veso_coremanager_patient_ops* ops; // required: the patient is a higher floor
};

int initPatientDataServiceAgent(veso_patdataservice_agt* service, const veso_pdsagt_initarg* init);
int destroyPatientDataServiceAgent(veso_patdataservice_agt* service);
int startPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored);
int stopPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored);
void* runPatientDataServiceAgentDataController(void* service);
int isPatientDataServiceAgentInitialized(veso_patdataservice_agt* service);
app_patdataservice_datacontroller* getPatientDataServiceAgentPDC(veso_patdataservice_agt* service);
void* getPatientDataServiceAgentCoreService(veso_patdataservice_agt* service);
int getPatientDataServiceAgentServiceHandle(veso_patdataservice_agt* service);
int setPatientDataServiceAgentProtocol(veso_patdataservice_agt* service, void* protocolAgent);
int setPatientDataServiceAgentUpdateFunc(veso_patdataservice_agt* service,
                                         int (*update)(veso_patdataservice_agt*,
                                                       app_patdataservice_datacontroller*));
// The cycle's time-out: 1.25 periods of real time at the patient's speed.
int pdsagtCycleTimeout(int periodUs, float speed);

// An agent's table of services (veso_patdataservice_agt by the key the
// table was made with), as the application and the component agents of
// the core service keep them. The service of key, or null; under lock when
// it is not null.
veso_patdataservice_agt* findPatientDataServiceInTable(vesorcarray* table, pthread_mutex_t* lock, const void* key);
// Stops, destroys and releases the service of key under lock; 0 also when
// the table holds none of that key. Lock order: lock, then the service's.
int removePatientDataServiceFromTable(vesorcarray* table, pthread_mutex_t* lock, const void* key);

// The application and component names of the same operations.
int initAppPatientDataServiceAgent(veso_patdataservice_agt* service, const veso_pdsagt_initarg* init);
int destroyAppPatientDataServiceAgent(veso_patdataservice_agt* service);
int startAppPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored);
int stopAppPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored);
void* runAppPatientDataServiceAgentDataController(void* service);
app_patdataservice_datacontroller* getAppPatientDataServiceAgentPDC(veso_patdataservice_agt* service);
int setAppPatientDataServiceAgentProtocol(veso_patdataservice_agt* service, void* protocolAgent);
int setAppPatientDataServiceAgentUpdateFunc(veso_patdataservice_agt* service,
                                            int (*update)(veso_patdataservice_agt*,
                                                          app_patdataservice_datacontroller*));
int initCompPatientDataServiceAgent(veso_patdataservice_agt* service, const veso_pdsagt_initarg* init);
int destroyCompPatientDataServiceAgent(veso_patdataservice_agt* service);
int startCompPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored);
int stopCompPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored);
void* runCompPatientDataServiceAgentDataController(void* service);
app_patdataservice_datacontroller* getCompPatientDataServiceAgentPDC(veso_patdataservice_agt* service);
int setCompPatientDataServiceAgentProtocol(veso_patdataservice_agt* service, void* protocolAgent);
int setCompPatientDataServiceAgentUpdateFunc(veso_patdataservice_agt* service,
                                             int (*update)(veso_patdataservice_agt*,
                                                           app_patdataservice_datacontroller*));
