// The engine's general service: its network face towards the core service.
// A message-in thread takes what the core service queues in the engine
// tunnel and dispatches it through an inter-service root agent holding the
// simulation and application protocol agents; the application events that
// concern the engine run the engine's actions. Messages from the engine go
// out through sendSimulationEngineCoreServiceData, among them the connect
// event that reports every connect and disconnect. It also runs the
// hardware-board service (provider 0x40) and the daemon record through
// which the boards connect; the advertise and information-desk records are
// configuration only, served by no thread.
#pragma once

#include "VESODataTunnel.h"
#include "VESOPhy.h"
#include "VESOProtocolAgent.h"
#include "VESOService.h"

#include <atomic>
#include <pthread.h>
#include <cstdint>

struct veso_simulation_engine;

constexpr int SE_SIMULATOR_TYPE_ATTACH = 1; // acts on attach/detach only

// Where the engine's action came from: the message's address and attribute.
struct se_action_src {
    interservice_msgaddr address;
    uint32_t attribute;
};

struct segs_chainacion_arg {
    se_action_src source;
    int32_t result; // 1: the action succeeded
};

constexpr int SEGS_DAEMON_RECORDS = 4;
constexpr int SEGS_ADVERTISE_DAEMON = 0;
constexpr int SEGS_INFODESK_DAEMON = 1;
constexpr int SEGS_RHM_DAEMON = 3; // the hardware service's record
constexpr int SEGS_DAEMON_NAME_SIZE = 128;

// A daemon record; kind -1 until set. The path of the hardware record has
// the general service as host (its context word).
struct segs_dm_service_path {
    int32_t kind;
    int32_t slot;
    char name[SEGS_DAEMON_NAME_SIZE];
    uint32_t address;
    uint32_t secondAddress;
    uint32_t port;
    commu_path path;
    uint8_t standalone; // its path is a listening path of its own, served by the hardware-daemon thread
};

// gpHandle and running are read by threads other than the writer's and go
// through atomic_ref.
struct veso_se_general_service {
    int32_t engineID;
    int32_t simulatorType;
    veso_protocol_agent root;
    veso_data_tunnel* tunnel;
    int32_t gpHandle; // 0 until registration sets it
    segs_dm_service_path daemons[SEGS_DAEMON_RECORDS];
    veso_service_provider rhmProvider;
    pthread_t advThread;       // 0: none
    pthread_t msgInThread;     // 0: none
    pthread_t rhmDaemonThread; // 0: none
    uint8_t running;
    veso_simulation_engine* host;
};

struct segs_initarg {
    int32_t engineID;
    int32_t simulatorType;
    veso_simulation_engine* host;
    veso_data_tunnel* tunnel;
};

// A zeroed record on the heap (free it with std::free); the engine embeds
// its own instead.
veso_se_general_service* createVESOSimulationEngineGeneralService(void* unused);
int initVESOSimulationEngineGeneralService(veso_se_general_service* gs, segs_initarg* arg);
int startVESOSimulationEngineGeneralService(veso_se_general_service* gs, void* unused);
int stopVESOSimulationEngineGeneralService(veso_se_general_service* gs);
int deleteVESOSimulationEngineGeneralService(veso_se_general_service* gs);

int sendSimulationEngineCoreServiceData(veso_se_general_service* gs, proto_msg_txrxarg* message, int mode);
int chainactConnectSimulator(veso_se_general_service* gs, int patientId, segs_chainacion_arg* arg);
int chainactDisconnectSimulator(veso_se_general_service* gs, int patientId, segs_chainacion_arg* arg);

int initSEGSAppProtocolAgent(veso_protocol_agent* agent, veso_se_general_service* gs);
// The whole tree on agent: the inter-service root with the simulation and
// the application protocol agents below it, context gs (whose simulator
// type picks the event set).
int initSimulationEngineProtocolAgent(veso_protocol_agent* agent, veso_se_general_service* gs);
int destroySimulationEngineProtocolAgent(veso_protocol_agent* agent);
int actSEGSGetEventProtocolCommand(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message);

// The engine's actions on application events; context: the general service.
int actSEGSStartPatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message);
int actSEGSPausePatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message);
int actSEGSSpeedPatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message);
int actSEGSStopPatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message);
int actSEGSAttachSimulatorToPatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message);

int setSEGSSimulationEngineID(veso_se_general_service* gs, int id);
int setSEGSGPHandle(veso_se_general_service* gs, int handle);
veso_simulation_engine* getSimulationEngineGeneralServiceHost(veso_se_general_service* gs);
veso_protocol_agent* getSEGSSimProtocolAgent(veso_se_general_service* gs);

void* runVESOSEGSMsgIn(void* gs);
void* runVESOSEGSAdv(void* gs);
void* runSEGSRhmDaemonService(void* gs);

// ---- the hardware-board service ----

int startSEGSRHMService(veso_se_general_service* gs);
// Stops every board's agent (a general service that stops leaves no board
// thread running on it).
int stopSEGSRHMService(veso_se_general_service* gs);
// Ends the stand-alone daemon's thread: 0 when none runs.
int stopSEGSRhmDaemonThread(veso_se_general_service* gs);
// Frees the provider and a stand-alone daemon path.
int destroySEGSRHMService(veso_se_general_service* gs);
// The agent's handle (its id OR 0x40000000), or -1.
int requireSEGSService(veso_se_general_service* gs, int serviceId, veso_service_applicant* applicant, void* request);
int declineSEGSService(veso_se_general_service* gs, int handle, veso_service_applicant* applicant, void* request);
struct veso_rhmservice_agt;
struct se_simdataservice_datacontroller;
veso_rhmservice_agt* getSEGSServiceAgent(veso_se_general_service* gs, int agentId);
se_simdataservice_datacontroller* getSEGSServiceAgentPDC(veso_se_general_service* gs, int handle);

// The hardware daemon record: on the cross bar (daemon slot 7, started by
// its supervisor), or as a stand-alone listening path. Either may be set
// once; the address is an IPv4 word in host order, null for all.
int setSEGSRhmDataXBarDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port);
int advertiseSEGSRhmDataXBarDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port);
int setSEGSRhmDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port);
// The advertise and information-desk records, each set once; the advertise
// record keeps address, second address and port only for an address other
// than 0 (or null).
int setSEGSAdvertiseDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port,
                                  uint32_t* secondAddress);
int setSEGSInfoDeskDaemonService(veso_se_general_service* gs, uint32_t* address, uint16_t port);
// Fills the unset record index with its slot, name, address and port and a
// cleared path, the caller setting its kind once the record is usable;
// null (with the warning) when it is set.
segs_dm_service_path* fillSEGSDaemonRecord(veso_se_general_service* gs, int index, uint32_t* address,
                                           uint16_t port);
commu_path* getSEGSDaemonServicePath(veso_se_general_service* gs, int index);

inline std::atomic_ref<int32_t> segsGPHandleOf(veso_se_general_service* gs)
{
    return std::atomic_ref<int32_t>(gs->gpHandle);
}
inline std::atomic_ref<uint8_t> segsRunningOf(veso_se_general_service* gs)
{
    return std::atomic_ref<uint8_t>(gs->running);
}
