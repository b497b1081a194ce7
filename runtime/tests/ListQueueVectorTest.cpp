// list, vqueue, vvector and vsortedvector: add, remove, growth, shrinking
// and compaction, and the refusals that must leave the content intact.
#include "VESOMisc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// True for a length of 0 as well, so callers check first that there is a buffer.
bool allZero(const void* p, int n)
{
    const unsigned char* b = (const unsigned char*)p;
    for (int i = 0; i < n; i++)
        if (b[i] != 0)
            return false;
    return true;
}

// ---- list ----

TEST(VList, AddAppendsZeroFilledNodesAndGetReadsThem)
{
    list l;
    ASSERT_EQ(initVESOList(&l), 0);
    // An index equal to the count appends. The list is passed again in each call, since the
    // operations are reached through the struct that initVESOList fills.
    char* a = (char*)l.add(&l, 0, 8);
    ASSERT_NE(a, nullptr);
    std::memcpy(a, "abcdefgh", 8);
    void* b = l.add(&l, 1, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(allZero(b, 4));
    // The null here is no failure: the node is added, and the size becomes 3. A null from add
    // therefore does not tell by itself whether the list has changed.
    EXPECT_EQ(l.add(&l, 2, 0), nullptr); // a node without a buffer
    EXPECT_EQ(l.getSize(&l), 3);
    EXPECT_EQ(l.add(&l, 4, 1), nullptr); // index above count

    int length = -1;
    EXPECT_EQ(l.get(&l, 1, &length), b);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(l.get(&l, -1, &length), a); // any negative index is the first node
    EXPECT_EQ(length, 8);
    // A node without a buffer and an index past the end give the same answer, null and length 0;
    // only getSize tells them apart.
    EXPECT_EQ(l.get(&l, 2, &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(l.get(&l, 3, &length), nullptr);
    EXPECT_EQ(deleteVESOList(&l), 0);
    // The deleted list can still be asked for its size, and reads as empty.
    EXPECT_EQ(l.getSize(&l), 0);
    EXPECT_EQ(l.head, nullptr);
}

TEST(VList, RemoveSetAndPopulate)
{
    list l;
    initVList(&l);
    // Adding at -1 appends, so the list holds 10, 11, 12 in that order.
    for (int i = 0; i < 3; i++)
        *(int*)l.add(&l, -1, 4) = 10 + i;

    // set moves the position to the end with a new zeroed buffer.
    void* fresh = l.set(&l, 1, 16);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(allZero(fresh, 16));
    int length = 0;
    EXPECT_EQ(*(int*)l.get(&l, 0, &length), 10);
    // The old second item, 11, is gone and 12 has moved up, so any index kept from before the set
    // now points to another node.
    EXPECT_EQ(*(int*)l.get(&l, 1, &length), 12);
    EXPECT_EQ(l.get(&l, 2, &length), fresh);
    EXPECT_EQ(length, 16);
    // Unlike add, set refuses an index equal to the count, as there is no node to replace.
    EXPECT_EQ(l.set(&l, 3, 4), nullptr);

    EXPECT_EQ(l.remove(&l, 0), 0);
    EXPECT_EQ(*(int*)l.get(&l, 0, &length), 12);
    EXPECT_EQ(l.remove(&l, -1), 0);
    EXPECT_EQ(l.remove(&l, -1), 0);
    EXPECT_EQ(l.getSize(&l), 0);
    EXPECT_EQ(l.head, nullptr);
    CaptureStderr();
    // An empty list is an ordinary state, so the refusal prints nothing.
    EXPECT_EQ(l.remove(&l, -1), -1);
    EXPECT_EQ(GetCapturedStderr(), "");

    EXPECT_EQ(l.populate(&l, 3), 0);
    EXPECT_EQ(l.getSize(&l), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(l.get(&l, i, &length), nullptr);
        EXPECT_EQ(length, 0);
    }
    // Populating works only on an empty list; this one already holds three nodes.
    EXPECT_EQ(l.populate(&l, 1), -1);
    CaptureStderr();
    EXPECT_EQ(populateVList(nullptr, 1), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    l.del(&l);
}

// ---- vqueue ----

TEST(VQueue, ItemsComeOutInOrderAndLongItemsStayQueued)
{
    vqueue q;
    ASSERT_EQ(initVESOQueue(&q, 64, 32, 2, 2, 0), 0);
    // The header size of 0 asked for is replaced by 4, the size of the length kept for each item.
    EXPECT_EQ(q.headerSize, 4);
    const char* items[] = {"one", "three", "seventeen"};
    // The extra byte stores the terminator, so that the item can be compared as a string when it
    // comes out.
    for (const char* s : items)
        ASSERT_EQ(q.enque(&q, s, (int)std::strlen(s) + 1), 0);
    EXPECT_EQ(q.getSize(&q), 3);
    // The total is 20 bytes of content alone; the headers are not included.
    EXPECT_EQ(q.getTotalSize(&q), 4 + 6 + 10);

    char out[16];
    // Two bytes are too few for "one" with its terminator, which needs 4, so the item must stay at
    // the front.
    int room = 2;
    CaptureStderr();
    EXPECT_EQ(q.deque(&q, out, &room), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    EXPECT_EQ(q.getSize(&q), 3);
    for (const char* s : items) {
        // Each dequeue overwrites the room with the item's length, so it has to be set again
        // before the next call.
        room = sizeof(out);
        ASSERT_EQ(q.deque(&q, out, &room), 0);
        EXPECT_EQ(room, (int)std::strlen(s) + 1);
        EXPECT_STREQ(out, s);
    }
    room = sizeof(out);
    CaptureStderr();
    // An empty queue is refused silently, whereas a buffer that is too small prints an error.
    EXPECT_EQ(q.deque(&q, out, &room), -1);
    EXPECT_EQ(GetCapturedStderr(), "");

    EXPECT_EQ(q.enque(&q, "x", 1), 0);
    EXPECT_EQ(q.reset(&q), 0);
    EXPECT_EQ(q.getSize(&q), 0);
    EXPECT_EQ(q.getTotalSize(&q), 0);
    deleteVESOQueue(&q);
}

TEST(VQueue, FixedBufferKeepsOneByteFree)
{
    vqueue q;
    // A growth step of 0 fixes the buffer at 1024 bytes.
    ASSERT_EQ(initVESOQueue(&q, 1024, 0, 0, 0, 4), 0);
    std::vector<char> item(1000, 'a');
    ASSERT_EQ(q.enque(&q, item.data(), 1000), 0);
    CaptureStderr();
    // 1000 + 24 would fill all 1024 bytes and is refused; 1000 + 23 = 1023 leaves the one byte
    // free.
    EXPECT_EQ(q.enque(&q, item.data(), 24), -1); // exactly the free size
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    EXPECT_EQ(q.enque(&q, item.data(), 23), 0);
    EXPECT_EQ(q.getTotalSize(&q), 1023);
    EXPECT_EQ(q.getCapacity(&q), 1024);
    q.del(&q);
}

TEST(VQueue, GrowsByStepAndShrinksByHalvesToItsInitialSize)
{
    // The buffer grows by whole steps: 8192 + 4096 = 12288 holds 9000 bytes, and 1024 + 3 * 1024 =
    // 4096 holds 4000. The second case then halves to 2048, and only once although the queue is
    // empty.
    struct Case {
        int initial, grow, item, grown, afterDeque;
    } cases[] = {
        {8192, 4096, 9000, 12288, 12288}, // half (6144) is below the initial size
        {1024, 1024, 4000, 4096, 2048},   // one halving per dequeue
    };
    for (const Case& c : cases) {
        vqueue q;
        ASSERT_EQ(initVESOQueue(&q, c.initial, c.grow, 0, 0, 0), 0);
        std::vector<char> item((size_t)c.item, 'q'), out((size_t)c.item);
        ASSERT_EQ(q.enque(&q, item.data(), c.item), 0);
        EXPECT_EQ(q.getCapacity(&q), c.grown);
        int room = c.item;
        ASSERT_EQ(q.deque(&q, out.data(), &room), 0);
        EXPECT_EQ(out, item);
        EXPECT_EQ(q.getCapacity(&q), c.afterDeque);
        q.del(&q);
    }

    vqueue q;
    ASSERT_EQ(initVESOQueue(&q, 1024, 1024, 0, 0, 0), 0);
    std::vector<char> big(4000, 'b'), out(4000);
    ASSERT_EQ(q.enque(&q, big.data(), 4000), 0);
    int room = 4000;
    ASSERT_EQ(q.deque(&q, out.data(), &room), 0);
    ASSERT_EQ(q.getCapacity(&q), 2048);
    // In the first round the first dequeue halves 2048 to 1024 with "cd" still queued, so the
    // remaining item must survive the move. Later rounds find 1024 and must leave it, as 512 is
    // below the initial size.
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(q.enque(&q, "ab", 2), 0);
        ASSERT_EQ(q.enque(&q, "cd", 2), 0);
        room = 4000;
        ASSERT_EQ(q.deque(&q, out.data(), &room), 0);
        EXPECT_EQ(q.getCapacity(&q), 1024); // never below the initial size
        room = 4000;
        ASSERT_EQ(q.deque(&q, out.data(), &room), 0);
        EXPECT_EQ(std::string(out.data(), 2), "cd");
    }
    q.del(&q);
}

TEST(VQueue, DeleteLeavesOnlyAGrowingQueueUsable)
{
    vqueue growing, fixed;
    ASSERT_EQ(initVESOQueue(&growing, 16, 16, 1, 1, 8), 0);
    ASSERT_EQ(initVESOQueue(&fixed, 16, 0, 1, 1, 8), 0);
    EXPECT_EQ(growing.enque(&growing, "abc", 3), 0);
    EXPECT_EQ(deleteVESOQueue(&growing), 0);
    EXPECT_EQ(deleteVESOQueue(&fixed), 0);
    // Deleting frees the whole buffer. The growing queue can build it up again from 0 by its step
    // of 16, while the fixed one has no step and refuses even a reset.
    EXPECT_EQ(growing.getCapacity(&growing), 0);
    EXPECT_EQ(growing.enque(&growing, "xyz", 3), 0);
    char out[4];
    int room = 4;
    EXPECT_EQ(growing.deque(&growing, out, &room), 0);
    EXPECT_EQ(std::string(out, 3), "xyz");
    CaptureStderr();
    EXPECT_EQ(fixed.enque(&fixed, "xyz", 3), -1);
    EXPECT_EQ(fixed.reset(&fixed), -1);
    GetCapturedStderr();
    // The enqueue after the first delete allocated again, so this queue has to be deleted a second
    // time.
    deleteVESOQueue(&growing);
}

// ---- vvector ----

std::string bytes(vvector* v, int index)
{
    int length = 0;
    // Index -1 means the last item of a vector, whereas for a list it means the first node.
    const char* p = (const char*)v->get(v, index, &length);
    return p == nullptr ? std::string("<none>") : std::string(p, (size_t)length);
}

TEST(VVector, RemovalLeavesAHoleThatCompactionCloses)
{
    vvector v;
    ASSERT_EQ(initVESOVector(&v, 64, 4, 0), 0);
    EXPECT_EQ(v.headerSize, 8);
    // The growth step is half the initial capacity: 32 for 64 here, and in the tests below 8 for
    // 16, 4 for 8 and 0 for 1.
    EXPECT_EQ(v.growBytes, 32);
    ASSERT_EQ(v.add(&v, -1, std::string(10, 'a').data(), 10), 0);
    ASSERT_EQ(v.add(&v, -1, std::string(20, 'b').data(), 20), 0);
    ASSERT_EQ(v.add(&v, -1, std::string(30, 'c').data(), 30), 0);
    ASSERT_EQ(v.remove(&v, 0), 0);
    // Removing the first 10 bytes lowers the used bytes from 60 to 50 but leaves the append
    // position at 60, since the data is not moved yet.
    EXPECT_EQ(v.usedBytes, 50);
    EXPECT_EQ(v.appendOffset, 60);
    EXPECT_EQ(v.getSize(&v), 2);
    EXPECT_EQ(bytes(&v, 0), std::string(20, 'b'));

    // 8 more bytes do not fit behind offset 60 of 64: the add compacts first.
    ASSERT_EQ(v.add(&v, -1, "dddddddd", 8), 0);
    EXPECT_EQ(v.getCapacity(&v), 64);
    varray* h = &v.headers;
    // Compaction has moved the items of 20 and 30 bytes to the front and must update their offsets
    // too, or each index would read the wrong bytes. The new item follows at 50.
    EXPECT_EQ(((vvectorheader*)h->get(h, 0))->offset, 0);
    EXPECT_EQ(((vvectorheader*)h->get(h, 1))->offset, 20);
    EXPECT_EQ(((vvectorheader*)h->get(h, 2))->offset, 50);
    EXPECT_EQ(bytes(&v, 0), std::string(20, 'b'));
    EXPECT_EQ(bytes(&v, 1), std::string(30, 'c'));
    EXPECT_EQ(bytes(&v, -1), "dddddddd");
    v.destroy(&v);
}

TEST(VVector, InsertGrowAndSetRules)
{
    vvector v;
    ASSERT_EQ(initVESOVector(&v, 16, 0, 12), 0);
    ASSERT_EQ(v.add(&v, -1, "tail", 4), 0);
    ASSERT_EQ(v.add(&v, 0, "head", 4), 0);
    ASSERT_EQ(v.add(&v, 1, nullptr, 8), 0); // zero-filled, inserted in the middle
    EXPECT_EQ(v.getCapacity(&v), 24);       // 16 bytes would leave none free: one step of 8
    EXPECT_EQ(bytes(&v, 0), "head");
    EXPECT_EQ(bytes(&v, 1), std::string(8, '\0'));
    EXPECT_EQ(bytes(&v, 2), "tail");
    // The vector holds three items, so 3 would be the highest index for an add; 4 would leave a
    // gap.
    EXPECT_EQ(v.add(&v, 4, "x", 1), -1);

    // An item keeps the length it was added with, so longer data is refused and shorter data is
    // filled up with zeros.
    EXPECT_EQ(v.set(&v, 1, "123456789", 9), -1); // longer than the item
    EXPECT_EQ(v.set(&v, 1, "12", 2), 0);
    EXPECT_EQ(bytes(&v, 1), std::string("12\0\0\0\0\0\0", 8));
    ASSERT_EQ(v.set(&v, 0, "HEAD", 4), 0);
    EXPECT_EQ(v.set(&v, 0, "H", 1), 0); // the tail of the item reads as zeros
    EXPECT_EQ(bytes(&v, 0), std::string("H\0\0\0", 4));
    EXPECT_EQ(v.set(&v, 3, "x", 1), -1);

    // Starting from 7 shows that get really writes the 0 and does not merely leave the variable
    // alone.
    int length = 7;
    EXPECT_EQ(v.get(&v, 3, &length), nullptr);
    EXPECT_EQ(length, 0);
    CaptureStderr();
    EXPECT_EQ(v.set(&v, 0, nullptr, 1), -1);
    EXPECT_EQ(v.add(&v, -1, "x", 0), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    v.destroy(&v);
    EXPECT_EQ(v.getSize(&v), 0);
    EXPECT_EQ(v.offsets.add, nullptr); // only a new initialisation makes it usable
}

TEST(VVector, CompactionComesBeforeGrowthAndKeepsTheItems)
{
    vvector v;
    // Half of one byte rounds down to a step of 0, so this vector cannot grow, and its single byte
    // must stay free.
    ASSERT_EQ(initVESOVector(&v, 1, 2, 8), 0); // grow bytes 0
    CaptureStderr();
    EXPECT_EQ(v.add(&v, -1, "a", 1), -1); // would leave no byte free
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    v.destroy(&v);

    ASSERT_EQ(initVESOVector(&v, 8, 2, 8), 0);
    ASSERT_EQ(v.add(&v, -1, "abc", 3), 0);
    ASSERT_EQ(v.add(&v, -1, "de", 2), 0);
    ASSERT_EQ(v.remove(&v, 0), 0);
    // Appending at 5 would reach 5 + 3 = 8 and leave no byte free. Closing the hole of 3 bytes
    // first gives 2 + 3 = 5, so no growth is needed.
    ASSERT_EQ(v.add(&v, -1, "fgh", 3), 0); // fits after compaction alone
    EXPECT_EQ(v.getCapacity(&v), 8);
    EXPECT_EQ(v.appendOffset, 5);
    // There is no hole left to close, and 5 + 3 = 8 would fill the buffer, so it grows to 12.
    ASSERT_EQ(v.add(&v, 1, "ijk", 3), 0); // now the buffer grows by 4
    EXPECT_EQ(v.getCapacity(&v), 12);
    EXPECT_EQ(bytes(&v, 0), "de");
    EXPECT_EQ(bytes(&v, 1), "ijk");
    EXPECT_EQ(bytes(&v, 2), "fgh");
    v.destroy(&v);
}

// ---- vsortedvector ----

struct KeyHeader {
    // Has to stay the first member, since the vector reads and writes the start of each stored
    // header as a vvectorheader.
    vvectorheader h;
    int32_t key;
};

// Both arguments are whole headers, the key being looked for first and a stored one second. The
// sign gives the order and 0 means a duplicate.
int compareKey(const void* key, const void* header)
{
    return ((const KeyHeader*)key)->key - ((const KeyHeader*)header)->key;
}

TEST(VSortedVector, KeepsKeyOrderAndRefusesDuplicates)
{
    vsortedvector v;
    ASSERT_EQ(initVESOSortedVector(&v, 64, 4, sizeof(KeyHeader), compareKey), 0);
    for (int key : {5, 1, 3}) {
        KeyHeader k{};
        k.key = key;
        std::string data = "item" + std::to_string(key);
        ASSERT_EQ(v.add(&v, &k, data.data(), (int)data.size()), 0);
        EXPECT_EQ(k.h.length, (int)data.size()); // the stored length and offset come back
    }
    KeyHeader dup{};
    dup.key = 3;
    EXPECT_EQ(v.add(&v, &dup, "again", 5), -1);
    for (int i = 0; i < 3; i++) {
        int length = 0;
        const char* p = (const char*)v.getAtIndex(&v, i, &length);
        // The keys went in as 5, 1, 3 and must come out as 1, 3, 5, which is 2 * i + 1 for index
        // i.
        EXPECT_EQ(std::string(p, (size_t)length), "item" + std::to_string(2 * i + 1));
    }

    KeyHeader probe{};
    probe.key = 4;
    int position = -1;
    EXPECT_EQ(v.locate(&v, &probe, &position), -1);
    // A missing key still yields the place where it would be inserted: 4 belongs before 5, at
    // index 2. For a key that exists, the return value is its index.
    EXPECT_EQ(position, 2);
    probe.key = 3;
    EXPECT_EQ(v.locate(&v, &probe, &position), 1);
    EXPECT_EQ(v.set(&v, &probe, "ITEM3", 5), 0);
    int length = 0;
    EXPECT_EQ(std::string((const char*)v.get(&v, &probe, &length), 5), "ITEM3");
    EXPECT_EQ(v.remove(&v, &probe), 0);
    EXPECT_EQ(v.get(&v, &probe, &length), nullptr);
    EXPECT_EQ(v.remove(&v, &probe), -1);
    EXPECT_EQ(v.getSize(&v), 2);
    // With 3 removed, 5 moves from index 2 to 1, so the headers stay dense and in order.
    EXPECT_EQ(((KeyHeader*)v.vector.headers.get(&v.vector.headers, 1))->key, 5);
    EXPECT_EQ(destroyVESOSortedVector(&v), 0);
    EXPECT_EQ(v.add, nullptr);
}

TEST(VSortedVector, KeyedOperationsNeedAComparator)
{
    vsortedvector v;
    // Initialisation accepts a null comparator; the refusal comes only from the operations that
    // must compare keys.
    ASSERT_EQ(initVESOSortedVector(&v, 64, 4, sizeof(KeyHeader), nullptr), 0);
    KeyHeader k{};
    CaptureStderr();
    EXPECT_EQ(v.add(&v, &k, "x", 1), -1);
    EXPECT_EQ(v.locate(&v, &k, nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    v.destroy(&v);
}

} // namespace
