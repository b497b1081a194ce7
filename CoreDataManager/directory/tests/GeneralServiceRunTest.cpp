// The directory service started as the server starts it, with its own
// advertise and time threads: two servers in a private network namespace
// find each other and mirror each other's patients without the test
// driving anything, a simulator's shutting-down event sent on the group
// stops nothing, a queued decline is handled within one period, and stop
// ends both threads at once. Outside a namespace: what the init record
// decides (no advertise daemon, the neighbour table's capacity) and the
// process-wide active patient type.
#include "AdvertiseDaemonSupport.h"
#include "VESOSimEventMessages.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace {

using namespace daemontest;
using namespace std::chrono_literals;

std::atomic<int> declinedSlot{-1};
std::atomic<int> stopped{0};

int stopEvery(void*, cs_action_src*)
{
    stopped.fetch_add(1);
    return 0;
}

int noteDecline(veso_service_provider*, dataxbar*, int slot, int)
{
    declinedSlot.store(slot);
    return 0;
}
int requireNone(veso_service_provider*, dataxbar*, int, int)
{
    return -1;
}
veso_service_provider* startNothing(veso_core_general_service*, veso_service_provider* provider, dataxbar*)
{
    return provider;
}
int stopNothing(veso_service_provider*, void*)
{
    return 0;
}

PRIVATE_NETWORK_NAMESPACE_TEST(GeneralServiceRun, TwoStartedServersMirrorEachOtherAndStopEndsTheThreadsAtOnce)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    const uint16_t port = freePort();
    auto a = std::make_unique<Server>();
    auto b = std::make_unique<Server>();
    a->configure(1, 0x7F000002, port, true, freePort());
    b->configure(2, 0x7F000003, port, true, freePort());
    if (::testing::Test::HasFatalFailure())
        return;
    // The server adds its plug-in rows before the threads start.
    veso_cs_xbar_service_plugin row{};
    row.serviceId = row.provider.serviceId = row.xbarServiceId = 3;
    row.require = requireNone;
    row.decline = noteDecline;
    row.start = startNothing;
    row.stop = stopNothing;
    ASSERT_EQ(addCDGSXBarServicePlugin(&a->service, &row), 3);
    ASSERT_EQ(setCDGSPatientStopper(&a->service, stopEvery), 0);
    a->run();
    b->run();
    if (::testing::Test::HasFatalFailure())
        return;
    a->addPatient(a->id | 7, "Seven");

    EXPECT_TRUE(waitFor(10s, [&] { return b->knows(a->id) && a->knows(b->id) && b->hasPatient(a->id | 7); }));
    EXPECT_FALSE(a->knows(a->id)) << "a server ignores its own self-claim";

    // b says the simulator shuts down, on the group: a takes it from no
    // server. b's next patient list, behind it on the same flow, shows that
    // a has handled it.
    char event[64];
    int size = sizeof(event);
    int mode = 0;
    const sim_evt_arg arg = {0x7FFFFFFF, 0x7FFFFFFF, "\0\0\0\0"};
    const int length = m_g_evt_shuttingdown(nullptr, &mode, &arg, event, &size);
    ASSERT_GT(length, 0);
    ASSERT_EQ(headerToNetworkProtocolAgent(nullptr, event, length, mode), 0);
    vesocompathtxrxarg shutdown = {nullptr, event, length};
    const CapturedLog log = captureLog([&] {
        EXPECT_GT(sendCoreServiceAdvertiseData(&b->service, &shutdown, mode), 0);
        b->addPatient(b->id | 2, "Two");
        EXPECT_TRUE(waitFor(10s, [&] { return a->hasPatient(b->id | 2); }));
    });
    EXPECT_EQ(stopped.load(), 0);
    EXPECT_EQ(countOf(log.err, "System shutting down..."), 0u);
    EXPECT_GE(countOf(log.err, "Invalid or null argument/variable"), 1u);

    ASSERT_GE(enqueCDGSXBarDeclineServiceRequest(&a->service, 3, 4, 9), 0);
    EXPECT_TRUE(waitFor(3s, [] { return declinedSlot.load() == 4; })) << "handled within one period of 2 s";

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(stopVESOCoreDataGeneralService(&a->service), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms) << "stop wakes the time thread's sleep";
    EXPECT_EQ(a->service.advertiseThread, (pthread_t)0);
    EXPECT_EQ(a->service.timeThread, (pthread_t)0);
    EXPECT_EQ(stopVESOCoreDataGeneralService(&a->service), 0) << "a second stop has nothing to do";
    a->running = false;
    a->finish();
    b->finish();
}

TEST(GeneralServiceRun, TheInitRecordDecidesTheAdvertiseDaemonAndTheNeighbourTable)
{
    struct Case {
        const char* what;
        int32_t group;
        int32_t neighbours;
        int capacity;
    };
    int xbar = 0; // start fails before it looks at the cross bar
    for (const Case& c : {Case{"no group, default table", 0, 0, 8}, Case{"a table of 5", 0, 5, 5},
                          Case{"a negative capacity", 0, -3, 8}}) {
        SCOPED_TRACE(c.what);
        veso_core_general_service service{};
        cs_core_initarg init{};
        init.coreServiceId = 0x10000;
        init.host = &service;
        init.words[CS_INITARG_GROUP] = c.group;
        init.words[CS_INITARG_NEIGHBOURS] = c.neighbours;
        ASSERT_EQ(initVESOCoreDataGeneralService(&service, &init), 0);
        vsarray* table = &service.neighbours.array;
        EXPECT_EQ(table->getCapacity(table), c.capacity);
        EXPECT_EQ(getCDGSDaemonServicePath(&service, 0)->slot, -1);
        EXPECT_EQ(getCDGSDaemonServicePath(&service, 1)->slot, 1) << "the info desk is always configured";
        const CapturedLog log =
            captureLog([&] { EXPECT_EQ(startVESOCoreDataGeneralService(&service, (dataxbar*)&xbar), -1); });
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
        EXPECT_EQ(service.advertiseThread, (pthread_t)0);
        EXPECT_EQ(stopVESOCoreDataGeneralService(&service), 0);
        EXPECT_EQ(deleteVESOCoreDataGeneralService(&service), 0);
    }
}

TEST(GeneralServiceRun, TheActivePatientTypeIs16UntilSet)
{
    EXPECT_EQ(getCoreServiceActivePatientType(nullptr), 16u);
    EXPECT_EQ(setCoreServiceActivePatientType(nullptr, 2), 0);
    EXPECT_EQ(getCoreServiceActivePatientType(nullptr), 2u);
    setCoreServiceActivePatientType(nullptr, CDGS_DEFAULT_ACTIVE_PATIENT_TYPE);
}

} // namespace
