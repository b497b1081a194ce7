// The physical layer's nine daemon slots: each a listening or signalling
// service with its own path and threads, started by kind (TCP, UDP,
// multicast or custom), stopped by clearing its running flag, waking its
// tunnels and joining its threads, and described for the routing agent's
// advertisements.
//
// A daemon's running flag is read by its own threads and by the
// supervisor, which restarts a configured daemon that is not running, so
// it is accessed atomically. The threads of a daemon that ended on its own
// are joined before it starts again.
#include "VESOPhy.h"

#include "CSLog.h"
#include "VESOPhyState.h"
#include "VESOPhy_TCP.h"
#include "VESOPhy_UDP.h"

#include <cstdio>
#include <cstring>

comm_daemon* getCommunicationDaemon(vesophy* phy, int slot)
{
    if (phy == nullptr || slot < 0 || slot >= VESOPHY_DAEMON_SLOTS)
        return nullptr;
    return &phy->daemons[slot];
}

commu_path* getCommunicationDaemonPath(comm_daemon* daemon)
{
    return daemon == nullptr ? nullptr : daemon->path;
}

int initCommunicationDaemon(vesophy* phy, int slot)
{
    comm_daemon* d = getCommunicationDaemon(phy, slot);
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(d, 0, sizeof(*d));
    d->id = -1;
    d->advertised.socket = -1;
    return 0;
}

void setUpCommunicationDaemon(vesophy* phy, int slot, const char* name, const char* defaultName, commu_path* path,
                              const uint32_t* address)
{
    comm_daemon* d = getCommunicationDaemon(phy, slot);
    if (d == nullptr || path == nullptr || initCommunicationDaemon(phy, slot) != 0)
        return;
    d->id = slot;
    if (name != nullptr)
        std::snprintf(d->name, sizeof(d->name), "%s", name);
    else
        std::snprintf(d->name, sizeof(d->name), "%s %d", defaultName, slot);
    d->path = path;
    d->advertised = path->identity;
    d->allAddresses = address != nullptr && *address == 0 ? 1 : 0;
}

// Joins a daemon's threads (a one-thread daemon holds its thread in both
// handles) and clears the handles: the OR of the join results.
static int joinDaemonThreads(comm_daemon* d)
{
    int rc = 0;
    if (d->thread0 != 0)
        rc |= joinVESOThread(d->thread0, nullptr);
    if (d->thread1 != 0 && !pthread_equal(d->thread1, d->thread0))
        rc |= joinVESOThread(d->thread1, nullptr);
    d->thread0 = 0;
    d->thread1 = 0;
    return rc;
}

// A custom daemon runs its own thread function: one thread on a TCP path,
// two on a UDP path, one on a path of another transport with role 0.
static int startCustomDaemon(comm_daemon* d)
{
    if (d->threadFunction == nullptr || d->path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Start Communication Daemon [" << d->name << "]";
    const vesocommident& ident = d->path->identity;
    const int threads = ident.transport == VESO_PATH_UDP ? 2 : (ident.transport == VESO_PATH_TCP || ident.role == 0) ? 1 : 0;
    // The threads see the daemon running from their first look on.
    daemonRunningOf(d).store(1);
    // -> the daemon's own thread function: runRHMServiceDataXBarDaemon
    // (SimulationEngine/simengine/VESOSimulationEngineRHMDaemon.cpp) on the board port
    if (threads >= 1 && createVESOThread(&d->thread1, d->threadFunction, d, "phy-daemon") != 0) {
        d->thread1 = 0;
        daemonRunningOf(d).store(0);
        return -1;
    }
    d->thread0 = d->thread1;
    // -> the daemon's own thread function again, for a UDP path's second thread: runRHMServiceDataXBarDaemon
    // (SimulationEngine/simengine/VESOSimulationEngineRHMDaemon.cpp) on the board port, a TCP path with one
    if (threads == 2 && createVESOThread(&d->thread0, d->threadFunction, d, "phy-daemon") != 0) {
        d->thread0 = d->thread1;
        daemonRunningOf(d).store(0);
        joinDaemonThreads(d);
        return -1;
    }
    return 0;
}

// The daemon of a configured slot, or null with *rc -1 (and the warning)
// for a bad layer or slot, 0 for a free slot.
static comm_daemon* configuredDaemon(vesophy* phy, int slot, int* rc)
{
    comm_daemon* d = getCommunicationDaemon(phy, slot);
    if (d == nullptr) {
        VESO_WARN_INVALID();
        *rc = -1;
        return nullptr;
    }
    *rc = 0;
    return d->id == -1 ? nullptr : d;
}

int startCommunicationDaemon(vesophy* phy, int slot)
{
    int rc = 0;
    comm_daemon* d = configuredDaemon(phy, slot, &rc);
    if (d == nullptr)
        return rc;
    if (daemonRunningOf(d).load() != 0) {
        VESO_LOG(WARNING) << "Communication Daemon [" << d->name << "] is already running !";
        return 0;
    }
    // A daemon that ended on its own (a TCP daemon that could not listen)
    // is joined before it starts again.
    joinDaemonThreads(d);
    switch (d->id) {
    case VESOPHY_TCP_DAEMON:
    case VESOPHY_CLIENT_DAEMON:
        rc = startTCPDaemon(d);
        break;
    case VESOPHY_UDP_DAEMON:
        rc = startUDPDaemon(d);
        break;
    case VESOPHY_UDP_MCAST_DAEMON:
        rc = startUDPMCastDaemon(d);
        break;
    default:
        rc = startCustomDaemon(d);
        break;
    }
    // Each kind's start has set the running flag before its threads began,
    // and cleared it again if they could not: setting it here, after the
    // threads run, would undo a daemon thread that has already given up.
    return rc;
}

int stopCommunicationDaemon(vesophy* phy, int slot)
{
    int rc = 0;
    comm_daemon* d = configuredDaemon(phy, slot, &rc);
    if (d == nullptr)
        return rc;
    if (daemonRunningOf(d).load() == 0)
        VESO_LOG(WARNING) << "Communication Daemon [" << d->name << "] is already stopped!";
    VESO_LOG(WARNING) << "Trying to stop Communication Daemon [" << d->name << "]!";
    daemonRunningOf(d).store(0);
    if (d->uplink != nullptr)
        rc |= d->uplink->wake(d->uplink);
    if (d->outgoing != nullptr)
        rc |= d->outgoing->wake(d->outgoing);
    rc |= joinDaemonThreads(d);
    VESO_LOG(WARNING) << "Communication Daemon [" << d->name << "] is stopped!";
    return rc;
}

int getCommunicationDaemonInfo(comm_daemon* daemon, char* buffer, int size)
{
    if (daemon == nullptr || daemon->path == nullptr || buffer == nullptr || size <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (size < VESOPHY_DAEMON_INFO_SIZE)
        return -1;
    uint32_t words[4] = {(uint32_t)daemon->id, VESOPHY_DAEMON_INFO_SIZE, 0, 0};
    switch (daemon->path->identity.transport) {
    case VESO_PATH_TCP:
        words[2] = daemon->advertised.localAddress;
        words[3] = daemon->advertised.localPort;
        break;
    case VESO_PATH_UDP:
        words[2] = daemon->advertised.remoteAddress;
        words[3] = daemon->advertised.remotePort;
        break;
    default:
        return 0;
    }
    std::memcpy(buffer, words, sizeof(words));
    return VESOPHY_DAEMON_INFO_SIZE;
}

int getVESOPhyDaemonInfo(vesophy* phy, char* buffer, int* size)
{
    if (phy == nullptr || buffer == nullptr || size == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int used = 0;
    int records = 0;
    lockVESOMutex(&phy->daemonsMutex);
    for (int slot = 0; slot < VESOPHY_DAEMON_SLOTS && records >= 0; slot++) {
        comm_daemon* d = &phy->daemons[slot];
        if (d->id == -1)
            continue;
        if (d->path == nullptr || *size - used <= 0) {
            VESO_WARN_INVALID();
            records = -1;
            break;
        }
        const int n = getCommunicationDaemonInfo(d, buffer + used, *size - used);
        if (n < 0)
            records = -1;
        else if (n > 0) {
            used += n;
            records++;
        }
    }
    unlockVESOMutex(&phy->daemonsMutex);
    if (records >= 0)
        *size = used;
    return records;
}

