// The directory's chain actions of a bookmark and a rewind: each reports
// its patient manager's half as the bookmark or rewind event, carrying the
// bookmark record's name; neither changes a list.
#pragma once

#include "VESOCoreServiceChainActions.h"

#include <cstdint>

constexpr int CDM_BOOKMARK_NAME_SIZE = 128;

// Handed to the chain actions as the chain argument's action argument.
struct cdm_bookmark_record {
    int32_t snapshotId; // 0x7FFFFFFF: no snapshot
    int32_t words[2];   // both 0
    char name[CDM_BOOKMARK_NAME_SIZE]; // NUL-terminated; a longer name is cut to 127 characters
};

// The event's result, or -1 when refused (no service, argument or record,
// patient id 0x7FFFFFFF). An empty name builds no event: -1.
int chainactBookmarkPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
int chainactRewindPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
