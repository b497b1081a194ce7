// The counter component's cycles, stepped with chosen patient and wall
// times, its reports caught by a recorder in the usage-log seam; and its
// worker on the component harness.
#include "ComponentHarness.h"
#include "VESOCounterActiveControl.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace {

// Calls the counter functions directly, without a component or a thread. Patient and wall time are
// plain arguments, so the counted minutes can be worked out exactly.
class CounterActive : public ::testing::Test {
protected:
    std::map<std::string, float> counts; // "category/counter" -> sum
    // The callback is static, so the fixture itself is passed as its argument to reach counts.
    counter_usage_log log = {record, this};
    float in[COUNTER_INPUTS] = {};
    counter_active_state s = {};

    static int record(void* arg, const char* category, const char* counter, float amount)
    {
        // Amounts are added up, so a counter of uses and a counter of minutes can share one map.
        static_cast<CounterActive*>(arg)->counts[std::string(category) + "/" + counter] += amount;
        return 0;
    }
    // Looks before indexing, because operator[] would insert a missing key and spoil the check on
    // counts.size().
    float count(const char* key) { return counts.count(key) ? counts[key] : 0.0f; }
    // A cycle 2 s of wall time after the previous one, the patient time
    // advanced by the given milliseconds.
    void cycle(float advance, int64_t& wall)
    {
        in[COUNTER_PATIENT_TIME] += advance;
        wall += 2000;
        counterActiveCycle(&s, in, wall, &log);
    }
};

} // namespace

TEST(CounterAliases, KnownToTheEngine)
{
    // The identifiers and the basic units have to be set up before an alias can be looked up.
    ASSERT_EQ(setupSEVariableIdentifiers(), 0);
    ASSERT_EQ(setupSEVariableBasicUnit(), 0);
    for (auto* alias : CounterActiveControlInputAliases)
        EXPECT_NE(getSEVariableBasicUnitByAlias(alias), nullptr) << alias;
}

TEST_F(CounterActive, UsesAndMinutesOnlyWhileThePatientRuns)
{
    // Both inputs are on before the start, which shows the difference below: the channel counts as
    // a use in the first running cycle, the needle only collects minutes.
    in[COUNTER_HEMEN_CH1] = 1;
    in[COUNTER_NEEDLEENL] = 1;
    int64_t wall = 1000000;
    counterActiveStart(&s, in, wall, &log);
    EXPECT_EQ(count("ACTIVITY/SCE_TOTAL_COUNT"), 1);

    cycle(0, wall); // paused: nothing counted
    EXPECT_EQ(counts.size(), 1u);

    cycle(2000, wall);
    EXPECT_EQ(count("BLEEDING/CH1_COUNT"), 1) << "a channel active at start counts a use";
    EXPECT_EQ(count("INTERVENTION/NEEDLESTATEL_COUNT"), 0) << "a needle enabled at start does not";
    // One running cycle is 2 s of wall time, and the counters without _COUNT are in minutes, hence
    // 2 / 60.
    EXPECT_FLOAT_EQ(count("BLEEDING/CH1"), 2.0f / 60);
    EXPECT_FLOAT_EQ(count("INTERVENTION/NEEDLESTATEL"), 2.0f / 60);
    EXPECT_EQ(count("BLEEDING/CH2"), 0);

    // The two inputs share one counter, which is on while either is set. It never goes off between
    // these cycles, so it is one use, with two running cycles of 2 s making 4 / 60.
    in[COUNTER_CONVULSIONS] = 1;
    in[COUNTER_MSEIZURES] = 1;
    cycle(2000, wall);
    cycle(0, wall);
    in[COUNTER_CONVULSIONS] = 0;
    cycle(2000, wall);
    EXPECT_EQ(count("MANNEQUIN/CONVULSIONS_COUNT"), 1) << "both at once, then one: one use";
    EXPECT_FLOAT_EQ(count("MANNEQUIN/CONVULSIONS"), 4.0f / 60);
    EXPECT_EQ(count("BLEEDING/CH1_COUNT"), 1);
    // Three running cycles so far, 3 * 2 s = 6 s.
    EXPECT_FLOAT_EQ(count("BLEEDING/CH1"), 6.0f / 60) << "the paused cycle's wall time is not counted";

    in[COUNTER_MSEIZURES] = 0;
    in[COUNTER_HEMEN_CH1] = 0;
    // A running cycle has to see the channel off, otherwise the next one finds no new switching on
    // to count.
    cycle(2000, wall);
    in[COUNTER_HEMEN_CH1] = 1;
    cycle(2000, wall);
    EXPECT_EQ(count("BLEEDING/CH1_COUNT"), 2) << "switched off and on again";
}

namespace {

// The usage log the worker reports to, read by the test's thread.
struct SharedRecorder {
    // The worker's thread adds to counts while the test polls them.
    std::mutex lock;
    std::map<std::string, float> counts;
    static int record(void* arg, const char* category, const char* counter, float amount)
    {
        auto* r = static_cast<SharedRecorder*>(arg);
        std::lock_guard<std::mutex> guard(r->lock);
        r->counts[std::string(category) + "/" + counter] += amount;
        return 0;
    }
    float count(const char* key)
    {
        std::lock_guard<std::mutex> guard(lock);
        return counts.count(key) ? counts[key] : 0.0f;
    }
};

class CounterHarness : public ComponentHarness {
protected:
    SharedRecorder recorder;
    // The worker keeps using this record and the recorder behind it, so both live in the fixture
    // and outlast the worker.
    counter_usage_log log = {SharedRecorder::record, &recorder};
    void SetUp() override
    {
        ComponentHarness::SetUp();
        setCounterUsageLog(&log);
    }
    void TearDown() override
    {
        // The base class stops the worker first; only then can the log be taken away, since a
        // running worker may still report to it.
        ComponentHarness::TearDown();
        setCounterUsageLog(nullptr);
    }
};

} // namespace

TEST_F(CounterHarness, WorkerCountsThroughTheUsageLogAndEndsWithinItsPeriod)
{
    se_ctrl_component* c = build(createCounterActiveControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "Counter Active Controls");
    EXPECT_EQ(c->plugin.process, nullptr) << "the worker alone refreshes its inputs";
    EXPECT_EQ(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs), COUNTER_INPUTS);
    write("PATIENT_TIME", 1000);
    write("HEMEN_CH1", 1);
    start();
    // Waits until the worker has taken its starting values. If the patient time jumped to 9000
    // earlier, the worker would see no advance and count no use.
    EXPECT_TRUE(eventually([&] { return recorder.count("ACTIVITY/SCE_TOTAL_COUNT") == 1; }));
    write("PATIENT_TIME", 9000);
    // The longer limit leaves room for several of the worker's 2 s periods.
    EXPECT_TRUE(eventually([&] { return recorder.count("BLEEDING/CH1_COUNT") == 1; }, 10.0));

    auto begin = std::chrono::steady_clock::now();
    disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4)) << "a 2 s worker";
    // The recorder belongs to the fixture and can still be read after the component is destroyed.
    // Stopping must not report another start.
    EXPECT_EQ(recorder.count("ACTIVITY/SCE_TOTAL_COUNT"), 1);
}
