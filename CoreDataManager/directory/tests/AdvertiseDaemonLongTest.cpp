// The full ageing figure on real cross bars in private network namespaces:
// once a server falls silent, the other keeps it for seven periods of 2
// seconds and forgets it, with its mirrored patients, on the eighth. The
// first test drives the periods itself; the second lets the directories'
// own time threads run them, and shows a remote entry that nobody announces
// any more aged out of its list as well.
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

PRIVATE_NETWORK_NAMESPACE_TEST(GeneralServiceRunLong, AStoppedServerAndAnUnannouncedEntryAgeOutWithinEightPeriods)
{
    using namespace std::chrono_literals;
    std::unique_ptr<Server> a, b;
    startTwoServers(a, b, true);
    if (a == nullptr || b == nullptr || ::testing::Test::HasFatalFailure())
        return;
    b->addPatient(b->id | 3, "Three");
    // An entry of server 5, which announces nothing: only the list's own
    // ageing can remove it.
    const int stray = (5 << 16) | 1;
    cdgs_patlist_elem entry{};
    entry.ttl = CDGS_LIST_TTL;
    entry.key[0] = entry.key[1] = 5 << 16;
    entry.patientId = stray;
    ASSERT_EQ(addCoreServiceAdListInfo(getCDGSAdInfoList(&a->service.remoteInfo, CDGS_LIST_PATIENTS),
                                       CDGS_LIST_PATIENTS, &entry),
              0);
    ASSERT_TRUE(waitFor(10s, [&] { return a->knows(b->id) && a->hasPatient(b->id | 3); }));

    ASSERT_EQ(stopVESOCoreDataGeneralService(&b->service), 0);
    b->running = false;
    EXPECT_FALSE(waitFor(10s, [&] { return !a->knows(b->id); })) << "kept for five periods and more";
    EXPECT_TRUE(waitFor(10s, [&] { return !a->knows(b->id) && !a->hasPatient(b->id | 3); }))
        << "forgotten, with its patient, after eight";
    EXPECT_FALSE(a->hasPatient(stray));
    a->finish();
    b->finish();
}

} // namespace
