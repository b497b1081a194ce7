// Beat durations per kind and rate, the factory table behind them, and the
// process-wide cache: keyed by ceil(rate), first rate in a key wins, shared
// safely by several model threads.
//
// The cache lives for the whole process and the tests of this program may
// run in one process, so each test asks for (kind, key) pairs that no other
// test asks for.
#include "ECGBeatAmplitude.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace com_zir::model;

namespace {

TEST(ECGFactories, KindsWithoutWaveformGiveNull)
{
    for (int kind : {6, 21, 22, 23, 31, -1, 60, 1000})
        EXPECT_EQ(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)kind, 70), nullptr) << kind;
    int withWaveform = 0;
    for (int kind = 0; kind < CRAVBEAT_COUNT; kind++) {
        std::unique_ptr<ECGBeatAmplitude> o(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)kind, 70));
        if (!o)
            continue;
        withWaveform++;
        // Kind 20 shares the tachycardia waveform and carries kind 19.
        EXPECT_EQ(o->getBeatType(), kind == V_VTACH_PULSELESS ? V_VTACH : kind);
        bool atrialObject = dynamic_cast<ECGABeatAmplitude*>(o.get()) != nullptr;
        EXPECT_EQ(atrialObject, kind < V_SINUS && kind != A_AFLUTTER) << kind;
    }
    EXPECT_EQ(withWaveform, 55);
}

// Durations in ms at 70, 120 and 200 per minute; 0 where none is given.
struct DurationRow {
    int kind;
    float at70, at120, at200;
};

const DurationRow kDurations[] = {
    {A_SINUS, 168, 168, 168}, {A_PAC, 168, 168, 168}, {A_FINEAFIB, 168, 168, 168}, {A_AFLUTTER, 828, 828, 828},
    {A_EMD, 168, 168, 168}, {A_NJX, 168, 168, 168}, {A_NONE, 12, 12, 12}, {A_LAE, 144, 144, 144},
    {A_RAE, 120, 120, 120}, {A_RVH, 108, 108, 108}, {A_BVH, 108, 108, 108}, {A_HYPERCALCEMIA, 132, 132, 132},
    {A_PERICARDITIS, 132, 132, 132}, {A_EAT, 108, 108, 108}, {A_HYPERKALEMIA_MILD, 144, 144, 144},
    {A_HYPERKALEMIA_MODERATE, 144, 144, 144}, {A_HYPERKALEMIA_SEVERE, 144, 144, 144},
    {V_SINUS, 480, 396, 252}, {V_PVC, 348, 348, 348}, {V_VTACH, 480, 0, 252}, {V_VTACH_PULSELESS, 480, 0, 252},
    {V_FINE_VFIB, 12, 12, 12}, {V_COARSE_VFIB, 12, 12, 12}, {V_ASYSTOLE, 12, 12, 12}, {V_EMD, 0, 0, 252},
    {V_MILD_MI, 480, 396, 252}, {V_MODERATE_MI, 480, 396, 252}, {V_SEVERE_MI, 480, 396, 252},
    {V_LBBB, 480, 0, 252}, {V_RBBB, 504, 0, 252}, {V_3D_AV_BLOCK, 0, 0, 252}, {V_OSCILLATION, 12, 12, 12},
    {V_ANTERIOR_MI, 480, 396, 252}, {V_INFERIOR_MI, 480, 396, 252}, {V_POSTERIOR_MI, 480, 396, 252},
    {V_ANTEROLATERAL_MI, 480, 396, 252}, {V_SEPTAL_MI, 480, 396, 252}, {V_MI_LBBB, 480, 0, 252},
    {V_INC_RBBB, 504, 0, 252}, {V_TRI_BLOCK, 504, 0, 252}, {V_RAE, 0, 0, 252}, {V_LVH, 480, 0, 252},
    {V_RVH, 516, 0, 252}, {V_BVH, 480, 0, 252}, {V_HYPOTHERMIA, 720, 456, 252}, {V_HYPOKALEMIA, 552, 456, 252},
    {V_HYPOCALCEMIA, 708, 456, 252}, {V_HYPERCALCEMIA, 480, 396, 252}, {V_WPW, 564, 0, 252},
    {V_WELLENS, 480, 396, 252}, {V_PERICARDITIS, 480, 396, 252}, {V_LONG_QT, 600, 456, 252},
    {V_LATERAL_MI, 480, 396, 252}, {V_HYPERKALEMIA_MILD, 528, 444, 252}, {V_HYPERKALEMIA_MODERATE, 528, 444, 252},
    {V_HYPERKALEMIA_SEVERE, 528, 444, 252}, {V_SELECTIVE_PACING, 0, 0, 252}, {V_NONSELECTIVE_PACING, 564, 0, 252},
    {V_PVC_ENHANCED, 348, 348, 348}, {V_RV_PACING, 564, 0, 252},
};

TEST(ECGDuration, EveryKindAtSeventyOneTwentyAndTwoHundred)
{
    EXPECT_EQ(sizeof(kDurations) / sizeof(kDurations[0]), 60u);
    for (const DurationRow& row : kDurations) {
        const float rates[] = {70, 120, 200};
        const float expected[] = {row.at70, row.at120, row.at200};
        for (int i = 0; i < 3; i++) {
            if (expected[i] == 0)
                continue;
            EXPECT_EQ(ECGBeatAmplitude::GetDuration((CRAVBEAT)row.kind, rates[i]), expected[i])
                << "kind " << row.kind << " at " << rates[i];
        }
    }
}

TEST(ECGDuration, FirstRateWithinAKeyFixesIt)
{
    // 72.1 and 72.9 share key 73; built afresh at 72.9 the beat would be
    // one tick shorter.
    std::unique_ptr<ECGBeatAmplitude> fresh(ECGBeatAmplitude::CreateBeatAmplitudeObject(V_SINUS, 72.9f));
    ASSERT_EQ(fresh->GetDuration(), 468);
    EXPECT_EQ(ECGBeatAmplitude::GetDuration(V_SINUS, 72.1f), 480);
    EXPECT_EQ(ECGBeatAmplitude::GetDuration(V_SINUS, 72.9f), 480);
    EXPECT_EQ(ECGBeatAmplitude::GetDuration(V_SINUS, 73.2f), 468); // key 74
    EXPECT_EQ(ECGBeatAmplitude::GetDuration(V_SINUS, 72.5f), 480);
}

TEST(ECGDuration, NoWaveformLastsOneTick)
{
    for (int kind : {6, 23, 31, 60, -1})
        for (float rate : {0.0f, 65.5f, 300.0f})
            EXPECT_EQ(ECGBeatAmplitude::GetDuration((CRAVBEAT)kind, rate), 12) << kind << " at " << rate;
}

TEST(ECGDuration, NonFiniteRatesDoNotShareAKeyWithRealRates)
{
    // A NaN rate would truncate to key 0 on the target; it has a key of its
    // own so that it neither poisons nor borrows the duration at rate 0.
    EXPECT_EQ(ECGBeatAmplitude::GetDuration(V_LBBB, 0), 792);
    EXPECT_TRUE(std::isnan(ECGBeatAmplitude::GetDuration(V_LBBB, NAN)));
    EXPECT_TRUE(std::isnan(ECGBeatAmplitude::GetDuration(V_RBBB, NAN)));
    EXPECT_EQ(ECGBeatAmplitude::GetDuration(V_RBBB, 0), 828);
    EXPECT_TRUE(std::isnan(ECGBeatAmplitude::GetDuration(V_RBBB, INFINITY)));
    EXPECT_EQ(ECGBeatAmplitude::GetDuration(A_LAE, NAN), 144);
    EXPECT_EQ(ECGBeatAmplitude::GetDuration(A_LAE, -INFINITY), 144);
}

TEST(ECGDuration, AMemoAnswersAsTheCacheWhenKindOrKeyChanges)
{
    // Each question changes the kind, the key or both from the one before,
    // and each answer differs from the one before, so that a memo that kept
    // a stale answer fails; 50.9 shares 50.2's key, whose answer the first
    // of them fixed.
    const struct {
        CRAVBEAT kind;
        float rate;
    } questions[] = {
        {V_SINUS, 50.2f}, {V_SINUS, 150.5f}, {V_SINUS, 50.9f}, {V_LONG_QT, 50.9f}, {V_LONG_QT, NAN},
        {V_SINUS, 150.5f}, {(CRAVBEAT)6, 150.5f}, {V_LONG_QT, 150.5f}, {V_LONG_QT, NAN},
    };
    ECGBeatAmplitude::DurationMemo memo;
    float previous = -1;
    for (const auto& q : questions) {
        const float cached = ECGBeatAmplitude::GetDuration(q.kind, q.rate);
        const float memoised = memo.get(q.kind, q.rate);
        if (std::isnan(cached)) {
            EXPECT_TRUE(std::isnan(memoised)) << "kind " << q.kind << " at " << q.rate;
        } else {
            EXPECT_EQ(memoised, cached) << "kind " << q.kind << " at " << q.rate;
            EXPECT_NE(cached, previous) << "kind " << q.kind << " at " << q.rate;
        }
        previous = cached;
    }
}

struct CacheWorker {
    int first; // where this thread starts in the shared list of questions
    std::vector<float> answers;
};

const int kFirstRate = 301, kRateCount = 30;

float questionDuration(int q, bool cached)
{
    CRAVBEAT kind = (CRAVBEAT)(V_SINUS + q / kRateCount);
    float rate = (float)(kFirstRate + q % kRateCount);
    if (cached)
        return ECGBeatAmplitude::GetDuration(kind, rate);
    std::unique_ptr<ECGBeatAmplitude> o(ECGBeatAmplitude::CreateBeatAmplitudeObject(kind, rate));
    return o ? o->GetDuration() : 12;
}

const int kQuestions = (CRAVBEAT_COUNT - V_SINUS) * kRateCount;

void* askAll(void* arg)
{
    auto* w = (CacheWorker*)arg;
    w->answers.assign(kQuestions, 0);
    for (int i = 0; i < kQuestions; i++) {
        int q = (w->first + i) % kQuestions;
        w->answers[q] = questionDuration(q, true);
    }
    return nullptr;
}

TEST(ECGDuration, SeveralModelThreadsShareTheCache)
{
    std::vector<float> expected(kQuestions);
    for (int q = 0; q < kQuestions; q++)
        expected[q] = questionDuration(q, false);

    CacheWorker workers[4];
    pthread_t ids[4];
    for (int t = 0; t < 4; t++) {
        workers[t].first = t * kQuestions / 4;
        ASSERT_EQ(createVESOThread(&ids[t], askAll, &workers[t]), 0);
    }
    for (pthread_t id : ids)
        ASSERT_EQ(joinVESOThread(id, nullptr), 0);
    for (const CacheWorker& w : workers)
        for (int q = 0; q < kQuestions; q++)
            ASSERT_EQ(w.answers[q], expected[q]) << "question " << q;
}

} // namespace
