// The engine patient: the simulation engine's own copy of the patient. A
// directory of every engine variable, a thread-safe store of one value per
// variable addressed by its engine id (SEPID, the slot in both), the list
// of variables the engine publishes to the core service, the engine's state
// and speed mirrored into "HW_RESET" and "HW_PATSPEED" for the boards, and
// the scheduler whose three timers drive each 12 ms engine cycle.
#pragma once

#include "VESODataIdentifier.h"
#include "VESOIds.h"
#include "VESOMisc.h"
#include "VESOPatientDataStorage.h"
#include "Scheduler.h"

#include <atomic>
#include <cstdint>

struct veso_simulation_engine; // the owner; only passed back to its links

#define VESO_SEPID_NONE 0x7fffffff
#define VESO_SEPATIENT_MIN_CAPACITY 1024
#define VESO_SEPATIENT_NAME_SIZE 128
#define VESO_SEPATIENT_DESCRIPTION_SIZE 256

// Who wrote a value (the store's second control word).
#define VESO_SEWRITER_CORESERVICE 0x7fffffff // never sent back to the core service
#define VESO_SEWRITER_LOCAL 0                // control components and boards
#define VESO_SEWRITER_SETUP (-1)             // leaves the changed word as it is

// The changed word (the store's first control word).
#define VESO_SECHANGED_NONE 0
#define VESO_SECHANGED_WRITTEN 1
#define VESO_SECHANGED_OVERRIDDEN 2

// VESOSimulatorState. 0x10 and 0x11 count as connected; nothing sets 0x10.
#define VESO_SIMSTATE_INITIALISED 1
#define VESO_SIMSTATE_CONNECTED_IDLE 0x10
#define VESO_SIMSTATE_CONNECTED 0x11
#define VESO_SIMSTATE_STARTED 0x13
#define VESO_SIMSTATE_PAUSED 0x15
#define VESO_SIMSTATE_STOPPED 0x17

#define VESO_SEVARIABLE_KIND_REFUSED 0x31

#define VESO_SEP_PUBLICATION_TIMER 0
#define VESO_SEP_COMPONENTARRAY_TIMER 1
#define VESO_SEP_DATACONTROLLER_TIMER 2

// The engine's links to the core service, installed by the engine. Both
// return the id the core service gave, or -1; the period is the wanted one
// on entry and the granted one on return.
struct sepatient_corelinks {
    int (*subscribe)(veso_simulation_engine* engine, const char* name, int* period);
    int (*publish)(veso_simulation_engine* engine, const char* name, int* period);
};

struct sepatient_datainfo_key {
    int32_t sepid; // written by the directory when the slot is acquired
    char name[VESO_VARIABLE_NAME_SIZE];
};

// One directory entry. SEPID, kind and unit are fixed once admitted; the
// held core-service ids belong to the current connection and are read and
// written only under the patient's link mutex.
struct se_patientdata_info {
    int32_t sepid;
    int32_t kind;
    _VESOVariableBasicUnit_t unit;
    int32_t subscription; // -1: not subscribed in this connection
    int32_t subscriptionPeriod;
    int32_t publication; // -1: not published in this connection
    int32_t publicationPeriod;
};

struct se_patientdata_initarg {
    int32_t capacity;
};

struct se_patientdata {
    vesorcarray directory; // se_patientdata_info by SEPID, keyed by name
    pthread_mutex_t directoryLock;
    veso_basictype_data_arr store;
    int32_t capacity;
};

struct sepat_cssub_entry {
    int32_t publication;
    int32_t sepid;
    uint8_t notify; // the unit's first flag byte; 0 for every engine variable
};

struct sepat_pending_row {
    int32_t publication;
    float value;
};

struct se_pat_coreservice_sub {
    vsarray entries; // sepat_cssub_entry sorted by publication id
    pthread_mutex_t lock;
    varray quiet;    // sepat_pending_row, owned by the publication thread
    varray notified; // sepat_pending_row, owned by the publication thread
};

struct sepatient_initarg {
    int32_t id[2];
    char name[VESO_SEPATIENT_NAME_SIZE];
    char description[VESO_SEPATIENT_DESCRIPTION_SIZE];
    int32_t capacity; // below 1024: 1024
    veso_simulation_engine* engine;
    const sepatient_corelinks* links; // may be null: no subscription or publication then
};

// state, core-service patient and handle are read by other threads than
// the ones that write them and go through atomic_ref (the accessors below);
// running likewise.
struct veso_simulationengine_patient {
    int32_t id[2];
    se_pat_coreservice_sub publications;
    int32_t coreServicePatient;
    int32_t coreServiceHandle;
    char name[VESO_SEPATIENT_NAME_SIZE];
    char description[VESO_SEPATIENT_DESCRIPTION_SIZE];
    se_patientdata variables;
    schedtimer* publicationTimer;
    vesoscheduler scheduler;
    mtxcondpair wake;
    int32_t state;
    veso_simulation_engine* engine;
    const sepatient_corelinks* links;
    pthread_mutex_t linkLock; // guards the link, the held core-service ids and the requests made under them
    pthread_t schedulerThread;
    pthread_t publicationThread;
    uint8_t running;
    int32_t shutdownStep;
};

inline std::atomic_ref<uint8_t> sePatientRunningOf(veso_simulationengine_patient* p)
{
    return std::atomic_ref<uint8_t>(p->running);
}

int initVESOSimulationEnginePatient(veso_simulationengine_patient* p, sepatient_initarg* arg);
int startVESOSimulationEnginePatient(veso_simulationengine_patient* p, void* unused);
int stopVESOSimulationEnginePatient(veso_simulationengine_patient* p);
int destroyVESOSimulationEnginePatient(veso_simulationengine_patient* p);

int getSEPatientReference(veso_simulationengine_patient* p);
int getSEPatientState(veso_simulationengine_patient* p);
int setSEPatientState(veso_simulationengine_patient* p, int state);
int setSEPatientSpeed(veso_simulationengine_patient* p, float speed);
// Writes one of the engine's own variables by name as a local writer,
// unless it already holds the value with no override pending; the common
// warning and -1 for a missing variable.
int writeSEPatientNamedValue(veso_simulationengine_patient* p, const char* name, float value);

// Attaches (patient id, handle) or detaches (0x7fffffff, -1) the
// core-service patient. Either way the connection changes, so the held
// subscription and publication ids and the publication entries, which the
// core service gave for the previous connection, are dropped. It waits for
// a subscription, a publication or a publication step that is using the
// link (all run under the link mutex): once a detach returns, nothing of
// the engine sends under the old handle.
int setSEPatientCoreServicePatient(veso_simulationengine_patient* p, int patient, int handle);
int getSEPatientCoreServicePatient(veso_simulationengine_patient* p);
int getSEPatientCoreServiceHandle(veso_simulationengine_patient* p);

// Null for a null argument, an unknown name or one of 32 bytes without
// terminator; no log.
se_patientdata_info* getSimulationEnginePatientDataInfo(veso_simulationengine_patient* p, const char* name);
int addSimulationEnginePatientDataInfo(veso_simulationengine_patient* p, _VESOVariableBasicUnit_t* unit);

int getSimulationEnginePatientDataBySEPIDs(veso_simulationengine_patient* p, int n, const int32_t* sepids,
                                           float* values, int32_t* changed);
int setSimulationEnginePatientDataBySEPIDs(veso_simulationengine_patient* p, int n, const int32_t* sepids,
                                           const float* values, int32_t writer);
int overrideSimulationEnginePatientDataBySEPIDs(veso_simulationengine_patient* p, int n, const int32_t* sepids,
                                                const float* values, int32_t writer);

// One subscription and one publication per variable and connection: a
// repeat returns the id held, with its granted period, without asking the
// core service again.
int addSEPatientCoreServiceSubscription(veso_simulationengine_patient* p, const char* name, int* period);
int addSEPatientCoreServicePublication(veso_simulationengine_patient* p, const char* name, int* period);

int wakeSimulationEnginePatientClients(veso_simulationengine_patient* p);

// The publication thread's body (argument: the engine patient). Each tick
// of the publication timer it wakes the board data controllers and then
// runs the engine's publication step with the cycle's count (from 1); it
// ends once running is cleared.
void* processVESOSEPatientCoreServicePublication(void* patient);
// The engine's publication step: installed by the engine, which reaches
// the core service; none leaves the thread waking the boards only.
typedef void (*sepatient_publication_step)(veso_simulationengine_patient* p, int cycle);
extern std::atomic<sepatient_publication_step> sePatientPublicationStep;

int initSEPatientData(se_patientdata* d, se_patientdata_initarg* arg);
int destroySEPatientData(se_patientdata* d);
int sortSEPatientDataIDInfo(const void* key, const void* element);

int initSEPatientCoreServicePublication(se_pat_coreservice_sub* list);
int destroySEPatientCoreServicePublication(se_pat_coreservice_sub* list);
int addtoSEPatientCoreServicePublication(se_pat_coreservice_sub* list, const sepat_cssub_entry* entry);
int delFromSEPatientCoreServicePublication(se_pat_coreservice_sub* list, const sepat_cssub_entry* entry);
int sortSEPatientCoreServicePubEntry(const void* key, const void* element);

int initSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, int n);
int destroySEPatientBasicTypeDataArray(veso_basictype_data_arr* store);
int addToSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, const float* value);
int removeFromSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot);
int updateSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot, float value,
                                      veso_data_controller control);
int getFromSEPatientBasicTypeDataArray(veso_basictype_data_arr* store, int slot, float* value,
                                       veso_data_controller* control);
