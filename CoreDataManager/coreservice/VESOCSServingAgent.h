// An agent of a core-service plug-in in service: the serving flag and send
// lock that the application agents and the peer core-service agents both
// carry, the taking of an agent out of service and the holding of a
// serving agent for a send from another thread.
//
// serving is 1 from a finished require until one decline or removal takes
// the agent out of service, read and written under the provider's table
// mutex. The send lock is held for reading by a send from another thread
// and taken for writing by the one that took the agent out of service,
// before it stops the agent.
//
// Between its initialisation and its being in service an agent comes up
// (comingUp 1): once it is linked its flow's end can queue its decline,
// and the directory's time thread can drain the queue before the agent
// serves. Such a decline is kept (comingUp 2) and queued again as the
// agent is put in service, so that the next pass ends it.
#pragma once

#include "VESOCoreDataGeneralService.h"
#include "VESOService.h"
#include "VESOThread.h"

#include <pthread.h>

constexpr uint8_t CS_AGENT_COMING_UP = 1;
constexpr uint8_t CS_AGENT_DECLINED_COMING_UP = 2;

// Marks the agent as coming up once it is initialised for its flow, before
// it is linked to it.
template <typename Agent>
void comeUpCSAgent(veso_service_provider* provider, Agent* agent)
{
    lockVESOMutex(&provider->mutex);
    agent->comingUp = CS_AGENT_COMING_UP;
    unlockVESOMutex(&provider->mutex);
}

// Puts the agent in service once it has been brought up for its flow; a
// decline that came while it came up is queued again. The queue's result,
// or 0.
// Lock order: the provider's table mutex is released before the decline
// queue's is taken.
template <typename Agent>
int serveCSAgent(veso_service_provider* provider, Agent* agent)
{
    lockVESOMutex(&provider->mutex);
    agent->serving = 1;
    const bool declined = agent->comingUp == CS_AGENT_DECLINED_COMING_UP;
    agent->comingUp = 0;
    unlockVESOMutex(&provider->mutex);
    if (!declined)
        return 0;
    auto* directory = (veso_core_general_service*)getServiceProviderHost(provider);
    return enqueCDGSXBarDeclineServiceRequest(directory, agent->base.serviceId, agent->base.slot, agent->base.flow);
}

// The agent of the slot, taken out of service under the table's mutex, so
// that a patient's removal, which scans under that mutex, never meets an
// agent being stopped or destroyed; a send from another thread that found
// it serving is let finish first. Null when no agent serves in the slot,
// or when it serves another flow than the given one (-1: any); an agent
// that comes up for that flow keeps the decline for its start of service.
template <typename Agent>
Agent* takeServingCSAgent(veso_service_provider* provider, int slot, int flow)
{
    if (provider == nullptr || provider->agents.get == nullptr)
        return nullptr;
    lockVESOMutex(&provider->mutex);
    auto* agent = (Agent*)getServiceProviderAgent(provider, slot);
    if (agent != nullptr && agent->serving == 0 && agent->comingUp != 0 && (flow == -1 || agent->base.flow == flow))
        agent->comingUp = CS_AGENT_DECLINED_COMING_UP;
    if (agent != nullptr && (agent->serving == 0 || (flow != -1 && agent->base.flow != flow)))
        agent = nullptr;
    if (agent != nullptr)
        agent->serving = 0;
    unlockVESOMutex(&provider->mutex);
    if (agent != nullptr) {
        lockForWrite(&agent->sends);
        unlockFromWrite(&agent->sends);
    }
    return agent;
}

// Takes the agent's send lock for reading if the agent serves; the caller
// holds the table's mutex. The lock is only tried, never waited for: its
// writer comes only after serving is cleared under that mutex, so while
// the agent serves the try succeeds.
template <typename Agent>
bool holdIfServingCSAgent(Agent* agent)
{
    return agent != nullptr && agent->serving == 1 && pthread_rwlock_tryrdlock(&agent->sends) == 0;
}

// The agent of the slot with its send lock held for reading, or null when
// no agent serves there; the caller sends outside the table's mutex, which
// a cross-bar thread takes while it holds its flow table, then releases the
// lock with unlockFromRead.
template <typename Agent>
Agent* holdServingCSAgent(veso_service_provider* provider, int slot)
{
    if (provider == nullptr || provider->agents.get == nullptr)
        return nullptr;
    lockVESOMutex(&provider->mutex);
    auto* agent = (Agent*)getServiceProviderAgent(provider, slot);
    const bool held = holdIfServingCSAgent(agent);
    unlockVESOMutex(&provider->mutex);
    return held ? agent : nullptr;
}
