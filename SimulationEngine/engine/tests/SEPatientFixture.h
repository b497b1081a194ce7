// An engine patient initialised as the engine does it, with every engine
// variable admitted, and stand-in core-service links that hand out ids and
// count how often they were asked.
#pragma once

#include "VESOSimulationEngineDataIdentifier.h"
#include "VESOSimulationEnginePatient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

// Gives a test a ready engine patient whose core-service requests are answered locally. SetUp
// prepares the variable tables, resets the counters, initialises the patient with the fake links
// and admits the variables in table order; a test then finds a SEPID by identifier name and reads
// the slot with stored(). The counters are static and so outlive a test, which is why they are
// reset before each one.
struct FakeCoreLinks {
    static inline std::atomic<int> subscribeCalls{0}, publishCalls{0};
    static inline std::atomic<int> nextId{0};
    static inline std::atomic<bool> refuse{false};
    static inline int grantedPeriod = 120000;

    static int grant(std::atomic<int>& calls, int* period)
    {
        // Counted before the refusal, so a refused request shows in the totals too; it leaves the
        // caller's period untouched.
        calls++;
        if (refuse)
            return -1;
        *period = grantedPeriod;
        // Subscriptions and publications draw from one sequence, so their ids never coincide
        // between two resets.
        return nextId++;
    }
    static int subscribe(veso_simulation_engine*, const char*, int* period) { return grant(subscribeCalls, period); }
    static int publish(veso_simulation_engine*, const char*, int* period) { return grant(publishCalls, period); }
    static void reset()
    {
        subscribeCalls = 0;
        publishCalls = 0;
        nextId = 0;
        refuse = false;
    }
};

inline const sepatient_corelinks kFakeLinks = {FakeCoreLinks::subscribe, FakeCoreLinks::publish};

class SEPatientTest : public ::testing::Test {
protected:
    veso_simulationengine_patient patient = {};
    // Only its address is used, as a non-null engine pointer that init insists on. It is an int,
    // so nothing may read it as an engine.
    int engineStandIn = 0;

    void SetUp() override
    {
        ASSERT_EQ(setupSEVariableIdentifiers(), 0);
        ASSERT_EQ(setupSEVariableBasicUnit(), 0);
        FakeCoreLinks::reset();
        sepatient_initarg arg = {};
        arg.id[1] = 0x10000;
        // A capacity of -1 ends up as VESO_SEPATIENT_MIN_CAPACITY.
        arg.capacity = -1;
        arg.engine = (veso_simulation_engine*)&engineStandIn;
        arg.links = &kFakeLinks;
        ASSERT_EQ(initVESOSimulationEnginePatient(&patient, &arg), 0);
        // Slots follow table order; "FN" carries the core-service name
        // "RR" as "RR" itself does, so it finds that slot taken (0).
        int next = 0;
        for (int i = 0; i < VESO_SEVARIABLE_UNITS; i++) {
            int expected = std::strcmp(veso_sevariable_basicunit[i].alias, "FN") == 0 ? 0 : next++;
            ASSERT_EQ(addSimulationEnginePatientDataInfo(&patient, &veso_sevariable_basicunit[i]), expected)
                << veso_sevariable_basicunit[i].alias;
        }
    }
    void TearDown() override
    {
        // Stopping comes first so that no patient thread is running during the destroy; on a
        // patient that was never started it does nothing to join.
        stopVESOSimulationEnginePatient(&patient);
        destroyVESOSimulationEnginePatient(&patient);
    }

    int32_t sepid(const char* identifierName)
    {
        se_patientdata_info* info = getSimulationEnginePatientDataInfo(&patient, identifierName);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; a missing name therefore yields VESO_SEPID_NONE.
        EXPECT_NE(info, nullptr) << identifierName;
        return info != nullptr ? info->sepid : VESO_SEPID_NONE;
    }
    struct Stored {
        float value;
        veso_data_controller words;
    };
    Stored stored(int32_t id)
    {
        Stored s = {};
        EXPECT_EQ(getFromSEPatientBasicTypeDataArray(&patient.variables.store, id, &s.value, &s.words), 0);
        return s;
    }
};
