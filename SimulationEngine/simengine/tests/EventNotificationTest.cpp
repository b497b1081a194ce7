// The event-notification component: its edge units stepped evaluation by
// evaluation, the hemorrhage location codes, and the component on a real
// engine connected to the seeded patient, configured for the Tavrin set
// with only the event-notification kind registered. Inputs are written into
// the engine store as a board or the patient writes them; the array thread
// and the component's own 120 ms thread report the events, which a log-side
// engine registered with the core service receives in the order sent.
#include "CaptureLog.h"
#include "Eventually.h"
#include "SeededEngine.h"
#include "SimulatorEventLog.h"
#include "VESOEventNotificationControl.h"
#include "VESOSEControlComponentEntrance.h"
#include "VESOSEControlComponentKinds.h"
#include "VESOSEControlComponentRegistration.h"
#include "VESOSimulationEngine.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace coreservicetest;

TEST(EventNotificationEdge, ReportsEachEdgeOnceAfterItsDelay)
{
    // value set before the evaluations; the evaluation (1-based) that
    // reports an edge, 0 for none within the evaluations.
    struct Step {
        float value;
        int evaluations;
        int edgeAt;
        int stateAfter;
    };
    struct Case {
        const char* what;
        existingvariableedgectrl_unit unit;
        std::vector<Step> steps;
    };
    const existingvariableedgectrl_unit pacing = {0, "HW_PACING", 0, 0, 0, 0, 0.0f, 2.0f, 0.0f};
    const existingvariableedgectrl_unit cuff = {10, "CUFFL", 0, 0, 0, 0, 1.0f, 1.0f, 10.0f};
    const Case cases[] = {
        {"pacing on at once, a new level at the next evaluation, off after 17 turns",
         pacing, {{30, 1, 1, 2}, {45, 2, 2, 2}, {0, 20, 19, 0}}},
        {"pacing back on before its fall delay stays high", pacing, {{30, 1, 1, 2}, {0, 10, 0, 3}, {30, 5, 0, 2}}},
        {"cuff up after 9 turns above, down after 9 turns at or below", cuff,
         {{50, 12, 11, 2}, {0, 12, 11, 0}}},
        {"a cuff dip below the threshold restarts its rise", cuff, {{50, 5, 0, 1}, {5, 1, 0, 0}, {50, 12, 11, 2}}},
        {"a cuff left between 0 and 10 reports its fall but no further rise", cuff,
         {{50, 12, 11, 2}, {5, 12, 11, 0}, {50, 40, 0, 1}}},
    };
    for (const Case& c : cases) {
        existingvariableedgectrl_unit u = c.unit;
        for (const Step& step : c.steps) {
            u.current = step.value;
            int firstEdge = 0;
            for (int i = 1; i <= step.evaluations; i++) {
                int edge = -1;
                ASSERT_EQ(processExistingVariableEdgeControlComponent(&u, &edge), 0);
                if (edge == 1 && firstEdge == 0)
                    firstEdge = i;
                else
                    EXPECT_EQ(edge, 0) << c.what << ": a second edge at " << i;
            }
            EXPECT_EQ(firstEdge, step.edgeAt) << c.what << ", value " << step.value;
            EXPECT_EQ(u.state, step.stateAfter) << c.what << ", value " << step.value;
        }
    }
}

TEST(EventNotificationLocation, CodesAndNamesOfHemorrhageLocations)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int channel;
        float location;
        int code;
        const char* name;
    } cases[] = {
        {0, 2.0f, 0x200, "HEMORRHAGECTL_LEFTLEG"}, {0, 0.0f, 0x000, "HEMORRHAGECTL_LEFTARM"},
        {1, 6.7f, 0x600, "HEMORRHAGECTL_LOWERTORSO"}, {3, 127.0f, 4, ""},
        {0, 9.0f, 0x900, ""}, {1, nan, 2, ""}, {2, inf, 3, ""}, {0, 3e9f, 1, ""}, {0, -1.0f, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getEventNotificationHemorrhageControlLocation(c.channel, c.location), c.code) << c.location;
        EXPECT_STREQ(getHemorrhageControlLocationName(c.location), c.name) << c.location;
    }
}

struct Use {
    std::string category, counter;
};

std::vector<Use>& uses()
{
    static std::vector<Use> list; // written by the array thread, read once it is stopped
    return list;
}

const counter_usage_log kTestUsageLog = {
    [](void*, const char* category, const char* counter, float) {
        uses().push_back({category, counter});
        return 0;
    },
    nullptr};

struct Event {
    int code = -1;
    int32_t a = 0, b = 0;
    float fa() const { return asFloat(a); }
    float fb() const { return asFloat(b); }
    static float asFloat(int32_t w)
    {
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
};

struct EventNotificationOnEngine : SeededEngine {
    SimulatorEventLog events;

    void SetUp() override
    {
        SeededEngine::SetUp();
        // Only the event-notification kind: the set's other steps fail.
        se_ctrl_component_create notification = findSEControlComponentKind(0x004);
        resetSEControlComponentKinds();
        ASSERT_EQ(addSEControlComponentKind(0x004, notification), 0);
        setEventNotificationUsageLog(&kTestUsageLog);
        uses().clear();
        startEngine({0x1ff});
        events.attach(core);
    }
    void TearDown() override
    {
        stopEngine();
        events.detach(core);
        setEventNotificationUsageLog(nullptr);
        setSimulationEnginePulseDetectReport(true);
        SeededEngine::TearDown();
    }

    void connect()
    {
        CapturedLog logged = captureLog([&] { EXPECT_GT(x_connectSimulator(engine, nullptr, &patient), 0); });
        EXPECT_EQ(countOf(logged.err, "Module compilation failed: Tavrin Simulation Engine"), 1u);
        ASSERT_NE(notificationPlugin(), nullptr) << logged.err;
    }
    se_ctrl_component_plugin* notificationPlugin()
    {
        se_ctrl_component* c = component("Dorvane Event Notification");
        return c != nullptr ? &c->plugin : nullptr;
    }
    // Waits until the array thread's scan has read the value at the input
    // position: the changes written afterwards are notified after it.
    void scanned(int position, float value)
    {
        se_ctrl_component_plugin* p = notificationPlugin();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(eventually([&] { return seCtrlValue(getSEControlComponentPluginInputs(p), position) == value; }))
            << position;
    }
    // The next event the log side received; code -1 when none came
    // within the deadline.
    Event next(double seconds = 3.0)
    {
        const Message m = events.next(getSEPatientReference(&engine->patient), patient, seconds);
        if (m.empty())
            return {};
        return {SimulatorEventLog::code(m), big32(m, 48), m.size() >= 56 ? big32(m, 52) : 0};
    }
    void expectNext(int code, int32_t a, int32_t b, const char* what)
    {
        const Event e = next();
        EXPECT_EQ(e.code, code) << what;
        EXPECT_EQ(e.a, a) << what;
        EXPECT_EQ(e.b, b) << what;
    }
};

int32_t bitsOf(float f)
{
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

TEST_F(EventNotificationOnEngine, ReportsFixedInputsAtEveryChange)
{
    write("HW_SPO2PROBE", 1.0f); // already set at connection: reported by the first scan
    connect();
    expectNext(4, 1, 0, "SpO2 probe set before connection");

    // Each step's writes, then the event expected next; INTUBATION, the
    // last fixed input, marks where a step sends nothing.
    struct Step {
        std::vector<std::pair<const char*, float>> writes;
        int code;
        int32_t a, b;
        const char* what;
    };
    const std::vector<Step> steps = {
        {{{"NEEDLESTATEL", 1.0f}}, 5, 1, 0, "needle left 0 to 1"},
        {{{"NEEDLESTATEL", 0.0f}, {"INTUBATION", 1.0f}}, 0xd, 1, 0, "needle left 1 to 0 sends nothing"},
        {{{"NEEDLESTATER", 0.5f}, {"INTUBATION", 0.0f}}, 0xd, 0, 0, "needle right 0 to 0.5 sends nothing"},
        {{{"NEEDLESTATER", 1.0f}}, 5, 2, 0, "needle right 0.5 to 1: 0.5 was not stored"},
        {{{"CHESTTUBER", 1.0f}}, 6, 2, 1, "chest tube right 0 to 1"},
        {{{"CHESTTUBER", 2.0f}}, 6, 2, 1, "chest tube right 1 to 2"},
        {{{"CHESTTUBER", 0.0f}, {"INTUBATION", 1.0f}}, 0xd, 1, 0, "chest tube right to 0 sends nothing"},
        {{{"INTUBATION", 1.5f}}, 0xd, 1, 0, "intubation 1.5"},
        {{{"INTUBATION", 2.0f}}, 0xd, 2, 0, "intubation 2"},
        {{{"INTUBATION", 0.0f}}, 0xd, 0, 0, "intubation 0"},
        {{{"HW_DEFIB", 150.0f}}, 2, bitsOf(150.0f), 0, "defibrillation"},
        {{{"HW_SPO2PROBE", 0.0f}}, 4, 0, 0, "SpO2 probe off"},
    };
    for (const Step& step : steps) {
        for (const auto& [alias, value] : step.writes)
            write(alias, value);
        expectNext(step.code, step.a, step.b, step.what);
    }
}

TEST_F(EventNotificationOnEngine, ReportsHemorrhageControlAndPulsesAndCountsUses)
{
    connect();
    // Inputs after the fixed 14: CH1, HEMLOC_CH1, CH2, HEMLOC_CH2, then the
    // thirteen pulse sites with CAROTID last.
    constexpr int kHemLocCh1 = 15, kCarotid = 30;
    write("HEMLOC_CH1", 2.0f);
    scanned(kHemLocCh1, 2.0f);
    write("HEMCTRL_CH1", 1.0f);
    expectNext(7, 0x200, 1, "CH1 applied at the left leg");
    write("HEMCTRL_CH1", 0.9f);
    write("PULDETECT_CAROTID", 1.0f);
    expectNext(9, 0x700, 1, "CH1 at 0.9 sends nothing; carotid pulse found");
    write("HEMCTRL_CH1", 0.5f);
    expectNext(7, 0x200, 0, "CH1 released");
    write("HEMCTRL_CH2", 1.0f);
    expectNext(7, 2, 1, "CH2 at an unknown location");

    setSimulationEnginePulseDetectReport(false); // -noefield
    write("PULDETECT_CAROTID", 0.0f);
    scanned(kCarotid, 0.0f);
    write("HEMCTRL_CH2", 0.0f);
    expectNext(7, 2, 0, "carotid pulse lost, not reported");
    setSimulationEnginePulseDetectReport(true);
    write("PULDETECT_CAROTID", 1.0f);
    expectNext(9, 0x700, 1, "carotid found again: its loss was tracked");

    EXPECT_GT(x_disconnectSimulator(engine, nullptr, &patient), 0); // stops the array thread
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"INTERVENTION", "HEMORRHAGECTL_LEFTLEG"}, {"PULSE", "CAROTID"}, {"INTERVENTION", ""},
        {"PULSE", "CAROTID"}};
    ASSERT_EQ(uses().size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(uses()[i].category, expected[i].first) << i;
        EXPECT_EQ(uses()[i].counter, expected[i].second) << i;
    }
}

TEST_F(EventNotificationOnEngine, EdgesOnTheComponentThreadComeAfterTheirDelays)
{
    connect();
    using clock = std::chrono::steady_clock;
    auto seconds = [](clock::time_point since) { return std::chrono::duration<double>(clock::now() - since).count(); };

    write("HW_PACING", 30.0f);
    Event e = next();
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.fa(), -1.0f);
    EXPECT_EQ(e.fb(), 30.0f);
    write("HW_PACING", 45.0f);
    e = next();
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.fb(), 45.0f);

    // The fall after 17 turns (about 2 s) of the component thread.
    auto start = clock::now();
    write("HW_PACING", 0.0f);
    e = next(6.0);
    const double fall = seconds(start);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.fb(), 0.0f);
    EXPECT_GT(fall, 17 * 0.12 - 0.2);
    EXPECT_LT(fall, 17 * 0.12 + 2.0);

    // A cuff above its threshold for 9 turns (about 1 s), then down again.
    start = clock::now();
    write("CUFFL", 50.0f);
    e = next(5.0);
    const double rise = seconds(start);
    EXPECT_EQ(e.code, 8);
    EXPECT_EQ(e.a, 1);
    EXPECT_EQ(e.b, 1);
    EXPECT_GT(rise, 9 * 0.12 - 0.2);
    EXPECT_LT(rise, 9 * 0.12 + 2.0);
    write("CUFFL", 0.0f);
    e = next(5.0);
    EXPECT_EQ(e.code, 8);
    EXPECT_EQ(e.a, 1);
    EXPECT_EQ(e.b, 0);
}

} // namespace
