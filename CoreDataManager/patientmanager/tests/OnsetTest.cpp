// Onset ramps of a started local patient, advanced tick by tick as its
// synchronisation cycle advances them, on a core-service variable whose
// record lives in the non-model store: every value the record receives,
// the tick it arrives and the tick the ramp goes idle.
#include "CaptureLog.h"
#include "ManagerFixture.h"
#include "VESOCoreManagerPatientOnset.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using cdm_test::Stored;
using cdm_test::stored;

constexpr const char* kName = "TEETH_BRK_THRESHOLD";

struct Write {
    int tick;
    float value;
};

struct RampCase {
    const char* title;
    int mode;
    float start, target;
    int durationMs;
    veso_data_controller control;
    std::vector<Write> writes; // the first ones, then the last one
    size_t writeCount;
    int idleTick; // the ramp is no longer listed after it
    int flag;     // of every value written
};

// The manager starts a local patient when it adds it.
struct StartedPatient : cdm_test::LocalPatient {
    StartedPatient()
    {
        EXPECT_EQ(addCoreManagerPatientDataInfo(p, kName) >= 0, true);
        id = getCoreManagerPatientDataInfo(p, kName)->id;
    }
    ~StartedPatient() { EXPECT_EQ(stopVESOCoreManagerPatient(p), 0); }

    int listed()
    {
        varray list{};
        initVESOArray(&list, 4, 4, sizeof(cmp_onset_listentry));
        const int n = getCoreManagerPatientOnSetableVariableList(p, &list);
        deleteVESOArray(&list);
        return n;
    }

    // Ticks until the ramp is idle (at most limit ticks); each tick whose
    // value differs from the one before (last, at first) is a write. Tick 0
    // is the request.
    std::vector<Write> run(float last, int fromTick, int limit, int* idleTick)
    {
        std::vector<Write> writes;
        for (int tick = fromTick; tick <= limit; tick++) {
            if (tick > 0) {
                EXPECT_EQ(_processCoreManagerPatientOnsetVariables(p, 0), 0);
            }
            const Stored s = stored(p, kName);
            if (s.value != last)
                writes.push_back({tick, s.value});
            last = s.value;
            if (tick > 0 && listed() == 0) {
                *idleTick = tick;
                return writes;
            }
        }
        *idleTick = -1;
        return writes;
    }

    int id;
};

void PrintTo(const RampCase& c, std::ostream* os)
{
    *os << c.title;
}

class Ramp : public testing::TestWithParam<RampCase> {};

TEST_P(Ramp, WritesItsValuesTickByTick)
{
    const RampCase& c = GetParam();
    StartedPatient s;
    ASSERT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, c.mode), 1);
    ASSERT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, c.mode), 0);
    ASSERT_EQ(updateCMPatientDataByCMPID(&s.p->data, s.id, c.start, veso_data_controller{0, -1}), 0);
    veso_data_controller control = c.control;
    ASSERT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, c.target, c.durationMs, &control), 0);
    int idle = 0;
    const std::vector<Write> writes = s.run(c.start, 0, 200, &idle);
    ASSERT_EQ(writes.size(), c.writeCount);
    for (size_t i = 0; i < c.writes.size(); i++) {
        const Write& got = i + 1 < c.writes.size() ? writes[i] : writes.back();
        EXPECT_EQ(got.tick, c.writes[i].tick);
        EXPECT_NEAR(got.value, c.writes[i].value, 1e-5) << "tick " << got.tick;
    }
    EXPECT_EQ(idle, c.idleTick);
    EXPECT_EQ(stored(s.p, kName).flag, c.flag);
    EXPECT_EQ(stored(s.p, kName).mode, c.control.mode);
}

constexpr veso_data_controller kSetOnce{1, 5};
constexpr veso_data_controller kHeld{2, 7};

INSTANTIATE_TEST_SUITE_P(
    CMPatientOnset, Ramp,
    testing::Values(RampCase{"linear 0 to 10 in 1200 ms", 0, 0, 10, 1200, kSetOnce,
                             {{1, 0.1f}, {2, 0.2f}, {100, 10.0f}}, 100, 100, 1},
                    RampCase{"at the end 0 to 10 in 1200 ms", 8, 0, 10, 1200, kSetOnce, {{100, 10.0f}}, 1, 100, 1},
                    RampCase{"pulse to 10 for 1200 ms", 16, 0, 10, 1200, kSetOnce, {{0, 10.0f}, {100, 0.0f}}, 2, 100,
                             1},
                    RampCase{"unit steps 2 to 5 in 1200 ms", 4, 2, 5, 1200, kSetOnce,
                             {{33, 3.0f}, {66, 4.0f}, {99, 5.0f}}, 3, 99, 1},
                    RampCase{"at the end, shorter than a tick", 8, 0, 10, 5, kSetOnce, {{1, 10.0f}}, 1, 1, 1},
                    RampCase{"held linear ramp", 0, 0, 10, 1200, kHeld, {{1, 0.1f}, {100, 10.0f}}, 100, 100, 2}),
    [](const testing::TestParamInfo<RampCase>& i) { return "case" + std::to_string(i.index); });

TEST(CMPatientOnset, ARampListedPartWayAndRestoredEndsWhereAnUntouchedOneEnds)
{
    StartedPatient s;
    ASSERT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 0), 1);
    veso_data_controller control = kSetOnce;
    ASSERT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 10, 1200, &control), 0);
    int idle = 0;
    s.run(0, 0, 40, &idle);
    ASSERT_EQ(idle, -1);

    varray list{};
    initVESOArray(&list, 4, 4, sizeof(cmp_onset_listentry));
    ASSERT_EQ(getCoreManagerPatientOnSetableVariableList(s.p, &list), 1);
    const auto* item = (const cmp_onset_listentry*)getFromVArray(&list, 0);
    EXPECT_STREQ(item->name, kName);
    EXPECT_EQ(item->snapshot.remaining_ms, 720);
    EXPECT_EQ(restoreCoreManagerPatientOnSetableVariables(s.p, &list), 1);
    deleteVESOArray(&list);

    const std::vector<Write> writes = s.run(stored(s.p, kName).value, 41, 200, &idle);
    EXPECT_EQ(idle, 100);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().tick, 100);
    EXPECT_NEAR(writes.back().value, 10.0f, 1e-4);

    // An empty restore stops every ramp.
    ASSERT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 0, 1200, &control), 0);
    EXPECT_EQ(s.listed(), 1);
    varray empty{};
    initVESOArray(&empty, 4, 4, sizeof(cmp_onset_listentry));
    EXPECT_EQ(restoreCoreManagerPatientOnSetableVariables(s.p, &empty), 0);
    EXPECT_EQ(s.listed(), 0);
    deleteVESOArray(&empty);
}

// A ramp between finite values far apart, whose span the float range does
// not hold, writes and lists finite values only and ends on its target.
TEST(CMPatientOnset, ARampAcrossTheFloatRangeStaysFinite)
{
    const float low = -3.0e38f, high = 3.0e38f;
    const struct {
        const char* what;
        int mode;
        int durationMs;
    } cases[] = {
        {"linear in 1200 ms", 0, 1200},
        {"linear at once", 0, 0},
        {"at the end of 1200 ms", 8, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartedPatient s;
        ASSERT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, c.mode), 1);
        ASSERT_EQ(updateCMPatientDataByCMPID(&s.p->data, s.id, low, veso_data_controller{0, -1}), 0);
        veso_data_controller control = kSetOnce;
        ASSERT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, high, c.durationMs, &control), 0);
        varray list{};
        initVESOArray(&list, 4, 4, sizeof(cmp_onset_listentry));
        ASSERT_EQ(getCoreManagerPatientOnSetableVariableList(s.p, &list), 1);
        const auto* item = (const cmp_onset_listentry*)getFromVArray(&list, 0);
        EXPECT_TRUE(std::isfinite(item->snapshot.value)) << item->snapshot.value;
        deleteVESOArray(&list);
        int idle = 0;
        const std::vector<Write> writes = s.run(low, 0, 200, &idle);
        EXPECT_NE(idle, -1);
        ASSERT_FALSE(writes.empty());
        for (const Write& w : writes)
            EXPECT_TRUE(std::isfinite(w.value)) << "tick " << w.tick << ": " << w.value;
        EXPECT_EQ(writes.back().value, high);
    }
}

TEST(CMPatientOnset, RefusedAndUnpreparedCalls)
{
    StartedPatient s;
    veso_data_controller control = kSetOnce;
    varray list{};
    initVESOArray(&list, 4, 4, sizeof(cmp_onset_listentry));
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, VESO_CMP_NO_ID, 0), -1);
        EXPECT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, -1), -1);
        EXPECT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 1, -1, &control), -1);
        EXPECT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 1, 100, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 4u);
    // Not registered, then removed: a start fails.
    EXPECT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 1, 100, &control), -1);
    ASSERT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 0), 1);
    EXPECT_EQ(delCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id), 0);
    EXPECT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 1, 100, &control), -1);

    // After a stop the ramps are gone: refused, listed and restored as
    // none; the next start prepares them again, empty.
    ASSERT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 0), 1);
    ASSERT_EQ(stopVESOCoreManagerPatient(s.p), 0);
    log = captureLog([&] {
        EXPECT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 0), -1);
        EXPECT_EQ(_processCoreManagerPatientOnsetVariables(s.p, 0), -1);
        EXPECT_EQ(getCoreManagerPatientOnSetableVariableList(s.p, &list), 0);
        EXPECT_EQ(restoreCoreManagerPatientOnSetableVariables(s.p, &list), 0);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    deleteVESOArray(&list);
    ASSERT_EQ(startVESOCoreManagerPatient(s.p, nullptr), 0);
    EXPECT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 0), 1);
}

// A ramp under way when its patient stops ends with the stop. Once the
// patient runs again, 2 s of its ticks move nothing, and a new ramp of the
// same variable starts from the value the restarted patient holds, not
// from where the old one had got to.
TEST(CMPatientOnset, ARampUnderWayDoesNotOutliveAStop)
{
    StartedPatient s;
    ASSERT_EQ(s.p->timer->period, 12000);
    ASSERT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 0), 1);
    ASSERT_EQ(updateCMPatientDataByCMPID(&s.p->data, s.id, 20.0f, veso_data_controller{0, -1}), 0);
    veso_data_controller control = kSetOnce;
    ASSERT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 40.0f, 12000, &control), 0);
    int idle = 0;
    ASSERT_EQ(s.run(20.0f, 0, 50, &idle).size(), 50u); // half-way through its first tenth
    ASSERT_EQ(idle, -1);

    ASSERT_EQ(stopVESOCoreManagerPatient(s.p), 0);
    ASSERT_EQ(startVESOCoreManagerPatient(s.p, nullptr), 0);
    ASSERT_EQ(updateCMPatientDataByCMPID(&s.p->data, s.id, 30.0f, veso_data_controller{0, -1}), 0);
    EXPECT_EQ(s.listed(), 0);
    constexpr int kTwoSeconds = 2000000 / 12000;
    for (int tick = 1; tick <= kTwoSeconds; tick++) {
        ASSERT_EQ(_processCoreManagerPatientOnsetVariables(s.p, 0), 0);
        ASSERT_EQ(stored(s.p, kName).value, 30.0f) << "moved at tick " << tick << " after the start";
    }

    ASSERT_EQ(addCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 0), 1) << "registered anew";
    ASSERT_EQ(setCoreManagerPatientOnSetableVariableByCMPID(s.p, s.id, 32.0f, 1200, &control), 0);
    const std::vector<Write> writes = s.run(30.0f, 0, 200, &idle);
    ASSERT_EQ(writes.size(), 100u);
    EXPECT_EQ(writes.front().tick, 1);
    EXPECT_NEAR(writes.front().value, 30.02f, 1e-5);
    EXPECT_EQ(idle, 100);
    EXPECT_NEAR(writes.back().value, 32.0f, 1e-5);
}

// A data controller's thread working on the ramps as a client's requests
// reach it, with no lock of the caller's: register, start, list, stop.
struct RampController {
    veso_coremanager_patient* p;
    int id;
    std::atomic<bool> done{false};
    std::atomic<bool> finished{false};
    std::atomic<int> rounds{0};
    int started = 0;    // ramps started
    int unexpected = 0; // results outside each call's documented set
};

void* controlRamps(void* arg)
{
    auto* c = (RampController*)arg;
    veso_data_controller control = kSetOnce;
    varray list{};
    initVESOArray(&list, 4, 4, sizeof(cmp_onset_listentry));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; !c->done.load() && std::chrono::steady_clock::now() < end; i++) {
        const int added = addCoreManagerPatientOnSetableVariableByCMPID(c->p, c->id, 0);
        const int set = setCoreManagerPatientOnSetableVariableByCMPID(c->p, c->id, (float)(i % 7), 1200, &control);
        list.reset(&list);
        const int listed = getCoreManagerPatientOnSetableVariableList(c->p, &list);
        const int reset = resetCoreManagerPatientOnSetableVariableByCMPID(c->p, c->id);
        c->started += set == 0 ? 1 : 0;
        c->unexpected += (added < -1 || added > 1) + (set != 0 && set != -1) + (listed < 0 || listed > 1) +
                         (reset != 0 && reset != -1);
        c->rounds.fetch_add(1);
    }
    deleteVESOArray(&list);
    c->finished = true;
    return nullptr;
}

// The controller's next few rounds; false once it has ended.
bool awaitRounds(RampController& c, int more)
{
    const int target = c.rounds.load() + more;
    while (c.rounds.load() < target) {
        if (c.finished.load())
            return false;
        vesoUSleep(200);
    }
    return true;
}

// The patient stopped and started again under the controller's calls: each
// call finds the ramps prepared or refuses, never an array being discarded
// or prepared under it.
TEST(CMPatientOnset, ControllerCallsAcrossStopAndStart)
{
    StartedPatient s;
    RampController c{s.p, s.id};
    pthread_t thread = 0;
    captureLog([&] {
        ASSERT_EQ(createVESOThread(&thread, controlRamps, &c), 0);
        for (int round = 0; round < 20; round++) {
            EXPECT_TRUE(awaitRounds(c, 3));
            EXPECT_EQ(stopVESOCoreManagerPatient(s.p), 0);
            EXPECT_TRUE(awaitRounds(c, 3));
            EXPECT_EQ(startVESOCoreManagerPatient(s.p, nullptr), 0);
        }
        EXPECT_TRUE(awaitRounds(c, 3));
        c.done = true;
        joinVESOThread(thread, nullptr);
    });
    EXPECT_GT(c.started, 0);
    EXPECT_EQ(c.unexpected, 0);
}

} // namespace
