// The connection agent: the table of premature paths, the identity
// exchange that turns one into a neighbour's path, and its two threads (the
// connection thread, sole reader of the agent's tunnel, and the time thread
// that ages the table once a second).
//
// What a peer says of itself is accepted only when it can be true of a
// server: a cross-bar id (n << 16), the server type, not our own id, and
// not an id whose connection already comes from another address (a second
// connection of the same server, from where the first came, is its own
// path). A refused peer, or one whose neighbour could not be set up, gets
// no confirm, and its connection is closed at once. A record whose time to
// live runs out goes whether or not its close succeeds, so none outlives
// its path.
//
// Lock order: the agent's recursive mutex, held around every action, before
// the routing agent's, the tx/rx agents' and the physical layer's locks.
#include "VESODataXBarConnectionAgent.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOTime.h"

#include <atomic>
#include <cstring>
#include <string>

static constexpr int kBufferSize = VESOPHY_BUFFER_SIZE;
static constexpr int kTakeCapacity = 10236;
static constexpr int kTTLPeriod = 1000000; // microseconds
static constexpr int kPrefixWords = 3;     // frame type, mode, path

const veso_conn_agent_action veso_conn_agent_actions[6] = {
    nullptr, nullptr, nullptr, actPreConnectionGetIdentityConfirm, actPreConnectionGetIdentity, nullptr};

static std::atomic_ref<uint8_t> runningOf(dataxbarconnagent* agent)
{
    return std::atomic_ref<uint8_t>(agent->running);
}

static int32_t wordAt(const void* base, int index)
{
    int32_t w;
    std::memcpy(&w, (const char*)base + 4 * index, sizeof(w));
    return w;
}

static vesophy* phyOf(dataxbarconnagent* agent)
{
    return agent->xbar != nullptr ? &agent->xbar->phy : nullptr;
}

// ---- life cycle ----

int initDataXBarConnectionAgent(dataxbarconnagent* agent, void* init)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(agent, 0, sizeof(*agent));
    if (initVESORecursiveMutex(&agent->mutex) != 0)
        return -1;
    int capacity = 32, growStep = 16;
    if (init != nullptr) {
        const dataxbarconnagent_initarg* arg = (const dataxbarconnagent_initarg*)init;
        agent->id = arg->id;
        agent->type = arg->type;
        agent->xbar = arg->xbar;
        if (arg->capacity > 0)
            capacity = arg->capacity;
        if (arg->growStep > 0)
            growStep = arg->growStep;
    }
    if (initVESOArray(&agent->paths, capacity, growStep, sizeof(dataxbarprematurepath)) != 0) {
        destroyVESOMutex(&agent->mutex);
        return -1;
    }
    veso_data_tunnel_initarg queue = {0, 0, 0, 0, 0, VESO_TUNNEL_WAIT, kTTLPeriod, 0};
    if (initCommunicationDataTunnel(&agent->tunnel, &queue) != 0) {
        deleteVESOArray(&agent->paths);
        destroyVESOMutex(&agent->mutex);
        return -1;
    }
    gettimeofday(&agent->lastTTL, nullptr);
    runningOf(agent).store(1);
    return 0;
}

// The physical layer must still be there: the cross bar destroys this
// agent before it.
int destroyDataXBarConnectionAgent(dataxbarconnagent* agent)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = 0;
    vesophy* phy = phyOf(agent);
    lockVESOMutex(&agent->mutex);
    const int count = agent->paths.getSize(&agent->paths);
    for (int i = 0; i < count && phy != nullptr; i++)
        rc |= closeCommunicationPath(phy, ((dataxbarprematurepath*)agent->paths.get(&agent->paths, i))->pathId,
                                     nullptr);
    unlockVESOMutex(&agent->mutex);
    deleteVESOArray(&agent->paths);
    destroyVESOMutex(&agent->mutex);
    destroyCommunicationDataTunnel(&agent->tunnel);
    std::memset(agent, 0, sizeof(*agent));
    return rc;
}

int startDataXBarConnectionAgent(dataxbarconnagent* agent, void*)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (agent->connThread != 0)
        return 0;
    // A start after a stop runs again, on a tunnel whose wake is undone.
    runningOf(agent).store(1);
    rearmCommunicationDataTunnel(&agent->tunnel);
    void* (*conn)(void*) = agent->threadFunction != nullptr ? agent->threadFunction : runDataXBarConnectionAgentConn;
    void* (*time)(void*) = agent->threadFunction != nullptr ? agent->threadFunction : runDataXBarConnectionAgentTime;
    if (createVESOThread(&agent->connThread, conn, agent, "conn-agent") != 0) {
        agent->connThread = 0;
        return -1;
    }
    if (createVESOThread(&agent->timeThread, time, agent, "conn-time") != 0) {
        agent->timeThread = 0;
        return -1;
    }
    return 0;
}

int stopDataXBarConnectionAgent(dataxbarconnagent* agent, void*)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (runningOf(agent).exchange(0) == 0)
        return 0;
    agent->tunnel.wake(&agent->tunnel);
    int rc = 0;
    for (pthread_t* thread : {&agent->connThread, &agent->timeThread}) {
        if (*thread != 0)
            rc |= joinVESOThread(*thread, nullptr);
        *thread = 0;
    }
    return rc == 0 ? 0 : -1;
}

veso_data_tunnel* getDataXBarConnectionAgentDataTunnel(dataxbarconnagent* agent)
{
    return agent == nullptr ? nullptr : &agent->tunnel;
}

// ---- the table ----

int addDataXBarConnectionAgentPath(dataxbarconnagent* agent, dataxbarprematurepath* record)
{
    if (agent == nullptr || record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (record->state != DATAXBAR_PREMATURE_OUTGOING && record->state != DATAXBAR_PREMATURE_ACCEPTED)
        return -1;
    if (record->state == DATAXBAR_PREMATURE_OUTGOING) {
        sendDataXBarConnectionAgentIdentity(agent, record->pathId);
        record->state = DATAXBAR_PREMATURE_IDENTITY_SENT;
    }
    record->ttl = DATAXBAR_PREMATURE_TTL;
    lockVESOMutex(&agent->mutex);
    const int rc = agent->paths.add(&agent->paths, -1, record);
    unlockVESOMutex(&agent->mutex);
    return rc == 0 ? 0 : -1;
}

int delDataXBarConnectionAgentPath(dataxbarconnagent* agent, dataxbarprematurepath* record)
{
    if (agent == nullptr || record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = -1;
    lockVESOMutex(&agent->mutex);
    const int count = agent->paths.getSize(&agent->paths);
    for (int i = 0; i < count; i++) {
        const dataxbarprematurepath* r = (const dataxbarprematurepath*)agent->paths.get(&agent->paths, i);
        if (r->pathId == record->pathId && r->peerId == record->peerId) {
            rc = agent->paths.remove(&agent->paths, i);
            break;
        }
    }
    unlockVESOMutex(&agent->mutex);
    return rc == 0 ? 0 : -1;
}

// The path's peer has ended the connection: its record goes at once, so
// that it neither waits for its time to live nor, once the path's id is
// handed out again, closes the connection that has the id then.
int leaveDataXBarConnectionAgentPath(dataxbarconnagent* agent, int path)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int left = 0;
    lockVESOMutex(&agent->mutex);
    for (int i = 0; i < agent->paths.getSize(&agent->paths);) {
        if (((const dataxbarprematurepath*)agent->paths.get(&agent->paths, i))->pathId != path) {
            i++;
            continue;
        }
        agent->paths.remove(&agent->paths, i);
        left++;
    }
    unlockVESOMutex(&agent->mutex);
    if (left > 0)
        VESO_LOG_PACED(INFO, "Communication path " << path << " ended before it was identified");
    return left;
}

int describeDataXBarConnectionAgent(dataxbarconnagent* agent)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(&agent->mutex);
    const int count = agent->paths.getSize(&agent->paths);
    for (int i = 0; i < count; i++) {
        const dataxbarprematurepath* r = (const dataxbarprematurepath*)agent->paths.get(&agent->paths, i);
        VESO_LOG(TRACE) << "Premature path " << r->pathId << ": peer " << r->peerId << " type " << r->peerType
                        << " state " << r->state << " TTL " << r->ttl;
    }
    unlockVESOMutex(&agent->mutex);
    return 0;
}

// ---- messages ----

static int sendIdentityMessage(dataxbarconnagent* agent, int path, int32_t kind)
{
    if (agent == nullptr || agent->xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int32_t words[8] = {(int32_t)DATAXBAR_FRAME_CONNECTION_AGENT, 2, 0, kind, agent->id, agent->type, 0, 0};
    char buffer[DATAXBAR_IDENTITY_MESSAGE_SIZE];
    static_assert(sizeof(words) == sizeof(buffer));
    std::memcpy(buffer, words, sizeof(buffer));
    vesocompathtxrxarg arg = {nullptr, buffer, (int32_t)sizeof(buffer)};
    return sendToVESOPhy(phyOf(agent), path, &arg);
}

int sendDataXBarConnectionAgentIdentity(dataxbarconnagent* agent, int path)
{
    return sendIdentityMessage(agent, path, DATAXBAR_IDENTITY);
}

int sendDataXBarConnectionAgentIdentityConfirm(dataxbarconnagent* agent, int path)
{
    return sendIdentityMessage(agent, path, DATAXBAR_IDENTITY_CONFIRM);
}

// The remote address of a path, 0 when it is gone.
static uint32_t remoteAddressOf(vesophy* phy, int path)
{
    commu_path* p = holdCommunicationPath(phy, path);
    const uint32_t address = p != nullptr ? p->identity.remoteAddress : 0;
    releaseCommunicationPath(p);
    return address;
}

// Whether the id is a neighbour with a live direct path, other than this
// one, whose peer is at another address. Lock order: the neighbour lock,
// then the physical layer's.
static bool boundElsewhere(dataxbar* xbar, int32_t id, int path, int* other)
{
    dataxbar_mac_network* net = &xbar->routing;
    int32_t paths[DATAXBAR_NEIGHBOR_PATHS];
    int count = 0;
    lockForRead(&net->neighborLock);
    dataxbar_neighbor* n = findDataXBarNeighbor(net, id);
    if (n != nullptr) {
        count = n->pathCount < DATAXBAR_NEIGHBOR_PATHS ? n->pathCount : DATAXBAR_NEIGHBOR_PATHS;
        std::memcpy(paths, n->paths, sizeof(int32_t) * (size_t)count);
    }
    unlockFromRead(&net->neighborLock);
    const uint32_t here = remoteAddressOf(&xbar->phy, path);
    for (int i = 0; i < count; i++) {
        if (paths[i] < VESOPHY_DAEMON_SLOTS || paths[i] == path || hasCommunicationPath(&xbar->phy, paths[i]) != 1)
            continue;
        if (remoteAddressOf(&xbar->phy, paths[i]) != here) {
            *other = paths[i];
            return true;
        }
    }
    return false;
}

// Why the claimed identity cannot be a peer server on the path, or null.
static const char* refusalOf(dataxbarconnagent* agent, int path, int32_t id, int32_t type, int* other)
{
    if (!isDataXBarID(id))
        return "not a cross-bar id";
    if (type != VESO_XBAR_TYPE_CORE_SERVER)
        return "not a server";
    if (id == agent->id)
        return "our own id";
    if (boundElsewhere(agent->xbar, id, path, other))
        return "already connected from another address on communication path";
    return nullptr;
}

// Closes the path and removes its record: -1.
static int closePremature(dataxbarconnagent* agent, dataxbarprematurepath* entry)
{
    closeCommunicationPath(phyOf(agent), entry->pathId, nullptr);
    delDataXBarConnectionAgentPath(agent, entry);
    return -1;
}

// The neighbour, tx/rx agent and link of an identified peer on the path;
// what it made is undone again when a later step fails. 0 or -1.
static int setUpIdentifiedPeer(dataxbarconnagent* agent, int path, int32_t id, int32_t type)
{
    dataxbar* xbar = agent->xbar;
    const int neighbour = addDataXBarNeighbor(&xbar->routing, id, type, path);
    const int tragent = neighbour >= 0 ? addDataXBarTxRxAgent(xbar, agent->id, id) : -1;
    if (tragent >= 0 && linkCommunicationPathToTxRxAgent(xbar, id, path) == 0)
        return 0;
    if (neighbour == 1)
        delDataXBarNeighbor(&xbar->routing, id);
    if (tragent == 1)
        delDataXBarTxRxAgent(xbar, agent->id, id);
    return -1;
}

// The link to the tx/rx agent comes before the confirm, so that nothing
// the peer sends once it has the confirm reaches this agent instead.
int actPreConnectionGetIdentity(dataxbarconnagent* agent, dataxbarprematurepath* record, void* body)
{
    if (agent == nullptr || record == nullptr || body == nullptr || agent->xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    dataxbarprematurepath entry = *record;
    const int32_t id = wordAt(body, 1);
    const int32_t type = wordAt(body, 2);
    int other = -1;
    const char* refusal = refusalOf(agent, entry.pathId, id, type, &other);
    if (refusal != nullptr) {
        VESO_LOG_PACED(WARNING, "Refused the identity " << id << " of type " << type << " on communication path "
                                                        << entry.pathId << ": " << refusal
                                                        << (other >= 0 ? " " + std::to_string(other) : ""));
        return closePremature(agent, &entry);
    }
    if (setUpIdentifiedPeer(agent, entry.pathId, id, type) != 0) {
        VESO_LOG(WARNING) << "Cross bar " << id << " on communication path " << entry.pathId
                          << " could not be made a neighbour: connection closed";
        return closePremature(agent, &entry);
    }
    if (sendDataXBarConnectionAgentIdentityConfirm(agent, entry.pathId) <= 0)
        return closePremature(agent, &entry);
    return delDataXBarConnectionAgentPath(agent, &entry) == 0 ? 1 : -1;
}

// A confirm that does not come from the expected server leaves the record
// to its time to live.
int actPreConnectionGetIdentityConfirm(dataxbarconnagent* agent, dataxbarprematurepath* record, void* body)
{
    if (agent == nullptr || record == nullptr || body == nullptr || agent->xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    dataxbarprematurepath entry = *record;
    const int32_t id = wordAt(body, 1);
    const int32_t type = wordAt(body, 2);
    if (id != entry.peerId || type != VESO_XBAR_TYPE_CORE_SERVER)
        return -1;
    dataxbar* xbar = agent->xbar;
    if (addDataXBarNeighbor(&xbar->routing, id, type, entry.pathId) < 0)
        return -1;
    // The agent made before the connection may have been taken for silent
    // by the agent array's cleaner meanwhile (the peer had no route yet):
    // it is made again, now that the peer has its route.
    if (addDataXBarTxRxAgent(xbar, agent->id, id) < 0 || linkCommunicationPathToTxRxAgent(xbar, id, entry.pathId) != 0)
        return -1;
    return delDataXBarConnectionAgentPath(agent, &entry) == 0 ? 1 : -1;
}

int dispatchDataXBarConnectionAgentMessage(dataxbarconnagent* agent, const char* message, int length)
{
    if (agent == nullptr || message == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (length < DATAXBAR_IDENTITY_MESSAGE_SIZE || wordAt(message, 0) != (int32_t)DATAXBAR_FRAME_CONNECTION_AGENT)
        return 0;
    if (agent->xbar == nullptr) {
        VESO_WARN_INVALID();
        return 0;
    }
    const int32_t path = wordAt(message, 2);
    const int32_t kind = wordAt(message, kPrefixWords);
    int rc = 0;
    lockVESOMutex(&agent->mutex);
    const int count = agent->paths.getSize(&agent->paths);
    for (int i = 0; i < count; i++) {
        dataxbarprematurepath* r = (dataxbarprematurepath*)agent->paths.get(&agent->paths, i);
        if (r->pathId != path)
            continue;
        if ((kind == DATAXBAR_IDENTITY || kind == DATAXBAR_IDENTITY_CONFIRM) && r->state >= 0 &&
            r->state <= DATAXBAR_PREMATURE_ACCEPTED) {
            veso_conn_agent_action action = veso_conn_agent_actions[kind + 2 * r->state];
            if (action != nullptr)
                rc = action(agent, r, (void*)(message + 4 * kPrefixWords));
        }
        break;
    }
    unlockVESOMutex(&agent->mutex);
    return rc;
}

// ---- time to live ----

int processDataXBarConnectionAgentTTL(dataxbarconnagent* agent)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = 0;
    vesophy* phy = phyOf(agent);
    lockVESOMutex(&agent->mutex);
    for (int i = 0; i < agent->paths.getSize(&agent->paths);) {
        dataxbarprematurepath* r = (dataxbarprematurepath*)agent->paths.get(&agent->paths, i);
        if (--r->ttl > 0) {
            i++;
            continue;
        }
        const int path = r->pathId;
        rc = phy != nullptr ? closeCommunicationPath(phy, path, nullptr) : -1;
        VESO_LOG_PACED(INFO, "Communication path " << path << " was not identified in time: closed");
        if (agent->paths.remove(&agent->paths, i) != 0) {
            rc = -1;
            break;
        }
    }
    unlockVESOMutex(&agent->mutex);
    return rc;
}

// ---- threads ----

// Whether the agent has what its threads need.
static bool canRun(dataxbarconnagent* agent)
{
    return agent != nullptr && agent->xbar != nullptr && runningOf(agent).load() != 0;
}

void* runDataXBarConnectionAgentConn(void* arg)
{
    dataxbarconnagent* agent = (dataxbarconnagent*)arg;
    if (!canRun(agent))
        return nullptr;
    char buffer[kBufferSize];
    while (runningOf(agent).load() != 0) {
        std::memset(buffer, 0, sizeof(buffer));
        vesocompathtxrxarg message = {nullptr, buffer, kTakeCapacity};
        const int length = agent->tunnel.send(&agent->tunnel, 0, &message);
        if (length > 0)
            dispatchDataXBarConnectionAgentMessage(agent, buffer, length);
    }
    return nullptr;
}

void* runDataXBarConnectionAgentTime(void* arg)
{
    dataxbarconnagent* agent = (dataxbarconnagent*)arg;
    if (!canRun(agent))
        return nullptr;
    while (runningOf(agent).load() != 0) {
        if (timeup(&agent->lastTTL, kTTLPeriod) == 1) {
            gettimeofday(&agent->lastTTL, nullptr);
            processDataXBarConnectionAgentTTL(agent);
        }
        vesoUSleep(kTTLPeriod);
    }
    return nullptr;
}
