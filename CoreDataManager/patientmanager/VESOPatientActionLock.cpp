// The action-lock control of the patient manager. Every step that decides
// whether a lock may be destroyed (a release, the clean-up) and every step
// that makes a thread count for a lock (registration before blocking, the
// deregistration at unlock) runs under the patient-table mutex, so a count
// read as 0 cannot grow before the lock is destroyed. The control's own
// mutex guards only the registrations and is never held while blocking.
#include "VESOPatientActionLock.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstring>

// Only the patient id is compared; the key's entry word plays no part, so a look-up may leave it
// at -1. Comparing instead of subtracting keeps the sign right for ids far apart, such as -1 and
// 0x7FFFFFFF, whose difference overflows.
int sortCMPatientActLockEntryIDInfo(const void* key, const void* element)
{
    int32_t a = ((const cdm_patact_lock_key*)key)->patient;
    int32_t b = ((const cdm_patact_lock_key*)element)->patient;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The count is ignored, so a key made with count 0 or 1 finds the same registration.
int sortCMPatientActLockRegEntry(const void* key, const void* element)
{
    int32_t a = ((const cdm_patact_lock_waiting*)key)->patient;
    int32_t b = ((const cdm_patact_lock_waiting*)element)->patient;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A zeroed control, as a failed set-up or the destruction leaves it, has no get operation. That
// null pointer is the only mark telling a usable control from an unusable one.
static bool hasOperations(const patact_lock_ctrl* c)
{
    return c->locks.get != nullptr;
}

// Accepts 0 to 0x7FFFFFFE. Unbound entries carry VESO_NO_PATIENT, so they can never be registered
// for, or released, by patient id.
static bool validPatient(int patient)
{
    return patient >= 0 && patient != VESO_NO_PATIENT;
}

// Builds the lock table, the mutex and the registrations in that order. Each failure takes down
// what was already built, in reverse, and zeroes the control so that hasOperations() reports it as
// unusable.
int initCoreDataManagerPatientActionLocks(patact_lock_ctrl* c, int capacity)
{
    if (c == nullptr || capacity < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(c, 0, sizeof(*c));
    if (initVESOResourceArray(&c->locks, capacity, 0, capacity, sizeof(cdm_patact_lock_key),
                              sizeof(cdm_patact_lock_entry), sortCMPatientActLockEntryIDInfo) != 0) {
        std::memset(c, 0, sizeof(*c));
        return -1;
    }
    if (initVESOMutex(&c->mutex) != 0) {
        destroyVESOResourceArray(&c->locks);
        std::memset(c, 0, sizeof(*c));
        return -1;
    }
    if (initVESOSortedArray(&c->waiting, capacity, 0, sizeof(cdm_patact_lock_waiting),
                            sortCMPatientActLockRegEntry) != 0) {
        destroyVESOMutex(&c->mutex);
        destroyVESOResourceArray(&c->locks);
        std::memset(c, 0, sizeof(*c));
        return -1;
    }
    return 0;
}

int registerCDMPatientActionLockWaiting(patact_lock_ctrl* c, int patient)
{
    if (c == nullptr || !hasOperations(c) || !validPatient(patient)) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The key doubles as the new element: the first thread for a patient is stored with count 1,
    // and a second one finds that element and raises it to 2.
    cdm_patact_lock_waiting key = {patient, 1};
    lockVESOMutex(&c->mutex);
    auto* w = (cdm_patact_lock_waiting*)getFromVSortedArray(&c->waiting, &key);
    int rc = 0;
    if (w == nullptr)
        rc = addToVSortedArray(&c->waiting, &key);
    else
        w->count++;
    unlockVESOMutex(&c->mutex);
    return rc;
}

int unregisterCDMPatientActionLockWaiting(patact_lock_ctrl* c, int patient)
{
    if (c == nullptr || !hasOperations(c) || !validPatient(patient)) {
        VESO_WARN_INVALID();
        return -1;
    }
    cdm_patact_lock_waiting key = {patient, 0};
    lockVESOMutex(&c->mutex);
    auto* w = (cdm_patact_lock_waiting*)getFromVSortedArray(&c->waiting, &key);
    // The count stops at 0, and the element stays in the array even then; releasing the entry is
    // what removes it. An unregistration without a registration changes nothing and still returns
    // 0.
    if (w != nullptr && w->count > 0)
        w->count--;
    unlockVESOMutex(&c->mutex);
    return 0;
}

// The count of threads registered for the patient; 0 without registration.
static int waitingCount(patact_lock_ctrl* c, int patient)
{
    // The answer is only as lasting as the patient-table mutex the caller holds: the control's
    // mutex is released before the count is used.
    cdm_patact_lock_waiting key = {patient, 0};
    lockVESOMutex(&c->mutex);
    auto* w = (cdm_patact_lock_waiting*)getFromVSortedArray(&c->waiting, &key);
    int count = w != nullptr ? w->count : 0;
    unlockVESOMutex(&c->mutex);
    return count;
}

// Takes an entry and initialises its lock, but ties it to no patient yet. On a control without
// operations it returns 0 with *entry at -1, so a caller must look at *entry and not only at the
// result.
int acquireCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int* entry)
{
    if (c == nullptr || entry == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    *entry = -1;
    if (!hasOperations(c))
        return 0;
    int id = c->locks.acquire(&c->locks, nullptr);
    if (id < 0)
        return -1;
    auto* e = (cdm_patact_lock_entry*)c->locks.get(&c->locks, id);
    if (e == nullptr) {
        c->locks.release(&c->locks, id);
        return -1;
    }
    e->patient = VESO_NO_PATIENT;
    // An id whose lock could not be initialised goes back without destroyDataLock, since there is
    // no lock to destroy.
    if (initDataLock(&e->lock) != 0) {
        c->locks.release(&c->locks, id);
        return -1;
    }
    *entry = id;
    return 0;
}

int bindCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry, int patient)
{
    if (c == nullptr || !hasOperations(c) || !validPatient(patient)) {
        VESO_WARN_INVALID();
        return -1;
    }
    auto* e = (cdm_patact_lock_entry*)c->locks.get(&c->locks, entry);
    if (e == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The key is what lets unlockAction find the lock after the patient's record is gone. It is
    // set before the patient word, so that a failed setKey leaves the word as it was.
    cdm_patact_lock_key key = {entry, patient};
    if (c->locks.setKey(&c->locks, entry, &key) != 0)
        return -1;
    e->patient = patient;
    return 0;
}

pthread_rwlock_t* getCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry)
{
    if (c == nullptr || !hasOperations(c))
        return nullptr;
    auto* e = (cdm_patact_lock_entry*)c->locks.get(&c->locks, entry);
    return e != nullptr ? &e->lock : nullptr;
}

// Destroys the entry's lock and frees its id; 0 when both succeeded.
static int freeEntry(patact_lock_ctrl* c, int entry)
{
    auto* e = (cdm_patact_lock_entry*)c->locks.get(&c->locks, entry);
    if (e == nullptr) {
        c->locks.release(&c->locks, entry);
        return -1;
    }
    // The lock is destroyed before the id is given up, because the entry's memory is no longer
    // ours afterwards. The id is released even if the destruction failed; the result then still
    // says -1.
    int destroyed = destroyDataLock(&e->lock);
    int released = c->locks.release(&c->locks, entry);
    return destroyed == 0 && released == 0 ? 0 : -1;
}

// Frees a patient's entry unless a thread is registered for it, in which case it returns -1 and
// leaves everything as it was. The caller must hold the patient-table mutex from before the count
// is read until the lock is destroyed, or a thread could register in between.
int releaseCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry, int patient)
{
    if (c == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!hasOperations(c))
        return 0;
    if (!validPatient(patient)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (waitingCount(c, patient) != 0)
        return -1;
    if (freeEntry(c, entry) != 0)
        return -1;
    // The registration element, now at count 0, goes with the entry. A patient whose lock was
    // never taken has none, which is why the removal's result is not looked at.
    cdm_patact_lock_waiting key = {patient, 0};
    lockVESOMutex(&c->mutex);
    removeFromVSortedArray(&c->waiting, &key);
    unlockVESOMutex(&c->mutex);
    return 0;
}

int dropCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry, int patient)
{
    if (c == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A thread that deletes a patient while holding its lock is itself registered, so the count is
    // at least 1 here. The entry survives, and that thread's later unlock can still find it.
    if (hasOperations(c) && validPatient(patient) && waitingCount(c, patient) != 0)
        return 0;
    return releaseCoreDataManagerPatientActionLock(c, entry, patient);
}

int returnCoreDataManagerPatientActionLock(patact_lock_ctrl* c, int entry)
{
    if (c == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Works by entry id alone, since a failed addition may not have reached the binding and then
    // has no patient to name.
    return hasOperations(c) ? freeEntry(c, entry) : 0;
}

static bool validLockArguments(patact_lock_ctrl* c, const cdm_patact_patient_table* t)
{
    return c != nullptr && t != nullptr && t->mutex != nullptr && t->find != nullptr;
}

// Finds the record and registers the caller under the patient-table mutex,
// then blocks on the lock outside it. A record without a lock is held at
// once, without registration.
static int lockAction(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient, bool write)
{
    // VESO_NO_PATIENT passes this check, skips the look-up and ends as not found, which is logged
    // for a write but not for a read.
    if (!validLockArguments(c, t) || patient < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    pthread_rwlock_t* lock = nullptr;
    bool found = false;
    int rc = 0;
    if (patient != VESO_NO_PATIENT) {
        lockVESOMutex(t->mutex);
        found = t->find(t->owner, patient, &lock) == 0;
        // Registering before the table mutex is released keeps the lock pointer valid: a deletion
        // that follows sees a count above 0 and leaves the entry alone.
        if (found && lock != nullptr)
            rc = registerCDMPatientActionLockWaiting(c, patient);
        unlockVESOMutex(t->mutex);
    }
    if (!found) {
        if (write)
            VESO_WARN_INVALID();
        return -1;
    }
    if (lock == nullptr)
        return 0;
    if (rc != 0)
        return -1;
    // The table mutex must not be held here. The present holder needs it in unlockAction to let go
    // of the lock, so blocking with it held would deadlock both threads.
    rc = write ? lockForWrite(lock) : lockForRead(lock);
    if (rc != 0)
        unregisterCDMPatientActionLockWaiting(c, patient);
    return rc;
}

// Releases the record's lock, or, once the record is gone, the lock found
// through the entry's key; then ends the caller's registration.
static int unlockAction(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient, bool write)
{
    if (!validLockArguments(c, t) || !validPatient(patient)) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOMutex(t->mutex);
    pthread_rwlock_t* lock = nullptr;
    int rc = 0;
    if (t->find(t->owner, patient, &lock) == 0) {
        // Locking a record without a lock registered nobody, so there is no count to take back.
        if (lock == nullptr) {
            unlockVESOMutex(t->mutex);
            return 0;
        }
        rc = write ? unlockFromWrite(lock) : unlockFromRead(lock);
    } else {
        // The record is gone and with it the lock pointer; the entry is located by patient id,
        // with -1 as a filler the comparison ignores.
        cdm_patact_lock_key key = {-1, patient};
        int entry = hasOperations(c) ? c->locks.locate(&c->locks, &key) : -1;
        lock = entry >= 0 ? getCoreDataManagerPatientActionLock(c, entry) : nullptr;
        if (lock == nullptr) {
            unlockVESOMutex(t->mutex);
            return -1;
        }
        // The lock must be let go before the entry can be released below, because destroying a
        // read-write lock that is still held is undefined.
        if (write)
            unlockFromWrite(lock);
        else
            unlockFromRead(lock);
        // The caller's own registration has to end before the count is read, or it would never
        // reach 0. With two threads on a deleted patient, the first unlock takes 2 to 1 and leaves
        // the entry; the second takes 1 to 0 and releases it.
        unregisterCDMPatientActionLockWaiting(c, patient);
        // The deletion left the entry to the last thread that held or
        // waited for it: that is this one once the count reached 0.
        if (waitingCount(c, patient) == 0)
            rc = releaseCoreDataManagerPatientActionLock(c, entry, patient);
        unlockVESOMutex(t->mutex);
        return rc;
    }
    // The record still exists, so its entry stays even when the count drops to 0, ready for the
    // next action on the patient.
    unregisterCDMPatientActionLockWaiting(c, patient);
    unlockVESOMutex(t->mutex);
    return rc;
}

int lockCDMPatientActionLockForRead(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient)
{
    return lockAction(c, t, patient, false);
}

int lockCDMPatientActionLockForWrite(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient)
{
    return lockAction(c, t, patient, true);
}

int unlockCDMPatientActionLockFromRead(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient)
{
    return unlockAction(c, t, patient, false);
}

int unlockCDMPatientActionLockFromWrite(patact_lock_ctrl* c, const cdm_patact_patient_table* t, int patient)
{
    return unlockAction(c, t, patient, true);
}

int defragCoreDataManagerPatientActionLocks(patact_lock_ctrl* c, const cdm_patact_patient_table* t)
{
    if (!validLockArguments(c, t)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!hasOperations(c))
        return 0;
    int size = c->locks.getSize(&c->locks);
    for (int id = 0; id < size; id++) {
        auto* e = (cdm_patact_lock_entry*)c->locks.get(&c->locks, id);
        pthread_rwlock_t* lock = nullptr;
        // The release refuses entries that threads still use, which their last unlock frees, and
        // entries not yet bound to a patient. Its result is therefore ignored and the sweep goes
        // on.
        if (e != nullptr && t->find(t->owner, e->patient, &lock) != 0)
            releaseCoreDataManagerPatientActionLock(c, id, e->patient);
    }
    return 0;
}

// Destroys every lock without looking at the registrations, so all threads must be done with the
// patients first. A failing step does not stop the rest: the results are ORed together, and the
// final zeroing makes a second call return 0.
int destroyCoreDataManagerPatientActionLockArray(patact_lock_ctrl* c)
{
    if (c == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!hasOperations(c))
        return 0;
    int rc = 0;
    int size = c->locks.getSize(&c->locks);
    for (int id = 0; id < size; id++) {
        auto* e = (cdm_patact_lock_entry*)c->locks.get(&c->locks, id);
        if (e != nullptr)
            rc |= destroyDataLock(&e->lock);
    }
    rc |= destroyVESOResourceArray(&c->locks);
    rc |= destroyVESOMutex(&c->mutex);
    rc |= deleteVESOSortedArray(&c->waiting);
    std::memset(c, 0, sizeof(*c));
    return rc;
}
