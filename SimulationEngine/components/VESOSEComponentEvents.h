// Events a control component sends to the core service: the engine's
// gateway is a seam the engine installs, and the generic simulator event
// {engine patient reference, core-service patient, a, b} that the delivery
// and CPR components both raise is built here once.
#pragma once

#include "VESOProtocolAgent.h"
#include "VESOSEControlComponent.h"

// The engine's gateway to the core service (the general service's
// sendSimulationEngineCoreServiceData); null until an engine installs it,
// and every event then fails.
extern int (*vesoSECoreServiceSend)(veso_simulation_engine* engine, proto_msg_txrxarg* message, int mode);
// Sends a built event to the core service through the seam, in mode 0 from
// and to the core service's address; logs the failure; 0 or -1.
int sendSEComponentCoreServiceEvent(se_ctrl_component* component, char* buffer, int length);
// Sends the generic simulator event command with payload {engine patient
// reference, core-service patient, a, b}; 0, or -1 with its ERROR.
int sendSEComponentGenericEvent(se_ctrl_component* component, int command, int a, int b);
