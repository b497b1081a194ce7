// A gateway's patient data: the value store's growth, change reports and
// refusals, and an engine that requires a patient of the core-manager
// patient fixture, subscribes, follows its values tick by tick, sees them
// frozen once the patient stops, and declines it.
#include "CorePatientFixture.h"
#include "PatientManagerDouble.h"
#include "TestEngine.h"
#include "VESOCoreServiceEngineEntries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

namespace {

using namespace coreservicetest;

// Exercises a gateway's patient values at two levels: first by calling the store's own functions
// on a bare gateway, then by requiring a patient through a whole core service with a doubled
// patient manager. Both levels report into recordChange, which appends to one vector that outlives
// the tests. Tests drain it with takeChanges, or block in waitForChanges where the report follows
// a subscribe or a tick. Each fixture drains it in SetUp, so a count starts from zero. Values are
// read straight from the entry's arrays, as an engine reads them.
constexpr const char* kWarning = "Invalid or null argument/variable";
constexpr int kPatient = 0x10002;

// One call of the change callback, kept in its argument order so a test can check both the order
// of reports and the step from the old value to the new.
struct Change {
    int patient, index;
    float before, after;
};
// Guards changes. The mutex and the condition variable are needed because a report may arrive from
// a thread other than the one running the test.
std::mutex changesLock;
std::condition_variable changed;
std::vector<Change> changes;

// Records a report and wakes a waiter. The owner is checked without ending the call, so a wrong
// one fails the test but the report is still kept.
int recordChange(void* owner, int patient, int index, float before, float after)
{
    EXPECT_EQ(owner, nullptr);
    {
        std::lock_guard<std::mutex> lock(changesLock);
        changes.push_back({patient, index, before, after});
    }
    // Notified after the inner scope has released changesLock, so a woken waiter does not run
    // straight into a held mutex.
    changed.notify_all();
    return 0;
}

// Swaps the shared vector with an empty one under the lock. A report is therefore handed out once,
// and the next count or wait starts from zero.
std::vector<Change> takeChanges()
{
    std::lock_guard<std::mutex> lock(changesLock);
    std::vector<Change> out;
    out.swap(changes);
    return out;
}

// Waits until at least n reports have gathered since the last takeChanges. The condition is tested
// under the lock before sleeping, so a report that came earlier counts. It takes nothing out, and
// returns false after five seconds so a missing report fails the test instead of hanging it.
bool waitForChanges(size_t n)
{
    std::unique_lock<std::mutex> lock(changesLock);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return changes.size() >= n; });
}

// Loads the float in place and atomically, since a running service may store to it meanwhile. The
// pointer from get is used unchecked, so index must lie below the array's size.
float valueAt(gateway_patdata* e, int index)
{
    return std::atomic_ref<float>(*(float*)e->values.get(&e->values, index)).load();
}

// The same in-place load for the state beside a value. The tests see 0 at an index that was just
// grown and 2 after an override.
int32_t stateAt(gateway_patdata* e, int index)
{
    return std::atomic_ref<int32_t>(*(int32_t*)e->states.get(&e->states, index)).load();
}

// A gateway initialised without a core service, enough for the store's functions. The patient
// serves the tests that build a Controller and call the update callback by hand.
struct ValueStore : ::testing::Test {
    veso_eng_gateway gateway{};
    pdc_test::CorePatient patient;
    void SetUp() override
    {
        takeChanges();
        // The type stays zero here, which gives a gateway that keeps values, unlike the one of
        // type CS_GATEWAY_TYPE_NO_VALUES further down.
        veso_gateway_initarg arg{};
        arg.engineId = 0x10;
        arg.protocol = 4;
        ASSERT_EQ(initVESOCoreServiceGateway(&gateway, &arg), 0);
    }
    // The growth test leaves its patient in the table, so destroying must succeed with an entry
    // still held.
    void TearDown() override { EXPECT_EQ(destroyVESOCoreServiceGateway(&gateway), 0); }
};

TEST_F(ValueStore, StoringGrowsBothArraysInPlaceAndReportsOnlyChanges)
{
    ASSERT_EQ(addCoreServiceGatewayPatient(&gateway, kPatient, 0, recordChange), 0);
    // The null callback makes this check bite: had the second add replaced the first one's
    // callback, the store at index 5 would bring no report below.
    EXPECT_EQ(addCoreServiceGatewayPatient(&gateway, kPatient, 4, nullptr), 0); // kept as it was
    gateway_patdata* e = getCoreServiceGatewayPatient(&gateway, kPatient);
    ASSERT_NE(e, nullptr);
    // Remembered so that growth can be shown not to move the array. An engine holds the array's
    // address and reads through it, so moved storage would leave it on old memory.
    void* storage = e->values.data;

    // Index 5 gives a size of 5 + 1 = 6 in the values and the states alike, and the skipped
    // indexes 0 to 4 must read as zero.
    EXPECT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, 5, 1.5f), 0);
    EXPECT_EQ(e->values.getSize(&e->values), 6);
    EXPECT_EQ(e->states.getSize(&e->states), 6);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(valueAt(e, i), 0.0f);
        EXPECT_EQ(stateAt(e, i), 0);
    }
    EXPECT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, 5, 1.5f), 0); // same value: no report
    EXPECT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, 3, 0.0f), 0); // 0.0 at a fresh index: none
    std::vector<Change> seen = takeChanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].patient, kPatient);
    EXPECT_EQ(seen[0].index, 5);
    EXPECT_EQ(seen[0].after, 1.5f);

    // The last index keeps the storage where the engine reads it.
    EXPECT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, 0xEE4, 2.0f), 0);
    EXPECT_EQ(e->values.data, storage);
    // 0xEE4 is 3812, so the size becomes 3813, which is 0xEE5 and also the first index refused
    // below.
    EXPECT_EQ(e->values.getSize(&e->values), 0xEE5);
    // Four separate refusals: an index past the end, a negative index, the id 0x7FFFFFFF, and a
    // patient that was never added. They must log four warnings in total.
    CapturedLog out = captureLog([&] {
        EXPECT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, 0xEE5, 2.0f), -1);
        EXPECT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, -1, 2.0f), -1);
        EXPECT_EQ(addCoreServiceGatewayPatientData(&gateway, 0x7FFFFFFF, 1, 2.0f), -1);
        EXPECT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient + 1, 1, 2.0f), -1);
    });
    EXPECT_EQ(countOf(out.err, kWarning), 4u);
}

TEST_F(ValueStore, TheUpdateCallbackWritesUpdatesThenOverridesWithinTheArraysUntilThePatientStops)
{
    ASSERT_EQ(addCoreServiceGatewayPatient(&gateway, kPatient, 0, recordChange), 0);
    // Storing 0.0 at index 2 sizes the arrays to 3 without a report, so the reports taken below
    // come from the update callback alone.
    ASSERT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, 2, 0.0f), 0);
    gateway_patdata* e = getCoreServiceGatewayPatient(&gateway, kPatient);
    // The callback finds its entry through the service's owner and patient_id, so both must be set
    // before it is called.
    pdc_test::Controller c(patient);
    c.service.owner = &gateway;
    c.service.patient_id = kPatient;
    EXPECT_EQ(engAppPatientDataServiceAgentDataUpdates(&c.service, c.get()), 0); // nothing to do

    // Replaces a list's rows. The reset comes first because add with index -1 appends, and the
    // order of the rows decides the order of the reports.
    auto rows = [&](varray* list, std::vector<patdata_update_row> r) {
        list->reset(list);
        for (auto& row : r)
            list->add(list, -1, &row);
    };
    // An override of an unchanged value still reports: its state changes.
    rows(&c->updates, {{1, 4.0f}, {0xEE5, 1.0f}, {2, 0.0f}, {7, 1.0f}});
    // With a size of 3, update 1 goes from 0.0 to 4.0 and reports, 0xEE5 is refused, 2 stays 0.0
    // and is silent, and 7 is not stored. Override 0 keeps 0.0 and override 1 keeps 4.0, yet both
    // report because their states become 2.
    rows(&c->overrides, {{0, 0.0f}, {1, 4.0f}});
    // The -1 says that some row failed. It does not stop the cycle: the overrides, handled after
    // the bad update, are still written.
    CapturedLog out = captureLog([&] { EXPECT_EQ(engAppPatientDataServiceAgentDataUpdates(&c.service, c.get()), -1); });
    EXPECT_EQ(countOf(out.err, kWarning), 1u); // 0xEE5; index 7 lies beyond the arrays
    EXPECT_EQ(valueAt(e, 1), 4.0f);
    EXPECT_EQ(stateAt(e, 1), 2);
    EXPECT_EQ(stateAt(e, 0), 2);
    EXPECT_EQ(e->values.getSize(&e->values), 3); // never grown by an update
    std::vector<Change> seen = takeChanges();
    ASSERT_EQ(seen.size(), 3u); // update 1, override 0, override 1
    EXPECT_EQ(seen[0].index, 1);
    EXPECT_EQ(seen[1].index, 0);
    EXPECT_EQ(seen[2].index, 1);
    // Only the updates are emptied. The two overrides stay in their list and now match both value
    // and state, so the cycle has nothing to report.
    rows(&c->updates, {});
    EXPECT_EQ(engAppPatientDataServiceAgentDataUpdates(&c.service, c.get()), 0); // the same overrides again
    EXPECT_TRUE(takeChanges().empty());

    // Resetting keeps the entry and its values but closes it to updates, so e stays usable until
    // the delete below.
    EXPECT_EQ(resetCoreServiceGatewayPatient(&gateway, kPatient), 0);
    rows(&c->updates, {{1, 9.0f}});
    out = captureLog([&] { EXPECT_EQ(engAppPatientDataServiceAgentDataUpdates(&c.service, c.get()), -1); });
    // One update and two overrides are waiting, yet a single warning is logged: the refusal covers
    // the cycle, not each row.
    EXPECT_EQ(countOf(out.err, kWarning), 1u);
    EXPECT_EQ(valueAt(e, 1), 4.0f);
    EXPECT_EQ(delCoreServiceGatewayPatient(&gateway, kPatient), 0);
    EXPECT_EQ(delCoreServiceGatewayPatient(&gateway, kPatient), -1);
}

// A cycle's rows are replaced under one hold of the entry's lock, let go
// around each change's report: a report finds the rows after its own not
// yet replaced, and the lock free for a callback that takes it.
gateway_patdata* sReported = nullptr;
std::vector<std::pair<float, int>> sSeenAtReport; // the next index's value, and the lock's try

// Reads the entry from inside a report. It looks at index + 1, so the arrays must be one longer
// than the highest index that is updated.
int seeNextRow(void*, int, int index, float, float)
{
    // A try instead of a wait: if the lock were still held, this would return an error number at
    // once and be recorded, where a blocking call could hang the test.
    const int locked = pthread_rwlock_trywrlock(&sReported->lock);
    if (locked == 0)
        pthread_rwlock_unlock(&sReported->lock);
    sSeenAtReport.push_back({valueAt(sReported, index + 1), locked});
    return 0;
}

TEST_F(ValueStore, EachReportFindsTheLaterRowsNotYetReplacedAndTheLockFree)
{
    ASSERT_EQ(addCoreServiceGatewayPatient(&gateway, kPatient, 0, seeNextRow), 0);
    // Index 3 gives a size of 4, so the report for index 2 can still read its neighbour. The value
    // must be 0.0, which brings no report: sReported is not set until the next line, and
    // seeNextRow dereferences it.
    ASSERT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, 3, 0.0f), 0);
    sReported = getCoreServiceGatewayPatient(&gateway, kPatient);
    sSeenAtReport.clear();
    pdc_test::Controller c(patient);
    c.service.owner = &gateway;
    c.service.patient_id = kPatient;
    for (patdata_update_row row : {patdata_update_row{0, 1.0f}, {1, 2.0f}, {2, 3.0f}})
        c->updates.add(&c->updates, -1, &row);
    EXPECT_EQ(engAppPatientDataServiceAgentDataUpdates(&c.service, c.get()), 0);
    // The report for index 0 finds 0.0 at index 1, not yet 2.0, and the one for index 1 finds 0.0
    // at index 2, not yet 3.0. No row writes index 3, so the last pair proves only that the lock
    // was free. The second 0 in each pair is the successful try.
    const std::vector<std::pair<float, int>> expected = {{0.0f, 0}, {0.0f, 0}, {0.0f, 0}};
    EXPECT_EQ(sSeenAtReport, expected);
    EXPECT_EQ(valueAt(sReported, 2), 3.0f);
    EXPECT_EQ(delCoreServiceGatewayPatient(&gateway, kPatient), 0);
}

TEST_F(ValueStore, AGatewayOfTypeTwoKeepsNoValues)
{
    // A gateway of its own, since the fixture's keeps values. TearDown does not know of it, so the
    // test has to destroy it itself.
    veso_eng_gateway none{};
    veso_gateway_initarg arg{};
    arg.type = CS_GATEWAY_TYPE_NO_VALUES;
    arg.engineId = 0x11;
    ASSERT_EQ(initVESOCoreServiceGateway(&none, &arg), 0);
    captureLog([&] { EXPECT_EQ(addCoreServiceGatewayPatient(&none, kPatient, 100, nullptr), -1); });
    EXPECT_EQ(getCoreServiceGatewayPatient(&none, kPatient), nullptr);
    EXPECT_EQ(destroyVESOCoreServiceGateway(&none), 0);
}

// ---- an engine on the core-manager patient fixture ----

struct EnginePatient : ::testing::Test {
    pdc_test::CorePatient patient;
    veso_core_service core{};
    PatientManagerDouble manager;
    TestEngine engine;
    // Declared after engine, whose tunnel's address it holds, so it is destroyed before the engine
    // is.
    EngineRecord record{0x10, 4, 3, &engine.tunnel, {1}, "Simulation Engine"};
    veso_service_applicant applicant{CS_ENGINE_APPLICANT};
    int gatewayHandle = -1;

    void SetUp() override
    {
        takeChanges();
        patient.record.reference = kPatient;
        pdc_test::current() = &patient;
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        manager.patients = {kPatient};
        manager.withRecord = {kPatient};
        manager.patientRecord = &patient.record;
        manager.patientOps = pdc_test::patientOps();
        manager.installIn(&core);
        gatewayHandle = engineRegisterWithCoreService(&core, &record.arg);
        // A handle carries the engine id in its top byte and a slot in its low 16 bits: id 0x10
        // with slot 0 gives 0x10000000.
        ASSERT_EQ(gatewayHandle, 0x10000000);
    }
    void TearDown() override
    {
        // The engine leaves while the core still exists, since unregistering works on the core's
        // tables.
        EXPECT_EQ(engineUnRegisterWithCoreService(&core, &record.arg), 0);
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
    }
    veso_eng_gateway* gateway() { return getCoreServiceSimEngineGateway(&core); }
    // Builds a require: slot -1 because none is assigned yet, and values as the place where the
    // address of the entry's value array is put.
    veso_gateway_service_req request(void** values)
    {
        return {0x10, -1, kPatient, 168, values, recordChange};
    }
    // Subscribes one name and returns the subscribe's own result. The reply is written only when
    // exactly one came back; otherwise the caller's row keeps what it held.
    int subscribe(int handle, const char* name, patsub_reply_row* reply)
    {
        varray requests, replies;
        initVESOArray(&requests, 1, 1, sizeof(patsub_request_row));
        initVESOArray(&replies, 1, 1, sizeof(patsub_reply_row));
        patsub_request_row r{0, 0, ""};
        // The name starts zeroed and the copy stops one byte short, so it stays terminated even if
        // it is cut.
        std::strncpy(r.name, name, sizeof(r.name) - 1);
        requests.add(&requests, -1, &r);
        const int result = simSubscribePatient(&core, handle, nullptr, kPatient, &requests, &replies);
        // Copied out before the arrays are deleted, because get returns a pointer into the array's
        // storage.
        if (replies.getSize(&replies) == 1)
            *reply = *(patsub_reply_row*)replies.get(&replies, 0);
        deleteVESOArray(&requests);
        deleteVESOArray(&replies);
        return result;
    }
};

TEST_F(EnginePatient, AnEngineRequiresFollowsAndDeclinesAPatient)
{
    void* values = nullptr;
    veso_gateway_service_req req = request(&values);
    const int handle = requireApplicationService(&core, 0x10, &applicant, &req);
    ASSERT_EQ(handle, 0x10000001); // slot 0 is the gateway's own
    // A second require for the same patient, without a values pointer or a callback. It must
    // return the same handle, add no second entry and leave the first callback in place.
    veso_gateway_service_req second = {0x10, -1, kPatient, 5, nullptr, nullptr};
    EXPECT_EQ(requireApplicationService(&core, 0x10, &applicant, &second), handle);
    EXPECT_EQ(gateway()->patients.table.getInuseSize(&gateway()->patients.table), 1);
    gateway_patdata* e = getCoreServiceGatewayPatient(gateway(), kPatient);
    ASSERT_NE(e, nullptr);
    // The engine is given the address of the store's own array, not of a copy, which is why it can
    // follow values without asking again.
    EXPECT_EQ(values, &e->values);
    EXPECT_EQ(e->callback, recordChange); // the first require's

    patient.set("HR", 70.0f);
    patsub_reply_row reply{};
    ASSERT_EQ(subscribe(handle, "HR", &reply), 1); // the subscribe's count of replies, no failed store
    EXPECT_EQ(valueAt(e, reply.id), 70.0f); // seeded from the reply
    // Seeding the value is itself a change and brings a report. It is awaited and drained so that
    // the next report taken is the tick's.
    ASSERT_TRUE(waitForChanges(1));
    takeChanges();

    patient.set("HR", 72.0f);
    patient.tick();
    ASSERT_TRUE(waitForChanges(1));
    std::vector<Change> seen = takeChanges();
    EXPECT_EQ(seen[0].index, reply.id);
    EXPECT_EQ(seen[0].before, 70.0f);
    EXPECT_EQ(seen[0].after, 72.0f);
    EXPECT_EQ(valueAt(e, reply.id), 72.0f);

    // The patient stops: its service stops, the values stay, updates are refused.
    EXPECT_EQ(delCoreServiceGatewayServiceAgentPatient(gateway(), 0, kPatient), 0);
    EXPECT_EQ(delCoreServiceGatewayServiceAgentPatient(gateway(), 0, kPatient + 5), 0); // none held
    // The agent is still in slot 1 after the stop; it is the decline below that empties the slot.
    auto* service = (veso_patdataservice_agt*)getServiceProviderAgent(&gateway()->provider, 1);
    ASSERT_NE(service, nullptr);
    patdata_update_row row{reply.id, 99.0f};
    // The row is put in by hand and the callback called directly, so the refusal is tested without
    // relying on a cycle of the stopped service. The 99.0 must not replace 72.0.
    service->controller.updates.add(&service->controller.updates, -1, &row);
    captureLog([&] { EXPECT_EQ(engAppPatientDataServiceAgentDataUpdates(service, &service->controller), -1); });
    EXPECT_EQ(valueAt(e, reply.id), 72.0f);

    // Decline, then require again: a fresh entry.
    veso_gateway_service_req decline = {0x10, 1, kPatient, 0, nullptr, nullptr};
    // Returns the slot that was declined. The two requires shared one handle, and a single decline
    // ends the agent and the entry, so e and service must not be used after it.
    EXPECT_EQ(declineApplicationService(&core, handle, &applicant, &decline), 1);
    EXPECT_EQ(getCoreServiceGatewayPatient(gateway(), kPatient), nullptr);
    EXPECT_EQ(getServiceProviderAgent(&gateway()->provider, 1), nullptr);
    const int again = requireApplicationService(&core, 0x10, &applicant, &req);
    ASSERT_GT(again, 0x10000000);
    e = getCoreServiceGatewayPatient(gateway(), kPatient);
    ASSERT_NE(e, nullptr);
    // An empty array shows that the earlier 72.0 was not carried over into the new entry.
    EXPECT_EQ(e->values.getSize(&e->values), 0);
    // The low 16 bits of the handle are the slot, and declining returns that number again.
    decline.slot = again & 0xFFFF;
    EXPECT_EQ(declineApplicationService(&core, again, &applicant, &decline), decline.slot);
}

TEST_F(EnginePatient, ARequireWhoseServiceCannotStartLeavesNothing)
{
    // A copy of the working table with one function replaced, so the failing identity card is the
    // sole difference from a require that succeeds.
    veso_coremanager_patient_ops failing = *pdc_test::patientOps();
    failing.getCoreManagerPatientIDCard = [](veso_coremanager_patient*, cmpatient_ident*) { return -1; };
    manager.patientOps = &failing;
    void* values = nullptr;
    veso_gateway_service_req req = request(&values);
    EXPECT_EQ(requireApplicationService(&core, 0x10, &applicant, &req), -1);
    // A refused require must not leave the engine with the address of an entry that has been taken
    // back.
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(getCoreServiceGatewayPatient(gateway(), kPatient), nullptr);
    EXPECT_EQ(getServiceProviderAgent(&gateway()->provider, 1), nullptr);

    veso_service_applicant other{0};
    // The working operations are back, so the two refusals below come from the applicant and from
    // the engine id, not from the patient.
    manager.patientOps = pdc_test::patientOps();
    EXPECT_EQ(requireApplicationService(&core, 0x10, &other, &req), -1); // not an engine
    // Names engine 0x12 in a request made to the service of engine 0x10, which must not act for
    // another engine.
    veso_gateway_service_req foreign = {0x12, -1, kPatient, 0, nullptr, nullptr};
    EXPECT_EQ(requireApplicationService(&core, 0x10, &applicant, &foreign), -1);
}

// A stop ends the patient's services before the patient is freed: an
// engine's require that comes after it (a connect late on the start's
// event) is refused and leaves nothing on the patient.
TEST_F(EnginePatient, AStoppedPatientGetsNoNewService)
{
    veso_coremanager_patient_ops stopped = *pdc_test::patientOps();
    // Just the state is changed; the identity card and the rest still answer, so the refusal can
    // be put down to the stopped state.
    stopped.getCoreManagerPatientState = [](veso_coremanager_patient*) { return VESO_CMPATIENT_STATE_STOPPED; };
    manager.patientOps = &stopped;
    void* values = nullptr;
    veso_gateway_service_req req = request(&values);
    captureLog([&] { EXPECT_EQ(requireApplicationService(&core, 0x10, &applicant, &req), -1); });
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(getCoreServiceGatewayPatient(gateway(), kPatient), nullptr);
    EXPECT_EQ(getServiceProviderAgent(&gateway()->provider, 1), nullptr);
}

} // namespace
