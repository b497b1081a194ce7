// A component harness for the tests of every component set: the real
// engine patient store with every engine variable, the real component
// array, and an engine stand-in behind the links a component uses. Inputs
// are written into the store as the patient or a board writes them, the
// array's cycle runs one at a time on the test's thread, and outputs are
// read back from the store. Workers run on their own threads, started and
// stopped with the array as the engine does it.
#pragma once

#include "Eventually.h"
#include "SEPatientFixture.h"
#include "VESOSEComponentPattern.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <cstring>

struct HarnessEngine {
    veso_simulationengine_patient* patient;
    se_ctrlcomp_arr* array;
};

class ComponentHarness : public SEPatientTest {
protected:
    schedtimer timer = {}; // never ticked: cycles run through cycle()
    se_ctrlcomp_arr array = {};
    HarnessEngine stand = {};
    bool started = false;

    static inline const se_component_engine_links kLinks = {
        [](veso_simulation_engine* e) { return ((HarnessEngine*)e)->patient; },
        [](veso_simulation_engine* e) { return ((HarnessEngine*)e)->array; },
    };

    void SetUp() override
    {
        SEPatientTest::SetUp();
        ASSERT_EQ(initVESOCondMutexPair(&timer.pair), 0);
        timer.period = 12000; // the array thread looks at its flag this often
        se_ctrlcomp_arr_intiarg arg = {0, &timer, engine(), nullptr};
        ASSERT_EQ(initSEControlComponentArray(&array, &arg), 0);
        stand = {&patient, &array};
        setSEComponentEngineLinks(&kLinks);
    }
    void TearDown() override
    {
        disconnect();
        destroySEControlComponentArray(&array);
        destroyVESOCondMutexPair(&timer.pair);
        setSEComponentEngineLinks(nullptr);
        SEPatientTest::TearDown();
    }

    veso_simulation_engine* engine() { return (veso_simulation_engine*)&stand; }

    // Creates a component and runs its init as a compile function does;
    // the init result goes to *rc when given. Null when create fails.
    se_ctrl_component* build(se_ctrl_component* (*create)(), int* rc = nullptr)
    {
        se_ctrl_component* c = create();
        EXPECT_NE(c, nullptr);
        if (c == nullptr)
            return nullptr;
        int result = c->init(c, engine());
        if (rc != nullptr)
            *rc = result;
        else
            EXPECT_EQ(result, 0) << c->name;
        if (result != 0 && c->id < 0) { // never registered: nothing else will destroy it
            destroySEControlComponent(c);
            return nullptr;
        }
        return c;
    }
    void start()
    {
        ASSERT_EQ(startSEControlComponentArray(&array), 0);
        started = true;
    }
    void cycle() { processSEControlComponentArrayCycle(&array); }
    // Stops the array and its workers and destroys every component.
    void disconnect()
    {
        if (started)
            stopSEControlComponentArray(&array);
        started = false;
        resetSEControlComponentArray(&array);
    }

    static const char* nameOf(const char* alias)
    {
        _VESOVariableBasicUnit_t* unit = getSEVariableBasicUnitByAlias(alias);
        EXPECT_TRUE(unit != nullptr && unit->row != nullptr) << alias;
        return unit != nullptr && unit->row != nullptr ? unit->row->name : "";
    }
    // A board writes the HW_ variables, the patient every other one.
    void write(const char* alias, float value)
    {
        int32_t id = sepid(nameOf(alias));
        int32_t writer = std::strncmp(alias, "HW_", 3) == 0 ? VESO_SEWRITER_LOCAL : VESO_SEWRITER_CORESERVICE;
        ASSERT_EQ(setSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &value, writer), 0) << alias;
    }
    float read(const char* alias)
    {
        int32_t id = sepid(nameOf(alias));
        float value = 0.0f;
        EXPECT_EQ(getSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &value, nullptr), 0) << alias;
        return value;
    }
};
