// Fuzz target: the inter-service protocol as a service receives it: the
// inter-service agent, which converts its header and the sub-headers behind
// it by the mode, with the application and simulation roots below it and
// every row of their tables, built once. The input is a mode byte (the
// grouping mode in its low three bits) and a message; bit 3 of the mode
// byte has the message arrive from a peer through a link. The same bytes also take an address and go
// back to the wrapped message, as an engine's receiver unwraps them.
#include "FuzzSupport.h"
#include "VESOApplicationProtocol.h"
#include "VESOInterServiceProtocol.h"
#include "VESOSimulationProtocol.h"

#include <vector>

namespace {

veso_protocol_agent tree;
int serviceContext = 0;
constexpr int32_t kLink = 0x09000001;
constexpr interservice_msgaddr kAddress = {0x10000000, -1, 3, 0x01000002, -1, -1};

int buildTree()
{
    if (initVESOXServiceProtocolAgent(&tree, &serviceContext) != 0)
        return -1;
    veso_protocol_agent app, sim;
    if (initVESOAppProtocolAgent(&app, &serviceContext) != 0 || addVESOProtocolAgentSubProtocol(&tree, &app) != 0)
        return -1;
    if (initVESOSimProtocolAgent(&sim, &serviceContext) != 0 || addVESOProtocolAgentSubProtocol(&tree, &sim) != 0)
        return -1;
    return 0;
}

void unwrapWithAddress(const uint8_t* data, size_t size, int mode)
{
    std::vector<char> message = exactBlock(data, size);
    proto_msg_txrxarg arg = {};
    arg.buffer = message.data();
    arg.length = (int32_t)message.size();
    if (insertXServiceMessageAddress(&tree, mode, &arg, &kAddress) != 0)
        return;
    if (headerToHostXServiceProtocolAgent(&tree, arg.buffer, arg.length, mode) == 0)
        xprotoMsgToProtocolMessage(&tree, &arg, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return buildTree();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int mode = data[0] % 8;
    std::vector<char> message = exactBlock(data + 1, size - 1);
    proto_msg_txrxarg arg = {};
    arg.buffer = message.data();
    arg.length = (int32_t)message.size();
    if (data[0] & 0x08)
        translateXServiceProtocolAgentFromLink(&tree, &arg, mode, kLink);
    else
        tree.translate(&tree, &arg, mode);
    unwrapWithAddress(data + 1, size - 1, mode);
    return 0;
}
