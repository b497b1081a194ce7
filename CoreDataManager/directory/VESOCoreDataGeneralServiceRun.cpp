// The directory service running: start opens the advertise daemon and the
// info desk and starts two threads; stop ends them. The advertise thread
// waits on the tunnel both daemons deliver into and hands every message to
// the protocol agent tree, which answers through the actions. The time
// thread handles the queued declines as they come and, once a period of 2
// seconds, sends the self-claim and the local patient and simulator lists, and ages the
// neighbours and the remote lists, so that what a silent server announced
// is gone after 8 periods.
//
// The running flag is the only state the threads share with start and
// stop: a byte read through std::atomic_ref. Stop clears it, wakes the
// tunnel (the advertise thread's wait returns) and the time thread's
// sleep, and joins both; the time thread looks at the flag under its
// pair's mutex before it sleeps, so a stop cannot slip in between.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"
#include "VESOCoreServiceProtocol.h"
#include "VESODataXBar.h"
#include "VESOThread.h"
#include "VESOTime.h"

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int CDGS_PERIOD_US = 2000000;
constexpr int CDGS_RECEIVE_BUFFER = 10004;

std::atomic<uint32_t> activePatientType{CDGS_DEFAULT_ACTIVE_PATIENT_TYPE};

std::atomic_ref<uint8_t> runningOf(veso_core_general_service* service)
{
    return std::atomic_ref<uint8_t>(service->running);
}

// What both threads need before they loop: a host and the advertise
// daemon open on a cross bar.
bool readyToRun(veso_core_general_service* service)
{
    const cdgs_dm_service_path& daemon = service->daemons[0];
    return service->host != nullptr && service->xbar != nullptr && daemon.slot != -1 && daemon.flowId >= 0;
}

void* runAdvertiseThread(void* arg)
{
    veso_core_general_service* service = (veso_core_general_service*)arg;
    if (!readyToRun(service))
        return nullptr;
    char buffer[CDGS_RECEIVE_BUFFER];
    while (runningOf(service).load(std::memory_order_relaxed) != 0) {
        std::memset(buffer, 0, sizeof(buffer));
        sockaddr_in sender{};
        int flow = -1;
        int mode = 0;
        vesocompathtxrxarg in = {&sender, buffer, (int32_t)sizeof(buffer)};
        const int length = recvFromDataXBarAppDataTunnel(service->xbar, &service->tunnel, &flow, &mode, &in);
        if (length <= 0)
            continue;
        proto_msg_txrxarg message{};
        message.peer = &sender;
        message.buffer = buffer;
        message.length = length;
        service->root.translate(&service->root, &message, mode);
    }
    return nullptr;
}

// Sleeps the rest of the period, cut short by stop or by a queued decline
// (the pair's mark, set by the queue).
void sleepRestOfPeriod(veso_core_general_service* service, long long us)
{
    lockVESOCondMutexPair(&service->timeWake);
    if (runningOf(service).load(std::memory_order_relaxed) != 0 && service->timeWake.mark != CDGS_DECLINE_QUEUED)
        waitVESOCondForDuration(&service->timeWake, (int)std::max(1LL, us));
    service->timeWake.mark = -1;
    unlockVESOCondMutexPair(&service->timeWake);
}

// The declines are handled as soon as they are queued, so that the agent
// of a client taken apart to make room for another is free at once; the
// announcements and the ageing keep their period.
void* runTimeThread(void* arg)
{
    veso_core_general_service* service = (veso_core_general_service*)arg;
    if (!readyToRun(service))
        return nullptr;
    long long lastPeriod = 0;
    while (runningOf(service).load(std::memory_order_relaxed) != 0) {
        processCDGSXBarDeclineServiceRequest(service);
        const long long now = vesoMonotonicUs();
        if (lastPeriod == 0 || now - lastPeriod >= CDGS_PERIOD_US) {
            processCDGSPeriodicInfo(service);
            lastPeriod = now;
        }
        sleepRestOfPeriod(service, lastPeriod + CDGS_PERIOD_US - vesoMonotonicUs());
    }
    return nullptr;
}

} // namespace

int startVESOCoreDataGeneralService(veso_core_general_service* service, dataxbar* xbar)
{
    VESO_REQUIRE(service != nullptr && xbar != nullptr);
    runningOf(service).store(1, std::memory_order_relaxed);
    VESO_REQUIRE(service->daemons[0].slot != -1);
    service->xbar = xbar;
    // A stop before woke the tunnel for good; its waits must block again.
    if (rearmCommunicationDataTunnel(&service->tunnel) != 0 || startCDGSAdvertiseDaemonService(service) != 0 ||
        startCDGSInfoDeskDaemonService(service) != 0)
        return -1;
    if (createVESOThread(&service->advertiseThread, runAdvertiseThread, service, "dir-advertise") != 0) {
        service->advertiseThread = 0;
        return -1;
    }
    if (createVESOThread(&service->timeThread, runTimeThread, service, "dir-time") != 0) {
        service->timeThread = 0;
        return -1;
    }
    return 0;
}

int stopVESOCoreDataGeneralService(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    if (runningOf(service).exchange(0, std::memory_order_relaxed) == 0)
        return 0;
    int result = service->tunnel.wake(&service->tunnel);
    lockVESOCondMutexPair(&service->timeWake);
    broadcastVESOCondMutex(&service->timeWake);
    unlockVESOCondMutexPair(&service->timeWake);
    for (pthread_t* thread : {&service->advertiseThread, &service->timeThread}) {
        if (*thread != 0 && joinVESOThread(*thread, nullptr) != 0)
            result = -1;
        *thread = 0;
    }
    return result;
}

int processCDGSPeriodicInfo(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    cdgs_advertise_context context = {service->xbarId, service->coreServiceId, service};
    int result = sendCoreServiceSelfclaim(service);
    result |= advertiseCoreServiceAdListInfo(service, CDGS_LIST_PATIENTS, &context);
    result |= advertiseCoreServiceAdListInfo(service, CDGS_LIST_SIMULATORS, &context);
    result |= processCDGSNeighborTTL(service);
    for (int kind : {CDGS_LIST_PATIENTS, CDGS_LIST_PROFILES, CDGS_LIST_SIMULATORS, CDGS_LIST_SERVICES}) {
        cs_info_list* list = getCDGSAdInfoList(&service->remoteInfo, kind);
        result |= list == nullptr ? -1 : list->ageAll(list);
    }
    return result;
}

uint32_t getCoreServiceActivePatientType(veso_core_general_service*)
{
    return activePatientType.load(std::memory_order_relaxed);
}

int setCoreServiceActivePatientType(veso_core_general_service*, uint32_t type)
{
    activePatientType.store(type, std::memory_order_relaxed);
    return 0;
}
