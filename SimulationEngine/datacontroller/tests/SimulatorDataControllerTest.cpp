// The simulator data controller on a real engine patient: the modes and
// periods a board's subscriptions get, the requests' refusals, the
// subscription cycle by mode and group, published values applied at their
// group's due tick, the period groups' rows, and the scaled value words.
#include "SEPatientFixture.h"
#include "VESOSESimProtoAction.h"
#include "VESOSimulatorDataController.h"

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Owns a varray filled from a vector, so the tests can pass request and reply lists by pointer.
// The destructor deletes the array, so an instance must not be copied: both copies would delete
// the same rows.
template <typename Row>
struct Rows {
    varray array{};
    explicit Rows(const std::vector<Row>& rows = {})
    {
        // A non-fatal check, because GoogleTest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(initVESOArray(&array, 4, 4, sizeof(Row)), 0);
        // Index -1 appends, so the rows keep the order of the vector.
        for (const Row& r : rows)
            array.add(&array, -1, &r);
    }
    ~Rows() { deleteVESOArray(&array); }
    int size() { return array.getSize(&array); }
    // Returns a copy, so a row may outlive the array. The index is not checked and must be below
    // size().
    Row at(int i) { return *static_cast<Row*>(array.get(&array, i)); }
};

sim_subscribe_row sub(int period, int check, int scale, const char* name)
{
    // The empty braces zero the whole name, so the copy below, which stops one byte short, leaves
    // a terminator even when the name is cut.
    sim_subscribe_row r = {period, check, scale, {}};
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    return r;
}

sim_publish_row pub(int period, int scale, const char* name)
{
    sim_publish_row r = {period, scale, {}};
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    return r;
}

class SimulatorDataController : public SEPatientTest {
protected:
    se_simdataservice_datacontroller c{};
    int reference = 0;

    void SetUp() override
    {
        // The base fixture comes first: the reference and the timer are both taken from its
        // patient.
        SEPatientTest::SetUp();
        reference = getSEPatientReference(&patient);
        schedtimer* timer = getTimerByIndex(&patient.scheduler, VESO_SEP_DATACONTROLLER_TIMER);
        se_simdata_ctrl_initarg init = {1, reference, timer->period, timer, &patient, nullptr, nullptr};
        ASSERT_EQ(initSimulatorDataController(&c, &init), 0);
    }
    void TearDown() override
    {
        // The controller was given pointers to the patient and its timer, so it goes before the
        // base fixture takes them down.
        EXPECT_EQ(destroySimulatorDataController(&c), 0);
        SEPatientTest::TearDown();
    }

    // Sends the rows as one request and returns the controller's result. The default id of -1
    // stands for the fixture's own reference; pass another value to try a request for a different
    // patient.
    int subscribe(std::vector<sim_subscribe_row> rows, std::vector<se_msgconv_subsim_reply>* out = nullptr,
                  int id = -1)
    {
        Rows<sim_subscribe_row> requests(rows);
        Rows<se_msgconv_subsim_reply> replies;
        const int n = x_subscribeSimulator(&c, id == -1 ? reference : id, &requests.array, &replies.array);
        for (int i = 0; out != nullptr && i < replies.size(); i++)
            out->push_back(replies.at(i));
        return n;
    }
    int publish(std::vector<sim_publish_row> rows, std::vector<se_msgconv_pubsim_reply>* out = nullptr)
    {
        Rows<sim_publish_row> requests(rows);
        Rows<se_msgconv_pubsim_reply> replies;
        const int n = x_publishSimulator(&c, reference, &requests.array, &replies.array);
        for (int i = 0; out != nullptr && i < replies.size(); i++)
            out->push_back(replies.at(i));
        return n;
    }
    int update(std::vector<se_msgconv_update_entry> rows)
    {
        Rows<se_msgconv_update_entry> list(rows);
        return x_updateSimulator(&c, reference, 1, &list.array);
    }
    void write(const char* name, float value)
    {
        const int32_t id = sepid(name);
        // Writes straight into the engine store, past the controller, so a test can change a
        // variable without touching the subscription or publication rows.
        setSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &value, VESO_SEWRITER_LOCAL);
    }
    // The ids the subscription cycle of the tick sends.
    std::vector<int32_t> sentAt(int tick)
    {
        // The result is read from the controller's update list, which the cycle leaves behind. A
        // tick with nothing due must leave that list empty, or the ids of an earlier tick would
        // show up again.
        processSEDataControllerSubscription(&c, tick);
        std::vector<int32_t> ids;
        for (int i = 0; i < c.updates.getSize(&c.updates); i++)
            ids.push_back(static_cast<se_sdc_update_row*>(c.updates.get(&c.updates, i))->id);
        return ids;
    }
    int modeOf(int id)
    {
        auto* e = static_cast<veso_sdc_entry*>(c.subscriptions.getSubByID(&c.subscriptions, id));
        // -1 tells an id that is not held from one that has a mode.
        return e != nullptr ? e->mode : -1;
    }
};

// A requested period of 0 asks for sending on change, with the check period setting the pace;
// 0x7fffffff keeps the subscription without sending; other periods always send. The granted period
// is a step not above the request, but at least 12000: 500000 becomes 120000, and 5000 is raised
// to 12000.
TEST_F(SimulatorDataController, ASubscriptionsModeAndPeriodFollowItsRequestedPeriod)
{
    struct Case {
        int period;
        int check;
        int mode;
        int granted;
    } cases[] = {{0, 0, VESO_SDC_MODE_ON_CHANGE, 12000},
                 {0x7fffffff, 0, VESO_SDC_MODE_KEEP, 12000},
                 {500000, 0, VESO_SDC_MODE_ALWAYS, 120000},
                 {5000, 0, VESO_SDC_MODE_ALWAYS, 12000},
                 {0, 1200000, VESO_SDC_MODE_ON_CHANGE, 1200000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.period);
        std::vector<se_msgconv_subsim_reply> replies;
        ASSERT_EQ(subscribe({sub(k.period, k.check, 3, "HW_SBP")}, &replies), 1);
        EXPECT_EQ(replies[0].period, k.granted);
        EXPECT_EQ(replies[0].secondPeriod, k.check);
        EXPECT_EQ(replies[0].scale, 3);
        EXPECT_EQ(modeOf(replies[0].handle), k.mode);
        // Each case subscribes the same variable, and a second subscription to a held variable is
        // refused, so this one has to go first.
        ASSERT_EQ(delSEDataControllerDataSubscription(&c, replies[0].handle), 0);
    }
}

TEST_F(SimulatorDataController, RequestsCountTheRowsThatHoldAndRefuseAnotherReference)
{
    std::vector<se_msgconv_subsim_reply> replies;
    // The first subscription is 0; the same variable twice fails the second
    // time, by identifier or engine name, and the other rows still hold.
    EXPECT_EQ(subscribe({sub(0, 0, 1, "HW_RESET"), sub(0, 0, 1, "HW_RESET"), sub(0, 0, 1, "SBP"),
                         sub(0, 0, 1, "BP_SYS"), sub(0, 0, 1, "NOT_A_VARIABLE")},
                        &replies),
              2);
    // Only accepted rows get a reply, so replies[1] belongs to the third request, not the second.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].handle, 0);
    EXPECT_STREQ(replies[1].name, "SBP");
    EXPECT_EQ(FakeCoreLinks::subscribeCalls, 1); // linked: subscribed on the core service
    // With no row accepted a subscription request gives -1, whereas a publish request in the same
    // position gives 0.
    EXPECT_EQ(subscribe({sub(0, 0, 1, "NOT_A_VARIABLE")}), -1);
    EXPECT_EQ(subscribe({sub(0, 0, 1, "HW_SBP")}, nullptr, reference + 1), -1);
    EXPECT_EQ(subscribe({}), -1);
    // A read-only linked variable cannot be published; a failed publish is 0.
    EXPECT_EQ(publish({pub(12000, 0, "SBP"), pub(12000, 0, "NOT_A_VARIABLE")}), 0);
    EXPECT_EQ(FakeCoreLinks::publishCalls, 0);
    // One held id among two unknown ones: the result is a failure, yet the held subscription must
    // still be removed.
    Rows<int32_t> ids({replies[1].handle, 77, -1});
    EXPECT_EQ(x_unsubscribeSimulator(&c, reference, &ids.array), -1); // 77 and -1 are not held
    EXPECT_EQ(c.subscriptions.getSubByID(&c.subscriptions, replies[1].handle), nullptr);
}

// One tick stands for 12000 period units, so a period of 120000 is due at ticks 10, 20 and so on.
// The third subscription only keeps its value: it is written below, but its id is in none of the
// expected lists.
TEST_F(SimulatorDataController, TheCycleSendsByModeAtItsGroupsDueTicks)
{
    std::vector<se_msgconv_subsim_reply> r;
    ASSERT_EQ(subscribe({sub(0, 120000, 0, "HW_SBP"), sub(120000, 0, 0, "HW_CCDEPTH"),
                         sub(0x7fffffff, 0, 0, "HW_DEFIB")},
                        &r),
              3);
    const int onChange = r[0].handle, always = r[1].handle;
    // The on-change subscription is due here too, but its variable has not changed since it was
    // subscribed.
    EXPECT_EQ(sentAt(10), std::vector<int32_t>{always});
    write("HW_SBP", 4.0f);
    write("HW_DEFIB", 4.0f);
    EXPECT_TRUE(sentAt(11).empty()); // not due
    EXPECT_EQ(sentAt(20), (std::vector<int32_t>{onChange, always}));
    EXPECT_EQ(sentAt(30), std::vector<int32_t>{always}); // unchanged since
    write("HW_SBP", std::nanf(""));
    EXPECT_EQ(sentAt(40), (std::vector<int32_t>{onChange, always}));
    EXPECT_EQ(sentAt(50), (std::vector<int32_t>{onChange, always})); // NaN never compares equal
}

// A period of 1200000 is due every 100 ticks, so an update only waits in its row until tick 100.
TEST_F(SimulatorDataController, APublishedValueIsAppliedAtItsGroupsDueTickOnce)
{
    std::vector<se_msgconv_pubsim_reply> r;
    ASSERT_EQ(publish({pub(1200000, 10, "HW_DEFIB")}, &r), 1);
    EXPECT_EQ(r[0].period, 1200000);
    const int id = r[0].handle;
    // The count is of accepted rows, not of distinct ids: both rows for the held id count, and the
    // later value, 2.0, is the one that waits. The two unknown ids are passed over.
    EXPECT_EQ(update({{id, 0, 1.0f}, {id, 0, 2.0f}, {id + 5, 0, 3.0f}, {-1, 0, 3.0f}}), 2);
    // NaN and infinity are refused and must leave the waiting 2.0 as it is, which the check at
    // tick 100 proves.
    EXPECT_EQ(update({{id, 0, std::nanf("")}, {id, 0, INFINITY}}), 0);
    EXPECT_EQ(processSEDataControllerPublication(&c, 99), 0);
    EXPECT_EQ(stored(sepid("HW_DEFIB")).value, 0.0f);
    EXPECT_EQ(processSEDataControllerPublication(&c, 100), 0);
    EXPECT_EQ(stored(sepid("HW_DEFIB")).value, 2.0f);
    // A different value in the store shows whether tick 200 applies the old 2.0 a second time.
    write("HW_DEFIB", 5.0f);
    EXPECT_EQ(processSEDataControllerPublication(&c, 200), 0); // nothing pending
    EXPECT_EQ(stored(sepid("HW_DEFIB")).value, 5.0f);
    Rows<se_msgconv_update_entry> other({{id, 0, 1.0f}});
    EXPECT_EQ(x_updateSimulator(&c, reference + 1, 1, &other.array), -1);
}

TEST(SimulatorDataGroup, RowsStayInIdOrderAndFailedOperationsChangeNothing)
{
    simulator_data_sub_grp g{};
    ASSERT_EQ(initVESOSEDataSubscriptionGroup(&g, {VESO_SIMSUB_GROUP_KIND, 0, 12000, 0}), 0);
    // The refused kind is tried on the record just set up, so the refusal must come before
    // anything in it is changed; the rows below are added to the same record.
    EXPECT_EQ(initVESOSEDataSubscriptionGroup(&g, {1, 0, 12000, 0}), -1);
    // Ids arrive out of order, so adding 10 and then 20 must shift the rows of every column along
    // with the sorted ids.
    for (int id : {30, 10, 20}) {
        ASSERT_EQ(addSEDataSubscriptionToGroup(&g, id), 0);
        sim_subgrp_setarg set = {id * 10, (float)id, 0, id};
        ASSERT_EQ(g.set(&g, id, &set), 0);
    }
    EXPECT_EQ(addSEDataSubscriptionToGroup(&g, 20), -1);
    // Changes SEPID and value only; the negative pending word and scale leave the stored ones
    // alone.
    sim_subgrp_setarg keep = {7, 7.0f, -1, -1};
    ASSERT_EQ(g.set(&g, 20, &keep), 0);
    EXPECT_EQ(delSEDataSubscriptionFromGroup(&g, 40), -1);
    auto col = [](varray* a, int row) { return *static_cast<int32_t*>(a->get(a, row)); };
    ASSERT_EQ(g.head.sub_ids.getSize(&g.head.sub_ids), 3);
    for (int row = 0; row < 3; row++) {
        const int id = *static_cast<int32_t*>(g.head.sub_ids.getAtIndex(&g.head.sub_ids, row));
        EXPECT_EQ(id, 10 * (row + 1));
        // Row 1 holds id 20 with the replaced SEPID 7, while rows 0 and 2 still hold 100 and 300.
        EXPECT_EQ(col(&g.sepids, row), id == 20 ? 7 : id * 10);
        EXPECT_EQ(col(&g.scales, row), id); // a scale of -1 keeps the stored one
        EXPECT_EQ(g.values.getSize(&g.values), 3);
    }
    EXPECT_EQ(destroyVESOSEDataSubscriptionGroup(&g), 0);
}

// The cases separate cutting from other roundings: -1.25 gives -1 where flooring would give -2,
// and 2.75 times 10 gives 27 where rounding 27.5 would give 28.
TEST(SimulatorDataValue, ScaledValuesAreCutTowardZeroAndSaturated)
{
    struct Case {
        float value;
        int32_t scale;
        int32_t word;
    } cases[] = {{36.5f, 100, 3650}, {-12.5f, 2, -25},      {-1.25f, 1, -1},
                 {2.75f, 10, 27},    {1e10f, 10, INT32_MAX}, {-1e10f, 10, INT32_MIN}};
    for (const Case& k : cases)
        EXPECT_EQ(encodeSimulatorDataValue(k.value, k.scale), k.word) << k.value << " x " << k.scale;
    EXPECT_EQ(encodeSimulatorDataValue(std::nanf(""), 10), 0);
    const float f = 36.5f;
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    // A scale of 0 means no scaling: the word carries the float's own bit pattern.
    EXPECT_EQ(encodeSimulatorDataValue(f, 0), bits);
}

} // namespace
