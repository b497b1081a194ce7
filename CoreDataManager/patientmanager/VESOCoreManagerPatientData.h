// A core-manager patient's variable records: one record per variable that
// anybody asked for, found by name or by record id (the patient's CMP id),
// each pointing at its value in the model value store (values exchanged
// with the model patient) or in the non-model store (values only the core
// service keeps). The model data block also holds the two model-link
// agents, whose set-up and look-ups live here; the links themselves are
// added and passed in VESOCoreManagerPatientModelLinks.
#pragma once

#include "VESOCoreManagerPatientOperations.h"
#include "VESODataIdentifier.h"
#include "VESODataSubscription.h"
#include "VESOMisc.h"
#include "VESOPatientDataStorage.h"

#include <pthread.h>
#include <cstdint>

struct veso_coremanager_patient;

#define VESO_CMP_MIN_CAPACITY 3813
#define VESO_CMP_MODEL_VALUES 1271 // one per model variable index
#define VESO_CMP_NONMODEL_STORE 0x1000000u
#define VESO_CMP_LOCATION_NONE 0xffffffffu
#define VESO_CMP_NO_ID 0x7fffffff
#define VESO_CMVAR_KIND_UNKNOWN 4

// Flags of a value's first control word.
#define VESO_CMVAR_FLAG_MODEL 0
#define VESO_CMVAR_FLAG_SET 1
#define VESO_CMVAR_FLAG_HELD 2

// The key of a record: its id is written by the record table.
struct coremanager_patientdata_idinfo {
    int32_t id;
    char name[VESO_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(coremanager_patientdata_idinfo) == 36, "the record key is 36 bytes");

struct coremanager_patientdata_entry {
    int32_t id;          // the CMP id
    int32_t description; // the data manager's description id
    uint32_t location;   // bits 24-31 the store (0 model, 1 non-model), bits 0-23 the slot
    int32_t kind;        // the identifier's kind
    // What a patient data controller reads of the record: id and kind.
    cmpatient_datainfo view;
};

// An entry of the data manager's model subscriptions, and a model link of
// a patient: the agent's entry head followed by the owner's three words.
// The manager keeps the variable kind in the head's owner word and the
// model period in its period; a link keeps its mode in the head's mode.
struct veso_mdldata_subscription_enrty {
    veso_patient_data_subscription_enrty head;
    int32_t model_reference;
    int32_t record_id;  // -1: the entry belongs to no patient
    int32_t store_slot; // -1: none
};
static_assert(sizeof(veso_mdldata_subscription_enrty) == 100, "a model subscription entry is 100 bytes");

struct coremanager_drugconcentration {
    char name[VESO_VARIABLE_NAME_SIZE];
    float concentration;
};

struct coremanager_modeldatablock {
    veso_basictype_data_arr values; // VESO_CMP_MODEL_VALUES
    veso_cm_patsub_agent subscriptions; // model to patient
    veso_cm_patsub_agent publications;  // patient to model
};

struct coremanager_patientdata {
    uint8_t ownTable; // 1: the record set created and owns its table
    vesorcarray* table;
    pthread_mutex_t tableMutex; // recursive; initialised only for an owned table
    coremanager_modeldatablock model;
    veso_basictype_data_arr nonModel; // capacity - VESO_CMP_MODEL_VALUES
    varray drugs;                     // coremanager_drugconcentration
    veso_coremanager_patient* owner;  // null for a stand-alone record set
    // The location of each record id below locationCount, once a read has
    // looked it up (VESO_CMP_LOCATION_NONE before): a filled record never
    // changes, so its values are read without the table's mutex.
    uint32_t* locations; // read and written atomically
    int32_t locationCount;
};

struct patientdata_initarg {
    int32_t capacity; // below VESO_CMP_MIN_CAPACITY means that minimum
    uint8_t ownTable;
    vesorcarray* sharedTable; // null when ownTable is 1, set when it is 0
};

int initCMPatientData(coremanager_patientdata* data, patientdata_initarg* init);
int destroyCMPatientData(coremanager_patientdata* data);
int sortCMPatientDataIDInfo(const void* key, const void* element);

// The model-link agents: direction 0 the subscriptions, else the publications.
int initVESOCMPModelSubscription(veso_cm_patsub_agent* agent, int direction, void* unused);
int destroyVESOCMPModelSubscription(veso_cm_patsub_agent* agent);
int destroyCMPatientModelDataBlock(coremanager_modeldatablock* block);
int setCMPatientDataSubscriptionTimer(coremanager_patientdata* data, schedtimer* timer);
veso_mdldata_subscription_enrty* getCMPatientDataModelSubscription(coremanager_patientdata* data, const char* name);
veso_mdldata_subscription_enrty* getCMPatientDataModelPublication(coremanager_patientdata* data, const char* name);

// 1 created, 0 present, -1.
int addCMPatientDataDataInfo(coremanager_patientdata* data, int descriptionId, _VESOVariableIdentifier_t* identifier);
int addCoreManagerPatientDataInfo(veso_coremanager_patient* patient, const char* name);
coremanager_patientdata_entry* getCMPatientDataDataInfo(coremanager_patientdata* data,
                                                        coremanager_patientdata_idinfo* key);
coremanager_patientdata_entry* getCoreManagerPatientDataInfo(veso_coremanager_patient* patient, const char* name);
// By record id, under the table's mutex; null when the id names no record.
coremanager_patientdata_entry* getCMPatientDataDataInfoByCMPID(coremanager_patientdata* data, int recordId);
// The ids handed out so far (records are 0 to this less one), or 0.
int getCMPatientDataCount(coremanager_patientdata* data);
// The location word, or -1.
int getCMPatientDataReference(coremanager_patientdata* data, int recordId);
_VESOVariableBasicUnit_t* getCoreManagerPatientDataBasicUnit(veso_coremanager_patient* patient, const char* name);
const char* getCoreManagerPatientVariableName(veso_coremanager_patient* patient, int recordId);

int getCMPatientDataByReference(coremanager_patientdata* data, int location, float* value,
                                veso_data_controller* control);
int updateCMPatientDataByReference(coremanager_patientdata* data, int location, float value,
                                   veso_data_controller control);
int getCMPatientDataByCMPID(coremanager_patientdata* data, int recordId, float* value,
                            veso_data_controller* control);
int updateCMPatientDataByCMPID(coremanager_patientdata* data, int recordId, float value,
                               veso_data_controller control);

// Batches by record id; a caller may pass records themselves, whose first
// word is their id. modes and flags may be null.
int getCoreManagerPatientDataByCMPIDs(veso_coremanager_patient* patient, int count, const int* ids, float* values,
                                      int* modes, int* flags);
int setCoreManagerPatientDataByCMPIDs(veso_coremanager_patient* patient, int count, const int* ids,
                                      const float* values, int mode);
int setCoreManagerPatientInstantDataByCMPIDs(veso_coremanager_patient* patient, int count, const int* ids,
                                             const float* values, int mode);
int overrideCoreManagerPatientDataByCMPIDs(veso_coremanager_patient* patient, int count, const int* ids,
                                           const float* values, int mode);
// Holds a value from outside to what the patient takes for the record's
// variable, as its own write would: the outside-value gate with the unit of
// the patient's type where the variable reaches its model, with the client
// range alone where it does not (a relayed patient, a core-service
// variable). 0 with *value held, -1 for a value that is not finite.
int gateCoreManagerPatientValueByCMPID(veso_coremanager_patient* patient, int recordId, float* value);
// Pushes one record's value into the model patient's blocks at once; 0 when
// there is nothing to push.
int _setCoreManagerPatientInstantDataByCMPIDs(veso_coremanager_patient* patient, int recordId, float value);

int initCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, int n);
int destroyCMPatientBasicTypeDataArray(veso_basictype_data_arr* store);
int addToCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, const float* value);
int removeFromCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot);
int updateCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot, float value,
                                      veso_data_controller control);
int getFromCMPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot, float* value,
                                       veso_data_controller* control);
