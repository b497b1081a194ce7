// The cross-bar service agent, veso_csservice_agt: the base of every agent
// that serves one flow of the cross bar for the core service. It binds the
// flow to a data tunnel of its own, runs an incoming thread that hands each
// message of the flow to its root protocol agent, and sends on the same
// flow. Derived agents embed it as their first member.
//
// Threads: the incoming thread is the flow's only reader; the outgoing
// thread, started for buffered agents only, empties their queue.
// Sends may come from any thread. running is atomic: it is written by the
// starting and stopping thread and read by both loops.
#pragma once

#include "VESODataTunnel.h"
#include "VESOProtocolAgent.h"
#include "VESOService.h"

#include <pthread.h>
#include <cstdint>

struct dataxbar;
struct veso_core_service;
struct veso_csservice_agt;

typedef int (*veso_csservice_send_fn)(veso_csservice_agt* agent, int type, int mode, vesocompathtxrxarg* message);
typedef int (*veso_csservice_recv_fn)(veso_csservice_agt* agent, int type, int* mode, vesocompathtxrxarg* message);

struct veso_csservice_agt {
    int32_t slot;      // the agent's id in its provider's table; its low 16 bits form the handle
    int32_t serviceId; // 2 or 3
    int32_t flow;      // -1: none
    veso_data_tunnel tunnel;
    int32_t coreServiceId; // -1 when the provider has no host
    veso_protocol_agent root;
    uint8_t buffered;
    void* (*incomingBody)(void*);
    void* (*outgoingBody)(void*);
    pthread_t incomingThread;
    pthread_t outgoingThread;
    uint8_t running; // read and written through std::atomic_ref
    veso_csservice_send_fn send;
    veso_csservice_recv_fn receive;
    veso_service_provider* provider; // host: the directory service; applicant host: the cross bar
};

struct veso_csservice_agt_initarg {
    veso_service_provider* provider;
    int32_t flow;
    uint8_t buffered;
    int32_t byteCapacity;         // 10240 when not positive
    int32_t secondByteCapacity;   // half of the first when not positive
    int32_t messageSlots;         // 32 when not positive
    int32_t secondMessageSlots;   // half of the slots when not positive
};

int initCSServiceAgent(veso_csservice_agt* agent, veso_csservice_agt_initarg* arg);
int destroyCSServiceAgent(veso_csservice_agt* agent);
int linkCSServiceAgentDataXBarFlow(veso_csservice_agt* agent, dataxbar* xbar, int flow);
int startCSServiceAgent(veso_csservice_agt* agent, void* argument);
int stopCSServiceAgent(veso_csservice_agt* agent, void* argument);
int getCSServiceAgentServiceHandle(veso_csservice_agt* agent);
veso_core_service* getCSServiceAgentCoreService(veso_csservice_agt* agent);
// The cross bar the agent's flow belongs to (its provider's applicant host), or null.
dataxbar* getCSServiceAgentDataXBar(veso_csservice_agt* agent);
bool isCSServiceAgentRunning(veso_csservice_agt* agent);

void* processCSServiceAgentIncomingInfo(void* agent);
void* processCSServiceAgentOutgoingInfo(void* agent);
int sendToCSServiceAgent(veso_csservice_agt* agent, int type, int mode, vesocompathtxrxarg* message);
int recvFromCSServiceAgent(veso_csservice_agt* agent, int type, int* mode, vesocompathtxrxarg* message);
