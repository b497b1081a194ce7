// A client application over a real loopback socket, the real cross bar and
// core service, and the core-manager patient fixture behind a recording
// patient manager: its patient-data commands through the agent's overrides,
// each answer in order, the values its subscription sends on the patient's
// ticks, the onset list after publishing a variable that ramps, a
// patient's removal that waits for a data command under way, and one that
// joins a sending data service without holding the agent table.
#include "CaptureLog.h"
#include "CorePatientFixture.h"
#include "CoreServiceTestSupport.h"
#include "PatientManagerDouble.h"
#include "VESOAppDataMessages.h"
#include "VESOCSAppProtoAction.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <pthread.h>
#include <thread>

namespace {

using namespace coreservicetest;

constexpr int kPatient = 0x10003;

template <typename Build>
Bytes requestFrame(Build build, int16_t command = 0)
{
    char buffer[1024];
    int mode = 0;
    int size = (int)sizeof(buffer);
    EXPECT_GT(build(&mode, buffer, &size), 0);
    if (command != 0)
        std::memcpy(buffer + 10, &command, 2);
    EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, buffer, size, 0), 0);
    return clientFrame(DATAXBAR_FRAME_DATA, 0, Bytes(buffer, buffer + size));
}

template <typename Row>
struct Rows {
    varray a{};
    explicit Rows(std::vector<Row> rows)
    {
        initVESOArray(&a, 8, 8, sizeof(Row));
        for (const Row& r : rows)
            a.add(&a, -1, &r);
    }
    ~Rows() { deleteVESOArray(&a); }
};

patsub_request_row subscription(const char* name, int period = 12000, int window = 0)
{
    patsub_request_row r{period, window, {}};
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    return r;
}

Bytes subscribeFrame(std::vector<patsub_request_row> requests)
{
    Rows<patsub_request_row> rows(std::move(requests));
    const app_sub_pat_arg arg = {kPatient, &rows.a};
    return requestFrame([&](int* m, char* b, int* s) { return m_g_subscribe_patient(nullptr, m, &arg, b, s); });
}

Bytes subscribeFrame(const char* name)
{
    return subscribeFrame({subscription(name)});
}

Bytes publishFrame(const char* name)
{
    patpub_request_row r{12000, {}};
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    Rows<patpub_request_row> rows({r});
    const app_sub_pat_arg arg = {kPatient, &rows.a};
    return requestFrame([&](int* m, char* b, int* s) { return m_g_publish_patient(nullptr, m, &arg, b, s); });
}

Bytes updateFrame(int id, float value, int16_t command)
{
    Rows<app_update_entry> rows({{id, value}});
    const app_upt_pat_arg arg = {kPatient, 0, &rows.a};
    return requestFrame([&](int* m, char* b, int* s) { return m_g_update_patient(nullptr, m, &arg, b, s); },
                        command);
}

Bytes onsetFrame(int id, float target, int ms)
{
    Rows<app_onset_entry> rows({{id, target, ms}});
    const app_upt_pat_arg arg = {kPatient, 0, &rows.a};
    return requestFrame([&](int* m, char* b, int* s) { return m_g_onset_patient(nullptr, m, &arg, b, s); });
}

Bytes idsFrame(int id, bool publications)
{
    Rows<int32_t> rows({id});
    const app_sub_pat_arg arg = {kPatient, &rows.a};
    return requestFrame([&](int* m, char* b, int* s) {
        return publications ? m_g_unpublish_patient(nullptr, m, &arg, b, s)
                            : m_g_unsubscribe_patient(nullptr, m, &arg, b, s);
    });
}


// The send of an agent under test: it counts the messages it is given and
// holds the second until released.
std::atomic<int> agentSends{0};
std::atomic<bool> agentSendReleased{false};

int heldAgentSend(veso_csservice_agt*, int, int, vesocompathtxrxarg* message)
{
    if (agentSends++ == 1)
        waitUntil([] { return agentSendReleased.load(); }, 10.0);
    return message->length;
}

// The send of an agent under test that counts the messages reaching it,
// then sends them on through the cross bar as the agent's own send does.
std::atomic<int> crossBarSends{0};

int countedAgentSend(veso_csservice_agt* agent, int type, int mode, vesocompathtxrxarg* message)
{
    crossBarSends++;
    return sendToCSAppServiceAgent(agent, type, mode, message);
}

struct AppDataLoopback : ::testing::Test {
    pdc_test::CorePatient patient;
    CoreServiceNode cs;
    PatientManagerDouble manager;

    void SetUp() override
    {
        patient.record.reference = kPatient;
        pdc_test::current() = &patient;
        ASSERT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
        cs.init(true, true);
        manager.patients = {kPatient};
        manager.withRecord = {kPatient};
        manager.patientRecord = &patient.record;
        manager.patientOps = pdc_test::patientOps();
        manager.installIn(&cs.core);
    }
    void TearDown() override { cs.finish(); }

    // The agent of a client connected first, given its data service for
    // the patient by handle.
    veso_csappservice_agt* servedClient(const Client& c)
    {
        c.request();
        EXPECT_EQ(c.nextSkippingAlive().word(0), DATAXBAR_FC_CONFIRM);
        veso_csappservice_agt* agent = cs.agent(0);
        EXPECT_NE(agent, nullptr);
        EXPECT_EQ(addAppPatientDataServiceAgent(cs.directory(), 0x03000000, kPatient), 0);
        return agent;
    }

    // The next data frame's command; -1 when none came.
    int16_t nextCommand(const Client& c, double seconds = 5.0)
    {
        Frame f = c.nextSkippingAlive(seconds);
        return f.type == DATAXBAR_FRAME_DATA ? appCommandOf(f) : -1;
    }
};

TEST_F(AppDataLoopback, AClientSubscribesPublishesUpdatesRampsAndLeaves)
{
    Client c(cs.clientPort);
    c.request();
    Frame confirm = c.nextSkippingAlive();
    ASSERT_EQ(confirm.word(0), DATAXBAR_FC_CONFIRM);

    // Before any subscribe or publish the client has no data service: a
    // warning and no answer, so the subscribe reply is the next frame.
    CapturedLog log = captureLog([&] {
        c.write(updateFrame(0, 1.0f, VESO_APP_CMD_UPDATE_PATIENT));
        c.write(subscribeFrame("HR"));
        EXPECT_EQ(nextCommand(c), 0x106);
    });
    EXPECT_NE(log.err.find("Invalid or null argument/variable"), std::string::npos);

    patient.tick(); // the subscription's first due tick sends its value
    EXPECT_EQ(nextCommand(c), VESO_APP_CMD_UPDATE_PATIENT);

    c.write(publishFrame("SPO2")); // nothing ramps yet: the reply alone
    EXPECT_EQ(nextCommand(c), 0x107);
    c.write(onsetFrame(0, 60.0f, 1000));
    c.write(publishFrame("SPO2")); // now the reply, then the onset list
    EXPECT_EQ(nextCommand(c), 0x107);
    EXPECT_EQ(nextCommand(c), VESO_APP_CMD_ONSETLIST_PATIENT_REPLY);
    ASSERT_EQ(patient.ramps.size(), 1u);
    EXPECT_EQ(patient.ramps[0].target, 60.0f);

    c.write(updateFrame(0, 5.0f, VESO_APP_CMD_UPDATE_PATIENT));
    c.write(updateFrame(0, 6.0f, 0x38));
    c.write(idsFrame(0, false));
    c.write(idsFrame(0, true));
    c.write(subscribeFrame("HR")); // a marker: every request before it was answered by nothing
    EXPECT_EQ(nextCommand(c), 0x106);
    {
        std::lock_guard<std::mutex> g(patient.callsLock);
        ASSERT_EQ(patient.chains.size(), 1u); // the update without log raised no event
        EXPECT_EQ(patient.chains[0].rows[0].value, 5.0f);
    }
    c.removal();
}

// Values, overrides and sample windows over the socket, counted against
// ticks of the patient's timer that the test drives one at a time: each
// tick's cycle ends with the override of ABP, so the test ticks again only
// once that arrived and no tick folds into the next cycle.
TEST_F(AppDataLoopback, ValuesOverridesAndWindowsArriveAtTheirPeriods)
{
    Client c(cs.clientPort);
    c.request();
    ASSERT_EQ(c.nextSkippingAlive().word(0), DATAXBAR_FC_CONFIRM);
    // HR every tick; SPO2's model runs at 120 ms, so every tenth; ABP
    // overridden, every tick; BABY_DELIVERED in windows of three samples.
    c.write(subscribeFrame({subscription("HR"), subscription("SPO2"), subscription("ABP"),
                            subscription("BABY_DELIVERED", -1, 36000)}));
    Frame reply = c.nextSkippingAlive();
    ASSERT_EQ(appCommandOf(reply), 0x106);
    ASSERT_EQ(appWordOf(reply, 16), 4); // rows {id, period, window, value, name[32]} from byte 20
    struct Applied {
        int id, period, window;
    } applied[4];
    for (int i = 0; i < 4; i++)
        applied[i] = {appWordOf(reply, 20 + 48 * i), appWordOf(reply, 24 + 48 * i), appWordOf(reply, 28 + 48 * i)};
    EXPECT_EQ(applied[0].period, 12000);
    EXPECT_EQ(applied[1].period, 120000);
    EXPECT_EQ(applied[3].window, 36000);
    patient.set("ABP", 40.0f, 2);

    constexpr int kTicks = 30;
    std::map<int, int> values, overrides;
    int windows = 0, samples = 0, overrideMessages = 0;
    auto take = [&](const Frame& f) {
        int16_t command = f.type == DATAXBAR_FRAME_DATA ? appCommandOf(f) : -1;
        if (command == VESO_APP_CMD_UPDATE_PATIENT) {
            bool isOverride = appWordOf(f, 16) == 2;
            overrideMessages += isOverride;
            for (int i = 0; i < appWordOf(f, 20); i++)
                (isOverride ? overrides : values)[appWordOf(f, 24 + 8 * i)]++;
        } else if (command == VESO_APP_CMD_BUFVARS_PATIENT) {
            for (int i = 0, at = 20; i < appWordOf(f, 16); i++, at += sizeof(patdata_bufvars_block)) {
                EXPECT_EQ(appWordOf(f, at), applied[3].id);
                windows++;
                samples += appWordOf(f, at + 16);
            }
        }
    };
    for (int tick = 1; tick <= kTicks; tick++) {
        patient.tick();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (overrideMessages < tick && std::chrono::steady_clock::now() < deadline)
            take(c.nextSkippingAlive(1.0));
        ASSERT_EQ(overrideMessages, tick);
    }
    // The last cycle's window follows its override.
    for (int i = 0; i < 10 && windows < kTicks / 3; i++)
        take(c.nextSkippingAlive(0.5));

    EXPECT_EQ(values[applied[0].id], kTicks);
    EXPECT_NEAR(values[applied[1].id], kTicks / 10, 1);
    EXPECT_EQ(values.count(applied[2].id), 0u); // overridden: in the override list only
    EXPECT_EQ(overrides[applied[2].id], kTicks);
    EXPECT_NEAR(windows, kTicks / 3, 1);
    EXPECT_EQ(samples, 3 * windows);
    c.removal();
}

// Two clients' agents, each given its data service for the patient by
// handle; the patient's removal takes them from both.
TEST_F(AppDataLoopback, DataServicesByHandleAndThePatientsRemovalFromEveryAgent)
{
    Client first(cs.clientPort), second(cs.clientPort);
    for (Client* c : {&first, &second}) {
        c->request();
        ASSERT_EQ(c->nextSkippingAlive().word(0), DATAXBAR_FC_CONFIRM);
    }
    app_patdata_agt_idinfo key = {0, kPatient, 0};
    for (int handle : {0x03000000, 0x03000001}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(addAppPatientDataServiceAgent(cs.directory(), handle, kPatient), 0);
        EXPECT_EQ(addAppPatientDataServiceAgent(cs.directory(), handle, kPatient), -1); // it has one
        veso_patdataservice_agt* s = getCSAppServiceAgentAppService(cs.agent(handle & 0xFFFF), &key);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->patient_table_slot, 7); // from the identity card
        EXPECT_EQ(s->owner, cs.agent(handle & 0xFFFF));
    }
    struct Refused {
        veso_core_general_service* service;
        int handle, patientId;
    } refused[] = {
        {nullptr, 0x03000000, kPatient},
        {cs.directory(), -1, kPatient},
        {cs.directory(), 0x03000000, 0x7FFFFFFF},
        {cs.directory(), 0x03000005, kPatient}, // no agent
        {cs.directory(), 0x03000000, 0x10009},  // no record
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.handle);
        CapturedLog log =
            captureLog([&] { EXPECT_EQ(addAppPatientDataServiceAgent(r.service, r.handle, r.patientId), -1); });
        EXPECT_NE(log.err.find("Invalid or null argument/variable"), std::string::npos);
    }

    for (int bad : {-1, 0x7FFFFFFF})
        EXPECT_EQ(delCSAppServicePatient(cs.provider(), bad), -1);
    EXPECT_EQ(delCSAppServicePatient(nullptr, kPatient), -1);
    EXPECT_EQ(delCSAppServicePatient(cs.provider(), 0x10009), 0); // nobody serves it
    EXPECT_EQ(delCSAppServicePatient(cs.provider(), kPatient), 0);
    for (int slot : {0, 1})
        EXPECT_EQ(getCSAppServiceAgentAppService(cs.agent(slot), &key), nullptr);
    EXPECT_EQ(addAppPatientDataServiceAgent(cs.directory(), 0x03000000, kPatient), 0); // made again
    first.removal();
    second.removal();
}

// A decline that took an agent is stopping it (held here on the agent's
// data-service table) when the patient's removal scans: the scan passes
// that agent by rather than work on one that is being destroyed, and
// finishes while the decline still waits.
TEST_F(AppDataLoopback, ThePatientsRemovalPassesByAnAgentADeclineTook)
{
    Client c(cs.clientPort);
    veso_csappservice_agt* agent = nullptr;
    ASSERT_NE(agent = servedClient(c), nullptr);
    auto serving = [&] {
        lockVESOMutex(&cs.provider()->mutex);
        int s = agent->serving;
        unlockVESOMutex(&cs.provider()->mutex);
        return s;
    };
    ASSERT_EQ(serving(), 1);

    lockVESOMutex(&agent->services_lock);
    std::thread decline([&] { EXPECT_EQ(xbarDeclineCSAppService(cs.provider(), nullptr, 0, -1), 0); });
    EXPECT_TRUE(waitUntil([&] { return serving() == 0; }));
    std::atomic<bool> scanned{false};
    std::thread remover([&] {
        EXPECT_EQ(delCSAppServicePatient(cs.provider(), kPatient), 0);
        scanned = true;
    });
    EXPECT_TRUE(waitUntil([&] { return scanned.load(); }, 5.0));
    unlockVESOMutex(&agent->services_lock);
    remover.join();
    decline.join();
    EXPECT_EQ(cs.agent(0), nullptr);
    EXPECT_EQ(xbarDeclineCSAppService(cs.provider(), nullptr, 0, -1), 0); // nothing left to take
}

// A publish holds the patient for reading from its service's look-up to
// the onset list it sends last; the patient's removal, which ends the
// client's data services under the patient's write lock, waits for it.
// The publish is held in its reply's send, after the controller's action.
TEST_F(AppDataLoopback, ThePatientsRemovalWaitsForADataCommandUnderWay)
{
    static pthread_rwlock_t actionLock = PTHREAD_RWLOCK_INITIALIZER;
    manager.actionLock = &actionLock;
    Client c(cs.clientPort);
    veso_csappservice_agt* agent = nullptr;
    ASSERT_NE(agent = servedClient(c), nullptr);
    agentSends = 0;
    agentSendReleased = false;
    agent->send = heldAgentSend;

    // A ramp of the first publication, so that the second publish, held in
    // its reply, then sends an onset list.
    c.write(publishFrame("SPO2"));
    c.write(onsetFrame(0, 60.0f, 1000));
    c.write(publishFrame("SPO2"));
    ASSERT_TRUE(waitUntil([] { return agentSends.load() == 2; }));

    std::atomic<bool> removed{false};
    std::thread removal([&] {
        cs_action_src source{};
        cs_action_ccacess_ctrl request = {kPatient, 1, 2};
        EXPECT_EQ(checkCSActionPatientConcurrentAccessControl(&cs.core, &source, &request), 1);
        EXPECT_EQ(delCSAppServicePatient(cs.provider(), kPatient), 0);
        request.operation = 2;
        EXPECT_EQ(checkCSActionPatientConcurrentAccessControl(&cs.core, &source, &request), 1);
        removed = true;
    });
    EXPECT_FALSE(waitUntil([&] { return removed.load(); }, 1.0)) << "the data service was ended under a publish";
    agentSendReleased = true;
    EXPECT_TRUE(waitUntil([&] { return removed.load(); }, 10.0));
    removal.join();
    EXPECT_EQ(agentSends.load(), 3); // the held reply, then the onset list
    app_patdata_agt_idinfo key = {0, kPatient, 0};
    EXPECT_EQ(getCSAppServiceAgentAppService(agent, &key), nullptr);
    c.removal();
}

// A patient's removal joins the threads of the clients' data services,
// and such a thread may be sending just then: its send waits for the cross
// bar's flow table, which a flow-control thread holds while its require
// waits for the agent table's mutex. The test holds the flow table as that
// thread does, while a cycle's send waits for it; once the removal has
// stopped the data service, the agent table is still to be had, and a
// decline of the agent meanwhile waits for the removal to finish with it.
TEST_F(AppDataLoopback, ThePatientsRemovalJoinsASendingDataServiceWithoutTheAgentTable)
{
    Client c(cs.clientPort);
    veso_csappservice_agt* agent = nullptr;
    ASSERT_NE(agent = servedClient(c), nullptr);
    c.write(subscribeFrame("HR"));
    ASSERT_EQ(nextCommand(c), 0x106);
    app_patdata_agt_idinfo key = {0, kPatient, 0};
    veso_patdataservice_agt* service = getCSAppServiceAgentAppService(agent, &key);
    ASSERT_NE(service, nullptr);
    crossBarSends = 0;
    agent->send = countedAgentSend;

    pthread_mutex_t* flowTable = &cs.xbar()->flowControl.mutex1;
    lockVESOMutex(flowTable);
    patient.tick(); // the cycle's value waits for the flow table
    EXPECT_TRUE(waitUntil([] { return crossBarSends.load() >= 1; }));
    std::atomic<bool> removed{false};
    std::thread removal([&] {
        EXPECT_EQ(delCSAppServicePatient(cs.provider(), kPatient), 0);
        removed = true;
    });
    EXPECT_TRUE(waitUntil(
        [&] { return std::atomic_ref<uint8_t>(service->running).load(std::memory_order_relaxed) == 0; }));
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5;
    const int taken = pthread_mutex_timedlock(&cs.provider()->mutex, &deadline);
    if (taken == 0)
        unlockVESOMutex(&cs.provider()->mutex);
    EXPECT_EQ(taken, 0) << "the removal held the agent table while it joined a sending data service";
    std::atomic<bool> declined{false};
    std::thread decline([&] {
        EXPECT_EQ(xbarDeclineCSAppService(cs.provider(), nullptr, 0, -1), 0);
        declined = true;
    });
    EXPECT_FALSE(waitUntil([&] { return declined.load(); }, 1.0)) << "the agent was ended under the removal";
    unlockVESOMutex(flowTable);
    EXPECT_TRUE(waitUntil([&] { return removed.load(); }, 10.0));
    removal.join();
    EXPECT_TRUE(waitUntil([&] { return declined.load(); }, 10.0));
    decline.join();
    EXPECT_EQ(cs.agent(0), nullptr);
}

} // namespace
