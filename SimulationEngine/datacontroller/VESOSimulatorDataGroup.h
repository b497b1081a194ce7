// The period group of a board's subscriptions and publications: the group
// records that the simulator data controller's two data-subscription agents
// hold, one per period. Beside the sorted subscription ids of the common
// head a group keeps, row by row at the position of each id, the engine
// variable it reads, the last value (sent, or waiting to be applied), a
// pending word and the scale. The owning agent serialises every access.
#pragma once

#include "VESODataSubscription.h"

#include <cstdint>

// The only group kind these records accept.
#define VESO_SIMSUB_GROUP_KIND 0

struct sim_subgrp_setarg {
    int32_t sepid;
    float value;
    int32_t pending; // negative: left as it is
    int32_t scale;   // negative: left as it is
};

struct simulator_data_sub_grp {
    datasub_grp_head head;
    varray sepids;  // int32
    varray values;  // float
    varray pending; // int32: 1 while a published value waits to be applied
    varray scales;  // int32

    int (*add)(simulator_data_sub_grp*, int id);
    int (*set)(simulator_data_sub_grp*, int id, const sim_subgrp_setarg*);
    int (*del)(simulator_data_sub_grp*, int id);
};

// The agent's group callbacks.
int initVESOSEDataSubscriptionGroup(void* group, patientdata_subgrp_initarg init);
int destroyVESOSEDataSubscriptionGroup(void* group);
int addSEDataSubscriptionToGroup(void* group, int id);
int delSEDataSubscriptionFromGroup(void* group, int id);

// The row operations installed in the record.
int addSimulatorDataSubscriptionToGroup(simulator_data_sub_grp* group, int id);
int setSimulatorDataSubscriptionInGroup(simulator_data_sub_grp* group, int id, const sim_subgrp_setarg* arg);
int delSimulatorDataSubscriptionFromGroup(simulator_data_sub_grp* group, int id);

// The row of an id, or -1.
int getSimulatorDataSubscriptionRow(simulator_data_sub_grp* group, int id);
