// Fuzz target: the routing announcements (self-claim, node list, route
// table). The input is a datagram from the server group or a frame from a
// neighbour's connection: byte 0 says which path it came on (bit 0: the
// signalling daemon's, else a direct path to a neighbour), the rest is one
// frame, read through the physical layer's frame checks and, when it is a
// routing frame, applied by the routing agent. A cross bar made once per
// process holds the path; after each input its neighbours and routes are
// cleared again.
#include "FuzzXBar.h"

namespace {

dataxbar xbar;
int direct = -1;

int setUp()
{
    vesodataxbarinitarg arg;
    std::memset(&arg, 0, sizeof(arg));
    arg.id = 0x00010000;
    arg.type = VESO_XBAR_TYPE_CORE_SERVER;
    if (initVESODataXBar(&xbar, &arg) != 0)
        return -1;
    direct = fuzzxbar::addDatagramPath(&xbar.phy, 0x7F000002);
    return direct >= 0 ? 0 : -1;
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
    const int path = (data[0] & 1) != 0 ? VESOPHY_UDP_MCAST_DAEMON : direct;
    const std::vector<char> message = fuzzxbar::receiveFrame(&xbar.phy, direct, data + 1, size - 1);
    dataxbar_txrx_short_header prefix;
    if (message.size() >= sizeof(prefix)) {
        std::memcpy(&prefix, message.data(), sizeof(prefix));
        if (prefix.frameType == DATAXBAR_FRAME_ROUTING) {
            std::vector<char> body = exactBlock((const uint8_t*)message.data() + sizeof(prefix),
                                                message.size() - sizeof(prefix));
            actDataXBarRoutingAgent(&xbar.routing, path, body.data(), (int)body.size());
        }
    }
    fuzzxbar::forgetNeighbours(&xbar.routing, nullptr);
    return 0;
}
