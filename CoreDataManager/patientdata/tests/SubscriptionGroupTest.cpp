// Period groups: the group a requested period lands in, the dividers of a
// 12000-microsecond timer, the rows of patient-data and model-data groups,
// and row or group insertions that fail without leaving anything behind.
#include "SubscriptionFixture.h"

#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

int32_t cellAt(varray& column, int row)
{
    return *static_cast<int32_t*>(column.get(&column, row));
}

TEST(SubscriptionGroups, ARequestedPeriodLandsInTheLargestGroupNotAboveIt)
{
    struct Case {
        int requested;
        int chosen;
    };
    const Case cases[] = {
        {0, 0},           {5, 0},          {12000, 12000},       {50000, 12000},      {119999, 12000},
        {120000, 120000}, {5000000, 1200000}, {36000000, 36000000}, {72000000, 72000000}, {2000000000, 72000000},
    };
    ControllerAgent c(VESO_DATASUB_OVERRIDE_MOVE);
    datasub_grparr* groups = &c.agent.groups;
    int id = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.requested);
        int period = k.requested;
        EXPECT_EQ(groups->addEntry(groups, id, &period), 0);
        EXPECT_EQ(period, k.chosen);
        EXPECT_EQ(c.groupHolding(id), k.chosen);
        id++;
    }
    int negative = -1;
    EXPECT_EQ(groups->addEntry(groups, id, &negative), -1);
    EXPECT_EQ(c.groupHolding(id), -1);

    // Below the smallest group when that is not 0: the smallest group.
    patdata_subgrp_idinfo zero = {0, 0, VESO_GROUP_KIND_PATIENT_DATA};
    ASSERT_EQ(groups->delGroup(groups, &zero), 0);
    EXPECT_EQ(groups->getSize(groups), 7);
    int tiny = 5;
    EXPECT_EQ(groups->addEntry(groups, 99, &tiny), 0);
    EXPECT_EQ(tiny, 12000);
}

TEST(SubscriptionGroups, ATimerGivesEveryGroupItsDivider)
{
    ControllerAgent c(VESO_DATASUB_OVERRIDE_MOVE);
    const int dividers[8] = {0, 1, 10, 100, 500, 1000, 3000, 6000};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(c.group(kControllerPeriods[i])->head.divider, -1) << "no timer yet";
    schedtimer timer{};
    timer.period = 12000;
    ASSERT_EQ(c.agent.setSubTimer(&c.agent, &timer), 0);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(c.group(kControllerPeriods[i])->head.divider, dividers[i]) << kControllerPeriods[i];
        EXPECT_EQ(c.group(kControllerPeriods[i])->head.timer, &timer);
    }
    timer.period = 0;
    CaptureStderr();
    EXPECT_EQ(c.agent.setSubTimer(&c.agent, &timer), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

// A consumer that wakes late runs one cycle for the newest tick count: the
// periods of a group due in between are served by that cycle, not passed
// over, and a cycle that serves two or more says so.
TEST(SubscriptionGroups, ACycleCountsTheDueTicksSinceTheCycleBefore)
{
    struct Case {
        int divider, last, tick, due;
    };
    const Case cases[] = {
        {1, 4, 5, 1},      {1, 4, 7, 3},       // every tick: each tick slept through is a period
        {10, 9, 10, 1},    {10, 10, 11, 0},    // on time: the tick itself decides
        {10, 9, 11, 1},    {10, 10, 19, 0},    // late past its due tick, late short of it
        {10, 9, 31, 3},    {10, 15, 21, 1},
        {6000, 5999, 6001, 1},
        {10, -1, 20, 1},   {10, -1, 21, 0},    // no cycle before: the tick alone
        {10, 30, 30, 1},   {10, 40, 21, 0},    // the count did not advance: the tick alone
        {0, 0, 100, 0},    {-1, 0, 100, 0},    // never due
        {10, 5, -1, 0},
    };
    for (const Case& k : cases) {
        datasub_grp_head g{};
        g.divider = k.divider;
        EXPECT_EQ(countDataSubscriptionGroupDueTicks(&g, k.last, k.tick), k.due)
            << "divider " << k.divider << ", last " << k.last << ", tick " << k.tick;
    }
    EXPECT_EQ(countDataSubscriptionGroupDueTicks(nullptr, 0, 10), 0);
}

TEST(SubscriptionGroups, AddingGroupsKeepsOnePerPeriodOfTheArraysKind)
{
    ControllerAgent c(VESO_DATASUB_OVERRIDE_MOVE);
    patdata_subgrp_idinfo again = {9, 120000, VESO_GROUP_KIND_PATIENT_DATA};
    EXPECT_EQ(c.agent.addGroup(&c.agent, &again), 0);
    EXPECT_EQ(c.group(120000)->head.group_index, 2) << "the present group stays";
    patdata_subgrp_idinfo otherKind = {9, 240000, VESO_GROUP_KIND_MODEL_DATA};
    EXPECT_EQ(c.agent.addGroup(&c.agent, &otherKind), -1);
    patdata_subgrp_idinfo negative = {9, -5, VESO_GROUP_KIND_PATIENT_DATA};
    EXPECT_EQ(c.agent.addGroup(&c.agent, &negative), -1);
    EXPECT_EQ(c.agent.groups.getSize(&c.agent.groups), 8);

    // Deleting a group destroys the right one and keeps the others whole.
    patdata_subgrp_idinfo middle = {0, 1200000, VESO_GROUP_KIND_PATIENT_DATA};
    ASSERT_EQ(c.agent.delGroup(&c.agent, &middle), 0);
    EXPECT_EQ(c.group(1200000), nullptr);
    ASSERT_NE(c.group(120000), nullptr);
    EXPECT_EQ(c.group(120000)->head.group_index, 2);
    EXPECT_EQ(c.group(6000000)->head.group_index, 4);
    EXPECT_EQ(c.agent.delGroup(&c.agent, &middle), -1);
}

TEST(SubscriptionGroups, AFailedGroupInsertionLeavesNoRecord)
{
    // A kind that the group callbacks do not know: init_group fails.
    patientdata_subscription_initarg unknown = controllerInit(0);
    unknown.group_kind = 2;
    veso_cm_patsub_agent agent{};
    ASSERT_EQ(initVESODataSubscriptionAgent(&agent, &unknown), 0);
    patdata_subgrp_idinfo group = {0, 12000, 2};
    EXPECT_EQ(agent.addGroup(&agent, &group), -1);
    EXPECT_EQ(agent.groups.getSize(&agent.groups), 0);
    EXPECT_EQ(destroyVESODataSubscriptionAgent(&agent), 0);

    // A full table.
    patientdata_subscription_initarg two = controllerInit(0);
    two.group_capacity = 2;
    ASSERT_EQ(initVESODataSubscriptionAgent(&agent, &two), 0);
    CaptureStderr();
    for (int i = 0; i < 3; i++) {
        patdata_subgrp_idinfo g = {i, kControllerPeriods[i], VESO_GROUP_KIND_PATIENT_DATA};
        EXPECT_EQ(agent.addGroup(&agent, &g), i < 2 ? 1 : -1);
    }
    GetCapturedStderr();
    EXPECT_EQ(agent.groups.getSize(&agent.groups), 2);
    EXPECT_EQ(destroyVESODataSubscriptionAgent(&agent), 0);
}

struct PatientGroup : testing::Test {
    alignas(16) unsigned char record[kVESOCSDataSubscriptionGroupSize] = {};
    patientdata_sub_grp* g = reinterpret_cast<patientdata_sub_grp*>(record);

    void SetUp() override
    {
        ASSERT_EQ(initVESOCSDataSubscriptionGroup(g, {VESO_GROUP_KIND_PATIENT_DATA, 3, 120000, 2}), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(destroyVESOCSDataSubscriptionGroup(g), 0);
        EXPECT_EQ(g->head.group_index, -1);
        EXPECT_EQ(g->head.divider, -1);
        EXPECT_EQ(g->head.timer, nullptr);
    }
    void expectRowsAligned(int rows)
    {
        EXPECT_EQ(g->head.sub_ids.getSize(&g->head.sub_ids), rows);
        EXPECT_EQ(g->reference.count, rows);
        EXPECT_EQ(g->value.count, rows);
        EXPECT_EQ(g->update_mode.count, rows);
    }
};

TEST_F(PatientGroup, RowsFollowTheirIdsInAscendingOrder)
{
    for (int id : {30, 10, 20})
        ASSERT_EQ(addCSDataSubscriptionToGroup(g, id), 0);
    EXPECT_EQ(addCSDataSubscriptionToGroup(g, 20), -1) << "an id once per group";
    expectRowsAligned(3);
    pat_subgrp_setarg row = {7, 36.6f, VESO_UPDATE_MODE_OVERRIDE};
    EXPECT_EQ(g->set(g, 30, &row), 2);
    pat_subgrp_setarg out{};
    EXPECT_EQ(g->get(g, 10, &out), 0);
    EXPECT_EQ(out.reference, 0) << "new rows are zeroed";
    EXPECT_EQ(out.value, 0.0f);

    EXPECT_EQ(delCSDataSubscriptionFromGroup(g, 10), 0);
    expectRowsAligned(2);
    EXPECT_EQ(g->get(g, 30, &out), 1) << "the row moved down with its id";
    EXPECT_EQ(out.reference, 7);
    EXPECT_EQ(out.value, 36.6f);
    EXPECT_EQ(out.update_mode, VESO_UPDATE_MODE_OVERRIDE);

    EXPECT_EQ(g->setUpdateMode(g, 30, 5), -1);
    EXPECT_EQ(g->setUpdateMode(g, 30, -1), -1);
    EXPECT_EQ(g->setUpdateMode(g, 30, VESO_UPDATE_MODE_FLUIDS), 1);
    g->get(g, 30, &out);
    EXPECT_EQ(out.update_mode, VESO_UPDATE_MODE_FLUIDS);
    EXPECT_EQ(g->get(g, 10, &out), -1) << "not in the group";
    EXPECT_EQ(g->del(g, 10), -1);

    CaptureStderr();
    EXPECT_EQ(g->add(g, -1), -1);
    EXPECT_EQ(g->set(g, 30, nullptr), -1);
    EXPECT_EQ(g->get(nullptr, 30, &out), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

// The value column is made unable to grow: the third row's insertion
// fails in its second column and takes back the id and the first column's
// row.
TEST_F(PatientGroup, ARowInsertionFailingPartWayLeavesNothingBehind)
{
    ASSERT_EQ(g->add(g, 1), 0);
    ASSERT_EQ(g->add(g, 2), 0);
    g->value.growStep = 0;
    CaptureStderr();
    EXPECT_EQ(g->add(g, 3), -1);
    GetCapturedStderr();
    expectRowsAligned(2);
    int third = 3;
    EXPECT_EQ(g->head.sub_ids.locate(&g->head.sub_ids, &third, nullptr), -1);
}

TEST(ModelGroup, KeepsAVariableIndexAndModelReferencePerRow)
{
    alignas(16) unsigned char record[kVESOCSDataSubscriptionGroupSize] = {};
    modeldata_sub_grp* g = reinterpret_cast<modeldata_sub_grp*>(record);
    ASSERT_EQ(initVESOCSDataSubscriptionGroup(g, {VESO_GROUP_KIND_MODEL_DATA, 0, 12000, 0}), 0);
    ASSERT_EQ(addCSDataSubscriptionToGroup(g, 5), 0);
    ASSERT_EQ(addCSDataSubscriptionToGroup(g, 2), 0);
    EXPECT_EQ(setModelDataSubscriptionInGroup(g, 5, 17, 0x30004), 1);
    EXPECT_EQ(g->set(g, 9, 1, 1), -1);
    CaptureStderr();
    EXPECT_EQ(g->set(g, 5, -1, 1), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    EXPECT_EQ(cellAt(g->variable_index, 1), 17);
    EXPECT_EQ(cellAt(g->model_reference, 1), 0x30004);
    EXPECT_EQ(delCSDataSubscriptionFromGroup(g, 2), 0);
    EXPECT_EQ(cellAt(g->variable_index, 0), 17);
    EXPECT_EQ(g->model_reference.count, 1);
    EXPECT_EQ(destroyVESOCSDataSubscriptionGroup(g), 0);

    unsigned char other[kVESOCSDataSubscriptionGroupSize] = {};
    EXPECT_EQ(initVESOCSDataSubscriptionGroup(other, {2, 0, 12000, 0}), -1) << "only kinds 0 and 1";
}

} // namespace
