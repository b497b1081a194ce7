// The admission rule of the cross bar's peer port, written here once: what
// connections to the peer port may hold together, and which of them gives
// its place to a new one when all is taken, so that strangers there leave
// what a real peer server and the instructor applications need; see
// docs/admission.md. The client port is bounded by its 255 sub ids and the
// application service's 128 agents.
#pragma once

#include <cstdint>

struct dataxbar;
struct dataxbarflowcontrol;

// The flows that peer servers hold together, whatever their number of
// identities: a quarter of the 128 agents of a service, so that strangers
// on the peer port leave the application service's agents to the clients.
constexpr int DATAXBAR_PEER_FLOWS = 32;
// The connections to the peer port that have not identified yet, held at
// once; a new one beyond takes the place of the oldest.
constexpr int DATAXBAR_PEER_UNIDENTIFIED = 32;

// Peer port, with mutex 1 held: whether a peer's flow request may make a
// flow of its own. A refusal is written at most once a second.
bool admitDataXBarPeerFlow(dataxbarflowcontrol* fc, int32_t peer);
// Peer port, on the daemon's accept thread before the new path is entered:
// makes room for it among the connections not yet identified.
void admitDataXBarPeerConnection(dataxbar* xbar);
