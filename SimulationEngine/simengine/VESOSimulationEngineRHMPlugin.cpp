// The hardware-board service's provider, its agents and their threads.
// See the header for the life of an agent; the board daemons that accept
// the connections live in VESOSimulationEngineRHMDaemon.cpp, the protocol
// actions in VESOSimulationEngineRHMActions.cpp.
#include "VESOSimulationEngineRHMPlugin.h"

#include "CSLog.h"
#include "VESOFairShare.h"
#include "VESOPhyState.h"
#include "VESOPhy_TCP.h"
#include "VESORawCommunicationPath.h"
#include "VESOSimDataMessages.h"
#include "VESOSimulationEngine.h"
#include "VESOSimulationProtocol.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Defaults for the agent's tunnel, used when the init argument holds 0. The replies then get half
// of each: 5120 bytes and 16 slots.
constexpr int kTunnelBytes = 10240;
constexpr int kTunnelSlots = 32;
constexpr int kTunnelTimeout = 1000000;
// Room for the longest message plus the header that sendToRHMServiceAgent adds in place.
constexpr int kFrameBytes = SE_RHM_MESSAGE_BYTES + DATAXBAR_PHY_HEADER_SIZE;
// The incoming buffer holds a whole message behind the headers the
// dispatcher strips, so that a reply built into it in place always fits.
constexpr int kIncomingBytes = 2 * SE_RHM_MESSAGE_BYTES;
constexpr uint8_t kHeard = 1; // the agent's heard byte once a valid board message came

// The byte is plain memory in a zeroed record, so each access from several threads goes through an
// atomic reference. The incoming thread sets it to 1 when the board has left, and the provider's
// reaper reads it.
std::atomic_ref<uint8_t> finishedOf(veso_rhmservice_agt* a)
{
    return std::atomic_ref<uint8_t>(a->finished);
}

veso_se_general_service* hostOf(veso_service_provider* p)
{
    return p == nullptr ? nullptr : static_cast<veso_se_general_service*>(getServiceProviderHost(p));
}

veso_simulationengine_patient* patientOf(veso_rhmservice_agt* a)
{
    veso_simulation_engine* engine = getSERHMServiceAgentSimulationEngine(a);
    return engine == nullptr ? nullptr : getSimulationEnginePatient(engine);
}

int resetValueOf(veso_rhmservice_agt* a)
{
    const int state = getSEPatientState(patientOf(a));
    // The value sent for HW_RESET: 0 in the two connected states, 1 in any other.
    return state == VESO_SIMSTATE_CONNECTED_IDLE || state == VESO_SIMSTATE_CONNECTED ? 0 : 1;
}

// The board port's places, as its records name them, worded as the cross
// bar's ports word theirs.
veso_place_kind boardPlaces = {"Board port", "board", "", " that had sent no valid board message",
                               "places of boards", {}, {}, {}};

// The port boards connect to, from the general service's record of the
// board daemon's listening path; 0 when there is none.
uint16_t boardPortOf(veso_service_provider* p)
{
    commu_path* listening = getSEGSDaemonServicePath(hostOf(p), SEGS_RHM_DAEMON);
    return listening == nullptr ? 0 : listening->identity.localPort;
}

std::string peerOf(commu_path* path)
{
    return dottedIPv4(path->identity.remoteAddress) + ":" + std::to_string(path->identity.remotePort);
}

// Builds the update {reference, 0, rows} in mode 0 and sends it.
int sendUpdate(veso_rhmservice_agt* a, varray* rows)
{
    char buffer[SE_RHM_MESSAGE_BYTES];
    int mode = 0;
    int size = (int)sizeof(buffer);
    const sim_upt_sim_arg arg = {a->sdc.reference, 0, rows};
    const int total = m_g_update_simulator(&a->protocol, &mode, &arg, buffer, &size);
    // The generator returns the message's length. Zero or less means no message was built, and
    // nothing is sent.
    if (total <= 0)
        return -1;
    vesocompathtxrxarg message = {nullptr, buffer, total};
    return a->send(a, 1, mode, &message) < 0 ? -1 : 0;
}

// Thread ids cleared; running and the incoming, send and receive
// functions set for an agent that is ready, cleared otherwise.
void resetAgentRecord(veso_rhmservice_agt* a, bool ready)
{
    a->incomingThread = 0;
    a->controllerThread = 0;
    a->periodicThread = 0;
    // Cleared so that the reaper does not pick a freed record as one whose board has left.
    finishedOf(a).store(0);
    seRHMRunningOf(a).store(ready ? 1 : 0);
    a->incoming = ready ? processRHMServiceAgentIncomingInfo : nullptr;
    a->send = ready ? sendToRHMServiceAgent : nullptr;
    a->receive = ready ? recvFromRHMServiceAgent : nullptr;
}

long long monotonicUs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Setting the wall clock does not disturb this time, so the start times of boards stay in
    // order. For example 2 s and 500000 ns give 2000500.
    return (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

std::atomic_ref<uint8_t> heardOf(veso_rhmservice_agt* a)
{
    return std::atomic_ref<uint8_t>(a->heard);
}

// Cuts the periodic thread's second short.
void wakePeriodic(veso_rhmservice_agt* a)
{
    // The periodic thread tests the running flag under this same lock before it waits. A caller
    // that clears the flag first is therefore either seen by that test or wakes the wait; no wake
    // is lost between the two.
    lockVESOCondMutexPair(&a->pause);
    broadcastVESOCondMutex(&a->pause);
    unlockVESOCondMutexPair(&a->pause);
}

// Ends the agent's threads but the caller's own; the OR of the joins.
int joinAgentThreads(veso_rhmservice_agt* a)
{
    int rc = 0;
    for (pthread_t* t : {&a->incomingThread, &a->controllerThread, &a->periodicThread}) {
        // 0 stands for a thread that was not started or is already joined. A thread cannot join
        // itself, so the caller's own id is only cleared.
        if (*t != 0 && !pthread_equal(*t, pthread_self()))
            rc |= joinVESOThread(*t, nullptr);
        *t = 0;
    }
    return rc;
}

// Running cleared, the path shut and its threads joined, every wait of
// the agent's threads cut short.
int haltAgent(veso_rhmservice_agt* a)
{
    // Cleared before the waits are cut short, so that a thread that wakes finds the flag down and
    // leaves its loop. The data controller's thread waits on the shared timer and notices at its
    // next tick or timeout.
    seRHMRunningOf(a).store(0);
    int rc = closeRawCommunicationPath(&a->path, nullptr);
    rc |= stopRawCommunicationPath(&a->path, nullptr);
    rc |= commDataTunnelWakeFunc(&a->tunnel);
    wakePeriodic(a);
    return rc;
}

int releaseAgent(veso_rhmservice_agt* a)
{
    // The id and the provider are copied out first, because the record is no longer this agent's
    // once its slot has been removed. The agent's threads must have ended before this call.
    const int id = getVESOServiceHandleAgentSlot(a->slot);
    veso_service_provider* provider = a->provider;
    int rc = destroySERHMServiceAgent(a);
    rc |= removeServiceProviderAgent(provider, a->slot);
    VESO_LOG_PACED_ON(&seRHMBoardRecordPace, INFO,
                      "RHM decline  simulation engine service request !!! remove agent " << id);
    return rc;
}

} // namespace

// One pace shared by the records of boards coming and going, here and in requireSEGSService, so
// that a burst of connections does not fill the log.
vesorecordpace seRHMBoardRecordPace{};

void reapSERHMServiceAgents(veso_service_provider* p)
{
    if (p == nullptr || !p->active)
        return;
    // Stopping an agent frees its slot, so the scan and the stops stay under one hold of the
    // provider's mutex.
    lockVESOMutex(&p->mutex);
    for (int slot = 0; slot < SE_RHM_MAX_AGENTS; slot++) {
        auto* a = static_cast<veso_rhmservice_agt*>(getServiceProviderAgent(p, slot));
        // A slot whose record does not yet name this provider is still being set up and is passed
        // over. Only agents whose incoming thread has marked them finished are stopped, so boards
        // still connected are untouched.
        if (a != nullptr && a->provider == p && finishedOf(a).load() == 1)
            stopSERHMServiceAgent(a, nullptr);
    }
    unlockVESOMutex(&p->mutex);
}

// Every board connection is a stranger until it sends a valid board
// message, and any host may open them at will: once every place is taken,
// the fair share by remote address decides (chooseVESOPlaceToGive). A
// newcomer takes the place of a board of the address holding the most,
// spoken or not, while that address would still hold more than the
// newcomer's; else that of its own address's oldest silent board; else it
// is refused. Lock order: the provider's mutex, then the stopped agent's
// path and threads.
bool admitSERHMBoard(veso_service_provider* p, uint32_t newcomer)
{
    if (p == nullptr || !p->active)
        return false;
    lockVESOMutex(&p->mutex);
    // The two arrays run in step: holders[i] describes agents[i]. Empty slots are left out, so an
    // index is not a slot number; with slots 0 and 2 taken, the agent of slot 2 is at index 1.
    veso_rhmservice_agt* agents[SE_RHM_MAX_AGENTS];
    veso_place_holder holders[SE_RHM_MAX_AGENTS];
    int taken = 0;
    for (int slot = 0; slot < SE_RHM_MAX_AGENTS; slot++) {
        auto* a = static_cast<veso_rhmservice_agt*>(getServiceProviderAgent(p, slot));
        if (a == nullptr || a->provider != p)
            continue;
        agents[taken] = a;
        // The last value is true for a board that has not yet been heard, the silent kind the rule
        // treats differently.
        holders[taken] = {a->path.identity.remoteAddress, a->startedUs, heardOf(a).load() == 0};
        taken++;
    }
    bool room = taken < SE_RHM_MAX_AGENTS;
    if (!room) {
        const veso_place_choice choice =
            giveVESOPlace(&boardPlaces, boardPortOf(p), SE_RHM_MAX_AGENTS, holders, taken, newcomer, "board");
        // A negative holder means that nobody gives way and the newcomer is refused.
        if (choice.holder >= 0) {
            // The stop joins the board's threads and removes its slot, so the place is given up
            // before the newcomer asks for one.
            stopSERHMServiceAgent(agents[choice.holder], nullptr);
            room = true;
        }
    }
    unlockVESOMutex(&p->mutex);
    // True says that there was room at this moment. No place is reserved, so the caller must still
    // handle an add that fails.
    return room;
}

veso_service_provider* startVESOSERHMService(veso_se_general_service* host, veso_service_provider* provider)
{
    if (host == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    veso_service_provider* p = provider;
    if (p == nullptr) {
        // Only without a record from the caller is one allocated, and it then belongs to whoever
        // receives the returned pointer.
        p = static_cast<veso_service_provider*>(std::calloc(1, sizeof(veso_service_provider)));
        if (p == nullptr)
            return nullptr;
    }
    // An active provider is returned as it stands; initialising it again would lose track of its
    // agents.
    if (p->active)
        return p;
    veso_service_provider_initarg arg{};
    arg.serviceId = SE_RHM_SERVICE_ID;
    arg.secondWord = -1;
    // The same bound as the slot loops of this file, which would miss agents beyond it.
    arg.maxAgents = SE_RHM_MAX_AGENTS;
    arg.agentRecordSize = (int)sizeof(veso_rhmservice_agt);
    arg.agentKeySize = -1;
    arg.host = host;
    if (initServiceProvider(p, &arg) != 0) {
        // Frees only what was allocated above, not a record the caller passed in.
        if (provider == nullptr)
            std::free(p);
        return nullptr;
    }
    // Set once the initialisation has succeeded; requireSEGSService refuses requests while there
    // is no require function.
    p->require = requireSimulationEngineRHMService;
    p->decline = declineSimulationEngineRHMService;
    return p;
}

int stopVESOSERHMService(veso_service_provider* provider, void*)
{
    VESO_REQUIRE(provider != nullptr);
    if (!provider->active)
        return 0;
    int rc = 0;
    lockVESOMutex(&provider->mutex);
    for (int slot = 0; slot < SE_RHM_MAX_AGENTS; slot++) {
        auto* a = static_cast<veso_rhmservice_agt*>(getServiceProviderAgent(provider, slot));
        // The results are combined, so an agent that fails to stop cleanly does not keep the
        // others running. The provider itself stays active.
        if (a != nullptr && a->provider == provider)
            rc |= stopSERHMServiceAgent(a, nullptr);
    }
    unlockVESOMutex(&provider->mutex);
    return rc;
}

int requireSimulationEngineRHMService(veso_service_provider* provider, veso_service_applicant* applicant,
                                      void* request)
{
    auto* r = static_cast<se_rhmservice_req*>(request);
    VESO_REQUIRE(provider != nullptr && applicant != nullptr && r != nullptr && r->serviceId == SE_RHM_SERVICE_ID &&
                 r->path != nullptr);
    // Boards that have left are freed first, so that they are not counted as holders and no live
    // board loses its place because of them.
    reapSERHMServiceAgents(provider);
    const uint32_t newcomer = r->path->identity.remoteAddress;
    const bool admitted = admitSERHMBoard(provider, newcomer);
    const int slot = admitted ? addServiceProviderAgent(provider, nullptr) : -1;
    auto* a = slot < 0 ? nullptr : static_cast<veso_rhmservice_agt*>(getServiceProviderAgent(provider, slot));
    if (a == nullptr) {
        // A slot without a usable record is given back, or it would stay taken with no agent
        // behind it.
        if (slot >= 0)
            removeServiceProviderAgent(provider, slot);
        // No place: the rule refused it, with its record, or the place it
        // made was not yet free.
        if (admitted)
            recordVESOPlaceRefused(&boardPlaces, boardPortOf(provider), SE_RHM_MAX_AGENTS, newcomer, "board");
        return -1;
    }
    // Clears whatever the slot's record held before. With thread ids, flags and functions at zero,
    // the cleanup code can tell what was never started.
    std::memset(a, 0, sizeof(*a));
    a->slot = slot;
    a->serviceId = SE_RHM_SERVICE_ID;
    // The four zeros ask initSERHMServiceAgent for the default tunnel sizes.
    se_rhmagt_initarg init = {provider, r->path, 0, 0, 0, 0};
    // The agent's one tunnel serves both directions of the path: what the board sends is taken
    // from it, and what is put into it goes to the board.
    vesocompathrawlinkarg link = {&a->tunnel, &a->tunnel, 0};
    // When this fails the agent has undone its own parts and request.path is still set, so the
    // daemon task closes the connection.
    if (initSERHMServiceAgent(a, &init) != 0) {
        removeServiceProviderAgent(provider, slot);
        return -1;
    }
    // From here on the connection is the agent's: the caller no longer
    // closes it when the require fails.
    r->path = nullptr;
    if (linkRawCommunicationPath(&a->path, &link) != 0) {
        // No thread runs yet, so the agent can be destroyed without halting and joining first.
        destroySERHMServiceAgent(a);
        removeServiceProviderAgent(provider, slot);
        return -1;
    }
    // A start that fails stops what it started and frees the agent; the
    // connection is closed with it.
    if (startSERHMServiceAgent(a, nullptr) != 0) {
        VESO_LOG(WARNING) << "Hardware board " << peerOf(&a->path) << ": its agent did not start; closed";
        // Halt, join and release in this order: the threads use the record until they have been
        // joined, and they end only after the halt.
        haltAgent(a);
        joinAgentThreads(a);
        releaseAgent(a);
        return -1;
    }
    // A bare slot, from which requireSEGSService makes the handle.
    return getVESOServiceHandleAgentSlot(slot);
}

int declineSimulationEngineRHMService(veso_service_provider* provider, veso_service_applicant*, void* request)
{
    auto* r = static_cast<se_rhmservice_req*>(request);
    VESO_REQUIRE(provider != nullptr && r != nullptr);
    if (r->serviceId != SE_RHM_SERVICE_ID || r->agentId < 0)
        return -1;
    auto* a = static_cast<veso_rhmservice_agt*>(getServiceProviderAgent(provider, r->agentId));
    VESO_REQUIRE(a != nullptr);
    lockVESOMutex(&provider->mutex);
    // An agent that is neither running nor finished is released directly, because
    // stopSERHMServiceAgent returns at once for it and would leave the slot taken.
    const int rc = seRHMRunningOf(a).load() != 0 || finishedOf(a).load() != 0 ? stopSERHMServiceAgent(a, nullptr)
                                                                                : releaseAgent(a);
    unlockVESOMutex(&provider->mutex);
    return rc;
}

int initSERHMServiceAgent(veso_rhmservice_agt* a, se_rhmagt_initarg* arg)
{
    VESO_REQUIRE(a != nullptr && arg != nullptr && arg->provider != nullptr && arg->path != nullptr);
    a->provider = arg->provider;
    // A byte copy, so for a while two records name the same connection. Until this function
    // returns 0 it belongs to the caller, which is why the failure paths below leave the path
    // alone.
    std::memcpy(&a->path, arg->path, sizeof(a->path));
    // Found through the provider's host, so the provider has to be stored first.
    veso_simulation_engine* engine = getSERHMServiceAgentSimulationEngine(a);
    VESO_REQUIRE(engine != nullptr);
    veso_simulationengine_patient* patient = getSimulationEnginePatient(engine);

    const int bytes = arg->tunnelBytes > 0 ? arg->tunnelBytes : kTunnelBytes;
    const int slots = arg->slots > 0 ? arg->slots : kTunnelSlots;
    // Reply sizes not given follow the sizes actually used: 4000 bytes and 10 slots would give
    // 2000 and 5.
    veso_data_tunnel_initarg tunnel = {bytes,
                                       arg->replyBytes > 0 ? arg->replyBytes : bytes / 2,
                                       slots,
                                       arg->replySlots > 0 ? arg->replySlots : slots / 2,
                                       VESO_TUNNEL_BOTH_DIRECTIONS,
                                       VESO_TUNNEL_WAIT,
                                       kTunnelTimeout,
                                       0};
    if (initCommunicationDataTunnel(&a->tunnel, &tunnel) != 0)
        return -1;
    // From here on each failure takes down what was built before it, the latest part first.
    if (initSERHMServiceProtocolAgent(&a->protocol, a) != 0) {
        destroyCommunicationDataTunnel(&a->tunnel);
        return -1;
    }
    schedtimer* timer = getTimerByIndex(&patient->scheduler, VESO_SEP_DATACONTROLLER_TIMER);
    // The agent goes in as the controller's owner; seSERHMServiceAgentDataUpdates casts it back.
    // Without a timer the period is 0, and the data controller's thread ends as soon as it starts.
    se_simdata_ctrl_initarg sdc = {getSimulationEngineID(engine),
                                   getSEPatientReference(patient),
                                   timer != nullptr ? timer->period : 0,
                                   timer,
                                   patient,
                                   &patient->wake,
                                   a};
    if (initSimulatorDataController(&a->sdc, &sdc) != 0) {
        destroyVESOSimProtocolAgent(&a->protocol);
        destroyCommunicationDataTunnel(&a->tunnel);
        return -1;
    }
    // The reset variable must be the board's subscription 0: every reset
    // update names it by that id.
    int period = 0;
    int scale = 1;
    simsub_arg reset = {nullptr, "HW_RESET", &period, nullptr, nullptr, &scale};
    const int id = addSEDataControllerDataSubscription(&a->sdc, &reset);
    if (id != 0) {
        // A positive id means that the subscription was made, but under the wrong number, so it is
        // withdrawn. A negative one means that there is nothing to withdraw.
        if (id > 0) {
            VESO_LOG(WARNING) << "PANIC !!! Reset variable is not the first subscription for SDC " << &a->sdc;
            delSEDataControllerDataSubscription(&a->sdc, id);
        }
        destroySimulatorDataController(&a->sdc);
        destroyVESOSimProtocolAgent(&a->protocol);
        destroyCommunicationDataTunnel(&a->tunnel);
        return -1;
    }
    if (initVESOCondMutexPair(&a->pause) != 0) {
        destroySimulatorDataController(&a->sdc);
        destroyVESOSimProtocolAgent(&a->protocol);
        destroyCommunicationDataTunnel(&a->tunnel);
        return -1;
    }
    a->update = seSERHMServiceAgentDataUpdates;
    // Comes last, when every part exists: it sets running to 1 and installs the functions the
    // threads call.
    resetAgentRecord(a, true);
    return 0;
}

int startSERHMServiceAgent(veso_rhmservice_agt* a, void*)
{
    VESO_REQUIRE(a != nullptr);
    // Must be set before any thread is created, since each of their loops ends as soon as it does
    // not read 1.
    seRHMRunningOf(a).store(1);
    // The age by which admitSERHMBoard compares boards.
    a->startedUs = monotonicUs();
    heardOf(a).store(0);
    if (startRawCommunicationPath(&a->path, nullptr) != 0)
        return -1;
    // -> processRHMServiceAgentIncomingInfo (this file), once the agent is ready
    if (createVESOThread(&a->incomingThread, a->incoming, a, "board-in") != 0) {
        // The id is reset after a failed creation, so that joinAgentThreads does not join a thread
        // that does not exist.
        a->incomingThread = 0;
        return -1;
    }
    int rc = 0;
    if (createVESOThread(&a->periodicThread, processRHMServiceAgentPeriodicInfo, a, "board-periodic") != 0) {
        a->periodicThread = 0;
        // The remaining thread is still tried. The caller sees -1 and halts, joins and releases
        // whatever did start.
        rc = -1;
    }
    if (createVESOThread(&a->controllerThread, runRHMServiceAgentDataController, a, "board-control") != 0) {
        a->controllerThread = 0;
        rc = -1;
    }
    return rc;
}

int stopSERHMServiceAgent(veso_rhmservice_agt* a, void*)
{
    VESO_REQUIRE(a != nullptr);
    // Such an agent has nothing left to stop. A finished one has running at 0 too, but its threads
    // still wait to be joined and its slot to be freed.
    if (seRHMRunningOf(a).load() == 0 && finishedOf(a).load() == 0)
        return 0;
    VESO_LOG_PACED_ON(&seRHMBoardRecordPace, INFO, "Hardware board " << peerOf(&a->path) << ": connection closed");
    int rc = haltAgent(a);
    rc |= joinAgentThreads(a);
    // The record must not be used after this. The callers hold the provider's mutex throughout, so
    // no other scan meets the agent half freed.
    rc |= releaseAgent(a);
    return rc;
}

int destroySERHMServiceAgent(veso_rhmservice_agt* a)
{
    VESO_REQUIRE(a != nullptr);
    // Each part is destroyed even when an earlier one reports an error. The agent's threads must
    // have been joined, as they use all of these.
    int rc = destroyRawCommunicationPath(&a->path);
    rc |= destroyCommunicationDataTunnel(&a->tunnel);
    rc |= destroyVESOSimProtocolAgent(&a->protocol);
    rc |= destroySimulatorDataController(&a->sdc);
    rc |= destroyVESOCondMutexPair(&a->pause);
    // Running becomes 0 and the functions null, so a later stop returns at once and a later send
    // fails its check.
    resetAgentRecord(a, false);
    return rc != 0 ? -1 : 0;
}

se_simdataservice_datacontroller* getSERHMServiceAgentSDC(veso_rhmservice_agt* a)
{
    return a == nullptr ? nullptr : &a->sdc;
}

veso_simulation_engine* getSERHMServiceAgentSimulationEngine(veso_rhmservice_agt* a)
{
    // The way leads from the agent to its provider, the general service and the engine; a null
    // agent, provider or host gives null.
    veso_se_general_service* gs = a == nullptr ? nullptr : hostOf(a->provider);
    return gs == nullptr ? nullptr : getSimulationEngineGeneralServiceHost(gs);
}

int getSERHMServiceAgentServiceHandle(veso_rhmservice_agt* a)
{
    VESO_REQUIRE(a != nullptr);
    return makeVESOServiceHandle(SE_RHM_SERVICE_ID, getVESOServiceHandleAgentSlot(a->slot));
}

int recvFromRHMServiceAgent(veso_rhmservice_agt* a, int direction, int* mode, vesocompathtxrxarg* message)
{
    if (direction != 0)
        return -1;
    VESO_REQUIRE(a != nullptr && message != nullptr && message->buffer != nullptr && message->length > 0);
    // The length carries the buffer's size on the way in and the message's size on the way out, so
    // the size is kept before the tunnel call.
    const int capacity = message->length;
    // The tunnel's functions are named from its own side: its send hands data out to the agent,
    // and its receive, used in sendToRHMServiceAgent, takes data in.
    const int n = a->tunnel.send(&a->tunnel, 0, message);
    if (n <= 0)
        return -1;
    int frameMode = 0;
    const int length = msgDetachPhyHeader(message->buffer, capacity, n, &frameMode);
    if (length < 0)
        return -1;
    message->length = length;
    // A frame mode of -1 is passed on as mode 0; other modes go through unchanged.
    if (mode != nullptr)
        *mode = frameMode == -1 ? 0 : frameMode;
    return length;
}

int sendToRHMServiceAgent(veso_rhmservice_agt* a, int direction, int mode, vesocompathtxrxarg* message)
{
    if (direction != 1 || mode > 5)
        return -1;
    VESO_REQUIRE(a != nullptr && message != nullptr && message->buffer != nullptr && message->length > 0);
    // This bound keeps the copy inside the frame and leaves room for the header.
    if (message->length > SE_RHM_MESSAGE_BYTES)
        return -1;
    char frame[kFrameBytes];
    // Copied because the header is added in place, and the caller's buffer need not have room for
    // it.
    std::memcpy(frame, message->buffer, (size_t)message->length);
    const int length = msgAttachPhyHeader(frame, (int)sizeof(frame), message->length, mode);
    if (length < 0)
        return -1;
    vesocompathtxrxarg put = {message->peer, frame, length};
    return a->tunnel.receive(&a->tunnel, 1, &put);
}

void* processRHMServiceAgentIncomingInfo(void* argument)
{
    auto* a = static_cast<veso_rhmservice_agt*>(argument);
    char buffer[kIncomingBytes];
    while (seRHMRunningOf(a).load() == 1) {
        // Any other state means that the connection is gone, and the loop ends although running is
        // still 1.
        const int32_t state = pathStateOf(&a->path).load();
        if (state != VESO_PATH_OPEN && state != VESO_PATH_ACTIVE)
            break;
        std::memset(buffer, 0, SE_RHM_MESSAGE_BYTES);
        vesocompathtxrxarg take = {nullptr, buffer, SE_RHM_MESSAGE_BYTES};
        int mode = 0;
        // A wait that brought nothing and a frame whose header does not decode both give -1; the
        // loop then only tests its conditions again.
        const int n = a->receive(a, 0, &mode, &take);
        if (n > 0) {
            proto_msg_txrxarg message{};
            message.peer = take.peer;
            message.buffer = buffer;
            message.length = n;
            const uint32_t whole = std::atomic_ref<uint32_t>(a->protocol.wholeMessages).load(std::memory_order_relaxed);
            translateProtocolAgent(&a->protocol, &message, mode);
            // The protocol agent counts the whole messages it recognised. If the count goes from 4
            // to 5 the board is marked as heard; bytes that leave it at 4 do not end its silence.
            if (std::atomic_ref<uint32_t>(a->protocol.wholeMessages).load(std::memory_order_relaxed) != whole)
                heardOf(a).store(kHeard);
        }
    }
    if (pathStateOf(&a->path).load() == VESO_PATH_BROKEN)
        closeRawCommunicationPath(&a->path, nullptr);
    // The board has gone, or its connection broke: the agent's other threads end,
    // and the agent waits, finished, for the provider to join and free it.
    if (seRHMRunningOf(a).load() == 1) {
        VESO_LOG_PACED_ON(&seRHMBoardRecordPace, INFO, "Hardware board " << peerOf(&a->path) << " left");
        seRHMRunningOf(a).store(0);
        wakePeriodic(a);
        // Stored last, because the reaper may begin to stop the agent as soon as it reads 1. The
        // thread does not touch the agent after this.
        finishedOf(a).store(1);
    }
    return nullptr;
}

void* runRHMServiceAgentDataController(void* argument)
{
    auto* a = static_cast<veso_rhmservice_agt*>(argument);
    schedtimer* timer = a->sdc.timer;
    if (a->provider == nullptr || timer == nullptr)
        return nullptr;
    // A quarter longer than the period, so a tick normally ends the wait and the timeout only
    // matters when ticks stop. A period of 12000 gives 15000.
    const int wait = timer->period + timer->period / 4;
    int32_t last = 0;
    while (seRHMRunningOf(a).load() == 1) {
        lockVESOCondMutexPair(&timer->pair);
        // The wait may end without a tick, so the count is compared again. The running flag is
        // tested too, which lets a stopped agent leave although the timer is still.
        while (timer->tickCount == last && seRHMRunningOf(a).load() == 1)
            waitVESOCondForDuration(&timer->pair, wait);
        // Taken under the timer's lock and used after it, so that the work below does not hold up
        // the timer. Missed ticks are not made up: after tick 5, a count of 8 gives one pass with
        // 8.
        const int32_t tick = timer->tickCount;
        unlockVESOCondMutexPair(&timer->pair);
        if (seRHMRunningOf(a).load() != 1)
            break;
        processSEDataControllerPublication(&a->sdc, tick);
        processSEDataControllerSubscription(&a->sdc, tick);
        // Runs last in the pass and sends the rows then standing in the controller's update list.
        a->update(&a->sdc);
        last = tick;
    }
    return nullptr;
}

void* processRHMServiceAgentPeriodicInfo(void* argument)
{
    auto* a = static_cast<veso_rhmservice_agt*>(argument);
    while (seRHMRunningOf(a).load() == 1) {
        // Sent before the first wait, so a new board learns the reset state at once, even if no
        // variable changes.
        _sendRHMServiceAgentRHMReset(a, -1);
        lockVESOCondMutexPair(&a->pause);
        // Tested again under the lock, since wakePeriodic may have broadcast while the reset was
        // being sent.
        if (seRHMRunningOf(a).load() == 1)
            waitVESOCondForDuration(&a->pause, SE_RHM_RESET_PERIOD_US);
        unlockVESOCondMutexPair(&a->pause);
    }
    return nullptr;
}

int _sendRHMServiceAgentRHMReset(veso_rhmservice_agt* a, int value)
{
    VESO_REQUIRE(a != nullptr);
    varray rows;
    if (initVESOArray(&rows, 1, 0, sizeof(sim_update_entry)) != 0)
        return -1;
    // Row id 0 is the HW_RESET subscription that initSERHMServiceAgent insists on. A value of -1
    // asks for the current state, so a connected patient sends 0; other values are sent as given.
    const sim_update_entry reset = {0, 1, value == -1 ? resetValueOf(a) : value};
    rows.add(&rows, -1, &reset);
    const int rc = sendUpdate(a, &rows);
    deleteVESOArray(&rows);
    return rc;
}

int seSERHMServiceAgentDataUpdates(se_simdataservice_datacontroller* c)
{
    VESO_REQUIRE(c != nullptr && c->owner != nullptr);
    auto* a = static_cast<veso_rhmservice_agt*>(c->owner);
    const int n = c->updates.getSize(&c->updates);
    // With nothing changed no message goes out, and the reset value is left to the periodic
    // thread.
    if (n == 0)
        return 0;
    varray rows;
    // One row more than the updates, for the reset value.
    if (initVESOArray(&rows, n + 1, 64, sizeof(sim_update_entry)) != 0)
        return -1;
    const sim_update_entry reset = {0, 1, resetValueOf(a)};
    // The reset row leads, so each update also tells the board the current reset state.
    rows.add(&rows, -1, &reset);
    for (int i = 0; i < n; i++) {
        se_sdc_update_row row;
        std::memcpy(&row, c->updates.get(&c->updates, i), sizeof row);
        // A scaled value that is not finite has no integer to stand for it.
        if (row.scale != 0 && !std::isfinite(row.value))
            continue;
        const sim_update_entry entry = {row.id, row.scale, encodeSimulatorDataValue(row.value, row.scale)};
        rows.add(&rows, -1, &entry);
    }
    const int rc = sendUpdate(a, &rows);
    deleteVESOArray(&rows);
    return rc;
}
