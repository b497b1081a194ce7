// The patient value stores: slot order and reuse, the control-word skip
// rules, remove, the record twin, initialisation that fails cleanly, and
// several threads on one store, some holding its lock across a batch.
#include "VESOPatientDataStorage.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Drives the float store and the record store through their public calls and checks returned ids,
// copied values, control words and warnings on stderr. The fixture gives each float test a new
// five-slot store, so ids start at 0 and a later get, update or remove uses the id that an add
// returned. The record, size, memory and thread tests build their own stores. Capturing stderr
// separates refusals that warn from those that stay silent.
struct PatientFloatStore : testing::Test {
    veso_basictype_data_arr store{};
    void SetUp() override { ASSERT_EQ(initVESOPatientBasicTypeDataArray(&store, 5), 0); }
    void TearDown() override { EXPECT_EQ(destroyVESOPatientBasicTypeDataArray(&store), 0); }

    int add(float v) { return addToVESOPatientBasicTypeDataArray(&store, &v); }
    veso_data_controller controlOf(int id, float* value)
    {
        // No test here stores 99, so a get that leaves the control words unwritten fails the
        // caller's comparison.
        veso_data_controller c{99, 99};
        EXPECT_EQ(getFromVESOPatientBasicTypeDataArray(&store, id, value, &c), 0);
        return c;
    }
};

TEST_F(PatientFloatStore, HandsOutEveryIdOnceBeforeReusingTheLowestFreed)
{
    // Four of the five ids are taken, so after 1 is freed the store must choose between it and the
    // unused 4.
    for (int id = 0; id < 4; id++)
        ASSERT_EQ(add(float(id)), id);
    ASSERT_EQ(removeFromVESOPatientBasicTypeDataArray(&store, 1), 0);
    EXPECT_EQ(add(4.0f), 4) << "a freed id waits until all n ids were used";
    EXPECT_EQ(add(5.0f), 1);
    EXPECT_EQ(add(6.0f), -1) << "full";
    // Freeing 3 before 1 matters: a queue that reuses ids in the order they were freed would hand
    // out 3 first.
    ASSERT_EQ(removeFromVESOPatientBasicTypeDataArray(&store, 3), 0);
    ASSERT_EQ(removeFromVESOPatientBasicTypeDataArray(&store, 1), 0);
    EXPECT_EQ(add(7.0f), 1);
    EXPECT_EQ(add(8.0f), 3);
    float v = 0;
    veso_data_controller c = controlOf(3, &v);
    EXPECT_EQ(v, 8.0f);
    EXPECT_EQ(c.changed, 0) << "a reused slot reads as freshly added";
    EXPECT_EQ(c.mode, -1);
}

TEST_F(PatientFloatStore, UpdateWritesOnlyTheControlWordsItCarries)
{
    // The two words skip at different limits. A negative changed is skipped, while mode is skipped
    // only below -1, since -1 is itself a mode value. From {2, 0x7fffffff}, giving {-7, 4} stores
    // {2, 4}; then {0, -3} stores {0, 4}, and {1, -1} does write the -1. Each expected pair builds
    // on the row before, so reordering the rows breaks them.
    struct Case {
        veso_data_controller given;
        float value;
        veso_data_controller stored;
    };
    // Applied in turn to one slot that starts as added: {0, -1}.
    const Case cases[] = {
        {{-1, -2}, 1.5f, {0, -1}},
        {{1, -1}, 2.5f, {1, -1}},
        {{2, 0x7fffffff}, 3.5f, {2, 0x7fffffff}},
        {{-7, 4}, 4.5f, {2, 4}},
        {{0, -3}, 5.5f, {0, 4}},
        {{1, -1}, 6.5f, {1, -1}},
    };
    int id = add(0.0f);
    ASSERT_EQ(id, 0);
    float v = 0;
    veso_data_controller fresh = controlOf(id, &v);
    EXPECT_EQ(fresh.changed, 0);
    EXPECT_EQ(fresh.mode, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "{" << c.given.changed << ", " << c.given.mode << "}");
        ASSERT_EQ(updateVESOPatientBasicTypeDataArray(&store, id, c.value, c.given), 0);
        veso_data_controller got = controlOf(id, &v);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(got.changed, c.stored.changed);
        EXPECT_EQ(got.mode, c.stored.mode);
    }
}

TEST_F(PatientFloatStore, RemoveClearsTheSlotAndRefusesUnknownIds)
{
    int id = add(42.0f);
    // Moves the value and both control words away from their fresh state, so that the clearing
    // done by remove can be seen.
    ASSERT_EQ(updateVESOPatientBasicTypeDataArray(&store, id, 43.0f, {2, 7}), 0);
    ASSERT_EQ(removeFromVESOPatientBasicTypeDataArray(&store, id), 0);
    float v = -1;
    // A freed slot can still be read: get returns 0 for an id that was once handed out.
    veso_data_controller c = controlOf(id, &v);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(c.changed, 0);
    EXPECT_EQ(c.mode, -1);

    CaptureStderr();
    EXPECT_EQ(removeFromVESOPatientBasicTypeDataArray(&store, id), -1) << "already free";
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);

    // Beyond the slots ever used: nothing to read or write, no log line.
    CaptureStderr();
    // Id 1 lies within the capacity of five, so the limit tested here is the number of slots used
    // so far, not the capacity.
    EXPECT_EQ(getFromVESOPatientBasicTypeDataArray(&store, 1, &v, nullptr), -1);
    EXPECT_EQ(updateVESOPatientBasicTypeDataArray(&store, 1, 1.0f, {1, 1}), -1);
    EXPECT_EQ(GetCapturedStderr(), "");

    // Negative ids and null pointers warn.
    CaptureStderr();
    EXPECT_EQ(getFromVESOPatientBasicTypeDataArray(&store, -1, &v, nullptr), -1);
    // The id is readable, so the null value pointer alone causes this refusal.
    EXPECT_EQ(getFromVESOPatientBasicTypeDataArray(&store, id, nullptr, nullptr), -1);
    EXPECT_EQ(updateVESOPatientBasicTypeDataArray(&store, -1, 1.0f, {1, 1}), -1);
    EXPECT_EQ(removeFromVESOPatientBasicTypeDataArray(&store, -1), -1);
    EXPECT_EQ(addToVESOPatientBasicTypeDataArray(nullptr, &v), -1);
    EXPECT_EQ(lockVESOPatientBasicTypeDataArray(nullptr), -1);
    std::string log = GetCapturedStderr();
    size_t warnings = 0;
    // Counts every match, so the six calls above must log exactly one warning each.
    for (size_t at = log.find("Invalid or null"); at != std::string::npos; at = log.find("Invalid or null", at + 1))
        warnings++;
    EXPECT_EQ(warnings, 6u);
}

struct Record {
    int32_t a;
    char text[9];
};

TEST(PatientRecordStore, CopiesWholeRecordsAndKeepsBytesOnRemove)
{
    veso_uniformsized_data_arr store{};
    ASSERT_EQ(initVESOPatientStructureDataArray(&store, 2, (int)sizeof(Record)), 0);
    Record r{7, "seven"};
    ASSERT_EQ(addToVESOPatientStructureDataArray(&store, &r), 0);
    // Takes the second and last slot; a null record is accepted here, though update refuses one.
    ASSERT_EQ(addToVESOPatientStructureDataArray(&store, nullptr), 1);

    Record out{};
    veso_data_controller c{};
    ASSERT_EQ(getFromVESOPatientStructureDataArray(&store, 1, &out, &c), 0);
    EXPECT_EQ(out.a, 0) << "a null record gives a zeroed slot";
    ASSERT_EQ(getFromVESOPatientStructureDataArray(&store, 0, nullptr, &c), 0) << "control words alone";
    EXPECT_EQ(c.changed, 0);
    EXPECT_EQ(c.mode, -1);

    Record r2{8, "eight"};
    // The -2 skips the mode word, which is why mode still reads -1 below while changed becomes 1.
    ASSERT_EQ(updateVESOPatientStructureDataArray(&store, 0, &r2, {1, -2}), 0);
    ASSERT_EQ(getFromVESOPatientStructureDataArray(&store, 0, &out, &c), 0);
    EXPECT_EQ(out.a, 8);
    EXPECT_STREQ(out.text, "eight");
    EXPECT_EQ(c.changed, 1);
    EXPECT_EQ(c.mode, -1);

    ASSERT_EQ(removeFromVESOPatientStructureDataArray(&store, 0), 0);
    ASSERT_EQ(getFromVESOPatientStructureDataArray(&store, 0, &out, &c), 0);
    EXPECT_STREQ(out.text, "eight") << "remove leaves the record's bytes";
    EXPECT_EQ(c.changed, 0);

    ASSERT_EQ(removeFromVESOPatientStructureDataArray(&store, 1), 0);
    // Both slots are free, so the lowest, 0, comes back. It still holds the bytes of "eight",
    // which the add has to clear.
    ASSERT_EQ(addToVESOPatientStructureDataArray(&store, nullptr), 0);
    ASSERT_EQ(getFromVESOPatientStructureDataArray(&store, 0, &out, nullptr), 0);
    EXPECT_EQ(out.a, 0) << "a reused slot given no record is cleared";

    CaptureStderr();
    EXPECT_EQ(updateVESOPatientStructureDataArray(&store, 0, nullptr, {1, 1}), -1);
    // Ends the capture so that the expected warning stays out of the test output.
    GetCapturedStderr();
    EXPECT_EQ(updateVESOPatientStructureDataArray(&store, 2, &r, {1, 1}), -1);
    EXPECT_EQ(destroyVESOPatientStructureDataArray(&store), 0);
}

TEST(PatientStoreInit, RefusesBadSizes)
{
    veso_basictype_data_arr f{};
    veso_uniformsized_data_arr r{};
    CaptureStderr();
    EXPECT_EQ(initVESOPatientBasicTypeDataArray(nullptr, 4), -1);
    EXPECT_EQ(initVESOPatientBasicTypeDataArray(&f, 0), -1);
    EXPECT_EQ(initVESOPatientStructureDataArray(&r, 4, 0), -1);
    EXPECT_EQ(initVESOPatientStructureDataArray(&r, -1, 4), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    // Both structs began zeroed, so a null data pointer shows that the refused calls left no array
    // behind.
    EXPECT_EQ(f.values.data, nullptr);
    EXPECT_EQ(r.values.data, nullptr);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELORIN_SANITIZED 1
#endif

// In a child whose address space is capped, the values array (64 MiB) fits
// but the allocator (256 MiB) does not: init must fail and give the values
// back, which a later 100 MiB allocation proves.
TEST(PatientStoreInit, FailingPartWayLeavesNothingAllocated)
{
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve address space beyond any useful cap";
#else
    // Differs from 0 and from the failure codes 10 to 14, so the parent can turn it into a skip.
    constexpr int kCapNotInForce = 20;
    // The limit is set in a child because it binds the whole process and would starve later tests.
    // The child leaves through _exit, which runs no exit handlers and does not flush stdio buffers
    // copied from the parent.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit cap;
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1)
            _exit(10);
        std::fclose(statm);
        // The first statm field is the total program size in pages, so the cap allows 160 MiB
        // beyond what the child already has mapped.
        cap.rlim_cur = cap.rlim_max = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (160u << 20);
        if (setrlimit(RLIMIT_AS, &cap) != 0)
            _exit(11);
        // A user-mode emulator keeps the cap to itself: where 200 MiB can
        // still be had, the cap is not in force and nothing can be shown.
        void* room = std::malloc(200u << 20);
        if (room != nullptr)
            _exit(kCapNotInForce);
        veso_uniformsized_data_arr store{};
        if (initVESOPatientStructureDataArray(&store, 64 << 20, 1) != -1)
            _exit(12);
        if (store.values.data != nullptr || store.control.ids.records.data != nullptr)
            _exit(13);
        // If the 64 MiB values array were still held, 64 + 100 = 164 MiB would exceed the 160 MiB
        // allowance and this allocation would fail.
        void* probe = std::malloc(100u << 20);
        _exit(probe == nullptr ? 14 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCapNotInForce)
        GTEST_SKIP() << "the address-space cap is not in force here (a user-mode emulator ignores it)";
    // The code names the failed step: 10 or 11 for the setup, 12 when init did not fail, 13 when a
    // pointer was left set, 14 when memory was not given back.
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// Writers update their own slots one at a time; batch writers hold the lock
// and write one value into every slot of a shared batch; batch readers hold
// the lock and must see the batch whole; a churner takes and frees slots.
TEST(PatientStoreThreads, LockedBatchesAreSeenWhole)
{
    const int kSlots = 40;
    const int kBatch = 8; // slots 0..7
    const int kRounds = 2000;
    veso_basictype_data_arr store{};
    ASSERT_EQ(initVESOPatientBasicTypeDataArray(&store, kSlots), 0);
    // Fills slots 0 to 35 and leaves the last four for the churner.
    for (int i = 0; i < kSlots - 4; i++) {
        float zero = 0.0f;
        ASSERT_EQ(addToVESOPatientBasicTypeDataArray(&store, &zero), i);
    }
    std::atomic<int> torn{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; w++) {
        // The loop variable w is captured by value because it changes while the threads run; the
        // rest outlives them through the joins below.
        threads.emplace_back([&, w] {
            for (int round = 1; round <= kRounds; round++) {
                lockVESOPatientBasicTypeDataArray(&store);
                // The updates run while this thread already holds the lock, so the store's calls
                // must work for the holder. Writer 0 writes even values and writer 1 odd ones, up
                // to 4001, so a mix of two batches can't look whole.
                for (int id = 0; id < kBatch; id++)
                    if (updateVESOPatientBasicTypeDataArray(&store, id, float(round * 2 + w), {1, w}) != 0)
                        failures++;
                unlockVESOPatientBasicTypeDataArray(&store);
            }
        });
    }
    for (int w = 0; w < 2; w++) {
        threads.emplace_back([&, w] {
            for (int round = 1; round <= kRounds; round++) {
                // Writer 0 stays in slots 8 to 17 and writer 1 in 18 to 27, clear of each other,
                // the batch and the churner.
                int id = kBatch + w * 10 + round % 10;
                float v = 0;
                if (updateVESOPatientBasicTypeDataArray(&store, id, float(round), {2, -2}) != 0 ||
                    getFromVESOPatientBasicTypeDataArray(&store, id, &v, nullptr) != 0)
                    failures++;
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; round++) {
            lockVESOPatientBasicTypeDataArray(&store);
            float first = 0;
            veso_data_controller firstControl{};
            // Slot 0 is the reference for slots 1 to 7. Before the first batch they all hold 0
            // with mode -1, so an early read also counts as whole.
            getFromVESOPatientBasicTypeDataArray(&store, 0, &first, &firstControl);
            for (int id = 1; id < kBatch; id++) {
                float v = 0;
                veso_data_controller c{};
                getFromVESOPatientBasicTypeDataArray(&store, id, &v, &c);
                if (v != first || c.mode != firstControl.mode)
                    torn++;
            }
            unlockVESOPatientBasicTypeDataArray(&store);
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; round++) {
            float v = float(round);
            int id = addToVESOPatientBasicTypeDataArray(&store, &v);
            // An id below 36 is either -1 or a slot still in use. The test short-circuits, so such
            // an id is never removed.
            if (id < kSlots - 4 || removeFromVESOPatientBasicTypeDataArray(&store, id) != 0)
                failures++;
        }
    });
    // All threads must end before the counters are judged and the store is destroyed.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(destroyVESOPatientBasicTypeDataArray(&store), 0);
}

} // namespace
