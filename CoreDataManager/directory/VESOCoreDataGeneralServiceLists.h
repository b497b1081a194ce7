// The directory's eight advertise lists and their records: for patients,
// patient profiles, simulators and services a local list (this server's
// entries) and a remote list (what the neighbours announced), each an
// information list with a recursive mutex of its own; the entry records,
// their advertised forms, the per-kind table the lists are set up from, and
// the records with which the core service hands over its chain actions.
// Entries live in memory only; the advertised forms are what an
// announcement carries, in host order here (the announcement codec writes
// and reads them field by field in network order).
#pragma once

#include "VESOCoreServiceActionSource.h"
#include "VESOInformationList.h"

#include <cstdint>

constexpr int CDGS_LIST_NAME_SIZE = 128;
constexpr int CDGS_DESCRIPTION_SIZE = 256;
constexpr int CDGS_SERVICE_NAME_SIZE = 256;
// Every list's time to live, in ageing periods.
constexpr int CDGS_LIST_TTL = 8;

// List kinds.
enum { CDGS_LIST_PATIENTS = 0, CDGS_LIST_PROFILES = 1, CDGS_LIST_SIMULATORS = 2, CDGS_LIST_SERVICES = 3 };
constexpr int CDGS_LIST_KINDS = 4;

// The head every entry starts with. The lists sort on (key[0], key[1], id);
// the key pair names the server that owns the entry.
struct cdgs_adinfo_head {
    int32_t ttl;
    int32_t key[2];
    int32_t id;
};

// An entry of the local or remote patient list.
struct cdgs_patlist_elem {
    int32_t ttl;
    int32_t key[2]; // both the patient id AND 0xFFFF0000
    int32_t patientId;
    int32_t patientType;
    int32_t templateId; // the id the patient was opened from; 0x7FFFFFFF none
    char name[CDGS_LIST_NAME_SIZE];
    int32_t state; // VESOPatientState
    float speed;
};
static_assert(sizeof(cdgs_patlist_elem) == 160);

// An entry of the patient-profile list.
struct cdgs_patproflist_elem {
    int32_t ttl;
    int32_t key[2]; // both the profile id AND 0xFFFF0000
    int32_t profileId;
    int32_t word; // nothing sets or reads it
    char name[CDGS_LIST_NAME_SIZE];
    char description[CDGS_DESCRIPTION_SIZE];
};
static_assert(sizeof(cdgs_patproflist_elem) == 404);

// An entry of the local or remote simulator list.
struct cdgs_simlist_elem {
    int32_t ttl;
    int32_t key[2]; // both the simulator id AND 0xFFFF0000
    int32_t simulatorId;
    char name[CDGS_LIST_NAME_SIZE];
    int32_t state;           // 0 registered, 0x11 attached, 0x19 free
    int32_t attachedPatient; // 0x7FFFFFFF none
    float word;              // -1.0 for an entry a local engine registered; never announced
};
static_assert(sizeof(cdgs_simlist_elem) == 156);

// An entry of the service list; a local entry carries this server's key
// {cross-bar id, core service id}, a remote one its announcer's.
struct cdgs_servicelist_elem {
    int32_t ttl;
    int32_t key[2];
    int32_t serviceId;
    char name[CDGS_SERVICE_NAME_SIZE];
};
static_assert(sizeof(cdgs_servicelist_elem) == 272);

// The advertised forms.
struct cs_advertise_patinfo {
    uint32_t patientId;
    char name[CDGS_LIST_NAME_SIZE];
};
static_assert(sizeof(cs_advertise_patinfo) == 132);

struct cs_advertise_patprofinfo {
    uint32_t profileId;
    char name[CDGS_LIST_NAME_SIZE];
    char description[CDGS_DESCRIPTION_SIZE];
};
static_assert(sizeof(cs_advertise_patprofinfo) == 388);

struct cs_advertise_siminfo {
    uint32_t simulatorId;
    uint32_t state;
    uint32_t attachedPatient;
    char name[CDGS_LIST_NAME_SIZE];
};
static_assert(sizeof(cs_advertise_siminfo) == 140);

struct cs_advertise_serviceinfo {
    uint32_t serviceId;
    uint32_t always; // 0xFFFFFFFF
    char name[CDGS_SERVICE_NAME_SIZE];
};
static_assert(sizeof(cs_advertise_serviceinfo) == 264);

struct veso_protocol_agent;

// Builds the announcement of one local list (the announcement codec).
typedef int (*cdgs_adinfo_builder_fn)(veso_protocol_agent* agent, int* mode, void* context, char* buffer,
                                      int* size);

// A row of the per-kind table, and a conversion row a caller hands to
// x_getCoreServiceInfoList, where only the entry size, the output size
// (convertedSize) and the converter (convert) count.
struct cs_adinfo_procgrp {
    int32_t entrySize;
    int32_t convertedSize; // the advertised size in the table
    int32_t timeToLive;
    veso_compare_fn sort;
    cs_infolst_convert_fn convert; // entry to advertised form, or to output element
    // What only the table's rows fill in; empty in a conversion row.
    struct {
        cs_infolst_convert_fn fromAdvertised;
        cs_infolst_key_fn key;
        cs_infolst_checkkey_fn checkKey;
        cdgs_adinfo_builder_fn builder;
    } list;
};

// The per-kind table, indexed by kind.
const cs_adinfo_procgrp* cdgs_adinfo_proc();

// The four lists of one side, each with its recursive mutex.
struct coreservice_advertise_info {
    cs_info_list patients;
    pthread_mutex_t patientsMutex;
    cs_info_list simulators;
    pthread_mutex_t simulatorsMutex;
    cs_info_list profiles;
    pthread_mutex_t profilesMutex;
    cs_info_list services;
    pthread_mutex_t servicesMutex;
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
