// The circulation's fluids: events of a volume over a duration, their
// refusal, their plasma shares and the hematocrit, the hold at the venous
// floor, and requests from another thread while the model ticks.
#include "CSLog.h"
#include "CirculationProbe.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace com_zir::model;
using pelorin_test::CirculationProbe;
using pelorin_test::runTick;
using pelorin_test::runTicks;

namespace {

// One step of the model, outside the tick helper.
void step(CirculationProbe& m)
{
    m.runModelOutput();
    m.runModelState();
}

} // namespace

TEST(CirculationFluids, CrystalloidOverOneMinute)
{
    CirculationProbe m;
    m.syncData();
    UCVModel::UCVFluidVolumeLossStates& event = m.state.fluidEvents[UCVModel::FLUID_CRYSTALLOID];
    ASSERT_EQ(m.volLossUCVModel(UCVModel::FLUID_CRYSTALLOID, 500, 60000), 0);
    EXPECT_EQ(event.steps.value, 0.0f); // parked until the next tick

    step(m);
    EXPECT_FLOAT_EQ(event.rate.value, 8.333333f);
    EXPECT_EQ(event.steps.value, 119999.0f);
    for (int r = 1; r < 24; r++)
        step(m);
    runTicks(m, 4998);
    EXPECT_EQ(event.steps.value, 24.0f);
    runTick(m);
    EXPECT_EQ(event.steps.value, 0.0f);
    EXPECT_EQ(event.rate.value, 0.0f);

    // 120000 single-precision additions of 4.2 µl each: the sums carry a
    // rounding drift of a few ml.
    EXPECT_NEAR(m.output.ACCU_FLUID_ADMIN.value, 500.0f, 1.5f);
    EXPECT_NEAR(m.output.ACCU_FLUID_BALANCE.value, 500.0f, 3.0f);
    EXPECT_NEAR(m.output.ACCU_PLASMA_BALANCE.value, 500.0f, 3.0f);
    EXPECT_GE(m.output.ACCU_FLUID_LOST.value, 0.0f);
    EXPECT_LT(m.output.HCT.value, 42.3f - 3.0f);
    float admin = m.output.ACCU_FLUID_ADMIN.value;
    runTick(m);
    EXPECT_EQ(m.output.ACCU_FLUID_ADMIN.value, admin);
}

TEST(CirculationFluids, ZeroDurationGivesTheVolumeInOneStep)
{
    CirculationProbe m;
    m.syncData();
    UCVModel::UCVFluidVolumeLossStates& event = m.state.fluidEvents[UCVModel::FLUID_WHOLE_BLOOD];
    ASSERT_EQ(m.volLossUCVModel(&event, 100, 0), 0);
    EXPECT_FLOAT_EQ(event.rate.value, 200000.0f);
    EXPECT_EQ(event.steps.value, 1.0f);
    step(m);
    EXPECT_EQ(event.steps.value, 0.0f);
    EXPECT_NEAR(m.output.ACCU_FLUID_ADMIN.value, 100.0f, 1e-3f);
    EXPECT_NEAR(m.output.ACCU_PLASMA_BALANCE.value, 60.0f, 1e-2f);
}

TEST(CirculationFluids, RefusedRequests)
{
    CirculationProbe m;
    struct Case {
        int category;
        float volume;
        int duration;
        bool warns;
    } cases[] = {{UCVModel::FLUID_CRYSTALLOID, -1, 1000, true}, {UCVModel::FLUID_BLOOD_LOSS, 100, -1, true},
                 {UCVModel::FLUID_COLLOID, NAN, 1000, true},    {UCVModel::FLUID_WHOLE_BLOOD, INFINITY, 10, true},
                 {6, 100, 1000, false},                          {-1, 100, 1000, false}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(m.volLossUCVModel((UCVModel::FluidCategories)c.category, c.volume, c.duration), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Invalid or null argument/variable") != std::string::npos, c.warns) << c.category;
    }
    runTick(m);
    for (const UCVModel::UCVFluidVolumeLossStates& event : m.state.fluidEvents) {
        EXPECT_EQ(event.rate.value, 0.0f);
        EXPECT_EQ(event.steps.value, 0.0f);
    }
    EXPECT_EQ(m.volLossUCVModel(nullptr, 100, 1000), -1);
    m.volLossAdjustment(nullptr);

    // The trace record comes first, also for a request then refused.
    com_zir::CSLog::setTraceFilter(0x8);
    testing::internal::CaptureStdout();
    m.volLossUCVModel(UCVModel::FLUID_CRYSTALLOID, 500, 60000);
    m.volLossUCVModel((UCVModel::FluidCategories)6, 2.5f, 10);
    std::string out = testing::internal::GetCapturedStdout();
    com_zir::CSLog::setTraceFilter(0);
    EXPECT_NE(out.find("Fluid loss type 0, vol 500, duration 60000"), std::string::npos) << out;
    EXPECT_NE(out.find("Fluid loss type 6, vol 2.5, duration 10"), std::string::npos) << out;
}

TEST(CirculationFluids, PlasmaSharesSetTheHematocrit)
{
    struct Case {
        UCVModel::FluidCategories category;
        float balance;
        int direction; // of the hematocrit: -1 falls, 0 holds, 1 rises
    } cases[] = {{UCVModel::FLUID_BLOOD_LOSS, -500, 0},
                 {UCVModel::FLUID_LOSS, -500, 1},
                 {UCVModel::FLUID_COLLOID, 500, -1},
                 {UCVModel::FLUID_PACKED_RED_BLOOD_CELLS, 500, 1}};
    for (const Case& c : cases) {
        CirculationProbe m;
        m.syncData();
        ASSERT_EQ(m.volLossUCVModel(c.category, 500, 10000), 0);
        runTicks(m, 840);
        EXPECT_NEAR(m.output.ACCU_FLUID_BALANCE.value, c.balance, 2.0f) << c.category;
        float change = m.output.HCT.value - 42.3f;
        if (c.direction == 0) {
            EXPECT_NEAR(change, 0.0f, 0.1f) << c.category;
        } else {
            EXPECT_GT(change * (float)c.direction, 1.0f) << c.category;
        }
        if (c.balance < 0) {
            EXPECT_NEAR(m.output.ACCU_FLUID_LOST.value, 500.0f, 2.0f);
        }
    }
}

TEST(CirculationFluids, LossBeyondTheVeinsIsCarriedOver)
{
    CirculationProbe m;
    m.input.BL.value = 1e8f;
    float veins = m.state.VETHV.value;
    const float plasmaShare = 1.0f - m.state.HCT_S.value / 100.0f;
    step(m);
    float balance = m.Q_VROUT + m.Q_MOUT + m.Q_FOUT - m.Q_VRET;
    // Held at VETHV_MIN within the step, the rest carried; the volume floor
    // then lifts the veins to a tenth of their reference, and what it adds
    // is blood with its plasma share.
    EXPECT_NEAR(m.state.ADJUSTVL.value, -1e8f + (veins - 25.0f) / 0.0005f + balance, 100.0f);
    EXPECT_EQ(m.state.VETHV.value, 100.0f);
    EXPECT_LT(m.state.ADJUSTPL.value, 0.0f);
    EXPECT_NEAR(m.state.VPLASMA.value, plasmaShare * 75.0f, 0.01f);
    // Once the loss stops, the carried rest drains at the venous floor, each
    // step's lift giving back its plasma; the plasma keeps what it still owes.
    m.input.BL.value = 0;
    for (int i = 0; i < 5000 && m.state.ADJUSTVL.value != 0; i++)
        step(m);
    EXPECT_EQ(m.state.ADJUSTVL.value, 0.0f);
    EXPECT_LT(m.state.ADJUSTPL.value, 0.0f);
    EXPECT_LT(m.state.VPLASMA.value, 100.0f);

    // Plasma at or above the whole volume leaves the hematocrit at its floor.
    m.state.VPLASMA.value = 1e5f;
    step(m);
    EXPECT_EQ(m.state.HCT_S.value, 5.0f);
}

namespace {

struct Requester {
    UCVModel* model;
    std::atomic<bool> done{false};
};

// A minute each, so that the last one still runs however many ticks pass
// before the model thread sees the requester done.
constexpr int kRequestMs = 60000;

void* requestFluids(void* arg)
{
    Requester* r = static_cast<Requester*>(arg);
    for (int volume = 1; volume <= 200; volume++)
        r->model->volLossUCVModel(UCVModel::FLUID_COLLOID, (float)volume, kRequestMs);
    r->done.store(true);
    return nullptr;
}

} // namespace

TEST(CirculationFluids, RequestsFromAnotherThreadStartAtATick)
{
    CirculationProbe m;
    Requester requester{&m};
    pthread_t thread;
    ASSERT_EQ(createVESOThread(&thread, requestFluids, &requester), 0);
    for (int ticks = 0; ticks < 100000 && !requester.done.load(); ticks++)
        runTick(m);
    ASSERT_EQ(joinVESOThread(thread, nullptr), 0);
    runTick(m);
    // The last request holds, started at the first step of a tick: whole
    // ticks of 24 steps have run of it since.
    const UCVModel::UCVFluidVolumeLossStates& event = m.state.fluidEvents[UCVModel::FLUID_COLLOID];
    const float fullSteps = 2.0f * kRequestMs;
    EXPECT_EQ(event.rate.value, 200.0f / (kRequestMs / 1000.0f));
    EXPECT_LT(event.steps.value, fullSteps);
    EXPECT_EQ(std::fmod(fullSteps - event.steps.value, 24.0f), 0.0f) << event.steps.value;
}
