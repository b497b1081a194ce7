// The routing agent's announcements and threads: building the self-claim,
// the node list and the route table, applying those of other cross bars,
// and the incoming, outgoing and time threads.
//
// An announcement comes from outside and is accepted only when its sender
// is a valid cross-bar id other than our own and its count fits the bytes
// that arrived (checked by division, so that no count can overflow);
// anything else is counted as ignored and changes nothing. A self-claim of
// a known neighbour that gives one of its daemons a new address is logged
// and not applied: the address peers connect to is not rebound by whoever
// sends a datagram with that id, and a cross bar that really moved is
// learnt afresh once its old entry has aged out.
#include "VESODataXBarNetwork.h"

#include "CSLog.h"
#include "VESOFairShare.h"
#include "VESOPhy_TCP.h"
#include "VESOTime.h"

#include <atomic>
#include <climits>
#include <cstring>

static constexpr int kBufferSize = VESOPHY_BUFFER_SIZE;
static constexpr int kTakeCapacity = 10236;
static constexpr int kPrefix = (int)sizeof(dataxbar_txrx_short_header);
static constexpr int kSelfClaimHeader = 16; // kind, sender, type, count
static constexpr int kListHeader = 12;      // kind, sender, count
// Where the physical layer writes the daemon entries of a self-claim, and
// the room it is given.
static constexpr int kSelfClaimEntries = kPrefix + kSelfClaimHeader;
static constexpr int kSelfClaimRoom = 10208;
static_assert(kSelfClaimEntries + kSelfClaimRoom <= kBufferSize);

static std::atomic_ref<uint8_t> runningOf(dataxbar_mac_network* net)
{
    return std::atomic_ref<uint8_t>(net->running);
}

static int32_t wordAt(const char* body, int index)
{
    int32_t w;
    std::memcpy(&w, body + 4 * index, sizeof(w));
    return w;
}

static void putWord(char* body, int index, int32_t w)
{
    std::memcpy(body + 4 * index, &w, sizeof(w));
}

static void countIgnored(dataxbar_mac_network* net)
{
    std::atomic_ref<uint32_t>(net->ignored).fetch_add(1, std::memory_order_relaxed);
}

// ---- building ----

// Writes the in-process prefix of an announcement and queues it for the
// outgoing thread: the tunnel's result.
static int queueAnnouncement(dataxbar_mac_network* net, char* buffer, int length)
{
    const dataxbar_txrx_short_header prefix = {DATAXBAR_FRAME_ROUTING, 2, 0};
    std::memcpy(buffer, &prefix, sizeof(prefix));
    vesocompathtxrxarg arg = {nullptr, buffer, length};
    return net->tunnel.receive(&net->tunnel, 1, &arg);
}

int sendDataXBarRoutingSelfclaim(dataxbar_mac_network* net)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    char buffer[kBufferSize];
    std::memset(buffer, 0, sizeof(buffer));
    int size = kSelfClaimRoom;
    const int n = getVESOPhyDaemonInfo(net->phy, buffer + kSelfClaimEntries, &size);
    if (n <= 0 || size <= 0)
        return 0;
    char* body = buffer + kPrefix;
    putWord(body, 0, DATAXBAR_ROUTING_SELFCLAIM);
    putWord(body, 1, net->id);
    putWord(body, 2, net->type);
    putWord(body, 3, n);
    return queueAnnouncement(net, buffer, kSelfClaimEntries + size);
}

int sendDataXBarRoutingNodeList(dataxbar_mac_network* net)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int room = (kBufferSize - kPrefix - kListHeader) / 4;
    int count = net->neighbors.getSize(&net->neighbors);
    if (count <= 0)
        return 0;
    if (count > room)
        count = room;
    char buffer[kBufferSize];
    char* body = buffer + kPrefix;
    putWord(body, 0, DATAXBAR_ROUTING_NODELIST);
    putWord(body, 1, net->id);
    putWord(body, 2, count);
    for (int i = 0; i < count; i++)
        putWord(body, 3 + i, ((dataxbar_neighbor*)net->neighbors.getAtIndex(&net->neighbors, i))->id);
    return queueAnnouncement(net, buffer, kPrefix + kListHeader + 4 * count);
}

// Each destination once, with the hop count of its first route: the one
// findDataXBarRoute chooses.
int sendDataXBarRoutingTable(dataxbar_mac_network* net)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int room = (kBufferSize - kPrefix - kListHeader) / 8;
    char buffer[kBufferSize];
    char* body = buffer + kPrefix;
    int m = 0;
    const int count = net->routes.getSize(&net->routes);
    for (int i = 0; i < count && m < room; i++) {
        const vesocrosstable* r = (const vesocrosstable*)net->routes.getAtIndex(&net->routes, i);
        if (m > 0 && wordAt(body, 3 + 2 * (m - 1)) == r->destination)
            continue;
        putWord(body, 3 + 2 * m, r->destination);
        putWord(body, 4 + 2 * m, r->hopCount);
        m++;
    }
    if (m == 0)
        return 0;
    putWord(body, 0, DATAXBAR_ROUTING_TABLE);
    putWord(body, 1, net->id);
    putWord(body, 2, m);
    return queueAnnouncement(net, buffer, kPrefix + kListHeader + 8 * m);
}

// ---- applying ----

// The sender of an announcement of at least `header` bytes, or 0 when it
// is our own (which changes nothing) or not acceptable (counted).
static int32_t acceptedSender(dataxbar_mac_network* net, const char* body, int length, int header)
{
    if (length < header) {
        countIgnored(net);
        return 0;
    }
    const int32_t sender = wordAt(body, 1);
    if (sender == net->id)
        return 0;
    if (!isDataXBarID(sender)) {
        countIgnored(net);
        return 0;
    }
    return sender;
}

// Whether count entries of entrySize bytes fit behind the header.
static bool countFits(dataxbar_mac_network* net, int32_t count, int length, int header, int entrySize)
{
    if (count >= 0 && count <= (length - header) / entrySize)
        return true;
    countIgnored(net);
    return false;
}

// The daemon entry a self-claim gives for a slot, in the walk's order: the
// walk ends at the first entry that is not a well-formed entry of its slot.
struct ClaimedDaemon {
    int32_t slot;
    int32_t size;
    uint32_t address;
    uint32_t port;
};

static bool claimedDaemonAt(const char* entries, int remaining, ClaimedDaemon* out)
{
    if (remaining < (int)sizeof(ClaimedDaemon))
        return false;
    std::memcpy(out, entries, sizeof(*out));
    return out->slot >= 0 && out->slot < VESOPHY_DAEMON_SLOTS && out->size > 0 && out->size <= remaining &&
           out->size == veso_phy_daemon_infosize[out->slot];
}

// Whether a self-claim of a known neighbour moves one of the daemons whose
// address is known; logs the first such daemon.
static bool movesKnownDaemon(dataxbar_neighbor* n, const char* entries, int32_t count, int remaining)
{
    ClaimedDaemon claimed;
    for (int32_t i = 0; i < count && claimedDaemonAt(entries, remaining, &claimed); i++) {
        int size = 0;
        const char* known = (const char*)n->daemons.get(&n->daemons, claimed.slot, &size);
        ClaimedDaemon stored;
        if (known != nullptr && size == claimed.size) {
            std::memcpy(&stored, known, sizeof(stored));
            if (stored.slot != -1 && (stored.address != claimed.address || stored.port != claimed.port)) {
                VESO_LOG(WARNING) << "Cross bar " << n->id << " is announced with daemon " << claimed.slot << " at "
                                  << dottedIPv4(claimed.address) << ":" << claimed.port << " while it is known at "
                                  << dottedIPv4(stored.address) << ":" << stored.port << "; the known address is kept";
                return true;
            }
        }
        entries += claimed.size;
        remaining -= claimed.size;
    }
    return false;
}

// With both locks held for writing.
static void applySelfClaim(dataxbar_mac_network* net, int path, const char* body, int length)
{
    const int32_t sender = acceptedSender(net, body, length, kSelfClaimHeader);
    if (sender == 0)
        return;
    const int32_t count = wordAt(body, 3);
    if (!countFits(net, count, length, kSelfClaimHeader, VESOPHY_DAEMON_INFO_SIZE))
        return;
    const char* entries = body + kSelfClaimHeader;
    int remaining = length - kSelfClaimHeader;
    dataxbar_neighbor* known = findDataXBarNeighbor(net, sender);
    if (known != nullptr && movesKnownDaemon(known, entries, count, remaining))
        return;
    if (addDataXBarNeighborWrapper(net, sender, wordAt(body, 2), path, 0) == -1)
        return;
    dataxbar_neighbor* n = findDataXBarNeighbor(net, sender);
    if (n == nullptr)
        return;
    for (int slot = 0; slot < VESOPHY_DAEMON_SLOTS; slot++) {
        int size = 0;
        char* element = (char*)n->daemons.get(&n->daemons, slot, &size);
        if (element != nullptr && size >= (int)sizeof(int32_t))
            putWord(element, 0, -1);
    }
    ClaimedDaemon claimed;
    for (int32_t i = 0; i < count && claimedDaemonAt(entries, remaining, &claimed); i++) {
        int size = 0;
        char* element = (char*)n->daemons.get(&n->daemons, claimed.slot, &size);
        if (element == nullptr || size != claimed.size)
            break;
        std::memcpy(element, entries, (size_t)size);
        entries += size;
        remaining -= size;
    }
}

static int32_t plusOneHop(int32_t hops)
{
    return hops < INT32_MAX ? hops + 1 : INT32_MAX;
}

// A node list (entry 4 bytes) or a route table (8 bytes), with both locks
// held for writing.
static void applyRouteList(dataxbar_mac_network* net, int path, const char* body, int length, bool table)
{
    const int32_t sender = acceptedSender(net, body, length, kListHeader);
    if (sender == 0)
        return;
    const int32_t count = wordAt(body, 2);
    const int entrySize = table ? 8 : 4;
    if (!countFits(net, count, length, kListHeader, entrySize) || count == 0)
        return;
    for (int32_t i = 0; i < count; i++) {
        const char* entry = body + kListHeader + entrySize * i;
        const int32_t destination = wordAt(entry, 0);
        if (destination == net->id)
            continue;
        const int32_t hops = table ? plusOneHop(wordAt(entry, 1)) : 2;
        const vesocrosstable route = {destination, sender, path, hops, DATAXBAR_ROUTE_LIFE, 0};
        applyDataXBarRouteRule(net, &route, true);
    }
}

// Lock order: the route lock, then the neighbour lock, both for writing
// for the whole message.
int actDataXBarRoutingAgent(dataxbar_mac_network* net, int path, void* body, int length)
{
    if (net == nullptr || body == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (length < 4) {
        countIgnored(net);
        return 0;
    }
    const char* words = (const char*)body;
    const int32_t kind = wordAt(words, 0);
    if (kind != DATAXBAR_ROUTING_SELFCLAIM && kind != DATAXBAR_ROUTING_NODELIST && kind != DATAXBAR_ROUTING_TABLE)
        return 0;
    lockForWrite(&net->routeLock);
    lockForWrite(&net->neighborLock);
    if (kind == DATAXBAR_ROUTING_SELFCLAIM)
        applySelfClaim(net, path, words, length);
    else
        applyRouteList(net, path, words, length, kind == DATAXBAR_ROUTING_TABLE);
    unlockFromWrite(&net->neighborLock);
    unlockFromWrite(&net->routeLock);
    return 0;
}

// ---- threads ----

// One pass of a thread over a direction of the tunnel: each message of at
// least `least` bytes goes to handle, until a take fails (a time-out or
// the stop's wake-up), handle returns false, or the agent stops.
template <typename Handle>
static int passOverTunnel(dataxbar_mac_network* net, int direction, int least, Handle handle)
{
    if (net == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    char buffer[kBufferSize];
    while (runningOf(net).load() != 0) {
        vesocompathtxrxarg arg = {nullptr, buffer, kTakeCapacity};
        const int length = net->tunnel.send(&net->tunnel, direction, &arg);
        if (length < 0)
            return -1;
        if (length >= least && !handle(buffer, length))
            return -1;
    }
    return 0;
}

int processIncomingRoutingInfo(dataxbar_mac_network* net)
{
    return passOverTunnel(net, 0, kPrefix, [net](char* buffer, int length) {
        dataxbar_txrx_short_header prefix;
        std::memcpy(&prefix, buffer, sizeof(prefix));
        if (prefix.frameType != DATAXBAR_FRAME_ROUTING)
            return false;
        actDataXBarRoutingAgent(net, prefix.pathId, buffer + kPrefix, length - kPrefix);
        return true;
    });
}

// Every message goes out on every registered path; a path that refuses it
// does not keep it from the others. The list is copied under its mutex and
// each path checked again while held, since a path deleted meanwhile has
// been unregistered and its id may name another path by now.
int processOutgoingRoutingInfo(dataxbar_mac_network* net)
{
    return passOverTunnel(net, 1, 1, [net](char* buffer, int length) {
        int32_t paths[DATAXBAR_ROUTING_PATHS];
        lockVESOMutex(&net->pathsMutex);
        const int count = net->paths.getSize(&net->paths);
        for (int i = 0; i < count; i++)
            std::memcpy(&paths[i], net->paths.get(&net->paths, i), sizeof(int32_t));
        unlockVESOMutex(&net->pathsMutex);
        int last = 0;
        for (int i = 0; i < count; i++) {
            if (paths[i] == -1)
                continue;
            // Held, the path cannot be deleted and its id handed to another
            // path between the check that it is still registered and the send.
            commu_path* p = holdCommunicationPath(net->phy, paths[i]);
            last = 0;
            if (p != nullptr && isDataXBarRoutingAgentPath(net, paths[i]) == 1) {
                vesocompathtxrxarg message = {nullptr, buffer, length};
                last = sendToVESOPhy(net->phy, paths[i], &message);
            }
            releaseCommunicationPath(p);
        }
        return last != -1;
    });
}

void* runDataXBarRoutingAgentIn(void* arg)
{
    dataxbar_mac_network* net = (dataxbar_mac_network*)arg;
    while (net != nullptr && runningOf(net).load() != 0)
        processIncomingRoutingInfo(net);
    return nullptr;
}

void* runDataXBarRoutingAgentOut(void* arg)
{
    dataxbar_mac_network* net = (dataxbar_mac_network*)arg;
    while (net != nullptr && runningOf(net).load() != 0)
        processOutgoingRoutingInfo(net);
    return nullptr;
}

// Queues the announcements that are due. Lock order: the route lock, then
// the neighbour lock, both for writing.
static void announceDue(dataxbar_mac_network* net)
{
    lockForWrite(&net->routeLock);
    lockForWrite(&net->neighborLock);
    struct {
        struct timeval* last;
        int32_t period;
        int (*send)(dataxbar_mac_network*);
    } const due[3] = {{&net->lastSelfClaim, net->timing.selfClaim, sendDataXBarRoutingSelfclaim},
                      {&net->lastNodeList, net->timing.nodeList, sendDataXBarRoutingNodeList},
                      {&net->lastRouteTable, net->timing.routeTable, sendDataXBarRoutingTable}};
    for (const auto& d : due) {
        if (timeup(d.last, d.period) == 1) {
            gettimeofday(d.last, nullptr);
            d.send(net);
        }
    }
    unlockFromWrite(&net->neighborLock);
    unlockFromWrite(&net->routeLock);
}

void* runDataXBarRoutingAgentTime(void* arg)
{
    dataxbar_mac_network* net = (dataxbar_mac_network*)arg;
    while (net != nullptr && runningOf(net).load() != 0) {
        announceDue(net);
        if (timeup(&net->lastAgeing, net->timing.ageingStep) == 1) {
            gettimeofday(&net->lastAgeing, nullptr);
            ageDataXBarRoutingAgent(net);
        }
        // The stop clears the flag before it wakes this wait.
        lockVESOCondMutexPair(&net->timeWake);
        if (runningOf(net).load() != 0)
            waitVESOCondForDuration(&net->timeWake, net->timing.cycle);
        unlockVESOCondMutexPair(&net->timeWake);
    }
    return nullptr;
}
