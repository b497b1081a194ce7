// The patient data service's thread over the fixture patient and a timer
// the test ticks by hand: no cycle without a tick, one cycle for ticks
// missed, a stop that does not wait for the time-out, the relay's wake of a
// remote patient's clients, a patient's application services on a few
// shared threads and its gateway services on their own, and the life of
// the record.
#include "CorePatientFixture.h"
#include "VESOPatientDataServiceRunner.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

using namespace pdc_test;

namespace {

bool waitFor(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the owner's callback saw: the timer's tick count at each cycle and
// the tick the cycle served; a gate that holds a cycle until the test opens
// it; the callback's result.
struct Cycles {
    std::mutex lock;
    std::condition_variable opened;
    std::vector<int> ticks;
    std::vector<int> served;
    bool gated = false;
    int result = 0;

    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return ticks.size();
    }
    void open()
    {
        std::lock_guard<std::mutex> g(lock);
        gated = false;
        opened.notify_all();
    }
};

Cycles*& cycles()
{
    static Cycles* c = nullptr;
    return c;
}

int recordCycle(veso_patdataservice_agt*, app_patdataservice_datacontroller* c)
{
    lockVESOCondMutexPair(&c->timer->pair);
    int tick = c->timer->tickCount;
    unlockVESOCondMutexPair(&c->timer->pair);
    std::unique_lock<std::mutex> g(cycles()->lock);
    cycles()->ticks.push_back(tick);
    cycles()->served.push_back(c->subscription_tick);
    cycles()->opened.wait(g, [] { return !cycles()->gated; });
    return cycles()->result;
}

struct Service {
    Service(CorePatient& p, int kind)
    {
        current() = &p;
        cycles() = &seen;
        veso_pdsagt_initarg init{};
        init.core_service_id = 0x00010000;
        init.slot = 3;
        init.kind = kind;
        init.patient_table_slot = 7;
        init.patient_id = p.record.reference;
        init.patient = &p.record;
        init.owner = &s;
        init.owner_ops = &kOwnerOps;
        init.ops = patientOps();
        EXPECT_EQ(initPatientDataServiceAgent(&s, &init), 0);
        EXPECT_EQ(setPatientDataServiceAgentUpdateFunc(&s, recordCycle), 0);
    }
    ~Service()
    {
        seen.open();
        EXPECT_EQ(stopPatientDataServiceAgent(&s, nullptr), 0);
        EXPECT_EQ(destroyPatientDataServiceAgent(&s), 0);
    }
    int start() { return startPatientDataServiceAgent(&s, nullptr); }
    veso_patdataservice_agt s{};
    Cycles seen;
};

} // namespace

TEST(PatientDataService, TheTimeOutIsOneAndAQuarterPeriodsAtTheSpeedOrAtNormalSpeed)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int period;
        float speed;
        int timeout;
    };
    const Case cases[] = {
        {12000, 1.0f, 15000}, {12000, 4.0f, 3750}, {12000, 0.5f, 30000},  {12000, -1.0f, 15000},
        {12000, 0.0f, 15000}, {12000, NAN, 15000}, {12000, inf, 15000},   {12000, 1e-30f, INT32_MAX},
        {1000, 3.0f, 416},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.speed);
        EXPECT_EQ(pdsagtCycleTimeout(k.period, k.speed), k.timeout);
    }
}

TEST(PatientDataService, ACycleRunsOnlyOnANewTickAndOnceForTicksMissed)
{
    CorePatient p;
    Service svc(p, VESO_PDSAGT_APPLICATION);
    svc.seen.gated = true;
    ASSERT_EQ(svc.start(), 0);
    ASSERT_TRUE(waitFor([&] { return p.speedReads > 0; }));
    EXPECT_EQ(svc.seen.count(), 0u); // the timer is still

    p.tick();
    ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 1; }));
    p.tick(3); // while the first cycle is held
    svc.seen.open();
    ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 2; }));
    p.speed = 4.0f;
    p.tick();
    ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 3; }));
    p.tick();
    ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 4; }));
    std::lock_guard<std::mutex> g(svc.seen.lock);
    EXPECT_EQ(svc.seen.ticks, (std::vector<int>{1, 4, 5, 6}));
}

TEST(PatientDataService, ATickAlreadyCountedRunsTheFirstCycleAtOnce)
{
    CorePatient p;
    p.manual.tickCount = 5;
    p.bump();
    Service svc(p, VESO_PDSAGT_APPLICATION);
    ASSERT_EQ(svc.start(), 0);
    ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 1; }));
    std::lock_guard<std::mutex> g(svc.seen.lock);
    EXPECT_EQ(svc.seen.ticks[0], 5);
}

TEST(PatientDataService, ACycleServesTheTickTheUpdatePairWasStampedWith)
{
    CorePatient p;
    Service svc(p, VESO_PDSAGT_APPLICATION);
    ASSERT_EQ(svc.start(), 0);
    ASSERT_TRUE(waitFor([&] { return p.speedReads > 0; }));
    // A late synchronisation: the timer counts 2 when the values of 1 come.
    p.manual.tickCount = 2;
    p.publish(1);
    ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 1; }));
    // Wakes that bring no new tick (an action's, a paused patient's) give no
    // cycle, and neither do the time-outs (15 ms) that pass meanwhile.
    p.wake();
    p.publish(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.publish(2);
    ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 2; }));
    p.publish(2);
    p.wake();
    p.manual.tickCount = 3;
    p.publish(3);
    ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 3; }));
    std::lock_guard<std::mutex> g(svc.seen.lock);
    EXPECT_EQ(svc.seen.served, (std::vector<int>{1, 2, 3}));
}

TEST(PatientDataService, StopDoesNotWaitForTheTimeOutOfAStillTimer)
{
    CorePatient p;
    p.manual.period = 8000000; // a time-out of 10 s
    Service svc(p, VESO_PDSAGT_APPLICATION);
    ASSERT_EQ(svc.start(), 0);
    EXPECT_EQ(svc.start(), 0); // a second start does nothing
    ASSERT_TRUE(waitFor([&] { return p.speedReads > 0; }));
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(stopPatientDataServiceAgent(&svc.s, nullptr), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(svc.seen.count(), 0u);
    EXPECT_EQ(stopPatientDataServiceAgent(&svc.s, nullptr), 0);

    p.manual.period = 12000;
    ASSERT_EQ(svc.start(), 0); // again after a stop
    p.tick();
    EXPECT_TRUE(waitFor([&] { return svc.seen.count() == 1; }));
}

TEST(PatientDataService, ARelayOfARemotePatientWakesItsClientsAfterEachSoundCycle)
{
    struct Case {
        const char* what;
        int kind;
        int reference;
        int patientKind;
        int result;
        bool wakes;
    };
    const Case cases[] = {
        {"relay, remote", VESO_PDSAGT_RELAY, 0x00020002, VESO_CMPATIENT_REMOTE, 0, true},
        {"relay, remote, failed cycle", VESO_PDSAGT_RELAY, 0x00020002, VESO_CMPATIENT_REMOTE, -1, false},
        {"relay, local", VESO_PDSAGT_RELAY, 0x00010002, VESO_CMPATIENT_LOCAL, 0, false},
        {"application, remote", VESO_PDSAGT_APPLICATION, 0x00020002, VESO_CMPATIENT_REMOTE, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CorePatient p;
        p.record.reference = k.reference;
        p.kind = k.patientKind;
        Service svc(p, k.kind);
        // The relay of a remote patient is the one that bumps its pair.
        EXPECT_EQ(svc.s.controller.update_pair == nullptr, k.kind == VESO_PDSAGT_RELAY && k.reference == 0x00020002);
        svc.seen.result = k.result;
        ASSERT_EQ(svc.start(), 0);
        for (int i = 1; i <= 3; i++) {
            p.tick();
            ASSERT_TRUE(waitFor([&] { return svc.seen.count() == (size_t)i; }));
        }
        // The third cycle's wake comes after its callback returned.
        ASSERT_TRUE(waitFor([&] { return !k.wakes || p.wakes >= 2; }));
        p.tick();
        ASSERT_TRUE(waitFor([&] { return svc.seen.count() == 4; }));
        EXPECT_EQ(p.wakes >= 3, k.wakes);
        EXPECT_EQ(p.wakes == 0, !k.wakes);
    }
}

namespace {

// What each of many services' cycles served, and on which threads; a gate
// that holds the cycles of one service.
struct Shared {
    std::mutex lock;
    std::condition_variable opened;
    std::map<veso_patdataservice_agt*, std::vector<int>> served;
    std::set<pid_t> threads; // the kernel's ids of the threads that ran cycles
    veso_patdataservice_agt* gated = nullptr;
    bool held = false; // the gated service's cycle is waiting at the gate

    size_t servedCount(veso_patdataservice_agt* s)
    {
        std::lock_guard<std::mutex> g(lock);
        return served[s].size();
    }
    void open()
    {
        std::lock_guard<std::mutex> g(lock);
        gated = nullptr;
        opened.notify_all();
    }
};

Shared*& shared()
{
    static Shared* s = nullptr;
    return s;
}

int recordShared(veso_patdataservice_agt* s, app_patdataservice_datacontroller* c)
{
    std::unique_lock<std::mutex> g(shared()->lock);
    shared()->served[s].push_back(c->subscription_tick);
    shared()->threads.insert(gettid());
    if (shared()->gated == s) {
        shared()->held = true;
        shared()->opened.wait(g, [&] { return shared()->gated != s; });
        shared()->held = false;
    }
    return 0;
}

bool threadLives(pid_t tid)
{
    return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

// A service of the patient, of the kind, its own owner, whose cycles the
// shared record takes down: 0, or -1 when it could not be made.
int initSharedService(veso_patdataservice_agt* s, CorePatient& p, int slot, int kind)
{
    veso_pdsagt_initarg init{};
    init.core_service_id = 0x00010000;
    init.slot = slot;
    init.kind = kind;
    init.patient_id = p.record.reference;
    init.patient = &p.record;
    init.owner = s;
    init.owner_ops = &kOwnerOps;
    init.ops = patientOps();
    if (initPatientDataServiceAgent(s, &init) != 0)
        return -1;
    return setPatientDataServiceAgentUpdateFunc(s, recordShared);
}

} // namespace

TEST(PatientDataService, APatientsApplicationServicesShareAFewThreadsAndEachHasEveryTick)
{
    constexpr int kServices = 2 * VESO_PDSAGT_RUNNER_SERVICES + 3;
    constexpr int kRunners = (kServices + VESO_PDSAGT_RUNNER_SERVICES - 1) / VESO_PDSAGT_RUNNER_SERVICES;
    CorePatient p;
    current() = &p;
    Shared seen;
    shared() = &seen;
    std::vector<veso_patdataservice_agt> services(kServices + 1);
    for (int i = 0; i <= kServices; i++)
        ASSERT_EQ(initSharedService(&services[i], p, i, VESO_PDSAGT_APPLICATION), 0);
    for (int i = 0; i < kServices; i++)
        ASSERT_EQ(startPatientDataServiceAgent(&services[i], nullptr), 0);

    auto allServed = [&](size_t n, int from, int to) {
        return waitFor([&] {
            for (int i = from; i < to; i++)
                if (seen.servedCount(&services[i]) < n)
                    return false;
            return true;
        });
    };
    for (int t = 1; t <= 3; t++) {
        p.tick();
        ASSERT_TRUE(allServed((size_t)t, 0, kServices));
    }
    {
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_EQ(seen.threads.size(), (size_t)kRunners);
        for (int i = 0; i < kServices; i++)
            EXPECT_EQ(seen.served[&services[i]], (std::vector<int>{1, 2, 3})) << i;
    }

    // One joining a runner that is waiting has its first cycle at once.
    ASSERT_EQ(startPatientDataServiceAgent(&services[kServices], nullptr), 0);
    ASSERT_TRUE(allServed(1, kServices, kServices + 1));

    // Held in its cycle, a service keeps its runner's other cycles waiting
    // but not a stop of another of them; its own stop waits for the cycle.
    veso_patdataservice_agt* held = &services[0];
    veso_patdataservice_agt* beside = nullptr;
    for (int i = 1; i < kServices && beside == nullptr; i++)
        beside = services[i].runner == held->runner ? &services[i] : nullptr;
    ASSERT_NE(beside, nullptr);
    {
        std::lock_guard<std::mutex> g(seen.lock);
        seen.gated = held;
    }
    p.tick();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(seen.lock);
        return seen.held;
    }));
    EXPECT_EQ(stopPatientDataServiceAgent(beside, nullptr), 0);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        EXPECT_EQ(stopPatientDataServiceAgent(held, nullptr), 0);
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stopped.load());
    seen.open();
    stopper.join();
    const size_t heldCycles = seen.servedCount(held);
    p.tick();
    ASSERT_TRUE(allServed(5, kServices - 2, kServices));
    EXPECT_EQ(seen.servedCount(held), heldCycles);

    // The last service of a runner takes its thread with it.
    for (auto& s : services) {
        EXPECT_EQ(stopPatientDataServiceAgent(&s, nullptr), 0);
        EXPECT_EQ(s.runner, nullptr);
    }
    // Joined, a thread's task can still be listed for a moment as the
    // kernel (or an emulator's own thread under it) finishes its exit.
    for (pid_t tid : seen.threads)
        EXPECT_TRUE(waitFor([&] { return !threadLives(tid); })) << tid;
    for (auto& s : services)
        EXPECT_EQ(destroyPatientDataServiceAgent(&s), 0);
}

// The engines' gateway services share runners too, but runners of their
// own: never one with the clients' application services.
TEST(PatientDataService, APatientsGatewayServicesShareARunnerOfTheirOwn)
{
    CorePatient p;
    current() = &p;
    Shared seen;
    shared() = &seen;
    const int kinds[] = {VESO_PDSAGT_GATEWAY, VESO_PDSAGT_APPLICATION, VESO_PDSAGT_GATEWAY, VESO_PDSAGT_APPLICATION};
    std::vector<veso_patdataservice_agt> services(std::size(kinds));
    for (size_t i = 0; i < services.size(); i++) {
        ASSERT_EQ(initSharedService(&services[i], p, (int)i, kinds[i]), 0);
        ASSERT_EQ(startPatientDataServiceAgent(&services[i], nullptr), 0);
    }
    for (int t = 1; t <= 2; t++) {
        p.tick();
        ASSERT_TRUE(waitFor([&] {
            for (auto& s : services)
                if (seen.servedCount(&s) < (size_t)t)
                    return false;
            return true;
        }));
    }
    EXPECT_NE(services[0].runner, nullptr);
    EXPECT_EQ(services[0].runner, services[2].runner);
    EXPECT_EQ(services[1].runner, services[3].runner);
    EXPECT_NE(services[0].runner, services[1].runner);
    {
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_EQ(seen.threads.size(), 2u);
        for (auto& s : services)
            EXPECT_EQ(seen.served[&s], (std::vector<int>{1, 2}));
    }
    for (auto& s : services) {
        EXPECT_EQ(stopPatientDataServiceAgent(&s, nullptr), 0);
        EXPECT_EQ(s.runner, nullptr);
        EXPECT_EQ(destroyPatientDataServiceAgent(&s), 0);
    }
}

TEST(PatientDataService, InitGettersAndDestroy)
{
    CorePatient p;
    current() = &p;
    veso_patdataservice_agt s{};
    veso_pdsagt_initarg init{};
    init.core_service_id = 0x00010000;
    init.kind = VESO_PDSAGT_COMPONENT;
    init.patient_id = p.record.reference;
    init.owner = &s;
    init.owner_ops = &kOwnerOps;
    init.ops = patientOps();
    EXPECT_EQ(initPatientDataServiceAgent(&s, &init), -1); // no patient
    EXPECT_EQ(initCompPatientDataServiceAgent(&s, nullptr), -1);
    EXPECT_EQ(isPatientDataServiceAgentInitialized(&s), 0);
    EXPECT_EQ(startPatientDataServiceAgent(&s, nullptr), 0); // unbound: nothing starts
    EXPECT_EQ(s.thread, (pthread_t)0);

    init.patient = &p.record;
    init.tunnel_wanted = 1;
    ASSERT_EQ(initCompPatientDataServiceAgent(&s, &init), 0);
    ASSERT_NE(s.data_tunnel, nullptr);
    EXPECT_EQ(isPatientDataServiceAgentInitialized(&s), 1);
    EXPECT_EQ(getCompPatientDataServiceAgentPDC(&s), &s.controller);
    EXPECT_EQ(s.controller.timer_period_us, 12000);
    EXPECT_EQ(s.patient_table_slot, 0);
    EXPECT_EQ(getPatientDataServiceAgentServiceHandle(&s), 0x03000001);
    int agent = 0;
    EXPECT_EQ(setAppPatientDataServiceAgentProtocol(&s, nullptr), -1);
    EXPECT_EQ(setAppPatientDataServiceAgentProtocol(&s, &agent), 0);
    EXPECT_EQ(s.protocol_agent, &agent);
    EXPECT_EQ(setAppPatientDataServiceAgentUpdateFunc(nullptr, nullptr), -1);
    EXPECT_EQ(getAppPatientDataServiceAgentPDC(nullptr), nullptr);

    EXPECT_EQ(startCompPatientDataServiceAgent(&s, nullptr), 0);
    EXPECT_EQ(stopCompPatientDataServiceAgent(&s, nullptr), 0); // the tunnel is woken too
    EXPECT_EQ(destroyCompPatientDataServiceAgent(&s), 0);
    EXPECT_EQ(s.patient_id, VESO_NO_PATIENT);
    EXPECT_EQ(s.patient_table_slot, -1);
    EXPECT_EQ(s.data_tunnel, nullptr);
    EXPECT_EQ(destroyPatientDataServiceAgent(&s), 0); // frees nothing twice
    EXPECT_EQ(isPatientDataServiceAgentInitialized(&s), 0);
}
