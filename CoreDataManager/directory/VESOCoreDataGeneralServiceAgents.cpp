// The directory's protocol agent tree: a transparent root that forwards by
// a message's first byte, its headers converted from network order, with
// the core-service protocol (the announcements) below it. Every agent of
// the tree has the directory service as its context.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"
#include "VESOCoreServiceProtocol.h"

namespace {

constexpr int CDGS_ROOT_SUBAGENTS = 4;

} // namespace

int initCoreServiceProtocolAgent(veso_protocol_agent* root, void* context)
{
    VESO_REQUIRE(root != nullptr && context != nullptr);
    veso_protoagt_initarg arg = {VESO_PROTOCOL_NONE, CDGS_ROOT_SUBAGENTS, -1, context, 1};
    if (initVESOProtocolAgent(root, &arg) != 0)
        return -1;
    // The root keeps a copy of the sub-agent, which owns the tables from then on.
    veso_protocol_agent cs{};
    if (initVESOCSProtocolAgent(&cs, context) != 0) {
        destroyVESOProtocolAgent(root);
        return -1;
    }
    if (addVESOProtocolAgentSubProtocol(root, &cs) != 0) {
        destroyVESOCSProtocolAgent(&cs);
        destroyVESOProtocolAgent(root);
        return -1;
    }
    return 0;
}

int destroyCoreServiceProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOProtocolAgent(agent);
}
