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
#pragma once

#include "VESOService.h"
#include "VESOThread.h"

#include <pthread.h>

// Puts the agent in service once it has been brought up for its flow.
template <typename Agent>
void serveCSAgent(veso_service_provider* provider, Agent* agent)
{
    lockVESOMutex(&provider->mutex);
    agent->serving = 1;
    unlockVESOMutex(&provider->mutex);
}

// The agent of the slot, taken out of service under the table's mutex, so
// that a patient's removal, which scans under that mutex, never meets an
// agent being stopped or destroyed; a send from another thread that found
// it serving is let finish first. Null when no agent serves in the slot,
// or when it serves another flow than the given one (-1: any).
template <typename Agent>
Agent* takeServingCSAgent(veso_service_provider* provider, int slot, int flow)
{
    if (provider == nullptr || provider->agents.get == nullptr)
        return nullptr;
    lockVESOMutex(&provider->mutex);
    auto* agent = (Agent*)getServiceProviderAgent(provider, slot);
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
