// Patient events through a core service with the real manager, its event
// distribution centre (whose receive operation counts here) and two test
// engines registered as the simulation and the log engine: which of the
// three destinations each event reaches, by code and source attribute,
// with and without a log engine.
#include "ManagerFixture.h"
#include "TestEngine.h"
#include "VESOAppEventMessages.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceChainActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace coreservicetest;
using cdm_test::kCoreServiceId;

std::atomic<int> centerCalls{0};
std::atomic<int> centerPatient{0};
int countCenter(veso_cs_evt_center*, cs_action_src* source, cs_target_idinfo* target, proto_msg_txrxarg* message)
{
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(target->ids[1], 0x7FFFFFFF);
    EXPECT_EQ(target->ids[2], 0x7FFFFFFF);
    EXPECT_GE(message->length, 12);
    centerPatient = target->ids[0];
    centerCalls++;
    return 0;
}

struct PatientEvents : ::testing::Test {
    veso_core_service core{};
    TestEngine sim, log;
    EngineRecord simRecord{0x10, 4, 3, &sim.tunnel, {1}, "Simulation Engine"};
    EngineRecord logRecord{0x12, 9, 0x7F, &log.tunnel, {1, 3, 4}, "Log Engine"};

    void SetUp() override
    {
        cdm_test::setUpModelEngine();
        cs_initarg arg{};
        arg.coreServiceId = kCoreServiceId;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        cs_cdm_initarg init = {0, kCoreServiceId, 0, 1, 1, 0, 0, nullptr};
        ASSERT_EQ(addCoreServiceDataManager(&core, &init), 0);
        cs_evtcenter_initarg center = {0, 0, countCenter, &core};
        ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, &center), 0);
        ASSERT_NE(engineRegisterWithCoreService(&core, &simRecord.arg), -1);
        sim.start();
        log.start();
        centerCalls = 0;
    }
    void TearDown() override
    {
        engineUnRegisterWithCoreService(&core, &simRecord.arg);
        engineUnRegisterWithCoreService(&core, &logRecord.arg);
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
    }
    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(&core); }
};

TEST_F(PatientEvents, EachEventReachesTheDestinationsItsCodeAndSourceAllow)
{
    app_evt_op_pat_arg started = {kCoreServiceId, nullptr, 1};
    varray values{};
    ASSERT_EQ(initVESOArray(&values, 2, 2, sizeof(app_evt_set_entry)), 0);
    app_evt_set_entry hr = {72.0f, "HR"};
    values.add(&values, -1, &hr);
    app_upt_pat_arg set = {kCoreServiceId, 0, &values};
    varray none{};
    ASSERT_EQ(initVESOArray(&none, 2, 2, sizeof(app_evt_set_entry)), 0);
    app_upt_pat_arg setNothing = {kCoreServiceId, 0, &none};
    app_evt_attach_sim_arg attached = {kCoreServiceId | 9, "mannequin", kCoreServiceId, 1, 1};

    struct Case {
        const char* what;
        int code;
        void* argument;
        cs_action_src_attr attribute;
        bool withLog;
        int result;
        bool center, log, sim;
    };
    const Case cases[] = {
        {"start reaches all three", VESO_APP_EVT_START_PATIENT, &started, 0, true, 0, true, true, true},
        {"set skips the simulation engine", VESO_APP_EVT_SET_PATIENT, &set, 0, true, 0, true, true, false},
        {"first row of the table", VESO_APP_EVT_SAVE_PATIENT, &started, 0, true, 0, true, true, false},
        {"last row of the table", VESO_APP_EVT_ATTACHDETACH_SIMULATOR, &attached, 0, true, 0, true, true, true},
        {"no event at all", VESO_APP_EVT_START_PATIENT, &started, CDGS_EVT_NONE, true, 0, false, false, false},
        {"not to the centre", VESO_APP_EVT_START_PATIENT, &started, CDGS_EVT_NO_CENTER, true, 0, false, true, true},
        {"not to the log", VESO_APP_EVT_START_PATIENT, &started, CDGS_EVT_NO_LOG, true, 0, true, false, true},
        {"unknown code", VESO_APP_EVT_BUFVARS_PATIENT, &started, 0, true, -1, false, false, false},
        {"empty set list", VESO_APP_EVT_SET_PATIENT, &setNothing, 0, true, -1, false, false, false},
        {"load builds no message", VESO_APP_EVT_LOAD_PATIENT, &started, 0, true, 0, false, false, false},
        {"without a log engine the others still hear", VESO_APP_EVT_START_PATIENT, &started, 0, false, 0, true,
         false, true},
    };
    bool logRegistered = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withLog != logRegistered) {
            if (c.withLog)
                ASSERT_NE(engineRegisterWithCoreService(&core, &logRecord.arg), -1);
            else
                ASSERT_EQ(engineUnRegisterWithCoreService(&core, &logRecord.arg), 0);
            logRegistered = c.withLog;
        }
        const size_t simBefore = sim.count(), logBefore = log.count();
        centerCalls = 0;
        cs_action_src source{};
        source.attribute = c.attribute;
        EXPECT_EQ(cdgsSendPatientEvent(directory(), &source, kCoreServiceId, c.code, c.argument), c.result);
        EXPECT_EQ(centerCalls.load(), c.center ? 1 : 0) << "the centre is called on the caller's thread";
        if (c.center) {
            EXPECT_EQ(centerPatient.load(), kCoreServiceId);
        }
        // A marker behind it through the same tunnels: once it is there,
        // whatever the event sent is there too.
        cs_action_src marker{};
        marker.attribute = CDGS_EVT_NO_CENTER;
        ASSERT_EQ(cdgsSendPatientEvent(directory(), &marker, kCoreServiceId, VESO_APP_EVT_START_PATIENT, &started), 0);
        const size_t simWant = simBefore + (c.sim ? 1 : 0) + 1;
        const size_t logWant = logBefore + (c.log ? 1 : 0) + (logRegistered ? 1 : 0);
        EXPECT_TRUE(sim.waitFor(simWant));
        EXPECT_TRUE(log.waitFor(logWant));
        EXPECT_EQ(sim.count(), simWant);
        EXPECT_EQ(log.count(), logWant);
        const bool belowHundred = (c.code & 0xFF00) != 0x100;
        if (c.result == 0 && !(c.attribute & CDGS_EVT_NONE) && c.code != VESO_APP_EVT_LOAD_PATIENT) {
            EXPECT_EQ((source.attribute & CDGS_EVT_NO_SIMULATION) != 0, belowHundred)
                << "the caller's attribute word marks events the simulation engine does not hear";
        }
    }
    EXPECT_EQ(deleteVESOArray(&values), 0);
    EXPECT_EQ(deleteVESOArray(&none), 0);
}

TEST_F(PatientEvents, RefusesWhatItCannotAddress)
{
    app_evt_op_pat_arg started = {kCoreServiceId, nullptr, 1};
    cs_action_src source{};
    EXPECT_EQ(cdgsSendPatientEvent(nullptr, &source, kCoreServiceId, VESO_APP_EVT_START_PATIENT, &started), -1);
    EXPECT_EQ(cdgsSendPatientEvent(directory(), nullptr, kCoreServiceId, VESO_APP_EVT_START_PATIENT, &started), -1);
    EXPECT_EQ(cdgsSendPatientEvent(directory(), &source, kCoreServiceId, VESO_APP_EVT_START_PATIENT, nullptr), -1);
    cs_target_idinfo target = {{kCoreServiceId, 0x7FFFFFFF, 0x7FFFFFFF}};
    char byte = 0;
    proto_msg_txrxarg empty{};
    empty.buffer = &byte;
    EXPECT_EQ(distributeCDGSEvent(directory(), &source, &target, &empty), -1);
    EXPECT_EQ(centerCalls.load(), 0);
}

TEST(PatientEventTable, SortedOnceByCodeWithEveryRowBuilt)
{
    ASSERT_EQ(cdgsEventGeneratorCount(), 23);
    const cdgs_evt_gen_row* rows = cdgs_evt_gen_func();
    for (int i = 0; i < 23; ++i) {
        EXPECT_NE(rows[i].generate, nullptr);
        if (i > 0) {
            EXPECT_LT((int16_t)rows[i - 1].code, (int16_t)rows[i].code);
        }
    }
    EXPECT_EQ(rows[0].code, VESO_APP_EVT_SAVE_PATIENT);
    EXPECT_EQ(rows[22].code, VESO_APP_EVT_ATTACHDETACH_SIMULATOR);
}

} // namespace
