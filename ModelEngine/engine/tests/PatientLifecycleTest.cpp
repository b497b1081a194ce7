// The patient's lifecycle with the test-only model set: creation from the
// registered template and from stored entries, the id set once, the
// scheduler's two timers, and a started patient whose model thread ticks
// the engine at the scheduler's pace, faster when sped up, not at all while
// paused, and whose two threads a stop joins.
#include "LifecycleModels.h"

#include "CSLog.h"
#include "CaptureLog.h"
#include "PatientStorage.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

using namespace pelorin_test;
using com_zir::databaseengine::veso_patient_variable;

namespace {

struct PatientDeleter {
    void operator()(patient* p) const { destroyPatient(p); }
};
typedef std::unique_ptr<patient, PatientDeleter> PatientPtr;

class PatientLifecycle : public testing::Test {
protected:
    void SetUp() override { useLifecycleModelSet(); }
};

int expiriesOf(schedtimer* timer)
{
    lockVESOCondMutexPair(&timer->pair);
    int n = timer->tickCount;
    unlockVESOCondMutexPair(&timer->pair);
    return n;
}

float ticksOf(patient* p)
{
    return liveOf(p, "ABEATTIME");
}

// Waits on the timer's pair until its expiries pass `after` or totalMs
// have gone by; the expiries then.
int waitExpiriesAbove(schedtimer* timer, int after, int totalMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    lockVESOCondMutexPair(&timer->pair);
    while (timer->tickCount <= after && std::chrono::steady_clock::now() < end)
        waitVESOCondForDuration(&timer->pair, 15000);
    const int n = timer->tickCount;
    unlockVESOCondMutexPair(&timer->pair);
    return n;
}

// Over the next n expiries of the phase-0 timer, the model thread ticks
// once per expiry that it does not miss while still busy with the last one
// or waiting for a processor (how many a busy machine makes it miss is not
// bound here), never more often, and the expiries follow the patient's
// simulated clock.
void expectTicksFollowTheClock(patient* p, int n)
{
    schedtimer* phase0 = getPatientSchedulerTimerByID(p->scheduler, VESO_PHASE0_TIMER);
    const int e0 = expiriesOf(phase0);
    const float t0 = getPatientTime(p);
    const float k0 = ticksOf(p);
    ASSERT_GE(waitExpiriesAbove(phase0, e0 + n - 1), e0 + n);
    const int expiries = expiriesOf(phase0) - e0;
    const float simulated = getPatientTime(p) - t0;
    const float ticks = ticksOf(p) - k0;
    EXPECT_LE(ticks, expiries + 1.0f);
    EXPECT_GE(ticks, 1.0f);
    EXPECT_NEAR(simulated / 0.012f, (float)expiries, 2.0f);
}

struct StoredEntries {
    StoredEntries() { initVESOArray(&entries, 8, 8, sizeof(veso_patient_variable)); }
    ~StoredEntries() { deleteVESOArray(&entries); }
    void add(const char* name, float value, int flags)
    {
        veso_patient_variable v;
        std::memset(&v, 0, sizeof(v));
        std::strncpy(v.name, name, sizeof(v.name) - 1);
        v.value = value;
        v.flags = flags;
        addToVArray(&entries, -1, &v);
    }
    varray entries;
};

} // namespace

TEST_F(PatientLifecycle, TemplateGivesTheRegisteredValuesAndOtherTypesStartAtZero)
{
    PatientPtr adult(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
    ASSERT_NE(adult, nullptr);
    const struct {
        const char* alias;
        float value;
    } telling[] = {{"CO", 96.083f}, {"MAP", 78.101f}, {"HR", 72.0f}, {"BODYTEMP", 36.5f}, {"PATIENTWEIGHT", 70.0f},
                   {"RHYTHM", 0.0f}, {"PEEP", 0.0f}, {"PATIENT_CREATOR", 0.0f}};
    for (const auto& row : telling) {
        const int i = indexOf(row.alias);
        EXPECT_FLOAT_EQ(adult->live.value[i], row.value) << row.alias;
        EXPECT_FLOAT_EQ(adult->working.value[i], row.value) << row.alias;
        EXPECT_FLOAT_EQ(adult->mirror.value[i], row.value) << row.alias;
    }

    PatientPtr pediatric(createPatientWithVESOTemplate(VESO_PATIENT_PEDIATRIC));
    ASSERT_NE(pediatric, nullptr);
    for (int i = 0; i < VESO_DATABLOCK_SIZE; i++)
        ASSERT_EQ(pediatric->live.value[i], 0.0f) << i;

    EXPECT_EQ(createPatient(4), nullptr);
    EXPECT_EQ(createPatient(-1), nullptr);
    EXPECT_EQ(registerVESOPatientDataTemplate(4, lifecycleTemplate()), -1);
    EXPECT_EQ(registerVESOPatientDataTemplate(VESO_PATIENT_PEDIATRIC, nullptr), -1);
}

// The patient manager gives a new patient its slot as id, once.
TEST_F(PatientLifecycle, IdIsSetOnce)
{
    PatientPtr p(createPatient(VESO_PATIENT_ADULT));
    EXPECT_EQ(p->id, VESO_PATIENT_ID_UNSET);
    EXPECT_EQ(initPatient(p.get(), nullptr), 0);
    EXPECT_EQ(setPatientID(p.get(), 3), 0);
    EXPECT_EQ(setPatientID(p.get(), 4), -1);
    EXPECT_EQ(p->id, 3);

    PatientPtr q(createPatient(VESO_PATIENT_ADULT));
    pat_init_arg arg{5};
    EXPECT_EQ(initPatient(q.get(), &arg), 0);
    EXPECT_EQ(q->id, 5);
    EXPECT_EQ(setPatientID(q.get(), 6), -1);
    EXPECT_EQ(setPatientID(q.get(), -2), -1);
}

TEST_F(PatientLifecycle, StoredEntriesOverTheAdultTemplate)
{
    StoredEntries stored;
    stored.add("MAP", 90.0f, 0);
    stored.add("BP_SYS", 120.0f, VESO_FLAG_HELD);
    stored.add("NOT_A_VARIABLE", 1.0f, 0);

    // The childbirth type starts from the adult template too.
    PatientPtr p;
    CapturedLog quiet = captureLog([&] { p.reset(createPatientWithPatientData(VESO_PATIENT_CHILDBIRTH, &stored.entries)); });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(quiet.out.find("SKIPPING UI-INPUT"), std::string::npos);
    EXPECT_FLOAT_EQ(p->live.value[indexOf("HR")], 72.0f);
    for (const char* coupled : {"MAP", "MAP_S", "MAPPM"})
        EXPECT_FLOAT_EQ(p->working.value[indexOf(coupled)], 90.0f) << coupled;
    EXPECT_FLOAT_EQ(p->live.value[indexOf("SBP")], 120.0f);
    EXPECT_FLOAT_EQ(p->live.value[indexOf("SBPPM")], 120.0f);
    EXPECT_EQ(p->indicator.flag[indexOf("SBP")], VESO_FLAG_HELD);
    EXPECT_EQ(p->indicator.flag[indexOf("SBPPM")], 0);
    EXPECT_EQ(getMEVariableBasicUnitByAlias(VESO_PATIENT_CHILDBIRTH, "SBP")->stored, 1);

    com_zir::CSLog::setTraceFilter(0x200);
    CapturedLog traced = captureLog([&] { PatientPtr(createPatientWithPatientData(0, &stored.entries)); });
    com_zir::CSLog::setTraceFilter(0);
    EXPECT_NE(traced.out.find("SKIPPING UI-INPUT NOT_A_VARIABLE=1"), std::string::npos);
    EXPECT_NE(traced.out.find("Loading BP_SYS=120"), std::string::npos);

    varray empty;
    initVESOArray(&empty, 4, 4, sizeof(veso_patient_variable));
    EXPECT_EQ(createPatientWithPatientData(0, &empty), nullptr);
    EXPECT_EQ(createPatientWithPatientData(0, nullptr), nullptr);
    EXPECT_EQ(createPatientWithPatientData(4, &stored.entries), nullptr);
    deleteVESOArray(&empty);
}

TEST_F(PatientLifecycle, StoredValuesKeepTheCatalogueLimitsAndStayFinite)
{
    // A variable whose standard value is itself not a number may be stored
    // as one; any other keeps its standard value and is named in a warning.
    float* standard = veso_patient_data_templates[VESO_PATIENT_ADULT];
    const int unset = indexOf("BODYTEMP");
    const float saved = standard[unset];
    standard[unset] = NAN;
    // Each patient reads a list of its own: the held values are written back.
    StoredEntries stored[2];
    for (StoredEntries& s : stored) {
        s.add("BODYTEMP", NAN, 0);
        s.add("MAP", INFINITY, VESO_FLAG_HELD);
        s.add("CO", NAN, 0);
        s.add("HRPM", 3e9f, 0);
        s.add("HR", -5.0f, 0);
    }
    PatientPtr adult, pediatric;
    CapturedLog log = captureLog([&] {
        adult.reset(createPatientWithPatientData(VESO_PATIENT_ADULT, &stored[0].entries));
        pediatric.reset(createPatientWithPatientData(VESO_PATIENT_PEDIATRIC, &stored[1].entries));
    });
    standard[unset] = saved;
    ASSERT_NE(adult, nullptr);
    ASSERT_NE(pediatric, nullptr);
    EXPECT_TRUE(std::isnan(adult->live.value[unset]));
    for (const char* name : {"MAP", "CO"})
        EXPECT_EQ(countOf(log.err, std::string("Stored value of ") + name +
                                       " in a loaded patient is not finite, the standard value is kept"),
                  2u)
            << log.err;
    // Held as a written value is, by the limits of the patient's type, and
    // warned of with the value applied.
    EXPECT_EQ(countOf(log.err, "Stored value 3e+09 of HRPM in a loaded patient is beyond its range, 220 is applied"),
              1u)
        << log.err;
    EXPECT_EQ(countOf(log.err, "Stored value 3e+09 of HRPM in a loaded patient is beyond its range, 275 is applied"),
              1u)
        << log.err;
    EXPECT_EQ(countOf(log.err, "Stored value -5 of HR in a loaded patient is beyond its range, 30 is applied"), 2u)
        << log.err;
    EXPECT_EQ(countOf(log.err, "|WARNING|"), 8u) << log.err;
    for (const char* kept : {"MAP", "CO"})
        EXPECT_EQ(adult->live.value[indexOf(kept)], standard[indexOf(kept)]) << kept;
    for (const char* coupled : {"MAP_S", "MAPPM"})
        EXPECT_EQ(adult->live.value[indexOf(coupled)], standard[indexOf("MAP")]) << coupled;
    EXPECT_EQ(adult->indicator.flag[indexOf("MAP")], 0);
    EXPECT_EQ(adult->live.value[indexOf("HRPM")], 220.0f);
    EXPECT_EQ(pediatric->live.value[indexOf("HRPM")], 275.0f);
    EXPECT_EQ(adult->live.value[indexOf("HR")], 30.0f);
    // The list's other readers (the patient's records) see the held value.
    EXPECT_EQ(((const veso_patient_variable*)getFromVArray(&stored[0].entries, 3))->value, 220.0f);
}

TEST_F(PatientLifecycle, SchedulerHasTheTwoPatientTimers)
{
    PatientPtr p(createPatient(VESO_PATIENT_ADULT));
    schedtimer* phase0 = getPatientSchedulerTimerByID(p->scheduler, 0);
    schedtimer* external = subscribePatientSchedulerTimer(p.get());
    ASSERT_NE(phase0, nullptr);
    ASSERT_NE(external, nullptr);
    EXPECT_STREQ(phase0->name, "[12ms Phase0 timer]");
    EXPECT_EQ(phase0->period, 12000);
    EXPECT_EQ(phase0->offset, 0);
    EXPECT_STREQ(external->name, "[12ms External Data timer]");
    EXPECT_EQ(external->period, 12000);
    EXPECT_EQ(external->offset, 8000);
    EXPECT_EQ(p->scheduler->highPriority, 1);
    for (int id : {-1, 2, 20})
        EXPECT_EQ(getPatientSchedulerTimerByID(p->scheduler, id), nullptr) << id;
    EXPECT_EQ(getPatientSchedulerTimerByID(nullptr, 0), nullptr);
    EXPECT_EQ(subscribePatientSchedulerTimer(nullptr), nullptr);
    EXPECT_EQ(getPatientTime(p.get()), 0.0f);
    EXPECT_EQ(getPatientSpeed(p.get()), 1.0f);
    EXPECT_EQ(getPatientTime(nullptr), -1.0f);
}

TEST_F(PatientLifecycle, StartedPatientTicksAtTheSchedulersPace)
{
    PatientPtr p(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
    ASSERT_EQ(initPatient(p.get(), nullptr), 0);
    const int threadsBefore = threadsOfProcess();
    const float fromTemplate = p->working.value[indexOf("ABEATTIME_S")];
    ASSERT_EQ(startPatient(p.get()), 0);
    // A sanitizer's runtime may add a thread of its own at the first start.
    const int threadsRunning = threadsOfProcess();
    EXPECT_GE(threadsRunning, threadsBefore + 2);
    // The first tick ran on the starting thread.
    EXPECT_GE(ticksOf(p.get()), fromTemplate + 1.0f);
    EXPECT_EQ(startPatient(p.get()), -1);

    // One tick per 12 ms of simulated time, at speed 1 and at speed 2; how
    // simulated time stretches against the wall clock is the scheduler's.
    expectTicksFollowTheClock(p.get(), 40);
    ASSERT_EQ(speedPatient(p.get(), 2.0f), 0);
    EXPECT_EQ(getPatientSpeed(p.get()), 2.0f);
    EXPECT_EQ(getSchedulerSpeed(p->scheduler), 2.0f);
    expectTicksFollowTheClock(p.get(), 80);
    EXPECT_GT(getPatientTime(p.get()), 1.4f);

    const float infinity = std::numeric_limits<float>::infinity();
    for (float bad : {0.0f, -1.0f, std::nanf(""), infinity, -infinity, 1e-20f, 1e30f}) {
        CapturedLog log = captureLog([&] { EXPECT_EQ(speedPatient(p.get(), bad), -1) << bad; });
        EXPECT_NE(log.err.find("Invalid or null argument/variable"), std::string::npos) << bad;
    }
    EXPECT_EQ(getPatientSpeed(p.get()), 2.0f);

    // The pause takes effect at the end of the scheduler's current wait,
    // at most one more expiry; that none follows can only be shown over a
    // window, here five periods of waiting on the timer.
    schedtimer* phase0 = getPatientSchedulerTimerByID(p->scheduler, VESO_PHASE0_TIMER);
    ASSERT_EQ(pausePatient(p.get()), 0);
    const int settled = waitExpiriesAbove(phase0, expiriesOf(phase0), 100);
    const float paused = ticksOf(p.get());
    EXPECT_EQ(waitExpiriesAbove(phase0, settled, 5 * 12), settled);
    EXPECT_EQ(ticksOf(p.get()), paused);
    EXPECT_EQ(speedPatient(p.get(), 1.0f), -1);

    ASSERT_EQ(resumePatient(p.get()), 0);
    expectTicksFollowTheClock(p.get(), 20);

    ASSERT_EQ(stopPatient(p.get()), 0);
    EXPECT_EQ(threadsOfProcessOnceAt(threadsRunning - 2), threadsRunning - 2);
    const float stopped = ticksOf(p.get());
    EXPECT_EQ(stopPatient(p.get()), 0);
    EXPECT_EQ(ticksOf(p.get()), stopped);
}

// A patient whose timers nobody took, as the benchmark starts them: the
// model thread alone waits on the phase-0 timer, by its due time, and the
// scheduler's thread sleeps through both timers. It ticks once per 12 ms of
// simulated time all the same; a consumer that subscribes later is woken at
// each external-data expiry, between two ticks; pause and stop hold.
TEST_F(PatientLifecycle, UnwatchedPatientTicksByItsClockAndWakesALaterSubscriber)
{
    PatientPtr p(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
    ASSERT_EQ(initPatient(p.get(), nullptr), 0);
    ASSERT_EQ(startPatient(p.get()), 0);
    schedtimer* phase0 = peekTimerByIndex(p->scheduler, VESO_PHASE0_TIMER);
    auto runFor = [&](float seconds) {
        const float t0 = getPatientTime(p.get());
        const int e0 = expiriesOf(phase0);
        const float k0 = ticksOf(p.get());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (getPatientTime(p.get()) < t0 + seconds && std::chrono::steady_clock::now() < end)
            vesoUSleep(5000);
        const float simulated = getPatientTime(p.get()) - t0; // makes the passes due by now
        const int expiries = expiriesOf(phase0) - e0;
        const float ticks = ticksOf(p.get()) - k0;
        EXPECT_NEAR(simulated / 0.012f, (float)expiries, 2.0f);
        EXPECT_LE(ticks, expiries + 1.0f);
        EXPECT_GE(ticks, expiries / 2.0f);
    };
    runFor(0.3f);

    schedtimer* external = subscribePatientSchedulerTimer(p.get());
    ASSERT_NE(external, nullptr);
    const int x0 = waitExpiriesAbove(external, expiriesOf(external));
    const float k0 = ticksOf(p.get());
    ASSERT_GE(waitExpiriesAbove(external, x0 + 19), x0 + 20);
    const int woken = expiriesOf(external) - x0;
    const float ticks = ticksOf(p.get()) - k0;
    EXPECT_GE(ticks, woken - 2.0f);
    EXPECT_LE(ticks, woken + 1.0f);
    runFor(0.2f);

    ASSERT_EQ(pausePatient(p.get()), 0);
    const int settled = waitExpiriesAbove(external, expiriesOf(external), 100);
    const float paused = ticksOf(p.get());
    EXPECT_EQ(waitExpiriesAbove(external, settled, 5 * 12), settled);
    EXPECT_EQ(ticksOf(p.get()), paused);
    ASSERT_EQ(resumePatient(p.get()), 0);
    runFor(0.1f);

    const int beforeStop = expiriesOf(external);
    ASSERT_EQ(stopPatient(p.get()), 0);
    EXPECT_GE(expiriesOf(external), beforeStop + 1);
}

// Expiries that pass during a long tick are not made up afterwards.
TEST_F(PatientLifecycle, LongTicksSkipMissedExpiries)
{
    PatientPtr p(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
    ASSERT_EQ(initPatient(p.get(), nullptr), 0);
    CountingBeatModel::delayMs = 30;
    ASSERT_EQ(startPatient(p.get()), 0);
    schedtimer* phase0 = getPatientSchedulerTimerByID(p->scheduler, VESO_PHASE0_TIMER);
    const int first = expiriesOf(phase0);
    const float start = ticksOf(p.get());
    ASSERT_GE(waitExpiriesAbove(phase0, first + 59), first + 60);
    EXPECT_LT(ticksOf(p.get()) - start, 40.0f);
    CountingBeatModel::delayMs = 0;
    EXPECT_EQ(stopPatient(p.get()), 0);
}

TEST_F(PatientLifecycle, StopAndNullArguments)
{
    PatientPtr p(createPatient(VESO_PATIENT_ADULT));
    CapturedLog log = captureLog([&] { EXPECT_EQ(stopPatient(p.get()), 0); });
    EXPECT_NE(log.out.find("Stopping the patient physiology..."), std::string::npos);
    EXPECT_EQ(log.out.find("Patient stopped"), std::string::npos);

    CapturedLog warned = captureLog([] {
        EXPECT_EQ(stopPatient(nullptr), -1);
        EXPECT_EQ(startPatient(nullptr), -1);
        EXPECT_EQ(pausePatient(nullptr), -1);
        EXPECT_EQ(initPatient(nullptr, nullptr), -1);
        EXPECT_EQ(destroyPatient(nullptr), -1);
        EXPECT_EQ(loadPatientWithData(nullptr, nullptr), -1);
        EXPECT_EQ(initPatientScheduler(nullptr), -1);
    });
    // A null patient is refused silently by the start only.
    EXPECT_EQ(countOf(warned.err, "Invalid or null argument/variable"), 6u);
}

TEST_F(PatientLifecycle, LoadsWholeBlocksAndPharmacodynamicParameters)
{
    PatientPtr p(createPatient(VESO_PATIENT_ADULT));
    float values[VESO_DATABLOCK_SIZE];
    for (int i = 0; i < VESO_DATABLOCK_SIZE; i++)
        values[i] = (float)i;
    ASSERT_EQ(loadPatientWithData(p.get(), values), 0);
    EXPECT_EQ(p->mirror.value[1270], 1270.0f);
    pdparameters pd;
    for (int i = 0; i < VESO_PD_PARAMETERS; i++)
        pd.value[i] = -1.0f - (float)i;
    ASSERT_EQ(loadPatientPDParameters(p.get(), &pd), 0);
    EXPECT_EQ(p->working.value[774], 774.0f);
    EXPECT_EQ(p->working.value[775], -1.0f);
    EXPECT_EQ(p->live.value[831], -57.0f);
    EXPECT_EQ(p->live.value[832], 832.0f);

    vesopatienttemplate pairs[VESO_DATABLOCK_SIZE] = {{5, 80.0f}, {1250, 60.0f}};
    PatientPtr q(createPatientWithPatientTemplate(pairs));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->live.value[indexOf("MAPPM")], 80.0f);
    EXPECT_EQ(q->live.value[1250], 60.0f);
    EXPECT_EQ(q->live.value[indexOf("HR")], 0.0f);
}
