// The connection agent as far as the cross bar's life cycle needs it: its
// record and data tunnel, initialised with the cross bar's id and type,
// started and stopped in the cross bar's order, destroyed with it. Without
// the identity exchange no peer can be identified, so no premature path is
// entered: a connection that waited for an identity nobody reads would
// only hold its socket until it is closed.
#include "VESODataXBarConnectionAgent.h"

#include "CSLog.h"

#include <atomic>
#include <cstring>

static std::atomic_ref<uint8_t> runningOf(dataxbarconnagent* agent)
{
    return std::atomic_ref<uint8_t>(agent->running);
}

int initDataXBarConnectionAgent(dataxbarconnagent* agent, void* init)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(agent, 0, sizeof(*agent));
    if (init != nullptr) {
        const dataxbarconnagent_initarg* arg = (const dataxbarconnagent_initarg*)init;
        agent->id = arg->id;
        agent->type = arg->type;
        agent->xbar = arg->xbar;
    }
    veso_data_tunnel_initarg queue = {0, 0, 0, 0, 0, VESO_TUNNEL_WAIT, 1000000, 0};
    if (initCommunicationDataTunnel(&agent->tunnel, &queue) != 0)
        return -1;
    runningOf(agent).store(1);
    return 0;
}

int startDataXBarConnectionAgent(dataxbarconnagent* agent, void*)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    runningOf(agent).store(1);
    return 0;
}

int stopDataXBarConnectionAgent(dataxbarconnagent* agent, void*)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    runningOf(agent).store(0);
    return 0;
}

int destroyDataXBarConnectionAgent(dataxbarconnagent* agent)
{
    if (agent == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int rc = destroyCommunicationDataTunnel(&agent->tunnel);
    agent->xbar = nullptr;
    return rc;
}

veso_data_tunnel* getDataXBarConnectionAgentDataTunnel(dataxbarconnagent* agent)
{
    return agent == nullptr ? nullptr : &agent->tunnel;
}

int addDataXBarConnectionAgentPath(dataxbarconnagent* agent, dataxbarprematurepath* record)
{
    if (agent == nullptr || record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return -1;
}
