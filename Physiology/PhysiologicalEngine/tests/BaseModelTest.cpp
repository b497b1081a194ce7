// The base model: repetitions and connector phases, connection by id, the
// JSON form, random numbers, the per-type tables, the trace file and the
// pacing entry from another thread.
#include "TestModels.h"

#include "CSLog.h"
#include "ModelExternalApi.h"
#include "Mutex.h"
#include "VESOThread.h"

#include "JsonText.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unistd.h>

using namespace com_zir::model;
using boost::property_tree::ptree;
using pelorin_test::fromJsonText;
using pelorin_test::toJsonText;
using pelorin_test::LoggingAccessor;
using pelorin_test::TestModel;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

typedef std::vector<std::string> Log;

// One tick the way the engine runs it: the first repetition, then the
// rest until the index is back at 0.
void runTick(BaseModel& m)
{
    m.runModelOutput();
    m.runModelState();
    // With a repetition count of 1 the index is already back at 0 here, so the loop body is
    // skipped.
    while (m.getRepetitionIndex() != 0) {
        m.runModelOutput();
        m.runModelState();
    }
}

// Hooks one logging accessor into each phase, so the log shows when that phase was read. The
// function returns void because the ASSERT macros leave the enclosing function without a value.
void connectAllPhases(TestModel& m, Log& log)
{
    ASSERT_TRUE(m.addConnector("HR", new LoggingAccessor(&log, "phase0", 80.0f), BaseModel::READ_FOR_OUTPUTS));
    ASSERT_TRUE(m.addConnector("RHYTHM", new LoggingAccessor(&log, "phase1", 5.0f), BaseModel::READ_FOR_STATES));
    ASSERT_TRUE(m.addConnector("SBP", new LoggingAccessor(&log, "phase2", 99.0f), BaseModel::AFTER_OUTPUTS));
}

TEST(BaseModel, PhasesRunInOrderAndInputsOnlyAtTheFirstRepetition)
{
    TestModel m(1, BaseModel::ModelConfig(3, 1));
    connectAllPhases(m, m.log);
    runTick(m);
    // Phase 0 comes before the outputs and phase 1 before the states, both in repetition 0 only.
    // Phase 2 follows the outputs in every repetition, so it has the last word on SBP.
    Log want = {"phase0", "outputs", "phase2", "phase1", "states", // repetition 0
                "outputs", "phase2", "states", "outputs", "phase2", "states"};
    EXPECT_EQ(m.log, want);
    EXPECT_EQ(m.getIteration(), 1u);
    EXPECT_EQ(m.input.hr.value, 80.0f);
    EXPECT_EQ(m.input.rhythm.value, 5);
    EXPECT_EQ(m.output.sbp.value, 99.0f);
    EXPECT_EQ(m.output.hr.value, 160.0f);
    EXPECT_EQ(m.state.clock.value, 3.0f);
}

TEST(BaseModel, RepetitionsAndIterations)
{
    TestModel m(1, BaseModel::ModelConfig(24, 1));
    connectAllPhases(m, m.log);
    for (int tick = 0; tick < 2; tick++) {
        // The log is emptied for each tick so that the counts below are per tick, while the
        // iteration counter carries on from 1 to 2.
        m.log.clear();
        runTick(m);
        EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "phase0"), 1);
        EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "phase1"), 1);
        EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "phase2"), 24);
        EXPECT_EQ(m.getIteration(), (unsigned)tick + 1);
        EXPECT_EQ(m.getRepetitionIndex(), 0u);
    }

    // A count of 0 wraps after every repetition, like a count of 1.
    TestModel zero(2, BaseModel::ModelConfig(0, 1));
    zero.runModelOutput();
    zero.runModelState();
    EXPECT_EQ(zero.getRepetitionIndex(), 0u);
    EXPECT_EQ(zero.getIteration(), 1u);

    BaseModel::ModelConfig defaults;
    EXPECT_EQ(defaults.repetitionCount, 1u);
    EXPECT_EQ(defaults.groupUid, 0u);
    EXPECT_EQ(m.getRepetitionCount(), 24u);
    EXPECT_EQ(m.getGroupUid(), 1u);
    EXPECT_EQ(m.getConfig().repetitionCount, 24u);
}

TEST(BaseModel, SyncDataReadsEveryPhaseAndLeavesCountersAlone)
{
    TestModel m(1, BaseModel::ModelConfig(2, 1));
    connectAllPhases(m, m.log);
    m.syncData();
    // The order differs from a tick: phase 1 is read before phase 0, and neither outputs nor
    // states are calculated in between.
    EXPECT_EQ(m.log, (Log{"phase1", "phase0", "phase2"}));
    EXPECT_EQ(m.getIteration(), 0u);
    EXPECT_EQ(m.getRepetitionIndex(), 0u);

    // Without an input group nothing is read, phase 2 included.
    TestModel bare(2, BaseModel::ModelConfig(), MODEL_CRBS, false);
    Log log;
    ASSERT_TRUE(bare.addConnector("SBP", new LoggingAccessor(&log, "phase2", 1.0f), BaseModel::AFTER_OUTPUTS));
    bare.syncData();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(bare.output.sbp.value, 120.0f);
}

TEST(BaseModel, NaNReachesInputsButNotOutputs)
{
    TestModel m(1, BaseModel::ModelConfig());
    // Values that differ from the expected results show that the NaN read really overwrites the
    // inputs, and that the integer becomes 0 instead of keeping 7.
    m.input.hr.value = 1.0f;
    m.input.rhythm.value = 7;
    ASSERT_TRUE(m.addConnector("HR", new LoggingAccessor(nullptr, "", NAN), BaseModel::READ_FOR_OUTPUTS));
    ASSERT_TRUE(m.addConnector("RHYTHM", new LoggingAccessor(nullptr, "", NAN), BaseModel::READ_FOR_OUTPUTS));
    ASSERT_TRUE(m.addConnector("SBP", new LoggingAccessor(nullptr, "", NAN), BaseModel::AFTER_OUTPUTS));
    m.runModelOutput();
    EXPECT_TRUE(std::isnan(m.input.hr.value));
    EXPECT_EQ(m.input.rhythm.value, 0);
    // An output ignores a NaN from its accessor and keeps its previous value, here the initial
    // 120.
    EXPECT_EQ(m.output.sbp.value, 120.0f);
}

TEST(BaseModel, ConnectByIdPicksTheGroupOfThePhase)
{
    TestModel m(1, BaseModel::ModelConfig());
    int deleted = 0;
    // "HR" is in both groups: phase 2 targets the output, phases 0 and 1 the input.
    ASSERT_TRUE(m.addConnector("HR", new LoggingAccessor(nullptr, "", 50.0f, &deleted), BaseModel::AFTER_OUTPUTS));
    ASSERT_TRUE(m.addConnector("HR", new LoggingAccessor(nullptr, "", 40.0f, &deleted), BaseModel::READ_FOR_STATES));
    m.runModelOutput();
    // Phase 2 runs after the outputs are calculated, so the connected 50 replaces whatever the
    // model computed for HR.
    EXPECT_EQ(m.output.hr.value, 50.0f);
    m.runModelState();
    EXPECT_EQ(m.input.hr.value, 40.0f);

    // An output id is not an input, and the other way round.
    LoggingAccessor* orphan = new LoggingAccessor(nullptr, "", 1.0f, &deleted);
    CaptureStderr();
    EXPECT_FALSE(m.addConnector("SBP", orphan, BaseModel::READ_FOR_OUTPUTS));
    EXPECT_FALSE(m.addConnector("PACING", orphan, BaseModel::AFTER_OUTPUTS));
    EXPECT_FALSE(m.addConnector("HR", nullptr, BaseModel::READ_FOR_OUTPUTS));
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Unable to find element SBP for group 1 for model TEST"), std::string::npos);
    EXPECT_NE(err.find("Attempt to connect to undefined model data: SBP"), std::string::npos);
    EXPECT_NE(err.find("Unable to find element PACING for group 3 for model TEST"), std::string::npos);
    EXPECT_NE(err.find("Invalid null data accessor as source for: 'HR'"), std::string::npos);
    // Five lines in all fit two messages for each unknown id and one for the null accessor.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5);
    EXPECT_EQ(deleted, 0); // a refused accessor stays with its creator
    delete orphan;
    EXPECT_EQ(deleted, 1);

    EXPECT_EQ(m.GetDataGroup(BaseModel::PARAMETER_GROUP), &m.parameter);
    EXPECT_EQ(m.GetDataGroup(BaseModel::STATE_GROUP), &m.state);
    // 4 lies outside the known groups, and the lookup answers with null instead of falling back to
    // another group.
    EXPECT_EQ(m.GetDataGroup((BaseModel::DataGroupType)4), nullptr);
    EXPECT_EQ(m.FindDataEntry(BaseModel::STATE_GROUP, "CLOCK_S"), &m.state.clock);
}

// A successful connection hands the accessor to the model, whether the target is named by id or
// passed as a data entry. The inner scope ends the model's life so that the deletions can be
// counted afterwards.
TEST(BaseModel, DestructionDeletesEachAccessorOnce)
{
    int deleted = 0;
    {
        TestModel m(1, BaseModel::ModelConfig());
        m.addConnector("HR", new LoggingAccessor(nullptr, "", 1.0f, &deleted), BaseModel::READ_FOR_OUTPUTS);
        m.addConnector(new LoggingAccessor(nullptr, "", 1.0f, &deleted), &m.output.sbp, BaseModel::AFTER_OUTPUTS);
        m.addConnector("RHYTHM", new LoggingAccessor(nullptr, "", 1.0f, &deleted), BaseModel::READ_FOR_STATES);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 3);
}

TEST(BaseModel, JsonRoundTrip)
{
    TestModel a(1, BaseModel::ModelConfig());
    // A third has no exact float form. The text carries enough digits (0.3333333432674408) for the
    // reloaded value to compare equal to the original.
    a.input.hr.value = 1.0f / 3.0f;
    a.input.rhythm.value = 12;
    a.input.pacing.value = true;
    a.state.clock.value = 1e-7f;
    a.output.sbp.value = NAN;
    a.parameter.gain.value = 0.1f;
    ptree json;
    a.serializeJSON(json);
    std::string text = toJsonText(json);
    // Integers and booleans are written as quoted text too, with true as 1. The group uid does not
    // appear, which is why a model with another uid can load this.
    EXPECT_EQ(text, "{\"name\":\"TEST\",\"version\":\"1\",\"groups\":[{"
                    "\"input\":{\"HR\":\"0.3333333432674408\",\"RHYTHM\":\"12\",\"PACING\":\"1\"},"
                    "\"output\":{\"HR\":\"60\",\"SBP\":\"nan\"},"
                    "\"state\":{\"CLOCK_S\":\"1.0000000116860974e-07\"},"
                    "\"parameter\":{\"GAIN\":\"0.10000000149011612\"}}]}\n");

    TestModel b(2, BaseModel::ModelConfig());
    ASSERT_TRUE(b.unserializeJSON(fromJsonText(text)));
    EXPECT_EQ(b.input.hr.value, a.input.hr.value);
    EXPECT_EQ(b.input.rhythm.value, 12);
    EXPECT_TRUE(b.input.pacing.value);
    EXPECT_EQ(b.state.clock.value, a.state.clock.value);
    // NaN never compares equal, even to itself, so this field needs its own check.
    EXPECT_TRUE(std::isnan(b.output.sbp.value));
    EXPECT_EQ(b.parameter.gain.value, 0.1f);
    ptree again;
    b.serializeJSON(again);
    // Writing the loaded model again and comparing the whole text also covers fields not checked
    // one by one, such as the HR output.
    EXPECT_EQ(toJsonText(again), text);

    // A model without a group writes no key for it.
    TestModel bare(3, BaseModel::ModelConfig(), MODEL_CRBS, false);
    ptree bareJson;
    bare.serializeJSON(bareJson);
    EXPECT_EQ(bareJson.get_child("groups").front().second.count("input"), 0u);
}

TEST(BaseModel, JsonLoadRefusals)
{
    TestModel m(1, BaseModel::ModelConfig());
    // Each entry pairs a document with the message its refusal must log. The version "x" in the
    // first one cannot be read as a number, so getting the name error instead of an exception
    // proves the order of the checks.
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        // the name is checked before the version is read
        {"{\"name\":\"UCV\",\"version\":\"x\",\"groups\":[]}", "Mismatch Model name: UCV vs TEST"},
        {"{\"name\":\"TEST\",\"version\":\"2\",\"groups\":[]}", "Incompatible 'version' in JSON."},
        {"{\"name\":\"TEST\",\"version\":\"1\",\"groups\":[{\"input\":{\"HR\":\"7\"},\"states\":{}}]}",
         "Unknown Model group name: states"},
        {"{\"name\":\"TEST\",\"version\":\"1\",\"groups\":[{\"input\":[\"1\"]}]}", "Missing parameter name"},
    };
    // All cases load into the same model, so what one refused load has already stored stays
    // visible after the loop. A refusal does not roll back.
    for (auto& c : cases) {
        CaptureStderr();
        EXPECT_FALSE(m.unserializeJSON(fromJsonText(c.text))) << c.text;
        std::string err = GetCapturedStderr();
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
    EXPECT_EQ(m.input.hr.value, 7.0f); // loaded before the bad key

    TestModel bare(2, BaseModel::ModelConfig(), MODEL_CRBS, false);
    CaptureStderr();
    // A group name that is normally valid is refused when this model has no such group, even if
    // the group's object is empty.
    EXPECT_FALSE(bare.unserializeJSON(fromJsonText("{\"name\":\"TEST\",\"version\":\"1\",\"groups\":[{\"input\":{}}]}")));
    EXPECT_NE(GetCapturedStderr().find("Unknown Model group name: input"), std::string::npos);

    // A missing or unreadable version and a missing groups list raise an exception instead of
    // returning false, so a caller has to handle both outcomes.
    EXPECT_ANY_THROW(m.unserializeJSON(fromJsonText("{\"name\":\"TEST\",\"groups\":[]}")));
    EXPECT_ANY_THROW(m.unserializeJSON(fromJsonText("{\"name\":\"TEST\",\"version\":\"one\",\"groups\":[]}")));
    EXPECT_ANY_THROW(m.unserializeJSON(fromJsonText("{\"name\":\"TEST\",\"version\":\"1\"}")));
}

TEST(BaseModel, RandomNumbersFollowTheGeneratorsSequence)
{
    TestModel m(1, BaseModel::ModelConfig());
    // The divisor is 2 to the power 31, which maps the generator's integers to the unit interval.
    const float scale = 1.0f / 2147483648.0f;
    std::srand(0);
    int r[6];
    for (int& v : r)
        v = std::rand();

    // Seeding again with the same value restarts the sequence, so the numbers saved in r predict
    // what each call below will draw. The order of the calls therefore matters.
    std::srand(0);
    EXPECT_FALSE(m.randomProbability(0.0f));
    EXPECT_FALSE(m.randomProbability(-5.0f));
    EXPECT_TRUE(m.randomProbability(100.0f));
    EXPECT_TRUE(m.randomProbability(250.0f));
    EXPECT_EQ(m.nextFloat(), (float)r[0] * scale); // the four calls above drew nothing
    // The next draw expressed in percent. A limit one point above it succeeds, and for the
    // following draw the nearest float below it fails. The seed must keep p under 99, because a
    // limit of 100 or more draws nothing and would shift the later indices.
    float p = (float)r[1] * scale * 100.0f;
    EXPECT_EQ(m.randomProbability(p + 1.0f), true);
    EXPECT_EQ(m.randomProbability(std::nextafter((float)r[2] * scale * 100.0f, 0.0f)), false);
    float u1 = (float)r[3] * scale, u2 = (float)r[4] * scale;
    // The cosine half of the Box-Muller transform: the first draw sets the radius and the second
    // the angle, so each Gaussian uses up two numbers. The comparison is exact, so a change in the
    // order of the float operations can break it.
    float want = std::sqrt(-2.0f * std::log(u1)) * std::cos(2.0f * std::numbers::pi_v<float> * u2);
    EXPECT_EQ(m.nextGaussian(), want);

    std::srand(7);
    for (int i = 0; i < 10000; i++) {
        float f = m.nextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

TEST(BaseModel, PerTypeTables)
{
    struct {
        ModelType type;
        unsigned int step, repetitions;
    } rows[] = {
        {MODEL_UCV, 12, 24}, {MODEL_CRRHY, 1000, 1}, {MODEL_TCO, 120, 1}, {MODEL_PK, 120, 1},
        {MODEL_ICP, 120, 40}, {MODEL_HEMODYN, 12, 12}, {MODEL_ANS, 12, 12}, {MODEL_SPARE, 12, 1},
    };
    for (auto& r : rows) {
        EXPECT_EQ(BaseModel::getIntegrationStep(r.type), r.step) << r.type;
        EXPECT_EQ(BaseModel::getRepetitionCount(r.type), r.repetitions) << r.type;
    }
    // Any period other than 12 or 120 falls into the last bucket. The three expected counts add up
    // to 26 types.
    int steps[3] = {0, 0, 0}; // 12, 120, 1000 ms
    unsigned int repetitionSum = 0;
    for (int t = 0; t < VESO_MODEL_TYPES; t++) {
        unsigned int s = veso_model_period[t];
        steps[s == 12 ? 0 : s == 120 ? 1 : 2]++;
        repetitionSum += veso_model_repetition[t];
    }
    EXPECT_EQ(steps[0], 17);
    EXPECT_EQ(steps[1], 4);
    EXPECT_EQ(steps[2], 5);
    // The four types that repeat contribute 24, 40, 12 and 12, and the other 22 types contribute 1
    // each, giving 110.
    EXPECT_EQ(repetitionSum, 24u + 40 + 12 + 12 + 22);

    TestModel slow(1, BaseModel::ModelConfig(), MODEL_PDCB);
    EXPECT_EQ(slow.getIntegrationStep(), 1000u);
    EXPECT_EQ(slow.getModelVersion(), 1u);
}

TEST(BaseModel, TraceIterationByStep)
{
    struct {
        ModelType type;
        unsigned int every;
    } cases[] = {{MODEL_CRBS, 40}, {MODEL_TCO, 4}, {MODEL_CRRHY, 1}};
    for (auto& c : cases) {
        TestModel m(1, BaseModel::ModelConfig(), c.type);
        // 81 iterations reach 0, 40 and 80, so even the longest spacing is seen to come round
        // twice. For MODEL_TCO, with its 120 ms step, every fourth iteration means one trace per
        // 480 ms.
        for (unsigned int i = 0; i < 81; i++) {
            EXPECT_EQ(m.checkTraceIteration(), i % c.every == 0) << c.type << " at " << i;
            runTick(m);
        }
    }
}

TEST(BaseModel, TraceFile)
{
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/pelorin-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The trace file is opened by a relative name, so the test moves into its own directory and
    // returns afterwards. getcwd allocates the buffer here, and it is freed below.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir), 0);
    {
        TestModel m(1, BaseModel::ModelConfig(), MODEL_CRRHY); // traced every iteration
        m.input.hr.value = 72.5f;
        m.openTraces();
        m.traceInputs();
        runTick(m);
        m.traceInputs();
        m.traceParameters();
        m.closeTraces();
    }
    std::ifstream in("model_log_TEST.csv");
    std::stringstream text;
    text << in.rdbuf();
    // The third column is the iteration, which the tick between the two input traces raises from 0
    // to 1. Integers and booleans are printed as floats with six decimals, and the parameter row
    // has no heading line.
    EXPECT_EQ(text.str(), "TEST;INPUT;cycle;HR;RHYTHM;PACING\n"
                          "TEST;INPUT;0;72.500000;0.000000;0.000000\n"
                          "TEST;INPUT;1;72.500000;0.000000;0.000000\n"
                          "TEST;PARAMETER;1;2.000000\n");
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
    // The file has to go first because rmdir only removes an empty directory.
    unlink((std::string(dir) + "/model_log_TEST.csv").c_str());
    rmdir(dir);
}

// A stand-in for the beat scheduler's pacing: a static mutex serialises the
// pulses against the model's own steps, and a pulse lands in the model only
// between two steps.
class PacedModel : public TestModel {
public:
    PacedModel() : TestModel(1, BaseModel::ModelConfig())
    {
        // The instance is published under the mutex, so a pulse from another thread finds either
        // no model or this one.
        sMutex.lock();
        sInstance = this;
        sMutex.unlock();
    }
    ~PacedModel() override
    {
        // This body runs before the base class is destroyed. Once the pointer is cleared under the
        // lock, no later pulse can reach a model that is being torn down.
        sMutex.lock();
        sInstance = nullptr;
        sMutex.unlock();
    }
    static void pace(float current)
    {
        sMutex.lock();
        if (sInstance != nullptr) {
            // The flag is raised and lowered within a single hold of the mutex, so finding it set
            // here would mean that the lock failed to keep the threads apart.
            if (sInstance->mInStep)
                sInstance->mOverlaps++;
            // The pulse is only parked here. The model's next state step moves it into the clock,
            // so the state itself changes only on the model's thread.
            sInstance->mPending += current;
            sInstance->mPulses++;
        }
        sMutex.unlock();
    }
    // Replaces the base calculation without calling it, so the clock accumulates nothing but pulse
    // current.
    void calculateStates() override
    {
        sMutex.lock();
        mInStep = true;
        state.clock.value += mPending;
        mPending = 0.0f;
        mInStep = false;
        sMutex.unlock();
    }
    // Adds the pulses still waiting to those already taken, under one lock, so that no pulse is
    // missed or counted twice.
    float total()
    {
        sMutex.lock();
        float t = state.clock.value + mPending;
        sMutex.unlock();
        return t;
    }

    static com_zir::utils::Mutex sMutex;
    static PacedModel* sInstance;
    int mPulses = 0;
    int mOverlaps = 0;

private:
    float mPending = 0.0f;
    bool mInStep = false;
};

com_zir::utils::Mutex PacedModel::sMutex;
PacedModel* PacedModel::sInstance = nullptr;

// The flags belong to the test's stack, so the thread must be joined before they go out of scope.
struct PacerArg {
    std::atomic<bool>* started;
    std::atomic<bool>* done;
    int pulses;
};

void* pacer(void* p)
{
    PacerArg* a = (PacerArg*)p;
    // Spins until the test is about to tick, so that the pulses overlap with the running model.
    while (!a->started->load())
        ;
    for (int i = 0; i < a->pulses; i++)
        ModelExternalApi::pace(0.5f);
    a->done->store(true);
    return nullptr;
}

TEST(ModelExternalApi, PaceFromASecondThreadWhileTheModelRuns)
{
    ModelExternalApi::pace(1.0f); // nothing receives it yet
    ModelExternalApi::setPaceReceiver(&PacedModel::pace);
    ModelExternalApi::pace(1.0f); // no model: the receiver drops it
    {
        PacedModel m;
        std::atomic<bool> started{false}, done{false};
        PacerArg arg{&started, &done, 20000};
        pthread_t thread;
        ASSERT_EQ(createVESOThread(&thread, pacer, &arg), 0);
        int ticks = 0;
        started.store(true);
        // The cap on ticks ends the loop even if the pacing thread never reports that it is done.
        while (!done.load() && ticks < 10000000) {
            runTick(m);
            ticks++;
        }
        ASSERT_EQ(joinVESOThread(thread, nullptr), 0);
        // Takes in pulses that arrived after the last tick of the loop. The counters can be read
        // without the lock below because the thread has been joined.
        runTick(m);
        EXPECT_EQ(m.mPulses, 20000);
        EXPECT_EQ(m.mOverlaps, 0);
        // 20000 pulses of 0.5 make 10000. Every partial sum is a multiple of 0.5 that float holds
        // exactly, so the order of arrival cannot cause rounding and an exact comparison works.
        EXPECT_EQ(m.total(), 10000.0f); // every pulse arrived, unchanged
    }
    // The receiver is global, so it is cleared to keep later pulses from reaching this test's
    // class.
    ModelExternalApi::setPaceReceiver(nullptr);
}

} // namespace
