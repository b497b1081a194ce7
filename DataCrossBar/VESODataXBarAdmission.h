// The admission rules of the cross bar's peer and client ports, each
// written here once: what the connections to a port may hold together of
// each kind of place, and which of them gives its place to a newcomer when
// all are taken. The choice is by remote address (VESOFairShare.h): a
// newcomer takes the place of the host that holds the most, while that
// host would still hold more than the newcomer's, or else of its own
// oldest spare one, so one host can only ever shut out itself; see
// docs/admission.md.
#pragma once

#include <cstdint>

struct dataxbar;
struct dataxbarflowcontrol;

// The flows that peer servers asked of this server, held together whatever
// their number of identities: a quarter of the 128 agents of a service, so
// that strangers on the peer port leave the application service's agents
// to the clients. The flows this server opens to its peers are not counted.
constexpr int DATAXBAR_PEER_FLOWS = 32;
// The connections to the peer port that have not identified yet, held at
// once.
constexpr int DATAXBAR_PEER_UNIDENTIFIED = 32;
// The client connections that have not asked for their flow yet, held at
// once: a quarter of the 255 sub ids, so that with the 128 clients the
// application service serves the sub ids never run out.
constexpr int DATAXBAR_CLIENT_SILENT = 64;

// The remote IPv4 address (host order) of a path of the cross bar's
// physical layer; 0 when there is no such path.
uint32_t getDataXBarPathRemoteAddress(dataxbar* xbar, int path);

// Peer port, with mutex 1 held: whether a peer's flow request that came
// from `address` may make a flow of its own. When the peer flows are all
// held, a flow of the address holding the most is removed, with the
// removal message to its peer, to make room, or the request is refused
// (left unanswered: the flow protocol has no refusal).
bool admitDataXBarPeerFlow(dataxbarflowcontrol* fc, int32_t peer, uint32_t address);
// Peer port, on the daemon's accept thread before the new path enters the
// connection agent: false refuses it, and the caller closes it.
bool admitDataXBarPeerConnection(dataxbar* xbar, int path);
// Client port, on the daemon's accept thread before the new client is
// registered: false refuses it, and the caller closes it.
bool admitDataXBarClientConnection(dataxbar* xbar, int path);
// Client port, with mutex 1 held, before a client's flow requires the
// application service: true when it may try now. When every agent is held
// by a served flow or owed to a flow a place was made for, a client of the
// address holding the most is taken apart for it, and the flow is marked
// (placeGiven) to have its service asked again once the agent is free; or
// the request is refused (false, left unanswered).
bool admitDataXBarServedClient(dataxbarflowcontrol* fc, int flow);
