// Shared memory, named semaphores, the shared pair and the shared queue.
// The cross-process cases fork a peer that opens the objects by name and
// maps them afresh, as another program on the simulator computer would.
#include "CSLog.h"
#include "VESOIPC.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

constexpr int kPeerSeconds = 30; // a peer that hangs is killed, and the test fails

// The process id keeps two test runs on one computer from meeting in the same object, and the
// leading slash is the form POSIX asks of such names.
std::string uniqueName(const char* what)
{
    return "/pelorin-test-" + std::to_string(getpid()) + "-" + what;
}

// Runs fn in a forked peer; its result is the peer's exit status.
pid_t startPeer(const std::function<int()>& fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Nothing handles SIGALRM here, so its default action ends a hanging peer, and waitPeer
        // then reports -1.
        alarm(kPeerSeconds);
        // _exit skips the exit handlers and stream buffers inherited from the parent, which would
        // otherwise run or be written twice.
        _exit(fn());
    }
    return pid;
}

// Gives the peer's own exit code, or -1 when the wait fails or a signal ended the peer. A peer's
// codes start at 1 for failures, so the number names the step that failed.
int waitPeer(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Stays at -1 if the value cannot be read, which no expected count equals.
int semValue(veso_sem_info* s)
{
    int v = -1;
    sem_getvalue(s->semaphore, &v);
    return v;
}

// The results are ignored on purpose: a name that is already gone makes sem_unlink fail, and that
// is as good as removed.
void unlinkPair(const std::string& base)
{
    sem_unlink((base + "Access").c_str());
    sem_unlink((base + "Resource").c_str());
}

// ---- shared memory ----

TEST(SharedMemory, RefusesBadArgumentsWithTheirMessages)
{
    veso_shm_info info{};
    // A zeroed record would hold descriptor 0, which is a valid descriptor number, so -1 has to be
    // set to say that nothing is open.
    info.descriptor = -1;
    std::string name = uniqueName("bad");
    // Both streams are captured because the progress messages go to standard output and the errors
    // to standard error.
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(createVESOSHM(name.data(), 0, &info), -1);
    EXPECT_EQ(attachVESOSHM(&info), nullptr); // no descriptor yet
    std::string err = GetCapturedStderr();
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Creating share memory structure"), std::string::npos);
    EXPECT_NE(out.find("Attaching share memory structure"), std::string::npos);
    EXPECT_NE(err.find("Invalid or null argument/variable"), std::string::npos);
    // The overlong name must be refused. The record then still has neither mapping nor object, so
    // detaching and destroying it must fail too.
    std::string tooLong(600, 'n');
    CaptureStderr();
    EXPECT_EQ(createVESOSHM(tooLong.data(), 64, &info), -1);
    EXPECT_EQ(detachVESOSHM(&info), -1);
    EXPECT_EQ(destroyVESOSHM(&info), -1);
    GetCapturedStderr();
}

TEST(SharedMemory, APeerMapsTheBlockByNameAndSeesTheSameBytes)
{
    std::string name = uniqueName("shm");
    veso_shm_info info{};
    info.descriptor = -1;
    ASSERT_GE(createVESOSHM(name.data(), 76, &info), 0);
    char* block = (char*)attachVESOSHM(&info);
    ASSERT_NE(block, nullptr);
    std::strcpy(block, "from the server");

    // The child inherits the parent's mapping through fork, but uses its own record, so the block
    // is reached through its name alone. The codes 1, 2 and 3 stand for find, content and detach.
    pid_t peer = startPeer([&] {
        veso_shm_info mine{};
        // The peer fills in name and size itself; the size is what attach is asked to map.
        std::strcpy(mine.name, name.c_str());
        mine.size = 76;
        if (findVESOSHM(&mine) < 0)
            return 1;
        char* b = (char*)attachVESOSHM(&mine);
        if (b == nullptr || std::strcmp(b, "from the server") != 0)
            return 2;
        // The server's text takes 16 bytes with its terminator, so offset 40 leaves it intact, and
        // the 14 bytes written here end at 54 of the 76.
        std::strcpy(b + 40, "from the peer");
        return detachVESOSHM(&mine) == 0 ? 0 : 3;
    });
    // Waiting for the peer first guarantees that its text is in the block before the parent reads
    // it.
    ASSERT_EQ(waitPeer(peer), 0);
    EXPECT_STREQ(block + 40, "from the peer");

    // Created again under the same name by its owner: reused and resized.
    veso_shm_info again{};
    // The first mapping is still attached here. The second record must reach the same object, now
    // 4096 bytes long, with the old text kept.
    ASSERT_GE(createVESOSHM(name.data(), 4096, &again), 0);
    char* bigger = (char*)attachVESOSHM(&again);
    ASSERT_NE(bigger, nullptr);
    EXPECT_STREQ(bigger, "from the server");
    EXPECT_EQ(detachVESOSHM(&again), 0);
    // Only the descriptor is closed for this record. Destroying the object is left to info, and
    // must happen once, as it removes the name.
    close(again.descriptor);

    EXPECT_EQ(detachVESOSHM(&info), 0);
    EXPECT_EQ(destroyVESOSHM(&info), 0);
    EXPECT_EQ(info.descriptor, -1);
    // A fresh record is used for the search, so that nothing left in info can make a removed name
    // seem present.
    veso_shm_info gone{};
    std::strcpy(gone.name, name.c_str());
    EXPECT_EQ(findVESOSHM(&gone), -1);
}

TEST(SharedMemory, AttachRefusesAnObjectShorterThanTheRecord)
{
    std::string name = uniqueName("short");
    veso_shm_info info{};
    ASSERT_GE(createVESOSHM(name.data(), 16, &info), 0);
    veso_shm_info found{};
    std::strcpy(found.name, name.c_str());
    // The record claims 4096 bytes of an object made with 16. Finding it still succeeds, as the
    // lengths are compared when attaching; mmap by itself would accept the longer length.
    found.size = 4096;
    ASSERT_GE(findVESOSHM(&found), 0);
    CaptureStderr();
    EXPECT_EQ(attachVESOSHM(&found), nullptr);
    EXPECT_NE(GetCapturedStderr().find("Fail to map the share memory data"), std::string::npos);
    // The refused attach left no mapping to undo, so the descriptor that find opened is closed
    // directly.
    close(found.descriptor);
    destroyVESOSHM(&info);
}

TEST(SharedMemory, AnObjectOfAnotherUserIsNotTakenOver)
{
    // Giving a file to another user is a privileged operation, so without root the test is skipped
    // and not failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "making an object of another user needs root";
    std::string name = uniqueName("foreign");
    // O_EXCL makes sure that the object is new, so its owner is the one set just below and not one
    // left by something else.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    veso_shm_info info{};
    info.descriptor = -1;
    CaptureStderr();
    // Root may open any user's object, so permissions alone would let this through. The refusal
    // has to come from comparing the owner.
    EXPECT_EQ(createVESOSHM(name.data(), 76, &info), -1);
    EXPECT_NE(GetCapturedStderr().find("owned by another user"), std::string::npos);
    EXPECT_EQ(info.descriptor, -1);
    close(fd);
    // Creation was refused, so info holds nothing to destroy and the name is removed by hand.
    shm_unlink(name.c_str());
}

// ---- semaphores ----

TEST(NamedSemaphore, InitRecreatesStaleSemaphoresAndCounts)
{
    std::string name = uniqueName("sem");
    veso_sem_info s{};
    // A negative start value is replaced by 1, whereas the 0 asked for further down is kept as it
    // is.
    ASSERT_EQ(initVESOSEM(name.data(), &s, -5), 0);
    EXPECT_EQ(semValue(&s), 1);
    EXPECT_EQ(tryLockVESOSEM(&s), 1);
    EXPECT_EQ(tryLockVESOSEM(&s), 0); // value 0: busy
    EXPECT_EQ(unlockVESOSEM(&s), 0);
    EXPECT_EQ(unlockVESOSEM(&s), 0);
    EXPECT_EQ(semValue(&s), 2); // a counting semaphore counts
    // The value of s has gone 1, 0, 1, 2 and is now 1. A lock that succeeds returns 1 here, not 0.
    EXPECT_EQ(lockVESOSEM(&s), 1);

    // A stale semaphore of the same name is removed and made anew.
    veso_sem_info fresh{};
    ASSERT_EQ(initVESOSEM(name.data(), &fresh, 0), 0);
    EXPECT_EQ(semValue(&fresh), 0);
    veso_sem_info found{};
    std::strcpy(found.name, name.c_str());
    ASSERT_EQ(findVESOSEM(&found), 0);
    // Busy proves that the name leads to the new semaphore with value 0, since the old one, still
    // open through s, stands at 1.
    EXPECT_EQ(tryLockVESOSEM(&found), 0);
    EXPECT_EQ(destroyVESOSEM(&found), 0);
    EXPECT_EQ(found.semaphore, nullptr);
    // The first destroy cleared the handle, so a second one on the same record is refused.
    EXPECT_EQ(destroyVESOSEM(&found), -1);

    EXPECT_EQ(detachVESOSEM(&fresh), 0);
    EXPECT_EQ(findVESOSEM(&found), -1);
    // The name is gone already, so these calls only tidy up and their results are not checked.
    destroyVESOSEM(&fresh);
    destroyVESOSEM(&s);
}

TEST(NamedSemaphore, SharedMutexUnlockLeavesExactlyOne)
{
    std::string name = uniqueName("mutex");
    veso_sem_info m{};
    ASSERT_EQ(initVESOSharedMutex(&m, name.data()), 0);
    // The mutex calls return 0 for success, unlike lockVESOSEM, which returns 1.
    EXPECT_EQ(lockVESOSharedMutex(&m), 0);
    EXPECT_EQ(semValue(&m), 0);
    EXPECT_EQ(unlockVESOSharedMutex(&m), 0);
    // A surplus unlock must not raise the value to 2, as it does for the plain semaphore above, or
    // two processes could hold the mutex at once.
    EXPECT_EQ(unlockVESOSharedMutex(&m), 0);
    EXPECT_EQ(semValue(&m), 1);
    EXPECT_EQ(detachVESOSharedMutex(&m), 0);
    // Destroying still succeeds after the detach, so it does not depend on an open handle.
    EXPECT_EQ(destroyVESOSharedMutex(&m), 0);

    CaptureStderr();
    // A null resource counts as nothing to lock: success without a message. A null pair, below, is
    // an error with one.
    EXPECT_EQ(lockVESOSharedIPResource(nullptr), 0);
    EXPECT_EQ(unlockVESOSharedIPResource(nullptr), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    CaptureStderr();
    EXPECT_EQ(lockVESOSharedCondMutexPair(nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

TEST(SharedPair, APeerWaitsForASignalThatIsNeverLost)
{
    std::string name = uniqueName("pair");
    veso_shared_mtxcond pair{};
    ASSERT_EQ(initVESOSharedCondMutexPair(&pair, name.data()), 0);
    EXPECT_EQ(std::string(pair.access.name), name + "Access");
    EXPECT_EQ(std::string(pair.resource.name), name + "Resource");
    // Signalled before the peer waits: the resource semaphore keeps it.
    EXPECT_EQ(signalVESOSharedCond(&pair), 0);

    // The peer consumes two posts on the resource: the signal sent before it existed, taken by the
    // wait, and the parent's later post, taken by the acquire. Losing either would leave it
    // blocked until its alarm.
    pid_t peer = startPeer([&] {
        veso_shared_mtxcond mine{};
        std::strcpy(mine.name, name.c_str());
        if (findVESOSharedCondMutexPair(&mine) != 0)
            return 1;
        if (lockVESOSharedCondMutexPair(&mine) != 0 || waitVESOSharedCond(&mine) != 0)
            return 2;
        if (unlockVESOSharedCondMutexPair(&mine) != 0)
            return 3;
        // The server's second post may come before or during this wait.
        if (acquireVESOSharedIPResource(&mine) != 0)
            return 4;
        unlockVESOSharedIPResource(&mine);
        return destroyVESOSharedIPResource(&mine) == 0 ? 0 : 5;
    });
    EXPECT_EQ(postVESOSharedIPResource(&pair), 0);
    EXPECT_EQ(waitPeer(peer), 0);
    int access = -1;
    sem_getvalue(pair.access.semaphore, &access);
    // A value of 1 shows that the peer gave back every lock it took on the access semaphore.
    EXPECT_EQ(access, 1);

    EXPECT_EQ(detachVESOSharedCondMutexPair(&pair), 0);
    EXPECT_EQ(destroyVESOSharedCondMutexPair(&pair), 0);
}

// ---- shared queue ----

struct QueueFixture : testing::Test {
    // The name of the running test becomes part of the queue's name, so each test has semaphores
    // of its own.
    std::string name = uniqueName(testing::UnitTest::GetInstance()->current_test_info()->name());
    vesosharedqueinitarg arg{};
    veso_shared_queue* q = nullptr;

    void SetUp() override { std::strcpy(arg.name, name.c_str()); }
    // A test that destroys the queue itself must set q to null, or it would be destroyed a second
    // time here. The semaphore names are removed in either case, even when creation failed.
    void TearDown() override
    {
        if (q != nullptr)
            destroyVESOSharedQueue(q);
        unlinkPair(name);
    }
    // Copies the field out by its byte offset, as another process would read it, with no need for
    // the address to be aligned.
    int32_t word(int offset)
    {
        int32_t v;
        std::memcpy(&v, (char*)q + offset, sizeof(v));
        return v;
    }
    // Returns the number of bytes queued, or -1 when the item is refused.
    int enque(const std::string& s) { return enqueVESOSharedQueue(q, (int)s.size(), (void*)s.data(), nullptr); }
    // The length goes in as the room available and comes back as the item's size. A refusal must
    // set it to 0, so the text "<refused 0>" checks both results together.
    std::string deque(int room)
    {
        std::vector<char> buffer((size_t)room + 1);
        int length = room;
        int rc = dequeVESOSharedQueue(q, &length, buffer.data(), nullptr);
        if (rc < 0)
            return "<refused " + std::to_string(length) + ">";
        return std::string(buffer.data(), (size_t)length);
    }
};

TEST_F(QueueFixture, DefaultBlockLayoutAndLimits)
{
    // With 64 slots of 4 bytes the block takes 64000 + 256 + 2084 = 66340 bytes. Other processes
    // read these fields by fixed offsets, so a changed number breaks them.
    q = createVESOSharedQueue(&arg);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(word(VESO_SHQ_TOTAL_SIZE), 64000 + 64 * 4 + 2084);
    EXPECT_STREQ((char*)q + VESO_SHQ_NAME, name.c_str());
    EXPECT_EQ(word(VESO_SHQ_TIMEOUT), 1000000);
    // No memory was passed in, so the queue allocated its own block and marks it as such; a block
    // supplied by the caller is marked 0.
    EXPECT_EQ(((unsigned char*)q)[VESO_SHQ_ALLOCATED], 1);
    EXPECT_EQ(word(VESO_SHQ_DATA_CAPACITY), 64000);
    EXPECT_EQ(word(VESO_SHQ_DATA_OFFSET), 64 * 4 + 1588);
    EXPECT_EQ(word(VESO_SHQ_SLOT_COUNT), 64);
    EXPECT_EQ(word(VESO_SHQ_SLOT_OFFSET), 1568);
    EXPECT_EQ(std::string((char*)q + VESO_SHQ_ACCESS_NAME), name + "Access");
    EXPECT_EQ(word(VESO_SHQ_ACCESS_NAME + 512), 0); // no handle in the block

    std::string full(64000, 'f');
    EXPECT_EQ(enque(full), -1); // must stay strictly below the capacity
    EXPECT_EQ(enque(full.substr(1)), 63999);
    EXPECT_EQ(deque(64000), full.substr(1));

    // These items take 10 * 5 + 54 * 6 = 374 bytes, far below the 64000, so it is the slots that
    // run out.
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(enque("item" + std::to_string(i)), (int)("item" + std::to_string(i)).size());
    EXPECT_EQ(enque("one more"), -1); // no slot left, data space or not
    EXPECT_EQ(word(VESO_SHQ_ITEM_COUNT), 64);
    EXPECT_EQ(deque(3), "<refused 0>"); // too small: the item stays
    EXPECT_EQ(deque(16), "item0");
    EXPECT_EQ(deque(16), "item1");
    EXPECT_EQ(word(VESO_SHQ_SLOTS_USED), 62);
}

TEST_F(QueueFixture, WriterModeNeverDequeues)
{
    arg.readerMode = VESO_SHQ_READER_WRITER;
    q = createVESOSharedQueue(&arg);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(enque("hello"), 5);
    // The refused item has to stay queued for the real reader, which the count below confirms.
    EXPECT_EQ(deque(16), "<refused 0>");
    EXPECT_EQ(word(VESO_SHQ_ITEM_COUNT), 1);
}

TEST_F(QueueFixture, BlockingReaderKeepsTheWakeUpOfAnItemTooLargeForIt)
{
    // A lost wake-up would block this process itself, so the test sets its own alarm. It must be
    // cancelled at the end, or it would kill a later test.
    alarm(kPeerSeconds);
    arg.readerMode = VESO_SHQ_READER_BLOCKING;
    q = createVESOSharedQueue(&arg);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(enque("a long item"), 11);
    EXPECT_EQ(deque(4), "<refused 0>");
    EXPECT_EQ(deque(32), "a long item"); // would wait for ever without the hand-back
    alarm(0);
}

TEST_F(QueueFixture, CorruptCountsFromAnotherProcessAreRefused)
{
    q = createVESOSharedQueue(&arg);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(enque("abc"), 3);
    // A count of 1000 cannot be right for 64 slots. Both directions must refuse it before using it
    // to reach into the block.
    int32_t bogus = 1000;
    std::memcpy((char*)q + VESO_SHQ_SLOTS_USED, &bogus, sizeof(bogus));
    CaptureStderr();
    EXPECT_EQ(enque("def"), -1);
    EXPECT_EQ(deque(16), "<refused 0>");
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    // The count is made valid again, so that the next refusal can only come from the item's
    // length.
    bogus = 1;
    std::memcpy((char*)q + VESO_SHQ_SLOTS_USED, &bogus, sizeof(bogus));
    int32_t length = 99999;
    std::memcpy((char*)q + VESO_SHQ_SLOTS, &length, sizeof(length)); // an item longer than the data
    CaptureStderr();
    // The room offered, 1048576 bytes, exceeds the false length of 99999, so a buffer that is too
    // small cannot be the reason for the refusal.
    EXPECT_EQ(deque(1 << 20), "<refused 0>");
    GetCapturedStderr();
}

TEST_F(QueueFixture, APeerEnqueuesIntoTheBlockInSharedMemory)
{
    alarm(kPeerSeconds);
    arg.dataCapacity = 256;
    arg.slotCount = 4;
    arg.slotHeaderSize = 8;
    arg.readerMode = VESO_SHQ_READER_BLOCKING;
    // The caller supplies the block, so it has to be sized as the queue will lay it out: the fixed
    // part, 4 slots of 8 bytes and 256 bytes of data.
    const int32_t total = VESO_SHQ_SLOTS + 8 * 4 + 256;

    veso_shm_info shm{};
    std::string shmName = name + "-block";
    ASSERT_GE(createVESOSHM(shmName.data(), total, &shm), 0);
    arg.memory = attachVESOSHM(&shm);
    ASSERT_NE(arg.memory, nullptr);
    q = createVESOSharedQueue(&arg);
    // The queue is built in place at the address given, so the block and the queue are one and the
    // same.
    ASSERT_EQ((void*)q, arg.memory);
    EXPECT_EQ(((unsigned char*)q)[VESO_SHQ_ALLOCATED], 0);

    // The peer maps the block itself, reads the layout at its fixed offsets
    // and opens the queue's semaphores by the name it finds there.
    std::vector<std::string> messages = {"first", "second message", "third"};
    pid_t peer = startPeer([&] {
        veso_shm_info mine{};
        std::strcpy(mine.name, shmName.c_str());
        mine.size = total;
        if (findVESOSHM(&mine) < 0)
            return 1;
        veso_shared_queue* pq = (veso_shared_queue*)attachVESOSHM(&mine);
        // The inherited mapping is still in place in the child, so a fresh one must lie at another
        // address. The queue can therefore work only by offsets, not by stored pointers.
        if (pq == nullptr || (void*)pq == arg.memory)
            return 2;
        int32_t size;
        std::memcpy(&size, (char*)pq + VESO_SHQ_TOTAL_SIZE, sizeof(size));
        if (size != total || name != (char*)pq + VESO_SHQ_NAME)
            return 3;
        for (const std::string& m : messages)
            if (enqueVESOSharedQueue(pq, (int)m.size(), (void*)m.data(), nullptr) != (int)m.size())
                return 4;
        destroyVESOSharedQueue(pq); // closes this process's handles only
        return detachVESOSHM(&mine) == 0 ? 0 : 5;
    });
    for (const std::string& m : messages)
        EXPECT_EQ(deque(64), m); // blocks until the peer has written it
    EXPECT_EQ(waitPeer(peer), 0);
    alarm(0);

    EXPECT_EQ(destroyVESOSharedQueue(q), 0);
    // Keeps TearDown from destroying the queue again after its block has been unmapped.
    q = nullptr;
    EXPECT_EQ(detachVESOSHM(&shm), 0); // the block was the caller's: still mapped
    destroyVESOSHM(&shm);
}

} // namespace
