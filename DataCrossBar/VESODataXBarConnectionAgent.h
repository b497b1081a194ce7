// The connection agent of the cross bar, which will identify the peer cross
// bar at the far end of a new TCP connection between two servers (a
// premature path) before that connection carries traffic. So far it is the
// record the cross bar initialises, starts, stops and destroys in its
// order, with the data tunnel premature paths are linked to; until the
// identity exchange exists it enters no premature path, so the peer daemon
// closes every connection it accepts.
#pragma once

#include "VESODataTunnel.h"
#include "VESODataXBarIdentity.h"

#include <cstdint>

struct dataxbar;

// A peer connection not yet identified: five 32-bit words.
struct dataxbarprematurepath {
    int32_t pathId;
    int32_t peerId;            // expected peer (outgoing) or 0 (accepted)
    VESODataXBarType peerType; // 7 while unknown
    int32_t state;             // 0 outgoing, 1 identity sent, 2 accepted
    int32_t ttl;               // seconds left
};
static_assert(sizeof(dataxbarprematurepath) == 20);

constexpr int32_t DATAXBAR_PREMATURE_ACCEPTED = 2;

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
    veso_data_tunnel tunnel; // one queue; premature paths deliver into it
    uint8_t running;         // read by other threads: atomic access
    dataxbar* xbar;
};

int initDataXBarConnectionAgent(dataxbarconnagent* agent, void* init);
int startDataXBarConnectionAgent(dataxbarconnagent* agent, void* arg);
// 0 when it was not running.
int stopDataXBarConnectionAgent(dataxbarconnagent* agent, void* arg);
int destroyDataXBarConnectionAgent(dataxbarconnagent* agent);
veso_data_tunnel* getDataXBarConnectionAgentDataTunnel(dataxbarconnagent* agent);
// Enters a premature path: 0, or -1 when it is refused.
int addDataXBarConnectionAgentPath(dataxbarconnagent* agent, dataxbarprematurepath* record);
