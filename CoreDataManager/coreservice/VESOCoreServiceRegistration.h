// Registration with the core service: components added to the component
// table and looked up by name or protocol, and the thin operations through
// which engines and components register, require and decline application
// services in the directory's service registry.
#pragma once

#include "VESOCoreService.h"
#include "VESOService.h"

#include <cstdint>

constexpr uint8_t CS_NO_PROTOCOL = 0x7F;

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
