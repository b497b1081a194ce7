// Service providers and their registries. A provider offers one service
// under a small service id: a named record with a table of agents (one per
// client of the service), a require callback that admits a client and a
// decline callback that lets one go. A registry maps service ids to
// providers. A client is named by a handle that packs the service id and the
// agent slot; slot 0x7fff stands for every agent of the service.
//
// Each table carries a recursive mutex and locks it inside every single
// operation, so callbacks may call back into the provider.
#pragma once

#include "VESOMisc.h"

#include <pthread.h>
#include <cstdint>

struct veso_service_provider;

// The record that travels unchanged from the requester to the callbacks;
// a kind-specific record starts with it. Kinds: 0 a peer of the data cross
// bar, 4 an engine, 5 a component client.
struct veso_service_applicant {
    int32_t kind;
};

typedef int (*veso_service_callback)(veso_service_provider*, veso_service_applicant*, void* request);
// Called for each agent record by stop and destroy.
typedef int (*veso_service_agent_fn)(void* agentRecord);

struct veso_service_provider_initarg {
    int32_t serviceId;
    int32_t secondWord; // copied unchanged; the system's providers pass -1
    char name[256];
    int32_t maxAgents;       // 0 or less: 256
    int32_t agentRecordSize; // must be above 0
    int32_t agentKeySize;    // below 4: 4; the first int32 of a key is the agent slot
    veso_compare_fn agentCompare; // null: the agents have no key index
    void* host;
    void* applicantHost;
};

struct veso_service_provider {
    int32_t serviceId;
    char name[256];
    int32_t secondWord;
    vesorcarray agents; // a fixed pool; the agent slot is its id
    pthread_mutex_t mutex;
    veso_service_callback callback; // kept clear; nothing calls it
    veso_service_callback require;  // returns the agent slot or -1
    veso_service_callback decline;  // returns 0 or -1
    bool active;
    void* host;
    void* applicantHost;
};

int initServiceProvider(veso_service_provider* p, veso_service_provider_initarg* arg);
int startServiceProvider(veso_service_provider* p, void* arg);
int stopServiceProvider(veso_service_provider* p, veso_service_agent_fn fn);
int destroyServiceProvider(veso_service_provider* p, veso_service_agent_fn fn);
int getServiceProviderServiceID(veso_service_provider* p);
void* getServiceProviderHost(veso_service_provider* p);
void* getServiceProviderApplicantHost(veso_service_provider* p);
int getServiceProviderServiceName(veso_service_provider* p, char* buffer, int size);
int addServiceProviderAgent(veso_service_provider* p, void* key);
void* findServiceProviderAgent(veso_service_provider* p, void* key);
void* getServiceProviderAgent(veso_service_provider* p, int slot);
int sortServiceProviderAgent(veso_service_provider* p, int slot, void* key);
int removeServiceProviderAgent(veso_service_provider* p, int slot);
int getServiceProviderAgentNumber(veso_service_provider* p);

// Registry of providers by service id (0 .. 127).
struct veso_service_array {
    vesorcarray services; // keys {slot, service id} sorted by service id; elements veso_service_provider*
    pthread_mutex_t mutex;
};

// arg: null or an int32 slot count (0 or less: 32).
int initVESOServiceArray(veso_service_array* a, void* arg);
int addVESOServiceArrayService(veso_service_array* a, int serviceId, veso_service_provider* p);
veso_service_provider* getVESOServiceArrayService(veso_service_array* a, int serviceId);
int removeVESOServiceArrayService(veso_service_array* a, int serviceId);
int destroyVESOServiceArray(veso_service_array* a);

// ---- service handles ----
// handle = (int16)slot | serviceId << 24; -1 stays -1.
constexpr int VESO_SERVICE_ALL_AGENTS = 0x7fff;

int makeVESOServiceHandle(int serviceId, int slot);
// The service id: the handle shifted right by 24, sign kept.
int getVESOServiceHandleServiceID(int handle);
// The agent slot: the low 16 bits as a signed value.
int getVESOServiceHandleAgentSlot(int handle);
