// The admission rules of the peer port and the client port (see the
// header). Anyone may connect to either port and repeat at will, so every
// refusal and every connection closed to make room is written at most
// once a second, with the count of those left out.
#include "VESODataXBarAdmission.h"

#include "CSLog.h"
#include "VESODataXBar.h"

#include <algorithm>
#include <ios>
#include <utility>
#include <vector>

// The flows of connections whose far end is a peer server, ours to it
// included. Under mutex 1.
static int peerFlowsHeld(dataxbarflowcontrol* fc)
{
    int held = 0;
    for (int id = 0; id < fc->connections.getSize(&fc->connections); id++) {
        dataxbar_connection* c = getDataXBarConnection(fc, id);
        if (c != nullptr && isDataXBarID(c->remote))
            held += c->flows.getSize(&c->flows);
    }
    return held;
}

bool admitDataXBarPeerFlow(dataxbarflowcontrol* fc, int32_t peer)
{
    if (peerFlowsHeld(fc) < DATAXBAR_PEER_FLOWS)
        return true;
    VESO_LOG_PACED(WARNING, "Peer servers hold their " << DATAXBAR_PEER_FLOWS << " flows: a flow request of node 0x"
                                                        << std::hex << peer << std::dec << " is refused");
    return false;
}

void admitDataXBarPeerConnection(dataxbar* xbar)
{
    makeRoomInDataXBarConnectionAgent(&xbar->connectionAgent, DATAXBAR_PEER_UNIDENTIFIED - 1);
}

// A client flow that has not asked for its service: the time its
// negotiating record was made, which no request has changed yet. Under
// mutex 1 and mutex 2.
static bool silentClientSince(dataxbarflowcontrol* fc, int flow, struct timeval* since)
{
    const dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr || (f->flags & DATAXBAR_POLICY_CLIENT) == 0 || (f->flags & DATAXBAR_POLICY_SERVICE) != 0)
        return false;
    const int id = locateDataXBarNegotiatingFlow(fc, flow, nullptr);
    const DataXBarNegotiatingFlow* n =
        id < 0 ? nullptr : (const DataXBarNegotiatingFlow*)fc->negotiating.get(&fc->negotiating, id);
    if (n == nullptr || n->state != DATAXBAR_FLOW_CREATED)
        return false;
    *since = n->changed;
    return true;
}

void admitDataXBarClientConnection(dataxbar* xbar)
{
    dataxbarflowcontrol* fc = &xbar->flowControl;
    // Lock order: mutex 1, then mutex 2, as the time thread that drops a
    // negotiation takes them.
    DataXBarFlowTableLock lock(fc);
    lockVESOMutex(&fc->mutex2);
    std::vector<std::pair<long long, int>> silent; // microseconds since made, flow
    for (int flow = 0; flow < fc->flows.getSize(&fc->flows); flow++) {
        struct timeval since;
        if (silentClientSince(fc, flow, &since))
            silent.push_back({(long long)since.tv_sec * 1000000 + since.tv_usec, flow});
    }
    std::sort(silent.begin(), silent.end());
    // Dropping the flow closes the client's path and lets go of its sub id,
    // as the end of its negotiation wait does.
    for (size_t i = 0; silent.size() - i > (size_t)(DATAXBAR_CLIENT_SILENT - 1); i++) {
        delDataXBarNegotiatingFlow(fc, silent[i].second);
        delDataXBarFlow(fc, silent[i].second);
        VESO_LOG_PACED(INFO, "A client connection had not asked for its flow when another connection came: closed");
    }
    unlockVESOMutex(&fc->mutex2);
}
