// Row operations of the simulator data-subscription groups. The four
// columns always have as many rows as the id index, row i belonging to the
// i-th id; an insertion that fails part-way removes what it inserted, so a
// failed add leaves the group as it was.
#include "VESOSimulatorDataGroup.h"

#include "CSLog.h"
#include "VESOCoreServiceDataSubscription.h"

#include <cstring>

namespace {

// Must equal the number of pointers columnsOf fills, since every loop over the columns runs to it.
constexpr int kColumns = 4;
constexpr int kDefaultRows = 128;
constexpr int kDefaultRowStep = 64;

// Gives the columns one fixed order, which the undo loops rely on when they step back over those
// already handled. All four have 4-byte cells, so they can be created and zeroed alike although
// values holds floats.
void columnsOf(simulator_data_sub_grp* g, varray* columns[kColumns])
{
    columns[0] = &g->sepids;
    columns[1] = &g->values;
    columns[2] = &g->pending;
    columns[3] = &g->scales;
}

void* cell(varray* column, int row)
{
    return column->get(column, row);
}

} // namespace

int getSimulatorDataSubscriptionRow(simulator_data_sub_grp* group, int id)
{
    if (group == nullptr)
        return -1;
    // The row is good only until the next add or delete, which can shift the ids behind it;
    // callers look it up afresh each time. A negative result means the id is not held.
    return group->head.sub_ids.locate(&group->head.sub_ids, &id, nullptr);
}

int initVESOSEDataSubscriptionGroup(void* record, patientdata_subgrp_initarg init)
{
    VESO_REQUIRE(record != nullptr);
    // Another kind is turned away before the record is written to.
    if (init.kind != VESO_SIMSUB_GROUP_KIND)
        return -1;
    auto* g = static_cast<simulator_data_sub_grp*>(record);
    g->head.group_index = init.group_index;
    g->head.period_us = init.period_us;
    g->head.kind = init.kind;
    g->head.divider = -1;
    g->head.timer = nullptr;
    const int rows = init.capacity <= 0 ? kDefaultRows : init.capacity;
    // A given capacity of 32 grows by 16; zero or a negative one takes 128 and 64.
    const int step = init.capacity <= 0 ? kDefaultRowStep : init.capacity / 2;
    if (initVESOSortedArray(&g->head.sub_ids, rows, step, sizeof(int32_t), sortDataSubscriptionIDKey) != 0)
        return -1;
    varray* columns[kColumns];
    columnsOf(g, columns);
    for (int i = 0; i < kColumns; i++) {
        if (initVESOArray(columns[i], rows, step, sizeof(int32_t)) != 0) {
            // Only the columns before the failing one exist, so just those and the id index are
            // released.
            for (int j = 0; j < i; j++)
                deleteVESOArray(columns[j]);
            deleteVESOSortedArray(&g->head.sub_ids);
            return -1;
        }
    }
    g->add = addSimulatorDataSubscriptionToGroup;
    g->set = setSimulatorDataSubscriptionInGroup;
    g->del = delSimulatorDataSubscriptionFromGroup;
    return 0;
}

int destroyVESOSEDataSubscriptionGroup(void* record)
{
    VESO_REQUIRE(record != nullptr);
    auto* g = static_cast<simulator_data_sub_grp*>(record);
    int rc = deleteVESOSortedArray(&g->head.sub_ids);
    varray* columns[kColumns];
    columnsOf(g, columns);
    // Goes on after a failure so that the remaining columns are released too; rc keeps any error.
    for (varray* column : columns)
        rc |= deleteVESOArray(column);
    // Clearing also nulls the add and del pointers, so a later add or delete through the record
    // functions returns -1 instead of reaching released arrays.
    std::memset(g, 0, sizeof(*g));
    g->head.group_index = -1;
    g->head.divider = -1;
    return rc;
}

int addSEDataSubscriptionToGroup(void* record, int id)
{
    VESO_REQUIRE(record != nullptr && id >= 0);
    auto* g = static_cast<simulator_data_sub_grp*>(record);
    return g->add != nullptr ? g->add(g, id) : -1;
}

int delSEDataSubscriptionFromGroup(void* record, int id)
{
    VESO_REQUIRE(record != nullptr && id >= 0);
    auto* g = static_cast<simulator_data_sub_grp*>(record);
    return g->del != nullptr ? g->del(g, id) : -1;
}

int addSimulatorDataSubscriptionToGroup(simulator_data_sub_grp* g, int id)
{
    VESO_REQUIRE(g != nullptr && id >= 0);
    if (g->head.sub_ids.add(&g->head.sub_ids, &id) != 0)
        return -1;
    // The sorted index chooses the place, so the row is known only after the add. With ids 3 and 9
    // held in ascending order, adding 5 gives row 1; a zero goes in at row 1 of each column, and
    // the cells of 9 move to row 2 with it.
    const int row = getSimulatorDataSubscriptionRow(g, id);
    varray* columns[kColumns];
    columnsOf(g, columns);
    const int32_t zero = 0;
    for (int i = 0; i < kColumns; i++) {
        // If column 2 fails, columns 1 and 0 lose the new row, then the id goes. A row below 0 is
        // caught at the first pass, when there is no column to undo.
        if (row < 0 || columns[i]->add(columns[i], row, &zero) < 0) {
            for (int j = i - 1; j >= 0; j--)
                columns[j]->remove(columns[j], row);
            g->head.sub_ids.remove(&g->head.sub_ids, &id);
            return -1;
        }
    }
    return 0;
}

int setSimulatorDataSubscriptionInGroup(simulator_data_sub_grp* g, int id, const sim_subgrp_setarg* arg)
{
    VESO_REQUIRE(g != nullptr && id >= 0 && arg != nullptr);
    const int row = getSimulatorDataSubscriptionRow(g, id);
    if (row < 0)
        return -1;
    std::memcpy(cell(&g->sepids, row), &arg->sepid, sizeof(int32_t));
    std::memcpy(cell(&g->values, row), &arg->value, sizeof(float));
    // Negative means leave alone for pending and scale, while sepid and value are overwritten on
    // each call. A board update passes pending 1 and scale -1, so it marks the value and keeps its
    // scale.
    if (arg->pending >= 0)
        std::memcpy(cell(&g->pending, row), &arg->pending, sizeof(int32_t));
    if (arg->scale >= 0)
        std::memcpy(cell(&g->scales, row), &arg->scale, sizeof(int32_t));
    return 0;
}

int delSimulatorDataSubscriptionFromGroup(simulator_data_sub_grp* g, int id)
{
    VESO_REQUIRE(g != nullptr && id >= 0);
    const int row = getSimulatorDataSubscriptionRow(g, id);
    if (row < 0)
        return -1;
    varray* columns[kColumns];
    columnsOf(g, columns);
    int rc = 0;
    // Every column drops the same row even if one reports an error; stopping half-way would leave
    // the later columns one row longer than the others.
    for (varray* column : columns)
        rc |= column->remove(column, row) < 0 ? -1 : 0;
    // Removes by position, since the row found above still belongs to this id: only the columns
    // have changed so far.
    rc |= g->head.sub_ids.removeAtIndex(&g->head.sub_ids, row) < 0 ? -1 : 0;
    return rc;
}
