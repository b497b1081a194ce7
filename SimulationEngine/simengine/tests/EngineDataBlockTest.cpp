// The engine's data block and core-service links against a real core
// service, its engine gateway and the core-manager patient fixture:
// subscribing and publishing before and after the engine requires the
// patient, values delivered by the gateway's patient-data thread entering
// the engine store, overrides, and the block's refusals.
#include "CaptureLog.h"
#include "CoreServiceOnPatient.h"
#include "TestEngine.h"
#include "VESOSimulationEngine.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace coreservicetest;
using namespace enginetest;

// Builds by hand the parts of an engine that subscribing needs (patient, variable tables, data
// block), while a TestEngine is registered at the core service as engine 0x10. SetUp leaves the
// engine without a patient, so a test sees refusals first and grants only after calling connect().
// Values then reach the engine store through notifyVESOSimulationEngine, called by the gateway's
// thread or directly by a test, and are read back with stored().
struct EngineLinks : CoreServiceOnPatient {
    TestEngine registered;
    EngineRecord record{0x10, 4, 3, &registered.tunnel, {1}, "Simulation Engine"};
    std::unique_ptr<veso_simulation_engine> engine = std::make_unique<veso_simulation_engine>();
    veso_service_applicant applicant{CS_ENGINE_APPLICANT};
    // -1 while no patient is required; connect() sets it, and TearDown uses it to decide whether
    // there is a patient to decline.
    int handle = -1;

    void SetUp() override
    {
        CoreServiceOnPatient::SetUp();
        // The id 0x10 comes back in the top byte of the handle: 0x10 shifted left by 24 bits is
        // 0x10000000.
        ASSERT_EQ(engineRegisterWithCoreService(&core, &record.arg), 0x10000000);

        *engine = {};
        sepatient_initarg p{};
        p.id[1] = kCoreService; // as the engine passes it: {0, core service id}
        p.capacity = -1;
        p.engine = engine.get();
        // The patient gets the engine and this link table so that
        // addSEPatientCoreServiceSubscription, which is passed only the patient, can still reach
        // the core service.
        p.links = &seCoreServiceLinks;
        ASSERT_EQ(initVESOSimulationEnginePatient(&engine->patient, &p), 0);
        ASSERT_EQ(setupSEVariableIdentifiers(), 0);
        ASSERT_EQ(setupSEVariableBasicUnit(), 0);
        ASSERT_EQ(setupSimulationEngineDataInfo(engine.get()), 0);
        ASSERT_EQ(initSEnginePatientDataBlock(&engine->dataBlock), 0);
        engine->core = &core;
    }
    void TearDown() override
    {
        // Undoes the setup from the inside out: the patient is declined while the engine is still
        // registered, then the block and the patient are destroyed, then the engine is
        // unregistered, and last the base class destroys the core service. The request carries
        // only the low 16 bits of the handle, so 0x10000001 would give 1.
        if (handle != -1) {
            veso_gateway_service_req decline = {0x10, handle & 0xFFFF, kPatient, 0, nullptr, nullptr};
            EXPECT_NE(declineApplicationService(&core, handle, &applicant, &decline), -1);
        }
        EXPECT_EQ(destroySEnginePatientDataBlock(&engine->dataBlock), 0);
        EXPECT_EQ(destroyVESOSimulationEnginePatient(&engine->patient), 0);
        EXPECT_EQ(engineUnRegisterWithCoreService(&core, &record.arg), 0);
        CoreServiceOnPatient::TearDown();
    }
    // Requires the patient and then ties the engine to it. The order matters: the request carries
    // the address of the block's values pointer, and setSEnginePatientDataBlockHost refuses a
    // block that has no gateway values yet.
    void connect()
    {
        veso_gateway_service_req req = {0x10, -1, kPatient, 168, (void**)&engine->dataBlock.values,
                                        notifyVESOSimulationEngine};
        handle = requireApplicationService(&core, 0x10, &applicant, &req);
        // Strictly greater, because a granted handle carries something below the engine's own
        // 0x10000000; a refusal of -1 fails here too.
        ASSERT_GT(handle, 0x10000000);
        ASSERT_EQ(setSEPatientCoreServicePatient(&engine->patient, kPatient, handle), 0);
        ASSERT_EQ(setSEnginePatientDataBlockHost(&engine->dataBlock, engine.get()), 0);
    }
    int sepid(const char* name) { return getSimulationEnginePatientDataInfo(&engine->patient, name)->sepid; }
    // Reads a value with its change marker. The marker starts at -1, so a read that fills in
    // nothing can't pass for a stored value.
    std::pair<float, int32_t> stored(int id)
    {
        float value = 0;
        int32_t changed = -1;
        EXPECT_EQ(getSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, &id, &value, &changed), 0);
        return {value, changed};
    }
    // Polls every 2 ms for up to 5 seconds, because the delivery happens on the gateway's thread.
    // The exact float comparison holds for the small whole numbers used here. The patient must be
    // ticked on each pass, or the wait could run out with no delivery made.
    bool waitForStored(int id, float value)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (stored(id).first == value)
                return true;
            patient.tick(); // the patient's cycle paces the deliveries
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_F(EngineLinks, BeforeConnectASubscriptionFailsSilentlyAndAPublicationLogs)
{
    // Passed by address because a grant may write it; the check further down shows that the
    // refused calls left 12000 in place.
    int period = 12000;
    CapturedLog quiet = captureLog([&] {
        EXPECT_EQ(addSimulationEngineCoreServiceSubscription(engine.get(), "HR", &period), -1);
    });
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    CapturedLog loud = captureLog([&] {
        EXPECT_EQ(addSimulationEngineCoreServicePublication(engine.get(), "HR", &period), -1);
    });
    EXPECT_NE(loud.err.find("Publication Failed: HR: SEPatient value SEPID = " + std::to_string(sepid("HR")) +
                            " Failed"),
              std::string::npos)
        << loud.err;
    EXPECT_EQ(period, 12000);
    // An unknown name is refused as a bad argument and logged, whereas a known name without a
    // connection fails silently for a subscription.
    CapturedLog unknown = captureLog([&] {
        EXPECT_EQ(addSimulationEngineCoreServiceSubscription(engine.get(), "NO_SUCH_VARIABLE", &period), -1);
    });
    EXPECT_NE(unknown.err.find("Invalid or null argument/variable"), std::string::npos);
}

TEST_F(EngineLinks, SubscribedValuesEnterTheStoreAsTheCoreServicesOverridesAsChangedTwo)
{
    connect();
    // Set before subscribing, since the grant itself seeds the store: 70 is expected below without
    // any tick of the patient.
    patient.set("HR", 70.0f);
    int period = 12000;
    const int id = addSEPatientCoreServiceSubscription(&engine->patient, "HR", &period);
    ASSERT_GE(id, 0);
    // The subscription id is also the index into the block's sepids, which is how a delivery for
    // that id finds its engine variable.
    EXPECT_EQ(engine->dataBlock.sepids[id], sepid("HR"));
    EXPECT_EQ(stored(sepid("HR")), std::make_pair(70.0f, VESO_SECHANGED_WRITTEN));
    // Starts at a value other than the granted period, so the check below proves that a repeated
    // subscription hands back the period already held.
    int again = 1;
    EXPECT_EQ(addSEPatientCoreServiceSubscription(&engine->patient, "HR", &again), id); // held, not asked again
    EXPECT_EQ(again, period);

    // The gateway's patient-data thread delivers a change.
    patient.set("HR", 75.0f);
    // This change has to travel through the gateway's thread, so it is waited for; the direct
    // notify calls below have taken effect by the time they return.
    ASSERT_TRUE(waitForStored(sepid("HR"), 75.0f));

    // An override delivery, then a plain one again.
    gateway_patdata* entry = getCoreServiceGatewayPatient(getCoreServiceSimEngineGateway(&core), kPatient);
    ASSERT_NE(entry, nullptr);
    // The entry's state decides how a delivery is marked: 2 stores it as overridden, 0 as written.
    // The word is stored atomically because the gateway's thread runs beside the test.
    std::atomic_ref<int32_t>(*(int32_t*)entry->states.get(&entry->states, id)).store(2);
    // The last two arguments are the old and the new value, and the new one is stored: 75 to 80
    // leaves 80 in the store.
    EXPECT_EQ(notifyVESOSimulationEngine(engine.get(), kPatient, id, 75.0f, 80.0f), 0);
    EXPECT_EQ(stored(sepid("HR")), std::make_pair(80.0f, VESO_SECHANGED_OVERRIDDEN));
    std::atomic_ref<int32_t>(*(int32_t*)entry->states.get(&entry->states, id)).store(0);
    EXPECT_EQ(notifyVESOSimulationEngine(engine.get(), kPatient, id, 80.0f, 81.0f), 0);
    EXPECT_EQ(stored(sepid("HR")), std::make_pair(81.0f, VESO_SECHANGED_WRITTEN));

    // A publication is granted and seeds the store; nothing enters the block.
    patient.set("BABY_DELIVERED", 1.0f);
    int pubPeriod = 12000;
    EXPECT_GE(addSimulationEngineCoreServicePublication(engine.get(), "BABY_DELIVERED", &pubPeriod), 0);
    EXPECT_EQ(stored(sepid("BABY_DELIVERED")).first, 1.0f);
    EXPECT_EQ(engine->dataBlock.sepids[id + 1], -1);
}

TEST_F(EngineLinks, TheBlockRefusesIdsTheGatewayDidNotGrant)
{
    se_patdatablock& block = engine->dataBlock;
    // Each refusal is run inside captureLog to keep its log lines out of the test's output.
    captureLog([&] { EXPECT_EQ(addtoSEnginePatientDataBlock(&block, 0, 1), -1); }); // no gateway values
    captureLog([&] { EXPECT_EQ(setSEnginePatientDataBlockHost(&block, engine.get()), -1); });
    connect();
    patient.set("HR", 70.0f);
    int period = 12000;
    const int id = addSimulationEngineCoreServiceSubscription(engine.get(), "HR", &period);
    ASSERT_GE(id, 0);
    struct Case {
        // The accepted pair comes first and maps the granted id to 7 in place of HR's sepid. The
        // refused pairs follow, so finding 7 after the loop shows that none of them touched the
        // slot.
        int subscription, sepid, result;
    } cases[] = {{id, 7, 0}, {id + 1, 7, -1}, {-1, 7, -1}, {id, -1, -1}};
    for (const Case& c : cases)
        captureLog([&] { EXPECT_EQ(addtoSEnginePatientDataBlock(&block, c.subscription, c.sepid), c.result)
                             << c.subscription << " " << c.sepid; });
    EXPECT_EQ(block.sepids[id], 7);

    // Deliveries for ids it does not know change nothing.
    const auto before = stored(7);
    // The id after the granted one has no variable. Variable 7 is the one compared before and
    // after, because it is what the block's only known id now points to.
    EXPECT_EQ(notifyVESOSimulationEngine(engine.get(), kPatient, id + 1, 0.0f, 5.0f), -1);
    CapturedLog twice = captureLog(
        [&] { EXPECT_EQ(notifyVESOSimulationEngine(engine.get(), kPatient, -1, 0.0f, 5.0f), -1); });
    EXPECT_EQ(stored(7), before);
    // One call with the id -1 logs the message twice, so the count is 2 rather than 1.
    EXPECT_EQ(countOf(twice.err, "Invalid or null argument/variable"), 2u);

    // A reset forgets the connection's gateway values and ids.
    EXPECT_EQ(resetSEnginePatientDataBlock(&block), 0);
    EXPECT_EQ(block.values, nullptr);
    EXPECT_EQ(block.sepids[id], -1);
}

} // namespace
