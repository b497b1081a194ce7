// Model-data and patient-data group records and their row operations.
// A group keeps its subscription ids ascending in sub_ids and one row per
// id at the same position in each of its columns; every row operation
// keeps ids and columns the same length, and a row insertion that fails
// part-way removes what it inserted. New rows are zero-filled; the owners
// set them right after adding.
#include "VESOCoreServiceDataSubscription.h"

#include "CSLog.h"

#include <cstring>

namespace {

// Keeps subscription groups as a sorted id array with parallel columns, where an id's position is
// the row number in each column. Callers that hold a group only as void* use the init, destroy,
// add and delete functions, which pick the record type from the kind in the head; add and delete
// then go through the function pointers that init put in the record. Both kinds end in the same
// insertRow and removeRow, while set and get work on the typed records. A group has to be
// initialised before its row operations are used.
const int kMaxColumns = 3;
const int kDefaultRows = 128;
const int kDefaultRowStep = 64;

// The columns of a group of a known kind, in row-operation order; 0 for
// another kind.
int columnsOf(void* group, varray* columns[kMaxColumns])
{
    // The cast works for both record types because head is the first member of each.
    datasub_grp_head* head = static_cast<datasub_grp_head*>(group);
    if (head->kind == VESO_GROUP_KIND_MODEL_DATA) {
        modeldata_sub_grp* g = static_cast<modeldata_sub_grp*>(group);
        columns[0] = &g->variable_index;
        columns[1] = &g->model_reference;
        return 2;
    }
    if (head->kind == VESO_GROUP_KIND_PATIENT_DATA) {
        patientdata_sub_grp* g = static_cast<patientdata_sub_grp*>(group);
        columns[0] = &g->reference;
        columns[1] = &g->value;
        columns[2] = &g->update_mode;
        return 3;
    }
    return 0;
}

int rowOf(datasub_grp_head* head, int id)
{
    // The result is negative when the id is not in the group; otherwise it is the row, and 0 is a
    // valid one.
    return head->sub_ids.locate(&head->sub_ids, &id, nullptr);
}

int insertRow(void* group, int id)
{
    datasub_grp_head* head = static_cast<datasub_grp_head*>(group);
    varray* columns[kMaxColumns];
    int n = columnsOf(group, columns);
    if (head->sub_ids.add(&head->sub_ids, &id) != 0)
        return -1;
    // The position is known only after the sorted insert. With ids 3 and 9, adding 5 puts it at
    // row 1, and inserting at row 1 in each column moves the row of 9 to 2 along with its id.
    int row = rowOf(head, id);
    // An int32 zero has the same bits as 0.0f, so it serves the float column too.
    const int32_t zero = 0;
    for (int i = 0; i < n; i++) {
        if (columns[i]->add(columns[i], row, &zero) < 0) {
            // Only the columns before i have the new row, so only those are undone. The id goes as
            // well, or the ids after it would point one row too far.
            for (int j = 0; j < i; j++)
                columns[j]->remove(columns[j], row);
            head->sub_ids.removeAtIndex(&head->sub_ids, row);
            return -1;
        }
    }
    return 0;
}

int removeRow(void* group, int id)
{
    datasub_grp_head* head = static_cast<datasub_grp_head*>(group);
    varray* columns[kMaxColumns];
    int n = columnsOf(group, columns);
    // Looked up once, before anything is removed, since the same position is needed for the
    // columns and for the id.
    int row = rowOf(head, id);
    if (row < 0)
        return -1;
    for (int i = 0; i < n; i++)
        columns[i]->remove(columns[i], row);
    head->sub_ids.removeAtIndex(&head->sub_ids, row);
    // Returns the row the id had, whereas insertRow returns 0 on success; callers of either should
    // test for a negative result.
    return row;
}

// The row must come from rowOf. The pointer should not be kept across an insertion or removal, as
// those shift the rows.
int32_t* cell(varray* column, int row)
{
    return static_cast<int32_t*>(column->get(column, row));
}

void fillRowOperations(modeldata_sub_grp* g)
{
    g->add = addModelDataSubscriptionToGroup;
    g->set = setModelDataSubscriptionInGroup;
    g->del = delModelDataSubscriptionFromGroup;
}

void fillRowOperations(patientdata_sub_grp* g)
{
    g->add = addPatientDataSubscriptionToGroup;
    g->set = setPatientDataSubscriptionInGroup;
    g->get = getPatientDataSubscriptionFromGroup;
    g->del = delPatientDataSubscriptionFromGroup;
    g->setUpdateMode = setPatientDataSubscriptionUpdateModeInGroup;
}

// The group's own add or delete row operation, by its kind.
int callRowOperation(void* group, int id, bool add)
{
    int kind = static_cast<datasub_grp_head*>(group)->kind;
    if (kind == VESO_GROUP_KIND_MODEL_DATA) {
        modeldata_sub_grp* g = static_cast<modeldata_sub_grp*>(group);
        // Called through the record's pointer and not directly, so a group whose pointer was
        // replaced uses its replacement.
        return (add ? g->add : g->del)(g, id);
    }
    if (kind == VESO_GROUP_KIND_PATIENT_DATA) {
        patientdata_sub_grp* g = static_cast<patientdata_sub_grp*>(group);
        return (add ? g->add : g->del)(g, id);
    }
    return -1;
}

} // namespace

int sortDataSubscriptionIDKey(const void* a, const void* b)
{
    int32_t x, y;
    // Copied out because a void pointer promises no alignment for int32.
    std::memcpy(&x, a, sizeof(x));
    std::memcpy(&y, b, sizeof(y));
    // Compared rather than subtracted: the difference of a large positive and a large negative id
    // would overflow and turn the order round.
    return x < y ? -1 : (x > y ? 1 : 0);
}

int initVESOCSDataSubscriptionGroup(void* group, patientdata_subgrp_initarg init)
{
    VESO_REQUIRE(group != nullptr);
    // Checked before the first write, so a group of another kind is left untouched.
    if (init.kind != VESO_GROUP_KIND_MODEL_DATA && init.kind != VESO_GROUP_KIND_PATIENT_DATA)
        return -1;
    datasub_grp_head* head = static_cast<datasub_grp_head*>(group);
    head->group_index = init.group_index;
    head->period_us = init.period_us;
    head->kind = init.kind;
    head->divider = -1;
    head->timer = nullptr;
    int rows = init.capacity <= 0 ? kDefaultRows : init.capacity;
    // A capacity of 10 gives 10 rows and a growth step of 5; 0 or less gives the defaults, 128 and
    // 64.
    int step = init.capacity <= 0 ? kDefaultRowStep : init.capacity / 2;
    if (initVESOSortedArray(&head->sub_ids, rows, step, sizeof(int32_t), sortDataSubscriptionIDKey) != 0)
        return -1;
    varray* columns[kMaxColumns];
    // Depends on head->kind having been set above, as columnsOf reads it from the record.
    int n = columnsOf(group, columns);
    for (int i = 0; i < n; i++) {
        if (initVESOArray(columns[i], rows, step, sizeof(int32_t)) != 0) {
            // Column i failed, so only the ones before it and the id array are released, and the
            // group is left without storage.
            for (int j = 0; j < i; j++)
                deleteVESOArray(columns[j]);
            deleteVESOSortedArray(&head->sub_ids);
            return -1;
        }
    }
    // Filled in last, once the id array and all columns exist.
    if (init.kind == VESO_GROUP_KIND_MODEL_DATA)
        fillRowOperations(static_cast<modeldata_sub_grp*>(group));
    else
        fillRowOperations(static_cast<patientdata_sub_grp*>(group));
    return 0;
}

int destroyVESOCSDataSubscriptionGroup(void* group)
{
    VESO_REQUIRE(group != nullptr);
    datasub_grp_head* head = static_cast<datasub_grp_head*>(group);
    varray* columns[kMaxColumns];
    int n = columnsOf(group, columns);
    // An unknown kind is refused before anything is released, because its columns cannot be told.
    if (n == 0)
        return -1;
    int rc = deleteVESOSortedArray(&head->sub_ids);
    // The results are or-ed together, so a failure does not stop the other arrays from being
    // released and still shows in the return value.
    for (int i = 0; i < n; i++)
        rc |= deleteVESOArray(columns[i]);
    // The size is worked out from the kind before memset runs, which then clears the kind and the
    // function pointers with the rest.
    std::memset(group, 0,
                head->kind == VESO_GROUP_KIND_MODEL_DATA ? sizeof(modeldata_sub_grp) : sizeof(patientdata_sub_grp));
    // Written after the clearing, which would otherwise leave 0 here instead of the -1 that means
    // unset.
    head->group_index = -1;
    head->divider = -1;
    head->timer = nullptr;
    return rc;
}

int addCSDataSubscriptionToGroup(void* group, int id)
{
    VESO_REQUIRE(group != nullptr);
    // The row operation checks the id; a group of an unknown kind gives -1.
    return callRowOperation(group, id, true);
}

int delCSDataSubscriptionFromGroup(void* group, int id)
{
    VESO_REQUIRE(group != nullptr);
    return callRowOperation(group, id, false);
}

// ---- model-data rows ----

int addModelDataSubscriptionToGroup(modeldata_sub_grp* group, int id)
{
    VESO_REQUIRE(group != nullptr && id >= 0);
    return insertRow(group, id);
}

int setModelDataSubscriptionInGroup(modeldata_sub_grp* group, int id, int variableIndex, int modelReference)
{
    // The variable index must not be negative; the model reference is stored as it comes, whatever
    // its sign.
    VESO_REQUIRE(group != nullptr && id >= 0 && variableIndex >= 0);
    int row = rowOf(&group->head, id);
    if (row < 0)
        return -1;
    *cell(&group->variable_index, row) = variableIndex;
    *cell(&group->model_reference, row) = modelReference;
    // The row number is returned, so success is any value from 0 up, not just 0.
    return row;
}

int delModelDataSubscriptionFromGroup(modeldata_sub_grp* group, int id)
{
    VESO_REQUIRE(group != nullptr && id >= 0);
    return removeRow(group, id);
}

// ---- patient-data rows ----

int addPatientDataSubscriptionToGroup(patientdata_sub_grp* group, int id)
{
    VESO_REQUIRE(group != nullptr && id >= 0);
    return insertRow(group, id);
}

int setPatientDataSubscriptionInGroup(patientdata_sub_grp* group, int id, const pat_subgrp_setarg* row)
{
    VESO_REQUIRE(group != nullptr && id >= 0 && row != nullptr);
    int position = rowOf(&group->head, id);
    if (position < 0)
        return -1;
    *cell(&group->reference, position) = row->reference;
    // The float's bits are copied into the int32 cell. A plain assignment would convert the
    // number, and 0.5 would be stored as 0.
    std::memcpy(cell(&group->value, position), &row->value, sizeof(float));
    *cell(&group->update_mode, position) = row->update_mode;
    return position;
}

int getPatientDataSubscriptionFromGroup(patientdata_sub_grp* group, int id, pat_subgrp_setarg* row)
{
    VESO_REQUIRE(group != nullptr && id >= 0 && row != nullptr);
    int position = rowOf(&group->head, id);
    // Nothing has been written to row at this point, so the caller's values survive a missing id.
    if (position < 0)
        return -1;
    row->reference = *cell(&group->reference, position);
    // The reverse of the copy in the set operation, giving back the exact float that was stored.
    std::memcpy(&row->value, cell(&group->value, position), sizeof(float));
    row->update_mode = *cell(&group->update_mode, position);
    return position;
}

int delPatientDataSubscriptionFromGroup(patientdata_sub_grp* group, int id)
{
    VESO_REQUIRE(group != nullptr && id >= 0);
    return removeRow(group, id);
}

int setPatientDataSubscriptionUpdateModeInGroup(patientdata_sub_grp* group, int id, int mode)
{
    VESO_REQUIRE(group != nullptr && id >= 0);
    // Modes 0 to 4 are accepted. A mode of 5 or -1 is refused before the row is looked up, so the
    // stored mode stays as it was.
    if (mode < VESO_UPDATE_MODE_NONE || mode > VESO_UPDATE_MODE_FLUIDS)
        return -1;
    int position = rowOf(&group->head, id);
    if (position < 0)
        return -1;
    *cell(&group->update_mode, position) = mode;
    return position;
}
