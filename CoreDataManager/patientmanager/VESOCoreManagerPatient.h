// One open patient as the core service sees it: its identity, kind, state,
// name and description, the clock it follows (the model patient's
// external-data timer, or a remote proxy's own "CMP Timer"), the condition
// its clients wait on, the action lock the data manager hands it, and its
// variable records. The data manager owns the storage, one per table slot.
#pragma once

#include "VESOCoreManagerPatientData.h"
#include "VESOCoreManagerPatientOperations.h"
#include "VESODataControlGroup.h"
#include "Scheduler.h"

#include <pthread.h>
#include <atomic>
#include <cstdint>

struct patient;
struct veso_coredatamanager;

#define VESO_CMPATIENT_NAME_SIZE 128
#define VESO_CMPATIENT_DESCRIPTION_SIZE 256
#define VESO_CMPATIENT_TIMER_NAME "CMP Timer"
#define VESO_CMPATIENT_TIMER_PERIOD_US 12000
#define VESO_CMPATIENT_TIMER_OFFSET_US 10000

// VESOPatientState
#define VESO_PATIENT_STATE_CREATED 1
#define VESO_PATIENT_STATE_READY 3
#define VESO_PATIENT_STATE_RUNNING 5
#define VESO_PATIENT_STATE_PAUSED 7
#define VESO_PATIENT_STATE_STOPPED 9
#define VESO_PATIENT_STATE_MISSING 11
// The data controllers, a floor below, know two of these states by their
// own copies (VESOCoreManagerPatientOperations.h): the copies must agree.
static_assert(VESO_CMPATIENT_STATE_READY == VESO_PATIENT_STATE_READY);
static_assert(VESO_CMPATIENT_STATE_STOPPED == VESO_PATIENT_STATE_STOPPED);

struct veso_coremanager_patient {
    int32_t slot;
    int32_t patientId;
    int32_t kind; // VESO_CMPATIENT_LOCAL or VESO_CMPATIENT_REMOTE
    char name[VESO_CMPATIENT_NAME_SIZE];
    char description[VESO_CMPATIENT_DESCRIPTION_SIZE];
    float timeLimit; // seconds; the watcher stops a patient whose positive limit is reached
    coremanager_patientdata data;
    cs_onsetable_arr onsets; // zero until a start prepares it
    // Recursive; held by every use of onsets from its check that they are
    // prepared to its end, and by their preparation and discarding.
    pthread_mutex_t onsetsLock;
    patient* modelPatient;   // local patients
    schedtimer* timer;
    vesoscheduler* scheduler; // remote patients' own
    pthread_t schedulerThread; // of the own scheduler while started
    mtxcondpair update;
    std::atomic<int32_t> state;
    veso_coredatamanager* manager;
    pthread_rwlock_t* actionLock;
    pthread_t syncThread; // 0 until started
    // The tick of the last model subscription (0) and publication (1) pass,
    // -1 before the first; written by the synchronisation thread only.
    int32_t modelPassTick[2];
    std::atomic<uint8_t> running;
    // A proxy's binding number, given as its relay is bound to it (0
    // before), under the patient-table mutex: the relay's decline drops the
    // proxy of its own binding only.
    int32_t relayBinding;
};

struct cmpatient_initarg {
    int32_t slot;
    int32_t kind;
    int32_t patientId;
    char name[VESO_CMPATIENT_NAME_SIZE];
    char description[VESO_CMPATIENT_DESCRIPTION_SIZE];
    float timeLimit;
    int32_t capacity; // below VESO_CMP_MIN_CAPACITY means that minimum
    veso_coredatamanager* manager;
};

int initVESOCoreManagerPatient(veso_coremanager_patient* p, cmpatient_initarg* init);
int setCoreManagerPatientCore(veso_coremanager_patient* p, patient* modelPatient);
int startVESOCoreManagerPatient(veso_coremanager_patient* p, void* unused);
int stopVESOCoreManagerPatient(veso_coremanager_patient* p);
int destroyVESOCoreManagerPatient(veso_coremanager_patient* p);

int getCoreManagerPatientID(veso_coremanager_patient* p);
int getCoreManagerPatientReference(veso_coremanager_patient* p);
int getCoreManagerPatientState(veso_coremanager_patient* p);
int setCoreManagerPatientState(veso_coremanager_patient* p, int state);
int getCoreManagerPatientIDCard(veso_coremanager_patient* p, cmpatient_ident* card);
float getCoreManagerPatientSpeed(veso_coremanager_patient* p);
// Milliseconds of simulated time; -1.0 without a clock.
float getCoreManagerPatientTime(veso_coremanager_patient* p);
// Bumps the update pair and wakes every client waiting on it. The publish
// also stamps the pair with the timer's tick whose values the bump brings:
// a client's data controller serves that tick, whatever the timer counts
// by the time it runs. A plain wake (an action's, a stop's) leaves the
// stamp as it was, so that no controller serves a tick before its values.
int wakeCoreManagerPatientClients(veso_coremanager_patient* p);
int publishCoreManagerPatientTick(veso_coremanager_patient* p, int32_t tick);

int setVESOCoreManagerPatientLock(veso_coremanager_patient* p, pthread_rwlock_t* lock);
int lockVESOCoreManagerPatientForRead(veso_coremanager_patient* p);
int unlockVESOCoreManagerPatientFromRead(veso_coremanager_patient* p);
int lockVESOCoreManagerPatientForWrite(veso_coremanager_patient* p);
int unlockVESOCoreManagerPatientFromWrite(veso_coremanager_patient* p);

int initVESOCMPatientActionLock(pthread_rwlock_t* lock);
int destroyVESOCMPatientActionLock(pthread_rwlock_t* lock);
int lockVESOCMPatientActionLockForRead(pthread_rwlock_t* lock);
int lockVESOCMPatientActionLockForWrite(pthread_rwlock_t* lock);
int unlockVESOCMPatientActionLockFromRead(pthread_rwlock_t* lock);
int unlockVESOCMPatientActionLockFromWrite(pthread_rwlock_t* lock);
