// CPR practice on a real engine connected to the seeded patient, configured
// for the Dorvane set with only the CPR kind registered: compressions are
// written into the engine store as the board writes them, the component's
// own thread detects them, and the session start, the reports every 15 s of
// patient time and the idle stop reach a log-side engine through the
// engine's gateway. The CPR wall clock is a test clock, so a minute's idle
// passes at once.
#include "CaptureLog.h"
#include "Eventually.h"
#include "SeededEngine.h"
#include "SimulatorEventLog.h"
#include "VESOCPRControl.h"
#include "VESOSEControlComponentKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/time.h>
#include <vector>

namespace {

using coreservicetest::big32;
using coreservicetest::Message;

std::atomic<int64_t> clockMs{1000000000}; // read by the component's thread

int testClock(timeval* now)
{
    const int64_t ms = clockMs.load(std::memory_order_relaxed);
    now->tv_sec = time_t(ms / 1000);
    now->tv_usec = suseconds_t((ms % 1000) * 1000);
    return 0;
}

float floatAt(const Message& m, size_t at)
{
    const int32_t w = big32(m, at);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

struct CPROnEngine : SeededEngine {
    SimulatorEventLog events;
    int (*wallClock)(timeval*) = vesoCPRControlNow;
    float patientTime = 1000.0f;
    se_ctrl_component* cpr = nullptr;

    void SetUp() override
    {
        SeededEngine::SetUp();
        se_ctrl_component_create kind = findSEControlComponentKind(0x205);
        resetSEControlComponentKinds();
        ASSERT_EQ(addSEControlComponentKind(0x205, kind), 0);
        vesoCPRControlNow = testClock;
        startEngine({0x0ff});
        events.attach(core);
        engine->speedFactor = 1.0f; // as the core service's start of the patient sets it
        CapturedLog logged = captureLog([&] { ASSERT_GT(x_connectSimulator(engine, nullptr, &patient), 0); });
        EXPECT_EQ(countOf(logged.err, "Module compilation failed: Dorvane Simulation Engine"), 1u);
        ASSERT_EQ(componentNames(), std::vector<std::string>{"CPR Controls"}) << logged.err;
        cpr = component("CPR Controls");
        ASSERT_EQ(read("HW_PATSPEED"), 1.0f); // detection runs at speed 1 only
        write("PATIENT_TIME", patientTime);
        waitForThread();
    }
    void TearDown() override
    {
        stopEngine(); // disconnects: the CPR thread ends
        events.detach(core);
        SeededEngine::TearDown();
        vesoCPRControlNow = wallClock;
    }

    // One running cycle of the CPR thread: a second of wall clock and of
    // patient time passes with the board's depth, and the thread has read
    // both (it refreshes its own inputs just before each cycle).
    void cycle(float depth, int64_t wallMs = 1000)
    {
        clockMs.fetch_add(wallMs, std::memory_order_relaxed);
        patientTime += 1000.0f;
        write("HW_CCDEPTH", depth);
        write("PATIENT_TIME", patientTime);
        waitForThread();
    }
    // The thread has read this patient time; its next cycle runs on it.
    void waitForThread()
    {
        float* in = getSEControlComponentPluginInputs(&cpr->plugin);
        ASSERT_TRUE(eventually([&] { return seCtrlValue(in, CPR_IN_PATIENT_TIME) == patientTime; })) << patientTime;
    }
    Message next() { return events.next(getSEPatientReference(&engine->patient), patient); }
};

TEST_F(CPROnEngine, SessionStartReportsAndIdleStopReachTheLogSide)
{
    // Compressions of 3 cm, one a second, for 30 s of patient time.
    for (int i = 0; i < 30; i++)
        cycle(i % 2 == 0 ? 3.0f : 0.0f);
    EXPECT_EQ(read("CPR_SESSION"), 1.0f);

    Message start = next();
    ASSERT_EQ(start.size(), 56u);
    EXPECT_EQ(SimulatorEventLog::code(start), 0x1C);
    EXPECT_EQ(big32(start, 48), 1);
    EXPECT_EQ(big32(start, 52), -1);

    // The first report in the session's first cycle, then on the 15 s grid.
    const float reportTimes[] = {2000.0f, 15000.0f, 30000.0f};
    int32_t compressions = 0; // of the session, in each report
    for (int n = 0; n < 3; n++) {
        Message report = next();
        ASSERT_EQ(report.size(), 40u + 148u) << n;
        EXPECT_EQ(SimulatorEventLog::code(report), 0x1D) << n;
        EXPECT_EQ(big32(report, 48), 1) << n;     // session number
        EXPECT_EQ(big32(report, 56), n + 1) << n; // report number
        EXPECT_EQ(floatAt(report, 60), reportTimes[n]) << n;
        const int32_t count = big32(report, 48 + 24 * 4);
        if (n == 0)
            EXPECT_EQ(count, 0); // the first compression is not complete yet
        else
            EXPECT_GT(count, compressions) << n;
        compressions = count;
    }

    // No compression for a minute of wall clock: the next running cycle
    // ends the session.
    cycle(0.0f, 60000);
    Message stop = next();
    ASSERT_EQ(stop.size(), 56u);
    EXPECT_EQ(SimulatorEventLog::code(stop), 0x1C);
    EXPECT_EQ(big32(stop, 48), 0);
    EXPECT_EQ(big32(stop, 52), -1);
    EXPECT_TRUE(eventually([&] { return read("CPR_SESSION") == 0.0f; }));
    EXPECT_TRUE(next().empty());
}

TEST_F(CPROnEngine, DisconnectClosesAnOpenSession)
{
    cycle(3.0f);
    ASSERT_EQ(SimulatorEventLog::code(next()), 0x1C);
    ASSERT_EQ(SimulatorEventLog::code(next()), 0x1D);
    const int32_t reference = getSEPatientReference(&engine->patient);
    ASSERT_GT(x_disconnectSimulator(engine, nullptr, &patient), 0);
    Message stop = events.next(reference, patient);
    ASSERT_EQ(stop.size(), 56u);
    EXPECT_EQ(SimulatorEventLog::code(stop), 0x1C);
    EXPECT_EQ(big32(stop, 48), 0);
}

} // namespace
