// Start-up's step that brings up the simulation engine on the running core
// service: the component kinds and the pulse-detect flag, the engine with
// its one configure row, the hardware-board daemon and its advertisement,
// and the engine's start.
#pragma once

#include "VESOCoreService.h"

#include <cstdint>

// The hardware-board daemon's own address copies (from rhmipint and
// rhmadvipint), taken by the start order before the engine starts; the
// daemon's set-up calls take them by pointer.
extern uint32_t rhmserip, rhmadvip;

// Creates, initialises, connects and starts the simulation engine for cs;
// true on success, false after logging the failure's ERROR.
bool startSimulationEngine(veso_core_service*& cs);
