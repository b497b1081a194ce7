// The component service over the core-manager patient fixture: a component
// follows a patient and gets the controller's update and override lists on
// each tick, messages sent to its agent land in its tunnel, and requires
// beyond the limits or from an engine are refused; declines remove one
// patient or the whole agent.
#include "CaptureLog.h"
#include "CorePatientFixture.h"
#include "PatientManagerDouble.h"
#include "SubscribeSupport.h"
#include "VESOCSCompServiceAgent.h"
#include "VESOCoreServiceRegistration.h"
#include "PhyTestSupport.h"
#include "VESODataTunnel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using coreservicetest::PatientManagerDouble;
constexpr int kPatient = 0x00010002;

// What the component's callback was handed, one entry per call.
struct Received {
    std::mutex lock;
    struct Call {
        int patientId;
        varray* list;
        std::vector<patdata_update_row> rows;
    };
    std::vector<Call> calls;

    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls.size();
    }
    std::vector<Call> taken()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
};

int recordUpdate(void* context, int32_t patientId, varray* list)
{
    auto* seen = static_cast<Received*>(context);
    Received::Call call{patientId, list, {}};
    for (int i = 0; i < list->getSize(list); i++)
        call.rows.push_back(*static_cast<patdata_update_row*>(list->get(list, i)));
    std::lock_guard<std::mutex> g(seen->lock);
    seen->calls.push_back(call);
    return 0;
}

struct CompService : ::testing::Test {
    pdc_test::CorePatient patient;
    PatientManagerDouble manager;
    veso_core_service core{};
    veso_data_tunnel tunnel{};
    Received seen;
    veso_service_applicant component{VESO_APPLICANT_COMPONENT};

    void SetUp() override
    {
        pdc_test::current() = &patient;
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        manager.withRecord = {kPatient};
        manager.patientRecord = &patient.record;
        manager.patientOps = pdc_test::patientOps();
        manager.installIn(&core);
        ASSERT_EQ(addCoreServiceComponentService(&core), 0);
        veso_data_tunnel_initarg tunnelArg{};
        tunnelArg.directionMode = VESO_TUNNEL_BOTH_DIRECTIONS;
        ASSERT_EQ(initCommunicationDataTunnel(&tunnel, &tunnelArg), 0);
    }
    void TearDown() override
    {
        veso_service_provider* p = provider();
        for (int slot = 0; slot < CS_COMP_SERVICE_AGENTS; slot++)
            if (agent(slot) != nullptr)
                decline(makeVESOServiceHandle(VESO_CSCOMP_SERVICE_ID, slot), VESO_NO_PATIENT);
        EXPECT_EQ(stopVESOCSCompService(getCoreServiceDataGeneralService(&core), nullptr), 0);
        destroyServiceProvider(p, nullptr);
        std::free(p);
        destroyCommunicationDataTunnel(&tunnel);
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
    }

    veso_service_provider* provider()
    {
        return getCDGSServiceProvider(getCoreServiceDataGeneralService(&core), VESO_CSCOMP_SERVICE_ID);
    }
    veso_cscompservice_agt* agent(int slot)
    {
        return static_cast<veso_cscompservice_agt*>(getServiceProviderAgent(provider(), slot));
    }
    int newAgent(veso_data_tunnel* its = nullptr, veso_cscomp_update_fn update = recordUpdate)
    {
        veso_cscompservice_req req = {-1, -1, VESO_NO_PATIENT, its != nullptr ? its : &tunnel, update, &seen};
        return requireApplicationService(&core, VESO_CSCOMP_SERVICE_ID, &component, &req);
    }
    int follow(int handle, int patientId, veso_service_applicant* who = nullptr)
    {
        veso_cscompservice_req req = {(int16_t)(handle & 0xFFFF), handle, patientId, nullptr, nullptr, nullptr};
        return requireApplicationService(&core, VESO_CSCOMP_SERVICE_ID, who != nullptr ? who : &component, &req);
    }
    int decline(int handle, int patientId)
    {
        veso_cscompservice_req req = {(int16_t)(handle & 0xFFFF), handle, patientId, nullptr, nullptr, nullptr};
        return declineApplicationService(&core, handle, &component, &req);
    }
    veso_patdataservice_agt* serviceOf(int slot, int patientId)
    {
        app_patdata_agt_idinfo key = {0, patientId, 0};
        return getCSCompServiceAgentCompService(agent(slot), &key);
    }
    // An added service for another patient id over the same fixture patient.
    int addDirectly(veso_cscompservice_agt* a, int patientId)
    {
        veso_compser_pdsagt_initarg init{};
        init.base.kind = VESO_PDSAGT_COMPONENT;
        init.base.patient_id = patientId;
        init.base.patient = &patient.record;
        init.base.ops = pdc_test::patientOps();
        return addCSCompServiceAgentCompService(a, &init);
    }
};

TEST_F(CompService, AComponentFollowsAPatientAndGetsItsUpdateAndOverrideListsEachTick)
{
    const int handle = newAgent();
    ASSERT_EQ(handle, 0x16000000);
    EXPECT_EQ(getCSCompServiceAgentServiceHandle(agent(0)), handle);
    EXPECT_EQ(getCSCompServiceAgentCoreService(agent(0)), &core);
    EXPECT_EQ(follow(handle, kPatient), handle);
    EXPECT_EQ(follow(handle, kPatient), handle); // already followed: nothing added
    EXPECT_EQ(agent(0)->services.getInuseSize(&agent(0)->services), 1);
    EXPECT_EQ(follow(handle, VESO_NO_PATIENT), makeVESOServiceHandle(VESO_CSCOMP_SERVICE_ID, 0));

    veso_patdataservice_agt* s = serviceOf(0, kPatient);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, VESO_PDSAGT_COMPONENT);
    EXPECT_EQ(s->update, csCompPatientDataServiceAgentDataUpdates);
    app_patdataservice_datacontroller* c = getCompPatientDataServiceAgentPDC(s);
    const int hr = subscribeOnController(c, 12000, 0, "HR");
    const int clock = subscribeOnController(c, -12000, 0, "NECKT_CLOCK");
    ASSERT_GE(hr, 0);
    ASSERT_GE(clock, 0);

    patient.set("NECKT_CLOCK", 50.0f, 2); // an override
    patient.tick();
    ASSERT_TRUE(phytest::waitUntil([&] { return seen.count() >= 2; }));
    patient.set("HR", 77.0f);
    patient.tick();
    ASSERT_TRUE(phytest::waitUntil([&] { return seen.count() >= 3; }));

    std::vector<Received::Call> calls = seen.taken();
    EXPECT_EQ(calls[0].list, &c->updates);
    EXPECT_EQ(calls[1].list, &c->overrides);
    ASSERT_EQ(calls[1].rows.size(), 1u);
    EXPECT_EQ(calls[1].rows[0].id, clock);
    EXPECT_EQ(calls[1].rows[0].value, 50.0f);
    EXPECT_EQ(calls[2].list, &c->updates);
    bool sawHr = false;
    for (const patdata_update_row& r : calls[2].rows)
        sawHr |= r.id == hr && r.value == 77.0f;
    EXPECT_TRUE(sawHr);
    for (const Received::Call& call : calls)
        EXPECT_EQ(call.patientId, kPatient);

    // Declining the patient ends its service; declining the agent frees its slot.
    EXPECT_EQ(decline(handle, 0x10099), 0); // not followed: fine
    EXPECT_EQ(decline(handle, kPatient), 0);
    EXPECT_EQ(serviceOf(0, kPatient), nullptr);
    EXPECT_EQ(follow(handle, kPatient), handle);
    CapturedLog log = captureLog([&] { EXPECT_EQ(decline(handle, VESO_NO_PATIENT), 0); });
    EXPECT_EQ(countOf(log.out, "Core Service Engine decline Component Service request !!! remove agent 0"), 1u);
    EXPECT_EQ(agent(0), nullptr);
}

TEST_F(CompService, MessagesToTheAgentLandInTheComponentsTunnelAsCopies)
{
    ASSERT_EQ(newAgent(), 0x16000000);
    char bytes[] = "a message";
    proto_msg_txrxarg message = {};
    message.buffer = bytes;
    message.length = sizeof(bytes);
    EXPECT_EQ(sendCSCompServiceAgentData(agent(0), 0, &message), (int)sizeof(bytes));
    std::memset(bytes, 0, sizeof(bytes));
    message.length = 0;
    EXPECT_EQ(sendCSCompServiceAgentData(agent(0), 0, &message), 0); // nothing queued

    char out[64] = {};
    vesocompathtxrxarg taken = {nullptr, out, sizeof(out)};
    ASSERT_EQ(tunnel.send(&tunnel, 1, &taken), 10);
    EXPECT_STREQ(out, "a message");
    taken.length = sizeof(out);
    EXPECT_EQ(tunnel.send(&tunnel, 1, &taken), -1); // the empty one was not queued

    vesocompathtxrxarg raw = {nullptr, out, 4};
    EXPECT_EQ(agent(0)->send(agent(0), 2, 0, &raw), -1); // only type 1 is sent
    int mode = 0;
    EXPECT_EQ(agent(0)->receive(agent(0), 1, &mode, &raw), -1);

    // An agent whose component gave no tunnel.
    veso_cscompservice_req req = {-1, -1, VESO_NO_PATIENT, nullptr, nullptr, nullptr};
    ASSERT_EQ(requireApplicationService(&core, VESO_CSCOMP_SERVICE_ID, &component, &req), 0x16000001);
    message.length = 4;
    CapturedLog log = captureLog([&] { EXPECT_EQ(sendCSCompServiceAgentData(agent(1), 0, &message), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

TEST_F(CompService, RequiresBeyondTheLimitsOrFromAnEngineAreRefused)
{
    veso_service_applicant engine{4};
    veso_cscompservice_req req = {-1, -1, VESO_NO_PATIENT, &tunnel, recordUpdate, &seen};
    CapturedLog quiet = captureLog([&] {
        EXPECT_EQ(requireApplicationService(&core, VESO_CSCOMP_SERVICE_ID, &engine, &req), -1);
    });
    EXPECT_TRUE(quiet.err.empty());

    for (int i = 0; i < CS_COMP_SERVICE_AGENTS; i++)
        ASSERT_EQ(newAgent(), makeVESOServiceHandle(VESO_CSCOMP_SERVICE_ID, i)) << i;
    CapturedLog full = captureLog([&] { EXPECT_EQ(newAgent(), -1); });
    EXPECT_GE(countOf(full.err, "Invalid or null argument/variable"), 1u);

    const int handle = 0x16000003;
    CapturedLog unknown = captureLog([&] { EXPECT_EQ(follow(handle, 0x10077), -1); });
    EXPECT_EQ(countOf(unknown.err, "Invalid or null argument/variable"), 1u);
    veso_cscompservice_req mismatched = {4, handle, kPatient, nullptr, nullptr, nullptr};
    EXPECT_EQ(requireApplicationService(&core, VESO_CSCOMP_SERVICE_ID, &component, &mismatched), -1);
    EXPECT_EQ(follow(handle, kPatient, &engine), -1);

    // 32 patients fill one agent's table; the 33rd is refused.
    veso_cscompservice_agt* a = agent(3);
    for (int i = 0; i < CS_COMP_PATIENT_SERVICES; i++)
        ASSERT_EQ(addDirectly(a, 0x10100 + i), 0) << i;
    EXPECT_EQ(addDirectly(a, 0x10200), -1);
    EXPECT_EQ(addDirectly(a, 0x10100), -1); // already present
}

TEST_F(CompService, APatientThatGoesAwayLeavesEveryAgent)
{
    ASSERT_EQ(newAgent(), 0x16000000);
    ASSERT_EQ(newAgent(), 0x16000001);
    ASSERT_EQ(follow(0x16000000, kPatient), 0x16000000);
    ASSERT_EQ(follow(0x16000001, kPatient), 0x16000001);
    ASSERT_EQ(addDirectly(agent(1), 0x10005), 0);
    EXPECT_EQ(delCSCompServicePatient(provider(), kPatient), 0);
    EXPECT_EQ(serviceOf(0, kPatient), nullptr);
    EXPECT_EQ(serviceOf(1, kPatient), nullptr);
    EXPECT_NE(serviceOf(1, 0x10005), nullptr);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(delCSCompServicePatient(provider(), VESO_NO_PATIENT), -1);
        EXPECT_EQ(delCSCompServicePatient(provider(), -2), -1);
        EXPECT_EQ(delCSCompServicePatient(nullptr, kPatient), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
}

// A patient's removal scans the agents while a component declines its own
// agent on another thread: the scan never meets an agent half destroyed
// (ThreadSanitizer reports the scan's unlocked look-up racing the destroy).
TEST_F(CompService, APatientsRemovalMeetsNoAgentThatADeclineIsDestroying)
{
    std::atomic<bool> done{false};
    std::thread remover([&] {
        while (!done.load())
            delCSCompServicePatient(provider(), kPatient);
    });
    for (int round = 0; round < 200; round++) {
        const int handle = newAgent();
        ASSERT_NE(handle, -1) << round;
        ASSERT_EQ(decline(handle, VESO_NO_PATIENT), 0) << round;
    }
    done.store(true);
    remover.join();
    EXPECT_EQ(getServiceProviderAgentNumber(provider()), 0);
}

// A component adds and drops a patient on its agent, and declines that
// patient, while its agent is declined and required again on another
// thread: the require and the decline of one patient find the agent under
// the table's mutex and hold it while they use it (ThreadSanitizer reports
// their unlocked look-up racing the acquire, and their use of the agent
// racing its destroy).
TEST_F(CompService, APatientsRequireAndDeclineMeetNoAgentThatADeclineIsDestroying)
{
    std::atomic<int> current{-1};
    std::atomic<bool> done{false};
    std::atomic<int> followed{0}, strange{0};
    std::thread follower([&] {
        while (!done.load()) {
            const int handle = current.load();
            if (handle == -1)
                continue;
            const int r = follow(handle, kPatient);
            if (r == handle)
                followed++;
            else if (r != -1)
                strange++;
            decline(handle, kPatient);
        }
    });
    // The follower's requires between two agents are refused with a warning.
    std::string failed;
    captureLog([&] {
        for (int round = 0; round < 200 && failed.empty(); round++) {
            const int handle = newAgent();
            current.store(handle);
            if (handle == -1)
                failed = "no new agent in round " + std::to_string(round);
            else if (!phytest::waitUntil([&] { return followed.load() > round / 4; }))
                failed = "no patient followed by round " + std::to_string(round);
            else if (decline(handle, VESO_NO_PATIENT) != 0)
                failed = "the decline failed in round " + std::to_string(round);
        }
    });
    done.store(true);
    follower.join();
    EXPECT_EQ(failed, "");
    EXPECT_GE(followed.load(), 50);
    EXPECT_EQ(strange.load(), 0);
    EXPECT_EQ(getServiceProviderAgentNumber(provider()), 0);
}

// What the callback below needs: the service it runs on, and the handle
// by which it looks its own agent up, as a component may.
struct LookUpOwnAgent {
    veso_core_service* core;
    int handle;
    veso_patdataservice_agt* service = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> declining{false};
    std::atomic<bool> found{false};
};

// Once the agent's decline has begun to stop this service, looks the agent
// up by its handle, which takes the provider's table mutex.
int lookUpOwnAgentWhileStopped(void* context, int32_t, varray*)
{
    auto* own = static_cast<LookUpOwnAgent*>(context);
    own->entered.store(true);
    if (!phytest::waitUntil([&] { return own->declining.load(); }))
        return 0;
    phytest::waitUntil(
        [&] { return std::atomic_ref<uint8_t>(own->service->running).load(std::memory_order_relaxed) == 0; });
    if (getCDGSServiceAgent(getCoreServiceDataGeneralService(own->core), own->handle) != nullptr)
        own->found.store(true);
    return 0;
}

// The decline of an agent joins its services' threads outside the table's
// mutex: a callback that looks its agent up while the decline stops its
// service does not hold the decline up for ever.
TEST_F(CompService, AnAgentsDeclineJoinsItsServicesOutsideTheTableMutex)
{
    LookUpOwnAgent own{&core, 0x16000000};
    veso_cscompservice_req req = {-1, -1, VESO_NO_PATIENT, &tunnel, lookUpOwnAgentWhileStopped, &own};
    ASSERT_EQ(requireApplicationService(&core, VESO_CSCOMP_SERVICE_ID, &component, &req), own.handle);
    ASSERT_EQ(follow(own.handle, kPatient), own.handle);
    own.service = serviceOf(0, kPatient);
    ASSERT_NE(own.service, nullptr);
    ASSERT_GE(subscribeOnController(getCompPatientDataServiceAgentPDC(own.service), 12000, 0, "HR"), 0);
    patient.set("HR", 81.0f);
    patient.tick();
    ASSERT_TRUE(phytest::waitUntil([&] { return own.entered.load(); }));

    own.declining.store(true);
    std::atomic<bool> declined{false};
    std::thread decliner([&] {
        EXPECT_EQ(decline(own.handle, VESO_NO_PATIENT), 0);
        declined.store(true);
    });
    if (!phytest::waitUntil([&] { return declined.load(); }, 20.0)) {
        ADD_FAILURE() << "the decline waits for a service thread that waits for the table mutex";
        std::fflush(stdout);
        std::abort(); // both threads wait for ever: nothing to tear down
    }
    decliner.join();
    EXPECT_TRUE(own.found.load()) << "the agent is found until its slot is removed";
    EXPECT_EQ(agent(0), nullptr);
}

} // namespace
