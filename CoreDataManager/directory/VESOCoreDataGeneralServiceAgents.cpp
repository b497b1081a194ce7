// The directory's protocol agent tree and its actions. A transparent root,
// its headers converted from network order, forwards by a message's first
// byte to the application protocol (1), the core-service protocol of the
// announcements (2) and the simulation protocol's events (4). Every agent
// of the tree has the directory service as its context.
//
// The tree is reached from two sides. The advertise thread hands it what
// arrives from the network, through the advertise group or the info desk,
// where anybody who can send a datagram may speak; the core service hands
// it its engines' messages through translateCoreDataGeneralServiceData.
// Hence two rules:
// - the info desk takes the patient, simulator and profile list requests
//   only and runs the core service's action for each, as for a connected
//   client (a list in at most one datagram; the profile list's action
//   answers nothing); every other application command, the version
//   request included, is refused without a reply, and only the first
//   refusal is logged;
// - the simulator's shutting-down event, which stops every patient, is
//   taken only from an engine of this server, never from the network.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"
#include "VESOAppControlMessages.h"
#include "VESOApplicationProtocol.h"
#include "VESOCommunicationPath.h"
#include "VESOCoreServiceProtocol.h"
#include "VESOSimEventMessages.h"
#include "VESOSimulationProtocol.h"

#include <atomic>

namespace {

constexpr int CDGS_ROOT_SUBAGENTS = 4;

// The directory whose tree is translating an engine's message on this
// thread, else null. Set only by translateCoreDataGeneralServiceData, so a
// message from the network never carries it.
thread_local const veso_core_general_service* engineMessageFor = nullptr;

// Restores what was set before, should an action hand on a message again.
struct engine_message_scope {
    const veso_core_general_service* before;
    explicit engine_message_scope(const veso_core_general_service* service) : before(engineMessageFor)
    {
        engineMessageFor = service;
    }
    ~engine_message_scope() { engineMessageFor = before; }
};

// The application commands the info desk answers: the three lists.
bool deskAnswers(const veso_protocol_command* row)
{
    if (row->owner == nullptr || row->owner->id != VESO_APP_SUBPROTOCOL_CTRL)
        return false;
    const int16_t code = (int16_t)row->code;
    return code == VESO_APP_CMD_GET_PATIENT_LIST || code == VESO_APP_CMD_GET_SIMULATOR_LIST ||
           code == VESO_APP_CMD_GET_PATIENTPROFILE_LIST;
}

// The first refused request of the directory's life is logged, no other.
void warnDeskRefusal(veso_core_general_service* service)
{
    if (std::atomic_ref<uint8_t>(service->deskRefusalLogged).exchange(1, std::memory_order_relaxed) == 0)
        VESO_LOG(WARNING) << "Info desk request refused: only the list requests are answered (further "
                             "refusals are not logged)";
}

const veso_protocmd_action cdgs_sim_evt_cmd_act[] = {
    {VESO_SIM_EVT_SHUTTINGDOWN, actCDGSShuttingDownSimulator},
};

// Adds a built sub-agent to the root, which keeps a copy; the sub-agent
// is destroyed when it cannot be added.
int addBuilt(veso_protocol_agent* root, veso_protocol_agent* sub, int built)
{
    if (built != 0)
        return -1;
    if (addVESOProtocolAgentSubProtocol(root, sub) != 0) {
        destroyVESOProtocolAgent(sub);
        return -1;
    }
    return 0;
}

} // namespace

int initCoreServiceProtocolAgent(veso_protocol_agent* root, void* context)
{
    VESO_REQUIRE(root != nullptr && context != nullptr);
    veso_protoagt_initarg arg = {VESO_PROTOCOL_NONE, CDGS_ROOT_SUBAGENTS, -1, context, 1};
    if (initVESOProtocolAgent(root, &arg) != 0)
        return -1;
    veso_protocol_agent app{};
    int built = initVESOAppProtocolAgent(&app, context);
    if (built == 0 && resetProtocolAgentAction(&app, actCDGSGetAppProtocolCommand) != 0) {
        destroyVESOAppProtocolAgent(&app);
        built = -1;
    }
    veso_protocol_agent cs{};
    veso_protocol_agent sim{};
    if (addBuilt(root, &app, built) != 0 || addBuilt(root, &cs, initVESOCSProtocolAgent(&cs, context)) != 0 ||
        addBuilt(root, &sim, initCDGSSimProtocolAgent(&sim, context)) != 0) {
        destroyVESOProtocolAgent(root);
        return -1;
    }
    return 0;
}

int initCDGSSimProtocolAgent(veso_protocol_agent* agent, void* context)
{
    VESO_REQUIRE(agent != nullptr);
    // Room for the one event agent; the root converts the headers.
    veso_protoagt_initarg arg = {VESO_SIM_PROTOCOL_ID, 1, -1, context, 0};
    if (initVESOProtocolAgent(agent, &arg) != 0)
        return -1;
    veso_protocol_agent events{};
    if (initVESOSimEventProtocolAgent(&events, context) != 0) {
        destroyVESOProtocolAgent(agent);
        return -1;
    }
    if (resetProtocolAgentCommandAction(&events, actCDGSEvtProtocolCommand) != 0 ||
        setProtocolAgentCommandAction(&events, 1, cdgs_sim_evt_cmd_act) != 0 ||
        addVESOProtocolAgentSubProtocol(agent, &events) != 0) {
        destroyVESOProtocolAgent(&events);
        destroyVESOProtocolAgent(agent);
        return -1;
    }
    return 0;
}

int destroyCoreServiceProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOProtocolAgent(agent);
}

int translateCoreDataGeneralServiceData(veso_core_general_service* service, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(service != nullptr && message != nullptr && message->buffer != nullptr && message->length > 0);
    if (headerToNetworkProtocolAgent(nullptr, message->buffer, message->length, mode) != 0)
        return -1;
    engine_message_scope scope(service);
    return service->root.translate(&service->root, message, mode);
}

int addCDGSProtocolAgent(veso_core_general_service* service, veso_protocol_agent* agent)
{
    VESO_REQUIRE(service != nullptr && agent != nullptr);
    return addVESOProtocolAgentSubProtocol(&service->root, agent);
}

veso_protocol_agent* getCoreServiceAppProtocolAgent(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : getProtocolAgentSubProtocol(&service->root, VESO_APP_PROTOCOL_ID);
}

veso_protocol_agent* getCoreServiceCSProtocolAgent(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : getProtocolAgentSubProtocol(&service->root, VESO_CS_PROTOCOL_ID);
}

int setCDGSPatientStopper(veso_core_general_service* service, cdgs_patient_stopper stopper)
{
    VESO_REQUIRE(service != nullptr);
    service->stopEveryPatient = stopper;
    return 0;
}

int actCDGSGetAppProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    veso_core_general_service* service = (veso_core_general_service*)context;
    VESO_REQUIRE(row != nullptr && service != nullptr && message != nullptr && service->host != nullptr);
    if (!deskAnswers(row)) {
        message->length = 0;
        warnDeskRefusal(service);
        return -1;
    }
    VESO_REQUIRE(row->defaultAction != nullptr);
    const int mode = row->defaultAction(row, service->host, message);
    if (mode == -1 || message->length == 0)
        return mode;
    vesocompathtxrxarg reply = {message->peer, message->buffer, message->length};
    // The cross bar sends a message as one datagram or refuses it.
    return sendCoreServiceInfoDeskData(service, &reply, mode);
}

int actCDGSEvtProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(row != nullptr && context != nullptr && message != nullptr);
    return 0;
}

int actCDGSShuttingDownSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    veso_core_general_service* service = (veso_core_general_service*)context;
    VESO_REQUIRE(row != nullptr && service != nullptr && message != nullptr);
    // From the advertise group or the info desk: refused.
    VESO_REQUIRE(engineMessageFor == service);
    VESO_REQUIRE(service->host != nullptr && service->stopEveryPatient != nullptr);
    cs_action_src source;
    setAppActionSource(&source, 0, nullptr);
    service->stopEveryPatient(service->host, &source);
    VESO_LOG(WARNING) << "System shutting down...";
    return 0;
}
