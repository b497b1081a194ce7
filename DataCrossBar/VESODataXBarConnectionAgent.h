// The connection agent of the cross bar: it identifies the peer cross bar
// at the far end of a new TCP connection between two servers (a premature
// path) before that connection carries traffic. The two ends exchange an
// identity and an identity confirm (frame type 1); on success the peer
// becomes a neighbour of the routing agent, the path is linked to the
// peer's tx/rx agent and the premature entry goes. A premature path not
// identified within its time to live of 5 seconds is closed.
#pragma once

#include "VESODataTunnel.h"
#include "VESODataXBarIdentity.h"
#include "VESOMisc.h"

#include <sys/time.h>
#include <cstdint>

struct dataxbar;

// A peer connection not yet identified: five 32-bit words.
struct dataxbarprematurepath {
    int32_t pathId;
    int32_t peerId;            // expected peer (outgoing) or 0 (accepted)
    VESODataXBarType peerType; // 7 while unknown
    int32_t state;             // DATAXBAR_PREMATURE_*
    int32_t ttl;               // seconds left
};
static_assert(sizeof(dataxbarprematurepath) == 20);

constexpr int32_t DATAXBAR_PREMATURE_OUTGOING = 0;      // identity to be sent
constexpr int32_t DATAXBAR_PREMATURE_IDENTITY_SENT = 1; // waiting for the confirm
constexpr int32_t DATAXBAR_PREMATURE_ACCEPTED = 2;      // waiting for the peer's identity
constexpr int32_t DATAXBAR_PREMATURE_TTL = 5;

// The identity message: eight 32-bit host-order words in the process
// (frame type, mode, path, kind, sender id, sender type, two reserved),
// a 16-byte frame header and five big-endian words on the wire.
constexpr int32_t DATAXBAR_IDENTITY = 0;
constexpr int32_t DATAXBAR_IDENTITY_CONFIRM = 1;
constexpr int DATAXBAR_IDENTITY_MESSAGE_SIZE = 32;
constexpr int DATAXBAR_IDENTITY_WIRE_SIZE = 36;

// initDataXBarConnectionAgent's record.
struct dataxbarconnagent_initarg {
    int32_t id;
    VESODataXBarType type;
    int32_t capacity; // 0 or less: 32
    int32_t growStep; // 0 or less: 16
    dataxbar* xbar;
};

struct dataxbarconnagent {
    int32_t id;
    VESODataXBarType type;
    varray paths;            // dataxbarprematurepath records
    pthread_mutex_t mutex;   // recursive; guards paths
    struct timeval lastTTL;  // the time thread's last pass
    veso_data_tunnel tunnel; // one queue; premature paths deliver into it
    void* (*threadFunction)(void*); // null: each thread runs its own body
    pthread_t connThread;
    pthread_t timeThread;
    uint8_t running; // read by other threads: atomic access
    dataxbar* xbar;
};

// An action on a received message: the agent, the record of its path and
// the message from its kind word on; 1 on success, -1 on failure.
typedef int (*veso_conn_agent_action)(dataxbarconnagent*, dataxbarprematurepath*, void*);
// Indexed by kind + 2 * state; a null entry drops the message.
extern const veso_conn_agent_action veso_conn_agent_actions[6];

int initDataXBarConnectionAgent(dataxbarconnagent* agent, void* init);
// Closes every premature path, frees the table, the mutex and the tunnel:
// the OR of the closes.
int destroyDataXBarConnectionAgent(dataxbarconnagent* agent);
int startDataXBarConnectionAgent(dataxbarconnagent* agent, void* arg);
// 0 when it was not running.
int stopDataXBarConnectionAgent(dataxbarconnagent* agent, void* arg);
// Enters a premature path (state 0 sends our identity first): 0, or -1
// when it is refused or the table cannot grow.
int addDataXBarConnectionAgentPath(dataxbarconnagent* agent, dataxbarprematurepath* record);
// Removes the entry with the record's path and peer ids; -1 if none.
int delDataXBarConnectionAgentPath(dataxbarconnagent* agent, dataxbarprematurepath* record);
// Removes the records of a path whose peer has ended it; how many.
int leaveDataXBarConnectionAgentPath(dataxbarconnagent* agent, int path);
int sendDataXBarConnectionAgentIdentity(dataxbarconnagent* agent, int path);
int sendDataXBarConnectionAgentIdentityConfirm(dataxbarconnagent* agent, int path);
int actPreConnectionGetIdentity(dataxbarconnagent* agent, dataxbarprematurepath* record, void* body);
int actPreConnectionGetIdentityConfirm(dataxbarconnagent* agent, dataxbarprematurepath* record, void* body);
// Hands one in-process message of length bytes to the action of its path's
// record; 1 or -1 for an action's result, 0 when the message is dropped.
int dispatchDataXBarConnectionAgentMessage(dataxbarconnagent* agent, const char* message, int length);
// One pass: each record's TTL goes down by one, and a record that reaches
// 0 has its path closed and is removed. The last close's result, 0 when
// nothing expired.
int processDataXBarConnectionAgentTTL(dataxbarconnagent* agent);
veso_data_tunnel* getDataXBarConnectionAgentDataTunnel(dataxbarconnagent* agent);
int describeDataXBarConnectionAgent(dataxbarconnagent* agent);
void* runDataXBarConnectionAgentConn(void* agent);
void* runDataXBarConnectionAgentTime(void* agent);
