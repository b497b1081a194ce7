// The directory's cross-bar services: the plug-in table with its checks,
// start and stop, the service array's require by handle, and the decline
// queue with its bound and the way it is drained.
#include "CaptureLog.h"
#include "VESOCoreDataGeneralService.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Runs the plug-in table against fake rows whose callbacks write down what they were called with.
// A row is added, then started, which sets up its provider; from then on requires and agent
// look-ups go by handle, and queued declines reach the row's decline callback. The callbacks are
// plain function pointers without a context of their own, so their records and the failStart
// switch are globals, which SetUp resets before each test.
struct Call {
    int slot;
    int flow;
};

std::vector<Call> declined;
std::vector<int> startedIds;
std::vector<int> removedSubscribers;
bool failStart = false;

// A fixed slot makes the handle predictable: the service id goes into the top byte, so service 3
// gives 0x03000005.
int requireSlot5(veso_service_provider*, veso_service_applicant*, void*)
{
    return 5;
}
// Its -1 has to come back unchanged through declineCDGSService, which shows that the provider's
// own decline was reached.
int refuse(veso_service_provider*, veso_service_applicant*, void*)
{
    return -1;
}
int xbarRequire(veso_service_provider*, dataxbar*, int, int)
{
    return 0;
}
int xbarDecline(veso_service_provider*, dataxbar*, int slot, int flow)
{
    declined.push_back({slot, flow});
    return 0;
}
veso_service_provider* start(veso_core_general_service*, veso_service_provider* provider, dataxbar*)
{
    // Recorded before failStart is looked at, so a failed attempt counts as a start too.
    startedIds.push_back(provider->serviceId);
    if (failStart)
        return nullptr;
    veso_service_provider_initarg arg{};
    arg.serviceId = provider->serviceId;
    arg.maxAgents = 8;
    arg.agentRecordSize = 8;
    // stop leaves the agents in place, so a provider started a second time is not initialised
    // again.
    if (provider->agents.acquire == nullptr && initServiceProvider(provider, &arg) != 0)
        return nullptr;
    // Assigned after the initialisation, so that it cannot replace these callbacks.
    provider->require = requireSlot5;
    provider->decline = refuse;
    return provider;
}
int stop(veso_service_provider*, void*)
{
    return 0;
}
int removeSubscriber(void*, const cs_action_src* subscriber)
{
    // The directory passes the declined agent's handle as the source service of the address.
    removedSubscribers.push_back(subscriber->address.src_service);
    return 0;
}

// Builds a row that passes all checks; the tests spoil one field at a time to see it refused.
veso_cs_xbar_service_plugin row(int serviceId)
{
    veso_cs_xbar_service_plugin r{};
    r.serviceId = serviceId;
    r.provider.serviceId = serviceId;
    r.xbarServiceId = serviceId;
    r.require = xbarRequire;
    r.decline = xbarDecline;
    r.start = start;
    r.stop = stop;
    return r;
}

struct XBarServicePluginTest : ::testing::Test {
    veso_core_general_service service{};
    dataxbar* xbar = (dataxbar*)&service; // only passed through to the rows' start

    void SetUp() override
    {
        declined.clear();
        startedIds.clear();
        removedSubscribers.clear();
        failStart = false;
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        ASSERT_EQ(initVESOCoreDataGeneralService(&service, &arg), 0);
    }
    void TearDown() override { EXPECT_EQ(deleteVESOCoreDataGeneralService(&service), 0); }
};

TEST_F(XBarServicePluginTest, RowsAreCheckedCopiedAndRegisteredUnderTheirServiceId)
{
    struct Case {
        const char* what;
        veso_cs_xbar_service_plugin plugin;
        bool warns;
    };
    veso_cs_xbar_service_plugin noStart = row(3), noDecline = row(3), mismatched = row(3);
    noStart.start = nullptr;
    noDecline.decline = nullptr;
    // An id mismatch is refused without the warning, unlike a missing callback.
    mismatched.xbarServiceId = 5;
    for (const Case& c : {Case{"no start", noStart, true}, Case{"no decline", noDecline, true},
                          Case{"cross-bar id 5 for service 3", mismatched, false}}) {
        // A copy is needed because the loop variable is const and the add call takes a pointer to
        // a row that is not.
        veso_cs_xbar_service_plugin p = c.plugin;
        CapturedLog log = captureLog([&] { EXPECT_EQ(addCDGSXBarServicePlugin(&service, &p), -1) << c.what; });
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), c.warns ? 1u : 0u) << c.what;
        EXPECT_EQ(getCDGSXBarServicePlugin(&service, 3), nullptr) << c.what;
    }

    veso_cs_xbar_service_plugin app = row(3);
    ASSERT_EQ(addCDGSXBarServicePlugin(&service, &app), 3);
    veso_cs_xbar_service_plugin* copy = getCDGSXBarServicePlugin(&service, 3);
    ASSERT_NE(copy, nullptr);
    // The table keeps its own row, so the provider that gets started is the one in the copy and
    // not app.provider.
    EXPECT_NE(copy, &app);
    EXPECT_EQ(getCDGSXBarServiceProvider(&service, 3), &copy->provider);
    EXPECT_EQ(getCDGSServiceProvider(&service, 3), &copy->provider);
    EXPECT_EQ(addCDGSXBarServicePlugin(&service, &app), -1); // the id is taken
    EXPECT_EQ(getCDGSXBarServicePlugin(&service, -1), nullptr);
    EXPECT_EQ(getCDGSXBarServiceProvider(&service, 2), nullptr);
}

TEST_F(XBarServicePluginTest, StartRunsEachRowOnceInServiceOrderAndStopUndoesTheFlag)
{
    veso_cs_xbar_service_plugin app = row(3), peer = row(2);
    ASSERT_EQ(addCDGSXBarServicePlugin(&service, &app), 3);
    ASSERT_EQ(addCDGSXBarServicePlugin(&service, &peer), 2);
    EXPECT_EQ(startVESOCSXBarService(&service, xbar), 0);
    // The rows were added as 3, 2 but start as 2, 3. The second start finds both already started
    // and calls neither.
    EXPECT_EQ(startedIds, (std::vector<int>{2, 3}));
    EXPECT_EQ(startVESOCSXBarService(&service, xbar), 0);
    EXPECT_EQ(startedIds.size(), 2u);

    // Started providers answer requires with their slot as a handle.
    int applicant = 0, request = 0;
    // The applicant and request are only addresses here; requireSlot5 ignores them, so plain ints
    // will do.
    EXPECT_EQ(requireCDGSService(&service, 3, (veso_service_applicant*)&applicant, &request), 0x03000005);
    EXPECT_EQ(requireCDGSService(&service, 2, (veso_service_applicant*)&applicant, &request), 0x02000005);
    captureLog([&] { EXPECT_EQ(requireCDGSService(&service, 9, (veso_service_applicant*)&applicant, &request), -1); });
    EXPECT_EQ(declineCDGSService(&service, 0x03000005, (veso_service_applicant*)&applicant, &request), -1);

    EXPECT_EQ(stopVESOCSXBarService(&service, nullptr), 0);
    EXPECT_EQ(getCDGSXBarServicePlugin(&service, 3)->started, 0);
    EXPECT_EQ(startVESOCSXBarService(&service, xbar), 0);
    // Clearing the flag makes both rows eligible again, so two more starts bring the count to 4.
    EXPECT_EQ(startedIds.size(), 4u);
}

TEST_F(XBarServicePluginTest, AFailedStartIsReportedAndNotRetried)
{
    veso_cs_xbar_service_plugin app = row(3);
    ASSERT_EQ(addCDGSXBarServicePlugin(&service, &app), 3);
    failStart = true;
    EXPECT_EQ(startVESOCSXBarService(&service, xbar), -1);
    // The row is passed over although its start failed, so this call has nothing to report and
    // returns 0.
    EXPECT_EQ(startVESOCSXBarService(&service, xbar), 0);
    EXPECT_EQ(startedIds.size(), 1u);
}

TEST_F(XBarServicePluginTest, AgentsByHandle)
{
    veso_cs_xbar_service_plugin app = row(3);
    ASSERT_EQ(addCDGSXBarServicePlugin(&service, &app), 3);
    ASSERT_EQ(startVESOCSXBarService(&service, xbar), 0);
    veso_service_provider* provider = getCDGSServiceProvider(&service, 3);
    // Agents are numbered from 0 in the order they are added, so handle 0x03000001 means the
    // second agent of service 3.
    ASSERT_EQ(addServiceProviderAgent(provider, nullptr), 0);
    ASSERT_EQ(addServiceProviderAgent(provider, nullptr), 1);
    EXPECT_EQ(getCDGSServiceAgent(&service, 0x03000001), getServiceProviderAgent(provider, 1));
    // Three ways to miss: no such agent in service 3, no service 4, and a negative handle.
    EXPECT_EQ(getCDGSServiceAgent(&service, 0x03000002), nullptr);
    EXPECT_EQ(getCDGSServiceAgent(&service, 0x04000000), nullptr);
    EXPECT_EQ(getCDGSServiceAgent(&service, -1), nullptr);
    EXPECT_EQ(getCDGSServiceAgentNumber(&service, 3), 2);
    captureLog([&] { EXPECT_EQ(getCDGSServiceAgentNumber(&service, 4), -1); });
}

TEST_F(XBarServicePluginTest, TheQueueHoldsADeclineForEveryAgentAndIsDrainedInOrder)
{
    veso_cs_xbar_service_plugin app = row(3);
    ASSERT_EQ(addCDGSXBarServicePlugin(&service, &app), 3);
    ASSERT_EQ(startVESOCSXBarService(&service, xbar), 0);
    service.removeSubscriber = removeSubscriber;
    // A request of a service without a plug-in is dropped with the warning;
    // the ones behind it are still handled.
    ASSERT_GE(enqueCDGSXBarDeclineServiceRequest(&service, 7, 0, 1), 0);
    // Starts at 1 because the request for service 7 already holds one place. With it the queue is
    // exactly full, and the next request is refused.
    for (int i = 1; i < CDGS_DECLINE_QUEUE_AGENTS; i++)
        ASSERT_GE(enqueCDGSXBarDeclineServiceRequest(&service, 3, i, 100 + i), 0) << i;
    EXPECT_EQ(enqueCDGSXBarDeclineServiceRequest(&service, 3, CDGS_DECLINE_QUEUE_AGENTS, 0), -1);
    captureLog([&] { EXPECT_EQ(enqueCDGSXBarDeclineServiceRequest(&service, 3, -1, 0), -1); });

    // The drain returns -1 here and also on an empty queue below, so its result does not tell
    // whether requests were handled; the recorded calls do.
    CapturedLog log = captureLog([&] { EXPECT_EQ(processCDGSXBarDeclineServiceRequest(&service), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    // One fewer than were queued, as the request for service 7 reached no decline callback. The
    // order is checked at both ends: slot 1 with flow 100 + 1 first, the highest slot last.
    ASSERT_EQ(declined.size(), (size_t)CDGS_DECLINE_QUEUE_AGENTS - 1);
    EXPECT_EQ(declined.front().slot, 1);
    EXPECT_EQ(declined.front().flow, 101);
    EXPECT_EQ(declined.back().slot, CDGS_DECLINE_QUEUE_AGENTS - 1);
    ASSERT_EQ(removedSubscribers.size(), (size_t)CDGS_DECLINE_QUEUE_AGENTS - 1);
    // Service 3 and slot 1 joined into a handle, the same form a require returns.
    EXPECT_EQ(removedSubscribers.front(), 0x03000001);

    // Drained: room again, and nothing more to do.
    EXPECT_GE(enqueCDGSXBarDeclineServiceRequest(&service, 3, CDGS_DECLINE_QUEUE_AGENTS, 0), 0);
    EXPECT_EQ(processCDGSXBarDeclineServiceRequest(&service), -1);
    EXPECT_EQ(processCDGSXBarDeclineServiceRequest(&service), -1);
    // The one request queued after the drain adds one decline, and the second call on the empty
    // queue adds none.
    EXPECT_EQ(declined.size(), (size_t)CDGS_DECLINE_QUEUE_AGENTS);
}

TEST_F(XBarServicePluginTest, WithoutASubscriberRemoverTheChainActionTouchesNothing)
{
    // Slot 0 is valid and returns 0 with no remover set; a negative slot and a null service are
    // refused.
    EXPECT_EQ(chainactXBarDeclineCSService(&service, 3, 0), 0);
    EXPECT_EQ(chainactXBarDeclineCSService(&service, 3, -1), -1);
    EXPECT_EQ(chainactXBarDeclineCSService(nullptr, 3, 0), -1);
}

} // namespace
