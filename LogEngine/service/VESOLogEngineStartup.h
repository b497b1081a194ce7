// The server start-up's step for the log engine: the one log engine of the
// process, created after the simulation engine and before the server
// reports itself running.
#pragma once

#include "VESOLogEngine.h"

namespace com_zir::logengine {

// Creates, initialises, attaches to the core service and starts the log
// engine with the start-up's settings (the core service's id, periodic
// samples every 5000 patient milliseconds). The running engine, or null
// after the ERROR "Failed to start the log engine", having released what it
// made; the caller then ends the process with status 1.
veso_log_engine* startServerLogEngine(veso_core_service* core);

} // namespace com_zir::logengine
