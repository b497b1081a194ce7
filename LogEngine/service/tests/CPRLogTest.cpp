// CPR practice logged end to end in one process: the simulation engine
// connected to the seeded patient with only the CPR kind registered, the
// real core service, and the real log engine registered on it as 0x12.
// The CPR component's session start and first report travel through the
// engine's gateway and the core service to the log engine's simulator
// event actions, and come out of its generator as 0x1000001C and
// 0x1000001D messages, the report carrying its 140-byte entry unchanged.
#include "CaptureLog.h"
#include "Eventually.h"
#include "SeededEngine.h"
#include "VESOCPRControl.h"
#include "VESOLogEngine.h"
#include "VESOSEControlComponentKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/time.h>
#include <vector>

namespace {

using namespace com_zir::logengine;

std::atomic<int64_t> clockMs{1000000000}; // read by the CPR thread

int testClock(timeval* now)
{
    const int64_t ms = clockMs.load(std::memory_order_relaxed);
    now->tv_sec = time_t(ms / 1000);
    now->tv_usec = suseconds_t((ms % 1000) * 1000);
    return 0;
}

// What the log engine's generator delivers, taken on its message-in thread.
struct Delivered {
    std::mutex mutex;
    std::vector<std::vector<char>> messages;
    const le_loggen_host* real = nullptr;
};
Delivered delivered;

int identificationOf(veso_log_engine* e, le_log_subscriber* s, char* buffer, int capacity)
{
    return delivered.real->identification(e, s, buffer, capacity);
}
int patientTimeOf(veso_log_engine* e, int patient, log_msg_timestamp* stamp)
{
    return delivered.real->patientTime(e, patient, stamp);
}
int deliverTo(veso_log_engine*, int, uint8_t, vesocompathtxrxarg* m, int)
{
    std::lock_guard<std::mutex> g(delivered.mutex);
    delivered.messages.emplace_back(m->buffer, m->buffer + m->length);
    return 1;
}
const le_loggen_host kCapture = {identificationOf, patientTimeOf, deliverTo};

uint32_t netWord(const std::vector<char>& b, size_t at)
{
    const auto* p = (const uint8_t*)b.data() + at;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

struct CPRLog : SeededEngine {
    veso_log_engine* log = createVESOLogEngine(nullptr);
    logengine_initarg init{};
    int (*wallClock)(timeval*) = vesoCPRControlNow;
    float patientTime = 1000.0f;
    se_ctrl_component* cpr = nullptr;
    bool logStarted = false;

    void SetUp() override
    {
        SeededEngine::SetUp();
        init = {0x10000, 0, VESO_LOG_ENGINE_SAMPLE_INTERVAL, {0x10000, nullptr, nullptr}};
        ASSERT_EQ(initVESOLogEngine(log, &init), 0);
        ASSERT_EQ(setVESOLogEngineCoreService(log, core), 0);
        delivered.real = log->generator.host;
        log->generator.host = &kCapture;
        ASSERT_EQ(startVESOLogEngine(log, nullptr), 0);
        logStarted = true;

        se_ctrl_component_create kind = findSEControlComponentKind(0x205);
        resetSEControlComponentKinds();
        ASSERT_EQ(addSEControlComponentKind(0x205, kind), 0);
        vesoCPRControlNow = testClock;
        startEngine({0x0ff});
        engine->speedFactor = 1.0f; // as the core service's start of the patient sets it
        captureLog([&] { ASSERT_GT(x_connectSimulator(engine, nullptr, &patient), 0); });
        cpr = component("CPR Controls");
        ASSERT_NE(cpr, nullptr);
        write("PATIENT_TIME", patientTime);
        waitForThread();
    }
    void TearDown() override
    {
        // The log engine leaves the core service before the core service goes.
        if (logStarted) {
            EXPECT_EQ(stopVESOLogEngine(log), 0);
        }
        SeededEngine::TearDown();
        vesoCPRControlNow = wallClock;
        log->generator.host = delivered.real;
        EXPECT_EQ(destroyVESOLogEngine(log), 0);
        std::free(log);
        std::lock_guard<std::mutex> g(delivered.mutex);
        delivered.messages.clear();
    }
    void cycle(float depth)
    {
        clockMs.fetch_add(1000, std::memory_order_relaxed);
        patientTime += 1000.0f;
        write("HW_CCDEPTH", depth);
        write("PATIENT_TIME", patientTime);
        waitForThread();
    }
    void waitForThread()
    {
        float* in = getSEControlComponentPluginInputs(&cpr->plugin);
        ASSERT_TRUE(eventually([&] { return seCtrlValue(in, CPR_IN_PATIENT_TIME) == patientTime; })) << patientTime;
    }
    // The delivered messages of that code, copied.
    std::vector<std::vector<char>> withCode(uint32_t code)
    {
        std::vector<std::vector<char>> found;
        std::lock_guard<std::mutex> g(delivered.mutex);
        for (const auto& m : delivered.messages) {
            const size_t core = 12 + netWord(m, 12) + 16;
            if (m.size() >= core + 12 && netWord(m, core) == code)
                found.push_back(m);
        }
        return found;
    }
};

TEST_F(CPRLog, ASessionAndItsFirstReportBecomeLogMessages)
{
    cycle(3.0f);
    ASSERT_TRUE(eventually([&] { return !withCode(0x1000001D).empty(); }, 20.0));
    const std::vector<char> start = withCode(0x1000001C).at(0);
    const size_t at = 12 + netWord(start, 12) + 16;
    EXPECT_EQ(netWord(start, at + 8), (uint32_t)patient);
    EXPECT_EQ(netWord(start, at + 12), 2u); // the two data words
    EXPECT_EQ(netWord(start, at + 16), 1u); // started
    EXPECT_EQ(netWord(start, at + 20), 0xFFFFFFFFu);

    const std::vector<char> report = withCode(0x1000001D).at(0);
    const size_t r = 12 + netWord(report, 12) + 16;
    ASSERT_EQ(report.size(), r + 12 + 4 + 140);
    EXPECT_EQ(netWord(report, r + 8), (uint32_t)patient);
    EXPECT_EQ(netWord(report, r + 12), 35u);
    EXPECT_EQ(netWord(report, r + 16), 1u); // the session number, the entry's first word
    EXPECT_EQ(netWord(report, r + 24), 1u); // the report number
}

} // namespace
