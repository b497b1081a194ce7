// The client daemon of the cross bar: the TCP daemon of slot 4 on the
// client port, whose accepted connections become client sub-nodes with
// their own flow, without an identity exchange.
#pragma once

#include "VESODataXBar.h"
#include "VESOPhy_TCP.h"

#include <cstdint>

// Configures a TCP daemon in the slot with runNCDaemon as its thread; the slot or -1.
int setupNCDaemon(vesophy* phy, int slot, const char* name, uint32_t* address, uint16_t port);
int advertiseNCDaemon(vesophy* phy, int slot, uint32_t* address);
void* runNCDaemon(void* daemon);
// Registers one accepted client and starts its path: the start's result, or -1.
int ncDaemonTask(comm_daemon* daemon, int path, void* arg);
// The cross bar's client daemon "Nude Client TCP Daemon Process" in slot 4.
int setDataXBarNCDaemon(dataxbar* xbar, uint32_t* address, uint16_t port);
int advertiseDataXBarNCDaemon(dataxbar* xbar, uint32_t* address, uint16_t port);
// A client on an existing path, not started: its flow id or -1.
int openDataXBarNCFlow(dataxbar* xbar, int path, void* arg);
int closeDataXBarNCFlow(dataxbar* xbar, int flow);
// The client connection on the path, which delivered into the uplink
// tunnel, has ended: its flows, neighbour entry and tx/rx agent are deleted
// now, and its sub id is free once they are gone. -1 when no client's
// agent is the uplink.
int endDataXBarClientPath(dataxbar* xbar, int path, veso_data_tunnel* uplink);
