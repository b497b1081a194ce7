// The directory service, veso_core_general_service: the server's key
// {cross-bar id, core service id}, its name and its host, the service array
// through which services are required and declined, the table of cross-bar
// service plug-ins with their start and stop, the decline queue that the
// cross bar's threads fill and the time thread drains, service agents by
// handle, the eight advertise lists with their access, the two daemons with
// the tunnel they deliver into, the protocol agent tree that dispatches
// what arrives, the neighbour table, the rendezvous tokens of requests sent
// to a neighbour server, and the two threads that run it all: the advertise
// thread receives, the time thread announces and ages every 2 seconds.
//
// The directory lies below the core service: it knows its host only as an
// opaque pointer, and what it must do with the core service's agents it
// does through the plug-in rows the core service hands it.
#pragma once

#include "VESOCoreDataGeneralServiceLists.h"
#include "VESOCoreServiceActionSource.h"
#include "VESOCoreServiceNeighbor.h"
#include "VESODataTunnel.h"
#include "VESOInterServiceTokenCenter.h"
#include "VESOMisc.h"
#include "VESOProtocolAgent.h"
#include "VESOService.h"

#include <pthread.h>
#include <cstdint>

struct dataxbar;
struct veso_core_general_service;

constexpr int CDGS_NAME_SIZE = 128;
constexpr int CDGS_SERVICE_SLOTS = 16;
constexpr int CDGS_PLUGIN_SLOTS = 16;
// The agent slot of a handle that names every agent of its service.
constexpr int CDGS_EVERY_AGENT_SLOT = 0x7FFF;

// One cross-bar service plug-in. The directory keeps a copy of the row;
// the copy's provider is the one the system uses.
struct veso_cs_xbar_service_plugin {
    int32_t serviceId; // the key of the row: 2 peer servers, 3 client applications
    veso_service_provider provider;
    int32_t xbarServiceId; // -1: the plug-in offers nothing to the cross bar; else serviceId
    // What the cross bar calls when a flow asks for the service: the new
    // agent's slot, or -1.
    int (*require)(veso_service_provider* provider, dataxbar* xbar, int remoteXBarId, int flow);
    // Removes the agent of the slot; flow is the flow the decline was queued
    // for, and an agent that serves another flow by then is left alone.
    int (*decline)(veso_service_provider* provider, dataxbar* xbar, int slot, int flow);
    veso_service_provider* (*start)(veso_core_general_service* service, veso_service_provider* provider,
                                    dataxbar* xbar);
    int (*stop)(veso_service_provider* provider, void* argument);
    uint8_t started;
    // Sends a ready message, headers in network order, to the agent of the
    // slot; null for a service whose agents take nothing from the directory.
    int (*send)(veso_service_provider* provider, int slot, int mode, proto_msg_txrxarg* message);
    // The patient data controller the agent of the slot keeps for the
    // patient; null when it keeps none or the service keeps no controllers.
    void* (*getPDC)(veso_service_provider* provider, int slot, int patientId);
};

// A queued decline: the agent's slot and the flow it served when its flow
// ended, so that a stale request cannot remove a newer agent of that slot.
struct cdgs_xbar_decline_request {
    int32_t serviceId;
    int32_t slot;
    int32_t flow;
};
static_assert(sizeof(cdgs_xbar_decline_request) == 12);

// Room for a decline of every agent the two cross-bar services can hold
// (128 each), so that all their clients leaving between two passes of the
// time thread lose none: an enqueue needs strictly more free room than
// the item, hence the one spare.
constexpr int CDGS_DECLINE_QUEUE_AGENTS = 2 * 128;
constexpr int CDGS_DECLINE_QUEUE_ITEMS = CDGS_DECLINE_QUEUE_AGENTS + 1;
constexpr int CDGS_DECLINE_QUEUE_BYTES = CDGS_DECLINE_QUEUE_ITEMS * (int)sizeof(cdgs_xbar_decline_request);
// The time thread's wake-up pair is marked so when a decline is queued.
constexpr int CDGS_DECLINE_QUEUED = 1;

struct xbarser_decine_request_que {
    vqueue queue;
    pthread_mutex_t mutex; // a plain mutex, held only while an item goes in or out
};

// Removes a declined agent from every event subscription. The event
// distribution center installs it; while none is installed a decline
// touches no subscription.
typedef int (*cdgs_subscriber_remover)(void* host, const cs_action_src* subscriber);

// Stops every patient of the host's patient manager with its stop action
// and the source given; the manager, which stands above, installs it. The
// results are not looked at.
typedef int (*cdgs_patient_stopper)(void* host, cs_action_src* source);

// One daemon of the directory: 0 the advertise daemon, 1 the info desk, 2
// never configured. Addresses are IPv4 addresses as host-order integers.
struct cdgs_dm_service_path {
    int32_t slot;       // -1 while not configured
    int32_t type;       // 0 multicast advertise daemon, 1 any-cast info desk
    int32_t flowId;     // -1 until opened
    int32_t endpointId; // -1 until opened
    uint32_t address;
    uint32_t interfaceAddress; // advertise daemon only
    int32_t port;
};
constexpr int CDGS_DAEMONS = 3;
// A daemon info record: {slot, length 16, address, port}.
constexpr int CDGS_DAEMON_INFO_SIZE = 16;

struct veso_core_general_service {
    int32_t xbarId;        // -1 until setCDGSXBarID
    int32_t coreServiceId; // the server id shifted left by 16
    char name[CDGS_NAME_SIZE];
    veso_service_array services;
    vesorcarray plugins; // veso_cs_xbar_service_plugin keyed {slot, service id}
    xbarser_decine_request_que declines;
    cdgs_subscriber_remover removeSubscriber;
    cdgs_patient_stopper stopEveryPatient; // null until the manager installs it
    void* host; // the owning core service
    xservice_token_center tokens;
    coreservice_advertise_info localInfo;  // this server's entries
    coreservice_advertise_info remoteInfo; // what the neighbours announced
    cdgs_dm_service_path daemons[CDGS_DAEMONS];
    cs_neighbor_table neighbours;
    dataxbar* xbar; // the cross bar the services were started on; null before
    veso_protocol_agent root; // announcements are built through its sub-agent 2
    veso_data_tunnel tunnel;  // both daemons deliver into it
    pthread_t advertiseThread; // 0 while not running
    pthread_t timeThread;      // 0 while not running
    // 1 while the threads are to run; written by start and stop, read by the
    // threads at the top of every cycle (through std::atomic_ref).
    uint8_t running;
    mtxcondpair timeWake; // the time thread's sleep, cut short by stop and by a queued decline
    // 1 once the info desk has logged a refused request; later refusals are
    // not logged, so that no sender can flood the log (std::atomic_ref).
    uint8_t deskRefusalLogged;
};

// The core service's init record: twelve 32-bit words, which the core
// service's init hands unchanged to the directory's. Word 0 is the core
// service id, word 1 the host; words 2 to 11 are words[0] to words[9],
// named by the indexes below. Addresses are IPv4 addresses as host-order
// integers.
struct cs_core_initarg {
    int32_t coreServiceId;
    void* host;
    int32_t words[10];
};
constexpr int CS_INITARG_NEIGHBOURS = 0;      // neighbour table capacity, 0 or less: 8
constexpr int CS_INITARG_GROUP = 2;           // advertise group; 0: no advertise daemon
constexpr int CS_INITARG_GROUP_PORT = 3;      // advertise port
constexpr int CS_INITARG_GROUP_INTERFACE = 4; // the server's own address, where the group is joined
constexpr int CS_INITARG_DESK_ADDRESS = 7;    // information-desk address
constexpr int CS_INITARG_DESK_PORT = 8;       // information-desk port

// The process-wide active patient type before any is set.
constexpr uint32_t CDGS_DEFAULT_ACTIVE_PATIENT_TYPE = 16;

// ---- record and accessors (VESOCoreDataGeneralService.cpp) ----

veso_core_general_service* createVESOCoreDataGeneralService(void* ignored);
int initVESOCoreDataGeneralService(veso_core_general_service* service, cs_core_initarg* arg);
int deleteVESOCoreDataGeneralService(veso_core_general_service* service);
int setCDGSName(veso_core_general_service* service, const char* name);
const char* getCDGSName(veso_core_general_service* service);
int setCDGSXBarID(veso_core_general_service* service, int id);
int getCDGSXBarID(veso_core_general_service* service);
int getCDGSCoreServiceID(veso_core_general_service* service);
void* getCDGSCoreService(veso_core_general_service* service);
void* getCoreDataGeneralServiceHost(veso_core_general_service* service);
dataxbar* getCoreDataGeneralServiceDataXBar(veso_core_general_service* service);

// ---- running (VESOCoreDataGeneralServiceRun.cpp) ----

// Opens the advertise daemon and the info desk on the cross bar the core
// service runs on (the directory knows its host only as an opaque record,
// so the core service hands its cross bar over) and starts the advertise
// and time threads. -1 at the first failing step; what was started before
// it stays started.
int startVESOCoreDataGeneralService(veso_core_general_service* service, dataxbar* xbar);
// Clears the running flag, wakes both threads and joins them; 0 at once
// when the flag is already clear.
int stopVESOCoreDataGeneralService(veso_core_general_service* service);
// One period's announcements and ageing: the self-claim, the local patient
// and simulator lists, the neighbours' and the remote lists' time to live.
int processCDGSPeriodicInfo(veso_core_general_service* service);
// The process-wide active patient type; the service is not used.
uint32_t getCoreServiceActivePatientType(veso_core_general_service* service);
int setCoreServiceActivePatientType(veso_core_general_service* service, uint32_t type);

// ---- protocol agent tree (VESOCoreDataGeneralServiceAgents.cpp) ----

// The root (a transparent 0x7F root, network byte order for headers) with
// the directory's sub-agents, each with the context: the application
// protocol (1) answered through the info desk, the announcements (2) and
// the simulation events (4). The application rows take their default
// actions from the static tables, so the core service installs those
// before its init builds this tree.
int initCoreServiceProtocolAgent(veso_protocol_agent* root, void* context);
int initCDGSSimProtocolAgent(veso_protocol_agent* agent, void* context);
int destroyCoreServiceProtocolAgent(veso_protocol_agent* agent);
// An engine's message in host order, handed on by the core service: its
// headers go to network order for the mode, then to the root.
int translateCoreDataGeneralServiceData(veso_core_general_service* service, int mode, proto_msg_txrxarg* message);
int addCDGSProtocolAgent(veso_core_general_service* service, veso_protocol_agent* agent);
veso_protocol_agent* getCoreServiceAppProtocolAgent(veso_core_general_service* service);
veso_protocol_agent* getCoreServiceCSProtocolAgent(veso_core_general_service* service);
int setCDGSPatientStopper(veso_core_general_service* service, cdgs_patient_stopper stopper);
// The info desk's relay, the override of every application row: the list
// requests run the core service's action and the reply goes back to the
// sender through the info desk; any other command, the version request
// included, is refused with no reply, and only the first refusal is logged.
int actCDGSGetAppProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
// Every simulation event: accepted, nothing done.
int actCDGSEvtProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
// The simulator shutting down: every patient stopped, "System shutting
// down..." logged; taken only from an engine of this server.
int actCDGSShuttingDownSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);

// ---- rendezvous tokens (VESOCoreDataGeneralServiceTokens.cpp) ----
//
// requester: the service handle of the party using the token, never
// negative. A request that waits for its reply takes a token for the link
// it goes out on, sends with src_token set to the id, waits, takes the
// reply (the buffer is the token's own) and releases the token; the reply
// handler stores a reply whose dst_token names a token and signals it.

// timeout in microseconds, 0 or less for 6 s. The token id, or -1.
int acquireCoreServiceXToken(veso_core_general_service* service, int requester, int timeout, int32_t link);
int releaseCoreServiceXToken(veso_core_general_service* service, int requester, int id);
// The stored length, or -1 (empty, longer than 10004 bytes, from another
// link, or for a token that no longer waits).
int setCoreServiceXTokenMessage(veso_core_general_service* service, int requester, int id,
                                proto_msg_txrxarg* message);
// message->length is the reader's capacity; the stored length, or -1.
int getCoreServiceXTokenMessage(veso_core_general_service* service, int requester, int id,
                                proto_msg_txrxarg* message);
int signalCoreServiceXToken(veso_core_general_service* service, int requester, int id);
// 0 when a reply is (or becomes) stored, ETIMEDOUT after the token's
// time-out, -1 for bad arguments.
int waitCoreServiceXToken(veso_core_general_service* service, int requester, int id);
// ---- advertise lists (VESOCoreDataGeneralServiceAdInfo.cpp) ----

int initCoreServiceAdvertiseInfo(veso_core_general_service* service, void* ignored);
int destroyCoreServiceAdvertiseInfo(veso_core_general_service* service);
int initCDGSAdvertiseInfo(coreservice_advertise_info* info, const int capacities[CDGS_LIST_KINDS]);
int destroyCDGSAdvertiseInfo(coreservice_advertise_info* info);
// The list of the kind (0 to 3), or null.
cs_info_list* getCDGSAdInfoList(coreservice_advertise_info* info, int kind);

// The generic operations on one list; kind 0 to 3.
int addCoreServiceAdListInfo(cs_info_list* list, int kind, const void* entry);
int refreshCoreServiceAdListInfo(cs_info_list* list, int kind, const void* entry);
int removeCoreServiceAdListInfo(cs_info_list* list, int kind, const void* key);
int lockCoreServiceAdListInfo(cs_info_list* list, int kind);
int unlockCoreServiceAdListInfo(cs_info_list* list, int kind);
int resetCoreServiceAdListInfo(cs_info_list* list, int kind, void* key);
int updateCoreServiceAdListInfo(cs_info_list* list, int kind, void* key, int count, const void* advertised);
// Copies every entry in advertised form; the entry count, length set to the bytes.
int getCoreServiceAdListInfo(cs_info_list* list, int kind, void* buffer, int* length);
// Appends one element per entry, converted by the row's converter.
int x_getCoreServiceInfoList(cs_info_list* list, varray* out, const cs_adinfo_procgrp* row);

int addCoreServicePatientInfo(veso_core_general_service* service, cdgs_patlist_elem* entry);
int refreshCoreServicePatientInfo(veso_core_general_service* service, cdgs_patlist_elem* entry);
int removeCoreServicePatientInfo(veso_core_general_service* service, cdgs_patlist_elem* entry);
int resetCoreServicePatientInfo(veso_core_general_service* service, int xbarId, int coreServiceId);
int updateCoreServicePatientInfo(veso_core_general_service* service, int xbarId, int coreServiceId, int count,
                                 const cs_advertise_patinfo* advertised);
int getCoreServicePatientListInfo(veso_core_general_service* service, void* buffer, int* length);

int addCoreServicePatientProfileInfo(veso_core_general_service* service, cdgs_patproflist_elem* entry);
int refreshCoreServicePatientProfileInfo(veso_core_general_service* service, cdgs_patproflist_elem* entry);
int removeCoreServicePatientProfileInfo(veso_core_general_service* service, cdgs_patproflist_elem* entry);
int resetCoreServicePatientProfileInfo(veso_core_general_service* service, int xbarId, int coreServiceId);
int updateCoreServicePatientProfileInfo(veso_core_general_service* service, int xbarId, int coreServiceId,
                                        int count, const cs_advertise_patprofinfo* advertised);
int getCoreServicePatientProfileListInfo(veso_core_general_service* service, void* buffer, int* length);

int addCoreServiceSimulatorInfo(veso_core_general_service* service, cdgs_simlist_elem* entry);
int refreshCoreServiceSimulatorInfo(veso_core_general_service* service, cdgs_simlist_elem* entry);
int removeCoreServiceSimulatorInfo(veso_core_general_service* service, cdgs_simlist_elem* entry);
int resetCoreServiceSimulatorInfo(veso_core_general_service* service, int xbarId, int coreServiceId);
int updateCoreServiceSimulatorInfo(veso_core_general_service* service, int xbarId, int coreServiceId, int count,
                                   const cs_advertise_siminfo* advertised);
int getCoreServiceSimulatorListInfo(veso_core_general_service* service, void* buffer, int* length);

int addCoreServiceServiceInfo(veso_core_general_service* service, cdgs_servicelist_elem* entry);
int removeCoreServiceServiceInfo(veso_core_general_service* service, cdgs_servicelist_elem* entry);
int resetCoreServiceServiceInfo(veso_core_general_service* service, int xbarId, int coreServiceId);
int updateCoreServiceServiceInfo(veso_core_general_service* service, int xbarId, int coreServiceId, int count,
                                 const cs_advertise_serviceinfo* advertised);
int getCoreServiceServiceListInfo(veso_core_general_service* service, void* buffer, int* length);

// The local list's mutex for an id of this server (id AND 0xFFFF0000 equal
// to the core service id), else the remote list's.
int lockCoreServicePatientInfo(veso_core_general_service* service, int patientId);
int unlockCoreServicePatientInfo(veso_core_general_service* service, int patientId);
int lockCoreServiceSimulatorInfo(veso_core_general_service* service, int simulatorId);
int unlockCoreServiceSimulatorInfo(veso_core_general_service* service, int simulatorId);

// The table's callbacks.
int sortCDGSPatientListKey(const void* a, const void* b);
int sortCDGSPatientProfileListKey(const void* a, const void* b);
int sortCDGSSimulatorListKey(const void* a, const void* b);
int sortCDGSServiceListKey(const void* a, const void* b);
int patientInfoToAdInfo(cs_info_list* list, void* advertised, const void* entry);
int AdInfoToPatientInfo(cs_info_list* list, void* entry, const void* advertised);
int patientProfileInfoToAdInfo(cs_info_list* list, void* advertised, const void* entry);
int AdInfoToPatientProfileInfo(cs_info_list* list, void* entry, const void* advertised);
int simulatorInfoToAdInfo(cs_info_list* list, void* advertised, const void* entry);
int AdInfoToSimulatorInfo(cs_info_list* list, void* entry, const void* advertised);
int serviceInfoToAdInfo(cs_info_list* list, void* advertised, const void* entry);
int AdInfoToServiceInfo(cs_info_list* list, void* entry, const void* advertised);
int patientInfoKey(cs_info_list* list, void* key, int mode);
int patientProfileInfoKey(cs_info_list* list, void* key, int mode);
int simulatorInfoKey(cs_info_list* list, void* key, int mode);
int serviceInfoKey(cs_info_list* list, void* key, int mode);
int patientInfoCheckKey(cs_info_list* list, const void* key, const void* entry);
int patientProfileInfoCheckKey(cs_info_list* list, const void* key, const void* entry);
int simulatorInfoCheckKey(cs_info_list* list, const void* key, const void* entry);
int serviceInfoCheckKey(cs_info_list* list, const void* key, const void* entry);

// ---- list access (VESOCoreDataGeneralServiceListAccess.cpp) ----

int x_getPatientList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
int x_getRemotePatientList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
int x_getPatientProfileList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
int x_getRemotePatientProfileList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
int x_getSimulatorList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
int x_getRemoteSimulatorList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
// Pointers into the list, taken without a lock: callers bracket the lookup
// and the use with lockCoreServicePatientInfo / lockCoreServiceSimulatorInfo.
cdgs_patlist_elem* getCoreServicePatientInfo(veso_core_general_service* service, int patientId);
cdgs_simlist_elem* getCoreServiceSimulatorInfo(veso_core_general_service* service, int simulatorId);
cdgs_patproflist_elem* getCoreServicePatientProfileInfo(veso_core_general_service* service, int profileId);
int hasCoreServiceRunningPatient(veso_core_general_service* service);

// ---- daemon records and their description (VESOCoreDataGeneralServiceDaemon.cpp) ----

void initCDGSDaemonServicePaths(veso_core_general_service* service);
cdgs_dm_service_path* getCDGSDaemonServicePath(veso_core_general_service* service, int index);
int setCDGSAdvertiseDaemonService(veso_core_general_service* service, uint32_t address, int port,
                                  uint32_t interfaceAddress);
int setCDGSInfoDeskDaemonService(veso_core_general_service* service, uint32_t address, int port);
// 0 when the record's length field equals length, else -1.
int describeCoreServiceDaemonInfo(const void* record, int length);
// Writes one daemon's info record (host order): 16, 0 for a type that is
// not described, -1 for less than 16 bytes of room.
int _getCoreServiceDaemonInfo(const cdgs_dm_service_path* daemon, void* buffer, int length);
// This server's daemon description; the record count, length set to the bytes.
int getCoreServiceDaemonInfo(veso_core_general_service* service, void* buffer, int* length);

// ---- opening the daemons and sending on them (VESOCoreDataGeneralServiceAdvertise.cpp) ----

struct vesocompathtxrxarg;

// Open a configured daemon's flow on the cross bar and link it to the tunnel.
int startCDGSAdvertiseDaemonService(veso_core_general_service* service);
int startCDGSInfoDeskDaemonService(veso_core_general_service* service);
int sendCoreServiceAdvertiseData(veso_core_general_service* service, vesocompathtxrxarg* message, int mode);
// A reply to the peer address the argument carries.
int sendCoreServiceInfoDeskData(veso_core_general_service* service, vesocompathtxrxarg* message, int mode);
int sendCoreServiceSelfclaim(veso_core_general_service* service);
// kind 0 to 3; context {cross-bar id, core service id, directory service}.
int advertiseCoreServiceAdListInfo(veso_core_general_service* service, int kind, void* context);
int sendCoreServicePatientListAdvertiseInfo(veso_core_general_service* service);
int sendCoreServicePatientProfileListAdvertiseInfo(veso_core_general_service* service);
int sendCoreServiceSimulatorListAdvertiseInfo(veso_core_general_service* service);
int sendCoreServiceServiceListAdvertiseInfo(veso_core_general_service* service);

// ---- service array, plug-ins, decline queue, agents (VESOCoreDataGeneralServiceXBar.cpp) ----

int initCDGSServiceArray(veso_service_array* array, void* ignored);
int destroyCDGSServiceArray(veso_service_array* array);
// The service id, or -1.
int registerCDGSService(veso_core_general_service* service, int serviceId, veso_service_provider* provider);
int unregisterCDGSService(veso_core_general_service* service, int serviceId);
veso_service_provider* getCDGSServiceProvider(veso_core_general_service* service, int serviceId);
// The service handle of the new agent, or -1.
int requireCDGSService(veso_core_general_service* service, int serviceId, veso_service_applicant* applicant,
                       void* request);
int declineCDGSService(veso_core_general_service* service, int handle, veso_service_applicant* applicant,
                       void* request);

int initCDGSXBarServicePluginArray(vesorcarray* table);
int destroyCDGSXBarServicePluginArray(vesorcarray* table);
int addCDGSXBarServicePlugin(veso_core_general_service* service, veso_cs_xbar_service_plugin* plugin);
veso_cs_xbar_service_plugin* getCDGSXBarServicePlugin(veso_core_general_service* service, int serviceId);
veso_service_provider* getCDGSXBarServiceProvider(veso_core_general_service* service, int serviceId);
int startVESOCSXBarService(veso_core_general_service* service, dataxbar* xbar);
int stopVESOCSXBarService(veso_core_general_service* service, void* argument);

int initCDGSXBarDeclineServiceRequestQueue(xbarser_decine_request_que* queue);
int destroyCDGSXBarDeclineServiceRequestQueue(xbarser_decine_request_que* queue);
int enqueCDGSXBarDeclineServiceRequest(veso_core_general_service* service, int serviceId, int slot, int flow);
// Handles every queued request; -1 once the queue is empty.
int processCDGSXBarDeclineServiceRequest(veso_core_general_service* service);
int chainactXBarDeclineCSService(veso_core_general_service* service, int serviceId, int slot);

// The agent record of the handle's slot in its service's provider, or null.
void* getCDGSServiceAgent(veso_core_general_service* service, int handle);
// The patient data controller the agent of the handle keeps for the
// patient, through its plug-in row; null when there is none.
void* getCDGSServiceAgentPDC(veso_core_general_service* service, int handle, int patientId);
int getCDGSServiceAgentNumber(veso_core_general_service* service, int serviceId);
// Sends the message to the agent the handle names through its plug-in
// row; an agent slot of 0x7FFF sends it to every agent of the service.
// -1 when the agent or the row's send is missing or a send fails.
int sendCDGSServiceAgentData(veso_core_general_service* service, int handle, int mode, proto_msg_txrxarg* message);
