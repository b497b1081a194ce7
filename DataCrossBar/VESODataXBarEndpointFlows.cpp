// The flows of the cross bar's own endpoints, which open at once without a
// negotiation: a multicast group's (an own group, or another cross bar's
// that is joined), an any-cast endpoint's on a UDP server path, and a
// client's on its accepted connection. Each makes the endpoint's
// neighbour, its tx/rx agent, the path link and the flow, and undoes what
// it made when a later step fails; the path it set up stays set up and is
// not started. Closing ends the flow only: the neighbour ages out and the
// agent array's cleaner then deletes the agent.
#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOPhy_UDP.h"

namespace {

// Client, any-cast and group neighbours live 24 s without traffic.
constexpr int kEndpointNeighborLife = 24000000;

// Drops the neighbour, then its agent (which the neighbour would keep),
// and the flow when there is one.
void undoEndpoint(dataxbar* xbar, int node, int flow)
{
    delDataXBarNeighbor(&xbar->routing, node);
    delDataXBarTxRxAgent(xbar, xbar->id, node);
    if (flow >= 0)
        delDataXBarFlow(&xbar->flowControl, flow);
}

// The neighbour of the node on the path, its tx/rx agent (whose id goes to
// *agentId), the link of the path to it and its flow: the flow id, or -1
// with everything made here undone.
int makeEndpointFlow(dataxbar* xbar, int node, VESODataXBarType type, int path, int32_t* agentId)
{
    if (addDataXBarNeighbor(&xbar->routing, node, type, path) != 1)
        return -1;
    setDataXBarNeighborLife(&xbar->routing, node, kEndpointNeighborLife);
    if (hasDataXBarNeighbor(&xbar->routing, node) != 1) {
        delDataXBarNeighbor(&xbar->routing, node);
        return -1;
    }
    if (addDataXBarTxRxAgent(xbar, xbar->id, node) < 0) {
        delDataXBarNeighbor(&xbar->routing, node);
        return -1;
    }
    if (agentId != nullptr)
        *agentId = locateDataXBarTxRxArrayAgent(&xbar->agents, xbar->id, node);
    const int flow = linkCommunicationPathToTxRxAgent(xbar, node, path) != 0
                         ? -1
                         : addDataXBarFlow(&xbar->flowControl, node, -1, -1);
    if (flow < 0)
        undoEndpoint(xbar, node, -1);
    return flow;
}

// Valid and keep policies on, and open without a negotiation.
int openAtOnce(dataxbar* xbar, int flow)
{
    uint8_t on = 1;
    dataxbarflowcontrol* fc = &xbar->flowControl;
    if (setDataXBarFlowPolicy(fc, flow, DATAXBAR_POLICY_VALID, &on) != 0 ||
        setDataXBarFlowPolicy(fc, flow, DATAXBAR_POLICY_KEEP, &on) != 0)
        return -1;
    return updateDataXBarFlowState(fc, flow, DATAXBAR_FLOW_OPEN);
}

// A copy of the group's record: 0, or -1 when there is none.
int copyGroupRecord(dataxbar* xbar, int group, dataxbar_mcastidinfo* out)
{
    // The id tables' mutex is recursive: the look-up takes it again.
    lockVESOMutex(&xbar->idsMutex);
    const dataxbar_mcastidinfo* stored = getDataXBarMCastIDInfo(xbar, group);
    if (stored != nullptr)
        *out = *stored;
    unlockVESOMutex(&xbar->idsMutex);
    return stored != nullptr ? 0 : -1;
}

// The flow of a group whose record exists and has no flow yet. A failure
// destroys the group (for another cross bar's group that only warns).
int openGroupFlow(dataxbar* xbar, int group)
{
    dataxbar_mcastidinfo record;
    if (copyGroupRecord(xbar, group, &record) != 0 || record.flow != -1 || record.agent != -1)
        return -1;
    uint32_t address = record.groupAddress, at = record.interfaceAddress;
    const int path = setupUDPMCastClient(&xbar->phy, &address, record.port, &at);
    int32_t agent = -1;
    const int flow = path < 0 ? -1 : makeEndpointFlow(xbar, group, VESO_XBAR_TYPE_MCAST_GROUP, path, &agent);
    if (flow < 0) {
        destroyDataXBarMCastGroup(xbar, group);
        return -1;
    }
    // The record names the flow before the path starts: the agent stamps
    // the first datagram with it already.
    record.flag = 1;
    record.flow = flow;
    record.agent = agent;
    if (openAtOnce(xbar, flow) != 0 || setDataXBarMCastIDInfo(xbar, group, &record) != 0 ||
        startCommunicationPath(&xbar->phy, path, nullptr) != 0) {
        undoEndpoint(xbar, group, flow);
        record.flow = record.agent = -1;
        setDataXBarMCastIDInfo(xbar, group, &record);
        destroyDataXBarMCastGroup(xbar, group);
        return -1;
    }
    return flow;
}

// Ends the group's flow; its record then names none.
int endGroupFlow(dataxbar* xbar, int group)
{
    dataxbar_mcastidinfo record;
    if (copyGroupRecord(xbar, group, &record) != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (record.flow < 0)
        return -1;
    const int rc = terminateDataXBarFlow(&xbar->flowControl, record.flow);
    record.agent = record.flow = -1;
    setDataXBarMCastIDInfo(xbar, group, &record);
    return rc;
}

bool isOwnGroup(dataxbar* xbar, int group)
{
    return dataXBarOfEndpoint(group) == xbar->id;
}

// What join and leave need: another cross bar's group whose record is
// known, with multicast on; an own group or a missing record warns.
bool isKnownForeignGroup(dataxbar* xbar, int group)
{
    if (!isDataXBarMCastID(group))
        return false;
    if (isOwnGroup(xbar, group) || getDataXBarMCastIDInfo(xbar, group) == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    return xbar->mcastEnabled != 0;
}

} // namespace

int openDataXBarMCastFlow(dataxbar* xbar, int* group, uint32_t* settings)
{
    if (xbar == nullptr || group == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (xbar->mcastEnabled == 0)
        return -1;
    if (*group == -1) {
        const int created = createDataXBarMCastGroup(xbar);
        if (created < 0)
            return -1;
        *group = created;
    }
    dataxbar_mcastidinfo record;
    if (!isDataXBarMCastID(*group) || copyGroupRecord(xbar, *group, &record) != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (settings != nullptr) {
        record.groupAddress = settings[0];
        record.port = (uint16_t)(settings[1] & 0xFFFF);
        record.interfaceAddress = settings[2];
        setDataXBarMCastIDInfo(xbar, *group, &record);
    }
    return openGroupFlow(xbar, *group);
}

int closeDataXBarMCastFlow(dataxbar* xbar, int group)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (xbar->mcastEnabled == 0)
        return -1;
    dataxbar_mcastidinfo record;
    if (!isDataXBarMCastID(group) || copyGroupRecord(xbar, group, &record) != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (record.flow < 0)
        return -1;
    const int rc = endGroupFlow(xbar, group);
    return isOwnGroup(xbar, group) ? destroyDataXBarMCastGroup(xbar, group) : rc;
}

int joinDataXBarMCastGroup(dataxbar* xbar, int group)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return isKnownForeignGroup(xbar, group) ? openGroupFlow(xbar, group) : -1;
}

int leaveDataXBarMCastGroup(dataxbar* xbar, int group)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return isKnownForeignGroup(xbar, group) ? endGroupFlow(xbar, group) : -1;
}

int openDataXBarAnyCastFlow(dataxbar* xbar, int* id, uint32_t* settings)
{
    if (xbar == nullptr || id == nullptr || settings == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int endpoint = acquireDataXBarAnyCastID(xbar);
    if (endpoint < 0)
        return -1;
    uint32_t address = settings[2];
    const int path = setupUDPServer(&xbar->phy, &address, (uint16_t)(settings[3] & 0xFFFF));
    int32_t agent = -1;
    const int flow = path < 0 ? -1 : makeEndpointFlow(xbar, endpoint, VESO_XBAR_TYPE_ANYCAST, path, &agent);
    if (flow < 0) {
        releaseDataXBarAnyCastID(xbar, endpoint);
        return -1;
    }
    vesocrosstable fixed = {endpoint, endpoint, path, 0, 0, 0};
    dataxbar_acastidinfo record = {dataXBarAnyCastIndex(endpoint), endpoint, agent, flow, 1, 0, 0};
    if (openAtOnce(xbar, flow) != 0 ||
        setDataXBarFlowPolicy(&xbar->flowControl, flow, DATAXBAR_POLICY_FIXED_ROUTE, &fixed) != 0 ||
        setDataXBarAnyCastIDInfo(xbar, endpoint, &record) != 0 || startCommunicationPath(&xbar->phy, path, nullptr) != 0) {
        undoEndpoint(xbar, endpoint, flow);
        releaseDataXBarAnyCastID(xbar, endpoint);
        return -1;
    }
    *id = endpoint;
    return flow;
}

int closeDataXBarAnyCastFlow(dataxbar* xbar, int flow)
{
    if (xbar == nullptr || flow < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    uint8_t off = 0;
    return setDataXBarFlowPolicy(&xbar->flowControl, flow, DATAXBAR_POLICY_KEEP, &off);
}

int addDataXBarSubIDFlow(dataxbar* xbar, int node, int path)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESODataXBarType type;
    if (isDataXBarSubIDOf(xbar->id, node))
        type = VESO_XBAR_TYPE_CLIENT;
    else if (isDataXBarAnyCastIDOf(xbar->id, node))
        type = VESO_XBAR_TYPE_ANYCAST;
    else if (isDataXBarMCastID(node))
        type = VESO_XBAR_TYPE_MCAST_GROUP;
    else
        return -1;
    return makeEndpointFlow(xbar, node, type, path, nullptr);
}
