// The daemons through which the manikin's boards connect: the cross bar's
// daemon slot 7, which start-up sets up on the hardware-service address and
// port, and the stand-alone listening path that the general service's
// hardware-daemon thread can serve instead. Both hand every accepted socket
// to rhmServiceDaemonTask, which makes it a path and requires a board
// agent for it. Any host may connect a board; each peer is logged.
#include "VESOSimulationEngineRHMPlugin.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOFairShare.h"
#include "VESOPhyState.h"
#include "VESOPhy_TCP.h"
#include "VESORawCommunicationPath.h"
#include "VESOSimulationEngine.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

veso_se_general_service* hostOf(commu_path* path)
{
    return path == nullptr ? nullptr : static_cast<veso_se_general_service*>(path->context);
}

dataxbar* crossBarOf(commu_path* path)
{
    veso_se_general_service* gs = hostOf(path);
    veso_simulation_engine* engine = gs == nullptr ? nullptr : getSimulationEngineGeneralServiceHost(gs);
    veso_core_service* core = engine == nullptr ? nullptr : getSimulationEngineCoreService(engine);
    return core == nullptr ? nullptr : getCoreServiceDataXBar(core);
}

vesocommident serverIdentity(uint32_t* address, uint16_t port)
{
    vesocommident ident{};
    ident.transport = VESO_PATH_TCP;
    ident.role = VESO_TCP_SERVER;
    ident.localAddress = address != nullptr ? *address : 0;
    ident.localPort = port;
    ident.socket = -1;
    return ident;
}

xbar_daemon_arg daemonRecord(dataxbar* xbar, veso_se_general_service* gs)
{
    xbar_daemon_arg arg{};
    arg.slot = VESOPHY_HARDWARE_DAEMON;
    std::snprintf(arg.name, sizeof(arg.name), "%s Simulation Engine RHM Server", getDataXBarName(xbar));
    arg.task = runRHMServiceDataXBarDaemon;
    arg.context = gs;
    return arg;
}

// Boards that power on together each leave their "connected" record: one
// record an address a second, at most 32 a second in all, so that one
// host's loops of connections still leave one a second.
veso_address_paces connectedPaces{};

} // namespace

int setupRHMServiceDataXBarDaemon(commu_path* path, uint32_t* address, uint16_t port)
{
    dataxbar* xbar = crossBarOf(path);
    VESO_REQUIRE(xbar != nullptr);
    path->identity = serverIdentity(address, port);
    xbar_daemon_arg arg = daemonRecord(xbar, hostOf(path));
    return setDataXBarDaemon(xbar, &path->identity, &arg);
}

int advertiseRHMServiceDataXBarDaemon(commu_path* path, uint32_t* address, uint16_t port)
{
    dataxbar* xbar = crossBarOf(path);
    VESO_REQUIRE(xbar != nullptr);
    vesocommident ident = serverIdentity(address, port);
    xbar_daemon_arg arg = daemonRecord(xbar, hostOf(path));
    return advertiseDataXBarDaemon(xbar, &ident, &arg);
}

void* runRHMServiceDataXBarDaemon(void* record)
{
    auto* d = static_cast<comm_daemon*>(record);
    commu_path* listening = d == nullptr ? nullptr : getCommunicationDaemonPath(d);
    if (listening == nullptr)
        return nullptr;
    if (openTCPPath(&listening->identity, nullptr) != 0) {
        VESO_LOG(ERROR) << "Open Simulation Engine RHM daemon path failed ...";
        closeTCPPath(&listening->identity, nullptr);
        // Not running any more, so that the supervisor tries again.
        daemonRunningOf(d).store(0);
        return nullptr;
    }
    pathStateOf(listening).store(VESO_PATH_OPEN);
    veso_se_general_service* gs = hostOf(listening);
    // Once a board has been served the provider is known to run: from then
    // on every wait without a new board frees the boards that left, so that
    // their connections are closed with no other board coming.
    bool served = false;
    while (daemonRunningOf(d).load() != 0) {
        const int socket = awaitTCPPathConnection(&listening->identity);
        if (socket >= 0)
            served |= rhmServiceDaemonTask(listening, socket, nullptr) != -1;
        else if (served && gs != nullptr)
            reapSERHMServiceAgents(&gs->rhmProvider);
    }
    closeTCPPath(&listening->identity, nullptr);
    return nullptr;
}

int setupRHMServiceDaemon(commu_path* path, uint32_t* address, uint16_t port)
{
    VESO_REQUIRE(path != nullptr);
    return setupTCPServerCommunicationPath(path, address, port);
}

int runRHMServiceDaemon(commu_path* path)
{
    VESO_REQUIRE(path != nullptr);
    if (pathRunningOf(path).load() == 0)
        return 0;
    vesotcpserverpair pair = {path, rhmServiceDaemonTask};
    runTCPServerCommunicationDaemon(&pair);
    return 0;
}

int rhmServiceDaemonTask(commu_path* listening, int socket, void*)
{
    veso_se_general_service* gs = hostOf(listening);
    if (socket < 0 || gs == nullptr) {
        if (socket >= 0)
            close(socket);
        VESO_WARN_INVALID();
        return -1;
    }
    commu_path path;
    std::memset(&path, 0, sizeof(path));
    vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 0};
    if (initRawCommunicationPath(&path, &init) != 0) {
        close(socket);
        return -1;
    }
    pathStateOf(&path).store(VESO_PATH_OPEN);
    if (setupPathIPInfo(&path.identity, socket) != 0) {
        path.identity.socket = socket;
        closeRawCommunicationPath(&path, nullptr);
        destroyRawCommunicationPath(&path);
        return -1;
    }
    long long leftOut = 0;
    if (takeVESOAddressRecordTurn(&connectedPaces, path.identity.remoteAddress, &leftOut) != 0)
        VESO_LOG(INFO) << "Hardware board connected from " << dottedIPv4(path.identity.remoteAddress) << ":"
                       << path.identity.remotePort << vesoLeftOutNote(leftOut);
    veso_service_applicant applicant{0};
    se_rhmservice_req request = {SE_RHM_SERVICE_ID, 0, &path};
    const int handle = requireSEGSService(gs, SE_RHM_SERVICE_ID, &applicant, &request);
    if (handle == -1) {
        // Any host can connect at will.
        VESO_LOG_PACED(WARNING, "Hardware board " << dottedIPv4(path.identity.remoteAddress) << ":"
                                                  << path.identity.remotePort << " refused; connection closed");
        // Unless the agent took the connection over (and closed it itself).
        if (request.path != nullptr) {
            closeRawCommunicationPath(&path, nullptr);
            destroyRawCommunicationPath(&path);
        }
        return -1;
    }
    return handle;
}
