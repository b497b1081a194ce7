// The flow-control agent of the cross bar, the layer between the services
// and the tx/rx agents: it owns the connections (one per local and remote
// node), the flows (one conversation each, with its policies, life counter
// and uplink tunnel) and the negotiating flows whose opening handshake still
// runs. Its incoming thread handles flow-control messages and its time
// thread drives negotiations, sends alive messages and ages the flows. A
// service's message is routed on the service's own thread and handed to
// the next hop's tx/rx agent there; the outgoing thread routes only what
// is queued in the agent's tunnel, direction 1.
//
// Lock order: mutex 1 (tables), then mutex 2 (the negotiating table), then
// a flow's read-write lock or a negotiating record's wake-up pair; mutex 1
// before the tx/rx agent array's lock.
#pragma once

#include "VESOCommunicationPath.h"
#include "VESODataTunnel.h"
#include "VESODataXBarNetwork.h"
#include "VESOMisc.h"
#include "VESOTime.h"

#include <sys/time.h>
#include <cstdint>

struct dataxbar;

// initDataXBarFlowControlAgent's record: six 32-bit words.
struct dataxbarflowcontrol_initarg {
    int32_t id;
    int32_t connectionCapacity; // 0 or less: DATAXBAR_FC_CONNECTIONS
    int32_t connectionGrowStep; // negative: 0
    int32_t connectionMaximum;  // 0 or less: DATAXBAR_FC_CONNECTIONS
    int32_t flowMaximum;        // no effect: the flow table is 32 per initial connection
    dataxbar* xbar;
};

// Room for every client (255 sub ids) beside 32 peers, 127 groups and 127
// any-cast endpoints: one connection per remote node.
constexpr int DATAXBAR_FC_CONNECTIONS = 255 + 32 + 127 + 127;
// The flows one connection holds at most. Every flow request of a peer
// makes a flow of its own, and each required flow takes an agent of its
// service (of which a service has 128): a peer, whatever it sends, takes
// no more than this many, and its further requests are refused. A client's
// connection holds its one flow.
constexpr int DATAXBAR_FC_FLOWS_PER_CONNECTION = 32;
// The flows whose way a sending thread keeps from one period to the next
// (a power of two): as many as a thread above sends on each period, such
// as a data controller runner's clients.
constexpr int DATAXBAR_FC_KNOWN_WAYS = 64;
constexpr int DATAXBAR_FC_BUFFER_SIZE = 10240;
constexpr int DATAXBAR_FC_TAKE_CAPACITY = 10238;
constexpr int DATAXBAR_DATA_HEADER_SIZE = 16;
constexpr int DATAXBAR_SOURCE_ADDRESS_SIZE = 6;
constexpr int DATAXBAR_FLOW_TIMEOUT = 110; // what waitOnDataXBarFlow gives without a confirm

// Flow flags, each the bit of the policy with the same code.
constexpr uint32_t DATAXBAR_POLICY_VALID = 0x1;
constexpr uint32_t DATAXBAR_POLICY_KEEP = 0x2;
constexpr uint32_t DATAXBAR_POLICY_FIXED_ROUTE = 0x4;
constexpr uint32_t DATAXBAR_POLICY_SERVICE = 0x8;
constexpr uint32_t DATAXBAR_POLICY_CLIENT = 0x10;

// The periods of the time thread, in microseconds. A flow lives
// DATAXBAR_FLOW_LIFE alive cycles after the last message it heard.
struct dataxbar_flowcontrol_timing {
    int32_t negotiationCycle; // 120,000
    int32_t negotiationWait;  // 5,000,000
    int32_t aliveCycle;       // 5,000,000
};
constexpr int32_t DATAXBAR_FLOW_LIFE = 8;
extern const dataxbar_flowcontrol_timing kDataXBarFlowControlTiming;

// The 16-byte header between a service and the agent, host order.
struct dataxbar_data_header {
    int32_t flow;
    int32_t groupingMode;
    uint8_t sourceAddress; // 1: a 6-byte IPv4 address and port follow
    uint8_t reserved[3];
    int32_t kind; // 1 data, 0 flow control
};
static_assert(sizeof(dataxbar_data_header) == DATAXBAR_DATA_HEADER_SIZE);

enum DataXBarFCCTRLFlowState : int32_t {
    DATAXBAR_FLOW_CREATED = 0,
    DATAXBAR_FLOW_REQUEST_DUE = 1,
    DATAXBAR_FLOW_REQUEST_SENT = 3,
    DATAXBAR_FLOW_CONFIRM_DUE = 4,
    DATAXBAR_FLOW_CONFIRM_SENT = 5,
    DATAXBAR_FLOW_CONFIRMED = 6,
    DATAXBAR_FLOW_OPEN = 7,
    DATAXBAR_FLOW_FAILED = 8,
};

struct dataxbar_connection {
    int32_t id;
    int32_t local;
    int32_t remote;
    vsarray flows; // int32 flow ids, sorted; at most DATAXBAR_FC_FLOWS_PER_CONNECTION
    uint8_t fullWarned; // its refusal of a flow past the bound is written once
};

struct dataxbarflow;
typedef int (*dataxbarflow_op)(dataxbarflow*, int direction, vesocompathtxrxarg*);

// Every field is under mutex 1 except the uplink pair (the read-write lock)
// and the counters, which several threads change: atomic access.
struct dataxbarflow {
    uint32_t flags;
    vesocrosstable fixedRoute;
    int32_t service;
    int32_t id;
    int32_t connection; // -1 none
    int32_t remoteFlow; // -1 until the handshake tells it
    int32_t destination;
    int32_t peerDestination;
    dataxbarflow_op send;
    dataxbarflow_op recv;
    int32_t uplink; // service handle, -1 none
    veso_data_tunnel* tunnel;
    pthread_rwlock_t lock;
    int32_t open;
    int32_t life;
    int32_t failedSends;
    int32_t refusedSends; // messages its path's outgoing queue turned away
    vesorecordpace refusalPace; // the refusals' record, under mutex 1: at most one a period
    uint8_t repeatWarned; // a repeated request for its service is written once, under mutex 1
    // What the ports' admission weighs (VESODataXBarAdmission.cpp), under mutex 1:
    uint32_t remoteAddress; // the IPv4 address its remote end reached us from; 0 not known
    long long madeUs;       // the monotonic time it was made
    uint8_t askedByPeer;    // a peer server asked it of this server
    uint8_t placeGiven;     // a place was made for its request: its service is asked again
};

struct DataXBarNegotiatingFlow {
    int32_t id; // the record's id in the table
    int32_t flow; // -1 while free
    mtxcondpair pair; // mark 6 confirmed, 8 failed
    DataXBarFCCTRLFlowState state;
    struct timeval changed;
};

// A flow's terminal: the service handle and the tunnel its data goes to.
struct xbar_flowuplink_arg {
    int32_t handle;
    veso_data_tunnel* tunnel;
};

struct dataxbarflowcontrol {
    int32_t id;
    vesorcarray connections; // keys {id, local, remote}
    pthread_mutex_t mutex1;  // recursive; the tables
    vesorcarray flows;       // keys {flow id, connection id}; fixed
    struct timeval lastAliveCycle;
    veso_data_tunnel tunnel; // 0: from the tx/rx agents, 1: from the services
    vesorcarray negotiating; // keys {record id, flow id}; fixed
    pthread_mutex_t mutex2;  // recursive; the negotiating table's own lock
    int (*send)(dataxbarflowcontrol*, int direction, vesocompathtxrxarg*);
    int (*recv)(dataxbarflowcontrol*, int direction, vesocompathtxrxarg*);
    void* (*threadFunction)(void*); // null: each thread its own body
    pthread_t inThread;
    pthread_t outThread;
    pthread_t timeThread;
    uint8_t running; // read by the threads: atomic access
    uint8_t started;
    mtxcondpair sleep; // the time thread's sleep, cut short by a stop
    dataxbar_flowcontrol_timing timing;
    dataxbar* xbar;
};

// Holds mutex 1 for a scope.
struct DataXBarFlowTableLock {
    pthread_mutex_t* mutex;
    explicit DataXBarFlowTableLock(dataxbarflowcontrol* fc) : mutex(&fc->mutex1) { lockVESOMutex(mutex); }
    ~DataXBarFlowTableLock() { unlockVESOMutex(mutex); }
    DataXBarFlowTableLock(const DataXBarFlowTableLock&) = delete;
    DataXBarFlowTableLock& operator=(const DataXBarFlowTableLock&) = delete;
};

// ---- life cycle ----

int initDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void* init);
int startDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void* arg);
// 0 when it was not running.
int stopDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void* arg);
int destroyDataXBarFlowControlAgent(dataxbarflowcontrol* fc);
// Before the start; every value above 0 replaces the default.
int setDataXBarFlowControlTiming(dataxbarflowcontrol* fc, const dataxbar_flowcontrol_timing* timing);

// ---- connections ----

int addDataXBarConnection(dataxbarflowcontrol* fc, int local, int remote);
int delDataXBarConnection(dataxbarflowcontrol* fc, int local, int remote);
// Good only under mutex 1.
dataxbar_connection* findDataXBarConnection(dataxbarflowcontrol* fc, int local, int remote);
dataxbar_connection* getDataXBarConnection(dataxbarflowcontrol* fc, int id);

// ---- flows ----

int addDataXBarFlow(dataxbarflowcontrol* fc, int remote, int destination, int peerDestination);
int delDataXBarFlow(dataxbarflowcontrol* fc, int flow);
// Good only under mutex 1.
dataxbarflow* getDataXBarFlow(dataxbarflowcontrol* fc, int flow);
int terminateDataXBarFlow(dataxbarflowcontrol* fc, int flow);
int setDataXBarFlowDestination(dataxbarflowcontrol* fc, int flow, int remoteFlow, int peerDestination);
int setDataXBarFlowUplink(dataxbarflowcontrol* fc, int flow, xbar_flowuplink_arg* arg);
int setDataXBarFlowServiceHandle(dataxbarflowcontrol* fc, int flow, int handle);
int getDataXBarFlowRemoteXBarID(dataxbarflowcontrol* fc, int flow);
// 1 when node is the flow's remote end, 0 when another node is, -1 when
// there is no such flow (without a warning: frames from outside name flows
// that may be gone).
int isDataXBarFlowRemoteNode(dataxbarflowcontrol* fc, int flow, int node);
int selDataXBarFlowRoute(dataxbarflowcontrol* fc, int flow, vesocrosstable* route);
int setDataXBarFlowPolicy(dataxbarflowcontrol* fc, int flow, int policy, void* value);
int getDataXBarFlowPolicy(dataxbarflowcontrol* fc, int flow, int policy, void* out, int outSize);
// The life counter and the failed-send counter, for watchers; -1 for a missing flow.
int getDataXBarFlowLife(dataxbarflowcontrol* fc, int flow);
int getDataXBarFlowFailedSends(dataxbarflowcontrol* fc, int flow);
int getDataXBarFlowRefusedSends(dataxbarflowcontrol* fc, int flow);
int isDataXBarFlowOpen(dataxbarflowcontrol* fc, int flow);

// ---- negotiating flows ----

// The record id, or -1; when absent and slot is given a new record is made,
// its id stored in slot, and -1 still returned.
int locateDataXBarNegotiatingFlow(dataxbarflowcontrol* fc, int flow, int* slot);
int delDataXBarNegotiatingFlow(dataxbarflowcontrol* fc, int flow);
int updateDataXBarFlowState(dataxbarflowcontrol* fc, int flow, DataXBarFCCTRLFlowState state);
// The state, or -1 when the flow has no negotiating record.
int getDataXBarFlowState(dataxbarflowcontrol* fc, int flow);
// 0 confirmed, DATAXBAR_FLOW_TIMEOUT otherwise, -1 without a record.
int waitOnDataXBarFlow(dataxbarflowcontrol* fc, int flow);

// ---- data paths ----

// Direction 0: a message a tx/rx agent delivers, in dataxbar_flow_header
// form; direction 1: a service's message behind a dataxbar_data_header.
int sendToDataXBarFlowControlAgent(dataxbarflowcontrol* fc, int direction, vesocompathtxrxarg* arg);
int recvFromDataXBarFlowControlAgent(dataxbarflowcontrol* fc, int direction, vesocompathtxrxarg* arg);
int sendToDataXBarFlowControlAgentFlow(dataxbarflowcontrol* fc, int flow, int direction, vesocompathtxrxarg* arg);
int recvFromDataXBarFlowControlAgentFlow(dataxbarflowcontrol* fc, int flow, int direction, vesocompathtxrxarg* arg);
int sendToDataFlow(dataxbarflow* flow, int direction, vesocompathtxrxarg* arg);
int recvFromDataFlow(dataxbarflow* flow, int direction, vesocompathtxrxarg* arg);
// Turns a dataxbar_flow_header message in place into the data-header form.
int convertDataXBarFlowHeader(vesocompathtxrxarg* arg);
// Builds the flow header of a service's message in place (grows it by 20,
// or 26 with the peer address); mutex 1 held by the caller. -1 for a
// missing flow or an empty message.
int buildDataXBarFlowHeader(dataxbarflowcontrol* fc, vesocompathtxrxarg* arg, int capacity);
// Routes a flow-header message of the flow and hands it to the next hop's
// tx/rx agent under the agent array's lock: its send result, or -1 without
// a route or without an agent (counted as a failed send).
int routeDataXBarFlowMessage(dataxbarflowcontrol* fc, int flow, vesocompathtxrxarg* arg);

// ---- threads ----

int processFlowControlOutgoingInfo(dataxbarflowcontrol* fc);
int processFlowControlPeriodicInfo(dataxbarflowcontrol* fc);
int processDataXBarFlowTTL(dataxbarflowcontrol* fc);
// Runs fn under mutex 1 for every flow without a negotiating record: the
// OR of its results.
int forEachDataXBarSettledFlow(dataxbarflowcontrol* fc, int (*fn)(dataxbarflowcontrol*, int));
void* runDataXBarFlowControlAgentIn(void* fc);
void* runDataXBarFlowControlAgentOut(void* fc);
void* runDataXBarFlowControlAgentTime(void* fc);

// ---- flow-control messages (VESODataXBarFlowControlMessages.cpp) ----

constexpr int32_t DATAXBAR_FC_REQUEST = 0;
constexpr int32_t DATAXBAR_FC_CONFIRM = 1;
constexpr int32_t DATAXBAR_FC_REMOVAL = 2;
constexpr int32_t DATAXBAR_FC_ALIVE = 3;
constexpr int DATAXBAR_FC_BODY_SIZE = 20;
constexpr int DATAXBAR_FC_CONFIRM_SIZE = 28;
// The only service a client flow may require.
constexpr int32_t DATAXBAR_CLIENT_SERVICE = 3;

int sendDataXBarFlowControlMsg(dataxbarflowcontrol* fc, vesocompathtxrxarg* arg);
int sendDataXBarFlowControlFlowReq(dataxbarflowcontrol* fc, int flow);
int sendDataXBarFlowControlReqConfirm(dataxbarflowcontrol* fc, int flow, int requesterFlow);
int sendDataXBarFlowControlFlowRemovalReq(dataxbarflowcontrol* fc, int flow);
int sendDataXBarFlowControlFlowAliveAck(dataxbarflowcontrol* fc, int flow);
int actNegotiatingFlowGetReq(dataxbarflowcontrol* fc, int flow, char* body, int length);
// Asks again for the service of a client's flow that the client port's
// admission gave a place to (placeGiven), and confirms it once served: the
// result of the attempt, -1 while no agent is free yet.
int serveDataXBarGivenPlace(dataxbarflowcontrol* fc, int flow);
int actNegotiatingFlowGetReqConfirm(dataxbarflowcontrol* fc, int flow, char* body, int length);
int actFlowGetRemovalReq(dataxbarflowcontrol* fc, int flow, char* body, int length);
int actFlowGetAliveAck(dataxbarflowcontrol* fc, int flow, char* body, int length);
// Where a flow-control message came in: the source node of its flow header
// (for a client, the sub id its tx/rx agent stamped) and the path id.
struct dataxbar_fc_arrival {
    int32_t node;
    int32_t path;
};
// Handles one message of the form {data header, body} that arrived as the
// record says; 0 or -1.
int handleDataXBarFlowControlMsg(dataxbarflowcontrol* fc, const dataxbar_fc_arrival* from, char* message,
                                 int length);
int processFlowControlCtrlInfo(dataxbarflowcontrol* fc);
int processDataXBarFlowAliveAcknowledge(dataxbarflowcontrol* fc);
