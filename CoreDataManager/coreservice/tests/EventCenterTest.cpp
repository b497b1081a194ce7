// The event distribution center and the core service's fan-out through it:
// resources, entries and subscribers as one table of steps on one center,
// the keys an event is delivered to, the caller's message left as it was,
// a departed client's subscriptions removed by the directory's decline, and
// events raised while other threads subscribe and unsubscribe.
#include "CaptureLog.h"
#include "VESOCoreServiceActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Declared by hand, without the sanitizer's header; the sanitizer's runtime supplies the
// definition at link time.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The bytes the heap has handed out and not taken back. A sanitizer's
// allocator stands in for glibc's, whose count then reads 0: its own
// count is asked instead.
long heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return (long)__sanitizer_get_current_allocated_bytes();
#else
    // Cast to a signed type, since the test subtracts two readings and the difference may fall
    // below zero.
    return (long)mallinfo2().uordblks;
#endif
}

// The service number goes into each subscriber's handle, so the plugin row, the provider and
// subscriberOf must agree on it.
constexpr int kService = 5; // a service whose agents only record what they are sent
constexpr int kPatient = 0x10003;

// Service 5's agents: what each slot was sent.
struct Delivered {
    std::mutex mutex;
    std::map<int, int> bySlot;
    std::vector<std::vector<char>> messages;
};
// Global because the send hook is a plain function pointer and gets no test object. SetUp empties
// it, otherwise one test would see the deliveries of the one before.
Delivered delivered;

int recordSend(veso_service_provider*, int slot, int mode, proto_msg_txrxarg* message)
{
    std::lock_guard<std::mutex> lock(delivered.mutex);
    delivered.bySlot[slot]++;
    // Keeps a copy of the bytes, because the buffer belongs to the sender and is gone or reused
    // once the send returns.
    delivered.messages.emplace_back(message->buffer, message->buffer + message->length);
    // A send in another mode than 0 is recorded but reported as failed, so a test sees the wrong
    // mode in the result.
    return mode == 0 ? 0 : -1;
}

veso_service_provider* startNothing(veso_core_general_service*, veso_service_provider* p, dataxbar*)
{
    // Hands back the provider it was given, which counts as started without a socket or a thread
    // behind it.
    return p;
}

int stopNothing(veso_service_provider*, void*)
{
    return 0;
}

cs_evt_subscriber subscriberOf(int slot)
{
    const int handle = makeVESOServiceHandle(kService, slot);
    // The same handle stands as source and as destination, and the link words stay unset at -1.
    // Two calls for one slot give equal addresses, which is how a later unsubscribe or decline
    // finds the entry again.
    return {{handle, -1, -1, handle, -1, -1}};
}

// In a key, 0x7FFFFFFF stands for any id and 0x7F for any protocol or sub-protocol byte. The
// record is zeroed first, so nothing undefined remains in it.
cs_evt_sub_idinfo keyOf(int32_t a, int32_t b, int32_t c, uint8_t p, uint8_t s)
{
    cs_evt_sub_idinfo key{};
    key.ids[0] = a;
    key.ids[1] = b;
    key.ids[2] = c;
    key.protocol = p;
    key.subProtocol = s;
    return key;
}

// Gives each test a core service with one recording service, agents in slots 0 to 2 and the
// default event center. The center pointer is borrowed: the core service made it and destroys it,
// so a test that replaces the center must set the pointer anew before it raises an event.
struct EventCenter : ::testing::Test {
    veso_core_service core{};
    veso_cs_evt_center* center = nullptr;

    void SetUp() override
    {
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        veso_cs_xbar_service_plugin row{};
        row.serviceId = kService;
        row.xbarServiceId = -1;
        row.start = startNothing;
        row.stop = stopNothing;
        row.send = recordSend;
        ASSERT_EQ(addCDGSXBarServicePlugin(&core.generalService, &row), kService);
        veso_service_provider_initarg init{};
        init.serviceId = kService;
        // There is room for eight agents but only three are added. Slot 6 is therefore a valid
        // number without an agent, which the refusal test relies on.
        init.maxAgents = 8;
        init.agentRecordSize = 4;
        veso_service_provider* provider = getCDGSXBarServiceProvider(&core.generalService, kService);
        ASSERT_EQ(initServiceProvider(provider, &init), 0);
        // Slots are handed out in order from 0, and the assertion holds that fast because
        // subscriberOf names agents by slot number.
        for (int slot = 0; slot < 3; slot++)
            ASSERT_EQ(addServiceProviderAgent(provider, nullptr), slot);
        ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, nullptr), 0);
        center = getCoreServiceEventDistributionCenter(&core);
        std::lock_guard<std::mutex> lock(delivered.mutex);
        delivered.bySlot.clear();
        delivered.messages.clear();
    }
    // Expects a live core service. A test that destroys it on its own must initialise it again
    // before it ends.
    void TearDown() override { EXPECT_EQ(destroyVESOCoreService(&core), 0); }

    // An event of the patient, header in host order; an application event
    // unless other protocol bytes are given.
    int raise(int32_t a, int32_t b, int32_t c, uint8_t protocol = 1, uint8_t subProtocol = 3)
    {
        char buffer[64] = {};
        int32_t word = 0x01020304;
        std::memcpy(buffer, &word, 4);
        // Goes in as the room in the buffer and comes out as the message length: 64 becomes 16, a
        // header of 12 bytes and the 4 bytes of payload. The payload is written to the front first
        // and ends up behind the header.
        int size = (int)sizeof(buffer);
        addAppProtocolHeader(subProtocol, 0x112, buffer, 4, &size);
        // Overwrites the protocol byte the header call has set, so that one helper can raise
        // events of other protocols too.
        buffer[0] = (char)protocol;
        if (subProtocol == 0x7F) {
            // A message of no sub-protocol names its command in the first header.
            const int16_t command = 0x112;
            std::memcpy(buffer + 2, &command, sizeof(command));
        }
        proto_msg_txrxarg message{};
        message.buffer = buffer;
        message.length = size;
        message.address = {-1, -1, -1, -1, -1, -1};
        cs_target_idinfo target = {{a, b, c}};
        // Goes through the center's own hook and whatever center the fixture points to, so the
        // same helper serves a center that a test has installed itself.
        return center->receive(center, nullptr, &target, &message);
    }
    // Takes the counts and empties them, so each call reports only what was sent since the last
    // one. The recorded message bytes are left alone.
    std::map<int, int> deliveries()
    {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        std::map<int, int> out = delivered.bySlot;
        delivered.bySlot.clear();
        return out;
    }
};

TEST_F(EventCenter, ResourcesEntriesSubscribersAndDeliveries)
{
    const cs_evt_subscriber first = subscriberOf(0);
    const cs_evt_subscriber second = subscriberOf(1);
    const cs_evt_subscriber third = subscriberOf(2);
    const cs_evt_sub_idinfo unregistered = keyOf(kPatient, 0x7FFFFFFF, 0x7FFFFFFF, 6, 3);
    const cs_evt_sub_idinfo patientKey = keyOf(kPatient, 0x7FFFFFFF, 0x7FFFFFFF, 1, 3);
    const int otherPatient = 0x10004;
    auto entriesOf = [&](int patient) {
        int n = 0;
        // Walks the table without a lock, which is enough here because no other thread edits this
        // center.
        for (int i = 0; i < center->subscriptions.getSize(&center->subscriptions); i++)
            n += ((cs_evt_subscription*)center->subscriptions.getAtIndex(&center->subscriptions, i))->key.ids[0] ==
                 patient;
        return n;
    };
    using Deliveries = std::map<int, int>;
    // The steps share one center and run in order, and most results depend on what came before.
    // The second (4, 3) is refused only because the first was added, and the patient gets three
    // entries only because three resources exist by then. A new step in the middle can change
    // those that follow.
    struct Step {
        const char* what;
        std::function<int()> run;
        int result;
        Deliveries deliveries = {}; // checked when the step raises an event
        bool raises = false;
    };
    const Step steps[] = {
        {"a resource with one wildcard byte", [&] { return addCSEvtCenterEventResource(center, 0x7F, 3, nullptr); }, -1},
        {"the other one", [&] { return addCSEvtCenterEventResource(center, 4, 0x7F, nullptr); }, -1},
        {"(4, 3) once", [&] { return addCSEvtCenterEventResource(center, 4, 3, nullptr); }, 0},
        {"(4, 3) twice", [&] { return addCSEvtCenterEventResource(center, 4, 3, nullptr); }, -1},
        {"the all-events resource is there from the start",
         [&] { return addCSEvtCenterEventResource(center, 0x7F, 0x7F, nullptr); }, -1},
        {"it cannot be removed", [&] { return delCSEvtCenterEventResource(center, 0x7F, 0x7F, nullptr); }, -1},
        {"an entry of an unregistered resource is not made",
         [&] { return addCSEvtCenterEventSubscription(center, &unregistered); }, 0},
        {"so it is not found",
         [&] { return getCSEvtCenterEventSubscription(center, &unregistered) == nullptr ? 0 : -1; }, 0},
        {"all events, first subscriber", [&] { return subCSEvtCenterAllEvents(center, &first); }, 0},
        {"the same address again", [&] { return subCSEvtCenterAllEvents(center, &first); }, -1},
        {"all patient events, second subscriber", [&] { return subCSEvtCenterAllPatientEvents(center, &second); }, 0},
        {"a patient event of no patient", [&] { return subCSEvtCenterPatientEvent(center, &third, 0x7FFFFFFF); }, -1},
        {"or of a negative one", [&] { return subCSEvtCenterPatientEvent(center, &third, -2); }, -1},
        {"a patient with resources (1, 3), (0x7F, 0x7F) and (4, 3)",
         [&] { return addCSEvtCenterPatient(center, kPatient) | (entriesOf(kPatient) == 3 ? 0 : -1); }, 0},
        {"another patient", [&] { return addCSEvtCenterPatient(center, otherPatient); }, 0},
        {"the patient's own events, third subscriber",
         [&] { return subCSEvtCenterPatientEvent(center, &third, kPatient); }, 0},
        {"an event of the patient: all events, all patient events, the patient's",
         [&] { return raise(kPatient, 0x7FFFFFFF, 0x7FFFFFFF); }, 0, {{0, 1}, {1, 1}, {2, 1}}, true},
        {"an event of any patient skips the all-of-protocol step",
         [&] { return raise(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF); }, 0, {{0, 1}, {1, 1}}, true},
        {"the all-events key itself is delivered once",
         [&] { return raise(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7F, 0x7F); }, 0, {{0, 1}}, true},
        {"an exact key without an entry fails after the first two deliveries",
         [&] { return raise(0x10077, 0x7FFFFFFF, 0x7FFFFFFF); }, -1, {{0, 1}, {1, 1}}, true},
        {"an entry without subscribers delivers to nobody and does not fail",
         [&] { return raise(otherPatient, 0x7FFFFFFF, 0x7FFFFFFF); }, 0, {{0, 1}, {1, 1}}, true},
        {"a subscriber in the all-events list only: removed there, -1 for the others",
         [&] { return removeCSEventSubscriber(center, &first); }, -1},
        {"so it gets nothing more", [&] { return raise(kPatient, 0x7FFFFFFF, 0x7FFFFFFF); }, 0,
         {{1, 1}, {2, 1}}, true},
        {"deleting the patient removes its three entries",
         [&] { return delCSEvtCenterPatient(center, kPatient) | (entriesOf(kPatient) == 0 ? 0 : -1); }, 0},
        {"and leaves the other patient's and the start-up entries",
         [&] {
             // The two results are joined with a bitwise or: 0 and 0 stay 0, while a -1 on either
             // side has every bit set and makes the whole -1.
             return (entriesOf(otherPatient) == 3 ? 0 : -1) |
                    (getCSEvtCenterEventSubscription(center, &csevtdist_allevt_idinfo) != nullptr ? 0 : -1);
         },
         0},
        {"its key is gone", [&] { return getCSEvtCenterEventSubscription(center, &patientKey) == nullptr ? 0 : -1; },
         0},
        {"a patient without entries", [&] { return delCSEvtCenterPatient(center, 0x10055); }, 0},
    };
    std::vector<std::pair<int, Deliveries>> seen;
    CapturedLog log = captureLog([&] {
        for (const Step& step : steps) {
            const int result = step.run();
            // Deliveries are collected only for steps that raise an event. Anything another step
            // sent by mistake would turn up in the next raising step's counts and fail there.
            seen.emplace_back(result, step.raises ? deliveries() : Deliveries{});
        }
    });
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(seen[i].first, steps[i].result);
        EXPECT_EQ(seen[i].second, steps[i].deliveries);
    }
    // The subscriptions of an invalid patient id, the missing exact key and
    // the undeletable resource warn.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 4u);
}

TEST_F(EventCenter, OneCenterPerCoreService)
{
    cs_evtcenter_initarg withoutReceive = {0, 0, nullptr, &core};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(addCoreServiceEventDistributionCenter(&core, nullptr), -1);
        EXPECT_EQ(addCoreServiceEventDistributionCenter(&core, &withoutReceive), -1);
        // Aimed at the center in use. A missing receive hook must be refused before anything is
        // reset, and the two start-up entries counted below show that the center came through
        // intact.
        EXPECT_EQ(initVESOCoreServiceEventDistributionCenter(center, &withoutReceive), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
    EXPECT_EQ(getCoreServiceEventDistributionCenter(&core), center);
    // The flag tells the core service that it made this center itself and has to free it when the
    // center is replaced or the service destroyed.
    EXPECT_EQ(core.ownerFlags & CS_OWNS_EVENTCENTER, CS_OWNS_EVENTCENTER);
    // Its start-up resources and entries.
    const cs_evt_idinfo application = {1, 3};
    EXPECT_NE(getCSEvtCenterEventResource(center, &application), nullptr);
    EXPECT_NE(getCSEvtCenterEventSubscription(center, &csevtdist_allevt_idinfo), nullptr);
    EXPECT_EQ(center->subscriptions.getSize(&center->subscriptions), 2);
}

TEST_F(EventCenter, TheCallersMessageIsUnchangedAndEachSubscriberGetsTheNetworkForm)
{
    const cs_evt_subscriber first = subscriberOf(0);
    ASSERT_EQ(subCSEvtCenterAllEvents(center, &first), 0);
    // Without the patient's entry the exact key would be missing, and the receive call below would
    // return -1 although the delivery took place.
    ASSERT_EQ(addCSEvtCenterPatient(center, kPatient), 0);
    char buffer[64] = {};
    int32_t word = 0x01020304;
    std::memcpy(buffer, &word, 4);
    int size = (int)sizeof(buffer);
    ASSERT_EQ(addAppProtocolHeader(3, 0x112, buffer, 4, &size), 16);
    // Saves all 64 bytes, not just the 16 of the message, so a write behind the message's end is
    // noticed as well.
    char before[64];
    std::memcpy(before, buffer, sizeof(buffer));
    proto_msg_txrxarg message{};
    message.buffer = buffer;
    message.length = size;
    cs_target_idinfo target = {{kPatient, 0x7FFFFFFF, 0x7FFFFFFF}};
    EXPECT_EQ(csedcEventDistributionCenterRecvEventMessage(center, nullptr, &target, &message), 0);
    EXPECT_EQ(message.length, 16);
    EXPECT_EQ(std::memcmp(before, buffer, sizeof(buffer)), 0);

    std::lock_guard<std::mutex> lock(delivered.mutex);
    // The event also matches the all-patients key and the patient's own, but the only subscriber
    // is in the all-events list, so one message is right.
    ASSERT_EQ(delivered.messages.size(), 1u);
    std::vector<char> expected(before, before + 16);
    // Builds the expected form from the saved copy, as the caller's buffer is still in host order.
    ASSERT_EQ(headerToNetworkProtocolAgent(nullptr, expected.data(), 16, 0), 0);
    EXPECT_EQ(delivered.messages[0], expected);
}

TEST_F(EventCenter, ADistributionRefusesWhatItCannotServe)
{
    // One byte longer than the largest message allowed, so the length just past the limit can be
    // tried without pointing beyond the array.
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER + 1] = {};
    proto_msg_txrxarg message{};
    message.buffer = buffer;
    interservice_msgaddr addresses[] = {
        subscriberOf(0).address,
        {-1, -1, -1, makeVESOServiceHandle(kService, 1), 3, -1}, // source b unset, destination b set: invalid
        subscriberOf(6).address,                                 // no such agent
    };
    cs_action_dstarr destinations = {3, addresses};
    varray failures;
    ASSERT_EQ(initVESOArray(&failures, 4, 4, sizeof(cs_distribution_failure)), 0);

    message.length = VESO_PROTOCOL_MESSAGE_BUFFER + 1;
    // The length is checked before the first destination is served: even the valid subscriber in
    // slot 0 gets nothing.
    EXPECT_EQ(csDistributeMessages(&core, nullptr, &message, &destinations, &failures), -1);
    EXPECT_TRUE(deliveries().empty());

    int size = (int)sizeof(buffer);
    message.length = addAppProtocolHeader(3, 0x112, buffer, 0, &size);
    // A failure does not undo the deliveries that worked. The call returns -1, yet slot 0 has its
    // message.
    EXPECT_EQ(csDistributeMessages(&core, nullptr, &message, &destinations, &failures), -1);
    EXPECT_EQ(deliveries(), (std::map<int, int>{{0, 1}}));
    // Two of the three destinations got nothing, but only one failure record is made.
    ASSERT_EQ(failures.getSize(&failures), 1);
    EXPECT_EQ(((cs_distribution_failure*)failures.get(&failures, 0))->status, 2);

    destinations.count = 0;
    // No destinations is a success, and no failure list is needed then.
    EXPECT_EQ(csDistributeMessages(&core, nullptr, &message, &destinations, nullptr), 0);
    deleteVESOArray(&failures);
}

TEST_F(EventCenter, TheDirectorysDeclineRemovesTheDepartedClientsSubscriptions)
{
    const cs_evt_subscriber first = subscriberOf(0);
    const cs_evt_subscriber second = subscriberOf(1);
    ASSERT_EQ(subCSEvtCenterAllEvents(center, &first), 0);
    // The same subscriber sits in two lists. If the decline cleared only one of them, the event
    // raised below would still reach slot 0 through the other.
    ASSERT_EQ(subCSEvtCenterAllPatientEvents(center, &first), 0);
    ASSERT_EQ(subCSEvtCenterAllEvents(center, &second), 0);
    EXPECT_EQ(chainactXBarDeclineCSService(&core.generalService, kService, 0), 0);
    // The all-events delivery happens before the exact key is looked up, so slot 1 is served
    // despite the -1.
    EXPECT_EQ(raise(kPatient, 0x7FFFFFFF, 0x7FFFFFFF), -1); // the patient has no entries
    EXPECT_EQ(deliveries(), (std::map<int, int>{{1, 1}}));
}

// The set operation frees the center the core service made, and only that
// one: all the replaced center took is returned (seen in the heap's count,
// glibc's or the sanitizer allocator's), and the caller's center, on this
// test's stack, survives its own replacement and the core service's
// destroy (freeing it would abort the test). The directory's decline then
// removes subscribers from the installed center.
TEST_F(EventCenter, AnInstalledCenterReplacesTheOwnedOneAndStaysTheCallers)
{
    veso_cs_evt_center mine{};
    cs_evtcenter_initarg init = {0, 0, csedcEventDistributionCenterRecvEventMessage, &core};
    ASSERT_EQ(initVESOCoreServiceEventDistributionCenter(&mine, &init), 0);
    // A center initialised by hand gets its resource and entry here, and in this order: an entry
    // of an unregistered resource is not made, while the call still returns 0, so the mistake
    // would show only at the subscriptions below.
    ASSERT_EQ(addCSEvtCenterEventResource(&mine, CS_EVT_ANY_PROTOCOL, CS_EVT_ANY_PROTOCOL, nullptr), 0);
    ASSERT_EQ(addCSEvtCenterEventSubscription(&mine, &csevtdist_allevt_idinfo), 0);
    const cs_evt_subscriber first = subscriberOf(0);
    const cs_evt_subscriber second = subscriberOf(1);
    ASSERT_EQ(subCSEvtCenterAllEvents(&mine, &first), 0);
    ASSERT_EQ(subCSEvtCenterAllEvents(&mine, &second), 0);

    // The heap the core service's own center takes, made anew, then given back.
    ASSERT_EQ(setCoreServiceEventDistributionCenter(&core, nullptr), 0);
    const long before = heapInUse();
    ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, nullptr), 0);
    const long owned = heapInUse();
    EXPECT_EQ(setCoreServiceEventDistributionCenter(&core, &mine), 0);
    // The allocator may keep a few bytes of a split chunk; the record
    // itself is far larger than that.
    const long kept = heapInUse() - before;
    EXPECT_LT(kept, (long)sizeof(veso_cs_evt_center)) << "the owned center was not freed";
    // Guards the check above: if the heap count did not see the center being made, a small
    // remainder would prove nothing about its being freed.
    EXPECT_GT(owned - before, (long)sizeof(veso_cs_evt_center));
    EXPECT_EQ(getCoreServiceEventDistributionCenter(&core), &mine);
    // Cleared, because the core service must not free a center that lies on this test's stack.
    EXPECT_EQ(core.ownerFlags & CS_OWNS_EVENTCENTER, 0u);

    EXPECT_EQ(chainactXBarDeclineCSService(&core.generalService, kService, 0), 0);
    center = &mine;
    // Raised with the all-events key itself, the only entry this center has; a key without an
    // entry would return -1. The decline took slot 0 out, so slot 1 alone is reached.
    EXPECT_EQ(raise(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7F, 0x7F), 0);
    EXPECT_EQ(deliveries(), (std::map<int, int>{{1, 1}}));

    // Replaced in turn, the caller's center is neither destroyed nor freed.
    EXPECT_EQ(setCoreServiceEventDistributionCenter(&core, nullptr), 0);
    EXPECT_EQ(getCoreServiceEventDistributionCenter(&core), nullptr);
    EXPECT_EQ(chainactXBarDeclineCSService(&core.generalService, kService, 1), 0); // no center: nothing to do
    // Installed once more, so that the destroy on the next line meets a center it does not own.
    EXPECT_EQ(setCoreServiceEventDistributionCenter(&core, &mine), 0);
    EXPECT_EQ(destroyVESOCoreService(&core), 0);
    // Finding the second subscriber after the core service is gone shows that the center's lists
    // were not torn down with it. Destroying the center is then left to this test.
    EXPECT_EQ(unsubCSEvtCenterEvent(&mine, &second, &csevtdist_allevt_idinfo), 0); // still whole
    EXPECT_EQ(destroyVESOCoreServiceEventDistributionCenter(&mine), 0);
    CapturedLog log = captureLog([&] { EXPECT_EQ(setCoreServiceEventDistributionCenter(nullptr, &mine), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    // A core service again for the fixture's own destroy.
    cs_core_initarg arg{};
    arg.coreServiceId = 1 << 16;
    arg.host = &core;
    ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
}

TEST_F(EventCenter, EventsRaisedWhileOthersSubscribeReachAConsistentList)
{
    // Subscribed before any thread starts and never removed, so each event must reach this one
    // however the list around it changes.
    const cs_evt_subscriber steady = subscriberOf(0);
    ASSERT_EQ(subCSEvtCenterAllEvents(center, &steady), 0);
    std::atomic<bool> stop{false};
    // Subscribers of slots that have no agent: each edit may grow or shrink
    // the list that the raising thread copies.
    std::thread editor([&] {
        for (int round = 0; round < 200 && !stop.load(); round++) {
            // 72 subscribers come and go in each round. Their slots lie beyond the eight the
            // provider has room for, so nothing sent to them is recorded.
            for (int slot = 8; slot < 80; slot++) {
                const cs_evt_subscriber s = subscriberOf(slot);
                subCSEvtCenterAllEvents(center, &s);
            }
            for (int slot = 8; slot < 80; slot++) {
                const cs_evt_subscriber s = subscriberOf(slot);
                unsubCSEvtCenterEvent(center, &s, &csevtdist_allevt_idinfo);
            }
        }
    });
    // Two threads open and stop patients, moving the entries under each other.
    auto openAndStop = [&](int first) {
        for (int round = 0; round < 200 && !stop.load(); round++) {
            addCSEvtCenterPatient(center, first + round % 7);
            // Deletes another patient than the one just added. Round 0 adds first + 0 and round 4
            // removes it, as (4 + 3) % 7 is 0. Several patients are thus open at a time, and
            // entries go from the middle of the table while the other thread adds its own.
            delCSEvtCenterPatient(center, first + (round + 3) % 7);
        }
    };
    // The two ranges of seven ids do not overlap, so neither thread deletes a patient that the
    // other has opened.
    std::thread patients(openAndStop, 0x10100);
    std::thread others(openAndStop, 0x10200);
    int raised = 0;
    // The results of the events are not checked, because a list copied in the middle of an edit
    // may name slots without an agent, and a distribution with such a destination returns -1.
    captureLog([&] {
        for (; raised < 300; raised++)
            raise(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    });
    // The joins must come before the test ends: the threads use the center and the local flag, and
    // the fixture destroys the center afterwards.
    stop = true;
    editor.join();
    patients.join();
    others.join();
    // Exactly one delivery per event, 300 in all, and none for another slot. A lost entry would
    // give fewer, and an entry seen twice while the list moved would give more.
    EXPECT_EQ(deliveries(), (std::map<int, int>{{0, raised}}));
}

} // namespace
