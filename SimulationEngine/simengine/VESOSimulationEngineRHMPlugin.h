// The hardware-board service: service provider 0x40 of the engine's
// general service, one agent per connected manikin board (at most 32).
// Each agent joins the board's TCP connection to its own tunnel, answers
// the board's simulation-protocol requests through its protocol agent and
// its simulator data controller, sends the reset variable every second and
// the subscribed values that changed on every tick of the engine patient's
// data-controller timer.
//
// An agent runs five threads: the path's receive and send threads, the
// incoming thread (the only one that dispatches the board's messages), the
// periodic thread and the data-controller thread. When the board leaves,
// the incoming thread stops the agent's other threads and marks it
// finished; it is joined, destroyed and its slot released by the next
// require, by the server's board daemon within half a second when no board
// connects meanwhile (which closes the connection's socket), or by the
// provider's stop, never by the thread that runs on it.
//
// An agent is taken at accept, before the peer has said a word, and a
// board need not speak while the server sends it the reset every second.
// So a connection stays as long as there is room, and gives its agent to
// a new connection only when all 32 are taken, by fair shares of remote
// address (admitSERHMBoard, the board port's one admission rule): a host
// that holds more places than the newcomer's gives one, spoken or not, and
// a host's own newcomer takes the place of its oldest connection that has
// sent no valid board message. One host cannot hold the agents from the
// boards of another, however often it opens its connections again. A
// valid board message is a frame whose message a row of the simulation
// protocol's tables decoded whole, whatever its action returned.
#pragma once

#include "VESODataTunnel.h"
#include "VESOPhy.h"
#include "VESOProtocolAgent.h"
#include "VESOService.h"
#include "VESOSimulatorDataController.h"

#include <atomic>
#include <pthread.h>
#include <cstdint>

struct veso_simulation_engine;
struct veso_se_general_service;

constexpr int SE_RHM_SERVICE_ID = 0x40;
constexpr int SE_RHM_MAX_AGENTS = 32;
constexpr int SE_RHM_MESSAGE_BYTES = 10004; // a board's message before framing
constexpr int SE_RHM_RESET_PERIOD_US = 1000000;
#define SE_RHM_VERSION_TEXT "5.1.8"

struct veso_rhmservice_agt;
typedef int (*se_rhm_update_fn)(se_simdataservice_datacontroller* c);
typedef int (*se_rhm_send_fn)(veso_rhmservice_agt* agent, int direction, int mode, vesocompathtxrxarg* message);
typedef int (*se_rhm_recv_fn)(veso_rhmservice_agt* agent, int direction, int* mode, vesocompathtxrxarg* message);

// running, finished and heard are read by the agent's other threads and
// go through atomic_ref.
struct veso_rhmservice_agt {
    int32_t slot; // its low 16 bits are the agent id
    int32_t serviceId;
    veso_data_tunnel tunnel; // 0: frames from the board, 1: frames to the board
    commu_path path;         // the accepted connection
    veso_protocol_agent protocol;
    se_simdataservice_datacontroller sdc;
    se_rhm_update_fn update;
    void* (*incoming)(void*);
    pthread_t incomingThread;
    pthread_t controllerThread;
    pthread_t periodicThread;
    uint8_t running;
    uint8_t finished;  // the board left; the agent waits to be joined and freed
    mtxcondpair pause; // the periodic thread's second, cut short by a stop
    se_rhm_send_fn send;
    se_rhm_recv_fn receive;
    veso_service_provider* provider;
    long long startedUs; // monotonic time of the start, before the threads
    uint8_t heard;       // 0 nothing valid yet, 1 a valid board message came
};

struct se_rhmagt_initarg {
    veso_service_provider* provider;
    commu_path* path;
    int32_t tunnelBytes; // 0 or less: 10240
    int32_t replyBytes;  // 0 or less: half the tunnel bytes
    int32_t slots;       // 0 or less: 32
    int32_t replySlots;  // 0 or less: half the slots
};

// Require: {0x40, 0, the accepted path}; decline: {0x40, agent id}.
struct se_rhmservice_req {
    int32_t serviceId;
    int32_t agentId;
    commu_path* path;
};

inline std::atomic_ref<uint8_t> seRHMRunningOf(veso_rhmservice_agt* a)
{
    return std::atomic_ref<uint8_t>(a->running);
}

// The records of a board connection's life (required, left, closed, its
// agent removed), which any host can make repeat at will, share one pace:
// at most one of them a second. A board's "connected" record has a pace
// of its address's own (rhmServiceDaemonTask).
extern vesorecordpace seRHMBoardRecordPace;

veso_service_provider* startVESOSERHMService(veso_se_general_service* host, veso_service_provider* provider);
// Stops every agent and frees every slot: 0, or the OR of the stops.
int stopVESOSERHMService(veso_service_provider* provider, void* unused);
// Joins, destroys and frees the agents whose boards have left; nothing
// for a provider not yet started.
void reapSERHMServiceAgents(veso_service_provider* provider);
// The board port's admission rule, before the agent of a new connection
// from `newcomer` (its remote IPv4 address, host order) is taken: when
// every agent is taken, the agent that chooseVESOPlaceToGive names among
// them all is stopped and its place freed. Whether one is free.
bool admitSERHMBoard(veso_service_provider* provider, uint32_t newcomer);
int requireSimulationEngineRHMService(veso_service_provider* provider, veso_service_applicant* applicant,
                                      void* request);
int declineSimulationEngineRHMService(veso_service_provider* provider, veso_service_applicant* applicant,
                                      void* request);

int initSERHMServiceAgent(veso_rhmservice_agt* agent, se_rhmagt_initarg* arg);
int startSERHMServiceAgent(veso_rhmservice_agt* agent, void* unused);
int stopSERHMServiceAgent(veso_rhmservice_agt* agent, void* unused);
int destroySERHMServiceAgent(veso_rhmservice_agt* agent);

se_simdataservice_datacontroller* getSERHMServiceAgentSDC(veso_rhmservice_agt* agent);
veso_simulation_engine* getSERHMServiceAgentSimulationEngine(veso_rhmservice_agt* agent);
int getSERHMServiceAgentServiceHandle(veso_rhmservice_agt* agent);

int recvFromRHMServiceAgent(veso_rhmservice_agt* agent, int direction, int* mode, vesocompathtxrxarg* message);
int sendToRHMServiceAgent(veso_rhmservice_agt* agent, int direction, int mode, vesocompathtxrxarg* message);

// The cross bar's board daemon (slot 7) and the stand-alone one.
int setupRHMServiceDataXBarDaemon(commu_path* path, uint32_t* address, uint16_t port);
int advertiseRHMServiceDataXBarDaemon(commu_path* path, uint32_t* address, uint16_t port);
void* runRHMServiceDataXBarDaemon(void* daemon);
int setupRHMServiceDaemon(commu_path* path, uint32_t* address, uint16_t port);
int runRHMServiceDaemon(commu_path* path);
int rhmServiceDaemonTask(commu_path* listening, int socket, void* unused);

void* processRHMServiceAgentIncomingInfo(void* agent);
void* runRHMServiceAgentDataController(void* agent);
void* processRHMServiceAgentPeriodicInfo(void* agent);
int seSERHMServiceAgentDataUpdates(se_simdataservice_datacontroller* c);
// V -1: from the engine patient's state.
int _sendRHMServiceAgentRHMReset(veso_rhmservice_agt* agent, int value);

// ---- the board agent's protocol actions ----

int initSERHMServiceProtocolAgent(veso_protocol_agent* protocol, veso_rhmservice_agt* agent);
int sendSERHMServiceAgentData(veso_rhmservice_agt* agent, int mode, proto_msg_txrxarg* message);
int actSERHMServiceAgentGetSimProtocolCommand(veso_protocol_command* row, void* agent, proto_msg_txrxarg* message);
int actSERHMServiceAgentSubscribeSimulator(veso_protocol_command* row, void* agent, proto_msg_txrxarg* message);
int actSERHMServiceAgentPublishSimulator(veso_protocol_command* row, void* agent, proto_msg_txrxarg* message);
int actSERHMServiceAgentUpdateSimulator(veso_protocol_command* row, void* agent, proto_msg_txrxarg* message);
int actSERHMServiceAgentUnsubscribeSimulator(veso_protocol_command* row, void* agent, proto_msg_txrxarg* message);
int actSERHMServiceAgentUnpublishSimulator(veso_protocol_command* row, void* agent, proto_msg_txrxarg* message);
int actSERHMServiceAgentVersionSimulator(veso_protocol_command* row, void* agent, proto_msg_txrxarg* message);
