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
// The engine's simulation-protocol agent that wraps an event in the headers
// the gateway addresses; installed with the gateway. Without it an event is
// built bare (payload under its application header only).
extern veso_protocol_agent* (*vesoSECoreServiceAgent)(veso_simulation_engine* engine);
veso_protocol_agent* getSEComponentEventAgent(se_ctrl_component* component);
// Sends a built event to the core service through the seam, in mode 0 from
// and to the core service's address; logs the failure; 0 or -1.
int sendSEComponentCoreServiceEvent(se_ctrl_component* component, char* buffer, int length);
// Sends the generic simulator event command with payload {engine patient
// reference, core-service patient, a, b}; 0, or -1 with its ERROR.
int sendSEComponentGenericEvent(se_ctrl_component* component, int command, int a, int b);
