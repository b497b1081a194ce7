// The core-manager patient's lifecycle and getters. A local patient follows
// its model patient's external-data timer; a remote proxy has no model
// patient and follows the "CMP Timer" of a scheduler of its own, which its
// start runs and its stop joins, so that its clients' timer ticks; a local
// patient's start runs its synchronisation thread and its stop joins it. The
// data manager performs init, binding, start, stop and destroy under its
// patient-table mutex; the getters read without a lock.
#include "VESOCoreManagerPatient.h"
#include "VESOCoreManagerPatientOnset.h"
#include "VESOCoreManagerPatientSync.h"

#include "CSLog.h"
#include "PatientLifecycle.h"
#include "VESOThread.h"

#include <cstring>
#include <new>

namespace {

// The text must end within the field. With a size of 8, seven characters give 7 and fit; eight
// characters without a terminator give 8 and are refused.
bool fits(const char* text, size_t size)
{
    return strnlen(text, size) < size;
}

// The remote patient's own scheduler with its timer; the patient goes on
// without one when it cannot be had.
void addOwnScheduler(veso_coremanager_patient* p)
{
    // Allocated without exceptions, so that a lack of memory ends in the quiet return below.
    auto* s = new (std::nothrow) vesoscheduler{};
    if (s == nullptr)
        return;
    if (initScheduler(s) != 0) {
        delete s;
        return;
    }
    // The scheduler is kept even when addTimer gives no timer. Such a patient exists, but its
    // binding and its start are refused, as both need the timer.
    p->scheduler = s;
    p->timer = addTimer(s, -1, VESO_CMPATIENT_TIMER_NAME, 0, VESO_CMPATIENT_TIMER_PERIOD_US,
                        VESO_CMPATIENT_TIMER_OFFSET_US);
}

// The scheduler's thread must have been joined before this runs, because the memory it works on
// goes away. The timer came from this scheduler, so its pointer is cleared too. A second call
// finds no scheduler and returns 0.
int freeOwnScheduler(veso_coremanager_patient* p)
{
    if (p->scheduler == nullptr)
        return 0;
    int rc = deleteScheduler(p->scheduler);
    delete p->scheduler;
    p->scheduler = nullptr;
    p->timer = nullptr;
    return rc;
}

// Stops and joins the own scheduler's thread if it runs.
int stopOwnScheduler(veso_coremanager_patient* p)
{
    if (p->scheduler == nullptr || p->schedulerThread == 0)
        return 0;
    // The stop has to come before the join, which would otherwise wait for a thread that nobody
    // told to end.
    int rc = stopScheduler(p->scheduler);
    rc |= joinVESOThread(p->schedulerThread, nullptr);
    p->schedulerThread = 0;
    return rc;
}

// A patient without an action lock counts as locked and unlocked successfully. The lock must
// therefore be set before the first use: set between a lock and its unlock, it would be released
// without having been taken.
int lockWith(veso_coremanager_patient* p, int (*op)(pthread_rwlock_t*))
{
    VESO_REQUIRE(p != nullptr);
    return p->actionLock != nullptr ? op(p->actionLock) : 0;
}

} // namespace

// Each failure undoes what was set up before it, so a patient whose init failed must not be
// destroyed as well.
int initVESOCoreManagerPatient(veso_coremanager_patient* p, cmpatient_initarg* init)
{
    VESO_REQUIRE(p != nullptr && init != nullptr);
    if (!fits(init->name, VESO_CMPATIENT_NAME_SIZE) || !fits(init->description, VESO_CMPATIENT_DESCRIPTION_SIZE))
        return -1;
    // The whole field is copied, not just the text, so the source buffers must have the full size.
    // The check above ensures that the terminator is among the copied bytes.
    std::memcpy(p->name, init->name, VESO_CMPATIENT_NAME_SIZE);
    std::memcpy(p->description, init->description, VESO_CMPATIENT_DESCRIPTION_SIZE);
    p->timeLimit = init->timeLimit;
    p->kind = init->kind;
    p->relayBinding = 0;
    patientdata_initarg records = {init->capacity, 1, nullptr};
    if (initCMPatientData(&p->data, &records) != 0)
        return -1;
    p->data.owner = p;
    // Stop and destroy discard the onsets even of a patient that was never started, so they must
    // be empty from the beginning.
    std::memset((void*)&p->onsets, 0, sizeof(p->onsets));
    if (initVESORecursiveMutex(&p->onsetsLock) != 0) {
        destroyCMPatientData(&p->data);
        return -1;
    }
    p->modelPatient = nullptr;
    p->timer = nullptr;
    p->scheduler = nullptr;
    p->schedulerThread = 0;
    if (initVESOCondMutexPair(&p->update) != 0) {
        destroyCMPatientData(&p->data);
        destroyVESOMutex(&p->onsetsLock);
        return -1;
    }
    p->manager = init->manager;
    p->actionLock = nullptr;
    p->slot = init->slot;
    p->patientId = init->patientId;
    p->state = VESO_PATIENT_STATE_CREATED;
    // Set already here and not only by the start, so that a stop or destroy of a patient that was
    // never started does its full work instead of returning early.
    p->running = 1;
    p->syncThread = 0;
    p->modelPassTick[0] = p->modelPassTick[1] = -1;
    if (p->kind == VESO_CMPATIENT_REMOTE)
        addOwnScheduler(p);
    addCoreManagerPatientDataInfo(p, "PATIENT_TIME");
    addCoreManagerPatientDataInfo(p, "PATIENT_SYSTEMTIME");
    // The results of the two adds are not read; this lookup decides whether init succeeds.
    if (getCoreManagerPatientDataInfo(p, "PATIENT_SYSTEMTIME") == nullptr) {
        destroyCMPatientData(&p->data);
        destroyVESOCondMutexPair(&p->update);
        destroyVESOMutex(&p->onsetsLock);
        // The own scheduler has not been started yet, so it can be freed without a join.
        freeOwnScheduler(p);
        return -1;
    }
    return 0;
}

// A remote patient is bound with a null model patient and keeps the timer of its own scheduler. A
// local patient bound with null loses its timer and is refused by the check that follows, with
// modelPatient already cleared.
int setCoreManagerPatientCore(veso_coremanager_patient* p, patient* modelPatient)
{
    VESO_REQUIRE(p != nullptr);
    p->modelPatient = modelPatient;
    // Not given out: the synchronisation thread waits for it by its due
    // time, and the clients wait on the update pair.
    if (modelPatient != nullptr)
        p->timer = peekPatientSchedulerTimer(modelPatient);
    else if (p->kind != VESO_CMPATIENT_REMOTE)
        p->timer = nullptr;
    VESO_REQUIRE(p->timer != nullptr);
    return setCMPatientDataSubscriptionTimer(&p->data, p->timer);
}

int startVESOCoreManagerPatient(veso_coremanager_patient* p, void*)
{
    VESO_REQUIRE(p != nullptr);
    if (p->kind == VESO_CMPATIENT_REMOTE) {
        VESO_REQUIRE(p->scheduler != nullptr && p->timer != nullptr);
        // A thread that runs already is kept, so a second start of a remote patient succeeds
        // without starting another. The handle goes back to 0 on failure because 0 is the mark for
        // no thread, on which the stop relies.
        if (p->schedulerThread == 0 && startScheduler(&p->schedulerThread, p->scheduler) != 0) {
            p->schedulerThread = 0;
            return -1;
        }
        p->running = 1;
        return 0;
    }
    if (p->timer == nullptr) {
        VESO_WARN_INVALID();
        VESO_LOG(WARNING) << "Error initializing onset array";
        return -1;
    }
    VESO_REQUIRE(p->modelPatient != nullptr);
    if (prepareCoreManagerPatientOnsets(p) != 0) {
        VESO_LOG(WARNING) << "Error initializing onset array";
        return -1;
    }
    // Set before the thread is created, so that a start after a stop does not show the new thread
    // the old 0. It stays 1 if the creation fails, and a later stop then still discards the onsets
    // prepared above.
    p->running = 1;
    // A started patient keeps its one thread: a second start would leave
    // the first thread running unjoined.
    if (p->syncThread != 0)
        return 0;
    if (createVESOThread(&p->syncThread, processModelExternalSynchronization, p, "patient-sync") != 0) {
        p->syncThread = 0;
        return -1;
    }
    return 0;
}

int stopVESOCoreManagerPatient(veso_coremanager_patient* p)
{
    VESO_REQUIRE(p != nullptr);
    // A repeated stop ends here, so no thread is joined twice.
    if (p->running == 0)
        return 0;
    // Cleared before the join, since it is the only signal given here to the synchronisation
    // thread. The onsets are discarded after both threads have ended, and the clients are woken
    // last, when the patient is fully stopped.
    p->running = 0;
    int rc = 0;
    if (p->syncThread != 0) {
        rc = joinVESOThread(p->syncThread, nullptr);
        p->syncThread = 0;
    }
    rc |= stopOwnScheduler(p);
    discardCoreManagerPatientOnsets(p);
    wakeCoreManagerPatientClients(p);
    return rc;
}

int destroyVESOCoreManagerPatient(veso_coremanager_patient* p)
{
    VESO_REQUIRE(p != nullptr);
    // A patient destroyed while started (the manager's own destroy) has its
    // synchronisation thread joined before the records it reads are freed.
    int rc = stopVESOCoreManagerPatient(p);
    rc |= destroyCMPatientData(&p->data);
    rc |= discardCoreManagerPatientOnsets(p);
    rc |= destroyVESOMutex(&p->onsetsLock);
    // Normally the stop above has done this already and the call returns 0 at once; it must stand
    // before the scheduler is freed.
    rc |= stopOwnScheduler(p);
    rc |= freeOwnScheduler(p);
    // The last wake needs the update pair, so it comes before the pair is destroyed.
    wakeCoreManagerPatientClients(p);
    rc |= destroyVESOCondMutexPair(&p->update);
    std::memset(p->name, 0, sizeof(p->name));
    std::memset(p->description, 0, sizeof(p->description));
    p->modelPatient = nullptr;
    p->timer = nullptr;
    p->manager = nullptr;
    // The lock is only forgotten, not destroyed: it was lent through setVESOCoreManagerPatientLock
    // and has its own init and destroy functions.
    p->actionLock = nullptr;
    p->running = 0;
    // The codes were combined bit by bit, so that 4 and 1 would give 5; only zero or not zero
    // still has a meaning.
    return rc == 0 ? 0 : -1;
}

// Gives the slot, not the patient id, which getCoreManagerPatientReference returns.
int getCoreManagerPatientID(veso_coremanager_patient* p)
{
    return p != nullptr ? p->slot : -1;
}

int getCoreManagerPatientReference(veso_coremanager_patient* p)
{
    return p != nullptr ? p->patientId : VESO_NO_PATIENT;
}

int getCoreManagerPatientState(veso_coremanager_patient* p)
{
    // The state is read as one atomic load and so needs no lock.
    return p != nullptr ? p->state.load() : VESO_PATIENT_STATE_MISSING;
}

int setCoreManagerPatientState(veso_coremanager_patient* p, int state)
{
    VESO_REQUIRE(p != nullptr);
    p->state = state;
    return 0;
}

int getCoreManagerPatientIDCard(veso_coremanager_patient* p, cmpatient_ident* card)
{
    if (p == nullptr || card == nullptr)
        return 0;
    *card = {p->slot, p->patientId, p->kind, p->timer, &p->update};
    return 0;
}

float getCoreManagerPatientSpeed(veso_coremanager_patient* p)
{
    if (p == nullptr)
        return -1.0f;
    // The own scheduler goes first, as a remote patient has no model patient to ask; with neither,
    // the result is -1.
    if (p->scheduler != nullptr)
        return getSchedulerSpeed(p->scheduler);
    return p->modelPatient != nullptr ? getPatientSpeed(p->modelPatient) : -1.0f;
}

float getCoreManagerPatientTime(veso_coremanager_patient* p)
{
    if (p == nullptr)
        return -1.0f;
    float seconds = -1.0f;
    if (p->scheduler != nullptr)
        seconds = getSchedulerTime(p->scheduler);
    else if (p->modelPatient != nullptr)
        seconds = getPatientTime(p->modelPatient);
    // Seconds become milliseconds, 2.5 giving 2500. The -1 for no time is passed on unscaled, or
    // callers would see -1000.
    return seconds == -1.0f ? -1.0f : seconds * 1000.0f;
}

int wakeCoreManagerPatientClients(veso_coremanager_patient* p)
{
    VESO_REQUIRE(p != nullptr);
    return bumpVESOCondMutexPair(&p->update, nullptr);
}

// Bumps the same pair as wakeCoreManagerPatientClients, but hands it a tick as well. The address
// passed is that of a local variable, which ends with this call.
int publishCoreManagerPatientTick(veso_coremanager_patient* p, int32_t tick)
{
    VESO_REQUIRE(p != nullptr);
    const int stamp = tick;
    return bumpVESOCondMutexPair(&p->update, &stamp);
}

int setVESOCoreManagerPatientLock(veso_coremanager_patient* p, pthread_rwlock_t* lock)
{
    VESO_REQUIRE(p != nullptr && lock != nullptr);
    p->actionLock = lock;
    return 0;
}

int lockVESOCoreManagerPatientForRead(veso_coremanager_patient* p)
{
    return lockWith(p, lockVESOCMPatientActionLockForRead);
}

int unlockVESOCoreManagerPatientFromRead(veso_coremanager_patient* p)
{
    return lockWith(p, unlockVESOCMPatientActionLockFromRead);
}

int lockVESOCoreManagerPatientForWrite(veso_coremanager_patient* p)
{
    return lockWith(p, lockVESOCMPatientActionLockForWrite);
}

int unlockVESOCoreManagerPatientFromWrite(veso_coremanager_patient* p)
{
    return lockWith(p, unlockVESOCMPatientActionLockFromWrite);
}

// The lock is set up apart from any patient; lockWith uses it only once
// setVESOCoreManagerPatientLock has handed it over.
int initVESOCMPatientActionLock(pthread_rwlock_t* lock)
{
    VESO_REQUIRE(lock != nullptr);
    return initDataLock(lock);
}

int destroyVESOCMPatientActionLock(pthread_rwlock_t* lock)
{
    VESO_REQUIRE(lock != nullptr);
    return destroyDataLock(lock);
}

int lockVESOCMPatientActionLockForRead(pthread_rwlock_t* lock)
{
    return lock != nullptr ? lockForRead(lock) : 0;
}

int lockVESOCMPatientActionLockForWrite(pthread_rwlock_t* lock)
{
    return lock != nullptr ? lockForWrite(lock) : 0;
}

int unlockVESOCMPatientActionLockFromRead(pthread_rwlock_t* lock)
{
    return lock != nullptr ? unlockFromRead(lock) : 0;
}

int unlockVESOCMPatientActionLockFromWrite(pthread_rwlock_t* lock)
{
    return lock != nullptr ? unlockFromWrite(lock) : 0;
}
