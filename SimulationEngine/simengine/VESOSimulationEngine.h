// The simulation engine: the server's one link between the core service's
// running patient and the manikin's boards. It registers with the core
// service as engine 0x10 over an in-process tunnel, connects its engine
// patient to the core-service patient that starts, trades values with it
// through the data block and the gateway's value store, and runs the
// control components of the simulator module while connected.
#pragma once

#include "VESOCoreServiceGateway.h"
#include "VESODataTunnel.h"
#include "VESOSimulationEngineGeneralService.h"
#include "VESOSEControlComponent.h"
#include "VESOSimulationEnginePatient.h"
#include "VESOMisc.h"

#include <cstdint>

constexpr int SE_ENGINE_ID = 0x10;
constexpr uint8_t SE_PROTOCOL_ID = 4;
constexpr uint8_t SE_EVENT_SUBPROTOCOL = 3;
constexpr uint8_t SE_FURTHER_SUBPROTOCOL = 1;
constexpr uint32_t SE_OWNS_CORE_SERVICE = 0x1;

// Maps the core service's subscription ids to engine variables. The id
// array has room for every id a gateway grants, so it never moves while
// the core service's patient-data thread reads it; its elements and the
// gateway-values pointer go through atomic_ref. -1: no variable.
struct se_patdatablock {
    varray* values; // the gateway's value array of the connected patient; null before
    int32_t sepids[CS_GATEWAY_VALUE_INDICES];
};

struct veso_simulation_engine {
    int32_t engineID; // the owning core service's ID
    int32_t simulatorType;
    veso_se_general_service generalService;
    int32_t engineId; // 0x10
    uint8_t protocolId;
    int32_t registrationHandle;
    veso_data_tunnel tunnel; // 0: core service to engine, 1: engine to core service
    se_patdatablock dataBlock;
    veso_core_service* core;
    veso_simulationengine_patient patient;
    se_ctrlcomp_arr components;
    varray configureSet; // se_ctrlcomp_module, copies of module-map rows
    uint32_t ownerFlags;
    float speedFactor; // applied as the engine patient's speed at connect
};

struct se_initarg {
    int32_t engineID;
    int32_t simulatorType;
    varray* configureRows; // se_ctrlcomp_cfgarr, or null
    segs_initarg generalService; // filled in by init
};

struct se_connect_arg {
    int32_t patientId;
    se_action_src* source;
};

veso_simulation_engine* createVESOSimulationEngine();
int initVESOSimulationEngine(veso_simulation_engine* engine, se_initarg* arg);
int setVESOSimulationEngineCoreService(veso_simulation_engine* engine, veso_core_service* core);
int startVESOSimulationEngine(veso_simulation_engine* engine, int simulatorType);
int stopVESOSimulationEngine(veso_simulation_engine* engine);
int destroyVESOSimulationEngine(veso_simulation_engine* engine);
int connectVESOSimulationEngine(veso_simulation_engine* engine, se_connect_arg* arg);
int disconnectVESOSimulationEngine(veso_simulation_engine* engine, void* unused);

// The hardware-board daemon, handed to the general service: on the core
// service's cross bar (daemon slot 7) or as a stand-alone listening path;
// the address is an IPv4 word in host order (null or 0: all addresses).
int setVESOSimulationEngineDataXBarRHMDaemon(veso_simulation_engine* engine, uint32_t* address, uint16_t port);
int advertiseVESOSimulationEngineDataXBarRHMDaemon(veso_simulation_engine* engine, uint32_t* address, uint16_t port);
int setVESOSimulationEngineRHMDaemon(veso_simulation_engine* engine, uint32_t* address, uint16_t port);

int getSimulationEngineID(veso_simulation_engine* engine);
veso_core_service* getSimulationEngineCoreService(veso_simulation_engine* engine);
veso_se_general_service* getSimulationEngineGeneralService(veso_simulation_engine* engine);
veso_simulationengine_patient* getSimulationEnginePatient(veso_simulation_engine* engine);

// The argument's first word is the patient id; the source may be null.
int x_connectSimulator(veso_simulation_engine* engine, se_action_src* source, void* arg);
int x_disconnectSimulator(veso_simulation_engine* engine, se_action_src* source, void* arg);
int x_pauseSimulator(veso_simulation_engine* engine, se_action_src* source, void* arg);
int x_resumeSimulator(veso_simulation_engine* engine, se_action_src* source, void* arg);

// Components register through addSimulationEngineControlComponent of the
// components' pattern, which reaches the array through the engine links.
int delSimulationEngineControlComponent(veso_simulation_engine* engine, int index);
int compileSimulationEngineControlComponents(veso_simulation_engine* engine, void* unused);
void startSimulationEngineControlComponents(veso_simulation_engine* engine);
int stopSimulationEngineControlComponents(veso_simulation_engine* engine);

// ---- the data block and the core-service links ----

int initSEnginePatientDataBlock(se_patdatablock* block);
int destroySEnginePatientDataBlock(se_patdatablock* block);
// Forgets the gateway values and every stored id: they belong to the
// connection that ends.
int resetSEnginePatientDataBlock(se_patdatablock* block);
int setSEnginePatientDataBlockHost(se_patdatablock* block, void* host);
int addtoSEnginePatientDataBlock(se_patdatablock* block, int subscription, int sepid);
int addSimulationEngineCoreServiceSubscription(veso_simulation_engine* engine, const char* name, int* period);
int addSimulationEngineCoreServicePublication(veso_simulation_engine* engine, const char* name, int* period);
int notifyVESOSimulationEngine(void* owner, int patientId, int subscription, float oldValue, float newValue);
int setupSimulationEngineDataInfo(veso_simulation_engine* engine);

// ---- the publication step, the shutdown sequence, the setup actions ----

// Installs the publication step into the engine patient's publication
// thread, and the setup actions into the simulation protocol's setup
// table before the general service builds its tree. Done at every init;
// the same functions each time.
void installSimulationEnginePublicationStep();
int installSimulationEngineSetupActions();
// One step of the shutdown sequence (every 100th cycle).
void processPeriodicSimulatorStatusUpdates(veso_simulationengine_patient* p);
// The "shutting down" event to the core service: 0, or -1.
int sendShuttingDownNotificationEvent(veso_simulationengine_patient* p);
// Setup commands 7 and 8 (context: the general service).
int coreactSetupFlushSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactPatientMonitorCalibration(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);

// The links the engine hands its engine patient.
extern const sepatient_corelinks seCoreServiceLinks;
