// The log engine's patient manager on a real core service, its cross bar
// and a loopback client subscribed to a started patient's physiology data.
// The patient is the core-manager patient of the data controller's tests,
// whose hand-driven timer paces its values: it answers every log variable
// (the patient time through its HR record, so the test sets the clock).
// An added patient subscribes all 51 log variables; its messages carry its
// patient time and the 51 values, at mark 0 and then once each 5000 ms of
// patient time; a second add is refused; a removal declines its service.
// The CTG, vital-sign and neck-traction records it queues are sent once
// each by the manager's thread; the CTG subscription takes its 13 streams
// from the core service; the usage count runs on a clock the test moves.
#include "CaptureLog.h"
#include "CoreServiceTestSupport.h"
#include "CorePatientFixture.h"
#include "LogEngineTestSupport.h"
#include "PatientManagerDouble.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOLogEngineDataIdentifier.h"
#include "VESOLogEnginePatientData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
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

// The fixture's records that answer for the CTG and neck-traction streams:
// each vital sign its own, so that a value taken by the wrong stream shows.
struct StreamRecord {
    const char* stream;
    const char* record;
};
const StreamRecord kStreamRecords[] = {
    {"CTG_CLK", "NECKT_CLOCK"},       {"CTG_FHR", "HR"},
    {"CTG_MHR", "SPO2"},              {"CTG_UA", "LABOR_PAUSED"},
    {"CTG_VSCLK", "NECKT_CLOCK"},     {"CTG_VSSYS", "BABY_DELIVERED"},
    {"CTG_VSDIA", "PATIENT_IN_POSTPARTUM"}, {"CTG_VSMEAN", "EYES"},
    {"CTG_VSSPO2", "APGAR_5"},        {"CTG_VSPULSE", "APGAR_1"},
    {"CTG_VSPROBE", "LABOR_PAUSED"},  {"NECKT_CLOCK", "NECKT_CLOCK"},
    {"NECKT_FORCE", "EYES"},
};

// The names the patient was asked about, in order, and one it does not know.
std::mutex namesMutex;
std::vector<std::string> namesAsked;
std::string unknownName;

// The fixture's record that answers for a log variable.
const char* recordOf(const char* name)
{
    if (unknownName == name)
        return "UNKNOWN";
    for (const StreamRecord& s : kStreamRecords)
        if (std::strcmp(name, s.stream) == 0)
            return s.record;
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
            {
                std::lock_guard<std::mutex> lock(namesMutex);
                namesAsked.push_back(name);
            }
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
    logenginetest::CapturedLogEngine logEngine;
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
        ASSERT_TRUE(logEngine.start(&cs.core));
        engine = logEngine.engine;
    }
    void TearDown() override
    {
        EXPECT_EQ(logEngine.end(id), 0);
        cs.finish();
    }
    veso_log_engine_patmgr* manager() { return logEngine.manager(); }
    int add() { return logEngine.addPatient(id); }
    int remove() { return logEngine.removePatient(id); }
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

// What the record queued between two cycles of the manager's thread, each
// kind sent once as one message: two CTG seconds with their quarter-second
// samples, a vital-sign record with diastolic before systolic (the record
// of clock 0 without values left out) and a neck-traction second whose
// force bytes travel as 32-bit words.
TEST_F(PatientManagerOnCoreService, QueuedCTGVitalSignAndNeckTractionRecordsAreSentOnce)
{
    ASSERT_EQ(add(), 0);
    veso_logengine_patient* record = getLogEnginePatient(engine, id);
    ASSERT_NE(record, nullptr);

    lockLEPatientManager(manager()); // no cycle runs while the record fills
    setLEPatientCTGVSCLK(record, 40.0f); // queues clock 0, all six -1
    setLEPatientCTGVSSYS(record, 120.0f);
    setLEPatientCTGVSDIA(record, 80.0f);
    setLEPatientCTGVSMEAN(record, 93.0f);
    setLEPatientCTGVSSPO2(record, 98.0f);
    setLEPatientCTGVSPULSE(record, 70.0f);
    setLEPatientCTGVSPROBE(record, 1.0f);
    setLEPatientCTGVSCLK(record, 44.0f); // queues clock 40
    setLEPatientCTGUA(record, 20.0f);
    for (int c = 0; c <= 8; c++) {
        setLEPatientCTGCLK(record, (float)c); // 4 and 8 queue seconds 0 and 1
        if (c == 4)
            setLEPatientCTGUA(record, 25.0f);
        if (c < 8) {
            setLEPatientCTGFHR(record, 100.0f + (float)c);
            setLEPatientCTGMHR(record, 60.0f + (float)c);
        }
    }
    setLEPatientNECKTCLOCK(record, 17.0f);
    setLEPatientNECKTFORCE(record, 30.0f);
    setLEPatientNECKTCLOCK(record, 20.0f); // queues second 1
    unlockLEPatientManager(manager());

    std::optional<logenginetest::LogMessage> ctg = logEngine.capture->next(0x1000002, 10.0);
    ASSERT_TRUE(ctg.has_value());
    EXPECT_EQ(ctg->patient(), id);
    ASSERT_EQ(ctg->payloadSize(), 8u + 2 * 16u);
    const std::vector<uint32_t> seconds = {2, 2, 0, 0x64656667, 0x3C3D3E3F, 20, 1, 0x68696A6B, 0x40414243, 25};
    for (size_t i = 0; i < seconds.size(); i++)
        EXPECT_EQ(ctg->payloadWord((int)i), seconds[i]) << i;

    std::optional<logenginetest::LogMessage> vitals = logEngine.capture->next(0x1000003, 10.0);
    ASSERT_TRUE(vitals.has_value());
    ASSERT_EQ(vitals->payloadSize(), 8u + 28u);
    const std::vector<uint32_t> signs = {2, 1, 40, 80, 120, 93, 98, 70, 1};
    for (size_t i = 0; i < signs.size(); i++)
        EXPECT_EQ(vitals->payloadWord((int)i), signs[i]) << i;

    std::optional<logenginetest::LogMessage> neck = logEngine.capture->next(0x1000004, 10.0);
    ASSERT_TRUE(neck.has_value());
    ASSERT_EQ(neck->payloadSize(), 8u + 16u);
    EXPECT_EQ(neck->payloadWord(0), 2u);
    EXPECT_EQ(neck->payloadWord(1), 1u);
    EXPECT_EQ(neck->payloadWord(2), 1u); // second 1
    const std::vector<uint8_t> forces = {0xFF, 0xFF, 0xFF, 0xFF, 30, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    for (size_t i = 0; i < forces.size(); i++)
        EXPECT_EQ(neck->payloadByte(12 + i), forces[i]) << i;

    // Drained: later cycles send none of them again.
    for (int32_t code : {0x1000002, 0x1000003, 0x1000004})
        EXPECT_FALSE(logEngine.capture->next(code, 0.3).has_value()) << std::hex << code;
}

TEST_F(PatientManagerOnCoreService, AVitalSignMessageIsSentWhenEveryRecordWasLeftOut)
{
    ASSERT_EQ(add(), 0);
    veso_logengine_patient* record = getLogEnginePatient(engine, id);
    ASSERT_NE(record, nullptr);
    setLEPatientCTGVSCLK(record, 40.0f); // queues clock 0, all six -1
    std::optional<logenginetest::LogMessage> vitals = logEngine.capture->next(0x1000003, 10.0);
    ASSERT_TRUE(vitals.has_value());
    EXPECT_EQ(vitals->payloadWord(1), 0u);
    EXPECT_EQ(vitals->payloadSize(), 8u);
}

// The 13 streams subscribed in one request, by name and in order; their
// ids kept in reply order, so that the core service's values reach the
// right records; the replied values taken as starting values by the heart
// rates (a CTG second runs), the uterine activity and the vital signs, not
// by the clocks or the force. A reply without all 13 keeps no id.
TEST_F(PatientManagerOnCoreService, TheCTGSubscriptionTakesTheThirteenStreamsInOrder)
{
    ASSERT_EQ(add(), 0);
    veso_logengine_patient* record = getLogEnginePatient(engine, id);
    ASSERT_NE(record, nullptr);
    const int firstId = getVSortedArraySize(&record->dataBlock.pairs); // the log variables took 0..50
    setLEPatientCTGCLK(record, 5.0f); // second 1, slot 1
    patient.set("HR", 150.6f);
    patient.set("SPO2", -3.0f);
    patient.set("LABOR_PAUSED", 300.4f);
    patient.set("BABY_DELIVERED", 120.5f);
    patient.set("PATIENT_IN_POSTPARTUM", 80.4f);
    patient.set("EYES", 93.0f);
    patient.set("APGAR_5", 98.0f);
    patient.set("APGAR_1", -2.5f);
    patient.set("NECKT_CLOCK", 77.0f);
    {
        std::lock_guard<std::mutex> lock(namesMutex);
        namesAsked.clear();
    }
    EXPECT_EQ(addLogEnginePatientCTGSubscription(record), LEPATIENT_STREAMS); // the subscribe's count
    {
        std::lock_guard<std::mutex> lock(namesMutex);
        ASSERT_EQ(namesAsked.size(), std::size(kStreamRecords));
        for (size_t i = 0; i < namesAsked.size(); i++)
            EXPECT_EQ(namesAsked[i], kStreamRecords[i].stream) << i;
    }
    int (*const ids[])(veso_logengine_patient*) = {
        getLEPatientCTGCLKSubID,    getLEPatientCTGFHRSubID,     getLEPatientCTGMHRSubID,
        getLEPatientCTGUASubID,     getLEPatientCTGVSCLKSubID,   getLEPatientCTGVSSYSSubID,
        getLEPatientCTGVSDIASubID,  getLEPatientCTGVSMEANSubID,  getLEPatientCTGVSSPO2SubID,
        getLEPatientCTGVSPULSESubID, getLEPatientCTGVSPROBESubID, getLEPatientNECKTCLOCKSubID,
        getLEPatientNECKTFORCESubID};
    for (int i = 0; i < LEPATIENT_STREAMS; i++)
        EXPECT_EQ(ids[i](record), firstId + i) << kStreamRecords[i].stream;

    EXPECT_EQ(record->lastFHR, 151);
    EXPECT_EQ(record->ctg.fhr[1], 151);
    EXPECT_EQ(record->lastMHR, 0); // -3 as a byte
    EXPECT_EQ(record->ctg.mhr[1], 0);
    EXPECT_EQ(record->ctg.ua, 44); // 300.4 cut to a byte
    // The CTG clock of 5 passed the vital-sign clock and closed its record;
    // the replied clock values are not taken.
    const lepatient_ctg_vitals expected = {-1, 121, 80, 93, 98, -3, 300};
    EXPECT_EQ(record->vitals.clock, expected.clock);
    EXPECT_EQ(record->vitals.systolic, expected.systolic);
    EXPECT_EQ(record->vitals.diastolic, expected.diastolic);
    EXPECT_EQ(record->vitals.mean, expected.mean);
    EXPECT_EQ(record->vitals.spo2, expected.spo2);
    EXPECT_EQ(record->vitals.pulse, expected.pulse);
    EXPECT_EQ(record->vitals.probe, expected.probe);
    EXPECT_EQ(record->ctgClock, 5);
    EXPECT_EQ(record->neckClock, -1);
    EXPECT_EQ(record->lastForce, VESO_LEPATIENT_NO_SAMPLE);

    // The core service's values now reach the records by the kept ids.
    EXPECT_EQ(notifyVESOLogEngine(engine, id, firstId + LEPATIENT_CTG_UA, 0.0f, 20.0f), 0);
    EXPECT_EQ(record->ctg.ua, 20);
    EXPECT_EQ(notifyVESOLogEngine(engine, id, firstId + LEPATIENT_NECKT_CLOCK, 0.0f, 17.0f), 0);
    EXPECT_EQ(record->neckClock, 17);

    // A stream the patient does not know: twelve rows come back, no id is kept.
    unknownName = "CTG_VSSYS";
    CapturedLog log = captureLog([&] { EXPECT_EQ(addLogEnginePatientCTGSubscription(record), -1); });
    unknownName.clear();
    EXPECT_EQ(countOf(log.err, "Unknown variable CTG_VSSYS"), 1u);
    for (int i = 0; i < LEPATIENT_STREAMS; i++)
        EXPECT_EQ(ids[i](record), firstId + i) << kStreamRecords[i].stream;
}

TEST(LogEngineCTGSubscription, NeedsTheManagerItsEngineAndTheEnginesCoreService)
{
    veso_log_engine engine{};
    veso_log_engine_patmgr manager{};
    veso_logengine_patient rec{};
    lepatient_initarg init = {0x10002, 0, 5000, 16, nullptr};
    ASSERT_EQ(initVESOLogEnginePatient(&rec, &init), 0);
    struct Case {
        const char* what;
        veso_log_engine_patmgr* manager;
        veso_log_engine* engine;
    } cases[] = {{"no manager", nullptr, nullptr},
                 {"no engine", &manager, nullptr},
                 {"no core service", &manager, &engine}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.manager = c.manager;
        manager.engine = c.engine;
        CapturedLog log = captureLog([&] { EXPECT_EQ(addLogEnginePatientCTGSubscription(&rec), -1); });
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
        EXPECT_EQ(getLEPatientCTGCLKSubID(&rec), -1);
    }
    CapturedLog log = captureLog([&] { EXPECT_EQ(addLogEnginePatientCTGSubscription(nullptr), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(destroyVESOLogEnginePatient(&rec), 0);
}

// Without the engine's own data source nothing can be sent: the data job
// passes, the three others fail while a patient is there.
TEST_F(PatientManagerOnCoreService, JobsWithoutTheEnginesDataSource)
{
    int (*const jobs[])(veso_log_engine_patmgr*) = {processLEPMPatientDataLog, processLEPMPatientCTGTracings,
                                                    processLEPMPatientCTGVitalSigns, processLEPMPatientNeckTractions};
    const int own = getLogEngineDataSourceReference(engine);
    lockLEPatientManager(manager());
    setLogEngineDataSourceReference(engine, VESO_LOG_NO_REFERENCE);
    for (auto job : jobs)
        EXPECT_EQ(job(manager()), 0); // no patient
    const int withPatient[] = {0, -1, -1, -1};
    ASSERT_EQ(addLEPatientManagerPatient(manager(), id), 0);
    for (int j = 0; j < 4; j++)
        EXPECT_EQ(jobs[j](manager()), withPatient[j]) << j;
    setLogEngineDataSourceReference(engine, own);
    unlockLEPatientManager(manager());
}

// The usage count over cycles of the thread, on a clock the test moves:
// time with a patient is reported in the first cycle after more than 60 s,
// in hours, and time without patients counts for nothing.
TEST(LogEnginePatientManagerUsage, TimeWithPatientsIsReportedInPortionsOfMoreThanAMinute)
{
    struct Step {
        int atMs; // since the start
        int patients;
        bool reported;
        int portionMs; // what the report is worth
    };
    const Step steps[] = {
        {0, 0, false, 0},         {100000, 0, false, 0}, // no patient: the start moves on
        {159000, 1, false, 0},    {160000, 1, false, 0}, // 60 s is not more than 60 s
        {160020, 1, true, 60020}, {170000, 1, false, 0}, // the rest waits for its portion
        {175000, 0, false, 0},    {236000, 1, true, 61000},
    };
    struct timeval since = {1000, 0};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.atMs);
        struct timeval now = {1000 + s.atMs / 1000, (s.atMs % 1000) * 1000};
        const float hours = takeLEPMUsageHours(&since, &now, s.patients);
        if (s.reported)
            EXPECT_FLOAT_EQ(hours, (float)s.portionMs / 3600000.0f);
        else
            EXPECT_EQ(hours, 0.0f);
    }
}

} // namespace
