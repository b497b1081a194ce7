// The UDP transport of the physical layer: the five UDP operations of a
// path (row 1 of the path-operation tables), the set-up of UDP clients,
// servers and multicast members, and the signalling daemon of slot 2,
// whose two threads carry the routing agent's announcements to and from
// the server group.
#pragma once

#include "VESOPhy.h"

#include <cstdint>
#include <string>

// arg: a vesocompathinitarg whose role is taken, or null (role client).
int initUDPPath(vesocommident* ident, void* arg);
// Role 4 makes an unbound socket, role 3 binds to the local address and
// port, role 2 binds to the group and port and joins the group on the
// local (interface) address. 0, or -1.
int openUDPPath(vesocommident* ident, void* arg);
// One datagram to arg's peer address, or else to the identity's remote
// address and port: the bytes sent, or -1.
int sendToUDPPath(vesocommident* ident, vesocompathtxrxarg* arg);
// One datagram: its length, or -1 (a multicast member's after 3 s without
// one). The sender's address is passed up only on a UDP server path.
int recvFromUDPPath(vesocommident* ident, vesocompathtxrxarg* arg);
// A multicast member leaves its group first. 0, or -1.
int closeUDPPath(vesocommident* ident, void* arg);
// openUDPPath that, instead of logging, writes why it failed to *why, and
// why the multicast join failed (which does not fail the open) to *joinWhy.
int openUDPPathExplained(vesocommident* ident, std::string* why, std::string* joinWhy);
// Gives an open path's socket descriptor a fresh socket opened the same
// way, so that a thread using the descriptor meanwhile never meets another
// file: 0, or -1 with the reason in *why (the old socket then stays).
int reopenUDPPath(vesocommident* ident, std::string* why);

int setupUDPClient(vesophy* phy, uint32_t* address, uint16_t port);
int setupUDPServer(vesophy* phy, uint32_t* address, uint16_t port);
int _setupUDPEnd(vesophy* phy, int client, uint32_t* address, uint16_t port);
int setupUDPMCastClient(vesophy* phy, uint32_t* group, uint16_t port, uint32_t* interfaceAddress);

// Configures the signalling daemon of a slot (name null: "UDP Signalling
// Daemon Process <slot>") and registers its path with the cross bar's
// routing agent; the slot, or -1.
int setupUDPMCastDaemon(vesophy* phy, int slot, const char* name, uint32_t* group, uint16_t port,
                        uint32_t* interfaceAddress);
int startUDPMCastDaemon(comm_daemon* daemon);
void* runUDPMCastDaemonRecv(void* daemon);
void* runUDPMCastDaemonSend(void* daemon);
// direction 0 receives, 1 sends; 0.
int _runUDPMCastDaemon(comm_daemon* daemon, int direction);
int startUDPDaemon(comm_daemon* daemon);
