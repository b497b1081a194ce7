// The shared cycle runners of a patient's application services and of its
// engines' gateway services. With a thread a service, every tick woke one
// thread a client, all at the same instant; here one runner thread serves
// up to VESO_PDSAGT_RUNNER_SERVICES services of one patient and one kind.
// It wakes once a tick on the patient's update pair and runs, one after the
// other, the cycle of each of its services that has not had that tick yet.
// A service's cycle, what it sends and the ticks it serves are those it had
// on its own thread; a patient with more clients has more runners, which
// run side by side. The gateways (the simulation and log engines') keep
// runners of their own, so that an engine's values never wait behind the
// clients' cycles, and the clients' behind an engine's callbacks.
//
// Invariants: a service is on at most one runner (service->runner). A
// runner is on the list while it may take services; whoever takes its last
// service off takes it off the list, stops it and joins it. A service's
// cycle starts only while it is on its runner, and leaving waits for a
// cycle under way, so that no cycle of it runs once leave has returned.
// Nothing a cycle calls starts or stops a service.
//
// Lock order: the list's mutex, then a runner's guard. The runner's thread
// takes only the guard, and never holds it over a cycle; a leaver waits for
// its service's cycle under the list's mutex, which no cycle takes.
#include "VESOPatientDataServiceRunner.h"

#include "CSLog.h"
#include "VESODataXBarFlowControl.h"
#include "VESOThread.h"

#include <atomic>
#include <cstdlib>

// Each client of a runner keeps its way out across periods.
static_assert(VESO_PDSAGT_RUNNER_SERVICES <= DATAXBAR_FC_KNOWN_WAYS);

struct pdsagt_runner_entry {
    veso_patdataservice_agt* service;
    int32_t served; // the tick of its last cycle; 0 before the first
};

struct pdsagt_runner {
    mtxcondpair guard; // guards entries, count, current, leaving; its condition wakes a leaver
    pdsagt_runner_entry entries[VESO_PDSAGT_RUNNER_SERVICES];
    int32_t count;
    veso_patdataservice_agt* current; // whose cycle runs now, or null
    int32_t leaving;                  // leavers waiting for current's cycle
    mtxcondpair* update_pair;         // the patient's: what the runner waits on, and its key
    schedtimer* timer;
    veso_coremanager_patient* patient;
    const veso_coremanager_patient_ops* ops;
    pthread_t thread;
    int32_t kind;    // the services' kind: VESO_PDSAGT_APPLICATION or VESO_PDSAGT_GATEWAY
    uint8_t running; // written under the list's mutex, read by the thread: atomic access only
    pdsagt_runner* next;
};

namespace {

pthread_mutex_t sRunnersLock = PTHREAD_MUTEX_INITIALIZER;
pdsagt_runner* sRunners = nullptr; // guarded by sRunnersLock

std::atomic_ref<uint8_t> runningFlag(pdsagt_runner* r)
{
    return std::atomic_ref<uint8_t>(r->running);
}

bool isRunning(pdsagt_runner* r)
{
    return runningFlag(r).load(std::memory_order_relaxed) != 0;
}

int timeoutOf(pdsagt_runner* r)
{
    return pdsagtCycleTimeout(r->timer->period, r->ops->getCoreManagerPatientSpeed(r->patient));
}

// The first service that has not had the tick, made current and marked as
// served; null when every one has. *after is the entry after it, or null.
// The caller holds the guard.
veso_patdataservice_agt* takeNext(pdsagt_runner* r, int tick, veso_patdataservice_agt** after)
{
    for (int i = 0; i < r->count; i++) {
        if (r->entries[i].served != tick) {
            r->entries[i].served = tick;
            r->current = r->entries[i].service;
            *after = i + 1 < r->count ? r->entries[i + 1].service : nullptr;
            return r->current;
        }
    }
    return nullptr;
}

// A cache line of the processors the server runs on (64 bytes on the x86
// and the larger ARM cores; a core of 32-byte lines gets every other one).
constexpr size_t kCacheLine = 64;

// Asks for the next service's record (about 6 KB: the service and its
// controller, with the heads of their lists) while the cycle before it
// runs: a record read a tick ago has left the cache by its next cycle, and
// its first reads would each wait for memory. A prefetch of a record that
// has just left the runner reads nothing that matters and cannot fault.
void prefetchService(const veso_patdataservice_agt* s)
{
    if (s == nullptr)
        return;
    const char* p = reinterpret_cast<const char*>(s);
    for (size_t at = 0; at < sizeof(*s); at += kCacheLine)
        __builtin_prefetch(p + at);
}

// Scanning from the first entry each time keeps a service that moved
// (when one before it left) from missing the tick.
void serveTick(pdsagt_runner* r, int tick)
{
    lockVESOCondMutexPair(&r->guard);
    veso_patdataservice_agt* after = nullptr;
    for (veso_patdataservice_agt* s = takeNext(r, tick, &after); s != nullptr; s = takeNext(r, tick, &after)) {
        unlockVESOCondMutexPair(&r->guard);
        prefetchService(after);
        runPatientDataServiceAgentCycle(s, tick);
        lockVESOCondMutexPair(&r->guard);
        r->current = nullptr;
        if (r->leaving > 0)
            broadcastVESOCondMutex(&r->guard);
    }
    unlockVESOCondMutexPair(&r->guard);
}

// As a service's own thread waits: for a bump stamped with a tick, which
// every service that has not had it then serves; a bump without a new tick
// and the time-out give no cycle.
void* runRunner(void* arg)
{
    auto* r = static_cast<pdsagt_runner*>(arg);
    int seen = -1;
    int timeout = timeoutOf(r);
    while (isRunning(r)) {
        const int mark = readVESOCondMutexPairMark(r->update_pair);
        if (mark == seen) {
            waitVESOCondMutexPairBump(r->update_pair, mark, timeout);
            continue;
        }
        seen = mark;
        const int stamp = readVESOCondMutexPairStamp(r->update_pair);
        if (stamp >= 0 && isRunning(r)) {
            serveTick(r, stamp);
            timeout = timeoutOf(r);
        }
    }
    return nullptr;
}

void freeRunner(pdsagt_runner* r)
{
    destroyVESOCondMutexPair(&r->guard);
    std::free(r);
}

// A runner for the service's patient, with the service as its first entry
// and its thread started; null when it could not be made. The caller holds
// the list's mutex.
pdsagt_runner* startRunner(veso_patdataservice_agt* s)
{
    auto* r = static_cast<pdsagt_runner*>(std::calloc(1, sizeof(pdsagt_runner)));
    if (r == nullptr)
        return nullptr;
    if (initVESOCondMutexPair(&r->guard) != 0) {
        std::free(r);
        return nullptr;
    }
    app_patdataservice_datacontroller* c = &s->controller;
    r->update_pair = c->update_pair;
    r->kind = s->kind;
    r->timer = c->timer;
    r->patient = c->patient;
    r->ops = c->ops;
    // The entry is there before the thread starts, so that a tick already
    // published is served at once, as on a thread of the service's own.
    r->entries[0] = {s, 0};
    r->count = 1;
    r->running = 1;
    if (createVESOThread(&r->thread, runRunner, r, "pds-runner") != 0) {
        freeRunner(r);
        return nullptr;
    }
    r->next = sRunners;
    sRunners = r;
    return r;
}

// A listed runner of the service's patient and kind with room; the caller
// holds the list's mutex.
pdsagt_runner* runnerWithRoom(const veso_patdataservice_agt* s)
{
    for (pdsagt_runner* r = sRunners; r != nullptr; r = r->next) {
        if (r->update_pair != s->controller.update_pair || r->kind != s->kind)
            continue;
        lockVESOCondMutexPair(&r->guard);
        const bool room = r->count < VESO_PDSAGT_RUNNER_SERVICES;
        unlockVESOCondMutexPair(&r->guard);
        if (room)
            return r;
    }
    return nullptr;
}

void unlist(pdsagt_runner* r)
{
    for (pdsagt_runner** p = &sRunners; *p != nullptr; p = &(*p)->next) {
        if (*p == r) {
            *p = r->next;
            return;
        }
    }
}

// Takes the service's entry off and waits out its cycle under way; true
// when the runner was left with none. A cycle of this runner's own thread
// is not waited for.
bool takeOff(pdsagt_runner* r, veso_patdataservice_agt* s)
{
    lockVESOCondMutexPair(&r->guard);
    for (int i = 0; i < r->count; i++) {
        if (r->entries[i].service == s) {
            r->entries[i] = r->entries[--r->count];
            break;
        }
    }
    if (!pthread_equal(r->thread, getVESOThread())) {
        r->leaving++;
        while (r->current == s)
            waitVESOCond(&r->guard);
        r->leaving--;
    }
    const bool empty = r->count == 0;
    unlockVESOCondMutexPair(&r->guard);
    return empty;
}

} // namespace

bool patientDataServiceSharesRunner(const veso_patdataservice_agt* s)
{
    return (s->kind == VESO_PDSAGT_APPLICATION || s->kind == VESO_PDSAGT_GATEWAY) && s->owner != nullptr &&
           s->controller.update_pair != nullptr && s->controller.timer != nullptr;
}

int joinPatientDataServiceRunner(veso_patdataservice_agt* s)
{
    VESO_REQUIRE(s != nullptr && s->runner == nullptr && patientDataServiceSharesRunner(s));
    pthread_mutex_lock(&sRunnersLock);
    pdsagt_runner* r = runnerWithRoom(s);
    const bool joined = r != nullptr;
    if (joined) {
        lockVESOCondMutexPair(&r->guard);
        r->entries[r->count++] = {s, 0};
        unlockVESOCondMutexPair(&r->guard);
    } else {
        r = startRunner(s);
    }
    s->runner = r;
    pthread_mutex_unlock(&sRunnersLock);
    if (r == nullptr)
        return -1;
    // A runner already waiting serves a tick already published only when
    // woken: the new service's first cycle comes at once, as it would have
    // on a thread of its own.
    if (joined)
        s->controller.ops->wakeCoreManagerPatientClients(s->controller.patient);
    return 0;
}

int leavePatientDataServiceRunner(veso_patdataservice_agt* s)
{
    VESO_REQUIRE(s != nullptr);
    pdsagt_runner* r = s->runner;
    if (r == nullptr)
        return 0;
    s->runner = nullptr;
    // The take-off and the runner's retirement are one step under the
    // list's mutex: no service joins a runner between its last one leaving
    // and its retirement, and only one leaver retires it.
    pthread_mutex_lock(&sRunnersLock);
    const bool retire = takeOff(r, s);
    if (retire) {
        unlist(r);
        runningFlag(r).store(0, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&sRunnersLock);
    if (!retire)
        return 0;
    VESO_REQUIRE(!pthread_equal(r->thread, getVESOThread()));
    r->ops->wakeCoreManagerPatientClients(r->patient);
    const int rc = joinVESOThread(r->thread, nullptr);
    freeRunner(r);
    return rc == 0 ? 0 : -1;
}
