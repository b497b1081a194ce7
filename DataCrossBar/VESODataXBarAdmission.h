// The admission rules of the cross bar's peer and client ports, each
// written here once: what the connections to a port may hold together, and
// which of them gives its place to a new one when all is taken, so that
// strangers there leave what a real peer server and the instructor
// applications need; see docs/admission.md.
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

// The client connections that have not asked for their flow yet, held at
// once: a quarter of the 255 sub ids, so that with the 128 clients the
// application service serves the sub ids never run out. A new connection
// beyond takes the place of the oldest.
constexpr int DATAXBAR_CLIENT_SILENT = 64;

// Peer port, with mutex 1 held: whether a peer's flow request may make a
// flow of its own. A refusal is written at most once a second.
bool admitDataXBarPeerFlow(dataxbarflowcontrol* fc, int32_t peer);
// Peer port, on the daemon's accept thread before the new path is entered:
// makes room for it among the connections not yet identified.
void admitDataXBarPeerConnection(dataxbar* xbar);
// Client port, on the daemon's accept thread before the new client is
// registered: makes room for it among the connections that have not asked
// for their flow.
void admitDataXBarClientConnection(dataxbar* xbar);
