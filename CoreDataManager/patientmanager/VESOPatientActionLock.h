// The patients' action locks: one read-write lock per patient, kept in a
// table of their own apart from the patient records, since stopping a
// patient deletes its record while the stopping thread still holds the
// lock. A lock entry is destroyed only when no thread waits for or holds
// its lock; the waiting registrations count those threads per patient.
#pragma once

#include "VESOIds.h"
#include "VESOMisc.h"

#include <pthread.h>
#include <cstdint>

struct cdm_patact_lock_entry {
    int32_t patient; // VESO_NO_PATIENT until the manager binds the entry
    pthread_rwlock_t lock;
};

struct cdm_patact_lock_key {
    int32_t entry; // written by the lock table
    int32_t patient;
};

struct cdm_patact_lock_waiting {
    int32_t patient;
    int32_t count; // threads that wait for or hold this patient's lock
};

struct patact_lock_ctrl {
    vesorcarray locks;      // entries by id; key index by patient id
    pthread_mutex_t mutex;  // guards the registrations
    vsarray waiting;        // by patient id, unique
};

// What the lock operations need of the patient table: its mutex and a
// lookup, made while the mutex is held, of the record of a patient id: 0
// and *lock set to the record's action lock (null for a record without
// one), or -1 when the patient has no record.
struct cdm_patact_patient_table {
    pthread_mutex_t* mutex;
    void* owner;
    int (*find)(void* owner, int patient, pthread_rwlock_t** lock);
};

int sortCMPatientActLockEntryIDInfo(const void* key, const void* element);
int sortCMPatientActLockRegEntry(const void* key, const void* element);

// Sets up a zeroed control for capacity patients; 0, or -1 with the
// control zeroed again (without operations).
int initCoreDataManagerPatientActionLocks(patact_lock_ctrl* c, int capacity);

int registerCDMPatientActionLockWaiting(patact_lock_ctrl* c, int patient);
int unregisterCDMPatientActionLockWaiting(patact_lock_ctrl* c, int patient);

int acquireCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int* entry);
int releaseCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry, int patient);
// The release a deletion makes: an entry that threads still hold or wait
// for is left to the last of them, whose unlock releases it (0 then too).
// The caller holds the patient-table mutex.
int dropCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry, int patient);
// Gives back an entry that a failed addition took: no record leads to it.
int returnCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry);
// Binds an acquired entry to its patient: the patient word and the key.
int bindCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry, int patient);
pthread_rwlock_t* getCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry);

// Lock and unlock by patient id. The record is found, the caller is
// registered and the lock pointer is read under the patient-table mutex;
// the caller blocks on the lock outside it. The registration lasts until
// the unlock, so a lock is never destroyed while a thread holds it; the
// unlock that ends the last registration of a deleted patient releases its
// entry.
// Lock order: the patient-table mutex, then the control's mutex.
int lockCDMPatientActionLockForRead(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient);
int lockCDMPatientActionLockForWrite(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient);
int unlockCDMPatientActionLockFromRead(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient);
int unlockCDMPatientActionLockFromWrite(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient);

// Releases the entries whose patient has no record; the caller holds the
// patient-table mutex.
int defragCoreDataManagerPatientActionLocks(patact_lock_ctrl* c, const cdm_patact_patient_table* t);

int destroyCoreDataManagerPatientActionLockArray(patact_lock_ctrl* c);
