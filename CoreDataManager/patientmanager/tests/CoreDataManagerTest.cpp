// The patient manager with the start-up capacities: the descriptions and
// model subscriptions it builds, a local patient added as 0x00010000 and
// everything a refused addition must leave behind, deletion and reuse,
// the action locks through the real patient table, the core service's
// ownership of its manager, and the operation tables.
#include "ManagerFixture.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using cdm_test::kCoreServiceId;
using cdm_test::LocalPatient;
using cdm_test::Manager;

namespace {

// Occupied slots, asked through the table's own function pointer. The tests below compare this
// count across a call to show whether a record or lock entry was left behind.
int inUse(vesorcarray* a)
{
    return a->getInuseSize(a);
}

// Polls the flag every 2 ms and gives up after 5 seconds, so a thread that never starts makes the
// caller's assertion fail instead of hanging the run.
bool waitFor(const std::atomic<bool>& flag)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(CoreDataManager, DescriptionsAndModelSubscriptions)
{
    Manager f;
    cdm_data_description* hr = getCoreDataManagerDataInfoByName(f.m, "HR");
    ASSERT_NE(hr, nullptr);
    // Alias and id must lead to the very object found by name, hence the comparison of pointers
    // rather than of contents.
    EXPECT_EQ(getCoreDataManagerDataInfoByAlias(f.m, hr->unit.alias), hr);
    EXPECT_EQ(getCoreDataManagerDataInfoByCDMID(f.m, hr->id), hr);
    EXPECT_STREQ(hr->unit.row->name, "HR");
    veso_mdldata_subscription_enrty* sub = getCoreDataManagerModelSubscriptionByName(f.m, "HR");
    ASSERT_NE(sub, nullptr);
    int period = 0;
    // Subscribing to the same variable again must yield the reference the manager already holds;
    // the call also fills in the period that the next check uses.
    EXPECT_EQ(sub->model_reference, com_zir::model::subscribePublishModelVariable("HR", &period));
    EXPECT_EQ(sub->head.period_us, period);
    EXPECT_EQ(sub->head.owner_word, 2); // the variable's kind
    EXPECT_EQ(sub->record_id, -1);
    EXPECT_EQ(sub->store_slot, -1);

    // A core-service variable is described but has no model counterpart.
    EXPECT_NE(getCoreDataManagerDataInfoByName(f.m, "PATIENT_SYSTEMTIME"), nullptr);
    EXPECT_EQ(getCoreDataManagerModelSubscriptionByName(f.m, "PATIENT_SYSTEMTIME"), nullptr);
    EXPECT_EQ(addCoreDataManagerModelSubscription(f.m, "PATIENT_SYSTEMTIME"), -1);

    // The patched unit travels with the description; the controller's view
    // reads its class and its dead-band bit.
    cdm_data_description* time = getCoreDataManagerDataInfoByName(f.m, "PATIENT_TIME");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->view.flags, 1u);
    EXPECT_NE(time->view.flags2 & VESO_UNIT_HAS_DEADBAND, 0u);
    EXPECT_EQ(time->view.deadband, 1e-9f);

    // The two additions show which key decides a duplicate: a known alias under another name is
    // answered with 0, a known name under a fresh alias is refused with -1. The alias is copied in
    // at run time because it comes from the HR description.
    cdm_data_idinfo sameAlias{0, "", 1, "OTHER_NAME"};
    std::strcpy(sameAlias.alias, hr->unit.alias);
    EXPECT_EQ(addCoreDataManagerDataInfo(f.m, &sameAlias), 0);
    cdm_data_idinfo sameName{0, "NEW_ALIAS", 1, "HR"};
    EXPECT_EQ(addCoreDataManagerDataInfo(f.m, &sameName), -1);
    // The refused entry must not stay reachable through its new alias.
    EXPECT_EQ(getCoreDataManagerDataInfoByAlias(f.m, "NEW_ALIAS"), nullptr);
    std::string longName(32, 'H');
    EXPECT_EQ(getCoreDataManagerModelSubscriptionByName(f.m, longName.c_str()), nullptr);
}

TEST(CoreDataManager, DrugDescriptionsFollowTheDrugIdentifiers)
{
    Manager f;
    // The string has to outlive the test's checks, since the pointer taken from it on the next
    // line is used down to the end.
    std::string first = cdm_test::firstDrugName();
    const char* name = first.c_str();
    // Two names go in and 1 comes back: the real drug is described, the unknown name is passed
    // over without failing the call.
    EXPECT_EQ(cdm_test::describeDrugs(f.m, {name, "NEVER_ADDED"}), 1);
    cdm_data_description* drug = getCoreDataManagerDataInfoByName(f.m, name);
    ASSERT_NE(drug, nullptr);
    EXPECT_EQ(getVariableUnitKeepFlag(&drug->unit), 1);
    // A drug has a description but, like a core-service variable, no model subscription.
    EXPECT_EQ(getCoreDataManagerModelSubscriptionByName(f.m, name), nullptr);
    EXPECT_EQ(getCoreDataManagerDataInfoByName(f.m, "NEVER_ADDED"), nullptr);
    EXPECT_EQ(addCoreDataManagerDrugDataInfo(f.m, nullptr), -1);
}

TEST(CoreDataManager, LocalPatientAndARefusedSecondAddition)
{
    LocalPatient f;
    EXPECT_EQ(f.p->kind, VESO_CMPATIENT_LOCAL);
    EXPECT_EQ(getCoreManagerPatientState(f.p), VESO_PATIENT_STATE_CREATED);
    EXPECT_EQ(getCoreManagerPatientID(f.p), 0);
    EXPECT_EQ(f.p->timeLimit, -1.0f);
    EXPECT_NE(f.p->actionLock, nullptr);
    EXPECT_EQ(getCoreDataManagerMEPatient(f.m, f.id), f.me);
    EXPECT_EQ(getCoreDataManagerMEPatient(f.m, 0x00020000), nullptr); // another core service
    // 0x7fffffff is what a refused addition returns, so a caller that looks it up unchecked must
    // get null, as with a negative id.
    EXPECT_EQ(getCoreDataManagerCMPatient(f.m, 0x7fffffff), nullptr);
    EXPECT_EQ(getCoreDataManagerCMPatient(f.m, -5), nullptr);
    EXPECT_EQ(setCoreDataManagerPatientState(f.m, f.id, VESO_PATIENT_STATE_READY), 0);
    EXPECT_EQ(getCoreManagerPatientState(f.p), VESO_PATIENT_STATE_READY);
    // The upper half of an id names the core service and the lower half the patient: 0x00010005 is
    // patient 5 of this manager's own core service, which was not added, so the state change
    // fails.
    EXPECT_EQ(setCoreDataManagerPatientState(f.m, 0x00010005, VESO_PATIENT_STATE_READY), -1);

    patient* second = createPatient(VESO_PATIENT_ADULT);
    // The manager already holds its local patient, so this addition is refused. The model patient
    // stays with the test, which passes the same pointer in again further down.
    EXPECT_EQ(addCoreDataManagerPatient(f.m, second), 0x7fffffff);
    // Record, model patient and lock entry are kept in three tables; each must still count just
    // the first patient, or the refusal left a partial addition behind.
    EXPECT_EQ(inUse(&f.m->patients), 1);
    EXPECT_EQ(inUse(&f.m->modelPatients), 1);
    EXPECT_EQ(inUse(&f.m->locks.locks), 1);
    EXPECT_EQ(addCoreDataManagerPatient(nullptr, second), 0x7fffffff);

    EXPECT_EQ(delCoreDataManagerPatient(f.m, f.id), 0);
    EXPECT_EQ(getCoreDataManagerCMPatient(f.m, f.id), nullptr);
    EXPECT_EQ(inUse(&f.m->patients), 0);
    EXPECT_EQ(inUse(&f.m->modelPatients), 0);
    EXPECT_EQ(inUse(&f.m->locks.locks), 0);
    EXPECT_EQ(delCoreDataManagerPatient(f.m, f.id), 0); // a missing record is no error

    // The freed slot gives the same id again.
    EXPECT_EQ(addCoreDataManagerPatient(f.m, second), kCoreServiceId);
    EXPECT_EQ(getCoreDataManagerMEPatient(f.m, kCoreServiceId), second);
}

// Without its action locks a manager has no lock entry to pair with a
// record, so it accepts no patient, and a refusal leaves nothing behind.
TEST(CoreDataManager, NoActionLocksAcceptsNoPatient)
{
    // The argument builds the manager without action locks; the other tests use the default.
    Manager f(1);
    patient* me = createPatient(VESO_PATIENT_ADULT);
    EXPECT_EQ(addCoreDataManagerPatient(f.m, me), 0x7fffffff);
    EXPECT_EQ(inUse(&f.m->patients), 0);
    EXPECT_EQ(inUse(&f.m->modelPatients), 0);
    // A refused addition does not take the model patient over, so the test has to destroy it.
    destroyPatient(me);
}

// A proxy is only kept with its relay towards the owning server: without a
// cross bar there is none, and the addition leaves no record, lock entry or
// running proxy behind. (A relayed proxy is shown in RelayedPatientTest.)
TEST(CoreDataManager, ARemoteAdditionWithoutARelayLeavesNothing)
{
    Manager bare;
    EXPECT_EQ(addCoreDataManagerRemotePatient(bare.m, 0x00020003), 0x7fffffff); // no core service
    EXPECT_EQ(addCoreDataManagerRemotePatient(nullptr, 0x00020003), 0x7fffffff);
    EXPECT_EQ(inUse(&bare.m->patients), 0);

    veso_core_service* core = createVESOCoreService();
    cs_core_initarg coreInit{};
    coreInit.coreServiceId = kCoreServiceId;
    coreInit.host = core;
    ASSERT_EQ(initVESOCoreService(core, &coreInit), 0);
    {
        // This manager is created directly and not through the core service, so the test itself
        // must destroy and free it, and do so before the core service that its init arguments
        // point to.
        veso_coredatamanager* m = createVESOCoreDataManager();
        cs_cdm_initarg init = {0, kCoreServiceId, 0, 1, 1, 0, 0, core};
        ASSERT_EQ(initVESOCoreDataManager(m, &init), 0);
        EXPECT_EQ(addCoreDataManagerRemotePatient(m, 0x7fffffff), 0x7fffffff);
        // 0x00020003 is patient 3 of core service 2, while this manager belongs to 0x00010000. The
        // id is therefore well formed and remote, and the refusal comes from the absent relay.
        EXPECT_EQ(addCoreDataManagerRemotePatient(m, 0x00020003), 0x7fffffff);
        EXPECT_EQ(getCoreDataManagerCMPatient(m, 0x00020003), nullptr);
        EXPECT_EQ(inUse(&m->patients), 0);
        EXPECT_EQ(inUse(&m->locks.locks), 0);
        EXPECT_EQ(destroyVESOCoreDataManager(m), 0);
        std::free(m);
    }
    EXPECT_EQ(destroyVESOCoreService(core), 0);
    std::free(core);
}

// Shows that a lock entry can outlive its patient. The main thread holds the write lock, a reader
// queues behind it, the patient is deleted, and both must still be able to unlock by id
// afterwards.
TEST(CoreDataManager, DeletionUnderTheWriteLockAndAReaderWaitingThroughIt)
{
    LocalPatient f;
    EXPECT_EQ(lockCoreDataManagerPatientForRead(f.m, f.id), 0);
    EXPECT_EQ(lockCoreDataManagerPatientForRead(f.m, f.id), 0); // readers share
    EXPECT_EQ(unlockCoreDataManagerPatientFromRead(f.m, f.id), 0);
    EXPECT_EQ(unlockCoreDataManagerPatientFromRead(f.m, f.id), 0);

    ASSERT_EQ(lockCoreDataManagerPatientForWrite(f.m, f.id), 0);
    // 99 differs from the expected 0, so a result that was not written cannot pass as success.
    std::atomic<bool> started{false}, done{false};
    std::atomic<int> readResult{99};
    std::thread reader([&] {
        started = true;
        readResult = lockCoreDataManagerPatientForRead(f.m, f.id);
        if (readResult == 0)
            unlockCoreDataManagerPatientFromRead(f.m, f.id);
        done = true;
    });
    // This only proves that the thread runs; whether it has queued on the lock is settled by the
    // loop below.
    ASSERT_TRUE(waitFor(started));
    // The reader registers before it blocks; its registration keeps the
    // lock entry alive through the deletion below.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    cdm_patact_lock_waiting key = {f.id, 0};
    for (;;) {
        // The waiting table changes under this mutex, so the count is copied out while it is held
        // and the entry pointer is not used after the unlock.
        lockVESOMutex(&f.m->locks.mutex);
        auto* w = (cdm_patact_lock_waiting*)getFromVSortedArray(&f.m->locks.waiting, &key);
        int count = w != nullptr ? w->count : 0;
        unlockVESOMutex(&f.m->locks.mutex);
        // Two registrations are expected: this thread, which holds the write lock, and the blocked
        // reader. On timeout the loop just ends, and the checks that follow decide the outcome.
        if (count == 2 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(done.load());
    // The deletion succeeds; the entry stays for the threads on its lock
    // and the last unlock frees it.
    EXPECT_EQ(delCoreDataManagerPatient(f.m, f.id), 0);
    EXPECT_EQ(getCoreDataManagerCMPatient(f.m, f.id), nullptr);
    EXPECT_EQ(inUse(&f.m->modelPatients), 0);
    // The patient's records are gone, yet one lock entry remains for the two registered threads.
    EXPECT_EQ(inUse(&f.m->locks.locks), 1);
    EXPECT_EQ(unlockCoreDataManagerPatientFromWrite(f.m, f.id), 0);
    reader.join();
    // The reader obtains the lock although the patient was deleted while it waited. A result of 0
    // therefore does not prove that the patient still exists; look it up again after locking.
    EXPECT_EQ(readResult.load(), 0);
    EXPECT_EQ(inUse(&f.m->locks.locks), 0);
    // With the entry freed, the same id can be given out again and gets a new lock entry.
    patient* again = createPatient(VESO_PATIENT_ADULT);
    EXPECT_EQ(addCoreDataManagerPatient(f.m, again), kCoreServiceId);
    EXPECT_EQ(inUse(&f.m->locks.locks), 1);
}

// Three threads lock and unlock an id while a fourth keeps adding and deleting its patient.
// Refused additions and failed locks are tolerated; what must hold is that each lock obtained can
// be released.
TEST(CoreDataManager, LockingWhileAnotherThreadAddsAndDeletes)
{
    Manager f;
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; i < 200 && !stop; i++) {
            patient* me = createPatient(VESO_PATIENT_ADULT);
            if (addCoreDataManagerPatient(f.m, me) == 0x7fffffff) {
                destroyPatient(me);
                continue;
            }
            // The result is ignored here; a patient that is still present at the end is deleted
            // after the threads have joined.
            delCoreDataManagerPatient(f.m, kCoreServiceId);
        }
        stop = true;
    });
    std::vector<std::thread> lockers;
    for (int t = 0; t < 3; t++) {
        lockers.emplace_back([&, t] {
            for (int i = 0; i < 2000 && !stop; i++) {
                // One attempt in three is a write, shifted per thread: at i = 0 thread 0 writes
                // while threads 1 and 2 read, at i = 2 thread 1 writes.
                bool write = (i + t) % 3 == 0;
                int rc = write ? lockCoreDataManagerPatientForWrite(f.m, kCoreServiceId)
                               : lockCoreDataManagerPatientForRead(f.m, kCoreServiceId);
                // A failed attempt holds nothing, so it must skip the unlock.
                if (rc != 0)
                    continue;
                if (write)
                    EXPECT_EQ(unlockCoreDataManagerPatientFromWrite(f.m, kCoreServiceId), 0);
                else
                    EXPECT_EQ(unlockCoreDataManagerPatientFromRead(f.m, kCoreServiceId), 0);
            }
        });
    }
    for (std::thread& l : lockers)
        l.join();
    // Ends the adding thread early when the lockers finish first; in the other case that thread
    // has set the flag itself and stopped the lockers.
    stop = true;
    churn.join();
    if (getCoreDataManagerCMPatient(f.m, kCoreServiceId) != nullptr) {
        EXPECT_EQ(delCoreDataManagerPatient(f.m, kCoreServiceId), 0);
    }
}

TEST(CoreDataManager, CoreServiceOwnsTheManagerItAdds)
{
    veso_core_service* core = createVESOCoreService();
    ASSERT_NE(core, nullptr);
    cs_core_initarg coreInit{};
    coreInit.coreServiceId = kCoreServiceId;
    coreInit.host = core;
    ASSERT_EQ(initVESOCoreService(core, &coreInit), 0);
    cs_cdm_initarg init = {0, kCoreServiceId, 0, 1, 1, 0, 0, core};
    ASSERT_EQ(addCoreServiceDataManager(core, &init), 0);
    // A core service takes one manager; the second addition must fail and leave the first in
    // place.
    EXPECT_EQ(addCoreServiceDataManager(core, &init), -1);
    veso_coredatamanager* m = getCoreServiceDataManager(core);
    ASSERT_NE(m, nullptr);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    ASSERT_EQ(ops, getVESOCoreDataManagerOperations());

    patient* me = createPatient(VESO_PATIENT_ADULT);
    // From here the calls go through the operation tables: the manager's table gives the patient
    // and also the patient's own table.
    int id = ops->addCoreDataManagerPatient(m, me);
    ASSERT_EQ(id, kCoreServiceId);
    veso_coremanager_patient* p = ops->getCoreDataManagerCMPatient(m, id);
    const veso_coremanager_patient_ops* patientOps = ops->getCoreManagerPatientOperations(m);
    const cmpatient_datainfo* hr = patientOps->getCoreManagerPatientDataInfo(p, "HR");
    ASSERT_NE(hr, nullptr);
    EXPECT_EQ(hr->kind, 2);
    EXPECT_EQ(patientOps->getCoreManagerPatientDataInfo(p, "NO_SUCH_VARIABLE"), nullptr);
    EXPECT_NE(patientOps->getCoreManagerPatientDataBasicUnit(p, "HR"), nullptr);
    // The read-back starts at 0, so a read that reports success without writing a value is caught.
    float value = 66.0f, back = 0.0f;
    EXPECT_EQ(patientOps->setCoreManagerPatientDataByCMPIDs(p, 1, &hr->id, &value, 4), 0);
    EXPECT_EQ(patientOps->getCoreManagerPatientDataByCMPIDs(p, 1, &hr->id, &back, nullptr, nullptr), 0);
    EXPECT_EQ(back, 66.0f);
    EXPECT_EQ(patientOps->getCoreManagerPatientReference(p), id);

    EXPECT_EQ(delCoreDataManagerPatient(m, id), 0);
    // The core service destroys and frees the manager it owns.
    EXPECT_EQ(destroyVESOCoreService(core), 0);
    // Destroying clears the reference to the manager but not the core service's own memory, which
    // can still be queried here and is freed on the next line.
    EXPECT_EQ(getCoreServiceDataManager(core), nullptr);
    std::free(core);
}
