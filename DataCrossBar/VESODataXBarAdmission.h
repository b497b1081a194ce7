// The admission rules of the cross bar's two TCP ports, each written here
// once: what connections to the peer port and to the client port may hold
// together, and which of them gives its place to a new one when all is
// taken. A real party (a peer server, an instructor application) never
// waits for what strangers hold; see docs/admission.md.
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
