// The engine patient's threads and its links to the core service: start
// and stop, the publication thread's wake of the board data controllers,
// and one subscription and publication per variable and connection.
#include "SEPatientFixture.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Waits until the wake pair's mark has risen by `by`, for at most 5 s.
bool wakesRise(veso_simulationengine_patient* p, int by)
{
    lockVESOCondMutexPair(&p->wake);
    int target = p->wake.mark + by;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (p->wake.mark < target && std::chrono::steady_clock::now() < deadline)
        waitVESOCondForDuration(&p->wake, 50000);
    bool risen = p->wake.mark >= target;
    unlockVESOCondMutexPair(&p->wake);
    return risen;
}

TEST_F(SEPatientTest, TimersAreInTheirSlots)
{
    struct Row {
        int slot;
        const char* name;
        int offset;
    } rows[] = {{0, "SEP Publication Timer", 10000}, {1, "SEP ComponentArray Timer", 6000},
                {2, "SEP DataController Timer", 2000}};
    for (const Row& r : rows) {
        schedtimer* t = peekTimerByIndex(&patient.scheduler, r.slot);
        ASSERT_NE(t, nullptr) << r.slot;
        EXPECT_STREQ(t->name, r.name);
        EXPECT_EQ(t->period, 12000);
        EXPECT_EQ(t->offset, r.offset);
        EXPECT_EQ(t->oneShot, 0);
        // Given out to nobody: their consumers wait for them by their due
        // times, and the scheduler's thread sleeps through their passes.
        EXPECT_EQ(t->watched, 0) << r.slot;
    }
    EXPECT_EQ(patient.publicationTimer, peekTimerByIndex(&patient.scheduler, 0));
}

TEST_F(SEPatientTest, StartWakesTheBoardsEachCycleAndStopJoins)
{
    ASSERT_EQ(startVESOSimulationEnginePatient(&patient, nullptr), 0);
    EXPECT_EQ(getSEPatientState(&patient), VESO_SIMSTATE_STARTED);
    EXPECT_EQ(startVESOSimulationEnginePatient(&patient, nullptr), -1); // already running
    EXPECT_TRUE(wakesRise(&patient, 3));
    EXPECT_EQ(stopVESOSimulationEnginePatient(&patient), 0);
    EXPECT_EQ(getSEPatientState(&patient), VESO_SIMSTATE_STOPPED);
    EXPECT_EQ(stored(sepid("HW_RESET")).value, 1.0f);
    EXPECT_EQ(patient.publicationThread, (pthread_t)0);
    EXPECT_EQ(stopVESOSimulationEnginePatient(&patient), 0); // not running: nothing
}

TEST_F(SEPatientTest, StopWithoutStartJoinsNothing)
{
    EXPECT_EQ(stopVESOSimulationEnginePatient(&patient), 0);
    EXPECT_EQ(getSEPatientState(&patient), VESO_SIMSTATE_STOPPED);
}

TEST(SEPatientBare, DestroyWakesTheWaitersAndLeavesNoVariables)
{
    veso_simulationengine_patient patient = {};
    int engineStandIn = 0;
    sepatient_initarg arg = {};
    arg.engine = (veso_simulation_engine*)&engineStandIn;
    ASSERT_EQ(initVESOSimulationEnginePatient(&patient, &arg), 0);
    int before = patient.wake.mark;
    EXPECT_EQ(destroyVESOSimulationEnginePatient(&patient), 0);
    EXPECT_EQ(patient.wake.mark, before + 1);
    EXPECT_EQ(patient.publicationTimer, nullptr);
    EXPECT_EQ(getSimulationEnginePatientDataInfo(&patient, "HW_RESET"), nullptr);
    destroyVESOCondMutexPair(&patient.wake);
}

TEST_F(SEPatientTest, OneSubscriptionAndPublicationPerVariableAndConnection)
{
    ASSERT_EQ(setSEPatientCoreServicePatient(&patient, 0x10001, 0x10000003), 0);
    int period = 12000;
    int sub = addSEPatientCoreServiceSubscription(&patient, "BP_SYS", &period);
    ASSERT_GE(sub, 0);
    EXPECT_EQ(period, FakeCoreLinks::grantedPeriod);
    period = 48000;
    EXPECT_EQ(addSEPatientCoreServiceSubscription(&patient, "BP_SYS", &period), sub);
    EXPECT_EQ(period, FakeCoreLinks::grantedPeriod); // the held grant, not the new wish
    EXPECT_EQ(FakeCoreLinks::subscribeCalls, 1);

    int pub = addSEPatientCoreServicePublication(&patient, "DEFIB", &period);
    ASSERT_GE(pub, 0);
    EXPECT_EQ(addSEPatientCoreServicePublication(&patient, "DEFIB", &period), pub);
    EXPECT_EQ(FakeCoreLinks::publishCalls, 1);
    ASSERT_EQ(getVSortedArraySize(&patient.publications.entries), 1);
    auto* entry = (sepat_cssub_entry*)getAtIndexVSortedArray(&patient.publications.entries, 0);
    EXPECT_EQ(entry->publication, pub);
    EXPECT_EQ(entry->sepid, sepid("DEFIB"));
    EXPECT_EQ(entry->notify, 0);

    // A variable the engine does not know is never asked for.
    EXPECT_EQ(addSEPatientCoreServicePublication(&patient, "NO_SUCH_VARIABLE", &period), -1);
    EXPECT_EQ(FakeCoreLinks::publishCalls, 1);

    // Detaching ends the connection: its ids are dropped with it.
    ASSERT_EQ(setSEPatientCoreServicePatient(&patient, VESO_NO_PATIENT, -1), 0);
    EXPECT_EQ(getSEPatientCoreServicePatient(&patient), VESO_NO_PATIENT);
    EXPECT_EQ(getSEPatientCoreServiceHandle(&patient), -1);
    EXPECT_EQ(getVSortedArraySize(&patient.publications.entries), 0);
    ASSERT_EQ(setSEPatientCoreServicePatient(&patient, 0x10001, 0x10000004), 0);
    int again = addSEPatientCoreServiceSubscription(&patient, "BP_SYS", &period);
    EXPECT_NE(again, -1);
    EXPECT_EQ(FakeCoreLinks::subscribeCalls, 2);
    EXPECT_GE(addSEPatientCoreServicePublication(&patient, "DEFIB", &period), 0);
    EXPECT_EQ(FakeCoreLinks::publishCalls, 2);
    EXPECT_EQ(getVSortedArraySize(&patient.publications.entries), 1);
}

TEST_F(SEPatientTest, AFailedRequestIsNotHeld)
{
    FakeCoreLinks::refuse = true;
    int period = 12000;
    EXPECT_EQ(addSEPatientCoreServiceSubscription(&patient, "BP_SYS", &period), -1);
    EXPECT_EQ(period, 12000);
    EXPECT_EQ(addSEPatientCoreServicePublication(&patient, "DEFIB", &period), -1);
    EXPECT_EQ(getVSortedArraySize(&patient.publications.entries), 0);
    FakeCoreLinks::refuse = false;
    EXPECT_GE(addSEPatientCoreServiceSubscription(&patient, "BP_SYS", &period), 0);
    EXPECT_EQ(FakeCoreLinks::subscribeCalls, 2);
}

// Board threads and the component compile may ask for one variable at
// once; the core service still sees one request.
TEST_F(SEPatientTest, ConcurrentRequestsForOneVariableMakeOneSubscription)
{
    ASSERT_EQ(startVESOSimulationEnginePatient(&patient, nullptr), 0);
    std::vector<std::thread> threads;
    std::vector<int> ids(4, -2);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            int period = 12000;
            ids[t] = addSEPatientCoreServiceSubscription(&patient, "HR", &period);
            int32_t id = sepid("HW_PING");
            float v = (float)t;
            setSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &v, 0);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(FakeCoreLinks::subscribeCalls, 1);
    for (int id : ids)
        EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(stopVESOSimulationEnginePatient(&patient), 0);
}

} // namespace
