// The core service's cross-bar service plug-ins: the row of service 3,
// "CS Application Service", that the core service hands to its directory,
// the provider callbacks through which the cross bar requires and declines
// the service for a client's flow, the agents by handle, and an agent this
// server opens itself towards a neighbouring server's service 3.
//
// A client's flow is required on a flow-control thread of the cross bar,
// which creates, links and starts one application service agent; when the
// flow ends the decline is only queued, and the directory's time thread
// stops and destroys the agent.
#pragma once

#include "VESOCSAppServiceAgent.h"
#include "VESOCoreService.h"

constexpr int CS_XBAR_SERVICE_AGENTS = 128;
// The directory's decline queue has room for every agent of both services.
static_assert(CDGS_DECLINE_QUEUE_AGENTS >= 2 * CS_XBAR_SERVICE_AGENTS);

// The request the cross bar hands the provider's callbacks.
struct cs_xbar_service_applicant {
    veso_service_applicant kind; // 0: a peer of the cross bar
    dataxbar* xbar;
};
struct cs_xbar_service_request {
    int32_t serviceId;
    int32_t slot; // -1 when requiring
    int32_t flow;
    int32_t remoteXBarId;
};

extern const veso_cs_xbar_service_plugin cs_service_default_plugins[];
extern const int cs_service_default_plugin_count;

int addCoreServiceXBarServicePlugin(veso_core_service* core, const veso_cs_xbar_service_plugin* row);
int addCoreServiceXBarAppServicePlugin(veso_core_service* core);
veso_cs_xbar_service_plugin* getCoreServiceXBarServicePlugin(veso_core_service* core, int serviceId);
veso_service_provider* getCoreServiceXBarPluginServiceProvider(veso_core_service* core, int serviceId);
void* getCoreServiceServiceAgent(veso_core_service* core, int handle);

veso_service_provider* startVESOCSAppService(veso_core_general_service* service, veso_service_provider* provider,
                                             dataxbar* xbar);
int stopVESOCSAppService(veso_service_provider* provider, void* argument);
// Initialises the provider from arg unless it was already, installs the
// shared provider callbacks and registers it with the cross bar under
// arg's service id; the provider, or null.
veso_service_provider* registerCSXBarServiceProvider(veso_service_provider* provider, dataxbar* xbar,
                                                     veso_service_provider_initarg* arg);

int xbarPluginRequireCoreService(veso_service_provider* provider, veso_service_applicant* applicant, void* request);
int xbarPluginDeclineCoreService(veso_service_provider* provider, veso_service_applicant* applicant, void* request);
int xbarDeclineCoreService(veso_service_provider* provider, dataxbar* xbar, int slot);
int xbarRequireCSAppService(veso_service_provider* provider, dataxbar* xbar, int remoteXBarId, int flow);
int xbarDeclineCSAppService(veso_service_provider* provider, dataxbar* xbar, int slot, int flow);
// The plug-in row's send: the message to the client of the slot's agent.
int sendCSAppServicePluginData(veso_service_provider* provider, int slot, int mode, proto_msg_txrxarg* message);

veso_csappservice_agt* getCSAppServiceAgent(veso_core_general_service* service, int unused, int handle);
// The application agent that *handle names, when it names one; else a new
// agent on a flow this server opens to the service 3 of the neighbouring
// core service remoteId, its handle written to *handle. Null when the
// neighbour is not a known core service or the agent cannot be brought up
// (no slot and no flow are left behind).
veso_csappservice_agt* addCSAppServiceAgent(veso_core_general_service* service, int remoteId, int* handle);
int delCSAppServiceAgent(veso_core_general_service* service, int handle);
// Removes the patient's data service from every serving application agent;
// each is held by its send lock meanwhile, so that no decline destroys it
// under the removal, and the agent table's mutex is not held while the
// data services' threads are joined.
int delCSAppServicePatient(veso_service_provider* provider, int patientId);
