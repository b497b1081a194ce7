// The engine gateway, veso_eng_gateway: the core service's end of one
// engine running in the server process. Messages for the engine are wrapped
// into inter-service messages and queued in the engine's tunnel (direction
// 0); a receive thread takes the engine's messages out of direction 1,
// unwraps them with an inter-service root agent and hands each to the
// engine sub-agent, which routes it. The gateway also offers an application
// service under the engine id, through which the engine requires
// patient-data services, and keeps the per-patient value store those
// services fill (VESOCoreServiceGatewayPatientData.cpp).
//
// Gateways live by value in the core service's gateway table (a fixed pool,
// so a gateway never moves); registration makes and starts them.
#pragma once

#include "VESOCoreService.h"
#include "VESODataTunnel.h"
#include "VESOIds.h"
#include "VESOPatientDataService.h"
#include "VESOService.h"

#include <pthread.h>
#include <cstdint>

constexpr int CS_ENGINE_ID_MIN = 0x10;
constexpr int CS_ENGINE_ID_MAX = 0x3E;
constexpr int CS_SIM_ENGINE_ID = 0x10;
constexpr int CS_LOG_ENGINE_ID = 0x12;
constexpr int CS_GATEWAY_SLOTS = 32;
constexpr int CS_GATEWAY_PATIENTS = 32;
constexpr int CS_GATEWAY_AGENTS = 32;
constexpr uint32_t CS_GATEWAY_TYPE_MAX = 3;
constexpr uint32_t CS_GATEWAY_TYPE_NO_VALUES = 2;
constexpr uint32_t CS_GATEWAY_TYPE_DESTROYED = 3;
// Info flag: the gateway created its tunnel and destroys it.
constexpr int32_t CS_GATEWAY_OWNS_TUNNEL = 0x2;
// Tunnel directions: to the engine, from the engine.
constexpr int CS_GATEWAY_TO_ENGINE = 0;
constexpr int CS_GATEWAY_FROM_ENGINE = 1;
// Subscription ids a value store covers: 0 .. 0xEE4.
constexpr int CS_GATEWAY_VALUE_INDICES = 0xEE5;
constexpr int CS_GATEWAY_DEFAULT_CAPACITY = 128;
constexpr int32_t CS_GATEWAY_SELF_PATIENT = VESO_NO_PATIENT; // the gateway's own entry serves none

// The engine's information block, copied into the gateway.
struct veso_engine_info {
    int32_t flags;
    int32_t second;
    char name[256];
};
static_assert(sizeof(veso_engine_info) == 264);

// ---- the value store (VESOCoreServiceGatewayPatientData.cpp) ----

struct gateway_patdata_idinfo {
    int32_t slot;
    int32_t patient_id;
};

typedef int (*gateway_patdata_change_fn)(void* owner, int patientId, int index, float oldValue, float newValue);

// One patient's values. Both arrays get room for every index when the entry
// is made, so their storage never moves while an engine reads it; elements
// are written and read as 32-bit atomics. Only the length grows, under the
// write lock, on the engine's own subscribing thread.
struct gateway_patdata {
    int32_t slot;       // -1 after deletion
    int32_t patient_id; // 0x7FFFFFFF after deletion
    varray values;      // f32 by subscription id
    varray states;      // i32: 0 set by an update, 2 by an override
    pthread_rwlock_t lock;
    int32_t reset; // 1: updates refused; atomic access
    void* owner;
    gateway_patdata_change_fn callback;
    uint8_t built; // the arrays and the lock are set up
};

struct gateway_patdata_arr {
    vesorcarray table; // gateway_patdata by gateway_patdata_idinfo, by patient id
    pthread_mutex_t mutex; // recursive; the table's lock
    // Orders the require, the stop and the decline of the patients' services
    // (an engine's thread against a client's stop); a service's own thread
    // never takes it, so a stop may join that thread under it.
    pthread_mutex_t services;
};

// What an engine passes with require and decline.
struct veso_gateway_service_req {
    int32_t serviceId;
    int32_t slot;
    int32_t patientId;
    int32_t capacity;
    void** values; // receives the address of the patient's values array record
    gateway_patdata_change_fn callback;
};

constexpr int CS_ENGINE_APPLICANT = 4;

// ---- the gateway ----

struct veso_eng_gateway;
typedef int (*veso_gateway_send_fn)(veso_eng_gateway* gateway, int tunnelType, int mode, proto_msg_txrxarg* message);
typedef int (*veso_gateway_recv_fn)(veso_eng_gateway* gateway, int tunnelType, int* mode, proto_msg_txrxarg* message);

struct veso_eng_gateway {
    uint32_t type;
    veso_engine_info info;
    veso_data_tunnel* tunnel;
    gateway_patdata_arr patients;
    veso_service_provider provider;
    int32_t gpHandle; // -1 until the service is started
    int32_t engineId;
    int32_t serviceKind; // VESO_PDSAGT_GATEWAY
    veso_protocol_agent root;
    uint8_t protocol;
    uint8_t eventProtocol;
    int (*run)(void* argument);
    pthread_t thread; // 0: none
    uint8_t running;  // atomic access
    veso_gateway_send_fn send;
    veso_gateway_recv_fn receive;
    veso_core_service* core;
};

struct veso_gateway_initarg {
    uint32_t type;
    int32_t engineId;
    uint8_t protocol;
    uint8_t eventProtocol;
    veso_engine_info info;
    veso_core_service* core;
    uint8_t ownTunnel;
    int32_t byteCapacity;       // <= 0: 10240
    int32_t secondByteCapacity; // <= 0: half the first
    int32_t messageSlots;       // <= 0: 32
    int32_t secondMessageSlots; // <= 0: half the slots
};

veso_eng_gateway* createVESOCoreServiceGateway();
int discardVESOCoreServiceGateway(veso_eng_gateway* gateway);
int initVESOCoreServiceGateway(veso_eng_gateway* gateway, veso_gateway_initarg* arg);
// Does not stop the thread or the service; the caller stops them first.
int destroyVESOCoreServiceGateway(veso_eng_gateway* gateway);
// Installs the tunnel (null unlinks); a linked tunnel is never the gateway's.
int linkCoreServiceGatewayTerminal(veso_eng_gateway* gateway, veso_data_tunnel* tunnel);
int startVESOCoreServiceGateway(veso_eng_gateway* gateway, void* argument);
int stopVESOCoreServiceGateway(veso_eng_gateway* gateway, void* argument);
veso_service_provider* startVESOCoreServiceGatewayService(veso_eng_gateway* gateway, veso_service_provider* provider,
                                                          veso_core_service* core);
int stopVESOCoreServiceGatewayService(veso_eng_gateway* gateway, veso_service_provider* provider, void* argument);
int sendToCoreServiceGateway(veso_eng_gateway* gateway, int tunnelType, int mode, proto_msg_txrxarg* message);
int recvFromCoreServiceGateway(veso_eng_gateway* gateway, int tunnelType, int* mode, proto_msg_txrxarg* message);
int getCoreServiceGatewayGPHandle(veso_eng_gateway* gateway);
uint8_t getCoreServiceGatewayProtocol(veso_eng_gateway* gateway);
uint8_t getCoreServiceGatewayEventProtocol(veso_eng_gateway* gateway);
int runVESOCoreServiceGateway(void* argument);

int initVESOGatewayProtocolAgent(veso_protocol_agent* agent, veso_eng_gateway* gateway);
int destroyVESOGatewayProtocolAgent(veso_protocol_agent* agent);
int addVESOCoreServiceGatewaySubProtocol(veso_eng_gateway* gateway, uint8_t id);
int translateGatewayEngineProtocol(veso_protocol_agent* agent, proto_msg_txrxarg* message, int mode);
void* processCoreServiceGatewayIncomingInfo(void* gateway);

int sendCSGatewayServiceAgentData(veso_patdataservice_agt* service, int mode, proto_msg_txrxarg* message);
veso_core_service* getGatewayServiceAgentCoreService(veso_patdataservice_agt* service);

// ---- the value store and the gateway's service (VESOCoreServiceGatewayPatientData.cpp) ----

int initGatewayPatientDataArray(gateway_patdata_arr* store, int patients);
int destroyGatewayPatientDataArray(gateway_patdata_arr* store);
int addCoreServiceGatewayPatient(veso_eng_gateway* gateway, int patientId, int capacity,
                                 gateway_patdata_change_fn callback);
int delCoreServiceGatewayPatient(veso_eng_gateway* gateway, int patientId);
int resetCoreServiceGatewayPatient(veso_eng_gateway* gateway, int patientId);
gateway_patdata* getCoreServiceGatewayPatient(veso_eng_gateway* gateway, int patientId);
int addCoreServiceGatewayPatientData(veso_eng_gateway* gateway, int patientId, int index, float value);
int delCoreServiceGatewayPatientData(veso_eng_gateway* gateway, int patientId, int index);
int sortGatewayPatientDataIDInfo(const void* a, const void* b);
int requireCSGatewayService(veso_service_provider* provider, veso_service_applicant* applicant, void* request);
int declineCSGatewayService(veso_service_provider* provider, veso_service_applicant* applicant, void* request);
// The controller of the patient-data service in the slot, when it serves
// that patient; null otherwise.
void* getCoreServiceGatewayServicePDC(veso_eng_gateway* gateway, int slot, int patientId);
int delCoreServiceGatewayServiceAgentPatient(veso_eng_gateway* gateway, int slot, int patientId);
int engAppPatientDataServiceAgentDataUpdates(veso_patdataservice_agt* service, app_patdataservice_datacontroller* c);
// The agent key order of the gateway's provider: by patient id.
int sortAppPatientDataServiceAgentIDInfoKey(const void* a, const void* b);
// Stops and destroys the patient-data services an engine still holds and
// releases the provider; destroy calls it, as the gateway owns its provider.
int releaseCoreServiceGatewayService(veso_eng_gateway* gateway);
