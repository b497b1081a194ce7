// The general service's side of the hardware-board service: its provider
// 0x40, the requires and declines forwarded to it, and the hardware daemon
// record with the thread that serves a stand-alone listening path.
#include "VESOSimulationEngineGeneralService.h"

#include "CSLog.h"
#include "VESOPhyState.h"
#include "VESORawCommunicationPath.h"
#include "VESOSimulationEngineRHMPlugin.h"

namespace {

// Fills the unset hardware record; false (with the warning) when it is set.
bool fillRHMRecord(veso_se_general_service* gs, uint32_t* address, uint16_t port)
{
    segs_dm_service_path* r = fillSEGSDaemonRecord(gs, SEGS_RHM_DAEMON, address, port);
    if (r == nullptr)
        return false;
    // hostOf in the daemon code reads this pointer to reach the general service and, through it,
    // the cross bar. Without it setupRHMServiceDataXBarDaemon finds no cross bar and its check
    // fails.
    r->path.context = gs;
    // Stays 0 until setSEGSRhmDaemonService has set up its own listening path. The flag decides
    // whether the functions below run, stop and destroy this path or leave it to the cross bar.
    r->standalone = 0;
    return true;
}

} // namespace

int startSEGSRHMService(veso_se_general_service* gs)
{
    VESO_REQUIRE(gs != nullptr);
    // The provider is the record inside the general service, so the start allocates none, and a
    // repeated start while it is active returns the same pointer and gives 0 again.
    return startVESOSERHMService(gs, &gs->rhmProvider) != nullptr ? 0 : -1;
}

int stopSEGSRHMService(veso_se_general_service* gs)
{
    VESO_REQUIRE(gs != nullptr);
    return gs->rhmProvider.active ? stopVESOSERHMService(&gs->rhmProvider, nullptr) : 0;
}

int destroySEGSRHMService(veso_se_general_service* gs)
{
    VESO_REQUIRE(gs != nullptr);
    int rc = 0;
    if (gs->rhmProvider.active)
        rc |= destroyServiceProvider(&gs->rhmProvider, nullptr);
    segs_dm_service_path* r = &gs->daemons[SEGS_RHM_DAEMON];
    // Only a path that setupRHMServiceDaemon built is destroyed here. The hardware-daemon thread
    // must have been joined by stopSEGSRhmDaemonThread before this, because it listens on that
    // path.
    if (r->kind != -1 && r->standalone != 0)
        rc |= destroyRawCommunicationPath(&r->path);
    // -1 marks the record unset, so a second destroy skips the path.
    r->kind = -1;
    return rc;
}

int requireSEGSService(veso_se_general_service* gs, int serviceId, veso_service_applicant* applicant, void* request)
{
    VESO_REQUIRE(gs != nullptr);
    if (serviceId != SE_RHM_SERVICE_ID || !gs->rhmProvider.active || gs->rhmProvider.require == nullptr)
        return -1;
    // -> requireSimulationEngineRHMService (VESOSimulationEngineRHMPlugin.cpp), where the board port's rule,
    // admitSERHMBoard, makes room or refuses
    const int id = gs->rhmProvider.require(&gs->rhmProvider, applicant, request);
    // Once for every board connection, which any host opens at will.
    VESO_LOG_PACED_ON(&seRHMBoardRecordPace, INFO,
                      " requireSEGSService serid = " << SE_RHM_SERVICE_ID << " provider = " << &gs->rhmProvider
                                                      << "  agtid = " << id);
    // The provider returns a bare slot. The handle adds the service id, which declineSEGSService
    // and getSEGSServiceAgentPDC test first.
    return id == -1 ? -1 : makeVESOServiceHandle(SE_RHM_SERVICE_ID, id);
}

int declineSEGSService(veso_se_general_service* gs, int handle, veso_service_applicant* applicant, void* request)
{
    VESO_REQUIRE(gs != nullptr);
    if (getVESOServiceHandleServiceID(handle) != SE_RHM_SERVICE_ID || !gs->rhmProvider.active)
        return -1;
    // The handle is checked only for its service id; the agent to end is picked by the agentId
    // inside the request.
    return gs->rhmProvider.decline(&gs->rhmProvider, applicant, request);
}

veso_rhmservice_agt* getSEGSServiceAgent(veso_se_general_service* gs, int agentId)
{
    if (gs == nullptr || agentId < 0 || !gs->rhmProvider.active)
        return nullptr;
    // getSEGSServiceAgentPDC passes a slot it has already extracted, so this second extraction
    // must leave a bare slot unchanged.
    return static_cast<veso_rhmservice_agt*>(
        getServiceProviderAgent(&gs->rhmProvider, getVESOServiceHandleAgentSlot(agentId)));
}

se_simdataservice_datacontroller* getSEGSServiceAgentPDC(veso_se_general_service* gs, int handle)
{
    if (getVESOServiceHandleServiceID(handle) != SE_RHM_SERVICE_ID)
        return nullptr;
    return getSERHMServiceAgentSDC(getSEGSServiceAgent(gs, getVESOServiceHandleAgentSlot(handle)));
}

int setSEGSRhmDataXBarDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port)
{
    VESO_REQUIRE(gs != nullptr && gs->host != nullptr);
    if (!fillRHMRecord(gs, address, port))
        return -1;
    segs_dm_service_path* r = &gs->daemons[SEGS_RHM_DAEMON];
    if (setupRHMServiceDataXBarDaemon(&r->path, address, port) < 0)
        return -1;
    r->kind = SEGS_RHM_DAEMON;
    // The cross bar's supervisor runs this daemon; the hardware-daemon
    // thread ends at once.
    pathRunningOf(&r->path).store(0);
    return 0;
}

int advertiseSEGSRhmDataXBarDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port)
{
    VESO_REQUIRE(gs != nullptr && gs->host != nullptr);
    segs_dm_service_path* r = &gs->daemons[SEGS_RHM_DAEMON];
    // One of the set functions must have succeeded first: they write the kind after their setup
    // and the context before it.
    VESO_REQUIRE(r->kind != -1 && r->path.context != nullptr);
    return advertiseRHMServiceDataXBarDaemon(&r->path, address, port);
}

int setSEGSRhmDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port)
{
    VESO_REQUIRE(gs != nullptr);
    if (!fillRHMRecord(gs, address, port))
        return -1;
    segs_dm_service_path* r = &gs->daemons[SEGS_RHM_DAEMON];
    if (setupRHMServiceDaemon(&r->path, address, port) != 0)
        return -1;
    // Written again after the setup, which was handed the whole path. With a null context
    // rhmServiceDaemonTask would close every accepted socket.
    r->path.context = gs;
    r->kind = SEGS_RHM_DAEMON;
    r->standalone = 1;
    // Must be 1 before the hardware-daemon thread starts, since runRHMServiceDaemon returns at
    // once when it reads 0.
    pathRunningOf(&r->path).store(1);
    return 0;
}

void* runSEGSRhmDaemonService(void* argument)
{
    auto* gs = static_cast<veso_se_general_service*>(argument);
    segs_dm_service_path* r = &gs->daemons[SEGS_RHM_DAEMON];
    if (r->kind != -1 && r->standalone != 0)
        runRHMServiceDaemon(&r->path);
    return nullptr;
}

int stopSEGSRhmDaemonThread(veso_se_general_service* gs)
{
    VESO_REQUIRE(gs != nullptr);
    if (gs->rhmDaemonThread == 0)
        return 0;
    segs_dm_service_path* r = &gs->daemons[SEGS_RHM_DAEMON];
    // The listening loop looks at the flag every half second.
    if (r->kind != -1 && r->standalone != 0)
        pathRunningOf(&r->path).store(0);
    // The flag is cleared before the join, or the join would wait on a loop that goes on
    // listening. For a cross bar record the thread has nothing to run, so the join does not need
    // the flag.
    const int rc = joinVESOThread(gs->rhmDaemonThread, nullptr);
    gs->rhmDaemonThread = 0;
    return rc;
}
