// The beat scheduler driven directly, one repetition after another as the
// engine runs it: its variables and tables, the timing of atrial, AV and
// ventricular beats per rhythm, the special rhythms, premature beats,
// forced asystole and the plethysmogram.
#include "crbs.h"

#include "ECGBeatAmplitude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace com_zir::model;

namespace {

// The scheduler with its groups open to the test.
class Heart : public CRBSModel {
public:
    using CRBSModel::CRBSModel;
    using CRBSModel::input;
    using CRBSModel::output;
    using CRBSModel::state;
    using CRBSModel::plethBase;
};

// What the scheduler left after one step; t is the time at its end (ms).
struct Sample {
    float t;
    int aBeat;
    float aTime;
    float aSegment;
    float avTime;
    int vBeat;
    float vTime;
    float vPeriod;
    float vRate;
    int aClk;
    int vClk;
    float pleth; // written by the following calculateOutputs
};

class BeatScheduler : public ::testing::Test {
protected:
    void SetUp() override { std::srand(0); }

    void step()
    {
        heart.runModelOutput();
        heart.runModelState();
        clock += 12;
    }

    Sample sample() const
    {
        const auto& s = heart.state;
        return {clock, s.ABEAT_S.value, s.ABEATTIME_S.value, s.ABEATSEGMENT.value, s.AVBEATTIME.value,
                s.VBEAT_S.value, s.VBEATTIME_S.value, s.VBEATPERIOD_S.value, s.VBEATRATE_S.value,
                heart.output.ABEATCLK.value, heart.output.VBEATCLK.value, 0};
    }

    // The samples of the given steps; a run from construction begins with
    // the constructed state at time 0, whose atrial beat is at time 0.
    std::vector<Sample> run(int steps)
    {
        std::vector<Sample> out;
        if (clock == 0)
            out.push_back(sample());
        for (int i = 0; i < steps; i++) {
            step();
            if (!out.empty())
                out.back().pleth = heart.output.PLETH.value;
            out.push_back(sample());
        }
        return out;
    }

    void set(int rhythm, float hr)
    {
        heart.input.RHYTHM.value = rhythm;
        heart.input.HR.value = hr;
    }

    // Times of the steps at which a beat time was 0: the starts.
    static std::vector<float> starts(const std::vector<Sample>& run, float Sample::*time)
    {
        std::vector<float> t;
        for (const Sample& s : run)
            if (s.*time == 0)
                t.push_back(s.t);
        return t;
    }
    static std::vector<float> atrialStarts(const std::vector<Sample>& run) { return starts(run, &Sample::aTime); }
    static std::vector<float> avStarts(const std::vector<Sample>& run) { return starts(run, &Sample::avTime); }
    static std::vector<const Sample*> ventricularStarts(const std::vector<Sample>& run)
    {
        std::vector<const Sample*> t;
        for (const Sample& s : run)
            if (s.vTime == 0)
                t.push_back(&s);
        return t;
    }

    Heart heart{1, BaseModel::ModelConfig(1, 1)};
    float clock = 0;
};

std::string registrationOrder(ModelDataGroup* group)
{
    std::string path = ::testing::TempDir() + "crbs_ids.txt";
    {
        std::ofstream os(path);
        group->traceIds(os);
    }
    std::ifstream is(path);
    return std::string(std::istreambuf_iterator<char>(is), {});
}

float value(ModelDataGroup* group, const char* id)
{
    return group->find(id)->getAsFloat();
}

} // namespace

TEST_F(BeatScheduler, TypeNameGroupsAndDefaults)
{
    EXPECT_EQ(heart.getModelType(), MODEL_CRBS);
    EXPECT_STREQ(heart.getModelName(), "CRBS");
    EXPECT_EQ(heart.getModelVersion(), 1u);
    EXPECT_EQ(heart.getIntegrationStep(), 12u);
    EXPECT_EQ(heart.GetParameterData(), nullptr);

    EXPECT_EQ(registrationOrder(heart.GetInputData()),
              ";PACING;PACINGCAPCTRL;PACINGCURRENT;PACINGRATE;RHYTHM;HR;PVCPROBABILITY;FORCE_ASYSTOLE");
    EXPECT_EQ(registrationOrder(heart.GetStateData()),
              ";ABEAT_S;ABEATTIME_S;ABEATPERIOD_S;ABEATSEGMENT;AVBEATTIME;AVBEATPERIOD;AVBEATSEGMENT;AVBEATCOUNT"
              ";VBEAT_S;VBEATTIME_S;VBEATPERIOD_S;VBEATSEGMENT;VBEATRATE_S;PACINGDELAY;PACINGTIME");
    EXPECT_EQ(registrationOrder(heart.GetOutputData()),
              ";ABEAT;VBEAT;ABEATTIME;VBEATTIME;VBEATRATE;ABEATPERIOD;VBEATPERIOD;PLETH;ABEATCLK;VBEATCLK"
              ";PVCPROBABILITY");

    const struct {
        ModelDataGroup* group;
        const char* id;
        float value;
    } defaults[] = {
        {heart.GetInputData(), "PACING", 0},       {heart.GetInputData(), "PACINGCAPCTRL", 50},
        {heart.GetInputData(), "PACINGCURRENT", 0}, {heart.GetInputData(), "PACINGRATE", 80},
        {heart.GetInputData(), "RHYTHM", 0},       {heart.GetInputData(), "HR", 72},
        {heart.GetInputData(), "FORCE_ASYSTOLE", 0}, {heart.GetStateData(), "ABEAT_S", 0},
        {heart.GetStateData(), "ABEATTIME_S", 0},  {heart.GetStateData(), "AVBEATTIME", -1},
        {heart.GetStateData(), "AVBEATCOUNT", 0},  {heart.GetStateData(), "VBEAT_S", 7},
        {heart.GetStateData(), "VBEATTIME_S", -1}, {heart.GetStateData(), "VBEATSEGMENT", 0},
        {heart.GetStateData(), "PACINGDELAY", -1}, {heart.GetStateData(), "PACINGTIME", 0},
        {heart.GetOutputData(), "VBEAT", 7},       {heart.GetOutputData(), "VBEATTIME", -1},
        {heart.GetOutputData(), "PLETH", 0},       {heart.GetOutputData(), "PVCPROBABILITY", 0},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(value(d.group, d.id), d.value) << d.id;
    EXPECT_TRUE(std::isnan(value(heart.GetInputData(), "PVCPROBABILITY")));
    EXPECT_EQ(heart.plethBase, 0);
}

TEST(BeatSchedulerTables, RhythmsAndBeatKinds)
{
    ASSERT_EQ(sizeof(CRBSModel::RhythmAVBeats) / sizeof(CRBSModel::RhythmAVBeats[0]), 70u);
    for (int r = 0; r < 70; r++)
        EXPECT_EQ(CRBSModel::RhythmAVBeats[r].rhythm, r);
    const struct {
        int rhythm;
        CRAVBEAT a, v;
    } rows[] = {
        {0, A_SINUS, V_SINUS},     {9, A_SINUS, V_3D_AV_BLOCK},     {19, A_FINEAFIB, V_SINUS},
        {23, A_AFLUTTER, V_SINUS}, {24, A_NONE, V_ASYSTOLE},        {28, A_NONE, V_VTACH_PULSELESS},
        {35, A_NJX, V_SINUS},      {54, A_HYPERKALEMIA_MODERATE, V_HYPERKALEMIA_MODERATE},
        {61, A_EAT, V_SINUS},      {62, V_OSCILLATION, V_OSCILLATION}, {69, A_HYPERKALEMIA_SEVERE, V_HYPERKALEMIA_SEVERE},
    };
    for (const auto& row : rows) {
        const CRBSRhythmInfo* info = CRBSModel::GetRhythmInfo(row.rhythm);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->aBeat, row.a) << row.rhythm;
        EXPECT_EQ(info->vBeat, row.v) << row.rhythm;
    }
    EXPECT_EQ(CRBSModel::GetRhythmInfo(70), nullptr);
    EXPECT_EQ(CRBSModel::GetRhythmInfo(-1), nullptr);

    EXPECT_EQ(CRBSModel::AVBEATS[V_PVC].contractility, 0.8f);
    EXPECT_EQ(CRBSModel::AVBEATS[A_PAC].conductionOffset, 12);
    EXPECT_EQ(CRBSModel::GetBeatInfo(59)->beat, V_RV_PACING);
    EXPECT_EQ(CRBSModel::GetBeatInfo(60), nullptr);
    EXPECT_EQ(CRBSModel::beatContractility(35), 0.3f);
    EXPECT_EQ(CRBSModel::beatContractility(60), 0);
    EXPECT_EQ(CRBSModel::beatContractility(-1), 0);
    EXPECT_EQ(CRBSModel::beatDuration(V_SINUS, 70), 480);
    EXPECT_EQ(CRBSModel::beatDuration(A_LAE, -1), 144);
    EXPECT_EQ(CRBSModel::beatDuration(V_ASYSTOLE, 70), 12);
    EXPECT_EQ(CRBSModel::beatDuration(60, 70), 0);
    EXPECT_EQ(CRBSModel::beatDuration(-5, 70), 0);
}

TEST_F(BeatScheduler, ClocksAdvanceByStepOverRepetitions)
{
    Heart fine(1, BaseModel::ModelConfig(24, 1));
    fine.runModelOutput();
    fine.runModelState();
    EXPECT_EQ(fine.state.ABEATPERIOD_S.value, 0.5f);
    EXPECT_EQ(fine.state.VBEATPERIOD_S.value, 0.5f);
}

TEST_F(BeatScheduler, SinusAtSixty)
{
    set(0, 60);
    std::vector<Sample> r = run(1000); // 12 s
    std::vector<float> a = atrialStarts(r);
    std::vector<float> av = avStarts(r);
    std::vector<const Sample*> v = ventricularStarts(r);
    ASSERT_GE(a.size(), 12u);
    ASSERT_EQ(av.size(), v.size());
    ASSERT_GE(v.size(), a.size() - 1);
    for (size_t i = 0; i < v.size(); i++) {
        EXPECT_EQ(av[i] - a[i], 24) << i;
        EXPECT_EQ(v[i]->t - a[i], 156) << i;
        EXPECT_EQ(v[i]->vBeat, V_SINUS);
        EXPECT_EQ(v[i]->vRate, 60);
        EXPECT_EQ(v[i]->vClk, (int)i + 1);
    }
    // Starts fall on the 12 ms grid; the remainder keeps 1000 ms on average.
    for (size_t i = 1; i < a.size(); i++) {
        float d = a[i] - a[i - 1];
        EXPECT_TRUE(d == 996 || d == 1008) << d;
    }
    EXPECT_NEAR((a.back() - a[1]) / (a.size() - 2), 1000.0f, 12.0f);
    EXPECT_EQ(r.back().aClk, (int)a.size() - 1);

    // Each beat runs until its kind's duration has passed.
    float longestA = 0, longestV = 0;
    for (const Sample& s : r) {
        longestA = std::fmax(longestA, s.aTime);
        longestV = std::fmax(longestV, s.vTime);
    }
    EXPECT_EQ(longestA, 168);
    EXPECT_EQ(longestV, ECGBeatAmplitude::GetDuration(V_SINUS, 60));
}

TEST_F(BeatScheduler, BeatCountersWrapAt1023)
{
    set(0, 60);
    heart.output.ABEATCLK.value = 1023;
    heart.output.VBEATCLK.value = 1023;
    run(20); // the first ventricular beat at 156 ms
    EXPECT_EQ(heart.output.VBEATCLK.value, 0);
    run(70); // the second atrial beat at 1008 ms
    EXPECT_EQ(heart.output.ABEATCLK.value, 0);
}

TEST_F(BeatScheduler, RhythmOutsideTheTableBecomesZero)
{
    for (int rhythm : {70, -3}) {
        heart.input.RHYTHM.value = rhythm;
        step();
        EXPECT_EQ(heart.input.RHYTHM.value, 0);
    }
}

TEST_F(BeatScheduler, ProgressiveAVDelayDropsTheFourthBeat)
{
    set(11, 60);
    std::vector<Sample> r = run(1100);
    std::vector<float> a = atrialStarts(r);
    std::vector<float> av = avStarts(r);
    ASSERT_GE(a.size(), 9u);
    // AV starts per atrial beat, in cycles of four: 24, 84, 144, none.
    size_t k = 0;
    for (size_t i = 0; i + 1 < a.size(); i++) {
        float expected = i % 4 == 3 ? -1.0f : 24.0f + 60.0f * (float)(i % 4);
        float got = -1;
        if (k < av.size() && av[k] < a[i + 1]) {
            got = av[k] - a[i];
            k++;
        }
        EXPECT_EQ(got, expected) << "atrial beat " << i;
    }
}

TEST_F(BeatScheduler, EveryFourthConductedPassageBlocked)
{
    set(12, 60);
    std::vector<Sample> r = run(1400);
    std::vector<float> av = avStarts(r);
    std::vector<const Sample*> v = ventricularStarts(r);
    ASSERT_GE(av.size(), 12u);
    // Of every four passages the first three conduct, the third at half
    // the rate, and the fourth is blocked.
    ASSERT_GE(v.size(), 9u);
    for (size_t i = 0; i < 9; i++) {
        size_t passage = i / 3 * 4 + i % 3;
        EXPECT_EQ(v[i]->t - av[passage], 132) << i;
        EXPECT_EQ(v[i]->vRate, i % 3 == 2 ? 30 : 60) << i;
    }
}

TEST_F(BeatScheduler, FlutterConductsEverySecondWave)
{
    set(22, 60);
    std::vector<Sample> r = run(1000);
    std::vector<float> a = atrialStarts(r);
    std::vector<const Sample*> v = ventricularStarts(r);
    ASSERT_GE(a.size(), 20u);
    for (size_t i = 1; i < a.size(); i++)
        EXPECT_NEAR(a[i] - a[i - 1], 500, 12);
    for (const Sample& s : r)
        if (s.aTime == 0 && s.t > 0) {
            EXPECT_EQ(s.aBeat, A_AFLUTTER);
        }
    ASSERT_GE(v.size(), 10u);
    for (size_t i = 1; i < v.size(); i++)
        EXPECT_NEAR(v[i]->t - v[i - 1]->t, 1000, 12);
    EXPECT_NEAR((float)a.size() / v.size(), 2.0f, 0.1f);
}

TEST_F(BeatScheduler, PrematureAtrialBeats)
{
    set(18, 60);
    std::vector<Sample> r = run(10000); // 120 s
    int premature = 0;
    for (size_t i = 0; i < r.size(); i++) {
        if (r[i].aTime != 0 || r[i].aBeat != A_PAC)
            continue;
        premature++;
        // The chance comes once the period reached 504 ms, and the interval
        // after a premature beat is 1150 ms on the grid.
        size_t next = i + 1;
        while (next < r.size() && r[next].aTime != 0)
            next++;
        if (next < r.size()) {
            EXPECT_EQ(r[next].aBeat, A_SINUS);
            EXPECT_NEAR(r[next].t - r[i].t, 1150, 12);
        }
        size_t prev = i - 1;
        while (r[prev].aTime != 0)
            prev--;
        float since = r[i].t - r[prev].t;
        EXPECT_GE(since, 504 - 12);
        EXPECT_LE(since, 516);
    }
    EXPECT_GT(premature, 0);

    // The premature beat's ventricular beat carries the slower rate.
    for (const Sample* s : ventricularStarts(r))
        if (s->aBeat == A_PAC) {
            EXPECT_FLOAT_EQ(s->vRate, 1.0f / (1.0f / 60 + 0.0025f));
        }

    set(18, 120);
    for (const Sample& s : run(5000))
        EXPECT_NE(s.aBeat, A_PAC);
}

TEST_F(BeatScheduler, CompleteBlockEscapesAtForty)
{
    set(9, 75);
    std::vector<Sample> r = run(1000);
    std::vector<const Sample*> v = ventricularStarts(r);
    ASSERT_GE(v.size(), 7u);
    for (size_t i = 1; i < v.size(); i++)
        EXPECT_EQ(v[i]->t - v[i - 1]->t, 1500);
    for (const Sample* s : v) {
        EXPECT_EQ(s->vBeat, V_3D_AV_BLOCK);
        EXPECT_EQ(s->vRate, 40);
    }
    for (const Sample& s : r)
        EXPECT_EQ(s.avTime, -1);
    std::vector<float> a = atrialStarts(r);
    for (size_t i = 1; i < a.size(); i++)
        EXPECT_NEAR(a[i] - a[i - 1], 800, 12);
}

TEST_F(BeatScheduler, TachycardiaRestartsEveryPeriod)
{
    for (int rhythm : {25, 28}) {
        set(rhythm, 150);
        std::vector<const Sample*> v;
        std::vector<Sample> r = run(500);
        v = ventricularStarts(r);
        ASSERT_GE(v.size(), 10u);
        for (size_t i = 2; i < v.size(); i++) {
            EXPECT_EQ(v[i]->t - v[i - 1]->t, 408) << rhythm;
            EXPECT_EQ(v[i]->vBeat, rhythm == 25 ? V_VTACH : V_VTACH_PULSELESS);
        }
        for (const Sample& s : r)
            if (s.t > 24) {
                EXPECT_EQ(s.aBeat, A_NONE);
            }
    }
}

TEST_F(BeatScheduler, SilentAndFibrillatingVentricleDecideEveryStep)
{
    const struct {
        int rhythm;
        CRAVBEAT kind;
    } cases[] = {{24, V_ASYSTOLE}, {29, V_FINE_VFIB}, {30, V_COARSE_VFIB}, {62, V_OSCILLATION}};
    for (const auto& c : cases) {
        set(c.rhythm, 72);
        int clk = heart.output.VBEATCLK.value;
        std::vector<Sample> r = run(100);
        // Beats without a waveform last one step, so the ventricle is free
        // again two steps after each start.
        for (size_t i = 4; i < r.size(); i++) {
            EXPECT_EQ(r[i].vBeat, c.kind) << c.rhythm;
            EXPECT_EQ(r[i].aSegment, 0) << c.rhythm;
            EXPECT_LE(r[i].vPeriod, c.rhythm == 24 ? 0 : 24) << c.rhythm;
        }
        EXPECT_EQ(heart.output.VBEATCLK.value, clk) << c.rhythm;
    }
}

TEST_F(BeatScheduler, JunctionalBeatsAndTheRetrogradeAtrialBeat)
{
    set(33, 60);
    std::vector<Sample> r = run(500);
    std::vector<float> av = avStarts(r);
    std::vector<const Sample*> v = ventricularStarts(r);
    ASSERT_GE(av.size(), 5u);
    ASSERT_EQ(v.size(), av.size());
    for (size_t i = 0; i < av.size(); i++)
        EXPECT_EQ(v[i]->t - av[i], 36);
    // With a free ventricle the AV time never reaches 84: no atrial beat.
    for (const Sample& s : r)
        EXPECT_NE(s.aBeat, A_NJX);

    // A ventricle busy through the passage lets it reach 84 ms.
    heart.state.AVBEATTIME.value = 0;
    heart.state.AVBEATPERIOD.value = 0;
    heart.state.VBEAT_S.value = V_SINUS;
    heart.state.VBEATTIME_S.value = 0;
    r = run(8);
    EXPECT_EQ(r[7].aBeat, A_NJX);
    EXPECT_EQ(r[7].aTime, 0);
    EXPECT_EQ(r[7].avTime, -1);
}

TEST_F(BeatScheduler, ConductionIntoARunningBeat)
{
    // An AV passage that completes while a ventricular beat runs restarts
    // it in rhythm 10 only.
    for (int rhythm : {0, 10}) {
        Heart h(1, BaseModel::ModelConfig(1, 1));
        h.input.RHYTHM.value = rhythm;
        h.input.HR.value = 60;
        h.state.ABEATPERIOD_S.value = 500;
        h.state.AVBEATTIME.value = 120;
        h.state.VBEAT_S.value = V_SINUS;
        h.state.VBEATTIME_S.value = 100;
        h.runModelOutput();
        h.runModelState();
        EXPECT_EQ(h.state.VBEATTIME_S.value, rhythm == 10 ? 0 : 112) << rhythm;
        EXPECT_EQ(h.state.AVBEATTIME.value, rhythm == 10 ? -1 : 132) << rhythm;
    }
}

TEST_F(BeatScheduler, PrematureVentricularBeats)
{
    // Rhythm 6 carries 25 percent when the input is NaN.
    set(6, 60);
    std::vector<Sample> r = run(5000);
    EXPECT_EQ(heart.output.PVCPROBABILITY.value, 25);
    int pvcs = 0, beats = 0;
    for (size_t i = 0; i < r.size(); i++) {
        if (r[i].vTime != 0)
            continue;
        beats++;
        if (r[i].vBeat == V_PVC) {
            pvcs++;
            EXPECT_EQ(r[i - 1].vPeriod, 408);
            EXPECT_FLOAT_EQ(r[i].vRate, 1.0f / (2.0f / 60 - 0.007f));
        }
    }
    EXPECT_GT(pvcs, beats / 10);
    EXPECT_LT(pvcs, beats / 2);

    // An input of 0 switches them off, even in rhythm 6.
    heart.input.PVCPROBABILITY.value = 0;
    for (const Sample& s : run(2000))
        EXPECT_NE(s.vBeat, V_PVC);

    // An input of 100 inserts one 420 ms after every ventricular beat that
    // no other beat replaced by then, of the scheduler's PVC kind and
    // without counting it.
    Heart h(1, BaseModel::ModelConfig(1, 1), V_PVC_ENHANCED);
    h.input.HR.value = 60;
    h.input.PVCPROBABILITY.value = 100;
    float lastStart = -1;
    int clk = 0, inserted = 0;
    for (int i = 1; i <= 1000; i++) {
        h.runModelOutput();
        h.runModelState();
        if (h.state.VBEATTIME_S.value != 0)
            continue;
        float since = i * 12 - lastStart;
        if (lastStart >= 0 && since == 420) {
            inserted++;
            EXPECT_EQ(h.state.VBEAT_S.value, V_PVC_ENHANCED);
            EXPECT_EQ(h.output.VBEATCLK.value, clk);
        } else {
            EXPECT_TRUE(lastStart < 0 || since < 420) << since;
            EXPECT_EQ(h.state.VBEAT_S.value, V_SINUS);
            EXPECT_EQ(h.output.VBEATCLK.value, clk + 1);
        }
        lastStart = i * 12;
        clk = h.output.VBEATCLK.value;
    }
    EXPECT_GT(inserted, 10);
    EXPECT_EQ(h.output.PVCPROBABILITY.value, 0);
}

TEST_F(BeatScheduler, ForcedAsystole)
{
    set(0, 60);
    heart.input.PVCPROBABILITY.value = 100;
    run(200);
    heart.input.FORCE_ASYSTOLE.value = true;
    std::vector<Sample> r = run(500);
    EXPECT_EQ(heart.output.PVCPROBABILITY.value, 0);
    for (size_t i = 0; i < r.size(); i++) {
        EXPECT_EQ(r[i].avTime, -1);
        EXPECT_EQ(r[i].aBeat, A_NONE);
    }
    // The running beat ends; no other starts.
    EXPECT_EQ(r.back().vTime, -1);
    EXPECT_LE(ventricularStarts(r).size(), 1u);

    // With the tachycardia rhythm the ventricle gets asystole beats at its
    // interval.
    set(25, 150);
    r = run(300);
    std::vector<const Sample*> v = ventricularStarts(r);
    ASSERT_GE(v.size(), 5u);
    for (size_t i = 2; i < v.size(); i++) {
        EXPECT_EQ(v[i]->t - v[i - 1]->t, 408);
        EXPECT_EQ(v[i]->vBeat, V_ASYSTOLE);
    }
}

TEST_F(BeatScheduler, FibrillatingAtriaAndIrregularVentricle)
{
    set(20, 90);
    std::vector<Sample> r = run(2000);
    for (size_t i = 1; i < r.size(); i++) {
        EXPECT_EQ(r[i].avTime, -1);
        if (r[i].aSegment != -1) {
            EXPECT_GE(r[i].aSegment, 85);
            EXPECT_LE(r[i].aSegment, 200);
            EXPECT_EQ(r[i].aSegment, std::trunc(r[i].aSegment));
        }
    }
    std::vector<const Sample*> v = ventricularStarts(r);
    ASSERT_GE(v.size(), 20u);
    for (size_t i = 1; i < v.size(); i++) {
        EXPECT_GE(v[i]->vRate, 60);
        EXPECT_LE(v[i]->vRate, 120);
        // The interval follows the rate drawn for the beat before.
        EXPECT_NEAR(v[i]->t - v[i - 1]->t, 60000 / v[i - 1]->vRate, 12);
    }
}

TEST_F(BeatScheduler, IrregularVentricleGoesOnBelowThirty)
{
    // Held far below the rhythm model's range, the drawn rate can be 0 or
    // less. Such a beat is followed 750 ms later like a rate of 0, and the
    // ventricle keeps beating.
    set(21, 10);
    std::vector<Sample> r = run(5000); // 60 s
    std::vector<const Sample*> v = ventricularStarts(r);
    int nonPositive = 0;
    for (size_t i = 0; i + 1 < v.size(); i++) {
        if (v[i]->vRate > 0)
            continue;
        nonPositive++;
        EXPECT_NEAR(v[i + 1]->t - v[i]->t, 756, 12);
    }
    EXPECT_GT(nonPositive, 0);
    EXPECT_GT(v.size(), 10u);
}

TEST_F(BeatScheduler, NoRateNoBeats)
{
    // Only the constructed atrial beat and its conducted beat happen.
    set(0, NAN);
    for (const Sample& s : run(500)) {
        if (s.t > 156) {
            EXPECT_NE(s.aTime, 0);
            EXPECT_NE(s.vTime, 0);
        }
    }
    EXPECT_EQ(heart.output.ABEATCLK.value, 0);
    EXPECT_EQ(heart.output.VBEATCLK.value, 1);
}

TEST_F(BeatScheduler, Plethysmogram)
{
    set(0, 60);
    std::vector<Sample> r = run(1000);
    std::vector<const Sample*> v = ventricularStarts(r);
    ASSERT_GE(v.size(), 3u);
    // P = 996 at 60 per minute: 80 at half the period, 0 at the period.
    const Sample* beat = v[1];
    size_t i = beat - r.data();
    EXPECT_EQ(r[i].vPeriod, 0);
    EXPECT_FLOAT_EQ(r[i].pleth, r[i - 1].pleth);
    float peak = 0;
    for (size_t k = i; r[k].vPeriod < 498; k++)
        peak = std::fmax(peak, r[k].pleth);
    EXPECT_NEAR(peak, 100, 0.5f);
    for (size_t k = i; k < i + 100 && r[k].vTime != 0 ; k++) {
        if (r[k].vPeriod == 492 || r[k].vPeriod == 504) {
            EXPECT_NEAR(r[k].pleth, 80, 1.5f);
        }
        if (r[k].vPeriod >= 996) {
            EXPECT_EQ(r[k].pleth, 0);
        }
    }

    // Outputs at the step before and after the half period, exactly.
    heart.state.VBEATPERIOD_S.value = 498;
    heart.runModelOutput();
    EXPECT_NEAR(heart.output.PLETH.value, 80, 1e-3f);

    // A ventricle that stops leaves the wave at 0, also past two periods.
    heart.input.FORCE_ASYSTOLE.value = true;
    r = run(500);
    for (size_t k = 200; k + 1 < r.size(); k++)
        EXPECT_EQ(r[k].pleth, 0) << r[k].vPeriod;
}

TEST_F(BeatScheduler, PlethysmogramFromAHighBase)
{
    // A beat that starts above 80 rises from there along the upper branch.
    set(0, 60);
    heart.output.PLETH.value = 90;
    heart.state.VBEATPERIOD_S.value = 0;
    EXPECT_NEAR(heart.plethysmogramGenerator(), 90, 1e-4f);
    heart.runModelOutput();
    EXPECT_EQ(heart.plethBase, 90);
    heart.state.VBEATPERIOD_S.value = 498;
    EXPECT_NEAR(heart.plethysmogramGenerator(), 80, 1e-3f);
    heart.state.VBEATPERIOD_S.value = 747;
    EXPECT_NEAR(heart.plethysmogramGenerator(), 80 * std::sin(3.1415927f * 0.75f), 1e-3f);
}
