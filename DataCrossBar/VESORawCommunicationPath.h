// The stand-alone communication path: a commu_path outside the physical
// layer's table (no path id, no owning layer) that joins one socket to one
// data tunnel. Its receive thread puts every whole frame the TCP stream
// reader cuts from the socket, still in wire order, into the uplink tunnel;
// its send thread sends every message of the outgoing tunnel as it is. The
// simulation engine's hardware service speaks to the manikin's boards so,
// and this file also holds the listening thread that accepts them and the
// raw flow-control frames a peer of the cross bar sends on such a link.
//
// Calling order for an accepted board: initRawCommunicationPath (TCP,
// client role, no outgoing tunnel), adopt the socket (state 2 and
// setupPathIPInfo), linkRawCommunicationPath, startRawCommunicationPath ...
// stopRawCommunicationPath, closeRawCommunicationPath,
// destroyRawCommunicationPath. Start, stop, link, close and destroy are the
// owner's, called from one thread at a time.
#pragma once

#include "VESOPhy.h"

#include <cstdint>

// The state of a stand-alone path whose close failed (the other states are
// the physical layer's).
constexpr int32_t VESO_RAW_PATH_CLOSE_FAILED = 8;

// linkRawCommunicationPath's argument: a null tunnel leaves that side as
// it is; final fixes the uplink for good and disposes of the path's mutex,
// and is refused while threads of a start have not been joined by a stop.
// An outgoing tunnel whose takes do not wait (kind 0) is refused.
struct vesocompathrawlinkarg {
    veso_data_tunnel* uplink;   // received frames go into its direction 0
    veso_data_tunnel* outgoing; // the send thread takes its direction 1, which must wait (kind 1 or 2)
    uint8_t final;
};

// What the listening thread does with an accepted socket, which it hands
// over: called as task(listening path, socket, null); its result is ignored.
typedef int (*vesotcpservertask)(commu_path* listening, int socket, void* arg);

// The argument of runTCPServerCommunicationDaemon: a stand-alone path set up
// by setupTCPServerCommunicationPath, or the listening path of a daemon slot.
struct vesotcpserverpair {
    commu_path* listening;
    vesotcpservertask task; // null: accepted sockets are closed
};

// arg's transport (0 TCP, 1 UDP) selects the operations, its flag 1 gives
// the path an outgoing tunnel of its own. The init operation's result, or -1.
int initRawCommunicationPath(commu_path* path, vesocompathinitarg* arg);
// Stops the path first when its threads were started; closes it unless it
// is closed; releases its socket, its own tunnel and its mutex. 0, or -1
// for a null path.
int destroyRawCommunicationPath(commu_path* path);
int openRawCommunicationPath(commu_path* path, vesophy_interface_record* iface);
// 0 when closed (or closed already), -1 when the close failed (state 8).
// While the path's threads have not been joined by a stop, the connection
// is only shut down: its descriptor goes once they have been.
int closeRawCommunicationPath(commu_path* path, void* arg);
// Only in states 2 and 3: the bytes sent, or -1.
int sendToRawCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
// Only in states 2 and 3: the bytes received (also left as arg's length), 0
// when the peer went away, or -1.
int recvFromRawCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
// The same for one whole frame read by the TCP stream reader. A 0 means
// the stream is over (the peer left or the reader refused it) and leaves
// the path broken.
int recvMsgFromRawCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
// Re-arms the outgoing tunnel that a stop woke, creates the receive thread,
// then the send thread: the last creation result; -1 while threads of an
// earlier start have not been joined.
int startRawCommunicationPath(commu_path* path, void* arg);
// Clears the running flag, wakes the outgoing tunnel and joins both
// threads, also when they ended by themselves: the OR of the results.
int stopRawCommunicationPath(commu_path* path, void* arg);
int linkRawCommunicationPath(commu_path* path, vesocompathrawlinkarg* link);

// The path threads, each with the path as argument; a thread that sees
// the connection end closes the path, clears the running flag and wakes
// the outgoing tunnel, so that its partner ends as well.
void* runRawCommunicationPathSend(void* path);
void* runRawCommunicationPathRecv(void* path);

// The listening thread (argument: a vesotcpserverpair): listens on the
// path's address and port and hands each accepted socket to the task
// until the listening path's running flag is cleared, which it sees
// within half a second; then closes the listening socket.
void* runTCPServerCommunicationDaemon(void* pair);

// A stand-alone TCP server (role 0) or client (role 1) path, initialised
// with address:port as its local or remote end (a 32-bit IPv4 address in
// host order; 0: all interfaces). The result of setting the address.
int setupTCPServerCommunicationPath(commu_path* path, uint32_t* address, uint16_t port);
int setupTCPCommunicationPath(commu_path* path, uint32_t* address, uint16_t port);

// ---- raw flow-control frames ----

// A flow-control frame (type 3, mode 2) of thirteen big-endian words: the
// 32-byte header with no routing, then kind, source cross-bar id, source
// flow id and two words by kind.
constexpr int VESO_RAW_FLOW_FRAME_SIZE = 52;
constexpr int VESO_RAW_FLOW_BODY_SIZE = 20;
static_assert(VESO_RAW_FLOW_FRAME_SIZE == DATAXBAR_PHY_HEADER_SIZE + VESO_RAW_FLOW_BODY_SIZE);
constexpr uint32_t VESO_RAW_FLOW_GROUPING_MODE = 2;
constexpr uint32_t VESO_RAW_FLOW_REQUEST = 0;
constexpr uint32_t VESO_RAW_FLOW_ALIVE = 3;

// Into arg's buffer (capacity: arg's length): a request for the service id
// *id, or an alive message (*id must not be negative and is otherwise
// ignored). 52, also left as arg's length, or -1 with the buffer unchanged.
int msgGenerateRawFlowRequest(vesocompathtxrxarg* arg, int32_t* id);
int msgGenerateRawFlowAlive(vesocompathtxrxarg* arg, int32_t* id);
// A raw link neither ends a flow nor reads a flow's confirm: both refuse
// with -1 and leave the buffer as it is.
int msgGenerateRawFlowTerminationRequest(vesocompathtxrxarg* arg, void* unused);
int msgTranslateRawFlowRequestConfirm(vesocompathtxrxarg* arg, void* unused);
