// Registration with the core service: engines registered into the gateway
// table and looked up by handle or protocol, components added to the
// component table and looked up by name or protocol, and the thin
// operations through which engines and components register, require and
// decline application services in the directory's service registry.
#pragma once

#include "VESOCoreService.h"
#include "VESOCoreServiceGateway.h"
#include "VESOService.h"

#include <cstdint>

constexpr uint8_t CS_NO_PROTOCOL = 0x7F;

// What an engine registers with.
struct veso_engine_reg_arg {
    int32_t engineId;      // 0x10..0x3E
    uint8_t protocol;      // 4 simulation, 9 log
    uint8_t eventProtocol; // 0x7F: none
    veso_data_tunnel* tunnel;
    varray* subProtocols; // u8 each, or null: further protocols the gateway carries
    veso_engine_info info;
};

// The gateway's service handle, or -1. A refused registration leaves no
// gateway and no engine pointer behind.
int engineRegisterWithCoreService(veso_core_service* core, veso_engine_reg_arg* arg);
// 0 for an engine that is not registered; else the ORed results.
int engineUnRegisterWithCoreService(veso_core_service* core, veso_engine_reg_arg* arg);
int engineProtocolRegisterWithCoreService(veso_core_service* core, veso_engine_reg_arg* arg);
veso_eng_gateway* getCoreServiceGateway(veso_core_service* core, int handle);
// The first in slot order; null for protocol 0x7F.
veso_eng_gateway* getCoreServiceGatewayByProtocol(veso_core_service* core, uint8_t protocol);
int isCoreServiceGatewayValidProtocol(veso_core_service* core, int handle, uint8_t protocol);
// Append and count; -1 for null arguments or an array without add.
int getCoreServiceAllGateways(veso_core_service* core, varray* gateways);
int getCoreServiceAllGatewayProtocols(veso_core_service* core, varray* protocols);
// The data controller the agent of the handle keeps for the patient: an
// engine's patient-data service for a gateway handle, else what the
// directory's agents keep; null when there is none.
void* getCoreServiceAgentPDC(veso_core_service* core, int handle, int patientId);

// The component's attach result, or 0; -1 for a refused component (a name
// already present, a full table, a handle function giving 0). An empty name
// or one of 256 characters or more is refused without a warning.
int addCoreServiceComponent(veso_core_service* core, veso_cs_comp* component, void* argument);
veso_cs_comp* getCoreServiceComponent(veso_core_service* core, const char* name);
// The first in slot order; null for protocol 0x7F.
veso_cs_comp* getCoreServiceComponentByProtocol(veso_core_service* core, uint8_t protocol);
// Appends every component protocol but 0x7F as a byte; the count, or -1.
int getCoreServiceAllComponentProtocols(veso_core_service* core, varray* protocols);

// The directory registry's results.
int registerVESOApplicationService(veso_core_service* core, int serviceId, veso_service_provider* provider);
int unregisterVESOApplicationService(veso_core_service* core, int serviceId);
// The service handle (agent slot as i16 | service id << 24), or -1.
int requireApplicationService(veso_core_service* core, int serviceId, veso_service_applicant* applicant,
                              void* request);
int declineApplicationService(veso_core_service* core, int handle, veso_service_applicant* applicant, void* request);
// Adds the agent, copied by value, under the directory's protocol root, where
// every message the directory takes in is dispatched: the framework's result.
int addCoreServiceProtocolAgent(veso_core_service* core, veso_protocol_agent* agent);
