// The data-subscription agent: how a request matches an entry, repeated
// requests moving an entry between groups under both override modes, the
// 3813-entry limit and id reuse, unique aliases, lookups, delete, the
// group-less subscription array, and requesters racing an owner that walks
// the agent under its lock.
#include "SubscriptionFixture.h"

#include "VESOThread.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A request carrying this has no key; getSubByKey given this value finds nothing.
const int kNoKey = VESO_DATASUB_NO_KEY;

TEST(DataSubscriptionMatch, NameKeyBothOrContradictory)
{
    // The three entries are identified in three ways: by name and key, by name alone, and by alias
    // and key. The ids are asserted at once because the table below refers to entries by them.
    ControllerAgent c(VESO_DATASUB_OVERRIDE_MOVE);
    const int hr = c.subscribe(request("", 10, "HR"), 12000);
    const int spo2 = c.subscribe(request("", kNoKey, "SpO2"), 12000);
    const int abp = c.subscribe(request("abp", 20, ""), 12000);
    ASSERT_EQ(hr, 0);
    ASSERT_EQ(spo2, 1);
    ASSERT_EQ(abp, 2);

    // Filling the whole name field leaves no room for a terminator, so the field cannot be read as
    // a string. The table expects -1 for it rather than a lookup that runs past the field.
    char overLong[33];
    std::memset(overLong, 'x', sizeof(overLong));
    veso_datasubscription_idinfo unterminated = request("", kNoKey, "");
    std::memcpy(unterminated.name, overLong, sizeof(unterminated.name));

    // A result of 1 means an entry was found and its id written, 0 means the request is usable but
    // matches nothing, and -1 means it is refused.
    struct Case {
        const char* what;
        veso_datasubscription_idinfo request;
        int result;
        int id;
    };
    // A request needs a name, or an alias together with a key; an alias alone or a key alone gives
    // -1. With both name and key, one match is enough: "HR" with unknown key 99 still finds entry
    // 0. When the two match different entries, as "HR" with key 20 does, neither wins and the
    // result is -1.
    const Case cases[] = {
        {"name alone", request("", kNoKey, "HR"), 1, hr},
        {"unknown name", request("", kNoKey, "RR"), 0, -1},
        {"alias and key", request("x", 20, ""), 1, abp},
        {"alias and unknown key", request("x", 99, ""), 0, -1},
        {"alias alone", request("abp", kNoKey, ""), -1, -1},
        {"key alone", request("", 10, ""), -1, -1},
        {"name and key of one entry", request("", 10, "HR"), 1, hr},
        {"name of one entry, key of another", request("", 20, "HR"), -1, -1},
        {"name found, key unknown", request("", 99, "HR"), 1, hr},
        {"name unknown, key found", request("", 20, "RR"), 1, abp},
        {"neither found", request("", 99, "RR"), 0, -1},
        {"the alias never decides", request("abp", kNoKey, "SpO2"), 1, spo2},
        {"a name that fills its field", unterminated, -1, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int id = -1;
        EXPECT_EQ(hasVESODataSubscription(&c.agent, &k.request, &id), k.result);
        // The id is compared just for a match; for 0 and -1 the table makes no claim about what
        // the out parameter holds.
        if (k.result == 1) {
            EXPECT_EQ(id, k.id);
        }
    }

    // A contradictory request changes nothing.
    int p = 120000;
    // The name belongs to entry 0 and the key to entry 2. The period asked for, 120000, differs
    // from the 12000 both hold, so a move of either entry would show in its period_us. Delete has
    // to refuse the same request, since it could not tell which entry to drop.
    veso_datasubscription_idinfo contradictory = request("", 20, "HR");
    EXPECT_EQ(c.agent.addSub(&c.agent, &p, &contradictory), -1);
    EXPECT_EQ(c.entry(hr)->period_us, 12000);
    EXPECT_EQ(c.entry(abp)->period_us, 12000);
    EXPECT_EQ(c.agent.delSub(&c.agent, &contradictory), -1);
}

// One entry's history under one override mode: three periods requested in turn, in microseconds,
// with the group expected after each.
struct MoveCase {
    int mode;
    int periods[3];
    int groups[3]; // the entry's group after each request
};

class DataSubscriptionMove : public testing::TestWithParam<MoveCase> {};

TEST_P(DataSubscriptionMove, RepeatedRequestsMoveTheEntryBetweenGroups)
{
    const MoveCase& m = GetParam();
    ControllerAgent c(m.mode);
    veso_datasubscription_idinfo hr = request("", kNoKey, "HR");
    int id = -1;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(m.periods[i]);
        // addSub writes the group's period through its pointer, so each request gets its own copy
        // and the test parameter stays as it was.
        int period = m.periods[i];
        int got = c.agent.addSub(&c.agent, &period, &hr);
        // The first request creates the entry and fixes the id that the two later ones must
        // return.
        if (i == 0)
            id = got;
        EXPECT_EQ(got, id) << "the same entry every time";
        // The move is checked in three places that have to agree: the period handed back to the
        // caller, the entry's own field, and the group whose id list holds the entry.
        EXPECT_EQ(period, m.groups[i]) << "the group's period is written back";
        EXPECT_EQ(c.entry(id)->period_us, m.groups[i]);
        EXPECT_EQ(c.groupHolding(id), m.groups[i]);
    }
}

// Under MOVE the latest request wins, so the third one takes the entry back to 120000; under
// FASTEST it stays at 12000. The last case asks for periods that no group has, and each lands in a
// shorter one: 50000 in 12000, 5000000 in 1200000, and 5 in the group with period 0.
INSTANTIATE_TEST_SUITE_P(OverrideModes, DataSubscriptionMove,
                         testing::Values(MoveCase{VESO_DATASUB_OVERRIDE_MOVE, {120000, 12000, 120000}, {120000, 12000, 120000}},
                                         MoveCase{VESO_DATASUB_OVERRIDE_FASTEST, {120000, 12000, 120000}, {120000, 12000, 12000}},
                                         MoveCase{VESO_DATASUB_OVERRIDE_MOVE, {50000, 5000000, 5}, {12000, 1200000, 0}}));

// With override mode 1 a slower request keeps the entry in its group but
// takes it out and adds it again: the row comes back cleared and the owner
// sets it afresh.
TEST(DataSubscriptionMove, AnEntryReAddedToItsGroupHasItsRowCleared)
{
    ControllerAgent c(VESO_DATASUB_OVERRIDE_FASTEST);
    veso_datasubscription_idinfo hr = request("", kNoKey, "HR");
    int period = 12000;
    int id = c.agent.addSub(&c.agent, &period, &hr);
    patientdata_sub_grp* fast = c.group(12000);
    // The reference and update mode both differ from what a cleared row holds, so the check below
    // can tell a kept row from a cleared one.
    pat_subgrp_setarg row = {0x10002, 72.0f, VESO_UPDATE_MODE_CHANGE};
    ASSERT_GE(fast->set(fast, id, &row), 0);

    // The slower request is answered with 12000, the period the entry keeps, and the same id. A
    // caller that sees both unchanged must still set its row again.
    period = 120000;
    ASSERT_EQ(c.agent.addSub(&c.agent, &period, &hr), id);
    EXPECT_EQ(period, 12000);
    pat_subgrp_setarg out{};
    ASSERT_GE(fast->get(fast, id, &out), 0);
    EXPECT_EQ(out.reference, 0);
    EXPECT_EQ(out.update_mode, VESO_UPDATE_MODE_NONE);
    // One id in the group shows that the entry was taken out before it was added again; otherwise
    // it would be listed twice.
    EXPECT_EQ(fast->head.sub_ids.getSize(&fast->head.sub_ids), 1);

    // This first request at the entry's present period comes before the row is set; the second
    // one, after it, is the one that must leave the row untouched.
    period = 12000;
    ASSERT_EQ(c.agent.addSub(&c.agent, &period, &hr), id);
    ASSERT_GE(fast->set(fast, id, &row), 0);
    ASSERT_EQ(c.agent.addSub(&c.agent, &period, &hr), id);
    // Before this call out holds the cleared row with reference 0, so a get that copied nothing
    // would fail the next check.
    fast->get(fast, id, &out);
    EXPECT_EQ(out.reference, 0x10002) << "the same period leaves the row alone";
}

TEST(DataSubscriptionIds, AtMost3813EntriesAndFreedIdsWaitUntilAllWereUsed)
{
    ControllerAgent c(VESO_DATASUB_OVERRIDE_MOVE);
    char name[16];
    // The number makes the name unique, and while fresh ids last it is also the id expected back.
    // The name buffer is shared by the calls, which works because request has built its record
    // before the next call overwrites it.
    auto add = [&](int n) {
        std::snprintf(name, sizeof(name), "v%d", n);
        return c.subscribe(request("", kNoKey, name), 12000);
    };
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(add(i), i);
    veso_datasubscription_idinfo three = request("", kNoKey, "v3");
    // Id 3 is free from here on, yet the next add gets 10. Freed ids are held back until ids 0 to
    // 3812 have each been handed out once.
    ASSERT_EQ(c.agent.delSub(&c.agent, &three), 0);
    EXPECT_EQ(add(10), 10) << "a fresh id while fewer than 3813 were handed out";
    for (int i = 11; i < VESO_DATASUB_MAX_ENTRIES; i++)
        ASSERT_EQ(add(i), i) << "ids run to 3812";
    // At this point 3812 entries are live, because id 3 is still free. This add takes it and
    // brings the count to 3813, so the next one has neither a fresh nor a freed id to use.
    EXPECT_EQ(add(5000), 3) << "then the lowest freed id";
    EXPECT_EQ(add(5001), -1) << "3813 entries";
    // With the fresh ids used up, a freed id is reused by the very next add. The reused record
    // must carry the new name, and the old name must be gone from the name index.
    veso_datasubscription_idinfo seven = request("", kNoKey, "v7");
    ASSERT_EQ(c.agent.delSub(&c.agent, &seven), 0);
    EXPECT_EQ(add(5002), 7);
    EXPECT_STREQ(c.entry(7)->name, "v5002");
    EXPECT_EQ(c.agent.getSubByName(&c.agent, "v7"), nullptr);
}

TEST(DataSubscriptionEntries, NewEntriesCarryTheirHeadAndUniqueAliases)
{
    ControllerAgent c(VESO_DATASUB_OVERRIDE_MOVE);
    int period = 120000;
    veso_datasubscription_idinfo hr = request("", 10, "HR");
    int id = c.agent.addSub(&c.agent, &period, &hr);
    ASSERT_EQ(id, 0);
    const veso_patient_data_subscription_enrty* e = c.entry(id);
    EXPECT_EQ(e->owner_ref, VESO_DATASUB_NO_OWNER);
    EXPECT_EQ(e->id, 0);
    EXPECT_EQ(e->variable_key, 10);
    EXPECT_STREQ(e->name, "HR");
    EXPECT_STREQ(e->alias, "HR") << "the name stands in for a missing alias";
    EXPECT_EQ(e->sub_mode, VESO_DATASUB_NEW_SUB_MODE);
    EXPECT_EQ(e->period_us, 120000);

    // Another variable under an alias in use: refused, nothing changes.
    veso_datasubscription_idinfo clash = request("HR", 11, "");
    EXPECT_EQ(c.agent.addSub(&c.agent, &period, &clash), -1);
    veso_datasubscription_idinfo clashByName = request("", kNoKey, "PR");
    std::strcpy(clashByName.alias, "HR");
    EXPECT_EQ(c.agent.addSub(&c.agent, &period, &clashByName), -1);
    // A negative period is refused before an entry is made, although the request itself is good:
    // the same rr succeeds a few lines later.
    int negative = -1;
    veso_datasubscription_idinfo rr = request("", kNoKey, "RR");
    EXPECT_EQ(c.agent.addSub(&c.agent, &negative, &rr), -1);
    // Both indexes still hold one item, so none of the three refusals left a half-added entry
    // behind.
    EXPECT_EQ(c.agent.by_key.getSize(&c.agent.by_key), 1);
    EXPECT_EQ(c.agent.by_name.getSize(&c.agent.by_name), 1);
    EXPECT_EQ(c.agent.addSub(&c.agent, &period, &rr), 1) << "no id was spent by the failures";
}

TEST(DataSubscriptionEntries, LookupsAndDelete)
{
    ControllerAgent c(VESO_DATASUB_OVERRIDE_MOVE);
    int period = 12000;
    // The longest text accepted as a name, one below the 32 characters whose lookup fails further
    // down.
    const char* longest = "abcdefghijklmnopqrstuvwxyz01234"; // 31 characters
    veso_datasubscription_idinfo r = request("heart", 10, longest);
    int id = c.agent.addSub(&c.agent, &period, &r);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(c.agent.getSubByName(&c.agent, longest), c.entry(id));
    EXPECT_EQ(c.agent.getSubByAlias(&c.agent, "heart"), c.entry(id));
    EXPECT_EQ(c.agent.getSubByKey(&c.agent, 10), c.entry(id));
    // Text of 32 characters is too long for a lookup, which answers null instead of cutting it to
    // a shorter name that might match.
    EXPECT_EQ(c.agent.getSubByName(&c.agent, "abcdefghijklmnopqrstuvwxyz012345"), nullptr) << "32 characters";
    EXPECT_EQ(c.agent.getSubByAlias(&c.agent, "heartheartheartheartheartheartxx"), nullptr);
    EXPECT_EQ(c.agent.getSubByKey(&c.agent, kNoKey), nullptr);
    // Neither a negative id nor one not yet handed out reaches a record; both give null.
    EXPECT_EQ(c.agent.getSubByID(&c.agent, -1), nullptr);
    EXPECT_EQ(c.agent.getSubByID(&c.agent, 1), nullptr);

    veso_datasubscription_idinfo nothing = request("", 99, "RR");
    EXPECT_EQ(c.agent.delSub(&c.agent, &nothing), -1);
    // Delete has to undo each thing that add set up: the place in the group, the id, and the name,
    // alias and key lookups. Each one is checked, since a leftover index item would lead to a
    // freed record.
    ASSERT_EQ(c.agent.delSub(&c.agent, &r), 0);
    EXPECT_EQ(c.groupHolding(id), -1);
    EXPECT_EQ(c.agent.getSubByID(&c.agent, id), nullptr);
    EXPECT_EQ(c.agent.getSubByKey(&c.agent, 10), nullptr);
    EXPECT_EQ(c.agent.getSubByName(&c.agent, longest), nullptr);
    EXPECT_EQ(c.agent.getSubByAlias(&c.agent, "heart"), nullptr);
    EXPECT_EQ(c.agent.by_key.getSize(&c.agent.by_key), 0);

    // Standard error is captured across both bad calls, so the check shows that at least one of
    // them logged the warning, not which one.
    CaptureStderr();
    EXPECT_EQ(c.agent.addSub(&c.agent, nullptr, &r), -1);
    EXPECT_EQ(updateVESODataSubscription(&c.agent, &period, -1), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    // An id that is merely unused counts as success with nothing done, unlike the negative id
    // above, which is an error.
    EXPECT_EQ(updateVESODataSubscription(&c.agent, &period, 42), 0) << "no such entry: nothing to do";
}

// The data manager's array: no groups, so entries keep the period asked for
// when they were created.
TEST(DataSubscriptionArray, WithoutGroupsEntriesKeepTheirFirstPeriod)
{
    patientdata_subscription_initarg init = {0x7fffffff, 100, VESO_DATASUB_OVERRIDE_FASTEST, 0, -1, -1, 0, 0,
                                             nullptr, nullptr, nullptr, nullptr};
    patdata_subpub_array array{};
    ASSERT_EQ(initVESODataSubscriptionArray(&array, &init), 0);
    patdata_subgrp_idinfo group = {0, 12000, VESO_GROUP_KIND_PATIENT_DATA};
    EXPECT_EQ(addGroupVESODataSubscriptionArray(&array, &group), -1);

    int period = 36000;
    veso_datasubscription_idinfo hr = request("", kNoKey, "HR");
    int id = addVESODataSubscription(&array, &period, &hr);
    ASSERT_EQ(id, 0);
    // With groups, 36000 could be replaced by a group's period; here it comes back as it was
    // given.
    EXPECT_EQ(period, 36000);
    auto* e = static_cast<veso_patient_data_subscription_enrty*>(getVESODataSubscriptionByVarname(&array, "HR"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->period_us, 36000);
    EXPECT_EQ(getVESODataSubscriptionBySubID(&array, id), e);
    EXPECT_EQ(addVESODataSubscription(&array, &period, &hr), id) << "the same period";

    CaptureStderr();
    // This period is shorter than the first and the array was set up with the FASTEST mode, yet
    // the request is refused. The override mode has no effect here, because there is no group to
    // move the entry to.
    int other = 12000;
    EXPECT_EQ(addVESODataSubscription(&array, &other, &hr), -1) << "already subscribed at another period";
    // Ends the capture and drops the text; the test makes no claim about what is logged.
    GetCapturedStderr();
    EXPECT_EQ(e->period_us, 36000);

    EXPECT_EQ(delVESODataSubscription(&array, &hr), 0);
    EXPECT_EQ(getVESODataSubscriptionByVarname(&array, "HR"), nullptr);
    EXPECT_EQ(destroyVESODataSubscriptionArray(&array), 0);
}

TEST(DataSubscriptionInit, RefusesAnUnknownOverrideModeButFillsTheSlots)
{
    // Mode 2 is neither of the two override modes. The method slots are filled even though init
    // fails, so a caller has to go by the return value and not by whether addSub is set.
    patientdata_subscription_initarg init = controllerInit(2);
    veso_cm_patsub_agent agent{};
    EXPECT_EQ(initVESODataSubscriptionAgent(&agent, &init), -1);
    EXPECT_EQ(agent.addSub, addSubToVESODataSubscription);
    EXPECT_EQ(agent.getSubByName, getSubFromVESODataSubscriptionByName);
    CaptureStderr();
    EXPECT_EQ(initVESODataSubscriptionAgent(&agent, nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);

    // Entry records take at least the 88-byte head.
    init = controllerInit(0);
    // A size of 10 is raised to 88 instead of being refused, so each record has room for the head.
    // The same agent is used again after two failed inits.
    init.entry_size = 10;
    ASSERT_EQ(initVESODataSubscriptionAgent(&agent, &init), 0);
    EXPECT_EQ(agent.subs.elementSize, 88);
    EXPECT_EQ(destroyVESODataSubscriptionAgent(&agent), 0);
    // Destroy clears the method slots, so the agent cannot be called through them until it is set
    // up again.
    EXPECT_EQ(agent.addSub, nullptr);
}

} // namespace

namespace {

// Two requesters add, move and delete their own variables while the owner's
// thread holds the agent's lock and walks the groups: every walk sees each
// entry in exactly one group and both indexes the same size.
TEST(DataSubscriptionThreads, AWalkUnderTheLockSeesAConsistentAgent)
{
    ControllerAgent c(VESO_DATASUB_OVERRIDE_MOVE);
    const int kRounds = 300;
    // The threads count problems in atomics and the checks run after the joins, so the workers
    // themselves make no test assertions.
    std::atomic<int> inconsistent{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 2; r++) {
        threads.emplace_back([&, r] {
            char name[16];
            for (int round = 0; round < kRounds; round++) {
                // Each requester cycles through 20 names of its own, so the two never touch the
                // same entry and at most 40 are live, far below the limit. Any failure counted
                // here is therefore not a clash or a full agent.
                std::snprintf(name, sizeof(name), "r%d-%d", r, round % 20);
                veso_datasubscription_idinfo req = request("", kNoKey, name);
                // Names repeat every 20 rounds and periods every 8, so a name comes back with
                // another period. Name 0 is created in round 0 with period index 0, then moved in
                // round 20 to index 4 and deleted in that same round.
                int period = kControllerPeriods[round % 8];
                if (c.subscribe(req, period) < 0)
                    failures++;
                if (round % 3 == 2 && c.agent.delSub(&c.agent, &req) != 0)
                    failures++;
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; round++) {
            // The lock is held until the index sizes have been read as well. If a requester could
            // get in between the group walk and those reads, the totals would differ without any
            // fault in the agent.
            lockVESOMutex(&c.agent.lock);
            int rows = 0;
            for (int i = 0; i < c.agent.groups.getSize(&c.agent.groups); i++) {
                auto* g = static_cast<patientdata_sub_grp*>(c.agent.groups.getGroupByIndex(&c.agent.groups, i));
                rows += g->head.sub_ids.getSize(&g->head.sub_ids);
                // A group keeps one row of references per subscribed id, so the two counts must
                // match.
                if (g->reference.count != g->head.sub_ids.getSize(&g->head.sub_ids))
                    inconsistent++;
            }
            int entries = c.agent.subs.getInuseSize(&c.agent.subs);
            // An entry missing from its group makes rows too small, and one left in two groups
            // makes it too large. These requests carry no key, yet by_key must match as well: an
            // entry gets an item there even without a key.
            if (rows != entries || c.agent.by_key.getSize(&c.agent.by_key) != entries ||
                c.agent.by_name.getSize(&c.agent.by_name) != entries)
                inconsistent++;
            unlockVESOMutex(&c.agent.lock);
        }
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
