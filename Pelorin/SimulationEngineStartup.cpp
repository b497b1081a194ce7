// The simulation engine as start-up brings it up: the kinds of control
// component registered and the pulse-detect report set before the engine
// exists, one configure row for the simulator module 0x6ff, the engine
// initialised on the core service's id, its hardware-board daemon on the
// cross bar (advertised only when an address for that is given), then its
// start as simulator type 8. A failing step logs its ERROR and gives false;
// the caller ends the process.
#include "SimulationEngineStartup.h"

#include "CSLog.h"
#include "StartupSettings.h"
#include "VESOSEControlComponentEntrance.h"
#include "VESOSEControlComponentRegistration.h"
#include "VESOSimulationEngine.h"

#include <cstring>

uint32_t rhmserip, rhmadvip;

namespace {

// A configure row as it is handed over: the module id, then 256 bytes
// that stay zero.
struct startup_cfgrow {
    se_ctrlcomp_cfgarr head;
    uint8_t reserved[256];
};
static_assert(sizeof(startup_cfgrow) == 260, "a configure row is 260 bytes");

bool engineFailed(const char* text, varray* rows)
{
    VESO_LOG(ERROR) << text;
    if (rows != nullptr)
        deleteVESOArray(rows);
    return false;
}

} // namespace

bool startSimulationEngine(veso_core_service*& cs)
{
    // The engine's module map builds its components from the table of
    // kinds, which only this program fills.
    const bool kindsRegistered = registerSimulationEngineControlComponents() == 0;
    setSimulationEnginePulseDetectReport(sePulseDetectReport);

    veso_simulation_engine* engine = createVESOSimulationEngine();
    if (engine == nullptr)
        return engineFailed("Create  Simulation Engine failed", nullptr);

    varray rows;
    if (initVESOArray(&rows, 4, 2, sizeof(startup_cfgrow)) != 0)
        return engineFailed("Initialize Simulation Engine Control failed", nullptr);
    startup_cfgrow row;
    std::memset(&row, 0, sizeof(row));
    row.head.moduleId = getSimulatorModuleId(setype);
    if (!kindsRegistered || rows.add(&rows, -1, &row) < 0)
        return engineFailed("Initialize Simulation Engine Control failed", &rows);

    se_initarg init{};
    init.engineID = getCoreServiceID(cs);
    init.configureRows = &rows;
    if (initVESOSimulationEngine(engine, &init) == -1)
        return engineFailed("Initialize Simulation Engine failed", &rows);
    VESO_LOG(INFO) << "Simulation Engine Control Initialized Successfully";
    deleteVESOArray(&rows);

    // Neither result is examined: a daemon that cannot listen yet is tried
    // again by the cross bar's supervisor.
    setVESOSimulationEngineCoreService(engine, cs);
    setVESOSimulationEngineDataXBarRHMDaemon(engine, &rhmserip, (uint16_t)rhmport);
    if (rhmadvipint != 0 &&
        advertiseVESOSimulationEngineDataXBarRHMDaemon(engine, &rhmadvip, (uint16_t)rhmport) == -1)
        return engineFailed("Advertise simulation engine RHM daemon failed", nullptr);
    if (startVESOSimulationEngine(engine, setype) == -1)
        return engineFailed("Start Simulation Engine failed", nullptr);
    VESO_LOG(INFO) << "Simulation Engine Control Started Successfully setype = " << setype;
    return true;
}
