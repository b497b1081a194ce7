// The log engine's patient manager on a real core service, its cross bar
// and a loopback client subscribed to a started patient's physiology data.
// The patient is the core-manager patient of the data controller's tests,
// whose hand-driven timer paces its values: it answers every log variable
// (the patient time through its HR record, so the test sets the clock).
// An added patient subscribes all 51 log variables; its messages carry its
// patient time and the 51 values, at mark 0 and then once each 5000 ms of
// patient time; a second add is refused; a removal declines its service.
#include "CaptureLog.h"
#include "CoreServiceTestSupport.h"
#include "CorePatientFixture.h"
#include "PatientManagerDouble.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOLogEngineDataIdentifier.h"
#include "VESOLogEngineStartup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace coreservicetest;
using namespace com_zir::logengine;

constexpr int kValues = 51;
constexpr size_t kPatientTimeAt = VESO_LOG_HEADER_SIZE + VESO_LOG_IDENT_MIN + VESO_LOG_TS_PATIENT_TIME;

uint32_t bigWord(const Bytes& b, size_t at)
{
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 | (uint32_t)(uint8_t)b[at + 2] << 8 |
           (uint32_t)(uint8_t)b[at + 3];
}

float bigFloat(const Bytes& b, size_t at)
{
    const uint32_t bits = bigWord(b, at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The fixture's record that answers for a log variable.
const char* recordOf(const char* name)
{
    if (std::strcmp(name, "PATIENT_TIME") == 0)
        return "HR";
    if (std::strcmp(name, "PATIENT_SYSTEMTIME") == 0)
        return "SPO2";
    return getLEVariableBasicUnit(name) != nullptr ? "APGAR_1" : name;
}

const veso_coremanager_patient_ops* logVariableOps()
{
    static const veso_coremanager_patient_ops ops = [] {
        veso_coremanager_patient_ops o = *pdc_test::patientOps();
        static const veso_coremanager_patient_ops base = o;
        o.getCoreManagerPatientDataInfo = [](veso_coremanager_patient* p, const char* name) {
            return base.getCoreManagerPatientDataInfo(p, recordOf(name));
        };
        o.getCoreManagerPatientDataBasicUnit = [](veso_coremanager_patient* p, const char* name) {
            return base.getCoreManagerPatientDataBasicUnit(p, recordOf(name));
        };
        o.addCoreManagerPatientModelSubscription = [](veso_coremanager_patient* p, const char* name, int* period) {
            return base.addCoreManagerPatientModelSubscription(p, recordOf(name), period);
        };
        return o;
    }();
    return &ops;
}

struct DataMessage {
    float patientTime;
    int32_t count;
    float firstValue;
};

struct PatientManagerOnCoreService : ::testing::Test {
    pdc_test::CorePatient patient;
    CoreServiceNode cs;
    PatientManagerDouble patients;
    veso_log_engine* engine = nullptr;
    const int id = patient.record.reference;

    void SetUp() override
    {
        pdc_test::current() = &patient;
        patient.set("HR", 0.0f);
        cs.init(true, true);
        patients.patients = {id};
        patients.withRecord = {id};
        patients.patientRecord = &patient.record;
        patients.patientOps = logVariableOps();
        patients.installIn(&cs.core);
        engine = startServerLogEngine(&cs.core);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        if (engine != nullptr) {
            EXPECT_EQ(stopVESOLogEngine(engine), 0);
            EXPECT_EQ(destroyVESOLogEngine(engine), 0);
            std::free(engine);
        }
        cs.finish();
    }
    veso_log_engine_patmgr* manager() { return getLogEnginePatientManager(engine); }
    int add()
    {
        lockLEPatientManager(manager());
        const int result = addLEPatientManagerPatient(manager(), id);
        unlockLEPatientManager(manager());
        return result;
    }
    int remove()
    {
        lockLEPatientManager(manager());
        const int result = delLEPatientManagerPatient(manager(), id);
        unlockLEPatientManager(manager());
        return result;
    }
    void subscribe(int handle)
    {
        interservice_msgaddr a = {0x12000000, -1, -1, handle, -1, -1};
        const int32_t ident[2] = {8, 1};
        le_log_subscriber s = {addLogEngineDataSource(&engine->generalService.centre, -1, &a, (void*)ident), a};
        ASSERT_EQ(addLogEngineLogSubscription(&engine->generalService.centre, &s, id, VESO_LOG_SUBPROTOCOL_DATA), 0);
    }
    // The next physiology message the client receives within the time.
    bool nextData(const Client& c, DataMessage* out, double seconds = 5.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            Frame f = c.nextSkippingAlive(seconds);
            if (f.type == 0xFF)
                return false;
            if (f.type != DATAXBAR_FRAME_DATA || f.payload.size() < 40 || f.payload[0] != 9 ||
                f.payload[1] != VESO_LOG_SUBPROTOCOL_DATA)
                continue;
            const size_t samples = (size_t)kValues * 8;
            if (f.payload.size() < kPatientTimeAt + 4 + samples + 8)
                return false;
            out->patientTime = bigFloat(f.payload, kPatientTimeAt);
            out->count = (int32_t)bigWord(f.payload, f.payload.size() - samples - 8); // {3; n; 0; samples}
            out->firstValue = bigFloat(f.payload, f.payload.size() - samples);
            return true;
        }
        return false;
    }
};

TEST_F(PatientManagerOnCoreService, AnAddedPatientIsSampledEveryIntervalOfItsTimeUntilRemoved)
{
    Client client(cs.clientPort);
    captureLog([&] {
        client.request();
        EXPECT_EQ(client.nextSkippingAlive().word(0), DATAXBAR_FC_CONFIRM);
    });
    subscribe(0x03000000);

    ASSERT_EQ(add(), 0);
    EXPECT_EQ(add(), -1); // already there, nothing changed
    veso_logengine_patient* record = getLogEnginePatient(engine, id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(getVSortedArraySize(&record->dataBlock.pairs), kValues);
    EXPECT_EQ(getLEPatientTimeSubID(record), 0);
    EXPECT_EQ(getLEPatientSystemTimeSubID(record), 1);
    ASSERT_NE(record->dataBlock.values, nullptr);
    EXPECT_EQ(record->dataBlock.values->owner, engine);

    DataMessage d{};
    ASSERT_TRUE(nextData(client, &d));
    EXPECT_EQ(d.patientTime, 0.0f); // mark 0, in the first cycle
    EXPECT_EQ(d.count, kValues);

    // The clock advances through the patient's 120 ms subscription.
    auto advanceTo = [&](float t) {
        patient.set("HR", t);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (leLoad(record->patientTime) != t && std::chrono::steady_clock::now() < deadline) {
            patient.tick(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return leLoad(record->patientTime) == t;
    };
    ASSERT_TRUE(advanceTo(4999.0f));
    EXPECT_FALSE(nextData(client, &d, 0.3)); // within the interval
    for (float mark : {5000.0f, 10000.0f}) {
        SCOPED_TRACE(mark);
        ASSERT_TRUE(advanceTo(mark));
        ASSERT_TRUE(nextData(client, &d));
        EXPECT_EQ(d.patientTime, mark);
        EXPECT_EQ(d.count, kValues);
        EXPECT_EQ(d.firstValue, mark); // PATIENT_TIME, subscribed first
    }

    // A value the record does not follow changes nothing.
    EXPECT_EQ(notifyVESOLogEngine(engine, id, 40, 0.0f, 1.0f), 0);
    EXPECT_EQ(leLoad(record->patientTime), 10000.0f);

    veso_eng_gateway* gateway = getCoreServiceGateway(&cs.core, engine->registrationHandle);
    ASSERT_NE(getCoreServiceGatewayPatient(gateway, id), nullptr);
    ASSERT_EQ(remove(), 0);
    EXPECT_EQ(getLogEnginePatient(engine, id), nullptr);
    EXPECT_EQ(getCoreServiceGatewayPatient(gateway, id), nullptr); // declined
    captureLog([&] { EXPECT_EQ(remove(), -1); });
}

} // namespace
