// The admission rules of the peer port and the client port (see the
// header). Anyone may connect to either port and repeat at will, so every
// refusal and every connection closed to make room is written at most
// once a second, with the count of those left out.
#include "VESODataXBarAdmission.h"

#include "CSLog.h"
#include "VESODataXBar.h"

#include <ios>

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

