// The registration centre: source slots, references and leases, renewal
// and removal, the subscription tables of a patient, and the lock that
// lets a ticking thread and a subscribing thread share it. Lease ticks are
// driven directly.
#include "VESOLogEngineRegistrationCenter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace com_zir::logengine;

namespace {

// Exercises the registration centre through its public functions and checks both what they return
// and what the centre holds afterwards. The fixture sets up one centre per test and destroys it
// afterwards; its helpers build the address and identification from a bare handle, so most tests
// name a client by one integer. The reference that registration hands back then feeds the refresh,
// removal and subscription calls. Apart from the last test, where a second thread ticks, time
// passes only when a test calls the tick function, so expiry can be checked to the exact tick.
constexpr int kEngineId = 0x12340000;
// Means "no reference". Registration returns it when it refuses; passed in as the reference, it
// makes a call find the source by address instead. It differs from -1, which asks registration for
// a new source and which lookup, removal and refresh do not accept.
constexpr int kNone = 0x7FFFFFFF;

// An address as a client's request leaves it once swapped: the client's
// own handle in the destination's service word.
interservice_msgaddr clientAddress(int handle)
{
    // The handle lands in dst_service, which the removal test reads back. The other words are the
    // same for every client, so two addresses built here differ exactly when their handles do.
    return {0x12000000, -1, -1, handle, 7, 99};
}

// words[0] is the length in bytes, counting itself, and words[1] the kind. A positive extra adds
// one word: Identification(1) starts {8, 1}, while Identification(1, 0x5A5A) starts {12, 1,
// 0x5A5A}.
struct Identification {
    int32_t words[4];
    explicit Identification(int kind, int extra = 0) : words{8 + 4 * (extra > 0), kind, extra, 0} {}
};

class Centre : public testing::Test {
protected:
    legs_registration_center centre = {};
    // The low bits 0x55 are set on purpose: the tests expect references of the form kEngineId |
    // slot, so the first must be 0x12340000, and bits left over from the id given here would show
    // at once.
    void SetUp() override { ASSERT_EQ(initVESOLogEngineRegistrationCenter(&centre, kEngineId | 0x55), 0); }
    void TearDown() override { EXPECT_EQ(destroyVESOLogEngineRegistrationCenter(&centre), 0); }

    // With the default reference of -1 this insists on a new source, so calling it for a handle
    // that is still registered gives kNone and does not renew. To renew, pass kNone or the
    // source's own reference.
    int registerClient(int handle, int kind = 1, int reference = -1)
    {
        interservice_msgaddr a = clientAddress(handle);
        Identification id(kind);
        return addLogEngineDataSource(&centre, reference, &a, id.words);
    }
    // Searches by address, so the caller need not know the slot. The length is not used here, but
    // a null length pointer would make the lookup return null for a registered source too.
    bool present(int handle)
    {
        interservice_msgaddr a = clientAddress(handle);
        int length = 0;
        return getLogEngineDataSource(&centre, kNone, &a, &length) != nullptr;
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void tick(int n)
    {
        for (int i = 0; i < n; i++)
            ASSERT_EQ(tickLogEngineDataSourceLeases(&centre), 0);
    }
    // Tells a missing table (-1) from an empty one (0); several tests depend on that difference.
    // It reads the table without holding the centre's lock, so it suits only tests with a single
    // thread.
    int subscribers(int patient, uint8_t sp)
    {
        vsarray* table = getLogEngineLogSubscription(&centre, patient, sp);
        return table == nullptr ? -1 : table->array.count;
    }
};

// The built-in sources as the general service registers them: a plain
// registration, then a refresh that makes the lease permanent.
TEST_F(Centre, BuiltInSourcesTakeTheFirstSlotsAndNeverExpire)
{
    const int firstWords[] = {0x12000000, 0x10000000, 0};
    const int kinds[] = {9, 4, 0};
    for (int i = 0; i < 3; i++) {
        interservice_msgaddr a = {firstWords[i], -1, -1, firstWords[i], -1, -1};
        Identification id(kinds[i]);
        // kNone with an address the centre does not know yet registers a new source; the same call
        // with a known address would renew it.
        int reference = addLogEngineDataSource(&centre, kNone, &a, id.words);
        EXPECT_EQ(reference, kEngineId | i);
        // Without this step the sources would keep the ordinary lease of 15 ticks, and the 40
        // ticks below would remove all three.
        EXPECT_EQ(refreshLogEngineDataSource(&centre, reference, &a, VESO_LEGS_PERMANENT), 0);
    }
    // Slot 1 holds the source registered second, at 0x10000000 with kind 4.
    EXPECT_EQ(getSimulationEngineRegistrationReference(&centre), kEngineId | 1);
    tick(40);
    EXPECT_EQ(getVESOResourceArrayInuseSize(&centre.sources), 3);
    int length = 0;
    // A reference alone is enough for the lookup; the address may be null.
    auto* ident = (const int32_t*)getLogEngineDataSource(&centre, kEngineId | 0, nullptr, &length);
    ASSERT_NE(ident, nullptr);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(ident[1], 9);
}

TEST_F(Centre, NoSimulationEngineSourceGivesNone)
{
    EXPECT_EQ(getSimulationEngineRegistrationReference(&centre), kNone);
}

// Every client source has a lease of 15 ticks, whatever its kind; a
// renewal puts it back to 15.
TEST(CentreLeases, ClientSourcesExpireUnlessRenewed)
{
    // One client's life: the lease runs for the given ticks, with a renewal after every
    // renewEvery-th tick. In {1, 14, 28, true} the source is one tick from expiry at tick 14, is
    // put back to 15, and is again one tick from expiry at tick 28 when the second renewal comes.
    // The pairs with 14 and 15 ticks pin the exact tick of expiry.
    struct Case {
        int kind;
        int renewEvery; // ticks; 0: never
        int ticks;
        bool stays;
    } cases[] = {
        {1, 0, 14, true}, {1, 0, 15, false}, {1, 10, 100, true}, {4, 0, 15, false},
        {0, 0, 15, false}, {0, 0, 14, true}, {1, 14, 28, true},
    };
    for (const Case& c : cases) {
        // A new centre for each case, so that no slot, lease or subscription carries over from the
        // case before.
        legs_registration_center centre;
        ASSERT_EQ(initVESOLogEngineRegistrationCenter(&centre, kEngineId), 0);
        interservice_msgaddr a = clientAddress(0x01000003);
        Identification id(c.kind);
        int reference = addLogEngineDataSource(&centre, -1, &a, id.words);
        ASSERT_NE(reference, kNone);
        le_log_subscriber s = {reference, a};
        // Subscribes the source to all sub-protocols; the table of sub-protocol 2 is sampled at
        // the end.
        ASSERT_EQ(addLogEngineLogSubscription(&centre, &s, 0x00010001, VESO_LEGS_ALL_SUBPROTOCOLS), 0);
        for (int t = 1; t <= c.ticks; t++) {
            ASSERT_EQ(tickLogEngineDataSourceLeases(&centre), 0);
            // The renewal follows the tick of the same number, so it can only save a source that
            // survived that tick. It must return the old reference; a new one would mean the
            // source had expired and been registered afresh.
            if (c.renewEvery > 0 && t % c.renewEvery == 0) {
                ASSERT_EQ(addLogEngineDataSource(&centre, kNone, &a, id.words), reference);
            }
        }
        int length = 0;
        bool present = getLogEngineDataSource(&centre, reference, nullptr, &length) != nullptr;
        EXPECT_EQ(present, c.stays) << "kind " << c.kind << " renewed every " << c.renewEvery << ", " << c.ticks
                                    << " ticks";
        vsarray* table = getLogEngineLogSubscription(&centre, 0x00010001, 2);
        // The patient's record outlives the source, so the table must still be there, merely
        // empty.
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->array.count, c.stays ? 1 : 0) << "an expired source also stops receiving logs";
        destroyVESOLogEngineRegistrationCenter(&centre);
    }
}

TEST_F(Centre, RefreshSetsTheLeaseOfTheCallersChoice)
{
    int reference = registerClient(0x01000001);
    interservice_msgaddr a = clientAddress(0x01000001);
    // A refresh may also shorten a lease: the source had 15 ticks and now has 3, so it survives
    // two ticks and goes at the third.
    ASSERT_EQ(refreshLogEngineDataSource(&centre, kNone, &a, 3), 0);
    tick(2);
    EXPECT_TRUE(present(0x01000001));
    tick(1);
    EXPECT_FALSE(present(0x01000001));
    // A refresh does not bring an expired source back, even by the reference it used to have.
    EXPECT_EQ(refreshLogEngineDataSource(&centre, reference, nullptr, 5), -1) << "gone";
    reference = registerClient(0x01000002);
    EXPECT_EQ(refreshLogEngineDataSource(&centre, reference, nullptr, 0), 0);
    // Had the 0 been taken literally, the source would not have lasted these 14 ticks.
    tick(14);
    EXPECT_TRUE(present(0x01000002)) << "ticks of 0 mean the standard lease";
}

TEST_F(Centre, RegisteringAnAddressAgainRenewsOneSource)
{
    interservice_msgaddr a = clientAddress(0x01000005);
    Identification first(1);
    // One word longer than the first identification, so the replacement shows in the length as
    // well as in the contents.
    Identification second(1, 0x5A5A);
    int reference = addLogEngineDataSource(&centre, kNone, &a, first.words);
    ASSERT_EQ(reference, kEngineId | 0);
    tick(10);
    EXPECT_EQ(addLogEngineDataSource(&centre, kNone, &a, second.words), reference);
    EXPECT_EQ(getVESOResourceArrayInuseSize(&centre.sources), 1);
    int length = 0;
    auto* ident = (const int32_t*)getLogEngineDataSource(&centre, reference, nullptr, &length);
    ASSERT_NE(ident, nullptr);
    EXPECT_EQ(length, 12) << "the identification is replaced";
    EXPECT_EQ(ident[2], 0x5A5A);
    // 10 and 14 ticks make 24, more than the 15 of the first registration, so only a renewal at
    // tick 10 explains the source still being there.
    tick(14);
    EXPECT_TRUE(present(0x01000005)) << "the renewal restarted the lease";

    EXPECT_EQ(addLogEngineDataSource(&centre, reference, &a, first.words), reference) << "by its own reference";
    // -1 insists on a new source, and one address cannot have two, so the call is refused and the
    // count stays at 1.
    EXPECT_EQ(addLogEngineDataSource(&centre, -1, &a, first.words), kNone) << "a new source at a known address";
    EXPECT_EQ(getVESOResourceArrayInuseSize(&centre.sources), 1);
}

// The c words of an address take no part in its identity.
TEST_F(Centre, AddressIdentityIgnoresTheTokens)
{
    interservice_msgaddr a = clientAddress(0x01000006);
    Identification id(1);
    int reference = addLogEngineDataSource(&centre, -1, &a, id.words);
    a.src_token = 1234;
    a.dst_token = -77;
    EXPECT_EQ(addLogEngineDataSource(&centre, kNone, &a, id.words), reference);
    // The link, unlike the tokens, is part of the identity: with it changed, the same service
    // counts as another source and gets its own reference.
    a.dst_link = 8;
    EXPECT_NE(addLogEngineDataSource(&centre, kNone, &a, id.words), reference);
}

TEST_F(Centre, SixtyFourSourcesFillTheTableAndAFreedSlotIsReusedLast)
{
    ASSERT_EQ(registerClient(1), kEngineId | 0);
    ASSERT_EQ(registerClient(2), kEngineId | 1);
    interservice_msgaddr a = clientAddress(2);
    ASSERT_EQ(removeLogEngineDataSource(&centre, kNone, &a), 0);
    // Slot 1 is free at this point, yet the next source gets slot 2.
    EXPECT_EQ(registerClient(3), kEngineId | 2) << "slots are handed out in order before any is reused";
    // Clients 4 to 64 take slots 3 to 63. All 64 slots have then been handed out once, but only 63
    // are in use, because slot 1 is still free.
    for (int i = 4; i <= 64; i++)
        ASSERT_EQ(registerClient(i), kEngineId | (i - 1));
    EXPECT_EQ(registerClient(65), kEngineId | 1) << "the freed slot, once 64 were handed out";
    EXPECT_EQ(registerClient(66), kNone);
    ASSERT_EQ(removeLogEngineDataSource(&centre, kEngineId | 40, nullptr), 0);
    // With every slot handed out once, a freed one is reused straight away. The reference is then
    // the same number that client 41 had, so a reference kept after removal may name a different
    // source.
    EXPECT_EQ(registerClient(67), kEngineId | 40);
    int length = 0;
    EXPECT_NE(getLogEngineDataSource(&centre, kEngineId | 40, nullptr, &length), nullptr);
}

TEST_F(Centre, RemovingASourceDropsOnlyItsSubscriptions)
{
    int first = registerClient(0x01000001);
    int second = registerClient(0x01000002);
    le_log_subscriber a = {first, clientAddress(0x01000001)};
    le_log_subscriber b = {second, clientAddress(0x01000002)};
    for (int patient : {0x00010001, 0x00010002}) {
        // The first source subscribes to every sub-protocol and the second only to 0x10, so after
        // the first is removed just that one table may hold an entry.
        ASSERT_EQ(addLogEngineLogSubscription(&centre, &a, patient, VESO_LEGS_ALL_SUBPROTOCOLS), 0);
        ASSERT_EQ(addLogEngineLogSubscription(&centre, &b, patient, 0x10), 0);
    }
    ASSERT_EQ(removeLogEngineDataSource(&centre, first, nullptr), 0);
    for (int patient : {0x00010001, 0x00010002}) {
        for (uint8_t sp : veso_legs_subprotocols)
            EXPECT_EQ(subscribers(patient, sp), sp == 0x10 ? 1 : 0) << std::hex << patient << " " << int(sp);
        const auto* left = (const le_log_subscriber*)getLogEngineLogSubscription(&centre, patient, 0x10)->array.data;
        // The count alone would also be right if the wrong subscriber had been dropped, so the one
        // left is checked by its handle.
        EXPECT_EQ(left->address.dst_service, 0x01000002);
    }
    EXPECT_EQ(removeLogEngineDataSource(&centre, first, nullptr), -1) << "already gone";
}

TEST_F(Centre, SubscriptionTablesOfAPatient)
{
    // Subscribing does not need a registered source: a subscriber with no reference and only an
    // address is accepted.
    le_log_subscriber s = {kNone, clientAddress(0x01000009)};
    EXPECT_EQ(subscribers(0x00010001, 1), -1) << "no record before the first subscription";
    ASSERT_EQ(addLogEngineLogSubscription(&centre, &s, 0x00010001, VESO_LEGS_ALL_SUBPROTOCOLS), 0);
    // Repeating a subscription, for all tables or for a single one, succeeds but adds no second
    // entry; the loop below still finds one subscriber in each table.
    ASSERT_EQ(addLogEngineLogSubscription(&centre, &s, 0x00010001, VESO_LEGS_ALL_SUBPROTOCOLS), 0);
    ASSERT_EQ(addLogEngineLogSubscription(&centre, &s, 0x00010001, 0x60), 0);
    for (uint8_t sp : veso_legs_subprotocols)
        EXPECT_EQ(subscribers(0x00010001, sp), 1) << int(sp);
    ASSERT_EQ(removeLogEngineLogSubscription(&centre, &s, 0x00010001, 2), 0);
    for (uint8_t sp : veso_legs_subprotocols)
        EXPECT_EQ(subscribers(0x00010001, sp), sp == 2 ? 0 : 1) << int(sp);
    // The value for all sub-protocols serves to add and remove; it has no table of its own to look
    // up.
    EXPECT_EQ(subscribers(0x00010001, VESO_LEGS_ALL_SUBPROTOCOLS), -1);

    // 5 is not one of the sub-protocols. The refusal comes only after the patient's record has
    // been made.
    EXPECT_EQ(addLogEngineLogSubscription(&centre, &s, 0x00010002, 5), -1);
    for (uint8_t sp : veso_legs_subprotocols)
        EXPECT_EQ(subscribers(0x00010002, sp), 0) << "the record made on the way stays, six empty tables";
    // 0 says the record was there already, 1 that this call created it.
    EXPECT_EQ(addLogEnginePatientLogSubscription(&centre, 0x00010002), 0);
    EXPECT_EQ(addLogEnginePatientLogSubscription(&centre, 0x00010003), 1);
    EXPECT_EQ(removeLogEngineLogSubscription(&centre, &s, 0x00010004, 1), 0) << "no record";
    EXPECT_EQ(removeLogEngineLogSubscription(&centre, &s, 0x00010001, 5), -1);

    ASSERT_EQ(removeLogEngineLogSubscription(&centre, &s, 0x00010001, VESO_LEGS_ALL_SUBPROTOCOLS), 0);
    EXPECT_EQ(subscribers(0x00010001, 1), 0) << "the last subscriber leaving keeps the record";
    // Removing the record takes its tables with it, so the lookup goes from 0 back to -1. Doing it
    // again for a patient without a record is still a success.
    ASSERT_EQ(removeLogEngineAllPatientLogSubscription(&centre, 0x00010001), 0);
    EXPECT_EQ(subscribers(0x00010001, 1), -1);
    EXPECT_EQ(removeLogEngineAllPatientLogSubscription(&centre, 0x00010001), 0);
}

TEST_F(Centre, RefusedArguments)
{
    interservice_msgaddr a = clientAddress(1);
    Identification id(1);
    // Gives its length as 7, one byte less than the two words, length and kind, that an
    // identification must at least have.
    int32_t shortIdent[2] = {7, 1};
    le_log_subscriber s = {kNone, a};
    int length = 0;
    EXPECT_EQ(addLogEngineDataSource(nullptr, -1, &a, id.words), kNone);
    EXPECT_EQ(addLogEngineDataSource(&centre, -1, nullptr, id.words), kNone);
    EXPECT_EQ(addLogEngineDataSource(&centre, -1, &a, nullptr), kNone);
    EXPECT_EQ(addLogEngineDataSource(&centre, -1, &a, shortIdent), kNone) << "shorter than its own header";
    EXPECT_EQ(refreshLogEngineDataSource(&centre, -5, &a, 1), -1);
    EXPECT_EQ(refreshLogEngineDataSource(&centre, kNone, nullptr, 1), -1);
    EXPECT_EQ(removeLogEngineDataSource(&centre, kNone, nullptr), -1);
    EXPECT_EQ(removeLogEngineDataSource(&centre, -1, &a), -1);
    EXPECT_EQ(getLogEngineDataSource(&centre, kNone, &a, nullptr), nullptr);
    EXPECT_EQ(getLogEngineDataSource(&centre, -1, &a, &length), nullptr);
    EXPECT_EQ(addLogEnginePatientLogSubscription(&centre, kNone), -1);
    EXPECT_EQ(addLogEngineLogSubscription(&centre, &s, kNone, 1), -1);
    EXPECT_EQ(addLogEngineLogSubscription(&centre, nullptr, 0x00010001, 1), -1);
    EXPECT_EQ(subscribers(0x00010001, 1), 0) << "a null subscriber still leaves the new patient record";
    EXPECT_EQ(removeLogEngineLogSubscription(&centre, &s, kNone, 1), -1);
    EXPECT_EQ(removeLogEngineLogSubscriber(&centre, nullptr), -1);
    EXPECT_EQ(removeLogEngineAllPatientLogSubscription(&centre, kNone), -1);
    EXPECT_EQ(getLogEngineLogSubscription(&centre, kNone, 1), nullptr);
    EXPECT_EQ(removeLEGSPatientLogSubscriber(nullptr, 1, &s), -1);
    EXPECT_EQ(destroyLEGSPatientLogSubscription(nullptr), -1);
    EXPECT_EQ(initVESOLogEngineRegistrationCenter(nullptr, 1), -1);
    EXPECT_EQ(tickLogEngineDataSourceLeases(nullptr), -1);
}

// A ticking thread that lets sources expire and a thread that registers,
// subscribes and reads the tables under the centre's lock, as a delivery
// does; run under ThreadSanitizer this shows every path takes the lock.
TEST_F(Centre, TickAndSubscriptionsShareTheCentre)
{
    std::thread ticker([this] {
        for (int i = 0; i < 400; i++)
            tickLogEngineDataSourceLeases(&centre);
    });
    for (int i = 0; i < 400; i++) {
        // 70 handles compete for 64 slots, and a repeated handle may still be registered, so
        // registration can return kNone here. The subscription is then made with the address
        // alone, which the centre accepts.
        int handle = 0x01000000 | (i % 70);
        int reference = registerClient(handle);
        le_log_subscriber s = {reference, clientAddress(handle)};
        addLogEngineLogSubscription(&centre, &s, 0x00010001 + (i % 3), VESO_LEGS_ALL_SUBPROTOCOLS);
        // The lock must be held from the lookup to the last entry read: the table belongs to the
        // centre, and the ticking thread may drop expired subscribers from it at any moment.
        lockLogEngineRegistrationCenter(&centre);
        vsarray* table = getLogEngineLogSubscription(&centre, 0x00010001, 0x70);
        int seen = 0;
        for (int k = 0; table != nullptr && k < table->array.count; k++)
            seen += ((const le_log_subscriber*)getAtIndexVSortedArray(table, k))->address.dst_service != 0;
        unlockLogEngineRegistrationCenter(&centre);
        // A loose bound of one entry per slot plus one per handle, 64 + 70 = 134. How the threads
        // interleave decides the real number.
        EXPECT_LE(seen, VESO_LEGS_MAX_SOURCES + 70);
    }
    // The join must come before the unlocked read below and before TearDown destroys the centre
    // that the thread uses.
    ticker.join();
    EXPECT_LE(getVESOResourceArrayInuseSize(&centre.sources), VESO_LEGS_MAX_SOURCES);
}

} // namespace
