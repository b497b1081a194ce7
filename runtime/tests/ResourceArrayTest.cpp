// The id allocator and the resource array: id order, recycling, fixed and
// growing pools, keys and re-keying.
#include "VESOMisc.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The id comes first because acquire writes the new id into the caller's key: after taking id 0,
// a.id reads 0.
struct Key {
    int32_t id;
    char name[12];
};

// Value-initialising zeroes the id and the whole name. At most 11 characters are copied, so the
// twelfth byte stays zero and strcmp finds an end.
Key key(const char* name)
{
    Key k{};
    std::strncpy(k.name, name, sizeof(k.name) - 1);
    return k;
}

// Only the name is compared. A lookup key whose id is still 0 therefore matches a stored key with
// another id.
int compareKey(const void* a, const void* b)
{
    return std::strcmp(((const Key*)a)->name, ((const Key*)b)->name);
}

TEST(UniqueIdArray, NewIdsFirstThenLowestFreed)
{
    vesouniqueidarray ids;
    // Two ids at first, growing by 2 up to 4: creates give 0 to 3 and the fifth gives -1.
    ASSERT_EQ(initUniqueIDArray(&ids, 2, 2, 4, 8), 0);
    for (int want = 0; want < 4; want++)
        EXPECT_EQ(ids.create(&ids), want);
    EXPECT_EQ(ids.create(&ids), -1);
    // The pool is at its maximum, so create can only reuse. Freed as 2 then 1, the ids come back
    // as 1 then 2.
    EXPECT_EQ(ids.recycle(&ids, 2), 0);
    EXPECT_EQ(ids.recycle(&ids, 1), 0);
    EXPECT_EQ(ids.getInfo(&ids, 1), nullptr);
    EXPECT_EQ(ids.create(&ids), 1);
    EXPECT_EQ(ids.create(&ids), 2);
    EXPECT_EQ(ids.getSize(&ids), 4);
    CaptureStderr();
    EXPECT_EQ(ids.recycle(&ids, 9), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null"), std::string::npos);
    destroyUniqueIDArray(&ids);

    EXPECT_EQ(initUniqueIDArray(&ids, 5, 1, 4, 4), -1); // maximum below initial
    EXPECT_EQ(initUniqueIDArray(&ids, 2, 0, 4, 4), -1); // a fixed pool must equal its maximum
}

TEST(ResourceArray, FixedPoolExhaustsSilentlyAndRecycles)
{
    vesorcarray r;
    // A step of 0 makes the pool fixed, and the requested maximum of 100 is replaced by the
    // initial 4. initUniqueIDArray refuses such a mismatch instead.
    ASSERT_EQ(initVESOResourceArray(&r, 4, 0, 100, 4, sizeof(int), nullptr), 0);
    EXPECT_EQ(r.maximum, 4);
    for (int want = 0; want < 4; want++)
        EXPECT_EQ(r.acquire(&r, nullptr), want);
    // Running out writes no log, so the -1 is the only sign a caller gets.
    CaptureStderr();
    EXPECT_EQ(r.acquire(&r, nullptr), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
    // A non-zero value, so that the zeros read after the release show that it was cleared. getAll
    // still reaches the element that get refuses.
    int v = 77;
    EXPECT_EQ(r.set(&r, 2, &v), 0);
    EXPECT_EQ(r.release(&r, 2), 0);
    EXPECT_EQ(r.get(&r, 2), nullptr);
    EXPECT_EQ(((int*)r.getAll(&r))[2], 0); // the released element reads as zeros
    EXPECT_EQ(r.acquire(&r, nullptr), 2);
    EXPECT_EQ(r.getSize(&r), 4);
    destroyVESOResourceArray(&r);
}

TEST(ResourceArray, GrowingPoolHandsOutNewIdsBeforeReuse)
{
    vesorcarray r;
    ASSERT_EQ(initVESOResourceArray(&r, 2, 2, 6, 4, 16, nullptr), 0);
    EXPECT_EQ(r.acquire(&r, nullptr), 0);
    EXPECT_EQ(r.acquire(&r, nullptr), 1);
    // Both ids are free before the pool has grown, yet 2 to 5 come next. Only at the maximum of 6
    // is 0 reused, leaving id 1 free and five in use.
    r.release(&r, 0);
    r.release(&r, 1);
    for (int want = 2; want < 6; want++)
        EXPECT_EQ(r.acquire(&r, nullptr), want);
    EXPECT_EQ(r.acquire(&r, nullptr), 0);
    EXPECT_EQ(r.getSize(&r), 6);
    EXPECT_EQ(r.getInuseSize(&r), 5);
    destroyVESOResourceArray(&r);

    // A maximum below the initial size is not an error here: the pool becomes a fixed one of 8,
    // its step set to 0.
    ASSERT_EQ(initVESOResourceArray(&r, 8, 2, 4, 4, 4, nullptr), 0);
    EXPECT_EQ(r.step, 0);
    EXPECT_EQ(r.maximum, 8);
    destroyVESOResourceArray(&r);

    CaptureStderr();
    // Three bytes cannot hold the int32_t id at the head of a key; the refusal is silent.
    EXPECT_EQ(initVESOResourceArray(&r, 2, 2, 6, 3, 4, nullptr), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(ResourceArray, KeysAreUniqueAndFollowReKeying)
{
    pthread_mutex_t m;
    ASSERT_EQ(initVESORecursiveMutex(&m), 0);
    vesorcarray r;
    ASSERT_EQ(initVESOResourceArray(&r, 2, 2, 8, sizeof(Key), sizeof(int), compareKey), 0);
    r.setLock(&r, &m);

    Key a = key("alpha"), b = key("beta"), again = key("alpha");
    EXPECT_EQ(r.acquire(&r, &a), 0);
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(r.acquire(&r, &b), 1);
    // Marks element 0, to show that the refused duplicate leaves the holder's data alone.
    int v = 5;
    r.set(&r, 0, &v);
    EXPECT_EQ(r.acquire(&r, &again), -1);
    EXPECT_EQ(*(int*)r.get(&r, 0), 5);
    EXPECT_EQ(r.getInuseSize(&r), 2);
    Key probe = key("gamma");
    // The id the refused acquire took (2) is free again; a growing pool
    // hands out new ids first.
    EXPECT_EQ(r.getInuseSize(&r), 2);
    EXPECT_EQ(r.acquire(&r, &probe), 3);

    Key lookup = key("beta");
    EXPECT_EQ(r.locate(&r, &lookup), 1);

    // Setting an id's own current key again does not count as a duplicate.
    Key own = key("beta");
    EXPECT_EQ(r.setKey(&r, 1, &own), 0);
    // A refused re-key changes nothing: alpha still leads to 0 and beta to 1.
    Key taken = key("alpha");
    EXPECT_EQ(r.setKey(&r, 1, &taken), -1);
    lookup = key("alpha");
    EXPECT_EQ(r.locate(&r, &lookup), 0);
    lookup = key("beta");
    EXPECT_EQ(r.locate(&r, &lookup), 1);

    Key renamed = key("delta");
    EXPECT_EQ(r.setKey(&r, 1, &renamed), 0);
    EXPECT_EQ(r.locate(&r, &lookup), -1);
    lookup = key("delta");
    EXPECT_EQ(r.locate(&r, &lookup), 1);

    EXPECT_EQ(r.release(&r, 0), 0);
    lookup = key("alpha");
    EXPECT_EQ(r.locate(&r, &lookup), -1);
    EXPECT_EQ(r.get(&r, 0), nullptr);
    // Size counts the ids handed out so far, 0 to 3, freed ones included; only 1 and 3 are in use.
    EXPECT_EQ(r.getSize(&r), 4);
    EXPECT_EQ(r.getInuseSize(&r), 2);
    destroyVESOResourceArray(&r);
    destroyVESOMutex(&m);
}

// An id freed and taken again without a key still carries its old key
// fields; releasing or re-keying it must not remove the key that another
// id holds now.
TEST(ResourceArray, AReusedIdLeavesAnotherIdsKeyAlone)
{
    vesorcarray r;
    // With a fixed pool of two and id 1 held, the acquire after the release can only return 0.
    ASSERT_EQ(initVESOResourceArray(&r, 2, 0, 2, sizeof(Key), sizeof(int), compareKey), 0);
    ASSERT_EQ(r.acquire(&r, nullptr), 0);
    ASSERT_EQ(r.acquire(&r, nullptr), 1);
    Key first = key("alpha");
    ASSERT_EQ(r.setKey(&r, 0, &first), 0);
    ASSERT_EQ(r.release(&r, 0), 0);
    Key moved = key("alpha");
    ASSERT_EQ(r.setKey(&r, 1, &moved), 0);
    ASSERT_EQ(r.acquire(&r, nullptr), 0);

    Key other = key("beta");
    EXPECT_EQ(r.setKey(&r, 0, &other), 0);
    Key lookup = key("alpha");
    EXPECT_EQ(r.locate(&r, &lookup), 1);
    EXPECT_EQ(r.release(&r, 0), 0);
    EXPECT_EQ(r.locate(&r, &lookup), 1);
    destroyVESOResourceArray(&r);
}

TEST(ResourceArray, KeyWithoutComparatorIsRefused)
{
    vesorcarray r;
    // A missing comparator is accepted at init and matters only once a key is passed; acquiring
    // with a null key works without one.
    ASSERT_EQ(initVESOResourceArray(&r, 2, 0, 2, sizeof(Key), 4, nullptr), 0);
    Key k = key("x");
    CaptureStderr();
    EXPECT_EQ(r.acquire(&r, &k), -1);
    EXPECT_NE(GetCapturedStderr().find("!!!!!!!!!!! acquireVESOResource just didn't do anything!"),
              std::string::npos);
    destroyVESOResourceArray(&r);
}

} // namespace
