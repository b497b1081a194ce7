// The patients' action locks over a small patient table of the test's own:
// parallel readers and a writer, deletion under the write lock, a reader
// waiting through a deletion, the clean-up, and locking while other
// threads add and delete patients.
#include "VESOPatientActionLock.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A patient table as the manager keeps one: records by patient id, each
// pointing at its action lock (none for a remote patient), under a mutex.
struct Table {
    patact_lock_ctrl ctrl = {};
    pthread_mutex_t mutex;
    std::map<int, pthread_rwlock_t*> records;
    cdm_patact_patient_table view = {&mutex, this, find};

    explicit Table(int capacity = 4)
    {
        initVESOMutex(&mutex);
        EXPECT_EQ(initCoreDataManagerPatientActionLocks(&ctrl, capacity), 0);
    }
    ~Table()
    {
        EXPECT_EQ(destroyCoreDataManagerPatientActionLockArray(&ctrl), 0);
        destroyVESOMutex(&mutex);
    }

    static int find(void* owner, int patient, pthread_rwlock_t** lock)
    {
        auto* t = (Table*)owner;
        auto it = t->records.find(patient);
        if (it == t->records.end())
            return -1;
        *lock = it->second;
        return 0;
    }

    // The addition's share: clean-up, an entry, its binding; the entry id.
    int add(int patient, bool remote = false)
    {
        lockVESOMutex(&mutex);
        defragCoreDataManagerPatientActionLocks(&ctrl, &view);
        int entry = -1;
        int rc = acquireCoreDataManagerPatientActionLock(&ctrl, &entry);
        if (rc == 0 && entry >= 0 && !remote && bindCoreDataManagerPatientActionLock(&ctrl, entry, patient) != 0) {
            returnCoreDataManagerPatientActionLock(&ctrl, entry);
            rc = -1;
        }
        if (rc == 0)
            records[patient] = remote ? nullptr : getCoreDataManagerPatientActionLock(&ctrl, entry);
        unlockVESOMutex(&mutex);
        return rc == 0 ? entry : -1;
    }

    // The deletion's share: the record goes, its entry is released now or,
    // while threads hold or wait for its lock, at the last one's unlock.
    int del(int patient, int entry)
    {
        lockVESOMutex(&mutex);
        records.erase(patient);
        int rc = dropCoreDataManagerPatientActionLock(&ctrl, entry, patient);
        unlockVESOMutex(&mutex);
        return rc;
    }

    int entries() { return ctrl.locks.getInuseSize(&ctrl.locks); }

    int waiting(int patient)
    {
        cdm_patact_lock_waiting key = {patient, 0};
        lockVESOMutex(&ctrl.mutex);
        auto* w = (cdm_patact_lock_waiting*)getFromVSortedArray(&ctrl.waiting, &key);
        int count = w != nullptr ? w->count : -1;
        unlockVESOMutex(&ctrl.mutex);
        return count;
    }

    int readLock(int p) { return lockCDMPatientActionLockForRead(&ctrl, &view, p); }
    int writeLock(int p) { return lockCDMPatientActionLockForWrite(&ctrl, &view, p); }
    int readUnlock(int p) { return unlockCDMPatientActionLockFromRead(&ctrl, &view, p); }
    int writeUnlock(int p) { return unlockCDMPatientActionLockFromWrite(&ctrl, &view, p); }
};

template <typename Condition>
bool waitFor(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

const int P = 0x00010000;

TEST(PatientActionLock, RefusesUnknownAndBadPatients)
{
    Table t;
    ASSERT_EQ(t.add(P), 0);
    struct Case {
        const char* what;
        int (Table::*call)(int);
        int patient;
        bool warns;
    };
    const Case cases[] = {
        {"read lock of the none id", &Table::readLock, VESO_NO_PATIENT, false},
        {"read lock of an unknown patient", &Table::readLock, P + 1, false},
        {"read lock of a negative id", &Table::readLock, -1, true},
        {"write lock of the none id", &Table::writeLock, VESO_NO_PATIENT, true},
        {"write lock of an unknown patient", &Table::writeLock, P + 1, true},
        {"read unlock of the none id", &Table::readUnlock, VESO_NO_PATIENT, true},
        {"write unlock of an unknown patient", &Table::writeUnlock, P + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureStderr();
        EXPECT_EQ((t.*c.call)(c.patient), -1);
        std::string log = GetCapturedStderr();
        EXPECT_EQ(log.find("Invalid or null argument/variable") != std::string::npos, c.warns) << log;
    }
    EXPECT_EQ(t.waiting(P), -1);
}

TEST(PatientActionLock, WithoutSetUpNoEntryIsTakenAndReleaseSucceeds)
{
    patact_lock_ctrl ctrl = {};
    EXPECT_EQ(initCoreDataManagerPatientActionLocks(&ctrl, 0), -1);
    int entry = 7;
    EXPECT_EQ(acquireCoreDataManagerPatientActionLock(&ctrl, &entry), 0);
    EXPECT_EQ(entry, -1);
    EXPECT_EQ(releaseCoreDataManagerPatientActionLock(&ctrl, 0, P), 0);
    EXPECT_EQ(destroyCoreDataManagerPatientActionLockArray(&ctrl), 0);
}

TEST(PatientActionLock, ReadersShareAndAWriterWaitsForThem)
{
    Table t;
    ASSERT_EQ(t.add(P), 0);
    ASSERT_EQ(t.readLock(P), 0);
    std::atomic<bool> secondReader{false};
    std::thread reader([&] {
        EXPECT_EQ(t.readLock(P), 0);
        secondReader = true;
    });
    ASSERT_TRUE(waitFor([&] { return secondReader.load(); }));
    reader.join();

    std::atomic<bool> written{false};
    std::thread writer([&] {
        EXPECT_EQ(t.writeLock(P), 0);
        written = true;
        EXPECT_EQ(t.writeUnlock(P), 0);
    });
    ASSERT_TRUE(waitFor([&] { return t.waiting(P) == 3; }));
    EXPECT_FALSE(written.load());
    EXPECT_EQ(t.readUnlock(P), 0);
    EXPECT_EQ(t.readUnlock(P), 0);
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(t.waiting(P), 0);

    // A remote patient's record has no lock: locking holds nothing.
    ASSERT_EQ(t.add(P + 1, true), 1);
    EXPECT_EQ(t.writeLock(P + 1), 0);
    EXPECT_EQ(t.writeLock(P + 1), 0);
    EXPECT_EQ(t.writeUnlock(P + 1), 0);
}

TEST(PatientActionLock, DeletionUnderTheWriteLockFreesTheEntryAtTheWritersUnlock)
{
    Table t(1);
    ASSERT_EQ(t.add(P), 0);
    ASSERT_EQ(t.writeLock(P), 0);
    // The writer itself holds the lock: its entry outlives the record and
    // goes with the writer's unlock, so the deletion is no failure.
    EXPECT_EQ(t.del(P, 0), 0);
    EXPECT_EQ(t.entries(), 1);
    EXPECT_EQ(t.writeUnlock(P), 0);
    EXPECT_EQ(t.entries(), 0);
    EXPECT_EQ(t.waiting(P), -1); // the registration went with the entry
    EXPECT_EQ(t.add(P), 0);
    EXPECT_EQ(t.writeLock(P), 0);
    EXPECT_EQ(t.writeUnlock(P), 0);
}

TEST(PatientActionLock, AReaderWaitsThroughADeletion)
{
    Table t(1);
    ASSERT_EQ(t.add(P), 0);
    ASSERT_EQ(t.writeLock(P), 0);
    std::atomic<int> readResult{1};
    std::atomic<bool> recordSeen{true};
    std::thread reader([&] {
        readResult = t.readLock(P);
        lockVESOMutex(&t.mutex);
        recordSeen = t.records.count(P) != 0;
        unlockVESOMutex(&t.mutex);
        if (readResult == 0) {
            EXPECT_EQ(t.readUnlock(P), 0);
        }
    });
    ASSERT_TRUE(waitFor([&] { return t.waiting(P) == 2; }));
    EXPECT_EQ(t.del(P, 0), 0);
    EXPECT_EQ(t.writeUnlock(P), 0); // the reader still counts: the entry stays
    reader.join();
    EXPECT_EQ(readResult.load(), 0);
    EXPECT_FALSE(recordSeen.load());
    // The reader's unlock was the last and freed the only entry.
    EXPECT_EQ(t.entries(), 0);
    EXPECT_EQ(t.waiting(P), -1);
    EXPECT_EQ(t.add(P + 1), 0);
}

TEST(PatientActionLock, LockingWhileOthersAddAndDelete)
{
    Table t(4);
    // One patient stays the whole time, so the lockers hold something even
    // when the adder runs ahead of them on a loaded machine.
    const int kept = P + 3;
    int keptEntry = t.add(kept);
    ASSERT_GE(keptEntry, 0);
    std::atomic<int> held{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 3; k++)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 2000; i++) {
                int p = P + (i + k) % 4;
                bool write = (i % 5) == 0;
                if ((write ? t.writeLock(p) : t.readLock(p)) != 0)
                    continue;
                held++;
                EXPECT_EQ(write ? t.writeUnlock(p) : t.readUnlock(p), 0);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; i++) {
            int p = P + i % 3;
            int entry = t.add(p);
            if (entry >= 0) {
                // Deleting is a stop: it runs under the patient's write lock.
                if (t.writeLock(p) == 0) {
                    t.del(p, entry);
                    t.writeUnlock(p);
                }
            }
        }
    });
    for (std::thread& th : threads)
        th.join();
    EXPECT_GT(held.load(), 0);
    ASSERT_EQ(t.writeLock(kept), 0);
    t.del(kept, keptEntry);
    t.writeUnlock(kept);
    // Every lock was given back: all entries come free again.
    for (int p = 0; p < 4; p++)
        EXPECT_GE(t.add(P + 10 + p), 0) << p;
}

} // namespace
