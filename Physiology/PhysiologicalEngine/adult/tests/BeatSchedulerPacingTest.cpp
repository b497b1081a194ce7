// Pacing of the beat scheduler driven step by step: the internal pacer's
// firing times and capture delay, the held pacing signal and its latch,
// hardware pulses through the engine's external entry (also from another
// thread), the period reset, and which scheduler the pulses reach.
#include "crbs.h"

#include "ModelExternalApi.h"
#include "ModelTestSupport.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace com_zir::model;

namespace {

// The scheduler with its groups open to the test.
class PacedHeart : public CRBSModel {
public:
    using CRBSModel::CRBSModel;
    using CRBSModel::input;
    using CRBSModel::output;
    using CRBSModel::state;
    using CRBSModel::sMutex;
};

const BaseModel::ModelConfig kConfig(1, 1);

// One step; true when a paced (or premature) beat started in it.
bool step(PacedHeart& h)
{
    pelorin_test::runTick(h);
    return h.state.VBEAT_S.value == V_PVC && h.state.VBEATTIME_S.value == 0;
}

// Asystole: a ventricle that counts as free at every step.
std::unique_ptr<PacedHeart> inAsystole()
{
    auto h = std::make_unique<PacedHeart>(1, kConfig);
    h->input.RHYTHM.value = 24;
    return h;
}

TEST(BeatSchedulerPacing, InternalPacerCapturesAndPacesThirtySixMillisecondsLater)
{
    std::srand(0);
    auto h = inAsystole();
    h->input.PACINGRATE.value = 80;
    h->input.PACINGCURRENT.value = 60;
    std::vector<float> firings, paced;
    int lastDelay = -1;
    for (int i = 1; i <= 1000; i++) {
        const float t = 12.0f * i;
        const float before = h->state.PACINGTIME.value;
        const int vClock = h->output.VBEATCLK.value;
        if (step(*h)) {
            paced.push_back(t);
            EXPECT_EQ(h->state.VBEATRATE_S.value, 70);
            EXPECT_EQ(h->output.VBEATCLK.value, vClock);
            // The signal is below the threshold again: armed at once.
            EXPECT_EQ(h->state.PACINGDELAY.value, -1);
            EXPECT_EQ(lastDelay, 36);
        }
        if (h->state.PACINGTIME.value < before) {
            firings.push_back(t);
            EXPECT_EQ(h->state.PACINGDELAY.value, 12) << t;
        }
        lastDelay = h->state.PACINGDELAY.value;
    }
    // Every firing paces, the last one possibly after the run's end.
    ASSERT_GE(paced.size(), 15u);
    ASSERT_GE(firings.size(), paced.size());
    ASSERT_LE(firings.size(), paced.size() + 1);
    for (size_t k = 0; k < paced.size(); k++) {
        EXPECT_EQ(paced[k], firings[k] + 36);
        if (k > 0) {
            EXPECT_EQ(firings[k] - firings[k - 1], k % 2 == 1 ? 744 : 756) << k;
        }
    }
    EXPECT_EQ(firings[0], 756);
}

TEST(BeatSchedulerPacing, BelowTheThresholdNothingCaptures)
{
    struct Case {
        float rate, current, threshold;
    };
    // Too weak a pulse; a NaN current or threshold; the pacer off.
    for (Case c : {Case{80, 40, 50}, Case{80, 50, 50}, Case{80, NAN, 50}, Case{80, 60, NAN}, Case{0, 60, 50}}) {
        auto h = inAsystole();
        h->input.PACINGRATE.value = c.rate;
        h->input.PACINGCURRENT.value = c.current;
        h->input.PACINGCAPCTRL.value = c.threshold;
        for (int i = 0; i < 500; i++) {
            ASSERT_FALSE(step(*h)) << c.current << " " << c.threshold;
            ASSERT_EQ(h->state.PACINGDELAY.value, -1);
            if (c.rate == 0) {
                ASSERT_EQ(h->state.PACINGTIME.value, 0);
            }
        }
    }
}

TEST(BeatSchedulerPacing, HeldSignalPacesOnceUntilItFalls)
{
    auto h = inAsystole();
    h->input.PACINGRATE.value = 0;
    h->input.PACING.value = 60;
    int beats = 0;
    for (int i = 0; i < 300; i++)
        beats += step(*h);
    EXPECT_EQ(beats, 1);
    EXPECT_EQ(h->state.PACINGDELAY.value, -2);
    // At the threshold it re-arms; above it again, a second beat follows.
    h->input.PACING.value = 50;
    step(*h);
    EXPECT_EQ(h->state.PACINGDELAY.value, -1);
    h->input.PACING.value = 60;
    for (int i = 0; i < 10; i++)
        beats += step(*h);
    EXPECT_EQ(beats, 2);
}

TEST(BeatSchedulerPacing, HardwarePulsePacesAtOnceWhenTheVentricleIsFree)
{
    auto h = inAsystole();
    h->input.PACINGRATE.value = 0;
    step(*h);
    ModelExternalApi::pace(60);
    EXPECT_EQ(h->state.VBEAT_S.value, V_PVC);
    EXPECT_EQ(h->state.VBEATTIME_S.value, 0);
    EXPECT_EQ(h->state.PACINGDELAY.value, -2);
    step(*h);
    EXPECT_EQ(h->state.PACINGDELAY.value, -1);
    // A weak pulse does nothing.
    for (int i = 0; i < 40; i++)
        step(*h);
    ModelExternalApi::pace(50);
    EXPECT_EQ(h->state.VBEAT_S.value, V_ASYSTOLE);
    EXPECT_EQ(h->state.PACINGDELAY.value, -1);
}

TEST(BeatSchedulerPacing, HardwarePulseDuringASinusBeatIsIgnored)
{
    PacedHeart h(1, kConfig);
    h.input.PACINGRATE.value = 0;
    h.input.HR.value = 60;
    for (int i = 0; i < 1000 && h.state.VBEATTIME_S.value < 100; i++)
        step(h);
    ASSERT_GE(h.state.VBEATTIME_S.value, 100);
    const float time = h.state.VBEATTIME_S.value;
    ModelExternalApi::pace(200);
    EXPECT_EQ(h.state.VBEAT_S.value, V_SINUS);
    EXPECT_EQ(h.state.VBEATTIME_S.value, time);
    EXPECT_EQ(h.state.PACINGDELAY.value, -1);
}

TEST(BeatSchedulerPacing, PacedBeatFromRestResetsTheAtrialPeriod)
{
    PacedHeart h(1, kConfig);
    h.input.PACINGRATE.value = 0;
    h.input.HR.value = 60;
    // Between beats, both chambers idle: 700 ms into a 1000 ms interval.
    int steps = 0;
    while (!(h.state.VBEATTIME_S.value == -1 && h.state.ABEATTIME_S.value == -1 &&
             h.state.ABEATPERIOD_S.value >= 700)) {
        step(h);
        ASSERT_LT(++steps, 1000);
    }
    ModelExternalApi::pace(60);
    EXPECT_EQ(h.state.ABEATPERIOD_S.value, 0);
    int untilAtrial = 0;
    do {
        step(h);
        untilAtrial += 12;
    } while (h.state.ABEATTIME_S.value != 0 && untilAtrial < 3000);
    EXPECT_NEAR(untilAtrial, 1000, 12);
}

TEST(BeatSchedulerPacing, CaptureDecidedByTheCaller)
{
    auto h = inAsystole();
    h->input.PACINGRATE.value = 0;
    step(*h);
    // A short delay is counted up by the steps.
    EXPECT_EQ(h->vPacing(true, 12), 0);
    EXPECT_EQ(h->state.PACINGDELAY.value, 12);
    EXPECT_FALSE(step(*h));
    EXPECT_EQ(h->state.PACINGDELAY.value, 24);
    EXPECT_FALSE(step(*h));
    EXPECT_EQ(h->state.PACINGDELAY.value, 36);
    EXPECT_TRUE(step(*h));
    EXPECT_EQ(h->state.PACINGDELAY.value, -1);
    // A long one paces at once; without capture the paced start re-arms.
    for (int i = 0; i < 40; i++)
        step(*h);
    EXPECT_EQ(h->vPacing(true, 4000000000u), 0);
    EXPECT_EQ(h->state.VBEATTIME_S.value, 0);
    EXPECT_EQ(h->state.PACINGDELAY.value, -2);
    EXPECT_EQ(h->vPacing(false, 0), 0);
    EXPECT_EQ(h->state.PACINGDELAY.value, -1);
}

TEST(BeatSchedulerPacing, PulsesReachTheLiveSchedulerOnly)
{
    auto older = inAsystole();
    auto newer = inAsystole();
    older->input.PACINGRATE.value = 0;
    newer->input.PACINGRATE.value = 0;
    step(*older);
    step(*newer);
    // Destroying the older scheduler leaves the newer one paced.
    older.reset();
    ModelExternalApi::pace(60);
    EXPECT_EQ(newer->state.VBEAT_S.value, V_PVC);
    EXPECT_EQ(newer->state.PACINGDELAY.value, -2);
    // With no scheduler left a pulse does nothing.
    newer.reset();
    ModelExternalApi::pace(60);
}

// Sends a fixed number of pulses, alternately capturing and not.
struct Pulser {
    static constexpr int kPulses = 20000;
    std::atomic<int> sent{0};
    std::atomic<bool> stepping{false}; // the scheduler has run its first step
    PacedHeart* heart = nullptr;
    std::atomic<bool> sawPaced{false}; // a capturing pulse started a paced beat
};

void* pulse(void* arg)
{
    auto* p = (Pulser*)arg;
    // Pulses sent before the first step would all meet a scheduler that has
    // not yet computed its state; wait (bounded) until it has.
    for (int i = 0; i < 10000 && !p->stepping.load(); i++)
        vesoUSleep(1000);
    for (int i = 0; i < Pulser::kPulses; i++) {
        ModelExternalApi::pace(i % 2 == 0 ? 60.0f : 0.0f);
        if (i % 2 == 0 && !p->sawPaced.load()) {
            // Looked at right after the pulse: in asystole the next step
            // starts an asystole beat again.
            PacedHeart::sMutex.lock();
            p->sawPaced.store(p->heart->state.VBEAT_S.value == V_PVC);
            PacedHeart::sMutex.unlock();
        }
        p->sent.store(i + 1);
    }
    return nullptr;
}

TEST(BeatSchedulerPacing, PulsesFromAnotherThreadFallBetweenSteps)
{
    auto h = inAsystole();
    h->input.PACINGRATE.value = 0;
    Pulser p;
    p.heart = h.get();
    pthread_t id;
    ASSERT_EQ(createVESOThread(&id, pulse, &p), 0);
    int inBetween = 0;
    // Steps go on until every pulse is sent (bounded in count); nothing
    // here may leave the loop early while the thread runs.
    for (int i = 0; i < 20000000 && (i < 2000 || p.sent.load() < Pulser::kPulses); i++) {
        pelorin_test::runTick(*h);
        p.stepping.store(true);
        // Read as the pulses see it, under the class's mutex: whole
        // transitions only, never a state in between.
        PacedHeart::sMutex.lock();
        const int d = h->state.PACINGDELAY.value;
        PacedHeart::sMutex.unlock();
        inBetween += d != -1 && d != -2;
    }
    ASSERT_EQ(joinVESOThread(id, nullptr), 0);
    EXPECT_EQ(inBetween, 0);
    EXPECT_EQ(p.sent.load(), Pulser::kPulses);
    EXPECT_TRUE(p.sawPaced.load());
}

} // namespace
