// The log engine's view of one started patient: its reference and patient
// service, the log variables tracked for it (data infos) with the map from
// core-service subscription ids to them, the latest patient clocks, and
// three staging buffers that cut streamed samples into per-second records
// (CTG tracings, CTG vital signs, neck traction) for the patient manager.
//
// Threads: the setters run on the thread that delivers the core service's
// value notifications; the patient manager's thread reads the clocks and
// drains the pending lists. Each pending list has its own recursive mutex;
// the clocks, times, current records and subscription ids are read and
// written only through relaxed atomic references (leLoad, leStore).
#pragma once

#include "VESODataIdentifier.h"
#include "VESOLogEngineRelaxed.h"
#include "VESOMisc.h"

#include <cstdint>
#include <pthread.h>

struct gateway_patdata; // one patient's value arrays in an engine gateway, in the core service

namespace com_zir::logengine {

struct veso_log_engine_patmgr;

constexpr int VESO_LEPATIENT_MIN_DATAINFOS = 256;
constexpr uint8_t VESO_LEPATIENT_NO_SAMPLE = 0xFF;
constexpr int VESO_LEPATIENT_CTG_SLOTS = 4;    // CTG samples a second
constexpr int VESO_LEPATIENT_NECK_SLOTS = 10;  // neck-traction samples a second

struct lepatient_datainfo_key {
    int32_t id;
    char name[VESO_VARIABLE_NAME_SIZE];
};

struct lepatient_datainfo {
    int32_t lepid; // the id the pool gave the key
    int32_t kind;  // of the variable's map row
    _VESOVariableBasicUnit_t unit;
};

struct lepatient_datablock_pair {
    int32_t lepid;
    int32_t subscriptionId;
};

struct le_patdatablock {
    gateway_patdata* values; // null until the patient service is granted
    varray subscriptionMap;          // int32 LEPID by subscription id
    vsarray pairs;                   // lepatient_datablock_pair by LEPID
};

struct lepatient_ctg_second {
    int32_t second; // CTG clock / 4; -1 none
    uint8_t fhr[VESO_LEPATIENT_CTG_SLOTS];
    uint8_t mhr[VESO_LEPATIENT_CTG_SLOTS];
    uint8_t ua;
};

struct lepatient_ctg_vitals {
    int32_t clock;
    int32_t systolic;
    int32_t diastolic;
    int32_t mean;
    int32_t spo2;
    int32_t pulse;
    int32_t probe;
};

struct lepatient_neck_second {
    int32_t second; // neck-traction clock / 10; -1 none
    uint8_t force[VESO_LEPATIENT_NECK_SLOTS];
};

// The 13 streamed variables, in the order their subscriptions are made.
enum lepatient_stream {
    LEPATIENT_CTG_CLK,
    LEPATIENT_CTG_FHR,
    LEPATIENT_CTG_MHR,
    LEPATIENT_CTG_UA,
    LEPATIENT_CTG_VSCLK,
    LEPATIENT_CTG_VSSYS,
    LEPATIENT_CTG_VSDIA,
    LEPATIENT_CTG_VSMEAN,
    LEPATIENT_CTG_VSSPO2,
    LEPATIENT_CTG_VSPULSE,
    LEPATIENT_CTG_VSPROBE,
    LEPATIENT_NECKT_CLOCK,
    LEPATIENT_NECKT_FORCE,
    LEPATIENT_STREAMS
};

struct veso_logengine_patient {
    int32_t patientReference;
    int32_t serviceHandle; // -1 none
    int32_t sampleInterval; // milliseconds of patient time
    vesorcarray dataInfos;  // lepatient_datainfo, keyed by name
    le_patdatablock dataBlock;
    int32_t timeLEPID;
    int32_t timeSubID;
    int32_t systemTimeLEPID;
    int32_t systemTimeSubID;
    float patientTime; // milliseconds
    float patientSystemTime;
    float lastSampleTime; // patient milliseconds; -1 none yet

    lepatient_ctg_second ctg;
    varray pendingCTG; // lepatient_ctg_second
    pthread_mutex_t ctgMutex;
    lepatient_ctg_vitals vitals;
    varray pendingVitals; // lepatient_ctg_vitals
    pthread_mutex_t vitalsMutex;
    lepatient_neck_second neck;
    int32_t neckClock;
    uint8_t lastForce;
    varray pendingNeck; // lepatient_neck_second
    pthread_mutex_t neckMutex;
    int32_t ctgClock;
    uint8_t lastFHR;
    uint8_t lastMHR;

    int32_t streamSubID[LEPATIENT_STREAMS];
    veso_log_engine_patmgr* manager;
};

struct lepatient_initarg {
    int32_t patientReference;
    int32_t unused;
    int32_t sampleInterval;
    int32_t dataInfoCapacity;
    veso_log_engine_patmgr* manager;
};

int sortLEPatientDataIDInfo(const void* key, const void* element);
int sortLEPatientDataBlockKey(const void* key, const void* element);
int sortLogEnginePatient(const void* key, const void* element);

int initVESOLogEnginePatient(veso_logengine_patient* rec, lepatient_initarg* arg);
int destroyVESOLogEnginePatient(veso_logengine_patient* rec);

int getLEPatientReference(veso_logengine_patient* rec);
int getLEPatientServiceHandle(veso_logengine_patient* rec);
int getLEPatientTimeSubID(veso_logengine_patient* rec);
int getLEPatientSystemTimeSubID(veso_logengine_patient* rec);
int getLEPatientCTGCLKSubID(veso_logengine_patient* rec);
int getLEPatientCTGFHRSubID(veso_logengine_patient* rec);
int getLEPatientCTGMHRSubID(veso_logengine_patient* rec);
int getLEPatientCTGUASubID(veso_logengine_patient* rec);
int getLEPatientCTGVSCLKSubID(veso_logengine_patient* rec);
int getLEPatientCTGVSSYSSubID(veso_logengine_patient* rec);
int getLEPatientCTGVSDIASubID(veso_logengine_patient* rec);
int getLEPatientCTGVSMEANSubID(veso_logengine_patient* rec);
int getLEPatientCTGVSSPO2SubID(veso_logengine_patient* rec);
int getLEPatientCTGVSPULSESubID(veso_logengine_patient* rec);
int getLEPatientCTGVSPROBESubID(veso_logengine_patient* rec);
int getLEPatientNECKTCLOCKSubID(veso_logengine_patient* rec);
int getLEPatientNECKTFORCESubID(veso_logengine_patient* rec);

// Value notifications; a null record does nothing.
void setLEPatientTime(veso_logengine_patient* rec, float value);
void setLEPatientSystemTime(veso_logengine_patient* rec, float value);
void setLEPatientCTGCLK(veso_logengine_patient* rec, float value);
void setLEPatientCTGFHR(veso_logengine_patient* rec, float value);
void setLEPatientCTGMHR(veso_logengine_patient* rec, float value);
void setLEPatientCTGUA(veso_logengine_patient* rec, float value);
void setLEPatientCTGVSCLK(veso_logengine_patient* rec, float value);
void setLEPatientCTGVSSYS(veso_logengine_patient* rec, float value);
void setLEPatientCTGVSDIA(veso_logengine_patient* rec, float value);
void setLEPatientCTGVSMEAN(veso_logengine_patient* rec, float value);
void setLEPatientCTGVSSPO2(veso_logengine_patient* rec, float value);
void setLEPatientCTGVSPULSE(veso_logengine_patient* rec, float value);
void setLEPatientCTGVSPROBE(veso_logengine_patient* rec, float value);
void setLEPatientNECKTCLOCK(veso_logengine_patient* rec, float value);
void setLEPatientNECKTFORCE(veso_logengine_patient* rec, float value);

// The conversions of the setters: rounded, halves away from zero; a byte
// keeps the low 8 bits of the unsigned value (300.4 gives 44), a clock or
// vital sign saturates to int32.
uint8_t lePatientSampleByte(float value);
int32_t lePatientRounded(float value);

// The LEPID, 0 when the name is already tracked, or -1.
int addLogEnginePatientDataInfo(veso_logengine_patient* rec, _VESOVariableBasicUnit_t* unit);
lepatient_datainfo* getLogEnginePatientDataInfo(veso_logengine_patient* rec, const char* name);
_VESOVariableBasicUnit_t* getLEPatientDataBasicUnit(veso_logengine_patient* rec, const char* name);
int getLEnginePatientDataBlockVariableLEPID(le_patdatablock* block, int subscriptionId);

// A sorted array of {patient reference; record} whose records are
// allocated one by one, so a record keeps its address (and its mutexes)
// while others are added and removed. The owner guards the array.
struct lepatient_array_entry {
    int32_t patientReference;
    veso_logengine_patient* record;
};
int initVESOLEPatientArray(vsarray* array, int n);
// Frees every record left; the owner has destroyed them.
int destroyVESOLEPatientArray(vsarray* array);
// Adds a zeroed record with that reference: 0, or -1 (also for a duplicate).
int addVESOLEPatientArrayPatient(vsarray* array, int patientReference);
int delVESOLEPatientArrayPatient(vsarray* array, int patientReference);
veso_logengine_patient* getVESOLEPatientArrayPatient(vsarray* array, int patientReference);

} // namespace com_zir::logengine
