// The face the cross bar shows the server's services: the registry of
// service providers by service id, through which a flow's request reaches
// the service that will serve it, and the flow operations of the services:
// send and receive behind the 16-byte data header, link a tunnel, keep and
// close a flow. The flows of the cross bar's own endpoints are in
// VESODataXBarEndpointFlows.cpp.
#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOPhy_TCP.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

// Each call checks its arguments and passes the work to the service array, the flow control agent,
// the routing agent or the physical layer held in the dataxbar; no state is kept here. A service
// must be registered before it can be required, and the handle that require returns is what
// decline later takes apart. Opening a flow picks a route, adds the flow and the agent to the next
// hop, may set up a path, then waits for the answer. Payloads are copied through a stack buffer,
// where the header is put on or taken off.
constexpr int kMaxTotal = 10218;
constexpr int32_t kPeerService = 2;

// What a provider's callbacks are given. On require the slot is -1 and the flow and its remote
// cross bar are filled in; on decline the slot comes from the handle, the flow is -1 and the
// remote is 0.
struct xbar_service_arg {
    int32_t service;
    int32_t slot;
    int32_t flow;
    int32_t remote;
};

// The kind comes first so that its address is also the address of the whole struct, through which
// a provider can reach the cross bar.
struct xbar_applicant {
    veso_service_applicant kind;
    dataxbar* xbar;
};

} // namespace

int registerVESODataXBarService(dataxbar* xbar, int service, veso_service_provider* provider)
{
    // Both callbacks must be present, because require and decline later call them without testing
    // them.
    if (xbar == nullptr || service < 0 || provider == nullptr || provider->require == nullptr ||
        provider->decline == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int rc = addVESOServiceArrayService(&xbar->services, service, provider);
    VESO_LOG(INFO) << "XBar Service Registered ID = [" << service << " " << rc
                   << "] provider = " << (const void*)getVESOServiceArrayService(&xbar->services, rc);
    return rc;
}

int unregisterVESODataXBarService(dataxbar* xbar, int service)
{
    if (xbar == nullptr || service < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    return removeVESOServiceArrayService(&xbar->services, service);
}

int requireVESODataXBarService(dataxbar* xbar, int service, int flow)
{
    if (xbar == nullptr || service < -1 || flow < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Service -1 selects the default: it becomes 2, and that number goes into the request and the
    // handle as well.
    if (service == -1)
        service = kPeerService;
    veso_service_provider* provider = getVESOServiceArrayService(&xbar->services, service);
    if (provider == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The applicant and the request live on this stack frame, so a provider must not keep their
    // addresses after the callback returns.
    xbar_applicant applicant = {{0}, xbar};
    xbar_service_arg request = {service, -1, flow, getDataXBarFlowRemoteXBarID(&xbar->flowControl, flow)};
    const int slot = provider->require(provider, &applicant.kind, &request);
    if (slot == -1)
        return -1;
    // The handle joins service id and slot. It is stored on the flow as well as returned, so the
    // flow knows which service serves it.
    const int handle = makeVESOServiceHandle(service, slot);
    setDataXBarFlowServiceHandle(&xbar->flowControl, flow, handle);
    return handle;
}

// Recovers the service and the slot from the handle alone. The handle stored on the flow is not
// touched here.
int declineVESODataXBarService(dataxbar* xbar, int handle)
{
    if (xbar == nullptr || handle < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int service = getVESOServiceHandleServiceID(handle);
    veso_service_provider* provider = getVESOServiceArrayService(&xbar->services, service);
    if (provider == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    xbar_applicant applicant = {{0}, xbar};
    xbar_service_arg request = {service, getVESOServiceHandleAgentSlot(handle), -1, 0};
    return provider->decline(provider, &applicant.kind, &request);
}

// Step of openDataXBarFlow: a TCP path of its own to the next hop's peer
// daemon, handed to the connection agent for the identity exchange. The
// path, -1 when none could be set up, -2 when it could not be started.
static int connectToNextHop(dataxbar* xbar, int next)
{
    char buffer[DATAXBAR_FC_BUFFER_SIZE];
    int length = (int)sizeof(buffer);
    if (getDataXBarNeighborDaemonInfo(&xbar->routing, next, VESOPHY_TCP_DAEMON, buffer, &length) != 0 ||
        length < VESOPHY_DAEMON_INFO_SIZE)
        return -2;
    // The daemon record is read as 32-bit words: the third is the address, and the low 16 bits of
    // the fourth are the port.
    int32_t words[4];
    std::memcpy(words, buffer, sizeof(words));
    uint32_t address = (uint32_t)words[2];
    const int path = setupTCPClient(&xbar->phy, &address, (uint16_t)words[3]);
    if (path < 0)
        return -1;
    dataxbarprematurepath premature = {path, next, VESO_XBAR_TYPE_NONE, 0, 0};
    // The order matters: the path is entered as premature, then linked to the connection agent,
    // and started only when both have succeeded.
    if (addDataXBarPrematurePath(xbar, &premature) < 0 || linkCommunicationPathToConnectionAgent(xbar, path) != 0 ||
        startCommunicationPath(&xbar->phy, path, nullptr) != 0)
        return -2;
    return path;
}

int openDataXBarFlow(dataxbar* xbar, int* destination, xbar_flowopen_arg* options)
{
    if (xbar == nullptr || destination == nullptr || options == nullptr || *destination < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (options->pathType > 2)
        return -1;
    const int to = *destination;
    dataxbarflowcontrol* fc = &xbar->flowControl;
    vesocrosstable route;
    // A negative path type accepts whatever route is found; 0 to 2 demand a route of that type.
    const bool routed = options->pathType < 0 ? findDataXBarRoute(&xbar->routing, to, &route) == 0
                                               : verifyDataXBarRoute(&xbar->routing, to, options->pathType, &route) == 0;
    // Without a route, the destination can still be reached as its own next hop, provided it is
    // already a neighbour.
    int next = to, type = 0;
    if (routed) {
        next = route.nextHop;
        type = route.pathId != -1 ? route.pathType : options->pathType;
    } else if (hasDataXBarNeighbor(&xbar->routing, to) != 1) {
        return -1;
    }
    const int flow = addDataXBarFlow(fc, to, -1, -1);
    if (flow < 0)
        return -1;
    // Set before the request falls due below, so that the service choice is already on the flow by
    // then.
    if (options->service != -1)
        setDataXBarFlowPolicy(fc, flow, DATAXBAR_POLICY_SERVICE, &options->service);
    const int agent = addDataXBarTxRxAgent(xbar, xbar->id, next);
    const bool ownPath = (options->options & (DATAXBAR_OPEN_OWN_PATH | DATAXBAR_OPEN_OWN_PATH_ONLY)) != 0;
    vesocrosstable fixed = {to, next, -1, 0, 0, 0};
    // An agent result of 1 means a path must be made here, and connectToNextHop makes TCP paths
    // only, so a type other than 0 is turned down. The agent is deleted on failure only for that
    // result; any other may be in use by other flows.
    if (agent < 0 || ((agent == 1 || ownPath) && type != 0)) {
        delDataXBarFlow(fc, flow);
        if (agent == 1)
            delDataXBarTxRxAgent(xbar, xbar->id, next);
        return -1;
    }
    if (agent == 1 || ownPath) {
        const int path = connectToNextHop(xbar, next);
        // Only -2 ends the opening. With -1 it goes on, and the fixed route keeps path id -1.
        if (path == -2) {
            delDataXBarFlow(fc, flow);
            if (agent == 1)
                delDataXBarTxRxAgent(xbar, xbar->id, next);
            return -1;
        }
        fixed.pathId = path;
    }
    // The state is set before the wait, which depends on the request having been made due.
    updateDataXBarFlowState(fc, flow, DATAXBAR_FLOW_REQUEST_DUE);
    if (waitOnDataXBarFlow(fc, flow) != 0) {
        delDataXBarFlow(fc, flow);
        return -1;
    }
    if (updateDataXBarFlowState(fc, flow, DATAXBAR_FLOW_OPEN) != 0)
        return -1;
    // Only DATAXBAR_OPEN_OWN_PATH pins the flow to the route; DATAXBAR_OPEN_OWN_PATH_ONLY makes
    // the path but sets no such policy.
    if ((options->options & DATAXBAR_OPEN_OWN_PATH) != 0)
        setDataXBarFlowPolicy(fc, flow, DATAXBAR_POLICY_FIXED_ROUTE, &fixed);
    return flow;
}

int closeDataXBarFlow(dataxbar* xbar, int flow)
{
    if (xbar == nullptr || flow < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    return terminateDataXBarFlow(&xbar->flowControl, flow);
}

int keepDataXBarFlowAlive(dataxbar* xbar, int flow)
{
    if (xbar == nullptr || flow < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    uint8_t on = 1;
    return setDataXBarFlowPolicy(&xbar->flowControl, flow, DATAXBAR_POLICY_KEEP, &on);
}

int linkDataXBarFlowTerminal(dataxbar* xbar, int flow, xbar_flowuplink_arg* arg)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return setDataXBarFlowUplink(&xbar->flowControl, flow, arg);
}

int sendToDataXBar(dataxbar* xbar, int flow, int mode, vesocompathtxrxarg* arg)
{
    if (xbar == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The header counts against the limit: without a peer, a payload of 10202 bytes gives 10218
    // and passes, while 10203 is refused.
    const int total = DATAXBAR_DATA_HEADER_SIZE + arg->length + (arg->peer != nullptr ? DATAXBAR_SOURCE_ADDRESS_SIZE : 0);
    if (total > kMaxTotal)
        return -1;
    char buffer[DATAXBAR_FC_BUFFER_SIZE];
    // The flow id is the first word, which the receiving side reads back. Mode -1 is sent as 2. A
    // peer travels beside the buffer in the argument, not in this header.
    const dataxbar_data_header header = {flow, mode == -1 ? 2 : mode, 0, {0, 0, 0}, DATAXBAR_FLOW_DATA};
    std::memcpy(buffer, &header, sizeof(header));
    std::memcpy(buffer + sizeof(header), arg->buffer, (size_t)arg->length);
    vesocompathtxrxarg own = {arg->peer, buffer, arg->length + (int)sizeof(header)};
    return sendToDataXBarFlowControlAgentFlow(&xbar->flowControl, flow, 1, &own);
}

// Takes the header off a received message and hands its payload over.
static int deliverPayload(char* buffer, int length, int* mode, vesocompathtxrxarg* arg)
{
    dataxbar_data_header h;
    std::memcpy(&h, buffer, sizeof(h));
    if (mode != nullptr)
        *mode = h.groupingMode;
    int offset = (int)sizeof(h);
    if (h.sourceAddress == 1) {
        // A message that claims a source address must be long enough to hold one before it is
        // read.
        if (length < offset + DATAXBAR_SOURCE_ADDRESS_SIZE)
            return -1;
        if (arg->peer != nullptr) {
            uint32_t address;
            uint16_t port;
            std::memcpy(&address, buffer + offset, sizeof(address));
            std::memcpy(&port, buffer + offset + sizeof(address), sizeof(port));
            std::memset(arg->peer, 0, sizeof(*arg->peer));
            arg->peer->sin_family = AF_INET;
            arg->peer->sin_port = htons(port);
            arg->peer->sin_addr.s_addr = htonl(address);
        }
        offset += DATAXBAR_SOURCE_ADDRESS_SIZE;
    } else {
        // This clears the caller's own pointer, so a caller that reuses the argument must set peer
        // again, and keep another copy if it has to free the record.
        arg->peer = nullptr;
    }
    const int payload = length - offset;
    // A payload too large for the caller is refused, not cut short; mode and peer may already have
    // been written by then.
    if (payload > arg->length)
        return -1;
    std::memcpy(arg->buffer, buffer + offset, (size_t)payload);
    // The length is the buffer's capacity on the way in and the payload's size on the way out, so
    // it must be reset before the next receive. A message of 116 bytes without an address gives
    // 100.
    arg->length = payload;
    return payload;
}

int recvFromDataXBar(dataxbar* xbar, int flow, int* mode, vesocompathtxrxarg* arg)
{
    if (xbar == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    char buffer[DATAXBAR_FC_BUFFER_SIZE];
    vesocompathtxrxarg own = {nullptr, buffer, kMaxTotal};
    const int length = recvFromDataXBarFlowControlAgentFlow(&xbar->flowControl, flow, 0, &own);
    if (length < (int)sizeof(dataxbar_data_header))
        return -1;
    int32_t named;
    std::memcpy(&named, buffer, sizeof(named));
    // A message whose header names another flow is not delivered.
    if (named != flow)
        return -1;
    return deliverPayload(buffer, length, mode, arg);
}

int recvFromDataXBarAppDataTunnel(dataxbar* xbar, veso_data_tunnel* tunnel, int* flow, int* mode,
                                  vesocompathtxrxarg* arg)
{
    if (xbar == nullptr || tunnel == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    char buffer[DATAXBAR_FC_BUFFER_SIZE];
    vesocompathtxrxarg own = {nullptr, buffer, kMaxTotal};
    // Despite its name, the tunnel's send with direction 0 takes a message out, as
    // recvFromDataXBarTxRxAgent also uses it.
    const int length = tunnel->send(tunnel, 0, &own);
    if (length < (int)sizeof(dataxbar_data_header))
        return -1;
    // The flow is reported rather than compared, so the caller learns from it which flow the
    // message belongs to.
    if (flow != nullptr)
        std::memcpy(flow, buffer, sizeof(*flow));
    return deliverPayload(buffer, length, mode, arg);
}

int closeDataXBarClientPath(dataxbar* xbar, int subid)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t paths[DATAXBAR_NEIGHBOR_PATHS];
    int count = 0;
    // The path ids are copied under the read lock so that the closing can run without it. After
    // the unlock, n is only compared with null, never followed.
    lockForRead(&xbar->routing.neighborLock);
    dataxbar_neighbor* n = findDataXBarNeighbor(&xbar->routing, subid);
    if (n != nullptr) {
        count = n->pathCount;
        std::memcpy(paths, n->paths, sizeof(paths));
    }
    unlockFromRead(&xbar->routing.neighborLock);
    // A shut-down socket ends the path's threads; nothing is joined here.
    // Without its neighbour entry the client's agent is left to the agent
    // array's cleaner, which lets go of the sub id.
    for (int i = 0; i < count; i++)
        closeCommunicationPath(&xbar->phy, paths[i], nullptr);
    if (n != nullptr)
        delDataXBarNeighbor(&xbar->routing, subid);
    return n == nullptr ? -1 : 0;
}
