// The records of the general service's patient, simulator and profile
// lists and of its chain actions, as the core service hands them over: the
// list entries it converts into reply entries, the conversion row that
// names how, and the argument with which an action's outcome is turned
// into an event.
// These records live in memory only; the wire forms are the protocol's.
#pragma once

#include "VESOCoreServiceActionSource.h"

#include <cstdint>

constexpr int CDGS_LIST_NAME_SIZE = 128;

// An entry of the local or learned patient list.
struct cdgs_patlist_elem {
    int32_t key[2]; // both the patient id AND 0xFFFF0000
    int32_t patientId;
    int32_t patientType;
    int32_t templateId; // the id the patient was opened from
    char name[CDGS_LIST_NAME_SIZE];
    int32_t state; // VESOPatientState
    float speed;
    int32_t reserved;
};
static_assert(sizeof(cdgs_patlist_elem) == 160);

// An entry of the local or learned simulator list.
struct cdgs_simlist_elem {
    int32_t key[2]; // both the simulator id AND 0xFFFF0000
    int32_t simulatorId;
    char name[CDGS_LIST_NAME_SIZE];
    int32_t state;           // 0 registered, 0x11 attached, 0x19 free
    int32_t attachedPatient; // 0x7FFFFFFF none
    float word;              // -1.0 for an entry a local engine registered
    int32_t reserved;
};
static_assert(sizeof(cdgs_simlist_elem) == 156);

// An entry of the patient-profile list.
struct cdgs_profile_elem {
    int32_t key[2];
    int32_t profileId;
    char name[CDGS_LIST_NAME_SIZE];
    char description[256];
    int32_t reserved[2];
};
static_assert(sizeof(cdgs_profile_elem) == 404);

struct cs_info_list;

// Turns one list entry into one converted entry; 0 or -1.
typedef int (*cs_adinfo_convert_fn)(cs_info_list* list, void* out, const void* in);

// A conversion row: the list's entry size, the converted entry's size, the
// time to live and the conversion; the other slots are not used by the
// core service and stay empty.
struct cs_adinfo_procgrp {
    int32_t entrySize;
    int32_t convertedSize;
    int32_t timeToLive;
    void* sort;
    cs_adinfo_convert_fn convert;
    void* unused[4];
};

// The open and save records: the template id and the patient's name.
struct app_pat_temp {
    int32_t templateId;
    const char* name; // null: the directory's default name
    int32_t words[3];
};

// The argument of a chain action; the caller zeroes it.
struct cdgs_chainacion_arg {
    cs_action_src source;
    int32_t hasSource;
    void* argument; // the action's own record
    int32_t success; // 1 the action succeeded
    // save as: the name length; update: the update kind; onset: the onset
    // kind; labour paused: the value; baby delivered: the one-minute Apgar
    int32_t word1;
    int32_t word2; // save as: 1 for a copy; baby delivered: the five-minute Apgar
};
