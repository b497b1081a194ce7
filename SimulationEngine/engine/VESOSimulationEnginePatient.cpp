// The engine patient's record: init, start, stop and destroy with its
// scheduler of three timers and its publication thread, the state and the
// speed mirrored into hardware variables, the link to the attached
// core-service patient and the subscriptions and publications made there.
//
// Lock order: the link mutex, then whatever the engine's links and its
// publication step take (the store's mutex, the core service's locks),
// then the publication list's mutex. Nothing that holds the store or the
// list takes the link mutex, and no thread that the core service joins
// (a patient's data thread) waits for it.
#include "VESOSimulationEnginePatient.h"

#include "CSLog.h"

#include <cstring>

static std::atomic_ref<int32_t> stateOf(veso_simulationengine_patient* p)
{
    return std::atomic_ref<int32_t>(p->state);
}

static std::atomic_ref<int32_t> coreServicePatientOf(veso_simulationengine_patient* p)
{
    return std::atomic_ref<int32_t>(p->coreServicePatient);
}

static std::atomic_ref<int32_t> coreServiceHandleOf(veso_simulationengine_patient* p)
{
    return std::atomic_ref<int32_t>(p->coreServiceHandle);
}

struct sepatient_timer {
    int slot;
    const char* name;
    int period;
    int offset;
};

// Within each 12 ms cycle: board data controllers, then the component
// array, then the publication thread. None of the three is given out: the
// component array and the publication thread wait for their timers by
// their due times (waitQuietTimer), so the scheduler's thread does not wake
// to wake them, and the board data controllers' timer wakes it only once a
// board's controller has asked for it.
static const sepatient_timer kTimers[] = {
    {VESO_SEP_PUBLICATION_TIMER, "SEP Publication Timer", 12000, 10000},
    {VESO_SEP_COMPONENTARRAY_TIMER, "SEP ComponentArray Timer", 12000, 6000},
    {VESO_SEP_DATACONTROLLER_TIMER, "SEP DataController Timer", 12000, 2000},
};

static int addSEPatientTimers(veso_simulationengine_patient* p)
{
    for (const sepatient_timer& t : kTimers) {
        schedtimer* timer = peekTimerByIndex(&p->scheduler, t.slot);
        if (t.slot == VESO_SEP_PUBLICATION_TIMER || timer == nullptr)
            timer = addTimer(&p->scheduler, t.slot, t.name, 0, t.period, t.offset);
        if (timer == nullptr || timer != peekTimerByIndex(&p->scheduler, t.slot))
            return -1;
        if (quietTimer(&p->scheduler, timer) != 0)
            return -1;
        if (t.slot == VESO_SEP_PUBLICATION_TIMER)
            p->publicationTimer = timer;
    }
    return 0;
}

int initVESOSimulationEnginePatient(veso_simulationengine_patient* p, sepatient_initarg* arg)
{
    VESO_REQUIRE(p != nullptr && arg != nullptr && arg->engine != nullptr);
    if (strnlen(arg->name, VESO_SEPATIENT_NAME_SIZE) == VESO_SEPATIENT_NAME_SIZE ||
        strnlen(arg->description, VESO_SEPATIENT_DESCRIPTION_SIZE) == VESO_SEPATIENT_DESCRIPTION_SIZE)
        return -1;
    std::strcpy(p->name, arg->name);
    std::strcpy(p->description, arg->description);
    p->shutdownStep = 0;

    se_patientdata_initarg dataArg = {arg->capacity};
    if (initSEPatientData(&p->variables, &dataArg) != 0)
        return -1;
    p->publicationTimer = nullptr;
    if (initVESOCondMutexPair(&p->wake) != 0) {
        destroySEPatientData(&p->variables);
        return -1;
    }
    p->id[0] = arg->id[0];
    p->id[1] = arg->id[1];
    p->engine = arg->engine;
    p->links = arg->links;
    p->state = VESO_SIMSTATE_INITIALISED;
    p->coreServicePatient = VESO_NO_PATIENT;
    p->coreServiceHandle = -1;

    if (initSEPatientCoreServicePublication(&p->publications) != 0) {
        destroySEPatientData(&p->variables);
        destroyVESOCondMutexPair(&p->wake);
        return -1;
    }
    if (initVESOMutex(&p->linkLock) != 0) {
        destroySEPatientData(&p->variables);
        destroyVESOCondMutexPair(&p->wake);
        destroySEPatientCoreServicePublication(&p->publications);
        return -1;
    }
    p->running = 1;
    p->schedulerThread = 0;
    p->publicationThread = 0;
    int rc = initScheduler(&p->scheduler);
    // The component array and the board data controllers rely on all three
    // timers, so a timer that cannot be added fails the init.
    if (rc == 0 && addSEPatientTimers(p) != 0) {
        deleteScheduler(&p->scheduler);
        rc = -1;
    }
    if (rc != 0) {
        destroySEPatientData(&p->variables);
        destroyVESOCondMutexPair(&p->wake);
        destroySEPatientCoreServicePublication(&p->publications);
        destroyVESOMutex(&p->linkLock);
        p->publicationTimer = nullptr;
        return -1;
    }
    return 0;
}

int startVESOSimulationEnginePatient(veso_simulationengine_patient* p, void*)
{
    // A second start would lose the handles of the threads already running.
    VESO_REQUIRE(p != nullptr && p->schedulerThread == 0 && p->publicationThread == 0);
    sePatientRunningOf(p).store(1, std::memory_order_relaxed);
    int rc = startScheduler(&p->schedulerThread, &p->scheduler);
    if (rc != 0)
        return rc;
    rc = createVESOThread(&p->publicationThread, processVESOSEPatientCoreServicePublication, p, "se-publish");
    if (rc != 0)
        return rc;
    setSEPatientState(p, VESO_SIMSTATE_STARTED);
    return 0;
}

int stopVESOSimulationEnginePatient(veso_simulationengine_patient* p)
{
    VESO_REQUIRE(p != nullptr);
    if (sePatientRunningOf(p).load(std::memory_order_relaxed) != 1)
        return 0;
    sePatientRunningOf(p).store(0, std::memory_order_relaxed);
    stopScheduler(&p->scheduler);
    int rc = 0;
    if (p->schedulerThread != 0)
        rc |= joinVESOThread(p->schedulerThread, nullptr);
    if (p->publicationThread != 0)
        rc |= joinVESOThread(p->publicationThread, nullptr);
    p->schedulerThread = 0;
    p->publicationThread = 0;
    setSEPatientState(p, VESO_SIMSTATE_STOPPED);
    return rc;
}

int destroyVESOSimulationEnginePatient(veso_simulationengine_patient* p)
{
    VESO_REQUIRE(p != nullptr);
    int rc = destroySEPatientData(&p->variables);
    rc |= deleteScheduler(&p->scheduler);
    rc |= destroySEPatientCoreServicePublication(&p->publications);
    rc |= destroyVESOMutex(&p->linkLock);
    rc |= wakeSimulationEnginePatientClients(p);
    p->name[0] = '\0';
    p->description[0] = '\0';
    p->publicationTimer = nullptr;
    p->engine = nullptr;
    p->links = nullptr;
    return rc;
}

int getSEPatientReference(veso_simulationengine_patient* p)
{
    return p == nullptr ? 0x7fffffff : p->id[1];
}

int getSEPatientState(veso_simulationengine_patient* p)
{
    return p == nullptr ? 0 : stateOf(p).load(std::memory_order_relaxed);
}

int setSEPatientState(veso_simulationengine_patient* p, int state)
{
    VESO_REQUIRE(p != nullptr);
    stateOf(p).store(state, std::memory_order_relaxed);
    bool connected = state == VESO_SIMSTATE_CONNECTED_IDLE || state == VESO_SIMSTATE_CONNECTED;
    return writeSEPatientNamedValue(p, "HW_RESET", connected ? 0.0f : 1.0f);
}

int setSEPatientSpeed(veso_simulationengine_patient* p, float speed)
{
    VESO_REQUIRE(p != nullptr);
    return writeSEPatientNamedValue(p, "HW_PATSPEED", speed);
}

int getSEPatientCoreServicePatient(veso_simulationengine_patient* p)
{
    return p == nullptr ? VESO_NO_PATIENT : coreServicePatientOf(p).load(std::memory_order_relaxed);
}

int getSEPatientCoreServiceHandle(veso_simulationengine_patient* p)
{
    return p == nullptr ? -1 : coreServiceHandleOf(p).load(std::memory_order_relaxed);
}

// Drops what the core service gave for the previous connection. The caller
// holds the link mutex.
static void forgetSEPatientCoreServiceIds(veso_simulationengine_patient* p)
{
    vesorcarray* directory = &p->variables.directory;
    int slots = getVESOResourceArraySize(directory);
    for (int sepid = 0; sepid < slots; sepid++) {
        auto* info = (se_patientdata_info*)getVESOResource(directory, sepid);
        if (info != nullptr) {
            info->subscription = -1;
            info->publication = -1;
        }
    }
    lockVESOMutex(&p->publications.lock);
    p->publications.entries.reset(&p->publications.entries);
    unlockVESOMutex(&p->publications.lock);
}

// Lock order: the link mutex, then the publication list's.
int setSEPatientCoreServicePatient(veso_simulationengine_patient* p, int patient, int handle)
{
    VESO_REQUIRE(p != nullptr && p->variables.capacity > 0);
    lockVESOMutex(&p->linkLock);
    forgetSEPatientCoreServiceIds(p);
    coreServicePatientOf(p).store(patient, std::memory_order_relaxed);
    coreServiceHandleOf(p).store(handle, std::memory_order_relaxed);
    unlockVESOMutex(&p->linkLock);
    return 0;
}

// Lock order: the link mutex, then the core service's locks and the
// store's mutex (the reply's value).
int addSEPatientCoreServiceSubscription(veso_simulationengine_patient* p, const char* name, int* period)
{
    VESO_REQUIRE(p != nullptr && name != nullptr && period != nullptr && p->links != nullptr &&
                 p->links->subscribe != nullptr);
    lockVESOMutex(&p->linkLock);
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(p, name);
    int id = -1;
    if (info == nullptr) {
        VESO_WARN_INVALID();
    } else if (info->subscription >= 0) {
        id = info->subscription;
        *period = info->subscriptionPeriod;
    } else {
        int granted = *period;
        id = p->links->subscribe(p->engine, name, &granted);
        if (id >= 0) {
            info->subscription = id;
            info->subscriptionPeriod = granted;
            *period = granted;
        }
    }
    unlockVESOMutex(&p->linkLock);
    return id;
}

// The variable is looked up before the core service is asked, so a name
// the engine does not know leaves no publication behind at the core service.
// Lock order: the link mutex, then the core service's locks and the store's
// mutex (the reply's value), then the publication list's.
int addSEPatientCoreServicePublication(veso_simulationengine_patient* p, const char* name, int* period)
{
    VESO_REQUIRE(p != nullptr && name != nullptr && period != nullptr && p->links != nullptr &&
                 p->links->publish != nullptr);
    lockVESOMutex(&p->linkLock);
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(p, name);
    int id = -1;
    if (info == nullptr) {
        VESO_WARN_INVALID();
    } else if (info->publication >= 0) {
        id = info->publication;
        *period = info->publicationPeriod;
    } else {
        int granted = *period;
        id = p->links->publish(p->engine, name, &granted);
        if (id >= 0) {
            sepat_cssub_entry entry = {id, info->sepid, info->unit.stored};
            if (addtoSEPatientCoreServicePublication(&p->publications, &entry) < 0) {
                id = -1;
            } else {
                info->publication = id;
                info->publicationPeriod = granted;
                *period = granted;
            }
        }
    }
    unlockVESOMutex(&p->linkLock);
    return id;
}

int wakeSimulationEnginePatientClients(veso_simulationengine_patient* p)
{
    VESO_REQUIRE(p != nullptr);
    lockVESOCondMutexPair(&p->wake);
    p->wake.mark++;
    int rc = broadcastVESOCondMutex(&p->wake);
    unlockVESOCondMutexPair(&p->wake);
    return rc;
}

std::atomic<sepatient_publication_step> sePatientPublicationStep{nullptr};

static int sePatientRunning(void* patient)
{
    return sePatientRunningOf((veso_simulationengine_patient*)patient).load(std::memory_order_relaxed) == 1 ? 1 : 0;
}

void* processVESOSEPatientCoreServicePublication(void* patient)
{
    auto* p = (veso_simulationengine_patient*)patient;
    if (p == nullptr || p->publicationTimer == nullptr)
        return nullptr;
    schedtimer* timer = p->publicationTimer;
    const int bound = timer->period + timer->period / 4;
    int32_t seen = 0;
    int cycle = 0;
    for (;;) {
        const int32_t now = waitQuietTimer(&p->scheduler, timer, seen, bound, sePatientRunning, p);
        if (sePatientRunning(p) == 0)
            return nullptr;
        seen = now;
        cycle++;
        wakeSimulationEnginePatientClients(p);
        sepatient_publication_step step = sePatientPublicationStep.load(std::memory_order_relaxed);
        if (step != nullptr)
            step(p, cycle);
    }
}
