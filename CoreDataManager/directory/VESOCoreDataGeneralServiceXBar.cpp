// The directory's part in the services of the cross bar: the service array
// (providers by service id) with require and decline, the plug-in table of
// cross-bar services with their start and stop, the decline queue, and the
// agents of a provider named by service handle.
//
// The decline queue exists because the cross bar declines a flow's service
// on its own flow-control threads, where stopping an agent (joining its
// threads, closing its flow) must not happen. Those threads only queue
// {service id, slot, flow}; the time thread drains the queue and calls the
// plug-in's decline, which stops and destroys the agent. The queue's mutex
// is held only while an item goes in or out, never across a callback.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstring>

namespace {

struct plugin_key {
    int32_t slot;
    int32_t serviceId;
};

int comparePluginKey(const void* a, const void* b)
{
    return ((const plugin_key*)a)->serviceId - ((const plugin_key*)b)->serviceId;
}

// The stored row of the service id, or null.
veso_cs_xbar_service_plugin* pluginOf(vesorcarray* table, int serviceId)
{
    plugin_key key = {0, serviceId};
    const int slot = table->locate(table, &key);
    return slot < 0 ? nullptr : (veso_cs_xbar_service_plugin*)table->get(table, slot);
}

// The rows in the table's order, by service id.
template <typename Fn>
void forEachPlugin(vesorcarray* table, Fn fn)
{
    vsarray* keys = &table->keys;
    for (int i = 0; i < keys->getSize(keys); i++) {
        const plugin_key* key = (const plugin_key*)keys->getAtIndex(keys, i);
        auto* row = key == nullptr ? nullptr : (veso_cs_xbar_service_plugin*)table->get(table, key->slot);
        if (row != nullptr)
            fn(row);
    }
}

} // namespace

// ---- service array ----

int initCDGSServiceArray(veso_service_array* array, void*)
{
    int32_t slots = CDGS_SERVICE_SLOTS;
    return initVESOServiceArray(array, &slots);
}

int destroyCDGSServiceArray(veso_service_array* array)
{
    return destroyVESOServiceArray(array);
}

int registerCDGSService(veso_core_general_service* service, int serviceId, veso_service_provider* provider)
{
    VESO_REQUIRE(service != nullptr && serviceId >= 0 && provider != nullptr && provider->require != nullptr &&
                 provider->decline != nullptr);
    return addVESOServiceArrayService(&service->services, serviceId, provider);
}

int unregisterCDGSService(veso_core_general_service* service, int serviceId)
{
    VESO_REQUIRE(service != nullptr && serviceId >= 0);
    return removeVESOServiceArrayService(&service->services, serviceId);
}

veso_service_provider* getCDGSServiceProvider(veso_core_general_service* service, int serviceId)
{
    if (service == nullptr || serviceId < 0)
        return nullptr;
    return getVESOServiceArrayService(&service->services, serviceId);
}

int requireCDGSService(veso_core_general_service* service, int serviceId, veso_service_applicant* applicant,
                       void* request)
{
    VESO_REQUIRE(service != nullptr && serviceId >= 0 && applicant != nullptr && request != nullptr);
    veso_service_provider* provider = getCDGSServiceProvider(service, serviceId);
    VESO_REQUIRE(provider != nullptr && provider->require != nullptr);
    const int slot = provider->require(provider, applicant, request);
    return slot == -1 ? -1 : makeVESOServiceHandle(serviceId, slot);
}

int declineCDGSService(veso_core_general_service* service, int handle, veso_service_applicant* applicant,
                       void* request)
{
    VESO_REQUIRE(service != nullptr && handle >= 0);
    veso_service_provider* provider = getCDGSServiceProvider(service, getVESOServiceHandleServiceID(handle));
    VESO_REQUIRE(provider != nullptr && provider->decline != nullptr);
    return provider->decline(provider, applicant, request);
}

// ---- plug-ins ----

int initCDGSXBarServicePluginArray(vesorcarray* table)
{
    VESO_REQUIRE(table != nullptr);
    return initVESOResourceArray(table, CDGS_PLUGIN_SLOTS, 0, CDGS_PLUGIN_SLOTS, (int)sizeof(plugin_key),
                                 (int)sizeof(veso_cs_xbar_service_plugin), comparePluginKey);
}

// The rows' providers go with the table: a started plug-in's provider owns
// its agent table and mutex. Their agents must have been stopped.
int destroyCDGSXBarServicePluginArray(vesorcarray* table)
{
    VESO_REQUIRE(table != nullptr);
    int result = 0;
    forEachPlugin(table, [&](veso_cs_xbar_service_plugin* row) { result |= destroyServiceProvider(&row->provider, nullptr); });
    return result | destroyVESOResourceArray(table);
}

int addCDGSXBarServicePlugin(veso_core_general_service* service, veso_cs_xbar_service_plugin* plugin)
{
    VESO_REQUIRE(service != nullptr && plugin != nullptr && plugin->start != nullptr && plugin->stop != nullptr);
    if (plugin->xbarServiceId != -1) {
        VESO_REQUIRE(plugin->require != nullptr && plugin->decline != nullptr);
        if (plugin->xbarServiceId != plugin->serviceId)
            return -1;
    }
    VESO_REQUIRE(plugin->serviceId >= 0);
    vesorcarray* table = &service->plugins;
    plugin_key key = {0, plugin->serviceId};
    const int slot = table->acquire(table, &key);
    if (slot < 0)
        return -1;
    table->set(table, slot, plugin);
    auto* copy = (veso_cs_xbar_service_plugin*)table->get(table, slot);
    const int result = addVESOServiceArrayService(&service->services, plugin->serviceId, &copy->provider);
    if (result < 0)
        table->release(table, slot);
    return result;
}

veso_cs_xbar_service_plugin* getCDGSXBarServicePlugin(veso_core_general_service* service, int serviceId)
{
    if (service == nullptr || serviceId < 0)
        return nullptr;
    return pluginOf(&service->plugins, serviceId);
}

veso_service_provider* getCDGSXBarServiceProvider(veso_core_general_service* service, int serviceId)
{
    veso_cs_xbar_service_plugin* row = getCDGSXBarServicePlugin(service, serviceId);
    return row == nullptr ? nullptr : &row->provider;
}

int startVESOCSXBarService(veso_core_general_service* service, dataxbar* xbar)
{
    VESO_REQUIRE(service != nullptr && xbar != nullptr);
    // The directory's start has stored the same cross bar before its
    // threads began to read it; a write now would race with them.
    if (service->xbar != xbar)
        service->xbar = xbar;
    int result = 0;
    // A row is marked before its start runs, so that a failed start is not retried.
    forEachPlugin(&service->plugins, [&](veso_cs_xbar_service_plugin* row) {
        if (row->start == nullptr || row->started == 1)
            return;
        row->started = 1;
        if (row->start(service, &row->provider, xbar) == nullptr)
            result = -1;
    });
    return result;
}

int stopVESOCSXBarService(veso_core_general_service* service, void* argument)
{
    VESO_REQUIRE(service != nullptr);
    int result = 0;
    forEachPlugin(&service->plugins, [&](veso_cs_xbar_service_plugin* row) {
        if (row->started != 1 || row->stop == nullptr)
            return;
        row->started = 0;
        result |= row->stop(&row->provider, argument);
    });
    return result;
}

// ---- decline queue ----

int initCDGSXBarDeclineServiceRequestQueue(xbarser_decine_request_que* queue)
{
    VESO_REQUIRE(queue != nullptr);
    if (initVESOMutex(&queue->mutex) != 0)
        return -1;
    if (initVESOQueue(&queue->queue, CDGS_DECLINE_QUEUE_BYTES, 0, CDGS_DECLINE_QUEUE_ITEMS, 0, 4) != 0) {
        destroyVESOMutex(&queue->mutex);
        return -1;
    }
    return 0;
}

int destroyCDGSXBarDeclineServiceRequestQueue(xbarser_decine_request_que* queue)
{
    VESO_REQUIRE(queue != nullptr);
    int result = destroyVESOMutex(&queue->mutex) == 0 ? 0 : -1;
    result |= deleteVESOQueue(&queue->queue);
    return result;
}

int enqueCDGSXBarDeclineServiceRequest(veso_core_general_service* service, int serviceId, int slot, int flow)
{
    VESO_REQUIRE(service != nullptr && serviceId >= 0 && slot >= 0);
    const cdgs_xbar_decline_request request = {serviceId, slot, flow};
    lockVESOMutex(&service->declines.mutex);
    const int result = service->declines.queue.enque(&service->declines.queue, &request, (int)sizeof(request));
    unlockVESOMutex(&service->declines.mutex);
    // The time thread handles it now rather than at its next period.
    lockVESOCondMutexPair(&service->timeWake);
    service->timeWake.mark = CDGS_DECLINE_QUEUED;
    signalVESOCondMutex(&service->timeWake);
    unlockVESOCondMutexPair(&service->timeWake);
    return result < 0 ? -1 : result;
}

// One queued request taken out under the mutex: its length, or -1 when
// the queue is empty.
static int takeDeclineRequest(veso_core_general_service* service, char* out, int capacity)
{
    int length = capacity;
    lockVESOMutex(&service->declines.mutex);
    const int result = service->declines.queue.deque(&service->declines.queue, out, &length);
    unlockVESOMutex(&service->declines.mutex);
    return result < 0 ? -1 : length;
}

int processCDGSXBarDeclineServiceRequest(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    char item[2 * sizeof(cdgs_xbar_decline_request)]; // room for any item that could be queued
    int length;
    while ((length = takeDeclineRequest(service, item, (int)sizeof(item))) >= 0) {
        if (length != (int)sizeof(cdgs_xbar_decline_request))
            continue;
        cdgs_xbar_decline_request request;
        std::memcpy(&request, item, sizeof(request));
        if (request.serviceId < 0 || request.slot < 0) {
            VESO_WARN_INVALID();
            continue;
        }
        veso_service_provider* provider = getCDGSServiceProvider(service, request.serviceId);
        veso_cs_xbar_service_plugin* row = getCDGSXBarServicePlugin(service, request.serviceId);
        if (provider == nullptr || row == nullptr || row->decline == nullptr) {
            VESO_WARN_INVALID();
            continue;
        }
        row->decline(provider, nullptr, request.slot, request.flow);
        chainactXBarDeclineCSService(service, request.serviceId, request.slot);
    }
    return -1;
}

int chainactXBarDeclineCSService(veso_core_general_service* service, int serviceId, int slot)
{
    if (service == nullptr || serviceId < 0 || slot < 0) {
        VESO_TRACE(0x80) << "Invalid or null argument/variable";
        return -1;
    }
    if (service->removeSubscriber == nullptr)
        return 0;
    cs_action_src subscriber;
    setAppActionSource(&subscriber, makeVESOServiceHandle(serviceId, slot), nullptr);
    return service->removeSubscriber(service->host, &subscriber);
}

// ---- agents by handle ----

void* getCDGSServiceAgent(veso_core_general_service* service, int handle)
{
    if (service == nullptr || handle < 0)
        return nullptr;
    veso_service_provider* provider = getCDGSServiceProvider(service, getVESOServiceHandleServiceID(handle));
    return getServiceProviderAgent(provider, getVESOServiceHandleAgentSlot(handle));
}

void* getCDGSServiceAgentPDC(veso_core_general_service* service, int handle, int patientId)
{
    if (service == nullptr || handle < 0)
        return nullptr;
    const int serviceId = getVESOServiceHandleServiceID(handle);
    veso_service_provider* provider = getCDGSServiceProvider(service, serviceId);
    veso_cs_xbar_service_plugin* row = getCDGSXBarServicePlugin(service, serviceId);
    if (provider == nullptr || row == nullptr || row->getPDC == nullptr)
        return nullptr;
    return row->getPDC(provider, getVESOServiceHandleAgentSlot(handle), patientId);
}

int getCDGSServiceAgentNumber(veso_core_general_service* service, int serviceId)
{
    veso_service_provider* provider = getCDGSServiceProvider(service, serviceId);
    VESO_REQUIRE(provider != nullptr);
    return getServiceProviderAgentNumber(provider);
}

int sendCDGSServiceAgentData(veso_core_general_service* service, int handle, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(service != nullptr && handle >= 0 && message != nullptr);
    const int serviceId = getVESOServiceHandleServiceID(handle);
    veso_service_provider* provider = getCDGSServiceProvider(service, serviceId);
    veso_cs_xbar_service_plugin* row = getCDGSXBarServicePlugin(service, serviceId);
    if (provider == nullptr || row == nullptr || row->send == nullptr)
        return -1;
    const int slot = getVESOServiceHandleAgentSlot(handle);
    if (slot != CDGS_EVERY_AGENT_SLOT)
        return getServiceProviderAgent(provider, slot) == nullptr ? -1 : row->send(provider, slot, mode, message);
    // Every agent gets the bytes as they came: a send may rewrite them.
    char copy[VESO_PROTOCOL_MESSAGE_BUFFER];
    if (message->buffer == nullptr || message->length <= 0 || message->length > (int)sizeof(copy))
        return -1;
    std::memcpy(copy, message->buffer, (size_t)message->length);
    const int length = message->length;
    int result = 0;
    vesorcarray* agents = &provider->agents;
    for (int id = 0; agents->getSize != nullptr && id < agents->getSize(agents); id++) {
        if (getServiceProviderAgent(provider, id) == nullptr)
            continue;
        std::memcpy(message->buffer, copy, (size_t)length);
        message->length = length;
        if (row->send(provider, id, mode, message) == -1)
            result = -1;
    }
    return result;
}
