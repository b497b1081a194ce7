// The tx/rx agents of the cross bar: one dataxbar_txrxagent per neighbour
// node (a peer cross bar, a client connection, an any-cast endpoint or a
// multicast group), between the flow-control agent above and the paths
// below. Its receive thread takes what the neighbour's paths deliver,
// turns the dataxbar_txrx_header into the dataxbar_flow_header, stamps the
// endpoints that do not route for themselves with their own ids, and hands
// the message to the flow-control agent or forwards it to the next hop's
// agent. Its send operation hands a message on the sender's own thread to
// the outgoing queue of the path that carries it (the agent's send thread
// stays, with nothing queued for it). Messages are counted per (node, path); a new
// pair refreshes its route, and the array's cleaner removes pairs and
// agents that fall silent.
//
// Lock order: the agent array's lock, then an agent's statistics mutex,
// then the routing agent's locks; the array's lock before the physical
// layer's. No agent's thread is joined while the array's lock is held: an
// agent leaving the array is marked under the lock (and so no longer found)
// and stopped with the lock released, and destroyed once no sender holds
// it.
#pragma once

#include "VESODataTunnel.h"
#include "VESOMisc.h"
#include "VESOPhy.h"
#include "VESOTime.h"

#include <sys/time.h>
#include <cstdint>

struct dataxbar;
struct dataxbar_txrxagent;

// The in-process header between the flow-control agent and the tx/rx
// agents, host order; an address flag of 1 puts the sender's IPv4 address
// (u32) and port (u16) behind it.
struct dataxbar_flow_header {
    int32_t kind;   // 1 data, 0 flow control
    int32_t pathId; // -1: no path chosen
    uint8_t valid;  // 1: the routing words are valid
    uint8_t reserved0[3];
    uint32_t sourceNode;
    uint32_t destinationNode;
    uint32_t sourceFlow;
    uint32_t destinationFlow;
    uint32_t groupingMode;
    uint8_t sourceAddress;
    uint8_t reserved1[3];
};
static_assert(sizeof(dataxbar_flow_header) == 36);
constexpr int32_t DATAXBAR_FLOW_CONTROL = 0;
constexpr int32_t DATAXBAR_FLOW_DATA = 1;
constexpr int DATAXBAR_TXRX_HEADER_SIZE = 36;

// One agent for each client, peer, group and any-cast endpoint the
// physical layer has room for.
constexpr int DATAXBAR_MAX_TXRX_AGENTS = VESOPHY_MAX_CLIENT_PATHS + VESOPHY_MAX_PEER_PATHS + VESOPHY_MAX_ENDPOINT_PATHS;
constexpr int32_t DATAXBAR_TXRX_CHECK_PERIOD = 6000000; // microseconds
constexpr int32_t DATAXBAR_TXRX_CLEAN_PERIOD = 2000000;
constexpr int DATAXBAR_TXRX_TAKE_CAPACITY = 10238;

struct dataxbar_txrx_statistic_entry {
    int32_t node;
    int32_t path;
    int32_t received;
    int32_t sent;
    struct timeval time; // creation or last check
};

struct veso_txrx_statistic_agt {
    varray entries;        // sorted by path, then node
    pthread_mutex_t mutex; // recursive
    int32_t checkPeriod;   // -1 after destruction
    dataxbar_txrxagent* agent;
};

struct dataxbar_txrxagent {
    int32_t id; // in the agent array
    int32_t own;
    int32_t node;
    // Direction 0: frames from the neighbour's paths; direction 1: what to send.
    veso_data_tunnel tunnel;
    veso_txrx_statistic_agt statistics;
    int (*send)(dataxbar_txrxagent*, int direction, vesocompathtxrxarg*);
    int (*recv)(dataxbar_txrxagent*, int direction, vesocompathtxrxarg*);
    int (*forward)(dataxbar_txrxagent*, vesocompathtxrxarg*);
    pthread_t sendThread;
    pthread_t recvThread;
    uint8_t running; // read by the threads: atomic access
    dataxbar* xbar;
    uint8_t leaving; // taken out of the array; under the array's lock
    // Senders using the agent outside the array's lock, each held by
    // holdDataXBarTxRxArrayAgent; atomic access. An agent leaving the array
    // is destroyed only once it is 0.
    int32_t senders;
    // Relayed frames that the next hop's path refused, reported at most once
    // a second by the receive thread, which alone forwards.
    vesorecordpace refusalPace;
};

struct dataxbar_txrxagent_initarg {
    int32_t own;
    int32_t node;
    dataxbar* xbar;
};

struct dataxbar_tragent_array {
    vesorcarray agents;    // keys {agent id, own id, neighbour id}
    pthread_mutex_t mutex; // recursive; the array's lock
    void* (*cleaner)(void*);
    pthread_t cleanerThread;
    uint8_t running; // read by the cleaner: atomic access
    mtxcondpair wake; // the cleaner's sleep, cut short by a stop
};

// ---- the agent array ----

int initDataXBarTRAgentArray(dataxbar_tragent_array* array);
int destroyDataXBarTRAgentArray(dataxbar_tragent_array* array);
int startDataXBarTxRxAgentArray(dataxbar_tragent_array* array, void* arg);
// Ends the cleaner, then stops, destroys and releases every agent.
int stopDataXBarTxRxAgentArray(dataxbar_tragent_array* array, void* arg);
// A new record for (own, neighbour) with its id written in; null when the
// key exists or the array is full.
dataxbar_txrxagent* createDataXBarTxRxArrayAgent(dataxbar_tragent_array* array, int own, int neighbor);
int locateDataXBarTxRxArrayAgent(dataxbar_tragent_array* array, int own, int neighbor);
// With the array's lock held.
dataxbar_txrxagent* getDataXBarTxRxArrayAgent(dataxbar_tragent_array* array, int id);
// Stops (with the array's lock released), destroys and releases the agent.
int delDataXBarArrayTxRxAgent(dataxbar_tragent_array* array, int id);
int cleanDataXBarTRAgentArray(dataxbar_tragent_array* array);
void* runDataXBarTxRxAgentArray(void* array);
int sortDataXBarTxRxAgentIDInfoKey(const void* key, const void* element);
// The agent for (own, neighbour) unless it is leaving, under the array's
// lock, which the caller holds until it is done with the agent.
dataxbar_txrxagent* findDataXBarTxRxArrayAgentLocked(dataxbar_tragent_array* array, int own, int neighbor);
// Finds the agent as the look-up above, under the array's lock, and holds
// it for a send made with the lock released: the agent stays until the
// hold is let go. Null when there is none. Every sender meets on the
// array's lock each tick, so it is held for the look-up alone.
dataxbar_txrxagent* holdDataXBarTxRxArrayAgent(dataxbar_tragent_array* array, int own, int neighbor);
void releaseDataXBarTxRxArrayAgent(dataxbar_txrxagent* agent);

// ---- one agent ----

int initDataXBarTxRxAgent(dataxbar_txrxagent* agent, dataxbar_txrxagent_initarg* arg);
int startDataXBarTxRxAgent(dataxbar_txrxagent* agent, void* arg);
int stopDataXBarTxRxAgent(dataxbar_txrxagent* agent, void* arg);
int destroyDataXBarTxRxAgent(dataxbar_txrxagent* agent);
veso_data_tunnel* getDataXBarTxRxAgentDataTunnel(dataxbar_txrxagent* agent);

// Direction 1: a message in dataxbar_flow_header form, to send.
int sendToDataXBarTxRxAgent(dataxbar_txrxagent* agent, int direction, vesocompathtxrxarg* arg);
// Takes the next message of the direction: for 1 ready for the physical
// layer, for 0 in dataxbar_flow_header form. Its length, or -1.
int recvFromDataXBarTxRxAgent(dataxbar_txrxagent* agent, int direction, vesocompathtxrxarg* arg);
// A received message for another node, to the agent of its route's next
// hop: that agent's send result, 0 when the next hop has no agent, -1
// without a route.
int forwardByDataXBarTxRxAgent(dataxbar_txrxagent* agent, vesocompathtxrxarg* arg);
// Counts a message in dataxbar_txrx_header form: direction 0 received, 1 sent.
int updateDataXBarTxRxStatistics(veso_txrx_statistic_agt* statistics, dataxbar_txrx_header* header, int direction);
void* runDataXBarTxRxAgentRecv(void* agent);
void* runDataXBarTxRxAgentSend(void* agent);
