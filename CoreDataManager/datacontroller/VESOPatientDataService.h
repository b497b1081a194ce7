// The patient data service veso_patdataservice_agt: one client's service
// for one patient, embedding that client's data controller. Its owner (an
// application, component or relay agent, or an engine gateway) stands
// above this floor, so the service reaches the owner's core service and
// service handle through the owner's operation table.
#pragma once

#include "VESOPatientDataController.h"

#include <pthread.h>
#include <cstdint>

// Who owns the service.
#define VESO_PDSAGT_APPLICATION 0
#define VESO_PDSAGT_RELAY 1
#define VESO_PDSAGT_GATEWAY_A 2
#define VESO_PDSAGT_GATEWAY_B 3
#define VESO_PDSAGT_GATEWAY 9
#define VESO_PDSAGT_COMPONENT 11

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
    void* protocol_agent;
    void* data_tunnel;
    pthread_t thread;
    uint8_t running;
    void* owner;
    const veso_pdsagt_owner_ops* owner_ops;
    int (*update)(veso_patdataservice_agt*, app_patdataservice_datacontroller*);
};

void* getPatientDataServiceAgentCoreService(veso_patdataservice_agt* service);
int getPatientDataServiceAgentServiceHandle(veso_patdataservice_agt* service);
