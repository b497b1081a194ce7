// The start-up step of the log engine. Every step's result counts: an
// engine that is not attached or not registered with the core service
// would otherwise be reported running while no message ever reaches it.
#include "VESOLogEngineStartup.h"

#include "CSLog.h"

#include <cstdlib>

namespace com_zir::logengine {

veso_log_engine* startServerLogEngine(veso_core_service* core)
{
    veso_log_engine* engine = createVESOLogEngine(nullptr);
    if (engine == nullptr) {
        VESO_LOG(ERROR) << "Failed to start the log engine";
        return nullptr;
    }
    const int id = getCoreServiceID(core);
    logengine_initarg init = {id, 0, VESO_LOG_ENGINE_SAMPLE_INTERVAL, {id, nullptr, nullptr}};
    if (initVESOLogEngine(engine, &init) != 0) {
        std::free(engine);
        VESO_LOG(ERROR) << "Failed to start the log engine";
        return nullptr;
    }
    if (setVESOLogEngineCoreService(engine, core) != 0 || startVESOLogEngine(engine, nullptr) != 0) {
        stopVESOLogEngine(engine);
        destroyVESOLogEngine(engine);
        std::free(engine);
        VESO_LOG(ERROR) << "Failed to start the log engine";
        return nullptr;
    }
    return engine;
}

} // namespace com_zir::logengine
