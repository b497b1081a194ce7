// Fuzz target: the aggregate protocol as a relayed patient's agent receives
// it: the aggregate root with the inter-service agent below it (the
// application and simulation roots under that) and the application root
// beside it, built once. Byte 0 is the grouping mode; the rest is the
// message, an aggregation of contained messages or a message of a
// sub-protocol, in a block of exactly its size.
#include "FuzzProtocol.h"
#include "VESOAggregateProtocol.h"
#include "VESOApplicationProtocol.h"
#include "VESOInterServiceProtocol.h"
#include "VESOSimulationProtocol.h"

namespace {

veso_protocol_agent tree;
int serviceContext = 0;

int buildTree()
{
    if (initVESOAggregProtocolAgent(&tree, 2, &serviceContext) != 0)
        return -1;
    veso_protocol_agent xs, app, sim, beside;
    if (initVESOXServiceProtocolAgent(&xs, &serviceContext) != 0 || initVESOAppProtocolAgent(&app, &serviceContext) != 0 ||
        initVESOSimProtocolAgent(&sim, &serviceContext) != 0)
        return -1;
    if (addVESOProtocolAgentSubProtocol(&xs, &app) != 0 || addVESOProtocolAgentSubProtocol(&xs, &sim) != 0 ||
        addVESOAggregProtocolAgentSubProtocol(&tree, &xs) != 0)
        return -1;
    if (initVESOAppProtocolAgent(&beside, &serviceContext) != 0 || addVESOAggregProtocolAgentSubProtocol(&tree, &beside) != 0)
        return -1;
    return 0;
}

} // namespace

VESO_FUZZ_PROTOCOL_TARGET(buildTree, &tree)
