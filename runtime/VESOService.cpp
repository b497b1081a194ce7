// Service providers, their registries and service handles. A provider's
// agent table and a registry's service table are resource arrays with a
// fixed pool and a recursive mutex attached, so every table operation locks
// on its own and callbacks may re-enter. The array's own reads take no
// lock, so the provider's reads of a slot take the table's mutex
// themselves: an acquire or release on another thread rewrites the slot's
// id record and the pool's count. The registry also holds its lock across a
// look-up and the store that follows it, so a reader never sees a
// half-written provider pointer.
#include "VESOService.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstring>

// A provider whose agent table was never initialised has no operations.
static bool agentsSetUp(veso_service_provider* p)
{
    return p->agents.acquire != nullptr;
}

static void clearCallbacks(veso_service_provider* p)
{
    p->callback = nullptr;
    p->require = nullptr;
    p->decline = nullptr;
}

int initServiceProvider(veso_service_provider* p, veso_service_provider_initarg* arg)
{
    if (p == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (arg->agentRecordSize <= 0)
        return -1;
    p->serviceId = arg->serviceId;
    p->secondWord = arg->secondWord;
    std::memcpy(p->name, arg->name, sizeof(p->name));
    p->name[sizeof(p->name) - 1] = '\0';
    p->host = arg->host;
    p->applicantHost = arg->applicantHost;
    int maxAgents = arg->maxAgents <= 0 ? 256 : arg->maxAgents;
    int keySize = arg->agentKeySize < 4 ? 4 : arg->agentKeySize;
    if (initVESOResourceArray(&p->agents, maxAgents, 0, maxAgents, keySize, arg->agentRecordSize,
                              arg->agentCompare) != 0)
        return -1;
    if (initVESORecursiveMutex(&p->mutex) != 0) {
        destroyVESOResourceArray(&p->agents);
        return -1;
    }
    p->agents.setLock(&p->agents, &p->mutex);
    clearCallbacks(p);
    p->active = true;
    return 0;
}

int startServiceProvider(veso_service_provider*, void*)
{
    return 0;
}

// fn over every agent slot handed out so far that holds a record; the OR of
// the results.
static int forEachAgent(veso_service_provider* p, veso_service_agent_fn fn)
{
    int result = 0;
    int size = p->agents.getSize(&p->agents);
    for (int slot = 0; slot < size; slot++) {
        void* record = getServiceProviderAgent(p, slot);
        if (record != nullptr)
            result |= fn(record);
    }
    return result;
}

int stopServiceProvider(veso_service_provider* p, veso_service_agent_fn fn)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (fn == nullptr || !agentsSetUp(p))
        return 0;
    return forEachAgent(p, fn) == -1 ? -1 : 0;
}

int destroyServiceProvider(veso_service_provider* p, veso_service_agent_fn fn)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!agentsSetUp(p)) {
        if (fn != nullptr)
            return 0;
        p->active = false;
        clearCallbacks(p);
        return 0;
    }
    int result = fn != nullptr ? forEachAgent(p, fn) : 0;
    result |= destroyVESOResourceArray(&p->agents);
    result |= destroyVESOMutex(&p->mutex) == 0 ? 0 : -1;
    p->active = false;
    clearCallbacks(p);
    return result;
}

int getServiceProviderServiceID(veso_service_provider* p)
{
    return p == nullptr ? -1 : p->serviceId;
}

void* getServiceProviderHost(veso_service_provider* p)
{
    return p == nullptr ? nullptr : p->host;
}

void* getServiceProviderApplicantHost(veso_service_provider* p)
{
    return p == nullptr ? nullptr : p->applicantHost;
}

int getServiceProviderServiceName(veso_service_provider* p, char* buffer, int size)
{
    if (p == nullptr || buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    size_t length = strnlen(p->name, sizeof(p->name));
    if (size <= 0 || length >= (size_t)size)
        return -1;
    std::memcpy(buffer, p->name, length + 1);
    return 0;
}

int addServiceProviderAgent(veso_service_provider* p, void* key)
{
    if (p == nullptr || !agentsSetUp(p)) {
        VESO_WARN_INVALID();
        return -1;
    }
    return p->agents.acquire(&p->agents, key);
}

void* findServiceProviderAgent(veso_service_provider* p, void* key)
{
    if (p == nullptr || key == nullptr || !agentsSetUp(p) || p->agents.compare == nullptr)
        return nullptr;
    vesorcarray* agents = &p->agents;
    agents->lock(agents);
    int slot = agents->locate(agents, key);
    void* record = slot < 0 ? nullptr : agents->get(agents, slot);
    agents->unlock(agents);
    return record;
}

void* getServiceProviderAgent(veso_service_provider* p, int slot)
{
    if (p == nullptr || !agentsSetUp(p))
        return nullptr;
    vesorcarray* agents = &p->agents;
    agents->lock(agents);
    void* record = agents->get(agents, slot);
    agents->unlock(agents);
    return record;
}

int sortServiceProviderAgent(veso_service_provider* p, int slot, void* key)
{
    if (p == nullptr || key == nullptr || slot < 0 || !agentsSetUp(p)) {
        VESO_WARN_INVALID();
        return -1;
    }
    return p->agents.setKey(&p->agents, slot, key);
}

int removeServiceProviderAgent(veso_service_provider* p, int slot)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!agentsSetUp(p))
        return 0;
    // The check and the release are one step: two removals of one slot
    // release it once.
    vesorcarray* agents = &p->agents;
    agents->lock(agents);
    const bool held = agents->get(agents, slot) != nullptr;
    const int result = held ? agents->release(agents, slot) : -1;
    agents->unlock(agents);
    if (!held)
        VESO_WARN_INVALID();
    return result;
}

int getServiceProviderAgentNumber(veso_service_provider* p)
{
    if (p == nullptr || !agentsSetUp(p)) {
        VESO_WARN_INVALID();
        return -1;
    }
    return p->agents.getInuseSize(&p->agents);
}

// ---- registry ----

struct serviceKey {
    int32_t slot; // written by the table
    int32_t serviceId;
};

static int compareServiceKey(const void* a, const void* b)
{
    return ((const serviceKey*)a)->serviceId - ((const serviceKey*)b)->serviceId;
}

int initVESOServiceArray(veso_service_array* a, void* arg)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int slots = arg == nullptr ? 32 : *(const int32_t*)arg;
    if (slots <= 0)
        slots = 32;
    if (initVESOResourceArray(&a->services, slots, 0, slots, (int)sizeof(serviceKey),
                              (int)sizeof(veso_service_provider*), compareServiceKey) != 0)
        return -1;
    if (initVESORecursiveMutex(&a->mutex) != 0) {
        destroyVESOResourceArray(&a->services);
        return -1;
    }
    a->services.setLock(&a->services, &a->mutex);
    return 0;
}

int addVESOServiceArrayService(veso_service_array* a, int serviceId, veso_service_provider* p)
{
    if (a == nullptr || p == nullptr || serviceId < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesorcarray* t = &a->services;
    serviceKey key = {0, serviceId};
    t->lock(t);
    int slot = t->locate(t, &key);
    if (slot < 0)
        slot = t->acquire(t, &key);
    int result = slot < 0 ? -1 : t->set(t, slot, &p);
    t->unlock(t);
    return result < 0 ? -1 : serviceId;
}

veso_service_provider* getVESOServiceArrayService(veso_service_array* a, int serviceId)
{
    if (a == nullptr || serviceId < 0)
        return nullptr;
    vesorcarray* t = &a->services;
    serviceKey key = {0, serviceId};
    veso_service_provider* p = nullptr;
    t->lock(t);
    int slot = t->locate(t, &key);
    void* element = slot < 0 ? nullptr : t->get(t, slot);
    if (element != nullptr)
        std::memcpy(&p, element, sizeof(p));
    t->unlock(t);
    return p;
}

int removeVESOServiceArrayService(veso_service_array* a, int serviceId)
{
    if (a == nullptr || serviceId < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesorcarray* t = &a->services;
    serviceKey key = {0, serviceId};
    t->lock(t);
    int slot = t->locate(t, &key);
    int result = -1;
    if (slot >= 0) {
        veso_service_provider* none = nullptr;
        t->set(t, slot, &none);
        result = t->release(t, slot);
    }
    t->unlock(t);
    return result;
}

int destroyVESOServiceArray(veso_service_array* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int result = destroyVESOResourceArray(&a->services);
    result |= destroyVESOMutex(&a->mutex) == 0 ? 0 : -1;
    return result;
}

// ---- handles ----

int makeVESOServiceHandle(int serviceId, int slot)
{
    // The shift is done unsigned: service ids above 127 reach the sign bit.
    return (int32_t)(int16_t)slot | (int32_t)((uint32_t)serviceId << 24);
}

int getVESOServiceHandleServiceID(int handle)
{
    return handle >> 24;
}

int getVESOServiceHandleAgentSlot(int handle)
{
    return (int16_t)(handle & 0xffff);
}
