// The data cross bar, dataxbar: the process's one record that embeds every
// layer of the communication subsystem (service registry, flow-control
// agent, tx/rx agent array, connection agent, routing agent, physical
// layer) with the tables that number its own endpoints: client connections
// (sub ids), any-cast endpoints and multicast groups. This header holds the
// record, its identity, the id tables, the set-up of the listening daemons,
// the glue that ties paths, neighbours and tx/rx agents together, and the
// life cycle: the parts start in the order physical layer, routing agent,
// connection agent, flow-control agent, tx/rx agent array, and stop in the
// order flow-control agent, tx/rx agent array, connection agent, routing
// agent, physical layer.
//
// The way a value and a reply take through the threads and tunnels of
// these layers, each hand-off in order, is written down in
// docs/data-path.md.
//
// The id tables and the multicast group table are guarded by one mutex of
// the record, a leaf lock: nothing else is taken while it is held.
#pragma once

#include "VESODataXBarConnectionAgent.h"
#include "VESODataXBarFlowControl.h"
#include "VESODataXBarIdentity.h"
#include "VESODataXBarNetwork.h"
#include "VESODataXBarTxRxAgent.h"
#include "VESOPhy.h"
#include "VESOService.h"

#include <cstdint>

constexpr int DATAXBAR_NAME_SIZE = 128;

struct vesodataxbarinitarg {
    int32_t id;
    VESODataXBarType type;
    char name[DATAXBAR_NAME_SIZE];
    uint32_t mcastBaseAddress; // host order; 0 switches multicast groups off
    int32_t mcastBasePort;     // its low 16 bits
    uint32_t ownAddress;       // host order
};

// The records of the id tables; the first field is the table index, and a
// record is valid only while its index is in use.
struct dataxbar_subidinfo {
    int32_t index; // the low 8 bits of the sub id
    int32_t subId;
    int32_t agent; // the client's tx/rx agent; -1 once it has gone
    int32_t flow;  // the client's flow; -1 once it has gone or while none
    uint8_t inUse;
};
static_assert(sizeof(dataxbar_subidinfo) == 20);

struct dataxbar_acastidinfo {
    int32_t index;
    int32_t id;
    int32_t agent;
    int32_t flow;
    uint8_t inUse;
    uint32_t address;
    uint16_t port;
};
static_assert(sizeof(dataxbar_acastidinfo) == 28);

struct dataxbar_mcastidinfo {
    int32_t index; // the group number g
    int32_t group; // the sort key
    int32_t agent; // -1 while the group has no flow
    int32_t flow;  // -1 while none
    uint8_t flag;
    uint32_t groupAddress;     // host order
    uint32_t interfaceAddress; // host order
    uint16_t port;
};

// What the tx/rx agents need of an endpoint's record, copied under the lock.
struct dataxbar_endpoint_info {
    int32_t id;
    int32_t agent;
    int32_t flow;
    uint8_t inUse;
};

// setDataXBarDaemon's and advertiseDataXBarDaemon's argument.
struct xbar_daemon_arg {
    int32_t slot; // 0..8
    char name[VESOPHY_NAME_SIZE];
    void* (*task)(void*); // the daemon's thread function, called with its comm_daemon
    void* context;        // stored in the daemon's listening path
};

struct dataxbar {
    veso_service_array services;
    dataxbarflowcontrol flowControl;
    dataxbar_tragent_array agents;
    dataxbarconnagent connectionAgent;
    dataxbar_mac_network routing;
    vesophy phy;
    vesouniqueidarray subIds;    // 256, index 0 taken
    vesouniqueidarray anyCasts;  // 128, index 0 taken
    vesouniqueidarray mcastPool; // 128, index 0 taken; only while multicast is on
    vsarray mcastGroups;         // dataxbar_mcastidinfo by group id
    uint32_t mcastBaseAddress;
    uint16_t mcastBasePort;
    uint32_t ownAddress;
    uint8_t mcastEnabled;
    int32_t id;
    VESODataXBarType type;
    char name[DATAXBAR_NAME_SIZE];
    pthread_mutex_t idsMutex; // recursive; the id tables and the group table
};

// ---- creation, getters and life cycle ----

dataxbar* createVESODataXBar();
int initVESODataXBar(dataxbar* xbar, vesodataxbarinitarg* arg);
dataxbarflowcontrol* getDataXBarFlowControlAgent(dataxbar* xbar);
dataxbar_mac_network* getDataXBarRoutingAgent(dataxbar* xbar);
vesophy* getDataXBarPhy(dataxbar* xbar);
const char* getDataXBarName(dataxbar* xbar);
int getDataXBarID(dataxbar* xbar);
VESODataXBarType getDataXBarType(dataxbar* xbar);
VESODataXBarType getDataXBarTypeByID(dataxbar* xbar, int node);
// Each part is started (stopped) whatever the others gave: the OR of the results.
int startVESODataXBar(dataxbar* xbar);
int stopVESODataXBar(dataxbar* xbar);
// Blocks until the physical layer's supervisor has ended.
int waitVESODataXBar(dataxbar* xbar);
// Destroys the parts; the record stays.
int destroyVESODataXBar(dataxbar* xbar);
int discardVESODataXBar(dataxbar* xbar);

// ---- id tables (VESODataXBarIDs.cpp) ----

int acquireDataXBarSubID(dataxbar* xbar);
int releaseDataXBarSubID(dataxbar* xbar, int subid);
int setDataXBarSubIDInfo(dataxbar* xbar, int subid, dataxbar_subidinfo* info);
dataxbar_subidinfo* getDataXBarSubIDInfo(dataxbar* xbar, int subid);
// A client's sub id stays taken while its tx/rx agent or its flow lives:
// each lets go of it as it ends (holder DATAXBAR_SUBID_AGENT or
// DATAXBAR_SUBID_FLOW), and the last one releases it, so that no new
// client is given the id while a part of the old one still answers to it.
constexpr int DATAXBAR_SUBID_AGENT = 0;
constexpr int DATAXBAR_SUBID_FLOW = 1;
int leaveDataXBarSubID(dataxbar* xbar, int subid, int holder);
int acquireDataXBarAnyCastID(dataxbar* xbar);
int releaseDataXBarAnyCastID(dataxbar* xbar, int id);
int setDataXBarAnyCastIDInfo(dataxbar* xbar, int id, dataxbar_acastidinfo* info);
dataxbar_acastidinfo* getDataXBarAnyCastIDInfo(dataxbar* xbar, int id);
int initVESODataXBarMCastIDGroup(dataxbar* xbar, void* arg);
int destroyVESODataXBarMCastIDGroup(dataxbar* xbar);
int createDataXBarMCastGroup(dataxbar* xbar);
int destroyDataXBarMCastGroup(dataxbar* xbar, int group);
int addDataXBarMCastIDInfo(dataxbar* xbar, dataxbar_mcastidinfo* info);
int setDataXBarMCastIDInfo(dataxbar* xbar, int group, dataxbar_mcastidinfo* info);
int removeDataXBarMCastIDInfo(dataxbar* xbar, int group);
// The stored record: good until the group table changes.
dataxbar_mcastidinfo* getDataXBarMCastIDInfo(dataxbar* xbar, int group);
// The record of a client, any-cast endpoint or multicast group node,
// copied under the lock: 0, or -1 when the node has none.
int getDataXBarEndpointInfo(dataxbar* xbar, int node, dataxbar_endpoint_info* out);

// ---- daemons ----

int setDataXBarTCPDaemon(dataxbar* xbar, uint32_t* address, uint16_t port);
int advertiseDataXBarTCPDaemon(dataxbar* xbar, uint32_t* address, uint16_t port);
// The signalling daemon of slot 2 on group:port, joined on the interface
// address (0: any); the slot, or -1.
int setDataXBarUDPMCastDaemon(dataxbar* xbar, uint32_t* group, uint16_t port, uint32_t* interfaceAddress);
int setDataXBarDaemon(dataxbar* xbar, vesocommident* ident, xbar_daemon_arg* arg);
int advertiseDataXBarDaemon(dataxbar* xbar, vesocommident* ident, xbar_daemon_arg* arg);
// The routing agent's tunnel, into which the daemon delivers the routing
// frames of the path; null for a null cross bar or a negative path.
veso_data_tunnel* registerDataXBarRoutingDaemon(dataxbar* xbar, int path);
// The physical layer's deletion of a path takes its registration away.
int unregisterDataXBarRoutingDaemon(dataxbar* xbar, int path);
int bindDataXBarSource(dataxbar* xbar, uint32_t* address);

// ---- glue between paths, neighbours and agents ----

int linkCommunicationPathToTxRxAgent(dataxbar* xbar, int node, int path);
int linkCommunicationPathToConnectionAgent(dataxbar* xbar, int path);
int addDataXBarPrematurePath(dataxbar* xbar, dataxbarprematurepath* record);
// 1 a new agent, 0 an existing one, -1 when the node is no neighbour or
// the agent cannot be made.
int addDataXBarTxRxAgent(dataxbar* xbar, int own, int node);
// Kept (-1) while the node is a neighbour with a route.
int delDataXBarTxRxAgent(dataxbar* xbar, int own, int node);
// The pointer is good only while the agent array's lock is held.
dataxbar_txrxagent* findDataXBarTxRxAgent(dataxbar* xbar, int own, int node);
// Whether the agent of the node must stay: the node is a neighbour with a route.
bool dataXBarKeepsTxRxAgent(dataxbar* xbar, int node);

// ---- services and flows (VESODataXBarServices.cpp) ----

// The service id, or -1; a provider needs require and decline.
int registerVESODataXBarService(dataxbar* xbar, int service, veso_service_provider* provider);
int unregisterVESODataXBarService(dataxbar* xbar, int service);
// The service handle (service << 24 | slot) stored in the flow, or -1;
// service -1 means 2.
int requireVESODataXBarService(dataxbar* xbar, int service, int flow);
int declineVESODataXBarService(dataxbar* xbar, int handle);
// openDataXBarFlow's options: five 32-bit words.
struct xbar_flowopen_arg {
    int32_t pathType; // -1 any route, 0..2 a route of that type
    int32_t options;  // DATAXBAR_OPEN_OWN_PATH and/or DATAXBAR_OPEN_OWN_PATH_ONLY
    int32_t unused[2];
    int32_t service; // asked of the far end; -1 none
};
// A TCP path of its own to the next hop; with OWN_PATH it becomes the
// flow's fixed route once the flow is open.
constexpr int32_t DATAXBAR_OPEN_OWN_PATH = 1;
constexpr int32_t DATAXBAR_OPEN_OWN_PATH_ONLY = 4;
// A negotiated flow to the node; blocks up to the negotiation wait. The
// flow id or -1.
int openDataXBarFlow(dataxbar* xbar, int* destination, xbar_flowopen_arg* options);
int closeDataXBarFlow(dataxbar* xbar, int flow);
int keepDataXBarFlowAlive(dataxbar* xbar, int flow);
int linkDataXBarFlowTerminal(dataxbar* xbar, int flow, xbar_flowuplink_arg* arg);
// The payload goes behind a 16-byte data header; mode -1 means 2.
int sendToDataXBar(dataxbar* xbar, int flow, int mode, vesocompathtxrxarg* arg);
int recvFromDataXBar(dataxbar* xbar, int flow, int* mode, vesocompathtxrxarg* arg);
int recvFromDataXBarAppDataTunnel(dataxbar* xbar, veso_data_tunnel* tunnel, int* flow, int* mode,
                                  vesocompathtxrxarg* arg);

// ---- flows of the own endpoints (VESODataXBarEndpointFlows.cpp) ----

// The neighbour, tx/rx agent, path link and flow of a client, own any-cast
// or group node on an existing path; the flow id or -1.
int addDataXBarSubIDFlow(dataxbar* xbar, int node, int path);
// The flow of a multicast group, open at once: *group -1 makes an own
// group and writes its id back. settings, when given: {group address,
// port (low 16 bits), interface address}, host order. The flow id or -1.
int openDataXBarMCastFlow(dataxbar* xbar, int* group, uint32_t* settings);
// Ends the group's flow; an own group is destroyed as well.
int closeDataXBarMCastFlow(dataxbar* xbar, int group);
// The flow of another cross bar's group whose record is known.
int joinDataXBarMCastGroup(dataxbar* xbar, int group);
int leaveDataXBarMCastGroup(dataxbar* xbar, int group);
// A new any-cast endpoint on a UDP server path and its flow, open at
// once; settings: four words, word 2 the local address, the low 16 bits of
// word 3 the port. The endpoint's id goes to *id; the flow id or -1.
int openDataXBarAnyCastFlow(dataxbar* xbar, int* id, uint32_t* settings);
// Lets the flow age out: its keep policy goes off.
int closeDataXBarAnyCastFlow(dataxbar* xbar, int flow);
// Shuts the sockets of a client's paths down (their threads end by
// themselves) and drops its neighbour entry. Safe under the flow-control
// agent's mutex 1: it joins nothing.
int closeDataXBarClientPath(dataxbar* xbar, int subid);
