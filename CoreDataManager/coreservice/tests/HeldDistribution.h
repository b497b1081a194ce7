// A distribution held in its agent's send while the agent is declined: the
// send that an agent under test is given, and the check that the decline
// waits for the send before it ends the agent, and that a distribution
// after it finds no agent. Shared by the tests of service 3's and
// service 2's agents.
#pragma once

#include "PhyTestSupport.h"
#include "VESOApplicationProtocol.h"
#include "VESOCoreServiceActions.h"
#include "VESOInterServiceProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace helddistribution {

// What the held send saw: the distributions that reached it; each waits
// there until released.
inline std::atomic<int> sendsEntered{0};
inline std::atomic<bool> sendsReleased{false};

template <typename Agent>
int heldSend(Agent*, int, int, vesocompathtxrxarg* message)
{
    sendsEntered++;
    phytest::waitUntil([] { return sendsReleased.load(); }, 10.0);
    return message->length;
}

// Distributes a message to the agent of handle, whose send is heldSend,
// and runs decline meanwhile; gone tells whether the agent's slot is empty.
inline void expectDeclineWaitsForDistribution(veso_core_service* core, int handle, const std::function<void()>& decline,
                                              const std::function<bool()>& gone)
{
    sendsEntered = 0;
    sendsReleased = false;
    char buffer[64];
    int size = (int)sizeof(buffer);
    proto_msg_txrxarg message{};
    message.buffer = buffer;
    message.length = addAppProtocolHeader(3, 0x112, buffer, 0, &size);
    interservice_msgaddr address = {handle, -1, -1, handle, -1, -1};
    cs_action_dstarr destinations = {1, &address};
    std::thread distribution([&] { csDistributeMessages(core, nullptr, &message, &destinations, nullptr); });
    ASSERT_TRUE(phytest::waitUntil([] { return sendsEntered.load() == 1; }));

    std::atomic<bool> declined{false};
    std::thread declining([&] {
        decline();
        declined = true;
    });
    EXPECT_FALSE(phytest::waitUntil([&] { return declined.load(); }, 1.0)) << "the agent was ended under a send";
    sendsReleased = true;
    distribution.join();
    EXPECT_TRUE(phytest::waitUntil([&] { return declined.load(); }, 10.0));
    declining.join();
    EXPECT_TRUE(gone());

    varray failures;
    ASSERT_EQ(initVESOArray(&failures, 2, 2, sizeof(cs_distribution_failure)), 0);
    message.length = addAppProtocolHeader(3, 0x112, buffer, 0, &size);
    EXPECT_EQ(csDistributeMessages(core, nullptr, &message, &destinations, &failures), -1);
    ASSERT_EQ(failures.getSize(&failures), 1);
    EXPECT_EQ(((cs_distribution_failure*)failures.get(&failures, 0))->status, 2);
    deleteVESOArray(&failures);
    EXPECT_EQ(sendsEntered.load(), 1);
}

} // namespace helddistribution
