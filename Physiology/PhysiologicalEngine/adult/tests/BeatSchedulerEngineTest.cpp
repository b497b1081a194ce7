// The beat scheduler inside the real model engine, wired as the adult set
// wires it, with the rhythm and heart rate held in the patient: what the
// patient sees of the beats (durations, AV delays, special rhythms), and
// the waveform of each beat drawn from the ECG beat library on the tick the
// beat starts, the way the ECG model draws it.
#include "crbs.h"

#include "ECGBeatAmplitude.h"
#include "EngineTestModels.h"
#include "HeartWiring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace com_zir::model;
using pelorin_test::EnginePatient;

namespace {

// One drawn beat: its kind, the heart rate it was drawn at and one sample
// set per tick from its first tick on, of that beat's object alone.
struct DrawnBeat {
    int kind;
    float hr;
    float duration;
    std::vector<std::array<float, ECGBeatAmplitude::LEAD_COUNT>> samples;
};

// A test-only ECG: reads the scheduler's published beats and the heart rate
// and draws each beat's object from the tick its beat time is 0.
class BeatDrawer : public BaseModel {
public:
    class InputData : public ModelDataGroup {
    public:
        ModelDataType<int> ABEAT{this, "ABEAT", 0};
        ModelDataType<int> VBEAT{this, "VBEAT", 0};
        ModelDataType<float> ABEATTIME{this, "ABEATTIME", -1.0f};
        ModelDataType<float> VBEATTIME{this, "VBEATTIME", -1.0f};
        ModelDataType<float> HR{this, "HR", NAN};
    };

    BeatDrawer(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) { last = this; }

    ModelType getModelType() const override { return MODEL_CRECG; }
    const char* getModelName() const override { return "DRAWER"; }
    ModelDataGroup* GetInputData() override { return &input; }
    void calculateOutputs() override {}
    void calculateStates() override
    {
        draw(input.ABEAT.value, input.ABEATTIME.value, atrial, atrialBeats);
        draw(input.VBEAT.value, input.VBEATTIME.value, ventricular, ventricularBeats);
    }

    InputData input;
    std::vector<DrawnBeat> atrialBeats, ventricularBeats;
    static inline BeatDrawer* last = nullptr;

private:
    void draw(int kind, float time, std::unique_ptr<ECGBeatAmplitude>& object, std::vector<DrawnBeat>& beats)
    {
        if (time == 0) {
            object.reset(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)kind, input.HR.value));
            beats.push_back({kind, input.HR.value, object ? object->GetDuration() : 0, {}});
        }
        if (!object)
            return;
        std::array<float, ECGBeatAmplitude::LEAD_COUNT> s{};
        object->readNext(s.data());
        beats.back().samples.push_back(s);
    }

    std::unique_ptr<ECGBeatAmplitude> atrial, ventricular;
};

// What the patient saw of one beat start.
struct Start {
    float t; // ms
    int kind;
    float rate;
};

class BeatSchedulerEngine : public testing::Test {
public:
    // Also called again by a test for each of its cases: a fresh patient.
    void SetUp() override
    {
        std::srand(0);
        atrial.clear();
        ventricular.clear();
        longestV = -1;
        clock = 0;
        for (int t = 0; t < VESO_MODEL_CLASSES; t++)
            ModelEngine::registerModelClass((ModelType)t, ModelClass());
        ModelClass crbs;
        crbs.create = &BaseModelImpl<CRBSModel>::createModelAndWrapper;
        ModelEngine::registerModelClass(MODEL_CRBS, crbs);
        ModelClass drawing;
        drawing.create = &BaseModelImpl<BeatDrawer>::createModelAndWrapper;
        ModelEngine::registerModelClass(MODEL_CRECG, drawing);
        ModelEngine::registerModelSet(MODEL_SET_ADULT, [](ModelEngine& e) {
            // The rhythm model (uid 9) is absent, so RHYTHM and HR are what
            // the test holds in the patient.
            pelorin_test::wireBeatScheduler(e);
            e.createModel(MODEL_CRECG, 2, BaseModel::ModelConfig(1, 1));
            for (const char* id : {"ABEAT", "VBEAT", "ABEATTIME", "VBEATTIME"})
                e.addModelConnection(2, id, 1, id, BaseModel::READ_FOR_OUTPUTS);
            e.addModelConnection(2, "HR", 9, "HR", BaseModel::READ_FOR_OUTPUTS);
            e.createExecutionGroup(1, 12);
        });
        patient = std::make_unique<EnginePatient>();
        patient->engine->initialize();
        drawer = BeatDrawer::last;
    }

    void hold(const char* alias, float value) { patient->write(alias, value, 2); }

    // Ticks for the given time and collects the starts that the patient saw.
    void run(float ms)
    {
        for (float end = clock + ms; clock < end; clock += 12) {
            patient->engine->tick();
            if (patient->live("ABEATTIME") == 0)
                atrial.push_back({clock, (int)patient->live("ABEAT"), 0});
            if (patient->live("VBEATTIME") == 0)
                ventricular.push_back({clock, (int)patient->live("VBEAT"), patient->live("VBEATRATE")});
            longestV = std::fmax(longestV, patient->live("VBEATTIME"));
        }
    }

    CRBSModel& model() { return *dynamic_cast<CRBSModel*>(patient->engine->findModel(1)); }

    std::unique_ptr<EnginePatient> patient;
    BeatDrawer* drawer = nullptr;
    std::vector<Start> atrial, ventricular;
    float longestV = -1;
    float clock = 0;
};

std::vector<float> intervals(const std::vector<Start>& starts, size_t from = 1)
{
    std::vector<float> d;
    for (size_t i = from; i < starts.size(); i++)
        d.push_back(starts[i].t - starts[i - 1].t);
    return d;
}

// Expects every interval within 12 ms of the value.
void expectIntervals(const std::vector<Start>& starts, float value, size_t from = 1)
{
    for (float d : intervals(starts, from))
        EXPECT_NEAR(d, value, 12);
}

} // namespace

TEST_F(BeatSchedulerEngine, SinusBeatLastsItsDurationAtTheRate)
{
    const struct {
        float hr, duration;
    } cases[] = {{70, 480}, {120, 396}, {200, 252}};
    for (const auto& c : cases) {
        SetUp();
        hold("RHYTHM", 0);
        hold("HR", c.hr);
        run(5000);
        EXPECT_EQ(longestV, c.duration) << c.hr;
        ASSERT_GE(ventricular.size(), 3u);
        for (const Start& s : ventricular) {
            EXPECT_EQ(s.kind, V_SINUS);
            EXPECT_EQ(s.rate, c.hr);
        }
        expectIntervals(ventricular, 60000 / c.hr);
        ASSERT_FALSE(drawer->ventricularBeats.empty());
        EXPECT_EQ(drawer->ventricularBeats.back().duration, c.duration) << c.hr;
        EXPECT_EQ(CRBSModel::beatDuration(V_SINUS, c.hr), c.duration);
    }
}

TEST_F(BeatSchedulerEngine, AVDelayPerRhythm)
{
    const struct {
        int rhythm;
        float delay; // from the atrial to the ventricular start, ms
    } cases[] = {{0, 156}, {1, 132}, {2, 132}, {3, 180}, {4, 180}, {45, 216}, {46, 216}, {57, 108}, {47, 156}};
    for (const auto& c : cases) {
        SetUp();
        hold("RHYTHM", (float)c.rhythm);
        hold("HR", 60);
        run(6000);
        ASSERT_GE(ventricular.size(), 5u) << c.rhythm;
        ASSERT_GE(atrial.size(), ventricular.size() - 1);
        for (size_t i = 0; i < ventricular.size(); i++)
            EXPECT_EQ(ventricular[i].t - atrial[i].t, c.delay) << c.rhythm;
    }
}

namespace {

// A sample of one lead at a time (ms) into the beat, and its value.
struct LeadValue {
    int lead;
    float t;
    float value;
};

void expectDrawn(const DrawnBeat& beat, const std::vector<LeadValue>& values)
{
    for (const LeadValue& v : values) {
        size_t k = (size_t)(v.t / 12);
        ASSERT_LT(k, beat.samples.size()) << beat.kind;
        EXPECT_NEAR(beat.samples[k][v.lead], v.value, 1e-4f * std::fabs(v.value) + 1e-4f)
            << "kind " << beat.kind << " lead " << v.lead << " at " << v.t;
    }
}

const DrawnBeat* firstOfKind(const std::vector<DrawnBeat>& beats, int kind)
{
    for (const DrawnBeat& b : beats)
        if (b.kind == kind && !b.samples.empty())
            return &b;
    return nullptr;
}

} // namespace

TEST_F(BeatSchedulerEngine, VentricularBeatsDrawTheirKnotsOnTheirTicks)
{
    // At 70 per minute every knot keeps its amplitude and moves only to the
    // nearest 12 ms: lead II shows component 0 (five times its value at a
    // knot), aVL component 3.
    const int II = ECGBeatAmplitude::LEAD_II, aVL = ECGBeatAmplitude::LEAD_aVL;
    const struct {
        int rhythm;
        CRAVBEAT kind;
        float duration;
        std::vector<LeadValue> values;
    } cases[] = {
        {0, V_SINUS, 480, {{II, 12, -7.65f}, {II, 36, 67}, {II, 84, -13.5f}, {II, 276, 12.6f}, {aVL, 12, -4}, {aVL, 36, 20}}},
        {48, V_RAE, 480, {{II, 36, 67.05f}, {II, 84, -13.5f}, {II, 276, 12.05f}, {aVL, 36, 20}}},
        {31, V_EMD, 480, {{II, 12, -8}, {II, 36, 70}, {II, 84, -14}, {II, 276, 13}, {aVL, 12, 5}, {aVL, 36, -15}}},
        {9, V_3D_AV_BLOCK, 480, {{II, 12, -8}, {II, 36, 70}, {II, 84, -14}, {aVL, 12, 5}, {aVL, 36, -15}}},
        {49, V_LVH, 480, {{II, 36, 15}, {II, 84, -55}, {II, 276, 10}, {aVL, 36, -7.5f}, {aVL, 84, 42.5f}}},
        {50, V_RVH, 516, {{II, 12, -5.5f}, {II, 48, 32.5f}, {II, 84, -37.5f}, {II, 336, 13}, {aVL, 36, 9}, {aVL, 60, -39}}},
        {51, V_BVH, 480, {{II, 36, 25}, {II, 72, -35}, {II, 276, -6}, {aVL, 12, -2.5f}, {aVL, 36, 60}}},
    };
    for (const auto& c : cases) {
        SetUp();
        hold("RHYTHM", (float)c.rhythm);
        hold("HR", 70);
        run(4000);
        const DrawnBeat* beat = firstOfKind(drawer->ventricularBeats, c.kind);
        ASSERT_NE(beat, nullptr) << c.kind;
        EXPECT_EQ(beat->hr, 70);
        EXPECT_EQ(beat->duration, c.duration) << c.kind;
        expectDrawn(*beat, c.values);
        // The beat's time in the patient runs exactly as long.
        EXPECT_EQ(longestV, c.duration) << c.kind;
    }
}

TEST_F(BeatSchedulerEngine, AtrialBeatsDrawTheirPWavesForTheirDuration)
{
    // Per kind: the rhythm that starts it, the P wave's first and last
    // instant (the earliest start and latest end of its two bumps), the
    // sign of lead II and the table duration.
    const struct {
        int rhythm;
        CRAVBEAT kind;
        float start, end;
        int signII;
        float duration;
    } cases[] = {
        {0, A_SINUS, 0, 120, 1, 168},
        {18, A_PAC, 0, 130, 1, 168},
        {19, A_FINEAFIB, 0, 110, 1, 168},
        {31, A_EMD, 0, 120, 1, 168},
        {32, A_NJX, 0, 112, -1, 168},
        {47, A_LAE, 10, 140, 1, 144},
        {48, A_RAE, 20, 80, 1, 120},
        {50, A_RVH, 20, 80, 1, 108},
        {51, A_BVH, 20, 80, 1, 108},
        {56, A_HYPERCALCEMIA, 0, 120, 1, 132},
        {59, A_PERICARDITIS, 0, 120, 1, 132},
        {61, A_EAT, 20, 80, -1, 108},
        {68, A_HYPERKALEMIA_MILD, 0, 140, 1, 144},
        {54, A_HYPERKALEMIA_MODERATE, 0, 140, 1, 144},
        {69, A_HYPERKALEMIA_SEVERE, 0, 140, 0, 144},
    };
    for (const auto& c : cases) {
        SetUp();
        hold("RHYTHM", (float)c.rhythm);
        hold("HR", 60);
        // The junctional atrial beat needs a ventricle busy through the AV
        // passage: a premature beat after every beat keeps it so.
        if (c.kind == A_NJX)
            hold("PVCPROBABILITY", 100);
        run(c.kind == A_PAC ? 60000 : 8000);
        const DrawnBeat* beat = firstOfKind(drawer->atrialBeats, c.kind);
        ASSERT_NE(beat, nullptr) << c.kind;
        EXPECT_EQ(beat->duration, c.duration) << c.kind;
        int first = -1, last = -1;
        float extreme = 0;
        for (size_t k = 0; k < beat->samples.size() && k * 12 <= 240; k++) {
            float v = beat->samples[k][ECGBeatAmplitude::LEAD_II];
            if (v == 0)
                continue;
            if (first < 0)
                first = (int)k * 12;
            last = (int)k * 12;
            if (std::fabs(v) > std::fabs(extreme))
                extreme = v;
        }
        if (c.signII == 0) {
            EXPECT_EQ(first, -1) << c.kind;
            continue;
        }
        // Bumps are open at both ends: the first sample after the start and
        // the last before the end carry the wave. A fibrillation wave is
        // replaced by the next one before it ends.
        EXPECT_EQ(first, (int)(c.start / 12) * 12 + 12) << c.kind;
        if (c.kind != A_FINEAFIB) {
            EXPECT_EQ(last, (int)std::ceil(c.end / 12) * 12 - 12) << c.kind;
        }
        EXPECT_EQ(extreme > 0 ? 1 : -1, c.signII) << c.kind;
    }
}

TEST_F(BeatSchedulerEngine, SpecialRhythms)
{
    const struct {
        const char* name;
        int rhythm;
        float hr;
        std::function<void(BeatSchedulerEngine&)> check;
    } cases[] = {
        {"complete block escapes at 40 every 1500 ms", 9, 75,
         [](BeatSchedulerEngine& f) {
             expectIntervals(f.ventricular, 1500);
             expectIntervals(f.atrial, 800);
             for (const Start& s : f.ventricular) {
                 EXPECT_EQ(s.kind, V_3D_AV_BLOCK);
                 EXPECT_EQ(s.rate, 40);
             }
         }},
        {"progressive AV delay conducts three of four", 11, 60,
         [](BeatSchedulerEngine& f) {
             // Conducted 156, 216 and 276 ms after their atrial beats.
             ASSERT_GE(f.ventricular.size(), 6u);
             for (size_t i = 0; i < 6; i++)
                 EXPECT_EQ(f.ventricular[i].t - f.atrial[i / 3 * 4 + i % 3].t, 156.0f + 60.0f * (float)(i % 3)) << i;
         }},
        {"every fourth conducted passage blocked", 12, 60,
         [](BeatSchedulerEngine& f) {
             ASSERT_GE(f.atrial.size(), 8u);
             int conducted = 0;
             for (const Start& s : f.ventricular)
                 conducted += s.t < f.atrial[8].t;
             EXPECT_EQ(conducted, 6);
         }},
        {"flutter conducts every second wave", 23, 60,
         [](BeatSchedulerEngine& f) {
             expectIntervals(f.atrial, 500);
             expectIntervals(f.ventricular, 1000);
             for (size_t i = 1; i < f.atrial.size(); i++)
                 EXPECT_EQ(f.atrial[i].kind, A_AFLUTTER);
         }},
        {"no premature atrial beat at 120", 18, 120,
         [](BeatSchedulerEngine& f) {
             for (const Start& s : f.atrial)
                 EXPECT_EQ(s.kind, A_SINUS);
             expectIntervals(f.ventricular, 500);
         }},
        {"pulseless tachycardia restarts every period", 27, 150,
         [](BeatSchedulerEngine& f) {
             expectIntervals(f.ventricular, 400, 2);
             for (size_t i = 1; i < f.ventricular.size(); i++)
                 EXPECT_EQ(f.ventricular[i].kind, V_VTACH_PULSELESS);
         }},
        {"asystole decides every step", 24, 72,
         [](BeatSchedulerEngine& f) {
             EXPECT_GT(f.ventricular.size(), 300u);
             EXPECT_EQ(f.patient->live("VBEAT"), V_ASYSTOLE);
             EXPECT_EQ(f.patient->live("ABEAT"), A_NONE);
             EXPECT_EQ(f.patient->live("VBEATCLK"), 0);
         }},
        {"junctional beats 36 ms after each passage", 34, 60,
         [](BeatSchedulerEngine& f) {
             expectIntervals(f.ventricular, 1000);
             EXPECT_EQ(f.model().GetStateData()->find("AVBEATSEGMENT")->getAsFloat(), 36);
         }},
        {"rhythm 6 carries its own PVCs", 6, 60,
         [](BeatSchedulerEngine& f) {
             EXPECT_EQ(f.patient->live("PVCPROBABILITY"), 25);
             int pvcs = 0;
             for (size_t i = 1; i < f.ventricular.size(); i++) {
                 if (f.ventricular[i].kind != V_PVC)
                     continue;
                 pvcs++;
                 EXPECT_EQ(f.ventricular[i].t - f.ventricular[i - 1].t, 420);
             }
             EXPECT_GT(pvcs, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        hold("RHYTHM", (float)c.rhythm);
        hold("HR", c.hr);
        run(12000);
        c.check(*this);
    }
}

TEST_F(BeatSchedulerEngine, HeldPrematureBeatProbability)
{
    // A held probability of 100 puts a PVC 420 ms after every beat that is
    // not replaced before; holding 0 switches even rhythm 6's PVCs off.
    hold("RHYTHM", 0);
    hold("HR", 60);
    hold("PVCPROBABILITY", 100);
    run(10000);
    int pvcs = 0;
    for (size_t i = 1; i < ventricular.size(); i++) {
        float since = ventricular[i].t - ventricular[i - 1].t;
        if (ventricular[i].kind == V_PVC) {
            pvcs++;
            EXPECT_EQ(since, 420);
        } else {
            EXPECT_LT(since, 420);
        }
    }
    EXPECT_GT(pvcs, 10);

    SetUp();
    hold("RHYTHM", 6);
    hold("HR", 60);
    hold("PVCPROBABILITY", 0);
    run(20000);
    for (const Start& s : ventricular)
        EXPECT_EQ(s.kind, V_SINUS);
}

TEST_F(BeatSchedulerEngine, ForcedAsystoleFromThePatient)
{
    hold("RHYTHM", 0);
    hold("HR", 60);
    run(3000);
    size_t before = ventricular.size();
    hold("FORCE_ASYSTOLE", 1);
    run(3000);
    // At most the beat that was conducted already; then silence.
    EXPECT_LE(ventricular.size(), before + 1);
    EXPECT_EQ(patient->live("VBEATTIME"), -1);
    EXPECT_EQ(patient->live("ABEAT"), A_NONE);
    EXPECT_EQ(patient->live("PVCPROBABILITY"), 0);
    EXPECT_EQ(patient->live("PLETH"), 0);

    hold("RHYTHM", 25);
    hold("HR", 150);
    run(3000);
    ASSERT_GT(ventricular.size(), before + 5);
    EXPECT_EQ(ventricular.back().kind, V_ASYSTOLE);
    EXPECT_NEAR(ventricular.back().t - ventricular[ventricular.size() - 2].t, 400, 12);
}

TEST_F(BeatSchedulerEngine, IrregularVentricleBeatsOnWithARateFarBelowThirty)
{
    // Outside writes are held to HR's limits (30 .. 220), so a rate this
    // low reaches the patient only by another way, such as a stored value;
    // it is placed in the live block directly here.
    hold("RHYTHM", 20);
    hold("HR", 30);
    patient->t.p->live.value[EnginePatient::indexOf("HR")] = 10;
    run(60000);
    ASSERT_GT(ventricular.size(), 10u);
    int nonPositive = 0;
    for (size_t i = 0; i + 1 < ventricular.size(); i++) {
        if (ventricular[i].rate > 0)
            continue;
        nonPositive++;
        EXPECT_NEAR(ventricular[i + 1].t - ventricular[i].t, 750, 12);
    }
    EXPECT_GT(nonPositive, 0);
}
