// The data-subscription agent veso_cm_patsub_agent and its slot-less twin
// patdata_subpub_array: one requester's table of subscribed or published
// patient variables, found by id, alias, variable key or name, each entry
// kept in one period group of the embedded group array datasub_grparr so
// that the owner's periodic thread serves it at its group's period.
#pragma once

#include "Scheduler.h"
#include "VESOMisc.h"

#include <pthread.h>
#include <cstdint>

#define VESO_DATASUB_NAME_SIZE 32    // at most 31 characters and the terminator
#define VESO_DATASUB_MAX_ENTRIES 3813 // ids 0 to 3812
#define VESO_DATASUB_NO_KEY 0x7fffffff
#define VESO_DATASUB_NO_OWNER 0x7fffffff
#define VESO_DATASUB_NEW_SUB_MODE 5

// 0: a repeated request moves its entry to the requested period; 1: to the
// smaller of its current and the requested period.
typedef int32_t VESODataSubscriptionOverrideMode;
#define VESO_DATASUB_OVERRIDE_MOVE 0
#define VESO_DATASUB_OVERRIDE_FASTEST 1

// The key of an entry and the form of every request.
struct veso_datasubscription_idinfo {
    int32_t id;
    char alias[VESO_DATASUB_NAME_SIZE]; // empty when none
    int32_t variable_key;               // VESO_DATASUB_NO_KEY for none
    char name[VESO_DATASUB_NAME_SIZE];  // empty when none
};

// The head of every entry record; the owner's words follow it.
struct veso_patient_data_subscription_enrty {
    int32_t owner_ref; // VESO_DATASUB_NO_OWNER at creation
    int32_t id;
    int32_t variable_key;
    char name[VESO_DATASUB_NAME_SIZE];
    char alias[VESO_DATASUB_NAME_SIZE]; // the request's alias, or its name
    int32_t owner_word;
    int32_t sub_mode;  // VESO_DATASUB_NEW_SUB_MODE at creation
    int32_t period_us; // the period of the entry's group
};
static_assert(sizeof(veso_patient_data_subscription_enrty) == 88, "the entry head is 88 bytes");

// ---- period groups ----

struct patdata_subgrp_idinfo {
    int32_t group_index;
    int32_t period_us; // not negative
    int32_t kind;
};

struct patientdata_subgrp_initarg {
    int32_t kind; // 0 model data, 1 patient data
    int32_t group_index;
    int32_t period_us;
    int32_t capacity; // of the id array; 0 or less: 128 growing by 64
};

// The common head of every group record; the rest belongs to the group
// callbacks. The group array writes the first three words.
struct datasub_grp_head {
    int32_t group_index; // -1 after destroy
    int32_t period_us;   // the sort key of the group table
    int32_t kind;
    vsarray sub_ids;  // int32 subscription ids, ascending
    int32_t divider;  // period in ticks of the owner's timer; -1 until set
    schedtimer* timer; // null until set
};

struct patientdata_subscription_initarg {
    int32_t group_kind;
    int32_t entry_size; // raised to 88
    int32_t override_mode; // 0 or 1
    int32_t capacity; // 0 or less: 256; grows by capacity / 2 up to 3813 entries
    int32_t group_capacity; // negative: 32
    int32_t group_capacity_copy; // not read: init takes group_capacity
    int32_t group_record_size; // raised to what the group records need (180 at least)
    int32_t group_kind_copy; // not read: init takes group_kind
    int (*init_group)(void* group, patientdata_subgrp_initarg init);
    int (*destroy_group)(void* group);
    int (*add_to_group)(void* group, int id);
    int (*del_from_group)(void* group, int id);
};

struct datasub_grparr {
    int32_t kind; // the only kind of group this array accepts
    vsarray groups; // group records by ascending period, fixed capacity

    int (*addGroup)(datasub_grparr*, const patdata_subgrp_idinfo*);
    int (*delGroup)(datasub_grparr*, const patdata_subgrp_idinfo*);
    void* (*getGroup)(datasub_grparr*, const patdata_subgrp_idinfo*);
    int (*pick)(datasub_grparr*, int a, int b);
    int (*addEntry)(datasub_grparr*, int id, int* period);
    int (*delEntry)(datasub_grparr*, int id, int period);
    int (*updateEntry)(datasub_grparr*, int id, int current, int* period, VESODataSubscriptionOverrideMode);
    int (*setTimer)(datasub_grparr*, schedtimer*);

    int (*init_group)(void* group, patientdata_subgrp_initarg init);
    int (*destroy_group)(void* group);
    int (*add_to_group)(void* group, int id);
    int (*del_from_group)(void* group, int id);

    void* (*getGroupByIndex)(datasub_grparr*, int index);
    int (*getSize)(datasub_grparr*);
};

int sortDataSubscriptionGroupKey(const void* a, const void* b);
// Called by the agent's init with the agent's init record: a fixed table of
// at most capacity groups (negative: 32) of the given kind, each record at
// least as large as the group records of this library need.
int initDataSubscriptionGroupArray(datasub_grparr* array, const patientdata_subscription_initarg* init);
int addDataSubscriptionGroupArrayGroup(datasub_grparr* array, const patdata_subgrp_idinfo* group);
int delDataSubscriptionGroupArrayGroup(datasub_grparr* array, const patdata_subgrp_idinfo* group);
void* getDataSubscriptionGroupArrayGroup(datasub_grparr* array, const patdata_subgrp_idinfo* group);
void* getDataSubscriptionGroupArrayGroupByIndex(datasub_grparr* array, int index);
int getDataSubscriptionGroupArraySize(datasub_grparr* array);
int pickDataSubscriptionGroupInGroupArray(datasub_grparr* array, int a, int b);
int addDataSubscriptionEntryToGroupArray(datasub_grparr* array, int id, int* period);
int delDataSubscriptionEntryFromGroupArray(datasub_grparr* array, int id, int period);
int updateDataSubscriptionEntryInGroupArray(datasub_grparr* array, int id, int current, int* period,
                                            VESODataSubscriptionOverrideMode mode);
int setDataSubscriptionGroupArrayTimer(datasub_grparr* array, schedtimer* timer);
// How many of the group's due ticks (multiples of its divider) lie in
// (last, tick]: the periods that one cycle at tick serves when the cycle
// before it ran at last. A consumer that wakes late runs a single cycle for
// the newest tick count; testing that count alone would pass over a group
// whose due tick fell among the ticks it slept through, and that period
// would go without a value. With no earlier cycle (last below 0) or a tick
// count that did not advance, the tick alone is tested (0 or 1). Never due
// without a divider.
int countDataSubscriptionGroupDueTicks(const datasub_grp_head* group, int last, int tick);
int destroyDataSubscriptionGroupArray(datasub_grparr* array);

// ---- agent and array ----


struct patdata_subpub_array {
    VESODataSubscriptionOverrideMode override_mode;
    vesorcarray subs;  // the entries, keyed by alias (sortDataSubscriptionIDInfo)
    datasub_grparr groups;
    vsarray by_key;  // veso_datasubscription_idinfo copies by variable key
    vsarray by_name; // veso_datasubscription_idinfo copies by name
    pthread_mutex_t lock; // recursive; also subs' own lock
};

struct veso_cm_patsub_agent : patdata_subpub_array {
    int (*addSub)(veso_cm_patsub_agent*, int* period, const veso_datasubscription_idinfo* request);
    int (*delSub)(veso_cm_patsub_agent*, const veso_datasubscription_idinfo* request);
    int (*setSubTimer)(veso_cm_patsub_agent*, schedtimer* timer);
    int (*addGroup)(veso_cm_patsub_agent*, const patdata_subgrp_idinfo* group);
    int (*delGroup)(veso_cm_patsub_agent*, const patdata_subgrp_idinfo* group);
    void* (*getGroup)(veso_cm_patsub_agent*, const patdata_subgrp_idinfo* group);
    void* (*getSubByID)(veso_cm_patsub_agent*, int id);
    void* (*getSubByAlias)(veso_cm_patsub_agent*, const char* alias);
    void* (*getSubByKey)(veso_cm_patsub_agent*, int variableKey);
    void* (*getSubByName)(veso_cm_patsub_agent*, const char* name);
};

int sortDataSubscriptionIDInfo(const void* a, const void* b);
int sortDataSubscriptionIDVariableKey(const void* a, const void* b);
int sortDataSubscriptionIDInfoByName(const void* a, const void* b);

// 1 with the matching entry's id in *id, 0 for none, -1 for an incomplete
// or contradictory request.
int hasVESODataSubscription(patdata_subpub_array* array, const veso_datasubscription_idinfo* request, int* id);

int initVESODataSubscriptionArray(patdata_subpub_array* array, const patientdata_subscription_initarg* init);
int destroyVESODataSubscriptionArray(patdata_subpub_array* array);
int addVESODataSubscription(patdata_subpub_array* array, int* period, const veso_datasubscription_idinfo* request);
int updateVESODataSubscription(patdata_subpub_array* array, int* period, int id);
int delVESODataSubscription(patdata_subpub_array* array, const veso_datasubscription_idinfo* request);
int setVESODataSubscriptionTimer(patdata_subpub_array* array, schedtimer* timer);
int addGroupVESODataSubscriptionArray(patdata_subpub_array* array, const patdata_subgrp_idinfo* group);
int delGroupVESODataSubscriptionArray(patdata_subpub_array* array, const patdata_subgrp_idinfo* group);
void* getGroupVESODataSubscriptionArray(patdata_subpub_array* array, const patdata_subgrp_idinfo* group);
void* getVESODataSubscriptionBySubID(patdata_subpub_array* array, int id);
void* getVESODataSubscriptionBySubAlias(patdata_subpub_array* array, const char* alias);
void* getVESODataSubscriptionByVarkey(patdata_subpub_array* array, int variableKey);
void* getVESODataSubscriptionByVarname(patdata_subpub_array* array, const char* name);

int initVESODataSubscriptionAgent(veso_cm_patsub_agent* agent, const patientdata_subscription_initarg* init);
int destroyVESODataSubscriptionAgent(veso_cm_patsub_agent* agent);
int addSubToVESODataSubscription(veso_cm_patsub_agent* agent, int* period,
                                 const veso_datasubscription_idinfo* request);
int delSubFromVESODataSubscription(veso_cm_patsub_agent* agent, const veso_datasubscription_idinfo* request);
int setSubTimerForVESODataSubscription(veso_cm_patsub_agent* agent, schedtimer* timer);
int addGroupToVESODataSubscription(veso_cm_patsub_agent* agent, const patdata_subgrp_idinfo* group);
int delGroupFromVESODataSubscription(veso_cm_patsub_agent* agent, const patdata_subgrp_idinfo* group);
void* getGroupFromVESODataSubscription(veso_cm_patsub_agent* agent, const patdata_subgrp_idinfo* group);
void* getSubFromVESODataSubscriptionByID(veso_cm_patsub_agent* agent, int id);
void* getSubFromVESODataSubscriptionByAlias(veso_cm_patsub_agent* agent, const char* alias);
void* getSubFromVESODataSubscriptionByKey(veso_cm_patsub_agent* agent, int variableKey);
void* getSubFromVESODataSubscriptionByName(veso_cm_patsub_agent* agent, const char* name);
