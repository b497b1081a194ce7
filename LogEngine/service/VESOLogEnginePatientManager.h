// The log engine's patient manager: one log-engine patient record for every
// started patient, and a thread that every 20 ms turns the records into
// periodic log messages (physiology data every sample interval of patient
// time, and the CTG seconds, CTG vital signs and neck-traction seconds the
// records queued) and reports how long patients were present.
//
// Locks, outermost first: the manager mutex (held by the thread over its
// four jobs, and by the callers of add and remove), the core service's
// value locks, then the index lock. The index lock guards only the patient
// array; records live at stable addresses, so a look-up holds it just long
// enough to find a record and read or feed it, and it is never held across
// a call into the core service.
#pragma once

#include "VESOLogEnginePatient.h"
#include "VESOLogProtocol.h"
#include "VESOMisc.h"

#include <pthread.h>
#include <sys/time.h>
#include <cstdint>

namespace com_zir::logengine {

struct veso_log_engine;

constexpr int VESO_LEPM_LIST_CAPACITY = 256;
constexpr int VESO_LEPM_CYCLE_US = 20000;
constexpr int VESO_LEPM_USAGE_PORTION_MS = 60000;
constexpr int VESO_LEPM_VALUE_CAPACITY = 128;
constexpr int VESO_LEPM_CLOCK_PERIOD_US = 120000;

struct veso_log_engine_patmgr {
    vsarray patients; // lepatient_array_entry by patient reference
    pthread_mutex_t mutex;
    pthread_mutex_t indexMutex; // guards the patient array only
    int32_t sampleInterval;     // patient milliseconds; -1 after destroy
    varray variables;           // char[32] names of log variables
    varray samples;             // log_patdata_sample
    varray ctgTracings;         // log_patctg_record
    varray ctgVitals;           // log_patctgvs_record
    varray neckTractions;       // log_patnecktraction_record
    void* (*thread)(void*);
    pthread_t threadHandle; // 0 none
    uint8_t running;        // atomic access
    veso_log_engine* engine;
    uint8_t made; // the mutexes and the patient array exist
};

// Fills the variable list with the engine's log variables, so that every
// patient added subscribes them all.
int initVESOLogEnginePatientManager(veso_log_engine_patmgr* manager, veso_log_engine* engine, int interval);
int startVESOLogEnginePatientManager(veso_log_engine_patmgr* manager, void* arg);
int stopVESOLogEnginePatientManager(veso_log_engine_patmgr* manager);
int destroyVESOLogEnginePatientManager(veso_log_engine_patmgr* manager);

// The caller holds the manager mutex.
int addLEPatientManagerPatient(veso_log_engine_patmgr* manager, int patientReference);
int delLEPatientManagerPatient(veso_log_engine_patmgr* manager, int patientReference);
int lockLEPatientManager(veso_log_engine_patmgr* manager);
int unlockLEPatientManager(veso_log_engine_patmgr* manager);

veso_logengine_patient* getLEPatientManagerPatient(veso_log_engine_patmgr* manager, int patientReference);
int getLEPatientManagerPatientTime(veso_log_engine_patmgr* manager, int patientReference, log_msg_timestamp* stamp);
// Runs fn on the patient's record under the index lock: 0, or the warning
// and -1 when the manager holds no such patient.
template <typename Fn> int withLEPatientManagerPatient(veso_log_engine_patmgr* manager, int patientReference, Fn fn);

int addVESOLogEnginePatientManagerData(veso_log_engine_patmgr* manager, const char* name);
int removeVESOLogEnginePatientManagerData(veso_log_engine_patmgr* manager, const char* name);
veso_log_engine* getLEPatientManagerLogEngine(veso_log_engine_patmgr* manager);

int processLEPMPatientDataLog(veso_log_engine_patmgr* manager);
int processLEPMPatientCTGTracings(veso_log_engine_patmgr* manager);
int processLEPMPatientCTGVitalSigns(veso_log_engine_patmgr* manager);
int processLEPMPatientNeckTractions(veso_log_engine_patmgr* manager);
void* runVESOLogEnginePatientManager(void* manager);
// One cycle of the thread's usage count: the hours to report now, 0 while
// the time with patients since the last report is 60 s or less. A cycle
// without patients moves the start of the count on.
float takeLEPMUsageHours(struct timeval* since, struct timeval* now, int patients);

void warnLEPatientManagerNoPatient();

template <typename Fn> int withLEPatientManagerPatient(veso_log_engine_patmgr* manager, int patientReference, Fn fn)
{
    if (manager == nullptr || manager->made == 0 || patientReference == VESO_LOG_NO_REFERENCE) {
        warnLEPatientManagerNoPatient();
        return -1;
    }
    pthread_mutex_lock(&manager->indexMutex);
    veso_logengine_patient* record = getVESOLEPatientArrayPatient(&manager->patients, patientReference);
    if (record != nullptr)
        fn(record);
    pthread_mutex_unlock(&manager->indexMutex);
    if (record == nullptr) {
        warnLEPatientManagerNoPatient();
        return -1;
    }
    return 0;
}

} // namespace com_zir::logengine
