// The synchronisation thread of a local patient whose model patient is not
// started, with the model's external-data timer ticked by hand: every tick
// the test makes is one cycle, so what a cycle moves, which cycles refresh
// the drugs and what a stop does are seen cycle by cycle.
#include "ControllerOnPatient.h"
#include "ManagerFixture.h"
#include "VESOCoreManagerPatientOnset.h"
#include "VESOCoreManagerPatientModelLinks.h"
#include "VESOCoreManagerPatientSync.h"

#include "PatientDrugs.h"
#include "drug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using cdm_test::liveValue;
using cdm_test::setLiveValue;
using cdm_test::Stored;
using cdm_test::stored;

namespace {

constexpr int kDeadlineUs = 5000000;

struct HandClockPatient : cdm_test::LocalPatient {
    int mark()
    {
        lockVESOCondMutexPair(&p->update);
        int m = p->update.mark;
        unlockVESOCondMutexPair(&p->update);
        return m;
    }

    // Raises the timer's tick count by n and waits for the cycle's wake-up:
    // the number of wake-ups seen (1 for one cycle).
    int tick(int n = 1)
    {
        int before = mark();
        lockVESOCondMutexPair(&p->timer->pair);
        p->timer->tickCount += n;
        broadcastVESOCondMutex(&p->timer->pair);
        unlockVESOCondMutexPair(&p->timer->pair);
        lockVESOCondMutexPair(&p->update);
        for (int waited = 0; p->update.mark == before && waited < kDeadlineUs; waited += 10000)
            waitVESOCondForDuration(&p->update, 10000);
        unlockVESOCondMutexPair(&p->update);
        // A second cycle would need a further tick: none can follow.
        return mark() - before;
    }

    int link(const char* name, int direction, int period)
    {
        EXPECT_EQ(_addCoreManagerPatientModelSubscription(p, name, direction, &period), 0);
        return getCoreManagerPatientDataInfo(p, name)->id;
    }
};

void setConcentrations(patient* me, std::initializer_list<std::pair<const char*, float>> drugs)
{
    lockForWrite(&me->drugconcentrationslock);
    resetVArray(&me->drugconcentrations);
    for (const auto& [name, effect] : drugs) {
        DrugConcentration c{};
        std::strncpy(c.name, name, sizeof(c.name) - 1);
        c.concentration[VESO_CONCENTRATION_EFFECT] = effect;
        addToVArray(&me->drugconcentrations, -1, &c);
    }
    unlockFromWrite(&me->drugconcentrationslock);
}

} // namespace

TEST(SyncThread, ACycleCarriesOutsideValuesInAndModelValuesOut)
{
    HandClockPatient f;
    int hr = f.link("HR", VESO_CMP_MODEL_SUBSCRIPTION, 0);
    f.link("HR", VESO_CMP_MODEL_PUBLICATION, 0);
    int sao2 = f.link("SAO2", VESO_CMP_MODEL_PUBLICATION, 120000); // every tenth tick

    // The first cycle runs as soon as the tick count leaves 0.
    setLiveValue(f.me, "HR", 61.0f);
    ASSERT_EQ(f.tick(), 1);
    EXPECT_EQ(stored(f.p, "HR").value, 61.0f);
    EXPECT_EQ(stored(f.p, "HR").flag, 0);

    float once = 90.0f;
    ASSERT_EQ(setCoreManagerPatientDataByCMPIDs(f.p, 1, &hr, &once, 4), 0);
    ASSERT_EQ(f.tick(), 1);
    EXPECT_EQ(liveValue(f.me, "HR"), 90.0f);
    EXPECT_EQ(stored(f.p, "HR"), (Stored{90.0f, 0, 4}));

    float held = 95.0f;
    ASSERT_EQ(overrideCoreManagerPatientDataByCMPIDs(f.p, 1, &hr, &held, 6), 0);
    for (int i = 0; i < 2; i++) {
        setLiveValue(f.me, "HR", 40.0f);
        ASSERT_EQ(f.tick(), 1);
        EXPECT_EQ(liveValue(f.me, "HR"), 95.0f);
        EXPECT_EQ(stored(f.p, "HR"), (Stored{95.0f, 2, 6}));
    }

    // Missed ticks give one cycle at the current tick, which serves the
    // 120 ms group whose tick 10 it slept through: the value does not wait
    // a whole period more for tick 20.
    float before = liveValue(f.me, "SAO2");
    float sat = before == 93.0f ? 94.0f : 93.0f;
    ASSERT_EQ(setCoreManagerPatientDataByCMPIDs(f.p, 1, &sao2, &sat, 0), 0);
    struct Step {
        int ticks; // to add; the count goes 4, 9, 11
        bool written;
    } steps[] = {{5, false}, {2, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ticks);
        ASSERT_EQ(f.tick(s.ticks), 1);
        EXPECT_EQ(liveValue(f.me, "SAO2"), s.written ? sat : before);
        EXPECT_EQ(stored(f.p, "SAO2").flag, s.written ? 0 : 1);
    }
}

TEST(SyncThread, DrugConcentrationsRefreshEveryTenthCycle)
{
    HandClockPatient f;
    std::string drug = cdm_test::firstDrugName();
    const char* drugName = drug.c_str();
    ASSERT_EQ(cdm_test::describeDrugs(f.m, {drugName}), 1);
    ASSERT_GE(addCoreManagerPatientDataInfo(f.p, drugName), 0);
    int id = getCoreManagerPatientDataInfo(f.p, drugName)->id;

    for (float effect : {0.25f, 0.75f}) {
        SCOPED_TRACE(effect);
        // A drug without a record in the patient is passed over.
        setConcentrations(f.me, {{"NO_RECORD_DRUG", 0.5f}, {drugName, effect}});
        ASSERT_EQ(updateCMPatientDataByCMPID(&f.p->data, id, -1.0f, {0, 7}), 0);
        for (int cycle = 1; cycle < 10; cycle++) {
            ASSERT_EQ(f.tick(), 1);
            EXPECT_EQ(stored(f.p, drugName), (Stored{-1.0f, 0, 7})) << "cycle " << cycle;
        }
        ASSERT_EQ(f.tick(), 1);
        EXPECT_EQ(stored(f.p, drugName), (Stored{effect, 1, 0}));
    }
}

TEST(SyncThread, StopJoinsTheThreadAndWakesAWaiterOnceMore)
{
    HandClockPatient f;
    ASSERT_NE(f.p->syncThread, (pthread_t)0);
    std::atomic<bool> waiting{false}, woken{false};
    std::thread waiter([&] {
        lockVESOCondMutexPair(&f.p->update);
        int seen = f.p->update.mark;
        waiting = true;
        for (int waited = 0; f.p->update.mark == seen && waited < kDeadlineUs; waited += 10000)
            waitVESOCondForDuration(&f.p->update, 10000);
        woken = f.p->update.mark != seen;
        unlockVESOCondMutexPair(&f.p->update);
    });
    while (!waiting)
        std::this_thread::yield();
    // The waiter holds the pair's mutex until it waits, so the wake-up of
    // the stop cannot come before it.
    EXPECT_EQ(stopVESOCoreManagerPatient(f.p), 0);
    EXPECT_EQ(f.p->syncThread, (pthread_t)0);
    waiter.join();
    EXPECT_TRUE(woken);
}

// A client's ramp through its data controller: the patient's own ramp,
// advanced by the cycles, carried into the model by the publication pass
// and no longer listed once it has arrived.
TEST(SyncThread, AClientsRampRunsInThePatientAndReachesTheModel)
{
    HandClockPatient f;
    veso_core_service* core = createVESOCoreService();
    cs_core_initarg arg{};
    arg.coreServiceId = cdm_test::kCoreServiceId;
    arg.host = core;
    ASSERT_EQ(initVESOCoreService(core, &arg), 0);
    {
        cdm_test::ControllerOnPatient c(f.p, core);
        setLiveValue(f.me, "SAO2", 90.0f);
        patpub_request_row pub{0, {}};
        std::strncpy(pub.name, "SAO2", sizeof(pub.name) - 1);
        patpub_reply_row published{};
        ASSERT_EQ(c.request(x_publishPatient, pub, &published), 1);

        varray rows;
        ASSERT_EQ(initVESOArray(&rows, 1, 1, sizeof(patdata_onset_row)), 0);
        patdata_onset_row ramp = {published.id, 96.0f, 120};
        rows.add(&rows, -1, &ramp);
        EXPECT_EQ(x_onsetPatient(c.get(), nullptr, c.get()->patient_id, VESO_ONSET_KIND_RAMP, &rows), 1);
        deleteVESOArray(&rows);

        varray list;
        ASSERT_EQ(initVESOArray(&list, 2, 2, sizeof(cmp_onset_listentry)), 0);
        EXPECT_EQ(getCoreManagerPatientOnSetableVariableList(f.p, &list), 1);
        float last = 90.0f;
        bool between = false;
        int cycles = 0;
        for (; cycles < 30 && liveValue(f.me, "SAO2") != 96.0f; cycles++) {
            ASSERT_EQ(f.tick(), 1);
            float now = liveValue(f.me, "SAO2");
            EXPECT_GE(now, last);
            between = between || (now > 90.0f && now < 96.0f);
            last = now;
        }
        EXPECT_EQ(liveValue(f.me, "SAO2"), 96.0f);
        EXPECT_TRUE(between);
        EXPECT_LE(cycles, 12);
        ASSERT_EQ(f.tick(), 1);
        list.reset(&list);
        EXPECT_EQ(getCoreManagerPatientOnSetableVariableList(f.p, &list), 0);
        deleteVESOArray(&list);
    }
    EXPECT_EQ(destroyVESOCoreService(core), 0);
    std::free(core);
}
