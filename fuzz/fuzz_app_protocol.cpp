// Fuzz target: the application protocol as a service receives it. The
// tree is the one an application service holds (a transparent root that
// converts the header chain, above the application root with its control,
// data and event sub-protocols and every row of their tables), built once.
// The input is a mode byte and a message (FuzzProtocol.h); every row's
// decoder is reachable.
#include "FuzzProtocol.h"
#include "VESOApplicationProtocol.h"

namespace {

veso_protocol_agent tree;
int treeContext = 0;
int appContext = 0;

int buildTree()
{
    veso_protoagt_initarg top = {VESO_PROTOCOL_NONE, -1, -1, &treeContext, 1};
    if (initVESOProtocolAgent(&tree, &top) != 0)
        return -1;
    veso_protocol_agent app;
    if (initVESOAppProtocolAgent(&app, &appContext) != 0)
        return -1;
    return addVESOProtocolAgentSubProtocol(&tree, &app);
}

} // namespace

VESO_FUZZ_PROTOCOL_TARGET(buildTree, &tree)
