// A real engine on the seeded scenario: a core service with the real
// patient manager, the demo scenario opened from the test run's PostgreSQL,
// every component kind registered, and the engine started with the
// configure rows a test gives. Control components bind their patient
// variables at the core service, so only a real patient knows them all.
#pragma once

#include "CoreServiceWithManager.h"
#include "DatabaseTest.h"
#include "VESOCoreServiceActions.h"
#include "VESOSEControlComponentEntrance.h"
#include "VESOSEControlComponentKinds.h"
#include "VESOSEControlComponentRegistration.h"
#include "VESOSimulationEngine.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct SeededEngine : DatabaseTest, CoreServiceWithManager {
    static constexpr int kSeeded = 1; // the demo scenario of db/seed
    veso_simulation_engine* engine = createVESOSimulationEngine();
    int32_t patient = -1;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        setUp();
        resetSEControlComponentKinds();
        ASSERT_EQ(registerSimulationEngineControlComponents(), 0);
        cs_action_src source{};
        setAppActionSource(&source, 0x03000001, nullptr);
        patient = x_openPatient(core, &source, cdm_test::kCoreServiceId | kSeeded);
        ASSERT_EQ(patient, cdm_test::kCoreServiceId);
    }
    void TearDown() override
    {
        stopEngine();
        if (initialised) {
            EXPECT_EQ(destroyVESOSimulationEngine(engine), 0);
        }
        std::free(engine);
        if (patient >= 0) {
            EXPECT_EQ(delCoreDataManagerPatient(manager, patient), 0);
        }
        resetSEControlComponentKinds();
        tearDown();
        DatabaseTest::TearDown();
    }

    // Initialises the engine with one configure row per module and starts it.
    void startEngine(std::initializer_list<uint32_t> modules)
    {
        initEngine(modules);
        if (!HasFatalFailure())
            runEngine();
    }
    void initEngine(std::initializer_list<uint32_t> modules)
    {
        ASSERT_NE(engine, nullptr);
        varray rows{};
        ASSERT_EQ(initVESOArray(&rows, 4, 2, sizeof(se_ctrlcomp_cfgarr)), 0);
        for (uint32_t id : modules) {
            se_ctrlcomp_cfgarr row{id};
            rows.add(&rows, -1, &row);
        }
        se_initarg arg{cdm_test::kCoreServiceId, 0, &rows, {}};
        const int rc = initVESOSimulationEngine(engine, &arg);
        deleteVESOArray(&rows);
        ASSERT_EQ(rc, 0);
        initialised = true;
        ASSERT_EQ(setVESOSimulationEngineCoreService(engine, core), 0);
    }
    void runEngine()
    {
        ASSERT_EQ(startVESOSimulationEngine(engine, 8), 0);
        started = true;
    }
    // Disconnects and stops the engine. Its threads then no longer call
    // into the core service, whose engine table a test may change only
    // then (the server registers its engines before any thread runs).
    void stopEngine()
    {
        if (!started)
            return;
        if (getSEPatientCoreServicePatient(&engine->patient) != VESO_NO_PATIENT)
            x_disconnectSimulator(engine, nullptr, &patient);
        EXPECT_EQ(stopVESOSimulationEngine(engine), 0);
        started = false;
    }
    // A board writes the HW_ variables, the patient every other one.
    void write(const char* alias, float value)
    {
        int32_t id = sepidOf(alias);
        int32_t writer = std::strncmp(alias, "HW_", 3) == 0 ? VESO_SEWRITER_LOCAL : VESO_SEWRITER_CORESERVICE;
        ASSERT_EQ(setSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, &id, &value, writer), 0) << alias;
    }
    float read(const char* alias)
    {
        int32_t id = sepidOf(alias);
        float value = -1.0f;
        EXPECT_EQ(getSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, &id, &value, nullptr), 0) << alias;
        return value;
    }
    int32_t sepidOf(const char* alias)
    {
        _VESOVariableBasicUnit_t* unit = getSEVariableBasicUnitByAlias(alias);
        se_patientdata_info* info = unit != nullptr && unit->row != nullptr
                                        ? getSimulationEnginePatientDataInfo(&engine->patient, unit->row->name)
                                        : nullptr;
        EXPECT_NE(info, nullptr) << alias;
        return info != nullptr ? info->sepid : VESO_SEPID_NONE;
    }
    se_ctrl_component* componentAt(int id)
    {
        auto* element = (se_ctrl_component_plugin**)getVESOResource(&engine->components.components, id);
        return element != nullptr && *element != nullptr ? (*element)->component : nullptr;
    }
    // The registered components by id, which is their build order.
    std::vector<std::string> componentNames()
    {
        std::vector<std::string> out;
        for (int id = 0; id < getVESOResourceArraySize(&engine->components.components); id++)
            if (se_ctrl_component* c = componentAt(id))
                out.push_back(c->name);
        return out;
    }
    // The registered component of the name, or null.
    se_ctrl_component* component(const char* name)
    {
        for (int id = 0; id < getVESOResourceArraySize(&engine->components.components); id++)
            if (se_ctrl_component* c = componentAt(id); c != nullptr && std::strcmp(c->name, name) == 0)
                return c;
        return nullptr;
    }

    bool initialised = false, started = false;
};
