// The full ageing figure on real cross bars in a private network
// namespace: once a server falls silent, the other keeps it for seven
// periods of 2 seconds and forgets it, with its mirrored patients, on the
// eighth. The test drives the periods itself.
#include "AdvertiseDaemonSupport.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace daemontest;

// Reads both tunnels for one 2-second period.
void period(Server& a, Server& b)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < 40 && std::chrono::steady_clock::now() < end; ++i) {
        a.receive();
        b.receive();
    }
    std::this_thread::sleep_until(end);
}

PRIVATE_NETWORK_NAMESPACE_TEST(AdvertiseDaemonLong, ASilentServerIsForgottenWithItsEntriesAfterEightPeriods)
{
    std::unique_ptr<Server> a, b;
    startTwoServers(a, b);
    if (a == nullptr || b == nullptr || ::testing::Test::HasFatalFailure())
        return;
    b->addPatient(b->id | 3, "Three");
    bool heard = false;
    for (int i = 0; i < 10 && !heard; ++i) {
        a->announce();
        b->announce();
        period(*a, *b);
        ASSERT_EQ(processCDGSNeighborTTL(&a->service), 0);
        heard = a->neighbour(b->id) != nullptr && getCoreServicePatientInfo(&a->service, b->id | 3) != nullptr;
    }
    ASSERT_TRUE(heard);
    // b falls silent after the claim that pass 1 aged; a goes on announcing
    // and ageing once a period.
    for (int pass = 2; pass <= 7; ++pass) {
        a->announce();
        period(*a, *b);
        ASSERT_EQ(processCDGSNeighborTTL(&a->service), 0);
        ASSERT_NE(a->neighbour(b->id), nullptr) << "pass " << pass;
    }
    a->announce();
    period(*a, *b);
    ASSERT_EQ(processCDGSNeighborTTL(&a->service), 0);
    EXPECT_EQ(a->neighbour(b->id), nullptr);
    EXPECT_EQ(getCoreServicePatientInfo(&a->service, b->id | 3), nullptr);
    a->finish();
    b->finish();
}

} // namespace
