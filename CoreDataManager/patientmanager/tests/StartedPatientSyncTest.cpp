// The synchronisation thread of a local patient whose real adult model
// patient runs on its own clock: a client waiting on the update condition
// wakes once per tick of the model's external-data timer (counted against
// that timer, not the wall clock), a subscribed heart rate follows the
// model, and a paused patient wakes nobody.
#include "ManagerFixture.h"
#include "PatientLifecycle.h"
#include "RealPatient.h"
#include "VESOCoreManagerPatientModelLinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kDeadlineUs = 20000000;
constexpr int kStepUs = 2000;

int32_t ticksOf(schedtimer* timer)
{
    lockVESOCondMutexPair(&timer->pair);
    int32_t n = timer->tickCount;
    unlockVESOCondMutexPair(&timer->pair);
    return n;
}

// Counts the update marks it sees change, until told to end.
struct Waiter {
    explicit Waiter(mtxcondpair* pair) : pair(pair), thread([this] { run(); }) {}
    ~Waiter()
    {
        done = true;
        thread.join();
    }
    void run()
    {
        lockVESOCondMutexPair(pair);
        int seen = pair->mark;
        while (!done) {
            waitVESOCondForDuration(pair, 50000);
            if (pair->mark != seen) {
                seen = pair->mark;
                wakes++;
            }
        }
        unlockVESOCondMutexPair(pair);
    }
    mtxcondpair* pair;
    std::atomic<bool> done{false};
    std::atomic<int> wakes{0};
    std::thread thread;
};

} // namespace

TEST(StartedPatientSync, WakesClientsOncePerTickFollowsTheModelAndRestsWhilePaused)
{
    real_patient::setUpModelEngine();
    veso_coredatamanager* m = createVESOCoreDataManager();
    cs_cdm_initarg init = {0, cdm_test::kCoreServiceId, 0, 1, 1, 0, 0, nullptr};
    ASSERT_EQ(initVESOCoreDataManager(m, &init), 0);
    patient* model = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(initPatient(model, nullptr), 0);
    int id = addCoreDataManagerPatient(m, model);
    veso_coremanager_patient* p = getCoreDataManagerCMPatient(m, id);
    ASSERT_NE(p, nullptr);
    int period = 0;
    ASSERT_EQ(addCoreManagerPatientModelSubscription(p, "HR", &period), 0);
    int hr = getCoreManagerPatientDataInfo(p, "HR")->id;
    ASSERT_EQ(startPatient(model), 0);

    {
        Waiter waiter(&p->update);
        // Fifty ticks of the model's clock: as many wake-ups at most, give
        // or take the tick in progress at either end; ticks missed by a slow
        // cycle (or a busy machine) give one wake-up.
        int32_t first = ticksOf(p->timer);
        int wakesBefore = waiter.wakes;
        for (int waited = 0; ticksOf(p->timer) < first + 50 && waited < kDeadlineUs; waited += kStepUs)
            vesoUSleep(kStepUs);
        int ticks = ticksOf(p->timer) - first;
        int wakes = waiter.wakes - wakesBefore;
        ASSERT_GE(ticks, 50);
        EXPECT_LE(wakes, ticks + 2);
        EXPECT_GE(wakes, 1);

        // The store takes the model's heart rate in place of a stale value.
        bool followed = false;
        for (int round = 0; round < 3; round++) {
            ASSERT_EQ(updateCMPatientDataByCMPID(&p->data, hr, -1.0f - round, {0, 0}), 0);
            bool same = false;
            for (int waited = 0; !same && waited < kDeadlineUs; waited += kStepUs) {
                vesoUSleep(kStepUs);
                float value = cdm_test::stored(p, "HR").value;
                same = value == cdm_test::liveValue(model, "HR") && value >= 0.0f;
            }
            followed = same;
            if (!followed)
                break;
        }
        EXPECT_TRUE(followed);

        // Paused: the clock stands and nobody is woken. The tick in flight
        // when the pause came may still end in one last cycle.
        ASSERT_EQ(pausePatient(model), 0);
        int32_t stood = -1;
        int wakesPaused = -1;
        for (int tries = 0; tries < 20 && (stood != ticksOf(p->timer) || wakesPaused != waiter.wakes); tries++) {
            stood = ticksOf(p->timer);
            wakesPaused = waiter.wakes;
            vesoUSleep(100000);
        }
        vesoUSleep(200000);
        EXPECT_EQ(ticksOf(p->timer), stood);
        EXPECT_EQ(waiter.wakes, wakesPaused);
    }

    EXPECT_EQ(stopPatient(model), 0);
    EXPECT_EQ(delCoreDataManagerPatient(m, id), 0);
    EXPECT_EQ(destroyVESOCoreDataManager(m), 0);
    std::free(m);
}
