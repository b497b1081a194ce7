// The directory service's record: init and delete of the members that the
// cross-bar services use and of the advertise lists, the name, the server's key and the host. Init
// builds the members in order and, when one fails, tears down the ones
// before it, so that a failed init leaves nothing to release.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

veso_core_general_service* createVESOCoreDataGeneralService(void*)
{
    return (veso_core_general_service*)std::calloc(1, sizeof(veso_core_general_service));
}

int initVESOCoreDataGeneralService(veso_core_general_service* service, cs_initarg* arg)
{
    VESO_REQUIRE(service != nullptr && arg != nullptr);
    service->coreServiceId = arg->coreServiceId;
    service->xbarId = -1;
    std::snprintf(service->name, sizeof(service->name), "CoreService_%X", (unsigned)arg->coreServiceId);
    service->host = arg->host;
    service->removeSubscriber = nullptr;
    service->xbar = nullptr;
    initCDGSDaemonServicePaths(service);
    if (initCDGSServiceArray(&service->services, nullptr) != 0)
        return -1;
    if (initCDGSXBarServicePluginArray(&service->plugins) != 0) {
        destroyCDGSServiceArray(&service->services);
        return -1;
    }
    if (initCDGSXBarDeclineServiceRequestQueue(&service->declines) != 0) {
        destroyCDGSXBarServicePluginArray(&service->plugins);
        destroyCDGSServiceArray(&service->services);
        return -1;
    }
    if (initVESOXServiceTokenCenter(&service->tokens, -1) != 0) {
        destroyCDGSXBarDeclineServiceRequestQueue(&service->declines);
        destroyCDGSXBarServicePluginArray(&service->plugins);
        destroyCDGSServiceArray(&service->services);
        return -1;
    }
    if (initCoreServiceAdvertiseInfo(service, nullptr) != 0) {
        destroyVESOXServiceTokenCenter(&service->tokens);
        destroyCDGSXBarDeclineServiceRequestQueue(&service->declines);
        destroyCDGSXBarServicePluginArray(&service->plugins);
        destroyCDGSServiceArray(&service->services);
        return -1;
    }
    veso_data_tunnel_initarg tunnel = {0, 0, 0, 0, 0, VESO_TUNNEL_WAIT, VESO_TUNNEL_DEFAULT_TIMEOUT, 0};
    if (initCoreServiceNeighborTable(service, arg->words[0]) != 0 ||
        initCommunicationDataTunnel(&service->tunnel, &tunnel) != 0) {
        if (service->neighbours.array.add != nullptr)
            destroyCoreServiceNeighborTable(service);
        destroyCoreServiceAdvertiseInfo(service);
        destroyVESOXServiceTokenCenter(&service->tokens);
        destroyCDGSXBarDeclineServiceRequestQueue(&service->declines);
        destroyCDGSXBarServicePluginArray(&service->plugins);
        destroyCDGSServiceArray(&service->services);
        return -1;
    }
    return 0;
}

int deleteVESOCoreDataGeneralService(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    int result = destroyCDGSServiceArray(&service->services);
    result |= destroyCDGSXBarServicePluginArray(&service->plugins);
    result |= destroyCDGSXBarDeclineServiceRequestQueue(&service->declines);
    result |= destroyVESOXServiceTokenCenter(&service->tokens);
    result |= destroyCoreServiceAdvertiseInfo(service);
    result |= destroyCoreServiceNeighborTable(service);
    result |= destroyCommunicationDataTunnel(&service->tunnel);
    return result;
}

int setCDGSName(veso_core_general_service* service, const char* name)
{
    VESO_REQUIRE(service != nullptr && name != nullptr && std::strlen(name) < CDGS_NAME_SIZE);
    std::memset(service->name, 0, sizeof(service->name));
    std::memcpy(service->name, name, std::strlen(name));
    return 0;
}

const char* getCDGSName(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : service->name;
}

int setCDGSXBarID(veso_core_general_service* service, int id)
{
    VESO_REQUIRE(service != nullptr);
    service->xbarId = id;
    return 0;
}

int getCDGSXBarID(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    return service->xbarId;
}

int getCDGSCoreServiceID(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    return service->coreServiceId;
}

void* getCDGSCoreService(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : service->host;
}

void* getCoreDataGeneralServiceHost(veso_core_general_service* service)
{
    return getCDGSCoreService(service);
}

dataxbar* getCoreDataGeneralServiceDataXBar(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : service->xbar;
}
