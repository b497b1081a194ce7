// The flow-control agent's tables and data paths: connections, flows with
// their policies and counters, negotiating records with their states and
// wake-up pairs, the two directions of the send operation, and
// the routing of the agent's own messages to the next hop. The threads live
// in VESODataXBarFlowControlThreads.cpp, the flow-control messages in
// VESODataXBarFlowControlMessages.cpp.
//
// A flow's life and failed-send counters and its open flag are changed by
// the time thread, the tx/rx agents' receive threads and the services'
// threads: they are atomic. Flow and connection pointers are good only under
// mutex 1; tx/rx agent pointers only under the agent array's lock or a
// hold on the agent.
#include "VESODataXBarFlowControl.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOTime.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

const dataxbar_flowcontrol_timing kDataXBarFlowControlTiming = {120000, 5000000, 5000000};

namespace {

struct ConnectionKey {
    int32_t id;
    int32_t local;
    int32_t remote;
};

struct FlowKey {
    int32_t id;
    int32_t connection;
};

struct NegotiatingKey {
    int32_t id;
    int32_t flow;
};

std::atomic_ref<uint8_t> runningOf(dataxbarflowcontrol* fc)
{
    return std::atomic_ref<uint8_t>(fc->running);
}

std::atomic_ref<int32_t> counter(int32_t& word)
{
    return std::atomic_ref<int32_t>(word);
}

} // namespace

static int compareWords(int32_t a, int32_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int sortDataXBarConnectionKey(const void* key, const void* element)
{
    ConnectionKey a, b;
    std::memcpy(&a, key, sizeof(a));
    std::memcpy(&b, element, sizeof(b));
    return a.local != b.local ? compareWords(a.local, b.local) : compareWords(a.remote, b.remote);
}

int sortDataXBarFlowKey(const void* key, const void* element)
{
    FlowKey a, b;
    std::memcpy(&a, key, sizeof(a));
    std::memcpy(&b, element, sizeof(b));
    return a.connection != b.connection ? compareWords(a.connection, b.connection) : compareWords(a.id, b.id);
}

// The record id is not part of the order: a record is found by its flow.
int sortDataXBarNegotiatingFlowKey(const void* key, const void* element)
{
    NegotiatingKey a, b;
    std::memcpy(&a, key, sizeof(a));
    std::memcpy(&b, element, sizeof(b));
    return compareWords(a.flow, b.flow);
}

int sortDataXBarFlowIDKey(const void* key, const void* element)
{
    int32_t a, b;
    std::memcpy(&a, key, sizeof(a));
    std::memcpy(&b, element, sizeof(b));
    return compareWords(a, b);
}

// ---- life cycle ----

int initDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void* init)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int32_t id = fc->id;
    std::memset(fc, 0, sizeof(*fc));
    fc->id = id;
    int capacity = DATAXBAR_FC_CONNECTIONS, step = 0, maximum = DATAXBAR_FC_CONNECTIONS;
    if (init != nullptr) {
        const dataxbarflowcontrol_initarg* arg = (const dataxbarflowcontrol_initarg*)init;
        fc->id = arg->id;
        fc->xbar = arg->xbar;
        if (arg->connectionCapacity > 0)
            capacity = arg->connectionCapacity;
        step = arg->connectionGrowStep < 0 ? 0 : arg->connectionGrowStep;
        if (arg->connectionMaximum > 0)
            maximum = arg->connectionMaximum;
    }
    if (maximum < capacity || step == 0)
        maximum = capacity;
    // Every connection may hold a negotiating flow at once (each client does
    // until its request arrives), so the negotiating table matches them.
    const int flows = capacity * DATAXBAR_FC_FLOWS_PER_CONNECTION;
    fc->timing = kDataXBarFlowControlTiming;
    veso_data_tunnel_initarg tunnelArg = {0, 0, 0, 0, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_WAIT_TIMED, 1000000, 0};
    if (initVESORecursiveMutex(&fc->mutex1) != 0)
        return -1;
    if (initVESORecursiveMutex(&fc->mutex2) != 0)
        goto undoMutex1;
    if (initCommunicationDataTunnel(&fc->tunnel, &tunnelArg) != 0)
        goto undoMutex2;
    if (initVESOResourceArray(&fc->connections, capacity, step, maximum, sizeof(ConnectionKey),
                              sizeof(dataxbar_connection), sortDataXBarConnectionKey) != 0)
        goto undoTunnel;
    if (initVESOResourceArray(&fc->flows, flows, 0, flows, sizeof(FlowKey), sizeof(dataxbarflow),
                              sortDataXBarFlowKey) != 0)
        goto undoConnections;
    if (initVESOResourceArray(&fc->negotiating, maximum, 0, maximum, sizeof(NegotiatingKey),
                              sizeof(DataXBarNegotiatingFlow), sortDataXBarNegotiatingFlowKey) != 0)
        goto undoFlows;
    if (initVESOCondMutexPair(&fc->sleep) != 0)
        goto undoNegotiating;
    fc->connections.setLock(&fc->connections, &fc->mutex1);
    fc->flows.setLock(&fc->flows, &fc->mutex1);
    fc->negotiating.setLock(&fc->negotiating, &fc->mutex2);
    fc->send = sendToDataXBarFlowControlAgent;
    fc->recv = recvFromDataXBarFlowControlAgent;
    gettimeofday(&fc->lastAliveCycle, nullptr);
    runningOf(fc).store(1);
    return 0;
undoNegotiating:
    destroyVESOResourceArray(&fc->negotiating);
undoFlows:
    destroyVESOResourceArray(&fc->flows);
undoConnections:
    destroyVESOResourceArray(&fc->connections);
undoTunnel:
    destroyCommunicationDataTunnel(&fc->tunnel);
undoMutex2:
    destroyVESOMutex(&fc->mutex2);
undoMutex1:
    destroyVESOMutex(&fc->mutex1);
    return -1;
}

int setDataXBarFlowControlTiming(dataxbarflowcontrol* fc, const dataxbar_flowcontrol_timing* timing)
{
    if (fc == nullptr || timing == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (timing->negotiationCycle > 0)
        fc->timing.negotiationCycle = timing->negotiationCycle;
    if (timing->negotiationWait > 0)
        fc->timing.negotiationWait = timing->negotiationWait;
    if (timing->aliveCycle > 0)
        fc->timing.aliveCycle = timing->aliveCycle;
    return 0;
}

int startDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void*)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (fc->started != 0)
        return 0;
    // A stop before woke the tunnel and the sleep for good.
    rearmCommunicationDataTunnel(&fc->tunnel);
    lockVESOCondMutexPair(&fc->sleep);
    fc->sleep.mark = -1;
    unlockVESOCondMutexPair(&fc->sleep);
    runningOf(fc).store(1);
    gettimeofday(&fc->lastAliveCycle, nullptr);
    void* (*in)(void*) = fc->threadFunction != nullptr ? fc->threadFunction : runDataXBarFlowControlAgentIn;
    void* (*out)(void*) = fc->threadFunction != nullptr ? fc->threadFunction : runDataXBarFlowControlAgentOut;
    void* (*time)(void*) = fc->threadFunction != nullptr ? fc->threadFunction : runDataXBarFlowControlAgentTime;
    fc->started = 1;
    if (createVESOThread(&fc->inThread, in, fc, "flow-in") != 0) {
        stopDataXBarFlowControlAgent(fc, nullptr);
        return -1;
    }
    if (createVESOThread(&fc->outThread, out, fc, "flow-out") != 0) {
        stopDataXBarFlowControlAgent(fc, nullptr);
        return -1;
    }
    if (createVESOThread(&fc->timeThread, time, fc, "flow-time") != 0) {
        stopDataXBarFlowControlAgent(fc, nullptr);
        return -1;
    }
    return 0;
}

int stopDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void*)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    runningOf(fc).store(0);
    if (fc->started == 0)
        return 0;
    fc->tunnel.wake(&fc->tunnel);
    lockVESOCondMutexPair(&fc->sleep);
    fc->sleep.mark = VESO_TUNNEL_WOKEN;
    unlockVESOCondMutexPair(&fc->sleep);
    signalVESOCondMutex(&fc->sleep);
    int rc = 0;
    for (pthread_t* t : {&fc->inThread, &fc->outThread, &fc->timeThread}) {
        if (*t != 0)
            rc |= joinVESOThread(*t, nullptr);
        *t = 0;
    }
    fc->started = 0;
    return rc;
}

int destroyDataXBarFlowControlAgent(dataxbarflowcontrol* fc)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (fc->send == nullptr)
        return 0;
    changeDataXBarWays();
    int rc = 0;
    for (int i = 0; i < fc->flows.getSize(&fc->flows); i++) {
        dataxbarflow* flow = getDataXBarFlow(fc, i);
        if (flow != nullptr)
            destroyDataLock(&flow->lock);
    }
    for (int i = 0; i < fc->connections.getSize(&fc->connections); i++) {
        dataxbar_connection* c = getDataXBarConnection(fc, i);
        if (c != nullptr)
            deleteVESOSortedArray(&c->flows);
    }
    for (int i = 0; i < fc->negotiating.getSize(&fc->negotiating); i++) {
        DataXBarNegotiatingFlow* n = (DataXBarNegotiatingFlow*)fc->negotiating.get(&fc->negotiating, i);
        if (n != nullptr)
            destroyVESOCondMutexPair(&n->pair);
    }
    rc |= destroyVESOResourceArray(&fc->negotiating);
    rc |= destroyVESOResourceArray(&fc->flows);
    rc |= destroyVESOResourceArray(&fc->connections);
    rc |= destroyCommunicationDataTunnel(&fc->tunnel);
    rc |= destroyVESOCondMutexPair(&fc->sleep);
    rc |= destroyVESOMutex(&fc->mutex2);
    rc |= destroyVESOMutex(&fc->mutex1);
    fc->send = nullptr;
    fc->recv = nullptr;
    fc->xbar = nullptr;
    return rc;
}

// ---- connections ----

dataxbar_connection* findDataXBarConnection(dataxbarflowcontrol* fc, int local, int remote)
{
    if (fc == nullptr)
        return nullptr;
    ConnectionKey key = {-1, local, remote};
    return getDataXBarConnection(fc, fc->connections.locate(&fc->connections, &key));
}

dataxbar_connection* getDataXBarConnection(dataxbarflowcontrol* fc, int id)
{
    if (fc == nullptr || id < 0)
        return nullptr;
    return (dataxbar_connection*)fc->connections.get(&fc->connections, id);
}

int addDataXBarConnection(dataxbarflowcontrol* fc, int local, int remote)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    ConnectionKey key = {-1, local, remote};
    const int found = fc->connections.locate(&fc->connections, &key);
    if (found >= 0)
        return found;
    const int id = fc->connections.acquire(&fc->connections, &key);
    dataxbar_connection* c = getDataXBarConnection(fc, id);
    if (c == nullptr)
        return -1;
    c->id = id;
    c->local = local;
    c->remote = remote;
    c->fullWarned = 0;
    changeDataXBarWays();
    if (initVESOSortedArray(&c->flows, DATAXBAR_FC_FLOWS_PER_CONNECTION, 0, sizeof(int32_t), sortDataXBarFlowIDKey) != 0) {
        fc->connections.release(&fc->connections, id);
        return -1;
    }
    return id;
}

int delDataXBarConnection(dataxbarflowcontrol* fc, int local, int remote)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    dataxbar_connection* c = findDataXBarConnection(fc, local, remote);
    if (c == nullptr)
        return -1;
    deleteVESOSortedArray(&c->flows);
    changeDataXBarWays();
    return fc->connections.release(&fc->connections, c->id);
}

// ---- flows ----

dataxbarflow* getDataXBarFlow(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr || flow < 0)
        return nullptr;
    return (dataxbarflow*)fc->flows.get(&fc->flows, flow);
}

static void initFlow(dataxbarflow* f, int id, int connection, int destination,
                     int peerDestination)
{
    std::memset(f, 0, sizeof(*f));
    f->flags = DATAXBAR_POLICY_VALID;
    f->service = 2;
    f->id = id;
    f->connection = connection;
    f->remoteFlow = -1;
    f->destination = destination;
    f->peerDestination = peerDestination;
    f->send = sendToDataFlow;
    f->recv = recvFromDataFlow;
    f->uplink = -1;
    f->life = DATAXBAR_FLOW_LIFE;
    f->madeUs = vesoMonotonicUs();
    initDataLock(&f->lock);
    changeDataXBarWays();
}

int addDataXBarFlow(dataxbarflowcontrol* fc, int remote, int destination, int peerDestination)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    const int connection = addDataXBarConnection(fc, fc->id, remote);
    dataxbar_connection* c = getDataXBarConnection(fc, connection);
    if (c == nullptr)
        return -1;
    if (c->flows.getSize(&c->flows) >= DATAXBAR_FC_FLOWS_PER_CONNECTION) {
        if (c->fullWarned == 0)
            VESO_LOG(WARNING) << "The connection to node 0x" << std::hex << remote << std::dec << " holds its limit of "
                              << DATAXBAR_FC_FLOWS_PER_CONNECTION << " flows: further flows are refused";
        c->fullWarned = 1;
        return -1;
    }
    FlowKey key = {-1, connection};
    const int id = fc->flows.acquire(&fc->flows, &key);
    dataxbarflow* f = getDataXBarFlow(fc, id);
    if (f == nullptr) {
        if (c->flows.getSize(&c->flows) == 0)
            delDataXBarConnection(fc, fc->id, remote);
        return -1;
    }
    initFlow(f, id, connection, destination, peerDestination);
    int32_t word = id;
    int slot = -1;
    if (c->flows.add(&c->flows, &word) != 0 ||
        (locateDataXBarNegotiatingFlow(fc, id, &slot) < 0 && slot < 0)) {
        delDataXBarFlow(fc, id);
        return -1;
    }
    return id;
}

// A client's flow lets go of its sub id as it ends, and the client's path
// is closed: a client without a flow has nothing left to say.
static void endClientFlow(dataxbarflowcontrol* fc, int remote)
{
    if (fc->xbar == nullptr || !isDataXBarSubIDOf(fc->id, remote))
        return;
    closeDataXBarClientPath(fc->xbar, remote);
    leaveDataXBarSubID(fc->xbar, remote, DATAXBAR_SUBID_FLOW);
}

int delDataXBarFlow(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr)
        return -1;
    dataxbar_connection* c = getDataXBarConnection(fc, f->connection);
    int remote = 0;
    bool client = false;
    if (c != nullptr) {
        int32_t word = flow;
        c->flows.remove(&c->flows, &word);
        remote = c->remote;
        client = c->flows.getSize(&c->flows) == 0 && isDataXBarSubIDOf(fc->id, remote);
        if (c->flows.getSize(&c->flows) == 0)
            delDataXBarConnection(fc, c->local, c->remote);
        f->connection = -1;
        changeDataXBarWays();
    }
    if (f->uplink != -1 && fc->xbar != nullptr) {
        const int handle = f->uplink;
        const int rc = declineVESODataXBarService(fc->xbar, handle);
        // The service's decline normally closes the flow, which frees it; a
        // flow it left behind is freed here, so that none lingers without
        // its connection.
        f = getDataXBarFlow(fc, flow);
        if (f == nullptr) {
            if (client)
                endClientFlow(fc, remote);
            return rc;
        }
    }
    lockForWrite(&f->lock);
    f->tunnel = nullptr;
    unlockFromWrite(&f->lock);
    destroyDataLock(&f->lock);
    changeDataXBarWays();
    const int rc = fc->flows.release(&fc->flows, flow);
    if (client)
        endClientFlow(fc, remote);
    return rc;
}

int terminateDataXBarFlow(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr)
        return 0;
    if (f->uplink != -1)
        return declineVESODataXBarService(fc->xbar, f->uplink);
    sendDataXBarFlowControlFlowRemovalReq(fc, flow);
    delDataXBarFlow(fc, flow);
    return 0;
}

int setDataXBarFlowDestination(dataxbarflowcontrol* fc, int flow, int remoteFlow, int peerDestination)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr)
        return -1;
    f->remoteFlow = remoteFlow;
    f->peerDestination = peerDestination;
    changeDataXBarWays();
    return 0;
}

int setDataXBarFlowUplink(dataxbarflowcontrol* fc, int flow, xbar_flowuplink_arg* arg)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Lock order: mutex 1, then the flow's read-write lock.
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr)
        return arg == nullptr ? 0 : -1;
    lockForWrite(&f->lock);
    f->uplink = arg == nullptr ? -1 : arg->handle;
    f->tunnel = arg == nullptr ? nullptr : arg->tunnel;
    unlockFromWrite(&f->lock);
    return 0;
}

int setDataXBarFlowServiceHandle(dataxbarflowcontrol* fc, int flow, int handle)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockForWrite(&f->lock);
    f->uplink = handle;
    unlockFromWrite(&f->lock);
    return 0;
}

// The remote node of the flow's connection, or -1 when there is none.
static int remoteNodeOf(dataxbarflowcontrol* fc, int flow)
{
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    dataxbar_connection* c = f == nullptr ? nullptr : getDataXBarConnection(fc, f->connection);
    return c == nullptr ? -1 : c->remote;
}

int getDataXBarFlowRemoteXBarID(dataxbarflowcontrol* fc, int flow)
{
    const int remote = fc == nullptr ? -1 : remoteNodeOf(fc, flow);
    if (remote == -1)
        VESO_WARN_INVALID();
    return remote;
}

int isDataXBarFlowRemoteNode(dataxbarflowcontrol* fc, int flow, int node)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int remote = remoteNodeOf(fc, flow);
    return remote == -1 ? -1 : remote == node ? 1 : 0;
}

// What a message's route and header need of its flow and connection, read
// under mutex 1 in one hold; the route is picked and the header built from
// it with mutex 1 let go.
struct FlowView {
    bool found = false;          // the flow
    bool connected = false;      // and its connection
    uint32_t flags = 0;
    vesocrosstable fixedRoute{};
    int32_t id = 0;
    int32_t remoteFlow = 0;
    int32_t local = 0;  // the connection's nodes, 0 without one
    int32_t remote = 0;
    bool hadFailed = false; // its failed-send count was not 0
};

// The caller holds mutex 1.
static FlowView viewFlow(dataxbarflowcontrol* fc, int flow)
{
    FlowView v;
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr)
        return v;
    v.found = true;
    v.flags = f->flags;
    v.fixedRoute = f->fixedRoute;
    v.id = f->id;
    v.remoteFlow = f->remoteFlow;
    v.hadFailed = counter(f->failedSends).load(std::memory_order_relaxed) != 0;
    if (dataxbar_connection* c = getDataXBarConnection(fc, f->connection)) {
        v.connected = true;
        v.local = c->local;
        v.remote = c->remote;
    }
    return v;
}

// The routing table has its own lock: mutex 1 is not needed here.
static int routeOfView(dataxbarflowcontrol* fc, const FlowView& v, vesocrosstable* route)
{
    if (fc->xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!v.connected)
        return -1;
    dataxbar_mac_network* net = &fc->xbar->routing;
    if ((v.flags & DATAXBAR_POLICY_FIXED_ROUTE) == 0)
        return findDataXBarRoute(net, v.remote, route);
    vesocrosstable fixed = v.fixedRoute;
    int index = -1;
    if (locateDataXBarRoute(net, &fixed, &index) < 0)
        return -1;
    *route = v.fixedRoute;
    return 0;
}

int selDataXBarFlowRoute(dataxbarflowcontrol* fc, int flow, vesocrosstable* route)
{
    if (fc == nullptr || route == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    FlowView v;
    {
        DataXBarFlowTableLock lock(fc);
        v = viewFlow(fc, flow);
    }
    return routeOfView(fc, v, route);
}

static int setFlagByByte(dataxbarflow* f, uint32_t bit, void* value)
{
    if (value == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (*(const uint8_t*)value == 1)
        f->flags |= bit;
    else
        f->flags &= ~bit;
    return 0;
}

int setDataXBarFlowPolicy(dataxbarflowcontrol* fc, int flow, int policy, void* value)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    changeDataXBarWays();
    switch (policy) {
    case DATAXBAR_POLICY_VALID:
    case DATAXBAR_POLICY_KEEP:
    case DATAXBAR_POLICY_CLIENT:
        return setFlagByByte(f, (uint32_t)policy, value);
    case DATAXBAR_POLICY_FIXED_ROUTE:
        if (value == nullptr) {
            f->flags &= ~DATAXBAR_POLICY_FIXED_ROUTE;
            return 0;
        }
        std::memcpy(&f->fixedRoute, value, sizeof(f->fixedRoute));
        f->flags |= DATAXBAR_POLICY_FIXED_ROUTE;
        return 0;
    case DATAXBAR_POLICY_SERVICE:
        if (value == nullptr)
            return 0;
        std::memcpy(&f->service, value, sizeof(f->service));
        f->flags |= DATAXBAR_POLICY_SERVICE;
        return 0;
    default:
        return -1;
    }
}

int getDataXBarFlowPolicy(dataxbarflowcontrol* fc, int flow, int policy, void* out, int outSize)
{
    if (fc == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    switch (policy) {
    case DATAXBAR_POLICY_VALID:
    case DATAXBAR_POLICY_KEEP:
    case DATAXBAR_POLICY_CLIENT:
        if (outSize < 1)
            return -1;
        *(uint8_t*)out = (uint8_t)(f->flags & (uint32_t)policy);
        return 0;
    case DATAXBAR_POLICY_SERVICE:
        if (outSize < 4)
            return -1;
        std::memcpy(out, &f->service, sizeof(f->service));
        return 0;
    default:
        return -1;
    }
}

static int readCounter(dataxbarflowcontrol* fc, int flow, int32_t dataxbarflow::*field)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    return f == nullptr ? -1 : counter(f->*field).load(std::memory_order_relaxed);
}

int getDataXBarFlowLife(dataxbarflowcontrol* fc, int flow)
{
    return readCounter(fc, flow, &dataxbarflow::life);
}

int getDataXBarFlowFailedSends(dataxbarflowcontrol* fc, int flow)
{
    return readCounter(fc, flow, &dataxbarflow::failedSends);
}

int getDataXBarFlowRefusedSends(dataxbarflowcontrol* fc, int flow)
{
    return readCounter(fc, flow, &dataxbarflow::refusedSends);
}

int isDataXBarFlowOpen(dataxbarflowcontrol* fc, int flow)
{
    return readCounter(fc, flow, &dataxbarflow::open);
}

// ---- negotiating flows ----

static DataXBarNegotiatingFlow* negotiatingRecord(dataxbarflowcontrol* fc, int id)
{
    return id < 0 ? nullptr : (DataXBarNegotiatingFlow*)fc->negotiating.get(&fc->negotiating, id);
}

int locateDataXBarNegotiatingFlow(dataxbarflowcontrol* fc, int flow, int* slot)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    NegotiatingKey key = {-1, flow};
    const int found = fc->negotiating.locate(&fc->negotiating, &key);
    if (found >= 0 || slot == nullptr)
        return found;
    lockVESOMutex(&fc->mutex2);
    const int id = fc->negotiating.acquire(&fc->negotiating, &key);
    DataXBarNegotiatingFlow* n = negotiatingRecord(fc, id);
    if (n != nullptr) {
        n->id = id;
        n->flow = flow;
        n->state = DATAXBAR_FLOW_CREATED;
        gettimeofday(&n->changed, nullptr);
        initVESOCondMutexPair(&n->pair);
        *slot = id;
    }
    unlockVESOMutex(&fc->mutex2);
    return -1;
}

// The negotiating record of the flow, or null; the caller holds mutex 2.
static DataXBarNegotiatingFlow* negotiatingRecordOfFlow(dataxbarflowcontrol* fc, int flow)
{
    return negotiatingRecord(fc, locateDataXBarNegotiatingFlow(fc, flow, nullptr));
}

int delDataXBarNegotiatingFlow(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&fc->mutex2);
    DataXBarNegotiatingFlow* n = negotiatingRecordOfFlow(fc, flow);
    int rc = -1;
    if (n != nullptr) {
        n->flow = -1;
        n->state = DATAXBAR_FLOW_CREATED;
        destroyVESOCondMutexPair(&n->pair);
        rc = fc->negotiating.release(&fc->negotiating, n->id);
    }
    unlockVESOMutex(&fc->mutex2);
    return rc;
}

int updateDataXBarFlowState(dataxbarflowcontrol* fc, int flow, DataXBarFCCTRLFlowState state)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Lock order: mutex 1, then mutex 2.
    DataXBarFlowTableLock lock(fc);
    lockVESOMutex(&fc->mutex2);
    DataXBarNegotiatingFlow* n = negotiatingRecordOfFlow(fc, flow);
    int rc = -1;
    if (n != nullptr) {
        if (n->state != state)
            gettimeofday(&n->changed, nullptr);
        n->state = state;
        dataxbarflow* f = getDataXBarFlow(fc, flow);
        if (f != nullptr && (state == DATAXBAR_FLOW_CONFIRM_SENT || state == DATAXBAR_FLOW_OPEN))
            counter(f->open).store(1, std::memory_order_relaxed);
        rc = 0;
    }
    unlockVESOMutex(&fc->mutex2);
    return rc;
}

int getDataXBarFlowState(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&fc->mutex2);
    DataXBarNegotiatingFlow* n = negotiatingRecordOfFlow(fc, flow);
    const int state = n == nullptr ? -1 : (int)n->state;
    unlockVESOMutex(&fc->mutex2);
    return state;
}

int waitOnDataXBarFlow(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The record stays while its state is 1 or 3: only the time thread or
    // this opener (through state 8) lets it go.
    lockVESOMutex(&fc->mutex2);
    DataXBarNegotiatingFlow* n = negotiatingRecordOfFlow(fc, flow);
    unlockVESOMutex(&fc->mutex2);
    if (n == nullptr)
        return -1;
    struct timespec deadline;
    futurecondtime(&deadline, fc->timing.negotiationWait);
    lockVESOCondMutexPair(&n->pair);
    while (n->pair.mark != DATAXBAR_FLOW_CONFIRMED && n->pair.mark != DATAXBAR_FLOW_FAILED) {
        if (waitVESOCondTill(&n->pair, &deadline) == ETIMEDOUT)
            break;
    }
    const int mark = n->pair.mark;
    unlockVESOCondMutexPair(&n->pair);
    if (mark == DATAXBAR_FLOW_CONFIRMED)
        return 0;
    updateDataXBarFlowState(fc, flow, DATAXBAR_FLOW_FAILED);
    return DATAXBAR_FLOW_TIMEOUT;
}

// ---- data paths ----

int convertDataXBarFlowHeader(vesocompathtxrxarg* arg)
{
    if (arg->length < (int)sizeof(dataxbar_flow_header))
        return -1;
    dataxbar_flow_header f;
    std::memcpy(&f, arg->buffer, sizeof(f));
    dataxbar_data_header d;
    std::memset(&d, 0, sizeof(d));
    d.flow = (int32_t)f.destinationFlow;
    d.groupingMode = (int32_t)f.groupingMode;
    d.sourceAddress = f.sourceAddress;
    d.kind = f.kind;
    std::memmove(arg->buffer + sizeof(d), arg->buffer + sizeof(f), (size_t)(arg->length - (int)sizeof(f)));
    std::memcpy(arg->buffer, &d, sizeof(d));
    arg->length -= (int)(sizeof(f) - sizeof(d));
    return arg->length;
}

static int deliver(dataxbarflowcontrol* fc, vesocompathtxrxarg* arg)
{
    if (arg->length < (int)sizeof(dataxbar_flow_header))
        return -1;
    dataxbar_flow_header h;
    std::memcpy(&h, arg->buffer, sizeof(h));
    const int32_t flow = (int32_t)h.destinationFlow;
    if (flow < -1)
        return -1;
    {
        DataXBarFlowTableLock lock(fc);
        if (flow != -1) {
            dataxbarflow* f = getDataXBarFlow(fc, flow);
            if (f == nullptr)
                return -1;
            dataxbar_connection* c = getDataXBarConnection(fc, f->connection);
            if (h.kind == DATAXBAR_FLOW_DATA && counter(f->open).load(std::memory_order_relaxed) == 1 && f->send != nullptr) {
                // Data is taken only from the node the flow talks to.
                if (c == nullptr || (uint32_t)c->remote != h.sourceNode)
                    return -1;
                if (convertDataXBarFlowHeader(arg) <= 0)
                    return -1;
                // -> sendToDataFlow (this file): into the uplink tunnel of the flow's service agent
                return f->send(f, 0, arg);
            }
        }
    }
    return fc->tunnel.receive(&fc->tunnel, 0, arg);
}

// The header of the message's flow as v saw it; the message's length, or
// -1 when the flow was not found or the message does not fit.
static int writeFlowHeader(const FlowView& v, vesocompathtxrxarg* arg, int capacity)
{
    if (arg->length < (int)sizeof(dataxbar_data_header))
        return -1;
    dataxbar_data_header d;
    std::memcpy(&d, arg->buffer, sizeof(d));
    const int grow = (int)(sizeof(dataxbar_flow_header) - sizeof(d)) + (arg->peer != nullptr ? DATAXBAR_SOURCE_ADDRESS_SIZE : 0);
    if (!v.found || arg->length + grow > capacity)
        return -1;
    dataxbar_flow_header h;
    std::memset(&h, 0, sizeof(h));
    h.kind = d.kind;
    h.pathId = -1;
    h.valid = (v.flags & DATAXBAR_POLICY_VALID) != 0 ? 1 : 0;
    h.sourceNode = (uint32_t)v.local;
    h.destinationNode = (uint32_t)v.remote;
    h.sourceFlow = (uint32_t)v.id;
    h.destinationFlow = (uint32_t)v.remoteFlow;
    h.groupingMode = (uint32_t)d.groupingMode;
    const int payload = arg->length - (int)sizeof(d);
    char* behind = arg->buffer + sizeof(h);
    if (arg->peer != nullptr) {
        h.sourceAddress = 1;
        std::memmove(behind + DATAXBAR_SOURCE_ADDRESS_SIZE, arg->buffer + sizeof(d), (size_t)payload);
        const uint32_t address = ntohl(arg->peer->sin_addr.s_addr);
        const uint16_t port = ntohs(arg->peer->sin_port);
        std::memcpy(behind, &address, sizeof(address));
        std::memcpy(behind + sizeof(address), &port, sizeof(port));
    } else {
        std::memmove(behind, arg->buffer + sizeof(d), (size_t)payload);
    }
    std::memcpy(arg->buffer, &h, sizeof(h));
    arg->length += grow;
    return arg->length;
}

int buildDataXBarFlowHeader(dataxbarflowcontrol* fc, vesocompathtxrxarg* arg, int capacity)
{
    if (arg->length < (int)sizeof(dataxbar_data_header))
        return -1;
    dataxbar_data_header d;
    std::memcpy(&d, arg->buffer, sizeof(d));
    FlowView v;
    {
        DataXBarFlowTableLock lock(fc);
        v = viewFlow(fc, d.flow);
    }
    return writeFlowHeader(v, arg, capacity);
}

static void countFailedSend(dataxbarflowcontrol* fc, int flow)
{
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f != nullptr)
        counter(f->failedSends).fetch_add(1, std::memory_order_relaxed);
    // The next send of the flow, whoever makes it, looks the flow up again
    // and sets the count back to 0 when it goes.
    changeDataXBarWays();
}

// A message its path's outgoing queue refused is a value its client never sees:
// it counts against its flow, and the flow's record says so at most once a
// period, however many follow, so a full queue cannot flood the log.
static void countRefusedSend(dataxbarflowcontrol* fc, int flow)
{
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr)
        return;
    const int32_t refused = counter(f->refusedSends).fetch_add(1, std::memory_order_relaxed) + 1;
    long long leftOut = 0;
    if (takeVESORecordTurn(&f->refusalPace, VESO_REFUSAL_RECORD_PERIOD_US, &leftOut) == 0)
        return;
    VESO_LOG(WARNING) << "The outgoing queue of its path holds its limit: a message of flow " << flow
                      << " is refused (" << refused << " of the flow refused so far, " << leftOut
                      << " left out since the last record)";
}

static int handOutgoing(dataxbarflowcontrol* fc, int flow, vesocompathtxrxarg* arg, bool buildHeader);

// The way out of a flow that a message of the thread's write batch took:
// its view, its route and the next hop's agent, held until the batch ends.
// A data controller's cycle sends its messages of one client in one batch;
// the second finds its way here instead of in the flow table, the routing
// table and the agent array, which every sender of every patient meets at
// once each tick. A flow changed meanwhile is met by the next batch, as a
// change just after the batch's last hand-off would be.
struct BatchWay {
    dataxbarflowcontrol* fc; // null: none kept
    int flow;
    FlowView view;
    vesocrosstable route;
    dataxbar_txrxagent* agent; // held
};

static thread_local BatchWay tBatchWay = {nullptr, -1, {}, {}, nullptr};

static void dropBatchWay(void*)
{
    releaseDataXBarTxRxArrayAgent(tBatchWay.agent);
    tBatchWay = {nullptr, -1, {}, {}, nullptr};
}

// The way kept for the flow, or null.
static BatchWay* keptWay(dataxbarflowcontrol* fc, int flow)
{
    return tBatchWay.fc == fc && tBatchWay.flow == flow ? &tBatchWay : nullptr;
}

// Keeps the way with its agent's hold while the thread's batch is open;
// false when no batch is open, and the caller lets go of the hold.
static bool keepWay(dataxbarflowcontrol* fc, int flow, const FlowView& v, const vesocrosstable& route,
                    dataxbar_txrxagent* agent)
{
    if (atVESOPhyWriteBatchEnd(dropBatchWay, nullptr) != 0)
        return false;
    releaseDataXBarTxRxArrayAgent(tBatchWay.agent);
    tBatchWay = {fc, flow, v, route, agent};
    return true;
}

// The ways a thread found for the flows it sends on (a runner's clients, a
// service's one), each with the way generation it was found under: while
// the generation stays, a period's first message of the flow takes its view
// and its route from here, and meets neither the flow table's mutex 1 nor
// the routing table's lock, which every sender of every patient would meet
// each tick. The next hop's agent is still found and held for each message
// or write batch. A way is kept only when it went out with no failed send
// counted against the flow; a failed send raises the generation, so that
// the flow's next send finds the flow again and sets the count back to 0.
struct KnownWay {
    dataxbarflowcontrol* fc; // null: none
    int flow;
    uint64_t generation;
    FlowView view;
    vesocrosstable route;
};

// A flow's slot is its id's low bits. The slots are made on the thread's
// first send, so that threads that never send have none.
constexpr int kKnownWays = DATAXBAR_FC_KNOWN_WAYS;
static_assert((kKnownWays & (kKnownWays - 1)) == 0);

struct KnownWays {
    KnownWay* slots = nullptr;
    ~KnownWays() { std::free(slots); }
};

static thread_local KnownWays tKnownWays;

static KnownWay* knownWaySlot(int flow)
{
    if (tKnownWays.slots == nullptr)
        tKnownWays.slots = static_cast<KnownWay*>(std::calloc(kKnownWays, sizeof(KnownWay)));
    return tKnownWays.slots == nullptr ? nullptr : &tKnownWays.slots[flow & (kKnownWays - 1)];
}

// The flow's way, while nothing has changed since it was found; or null.
static const KnownWay* knownWay(dataxbarflowcontrol* fc, int flow)
{
    const KnownWay* w = knownWaySlot(flow);
    if (w == nullptr || w->fc != fc || w->flow != flow || w->generation != readDataXBarWayGeneration())
        return nullptr;
    return w;
}

static void rememberWay(dataxbarflowcontrol* fc, int flow, uint64_t generation, const FlowView& v,
                        const vesocrosstable& route)
{
    if (KnownWay* w = knownWaySlot(flow))
        *w = {fc, flow, generation, v, route};
}

// A service's message is routed on the service's own thread, as the
// outgoing thread's pass would route it: what the header and the route
// need of the flow is read under one short hold of mutex 1, and the header
// is built and the route taken with mutex 1 let go (handOutgoing). The next
// hop's agent writes the message to the socket of the path that carries it
// when nothing is ahead of it there, else puts it into that path's
// outgoing queue. No thread is woken between the service and the socket
// but the path's send thread, for a backlog.
static int queueOutgoing(dataxbarflowcontrol* fc, vesocompathtxrxarg* arg)
{
    if (arg->buffer == nullptr || arg->length <= (int)sizeof(dataxbar_data_header))
        return -1;
    int32_t flow;
    std::memcpy(&flow, arg->buffer, sizeof(flow));
    if (flow < 0)
        return -1;
    // The caller's buffer holds only its message: the header is built in one
    // of our own.
    char buffer[DATAXBAR_FC_BUFFER_SIZE];
    if (arg->length > DATAXBAR_FC_BUFFER_SIZE)
        return -1;
    std::memcpy(buffer, arg->buffer, (size_t)arg->length);
    vesocompathtxrxarg own = {arg->peer, buffer, arg->length};
    return handOutgoing(fc, flow, &own, true);
}

int sendToDataXBarFlowControlAgent(dataxbarflowcontrol* fc, int direction, vesocompathtxrxarg* arg)
{
    if (fc == nullptr || arg == nullptr || arg->buffer == nullptr || (direction != 0 && direction != 1)) {
        VESO_WARN_INVALID();
        return -1;
    }
    return direction == 0 ? deliver(fc, arg) : queueOutgoing(fc, arg);
}

int recvFromDataXBarFlowControlAgent(dataxbarflowcontrol* fc, int direction, vesocompathtxrxarg* arg)
{
    if (fc == nullptr || arg == nullptr || arg->buffer == nullptr || (direction != 0 && direction != 1)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (fc->tunnel.send(&fc->tunnel, direction, arg) < 0)
        return -1;
    return direction == 0 ? convertDataXBarFlowHeader(arg) : arg->length;
}

int sendToDataXBarFlowControlAgentFlow(dataxbarflowcontrol* fc, int flow, int direction, vesocompathtxrxarg* arg)
{
    if (fc == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // -> sendToDataXBarFlowControlAgent (this file): queueOutgoing, handOutgoing
    if (direction == 1)
        return fc->send(fc, 1, arg);
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // -> sendToDataFlow (this file)
    return f->send(f, direction, arg);
}

int recvFromDataXBarFlowControlAgentFlow(dataxbarflowcontrol* fc, int flow, int direction, vesocompathtxrxarg* arg)
{
    if (fc == nullptr || arg == nullptr || direction != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The take may wait for the tunnel's time-out: mutex 1 is not held over
    // it, the tunnel pointer is read under the flow's read lock.
    veso_data_tunnel* tunnel = nullptr;
    {
        DataXBarFlowTableLock lock(fc);
        dataxbarflow* f = getDataXBarFlow(fc, flow);
        if (f == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        lockForRead(&f->lock);
        tunnel = f->tunnel;
        unlockFromRead(&f->lock);
    }
    if (tunnel == nullptr)
        return -1;
    return tunnel->send(tunnel, 0, arg);
}

int sendToDataFlow(dataxbarflow* flow, int direction, vesocompathtxrxarg* arg)
{
    if (flow == nullptr || arg == nullptr || direction != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    counter(flow->life).store(DATAXBAR_FLOW_LIFE, std::memory_order_relaxed);
    lockForRead(&flow->lock);
    // -> commDataTunnelRecvFunc (VESODataTunnel.cpp): a put for the agent's incoming thread
    const int rc = flow->tunnel == nullptr ? -1 : flow->tunnel->receive(flow->tunnel, 0, arg);
    unlockFromRead(&flow->lock);
    return rc;
}

int recvFromDataFlow(dataxbarflow* flow, int direction, vesocompathtxrxarg* arg)
{
    if (flow == nullptr || arg == nullptr || direction != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockForRead(&flow->lock);
    const int rc = flow->tunnel == nullptr ? -1 : flow->tunnel->send(flow->tunnel, 0, arg);
    unlockFromRead(&flow->lock);
    return rc;
}

int routeDataXBarFlowMessage(dataxbarflowcontrol* fc, int flow, vesocompathtxrxarg* arg)
{
    return handOutgoing(fc, flow, arg, false);
}

// Mutex 1 is held only to read what the header and the route need of the
// flow: every service's sender meets here at once each tick. The header is
// built and the route picked from that view with mutex 1 let go; a flow
// changed meanwhile is met by the next message, as one changed just after
// the hand-off would be. A view and route the thread found before, with
// nothing changed since (KnownWay), are taken without either lock. The next
// hop's agent is found under the array's lock and held over the hand-off
// with no lock at all, which keeps it from being destroyed meanwhile;
// inside a write batch the way is kept for the batch's next message of the
// flow (BatchWay). The flow's failed-send count goes back to 0 under mutex 1
// again, and only when it was not 0. This function never holds two locks
// together (a caller may hold mutex 1: mutex 1 comes before the array's
// lock and the routing table's).
static int handOutgoing(dataxbarflowcontrol* fc, int flow, vesocompathtxrxarg* arg, bool buildHeader)
{
    BatchWay* kept = keptWay(fc, flow);
    const KnownWay* known = kept == nullptr ? knownWay(fc, flow) : nullptr;
    FlowView v;
    // Read before the tables: a change made after this is seen at the next
    // look.
    uint64_t generation = 0;
    if (kept != nullptr) {
        v = kept->view;
    } else if (known != nullptr) {
        v = known->view;
    } else {
        generation = readDataXBarWayGeneration();
        DataXBarFlowTableLock lock(fc);
        v = viewFlow(fc, flow);
    }
    if (buildHeader) {
        if (writeFlowHeader(v, arg, DATAXBAR_FC_BUFFER_SIZE) < 0)
            return -1;
        arg->peer = nullptr; // the address is in the message now
    }
    vesocrosstable route;
    dataxbar_txrxagent* agent = nullptr;
    if (kept != nullptr) {
        route = kept->route;
        agent = kept->agent;
    } else if (known != nullptr) {
        route = known->route;
        agent = holdDataXBarTxRxArrayAgent(&fc->xbar->agents, fc->id, route.nextHop);
    } else if (routeOfView(fc, v, &route) != 0) {
        countFailedSend(fc, flow);
        return -1;
    } else {
        agent = holdDataXBarTxRxArrayAgent(&fc->xbar->agents, fc->id, route.nextHop);
    }
    if (agent == nullptr) {
        countFailedSend(fc, flow);
        return -1;
    }
    if (route.pathId != -1) {
        dataxbar_flow_header h;
        std::memcpy(&h, arg->buffer, sizeof(h));
        h.pathId = route.pathId;
        std::memcpy(arg->buffer, &h, sizeof(h));
    }
    errno = 0;
    // -> sendToDataXBarTxRxAgent (VESODataXBarTxRxAgent.cpp): handToPath, sendToVESOPhy
    const int rc = agent->send(agent, 1, arg);
    const bool refused = rc < 0 && errno == ENOBUFS;
    if (kept == nullptr && known == nullptr && !v.hadFailed)
        rememberWay(fc, flow, generation, v, route);
    if (kept == nullptr && !keepWay(fc, flow, v, route, agent))
        releaseDataXBarTxRxArrayAgent(agent);
    if (v.hadFailed) {
        DataXBarFlowTableLock lock(fc);
        if (dataxbarflow* f = getDataXBarFlow(fc, flow))
            counter(f->failedSends).store(0, std::memory_order_relaxed);
        if (BatchWay* way = keptWay(fc, flow))
            way->view.hadFailed = false;
    }
    if (refused)
        countRefusedSend(fc, flow);
    return rc;
}
