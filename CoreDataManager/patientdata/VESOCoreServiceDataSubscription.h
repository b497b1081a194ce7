// The period-group records of the core service's subscriptions: model-data
// groups (kind 0) of the patient record's model subscriptions and
// patient-data groups (kind 1) of a client's data controller, each a sorted
// id array with one row per id in parallel columns, and the four callbacks
// through which a group array creates, destroys and fills them.
#pragma once

#include "VESODataSubscription.h"

#include <cstdint>

#define VESO_GROUP_KIND_MODEL_DATA 0
#define VESO_GROUP_KIND_PATIENT_DATA 1

// Update modes of a patient-data row.
#define VESO_UPDATE_MODE_NONE 0
#define VESO_UPDATE_MODE_CHANGE 1
#define VESO_UPDATE_MODE_OVERRIDE 2
#define VESO_UPDATE_MODE_RESET 3
#define VESO_UPDATE_MODE_FLUIDS 4

// Row i of every column belongs to the i-th id of head.sub_ids.
struct modeldata_sub_grp {
    datasub_grp_head head;
    varray variable_index;  // int32
    varray model_reference; // int32

    int (*add)(modeldata_sub_grp*, int id);
    int (*set)(modeldata_sub_grp*, int id, int variableIndex, int modelReference);
    int (*del)(modeldata_sub_grp*, int id);
};

struct patientdata_sub_grp {
    datasub_grp_head head;
    varray reference;   // int32
    varray value;       // float, kept in an int32 column
    varray update_mode; // int32

    int (*add)(patientdata_sub_grp*, int id);
    int (*set)(patientdata_sub_grp*, int id, const struct pat_subgrp_setarg*);
    int (*get)(patientdata_sub_grp*, int id, struct pat_subgrp_setarg*);
    int (*del)(patientdata_sub_grp*, int id);
    int (*setUpdateMode)(patientdata_sub_grp*, int id, int mode);
};

struct pat_subgrp_setarg {
    int32_t reference;
    float value;
    int32_t update_mode; // 0 to 4
};

// The size every group record of a group array of this library needs.
constexpr int kVESOCSDataSubscriptionGroupSize =
    sizeof(modeldata_sub_grp) > sizeof(patientdata_sub_grp) ? (int)sizeof(modeldata_sub_grp)
                                                            : (int)sizeof(patientdata_sub_grp);

int initVESOCSDataSubscriptionGroup(void* group, patientdata_subgrp_initarg init);
int destroyVESOCSDataSubscriptionGroup(void* group);
int addCSDataSubscriptionToGroup(void* group, int id);
int delCSDataSubscriptionFromGroup(void* group, int id);

int sortDataSubscriptionIDKey(const void* a, const void* b);

int addModelDataSubscriptionToGroup(modeldata_sub_grp* group, int id);
int setModelDataSubscriptionInGroup(modeldata_sub_grp* group, int id, int variableIndex, int modelReference);
int delModelDataSubscriptionFromGroup(modeldata_sub_grp* group, int id);

int addPatientDataSubscriptionToGroup(patientdata_sub_grp* group, int id);
int setPatientDataSubscriptionInGroup(patientdata_sub_grp* group, int id, const pat_subgrp_setarg* row);
int getPatientDataSubscriptionFromGroup(patientdata_sub_grp* group, int id, pat_subgrp_setarg* row);
int delPatientDataSubscriptionFromGroup(patientdata_sub_grp* group, int id);
int setPatientDataSubscriptionUpdateModeInGroup(patientdata_sub_grp* group, int id, int mode);
