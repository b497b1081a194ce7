// The core-manager patient: its init rules, a local patient's clock and
// identity card, stop and the lock wrappers, and a remote proxy whose own
// "CMP Timer" ticks once it is started and stops when it is stopped.
#include "ManagerFixture.h"
#include "VESOCoreManagerPatient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using cdm_test::LocalPatient;
using cdm_test::Manager;

namespace {

// Everything not set here stays zero from init{}, so the name is an empty string and a case fills
// in just the field it tests. Capacity 0 leaves the size to the init, which then makes 3813
// records.
cmpatient_initarg initArg(veso_coredatamanager* m, int kind, int capacity = 0)
{
    cmpatient_initarg init{};
    init.slot = 0;
    init.kind = kind;
    init.patientId = kind == VESO_CMPATIENT_LOCAL ? 0x00010000 : 0x00020003;
    init.timeLimit = kind == VESO_CMPATIENT_LOCAL ? -1.0f : 0.0f;
    init.capacity = capacity;
    init.manager = m;
    return init;
}

// The count is read under the timer's own mutex because the scheduler's thread may be ticking
// while a test polls; the caller gets a copy that may already be out of date.
int tickCount(schedtimer* t)
{
    lockVESOCondMutexPair(&t->pair);
    int n = t->tickCount;
    unlockVESOCondMutexPair(&t->pair);
    return n;
}

// Waits until the count is strictly above n, so n = 2 needs at least a third tick. It polls every
// 5 ms and gives up after 5 seconds, which makes a timer that never ticks a failed assertion
// instead of a hung test.
bool ticksPast(schedtimer* t, int n)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (tickCount(t) <= n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// A name must leave room for its terminator, and the requested capacity has a floor: 0 and 100
// both become 3813 records, while 5000 is above the floor and is kept.
TEST(CoreManagerPatient, InitChecksItsTextsAndSizesItsRecords)
{
    Manager f;
    struct Case {
        const char* what;
        size_t nameLength;
        int capacity;
        int rc;
        int records; // expected capacity
    } cases[] = {
        {"name of 127 characters", 127, 0, 0, 3813},
        {"name of 128 characters", 128, 0, -1, 0},
        {"capacity 100", 0, 100, 0, 3813},
        {"capacity 5000", 0, 5000, 0, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        veso_coremanager_patient p{};
        cmpatient_initarg init = initArg(f.m, VESO_CMPATIENT_LOCAL, c.capacity);
        // With 127 characters the byte after them is still zero from initArg and ends the string,
        // so this is the longest name accepted. Length 0 writes nothing.
        std::memset(init.name, 'n', c.nameLength); // 128: no terminator within the field
        ASSERT_EQ(initVESOCoreManagerPatient(&p, &init), c.rc);
        if (c.rc != 0)
            continue;
        EXPECT_EQ(p.data.table->maximum, c.records);
        // The values outside the model get what the model's share leaves of the records, so this
        // array grows with the requested capacity while VESO_CMP_MODEL_VALUES stays fixed.
        EXPECT_EQ(getVArrayCapacity(&p.data.nonModel.values), c.records - VESO_CMP_MODEL_VALUES);
        EXPECT_EQ(getCoreManagerPatientState(&p), VESO_PATIENT_STATE_CREATED);
        EXPECT_EQ(getCoreManagerPatientTime(&p), -1.0f); // local, no model patient yet
        EXPECT_EQ(destroyVESOCoreManagerPatient(&p), 0);
    }
}

// Only the PATIENT_SYSTEMTIME record is required of a new patient.
TEST(CoreManagerPatient, InitNeedsTheSystemTimeDescriptionOnly)
{
    _VESOVariableIdentifier_t* systemTime = findVariableIdentiferInVESOVariableMap("PATIENT_SYSTEMTIME");
    ASSERT_NE(systemTime, nullptr);
    struct Case {
        const char* what;
        bool describeSystemTime;
        int rc;
    } cases[] = {{"with PATIENT_SYSTEMTIME alone", true, 0}, {"without it", false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A zeroed manager with nothing but an empty description table, so the init can find just
        // what the case adds to it.
        veso_coredatamanager bare{};
        ASSERT_EQ(initCoreDataManagerDataDescription(&bare.descriptions, 16), 0);
        if (c.describeSystemTime) {
            cdm_data_idinfo key{0, "PATIENT_SYSTEMTIME", systemTime->identifier, "PATIENT_SYSTEMTIME"};
            ASSERT_EQ(addCoreDataManagerDataInfo(&bare, &key), 1);
            // The key carries no variable row, so the new entry is fetched by the key's id and
            // given its row before the patient is initialised.
            getCoreDataManagerDataInfoByCDMID(&bare, key.id)->unit.row = systemTime;
        }
        veso_coremanager_patient p{};
        cmpatient_initarg init = initArg(&bare, VESO_CMPATIENT_LOCAL);
        EXPECT_EQ(initVESOCoreManagerPatient(&p, &init), c.rc);
        if (c.rc == 0) {
            // PATIENT_TIME was never described here, so the patient has no record of it, and its
            // init succeeded all the same.
            EXPECT_EQ(getCoreManagerPatientDataInfo(&p, "PATIENT_TIME"), nullptr);
            EXPECT_EQ(destroyVESOCoreManagerPatient(&p), 0);
        }
        // The descriptions go last, after the patient that was initialised against them.
        EXPECT_EQ(destroyCoreDataManagerDataDescription(&bare.descriptions), 0);
    }
}

TEST(CoreManagerPatient, LocalPatientFollowsItsModelPatient)
{
    LocalPatient f;
    // The numbers start at -1 and the pointers at null, so the values expected below can only come
    // from the call.
    cmpatient_ident card{-1, -1, -1, nullptr, nullptr};
    getCoreManagerPatientIDCard(f.p, &card);
    EXPECT_EQ(card.slot, 0);
    EXPECT_EQ(card.patient_id, f.id);
    EXPECT_EQ(card.kind, VESO_CMPATIENT_LOCAL);
    EXPECT_EQ(card.timer, subscribePatientSchedulerTimer(f.me));
    EXPECT_EQ(card.update_pair, &f.p->update);
    // With either argument null the call leaves the card alone, which still shows the id from the
    // first call.
    getCoreManagerPatientIDCard(f.p, nullptr);
    getCoreManagerPatientIDCard(nullptr, &card);
    EXPECT_EQ(card.patient_id, f.id);

    // The manager's clock is the model's multiplied by 1000: a model time of 2.5 reads as 2500
    // here.
    EXPECT_EQ(getCoreManagerPatientTime(f.p), getPatientTime(f.me) * 1000.0f);
    EXPECT_EQ(getCoreManagerPatientSpeed(f.p), getPatientSpeed(f.me));
    // Without a patient each getter has its own fallback, and the reference's is 0x7fffffff, not
    // -1.
    EXPECT_EQ(getCoreManagerPatientTime(nullptr), -1.0f);
    EXPECT_EQ(getCoreManagerPatientState(nullptr), VESO_PATIENT_STATE_MISSING);
    EXPECT_EQ(getCoreManagerPatientReference(nullptr), 0x7fffffff);
    EXPECT_EQ(getCoreManagerPatientID(nullptr), -1);

    // The mark is read under the update mutex because the synchronisation thread's wake-up raises
    // it too.
    auto markNow = [&] {
        lockVESOCondMutexPair(&f.p->update);
        int m = f.p->update.mark;
        unlockVESOCondMutexPair(&f.p->update);
        return m;
    };
    int mark = markNow();
    EXPECT_EQ(wakeCoreManagerPatientClients(f.p), 0);
    EXPECT_EQ(markNow(), mark + 1);
    // The stop's wake-up, and the synchronisation thread's last one unless
    // the stop came before the thread began.
    EXPECT_EQ(stopVESOCoreManagerPatient(f.p), 0);
    // Starting from a mark of 4, the explicit wake-up makes it 5 and the stop 6; the thread's last
    // wake-up, if there is one, makes it 7.
    int stopped = markNow();
    EXPECT_GE(stopped, mark + 2);
    EXPECT_LE(stopped, mark + 3);
    // A second stop finds the flag clear and wakes nobody.
    EXPECT_EQ(stopVESOCoreManagerPatient(f.p), 0);
    EXPECT_EQ(markNow(), stopped);
}

TEST(CoreManagerPatient, LockWrappersWithoutALockDoNothing)
{
    Manager f;
    veso_coremanager_patient p{};
    cmpatient_initarg init = initArg(f.m, VESO_CMPATIENT_REMOTE);
    ASSERT_EQ(initVESOCoreManagerPatient(&p, &init), 0);
    // Two write locks in a row can both succeed only because no lock is set; a real rwlock would
    // not grant the second to the same thread.
    EXPECT_EQ(lockVESOCoreManagerPatientForWrite(&p), 0);
    EXPECT_EQ(lockVESOCoreManagerPatientForWrite(&p), 0);
    EXPECT_EQ(unlockVESOCoreManagerPatientFromWrite(&p), 0);
    EXPECT_EQ(lockVESOCoreManagerPatientForRead(&p), 0);
    EXPECT_EQ(unlockVESOCoreManagerPatientFromRead(&p), 0);
    EXPECT_EQ(setVESOCoreManagerPatientLock(&p, nullptr), -1);

    pthread_rwlock_t lock;
    ASSERT_EQ(initVESOCMPatientActionLock(&lock), 0);
    EXPECT_EQ(setVESOCoreManagerPatientLock(&p, &lock), 0);
    EXPECT_EQ(lockVESOCoreManagerPatientForRead(&p), 0);
    EXPECT_EQ(lockVESOCoreManagerPatientForRead(&p), 0); // readers share
    // The try call returns at once where a plain write lock would block for good. EBUSY also shows
    // that the wrappers act on this very lock and not on a copy.
    EXPECT_EQ(pthread_rwlock_trywrlock(&lock), EBUSY);
    EXPECT_EQ(unlockVESOCoreManagerPatientFromRead(&p), 0);
    EXPECT_EQ(unlockVESOCoreManagerPatientFromRead(&p), 0);
    EXPECT_EQ(lockVESOCoreManagerPatientForWrite(&p), 0);
    EXPECT_EQ(pthread_rwlock_tryrdlock(&lock), EBUSY);
    EXPECT_EQ(unlockVESOCoreManagerPatientFromWrite(&p), 0);
    // Each lock taken above has been released by now, as POSIX leaves destroying a held rwlock
    // undefined.
    EXPECT_EQ(destroyVESOCMPatientActionLock(&lock), 0);
    EXPECT_EQ(lockVESOCMPatientActionLockForRead(nullptr), 0);
    EXPECT_EQ(destroyVESOCoreManagerPatient(&p), 0);
}

TEST(CoreManagerPatient, RemoteProxyRunsItsOwnTimer)
{
    Manager f;
    veso_coremanager_patient p{};
    cmpatient_initarg init = initArg(f.m, VESO_CMPATIENT_REMOTE);
    ASSERT_EQ(initVESOCoreManagerPatient(&p, &init), 0);
    ASSERT_NE(p.timer, nullptr);
    EXPECT_STREQ(p.timer->name, "CMP Timer");
    EXPECT_EQ(p.timer->period, 12000);
    EXPECT_EQ(p.timer->offset, 10000);
    EXPECT_EQ(getCoreManagerPatientTime(&p), 0.0f); // its own scheduler, not started
    // A null model patient is accepted here because the proxy has a timer of its own; the same
    // call on the local patient below returns -1.
    EXPECT_EQ(setCoreManagerPatientCore(&p, nullptr), 0);
    cmpatient_ident card{};
    getCoreManagerPatientIDCard(&p, &card);
    EXPECT_EQ(card.kind, VESO_CMPATIENT_REMOTE);
    EXPECT_EQ(card.timer, p.timer);

    // A local patient without a model patient has no timer to give.
    veso_coremanager_patient local{};
    cmpatient_initarg localInit = initArg(f.m, VESO_CMPATIENT_LOCAL);
    ASSERT_EQ(initVESOCoreManagerPatient(&local, &localInit), 0);
    EXPECT_EQ(setCoreManagerPatientCore(&local, nullptr), -1);
    EXPECT_EQ(startVESOCoreManagerPatient(&local, nullptr), -1);
    EXPECT_EQ(destroyVESOCoreManagerPatient(&local), 0);

    ASSERT_EQ(startVESOCoreManagerPatient(&p, nullptr), 0);
    // More than two ticks show that the timer repeats and did not just fire once at the start.
    ASSERT_TRUE(ticksPast(p.timer, 2));
    EXPECT_GT(getCoreManagerPatientTime(&p), 0.0f);
    EXPECT_EQ(getCoreManagerPatientSpeed(&p), 1.0f);
    EXPECT_EQ(stopVESOCoreManagerPatient(&p), 0);
    // A zero handle marks that no scheduler thread is left once the stop has returned.
    EXPECT_EQ(p.schedulerThread, (pthread_t)0);
    EXPECT_EQ(destroyVESOCoreManagerPatient(&p), 0);
    // Destroying clears both pointers, so the struct keeps no reference to the timer or scheduler
    // it had.
    EXPECT_EQ(p.timer, nullptr);
    EXPECT_EQ(p.scheduler, nullptr);
}
