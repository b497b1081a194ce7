// Fuzz target: the identity messages of the connection agent. The input is
// what a peer sends on a connection not yet identified: byte 0 says how the
// connection stands (bit 0: we connected out and wait for the confirm of
// server 2, else the peer connected in and we wait for its identity; bit 1:
// server 2 is connected already, on another path from another address),
// the rest is one frame, read through the physical layer's frame checks
// and handed to the agent's dispatch. A cross bar made once per process
// holds the paths; after each input its premature paths, neighbours and
// tx/rx agents are cleared again.
#include "FuzzXBar.h"

namespace {

constexpr int32_t Own = 0x00010000;
constexpr int32_t Server2 = 0x00020000;

dataxbar xbar;
int premature = -1; // the connection the frame arrives on
int bound = -1;     // server 2's other connection

int setUp()
{
    vesodataxbarinitarg arg;
    std::memset(&arg, 0, sizeof(arg));
    arg.id = Own;
    arg.type = VESO_XBAR_TYPE_CORE_SERVER;
    if (initVESODataXBar(&xbar, &arg) != 0)
        return -1;
    premature = fuzzxbar::addDatagramPath(&xbar.phy, 0x7F000002);
    bound = fuzzxbar::addDatagramPath(&xbar.phy, 0x7F000003);
    return premature >= 0 && bound >= 0 ? 0 : -1;
}

void clear()
{
    dataxbarconnagent* agent = &xbar.connectionAgent;
    lockVESOMutex(&agent->mutex);
    agent->paths.reset(&agent->paths);
    unlockVESOMutex(&agent->mutex);
    std::vector<int32_t> gone;
    fuzzxbar::forgetNeighbours(&xbar.routing, &gone);
    for (int32_t id : gone)
        delDataXBarTxRxAgent(&xbar, Own, id);
    commu_path* p = getCommunicationPath(&xbar.phy, premature);
    lockVESOMutex(p->lock);
    p->linkedForGood = 0;
    p->uplink = getDataXBarConnectionAgentDataTunnel(agent);
    unlockVESOMutex(p->lock);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return setUp();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool outgoing = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0)
        addDataXBarNeighbor(&xbar.routing, Server2, VESO_XBAR_TYPE_CORE_SERVER, bound);
    if (outgoing) {
        // As a flow to server 2 leaves it before it connects.
        addDataXBarNeighbor(&xbar.routing, Server2, VESO_XBAR_TYPE_CORE_SERVER, VESOPHY_UDP_MCAST_DAEMON);
        addDataXBarTxRxAgent(&xbar, Own, Server2);
    }
    dataxbarprematurepath record = {premature, outgoing ? Server2 : 0, VESO_XBAR_TYPE_NONE,
                                    outgoing ? DATAXBAR_PREMATURE_OUTGOING : DATAXBAR_PREMATURE_ACCEPTED, 0};
    addDataXBarConnectionAgentPath(&xbar.connectionAgent, &record);
    const std::vector<char> message = fuzzxbar::receiveFrame(&xbar.phy, premature, data + 1, size - 1);
    if (!message.empty())
        dispatchDataXBarConnectionAgentMessage(&xbar.connectionAgent, message.data(), (int)message.size());
    clear();
    return 0;
}
