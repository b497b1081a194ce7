// Service 2, "CS Core Service": the cross-bar plug-in through which peer
// servers relay patients. A peer's flow for service 2 gets a core patient
// data service agent with no patient; a patient of a neighbour gets an
// agent here whose flow this server opens to the owner's service 2. Each
// agent's teardown runs on the directory's time thread, from its decline
// queue.
#pragma once

#include "VESOCorePatientDataService.h"
#include "VESOCoreService.h"

#include <cstdint>

constexpr int CS_CORE_SERVICE_ID = 2;
// The neighbour type of a neighbouring core service.
constexpr int CS_NEIGHBOUR_CORE_SERVICE = 4;

// An agent's key: {slot, owning core service id, 0, patient id}, ordered by
// patient, then by owner.
struct cs_core_agent_key {
    int32_t slot;
    int32_t owner;
    int32_t zero;
    int32_t patientId;
};
static_assert(sizeof(cs_core_agent_key) == 16);

int addCoreServiceXBarCoreServicePlugin(veso_core_service* core);
int sortCSCoreServiceAgent(const void* key, const void* element);

veso_service_provider* startVESOCSCoreService(veso_core_general_service* service, veso_service_provider* provider,
                                              dataxbar* xbar);
int stopVESOCSCoreService(veso_service_provider* provider, void* argument);
// The new agent's slot, or -1 (nothing is left behind).
int xbarRequireCSCoreService(veso_service_provider* provider, dataxbar* xbar, int remoteXBarId, int flow);
int xbarDeclineCSCoreService(veso_service_provider* provider, dataxbar* xbar, int slot, int flow);

// Queues the decline of every agent that relays the patient.
int delCSCoreServicePatient(veso_service_provider* provider, int patientId);
// The agent that relays the neighbour's patient, opened when there is none.
veso_corepatdataservice_agt* addCorePatientDataServiceAgent(veso_core_general_service* service, int owner,
                                                            int patientId);
veso_corepatdataservice_agt* findCorePatientDataServiceAgent(veso_core_general_service* service, int owner,
                                                             int patientId);

// Whether the directory knows the neighbour {xbarIdPart, coreServiceId} as a
// core service (through the patient manager's operation table).
bool isCSCoreServiceNeighbour(veso_core_general_service* service, int xbarIdPart, int coreServiceId);
// A flow this server opens, on the cross bar the provider is registered
// with, to the node's service (it waits for the peer's confirmation); -1
// when it cannot.
int openCSXBarServiceFlow(veso_service_provider* provider, int node, int serviceId);
