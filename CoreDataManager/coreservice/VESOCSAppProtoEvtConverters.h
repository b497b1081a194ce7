// The event payload converters: each reads one decoded patient-event
// payload (header stripped, numeric words in host order) into the record
// the event's reader takes. Every converter is given the length the
// decoder accepted and reads nothing beyond it: byte strings, rows and
// names are checked against it in 64 bits before anything is copied.
//
// Form: converter (payload, length, record) -> 0, or -1 for a null
// argument (with the warning), a payload too short for what it announces,
// a refused kind, flag or paused value, or data longer than the record's
// buffer. Fields stored before a refusal keep their new contents.
#pragma once

#include "VESOAppEventMessages.h"
#include "VESOCSAppProtoConverters.h"

#include <cstdint>

constexpr int32_t CS_EVT_CONV_NO_WORD = 0x7FFFFFFF; // a word the payload does not carry

// Opened, saved as, and the events of two words {patient, w}, which give
// {patient, CS_EVT_CONV_NO_WORD, w}.
struct cs_evt_msgconv_oppat {
    int32_t patientId;
    int32_t second;
    int32_t third;
};

// Bookmark, rewind, import, export. length: on entry the capacity of data
// (when data is the caller's buffer), on return the length of the bytes;
// with data null on entry, data points into the payload on return.
struct cs_evt_msgconv_bkpat {
    int32_t patientId;
    int32_t word1;
    int32_t length;
    char* data;
};

// Elements app_evt_set_entry (36 bytes).
struct cs_evt_msgconv_setpat {
    int32_t patientId;
    int32_t mode;
    varray* list;
};

// Elements app_evt_onset_entry (40 bytes).
struct cs_evt_msgconv_onsetpat {
    int32_t patientId;
    int32_t mode;
    varray* list;
};

// conditionId is CS_EVT_CONV_NO_WORD when the condition comes as data;
// length and data as for cs_evt_msgconv_bkpat.
struct cs_evt_msgconv_applycond_pat {
    int32_t patientId;
    int32_t conditionId;
    int32_t length;
    char* data;
};

// A buffered-variables row: {char name[32], f32 time, reserved, period, n,
// n f32 samples}, (n + 12) x 4 bytes.
constexpr int CS_EVT_CONV_BUFVAR_HEAD_WORDS = 12;
static_assert(CS_EVT_CONV_BUFVAR_HEAD_WORDS * 4 == VESO_APP_EVT_SERIES_FIXED_SIZE);

int coreconvEvtOpenPatient(const char* payload, int length, cs_evt_msgconv_oppat* record);
int coreconvEvtSaveAsPatient(const char* payload, int length, cs_evt_msgconv_oppat* record);
int coreconvEvtClosePatient(const char* payload, int length, cs_evt_msgconv_oppat* record);
int coreconvEvtStartPatient(const char* payload, int length, cs_evt_msgconv_oppat* record);
int coreconvEvtStopPatient(const char* payload, int length, cs_evt_msgconv_oppat* record);
int coreconvEvtSavePatient(const char* payload, int length, cs_evt_msgconv_oppat* record);
int coreconvEvtResetPatient(const char* payload, int length, cs_evt_msgconv_oppat* record);
int coreconvEvtOperatePatient(const char* payload, int length, cs_evt_msgconv_oppat* record);
int coreconvEvtSpeedPatient(const char* payload, int length, app_evt_speed_pat_arg* record);
int coreconvEvtBabyDelivered(const char* payload, int length, app_evt_babydelivered_arg* record);
int coreconvEvtPausePatient(const char* payload, int length, app_evt_pause_pat_arg* record);
int coreconvEvtTransferPortpartum(const char* payload, int length, app_evt_transferpostpartum_arg* record);
int coreconvEvtLaborPaused(const char* payload, int length, app_evt_laborpaused_arg* record);
// The 128-byte name must end in a NUL within its field.
int coreconvEvtAttachSimulatorToPatient(const char* payload, int length, app_evt_attach_sim_arg* record);
int coreconvEvtImportPatient(char* payload, int length, cs_evt_msgconv_bkpat* record);
int coreconvEvtBookmarkPatient(char* payload, int length, cs_evt_msgconv_bkpat* record);
int coreconvEvtExportPatient(char* payload, int length, cs_evt_msgconv_bkpat* record);
int coreconvEvtRewindPatient(char* payload, int length, cs_evt_msgconv_bkpat* record);
// The drug name (at most 31 bytes and its NUL, within the payload) goes
// into the caller's 32-byte buffer record->name.
int coreconvEvtDrugPatient(const char* payload, int length, cs_msgconv_drugpat* record);
int coreconvEvtResetDrugPatient(const char* payload, int length, cs_msgconv_drugpat* record);
// A row whose 32-byte name holds no NUL refuses the whole payload, and
// nothing is appended then.
int coreconvEvtSetPatient(const char* payload, int length, cs_evt_msgconv_setpat* record);
int coreconvEvtOnsetPatient(const char* payload, int length, cs_evt_msgconv_onsetpat* record);
int coreconvEvtApplyCondPatient(char* payload, int length, cs_evt_msgconv_applycond_pat* record);
int coreconvEvtBufVarsPatient(const char* payload, int length, cs_msgconv_updatepat_bufvar* record);
