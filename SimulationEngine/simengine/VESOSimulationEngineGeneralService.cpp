// The general service's agent tree, its message-in thread, its sends to the
// core service with the connect event, and the engine's actions on the
// application events the core service forwards to engine 0x10. Every
// action runs on the message-in thread, one message at a time.
#include "VESOSimulationEngineGeneralService.h"

#include "CSLog.h"
#include "VESOAppEventMessages.h"
#include "VESOCSAppProtoEvtConverters.h"
#include "VESOInterServiceProtocol.h"
#include "VESOPhyState.h"
#include "VESOSimEventMessages.h"
#include "VESOSimulationEngine.h"
#include "VESOSimulationProtocol.h"
#include "VESOThread.h"

#include <cstdlib>
#include <cstring>

namespace {

// The row count is written out as 1 where initSEGSAppProtocolAgent installs this table, so a row
// added here is ignored until that number changes too.
const veso_protocmd_action kAttachEvents[] = {
    {VESO_APP_EVT_ATTACHDETACH_SIMULATOR, actSEGSAttachSimulatorToPatient},
};
// Installed with a literal count of 4 for every simulator type other than
// SE_SIMULATOR_TYPE_ATTACH.
const veso_protocmd_action kPatientEvents[] = {
    {VESO_APP_EVT_START_PATIENT, actSEGSStartPatient},
    {VESO_APP_EVT_PAUSE_PATIENT, actSEGSPausePatient},
    {VESO_APP_EVT_STOP_PATIENT, actSEGSStopPatient},
    {VESO_APP_EVT_SPEED_PATIENT, actSEGSSpeedPatient},
};

// Copies the address and attribute, so the source an action hands on stays the same even if the
// message is rewritten afterwards.
se_action_src sourceOf(const proto_msg_txrxarg* message) { return {message->address, message->attribute}; }

// The protocol agents carry the general service as an untyped context; this turns it back into the
// engine, null when either the service or its host is null.
veso_simulation_engine* engineOf(void* gs)
{
    return gs != nullptr ? ((veso_se_general_service*)gs)->host : nullptr;
}

// The common first steps of the patient-event actions: the engine the
// event is for, or null after the warning.
veso_simulation_engine* eventEngine(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message)
{
    veso_simulation_engine* engine = engineOf(gs);
    if (row == nullptr || engine == nullptr || message == nullptr || message->buffer == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    return engine;
}

// Decodes the event's payload within its received length; a payload that
// does not decode leaves no reply behind.
template <typename Record>
bool decoded(int (*convert)(const char*, int, Record*), proto_msg_txrxarg* message, Record* event)
{
    // The converter signals success with 0; any other value counts as a payload that did not
    // decode.
    if (convert(message->buffer, message->length, event) == 0)
        return true;
    message->length = 0;
    return false;
}

// The engine patient's speed, in the field and for the boards, while a
// patient is connected.
void setPatientSpeed(veso_simulation_engine* engine, float speed)
{
    // With no patient connected neither the field nor the patient's speed changes, so the start
    // action, which runs before its connect, writes speedFactor itself.
    if (getSEPatientCoreServicePatient(&engine->patient) == VESO_NO_PATIENT)
        return;
    engine->speedFactor = speed;
    setSEPatientSpeed(&engine->patient, speed);
}

// Builds the connect event with the simulation agent's m_g_evt_connect and sends it to where the
// action came from. Both chain actions end here and differ only in the connect flag. Returns -1
// when the engine, the agent or arg is null, or when the event encodes to nothing.
int sendConnectEvent(veso_se_general_service* gs, int patientId, segs_chainacion_arg* arg, bool connect)
{
    veso_simulation_engine* engine = gs != nullptr ? gs->host : nullptr;
    veso_protocol_agent* sim = getSEGSSimProtocolAgent(gs);
    if (engine == nullptr || sim == nullptr || arg == nullptr) {
        VESO_TRACE(0x80) << "Invalid or null argument/variable";
        return -1;
    }
    // The event reports the state after the action, not whether the action worked. A connect with
    // result 1 gives 1 and a failed connect gives 0; a disconnect with result 1 gives 0, and a
    // failed disconnect gives 1 because the simulator is still connected.
    const int32_t connected = connect ? (arg->result == 1 ? 1 : 0) : (arg->result == 1 ? 0 : 1);
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    int size = (int)sizeof buffer;
    int mode = 0;
    // The event holds a pointer to the local connected, so it must be encoded before this function
    // returns.
    sim_evt_arg event = {getSEPatientReference(&engine->patient), patientId, &connected};
    const int length = m_g_evt_connect(sim, &mode, &event, buffer, &size);
    if (length <= 0)
        return -1;
    proto_msg_txrxarg message{};
    message.buffer = buffer;
    message.length = length;
    // The outgoing address is derived from the request's source address, and the attribute is
    // handed back unchanged.
    flipXServiceMessageAddress(&message.address, &arg->source.address);
    message.attribute = arg->source.attribute;
    return sendSimulationEngineCoreServiceData(gs, &message, 0);
}

} // namespace

// Puts the event agent under the application agent, with actSEGSGetEventProtocolCommand as the
// common entry for its commands, then gives the event agent the action table that fits the
// simulator type. gs->simulatorType must therefore be set before this call.
int initSEGSAppProtocolAgent(veso_protocol_agent* agent, veso_se_general_service* gs)
{
    VESO_REQUIRE(agent != nullptr && gs != nullptr);
    veso_protocol_agent* added = initProtocolAgentWithOneSubProtocol(
        agent, gs, VESO_APP_PROTOCOL_ID, VESO_APP_SUBPROTOCOL_EVENT, initVESOAppEventProtocolAgent,
        actSEGSGetEventProtocolCommand);
    if (added == nullptr)
        return -1;
    if (gs->simulatorType == SE_SIMULATOR_TYPE_ATTACH)
        return setProtocolAgentCommandAction(added, 1, kAttachEvents);
    return setProtocolAgentCommandAction(added, 4, kPatientEvents);
}

// Builds from the top down: the inter-service root first, then the simulation and application
// agents added to it. A sub-agent that the root does not accept is destroyed here, since nothing
// else would release it.
int initSimulationEngineProtocolAgent(veso_protocol_agent* agent, veso_se_general_service* gs)
{
    VESO_REQUIRE(agent != nullptr && gs != nullptr);
    if (initVESOXServiceProtocolAgent(agent, gs) != 0)
        return -1;
    veso_protocol_agent sim{};
    if (initVESOSimProtocolAgent(&sim, gs) != 0)
        return -1;
    if (addVESOProtocolAgentSubProtocol(agent, &sim) != 0) {
        destroyVESOProtocolAgent(&sim);
        return -1;
    }
    veso_protocol_agent app{};
    if (initSEGSAppProtocolAgent(&app, gs) != 0)
        return -1;
    if (addVESOProtocolAgentSubProtocol(agent, &app) != 0) {
        destroyVESOProtocolAgent(&app);
        destroySimulationEngineProtocolAgent(agent);
        return -1;
    }
    return 0;
}

int destroySimulationEngineProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOXServiceProtocolAgent(agent);
}

// In a zeroed record every daemon kind is 0, which reads as already set, so fillSEGSDaemonRecord
// refuses all of them until initVESOSimulationEngineGeneralService has written -1.
veso_se_general_service* createVESOSimulationEngineGeneralService(void*)
{
    return (veso_se_general_service*)std::calloc(1, sizeof(veso_se_general_service));
}

// The simulator type and host are stored before the agent tree is built, because the tree takes
// its event table from the type. No thread starts here, though running is already 1, so a stop
// without a start still goes through its steps and finds no message-in or advertise thread to
// join.
int initVESOSimulationEngineGeneralService(veso_se_general_service* gs, segs_initarg* arg)
{
    VESO_REQUIRE(gs != nullptr && arg != nullptr);
    gs->engineID = arg->engineID;
    gs->simulatorType = arg->simulatorType;
    gs->advThread = 0;
    gs->msgInThread = 0;
    gs->rhmDaemonThread = 0;
    segsRunningOf(gs).store(1, std::memory_order_relaxed);
    segsGPHandleOf(gs).store(0, std::memory_order_relaxed);
    gs->host = arg->host;
    gs->tunnel = arg->tunnel;
    if (initSimulationEngineProtocolAgent(&gs->root, gs) != 0)
        return -1;
    for (segs_dm_service_path& record : gs->daemons)
        record.kind = -1;
    return 0;
}

// Can follow a stop: running goes back to 1 and the tunnel is rearmed before the message-in thread
// exists, as that thread leaves its loop once it reads running as anything but 1. When a later
// step fails, the threads already started keep running and running stays 1, so
// stopVESOSimulationEngineGeneralService can still join them.
int startVESOSimulationEngineGeneralService(veso_se_general_service* gs, void*)
{
    VESO_REQUIRE(gs != nullptr);
    segsRunningOf(gs).store(1, std::memory_order_relaxed);
    if (gs->tunnel != nullptr)
        rearmCommunicationDataTunnel(gs->tunnel);
    if (createVESOThread(&gs->msgInThread, runVESOSEGSMsgIn, gs, "se-msgin") != 0) {
        // A failed creation resets the handle to 0, the value stop takes to mean there is nothing
        // to join.
        gs->msgInThread = 0;
        return -1;
    }
    if (createVESOThread(&gs->advThread, runVESOSEGSAdv, gs, "se-advertise") != 0) {
        gs->advThread = 0;
        return -1;
    }
    segs_dm_service_path* board = &gs->daemons[SEGS_RHM_DAEMON];
    // Only a record that is set and has its own listening path gets its path marked as running,
    // and this happens before the daemon thread starts.
    if (board->kind != -1 && board->standalone != 0)
        pathRunningOf(&board->path).store(1);
    if (createVESOThread(&gs->rhmDaemonThread, runSEGSRhmDaemonService, gs, "se-boards") != 0) {
        gs->rhmDaemonThread = 0;
        return -1;
    }
    return startSEGSRHMService(gs);
}

// Returns 0 at once when the service is not running, so a second stop does no harm. Otherwise each
// step runs even if an earlier one failed; results are ORed together, so one failure is enough to
// make the return value non-zero.
int stopVESOSimulationEngineGeneralService(veso_se_general_service* gs)
{
    VESO_REQUIRE(gs != nullptr);
    if (segsRunningOf(gs).load(std::memory_order_relaxed) != 1)
        return 0;
    // Cleared before the tunnel is woken: a message-in thread woken first could still read 1, go
    // back to waiting and leave the join below hanging.
    segsRunningOf(gs).store(0, std::memory_order_relaxed);
    int result = gs->tunnel != nullptr ? commDataTunnelWakeFunc(gs->tunnel) : 0;
    if (gs->msgInThread != 0) {
        result |= joinVESOThread(gs->msgInThread, nullptr);
        gs->msgInThread = 0;
    }
    if (gs->advThread != 0) {
        result |= joinVESOThread(gs->advThread, nullptr);
        gs->advThread = 0;
    }
    // No board is accepted any more, then every board's agent ends.
    result |= stopSEGSRhmDaemonThread(gs);
    result |= stopSEGSRHMService(gs);
    return result;
}

// Joins nothing and only forgets the two handles, so the service must be stopped first. The record
// itself is not freed, since it may be embedded in the engine.
int deleteVESOSimulationEngineGeneralService(veso_se_general_service* gs)
{
    VESO_REQUIRE(gs != nullptr);
    gs->advThread = 0;
    gs->msgInThread = 0;
    int rc = destroySEGSRHMService(gs);
    return rc | destroySimulationEngineProtocolAgent(&gs->root);
}

void* runVESOSEGSMsgIn(void* argument)
{
    auto* gs = (veso_se_general_service*)argument;
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    while (segsRunningOf(gs).load(std::memory_order_relaxed) == 1 && gs->tunnel != nullptr) {
        std::memset(buffer, 0, sizeof buffer);
        vesocompathtxrxarg take = {nullptr, buffer, (int32_t)sizeof buffer};
        // The tunnel's operations are named from the tunnel's side: its send hands a message out
        // to this thread, and its receive takes in what the engine sends.
        const int n = gs->tunnel->send(gs->tunnel, 0, &take);
        // An empty or failed take returns to the loop condition, which is how a wake during stop
        // ends the thread.
        if (n <= 0)
            continue;
        proto_msg_txrxarg message{};
        message.buffer = buffer;
        message.length = n;
        // Actions run inside this call and work on this same buffer, so the next message is not
        // taken until the current one is finished.
        translateXServiceProtocolAgent(&gs->root, &message, 0);
    }
    return nullptr;
}

int sendSimulationEngineCoreServiceData(veso_se_general_service* gs, proto_msg_txrxarg* message, int)
{
    VESO_REQUIRE(gs != nullptr && message != nullptr && message->buffer != nullptr && message->length > 0);
    // Only a handle of -1 blocks sending; the initial 0 lets messages through before registration.
    if (segsGPHandleOf(gs).load(std::memory_order_relaxed) == -1)
        return -1;
    VESO_REQUIRE(gs->tunnel != nullptr);
    if (insertXServiceMessageAddress(&gs->root, 0, message, &message->address) != 0) {
        VESO_LOG(ERROR) << "Error doing the insertXServiceMessageAddress!";
        return -1;
    }
    // Filled in after the address insertion, so the tunnel gets the buffer and length as that step
    // leaves them.
    vesocompathtxrxarg put = {message->peer, message->buffer, message->length};
    return gs->tunnel->receive(gs->tunnel, 1, &put);
}

int chainactConnectSimulator(veso_se_general_service* gs, int patientId, segs_chainacion_arg* arg)
{
    return sendConnectEvent(gs, patientId, arg, true);
}

int chainactDisconnectSimulator(veso_se_general_service* gs, int patientId, segs_chainacion_arg* arg)
{
    return sendConnectEvent(gs, patientId, arg, false);
}

// Runs the row's own action, if it has one, and then treats the same message as a possible reply.
// Whatever the action leaves in the buffer is sent to the core service when length is above 0; an
// action that returns -1 or sets length to 0 sends nothing.
int actSEGSGetEventProtocolCommand(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(engineOf(gs) != nullptr && row != nullptr && message != nullptr);
    if (row->defaultAction == nullptr)
        return 0;
    if (row->defaultAction(row, gs, message) == -1)
        return -1;
    if (message->length > 0)
        return sendSimulationEngineCoreServiceData((veso_se_general_service*)gs, message, 0);
    return 0;
}

int actSEGSStartPatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message)
{
    veso_simulation_engine* engine = eventEngine(row, gs, message);
    if (engine == nullptr)
        return -1;
    cs_evt_msgconv_oppat event{};
    if (!decoded(coreconvEvtStartPatient, message, &event))
        return -1;
    // Written directly because setPatientSpeed does nothing until a patient is connected, which
    // happens only in the call below.
    engine->speedFactor = 1.0f;
    se_action_src source = sourceOf(message);
    return x_connectSimulator(engine, &source, &event.patientId);
}

int actSEGSPausePatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message)
{
    veso_simulation_engine* engine = eventEngine(row, gs, message);
    if (engine == nullptr)
        return -1;
    app_evt_pause_pat_arg event{};
    if (!decoded(coreconvEvtPausePatient, message, &event))
        return -1;
    // An event whose result is not 1 reports an operation that did not succeed, so the engine's
    // state is left alone.
    if (event.result != 1)
        return 0;
    // Resuming restores normal speed, not the speed before the pause: a patient at 2.0 that is
    // paused and resumed continues at 1.0.
    setPatientSpeed(engine, event.pauseState == 1 ? 0.0f : 1.0f);
    se_action_src source = sourceOf(message);
    return event.pauseState == 1 ? x_pauseSimulator(engine, &source, &event.patientId)
                                 : x_resumeSimulator(engine, &source, &event.patientId);
}

int actSEGSSpeedPatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message)
{
    veso_simulation_engine* engine = eventEngine(row, gs, message);
    if (engine == nullptr)
        return -1;
    app_evt_speed_pat_arg event{};
    if (!decoded(coreconvEvtSpeedPatient, message, &event))
        return -1;
    if (event.result != 1)
        return 0;
    se_action_src source = sourceOf(message);
    // The simulator itself runs only at exactly 1.0; any other speed pauses it. An event with
    // speed 2.0 pauses the simulator while the engine patient's speed becomes 2.0.
    const int result = event.speed == 1.0f ? x_resumeSimulator(engine, &source, &event.patientId)
                                           : x_pauseSimulator(engine, &source, &event.patientId);
    // Applied whatever the call above returned, whose result is still what the caller gets.
    setPatientSpeed(engine, event.speed);
    return result;
}

int actSEGSStopPatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message)
{
    veso_simulation_engine* engine = eventEngine(row, gs, message);
    if (engine == nullptr)
        return -1;
    cs_evt_msgconv_oppat event{};
    if (!decoded(coreconvEvtStopPatient, message, &event))
        return -1;
    // Set whether or not a patient is connected, and before the disconnect.
    engine->speedFactor = 0.0f;
    se_action_src source = sourceOf(message);
    return x_disconnectSimulator(engine, &source, &event.patientId);
}

int actSEGSAttachSimulatorToPatient(veso_protocol_command* row, void* gs, proto_msg_txrxarg* message)
{
    veso_simulation_engine* engine = eventEngine(row, gs, message);
    if (engine == nullptr)
        return -1;
    app_evt_attach_sim_arg event{};
    if (!decoded(coreconvEvtAttachSimulatorToPatient, message, &event))
        return -1;
    if (event.result != 1)
        return 0;
    se_action_src source = sourceOf(message);
    // Only a flag of 1 attaches; every other value is handled as a detach. The speed factor is not
    // changed on either path.
    return event.attachFlag == 1 ? x_connectSimulator(engine, &source, &event.patientId)
                                 : x_disconnectSimulator(engine, &source, &event.patientId);
}

int setSEGSSimulationEngineID(veso_se_general_service* gs, int id)
{
    VESO_REQUIRE(gs != nullptr);
    gs->engineID = id;
    return 0;
}

int setSEGSGPHandle(veso_se_general_service* gs, int handle)
{
    if (gs == nullptr)
        return -1;
    // Storing -1 here makes sendSimulationEngineCoreServiceData refuse messages from then on.
    segsGPHandleOf(gs).store(handle, std::memory_order_relaxed);
    return 0;
}

veso_simulation_engine* getSimulationEngineGeneralServiceHost(veso_se_general_service* gs)
{
    return gs != nullptr ? gs->host : nullptr;
}

veso_protocol_agent* getSEGSSimProtocolAgent(veso_se_general_service* gs)
{
    // Accepts a null service, which lets sendConnectEvent call it before making its own null
    // check.
    return gs != nullptr ? getProtocolAgentSubProtocol(&gs->root, VESO_SIM_PROTOCOL_ID) : nullptr;
}
