// The command payload converters: each reads one decoded payload (header
// stripped, words in host order) and fills the record a core-service
// action takes. Every converter is given the payload's length and reads
// nothing beyond it: counts, rows and names are checked against the bytes
// left, in 64 bits, before anything is stored in a list.
//
// Form: converter (payload, length, record) -> 0, or -1 for a null
// argument (with the warning), a payload too short for what it announces,
// a refused kind, flag or name.
#pragma once

#include "VESOAppControlMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOMisc.h"

#include <cstdint>

constexpr int CS_CONV_NAME_SIZE = 32;       // variable names in list rows, drug names
constexpr int CS_CONV_BOOKMARK_NAME_SIZE = 128;
// A buffered-variable row is {subscription id, time, reserved, period, n,
// n samples}; n is at most this.
constexpr int CS_CONV_BUFVAR_MAX_SAMPLES = 123;
constexpr int CS_CONV_BUFVAR_HEAD_WORDS = 5;

// Publish kinds and the modes they map to.
constexpr int32_t CS_CONV_KIND_CHANGE = 0;
constexpr int32_t CS_CONV_KIND_OVERRIDE = 2;
constexpr int32_t CS_CONV_KIND_OVERRIDE_RESET = 3;
constexpr int32_t CS_CONV_KIND_DELTA = 0x10000;
constexpr int32_t CS_CONV_MODE_CHANGE = 1;
constexpr int32_t CS_CONV_MODE_OVERRIDE = 2;
constexpr int32_t CS_CONV_MODE_OVERRIDE_RESET = 3;
constexpr int32_t CS_CONV_MODE_DELTA = 4;
// The mode of a kind, or -1 when the kind is refused.
int coreconvUpdateMode(int32_t kind);
int coreconvOnsetMode(int32_t kind);

struct cs_msgconv_openpat {
    int32_t first;
    int32_t second;
};
struct cs_msgconv_startpat {
    int32_t patientId;
};
struct cs_msgconv_rstpat {
    int32_t patientId;
    int32_t second;
};
struct cs_msgconv_speedpat {
    int32_t patientId;
    float speed;
};
struct cs_msgconv_pauseresumepat {
    int32_t patientId;
    int32_t paused; // 0 resume, 1 pause
};
struct cs_msgconv_controllabor {
    int32_t patientId;
    int32_t code;
    int32_t value;
};
struct cs_msgconv_bkpat {
    int32_t patientId;
    int32_t word1;
    int32_t word2;
    char name[CS_CONV_BOOKMARK_NAME_SIZE];
};
struct cs_msgconv_rwdpat {
    int32_t patientId;
    int32_t snapshotId;
};
struct cs_msgconv_savepat {
    int32_t patientId;
    int32_t second;
};
struct cs_msgconv_saveaspat {
    int32_t patientId;
    int32_t word1;
    int32_t word2;
    const char* name; // points into the payload
};
// kind 0: name is the caller's buffer of CS_CONV_NAME_SIZE bytes; kind 1:
// number holds the drug number.
struct cs_msgconv_drugpat {
    int32_t patientId;
    int32_t kind;
    int32_t word1;
    int32_t word2;
    char* name;
    int32_t number;
};
// Elements {char name[32], f32 value, i32 0}.
struct cs_msgconv_loadpat {
    int32_t id;
    varray* list;
};
struct cs_msgconv_load_element {
    char name[CS_CONV_NAME_SIZE];
    float value;
    int32_t zero;
};
static_assert(sizeof(cs_msgconv_load_element) == 40);
struct cs_msgconv_subpat {
    int32_t patientId;
    varray* list;
};
struct cs_msgconv_unsubpat {
    int32_t patientId;
    varray* list; // 4-byte ids
};
struct cs_msgconv_updatepat {
    int32_t patientId;
    int32_t mode;
    varray* list; // 8-byte {publication id, value}
};
struct cs_msgconv_onsetpat {
    int32_t patientId;
    int32_t mode;
    varray* list; // 12-byte {publication id, target, duration}
};
struct cs_msgconv_updatepat_bufvar {
    int32_t patientId;
    vqueue* queue; // whole rows
};
typedef uint32_t CSActivePatientType;

int coreconvOpenPatient(const char* payload, int length, cs_msgconv_openpat* record);
int coreconvStartPatient(const char* payload, int length, cs_msgconv_startpat* record);
int coreconvStopPatient(const char* payload, int length, cs_msgconv_startpat* record);
int coreconvResetPatient(const char* payload, int length, cs_msgconv_rstpat* record);
int coreconvSavePatient(const char* payload, int length, cs_msgconv_savepat* record);
int coreconvRewindPatient(const char* payload, int length, cs_msgconv_rwdpat* record);
int coreconvSpeedPatient(const char* payload, int length, cs_msgconv_speedpat* record);
int coreconvPausePatient(const char* payload, int length, cs_msgconv_pauseresumepat* record);
int coreconvControlLabor(const char* payload, int length, cs_msgconv_controllabor* record);
int coreconvBookmarkListPatient(const char* payload, int length, int32_t* patientId);
// The name: at most 127 bytes, all within the payload.
int coreconvBookmarkPatient(const char* payload, int length, cs_msgconv_bkpat* record);
// The name must end in a NUL within the payload.
int coreconvSaveAsPatient(char* payload, int length, cs_msgconv_saveaspat* record);
// A drug name: at most 31 bytes, ending in a NUL within the payload.
int coreconvDrugPatient(const char* payload, int length, cs_msgconv_drugpat* record);
int coreconvResetDrugPatient(const char* payload, int length, cs_msgconv_drugpat* record);
int coreconvAttachSimulatorToPatient(const char* payload, int length, app_attach_sim_arg* record);
int coreconvSubscribeEvents(const char* payload, int length, app_subscribe_evts_arg* record);
int coreconvSetActivePatientType(const char* payload, int length, CSActivePatientType* record);

// List converters: a row whose 32-byte name holds no NUL refuses the whole
// payload, and nothing is appended then.
int coreconvLoadPatient(const char* payload, int length, cs_msgconv_loadpat* record);
int coreconvSubscribePatient(const char* payload, int length, cs_msgconv_subpat* record);
int coreconvPublishPatient(const char* payload, int length, cs_msgconv_subpat* record);
int coreconvSubscribePatientReply(const char* payload, int length, cs_msgconv_subpat* record);
int coreconvPublishPatientReply(const char* payload, int length, cs_msgconv_subpat* record);
int coreconvUnsubscribePatient(const char* payload, int length, cs_msgconv_unsubpat* record);
int coreconvUnpublishPatient(const char* payload, int length, cs_msgconv_unsubpat* record);
int coreconvUpdatePatient(const char* payload, int length, cs_msgconv_updatepat* record);
int coreconvOnsetPatient(const char* payload, int length, cs_msgconv_onsetpat* record);
int coreconvUpdateBufVarPatient(const char* payload, int length, cs_msgconv_updatepat_bufvar* record);

// Replies: nothing to fill.
int coreconvLoadPatientReply(const char* payload, int length, void* record);
int coreconvOpenPatientReply(const char* payload, int length, void* record);
int coreconvStartPatientReply(const char* payload, int length, void* record);
int coreconvBookmarkPatientReply(const char* payload, int length, void* record);
int coreconvImportPatientReply(const char* payload, int length, void* record);
