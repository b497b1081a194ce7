// An engine patient with every engine variable, a component array on a
// timer the test ticks by hand, and the counting component kind.
#pragma once

#include "CountingComponent.h"
#include "Eventually.h"
#include "SEPatientFixture.h"

// Sets up and tears down what the component array tests share, on top of SEPatientTest's patient.
// The test thread plays the scheduler: tick raises the timer's count, the array's own thread runs
// a cycle, and notes hands back what a component was told and empties its list. Components
// register through engine, so engine must be filled in before the first one is initialised.
class ComponentTest : public SEPatientTest {
protected:
    schedtimer timer = {};
    se_ctrlcomp_arr array = {};
    TestEngine engine = {};

    void SetUp() override
    {
        SEPatientTest::SetUp();
        ASSERT_EQ(initVESOCondMutexPair(&timer.pair), 0);
        timer.period = 4000;
        timer.tickCount = 0;
        se_ctrlcomp_arr_intiarg arg = {0, &timer, (veso_simulation_engine*)&engine, nullptr};
        ASSERT_EQ(initSEControlComponentArray(&array, &arg), 0);
        engine = {&patient, &array};
        CountingKind::destroys = 0;
    }
    void TearDown() override
    {
        // The array thread must end before reset destroys the components it scans, and the timer
        // it waits on goes after the array.
        stopSEControlComponentArray(&array);
        resetSEControlComponentArray(&array);
        destroySEControlComponentArray(&array);
        destroyVESOCondMutexPair(&timer.pair);
        SEPatientTest::TearDown();
    }

    void tick()
    {
        // The count changes under the pair's mutex, so a waiting thread cannot test it and then
        // miss the broadcast.
        lockVESOCondMutexPair(&timer.pair);
        timer.tickCount++;
        broadcastVESOCondMutex(&timer.pair);
        unlockVESOCondMutexPair(&timer.pair);
    }
    // A counting component, created and initialised with this engine.
    se_ctrl_component* component(const char* name, bool ownThread, std::vector<std::string> inputs = {},
                                 std::vector<std::string> outputs = {})
    {
        se_ctrl_component* c = CountingKind::create(name, ownThread, std::move(inputs), std::move(outputs));
        EXPECT_NE(c, nullptr);
        if (c != nullptr && c->init(c, (veso_simulation_engine*)&engine) != 0) {
            ADD_FAILURE() << "init of " << name << " failed";
            // A component whose init failed is not in the array, so it is freed here and not by
            // reset.
            c->destroy(c);
            std::free(c);
            return nullptr;
        }
        return c;
    }
    void set(const char* identifierName, float value)
    {
        int32_t id = sepid(identifierName);
        ASSERT_EQ(setSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &value, 0x7fffffff), 0);
    }
    std::vector<Notification> notes(se_ctrl_component* c)
    {
        CountingState* s = CountingKind::stateOf(c);
        std::lock_guard<std::mutex> guard(s->lock);
        std::vector<Notification> taken;
        taken.swap(s->notes);
        return taken;
    }
};
