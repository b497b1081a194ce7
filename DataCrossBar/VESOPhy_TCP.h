// The TCP transport of the physical layer: the five TCP operations of a
// path (row 0 of the path-operation tables), the options every connected
// TCP socket gets, the TCP daemon whose accept thread turns each accepted
// connection into a new path and hands it to the daemon's task, and the
// outgoing connection to a neighbour's daemon.
#pragma once

#include "VESOPhy.h"

#include <cstdint>
#include <string>

// Receive time-out 1 s, send time-out 30 s, linger on with 0 s, no delay.
// 0, or -1 when the socket is -1 or one of the first three fails.
int setTCPPathCommonOption(int socket);

// arg: a vesocompathinitarg whose role is taken, or null (role client).
int initTCPPath(vesocommident* ident, void* arg);
// Role 0 listens on the local address and port; role 1 connects to the
// remote ones, first binding to iface's address when that is not 0.
int openTCPPath(vesocommident* ident, vesophy_interface_record* iface);
// Sends every byte of arg: their number, or -1 (errno tells why). A send
// that fails after part of the bytes has shut the connection down and
// fails with EPIPE.
int sendToTCPPath(vesocommident* ident, vesocompathtxrxarg* arg);
// One send that does not wait: the bytes the socket took (0 when it has no
// room, or no socket), -1 on failure.
int sendNowToTCPPath(vesocommident* ident, vesocompathtxrxarg* arg);
// Waits for up to arg's length bytes (at most about a second): their
// number; 0 when there is no socket or the peer closed; -1 on time-out
// (errno EAGAIN) or error.
int recvFromTCPPath(vesocommident* ident, vesocompathtxrxarg* arg);
// Shuts the connection down, which ends any read or send waiting on it in
// another thread, and closes the socket.
int closeTCPPath(vesocommident* ident, void* arg);
// Only shuts the connection down; the socket stays the identity's.
int shutdownTCPPath(vesocommident* ident);
// Accepts one connection on a listening identity: the new socket with the
// common options, or -1.
int acceptTCPPath(vesocommident* ident);
// Waits up to half a second for a connection on an open listening identity
// and accepts it: the new socket with the common options, or -1 when none
// came, so that an accept loop looks at its running flag that often.
int awaitTCPPathConnection(vesocommident* ident);

// The accept loop's argument: the daemon and what it does with each
// accepted path.
typedef int (*vesotcpdaemontask)(comm_daemon* daemon, int pathId, void* arg);
struct vesotcpdaemonarg {
    comm_daemon* daemon;
    vesotcpdaemontask task;
};

// Configures the TCP daemon of a slot (name null: "TCP Daemon Process
// <slot>"); the slot, or -1.
int setupTCPDaemon(vesophy* phy, int slot, const char* name, uint32_t* address, uint16_t port);
int advertiseTCPDaemon(vesophy* phy, int slot, uint32_t* address);
int startTCPDaemon(comm_daemon* daemon);
void* runTCPDaemon(void* daemon);
int _runTCPDaemon(vesotcpdaemonarg* pair);
int tcpDaemonTask(comm_daemon* daemon, int pathId, void* arg);
// Creates, initialises and connects a path to address:port: its id, or -1.
int setupTCPClient(vesophy* phy, uint32_t* address, uint16_t port);
