// The log engine's registration centre: who produces logs and who wants
// them. It holds the data sources (at most 64, each with a reference, an
// address, an identification block and a lease that a tick every 2 seconds
// counts down) and, per patient and per log sub-protocol, the subscribers
// that receive that patient's log messages.
//
// One recursive lock of the centre is held across every operation below,
// across the whole lease tick with the removals it triggers, and, through
// lockLogEngineRegistrationCenter, across a delivery that reads a
// subscriber table and removes vanished subscribers. Pointers that an
// operation returns (identifications, subscriber tables) stay valid only
// while the caller holds that lock.
#pragma once

#include "VESOLogProtocol.h"
#include "VESOMisc.h"

#include <pthread.h>
#include <cstdint>

namespace com_zir::logengine {

constexpr int VESO_LEGS_MAX_SOURCES = 64;
constexpr int32_t VESO_LEGS_LEASE = 15;                  // ticks of a client source
constexpr int32_t VESO_LEGS_PERMANENT = 0x7FFFFFFF;      // a lease that never ends
constexpr int VESO_LEGS_TICK_US = 2000000;               // the lease tick's period
constexpr uint8_t VESO_LEGS_ALL_SUBPROTOCOLS = 0x7F;
constexpr int VESO_LEGS_SUBPROTOCOLS = 6;
extern const uint8_t veso_legs_subprotocols[VESO_LEGS_SUBPROTOCOLS]; // 1, 2, 3, 0x10, 0x60, 0x70

// A subscriber of logs, and the data source a message is produced for.
struct le_log_subscriber {
    int32_t reference; // data-source reference; 0x7FFFFFFF: find it by address
    interservice_msgaddr address;
};

// A data source, and (slot number in its first word) its key record.
struct legs_datasource_info {
    int32_t first;
    int32_t lease;
    int32_t reference;
    interservice_msgaddr address;
};

// A header of the identification store: the vector's {length; offset},
// then the key.
struct legs_registration_entry_id {
    int32_t length;
    int32_t offset;
    int32_t reference;
};

struct legs_subprotocol_logsubscription {
    uint8_t subProtocol;
    vsarray subscribers; // le_log_subscriber, by address
};

struct legs_patient_logsubscription {
    int32_t patientId;
    vsarray subProtocols; // legs_subprotocol_logsubscription, six of them
};

struct legs_registration_center {
    int32_t id;               // the log engine id; its top 16 bits go into every reference
    vesorcarray sources;      // legs_datasource_info by slot, keyed by address
    vsortedvector identities; // identification blocks by reference
    vsarray subscriptions;    // legs_patient_logsubscription by patient id
    pthread_mutex_t mutex;    // recursive; see the top of this file
    uint8_t mutexMade;
};

int sortLEGSDataSourceRegistrationInfo(const void* key, const void* element);
int sortLEGSRegistrationEntryIDInfo(const void* key, const void* element);
int sortLEGSLogSubscription(const void* key, const void* element);
int sortLEGSPatientLogSubscription(const void* key, const void* element);
int sortLEGSLogSubscriber(const void* key, const void* element);

int initVESOLogEngineRegistrationCenter(legs_registration_center* centre, int id);
int destroyVESOLogEngineRegistrationCenter(legs_registration_center* centre);
int lockLogEngineRegistrationCenter(legs_registration_center* centre);
int unlockLogEngineRegistrationCenter(legs_registration_center* centre);

// The source's reference, or 0x7FFFFFFF. A known reference or address
// renews the source; a negative reference registers a new one.
int addLogEngineDataSource(legs_registration_center* centre, int reference, interservice_msgaddr* address,
                           void* identification);
int refreshLogEngineDataSource(legs_registration_center* centre, int reference, interservice_msgaddr* address,
                               int ticks);
int removeLogEngineDataSource(legs_registration_center* centre, int reference, interservice_msgaddr* address);
// The stored identification and its length, or null.
void* getLogEngineDataSource(legs_registration_center* centre, int reference, interservice_msgaddr* address,
                             int* length);
// The address of the source that the reference (or, with 0x7FFFFFFF, the
// address) names: 0, or -1 when there is none.
int getLogEngineDataSourceAddress(legs_registration_center* centre, int reference, const interservice_msgaddr* address,
                                  interservice_msgaddr* found);
// 0 when two addresses name the same source (their tokens are not compared).
int compareLogEngineAddress(const interservice_msgaddr* a, const interservice_msgaddr* b);
int getSimulationEngineRegistrationReference(legs_registration_center* centre);
// One lease tick: every client source loses a tick; one that reaches 0 is
// removed with its subscriptions.
int tickLogEngineDataSourceLeases(legs_registration_center* centre);

// 1 when the patient record was created, 0 when it existed, -1.
int addLogEnginePatientLogSubscription(legs_registration_center* centre, int patientId);
int addLogEngineLogSubscription(legs_registration_center* centre, le_log_subscriber* subscriber, int patientId,
                                uint8_t subProtocol);
int removeLogEngineLogSubscription(legs_registration_center* centre, le_log_subscriber* subscriber, int patientId,
                                   uint8_t subProtocol);
int removeLogEngineLogSubscriber(legs_registration_center* centre, le_log_subscriber* subscriber);
int removeLogEngineAllPatientLogSubscription(legs_registration_center* centre, int patientId);
vsarray* getLogEngineLogSubscription(legs_registration_center* centre, int patientId, uint8_t subProtocol);

// On one patient's sub-protocol table: the number of tables the subscriber
// left, or -1.
int removeLEGSPatientLogSubscriber(vsarray* subProtocols, uint8_t subProtocol, le_log_subscriber* subscriber);
int destroyLEGSPatientLogSubscription(vsarray* subProtocols);

} // namespace com_zir::logengine
