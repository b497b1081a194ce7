// The engine's general service: its network face towards the core service.
// A message-in thread takes what the core service queues in the engine
// tunnel and dispatches it through an inter-service root agent holding the
// simulation and application protocol agents; the application events that
// concern the engine run the engine's actions. Messages from the engine go
// out through sendSimulationEngineCoreServiceData, among them the connect
// event that reports every connect and disconnect.
#pragma once

#include "VESODataTunnel.h"
#include "VESOProtocolAgent.h"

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

// gpHandle and running are read by threads other than the writer's and go
// through atomic_ref.
struct veso_se_general_service {
    int32_t engineID;
    int32_t simulatorType;
    veso_protocol_agent root;
    veso_data_tunnel* tunnel;
    int32_t gpHandle; // 0 until registration sets it
    pthread_t msgInThread; // 0: none
    uint8_t running;
    veso_simulation_engine* host;
};

struct segs_initarg {
    int32_t engineID;
    int32_t simulatorType;
    veso_simulation_engine* host;
    veso_data_tunnel* tunnel;
};

int initVESOSimulationEngineGeneralService(veso_se_general_service* gs, segs_initarg* arg);
int startVESOSimulationEngineGeneralService(veso_se_general_service* gs, void* unused);
int stopVESOSimulationEngineGeneralService(veso_se_general_service* gs);
int deleteVESOSimulationEngineGeneralService(veso_se_general_service* gs);

int sendSimulationEngineCoreServiceData(veso_se_general_service* gs, proto_msg_txrxarg* message, int mode);
int chainactConnectSimulator(veso_se_general_service* gs, int patientId, segs_chainacion_arg* arg);
int chainactDisconnectSimulator(veso_se_general_service* gs, int patientId, segs_chainacion_arg* arg);

int initSEGSAppProtocolAgent(veso_protocol_agent* agent, veso_se_general_service* gs);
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

inline std::atomic_ref<int32_t> segsGPHandleOf(veso_se_general_service* gs)
{
    return std::atomic_ref<int32_t>(gs->gpHandle);
}
inline std::atomic_ref<uint8_t> segsRunningOf(veso_se_general_service* gs)
{
    return std::atomic_ref<uint8_t>(gs->running);
}
