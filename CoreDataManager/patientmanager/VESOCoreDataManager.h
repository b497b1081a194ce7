// The patient manager (data manager) of one core service: the descriptions
// of every variable a patient can carry, the model subscription of every
// model variable, the model-patient slots, the table of open patients with
// its mutex, and the patients' action locks.
//
// Lock order: the patient-table mutex, then the action-lock control's
// mutex; the description table's mutex is taken alone.
#pragma once

#include "VESOCSVariableIdentifier.h"
#include "VESOCoreManagerPatient.h"
#include "VESOIds.h"
#include "VESOPatientActionLock.h"

#include <pthread.h>
#include <atomic>
#include <cstdint>

struct veso_core_service;
struct veso_coredatamanager_ops;
struct cs_action_src;
struct patient;

#define VESO_CDM_DEFAULT_CAPACITY 32
#define VESO_CDM_DEFAULT_DESCRIPTIONS 2048
#define VESO_CDM_DEFAULT_SUBSCRIPTIONS 256

struct cs_cdm_initarg {
    int32_t idWord;
    int32_t coreServiceId; // the cross-bar id shifted left by 16
    uint8_t noActionLocks;
    int32_t patientCapacity;      // 0 or less: 32
    int32_t modelPatientCapacity; // 0 or less: 32
    int32_t descriptionCapacity;  // 0 or less: 2048
    int32_t subscriptionCapacity; // 0 or less: 256
    veso_core_service* coreService;
};

struct cdm_data_idinfo {
    int32_t id; // written by the table
    char alias[VESO_VARIABLE_NAME_SIZE];
    int32_t variableKey;
    char name[VESO_VARIABLE_NAME_SIZE];
};

struct cdm_data_description {
    int32_t id;
    _VESOVariableBasicUnit_t unit; // a copy, pointing at the variable's identifier
    // What a patient data controller reads of the unit.
    cmpatient_basicunit view;
};

struct cdm_datainfo {
    vesorcarray table; // keyed by alias
    vsarray byKey;     // cdm_data_idinfo by variable key
    vsarray byName;    // cdm_data_idinfo by name
    pthread_mutex_t mutex;
};

struct cdm_mepatient_slot {
    int32_t slot;
    patient* modelPatient;
};

struct cdm_cmpatient_key {
    int32_t id; // written by the table
    int32_t patientId;
    int32_t kind;
};

struct veso_coredatamanager {
    int32_t idWord;
    int32_t coreServiceId;
    cdm_datainfo descriptions;
    patdata_subpub_array subscriptions;
    vesorcarray modelPatients; // cdm_mepatient_slot
    vesorcarray patients;      // veso_coremanager_patient, keyed by patient id
    pthread_mutex_t patientsMutex;
    patact_lock_ctrl locks;
    veso_core_service* coreService;
    // The watcher: it stops a patient whose session time is up.
    pthread_t watcher;
    std::atomic<uint8_t> watching; // 1 from start to stop
    mtxcondpair watcherWake;       // its sleep, cut short by stop
    int32_t relayBindings;         // the last proxy binding number given, under patientsMutex
};

veso_coredatamanager* createVESOCoreDataManager();
// 0, or -1 with the manager zeroed again.
int initVESOCoreDataManager(veso_coredatamanager* m, cs_cdm_initarg* init);
// Starts the watcher thread; 0, or -1 when it cannot be created.
int startVESOCoreDataManager(veso_coredatamanager* m, void* unused);
// Ends and joins the watcher; 0 also when it does not run.
int stopVESOCoreDataManager(veso_coredatamanager* m, void* unused);
// Ends the watcher first; the patients are destroyed, not stopped.
int destroyVESOCoreDataManager(veso_coredatamanager* m);
// The watcher's body: once a second, every patient whose positive time
// limit its patient time has reached is stopped under its write lock.
void* runVESOCoreDataManager(void* manager);

veso_coremanager_patient* getCoreDataManagerCMPatient(veso_coredatamanager* m, int patientId);
patient* getCoreDataManagerMEPatient(veso_coredatamanager* m, int patientId);
int setCoreDataManagerPatientState(veso_coredatamanager* m, int patientId, int state);
int addCoreDataManagerPatient(veso_coredatamanager* m, patient* modelPatient);
int addCoreDataManagerRemotePatient(veso_coredatamanager* m, int patientId);
int delCoreDataManagerPatient(veso_coredatamanager* m, int patientId);
// The deletion of a remote patient's proxy, left to the decline of its
// relay while one is there (the decline deletes it then); with a binding
// other than VESO_CDM_ANY_PROXY only the proxy of that binding is deleted.
// 0 or -1.
constexpr int32_t VESO_CDM_ANY_PROXY = -1;
int delCoreDataManagerRemotePatient(veso_coredatamanager* m, int patientId, int32_t binding = VESO_CDM_ANY_PROXY);
// 1 when the patient's proxy is the one of that binding number, else 0.
int isCoreDataManagerProxyOfBinding(veso_coredatamanager* m, int patientId, int32_t binding);

int lockCoreDataManagerPatientForRead(veso_coredatamanager* m, int patientId);
int lockCoreDataManagerPatientForWrite(veso_coredatamanager* m, int patientId);
int unlockCoreDataManagerPatientFromRead(veso_coredatamanager* m, int patientId);
int unlockCoreDataManagerPatientFromWrite(veso_coredatamanager* m, int patientId);

int sortCDMCMPatientIDInfo(const void* key, const void* element);
int sortCDMDataIDInfoAlias(const void* key, const void* element);
int sortCDMDataIDInfoVariableKey(const void* key, const void* element);
int sortCDMDataIDInfoVariableName(const void* key, const void* element);

int initCoreDataManagerDataDescription(cdm_datainfo* d, int capacity);
int destroyCoreDataManagerDataDescription(cdm_datainfo* d);
// 1 added, 0 present by alias, -1.
int addCoreDataManagerDataInfo(veso_coredatamanager* m, cdm_data_idinfo* key);
cdm_data_description* getCoreDataManagerDataInfoByCDMID(veso_coredatamanager* m, int id);
cdm_data_description* getCoreDataManagerDataInfoByAlias(veso_coredatamanager* m, const char* alias);
cdm_data_description* getCoreDataManagerDataInfoByName(veso_coredatamanager* m, const char* name);
int setupCoreDataManagerDataInfo(veso_coredatamanager* m);
int addCoreDataManagerModelSubscription(veso_coredatamanager* m, const char* name);
veso_mdldata_subscription_enrty* getCoreDataManagerModelSubscriptionByName(veso_coredatamanager* m,
                                                                           const char* name);
// Describes the drug variables named in names (a varray of 32-byte names):
// the last description's result (1 added, 0 present, -1), 0 for none.
int addCoreDataManagerDrugDataInfo(veso_coredatamanager* m, varray* names);

// The tables through which the floors below call the manager and its patients.
const veso_coredatamanager_ops* getVESOCoreDataManagerOperations();
const veso_coremanager_patient_ops* getVESOCoreManagerPatientOperations();
// Creates, installs (owned by the core service) and initialises the core
// service's manager; the init's result, -1 when one is attached.
int addCoreServiceDataManager(veso_core_service* core, cs_cdm_initarg* init);
// The directory's shutdown of every patient (host: the core service): each
// patient of the core service's manager stopped with the stop action and
// the source given, under its write lock and with the table mutex released
// around each stop, as the watcher stops. The stops' results are not
// looked at.
int stopEveryCoreDataManagerPatient(void* host, cs_action_src* source);
