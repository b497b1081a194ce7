// varray, vsarray and the binary-search helpers.
#include "CSLog.h"
#include "VESOMisc.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Compares instead of subtracting, because a difference such as INT_MIN - 1 would overflow. The
// key comes first, the stored element second.
int compareInt(const void* key, const void* element)
{
    int a = *(const int*)key, b = *(const int*)element;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Dereferences without a null check, so the index must exist; -1 reads the last element.
int at(varray* a, int i)
{
    return *(int*)a->get(a, i);
}

// Capacity 0 with step 0 is not a fixed array: the step becomes 1, and nothing is allocated until
// the first add.
TEST(VArray, PlaceholderGrowsOneElementAtATime)
{
    varray a;
    ASSERT_EQ(initVESOArray(&a, 0, 0, 8), 0);
    EXPECT_EQ(a.growStep, 1);
    EXPECT_EQ(a.getCapacity(&a), 0);
    EXPECT_EQ(a.data, nullptr);
    long long v = 7;
    EXPECT_EQ(a.add(&a, -1, &v), 0);
    EXPECT_EQ(a.getCapacity(&a), 1);
    EXPECT_EQ(*(long long*)a.get(&a, 0), 7);
    a.del(&a);
}

// A step of 0 with a capacity above 0 fixes the size. The refused fifth add must leave the four
// stored elements unchanged.
TEST(VArray, FixedCapacityRefusesWithWarning)
{
    varray a;
    ASSERT_EQ(initVESOArray(&a, 4, 0, sizeof(int)), 0);
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(a.add(&a, -1, &i), 0);
    int five = 5;
    CaptureStderr();
    EXPECT_EQ(a.add(&a, -1, &five), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    EXPECT_EQ(a.getSize(&a), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(at(&a, i), i);
    a.del(&a);
}

TEST(VArray, AppendAddsARunAtTheEndGrowingAsOftenAsItMust)
{
    varray grows;
    // Starting at 1 with steps of 2, the capacity goes 1, 3, 5, 7, so a single append has to grow
    // repeatedly.
    ASSERT_EQ(initVESOArray(&grows, 1, 2, sizeof(int)), 0);
    const int first = 1, run[] = {2, 3, 4, 5, 6, 7};
    ASSERT_EQ(grows.add(&grows, -1, &first), 0);
    EXPECT_EQ(appendToVArray(&grows, run, 6), 0); // seven need three more steps of two
    // An empty run is a success that changes nothing.
    EXPECT_EQ(appendToVArray(&grows, run, 0), 0);
    ASSERT_EQ(grows.getSize(&grows), 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(at(&grows, i), i + 1);
    grows.del(&grows);

    varray fixed;
    ASSERT_EQ(initVESOArray(&fixed, 4, 0, sizeof(int)), 0);
    ASSERT_EQ(appendToVArray(&fixed, run, 3), 0);
    CaptureStderr();
    EXPECT_EQ(appendToVArray(&fixed, run, 2), -1); // one would fit: none is added
    EXPECT_EQ(appendToVArray(&fixed, nullptr, 1), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    // The size is still 3 although the fourth place was free: a run is stored whole or not at all.
    ASSERT_EQ(fixed.getSize(&fixed), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(at(&fixed, i), run[i]);
    fixed.del(&fixed);
}

TEST(VArray, InsertRemoveAndIndexRules)
{
    varray a;
    ASSERT_EQ(initVESOArray(&a, 2, 3, sizeof(int)), 0);
    int v[] = {10, 20, 30, 40};
    EXPECT_EQ(a.add(&a, -1, &v[0]), 0); // add at -1 on an empty array stores element 0
    EXPECT_EQ(a.add(&a, 1, &v[2]), 0);  // index == count appends
    // Both places are taken, so the capacity goes from 2 to 2 + 3 = 5. 30 moves up to index 2 and
    // 20 takes index 1.
    EXPECT_EQ(a.add(&a, 1, &v[1]), 0);  // insert moves the rest up; grows by one step
    EXPECT_EQ(a.getCapacity(&a), 5);
    CaptureStderr();
    EXPECT_EQ(a.add(&a, 4, &v[3]), -1); // count + 1
    EXPECT_NE(GetCapturedStderr().find("Invalid or null"), std::string::npos);
    EXPECT_EQ(at(&a, 0), 10);
    EXPECT_EQ(at(&a, 1), 20);
    EXPECT_EQ(at(&a, 2), 30);
    EXPECT_EQ(at(&a, -1), 30);

    CaptureStderr();
    EXPECT_EQ(a.get(&a, -2), nullptr);
    EXPECT_EQ(a.get(&a, 3), nullptr);
    EXPECT_EQ(a.set(&a, 3, &v[3]), -1);
    EXPECT_EQ(a.remove(&a, 3), -1);
    EXPECT_EQ(GetCapturedStderr(), ""); // those refusals are silent

    EXPECT_EQ(a.set(&a, 1, &v[3]), 0);
    EXPECT_EQ(at(&a, 1), 40);
    // The array goes from {10, 40, 30} to {40, 30}; removing -1 then drops 30, and removing 0
    // empties it.
    EXPECT_EQ(a.remove(&a, 0), 0);
    EXPECT_EQ(at(&a, 0), 40);
    EXPECT_EQ(a.remove(&a, -1), 0);
    EXPECT_EQ(a.remove(&a, 0), 0);
    EXPECT_EQ(a.getSize(&a), 0);
    EXPECT_EQ(a.get(&a, -1), nullptr);
    EXPECT_EQ(a.remove(&a, -1), -1);

    // After delete the array grows again from nothing.
    a.del(&a);
    EXPECT_EQ(a.getCapacity(&a), 0);
    // The capture keeps the refused reset's output off the test log; reading it ends the capture,
    // and the text is not checked.
    CaptureStderr();
    EXPECT_EQ(a.reset(&a), -1);
    GetCapturedStderr();
    EXPECT_EQ(a.add(&a, -1, &v[1]), 0);
    // Growth starts from 0 with the step of 3 given at init, which the delete has kept.
    EXPECT_EQ(a.getCapacity(&a), 3);
    EXPECT_EQ(at(&a, 0), 20);
    EXPECT_EQ(a.reset(&a), 0);
    EXPECT_EQ(a.getSize(&a), 0);
    a.del(&a);
}

// A refused init is logged at level ERROR, while the refused adds above are looked up by their
// message only. The level name is padded to seven characters in the record.
TEST(VArray, InitialisationRefusalsAreErrors)
{
    varray a;
    CaptureStderr();
    EXPECT_EQ(initVESOArray(&a, -1, 0, 4), -1);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("|ERROR  |"), std::string::npos) << err;
}

// The thread holds the mutex through all ten adds, each of which locks it again. With a
// non-recursive mutex the first add would block on its own thread.
TEST(VArray, AttachedRecursiveMutexAllowsGrowthUnderLock)
{
    pthread_mutex_t m;
    ASSERT_EQ(initVESORecursiveMutex(&m), 0);
    varray a;
    ASSERT_EQ(initVESOArray(&a, 1, 1, sizeof(int)), 0);
    a.setLock(&a, &m);
    ASSERT_EQ(a.lock(&a), 0);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(a.add(&a, 0, &i), 0); // add takes the lock, then expand takes it again
    ASSERT_EQ(a.unlock(&a), 0);
    // Each insert at 0 pushes the earlier ones up, so the values stand in reverse: 9 first, 0
    // last.
    EXPECT_EQ(at(&a, 0), 9);
    EXPECT_EQ(at(&a, 9), 0);
    // The array goes first, since it was given a pointer to this mutex.
    a.del(&a);
    destroyVESOMutex(&m);
}

TEST(VSArray, SortedUniqueKeys)
{
    vsarray s;
    ASSERT_EQ(initVESOSortedArray(&s, 2, 2, sizeof(int), compareInt), 0);
    // The keys arrive unsorted and exceed the initial capacity of 2, so ordering and growth are
    // tested together.
    for (int v : {30, 10, 20, 50})
        ASSERT_EQ(s.add(&s, &v), 0);
    int dup = 20;
    CaptureStderr();
    EXPECT_EQ(s.add(&s, &dup), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(s.getSize(&s), 4);
    int* all = (int*)s.getAll(&s);
    EXPECT_EQ(all[0], 10);
    EXPECT_EQ(all[1], 20);
    EXPECT_EQ(all[2], 30);
    EXPECT_EQ(all[3], 50);

    // -9 is no possible index, so the check below proves that a miss writes the position too.
    int key = 40, position = -9;
    EXPECT_EQ(s.locate(&s, &key, &position), -1);
    EXPECT_EQ(position, 3); // the index of the larger neighbour
    key = 30;
    EXPECT_EQ(s.locate(&s, &key, &position), 2);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(s.locate(&s, &key, nullptr), 2);
    EXPECT_EQ(*(int*)s.get(&s, &key), 30);
    key = 31;
    EXPECT_EQ(s.get(&s, &key), nullptr);
    EXPECT_EQ(s.set(&s, &key), -1);
    EXPECT_EQ(s.remove(&s, &key), -1);
    // Removing 10 leaves {20, 30, 50}; index -1 then removes 50, so two remain.
    key = 10;
    EXPECT_EQ(s.remove(&s, &key), 0);
    EXPECT_EQ(*(int*)s.getAtIndex(&s, 0), 20);
    EXPECT_EQ(s.removeAtIndex(&s, -1), 0);
    EXPECT_EQ(s.getSize(&s), 2);

    CaptureStderr();
    EXPECT_EQ(s.setLock(&s, nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null"), std::string::npos);
    s.del(&s);
    // Deleting a sorted array clears its comparator and slots, whereas a plain varray can still be
    // added to after del.
    EXPECT_EQ(s.compare, nullptr);
    EXPECT_EQ(s.add, nullptr);
}

TEST(VSArray, EmptyLocateAndComparatorRules)
{
    vsarray s;
    CaptureStderr();
    // Without a comparator a capacity of 4 is refused, but the empty placeholder below is
    // accepted.
    EXPECT_EQ(initVESOSortedArray(&s, 4, 0, sizeof(int), nullptr), -1);
    GetCapturedStderr();
    ASSERT_EQ(initVESOSortedArray(&s, 0, 0, sizeof(int), nullptr), 0);
    int key = 3, position = -9;
    // The comparator is null, so this passes only if an empty array is answered without calling
    // it. The position is 0, where a first element would go.
    EXPECT_EQ(s.locate(&s, &key, &position), -1);
    EXPECT_EQ(position, 0);
    s.del(&s);
}

TEST(BinarySearch, UpperBoundAndSearches)
{
    int table[] = {1, 3, 3, 3, 5};
    struct {
        int key, want;
    } cases[] = {{3, 4}, {0, 0}, {9, 5}, {1, 1}, {4, 4}, {5, 5}};
    // blocate gives the index behind the last element not above the key: 3 passes all three equal
    // entries and gives 4, as does 4, which is absent; 0 gives 0 and 9 gives 5.
    for (auto& c : cases)
        EXPECT_EQ(blocate(&c.key, table, 5, sizeof(int), compareInt), c.want) << c.key;
    int key = 2;
    EXPECT_EQ(blocate(&key, table, 0, sizeof(int), compareInt), 0);

    int position = 99;
    // On an empty table the two searches differ: bsearchonly sets the position to -1, bsearchfind
    // to the insertion index 0.
    EXPECT_EQ(bsearchonly(&key, table, 0, sizeof(int), &position, compareInt), -1);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(bsearchfind(&key, table, 0, sizeof(int), &position, compareInt), -1);
    EXPECT_EQ(position, 0);

    // On a miss in a filled table bsearchonly leaves the position untouched, hence the 99, while
    // bsearchfind sets it to 1, the place of 2 between 1 and 3.
    position = 99;
    EXPECT_EQ(bsearchonly(&key, table, 5, sizeof(int), &position, compareInt), -1);
    EXPECT_EQ(position, 99);
    EXPECT_EQ(bsearchfind(&key, table, 5, sizeof(int), &position, compareInt), -1);
    EXPECT_EQ(position, 1);
    key = 5;
    // A hit returns 0 and the index comes through position, unlike locate above, which returns the
    // index itself.
    EXPECT_EQ(bsearchfind(&key, table, 5, sizeof(int), &position, compareInt), 0);
    EXPECT_EQ(position, 4);

    CaptureStderr();
    key = 2;
    EXPECT_EQ(bsearchfind(&key, table, 5, sizeof(int), nullptr, compareInt), -1);
    // 0 is a valid result of blocate, so a null key is reported as -1.
    EXPECT_EQ(blocate(nullptr, table, 5, sizeof(int), compareInt), -1);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Invalid or null"), std::string::npos);
}

} // namespace
