// The directory's two daemons on the cross bar: opening the advertise
// daemon (a multicast flow on the server group) and the info desk (an
// any-cast flow on the server's own address), both delivering into the
// directory's tunnel, and sending on them: the periodic self-claim and list
// announcements on the group, and replies to the sender of a desk request.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"
#include "VESOCoreServiceProtocol.h"
#include "VESODataXBar.h"
#include "VESODataXBarFlowControl.h"

#include <vector>

namespace {

// Room for one announcement.
constexpr int CDGS_ADVERTISE_BUFFER = 10004;

// Configuring a daemon sets its slot but leaves flowId at -1, so a configured daemon counts as
// opened only after its start function has stored a flow. Flow 0 is valid.
bool opened(const cdgs_dm_service_path& daemon)
{
    return daemon.slot != -1 && daemon.flowId >= 0;
}

int linkToTunnel(veso_core_general_service* service, int flow)
{
    xbar_flowuplink_arg link = {-1, &service->tunnel};
    return linkDataXBarFlowTerminal(service->xbar, flow, &link);
}

bool validMessage(const vesocompathtxrxarg* message)
{
    return message != nullptr && message->buffer != nullptr && message->length > 0;
}

typedef cdgs_adinfo_builder_fn cdgs_builder;

// Runs the builder into a local buffer and sends the result on the advertise flow before
// returning. The agent tree must already hold the core-service protocol agent, because the builder
// is given that agent.
int buildAndSend(veso_core_general_service* service, cdgs_builder build, void* context)
{
    veso_protocol_agent* agent = getProtocolAgentSubProtocol(&service->root, VESO_CS_PROTOCOL_ID);
    VESO_REQUIRE(agent != nullptr && build != nullptr);
    std::vector<char> buffer(CDGS_ADVERTISE_BUFFER, 0);
    // Passed to the builder as the room in the buffer, then used as the message length; a length
    // of 0 does not pass validMessage.
    int length = CDGS_ADVERTISE_BUFFER;
    int mode = -1;
    if (build(agent, &mode, context, buffer.data(), &length) < 0)
        return -1;
    // The peer stays null because the announcement goes to the group; only info desk replies need
    // one.
    vesocompathtxrxarg message = {nullptr, buffer.data(), length};
    return sendCoreServiceAdvertiseData(service, &message, mode);
}

// Fills the context with the same key pair, cross-bar id and core service id, that findEntry uses
// for local entries. The context can live on the stack because the builder runs within this call.
int advertiseOwnList(veso_core_general_service* service, int kind)
{
    VESO_REQUIRE(service != nullptr);
    cdgs_advertise_context context = {service->xbarId, service->coreServiceId, service};
    return advertiseCoreServiceAdListInfo(service, kind, &context);
}

} // namespace

int startCDGSAdvertiseDaemonService(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr && service->xbar != nullptr);
    cdgs_dm_service_path* daemon = &service->daemons[0];
    VESO_REQUIRE(daemon->slot != -1);
    int group = -1;
    // The order is address, port, interface. With address 0 the flow is opened without settings,
    // and nothing is lost: configure has then already left port and interface at 0, even if a port
    // such as 5000 was given.
    uint32_t settings[3] = {daemon->address, (uint32_t)daemon->port, daemon->interfaceAddress};
    const int flow = openDataXBarMCastFlow(service->xbar, &group, daemon->address != 0 ? settings : nullptr);
    if (flow < 0)
        return -1;
    // Stored only once the open has succeeded, so after a failed open flowId keeps its -1 and
    // sends are refused.
    daemon->flowId = flow;
    daemon->endpointId = group;
    return linkToTunnel(service, flow);
}

int startCDGSInfoDeskDaemonService(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr && service->xbar != nullptr);
    cdgs_dm_service_path* daemon = &service->daemons[1];
    VESO_REQUIRE(daemon->slot != -1);
    int id = -1;
    // Unlike the multicast settings, these are passed even for address 0, since a desk on all
    // interfaces still has its own port.
    uint32_t settings[4] = {0, 0, daemon->address, (uint32_t)daemon->port};
    const int flow = openDataXBarAnyCastFlow(service->xbar, &id, settings);
    if (flow < 0) {
        VESO_LOG(WARNING) << "Port in use (" << daemon->port << "). Cannot setup communications.";
        return -1;
    }
    daemon->flowId = flow;
    daemon->endpointId = id;
    return linkToTunnel(service, flow);
}

int sendCoreServiceAdvertiseData(veso_core_general_service* service, vesocompathtxrxarg* message, int mode)
{
    VESO_REQUIRE(service != nullptr && validMessage(message) && opened(service->daemons[0]));
    return sendToDataXBar(service->xbar, service->daemons[0].flowId, mode, message);
}

int sendCoreServiceInfoDeskData(veso_core_general_service* service, vesocompathtxrxarg* message, int mode)
{
    // A reply needs the requester's address. Mode -1 means there is no reply, and
    // actCDGSGetAppProtocolCommand returns before calling here in that case.
    VESO_REQUIRE(service != nullptr && validMessage(message) && mode >= 0 && message->peer != nullptr &&
                 opened(service->daemons[1]));
    return sendToDataXBar(service->xbar, service->daemons[1].flowId, mode, message);
}

int sendCoreServiceSelfclaim(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    cdgs_advertise_context context = {service->xbarId, service->coreServiceId, service};
    return buildAndSend(service, m_g_cdgs_selfclaim, &context);
}

int advertiseCoreServiceAdListInfo(veso_core_general_service* service, int kind, void* context)
{
    VESO_REQUIRE(service != nullptr && context != nullptr);
    // The kind indexes the per-kind table, so it must be checked first: 0 to 3 pass, 4 returns -1.
    if (kind < 0 || kind >= CDGS_LIST_KINDS)
        return -1;
    return buildAndSend(service, cdgs_adinfo_proc()[kind].list.builder, context);
}

// This sender and the three below differ only in the kind, which picks the table row and so the
// builder.
int sendCoreServicePatientListAdvertiseInfo(veso_core_general_service* service)
{
    return advertiseOwnList(service, CDGS_LIST_PATIENTS);
}

int sendCoreServicePatientProfileListAdvertiseInfo(veso_core_general_service* service)
{
    return advertiseOwnList(service, CDGS_LIST_PROFILES);
}

int sendCoreServiceSimulatorListAdvertiseInfo(veso_core_general_service* service)
{
    return advertiseOwnList(service, CDGS_LIST_SIMULATORS);
}

int sendCoreServiceServiceListAdvertiseInfo(veso_core_general_service* service)
{
    return advertiseOwnList(service, CDGS_LIST_SERVICES);
}
