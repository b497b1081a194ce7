// The client daemon: the TCP daemon of slot 4 through which client
// applications reach the cross bar. A client connection is not identified:
// each accepted one becomes a sub-node at once, with a sub id, a neighbour
// entry, a tx/rx agent, a client flow and a sub-id record, and its path is
// started. The client's first message is its flow request for the
// application service. A client whose connection ends is taken apart at
// once: its flows, its neighbour entry and its tx/rx agent go, and with the
// last of them its sub id.
#include "VESONudeClientService.h"

#include "CSLog.h"
#include "VESODataXBarAdmission.h"

#include <cstring>
#include <vector>

static int registerClient(dataxbar* xbar, int path)
{
    const int subid = acquireDataXBarSubID(xbar);
    if (subid < 0)
        return -1;
    const int flow = addDataXBarSubIDFlow(xbar, subid, path);
    if (flow < 0) {
        releaseDataXBarSubID(xbar, subid);
        return -1;
    }
    dataxbar_subidinfo info = {dataXBarSubIDIndex(subid), subid, -1, flow, 1};
    dataxbar_tragent_array* array = &xbar->agents;
    array->agents.lock(&array->agents);
    dataxbar_txrxagent* agent = findDataXBarTxRxArrayAgentLocked(array, xbar->id, subid);
    if (agent != nullptr)
        info.agent = agent->id;
    array->agents.unlock(&array->agents);
    if (setDataXBarSubIDInfo(xbar, subid, &info) != 0) {
        delDataXBarNeighbor(&xbar->routing, subid);
        delDataXBarTxRxAgent(xbar, xbar->id, subid);
        delDataXBarFlow(&xbar->flowControl, flow);
        releaseDataXBarSubID(xbar, subid);
        return -1;
    }
    uint8_t on = 1;
    setDataXBarFlowPolicy(&xbar->flowControl, flow, DATAXBAR_POLICY_CLIENT, &on);
    {
        DataXBarFlowTableLock lock(&xbar->flowControl);
        if (dataxbarflow* f = getDataXBarFlow(&xbar->flowControl, flow))
            f->remoteAddress = getDataXBarPathRemoteAddress(xbar, path);
    }
    return flow;
}

int ncDaemonTask(comm_daemon* daemon, int path, void*)
{
    if (daemon == nullptr || daemon->path == nullptr || daemon->path->owner == nullptr ||
        daemon->path->owner->xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesophy* phy = daemon->path->owner;
    if (!admitDataXBarClientConnection(phy->xbar, path) || registerClient(phy->xbar, path) < 0) {
        delCommunicationPath(phy, path);
        return -1;
    }
    return startCommunicationPath(phy, path, nullptr);
}

void* runNCDaemon(void* daemon)
{
    if (daemon == nullptr)
        return nullptr;
    vesotcpdaemonarg pair = {(comm_daemon*)daemon, ncDaemonTask};
    _runTCPDaemon(&pair);
    return nullptr;
}

int setupNCDaemon(vesophy* phy, int slot, const char* name, uint32_t* address, uint16_t port)
{
    const int rc = setupTCPDaemon(phy, slot, name, address, port);
    if (rc == -1)
        return -1;
    comm_daemon* d = getCommunicationDaemon(phy, slot);
    if (d == nullptr)
        return -1;
    d->threadFunction = runNCDaemon;
    return rc;
}

int advertiseNCDaemon(vesophy* phy, int slot, uint32_t* address)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return advertiseTCPDaemon(phy, slot, address);
}

int setDataXBarNCDaemon(dataxbar* xbar, uint32_t* address, uint16_t port)
{
    if (xbar == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return setupNCDaemon(&xbar->phy, VESOPHY_CLIENT_DAEMON, "Nude Client TCP Daemon Process", address, port);
}

int advertiseDataXBarNCDaemon(dataxbar* xbar, uint32_t* address, uint16_t)
{
    if (xbar == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return advertiseNCDaemon(&xbar->phy, VESOPHY_CLIENT_DAEMON, address);
}

int openDataXBarNCFlow(dataxbar* xbar, int path, void*)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return registerClient(xbar, path);
}

// The client sub id whose tx/rx agent the path delivered into, or -1. The
// agent's record may already serve a newer client, whose neighbour entry
// then names a path of its own: such an agent is not ours.
static int clientOnPath(dataxbar* xbar, int path, veso_data_tunnel* uplink)
{
    int subid = -1;
    dataxbar_tragent_array* array = &xbar->agents;
    array->agents.lock(&array->agents);
    const int size = array->agents.getSize(&array->agents);
    for (int id = 0; id < size && subid < 0; id++) {
        dataxbar_txrxagent* agent = getDataXBarTxRxArrayAgent(array, id);
        if (agent != nullptr && agent->leaving == 0 && &agent->tunnel == uplink &&
            isDataXBarSubIDOf(xbar->id, agent->node))
            subid = agent->node;
    }
    array->agents.unlock(&array->agents);
    if (subid >= 0 && hasDataXBarNeighbor(&xbar->routing, subid) == 1 &&
        hasDataXBarNeighborPath(&xbar->routing, subid, path) != 1)
        return -1;
    return subid;
}

int endDataXBarClientPath(dataxbar* xbar, int path, veso_data_tunnel* uplink)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int subid = uplink == nullptr ? -1 : clientOnPath(xbar, path, uplink);
    if (subid < 0)
        return -1;
    dataxbarflowcontrol* fc = &xbar->flowControl;
    {
        DataXBarFlowTableLock lock(fc);
        std::vector<int32_t> flows;
        dataxbar_connection* c = findDataXBarConnection(fc, fc->id, subid);
        if (c != nullptr)
            for (int i = 0; i < c->flows.getSize(&c->flows); i++) {
                int32_t flow;
                std::memcpy(&flow, c->flows.getAtIndex(&c->flows, i), sizeof(flow));
                flows.push_back(flow);
            }
        // A flow still negotiating takes its record along, so that the time
        // thread never finds it again under a flow id handed out anew.
        for (int32_t flow : flows) {
            delDataXBarNegotiatingFlow(fc, flow);
            delDataXBarFlow(fc, flow);
        }
    }
    delDataXBarNeighbor(&xbar->routing, subid);
    delDataXBarTxRxAgent(xbar, xbar->id, subid);
    return 0;
}

int closeDataXBarNCFlow(dataxbar* xbar, int flow)
{
    if (xbar == nullptr || flow < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    return terminateDataXBarFlow(&xbar->flowControl, flow);
}
