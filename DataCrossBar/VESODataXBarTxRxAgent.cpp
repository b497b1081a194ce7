// The tx/rx agents and their array: the header rewriting between the flow
// layer's and the physical layer's form, the endpoint stamp, forwarding,
// the statistics per (node, path), the two threads of an agent, and the
// array with its cleaner.
//
// An agent leaves the array in three steps: under the array's lock it is
// marked leaving, after which no look-up finds it and nothing new is put
// into its tunnel by another agent; with the lock released its threads are
// woken and joined (a receive thread that is forwarding may be waiting for
// that very lock); under the lock again every path still linked to its
// tunnel is unlinked, and the agent is destroyed and its id released.
//
// The endpoints that do not route for themselves (client connections,
// any-cast endpoints, multicast groups) are named by the path a message
// came in on, never by the message: their frames always get the
// endpoint's own id as source and this cross bar's id and the endpoint's
// flow as destination, whatever routing words they carry. A neighbouring
// cross bar's frames reach a flow of ours only when the neighbour is that
// flow's other end; they are never passed on to our own endpoints.
#include "VESODataXBar.h"

#include "CSLog.h"
#include "VESOTime.h"

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

static std::atomic_ref<uint8_t> runningOf(dataxbar_txrxagent* agent)
{
    return std::atomic_ref<uint8_t>(agent->running);
}

static std::atomic_ref<uint8_t> runningOf(dataxbar_tragent_array* array)
{
    return std::atomic_ref<uint8_t>(array->running);
}

// The key of an agent in the array: {agent id, own id, neighbour id}.
struct AgentKey {
    int32_t id;
    int32_t own;
    int32_t node;
};
static_assert(sizeof(AgentKey) == 12);

static int compareInt(int32_t a, int32_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

int sortDataXBarTxRxAgentIDInfoKey(const void* key, const void* element)
{
    AgentKey a, b;
    std::memcpy(&a, key, sizeof(a));
    std::memcpy(&b, element, sizeof(b));
    if (int c = compareInt(a.own, b.own))
        return c;
    return compareInt(a.node, b.node);
}

// (path, node), path first.
static int compareStatisticEntry(const void* key, const void* element)
{
    const dataxbar_txrx_statistic_entry* a = (const dataxbar_txrx_statistic_entry*)key;
    const dataxbar_txrx_statistic_entry* b = (const dataxbar_txrx_statistic_entry*)element;
    if (int c = compareInt(a->path, b->path))
        return c;
    return compareInt(a->node, b->node);
}

// ---- headers ----

static void flowToTxRx(const dataxbar_flow_header& f, dataxbar_txrx_header* t)
{
    std::memset(t, 0, sizeof(*t));
    t->frameType = f.kind == DATAXBAR_FLOW_DATA ? DATAXBAR_FRAME_DATA : DATAXBAR_FRAME_FLOW_CONTROL;
    t->groupingMode = f.groupingMode;
    t->pathId = f.pathId;
    t->valid = f.valid;
    t->sourceNode = f.sourceNode;
    t->destinationNode = f.destinationNode;
    t->sourceFlow = f.sourceFlow;
    t->destinationFlow = f.destinationFlow;
    t->sourceAddress = f.sourceAddress;
}

// On the way up the valid flag is 0.
static void txRxToFlow(const dataxbar_txrx_header& t, dataxbar_flow_header* f)
{
    std::memset(f, 0, sizeof(*f));
    f->kind = t.frameType == DATAXBAR_FRAME_DATA ? DATAXBAR_FLOW_DATA : DATAXBAR_FLOW_CONTROL;
    f->pathId = t.pathId;
    f->sourceNode = t.sourceNode;
    f->destinationNode = t.destinationNode;
    f->sourceFlow = t.sourceFlow;
    f->destinationFlow = t.destinationFlow;
    f->groupingMode = t.groupingMode;
    f->sourceAddress = t.sourceAddress;
}

static bool isDataOrControlFrame(uint32_t type)
{
    return type == DATAXBAR_FRAME_DATA || type == DATAXBAR_FRAME_FLOW_CONTROL;
}

// Stamps a received header with the ids of the endpoint the agent serves:
// 0, or -1 when the endpoint's record is missing (with the warning) or the
// frame's valid flag is not the record's in-use byte.
static int stampEndpoint(dataxbar_txrxagent* agent, dataxbar_txrx_header* h)
{
    dataxbar* xbar = agent->xbar;
    const int32_t node = agent->node;
    if (!isDataXBarSubIDOf(agent->own, node) && !isDataXBarAnyCastIDOf(agent->own, node) && !isDataXBarMCastID(node))
        return 0;
    dataxbar_endpoint_info endpoint;
    if (getDataXBarEndpointInfo(xbar, node, &endpoint) != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (h->valid != endpoint.inUse)
        return -1;
    h->sourceNode = (uint32_t)endpoint.id;
    h->destinationNode = (uint32_t)agent->own;
    h->destinationFlow = (uint32_t)endpoint.flow;
    return 0;
}

// ---- statistics ----

// Counts one message of (node, path); the first of a pair refreshes the
// route to the node on that path. The mutex is released before the
// refresh, which takes the routing agent's locks.
static int countMessage(veso_txrx_statistic_agt* s, int32_t node, int32_t path, int direction)
{
    if (path < 0)
        return -1;
    dataxbar_txrx_statistic_entry key;
    std::memset(&key, 0, sizeof(key));
    key.node = node;
    key.path = path;
    lockVESOMutex(&s->mutex);
    int position = 0;
    const int found = bsearchlocate(&key, s->entries.data, s->entries.count, s->entries.elementSize, &position,
                                    compareStatisticEntry);
    if (found >= 0) {
        dataxbar_txrx_statistic_entry* e = (dataxbar_txrx_statistic_entry*)s->entries.get(&s->entries, found);
        (direction == 0 ? e->received : e->sent)++;
        unlockVESOMutex(&s->mutex);
        return 0;
    }
    key.received = direction == 0 ? 1 : 0;
    key.sent = direction == 1 ? 1 : 0;
    gettimeofday(&key.time, nullptr);
    const int added = s->entries.add(&s->entries, position, &key);
    dataxbar_txrxagent* agent = s->agent;
    unlockVESOMutex(&s->mutex);
    if (added != 0)
        return -1;
    if (agent == nullptr || agent->xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesocrosstable route = {node, -1, path, 0, 0, 0};
    return refreshDataXBarRoute(&agent->xbar->routing, &route);
}

int updateDataXBarTxRxStatistics(veso_txrx_statistic_agt* statistics, dataxbar_txrx_header* header, int direction)
{
    if (statistics == nullptr || header == nullptr || direction < 0 || direction > 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (direction == 1)
        return countMessage(statistics, (int32_t)header->destinationNode, header->pathId, 1);
    if (statistics->agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!isDataOrControlFrame(header->frameType) || stampEndpoint(statistics->agent, header) != 0)
        return -1;
    return countMessage(statistics, (int32_t)header->sourceNode, header->pathId, 0);
}

// ---- one agent ----

int initDataXBarTxRxAgent(dataxbar_txrxagent* agent, dataxbar_txrxagent_initarg* arg)
{
    if (agent == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int32_t id = agent->id;
    std::memset(agent, 0, sizeof(*agent));
    agent->id = id;
    agent->own = arg->own;
    agent->node = arg->node;
    agent->xbar = arg->xbar;
    veso_data_tunnel_initarg tunnel = {81920, 40960, 64, 32, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_WAIT, 1000000, 0};
    if (initCommunicationDataTunnel(&agent->tunnel, &tunnel) != 0)
        return -1;
    agent->send = sendToDataXBarTxRxAgent;
    agent->recv = recvFromDataXBarTxRxAgent;
    agent->forward = forwardByDataXBarTxRxAgent;
    veso_txrx_statistic_agt* s = &agent->statistics;
    s->checkPeriod = DATAXBAR_TXRX_CHECK_PERIOD;
    if (initVESORecursiveMutex(&s->mutex) != 0) {
        destroyCommunicationDataTunnel(&agent->tunnel);
        return -1;
    }
    const int rc = initVESOArray(&s->entries, 32, 16, sizeof(dataxbar_txrx_statistic_entry));
    if (rc != 0) {
        destroyVESOMutex(&s->mutex);
        destroyCommunicationDataTunnel(&agent->tunnel);
        return rc;
    }
    s->agent = agent;
    runningOf(agent).store(1);
    return 0;
}

int startDataXBarTxRxAgent(dataxbar_txrxagent* agent, void*)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const size_t stack = VESOPHY_CONNECTION_THREAD_STACK;
    if (createVESOThreadWithStack(&agent->recvThread, runDataXBarTxRxAgentRecv, agent, stack, "txrx-recv") != 0) {
        agent->recvThread = 0;
        return -1;
    }
    if (createVESOThreadWithStack(&agent->sendThread, runDataXBarTxRxAgentSend, agent, stack, "txrx-send") != 0) {
        agent->sendThread = 0;
        return -1;
    }
    return 0;
}

int stopDataXBarTxRxAgent(dataxbar_txrxagent* agent, void*)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (runningOf(agent).exchange(0) == 0)
        return 0;
    int rc = agent->tunnel.wake(&agent->tunnel);
    for (pthread_t* thread : {&agent->sendThread, &agent->recvThread}) {
        if (*thread != 0 && joinVESOThread(*thread, nullptr) != 0)
            rc = -1;
        *thread = 0;
    }
    return rc == 0 ? 0 : -1;
}

// The paths linked to the agent's tunnel are unlinked first, so that none
// delivers into it once it is gone; each closes itself at its next frame. A client's
// agent takes the client's neighbour entry with it and lets go of its sub
// id, which is released once the client's flow has gone as well.
int destroyDataXBarTxRxAgent(dataxbar_txrxagent* agent)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    dataxbar* xbar = agent->xbar;
    if (xbar != nullptr) {
        unlinkCommunicationPathTunnel(&xbar->phy, &agent->tunnel);
        // The neighbour entry goes before the sub id: once the id is free a
        // new client may take it and enter a neighbour entry of its own.
        if (isDataXBarSubIDOf(agent->own, agent->node)) {
            delDataXBarNeighbor(&xbar->routing, agent->node);
            leaveDataXBarSubID(xbar, agent->node, DATAXBAR_SUBID_AGENT);
        }
    }
    const int rc = destroyCommunicationDataTunnel(&agent->tunnel);
    veso_txrx_statistic_agt* s = &agent->statistics;
    s->checkPeriod = -1;
    s->agent = nullptr;
    destroyVESOMutex(&s->mutex);
    deleteVArray(&s->entries);
    agent->sendThread = 0;
    agent->recvThread = 0;
    return rc;
}

veso_data_tunnel* getDataXBarTxRxAgentDataTunnel(dataxbar_txrxagent* agent)
{
    return agent == nullptr ? nullptr : &agent->tunnel;
}

// A reply to an own any-cast endpoint goes to the address the message
// carries: the peer record is filled from it and the 6 bytes removed.
static int takeOutgoing(dataxbar_txrxagent* agent, vesocompathtxrxarg* arg)
{
    if (arg->length < DATAXBAR_TXRX_HEADER_SIZE)
        return -1;
    dataxbar_txrx_header h;
    std::memcpy(&h, arg->buffer, sizeof(h));
    if (!isDataXBarAnyCastIDOf(agent->own, agent->node)) {
        if (h.sourceAddress == 1)
            return -1;
        arg->peer = nullptr;
        return arg->length;
    }
    if (arg->peer == nullptr || h.sourceAddress != 1 ||
        arg->length < DATAXBAR_TXRX_HEADER_SIZE + DATAXBAR_TXRX_SOURCE_ADDRESS_SIZE) {
        VESO_WARN_INVALID();
        return -1;
    }
    uint32_t address;
    uint16_t port;
    std::memcpy(&address, arg->buffer + sizeof(h), sizeof(address));
    std::memcpy(&port, arg->buffer + sizeof(h) + sizeof(address), sizeof(port));
    std::memset(arg->peer, 0, sizeof(*arg->peer));
    arg->peer->sin_family = AF_INET;
    arg->peer->sin_port = htons(port);
    arg->peer->sin_addr.s_addr = htonl(address);
    char* rest = arg->buffer + sizeof(h) + DATAXBAR_TXRX_SOURCE_ADDRESS_SIZE;
    std::memmove(arg->buffer + sizeof(h), rest, (size_t)(arg->length - (int)sizeof(h) - DATAXBAR_TXRX_SOURCE_ADDRESS_SIZE));
    arg->length -= DATAXBAR_TXRX_SOURCE_ADDRESS_SIZE;
    return arg->length;
}

// The message goes on the sender's own thread to the path its header
// names: written to the socket at once when nothing is ahead of it there,
// else into the path's outgoing queue (or, for a path without one, onto
// the wire), one hand-off at most: the send thread would only have moved
// it from our tunnel into the path's. The caller holds the agent
// (holdDataXBarTxRxArrayAgent), which keeps it alive, and no lock of the
// array; lock order: the physical layer's, then the agent's statistics
// mutex. A message the path's queue refuses for its byte limit gives -1
// with errno ENOBUFS for the caller to count; one that no running path can
// carry, or whose send fails otherwise, is dropped as the send thread
// dropped it, and given as sent.
static int handToPath(dataxbar_txrxagent* agent, vesocompathtxrxarg* arg)
{
    struct sockaddr_in peer;
    const int length = arg->length;
    vesocompathtxrxarg out = {&peer, arg->buffer, length};
    if (takeOutgoing(agent, &out) <= 0)
        return length;
    dataxbar_txrx_header sent;
    std::memcpy(&sent, out.buffer, sizeof(sent));
    errno = 0;
    const int rc = sendToVESOPhy(&agent->xbar->phy, -1, &out);
    if (rc < 0 && errno == ENOBUFS)
        return -1;
    if (rc > 0)
        updateDataXBarTxRxStatistics(&agent->statistics, &sent, 1);
    return length;
}

int sendToDataXBarTxRxAgent(dataxbar_txrxagent* agent, int direction, vesocompathtxrxarg* arg)
{
    if (agent == nullptr || arg == nullptr || arg->buffer == nullptr || direction < 0 || direction > 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (direction == 0 || arg->length < DATAXBAR_TXRX_HEADER_SIZE)
        return -1;
    dataxbar_flow_header f;
    std::memcpy(&f, arg->buffer, sizeof(f));
    if (f.pathId == -1 || (f.kind != DATAXBAR_FLOW_DATA && f.kind != DATAXBAR_FLOW_CONTROL))
        return arg->length == DATAXBAR_TXRX_HEADER_SIZE ? arg->length : -1;
    dataxbar_txrx_header t;
    flowToTxRx(f, &t);
    std::memcpy(arg->buffer, &t, sizeof(t));
    // A header without a payload (an alive message of the flow-control
    // agent) is counted but not sent.
    if (arg->length == DATAXBAR_TXRX_HEADER_SIZE) {
        updateDataXBarTxRxStatistics(&agent->statistics, &t, 1);
        return arg->length;
    }
    return handToPath(agent, arg);
}

static int takeIncoming(dataxbar_txrxagent* agent, vesocompathtxrxarg* arg)
{
    if (arg->length < DATAXBAR_TXRX_HEADER_SIZE)
        return -1;
    dataxbar_txrx_header h;
    std::memcpy(&h, arg->buffer, sizeof(h));
    if (!isDataOrControlFrame(h.frameType) || stampEndpoint(agent, &h) != 0)
        return -1;
    countMessage(&agent->statistics, (int32_t)h.sourceNode, h.pathId, 0);
    dataxbar_flow_header f;
    txRxToFlow(h, &f);
    std::memcpy(arg->buffer, &f, sizeof(f));
    return arg->length;
}

int recvFromDataXBarTxRxAgent(dataxbar_txrxagent* agent, int direction, vesocompathtxrxarg* arg)
{
    if (agent == nullptr || arg == nullptr || arg->buffer == nullptr || direction < 0 || direction > 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (agent->tunnel.send(&agent->tunnel, direction, arg) < 0)
        return -1;
    return direction == 1 ? takeOutgoing(agent, arg) : takeIncoming(agent, arg);
}

// A relayed frame the next hop's path refused is written down at most once
// a second for the agent it came in by, saying how many were left out.
static void reportRefusedForward(dataxbar_txrxagent* agent, int32_t node, int32_t path)
{
    long long leftOut = 0;
    if (takeVESORecordTurn(&agent->refusalPace, VESO_REFUSAL_RECORD_PERIOD_US, &leftOut) == 0)
        return;
    VESO_LOG(WARNING) << "The outgoing queue of path " << path << " holds its limit: a frame relayed from node "
                      << agent->node << " to node " << node << " is refused (" << leftOut
                      << " left out since the last record)";
}

int forwardByDataXBarTxRxAgent(dataxbar_txrxagent* agent, vesocompathtxrxarg* arg)
{
    if (agent == nullptr || arg == nullptr || arg->buffer == nullptr || agent->xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (arg->length < DATAXBAR_TXRX_HEADER_SIZE)
        return -1;
    dataxbar* xbar = agent->xbar;
    dataxbar_flow_header f;
    std::memcpy(&f, arg->buffer, sizeof(f));
    vesocrosstable route;
    if (findDataXBarRoute(&xbar->routing, (int32_t)f.destinationNode, &route) != 0 || route.pathId == -1)
        return -1;
    // The next hop's agent is held, not locked, over its send.
    dataxbar_txrxagent* next = holdDataXBarTxRxArrayAgent(&xbar->agents, agent->own, route.nextHop);
    int rc = 0;
    if (next != nullptr) {
        // The frame came in whole with its routing words (the way up clears
        // the flag) and leaves whole: a frame without its header would break
        // the next node's stream.
        f.pathId = route.pathId;
        f.valid = 1;
        std::memcpy(arg->buffer, &f, sizeof(f));
        errno = 0;
        rc = next->send(next, 1, arg);
        const int error = errno;
        releaseDataXBarTxRxArrayAgent(next);
        errno = error;
    }
    if (rc < 0 && errno == ENOBUFS)
        reportRefusedForward(agent, (int32_t)f.destinationNode, route.pathId);
    return rc;
}

// ---- the threads ----

// Whether a frame from a neighbouring cross bar belongs to a flow that the
// neighbour is an end of. Our clients, any-cast endpoints and groups have
// their flows with this cross bar alone, so nothing from a neighbour is
// passed on to them; data for this cross bar must name a flow whose remote
// end is the neighbour (a flow that is gone is left to the flow-control
// agent, which drops the frame). Frames for other nodes pass through, and
// the endpoints' own frames carry the ids their stamp gave them.
static bool fromAnEndOfItsFlow(dataxbar_txrxagent* agent, const dataxbar_flow_header& f)
{
    const int32_t own = agent->own;
    const int32_t destination = (int32_t)f.destinationNode;
    if (!isDataXBarID(agent->node))
        return true;
    if (destination != own)
        return !isDataXBarSubIDOf(own, destination) && !isDataXBarAnyCastIDOf(own, destination) &&
               !isDataXBarMCastID(destination);
    return f.kind != DATAXBAR_FLOW_DATA ||
           isDataXBarFlowRemoteNode(&agent->xbar->flowControl, (int32_t)f.destinationFlow, agent->node) != 0;
}

static void receiveLoop(dataxbar_txrxagent* agent)
{
    dataxbar* xbar = agent->xbar;
    char buffer[VESOPHY_BUFFER_SIZE];
    while (runningOf(agent).load() != 0) {
        vesocompathtxrxarg arg = {nullptr, buffer, DATAXBAR_TXRX_TAKE_CAPACITY};
        // -> recvFromDataXBarTxRxAgent (this file): what the path's receive thread put in the agent's tunnel
        if (agent->recv(agent, 0, &arg) <= 0)
            continue;
        dataxbar_flow_header f;
        std::memcpy(&f, buffer, sizeof(f));
        if (!fromAnEndOfItsFlow(agent, f)) {
            VESO_LOG(WARNING) << "Frame from cross bar " << agent->node << " to node " << (int32_t)f.destinationNode
                              << " on flow " << (int32_t)f.destinationFlow << ", a flow it is not an end of, dropped";
            continue;
        }
        // -> sendToDataXBarFlowControlAgent (VESODataXBarFlowControl.cpp): deliver
        if ((int32_t)f.destinationNode == agent->own)
            xbar->flowControl.send(&xbar->flowControl, 0, &arg);
        else
            agent->forward(agent, &arg);
    }
}

static void sendLoop(dataxbar_txrxagent* agent)
{
    vesocompathtxrxarg blank = {nullptr, nullptr, 0};
    uint32_t anyAddress = 0;
    if (setCommPathTxRxArgDestination(&blank, &anyAddress, 0) != 0)
        return;
    struct sockaddr_in* peer = blank.peer;
    char buffer[VESOPHY_BUFFER_SIZE];
    while (runningOf(agent).load() != 0) {
        vesocompathtxrxarg arg = {peer, buffer, DATAXBAR_TXRX_TAKE_CAPACITY};
        if (agent->recv(agent, 1, &arg) <= 0)
            continue;
        dataxbar_txrx_header sent;
        std::memcpy(&sent, buffer, sizeof(sent));
        if (sendToVESOPhy(&agent->xbar->phy, -1, &arg) > 0)
            updateDataXBarTxRxStatistics(&agent->statistics, &sent, 1);
    }
    std::free(peer);
}

void* runDataXBarTxRxAgentRecv(void* arg)
{
    dataxbar_txrxagent* agent = (dataxbar_txrxagent*)arg;
    if (agent != nullptr && agent->xbar != nullptr)
        receiveLoop(agent);
    return nullptr;
}

void* runDataXBarTxRxAgentSend(void* arg)
{
    dataxbar_txrxagent* agent = (dataxbar_txrxagent*)arg;
    if (agent != nullptr && agent->xbar != nullptr)
        sendLoop(agent);
    return nullptr;
}

// ---- the array ----

int initDataXBarTRAgentArray(dataxbar_tragent_array* array)
{
    if (array == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(array, 0, sizeof(*array));
    const int rc = initVESOResourceArray(&array->agents, DATAXBAR_MAX_TXRX_AGENTS, 0, DATAXBAR_MAX_TXRX_AGENTS,
                                         sizeof(AgentKey), sizeof(dataxbar_txrxagent), sortDataXBarTxRxAgentIDInfoKey);
    if (rc != 0)
        return rc;
    if (initVESORecursiveMutex(&array->mutex) != 0) {
        destroyVESOResourceArray(&array->agents);
        return -1;
    }
    if (initVESOCondMutexPair(&array->wake) != 0) {
        destroyVESOMutex(&array->mutex);
        destroyVESOResourceArray(&array->agents);
        return -1;
    }
    array->agents.setLock(&array->agents, &array->mutex);
    array->cleaner = runDataXBarTxRxAgentArray;
    runningOf(array).store(1);
    return 0;
}

int destroyDataXBarTRAgentArray(dataxbar_tragent_array* array)
{
    if (array == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = destroyVESOMutex(&array->mutex);
    rc |= destroyVESOResourceArray(&array->agents);
    rc |= destroyVESOCondMutexPair(&array->wake);
    array->cleanerThread = 0;
    return rc == 0 ? 0 : -1;
}

int startDataXBarTxRxAgentArray(dataxbar_tragent_array* array, void*)
{
    if (array == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    runningOf(array).store(1);
    // -> runDataXBarTxRxAgentArray (this file), the cleaner the array's init gives
    if (createVESOThread(&array->cleanerThread, array->cleaner, array, "txrx-cleaner") != 0) {
        array->cleanerThread = 0;
        return -1;
    }
    return 0;
}

dataxbar_txrxagent* findDataXBarTxRxArrayAgentLocked(dataxbar_tragent_array* array, int own, int neighbor)
{
    const int id = locateDataXBarTxRxArrayAgent(array, own, neighbor);
    dataxbar_txrxagent* agent = getDataXBarTxRxArrayAgent(array, id);
    return agent != nullptr && agent->leaving == 0 ? agent : nullptr;
}

static std::atomic_ref<int32_t> sendersOf(dataxbar_txrxagent* agent)
{
    return std::atomic_ref<int32_t>(agent->senders);
}

dataxbar_txrxagent* holdDataXBarTxRxArrayAgent(dataxbar_tragent_array* array, int own, int neighbor)
{
    if (array == nullptr)
        return nullptr;
    array->agents.lock(&array->agents);
    dataxbar_txrxagent* agent = findDataXBarTxRxArrayAgentLocked(array, own, neighbor);
    if (agent != nullptr)
        sendersOf(agent).fetch_add(1, std::memory_order_relaxed);
    array->agents.unlock(&array->agents);
    return agent;
}

void releaseDataXBarTxRxArrayAgent(dataxbar_txrxagent* agent)
{
    if (agent != nullptr)
        sendersOf(agent).fetch_sub(1, std::memory_order_release);
}

// Under the array's lock: marks the agent of the id leaving, unless it is
// free, leaving already or (when silentOnly) has statistics entries. The
// agent, or null. Lock order: the array's lock, then the statistics mutex.
static dataxbar_txrxagent* takeOut(dataxbar_tragent_array* array, int id, bool silentOnly)
{
    dataxbar_txrxagent* agent = getDataXBarTxRxArrayAgent(array, id);
    if (agent == nullptr || agent->leaving != 0)
        return nullptr;
    if (silentOnly) {
        lockVESOMutex(&agent->statistics.mutex);
        const int entries = agent->statistics.entries.count;
        unlockVESOMutex(&agent->statistics.mutex);
        if (entries != 0)
            return nullptr;
    }
    agent->leaving = 1;
    return agent;
}

// Stops an agent that has been taken out, with the array's lock released,
// then destroys it and releases its id under the lock: the release's result.
// Lock order: the array's lock, then (in the destruction) the id mutex, the
// routing agent's locks and the physical layer's.
static int finishLeaving(dataxbar_tragent_array* array, dataxbar_txrxagent* agent)
{
    int rc = stopDataXBarTxRxAgent(agent, nullptr);
    // Marked leaving, the agent takes no new hold; the sends under way only
    // queue or write without waiting, so this wait is short.
    while (sendersOf(agent).load(std::memory_order_acquire) != 0)
        vesoUSleep(100);
    array->agents.lock(&array->agents);
    const int id = agent->id;
    rc |= destroyDataXBarTxRxAgent(agent);
    const int released = array->agents.release(&array->agents, id);
    array->agents.unlock(&array->agents);
    return rc != 0 ? -1 : released;
}

int stopDataXBarTxRxAgentArray(dataxbar_tragent_array* array, void*)
{
    if (array == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The cleaner ends first, so that no pass of it runs beside the stop.
    runningOf(array).store(0);
    lockVESOCondMutexPair(&array->wake);
    broadcastVESOCondMutex(&array->wake);
    unlockVESOCondMutexPair(&array->wake);
    int rc = 0;
    if (array->cleanerThread != 0 && joinVESOThread(array->cleanerThread, nullptr) != 0)
        rc = -1;
    array->cleanerThread = 0;

    std::vector<dataxbar_txrxagent*> leaving;
    array->agents.lock(&array->agents);
    const int size = array->agents.getSize(&array->agents);
    // The size is the array's capacity: a free id is the usual case, not
    // a fault, and is passed over without a word.
    for (int id = 0; id < size; id++) {
        dataxbar_txrxagent* agent = takeOut(array, id, false);
        if (agent != nullptr)
            leaving.push_back(agent);
    }
    array->agents.unlock(&array->agents);
    for (dataxbar_txrxagent* agent : leaving)
        if (finishLeaving(array, agent) != 0)
            rc = -1;
    return rc;
}

dataxbar_txrxagent* createDataXBarTxRxArrayAgent(dataxbar_tragent_array* array, int own, int neighbor)
{
    if (array == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    AgentKey key = {0, own, neighbor};
    array->agents.lock(&array->agents);
    dataxbar_txrxagent* agent = nullptr;
    if (array->agents.locate(&array->agents, &key) < 0) {
        const int id = array->agents.acquire(&array->agents, &key);
        agent = getDataXBarTxRxArrayAgent(array, id);
        if (agent != nullptr) {
            std::memset(agent, 0, sizeof(*agent));
            agent->id = id;
        }
    }
    array->agents.unlock(&array->agents);
    return agent;
}

int locateDataXBarTxRxArrayAgent(dataxbar_tragent_array* array, int own, int neighbor)
{
    if (array == nullptr)
        return -1;
    const AgentKey key = {0, own, neighbor};
    return array->agents.locate(&array->agents, &key);
}

dataxbar_txrxagent* getDataXBarTxRxArrayAgent(dataxbar_tragent_array* array, int id)
{
    if (array == nullptr || id < 0)
        return nullptr;
    return (dataxbar_txrxagent*)array->agents.get(&array->agents, id);
}

int delDataXBarArrayTxRxAgent(dataxbar_tragent_array* array, int id)
{
    if (array == nullptr || id < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    array->agents.lock(&array->agents);
    const bool free = getDataXBarTxRxArrayAgent(array, id) == nullptr;
    dataxbar_txrxagent* agent = takeOut(array, id, false);
    array->agents.unlock(&array->agents);
    if (agent == nullptr) {
        if (free)
            VESO_WARN_INVALID();
        return -1;
    }
    return finishLeaving(array, agent);
}

// One agent's statistics in the cleaner's pass: the last refresh or removal
// result, and whether no entry is left. Lock order: the array's lock (held
// by the caller), then the statistics mutex, then the routing agent's locks
// (in the refresh).
static int ageStatistics(dataxbar_txrxagent* agent, bool* empty)
{
    veso_txrx_statistic_agt* s = &agent->statistics;
    lockVESOMutex(&s->mutex);
    int rc = 0;
    for (int i = 0; i < s->entries.count;) {
        dataxbar_txrx_statistic_entry* e = (dataxbar_txrx_statistic_entry*)s->entries.get(&s->entries, i);
        if (timeup(&e->time, s->checkPeriod) != 1) {
            i++;
            continue;
        }
        gettimeofday(&e->time, nullptr);
        if (e->received > 0 || e->sent > 0) {
            if (runningOf(agent).load() != 0) {
                vesocrosstable route = {e->node, -1, e->path, 0, 0, 0};
                rc = refreshDataXBarRoute(&agent->xbar->routing, &route);
                if (rc != -1)
                    e->received = e->sent = 0;
            }
            i++;
            continue;
        }
        rc = s->entries.remove(&s->entries, i);
    }
    *empty = s->entries.count == 0;
    unlockVESOMutex(&s->mutex);
    return rc;
}

// The agents found silent are deleted after the pass, with the array's
// lock released, and only if they are still silent and their node is not
// a neighbour with a route.
int cleanDataXBarTRAgentArray(dataxbar_tragent_array* array)
{
    if (array == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    struct Silent {
        dataxbar* xbar;
        int32_t id, node;
    };
    std::vector<Silent> silent;
    int rc = 0;
    array->agents.lock(&array->agents);
    const int size = array->agents.getSize(&array->agents);
    for (int id = 0; id < size; id++) {
        dataxbar_txrxagent* agent = getDataXBarTxRxArrayAgent(array, id);
        if (agent == nullptr || agent->leaving != 0 || agent->xbar == nullptr)
            continue;
        bool empty = false;
        rc = ageStatistics(agent, &empty);
        if (rc != -1 && empty)
            silent.push_back({agent->xbar, agent->id, agent->node});
    }
    array->agents.unlock(&array->agents);
    for (const Silent& s : silent) {
        if (dataXBarKeepsTxRxAgent(s.xbar, s.node))
            continue;
        // The id may have been handed to another agent meanwhile.
        array->agents.lock(&array->agents);
        dataxbar_txrxagent* agent = getDataXBarTxRxArrayAgent(array, s.id);
        agent = agent != nullptr && agent->node == s.node ? takeOut(array, s.id, true) : nullptr;
        array->agents.unlock(&array->agents);
        if (agent != nullptr)
            rc = finishLeaving(array, agent);
    }
    return rc;
}

void* runDataXBarTxRxAgentArray(void* arg)
{
    dataxbar_tragent_array* array = (dataxbar_tragent_array*)arg;
    while (array != nullptr && runningOf(array).load() != 0) {
        cleanDataXBarTRAgentArray(array);
        // The stop clears the flag before it wakes this wait.
        lockVESOCondMutexPair(&array->wake);
        if (runningOf(array).load() != 0)
            waitVESOCondForDuration(&array->wake, DATAXBAR_TXRX_CLEAN_PERIOD);
        unlockVESOCondMutexPair(&array->wake);
    }
    return nullptr;
}
