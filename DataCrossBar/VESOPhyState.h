// Inside the physical layer: atomic access to the fields that a path's
// threads, the supervisor and the upper layers read and change without a
// common lock (a path's state, running flag and hold count, a daemon's and
// the layer's running flag, a socket descriptor), the state moves that must
// not undo a close or a stop, the close and stop of a path already held,
// and the send of an open path.
#pragma once

#include "CSLog.h"
#include "VESOPhy.h"

#include <atomic>

inline std::atomic_ref<int32_t> pathStateOf(commu_path* p)
{
    return std::atomic_ref<int32_t>(p->state);
}

inline std::atomic_ref<uint8_t> pathRunningOf(commu_path* p)
{
    return std::atomic_ref<uint8_t>(p->running);
}

inline std::atomic_ref<int32_t> pathUsersOf(commu_path* p)
{
    return std::atomic_ref<int32_t>(p->users);
}

inline std::atomic_ref<int32_t> layerPathUsersOf(vesophy* phy)
{
    return std::atomic_ref<int32_t>(phy->pathUsers);
}

inline std::atomic_ref<uint8_t> daemonRunningOf(comm_daemon* d)
{
    return std::atomic_ref<uint8_t>(d->running);
}

inline std::atomic_ref<uint8_t> layerRunningOf(vesophy* phy)
{
    return std::atomic_ref<uint8_t>(phy->running);
}

inline std::atomic_ref<int32_t> socketOf(vesocommident* ident)
{
    return std::atomic_ref<int32_t>(ident->socket);
}

// The init operation of a socket transport's path: the role from the
// argument (or the transport's default), no addresses, no socket yet.
inline int initSocketPathIdent(vesocommident* ident, void* arg, uint32_t transport, uint32_t defaultRole)
{
    if (ident == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    ident->transport = transport;
    ident->role = arg != nullptr ? ((vesocompathinitarg*)arg)->role : defaultRole;
    ident->localAddress = ident->remoteAddress = 0;
    ident->localPort = ident->remotePort = 0;
    socketOf(ident).store(-1);
    return 0;
}

inline bool pathCarriesTraffic(commu_path* p)
{
    const int32_t state = pathStateOf(p).load();
    return pathRunningOf(p).load() != 0 && (state == VESO_PATH_OPEN || state == VESO_PATH_ACTIVE);
}

// Open -> active on the first frame; open or active -> broken. A path that
// has been closed or stopped meanwhile keeps that state.
inline void markPathActive(commu_path* p)
{
    int32_t expected = VESO_PATH_OPEN;
    pathStateOf(p).compare_exchange_strong(expected, VESO_PATH_ACTIVE);
}

inline void markPathBroken(commu_path* p)
{
    std::atomic_ref<int32_t> state = pathStateOf(p);
    int32_t current = state.load();
    while ((current == VESO_PATH_OPEN || current == VESO_PATH_ACTIVE) &&
           !state.compare_exchange_weak(current, VESO_PATH_BROKEN)) {
    }
}

// A close moves the path to closed unless its own thread has meanwhile
// stopped it (or it is gone), which a late close must not undo.
inline void markPathClosed(commu_path* p)
{
    std::atomic_ref<int32_t> state = pathStateOf(p);
    int32_t current = state.load();
    while (current != VESO_PATH_STOPPED && current != VESO_PATH_DELETED && current != VESO_PATH_CLOSED &&
           !state.compare_exchange_weak(current, VESO_PATH_CLOSED)) {
    }
}

// Runs op on path id, held for the call: op's result, or `missing` (with
// the standard warning when warn is set) when there is no such path.
template <typename Op>
int onHeldPath(vesophy* phy, int id, Op op, int missing = -1, bool warn = false)
{
    commu_path* p = holdCommunicationPath(phy, id);
    if (p == nullptr) {
        if (warn)
            VESO_WARN_INVALID();
        return missing;
    }
    const int rc = op(p);
    releaseCommunicationPath(p);
    return rc;
}

// Sends the bytes as they are with the path's send operation, in states 2
// and 3 only: their number, or -1. A send makes an open path active, a lost
// peer (EPIPE, also a TCP send that stopped part-way) leaves it broken.
int sendOnOpenPath(commu_path* p, vesocompathtxrxarg* wire);

// closeCommunicationPath and stopCommunicationPath on a path the caller holds.
int closeHeldPath(commu_path* p, void* arg);
int stopHeldPath(commu_path* p);
