// The stand-alone communication path, its listening thread and the raw
// flow-control frames.
//
// Only the owner starts, stops, links, closes and destroys a path, so the
// thread handles are the owner's alone: the path threads never read them.
// A thread that sees the connection end does not wait for its partner; it
// closes the path, clears the running flag and wakes the outgoing tunnel,
// and the partner ends by itself (a shut-down socket ends its read, the
// wake its wait). The stop joins both threads however they ended, so once
// it has returned nothing runs on the record and it may be destroyed.
//
// While the threads may still use the socket, a close only shuts the
// connection down: a descriptor closed under a running read or send could
// be handed to the next connection and used there. The descriptor is
// released by a close or destroy after the stop.
//
// The state and the running flag are read and changed by both threads and
// the owner, the outgoing tunnel may be linked while the threads run: all
// three are accessed atomically. The uplink is guarded by the path's mutex
// until a final link, which is refused once the threads have been started.
#include "VESORawCommunicationPath.h"

#include "CSLog.h"
#include "VESOPhyState.h"
#include "VESOPhy_TCP.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

static std::atomic_ref<veso_data_tunnel*> outgoingOf(commu_path* p)
{
    return std::atomic_ref<veso_data_tunnel*>(p->outgoing);
}

static bool inTrafficState(commu_path* p)
{
    const int32_t state = pathStateOf(p).load();
    return state == VESO_PATH_OPEN || state == VESO_PATH_ACTIVE;
}

// Started and not yet joined by a stop; read by the owner only.
static bool threadsStarted(const commu_path* p)
{
    return p->sendThread != 0 || p->recvThread != 0;
}

static void freeTunnel(veso_data_tunnel* tunnel)
{
    destroyCommunicationDataTunnel(tunnel);
    std::free(tunnel);
}

static int initPathMutex(commu_path* p)
{
    p->lock = (pthread_mutex_t*)std::malloc(sizeof(pthread_mutex_t));
    if (p->lock != nullptr && initVESOMutex(p->lock) == 0)
        return 0;
    std::free(p->lock);
    p->lock = nullptr;
    return -1;
}

static void freePathMutex(commu_path* p)
{
    if (p->lock == nullptr)
        return;
    destroyVESOMutex(p->lock);
    std::free(p->lock);
    p->lock = nullptr;
}

int initRawCommunicationPath(commu_path* path, vesocompathinitarg* arg)
{
    if (path == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(path, 0, sizeof(*path));
    path->pathId = -1;
    path->identity.socket = -1;
    if (arg->transport != VESO_PATH_TCP && arg->transport != VESO_PATH_UDP)
        return -1;
    // The receive thread reads with the TCP stream reader itself.
    path->init = veso_phy_path_init[arg->transport];
    path->open = veso_phy_path_open[arg->transport];
    path->recv = veso_phy_path_recv[arg->transport];
    path->send = veso_phy_path_send[arg->transport];
    path->close = veso_phy_path_close[arg->transport];
    const int rc = path->init != nullptr ? path->init(path, arg) : -1;
    if (rc != 0)
        return rc;
    path->state = VESO_PATH_INITIALISED;
    if (arg->outgoingTunnel == 1) {
        veso_data_tunnel_initarg queue = VESOPHY_PATH_QUEUE;
        path->outgoing = createCommunicationDataTunnel(&queue);
        if (path->outgoing == nullptr)
            return -1;
        path->ownsOutgoing = 1;
    }
    if (initPathMutex(path) != 0) {
        if (path->ownsOutgoing != 0)
            freeTunnel(path->outgoing);
        path->outgoing = nullptr;
        path->ownsOutgoing = 0;
        return -1;
    }
    path->running = 1;
    return rc;
}

int openRawCommunicationPath(commu_path* path, vesophy_interface_record* iface)
{
    if (path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int rc = path->open != nullptr ? path->open(path, iface) : -1;
    if (rc == 0)
        pathStateOf(path).store(VESO_PATH_OPEN);
    return rc;
}

// The socket a closed path may still hold, once no thread of it runs.
static void releaseSocket(commu_path* p)
{
    if (p->close != nullptr && socketOf(&p->identity).load() >= 0)
        p->close(p, nullptr);
}

// threadsMayRun: called by a path thread, or by the owner before the stop.
static int closeRawPath(commu_path* p, void* arg, bool threadsMayRun)
{
    std::atomic_ref<int32_t> state = pathStateOf(p);
    if (state.load() == VESO_PATH_CLOSED) {
        if (!threadsMayRun)
            releaseSocket(p);
        return 0;
    }
    if (p->close == nullptr) {
        state.store(VESO_RAW_PATH_CLOSE_FAILED);
        return -1;
    }
    int rc;
    if (threadsMayRun && p->identity.transport == VESO_PATH_TCP)
        rc = shutdownTCPPath(&p->identity);
    else
        rc = p->close(p, arg);
    // A broken path whose close fails has lost its peer already.
    if (rc == 0 || state.load() == VESO_PATH_BROKEN) {
        state.store(VESO_PATH_CLOSED);
        return 0;
    }
    state.store(VESO_RAW_PATH_CLOSE_FAILED);
    return -1;
}

int closeRawCommunicationPath(commu_path* path, void* arg)
{
    if (path == nullptr)
        return -1;
    return closeRawPath(path, arg, threadsStarted(path));
}

int destroyRawCommunicationPath(commu_path* path)
{
    if (path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Nothing may run on a record that is being cleared.
    if (threadsStarted(path))
        stopRawCommunicationPath(path, nullptr);
    const int32_t state = pathStateOf(path).load();
    if (state != VESO_PATH_CLOSED && state != VESO_PATH_STOPPED)
        closeRawPath(path, nullptr, false);
    releaseSocket(path);
    path->pathId = -1;
    std::memset(&path->identity, 0, sizeof(path->identity));
    path->identity.socket = -1;
    path->init = path->open = path->close = nullptr;
    path->recv = path->send = path->recvmsg = nullptr;
    // A tunnel attached by a link belongs to the linker.
    if (path->ownsOutgoing != 0)
        freeTunnel(path->outgoing);
    path->outgoing = nullptr;
    path->ownsOutgoing = 0;
    path->uplink = nullptr;
    freePathMutex(path);
    path->sendThread = 0;
    path->recvThread = 0;
    return 0;
}

int sendToRawCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    if (path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return sendOnOpenPath(path, arg);
}

// A 0 from the TCP stream reader ends the stream (the peer left, or what
// came cannot be framed: reading on would take the middle of a frame for a
// header); a 0 from a plain read moves a path that has not yet been active
// to active and an active one to broken.
static int receiveOnRawPath(commu_path* p, vesocompathtxrxarg* arg, commu_path_io read, bool wholeFrames)
{
    if (!inTrafficState(p))
        return -1;
    const int n = read != nullptr ? read(p, arg) : -1;
    if (n < 0) {
        if (errno == EPIPE)
            markPathBroken(p);
        return -1;
    }
    arg->length = n;
    if (n == 0) {
        int32_t active = VESO_PATH_ACTIVE;
        if (wholeFrames)
            markPathBroken(p);
        else if (!pathStateOf(p).compare_exchange_strong(active, VESO_PATH_BROKEN))
            markPathActive(p);
        return 0;
    }
    markPathActive(p);
    return n;
}

int recvFromRawCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    if (path == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return receiveOnRawPath(path, arg, path->recv, false);
}

int recvMsgFromRawCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    if (path == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return receiveOnRawPath(path, arg, recvMsgFromCommunicationPath, true);
}

// A stop, this path's or an earlier one's on the same tunnel, has woken the
// outgoing tunnel for good: undone here, else the send thread would find it
// empty at once, over and over.
int startRawCommunicationPath(commu_path* path, void*)
{
    if (path == nullptr || threadsStarted(path)) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_data_tunnel* outgoing = outgoingOf(path).load();
    if (outgoing != nullptr && rearmCommunicationDataTunnel(outgoing) != 0)
        return -1;
    pathRunningOf(path).store(1);
    int rc = createVESOThread(&path->recvThread, runRawCommunicationPathRecv, path, "rawpath-recv");
    if (rc != 0) {
        path->recvThread = 0;
        return rc;
    }
    rc = createVESOThread(&path->sendThread, runRawCommunicationPathSend, path, "rawpath-send");
    if (rc != 0)
        path->sendThread = 0;
    return rc;
}

static int joinRawPathThread(pthread_t* thread)
{
    const int rc = joinVESOThread(*thread, nullptr);
    *thread = 0;
    return rc;
}

int stopRawCommunicationPath(commu_path* path, void*)
{
    if (path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const bool wasRunning = pathRunningOf(path).exchange(0) != 0;
    if (!wasRunning && !threadsStarted(path))
        return 0;
    int rc = 0;
    veso_data_tunnel* outgoing = outgoingOf(path).load();
    if (outgoing != nullptr)
        rc |= outgoing->wake(outgoing);
    rc |= joinRawPathThread(&path->sendThread);
    rc |= joinRawPathThread(&path->recvThread);
    return rc;
}

int linkRawCommunicationPath(commu_path* path, vesocompathrawlinkarg* link)
{
    if (path == nullptr || link == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (path->lock == nullptr)
        return -1;
    // Without the mutex the receive thread reads the uplink unguarded.
    if (link->final == 1 && threadsStarted(path)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (link->uplink != nullptr) {
        lockVESOMutex(path->lock);
        path->uplink = link->uplink;
        unlockVESOMutex(path->lock);
        if (link->final == 1)
            freePathMutex(path);
    }
    if (link->outgoing == nullptr)
        return 0;
    // The send thread waits in its takes; from a tunnel that never waits it
    // would take nothing at once, over and over.
    if (link->outgoing->blockingKind == VESO_TUNNEL_NO_WAIT) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_data_tunnel* none = nullptr;
    if (outgoingOf(path).compare_exchange_strong(none, link->outgoing))
        return 0;
    VESO_WARN_INVALID();
    return -1;
}

// ---- the path threads ----

// A thread that ends closes the path and makes its partner end.
static void endRawPathThread(commu_path* p)
{
    if (pathStateOf(p).load() != VESO_PATH_CLOSED)
        closeRawPath(p, nullptr, true);
    if (pathRunningOf(p).exchange(0) == 0)
        return;
    veso_data_tunnel* outgoing = outgoingOf(p).load();
    if (outgoing != nullptr)
        outgoing->wake(outgoing);
}

// A final link frees the mutex only before the threads start.
static veso_data_tunnel* currentUplink(commu_path* p)
{
    if (p->lock == nullptr)
        return p->uplink;
    lockVESOMutex(p->lock);
    veso_data_tunnel* uplink = p->uplink;
    unlockVESOMutex(p->lock);
    return uplink;
}

// Lock order: the path's mutex, then the tunnel's pair (in receive).
static void deliverToUplink(commu_path* p, vesocompathtxrxarg* message)
{
    pthread_mutex_t* lock = p->lock;
    if (lock != nullptr)
        lockVESOMutex(lock);
    veso_data_tunnel* uplink = p->uplink;
    if (uplink != nullptr)
        uplink->receive(uplink, 0, message);
    if (lock != nullptr)
        unlockVESOMutex(lock);
}

void* runRawCommunicationPathRecv(void* arg)
{
    commu_path* p = (commu_path*)arg;
    if (p == nullptr || currentUplink(p) == nullptr)
        return nullptr;
    vesocompathtxrxarg message = {nullptr, nullptr, 0};
    uint32_t anyAddress = 0;
    if (setCommPathTxRxArgDestination(&message, &anyAddress, 0) != 0)
        return nullptr;
    // The reads leave the argument's peer null: the record is kept here.
    struct sockaddr_in* peer = message.peer;
    char buffer[VESOPHY_BUFFER_SIZE];
    while (pathCarriesTraffic(p)) {
        std::memset(buffer, 0, sizeof(buffer));
        message = {peer, buffer, VESOPHY_BUFFER_SIZE};
        const int n = recvMsgFromRawCommunicationPath(p, &message);
        if (n == 0)
            break;
        if (n > 0)
            deliverToUplink(p, &message);
    }
    std::free(peer);
    endRawPathThread(p);
    return nullptr;
}

void* runRawCommunicationPathSend(void* arg)
{
    commu_path* p = (commu_path*)arg;
    veso_data_tunnel* outgoing = p != nullptr ? outgoingOf(p).load() : nullptr;
    if (outgoing == nullptr)
        return nullptr;
    char buffer[VESOPHY_BUFFER_SIZE];
    while (pathCarriesTraffic(p)) {
        std::memset(buffer, 0, sizeof(buffer));
        vesocompathtxrxarg message = {nullptr, buffer, VESOPHY_MAX_SEND_MESSAGE};
        // Waits until a message comes or the tunnel is woken. A send that
        // fails for another reason than a lost peer is not retried.
        if (outgoing->send(outgoing, 1, &message) > 0)
            sendToRawCommunicationPath(p, &message);
    }
    endRawPathThread(p);
    return nullptr;
}

// ---- the listening thread ----

// The running flag was set when the path was set up: were the thread to
// set it, a stop that came before would be undone and never end it.
void* runTCPServerCommunicationDaemon(void* arg)
{
    vesotcpserverpair* pair = (vesotcpserverpair*)arg;
    if (pair == nullptr || pair->listening == nullptr)
        return nullptr;
    commu_path* listening = pair->listening;
    if (openTCPPath(&listening->identity, nullptr) != 0) {
        VESO_LOG(ERROR) << "Open TCPServer Communication Daemon path failed ...";
        closeTCPPath(&listening->identity, nullptr);
        return nullptr;
    }
    pathStateOf(listening).store(VESO_PATH_OPEN);
    while (pathRunningOf(listening).load() != 0) {
        const int socket = awaitTCPPathConnection(&listening->identity);
        if (socket < 0)
            continue;
        // -> rhmServiceDaemonTask (SimulationEngine/simengine/VESOSimulationEngineRHMDaemon.cpp) on the
        // board port's stand-alone path, which asks for a board agent
        if (pair->task != nullptr)
            pair->task(listening, socket, nullptr);
        else
            close(socket);
    }
    closeTCPPath(&listening->identity, nullptr);
    // Unless its owner has moved it on meanwhile, the path is now closed.
    int32_t open = VESO_PATH_OPEN;
    pathStateOf(listening).compare_exchange_strong(open, VESO_PATH_CLOSED);
    return nullptr;
}

static int setupTCPRawPath(commu_path* path, uint32_t role)
{
    if (path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesocompathinitarg init = {VESO_PATH_TCP, role, 0};
    return initRawCommunicationPath(path, &init);
}

int setupTCPServerCommunicationPath(commu_path* path, uint32_t* address, uint16_t port)
{
    if (setupTCPRawPath(path, VESO_TCP_SERVER) != 0)
        return -1;
    return setPathIPSource(&path->identity, address, port);
}

int setupTCPCommunicationPath(commu_path* path, uint32_t* address, uint16_t port)
{
    if (setupTCPRawPath(path, VESO_TCP_CLIENT) != 0)
        return -1;
    return setPathIPDestination(&path->identity, address, port);
}

// ---- raw flow-control frames ----

static int generateRawFlowFrame(vesocompathtxrxarg* arg, int32_t* id, uint32_t kind)
{
    if (arg == nullptr || arg->buffer == nullptr || arg->length < 0 || id == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (*id < 0 || arg->length < VESO_RAW_FLOW_FRAME_SIZE)
        return -1;
    // No routing, no cross-bar ids, no flows: the far cross bar fills them in.
    const uint32_t last = kind == VESO_RAW_FLOW_REQUEST ? (uint32_t)*id : DATAXBAR_NO_ROUTE;
    const uint32_t words[VESO_RAW_FLOW_FRAME_SIZE / 4] = {
        VESO_RAW_FLOW_FRAME_SIZE, DATAXBAR_PHY_HEADER_SIZE, DATAXBAR_FRAME_FLOW_CONTROL, VESO_RAW_FLOW_GROUPING_MODE,
        DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE,
        kind, DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE, DATAXBAR_NO_ROUTE, last};
    for (int i = 0; i < VESO_RAW_FLOW_FRAME_SIZE / 4; i++)
        msgPutBigEndian32(arg->buffer + 4 * i, words[i]);
    arg->length = VESO_RAW_FLOW_FRAME_SIZE;
    return VESO_RAW_FLOW_FRAME_SIZE;
}

int msgGenerateRawFlowRequest(vesocompathtxrxarg* arg, int32_t* id)
{
    return generateRawFlowFrame(arg, id, VESO_RAW_FLOW_REQUEST);
}

int msgGenerateRawFlowAlive(vesocompathtxrxarg* arg, int32_t* id)
{
    return generateRawFlowFrame(arg, id, VESO_RAW_FLOW_ALIVE);
}

int msgGenerateRawFlowTerminationRequest(vesocompathtxrxarg*, void*)
{
    return -1;
}

int msgTranslateRawFlowRequestConfirm(vesocompathtxrxarg*, void*)
{
    return -1;
}
