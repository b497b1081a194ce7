// The engine record's lifecycle and its link to one core-service patient:
// init (each failing step undoes the ones before it), start (registration
// as engine 0x10), stop, destroy, connect and disconnect, and the four
// actions the general service runs on the core service's events. The
// engine takes no lock of its own: its actions all run on the general
// service's message-in thread, and the engine patient and component array
// lock themselves.
#include "VESOSimulationEngine.h"

#include "CSLog.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOSEControlComponentEntrance.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRequireCapacity = 168;

bool connected(int state) { return state == VESO_SIMSTATE_CONNECTED || state == VESO_SIMSTATE_CONNECTED_IDLE; }

// Connected in the sense of a linked patient, running or paused.
bool linked(veso_simulation_engine* engine)
{
    const int state = getSEPatientState(&engine->patient);
    return connected(state) || state == VESO_SIMSTATE_PAUSED;
}

int declinePatient(veso_simulation_engine* engine, int patient, int handle)
{
    veso_service_applicant applicant{CS_ENGINE_APPLICANT};
    veso_gateway_service_req request = {SE_ENGINE_ID, (int16_t)(handle & 0xFFFF), patient, 0, nullptr, nullptr};
    return declineApplicationService(engine->core, handle, &applicant, &request);
}

// The disconnect shared by the operation and the action. The components
// stop first: their threads write to the patient through its data service,
// which the decline destroys. The link goes next, before the decline: the
// detach waits, on the engine patient's link mutex, for a publication step
// that is sending through that service, and every later step finds no
// patient; a board's subscription, asked under the same mutex, likewise.
// The decline runs with no lock of the engine held: it waits for the
// patient's data thread, whose change callback writes the engine store.
// A decline the core service refuses still leaves the link torn down: the
// patient is gone or going, and an engine left connected to it refuses the
// next connect.
int disconnect(veso_simulation_engine* engine)
{
    int rest = stopSimulationEngineControlComponents(engine);
    const int patient = getSEPatientCoreServicePatient(&engine->patient);
    const int handle = getSEPatientCoreServiceHandle(&engine->patient);
    rest |= setSEPatientCoreServicePatient(&engine->patient, VESO_NO_PATIENT, -1);
    const int declined = declinePatient(engine, patient, handle);
    if (declined == -1)
        VESO_LOG(ERROR) << "Simulation engine: declining patient " << patient << " failed; detaching anyway";
    // The decline has joined the data thread: no change callback reads the
    // data block any more.
    rest |= resetSEnginePatientDataBlock(&engine->dataBlock);
    rest |= setSEPatientState(&engine->patient, VESO_SIMSTATE_STOPPED);
    rest |= setSEPatientSpeed(&engine->patient, -1.0f);
    return declined == -1 ? -1 : (declined | rest);
}

segs_chainacion_arg chainArgument(const se_action_src* source, bool succeeded)
{
    segs_chainacion_arg arg{};
    resetXServiceMessageAddress(&arg.source.address);
    if (source != nullptr)
        arg.source = *source;
    arg.result = succeeded ? 1 : 0;
    return arg;
}

// While a patient is linked the state follows; otherwise a pause or resume
// only leaves the speed factor its caller set, so that boards keep seeing
// "HW_RESET" 1.0 and the next connect is not refused.
int changeLinkedState(veso_simulation_engine* engine, int state)
{
    if (!linked(engine))
        return 0;
    return setSEPatientState(&engine->patient, state);
}

} // namespace

veso_simulation_engine* createVESOSimulationEngine()
{
    auto* engine = (veso_simulation_engine*)std::calloc(1, sizeof(veso_simulation_engine));
    if (engine == nullptr)
        return nullptr;
    engine->engineID = -1;
    engine->simulatorType = -1;
    engine->engineId = SE_ENGINE_ID;
    engine->protocolId = SE_PROTOCOL_ID;
    engine->registrationHandle = -1;
    engine->core = nullptr;
    return engine;
}

int initVESOSimulationEngine(veso_simulation_engine* engine, se_initarg* arg)
{
    VESO_REQUIRE(engine != nullptr && arg != nullptr);
    engine->protocolId = SE_PROTOCOL_ID;
    engine->engineID = arg->engineID;
    engine->simulatorType = arg->simulatorType;
    engine->engineId = SE_ENGINE_ID;
    engine->registrationHandle = -1;
    std::memset((void*)&engine->patient, 0, sizeof engine->patient);
    std::memset((void*)&engine->components, 0, sizeof engine->components);
    engine->ownerFlags = 0;

    installSimulationEnginePublicationStep();
    if (installSimulationEngineSetupActions() != 0)
        return -1;
    arg->generalService = {arg->engineID, arg->simulatorType, engine, &engine->tunnel};
    if (initVESOSimulationEngineGeneralService(&engine->generalService, &arg->generalService) != 0)
        return -1;
    if (initSEnginePatientDataBlock(&engine->dataBlock) != 0) {
        deleteVESOSimulationEngineGeneralService(&engine->generalService);
        return -1;
    }
    veso_data_tunnel_initarg tunnel = {10240, 5120, 32, 16, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_WAIT,
                                       1000000, 0};
    if (initCommunicationDataTunnel(&engine->tunnel, &tunnel) != 0) {
        deleteVESOSimulationEngineGeneralService(&engine->generalService);
        destroySEnginePatientDataBlock(&engine->dataBlock);
        return -1;
    }
    engine->core = nullptr;
    sepatient_initarg patient{};
    // The patient's reference, its second id word, is the core service's
    // id: boards and instructors address the engine by it.
    patient.id[0] = 0;
    patient.id[1] = arg->engineID;
    patient.capacity = -1;
    patient.engine = engine;
    patient.links = &seCoreServiceLinks;
    if (initVESOSimulationEnginePatient(&engine->patient, &patient) != 0) {
        deleteVESOSimulationEngineGeneralService(&engine->generalService);
        destroySEnginePatientDataBlock(&engine->dataBlock);
        destroyCommunicationDataTunnel(&engine->tunnel);
        return -1;
    }
    if (initSEControlComponentConfigArray(&engine->configureSet) != 0) {
        deleteVESOSimulationEngineGeneralService(&engine->generalService);
        destroySEnginePatientDataBlock(&engine->dataBlock);
        destroyCommunicationDataTunnel(&engine->tunnel);
        destroyVESOSimulationEnginePatient(&engine->patient);
        return -1;
    }
    if (arg->configureRows != nullptr)
        for (int i = 0; i < arg->configureRows->getSize(arg->configureRows); i++)
            addSEControlConfigureSetComponent(&engine->configureSet,
                                              (const se_ctrlcomp_cfgarr*)arg->configureRows->get(arg->configureRows, i));
    vesoscheduler* scheduler = &engine->patient.scheduler;
    se_ctrlcomp_arr_intiarg components = {32, peekTimerByIndex(scheduler, VESO_SEP_COMPONENTARRAY_TIMER), engine,
                                          scheduler};
    if (initSEControlComponentArray(&engine->components, &components) != 0) {
        deleteVESOSimulationEngineGeneralService(&engine->generalService);
        destroySEnginePatientDataBlock(&engine->dataBlock);
        destroyCommunicationDataTunnel(&engine->tunnel);
        destroyVESOSimulationEnginePatient(&engine->patient);
        destroySEControlComponentConfigArray(&engine->configureSet);
        return -1;
    }
    setupSEVariableIdentifiers();
    setupSEVariableBasicUnit();
    setupSimulationEngineDataInfo(engine);
    setSEPatientState(&engine->patient, VESO_SIMSTATE_INITIALISED);
    setSEPatientSpeed(&engine->patient, -1.0f);
    return 0;
}

int setVESOSimulationEngineCoreService(veso_simulation_engine* engine, veso_core_service* core)
{
    VESO_REQUIRE(engine != nullptr && core != nullptr);
    if (engine->core != nullptr && (engine->ownerFlags & SE_OWNS_CORE_SERVICE) != 0) {
        destroyVESOCoreService(engine->core);
        std::free(engine->core);
    }
    engine->core = core;
    return setSEGSSimulationEngineID(&engine->generalService, getCoreServiceID(core));
}

int setVESOSimulationEngineDataXBarRHMDaemon(veso_simulation_engine* engine, uint32_t* address, uint16_t port)
{
    VESO_REQUIRE(engine != nullptr);
    return setSEGSRhmDataXBarDaemonService(&engine->generalService, address, port);
}

int advertiseVESOSimulationEngineDataXBarRHMDaemon(veso_simulation_engine* engine, uint32_t* address, uint16_t port)
{
    VESO_REQUIRE(engine != nullptr);
    return advertiseSEGSRhmDataXBarDaemonService(&engine->generalService, address, port);
}

int setVESOSimulationEngineRHMDaemon(veso_simulation_engine* engine, uint32_t* address, uint16_t port)
{
    VESO_REQUIRE(engine != nullptr);
    return setSEGSRhmDaemonService(&engine->generalService, address, port);
}

int startVESOSimulationEngine(veso_simulation_engine* engine, int simulatorType)
{
    VESO_REQUIRE(engine != nullptr && engine->core != nullptr);
    if (startVESOSimulationEngineGeneralService(&engine->generalService, nullptr) != 0)
        return -1;
    varray further;
    if (initVESOArray(&further, 16, 0, 1) != 0)
        return -1;
    const uint8_t sub = SE_FURTHER_SUBPROTOCOL;
    further.add(&further, -1, &sub);
    veso_engine_reg_arg reg{};
    reg.engineId = SE_ENGINE_ID;
    reg.protocol = SE_PROTOCOL_ID;
    reg.eventProtocol = SE_EVENT_SUBPROTOCOL;
    reg.tunnel = &engine->tunnel;
    reg.subProtocols = &further;
    const int handle = engineRegisterWithCoreService(engine->core, &reg);
    deleteVESOArray(&further);
    if (handle == -1)
        return -1;
    engine->registrationHandle = handle;
    setSEGSGPHandle(&engine->generalService, handle);
    if (startVESOSimulationEnginePatient(&engine->patient, nullptr) != 0)
        return -1;
    engine->simulatorType = simulatorType;
    return 0;
}

int stopVESOSimulationEngine(veso_simulation_engine* engine)
{
    VESO_REQUIRE(engine != nullptr);
    stopVESOSimulationEnginePatient(&engine->patient);
    setSEPatientCoreServicePatient(&engine->patient, VESO_NO_PATIENT, -1);
    stopVESOSimulationEngineGeneralService(&engine->generalService);
    veso_engine_reg_arg reg{};
    reg.engineId = SE_ENGINE_ID;
    return engine->core != nullptr ? engineUnRegisterWithCoreService(engine->core, &reg) : -1;
}

int destroyVESOSimulationEngine(veso_simulation_engine* engine)
{
    VESO_REQUIRE(engine != nullptr);
    int result = 0;
    if (engine->core != nullptr && (engine->ownerFlags & SE_OWNS_CORE_SERVICE) != 0) {
        result |= destroyVESOCoreService(engine->core);
        std::free(engine->core);
        engine->core = nullptr;
    }
    engine->ownerFlags = 0;
    result |= deleteVESOSimulationEngineGeneralService(&engine->generalService);
    result |= destroyCommunicationDataTunnel(&engine->tunnel);
    result |= destroySEnginePatientDataBlock(&engine->dataBlock);
    result |= destroyVESOSimulationEnginePatient(&engine->patient);
    result |= destroySEControlComponentArray(&engine->components);
    result |= destroySEControlComponentConfigArray(&engine->configureSet);
    return result;
}

int connectVESOSimulationEngine(veso_simulation_engine* engine, se_connect_arg* arg)
{
    VESO_REQUIRE(engine != nullptr && arg != nullptr && engine->core != nullptr);
    if (connected(getSEPatientState(&engine->patient)))
        return -1;
    veso_service_applicant applicant{CS_ENGINE_APPLICANT};
    veso_gateway_service_req request = {SE_ENGINE_ID, -1, arg->patientId, kRequireCapacity,
                                        (void**)&engine->dataBlock.values, notifyVESOSimulationEngine};
    const int handle = requireApplicationService(engine->core, SE_ENGINE_ID, &applicant, &request);
    if (handle == -1)
        return -1;
    setSEPatientCoreServicePatient(&engine->patient, arg->patientId, handle);
    const int result = setSEnginePatientDataBlockHost(&engine->dataBlock, engine);
    setSEPatientState(&engine->patient, VESO_SIMSTATE_CONNECTED);
    setSEPatientSpeed(&engine->patient, engine->speedFactor);
    compileSimulationEngineControlComponents(engine, nullptr);
    if (startSEControlComponentArray(&engine->components) != 0) {
        VESO_LOG(ERROR) << "Simulation engine: the control components did not start; patient " << arg->patientId
                        << " is not connected";
        disconnect(engine);
        return -1;
    }
    return result;
}

int disconnectVESOSimulationEngine(veso_simulation_engine* engine, void*)
{
    VESO_REQUIRE(engine != nullptr && engine->core != nullptr);
    return disconnect(engine);
}

int getSimulationEngineID(veso_simulation_engine* engine)
{
    VESO_REQUIRE(engine != nullptr);
    return engine->engineID;
}

veso_core_service* getSimulationEngineCoreService(veso_simulation_engine* engine)
{
    return engine != nullptr ? engine->core : nullptr;
}

veso_se_general_service* getSimulationEngineGeneralService(veso_simulation_engine* engine)
{
    return engine != nullptr ? &engine->generalService : nullptr;
}

veso_simulationengine_patient* getSimulationEnginePatient(veso_simulation_engine* engine)
{
    return engine != nullptr ? &engine->patient : nullptr;
}

int x_connectSimulator(veso_simulation_engine* engine, se_action_src* source, void* arg)
{
    VESO_REQUIRE(engine != nullptr && arg != nullptr);
    const int32_t patient = *(const int32_t*)arg;
    se_connect_arg connect = {patient, source};
    segs_chainacion_arg chain = chainArgument(source, connectVESOSimulationEngine(engine, &connect) != -1);
    return chainactConnectSimulator(&engine->generalService, patient, &chain);
}

int x_disconnectSimulator(veso_simulation_engine* engine, se_action_src* source, void* arg)
{
    VESO_REQUIRE(engine != nullptr && arg != nullptr && engine->core != nullptr);
    const int32_t patient = *(const int32_t*)arg;
    // Torn down either way, so the connect event reports not connected.
    disconnect(engine);
    segs_chainacion_arg chain = chainArgument(source, true);
    return chainactDisconnectSimulator(&engine->generalService, patient, &chain);
}

int x_pauseSimulator(veso_simulation_engine* engine, se_action_src*, void* arg)
{
    VESO_REQUIRE(engine != nullptr && arg != nullptr);
    return changeLinkedState(engine, VESO_SIMSTATE_PAUSED);
}

int x_resumeSimulator(veso_simulation_engine* engine, se_action_src*, void* arg)
{
    VESO_REQUIRE(engine != nullptr && arg != nullptr);
    return changeLinkedState(engine, VESO_SIMSTATE_CONNECTED);
}

int delSimulationEngineControlComponent(veso_simulation_engine* engine, int index)
{
    VESO_REQUIRE(engine != nullptr);
    return delSEControlComponentArrayComponent(&engine->components, index);
}

int compileSimulationEngineControlComponents(veso_simulation_engine* engine, void*)
{
    VESO_REQUIRE(engine != nullptr);
    return compileSEControlComponentConfigureSet(&engine->configureSet, engine);
}

void startSimulationEngineControlComponents(veso_simulation_engine* engine)
{
    if (engine == nullptr) {
        VESO_WARN_INVALID();
        return;
    }
    compileSimulationEngineControlComponents(engine, nullptr);
    startSEControlComponentArray(&engine->components);
}

int stopSimulationEngineControlComponents(veso_simulation_engine* engine)
{
    VESO_REQUIRE(engine != nullptr);
    return stopSEControlComponentArray(&engine->components) | resetSEControlComponentArray(&engine->components);
}
