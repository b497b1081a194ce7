// The routing agent of the cross bar, dataxbar_mac_network: which nodes the
// cross bar reaches and through which neighbour. It keeps the neighbour
// table (every node with a direct path) and the route table (destination,
// next hop, path), announces the cross bar on every path registered with it
// (a self-claim with its daemons' addresses every 2 s, its neighbours every
// 5 s, its routes every 10 s), learns neighbours, daemon addresses and
// routes from the announcements of other cross bars, and ages both tables
// in 2-second steps.
//
// Lock order: the route lock before the neighbour lock, everywhere; both
// are read-write locks and neither is taken again by a thread that holds
// it for writing. The routing agent calls into the physical layer (path
// types, closes) with its locks held, never the other way round.
#pragma once

#include "VESODataTunnel.h"
#include "VESODataXBarIdentity.h"
#include "VESOMisc.h"
#include "VESOPhy.h"

#include <sys/time.h>
#include <cstdint>

// One route: six 32-bit words; the first three are the table's key.
struct vesocrosstable {
    int32_t destination;
    int32_t nextHop;
    int32_t pathId;
    int32_t hopCount; // 1 to a neighbour itself
    int32_t life;     // ageing steps left
    int32_t pathType; // the path's transport; 0 for learnt routes
};
static_assert(sizeof(vesocrosstable) == 24);

constexpr int DATAXBAR_NEIGHBOR_PATHS = 32;
constexpr int32_t DATAXBAR_NEIGHBOR_LIFE = 6; // ageing steps
constexpr int32_t DATAXBAR_ROUTE_LIFE = 8;
// Routes the table holds at most: far more than the servers of one
// simulator network announce, so that no peer can make it grow without end.
constexpr int DATAXBAR_MAX_ROUTES = 4096;
// The neighbour's daemon addresses are kept for these slots; each entry is
// {slot (-1: nothing known), size, IPv4 address, port}, host order.
struct veso_phy_daemon_kind {
    uint32_t transport;
    uint32_t role;
};
extern const veso_phy_daemon_kind veso_phy_daemon_info[VESOPHY_DAEMON_SLOTS];
extern const int32_t veso_phy_daemon_infosize[VESOPHY_DAEMON_SLOTS];

struct dataxbar_neighbor {
    int32_t id; // the key
    VESODataXBarType type;
    int32_t life;
    int32_t lifeReset;
    list daemons; // one element per daemon slot, as its self-claim last told
    int32_t pathCount;
    int32_t paths[DATAXBAR_NEIGHBOR_PATHS]; // packed; free slots -1
};

// What getDataXBarAllNeighborDaemonInfo appends: 28 bytes.
struct dataxbar_neighbor_daemon {
    int32_t id;
    vesocommident ident;
};
static_assert(sizeof(dataxbar_neighbor_daemon) == 28);

// initDataXBarRoutingAgent's record: seven 32-bit words.
struct dataxbar_mac_network_initarg {
    int32_t id;
    VESODataXBarType type;
    vesophy* phy;
    int32_t neighborCapacity; // the grow step is half of it
    int32_t routeCapacity;    // likewise
    int32_t tunnelBytes;      // carried for the tunnel's record; not enforced
    int32_t tunnelMessages;   // likewise
};

// The agent's periods in microseconds. The defaults are those of the
// network; a test may shorten them before the agent starts.
struct dataxbar_routing_timing {
    int32_t cycle;      // the time thread's pass
    int32_t selfClaim;
    int32_t nodeList;
    int32_t routeTable;
    int32_t ageingStep;
};
constexpr dataxbar_routing_timing DATAXBAR_ROUTING_TIMING = {1000000, 2000000, 5000000, 10000000, 2000000};

// Announcement kinds, the first body word.
constexpr int32_t DATAXBAR_ROUTING_SELFCLAIM = 0;
constexpr int32_t DATAXBAR_ROUTING_NODELIST = 1;
constexpr int32_t DATAXBAR_ROUTING_NODEINFO = 2;
constexpr int32_t DATAXBAR_ROUTING_TABLE = 3;
constexpr int DATAXBAR_ROUTING_PATHS = 8;

struct dataxbar_mac_network {
    int32_t id;
    VESODataXBarType type;
    vsarray neighbors; // dataxbar_neighbor by id
    pthread_rwlock_t neighborLock;
    vsarray routes; // vesocrosstable by destination, next hop, path
    pthread_rwlock_t routeLock;
    // Direction 0: routing frames the physical layer delivers; direction 1:
    // the agent's own announcements for its outgoing thread.
    veso_data_tunnel tunnel;
    struct timeval lastSelfClaim, lastNodeList, lastRouteTable, lastAgeing;
    varray paths; // the path ids announcements go out on
    pthread_mutex_t pathsMutex;
    void* (*threadFunction)(void*); // null: each thread runs its own body
    pthread_t inThread, outThread, timeThread;
    uint8_t running; // read by the threads: atomic access
    vesophy* phy;
    dataxbar_routing_timing timing;
    mtxcondpair timeWake;  // the time thread's sleep, cut short by a stop
    uint32_t ignored;      // malformed or unacceptable announcements: atomic access
};

// ---- life cycle ----

int initDataXBarRoutingAgent(dataxbar_mac_network* net, void* init);
int startDataXBarRoutingAgent(dataxbar_mac_network* net, void* arg);
int stopDataXBarRoutingAgent(dataxbar_mac_network* net, void* arg);
int destroyDataXBarRoutingAgent(dataxbar_mac_network* net);
// Before the agent starts.
int setDataXBarRoutingAgentTiming(dataxbar_mac_network* net, const dataxbar_routing_timing* timing);
// The announcements ignored because of their sender or counts.
uint32_t getDataXBarRoutingAgentIgnored(dataxbar_mac_network* net);
// Announcements go out on the path from now on, and its routing frames are
// to be delivered into direction 0 of the tunnel returned; null for a
// negative path or a full list.
veso_data_tunnel* registerDataXBarRoutingAgentPath(dataxbar_mac_network* net, int path);
// Announcements no longer go out on the path: called when it is deleted,
// before its id can be handed to another path. The registrations removed.
int unregisterDataXBarRoutingAgentPath(dataxbar_mac_network* net, int path);
// 1 while the path is registered, else 0.
int isDataXBarRoutingAgentPath(dataxbar_mac_network* net, int path);

int sortDataXBarNeighborKey(const void* key, const void* element);
int sortDataXBarRouteKey(const void* key, const void* element);

// ---- neighbours ----

// 1 a new neighbour, 2 a known one on a new path, 0 known with that path,
// -1 failure. lock 0: the caller holds both locks for writing.
int addDataXBarNeighborWrapper(dataxbar_mac_network* net, int id, VESODataXBarType type, int path, int lock);
int addDataXBarNeighbor(dataxbar_mac_network* net, int id, VESODataXBarType type, int path);
// Deletes the neighbour, the routes to and through it, and closes its paths
// numbered 9 and above.
int delDataXBarNeighbor(dataxbar_mac_network* net, int id);
int setDataXBarNeighborLife(dataxbar_mac_network* net, int id, int microseconds);
int hasDataXBarNeighbor(dataxbar_mac_network* net, int id);
int hasDataXBarNeighborPath(dataxbar_mac_network* net, int id, int path);
int getDataXBarNeighborType(dataxbar_mac_network* net, int id);
// Without a lock: the caller holds the neighbour lock.
dataxbar_neighbor* findDataXBarNeighbor(dataxbar_mac_network* net, int id);
int locateDataXBarNeighbor(dataxbar_mac_network* net, int id, int* index);
int isNeighborPath(dataxbar_neighbor* neighbor, int path);
// *length: the buffer's capacity in, the entry's size out.
int getDataXBarNeighborDaemonInfo(dataxbar_mac_network* net, int id, vesophy_daemon_pathid slot, char* buffer,
                                  int* length);
// Appends a dataxbar_neighbor_daemon per neighbour whose address for the
// slot is known; only for slots of TCP servers.
int getDataXBarAllNeighborDaemonInfo(dataxbar_mac_network* net, vesophy_daemon_pathid slot, varray* out);

// ---- routes ----

int findDataXBarRoute(dataxbar_mac_network* net, int destination, vesocrosstable* route);
int verifyDataXBarRoute(dataxbar_mac_network* net, int destination, int pathType, vesocrosstable* route);
// out is initialised here as an array of routes; the count (0: out freed).
int findDataXBarRouteList(dataxbar_mac_network* net, int destination, varray* out);
// Without a lock: the caller holds the route lock.
int locateDataXBarRouteDestination(dataxbar_mac_network* net, int destination, int after);
int locateDataXBarRoutePath(dataxbar_mac_network* net, int destination, int path);
int locateDataXBarRoute(dataxbar_mac_network* net, vesocrosstable* route, int* index);
int addDataXBarRoute(dataxbar_mac_network* net, vesocrosstable* route);
int delDataXBarRoute(dataxbar_mac_network* net, vesocrosstable* route);
// Passing traffic for the route's destination on its path: 1, 0 when there
// is no such route or path, -1 when the next hop is no neighbour.
int refreshDataXBarRoute(dataxbar_mac_network* net, vesocrosstable* route);

// ---- the way generation ----

// A count raised by every change to what a message's way out is made of:
// a route that comes or goes (here), and a flow, a connection or a flow's
// policy, destination or failed sends (the flow-control agent). A sender
// that found a flow's way under one generation may take it again while the
// generation stays. It is the process's, and only ever raised, so that a way
// kept for a record since gone is never taken for a new one at its place.
// A route's life is not part of a way: refreshing it raises nothing.
uint64_t readDataXBarWayGeneration();
void changeDataXBarWays();

// ---- announcements and threads (VESODataXBarNetworkMessages.cpp) ----

// Applies one announcement body of length bytes that arrived on path.
int actDataXBarRoutingAgent(dataxbar_mac_network* net, int path, void* body, int length);
int processIncomingRoutingInfo(dataxbar_mac_network* net);
int processOutgoingRoutingInfo(dataxbar_mac_network* net);
// With both locks held for writing.
int sendDataXBarRoutingSelfclaim(dataxbar_mac_network* net);
int sendDataXBarRoutingNodeList(dataxbar_mac_network* net);
int sendDataXBarRoutingTable(dataxbar_mac_network* net);
// One ageing step; takes both locks.
int ageDataXBarRoutingAgent(dataxbar_mac_network* net);
void* runDataXBarRoutingAgentIn(void* net);
void* runDataXBarRoutingAgentOut(void* net);
void* runDataXBarRoutingAgentTime(void* net);

// Inside the agent: the steps that run with both locks held for writing.
int applyDataXBarRouteRule(dataxbar_mac_network* net, const vesocrosstable* route, bool locked);
int removeDataXBarNeighborLocked(dataxbar_mac_network* net, int id);
