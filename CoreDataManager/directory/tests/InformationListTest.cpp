// The information list on a small entry {ttl, group, id, value, extra}
// whose advertised form {group, id, value} leaves extra out, grouped by
// group: keyed changes, ageing, the whole-list and the group refreshes,
// and concurrent use through an attached recursive mutex.
#include "CaptureLog.h"
#include "VESOInformationList.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The stored form of the test's list. Group and id together are the key, while value and extra are
// payload. None of the callbacks below touches ttl, so every change to it seen in the tests comes
// from the list's own add, update, mark, age and refresh.
struct entry {
    int32_t ttl, group, id, value, extra;
};
// Has neither ttl nor extra, so it is 12 bytes against the entry's 20, and the list cannot use it
// without a converter.
struct advert {
    int32_t group, id, value;
};

// Orders by group, then id. Fields outside these two never count, so entries that differ only in
// value are duplicates to add, and a lookup key needs just group and id. Entries of one group also
// end up side by side.
int sortEntries(const void* a, const void* b)
{
    const entry* x = (const entry*)a;
    const entry* y = (const entry*)b;
    if (x->group != y->group)
        return x->group - y->group;
    return x->id - y->id;
}

// Leaves the target's ttl and extra as it finds them. That is why a refresh of an existing entry
// keeps its extra, and why a later check expects 0 there for a new one.
int fromAdvert(cs_info_list*, void* target, const void* source)
{
    const advert* a = (const advert*)source;
    entry* e = (entry*)target;
    e->group = a->group;
    e->id = a->id;
    e->value = a->value;
    return 0;
}

// Rewrites the key in place to the start of a group: its own for mode 0, the next for 1, the
// previous for 2. A key {group 1, id 5} becomes {1, 0}, {2, 0} or {0, 0}. No id used here is below
// 0, so nothing in the group sorts before that key. Another mode returns -1, though id is cleared
// by then.
int groupKey(cs_info_list*, void* key, int mode)
{
    entry* k = (entry*)key;
    k->id = 0;
    if (mode == 1)
        k->group += 1;
    else if (mode == 2)
        k->group -= 1;
    return mode >= 0 && mode <= 2 ? 0 : -1;
}

// Compares the group alone, so a key with id 0 matches every entry of its group.
int sameGroup(cs_info_list*, const void* key, const void* e)
{
    return ((const entry*)key)->group == ((const entry*)e)->group ? 1 : 0;
}

cs_infolst_initarg groupedArg()
{
    cs_infolst_initarg arg{};
    // A starting size and not a limit: the tests add up to four entries to a list made with 2.
    arg.capacity = 2;
    arg.entrySize = sizeof(entry);
    arg.advertiseSize = sizeof(advert);
    arg.timeToLive = 8;
    arg.fromAdvertised = fromAdvert;
    arg.key = groupKey;
    arg.checkKey = sameGroup;
    arg.sort = sortEntries;
    return arg;
}

struct InformationListTest : ::testing::Test {
    cs_info_list list{};
    void SetUp() override
    {
        cs_infolst_initarg arg = groupedArg();
        ASSERT_EQ(initCSInformationList(&list, &arg), 0);
    }
    // Destroy must succeed here too, so a test that destroys the list itself has to initialise it
    // again before it ends.
    void TearDown() override { EXPECT_EQ(destroyCSInformationList(&list), 0); }

    void add(int group, int id, int value, int extra = 0, int32_t ttl = 0)
    {
        entry e{ttl, group, id, value, extra};
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // entry missing.
        ASSERT_EQ(list.add(&list, &e), 0);
    }
    entry* find(int group, int id)
    {
        entry key{0, group, id, 0, 0};
        return (entry*)list.get(&list, &key);
    }
    // {group, id} of every entry in list order.
    std::vector<std::pair<int, int>> keys()
    {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < list.size(&list); ++i) {
            entry* e = (entry*)list.getAtIndex(&list, i);
            out.emplace_back(e->group, e->id);
        }
        return out;
    }
};

TEST(InformationListInit, RefusesBadSizesSilentlyAndAMissingConverterWithTheWarning)
{
    struct Case {
        const char* what;
        int entrySize, advertiseSize, ttl;
        bool converter;
        bool warns;
    };
    // Each row breaks one rule and keeps the others. The second row's sizes differ as well, but it
    // has a converter, so the zero size alone is what gets it refused.
    const Case cases[] = {
        {"entry size 4", 4, 4, 8, true, false},
        {"advertised size 0", 16, 0, 8, true, false},
        {"time to live 0", 16, 16, 0, true, false},
        {"sizes differ without a converter", 160, 132, 8, false, true},
    };
    for (const Case& c : cases) {
        cs_infolst_initarg arg{};
        arg.capacity = 4;
        arg.entrySize = c.entrySize;
        arg.advertiseSize = c.advertiseSize;
        arg.timeToLive = c.ttl;
        arg.fromAdvertised = c.converter ? fromAdvert : nullptr;
        arg.sort = sortEntries;
        cs_info_list list{};
        int rc = 0;
        CapturedLog log = captureLog([&] { rc = initCSInformationList(&list, &arg); });
        EXPECT_EQ(rc, -1) << c.what;
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), c.warns ? 1u : 0u) << c.what;
    }
}

TEST(InformationListInit, TheDefaultConverterCopiesOnlyEqualSizes)
{
    cs_infolst_initarg arg = groupedArg();
    arg.advertiseSize = sizeof(entry);
    // With equal sizes init accepts a null converter and installs its own, which the call through
    // same.fromAdvertised then exercises. It copies the whole entry, so extra arrives as 5.
    arg.fromAdvertised = nullptr;
    cs_info_list same{};
    ASSERT_EQ(initCSInformationList(&same, &arg), 0);
    entry in{1, 2, 3, 4, 5}, out{};
    EXPECT_EQ(same.fromAdvertised(&same, &out, &in), 0);
    EXPECT_EQ(out.extra, 5);
    // Changing the size after init gets past init's check, so the refusal below comes from the
    // converter's own comparison of 20 with 12 bytes.
    same.advertiseSize = sizeof(advert);
    EXPECT_EQ(infoConversionCSInformationList(&same, &out, &in), -1);
    EXPECT_EQ(destroyCSInformationList(&same), 0);
}

TEST_F(InformationListTest, AddAndUpdateKeepKeysUniqueAndSetTheTimeToLive)
{
    add(1, 1, 10, 0, CS_INFOLIST_PERMANENT);
    EXPECT_EQ(find(1, 1)->ttl, 8) << "an add never makes an entry permanent";
    entry same{0, 1, 1, 99, 0};
    EXPECT_EQ(list.add(&list, &same), -1);
    EXPECT_EQ(find(1, 1)->value, 10);

    entry absent{0, 1, 2, 0, 0};
    EXPECT_EQ(list.update(&list, &absent), -1);
    EXPECT_EQ(list.size(&list), 1);

    // Only an update can make an entry permanent; the same value given to add above ended up as 8.
    entry permanent{CS_INFOLIST_PERMANENT, 1, 1, 11, 0};
    EXPECT_EQ(list.update(&list, &permanent), 0);
    EXPECT_EQ(find(1, 1)->ttl, CS_INFOLIST_PERMANENT);
    EXPECT_EQ(find(1, 1)->value, 11);
    // The 3 is not taken over: an ordinary update sets the list's 8 and so also ends the
    // permanence.
    entry plain{3, 1, 1, 12, 0};
    EXPECT_EQ(list.update(&list, &plain), 0);
    EXPECT_EQ(find(1, 1)->ttl, 8);

    EXPECT_EQ(list.del(&list, &plain), 0);
    EXPECT_EQ(list.del(&list, &plain), -1);
    EXPECT_EQ(list.size(&list), 0);
}

TEST_F(InformationListTest, AgeingDeletesAnEntryOnTheEighthPassAndSparesPermanentOnes)
{
    add(1, 1, 0);
    add(1, 2, 0);
    add(1, 3, 0);
    entry permanent{CS_INFOLIST_PERMANENT, 1, 2, 0, 0};
    ASSERT_EQ(list.update(&list, &permanent), 0);
    // Seven passes take 8 down to 1. The eighth reaches 0 and deletes within that same pass.
    for (int pass = 0; pass < 7; ++pass)
        ASSERT_EQ(list.ageAll(&list), 0);
    EXPECT_EQ(find(1, 1)->ttl, 1);
    ASSERT_EQ(list.ageAll(&list), 0);
    // The deleted entries stood at the first and last index with the permanent one between them,
    // so this also shows that removing an entry during the walk does not make it skip a later one.
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{1, 2}})) << "both neighbours of the survivor go";
    for (int pass = 0; pass < 20; ++pass)
        list.ageAll(&list);
    EXPECT_EQ(find(1, 2)->ttl, CS_INFOLIST_PERMANENT);
}

TEST_F(InformationListTest, AnEntryMarkedToZeroGoesWithTheNextAgeingPass)
{
    add(1, 1, 0);
    add(1, 2, 0);
    // Marking deletes nothing by itself; the entries stay in the list at 0 until an ageing pass or
    // a purge removes them.
    ASSERT_EQ(list.markAll(&list, 0), 0);
    ASSERT_EQ(list.ageAll(&list), 0);
    EXPECT_EQ(list.size(&list), 0);
}

TEST_F(InformationListTest, PurgeDeletesExactlyTheEntriesAtZero)
{
    add(1, 1, 0);
    add(1, 2, 0);
    add(2, 1, 0);
    ASSERT_EQ(list.markAll(&list, 0), 0);
    // Mark, update, purge is the sequence for dropping whatever was not renewed: the update lifts
    // {1, 2} from 0 back to 8, and the purge takes the other two. The refused mark of -1 in
    // between must leave the times as they are.
    entry keep{5, 1, 2, 0, 0};
    ASSERT_EQ(list.update(&list, &keep), 0);
    EXPECT_EQ(list.markAll(&list, -1), -1);
    EXPECT_EQ(list.purge(&list), 0);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{1, 2}}));
}

TEST_F(InformationListTest, RefreshReplacesTheWholeListAndKeepsPermanentEntries)
{
    add(1, 1, 10, 7);
    add(1, 2, 20);
    add(2, 1, 30);
    entry permanent{CS_INFOLIST_PERMANENT, 2, 1, 30, 0};
    ASSERT_EQ(list.update(&list, &permanent), 0);

    // {1, 1} is matched and updated, {3, 1} is new, {1, 2} is missing and goes, and {2, 1} is
    // missing too but stays because it is permanent.
    const advert fresh[] = {{1, 1, 11}, {3, 1, 40}};
    EXPECT_EQ(list.refresh(&list, 2, fresh), 0);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(find(1, 1)->value, 11);
    EXPECT_EQ(find(1, 1)->extra, 7) << "a field the advertised form lacks keeps its value";
    EXPECT_EQ(find(1, 1)->ttl, 8);
    EXPECT_EQ(find(3, 1)->extra, 0);

    // A count of 0 needs no data and empties the list down to its permanent entries, whereas a
    // count of 1 without data is refused.
    EXPECT_EQ(list.refresh(&list, 0, nullptr), 0);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(list.refresh(&list, 1, nullptr), -1);
    EXPECT_EQ(list.refreshWith(&list, 1, fresh, 0, fromAdvert), -1);
}

TEST_F(InformationListTest, RefreshByKeyReplacesOneGroupAndLeavesTheOthers)
{
    add(1, 1, 10);     // A
    add(1, 2, 20, 77); // B
    add(2, 1, 30);
    add(3, 5, 50);
    entry permanent{CS_INFOLIST_PERMANENT, 1, 2, 20, 77};
    ASSERT_EQ(list.update(&list, &permanent), 0);

    entry key{0, 1, 0, 0, 0};
    // A is missing and goes, B is updated to 21 and keeps extra 77, and C is added. Groups 2 and 3
    // are not in the data either, yet stay, because only the key's group is replaced.
    const advert fresh[] = {{1, 2, 21}, {1, 3, 31}}; // B', C
    EXPECT_EQ(list.refreshKey(&list, &key, 2, fresh), 0);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {2, 1}, {3, 5}}));
    EXPECT_EQ(find(1, 2)->value, 21);
    EXPECT_EQ(find(1, 2)->extra, 77);
    EXPECT_EQ(find(1, 2)->ttl, 8) << "a matched permanent entry of the group gets the list's time to live";
    EXPECT_EQ(find(1, 3)->extra, 0);
    EXPECT_EQ(find(1, 3)->ttl, 8);

    // Filled in again because groupKey writes into the key it is given. With no data the whole
    // group goes, B included, since the refresh above ended its permanence.
    key = {0, 1, 0, 0, 0};
    EXPECT_EQ(list.refreshKey(&list, &key, 0, nullptr), 0);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{2, 1}, {3, 5}}));
}

TEST_F(InformationListTest, RefreshByKeyTakesNoEntryOutsideTheKeysGroup)
{
    add(2, 1, 30);
    entry key{0, 1, 0, 0, 0};
    // Entries of other groups are skipped without failing the call. {2, 1, 99} matches a stored
    // entry and still must not overwrite its 30, and {4, 1} must not be added.
    const advert foreign[] = {{2, 1, 99}, {4, 1, 99}, {1, 7, 70}};
    EXPECT_EQ(list.refreshKey(&list, &key, 3, foreign), 0);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{1, 7}, {2, 1}}));
    EXPECT_EQ(find(2, 1)->value, 30);
}

TEST_F(InformationListTest, ResetDeletesTheKeysGroupOrWithoutKeyFunctionsTheKeysEntry)
{
    add(1, 1, 0);
    add(1, 2, 0);
    add(3, 1, 0);
    // A group with no entries is no error: the call returns 0 and deletes nothing.
    entry empty{0, 2, 0, 0, 0};
    EXPECT_EQ(list.resetEntries(&list, &empty), 0);
    EXPECT_EQ(list.size(&list), 3);
    entry group{0, 1, 0, 0, 0};
    EXPECT_EQ(list.resetEntries(&list, &group), 0);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{3, 1}}));

    // Without the key functions the list cannot tell groups apart, so reset falls back to the one
    // exact key: {3, 2} goes while {3, 1} of the same group stays. The refresh by key has no such
    // fallback and fails.
    list.key = nullptr;
    list.checkKey = nullptr;
    add(3, 2, 0);
    entry one{0, 3, 2, 0, 0};
    EXPECT_EQ(list.resetEntries(&list, &one), 0);
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{3, 1}}));
    EXPECT_EQ(list.refreshKey(&list, &group, 0, nullptr), -1);
}

TEST_F(InformationListTest, LookupsOfANullListOrANegativeIndexGiveNull)
{
    // With one entry present, the null results below cannot be put down to an empty list.
    add(1, 1, 0);
    EXPECT_EQ(list.getAtIndex(&list, -1), nullptr);
    EXPECT_EQ(getCSInformationListEntryAtIndex(nullptr, 0), nullptr);
    EXPECT_EQ(getCSInformationListEntry(&list, nullptr), nullptr);
    EXPECT_EQ(getAllCSInformationListEntries(nullptr), nullptr);
    EXPECT_EQ(((entry*)list.getAll(&list))->id, 1);
}

TEST_F(InformationListTest, ConcurrentChangesUnderTheAttachedMutexKeepTheListConsistent)
{
    pthread_mutex_t mutex;
    ASSERT_EQ(initVESORecursiveMutex(&mutex), 0);
    // Attached before any thread starts. Being recursive, the mutex can be taken again by a thread
    // that already holds it through list.lock.
    ASSERT_EQ(list.setLock(&list, &mutex), 0);
    constexpr int rounds = 300;
    std::vector<std::thread> threads;
    for (int group = 1; group <= 2; ++group)
        threads.emplace_back([&, group] {
            for (int i = 0; i < rounds; ++i) {
                entry e{0, group, i % 16, i, 0};
                // The result is ignored because duplicates are expected: i = 17 asks for id 1
                // again, which i = 1 added and did not delete.
                list.add(&list, &e);
                if (i % 3 == 0)
                    list.del(&list, &e);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            entry key{0, 3, 0, 0, 0};
            const advert fresh[] = {{3, 1, i}, {3, 2, i}};
            // Only this thread ages, and it renews group 3 just before each pass. Those entries go
            // from 8 to 7 and back to 8, so {3, 1} must still be there after the join.
            list.refreshKey(&list, &key, 2, fresh);
            list.ageAll(&list);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            // Held over the whole scan, so the count and the entry pointers stay valid while the
            // other threads wait. Strictly less means both sorted and free of duplicate keys.
            list.lock(&list);
            const int n = list.size(&list);
            for (int k = 1; k < n; ++k)
                EXPECT_LT(sortEntries(list.getAtIndex(&list, k - 1), list.getAtIndex(&list, k)), 0);
            list.unlock(&list);
        }
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_NE(find(3, 1), nullptr);
    // The list goes before the mutex it was given, which is local to this test. The fresh init
    // afterwards gives TearDown a list it can destroy.
    EXPECT_EQ(destroyCSInformationList(&list), 0);
    pthread_mutex_destroy(&mutex);
    cs_infolst_initarg arg = groupedArg();
    ASSERT_EQ(initCSInformationList(&list, &arg), 0);
}

} // namespace
