// The physical layer's tables and life cycle: the path table and the path
// operations, the supervisor, the service policy and the interface table.
// The daemon slots are in VESOPhyDaemon.cpp, the path threads and framing
// in VESOPhyTraffic.cpp, the TCP and UDP transports in VESOPhy_TCP.cpp and
// VESOPhy_UDP.cpp.
//
// Path records live in a fixed pool of VESOPHY_MAX_PATHS that never moves,
// so a pointer to a record stays a pointer to that record; what keeps its
// contents from being cleared is the hold count (see VESOPhy.h). A path's state and running
// flag are read by its threads without a lock and change from other threads,
// so every access to them is atomic. Ids 0..8 stay reserved for the daemon
// slots for the life of the layer.
#include "VESOPhy.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOPhyState.h"
#include "VESOPhy_TCP.h"
#include "VESOPhy_UDP.h"
#include "VESOTime.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

// How long a stop of the layer waits for the path threads and the other
// holders of its paths to let go.
static constexpr int kStopHoldDeadline = 5000000;
static constexpr int kSupervisorPeriod = 1000000;
static constexpr int kDaemonCheckPasses = 5;

const commu_path_op veso_phy_path_init[VESO_PATH_TRANSPORTS] = {initTCPCommunicationPath,
                                                                  initUDPCommunicationPath, nullptr};
const commu_path_op veso_phy_path_open[VESO_PATH_TRANSPORTS] = {openTCPCommunicationPath,
                                                                  openUDPCommunicationPath, nullptr};
const commu_path_io veso_phy_path_recv[VESO_PATH_TRANSPORTS] = {recvTCPCommunicationPath,
                                                                  recvUDPCommunicationPath, nullptr};
const commu_path_io veso_phy_path_send[VESO_PATH_TRANSPORTS] = {sendTCPCommunicationPath,
                                                                  sendUDPCommunicationPath, nullptr};
const commu_path_io veso_phy_path_sendnow[VESO_PATH_TRANSPORTS] = {sendNowTCPCommunicationPath, nullptr,
                                                                     nullptr};
const commu_path_op veso_phy_path_close[VESO_PATH_TRANSPORTS] = {closeTCPCommunicationPath,
                                                                   closeUDPCommunicationPath, nullptr};
const commu_path_io veso_phy_path_recvmsg[VESO_PATH_TRANSPORTS] = {recvMsgTCPCommunicationPath,
                                                                     recvMsgUDPCommunicationPath, nullptr};

static void takeTransportOperations(commu_path* p, uint32_t transport)
{
    p->init = veso_phy_path_init[transport];
    p->open = veso_phy_path_open[transport];
    p->recv = veso_phy_path_recv[transport];
    p->send = veso_phy_path_send[transport];
    p->sendNow = veso_phy_path_sendnow[transport];
    p->close = veso_phy_path_close[transport];
    p->recvmsg = veso_phy_path_recvmsg[transport];
}

// ---- holds ----

// With the table locked: the record of a valid path, or null.
static commu_path* validPath(vesophy* phy, int id)
{
    if (id < 0 || id >= VESOPHY_MAX_PATHS)
        return nullptr;
    commu_path* p = (commu_path*)phy->paths.get(&phy->paths, id);
    return p != nullptr && p->pathId != -1 ? p : nullptr;
}

// With the table locked, or with a hold taken already: either keeps the
// record from being deleted meanwhile. The layer's count is atomic: every
// sender takes and lets go of a hold on each message, and a mutex of the
// layer's own would have them all queue for it.
static void addHold(vesophy* phy, commu_path* p)
{
    pathUsersOf(p).fetch_add(1);
    layerPathUsersOf(phy).fetch_add(1);
}

// Takes the table mutex alone: the hold's counts are atomic.
commu_path* holdCommunicationPath(vesophy* phy, int id)
{
    if (phy == nullptr)
        return nullptr;
    phy->paths.lock(&phy->paths);
    commu_path* p = validPath(phy, id);
    if (p != nullptr)
        addHold(phy, p);
    phy->paths.unlock(&phy->paths);
    return p;
}

// Takes no table lock: a path thread lets go of its path as its last act,
// while the supervisor may hold the table lock to join it.
void releaseCommunicationPath(commu_path* path)
{
    if (path == nullptr)
        return;
    vesophy* phy = path->owner;
    // Once the count is 0 the record may be deleted: it is not read again.
    pathUsersOf(path).fetch_sub(1);
    // A hold that is not the layer's last goes without the pair's mutex.
    // The last one goes under it: the stop reads the count under that
    // mutex, so it sees 0, and may go on to destroy the layer, only once
    // this thread is done with the layer.
    std::atomic_ref<int32_t> users = layerPathUsersOf(phy);
    int32_t n = users.load();
    while (n > 1) {
        if (users.compare_exchange_weak(n, n - 1))
            return;
    }
    lockVESOCondMutexPair(&phy->wake);
    if (users.fetch_sub(1) == 1)
        broadcastVESOCondMutex(&phy->wake);
    unlockVESOCondMutexPair(&phy->wake);
}

// ---- the layer ----

int initVESOPhy(vesophy* phy)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(phy, 0, sizeof(*phy));
    if (initVESOResourceArray(&phy->paths, VESOPHY_MAX_PATHS, 0, VESOPHY_MAX_PATHS, sizeof(int32_t),
                              sizeof(commu_path), nullptr) != 0)
        return -1;
    if (initVESORecursiveMutex(&phy->pathsMutex) != 0) {
        destroyVESOResourceArray(&phy->paths);
        return -1;
    }
    phy->paths.setLock(&phy->paths, &phy->pathsMutex);
    if (initVESOMutex(&phy->daemonsMutex) != 0) {
        destroyVESOResourceArray(&phy->paths);
        destroyVESOMutex(&phy->pathsMutex);
        return -1;
    }
    for (int slot = 0; slot < VESOPHY_DAEMON_SLOTS; slot++) {
        initCommunicationDaemon(phy, slot);
        int id = phy->paths.acquire(&phy->paths, nullptr);
        ((commu_path*)phy->paths.get(&phy->paths, id))->pathId = -1;
    }
    if (initVESOSortedArray(&phy->interfaces, VESOPHY_MAX_INTERFACES, 0, sizeof(vesophy_netif_entry),
                            sortVESOPhyNetworkInterfaceEntry) != 0)
        goto undoPaths;
    if (initVESORecursiveMutex(&phy->interfacesMutex) != 0)
        goto undoInterfaces;
    if (initVESOCondMutexPair(&phy->wake) != 0)
        goto undoInterfaceMutex;
    phy->interfaces.setLock(&phy->interfaces, &phy->interfacesMutex);
    phy->send = sendToVESOPhy;
    phy->recv = recvFromVESOPhy;
    phy->run = runVESOPhy;
    layerRunningOf(phy).store(1);
    // A write to a closed socket then fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    return 0;

undoInterfaceMutex:
    destroyVESOMutex(&phy->interfacesMutex);
undoInterfaces:
    deleteVESOSortedArray(&phy->interfaces);
undoPaths:
    destroyVESOResourceArray(&phy->paths);
    destroyVESOMutex(&phy->pathsMutex);
    destroyVESOMutex(&phy->daemonsMutex);
    return -1;
}

static void* superviseVESOPhy(void* arg)
{
    vesophy* phy = (vesophy*)arg;
    phy->run(phy);
    lockVESOCondMutexPair(&phy->wake);
    phy->supervising = 0;
    broadcastVESOCondMutex(&phy->wake);
    unlockVESOCondMutexPair(&phy->wake);
    return nullptr;
}

int startVESOPhy(vesophy* phy)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A layer started again after a stop runs again.
    layerRunningOf(phy).store(1);
    int rc = 0;
    for (int slot = 0; slot < VESOPHY_DAEMON_SLOTS; slot++)
        rc |= startCommunicationDaemon(phy, slot);
    lockVESOCondMutexPair(&phy->wake);
    phy->supervising = 1;
    unlockVESOCondMutexPair(&phy->wake);
    if (createVESOThread(&phy->supervisor, superviseVESOPhy, phy, "phy-supervisor") != 0) {
        lockVESOCondMutexPair(&phy->wake);
        phy->supervising = 0;
        unlockVESOCondMutexPair(&phy->wake);
        phy->supervisor = 0;
        rc = -1;
    }
    return rc;
}

// Lock order: the table mutex, then a path's lock (see delCommunicationPath).
void deleteStoppedCommunicationPaths(vesophy* phy)
{
    phy->paths.lock(&phy->paths);
    const int handedOut = phy->paths.getSize(&phy->paths);
    for (int id = 0; id < handedOut; id++) {
        commu_path* p = validPath(phy, id);
        if (p != nullptr && pathStateOf(p).load() == VESO_PATH_STOPPED && pathUsersOf(p).load() == 0)
            delCommunicationPath(phy, id);
    }
    phy->paths.unlock(&phy->paths);
}

int runVESOPhy(vesophy* phy)
{
    for (int pass = 0; layerRunningOf(phy).load() != 0; pass++) {
        deleteStoppedCommunicationPaths(phy);
        if (pass % kDaemonCheckPasses == 0) {
            checkVESONetworkInterfaces(&phy->interfaces);
            for (int slot = 0; slot < VESOPHY_DAEMON_SLOTS; slot++) {
                comm_daemon* d = &phy->daemons[slot];
                if (d->id == -1 || daemonRunningOf(d).load() != 0)
                    continue;
                startCommunicationDaemon(phy, slot);
                VESO_LOG(INFO) << "Communication Daemon [" << d->name << "] has started ...";
            }
        }
        // The stop clears the running flag before it wakes this wait.
        lockVESOCondMutexPair(&phy->wake);
        if (layerRunningOf(phy).load() != 0)
            waitVESOCondForDuration(&phy->wake, kSupervisorPeriod);
        unlockVESOCondMutexPair(&phy->wake);
    }
    return 0;
}

// Waits until nobody holds a path of the layer, at most kStopHoldDeadline.
static int waitForPathHolders(vesophy* phy)
{
    struct timespec deadline;
    futurecondtime(&deadline, kStopHoldDeadline);
    lockVESOCondMutexPair(&phy->wake);
    while (layerPathUsersOf(phy).load() > 0 && waitVESOCondTill(&phy->wake, &deadline) != ETIMEDOUT) {
    }
    const int left = layerPathUsersOf(phy).load();
    unlockVESOCondMutexPair(&phy->wake);
    if (left == 0)
        return 0;
    VESO_LOG(WARNING) << left << " holds on communication paths outlasted the stop of the physical layer";
    return -1;
}

// The supervisor is joined before the daemons stop, so that it cannot
// restart one of them behind the stop's back.
int stopVESOPhy(vesophy* phy)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (layerRunningOf(phy).exchange(0) == 0)
        return 0;
    lockVESOCondMutexPair(&phy->wake);
    broadcastVESOCondMutex(&phy->wake);
    unlockVESOCondMutexPair(&phy->wake);
    int rc = joinVESOThread(phy->supervisor, nullptr) == 0 ? 0 : -1;
    phy->supervisor = 0;

    for (int slot = 0; slot < VESOPHY_DAEMON_SLOTS; slot++)
        rc |= stopCommunicationDaemon(phy, slot);

    phy->paths.lock(&phy->paths);
    const int handedOut = phy->paths.getSize(&phy->paths);
    phy->paths.unlock(&phy->paths);
    for (int id = VESOPHY_DAEMON_SLOTS; id < handedOut; id++) {
        commu_path* p = holdCommunicationPath(phy, id);
        if (p == nullptr)
            continue;
        // A path that has closed or stopped itself has nothing left to close.
        const int32_t state = pathStateOf(p).load();
        if (state != VESO_PATH_CLOSED && state != VESO_PATH_STOPPED)
            rc |= closeHeldPath(p, nullptr);
        rc |= stopHeldPath(p);
        releaseCommunicationPath(p);
    }
    rc |= waitForPathHolders(phy);
    deleteStoppedCommunicationPaths(phy);
    return rc;
}

int joinVESOPhy(vesophy* phy)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOCondMutexPair(&phy->wake);
    while (phy->supervising != 0)
        waitVESOCond(&phy->wake);
    unlockVESOCondMutexPair(&phy->wake);
    return 0;
}

int destroyVESOPhy(vesophy* phy)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Paths that were never started, and the daemons' own paths, still
    // hold tunnels, locks and perhaps sockets.
    phy->paths.lock(&phy->paths);
    const int handedOut = phy->paths.getSize(&phy->paths);
    for (int id = 0; id < handedOut; id++)
        if (validPath(phy, id) != nullptr)
            delCommunicationPath(phy, id);
    phy->paths.unlock(&phy->paths);

    int rc = destroyVESOResourceArray(&phy->paths);
    rc |= destroyVESOMutex(&phy->pathsMutex);
    rc |= destroyVESOMutex(&phy->daemonsMutex);
    rc |= deleteVESOSortedArray(&phy->interfaces);
    rc |= destroyVESOMutex(&phy->interfacesMutex);
    rc |= destroyVESOCondMutexPair(&phy->wake);
    phy->policyFlags = 0;
    std::memset(&phy->sourcePolicy, 0, sizeof(phy->sourcePolicy));
    return rc == 0 ? 0 : -1;
}

// ---- paths ----

int addCommunicationPath(vesophy* phy, int id, commu_path* path)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    phy->paths.lock(&phy->paths);
    commu_path* slot = nullptr;
    if (id == -1) {
        id = phy->paths.acquire(&phy->paths, nullptr);
        if (id >= 0)
            slot = (commu_path*)phy->paths.get(&phy->paths, id);
    } else if (id >= 0 && id < VESOPHY_MAX_PATHS) {
        slot = (commu_path*)phy->paths.get(&phy->paths, id);
        if (slot != nullptr && slot->pathId != -1)
            slot = nullptr;
    }
    if (slot == nullptr) {
        phy->paths.unlock(&phy->paths);
        return -1;
    }
    commu_path record;
    std::memset(&record, 0, sizeof(record));
    if (path != nullptr) {
        record = *path;
        record.running = 1;
        record.state = VESO_PATH_ADDED;
        if (record.identity.transport < VESO_PATH_TRANSPORTS)
            takeTransportOperations(&record, record.identity.transport);
    }
    record.pathId = id;
    record.owner = phy;
    record.users = 0;
    record.linkedForGood = 0;
    record.writeLock = nullptr;
    record.unsent = 0;
    record.tail = nullptr;
    record.tailLength = 0;
    *slot = record;
    phy->paths.unlock(&phy->paths);
    return id;
}

// A path's own mutex, or null when none could be made.
static pthread_mutex_t* newPathMutex()
{
    auto* m = (pthread_mutex_t*)std::malloc(sizeof(pthread_mutex_t));
    if (m != nullptr && initVESOMutex(m) != 0) {
        std::free(m);
        m = nullptr;
    }
    return m;
}

static void freePathMutex(pthread_mutex_t** m)
{
    if (*m != nullptr) {
        destroyVESOMutex(*m);
        std::free(*m);
        *m = nullptr;
    }
}

int initCommunicationPath(vesophy* phy, int id, vesocompathinitarg* arg)
{
    commu_path* p = phy != nullptr && arg != nullptr ? holdCommunicationPath(phy, id) : nullptr;
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (p->init == nullptr) {
        if (arg->transport >= VESO_PATH_TRANSPORTS) {
            releaseCommunicationPath(p);
            return -1;
        }
        takeTransportOperations(p, arg->transport);
    }
    const int rc = p->init != nullptr ? p->init(p, arg) : -1;
    if (rc == 0)
        pathStateOf(p).store(VESO_PATH_INITIALISED);
    p->sendThread = 0;
    p->recvThread = 0;
    if (arg->outgoingTunnel == 1) {
        veso_data_tunnel_initarg queue = VESOPHY_PATH_QUEUE;
        p->outgoing = createCommunicationDataTunnel(&queue);
        // The cross bar's senders put into it directly and report what its
        // limit refuses, knowing whose message it was.
        if (p->outgoing != nullptr && phy->xbar != nullptr)
            p->outgoing->ownerReportsRefusals = 1;
    }
    p->ownRecvTunnel = createCommunicationDataTunnel(nullptr);
    p->uplink = p->ownRecvTunnel;
    p->lock = newPathMutex();
    p->writeLock = newPathMutex();
    std::atomic_ref<int32_t>(p->unsent).store(0);
    p->tail = nullptr;
    p->tailLength = 0;
    p->owner = phy;
    pathRunningOf(p).store(1);
    releaseCommunicationPath(p);
    return rc;
}

int openCommunicationPath(vesophy* phy, int id, void* arg)
{
    return onHeldPath(
        phy, id,
        [arg](commu_path* p) {
            const int rc = p->open != nullptr ? p->open(p, arg) : -1;
            if (rc == 0)
                pathStateOf(p).store(VESO_PATH_OPEN);
            return rc;
        },
        -1, true);
}

int closeHeldPath(commu_path* p, void* arg)
{
    std::atomic_ref<int32_t> state = pathStateOf(p);
    if (state.load() == VESO_PATH_CLOSED)
        return -1;
    if (state.load() == VESO_PATH_ADDED) {
        state.store(VESO_PATH_CLOSED);
        return 0;
    }
    const int rc = p->close != nullptr ? p->close(p, arg) : -1;
    // A broken path whose close fails has lost its peer already.
    if (rc == 0 || state.load() == VESO_PATH_BROKEN) {
        markPathClosed(p);
        return 0;
    }
    return -1;
}

int closeCommunicationPath(vesophy* phy, int id, void* arg)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return onHeldPath(phy, id, [arg](commu_path* p) { return closeHeldPath(p, arg); });
}

// Joins the threads of a path that nobody holds any more: they have let go
// of the path as their last act and are ending.
static void joinEndedPathThreads(commu_path* p)
{
    if (p->sendThread != 0)
        joinVESOThread(p->sendThread, nullptr);
    if (p->recvThread != 0 && !pthread_equal(p->recvThread, p->sendThread))
        joinVESOThread(p->recvThread, nullptr);
    p->sendThread = 0;
    p->recvThread = 0;
}

static void freeTunnel(veso_data_tunnel** tunnel)
{
    if (*tunnel == nullptr)
        return;
    destroyCommunicationDataTunnel(*tunnel);
    std::free(*tunnel);
    *tunnel = nullptr;
}

// Lock order: the table mutex, then the path's lock (the close operation
// looks at the path's threads under it); the table mutex, then the routing
// agent's path-list mutex, which is taken under no other lock.
int delCommunicationPath(vesophy* phy, int id)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    phy->paths.lock(&phy->paths);
    commu_path* p = validPath(phy, id);
    if (p == nullptr) {
        phy->paths.unlock(&phy->paths);
        return -1;
    }
    if (pathUsersOf(p).load() != 0) {
        phy->paths.unlock(&phy->paths);
        VESO_LOG(WARNING) << "Communication path " << id << " is in use and can not be deleted";
        return -1;
    }
    // Closed, a started path still owns its socket until its threads have
    // ended; a path stopped without a close owns it too.
    joinEndedPathThreads(p);
    if (pathStateOf(p).load() != VESO_PATH_ADDED && p->close != nullptr)
        p->close(p, nullptr);
    p->pathId = -1;
    std::memset(&p->identity, 0, sizeof(p->identity));
    p->identity.socket = -1;
    p->init = p->open = p->close = nullptr;
    p->recv = p->send = p->recvmsg = p->sendNow = nullptr;
    pathStateOf(p).store(VESO_PATH_DELETED);
    freeTunnel(&p->ownRecvTunnel);
    freeTunnel(&p->outgoing);
    p->uplink = nullptr;
    freePathMutex(&p->lock);
    freePathMutex(&p->writeLock);
    std::free(p->tail);
    p->tail = nullptr;
    p->tailLength = 0;
    // Under the table mutex, before the id can be handed out again: a
    // registration left behind would name the next path to get it.
    if (phy->xbar != nullptr)
        unregisterDataXBarRoutingDaemon(phy->xbar, id);
    // A daemon slot's id stays reserved for its slot.
    if (id >= VESOPHY_DAEMON_SLOTS)
        phy->paths.release(&phy->paths, id);
    phy->paths.unlock(&phy->paths);
    return 0;
}

int linkCommunicationPath(vesophy* phy, int id, vesocompathlinkarg* arg)
{
    commu_path* p = phy != nullptr && arg != nullptr ? holdCommunicationPath(phy, id) : nullptr;
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = 0;
    if (p->lock == nullptr) {
        rc = -1;
    } else {
        lockVESOMutex(p->lock);
        if (p->linkedForGood != 0) {
            rc = -1;
        } else if (arg->uplink != nullptr) {
            p->uplink = arg->uplink;
            p->linkedForGood = arg->final == 1 ? 1 : 0;
        }
        unlockVESOMutex(p->lock);
    }
    releaseCommunicationPath(p);
    if (rc != 0)
        VESO_LOG(WARNING) << "Access denied! Can not change the communication path's uplink";
    return rc;
}

// Lock order: the table mutex, then each path's lock; the receive thread
// delivers under the path's lock, so none is inside the tunnel afterwards.
int unlinkCommunicationPathTunnel(vesophy* phy, veso_data_tunnel* tunnel)
{
    if (phy == nullptr || tunnel == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int unlinked = 0;
    phy->paths.lock(&phy->paths);
    const int handedOut = phy->paths.getSize(&phy->paths);
    for (int id = 0; id < handedOut; id++) {
        commu_path* p = validPath(phy, id);
        if (p == nullptr || p->lock == nullptr)
            continue;
        lockVESOMutex(p->lock);
        if (p->uplink == tunnel) {
            p->uplink = nullptr;
            unlinked++;
        }
        unlockVESOMutex(p->lock);
    }
    phy->paths.unlock(&phy->paths);
    return unlinked;
}

int startCommunicationPath(vesophy* phy, int id, void*)
{
    commu_path* p = holdCommunicationPath(phy, id);
    if (p == nullptr || p->lock == nullptr) {
        releaseCommunicationPath(p);
        VESO_WARN_INVALID();
        return -1;
    }
    // Each thread holds the path for its life. The path's lock keeps a
    // thread that stops its own path at once from reading the handles
    // before they are written.
    int rc = -1;
    addHold(phy, p);
    addHold(phy, p);
    const size_t stack = VESOPHY_CONNECTION_THREAD_STACK;
    lockVESOMutex(p->lock);
    if (createVESOThreadWithStack(&p->recvThread, runCommunicationPathRecv, p, stack, "path-recv") != 0) {
        p->recvThread = 0;
        releaseCommunicationPath(p);
        releaseCommunicationPath(p);
    } else if (createVESOThreadWithStack(&p->sendThread, runCommunicationPathSend, p, stack, "path-send") != 0) {
        p->sendThread = 0;
        releaseCommunicationPath(p);
    } else {
        rc = 0;
    }
    unlockVESOMutex(p->lock);
    releaseCommunicationPath(p);
    return rc;
}

int stopHeldPath(commu_path* p)
{
    if (pathRunningOf(p).exchange(0) == 0)
        return 0;
    int rc = 0;
    if (p->outgoing != nullptr)
        rc |= p->outgoing->wake(p->outgoing);
    pthread_t threads[2] = {0, 0};
    if (p->lock != nullptr) {
        lockVESOMutex(p->lock);
        threads[0] = p->sendThread;
        threads[1] = p->recvThread;
        unlockVESOMutex(p->lock);
    }
    // A thread that stops its own path leaves its handle to the deletion,
    // which joins it once it has let go of the path.
    for (int i = 0; i < 2; i++) {
        if (threads[i] == 0 || pthread_equal(threads[i], pthread_self()))
            continue;
        if (joinVESOThread(threads[i], nullptr) != 0)
            rc = -1;
        lockVESOMutex(p->lock);
        (i == 0 ? p->sendThread : p->recvThread) = 0;
        unlockVESOMutex(p->lock);
    }
    if (rc != -1)
        pathStateOf(p).store(VESO_PATH_STOPPED);
    return rc;
}

int stopCommunicationPath(vesophy* phy, int id, void*)
{
    return onHeldPath(phy, id, stopHeldPath, -1, true);
}

commu_path* getCommunicationPath(vesophy* phy, int id)
{
    if (phy == nullptr)
        return nullptr;
    phy->paths.lock(&phy->paths);
    commu_path* p = validPath(phy, id);
    phy->paths.unlock(&phy->paths);
    return p;
}

int hasCommunicationPath(vesophy* phy, int id)
{
    return getCommunicationPath(phy, id) != nullptr ? 1 : 0;
}

int getCommunicationPathType(vesophy* phy, int id)
{
    return onHeldPath(phy, id, [](commu_path* p) { return (int)p->identity.transport; }, 2);
}

// ---- the TCP row of the operation tables ----

// Calls a TCP operation with the path's identity.
template <typename Arg, typename TransportArg>
static int onIdentity(commu_path* path, int (*op)(vesocommident*, TransportArg), Arg arg)
{
    if (path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return op(&path->identity, (TransportArg)arg);
}

int initTCPCommunicationPath(commu_path* path, void* arg)
{
    return onIdentity(path, initTCPPath, arg);
}

int openTCPCommunicationPath(commu_path* path, void* arg)
{
    return onIdentity(path, openTCPPath, arg);
}

int recvTCPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    return onIdentity(path, recvFromTCPPath, arg);
}

// A send of the TCP path by op; a peer that reset the connection leaves the
// path broken.
static int sendByTCPOp(commu_path* path, int (*op)(vesocommident*, vesocompathtxrxarg*), vesocompathtxrxarg* arg)
{
    // op -> sendToTCPPath or sendNowToTCPPath (VESOPhy_TCP.cpp), as the caller names: send(2)
    const int rc = onIdentity(path, op, arg);
    if (rc == -1 && path != nullptr && errno == ECONNRESET)
        markPathBroken(path);
    return rc;
}

int sendTCPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    return sendByTCPOp(path, sendToTCPPath, arg);
}

int sendNowTCPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    return sendByTCPOp(path, sendNowToTCPPath, arg);
}

// Whether the path's send or receive thread may still use its socket.
static bool pathHasThreads(commu_path* p)
{
    if (p->lock == nullptr)
        return false;
    lockVESOMutex(p->lock);
    const bool threads = p->sendThread != 0 || p->recvThread != 0;
    unlockVESOMutex(p->lock);
    return threads;
}

// While the path's threads may read or write its socket, a close shuts the
// connection down, which ends their waits, and leaves the descriptor to the
// deletion of the path, after they have ended: a descriptor closed under a
// running read could be handed to the next connection and read from there.
int closeTCPCommunicationPath(commu_path* path, void* arg)
{
    if (path != nullptr && pathHasThreads(path))
        return shutdownTCPPath(&path->identity);
    return onIdentity(path, closeTCPPath, arg);
}

// ---- the UDP row of the operation tables ----

int initUDPCommunicationPath(commu_path* path, void* arg)
{
    return onIdentity(path, initUDPPath, arg);
}

int openUDPCommunicationPath(commu_path* path, void* arg)
{
    return onIdentity(path, openUDPPath, arg);
}

int recvUDPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    return onIdentity(path, recvFromUDPPath, arg);
}

int sendUDPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    return onIdentity(path, sendToUDPPath, arg);
}

// Whether the socket of a path was shut down for reading: its receives
// then return 0 at once, as an empty datagram does.
static bool shutDownForReading(commu_path* path)
{
    struct pollfd p = {socketOf(&path->identity).load(), POLLRDHUP, 0};
    return p.fd >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLRDHUP) != 0;
}

// An empty datagram carries nothing and closes nothing, so it is no reason
// to take the path for broken: it reads as a receive that found nothing.
// A socket shut down for reading gives 0, as a closed stream does.
int recvMsgUDPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    const int n = recvUDPCommunicationPath(path, arg);
    if (n != 0 || shutDownForReading(path))
        return n;
    errno = EAGAIN;
    return -1;
}

// As for TCP, a path whose threads may still use the socket is only shut
// down, which ends a receive waiting on it; its deletion closes it. A shut
// down of a datagram socket that has no peer reports ENOTCONN all the same.
int closeUDPCommunicationPath(commu_path* path, void* arg)
{
    if (path != nullptr && pathHasThreads(path)) {
        const int fd = socketOf(&path->identity).load();
        if (fd < 0)
            return -1;
        shutdown(fd, SHUT_RDWR);
        return 0;
    }
    return onIdentity(path, closeUDPPath, arg);
}

// ---- identities and message arguments ----

// Sets one end of an identity; refused for a non-IP transport and for
// port 0 on an identity of the role that needs a port at that end.
static int setPathEnd(vesocommident* ident, uint32_t* address, uint16_t port, uint32_t roleNeedingPort,
                      uint32_t vesocommident::*addressField, uint16_t vesocommident::*portField)
{
    if (ident == nullptr || address == nullptr || ident->transport > VESO_PATH_UDP ||
        (ident->role == roleNeedingPort && port == 0)) {
        VESO_WARN_INVALID();
        return -1;
    }
    ident->*addressField = *address;
    ident->*portField = port;
    return 0;
}

int setPathIPSource(vesocommident* ident, uint32_t* address, uint16_t port)
{
    return setPathEnd(ident, address, port, VESO_TCP_SERVER, &vesocommident::localAddress, &vesocommident::localPort);
}

int setPathIPDestination(vesocommident* ident, uint32_t* address, uint16_t port)
{
    return setPathEnd(ident, address, port, VESO_UDP_MCAST_MEMBER, &vesocommident::remoteAddress,
                      &vesocommident::remotePort);
}

// Fills one end of an identity from getsockname or getpeername when its
// address or port is still 0: 0, or -1 with the warning when the query fails.
static int fillPathEnd(int fd, int (*query)(int, struct sockaddr*, socklen_t*), const char* failure,
                       uint32_t* address, uint16_t* port)
{
    if (*address != 0 && *port != 0)
        return 0;
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    socklen_t length = sizeof(a);
    if (query(fd, (struct sockaddr*)&a, &length) != 0) {
        // A peer may reset its connection before it is accepted, at will.
        VESO_LOG_PACED(WARNING, failure);
        return -1;
    }
    *address = ntohl(a.sin_addr.s_addr);
    *port = ntohs(a.sin_port);
    return 0;
}

int setupPathIPInfo(vesocommident* ident, int socket)
{
    if (ident == nullptr || ident->transport > VESO_PATH_UDP) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (ident->role != VESO_TCP_CLIENT && ident->role != VESO_UDP_MCAST_MEMBER && ident->role != VESO_UDP_CLIENT)
        return 0;
    std::atomic_ref<int32_t> descriptor = socketOf(ident);
    if (socket >= 0)
        descriptor.store(socket);
    else if (descriptor.load() < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int fd = descriptor.load();
    int rc = fillPathEnd(fd, getsockname, "Socket configuration: getsockname failed", &ident->localAddress,
                         &ident->localPort);
    rc |= fillPathEnd(fd, getpeername, "Socket configuration: getpeername failed", &ident->remoteAddress,
                      &ident->remotePort);
    return rc;
}

int setCommPathTxRxArgDestination(vesocompathtxrxarg* arg, uint32_t* address, uint16_t port)
{
    if (arg == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (arg->peer == nullptr) {
        arg->peer = (struct sockaddr_in*)std::calloc(1, sizeof(struct sockaddr_in));
        if (arg->peer == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
    }
    arg->peer->sin_family = AF_INET;
    arg->peer->sin_port = htons(port);
    arg->peer->sin_addr.s_addr = htonl(*address);
    return 0;
}

// ---- service policy ----

int setVESOPhyServicePolicy(vesophy* phy, int kind, const struct sockaddr_in* record)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (kind != VESOPHY_POLICY_SOURCE)
        return -1;
    if (record != nullptr) {
        std::memcpy(&phy->sourcePolicy, record, sizeof(phy->sourcePolicy));
        phy->policyFlags |= 1u;
    } else {
        phy->policyFlags &= ~1u;
    }
    return 0;
}

int getVESOPhyServicePolicy(vesophy* phy, int kind, struct sockaddr_in* out, int size)
{
    if (phy == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (kind != VESOPHY_POLICY_SOURCE || size < (int)sizeof(phy->sourcePolicy))
        return -1;
    std::memcpy(out, &phy->sourcePolicy, sizeof(phy->sourcePolicy));
    return 0;
}

// ---- interfaces ----

// By the address word as the system gives it, compared as signed values.
int sortVESOPhyNetworkInterfaceEntry(const void* key, const void* element)
{
    const int32_t a = (int32_t)((const vesophy_netif_entry*)key)->address.sin_addr.s_addr;
    const int32_t b = (int32_t)((const vesophy_netif_entry*)element)->address.sin_addr.s_addr;
    return a < b ? -1 : a > b ? 1 : 0;
}

int checkVESONetworkInterfaces(vsarray* table)
{
    if (table == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    table->lock(table);
    table->reset(table);
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        table->unlock(table);
        return -1;
    }
    int rc = 0;
    for (struct ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET)
            continue;
        vesophy_netif_entry entry;
        std::memset(&entry, 0, sizeof(entry));
        std::strncpy(entry.name, ifa->ifa_name, sizeof(entry.name) - 1);
        std::memcpy(&entry.address, ifa->ifa_addr, sizeof(entry.address));
        entry.up = (ifa->ifa_flags & IFF_UP) != 0 ? 1 : 0;
        if (table->add(table, &entry) != 0)
            rc = -1;
    }
    freeifaddrs(list);
    const int result = rc == -1 ? -1 : table->getSize(table);
    table->unlock(table);
    return result;
}
