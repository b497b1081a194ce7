// The patient data controller app_patdataservice_datacontroller: what one
// client asked of one patient. Its subscription agent holds the variables
// sent to the client at their periods, its publication agent the variables
// the client writes, its buffered-variable table the sample windows; the
// cycle on the owning service's thread fills the update list, the override
// list and the block queue that the owner sends in the same cycle.
//
// Lock order: an agent's recursive mutex, then the controller's mutex
// (which guards only the buffered-variable table), then the patient's
// value-store locks behind the patient operations.
#pragma once

#include "VESOApplicationProtocol.h"
#include "VESOCoreManagerPatientOperations.h"
#include "VESOCoreServiceDataSubscription.h"
#include "VESODataControlGroup.h"
#include "VESODataSubscription.h"
#include "VESOInterServiceProtocol.h"
#include "VESOMisc.h"
#include "Scheduler.h"
#include "VESOTime.h"

#include <pthread.h>
#include <cstdint>

struct veso_patdataservice_agt;

#define VESO_PDC_GROUPS 8
#define VESO_PDC_ENTRY_SIZE 100
#define VESO_PDC_MAX_SAMPLES 123 // a block of 20 + 4 * 123 bytes fills the 512-byte block buffer
#define VESO_PDC_BLOCK_BYTES 512
#define VESO_PDC_DEFAULT_DEADBAND 0.001f

// What one cycle's blocks may count: what one buffered-variables message
// carries in a message buffer behind its two head words, the application
// header and, for a relayed patient, the inter-service header. Each block
// counts its bytes and those a relaying server adds when it passes the
// block on to its own clients with the variable's name in place of the
// subscription id, so that those fit one event too (18 blocks of the
// largest window).
constexpr int VESO_PDC_MAX_QUEUED_BLOCK_BYTES =
    VESO_PROTOCOL_MESSAGE_BUFFER - VESO_XSERVICE_HEADER_SIZE - VESO_APP_HEADER_SIZE - 2 * 4;
constexpr int VESO_PDC_RELAYED_NAME_BYTES = VESO_APP_VARIABLE_NAME_SIZE - 4;

// patient_subscription_mode
#define VESO_SUBMODE_ON_CHANGE 0
#define VESO_SUBMODE_KEEP 1
#define VESO_SUBMODE_ALWAYS 2
#define VESO_SUBMODE_PUBLICATION 3

// The owner's words that follow the agent's head in every entry.
struct veso_pdc_entry {
    veso_patient_data_subscription_enrty head;
    int32_t samples; // per window; 1 unless windowed
    int32_t variable_id;
    float deadband; // -1.0 until the unit gives one
};
static_assert(sizeof(veso_pdc_entry) == VESO_PDC_ENTRY_SIZE, "controller entries are 100 bytes");

// What a subscription cycle needs of an entry, kept by subscription id in
// the controller, so that a cycle serving a plain entry reads this compact
// array instead of the entry's record (two records apart) every tick. Set
// where an entry is added or repeated, cleared where it is removed, both
// under the subscriptions' mutex that the cycle holds.
enum : int16_t {
    PDC_SERVE_LOOK_UP = 0, // nothing kept: the cycle looks the entry up
    PDC_SERVE_PLAIN = 1,   // mode and dead-band below
    PDC_SERVE_WINDOWED = 2 // the entry's window is served from its record
};
struct pdc_serve_word {
    int16_t kind;
    int16_t mode;   // the entry's subscription mode
    float deadband; // the entry's, -1.0 when it has none
};
static_assert(sizeof(pdc_serve_word) == 8);

struct patdata_update_row {
    int32_t id; // subscription id, or publication id from a client
    float value;
};
static_assert(sizeof(patdata_update_row) == 8);

struct patsub_request_row {
    int32_t period;
    int32_t window;
    char name[32];
};
static_assert(sizeof(patsub_request_row) == 40);

struct patsub_reply_row {
    int32_t id;
    int32_t period;
    int32_t window;
    float value;
    char name[32];
};
static_assert(sizeof(patsub_reply_row) == 48);

struct patpub_request_row {
    int32_t period;
    char name[32];
};
static_assert(sizeof(patpub_request_row) == 36);

struct patpub_reply_row {
    int32_t id;
    int32_t period;
    float value;
    char name[32];
};
static_assert(sizeof(patpub_reply_row) == 44);

// To x_fluidPatient.
struct patdata_fluid_row {
    int32_t minus_one;
    float value;
    int32_t duration_ms;
    char name[32];
};
static_assert(sizeof(patdata_fluid_row) == 44);

// Of the set-patient chain action.
struct patdata_setevent_row {
    float value;
    char name[32];
};
static_assert(sizeof(patdata_setevent_row) == 36);

// A client's onset row.
struct patdata_onset_row {
    int32_t id; // publication id
    float target;
    int32_t duration_ms;
};
static_assert(sizeof(patdata_onset_row) == 12);

// Of the onset chain action.
struct patdata_onsetevent_row {
    float target;
    int32_t duration_ms;
    char name[32];
};
static_assert(sizeof(patdata_onsetevent_row) == 40);

// One active ramp of the patient; the onset list writes the client's
// publication id over the first word of the name.
struct patdata_onset_item {
    char name[32];
    cs_onsetable_varsnapshot snapshot;
};

#define VESO_ONSET_KIND_RAMP 1
#define VESO_ONSET_KIND_OVERRIDE 2
#define VESO_ONSET_KIND_FLUIDS 4

#define VESO_LABOR_DELIVER_BABY 0
#define VESO_LABOR_PAUSED 1
#define VESO_LABOR_POSTPARTUM 3

// The head of a sample block; count samples follow.
struct patdata_bufvars_block {
    int32_t id;
    float time;
    int32_t reserved;
    int32_t period;
    int32_t count;
    float samples[VESO_PDC_MAX_SAMPLES];
};
static_assert(sizeof(patdata_bufvars_block) == VESO_PDC_BLOCK_BYTES);

// The key of a buffered-variable record, after the vector's own header.
struct patdata_bufvar_header {
    vvectorheader vector;
    int32_t id;
    int32_t variable_id;
};

#define VESO_UPDATE_KIND_CHANGE 1
#define VESO_UPDATE_KIND_OVERRIDE 2
#define VESO_UPDATE_KIND_RESET 3
#define VESO_UPDATE_KIND_FLUIDS 4

struct patsub_arg {
    const char* alias; // may be null
    const char* name;
    int* period;  // in: requested; out: applied
    float* value; // may be null
    int* window;  // may be null
};

struct cs_patdata_ctrl_initarg {
    int32_t core_service_id;
    int32_t timer_period_us;
    schedtimer* timer;
    veso_coremanager_patient* patient; // required
    mtxcondpair* update_pair;          // may be null
    veso_patdataservice_agt* owner;
    const veso_coremanager_patient_ops* ops; // required: the patient is a higher floor
};

struct veso_datactrl_patsub_grp {
    int32_t group_index;
    int32_t period_us;
    int32_t kind;
};
extern const veso_datactrl_patsub_grp veso_datactrl_patsub_groups[VESO_PDC_GROUPS];

struct app_patdataservice_datacontroller {
    int32_t core_service_id;
    int32_t patient_id;
    veso_cm_patsub_agent subscriptions;
    veso_cm_patsub_agent publications;
    cs_onsetable_arr ramps;
    vsortedvector buffered;
    pthread_mutex_t lock; // recursive; guards the buffered-variable table and the told lists
    int32_t timer_period_us;
    schedtimer* timer;
    mtxcondpair* update_pair;
    int32_t last_update_mark;
    // The tick counts of the last subscription and publication cycles (-1
    // before the first): a cycle serves every period due since its last.
    int32_t subscription_tick;
    int32_t publication_tick;
    // Bit i: group i of the subscriptions' (0) or publications' (1) agent
    // holds entries; under that agent's mutex.
    uint32_t held_groups[2];
    veso_coremanager_patient* patient;
    veso_patdataservice_agt* owner;
    varray updates;   // patdata_update_row
    varray overrides; // patdata_update_row
    vqueue blocks;    // patdata_bufvars_block items, counting at most VESO_PDC_MAX_QUEUED_BLOCK_BYTES
    uint32_t dropped_blocks; // blocks that did not fit their cycle's message; the first is logged
    // int32 variable ids whose client value was logged as refused, not
    // finite: each is logged once in the controller's life.
    varray told_refused;
    // The pace of the records of values held to their bounds: at most one
    // a second, which says how many it left out.
    vesorecordpace held_pace;
    varray serving;          // pdc_serve_word by subscription id, under the subscriptions' mutex
    const veso_coremanager_patient_ops* ops;
};

int initPatientDataController(app_patdataservice_datacontroller* c, const cs_patdata_ctrl_initarg* init);
int destroyPatientDataController(app_patdataservice_datacontroller* c);

int pdcSubscriptionSubIDToName(app_patdataservice_datacontroller* c, int id, char* name);
int pdcSubscriptionNameToSubID(app_patdataservice_datacontroller* c, const char* name, int* id);
int pdcSubscriptionNameToValue(app_patdataservice_datacontroller* c, const char* name, float* value);
int pdcPublicationSubIDToName(app_patdataservice_datacontroller* c, int id, char* name);
int pdcPublicationNameToSubID(app_patdataservice_datacontroller* c, const char* name, int* id);

int sortedDataControllerBufferedVariable(const void* a, const void* b);
int sortedDataControllerOnsetableVariable(const void* a, const void* b);

// Subscriptions and their cycle.
int x_subscribePatient(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId,
                       varray* requests, varray* replies);
int _addDataControllerPatientDataSubscription(app_patdataservice_datacontroller* c, int direction,
                                              patsub_arg* arg);
int addDataControllerPatientDataSubscription(app_patdataservice_datacontroller* c, patsub_arg* arg);
int x_unsubscribePatient(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId,
                         varray* ids);
int delDataControllerPatientDataSubscription(app_patdataservice_datacontroller* c, int id);
int processDataControllerSubscription(app_patdataservice_datacontroller* c, int tick);

// Windowed subscriptions.
int initDataControllerBufferedVariableArray(vsortedvector* table);
int destroyDataControllerBufferedVariableArray(vsortedvector* table);
int addBufferedVariableBySubID(app_patdataservice_datacontroller* c, int id, int* samples);
int addBufferedVariableByVarkey(app_patdataservice_datacontroller* c, int key, int* samples);
int addBufferedVariableByVarname(app_patdataservice_datacontroller* c, const char* name, int* samples);
int delBufferedVariableBySubID(app_patdataservice_datacontroller* c, int id);
int delBufferedVariableByVarkey(app_patdataservice_datacontroller* c, int key);
int delBufferedVariableByVarname(app_patdataservice_datacontroller* c, const char* name);
int enbufBufferedVariableBySubID(app_patdataservice_datacontroller* c, veso_pdc_entry* entry, float value);
// Queues the just-completed window of the entry; -1 when it cannot.
int enqueDataControllerBufferedBlock(app_patdataservice_datacontroller* c, const veso_pdc_entry* entry);

// Publications and updates.
int x_publishPatient(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId,
                     varray* requests, varray* replies);
int addDataControllerPatientDataPublication(app_patdataservice_datacontroller* c, patsub_arg* arg);
int x_updatePatient(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId, int kind,
                    varray* rows);
int processDataControllerPublication(app_patdataservice_datacontroller* c, int tick);
int x_unpublishPatient(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId,
                       varray* ids);
int delDataControllerPatientDataPublication(app_patdataservice_datacontroller* c, int id);

// The onset operations that publications and updates call.
int addDataControllerOnSetableVariable(app_patdataservice_datacontroller* c, int id, int rampMode);
int resetDataControllerOnSetableVariableBySubID(app_patdataservice_datacontroller* c, int id);
int delDataControllerOnSetableVariableBySubID(app_patdataservice_datacontroller* c, int id);
void setvalDataControllerOnSetVariable(void* context, void* entry, float value);

// Onsets.
int x_onsetPatient(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId, int kind,
                   varray* rows);
int setDataControllerOnSetableVariableBySubID(app_patdataservice_datacontroller* c, int id, float target,
                                              int durationMs, int kind);
int setDataControllerOnSetableVariableByVarkey(app_patdataservice_datacontroller* c, int key, float target,
                                               int durationMs, int kind);
int setDataControllerOnSetableVariableByVarname(app_patdataservice_datacontroller* c, const char* name,
                                                float target, int durationMs, int kind);
int resetDataControllerOnSetableVariableByVarkey(app_patdataservice_datacontroller* c, int key);
int resetDataControllerOnSetableVariableByVarname(app_patdataservice_datacontroller* c, const char* name);
int delDataControllerOnSetableVariableByVarkey(app_patdataservice_datacontroller* c, int key);
int delDataControllerOnSetableVariableByVarname(app_patdataservice_datacontroller* c, const char* name);
int getDataControllerOnSetableVariableList(app_patdataservice_datacontroller* c, varray* items);
int processDataControllerOnsetVariables(app_patdataservice_datacontroller* c, int tick);

// Labour control.
int x_controlLabor(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId, int action,
                   int value);
int _laborControlDeliverBaby(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId);
int _laborControlPauseLabor(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId,
                            int value);
int _laborControlTransferPostpartum(app_patdataservice_datacontroller* c, cs_action_src* source,
                                    int patientId);

// Shared by the files of the controller.
veso_pdc_entry* pdcEntry(veso_cm_patsub_agent* agent, int id);
patientdata_sub_grp* pdcGroupOf(veso_cm_patsub_agent* agent, const veso_pdc_entry* entry);
