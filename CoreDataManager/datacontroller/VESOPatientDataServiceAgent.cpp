// The patient data service's life and thread: init binds the embedded
// controller to the patient named by its identity card, start runs the
// controller's cycle (an application service's on a runner the patient's
// application services share, any other's on a thread of its own), stop
// clears the running flag and takes the service off its runner or wakes and
// joins its thread, destroy frees what init built. A controller with an
// update pair waits on it alone, for a bump stamped with a new tick (the
// values of that tick are in; ticks missed meanwhile give one cycle with the
// newest, which serves every period that fell due among them); one without
// (a remote patient's relay) waits for a new tick of the patient's timer.
// Each cycle runs the ramps, the due subscriptions, the owner's callback and
// the publications.
#include "CSLog.h"
#include "VESODataTunnel.h"
#include "VESOIds.h"
#include "VESOPatientDataService.h"
#include "VESOPatientDataServiceRunner.h"
#include "VESOSaturate.h"
#include "VESOThread.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

std::atomic_ref<uint8_t> runningFlag(veso_patdataservice_agt* s)
{
    return std::atomic_ref<uint8_t>(s->running);
}

bool isRunning(veso_patdataservice_agt* s)
{
    return runningFlag(s).load(std::memory_order_relaxed) != 0;
}

veso_data_tunnel* createTunnel(const veso_pdsagt_initarg* init)
{
    veso_data_tunnel_initarg t{};
    t.byteCapacity = init->tunnel_bytes > 0 ? init->tunnel_bytes : VESO_PDSAGT_TUNNEL_BYTES;
    t.secondByteCapacity = init->tunnel_bytes_second > 0 ? init->tunnel_bytes_second : t.byteCapacity / 2;
    t.messageCapacity = init->tunnel_messages > 0 ? init->tunnel_messages : VESO_PDSAGT_TUNNEL_MESSAGES;
    t.secondMessageCapacity =
        init->tunnel_messages_second > 0 ? init->tunnel_messages_second : t.messageCapacity / 2;
    t.directionMode = init->tunnel_direction_mode;
    t.blockingKind = 1;
    t.timeout = 1000000;
    return createCommunicationDataTunnel(&t);
}

// The tunnel was allocated by its create.
int freeTunnel(veso_patdataservice_agt* s)
{
    if (s->data_tunnel == nullptr)
        return 0;
    int rc = destroyCommunicationDataTunnel(s->data_tunnel);
    std::free(s->data_tunnel);
    s->data_tunnel = nullptr;
    return rc;
}

bool patientIsRemote(const veso_patdataservice_agt* s)
{
    return serverOfVESOId(s->patient_id) != s->core_service_id;
}

// Waits for a tick after last; the newest tick count, or last when the
// service stops first.
int waitForTick(veso_patdataservice_agt* s, schedtimer* timer, int last, int timeout)
{
    lockVESOCondMutexPair(&timer->pair);
    while (timer->tickCount == last && isRunning(s))
        waitVESOCondForDuration(&timer->pair, timeout);
    int tick = timer->tickCount;
    unlockVESOCondMutexPair(&timer->pair);
    return tick;
}

// Waits for a bump of the update pair stamped with a tick other than last:
// that tick, or last when the service stops first. A bump that brings no
// new tick (an action's wake, a paused patient's) is waited past, and so is
// the time-out: a cycle comes only with a new tick's values. One wake a
// tick, where waiting for the timer first and the pair after took two; and
// the wait is on the mark's word, not the pair's condition, so that the
// patient's controllers, all woken at once, do not queue for its mutex.
int waitForPublishedTick(veso_patdataservice_agt* s, app_patdataservice_datacontroller* c, int last,
                         int timeout)
{
    mtxcondpair* pair = c->update_pair;
    while (isRunning(s)) {
        const int mark = readVESOCondMutexPairMark(pair);
        if (mark == c->last_update_mark) {
            waitVESOCondMutexPairBump(pair, mark, timeout);
            continue;
        }
        c->last_update_mark = mark;
        const int stamp = readVESOCondMutexPairStamp(pair);
        if (stamp >= 0 && stamp != last)
            return stamp;
    }
    return last;
}

// A remote patient's relay fetched the values of the tick: its local
// clients' controllers serve that tick.
void publishRelayedTick(veso_patdataservice_agt* s, app_patdataservice_datacontroller* c, int tick)
{
    if (s->relay_pair != nullptr) {
        lockVESOCondMutexPair(s->relay_pair);
        std::atomic_ref<int>(s->relay_pair->stamp).store(tick, std::memory_order_relaxed);
        unlockVESOCondMutexPair(s->relay_pair);
    }
    c->ops->wakeCoreManagerPatientClients(c->patient);
}

} // namespace

int runPatientDataServiceAgentCycle(veso_patdataservice_agt* s, int tick)
{
    app_patdataservice_datacontroller* c = &s->controller;
    int rc = processDataControllerOnsetVariables(c, tick);
    rc |= processDataControllerSubscription(c, tick);
    // -> csAppPatientDataServiceAgentDataUpdates (VESOCSAppServiceAgentPatientData.cpp) for a client's
    // service, engAppPatientDataServiceAgentDataUpdates (VESOCoreServiceGatewayPatientData.cpp) for an engine's
    if (s->update != nullptr)
        rc |= s->update(s, c);
    rc |= processDataControllerPublication(c, tick);
    return rc;
}

int pdsagtCycleTimeout(int periodUs, float speed)
{
    // A speed that cannot be read (-1), or that is zero, negative or not
    // finite, would give a time-out of no meaning: such a patient is
    // waited for at normal speed.
    double factor = std::isfinite(speed) && speed > 0.0f ? (double)speed : 1.0;
    int32_t t = vesoSaturate<int32_t>((double)periodUs / factor);
    int64_t timeout = (int64_t)t + t / 4;
    return timeout > INT32_MAX ? INT32_MAX : (int)timeout;
}

int initPatientDataServiceAgent(veso_patdataservice_agt* service, const veso_pdsagt_initarg* init)
{
    VESO_REQUIRE(service != nullptr && init != nullptr && init->patient != nullptr && init->ops != nullptr);
    service->protocol_agent = nullptr;
    service->slot = init->slot;
    service->kind = init->kind;
    service->data_tunnel = nullptr;
    if (init->tunnel_wanted != 0) {
        service->data_tunnel = createTunnel(init);
        VESO_REQUIRE(service->data_tunnel != nullptr);
    }
    cmpatient_ident card{};
    if (init->ops->getCoreManagerPatientIDCard(init->patient, &card) != 0) {
        freeTunnel(service);
        return -1;
    }
    bool local = card.kind == VESO_CMPATIENT_LOCAL;
    cs_patdata_ctrl_initarg c = {
        init->core_service_id, card.timer != nullptr ? card.timer->period : 0, card.timer, init->patient,
        local || init->kind != VESO_PDSAGT_RELAY ? card.update_pair : nullptr, service, init->ops,
    };
    service->relay_pair = !local && init->kind == VESO_PDSAGT_RELAY ? card.update_pair : nullptr;
    service->owner = init->owner;
    service->owner_ops = init->owner_ops;
    if (initPatientDataController(&service->controller, &c) != 0) {
        freeTunnel(service);
        return -1;
    }
    service->thread = 0;
    service->runner = nullptr;
    service->core_service_id = init->core_service_id;
    service->patient_table_slot = init->patient_table_slot;
    service->patient_id = init->patient_id;
    return 0;
}

int destroyPatientDataServiceAgent(veso_patdataservice_agt* service)
{
    VESO_REQUIRE(service != nullptr);
    int rc = 0;
    if (service->patient_id != VESO_NO_PATIENT) {
        rc |= freeTunnel(service);
        rc |= destroyPatientDataController(&service->controller);
    }
    service->thread = 0;
    service->data_tunnel = nullptr;
    service->owner = nullptr;
    service->patient_table_slot = -1;
    service->patient_id = VESO_NO_PATIENT;
    runningFlag(service).store(0, std::memory_order_relaxed);
    return rc;
}

void* runPatientDataServiceAgentDataController(void* arg)
{
    auto* s = static_cast<veso_patdataservice_agt*>(arg);
    app_patdataservice_datacontroller* c = &s->controller;
    schedtimer* timer = c->timer;
    if (s->owner == nullptr || timer == nullptr)
        return nullptr;
    int last = 0;
    while (isRunning(s)) {
        int timeout = pdsagtCycleTimeout(timer->period, c->ops->getCoreManagerPatientSpeed(c->patient));
        int tick = c->update_pair != nullptr ? waitForPublishedTick(s, c, last, timeout)
                                             : waitForTick(s, timer, last, timeout);
        if (!isRunning(s))
            break;
        int rc = runPatientDataServiceAgentCycle(s, tick);
        if (rc != -1 && s->kind == VESO_PDSAGT_RELAY && patientIsRemote(s))
            publishRelayedTick(s, c, tick);
        last = tick;
    }
    return nullptr;
}

int startPatientDataServiceAgent(veso_patdataservice_agt* service, void*)
{
    if (service == nullptr || !isPatientDataServiceAgentInitialized(service) || isRunning(service))
        return 0;
    runningFlag(service).store(1, std::memory_order_relaxed);
    if (patientDataServiceSharesRunner(service)) {
        if (joinPatientDataServiceRunner(service) == 0)
            return 0;
        runningFlag(service).store(0, std::memory_order_relaxed);
        return -1;
    }
    if (createVESOThread(&service->thread, runPatientDataServiceAgentDataController, service, "pds-control") != 0) {
        runningFlag(service).store(0, std::memory_order_relaxed);
        service->thread = 0;
        return -1;
    }
    return 0;
}

int stopPatientDataServiceAgent(veso_patdataservice_agt* service, void*)
{
    if (service == nullptr || !isRunning(service))
        return 0;
    runningFlag(service).store(0, std::memory_order_relaxed);
    if (service->data_tunnel != nullptr)
        service->data_tunnel->wake(service->data_tunnel);
    if (service->runner != nullptr)
        return leavePatientDataServiceRunner(service);
    app_patdataservice_datacontroller* c = &service->controller;
    if (isPatientDataServiceAgentInitialized(service))
        c->ops->wakeCoreManagerPatientClients(c->patient);
    // A still timer would hold the thread until its time-out; wake it now.
    if (c->timer != nullptr) {
        lockVESOCondMutexPair(&c->timer->pair);
        broadcastVESOCondMutex(&c->timer->pair);
        unlockVESOCondMutexPair(&c->timer->pair);
    }
    int rc = joinVESOThread(service->thread, nullptr);
    service->thread = 0;
    return rc;
}

int isPatientDataServiceAgentInitialized(veso_patdataservice_agt* service)
{
    return service != nullptr && service->patient_id != VESO_NO_PATIENT &&
                   service->controller.patient != nullptr
               ? 1
               : 0;
}

app_patdataservice_datacontroller* getPatientDataServiceAgentPDC(veso_patdataservice_agt* service)
{
    return service == nullptr ? nullptr : &service->controller;
}

int setPatientDataServiceAgentProtocol(veso_patdataservice_agt* service, void* protocolAgent)
{
    if (service == nullptr || protocolAgent == nullptr)
        return -1;
    service->protocol_agent = protocolAgent;
    return 0;
}

int setPatientDataServiceAgentUpdateFunc(veso_patdataservice_agt* service,
                                         int (*update)(veso_patdataservice_agt*,
                                                       app_patdataservice_datacontroller*))
{
    VESO_REQUIRE(service != nullptr);
    service->update = update;
    return 0;
}

// ---- the application and component names ----

int initAppPatientDataServiceAgent(veso_patdataservice_agt* service, const veso_pdsagt_initarg* init)
{
    return initPatientDataServiceAgent(service, init);
}
veso_patdataservice_agt* findPatientDataServiceInTable(vesorcarray* table, pthread_mutex_t* lock, const void* key)
{
    if (table == nullptr || key == nullptr)
        return nullptr;
    if (lock != nullptr)
        lockVESOMutex(lock);
    const int slot = table->locate(table, key);
    auto* s = slot < 0 ? nullptr : static_cast<veso_patdataservice_agt*>(table->get(table, slot));
    if (lock != nullptr)
        unlockVESOMutex(lock);
    return s;
}

int removePatientDataServiceFromTable(vesorcarray* table, pthread_mutex_t* lock, const void* key)
{
    VESO_REQUIRE(table != nullptr && lock != nullptr && key != nullptr);
    lockVESOMutex(lock);
    const int slot = table->locate(table, key);
    int rc = 0;
    if (slot >= 0) {
        auto* s = static_cast<veso_patdataservice_agt*>(table->get(table, slot));
        if (s == nullptr) {
            rc = -1;
        } else {
            rc |= stopPatientDataServiceAgent(s, nullptr);
            rc |= destroyPatientDataServiceAgent(s);
        }
        rc |= table->release(table, slot) < 0 ? -1 : 0;
    }
    unlockVESOMutex(lock);
    return rc;
}

int destroyAppPatientDataServiceAgent(veso_patdataservice_agt* service)
{
    return destroyPatientDataServiceAgent(service);
}
int startAppPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored)
{
    return startPatientDataServiceAgent(service, ignored);
}
int stopAppPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored)
{
    return stopPatientDataServiceAgent(service, ignored);
}
void* runAppPatientDataServiceAgentDataController(void* service)
{
    return runPatientDataServiceAgentDataController(service);
}
app_patdataservice_datacontroller* getAppPatientDataServiceAgentPDC(veso_patdataservice_agt* service)
{
    return getPatientDataServiceAgentPDC(service);
}
int setAppPatientDataServiceAgentProtocol(veso_patdataservice_agt* service, void* protocolAgent)
{
    return setPatientDataServiceAgentProtocol(service, protocolAgent);
}
int setAppPatientDataServiceAgentUpdateFunc(veso_patdataservice_agt* service,
                                            int (*update)(veso_patdataservice_agt*,
                                                          app_patdataservice_datacontroller*))
{
    return setPatientDataServiceAgentUpdateFunc(service, update);
}

int initCompPatientDataServiceAgent(veso_patdataservice_agt* service, const veso_pdsagt_initarg* init)
{
    VESO_REQUIRE(init != nullptr);
    return initPatientDataServiceAgent(service, init);
}
int destroyCompPatientDataServiceAgent(veso_patdataservice_agt* service)
{
    return destroyPatientDataServiceAgent(service);
}
int startCompPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored)
{
    return startPatientDataServiceAgent(service, ignored);
}
int stopCompPatientDataServiceAgent(veso_patdataservice_agt* service, void* ignored)
{
    return stopPatientDataServiceAgent(service, ignored);
}
void* runCompPatientDataServiceAgentDataController(void* service)
{
    return runPatientDataServiceAgentDataController(service);
}
app_patdataservice_datacontroller* getCompPatientDataServiceAgentPDC(veso_patdataservice_agt* service)
{
    return getPatientDataServiceAgentPDC(service);
}
int setCompPatientDataServiceAgentProtocol(veso_patdataservice_agt* service, void* protocolAgent)
{
    return setPatientDataServiceAgentProtocol(service, protocolAgent);
}
int setCompPatientDataServiceAgentUpdateFunc(veso_patdataservice_agt* service,
                                             int (*update)(veso_patdataservice_agt*,
                                                           app_patdataservice_datacontroller*))
{
    return setPatientDataServiceAgentUpdateFunc(service, update);
}
