// The directory's daemon records, the advertise daemon and the info desk as
// far as the announcements need them: their configuration and the daemon
// description a self-claim carries, one 16-byte record {slot, 16, address,
// port} per configured daemon of type 0 or 1. Records are written in host
// order, field by field; the announcement codec converts them for the wire.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"
#include "VESOCDGSWords.h"

#include <cstring>

namespace {

int configure(veso_core_general_service* service, int slot, uint32_t address, int port, uint32_t interfaceAddress)
{
    VESO_REQUIRE(service != nullptr);
    cdgs_dm_service_path* daemon = &service->daemons[slot];
    VESO_REQUIRE(daemon->slot == -1);
    daemon->slot = slot;
    daemon->type = slot;
    daemon->flowId = -1;
    daemon->endpointId = -1;
    daemon->address = 0;
    daemon->interfaceAddress = 0;
    daemon->port = 0;
    if (address != 0) {
        daemon->address = address;
        daemon->port = port;
        daemon->interfaceAddress = interfaceAddress;
    }
    return 0;
}

} // namespace

void initCDGSDaemonServicePaths(veso_core_general_service* service)
{
    for (cdgs_dm_service_path& daemon : service->daemons)
        daemon = {-1, -1, -1, -1, 0, 0, 0};
}

cdgs_dm_service_path* getCDGSDaemonServicePath(veso_core_general_service* service, int index)
{
    if (service == nullptr || index < 0 || index >= CDGS_DAEMONS)
        return nullptr;
    return &service->daemons[index];
}

int setCDGSAdvertiseDaemonService(veso_core_general_service* service, uint32_t address, int port,
                                  uint32_t interfaceAddress)
{
    return configure(service, 0, address, port, interfaceAddress);
}

int setCDGSInfoDeskDaemonService(veso_core_general_service* service, uint32_t address, int port)
{
    if (configure(service, 1, address, port, 0) != 0)
        return -1;
    // Address 0 is the desk on all interfaces: it keeps its port.
    service->daemons[1].port = port;
    return 0;
}

int describeCoreServiceDaemonInfo(const void* record, int length)
{
    VESO_REQUIRE(record != nullptr && length > 0);
    int32_t recordLength;
    std::memcpy(&recordLength, (const char*)record + 4, sizeof(recordLength));
    return recordLength == length ? 0 : -1;
}

int _getCoreServiceDaemonInfo(const cdgs_dm_service_path* daemon, void* buffer, int length)
{
    VESO_REQUIRE(daemon != nullptr && buffer != nullptr && length > 0);
    if (length < CDGS_DAEMON_INFO_SIZE)
        return -1;
    if (daemon->type != 0 && daemon->type != 1)
        return 0;
    char* out = (char*)buffer;
    cdgsPutWord(out, daemon->slot);
    cdgsPutWord(out + 4, CDGS_DAEMON_INFO_SIZE);
    cdgsPutWord(out + 8, (int32_t)daemon->address);
    cdgsPutWord(out + 12, daemon->port);
    return CDGS_DAEMON_INFO_SIZE;
}

int getCoreServiceDaemonInfo(veso_core_general_service* service, void* buffer, int* length)
{
    VESO_REQUIRE(service != nullptr && buffer != nullptr && length != nullptr);
    char* out = (char*)buffer;
    int written = 0;
    int records = 0;
    for (const cdgs_dm_service_path& daemon : service->daemons) {
        if (daemon.slot == -1 || (daemon.type != 0 && daemon.type != 1))
            continue;
        const int room = *length - written;
        VESO_REQUIRE(room > 0);
        const int n = _getCoreServiceDaemonInfo(&daemon, out + written, room);
        if (n < 0)
            return -1;
        written += n;
        ++records;
    }
    *length = written;
    return records;
}
