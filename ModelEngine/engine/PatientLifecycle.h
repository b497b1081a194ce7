// A patient's life: the model engine's start-up with the standard patient
// template, creation from the template or from stored patient data, the
// initialisation that builds the patient's model set, the start of its
// physiology (one tick on the caller's thread, then a model thread and a
// scheduler thread), pause, resume, speed, stop and deletion, and the thin
// scheduler wrappers through which a patient owns its two 12 ms timers.
//
// The model thread runs one engine tick per expiry of timer 0 under the
// patient's mutex; timer 1 fires 8 ms later, so that the consumers of the
// live block read it between two ticks.
#pragma once

#include "ModelTypes.h"
#include "Scheduler.h"
#include "VESOMisc.h"
#include "patient.h"

#include <cstdint>

#define VESO_PD_PARAMETERS 57     // the pharmacodynamic parameters 775 .. 831
#define VESO_PD_FIRST_INDEX 775
#define VESO_STANDARD_MAN_LISTED 1150 // pairs of the template that name a variable
#define VESO_PATIENT_ID_UNSET -1

#define VESO_PHASE0_TIMER 0        // waited on by the model thread
#define VESO_EXTERNAL_DATA_TIMER 1 // waited on by the consumers of the live block
#define VESO_PATIENT_TICK_US 12000
#define VESO_EXTERNAL_DATA_OFFSET_US 8000

// A patient's block of pharmacodynamic parameter values.
struct pdparameters {
    float value[VESO_PD_PARAMETERS];
};

struct pat_init_arg {
    int32_t id;
};

namespace com_zir {
namespace model {

// One starting value; a template is VESO_DATABLOCK_SIZE of them. Index 0
// pairs change nothing.
struct vesopatienttemplate {
    int32_t index;
    float value;
};

} // namespace model
} // namespace com_zir

// Starting values per patient type; only type 0 is ever filled.
extern float veso_patient_data_templates[VESO_PATIENT_TYPES][VESO_DATABLOCK_SIZE];

// Start-up: the drug bank, the type-0 template and the variable tables. The
// model sets and the templates' starting values are registered by the
// program that runs them (ModelEngine::registerModelSet and
// registerVESOPatientDataTemplate). The or of the results.
int initVESOModelEngine();
// Remakes the type's template from its registered starting values.
int createVESOPatientDataTemplates(int type);
// Makes pairs (VESO_DATABLOCK_SIZE of them, in the form of a template) the
// starting values of type's template and remakes it; pairs must outlive
// every later use. -1 for a bad type or null pairs.
int registerVESOPatientDataTemplate(int type, const com_zir::model::vesopatienttemplate* pairs);

// Creation: a new patient (id unset, no engine, scheduler with its two
// timers, not running), or null.
patient* createPatient(int type);
patient* createPatientWithVESOTemplate(VESOPatientType type);
// variables holds com_zir::databaseengine::veso_patient_variable entries.
// Each value passes the outside-value gate: one that is not finite keeps the
// standard value, one past its range is held; either is written back into
// its entry, so that the patient's other readers of the list take what the
// patient took, and warned of once, naming origin (a text such as `scenario
// 3 "Name"`). A variable whose standard value is itself not finite, an
// input left unset (isMEUnsetInput), takes what is stored without a
// warning. createPatientWithPatientData names the values "a loaded patient".
patient* createPatientWithPatientData(int type, varray* variables);
patient* createPatientWithStoredData(int type, varray* variables, const char* origin);
// True for a variable of the data block whose standard value is not finite:
// an input left unset, which a save stores as it is.
bool isMEUnsetInput(int index);
patient* createPatientWithPatientTemplate(com_zir::model::vesopatienttemplate* values);
patient* createPatientWithFile(const char* path);
int loadPatientWithData(patient* p, const float* values);
int loadPatientPDParameters(patient* p, const pdparameters* pd);
int loadPatientWithFile(patient* p, const char* path);

int initPatient(patient* p, pat_init_arg* arg);
// Sets the id while it is unset; -1 without message when one is set.
int setPatientID(patient* p, int id);
float getPatientTime(patient* p);
float getPatientSpeed(patient* p);
schedtimer* subscribePatientSchedulerTimer(patient* p);
// The same timer without giving it out, for a caller that waits for it with
// waitPatientSchedulerTimer: its expiries then need not wake the scheduler's
// thread.
schedtimer* peekPatientSchedulerTimer(patient* p);
// Waits for the external-data timer by its due time until its tick count
// differs from last or keepWaiting(arg) returns 0, each wait at most
// timeoutUs long: the tick count then; last for a patient without it.
int waitPatientSchedulerTimer(patient* p, int last, int timeoutUs, int (*keepWaiting)(void*), void* arg);

int startPatient(patient* p);
int pausePatient(patient* p);
int resumePatient(patient* p);
// Refuses factors that are not finite or not above 0.
int speedPatient(patient* p, float factor);
int stopPatient(patient* p);
void preparePatient(patient* p);
void* runPatientModelThreadGroup(void* arg);

// The patient must be stopped: deletion neither stops nor joins threads.
int deletePatient(patient* p);
int destroyPatient(patient* p);

namespace com_zir {
namespace model {

int initPatientScheduler(vesoscheduler* s);
int startPatientScheduler(pthread_t* thread, vesoscheduler* s);
int pausePatientScheduler(vesoscheduler* s);
int resumePatientScheduler(vesoscheduler* s);
int stopPatientScheduler(vesoscheduler* s);
int deletePatientScheduler(vesoscheduler* s);
int speedupPatientScheduler(vesoscheduler* s, float factor);
float getPatientSchedulerTime(vesoscheduler* s);
float getPatientSchedulerSpeed(vesoscheduler* s);
schedtimer* getPatientSchedulerTimerByID(vesoscheduler* s, int id);

} // namespace model
} // namespace com_zir
