// The general service's daemon records: 0 advertise, 1 information desk,
// 2 never set, 3 the hardware service (whose path set-up lives with the
// hardware-board service). Records 0 and 1 are configuration only: no flow
// is opened for them and the advertise thread ends at once.
#include "VESOSimulationEngineGeneralService.h"

#include "CSLog.h"

#include <cstring>

namespace {

// Indexed by record; record 2 is never filled.
const char* const kDaemonNames[SEGS_DAEMON_RECORDS] = {
    "SEngine Advertise Daemon", "SEngine InfoDesk Daemon", "", "SEngine RHM Service Daemon"};

} // namespace

segs_dm_service_path* fillSEGSDaemonRecord(veso_se_general_service* gs, int index, uint32_t* address,
                                           uint16_t port)
{
    if (gs == nullptr || index < 0 || index >= SEGS_DAEMON_RECORDS || gs->daemons[index].kind != -1) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    segs_dm_service_path* r = &gs->daemons[index];
    r->slot = index;
    std::memset(r->name, 0, sizeof(r->name));
    std::strncpy(r->name, kDaemonNames[index], sizeof(r->name) - 1);
    r->address = address != nullptr ? *address : 0;
    r->secondAddress = 0;
    r->port = port;
    std::memset(&r->path, 0, sizeof(r->path));
    r->standalone = 0;
    return r;
}

int setSEGSAdvertiseDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port,
                                  uint32_t* secondAddress)
{
    const bool given = address != nullptr && *address != 0;
    segs_dm_service_path* r = fillSEGSDaemonRecord(gs, SEGS_ADVERTISE_DAEMON, given ? address : nullptr,
                                                   given ? port : 0);
    if (r == nullptr)
        return -1;
    r->secondAddress = given && secondAddress != nullptr ? *secondAddress : 0;
    r->kind = SEGS_ADVERTISE_DAEMON;
    return 0;
}

int setSEGSInfoDeskDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port)
{
    segs_dm_service_path* r = fillSEGSDaemonRecord(gs, SEGS_INFODESK_DAEMON, address, port);
    if (r == nullptr)
        return -1;
    r->kind = SEGS_INFODESK_DAEMON;
    return 0;
}

commu_path* getSEGSDaemonServicePath(veso_se_general_service* gs, int index)
{
    if (gs == nullptr || index < 0 || index >= SEGS_DAEMON_RECORDS)
        return nullptr;
    return &gs->daemons[index].path;
}

void* runVESOSEGSAdv(void*)
{
    return nullptr;
}
