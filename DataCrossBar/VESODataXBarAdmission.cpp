// The admission rules of the peer port and the client port (see the
// header). Anyone may connect to either port and repeat at will, so every
// refusal and every place given to another connection is written at most
// once a second a kind (giveVESOPlace), with the count of those left out,
// the port, the address that lost its place and the one that took it.
#include "VESODataXBarAdmission.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOFairShare.h"

#include <ios>
#include <sstream>
#include <vector>

namespace {

// The kinds of place of the two ports, as their records name them.
veso_place_kind silentClients = {"Client port", "connection", " that had not asked for its flow",
                                 " that had not asked for its flow",
                                 "places of connections that have not asked for their flow", {}, {}, {}};
veso_place_kind servedClients = {"Client port", "served client", "", "", "places of served clients", {}, {}, {}};
veso_place_kind unidentifiedPeers = {"Peer port", "connection", " that had not identified", " that had not identified",
                                     "places of connections that have not identified", {}, {}, {}};
veso_place_kind peerFlows = {"Peer port", "flow", " that a peer had asked for", " that a peer had asked for",
                             "flows that peers may ask for", {}, {}, {}};

int portOf(dataxbar* xbar, int slot)
{
    comm_daemon* d = xbar == nullptr ? nullptr : getCommunicationDaemon(&xbar->phy, slot);
    return d == nullptr || d->path == nullptr ? 0 : d->path->identity.localPort;
}

// The holders of a kind of flow and their ids. Under mutex 1.
struct flow_holders {
    std::vector<veso_place_holder> holders;
    std::vector<int> flows;
};

template <typename Holds>
flow_holders flowsThat(dataxbarflowcontrol* fc, Holds holds)
{
    flow_holders h;
    for (int flow = 0; flow < fc->flows.getSize(&fc->flows); flow++) {
        const dataxbarflow* f = getDataXBarFlow(fc, flow);
        if (f != nullptr && f->connection != -1 && holds(f, flow)) {
            h.holders.push_back({f->remoteAddress, f->madeUs, true});
            h.flows.push_back(flow);
        }
    }
    return h;
}

int remoteOfFlow(dataxbarflowcontrol* fc, const dataxbarflow* f)
{
    const dataxbar_connection* c = getDataXBarConnection(fc, f->connection);
    return c == nullptr ? -1 : c->remote;
}

// A client flow that has not asked for its service, with its negotiating
// record still in the state it was made in. Under mutex 1 and mutex 2.
bool silentClient(dataxbarflowcontrol* fc, const dataxbarflow* f, int flow)
{
    if ((f->flags & DATAXBAR_POLICY_CLIENT) == 0 || (f->flags & DATAXBAR_POLICY_SERVICE) != 0)
        return false;
    const int id = locateDataXBarNegotiatingFlow(fc, flow, nullptr);
    const DataXBarNegotiatingFlow* n =
        id < 0 ? nullptr : (const DataXBarNegotiatingFlow*)fc->negotiating.get(&fc->negotiating, id);
    return n != nullptr && n->state == DATAXBAR_FLOW_CREATED;
}

} // namespace

uint32_t getDataXBarPathRemoteAddress(dataxbar* xbar, int path)
{
    commu_path* p = xbar == nullptr || path < 0 ? nullptr : holdCommunicationPath(&xbar->phy, path);
    if (p == nullptr)
        return 0;
    const uint32_t address = p->identity.remoteAddress;
    releaseCommunicationPath(p);
    return address;
}

bool admitDataXBarPeerFlow(dataxbarflowcontrol* fc, int32_t peer, uint32_t address)
{
    flow_holders held = flowsThat(fc, [&](const dataxbarflow* f, int) {
        return f->askedByPeer != 0 && isDataXBarID(remoteOfFlow(fc, f));
    });
    if ((int)held.flows.size() < DATAXBAR_PEER_FLOWS)
        return true;
    // A flow a peer asked for is never spare: its peer relies on it.
    for (veso_place_holder& h : held.holders)
        h.spare = false;
    std::ostringstream newcomer;
    newcomer << "flow request of node 0x" << std::hex << peer;
    const veso_place_choice choice =
        giveVESOPlace(&peerFlows, portOf(fc->xbar, VESOPHY_TCP_DAEMON), DATAXBAR_PEER_FLOWS, held.holders.data(),
                      (int)held.holders.size(), address, newcomer.str());
    if (choice.holder < 0)
        return false;
    const int victim = held.flows[choice.holder];
    sendDataXBarFlowControlFlowRemovalReq(fc, victim);
    delDataXBarFlow(fc, victim);
    return true;
}

bool admitDataXBarPeerConnection(dataxbar* xbar, int path)
{
    dataxbarconnagent* agent = &xbar->connectionAgent;
    const uint32_t address = getDataXBarPathRemoteAddress(xbar, path);
    // Lock order: the agent's mutex, then the physical layer's.
    lockVESOMutex(&agent->mutex);
    std::vector<veso_place_holder> holders;
    std::vector<int> at; // each holder's index in the table
    for (int i = 0; i < agent->paths.getSize(&agent->paths); i++) {
        const dataxbarprematurepath* r = (const dataxbarprematurepath*)agent->paths.get(&agent->paths, i);
        if (r->state != DATAXBAR_PREMATURE_ACCEPTED)
            continue;
        // Records are appended as they come: the table's order is their age.
        holders.push_back({getDataXBarPathRemoteAddress(xbar, r->pathId), i, true});
        at.push_back(i);
    }
    bool admitted = (int)holders.size() < DATAXBAR_PEER_UNIDENTIFIED;
    if (!admitted) {
        const veso_place_choice choice =
            giveVESOPlace(&unidentifiedPeers, portOf(xbar, VESOPHY_TCP_DAEMON), DATAXBAR_PEER_UNIDENTIFIED,
                          holders.data(), (int)holders.size(), address, "connection");
        if (choice.holder >= 0) {
            const int index = at[choice.holder];
            const int victim = ((const dataxbarprematurepath*)agent->paths.get(&agent->paths, index))->pathId;
            closeCommunicationPath(&xbar->phy, victim, nullptr);
            agent->paths.remove(&agent->paths, index);
            admitted = true;
        }
    }
    unlockVESOMutex(&agent->mutex);
    return admitted;
}

bool admitDataXBarClientConnection(dataxbar* xbar, int path)
{
    dataxbarflowcontrol* fc = &xbar->flowControl;
    const uint32_t address = getDataXBarPathRemoteAddress(xbar, path);
    // Lock order: mutex 1, then mutex 2, as the time thread that drops a
    // negotiation takes them.
    DataXBarFlowTableLock lock(fc);
    lockVESOMutex(&fc->mutex2);
    flow_holders silent = flowsThat(fc, [&](const dataxbarflow* f, int flow) { return silentClient(fc, f, flow); });
    bool admitted = (int)silent.flows.size() < DATAXBAR_CLIENT_SILENT;
    if (!admitted) {
        const veso_place_choice choice =
            giveVESOPlace(&silentClients, portOf(xbar, VESOPHY_CLIENT_DAEMON), DATAXBAR_CLIENT_SILENT,
                          silent.holders.data(), (int)silent.holders.size(), address, "connection");
        if (choice.holder >= 0) {
            // Dropping the flow closes the client's path and lets go of its
            // sub id, as the end of its negotiation wait does.
            delDataXBarNegotiatingFlow(fc, silent.flows[choice.holder]);
            delDataXBarFlow(fc, silent.flows[choice.holder]);
            admitted = true;
        }
    }
    unlockVESOMutex(&fc->mutex2);
    return admitted;
}

bool admitDataXBarServedClient(dataxbarflowcontrol* fc, int flow)
{
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    veso_service_provider* provider =
        fc->xbar == nullptr ? nullptr : getVESOServiceArrayService(&fc->xbar->services, DATAXBAR_CLIENT_SERVICE);
    if (f == nullptr)
        return false;
    // A provider without a pool of agents of its own says itself whether
    // it serves.
    if (provider == nullptr || provider->agents.getSize == nullptr)
        return true;
    // The agents held by served flows, peers' included, and those owed to
    // flows a place was made for, this one's among them.
    int taken = 0;
    flow_holders clients = flowsThat(fc, [&](const dataxbarflow* g, int) {
        const bool served = g->uplink != -1 && g->service == DATAXBAR_CLIENT_SERVICE;
        taken += served || g->placeGiven != 0 ? 1 : 0;
        return served && (g->flags & DATAXBAR_POLICY_CLIENT) != 0;
    });
    const int agents = provider->agents.maximum;
    if (taken < agents || (f->placeGiven != 0 && taken == agents))
        return true;
    for (veso_place_holder& h : clients.holders)
        h.spare = false;
    const veso_place_choice choice =
        giveVESOPlace(&servedClients, portOf(fc->xbar, VESOPHY_CLIENT_DAEMON), agents, clients.holders.data(),
                      (int)clients.holders.size(), f->remoteAddress, "client");
    if (choice.holder < 0)
        return false;
    // Taken apart as a client whose connection ends: its flow, its agent
    // (declined at once), its path and its sub id. The agent is the
    // newcomer's once it is free.
    delDataXBarFlow(fc, clients.flows[choice.holder]);
    f = getDataXBarFlow(fc, flow);
    if (f != nullptr)
        f->placeGiven = 1;
    return false;
}
