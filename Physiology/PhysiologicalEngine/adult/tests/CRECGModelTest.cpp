// The 12-lead ECG model driven directly, tick by tick, the way the engine
// runs it: the leads against the beat library's own drawing, the lead
// identities on every tick, fibrillation, oscillation, electrocautery, the
// electrogram artefacts, the defibrillation artefact and the measured rate.
#include "crecg.h"

#include "ModelTestSupport.h"

#include "ECGBeatAmplitude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace com_zir::model;

namespace {

using pelorin_test::expectRegistration;
// Fatal assertions in the void helpers below leave just the helper, so a calling loop goes on to
// its next tick after a failure there.
const auto tick = pelorin_test::runTick;

TEST(CRECGModel, CatalogueEntryAndVariables)
{
    CRECGModel m(2, BaseModel::ModelConfig(1, 1));
    EXPECT_EQ(m.getModelType(), MODEL_CRECG);
    EXPECT_STREQ(m.getModelName(), "CRECG");
    // A tick is 12 ms of model time. The beat times in these tests are built as tick counts times
    // 12 and depend on this step.
    EXPECT_EQ(m.getIntegrationStep(), 12u);
    expectRegistration(m.GetParameterData(), {{"MAX_DEFIB_LEAD_POT", 166}, {"V_FFLEADLL_EFF_A", 1.7372f},
                                       {"V_FFLEADLL_EFF_B", -0.81f}, {"V_FFLEADLL_EFF_C", 0.5f},
                                       {"V_CFLEADLL_EFF_A", 1.6464f}, {"V_CFLEADLL_EFF_B", -0.8102f},
                                       {"V_CFLEADLL_EFF_C", 4.25f}, {"DEFIB_CNT_THRESHOLD", 166},
                                       {"HRPMMINVALUE", 0}, {"HRPMMAXVALUE", 220}});
    expectRegistration(m.GetInputData(), {{"DEFIB", 0}, {"ABEAT", 0}, {"VBEAT", 7}, {"ABEATTIME", 0}, {"VBEATTIME", -1},
                                   {"HR", 72}, {"ELECTROCAUTERY", 0}, {"EGMPWAVE", 0}});
    expectRegistration(m.GetStateData(),
                {{"LPF0", 0}, {"LPF1", 0}, {"DEFIBCOUNT", 0}, {"HISARTTIME", -1}, {"HISARTTYPE", 0}});
    expectRegistration(m.GetOutputData(),
                {{"ECGLA", 0}, {"ECGRA", 0}, {"ECGLL", 0}, {"ECGC", 0}, {"ECGI", 0}, {"ECGII", 0}, {"ECGIII", 0},
                 {"ECGV1", 0}, {"ECGV2", 0}, {"ECGV3", 0}, {"ECGV4", 0}, {"ECGV5", 0}, {"ECGV6", 0},
                 {"ECGAVL", 0}, {"ECGAVR", 0}, {"ECGAVF", 0}, {"ECGEGM", 0}, {"PATIENTTIME", 0}, {"HRPM", 72},
                 {"HRSYNCPM", 0}, {"CVPEAKDETECTION", 0}});
    // The constructor's default atrial time 0 would start a sinus P wave at
    // the first tick; an idle model draws nothing at all.
    m.input.aBeatTime.value = -1;
    // The time is published before it advances: the first tick reports 0, the second 12, and tick
    // i reports 12 times i.
    for (int i = 0; i < 100; i++) {
        tick(m);
        ASSERT_EQ(m.output.leadII.value, 0);
        ASSERT_EQ(m.output.v3.value, 0);
        ASSERT_EQ(m.output.egm.value, 0);
        ASSERT_EQ(m.output.patientTime.value, 12.0f * i);
    }
}

// All 13 outputs in the library's lead order.
std::vector<float> leads(const CRECGModel& m)
{
    const CRECGModel::OutputData& o = m.output;
    // expectLeads compares by index up to LEAD_COUNT, so both the order and the number of entries
    // here have to match the library's sample array.
    return {o.leadI.value, o.leadII.value, o.leadIII.value, o.aVR.value, o.aVL.value, o.aVF.value, o.v1.value,
            o.v2.value, o.v3.value, o.v4.value, o.v5.value, o.v6.value, o.egm.value};
}

// Rounding of the electrode arithmetic, for values of the ECG's size.
bool near(float a, float b) { return std::fabs(a - b) <= 2e-5f * (1.0f + std::fabs(a) + std::fabs(b)); }

void expectLeadIdentities(const CRECGModel& m, int t)
{
    const CRECGModel::OutputData& o = m.output;
    ASSERT_TRUE(near(o.leadI.value, o.leadII.value - o.leadIII.value)) << "tick " << t;
    ASSERT_TRUE(near(o.aVR.value + o.aVL.value + o.aVF.value, 0)) << "tick " << t;
}

// Starts atrial beats at a rate, each conducted to a ventricular beat of
// the given kind 156 ms later, like the scheduler's rhythm 0.
struct BeatStream {
    float rate;
    int vKind = V_SINUS;
    // The huge start value makes the first call of next begin an atrial beat at once, at the rates
    // used here.
    float period = 1e9f; // ms since the last atrial start
    int aTicks = -1, vTicks = -1;

    // Sets the model's beat inputs for this tick.
    void next(CRECGModel& m)
    {
        // The period is reset to 0 without carrying a remainder, so it is rounded up to whole
        // ticks: at 75 per minute the nominal 800 ms becomes 67 ticks, or 804 ms.
        period += 12;
        // The running counters advance before a new beat is started, so a starting beat shows time
        // 0 for exactly one tick. A counter at -1 stays idle.
        aTicks = aTicks >= 0 ? aTicks + 1 : -1;
        vTicks = vTicks >= 0 ? vTicks + 1 : -1;
        if (period >= 60000.0f / rate) {
            period = 0;
            aTicks = 0;
        }
        // 13 ticks of 12 ms are the 156 ms of conduction. The atrial counter must get this far
        // before the next atrial beat resets it, so above about 384 per minute no ventricular beat
        // would start.
        if (aTicks == 13)
            vTicks = 0;
        m.input.aBeat.value = A_SINUS;
        m.input.vBeat.value = vKind;
        m.input.aBeatTime.value = aTicks >= 0 ? aTicks * 12 : -1;
        m.input.vBeatTime.value = vTicks >= 0 ? vTicks * 12 : -1;
        m.input.hr.value = rate;
    }
};

// The beat library's own drawing of the beats a model has been told of:
// called after each tick, it follows the model's beat inputs and returns
// the sample set that tick should show.
struct LibraryDrawing {
    std::unique_ptr<ECGBeatAmplitude> a, v;
    // follow returns a pointer to this array. It stays valid as long as the drawing does, but the
    // next call overwrites its contents.
    float s[ECGBeatAmplitude::LEAD_COUNT];

    const float* follow(const CRECGModel& m)
    {
        const float rate = m.input.hr.value;
        // Time 0 is the start signal. Replacing the object drops whatever was left of the previous
        // beat, and a kind without a waveform leaves the pointer null. The electrogram setting is
        // read at this moment, so a later change reaches the next atrial beat.
        if (m.input.aBeatTime.value == 0) {
            a.reset(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)m.input.aBeat.value, rate));
            if (a)
                a->drawEGMWave(m.input.egmPWave.value);
        }
        if (m.input.vBeatTime.value == 0)
            v.reset(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)m.input.vBeat.value, rate));
        // Both beats read into the same array, so it is cleared once before them. Without this a
        // tick with no waveform object would still show the samples of the tick before.
        for (float& x : s)
            x = 0;
        if (v)
            v->readNext(s);
        // Each call reads one sample further in both beats, so follow has to be called exactly
        // once per model tick to stay in step.
        if (a)
            a->readNext(s);
        return s;
    }
};

void expectLeads(const CRECGModel& m, const float* s, const std::string& where)
{
    // The tolerance grows with the values: for two samples of 20 it is 2e-5 * 41, or about 0.0008.
    std::vector<float> out = leads(m);
    for (int l = 0; l < ECGBeatAmplitude::LEAD_COUNT; l++)
        ASSERT_TRUE(near(out[l], s[l])) << where << " lead " << l << ": " << out[l] << " vs " << s[l];
}

TEST(CRECGModel, LeadsAreTheLibrarysDrawingRebuiltFromTheElectrodes)
{
    CRECGModel m(2, BaseModel::ModelConfig(1, 1));
    // This has to be set before the first tick, because that tick already starts an atrial beat
    // and the library drawing takes the setting at the start of a beat.
    m.input.egmPWave.value = true;
    BeatStream beats{75};
    LibraryDrawing library;
    for (int t = 0; t < 600; t++) {
        // The kind changes in the middle of a running beat: the ventricular beat that began at
        // tick 281 is still being drawn at 300. The model must finish it as a sinus beat and show
        // the new kind from the next start, at tick 348.
        if (t == 300)
            beats.vKind = V_LBBB;
        beats.next(m);
        // A second beat 276 ms into the fourth one cuts its T wave off.
        if (t == 237)
            m.input.vBeatTime.value = 0;
        // The forced 0 lasts for one tick, as the stream writes its own count again on the next
        // one (288 ms). The new waveform must still go on from its own beginning, so drawing
        // follows the samples read and not the beat time.
        tick(m);
        expectLeads(m, library.follow(m), "tick " + std::to_string(t));
        // The limb electrodes are relative to the left leg.
        ASSERT_EQ(m.output.ll.value, 0);
        // With the left leg at 0, II = LL - RA leaves the negated right arm and III = LL - LA the
        // negated left arm. Nothing is rounded, so the comparison can be exact.
        ASSERT_EQ(m.output.ra.value, -m.output.leadII.value);
        ASSERT_EQ(m.output.la.value, -m.output.leadIII.value);
        expectLeadIdentities(m, t);
    }
}

TEST(CRECGModel, EveryBeatKindAtEveryRateKeepsTheLeadIdentities)
{
    for (float rate : {70.0f, 120.0f, 200.0f}) {
        for (int kind = 0; kind < CRAVBEAT_COUNT; kind++) {
            // This relies on the enumeration listing the atrial kinds before V_SINUS. The kind
            // under test goes into its own slot, and the other slot holds a sinus beat.
            const bool atrial = kind < V_SINUS;
            // These three get their signal from the model itself and not from a library waveform,
            // so there is no drawing to compare with and the lead identities are what is checked.
            const bool drawnByTheModel = kind == V_FINE_VFIB || kind == V_COARSE_VFIB || kind == V_OSCILLATION;
            CRECGModel m(2, BaseModel::ModelConfig(1, 1));
            m.input.hr.value = rate;
            m.input.aBeat.value = atrial ? kind : A_SINUS;
            m.input.vBeat.value = atrial ? V_SINUS : kind;
            m.input.egmPWave.value = true;
            LibraryDrawing library;
            for (int t = 0; t < 80; t++) {
                m.input.aBeatTime.value = t * 12;
                // The ventricular time starts at -156 ms, which is idle, and reaches the start
                // signal 0 at tick 13. Neither beat is repeated, so the 80 ticks run on to 948 ms
                // in the same pair of beats.
                m.input.vBeatTime.value = (t - 13) * 12;
                tick(m);
                expectLeadIdentities(m, t);
                const float* s = library.follow(m);
                if (!drawnByTheModel)
                    expectLeads(m, s, "kind " + std::to_string(kind) + " at " + std::to_string(rate) + " tick " +
                                          std::to_string(t));
            }
        }
    }
}

TEST(CRECGModel, PeakFlagMarksTheRWaveOfEachBeat)
{
    for (int kind : {V_SINUS, V_HYPERKALEMIA_SEVERE}) {
        CRECGModel m(2, BaseModel::ModelConfig(1, 1));
        m.input.vBeat.value = kind;
        m.input.aBeatTime.value = -1;
        // The cast is unchecked, so the kinds in this list must be ventricular ones that have a
        // waveform object. The rate of 70 must equal the model's HR below, as the waveform is
        // created for a rate.
        std::unique_ptr<ECGVBeatAmplitude> reference(
            (ECGVBeatAmplitude*)ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)kind, 70));
        m.input.hr.value = 70;
        int flagged = 0;
        for (int t = 0; t < 60; t++) {
            m.input.vBeatTime.value = t * 12;
            // The peak is asked for before the sample is read, because reading moves the reference
            // on. Asked afterwards, it would describe the sample of the next tick.
            bool expected = reference->isAtPeak();
            float s[ECGBeatAmplitude::LEAD_COUNT] = {};
            reference->readNext(s);
            tick(m);
            ASSERT_EQ(m.output.cvPeakDetection.value, expected) << "kind " << kind << " tick " << t;
            flagged += m.output.cvPeakDetection.value;
        }
        EXPECT_EQ(flagged, 1) << kind;
    }
    // The sinus R wave is the highest sample of lead II.
    CRECGModel m(2, BaseModel::ModelConfig(1, 1));
    m.input.aBeatTime.value = -1;
    m.input.vBeat.value = V_SINUS;
    float highest = -1e9f;
    // The two start values differ on purpose: if no tick were flagged and no highest sample found,
    // the final comparison would still fail.
    int flaggedAt = -1, highestAt = -2;
    for (int t = 0; t < 40; t++) {
        m.input.vBeatTime.value = t * 12;
        tick(m);
        if (m.output.cvPeakDetection.value)
            flaggedAt = t;
        if (m.output.leadII.value > highest) {
            highest = m.output.leadII.value;
            highestAt = t;
        }
    }
    EXPECT_EQ(flaggedAt, highestAt);
    // An atrial waveform in the ventricular slot has no peak to flag.
    m.input.vBeat.value = A_SINUS;
    for (int t = 0; t < 20; t++) {
        m.input.vBeatTime.value = t * 12;
        tick(m);
        ASSERT_FALSE(m.output.cvPeakDetection.value);
    }
}

// Zero crossings per second of lead II, halved: the dominant frequency.
float dominantFrequency(const std::vector<float>& x)
{
    // A cycle crosses zero twice. Over 10000 samples, which are 120 s, 3 Hz gives 720 crossings
    // and 4.5 Hz gives 1080. Zero counts as not negative, so a flat stretch adds none. An empty
    // vector would give 0 / 0.
    int crossings = 0;
    for (size_t i = 1; i < x.size(); i++)
        crossings += (x[i - 1] < 0) != (x[i] < 0);
    return crossings / 2.0f / (x.size() * 0.012f);
}

float rms(const std::vector<float>& x, size_t from, size_t to)
{
    // The sum is kept in double so that small squares are not lost against a large total. The
    // range must not be empty, as its length is the divisor.
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += (double)x[i] * x[i];
    return (float)std::sqrt(sum / (to - from));
}

TEST(CRECGModel, FibrillationRingsAtItsFrequencyOnEveryLead)
{
    struct Case {
        int kind;
        float lowHz, highHz;
    };
    // The entries follow the order of the cases below: index 0 is fine and index 1 is coarse
    // fibrillation, which the last check depends on.
    std::vector<float> rmsOf;
    for (Case c : {Case{V_FINE_VFIB, 3.0f, 4.5f}, Case{V_COARSE_VFIB, 5.0f, 6.5f}}) {
        // Seeding again for each kind makes the run repeatable and gives both kinds the same
        // sequence from std::rand.
        std::srand(1);
        CRECGModel m(2, BaseModel::ModelConfig(1, 1));
        m.input.aBeatTime.value = -1;
        m.input.vBeat.value = c.kind;
        m.input.vBeatTime.value = 0; // no waveform object for these kinds
        std::vector<float> ii;
        for (int t = 0; t < 10000; t++) {
            // The filter keeps its last two values: each tick moves lpf1 into lpf0 and puts the
            // new value into lpf1. The old lpf1 must therefore be saved before the tick.
            float lpf1 = m.state.lpf1.value;
            tick(m);
            ASSERT_EQ(m.state.lpf0.value, lpf1);
            ASSERT_TRUE(near(m.output.leadII.value, m.state.lpf1.value));
            ASSERT_TRUE(near(m.output.leadIII.value, 1.3f * m.output.leadII.value));
            ASSERT_TRUE(near(m.output.v1.value, m.output.leadII.value));
            ASSERT_TRUE(near(m.output.v6.value, m.output.v1.value));
            expectLeadIdentities(m, t);
            ii.push_back(m.output.leadII.value);
        }
        float f = dominantFrequency(ii);
        EXPECT_GT(f, c.lowHz) << c.kind;
        EXPECT_LT(f, c.highHz) << c.kind;
        rmsOf.push_back(rms(ii, 0, ii.size()));

        // Another kind stops the filter at once and empties it in two ticks.
        m.input.vBeat.value = V_ASYSTOLE;
        // The first tick clears lpf1 but still moves its old value into lpf0. The second moves the
        // 0 along, and then the filter holds nothing.
        tick(m);
        EXPECT_EQ(m.state.lpf1.value, 0);
        EXPECT_EQ(m.output.leadII.value, 0);
        tick(m);
        EXPECT_EQ(m.state.lpf0.value, 0);
        EXPECT_EQ(m.output.v4.value, 0);
    }
    // Coarse fibrillation must be more than twice as large as fine, not just faster.
    EXPECT_GT(rmsOf[1], 2 * rmsOf[0]);
}

TEST(CRECGModel, OscillationSwellsAndFadesEveryTenSeconds)
{
    std::srand(2);
    CRECGModel m(2, BaseModel::ModelConfig(1, 1));
    m.input.aBeatTime.value = -1;
    m.input.vBeat.value = V_OSCILLATION;
    std::vector<float> ii;
    // The shares of lead II for V1 to V6. They differ from fibrillation, where V1 and V6 equal
    // lead II, while lead III is 1.3 times lead II in both.
    const float share[6] = {1.2f, 1.3f, 1.3f, 1.0f, 0.85f, 0.5f};
    for (int t = 0; t < 1000; t++) {
        // The ventricular beat time is left at its default of -1, so the oscillation needs no beat
        // start to be drawn.
        tick(m);
        const CRECGModel::OutputData& o = m.output;
        ASSERT_TRUE(near(o.leadIII.value, 1.3f * o.leadII.value));
        const float v[6] = {o.v1.value, o.v2.value, o.v3.value, o.v4.value, o.v5.value, o.v6.value};
        for (int k = 0; k < 6; k++)
            ASSERT_TRUE(near(v[k], share[k] * o.leadII.value)) << "tick " << t << " V" << k + 1;
        expectLeadIdentities(m, t);
        ii.push_back(o.leadII.value);
    }
    // About 1 s windows around 0, 5 and 10 s (ticks of 12 ms).
    float swell = rms(ii, 0, 40), fade = rms(ii, 396, 436), again = rms(ii, 790, 830);
    // The gap between 13 and 18 means that a constant amplitude cannot pass. The third window
    // shows that the swell comes back.
    EXPECT_GT(swell, 18.0f);
    EXPECT_LT(fade, 13.0f);
    EXPECT_GT(again, 18.0f);
}

TEST(CRECGModel, ElectrocauteryNoiseSparesTheElectrogram)
{
    CRECGModel quiet(2, BaseModel::ModelConfig(1, 1)), noisy(2, BaseModel::ModelConfig(1, 1));
    noisy.input.electrocautery.value = true;
    // Each model needs a stream of its own, since next advances the counters and a shared stream
    // would move two ticks per step. Both get the same beats, so any difference between the
    // outputs is the noise.
    BeatStream a{90}, b{90};
    float largest = 0;
    for (int t = 0; t < 500; t++) {
        a.next(quiet);
        b.next(noisy);
        tick(quiet);
        tick(noisy);
        float n = noisy.output.leadII.value - quiet.output.leadII.value;
        ASSERT_LE(std::fabs(n), 50.0f);
        ASSERT_TRUE(near(noisy.output.leadIII.value - quiet.output.leadIII.value, 1.3f * n));
        ASSERT_TRUE(near(noisy.output.v5.value - quiet.output.v5.value, 0.85f * n));
        ASSERT_TRUE(near(noisy.output.egm.value, quiet.output.egm.value)) << "tick " << t;
        expectLeadIdentities(noisy, t);
        largest = std::fmax(largest, std::fabs(n));
    }
    // The upper bound alone would also pass with no noise at all, so at least one tick must come
    // close to it.
    EXPECT_GT(largest, 40.0f);
}

TEST(CRECGModel, ElectrogramArtefacts)
{
    // After its negative peak the stimulus recovers in three equal steps: -50, -33.3, -16.7, 0.
    const float third = 50.0f / 3.0f;
    struct Case {
        CRECGModel::HISArtifactType type;
        std::vector<float> egm; // added on successive ticks; idle after them
    };
    // The triangle rises by 9 per tick to 36 at tick 4 and falls by 6 per tick to 0 at tick 10.
    const Case cases[] = {
        {CRECGModel::HIS_ARTIFACT_SPIKE, {20}},
        {CRECGModel::HIS_ARTIFACT_TRIANGLE, {0, 9, 18, 27, 36, 30, 24, 18, 12, 6, 0}},
        {CRECGModel::HIS_ARTIFACT_STIMULUS, {60, -50, -2 * third, -third, 0}},
    };
    for (const Case& c : cases) {
        CRECGModel m(2, BaseModel::ModelConfig(1, 1));
        m.input.aBeatTime.value = -1;
        m.startEGMArtifact(c.type);
        for (size_t i = 0; i < c.egm.size() + 3; i++) {
            // The type numbered 0 is idle right after its last listed value. The others run one
            // tick longer and add 0 there: the triangle's 11 values keep it running before tick 11
            // and idle before tick 12.
            ASSERT_EQ(m.state.hisArtTime.value >= 0, i < c.egm.size() || (c.type != 0 && i == c.egm.size()))
                << c.type << " tick " << i;
            // A second start while one runs is ignored.
            if (m.state.hisArtTime.value >= 0)
                m.startEGMArtifact(CRECGModel::HIS_ARTIFACT_SPIKE);
            tick(m);
            float expected = i < c.egm.size() ? c.egm[i] : 0;
            ASSERT_NEAR(m.output.egm.value, expected, 1e-4) << c.type << " tick " << i;
            // Of the three shapes the stimulus alone reaches the surface leads, on its first tick.
            // The size is 20 in lead II, spread with the same shares as the oscillation: 1.3 in
            // III, 1.2 in V1 and 0.5 in V6.
            float spike = c.type == CRECGModel::HIS_ARTIFACT_STIMULUS && i == 0 ? 1 : 0;
            ASSERT_NEAR(m.output.leadII.value, 20 * spike, 1e-4);
            ASSERT_NEAR(m.output.leadIII.value, 26 * spike, 1e-4);
            ASSERT_NEAR(m.output.v1.value, 24 * spike, 1e-4);
            ASSERT_NEAR(m.output.v6.value, 10 * spike, 1e-4);
            expectLeadIdentities(m, (int)i);
        }
        EXPECT_LT(m.state.hisArtTime.value, 0);
        // The type outlives the artefact. For the triangle and the stimulus this also shows that
        // the spike requested meanwhile did not replace it.
        EXPECT_EQ(m.state.hisArtType.value, c.type);
    }
}

TEST(CRECGModel, RequestedShockDrawsTheDefibrillationArtefact)
{
    CRECGModel m(2, BaseModel::ModelConfig(1, 1));
    // The beats go on during the shock to show that the artefact replaces them: the leads below
    // contain nothing but the shock.
    BeatStream beats{80};
    m.performDefibrillation(200);
    for (int t = 1; t <= 210; t++) {
        beats.next(m);
        tick(m);
        const CRECGModel::OutputData& o = m.output;
        expectLeadIdentities(m, t);
        if (t >= 2 && t <= 167) {
            // A tick draws from the count that the tick before it left. So tick 1 draws nothing,
            // tick 2 draws count 1, and tick 167 draws count 166, where the potential has reached
            // 0.
            const int count = t - 1;
            // The two values of 166 are different parameters that share a default:
            // MAX_DEFIB_LEAD_POT is the height and DEFIB_CNT_THRESHOLD the length in ticks. At
            // count 83 the potential is 83.
            const float p = 166.0f - count * 166.0f / 166.0f;
            ASSERT_NEAR(o.ll.value, p, 1e-3) << t;
            ASSERT_NEAR(o.la.value, p, 1e-3) << t;
            ASSERT_NEAR(o.ra.value, p / 2, 1e-3) << t;
            ASSERT_NEAR(o.leadI.value, p / 2, 1e-3) << t;
            ASSERT_NEAR(o.leadII.value, p / 2, 1e-3) << t;
            ASSERT_NEAR(o.leadIII.value, 0, 1e-3) << t;
            ASSERT_NEAR(o.aVR.value, -p / 2, 1e-3) << t;
            ASSERT_NEAR(o.aVL.value, p / 4, 1e-3) << t;
            ASSERT_NEAR(o.aVF.value, p / 4, 1e-3) << t;
            ASSERT_NEAR(o.v2.value, p / 6, 1e-3) << t;
            ASSERT_NEAR(o.c.value, p, 1e-3) << t;
        } else {
            ASSERT_EQ(o.ll.value, 0) << t;
        }
        // After the threshold the count rests at -1 while the request of 200 is still held, so the
        // artefact is not drawn a second time. It returns to 0 once the request ends, ready for
        // another shock.
        const int expectedCount = t <= 166 ? t : (t <= 200 ? -1 : 0);
        ASSERT_EQ(m.state.defibCount.value, expectedCount) << t;
    }
    // The first artefact tick stands at 165 and the lift decays to 0.
    CRECGModel n(2, BaseModel::ModelConfig(1, 1));
    n.input.aBeatTime.value = -1;
    n.performDefibrillation(150);
    tick(n);
    tick(n);
    EXPECT_NEAR(n.output.ll.value, 165, 1e-3);
}

TEST(CRECGModel, ShockInputOfOneTickDrawsNothing)
{
    CRECGModel m(2, BaseModel::ModelConfig(1, 1));
    m.input.aBeatTime.value = -1;
    m.input.defib.value = 1;
    tick(m);
    EXPECT_EQ(m.output.ll.value, 0);
    // The count has started, but drawing also needs the input to be still set on the next tick.
    // Released here, it falls back to 0 with nothing shown.
    EXPECT_EQ(m.state.defibCount.value, 1);
    m.input.defib.value = 0;
    tick(m);
    EXPECT_EQ(m.output.ll.value, 0);
    EXPECT_EQ(m.state.defibCount.value, 0);
    // Held longer, the input draws the artefact from its second tick.
    m.input.defib.value = 5;
    tick(m);
    tick(m);
    EXPECT_NEAR(m.output.ll.value, 165, 1e-3);
}

TEST(CRECGModel, DefibrillationTraceOnlyUnderItsBit)
{
    CRECGModel m(2, BaseModel::ModelConfig(1, 1));
    std::string on = pelorin_test::traceOf(0x8, [&] { m.performDefibrillation(150); });
    // The inverted mask enables all the other trace bits, so an empty result shows that the
    // message depends on this one bit.
    std::string off = pelorin_test::traceOf(~(uint64_t)0x8, [&] { m.performDefibrillation(150); });
    EXPECT_NE(on.find("TRACE:0x0000000000000008|Requesting defibrillation at 150"), std::string::npos) << on;
    EXPECT_EQ(off, "");
}

// Runs a beat stream for a number of seconds; returns the last HRPM and
// counts the ticks flagged as detected beats.
float measure(CRECGModel& m, BeatStream& beats, float seconds, int* synced = nullptr)
{
    // 20 s are 1667 ticks, since the fractional limit of 1666.67 is rounded up. The stream is the
    // caller's and keeps its phase between calls, so a change of rate joins on without a break.
    for (int t = 0; t < seconds * 1000 / 12; t++) {
        beats.next(m);
        tick(m);
        if (synced != nullptr)
            *synced += m.output.hrSyncPm.value;
    }
    return m.output.hrpm.value;
}

TEST(CRECGModel, MeasuredRateFollowsTheRate)
{
    CRECGModel m(2, BaseModel::ModelConfig(1, 1));
    // Periods on the 12 ms grid: 960 ms and 480 ms.
    BeatStream beats{62.5f};
    int synced = 0;
    EXPECT_NEAR(measure(m, beats, 20, &synced), 62.5f, 1.5f);
    // 20 s at 62.5 per minute hold 20.8 beats. The margin of 2 covers the beats at both ends.
    EXPECT_NEAR(synced, 20 * 62.5 / 60, 2);
    beats.rate = 125;
    EXPECT_NEAR(measure(m, beats, 20), 125, 2.5f);
    beats.rate = 62.5f;
    EXPECT_NEAR(measure(m, beats, 20), 62.5f, 1.5f);

    // The upper limit holds the rate; without beats it falls to 0.
    m.parameter.hrpmMax.value = 100;
    beats.rate = 125;
    EXPECT_EQ(measure(m, beats, 5), 100);
    // One beat in 60 million ms means that none starts within the 5 s, so the measured rate has to
    // run out in that time.
    beats.rate = 1e-3f;
    EXPECT_EQ(measure(m, beats, 5), 0);
    EXPECT_FALSE(m.output.hrSyncPm.value);
}

TEST(CRECGModel, RestoredRateSeedsTheDetector)
{
    // Primed at 50 per minute the averaged rate climbs towards 125 instead
    // of jumping there with the second beat.
    CRECGModel primed(2, BaseModel::ModelConfig(1, 1)), fresh(2, BaseModel::ModelConfig(1, 1));
    // The rate is written to the output, as a restored patient would have it, and syncData hands
    // it to the detector. Without that call the primed model would not start from 50.
    primed.output.hrpm.value = 50;
    primed.syncData();
    BeatStream a{125}, b{125};
    float firstPrimed = 0, firstFresh = 0;
    for (int t = 0; t < 500 && (firstPrimed == 0 || firstFresh == 0); t++) {
        a.next(primed);
        b.next(fresh);
        tick(primed);
        tick(fresh);
        if (primed.output.hrSyncPm.value && firstPrimed == 0)
            firstPrimed = primed.output.hrpm.value;
        // A first beat has no interval to measure, so the rate still shows its default of 72. Such
        // beats are skipped until a measured value appears.
        if (fresh.output.hrSyncPm.value && firstFresh == 0 && fresh.output.hrpm.value != 72)
            firstFresh = fresh.output.hrpm.value;
    }
    EXPECT_GT(firstPrimed, 50);
    EXPECT_LT(firstPrimed, 100);
    EXPECT_NEAR(firstFresh, 125, 2.5f);
}

} // namespace
