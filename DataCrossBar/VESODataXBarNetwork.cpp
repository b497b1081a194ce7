// The routing agent's life cycle and tables: neighbours with their paths,
// lives and daemon addresses, routes with the route rule, route choice and
// refresh, and the ageing step. The announcements and the threads are in
// VESODataXBarNetworkMessages.cpp.
//
// Both tables are sorted arrays that move their records on every insertion
// and removal, so a record pointer is good only while the table's lock is
// held; every lookup that other threads call takes the lock and copies out
// what it returns. A route is recorded only over a path above the daemon
// slots and only when its next hop is a neighbour on that path, so routes
// come only from neighbours that reached this cross bar on their own
// connections; their number is bounded as well.
#include "VESODataXBarNetwork.h"

#include "CSLog.h"

#include <atomic>
#include <climits>
#include <cstring>

// Indexed by daemon slot, side by side with veso_phy_daemon_infosize below; a slot added or moved
// in one table must be added or moved in the other. The transport and role given here decide which
// slots getDataXBarAllNeighborDaemonInfo will list.
const veso_phy_daemon_kind veso_phy_daemon_info[VESOPHY_DAEMON_SLOTS] = {
    {VESO_PATH_TCP, VESO_TCP_SERVER}, {VESO_PATH_UDP, VESO_UDP_SERVER}, {VESO_PATH_UDP, VESO_UDP_MCAST_MEMBER},
    {VESO_PATH_TCP, VESO_TCP_SERVER}, {VESO_PATH_TCP, VESO_TCP_SERVER}, {2, 5},
    {2, 5},                           {VESO_PATH_TCP, VESO_TCP_SERVER}, {VESO_PATH_TCP, VESO_TCP_SERVER},
};
// Bytes of daemon address data kept per neighbour for the slot, used by buildDaemonList. Slots 5
// and 6 have size 0, so knownDaemonEntry, which wants at least the four bytes of the leading mark,
// reports nothing known for them.
const int32_t veso_phy_daemon_infosize[VESOPHY_DAEMON_SLOTS] = {16, 16, 16, 16, 16, 0, 0, 16, 16};

// Starting sizes for the two tables when the init argument gives zero or a negative capacity.
static constexpr int kDefaultNeighbors = 32;
static constexpr int kDefaultRoutes = 64;
// Upper bound on a daemon entry's size in getDataXBarAllNeighborDaemonInfo; a larger entry is
// passed over there.
static constexpr int kMaxDaemonEntry = 10240;

// Read by every sender of every flow, raised only when a table changes.
static std::atomic<uint64_t> gWayGeneration{1};

uint64_t readDataXBarWayGeneration()
{
    // The acquire pairs with the release in changeDataXBarWays: a thread that reads the raised
    // number also sees the table changes made before the raise. The number has no meaning of its
    // own; a caller compares it with the one it read earlier.
    return gWayGeneration.load(std::memory_order_acquire);
}

void changeDataXBarWays()
{
    // Raised after a route has been added or removed, with the route lock still held for writing.
    // Renewing a route's life does not raise it, because the choice of way stays the same.
    gWayGeneration.fetch_add(1, std::memory_order_acq_rel);
}

static std::atomic_ref<uint8_t> runningOf(dataxbar_mac_network* net)
{
    // The flag is a plain byte in the record, so initDataXBarRoutingAgent can clear the whole
    // record with memset. Once threads share it, every access has to go through an atomic
    // reference, as here; a plain read beside it would be a data race.
    return std::atomic_ref<uint8_t>(net->running);
}

static int compareInt(int32_t a, int32_t b)
{
    // Compares rather than subtracts, since a difference can overflow: firstRouteOf searches with
    // INT_MIN, and INT_MIN - 1 does not fit an int32_t.
    return a < b ? -1 : a > b ? 1 : 0;
}

int sortDataXBarNeighborKey(const void* key, const void* element)
{
    // Reads just the first four bytes on both sides, so a search key may be a bare int32_t id
    // while the element is a whole dataxbar_neighbor. This works only as long as the id is the
    // first member of that record.
    int32_t a, b;
    std::memcpy(&a, key, sizeof(a));
    std::memcpy(&b, element, sizeof(b));
    return compareInt(a, b);
}

int sortDataXBarRouteKey(const void* key, const void* element)
{
    // Orders by destination, then next hop, then path. Routes to one destination therefore stand
    // next to each other, which the scans starting at firstRouteOf depend on, and two routes are
    // the same one when these three fields agree, whatever their life or path type.
    const vesocrosstable* a = (const vesocrosstable*)key;
    const vesocrosstable* b = (const vesocrosstable*)element;
    if (int c = compareInt(a->destination, b->destination))
        return c;
    if (int c = compareInt(a->nextHop, b->nextHop))
        return c;
    return compareInt(a->pathId, b->pathId);
}

// ---- life cycle ----

int initDataXBarRoutingAgent(dataxbar_mac_network* net, void* init)
{
    if (net == nullptr || init == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Builds the parts in a fixed order, and a failure jumps to the label that undoes what was
    // built before it, newest first. A new part needs its own label at the matching place in the
    // chain. On -1 nothing is left for destroyDataXBarRoutingAgent to release.
    const dataxbar_mac_network_initarg* arg = (const dataxbar_mac_network_initarg*)init;
    std::memset(net, 0, sizeof(*net));
    net->id = arg->id;
    net->type = arg->type;
    const int neighbors = arg->neighborCapacity > 0 ? arg->neighborCapacity : kDefaultNeighbors;
    const int routes = arg->routeCapacity > 0 ? arg->routeCapacity : kDefaultRoutes;
    // The initialised locals stand above the first goto because C++ does not allow a jump forward
    // past an initialisation in the same scope.
    veso_data_tunnel_initarg tunnel = {arg->tunnelBytes, 0, arg->tunnelMessages, 0, VESO_TUNNEL_BOTH_DIRECTIONS,
                                       VESO_TUNNEL_WAIT, 1000000, 0};
    if (initDataLock(&net->neighborLock) != 0)
        return -1;
    if (initDataLock(&net->routeLock) != 0)
        goto undoNeighborLock;
    if (initCommunicationDataTunnel(&net->tunnel, &tunnel) != 0)
        goto undoRouteLock;
    if (initVESOSortedArray(&net->neighbors, neighbors, neighbors / 2, sizeof(dataxbar_neighbor),
                            sortDataXBarNeighborKey) != 0)
        goto undoTunnel;
    if (initVESOSortedArray(&net->routes, routes, routes / 2, sizeof(vesocrosstable), sortDataXBarRouteKey) != 0)
        goto undoNeighbors;
    if (initVESOArray(&net->paths, DATAXBAR_ROUTING_PATHS, 0, sizeof(int32_t)) != 0)
        goto undoRoutes;
    if (initVESOMutex(&net->pathsMutex) != 0)
        goto undoPaths;
    if (initVESOCondMutexPair(&net->timeWake) != 0)
        goto undoPathsMutex;
    gettimeofday(&net->lastSelfClaim, nullptr);
    net->lastNodeList = net->lastRouteTable = net->lastAgeing = net->lastSelfClaim;
    net->timing = DATAXBAR_ROUTING_TIMING;
    net->phy = arg->phy;
    // Set at the end of init already, so a stop without a start runs through in full; it finds the
    // three thread handles zero from the memset and joins nothing.
    runningOf(net).store(1);
    return 0;

undoPathsMutex:
    destroyVESOMutex(&net->pathsMutex);
undoPaths:
    deleteVArray(&net->paths);
undoRoutes:
    deleteVSortedArray(&net->routes);
undoNeighbors:
    deleteVSortedArray(&net->neighbors);
undoTunnel:
    destroyCommunicationDataTunnel(&net->tunnel);
undoRouteLock:
    destroyDataLock(&net->routeLock);
undoNeighborLock:
    destroyDataLock(&net->neighborLock);
    return -1;
}

// A restart after a stop sets the flag again and undoes the stop's wake of
// the tunnel; the time stamps start from now, so the first self-claim goes
// out one period after every start.
int startDataXBarRoutingAgent(dataxbar_mac_network* net, void*)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Raised before the threads are created, since a new thread may run at once and would
    // otherwise find the flag of the last stop.
    runningOf(net).store(1);
    rearmCommunicationDataTunnel(&net->tunnel);
    gettimeofday(&net->lastSelfClaim, nullptr);
    net->lastNodeList = net->lastRouteTable = net->lastAgeing = net->lastSelfClaim;
    void* (*const bodies[3])(void*) = {runDataXBarRoutingAgentIn, runDataXBarRoutingAgentOut,
                                       runDataXBarRoutingAgentTime};
    pthread_t* handles[3] = {&net->inThread, &net->outThread, &net->timeThread};
    const char* const names[3] = {"route-in", "route-out", "route-time"};
    for (int i = 0; i < 3; i++) {
        // When threadFunction is set it replaces all three bodies, not one of them.
        void* (*const body)(void*) = net->threadFunction != nullptr ? net->threadFunction : bodies[i];
        // The handle of a thread that could not be created is zeroed so that stop does not join
        // it. Threads created earlier in the loop go on running with the flag up, so after -1 the
        // caller still has to call stopDataXBarRoutingAgent to end and join them.
        if (createVESOThread(handles[i], body, net, names[i]) != 0) {
            *handles[i] = 0;
            return -1;
        }
    }
    return 0;
}

int stopDataXBarRoutingAgent(dataxbar_mac_network* net, void*)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The exchange lets one caller do the stopping. A second call returns 0 at once, which does
    // not mean that the first has finished joining.
    if (runningOf(net).exchange(0) == 0)
        return 0;
    // The flag is already down here, so a thread woken from the tunnel finds it cleared. A failed
    // wake is kept in rc and does not keep the joins from being tried.
    int rc = net->tunnel.wake(&net->tunnel);
    // The time thread looks at the flag under the pair before it sleeps.
    lockVESOCondMutexPair(&net->timeWake);
    // Taking the pair's mutex closes the gap between the time thread's look at the flag and its
    // sleep: either it looks after the flag went down, or it is already waiting and the broadcast
    // reaches it. Without the mutex the broadcast could fall in between and be lost.
    broadcastVESOCondMutex(&net->timeWake);
    unlockVESOCondMutexPair(&net->timeWake);
    pthread_t* handles[3] = {&net->inThread, &net->outThread, &net->timeThread};
    for (pthread_t* h : handles) {
        if (*h != 0 && joinVESOThread(*h, nullptr) != 0)
            rc = -1;
        *h = 0;
    }
    return rc;
}

int destroyDataXBarRoutingAgent(dataxbar_mac_network* net)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Works without locks and destroys them, so the agent must be stopped and no other thread may
    // still use the tables. The way number is raised first, while the tables still exist.
    changeDataXBarWays();
    const int count = net->neighbors.getSize(&net->neighbors);
    // Each neighbour record owns its daemon list, which has to be freed before the array that
    // holds the records. Unlike removeDataXBarNeighborLocked, this does not close the neighbours'
    // paths.
    for (int i = 0; i < count; i++)
        deleteVList(&((dataxbar_neighbor*)net->neighbors.getAtIndex(&net->neighbors, i))->daemons);
    // The results are joined with a bitwise or, so a failing step does not keep the later ones
    // from running.
    int rc = deleteVSortedArray(&net->neighbors);
    rc |= deleteVSortedArray(&net->routes);
    rc |= deleteVArray(&net->paths);
    rc |= destroyVESOMutex(&net->pathsMutex);
    rc |= destroyCommunicationDataTunnel(&net->tunnel);
    rc |= destroyDataLock(&net->neighborLock);
    rc |= destroyDataLock(&net->routeLock);
    rc |= destroyVESOCondMutexPair(&net->timeWake);
    net->inThread = net->outThread = net->timeThread = 0;
    net->phy = nullptr;
    return rc == 0 ? 0 : -1;
}

int setDataXBarRoutingAgentTiming(dataxbar_mac_network* net, const dataxbar_routing_timing* timing)
{
    // A single value that is not positive rejects the whole set and leaves the old timing in
    // force. ageingStep must not be zero because setDataXBarNeighborLife divides by it.
    if (net == nullptr || timing == nullptr || timing->cycle <= 0 || timing->selfClaim <= 0 ||
        timing->nodeList <= 0 || timing->routeTable <= 0 || timing->ageingStep <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    net->timing = *timing;
    return 0;
}

uint32_t getDataXBarRoutingAgentIgnored(dataxbar_mac_network* net)
{
    // Read through an atomic reference, so no lock is needed; a null agent counts as 0.
    return net == nullptr ? 0 : std::atomic_ref<uint32_t>(net->ignored).load();
}

// 1 when the path list holds the path; the caller holds the list's mutex.
static int holdsPath(dataxbar_mac_network* net, int path)
{
    for (int i = 0; i < net->paths.getSize(&net->paths); i++) {
        int32_t id;
        std::memcpy(&id, net->paths.get(&net->paths, i), sizeof(id));
        if (id == path)
            return 1;
    }
    return 0;
}

veso_data_tunnel* registerDataXBarRoutingAgentPath(dataxbar_mac_network* net, int path)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    // A negative path is refused without a warning, unlike a null agent. Accepted paths all get
    // the agent's one tunnel, not a tunnel per path.
    if (path < 0)
        return nullptr;
    // A path registered again keeps its one entry: announcements go out on
    // it once, and the list's room stays for other paths.
    lockVESOMutex(&net->pathsMutex);
    const int32_t id = path;
    const int rc = holdsPath(net, path) == 1 ? 0 : net->paths.add(&net->paths, -1, &id);
    unlockVESOMutex(&net->pathsMutex);
    return rc == 0 ? &net->tunnel : nullptr;
}

int unregisterDataXBarRoutingAgentPath(dataxbar_mac_network* net, int path)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int removed = 0;
    lockVESOMutex(&net->pathsMutex);
    // Runs from the end because a removal moves the later entries down; going forward would skip
    // the entry after a removed one. The result is the number removed, so 0 means the path was not
    // registered.
    for (int i = net->paths.getSize(&net->paths) - 1; i >= 0; i--) {
        int32_t id;
        std::memcpy(&id, net->paths.get(&net->paths, i), sizeof(id));
        if (id == path && net->paths.remove(&net->paths, i) == 0)
            removed++;
    }
    unlockVESOMutex(&net->pathsMutex);
    return removed;
}

int isDataXBarRoutingAgentPath(dataxbar_mac_network* net, int path)
{
    // Takes the list's mutex itself, so it must not be called with pathsMutex held; holdsPath is
    // for that case.
    if (net == nullptr)
        return 0;
    lockVESOMutex(&net->pathsMutex);
    const int found = holdsPath(net, path);
    unlockVESOMutex(&net->pathsMutex);
    return found;
}

// ---- neighbours ----

dataxbar_neighbor* findDataXBarNeighbor(dataxbar_mac_network* net, int id)
{
    if (net == nullptr)
        return nullptr;
    // Takes no lock. The caller holds the neighbour lock, for writing if it changes the record,
    // and drops the pointer before releasing it. A bare id is enough as the key, see
    // sortDataXBarNeighborKey.
    const int32_t key = id;
    return (dataxbar_neighbor*)net->neighbors.get(&net->neighbors, &key);
}

int locateDataXBarNeighbor(dataxbar_mac_network* net, int id, int* index)
{
    if (net == nullptr)
        return -1;
    // As findDataXBarNeighbor, but gives the table position through index, for callers that go on
    // to remove the record. A negative result means there is no such neighbour, and the lock is
    // again the caller's.
    const int32_t key = id;
    return net->neighbors.locate(&net->neighbors, &key, index);
}

int isNeighborPath(dataxbar_neighbor* neighbor, int path)
{
    // Null counts as a neighbour without paths, so the result of findDataXBarNeighbor can be
    // passed straight in.
    if (neighbor == nullptr)
        return 0;
    for (int i = 0; i < neighbor->pathCount; i++)
        if (neighbor->paths[i] == path)
            return 1;
    return 0;
}

// The daemon list of a new neighbour: one element per slot, each buffer
// {-1, size} until a self-claim fills it. A list that cannot be built
// whole keeps what was built.
static void buildDaemonList(list* daemons)
{
    initVESOList(daemons);
    for (int slot = 0; slot < VESOPHY_DAEMON_SLOTS; slot++) {
        const int size = veso_phy_daemon_infosize[slot];
        char* buffer = (char*)daemons->add(daemons, slot, size);
        // A null buffer is a failure only for a slot that has a size; for slots 5 and 6, of size
        // 0, the loop goes on, so the slots after them still get their elements.
        if (buffer == nullptr && size > 0)
            return;
        if (buffer != nullptr) {
            // Slot 0 starts as {-1, 16}. The -1 in the first word is the mark by which
            // knownDaemonEntry tells an unfilled slot.
            const int32_t head[2] = {-1, size};
            std::memcpy(buffer, head, sizeof(head));
        }
    }
}

// With the neighbour lock held for writing.
static int addNeighborLocked(dataxbar_mac_network* net, int id, VESODataXBarType type, int path)
{
    // Returns 1 for a new neighbour, 2 for a new path of a known one, 0 when both were known, and
    // -1 when nothing could be recorded.
    dataxbar_neighbor* known = findDataXBarNeighbor(net, id);
    if (known != nullptr) {
        // Hearing from a neighbour renews its life even if its path list turns out to be full and
        // the call ends with -1. The type recorded first is kept.
        known->life = known->lifeReset;
        if (isNeighborPath(known, path))
            return 0;
        if (known->pathCount >= DATAXBAR_NEIGHBOR_PATHS) {
            VESO_LOG(WARNING) << "Neighbor " << id << " has " << DATAXBAR_NEIGHBOR_PATHS
                              << " paths already: path " << path << " is not recorded";
            return -1;
        }
        // The first pathCount entries are the ones in use, without gaps; isNeighborPath and
        // dropLostPaths count on that.
        known->paths[known->pathCount++] = path;
        return 2;
    }
    dataxbar_neighbor fresh;
    std::memset(&fresh, 0, sizeof(fresh));
    fresh.id = id;
    fresh.type = type;
    fresh.life = DATAXBAR_NEIGHBOR_LIFE;
    fresh.lifeReset = DATAXBAR_NEIGHBOR_LIFE;
    // The list belongs to the record and goes into the table with it. Once the add succeeds, the
    // local copy must not be freed.
    buildDaemonList(&fresh.daemons);
    for (int32_t& p : fresh.paths)
        p = -1;
    fresh.paths[0] = path;
    fresh.pathCount = 1;
    if (net->neighbors.add(&net->neighbors, &fresh) != 0) {
        // The table did not take the record, so its list is still this function's to free.
        deleteVList(&fresh.daemons);
        return -1;
    }
    return 1;
}

// Lock order: the route lock, then the neighbour lock.
int addDataXBarNeighborWrapper(dataxbar_mac_network* net, int id, VESODataXBarType type, int path, int lock)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // With lock set, the neighbour lock is released before the route lock is taken. Holding it
    // while waiting for the route lock would turn the lock order round and could deadlock against
    // delDataXBarNeighbor. With lock 0 the caller holds both locks for writing.
    if (lock)
        lockForWrite(&net->neighborLock);
    const int rc = addNeighborLocked(net, id, type, path);
    if (lock)
        unlockFromWrite(&net->neighborLock);
    if (rc == -1)
        return -1;
    // A neighbour reached over its own connection is also a destination, so it gets a route to
    // itself with one hop. Paths in the daemon slots carry no route, and neither does this cross
    // bar's own id.
    if (path >= VESOPHY_DAEMON_SLOTS && id != net->id) {
        const vesocrosstable direct = {id, id, path, 1, DATAXBAR_ROUTE_LIFE, getCommunicationPathType(net->phy, path)};
        if (lock)
            lockForWrite(&net->routeLock);
        // The neighbour may have been removed between the two locks; the rule looks it up again
        // and then records no route. Its result is dropped, so the caller learns about the
        // neighbour and not about the route. The last argument keeps the rule from locking the
        // neighbours again when the caller already has.
        applyDataXBarRouteRule(net, &direct, !lock);
        if (lock)
            unlockFromWrite(&net->routeLock);
    }
    return rc;
}

int addDataXBarNeighbor(dataxbar_mac_network* net, int id, VESODataXBarType type, int path)
{
    return addDataXBarNeighborWrapper(net, id, type, path, 1);
}

int removeDataXBarNeighborLocked(dataxbar_mac_network* net, int id)
{
    // The caller holds both locks for writing. Routes to the neighbour and routes through it both
    // go, even when the neighbour itself turns out to be unknown and the result is -1. The loop
    // runs backwards so that a removal does not shift routes still to be looked at.
    for (int i = net->routes.getSize(&net->routes) - 1; i >= 0; i--) {
        const vesocrosstable* r = (const vesocrosstable*)net->routes.getAtIndex(&net->routes, i);
        if (r->destination == id || r->nextHop == id) {
            net->routes.removeAtIndex(&net->routes, i);
            changeDataXBarWays();
        }
    }
    int index = -1;
    if (locateDataXBarNeighbor(net, id, &index) < 0)
        return -1;
    dataxbar_neighbor* n = (dataxbar_neighbor*)net->neighbors.getAtIndex(&net->neighbors, index);
    // Paths numbered below VESOPHY_DAEMON_SLOTS are left open, as they belong to the daemon slots
    // and not to this neighbour's own connection.
    for (int i = 0; i < n->pathCount; i++)
        if (n->paths[i] >= VESOPHY_DAEMON_SLOTS)
            closeCommunicationPath(net->phy, n->paths[i], nullptr);
    // Freed while the record is still in the table: after removeAtIndex the pointer n may name
    // another neighbour.
    deleteVList(&n->daemons);
    return net->neighbors.removeAtIndex(&net->neighbors, index);
}

// Lock order: the route lock, then the neighbour lock.
int delDataXBarNeighbor(dataxbar_mac_network* net, int id)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Both locks are held across the whole removal, so no other thread that takes them sees the
    // neighbour gone while routes through it remain.
    lockForWrite(&net->routeLock);
    lockForWrite(&net->neighborLock);
    const int rc = removeDataXBarNeighborLocked(net, id);
    unlockFromWrite(&net->neighborLock);
    unlockFromWrite(&net->routeLock);
    return rc;
}

int setDataXBarNeighborLife(dataxbar_mac_network* net, int id, int microseconds)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (microseconds <= 0)
        return -1;
    // The life is counted in ageing steps: 3000000 microseconds with an ageingStep of 1000000
    // gives 3, and the third ageing step from then removes the neighbour unless it is renewed. The
    // division rounds down, so less than one step gives 0 and the next step removes it. lifeReset
    // keeps the new value for later renewals, until the neighbour is removed; a neighbour added
    // anew starts with DATAXBAR_NEIGHBOR_LIFE.
    lockForWrite(&net->neighborLock);
    dataxbar_neighbor* n = findDataXBarNeighbor(net, id);
    if (n != nullptr)
        n->life = n->lifeReset = microseconds / net->timing.ageingStep;
    unlockFromWrite(&net->neighborLock);
    return n != nullptr ? 0 : -1;
}

// Runs look on the neighbour under the read lock: look's result, or
// `missing` when there is no such neighbour.
template <typename Look>
static int onNeighbor(dataxbar_mac_network* net, int id, int missing, Look look)
{
    if (net == nullptr)
        return missing;
    // look runs with the read lock held, so it must not take the neighbour lock for writing, and
    // it must copy out what it needs instead of keeping the record's address.
    lockForRead(&net->neighborLock);
    dataxbar_neighbor* n = findDataXBarNeighbor(net, id);
    const int rc = n != nullptr ? look(n) : missing;
    unlockFromRead(&net->neighborLock);
    return rc;
}

int hasDataXBarNeighbor(dataxbar_mac_network* net, int id)
{
    return onNeighbor(net, id, 0, [](dataxbar_neighbor*) { return 1; });
}

int hasDataXBarNeighborPath(dataxbar_mac_network* net, int id, int path)
{
    // 0 stands both for an unknown neighbour and for a known one without this path.
    return onNeighbor(net, id, 0, [path](dataxbar_neighbor* n) { return isNeighborPath(n, path); });
}

int getDataXBarNeighborType(dataxbar_mac_network* net, int id)
{
    // -1 for an unknown neighbour cannot be mistaken for one of the VESO_XBAR_TYPE values, which
    // start at 3.
    return onNeighbor(net, id, -1, [](dataxbar_neighbor* n) { return (int)n->type; });
}

// The neighbour's entry for the slot, or null when nothing is known.
static const char* knownDaemonEntry(dataxbar_neighbor* n, int slot, int* size)
{
    if (slot < 0 || slot >= VESOPHY_DAEMON_SLOTS)
        return nullptr;
    const char* entry = (const char*)n->daemons.get(&n->daemons, slot, size);
    // The size test comes before the mark is read, so an element shorter than four bytes is not
    // read past its end.
    if (entry == nullptr || *size < (int)sizeof(int32_t))
        return nullptr;
    int32_t known;
    std::memcpy(&known, entry, sizeof(known));
    return known == -1 ? nullptr : entry;
}

int getDataXBarNeighborDaemonInfo(dataxbar_mac_network* net, int id, vesophy_daemon_pathid slot, char* buffer,
                                  int* length)
{
    if (net == nullptr || buffer == nullptr || length == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (id <= 0)
        return -1;
    // On entry *length is the room in buffer, on success the bytes written. A 16 byte entry with
    // *length 8 gives -1 and leaves both buffer and *length as they were, as does a slot not yet
    // filled.
    return onNeighbor(net, id, -1, [&](dataxbar_neighbor* n) {
        int size = 0;
        const char* entry = knownDaemonEntry(n, slot, &size);
        if (entry == nullptr || size > *length)
            return -1;
        std::memcpy(buffer, entry, (size_t)size);
        *length = size;
        return 0;
    });
}

int getDataXBarAllNeighborDaemonInfo(dataxbar_mac_network* net, vesophy_daemon_pathid slot, varray* out)
{
    if (net == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Slots other than TCP servers are refused; slot 1, a UDP server, gives -1. A null add means
    // that the array was never initialised, which is the caller's task here, unlike in
    // findDataXBarRouteList.
    if (slot < 0 || slot >= VESOPHY_DAEMON_SLOTS || veso_phy_daemon_info[slot].transport != VESO_PATH_TCP ||
        veso_phy_daemon_info[slot].role != VESO_TCP_SERVER || out->add == nullptr)
        return -1;
    int rc = 0;
    lockForRead(&net->neighborLock);
    const int count = net->neighbors.getSize(&net->neighbors);
    for (int i = 0; i < count; i++) {
        dataxbar_neighbor* n = (dataxbar_neighbor*)net->neighbors.getAtIndex(&net->neighbors, i);
        if (n->id <= 0) {
            VESO_WARN_INVALID();
            continue;
        }
        int size = 0;
        const char* entry = knownDaemonEntry(n, slot, &size);
        // A neighbour whose self-claim has not filled the slot is left out without affecting the
        // result, so 0 with an empty array is a normal outcome.
        if (entry == nullptr || size > kMaxDaemonEntry || size < VESOPHY_DAEMON_INFO_SIZE)
            continue;
        // The address is the third word of the entry and the port the low 16 bits of the fourth;
        // the first word is the mark that knownDaemonEntry has already tested.
        uint32_t words[4];
        std::memcpy(words, entry, sizeof(words));
        dataxbar_neighbor_daemon record;
        std::memset(&record, 0, sizeof(record));
        record.id = n->id;
        record.ident.transport = veso_phy_daemon_info[slot].transport;
        record.ident.role = veso_phy_daemon_info[slot].role;
        record.ident.localAddress = words[2];
        record.ident.localPort = (uint16_t)words[3];
        // A failed add does not end the loop, so on a non-zero result the array may still hold
        // some of the neighbours.
        rc |= out->add(out, -1, &record);
    }
    unlockFromRead(&net->neighborLock);
    return rc;
}

// ---- routes ----

// The insertion position of the destination's first route.
static int firstRouteOf(dataxbar_mac_network* net, int destination)
{
    // With INT_MIN as next hop and path the key sorts before the destination's real routes, so the
    // position found is that of the first of them. If there are none it is where one would be
    // inserted, possibly the end of the table; callers have to check the bound and the destination
    // before using it.
    const vesocrosstable key = {destination, INT_MIN, INT_MIN, 0, 0, 0};
    int position = 0;
    net->routes.locate(&net->routes, &key, &position);
    return position;
}

static vesocrosstable* routeAt(dataxbar_mac_network* net, int index)
{
    // The pointer holds until the next insertion or removal, and only under the route lock.
    return (vesocrosstable*)net->routes.getAtIndex(&net->routes, index);
}

int locateDataXBarRouteDestination(dataxbar_mac_network* net, int destination, int after)
{
    if (net == nullptr)
        return -1;
    // With routes to destinations 1, 3, 3, 5, destination 3 gives 1, or 3 with after set;
    // destination 4 gives 3 either way. The result is a position and not a sign that a route
    // exists. The caller holds the route lock.
    int position = firstRouteOf(net, destination);
    if (after != 0) {
        const int count = net->routes.getSize(&net->routes);
        while (position < count && routeAt(net, position)->destination == destination)
            position++;
    }
    return position;
}

int locateDataXBarRoutePath(dataxbar_mac_network* net, int destination, int path)
{
    if (net == nullptr)
        return -1;
    const int count = net->routes.getSize(&net->routes);
    // The next hop sorts before the path, so the path cannot be searched for directly and the
    // destination's routes are gone through one by one. If several next hops share the path, the
    // smallest one is found. The caller holds the route lock.
    for (int i = firstRouteOf(net, destination); i < count && routeAt(net, i)->destination == destination; i++)
        if (routeAt(net, i)->pathId == path)
            return i;
    return -1;
}

int locateDataXBarRoute(dataxbar_mac_network* net, vesocrosstable* route, int* index)
{
    if (net == nullptr || route == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Matches on destination, next hop and path together; the other fields of route are ignored.
    // The caller holds the route lock.
    return net->routes.locate(&net->routes, route, index);
}

// The first route to the destination in table order that pick accepts,
// copied out under the read lock: 0, or -1 when there is none.
template <typename Pick>
static int pickRoute(dataxbar_mac_network* net, int destination, vesocrosstable* route, Pick pick)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = -1;
    lockForRead(&net->routeLock);
    const int count = net->routes.getSize(&net->routes);
    for (int i = firstRouteOf(net, destination); i < count && routeAt(net, i)->destination == destination; i++) {
        if (!pick(routeAt(net, i)))
            continue;
        // A null route turns the call into a plain test of whether such a route exists. The copy
        // is made before the lock is released because the table may move the record afterwards.
        if (route != nullptr)
            *route = *routeAt(net, i);
        rc = 0;
        break;
    }
    unlockFromRead(&net->routeLock);
    return rc;
}

// The smallest next hop and, among its routes, the smallest path: the
// first in table order. Hop counts are not compared.
int findDataXBarRoute(dataxbar_mac_network* net, int destination, vesocrosstable* route)
{
    return pickRoute(net, destination, route, [](const vesocrosstable*) { return true; });
}

int verifyDataXBarRoute(dataxbar_mac_network* net, int destination, int pathType, vesocrosstable* route)
{
    // Among the routes of the wanted path type, table order decides as in findDataXBarRoute; a
    // route of another type is not offered as a substitute.
    return pickRoute(net, destination, route, [pathType](const vesocrosstable* r) { return r->pathType == pathType; });
}

int findDataXBarRouteList(dataxbar_mac_network* net, int destination, varray* out)
{
    if (net == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Sets up out itself, so the caller passes an array that holds nothing yet. It stays
    // initialised, and is the caller's to delete, only when the result is above 0; with 0 it has
    // been deleted again, and with -1 it was not built.
    if (initVESOArray(out, 3, 1, sizeof(vesocrosstable)) != 0)
        return -1;
    lockForRead(&net->routeLock);
    const int count = net->routes.getSize(&net->routes);
    for (int i = firstRouteOf(net, destination); i < count && routeAt(net, i)->destination == destination; i++)
        out->add(out, -1, routeAt(net, i));
    unlockFromRead(&net->routeLock);
    const int found = out->getSize(out);
    if (found == 0)
        deleteVArray(out);
    return found;
}

// With the route lock held for writing; `locked`: the neighbour lock is
// held for writing too, else it is taken for reading for the look-up.
int applyDataXBarRouteRule(dataxbar_mac_network* net, const vesocrosstable* route, bool locked)
{
    // Returns 1 for a new route, 0 when it was renewed or does not concern the table, and -1 when
    // it was refused. A route to this cross bar itself or over a daemon slot counts as not
    // concerning it.
    if (route->destination == net->id || route->pathId < VESOPHY_DAEMON_SLOTS)
        return 0;
    int index = -1;
    // A known route only has its life renewed, and the other stored fields stay as first recorded.
    // This comes before the limit check, so known routes stay alive even when the table is full.
    if (net->routes.locate(&net->routes, route, &index) >= 0) {
        routeAt(net, index)->life = DATAXBAR_ROUTE_LIFE;
        return 0;
    }
    if (!locked)
        lockForRead(&net->neighborLock);
    // Kept as a number because the neighbour's record may move once the lock is released. An
    // unknown next hop gives 0 here, the same as a known one on another path.
    const int onPath = isNeighborPath(findDataXBarNeighbor(net, route->nextHop), route->pathId);
    if (!locked)
        unlockFromRead(&net->neighborLock);
    if (!onPath)
        return -1;
    const int count = net->routes.getSize(&net->routes);
    if (count >= DATAXBAR_MAX_ROUTES)
        return -1;
    if (net->routes.add(&net->routes, route) != 0)
        return -1;
    changeDataXBarWays();
    // Said once each time the table fills up, not for every refused route.
    if (count + 1 == DATAXBAR_MAX_ROUTES)
        VESO_LOG(WARNING) << "The route table holds its limit of " << DATAXBAR_MAX_ROUTES
                          << " routes: further routes are not recorded";
    // The caller can tell a new route from a renewed one by this 1.
    return 1;
}

int addDataXBarRoute(dataxbar_mac_network* net, vesocrosstable* route)
{
    if (net == nullptr || route == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockForWrite(&net->routeLock);
    // false: the neighbour lock is not held here, so the rule takes it for reading inside the
    // route lock.
    const int rc = applyDataXBarRouteRule(net, route, false);
    unlockFromWrite(&net->routeLock);
    return rc;
}

// Lock order: the route lock, then the neighbour lock.
int delDataXBarRoute(dataxbar_mac_network* net, vesocrosstable* route)
{
    if (net == nullptr || route == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockForWrite(&net->routeLock);
    int index = -1;
    int rc = -1;
    if (net->routes.locate(&net->routes, route, &index) >= 0) {
        // hasDataXBarNeighbor takes the neighbour lock for reading, so delDataXBarRoute must not
        // be called with that lock held for writing.
        if (hasDataXBarNeighbor(net, route->destination))
            closeCommunicationPath(net->phy, route->pathId, nullptr);
        rc = net->routes.removeAtIndex(&net->routes, index);
        changeDataXBarWays();
    }
    unlockFromWrite(&net->routeLock);
    return rc;
}

// Takes the route lock and then, after releasing it, the neighbour lock.
int refreshDataXBarRoute(dataxbar_mac_network* net, vesocrosstable* route)
{
    if (net == nullptr || route == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Returns 1 when route and next hop were renewed, 0 when the path is gone or no such route is
    // recorded, and -1 when the route was renewed but its next hop is no longer a neighbour.
    if (!hasCommunicationPath(net->phy, route->pathId))
        return 0;
    lockForWrite(&net->routeLock);
    // Of the argument only destination and path are used; the next hop comes from the table, so
    // the caller need not know it.
    const int index = locateDataXBarRoutePath(net, route->destination, route->pathId);
    int32_t nextHop = 0;
    if (index >= 0) {
        routeAt(net, index)->life = DATAXBAR_ROUTE_LIFE;
        // Copied out because the record may move after the unlock. The neighbour may vanish in
        // that gap as well, hence the null test further down.
        nextHop = routeAt(net, index)->nextHop;
    }
    unlockFromWrite(&net->routeLock);
    if (index < 0)
        return 0;
    lockForWrite(&net->neighborLock);
    dataxbar_neighbor* n = findDataXBarNeighbor(net, nextHop);
    if (n != nullptr)
        n->life = n->lifeReset;
    unlockFromWrite(&net->neighborLock);
    return n != nullptr ? 1 : -1;
}

// ---- ageing ----

// Drops the paths the physical layer no longer has, keeping the list packed.
static void dropLostPaths(dataxbar_mac_network* net, dataxbar_neighbor* n)
{
    int kept = 0;
    // Paths 9, 12, 15 with 12 lost become 9, 15, -1 with a count of 2. kept is never ahead of i,
    // so no entry is overwritten before it has been looked at.
    for (int i = 0; i < n->pathCount; i++)
        if (hasCommunicationPath(net->phy, n->paths[i]))
            n->paths[kept++] = n->paths[i];
    for (int i = kept; i < n->pathCount; i++)
        n->paths[i] = -1;
    n->pathCount = kept;
}

// Lock order: the route lock, then the neighbour lock, both for writing
// for the whole step.
int ageDataXBarRoutingAgent(dataxbar_mac_network* net)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockForWrite(&net->routeLock);
    lockForWrite(&net->neighborLock);
    // The index advances only past a neighbour that stays; after a removal the next record has
    // moved to position i. The size is read anew each time round for the same reason.
    for (int i = 0; i < net->neighbors.getSize(&net->neighbors);) {
        dataxbar_neighbor* n = (dataxbar_neighbor*)net->neighbors.getAtIndex(&net->neighbors, i);
        // Counts down before testing, so a life of 3 goes 2, 1, 0 and the neighbour is removed in
        // the third step without renewal.
        if (--n->life <= 0) {
            // Takes the routes to and through the neighbour along and closes its own connections.
            // n must not be used after this call.
            removeDataXBarNeighborLocked(net, n->id);
            continue;
        }
        dropLostPaths(net, n);
        i++;
    }
    // Runs after the neighbours, so a route over a path that dropLostPaths has just taken out goes
    // in the same step and not one step later.
    for (int i = 0; i < net->routes.getSize(&net->routes);) {
        vesocrosstable* r = routeAt(net, i);
        dataxbar_neighbor* next = findDataXBarNeighbor(net, r->nextHop);
        // The countdown stands first in the condition so that it happens for each route, whatever
        // the other tests say. A route stays only while its next hop is a neighbour that still has
        // the route's path, the same condition applyDataXBarRouteRule sets for recording it.
        if (--r->life <= 0 || next == nullptr || next->pathCount == 0 || !isNeighborPath(next, r->pathId)) {
            net->routes.removeAtIndex(&net->routes, i);
            changeDataXBarWays();
            continue;
        }
        i++;
    }
    unlockFromWrite(&net->neighborLock);
    unlockFromWrite(&net->routeLock);
    return 0;
}
