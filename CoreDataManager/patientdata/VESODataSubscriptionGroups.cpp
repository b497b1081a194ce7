// The period-group array datasub_grparr of a data-subscription agent: a
// fixed table of group records in ascending period, the rule that places a
// subscription id in a group for its requested period, the move of an id
// between groups, and the timer that gives each group its divider. The
// group records themselves are made and filled by the four callbacks of
// the agent's init record. Nothing here locks: the owning agent's mutex
// guards every change.
#include "VESOCoreServiceDataSubscription.h"
#include "VESODataSubscription.h"

#include "CSLog.h"
#include "VESOPatientDataRequire.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Used when the init record gives a negative group capacity; a capacity of 0 is passed on as it
// is.
const int kDefaultGroups = 32;
// The records as the 32-bit target lays them out are 180 bytes at least;
// wider pointers make them larger, and every record of this library must
// fit.
const int kMinGroupRecordSize = 180;

// Takes either a stored group record or a patdata_subgrp_idinfo key. Both begin with group_index
// followed by period_us, so one offset serves both; moving period_us in either struct would break
// every lookup and the sort order. The memcpy avoids any demand on the type or alignment behind
// the untyped pointer.
int32_t periodOf(const void* record)
{
    int32_t period;
    std::memcpy(&period, static_cast<const char*>(record) + offsetof(datasub_grp_head, period_us), sizeof(period));
    return period;
}

datasub_grp_head* headAt(datasub_grparr* array, int index)
{
    return static_cast<datasub_grp_head*>(array->groups.getAtIndex(&array->groups, index));
}

// The index of the group with exactly this period, or -1.
int groupIndexOf(datasub_grparr* array, int period, int* insertion)
{
    // The comparator reads nothing but the period, so the zero index and kind in this key have no
    // effect on the match.
    patdata_subgrp_idinfo key = {0, period, 0};
    return array->groups.locate(&array->groups, &key, insertion);
}

} // namespace

// Orders by period alone, which means the table holds at most one group per period. Comparing
// instead of subtracting keeps the result right for any pair of int32 values.
int sortDataSubscriptionGroupKey(const void* a, const void* b)
{
    int32_t x = periodOf(a);
    int32_t y = periodOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int initDataSubscriptionGroupArray(datasub_grparr* array, const patientdata_subscription_initarg* init)
{
    VESO_REQUIRE(array != nullptr && init != nullptr);
    int capacity = init->group_capacity < 0 ? kDefaultGroups : init->group_capacity;
    int recordSize = init->group_record_size;
    // Two lower bounds apply in turn, and the larger one wins, so a caller may ask for bigger
    // records but not for smaller ones than the group code needs.
    if (recordSize < kMinGroupRecordSize)
        recordSize = kMinGroupRecordSize;
    if (recordSize < kVESOCSDataSubscriptionGroupSize)
        recordSize = kVESOCSDataSubscriptionGroupSize;
    const int align = (int)alignof(std::max_align_t);
    // Rounds up to a multiple of the strictest alignment, so that pointers inside records laid end
    // to end stay aligned. With an alignment of 16, a size of 180 becomes 195 / 16 * 16 = 192.
    recordSize = (recordSize + align - 1) / align * align;
    // Clearing comes before the table is built, so a failed init leaves every callback null.
    std::memset(array, 0, sizeof(*array));
    if (initVESOSortedArray(&array->groups, capacity, 0, recordSize, sortDataSubscriptionGroupKey) != 0)
        return -1;
    array->kind = init->group_kind;
    array->addGroup = addDataSubscriptionGroupArrayGroup;
    array->delGroup = delDataSubscriptionGroupArrayGroup;
    array->getGroup = getDataSubscriptionGroupArrayGroup;
    array->pick = pickDataSubscriptionGroupInGroupArray;
    array->addEntry = addDataSubscriptionEntryToGroupArray;
    array->delEntry = delDataSubscriptionEntryFromGroupArray;
    array->updateEntry = updateDataSubscriptionEntryInGroupArray;
    array->setTimer = setDataSubscriptionGroupArrayTimer;
    array->init_group = init->init_group;
    array->destroy_group = init->destroy_group;
    array->add_to_group = init->add_to_group;
    array->del_from_group = init->del_from_group;
    array->getGroupByIndex = getDataSubscriptionGroupArrayGroupByIndex;
    array->getSize = getDataSubscriptionGroupArraySize;
    return 0;
}

// Returns 1 for a new group, 0 when the period already has one and -1 on failure. The record is
// built in a zeroed scratch block, inserted by its period, and then initialised in its place in
// the table.
int addDataSubscriptionGroupArrayGroup(datasub_grparr* array, const patdata_subgrp_idinfo* group)
{
    VESO_REQUIRE(array != nullptr && group != nullptr);
    if (group->kind != array->kind || group->period_us < 0)
        return -1;
    // The existing group stays untouched here, even if the request carries a different
    // group_index.
    if (groupIndexOf(array, group->period_us, nullptr) >= 0)
        return 0;
    int recordSize = array->groups.getElementSize(&array->groups);
    void* fresh = std::calloc(1, (size_t)recordSize);
    if (fresh == nullptr)
        return -1;
    datasub_grp_head* head = static_cast<datasub_grp_head*>(fresh);
    head->group_index = group->group_index;
    head->period_us = group->period_us;
    head->kind = group->kind;
    int rc = array->groups.add(&array->groups, fresh);
    std::free(fresh);
    if (rc != 0)
        return -1;
    // Sorted insertion decides the position, so the record is looked up again; init_group must
    // work on the stored record, not on the scratch copy freed above.
    int index = groupIndexOf(array, group->period_us, nullptr);
    patientdata_subgrp_initarg init = {group->kind, group->group_index, group->period_us, 0};
    // A missing or failing init_group takes the record out again, so no half-made group stays in
    // the table. destroy_group is not called on this path, so a failing init_group has to release
    // what it acquired itself.
    if (array->init_group == nullptr || array->init_group(headAt(array, index), init) != 0) {
        array->groups.removeAtIndex(&array->groups, index);
        return -1;
    }
    return 1;
}

// Finds the group by period; the kind and group_index of the request are not looked at.
int delDataSubscriptionGroupArrayGroup(datasub_grparr* array, const patdata_subgrp_idinfo* group)
{
    VESO_REQUIRE(array != nullptr && group != nullptr);
    if (group->period_us < 0)
        return -1;
    int index = groupIndexOf(array, group->period_us, nullptr);
    if (index < 0)
        return -1;
    // By position: the destroy callback zeroes the period, the sort key.
    int rc = array->destroy_group != nullptr ? array->destroy_group(headAt(array, index)) : 0;
    // The record is removed even when the destroy callback failed; the combined result still
    // reports that failure.
    rc |= array->groups.removeAtIndex(&array->groups, index);
    return rc;
}

void* getDataSubscriptionGroupArrayGroup(datasub_grparr* array, const patdata_subgrp_idinfo* group)
{
    VESO_REQUIRE_OR_NULL(array != nullptr && group != nullptr);
    return array->groups.get(&array->groups, group);
}

void* getDataSubscriptionGroupArrayGroupByIndex(datasub_grparr* array, int index)
{
    VESO_REQUIRE_OR_NULL(array != nullptr);
    return index < 0 ? nullptr : array->groups.getAtIndex(&array->groups, index);
}

int getDataSubscriptionGroupArraySize(datasub_grparr* array)
{
    VESO_REQUIRE(array != nullptr);
    return array->groups.getSize(&array->groups);
}

// The smaller period is the faster group, which is what the FASTEST override mode asks for.
int pickDataSubscriptionGroupInGroupArray(datasub_grparr* array, int a, int b)
{
    VESO_REQUIRE(array != nullptr && a >= 0 && b >= 0);
    return a < b ? a : b;
}

// The group of exactly the period, else the one with the largest period
// below it, else the smallest.
int addDataSubscriptionEntryToGroupArray(datasub_grparr* array, int id, int* period)
{
    VESO_REQUIRE(array != nullptr && period != nullptr);
    if (*period < 0)
        return -1;
    // Without groups the call succeeds but places the id nowhere and leaves *period as requested.
    if (array->groups.getSize(&array->groups) == 0)
        return 0;
    int insertion = 0;
    int index = groupIndexOf(array, *period, &insertion);
    // The insertion point is where the missing period would go, so the group before it is the next
    // faster one. With groups of 10000, 50000 and 200000, a request for 60000 has insertion point
    // 2 and lands in 50000; a request for 5000 has insertion point 0 and lands in 10000.
    if (index < 0)
        index = insertion > 0 ? insertion - 1 : 0;
    if (array->add_to_group == nullptr)
        return -1;
    datasub_grp_head* group = headAt(array, index);
    int rc = array->add_to_group(group, id);
    // The caller gets back the period of the group actually chosen. It must keep this value, since
    // removal looks for an exact match.
    if (rc >= 0)
        *period = group->period_us;
    return rc;
}

// There is no fallback to a neighbouring group as there is on adding: the period has to be the one
// the add wrote back, and a negative or unmatched one is refused.
int delDataSubscriptionEntryFromGroupArray(datasub_grparr* array, int id, int period)
{
    VESO_REQUIRE(array != nullptr);
    int index = period < 0 ? -1 : groupIndexOf(array, period, nullptr);
    VESO_REQUIRE(index >= 0);
    if (array->del_from_group == nullptr)
        return -1;
    return array->del_from_group(headAt(array, index), id);
}

int updateDataSubscriptionEntryInGroupArray(datasub_grparr* array, int id, int current, int* period,
                                            VESODataSubscriptionOverrideMode mode)
{
    VESO_REQUIRE(array != nullptr && period != nullptr);
    if (*period == current)
        return 0;
    // With a current period of 50000 and a request for 200000, this mode turns the request back
    // into 50000, and the id is then taken out and put back into the same group.
    if (mode == VESO_DATASUB_OVERRIDE_FASTEST)
        *period = pickDataSubscriptionGroupInGroupArray(array, current, *period);
    // Removal goes first and must succeed, so the id is not listed in two groups at once and
    // served twice.
    if (delDataSubscriptionEntryFromGroupArray(array, id, current) < 0)
        return -1;
    return addDataSubscriptionEntryToGroupArray(array, id, period);
}

// Sets the groups present at the time of the call; a group added afterwards has no divider until
// this runs again. The timer period must be positive because it divides.
int setDataSubscriptionGroupArrayTimer(datasub_grparr* array, schedtimer* timer)
{
    VESO_REQUIRE(array != nullptr && timer != nullptr && timer->period > 0);
    int count = array->groups.getSize(&array->groups);
    for (int i = 0; i < count; i++) {
        datasub_grp_head* group = headAt(array, i);
        group->timer = timer;
        // Whole-number division: a group of 50000 on a timer of 2000 gets 25, while 5000 gets 2. A
        // group faster than the timer gets 0, which countDataSubscriptionGroupDueTicks treats as
        // never due.
        group->divider = group->period_us / timer->period;
    }
    return 0;
}

int countDataSubscriptionGroupDueTicks(const datasub_grp_head* group, int last, int tick)
{
    if (group == nullptr || group->divider <= 0 || tick < 0)
        return 0;
    int d = group->divider;
    // Tick 0 counts as due here for any positive divider, since 0 leaves no remainder.
    if (last < 0 || last >= tick)
        return tick % d == 0 ? 1 : 0;
    // Counts multiples of the divider up to each end and subtracts. With divider 5, last 7 and
    // tick 16 this is 3 - 1 = 2, for the ticks 10 and 15; last itself is excluded and tick
    // included.
    return tick / d - last / d;
}

int destroyDataSubscriptionGroupArray(datasub_grparr* array)
{
    VESO_REQUIRE(array != nullptr);
    int rc = 0;
    int count = array->groups.getSize(&array->groups);
    // The group callbacks run while the records still exist; the table storage goes afterwards.
    // Without a destroy callback the loop ends at once, and failures are gathered without stopping
    // the teardown.
    for (int i = 0; i < count && array->destroy_group != nullptr; i++)
        rc |= array->destroy_group(headAt(array, i));
    rc |= deleteVESOSortedArray(&array->groups);
    array->addGroup = nullptr;
    array->delGroup = nullptr;
    array->getGroup = nullptr;
    array->pick = nullptr;
    array->addEntry = nullptr;
    array->delEntry = nullptr;
    array->updateEntry = nullptr;
    array->setTimer = nullptr;
    array->init_group = nullptr;
    array->destroy_group = nullptr;
    array->add_to_group = nullptr;
    array->del_from_group = nullptr;
    return rc;
}
