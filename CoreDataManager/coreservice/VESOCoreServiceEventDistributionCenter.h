// The event distribution center, veso_cs_evt_center: the core service's
// registry of who wants which events. An event resource names a kind of
// event message by its (protocol, sub-protocol) bytes; a subscription entry
// joins three target ids with a resource and lists the addresses its
// subscribers' copies go to. Ids of 0x7FFFFFFF and bytes of 0x7F are
// wildcards.
//
// Invariants: an entry exists only for a key whose resource was registered
// when the entry was made; the center's recursive mutex guards the entries
// and every subscriber list. Resources change only on the start-up thread.
// Readers that deliver copy the subscriber list under the mutex first.
#pragma once

#include "VESOCoreServiceActionSource.h"
#include "VESOMisc.h"
#include "VESOProtocolAgent.h"

#include <pthread.h>
#include <cstdint>
#include <vector>

struct veso_core_service;
struct veso_cs_evt_center;

constexpr int32_t CS_EVT_ANY_ID = 0x7FFFFFFF;
constexpr uint8_t CS_EVT_ANY_PROTOCOL = 0x7F;

struct cs_evt_idinfo {
    uint8_t protocol;
    uint8_t subProtocol;
};

// For a patient event the first id is the patient id; for a simulator
// event the third id is the simulator id.
struct cs_evt_sub_idinfo {
    int32_t ids[3];
    uint8_t protocol;
    uint8_t subProtocol;
};

struct cs_target_idinfo {
    int32_t ids[3];
};

// Where one subscriber's copies are sent.
struct cs_evt_subscriber {
    interservice_msgaddr address;
};

struct cs_evt_subscription {
    cs_evt_sub_idinfo key;
    vsarray subscribers; // cs_evt_subscriber, unique
};

// The destinations of one distribution: count consecutive addresses.
struct cs_action_dstarr {
    int32_t count;
    interservice_msgaddr* addresses;
};

typedef int (*cs_evtcenter_recv_fn)(veso_cs_evt_center* center, cs_action_src* source, cs_target_idinfo* target,
                                    proto_msg_txrxarg* message);

struct veso_cs_evt_center {
    vsarray resources;     // cs_evt_idinfo by protocol, then sub-protocol
    vsarray subscriptions; // cs_evt_subscription by key
    pthread_mutex_t mutex; // recursive
    cs_evtcenter_recv_fn receive;
    veso_protocol_agent agent;
    veso_core_service* owner;
};

struct cs_evtcenter_initarg {
    int32_t resourceCapacity;     // <= 0: 16, growing by 8; else grows by half of it
    int32_t subscriptionCapacity; // <= 0: 128, growing by 64; else grows by half of it
    cs_evtcenter_recv_fn receive;
    veso_core_service* owner;
};

constexpr int CS_EVT_SUBSCRIBERS_INITIAL = 64;
constexpr int CS_EVT_SUBSCRIBERS_GROW = 32;

// ---- life ----
veso_cs_evt_center* createVESOCoreServiceEventDistributionCenter();
int initVESOCoreServiceEventDistributionCenter(veso_cs_evt_center* center, cs_evtcenter_initarg* arg);
int destroyVESOCoreServiceEventDistributionCenter(veso_cs_evt_center* center);
int initCSEDCProtocolAgent(veso_protocol_agent* agent, void* context);

// ---- resources (not locked) ----
int addCSEvtCenterEventResource(veso_cs_evt_center* center, uint8_t protocol, uint8_t subProtocol, void* unused);
int delCSEvtCenterEventResource(veso_cs_evt_center* center, uint8_t protocol, uint8_t subProtocol, void* unused);
cs_evt_idinfo* getCSEvtCenterEventResource(veso_cs_evt_center* center, const cs_evt_idinfo* resource);

// ---- subscription entries ----
cs_evt_subscription* getCSEvtCenterEventSubscription(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key);
int addCSEvtCenterEventSubscription(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key);
int delCSEvtCenterEventSubscription(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key);
// Copies the subscribers of the key's entry under the mutex. -1 with the
// warning when the key's resource or entry is missing.
int copyCSEvtCenterSubscribers(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key,
                               std::vector<interservice_msgaddr>* out);

// ---- subscribers (locked) ----
int subCSEvtCenterEvent(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber, const cs_evt_sub_idinfo* key);
int unsubCSEvtCenterEvent(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber,
                          const cs_evt_sub_idinfo* key);
int subCSEvtCenterAllEvents(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber);
int subCSEvtCenterAllPatientEvents(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber);
int subCSEvtCenterPatientEvent(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber, int patientId);
int subCSEvtCenterSimulatorEvent(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber, int simulatorId);
// The OR of the removals from every entry: -1 unless it was in every list.
int removeCSEventSubscriber(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber);

// ---- patients and simulators ----
int addCSEvtCenterPatient(veso_cs_evt_center* center, int patientId);
int delCSEvtCenterPatient(veso_cs_evt_center* center, int patientId);
int addCSEvtCenterSimulator(veso_cs_evt_center* center, int patientId, int simulatorId);
int delCSEvtCenterSimulator(veso_cs_evt_center* center, int patientId, int simulatorId);
int _delCSEvtCenterSimulator(veso_cs_evt_center* center, int patientId, int simulatorId);

// ---- keys ----
extern const cs_evt_sub_idinfo csevtdist_allevt_idinfo;
void setCSAllEventSubscriptionIDInfo(cs_evt_sub_idinfo* key);
int isCSAllEventSubscriptionIDInfo(const cs_evt_sub_idinfo* key);
void setCSAllProtocolEventSubscriptionIDInfo(cs_evt_sub_idinfo* key, uint8_t protocol, uint8_t subProtocol);
int isCSAllProtocolEventSubscriptionIDInfo(const cs_evt_sub_idinfo* key);
int sortCoreServiceEventIDInfo(const void* a, const void* b);
int sortCoreServiceEventSubscriptionEntry(const void* a, const void* b);
int sortCoreServiceEventSubscriber(const void* a, const void* b);
