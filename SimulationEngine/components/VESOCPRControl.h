// The CPR control component ("CPR Controls"): watches the board's
// compression depth and pressure and the patient's lung flows and volumes,
// recognises compressions, ventilations and breaths, groups them into
// sessions and sends the core service the session start and stop events and,
// every 15 s of patient time in a session, a CPR report. All its state
// belongs to its own thread; the wall clock is read through vesoCPRControlNow.
#pragma once

#include "VESOMisc.h"

#include <sys/time.h>
#include <cstddef>
#include <cstdint>

#define VESO_CPR_INPUTS 19
#define VESO_CPR_OUTPUTS 6
#define VESO_CPR_MIN_DEPTH 0.5f
#define VESO_CPR_PRESSURE_THRESHOLD 3.0f
#define VESO_CPR_FLOW_THRESHOLD 0.001f
#define VESO_CPR_MIN_VT 60.0f
#define VESO_CPR_NUDGE 0.0001f
#define VESO_CPR_SAMPLE_MS 1000
#define VESO_CPR_REPORT_MS 15000
#define VESO_CPR_ACTIVE_SLEEP_US 12000
#define VESO_CPR_IDLE_SLEEP_US 100000

enum {
    CPR_IN_PATIENT_TIME, CPR_IN_HW_CPR_HANDPOS_M, CPR_IN_HW_PM, CPR_IN_SBP, CPR_IN_DBP, CPR_IN_MAP, CPR_IN_HR,
    CPR_IN_FAL, CPR_IN_FAR, CPR_IN_VAL, CPR_IN_VAR, CPR_IN_SAO2, CPR_IN_ETCO2, CPR_IN_CPRCOPP, CPR_IN_CBPP,
    CPR_IN_DEAD_SPACE_VOL, CPR_IN_CARDIAC_OUTPUT, CPR_IN_FRC, CPR_IN_HW_CCDEPTH
};
enum { CPR_OUT_SESSION, CPR_OUT_HANDPOS_M, CPR_OUT_VENT_VOL_M, CPR_OUT_ITOE_RATIO_M, CPR_OUT_CCDEPTH_M,
       CPR_OUT_CCRECOIL_M };

extern const char* const veso_cpr_input_aliases[VESO_CPR_INPUTS];
extern const char* const veso_cpr_output_aliases[VESO_CPR_OUTPUTS];

struct cpr_compression {
    timeval start;
    int32_t phase; // 1 pressing, 2 releasing
    int32_t handPosition;
    float peakDepth;
    float currentDepth;
};

struct cpr_ventilation {
    timeval start;
    int32_t phase; // 1 pressure up, 2 pressure fell
};

struct cpr_action {
    int32_t kind; // 1 compression, 2 ventilation
    timeval start;
    float handPosition;
    float peakDepth;
    float recoil; // 0 to 1
};

struct cpr_breath {
    timeval start;
    float inspirationTime; // ms; -1 unset
    float expirationTime;  // ms; -1 unset
    float valAtStart;
    float varAtStart;
    float vt;      // volume less dead space
    float vtTotal; // volume
    float ie;      // -1 unset
};

struct CPRPressureReadings {
    int32_t patientTime; // ms
    float cprcopp;
    float cbpp;
};

struct cpr_control_state {
    float lastPatientTime; // ms
    float step;            // s
    uint8_t paused;
    int32_t sessionNumber;
    int32_t reportNumber;
    float lastPM;
    float lastFlow;
    float lastDepth;
    timeval sessionStart;
    int32_t sessionActive;
    timeval lastActivity;
    cpr_compression* compression;
    cpr_ventilation* ventilation;
    varray actions; // cpr_action
    timeval lastFlowTime;
    cpr_breath* breath;
    varray breaths;   // cpr_breath
    varray readings;  // CPRPressureReadings
};

// The report entry: 35 four-byte words, integers i32, the rest f32, in the
// order they travel.
struct SimMsgCPRReportEntry {
    int32_t sessionNumber;
    float sessionDuration; // s
    int32_t reportNumber;
    float patientTime; // ms
    float handPosition;
    float maxDepthMinute;
    float meanDepthMinute;
    float sdDepthMinute;
    float compressionRateMinute;
    int32_t compressionsMinute;
    float meanRecoilMinute;
    float compressionFractionMinute;
    int32_t ventilationsMinute;
    float meanVtMinute;
    float meanIEMinute;
    float ventilationRateMinute;
    float sbp;
    float dbp;
    float map;
    float meanCprcopp;
    float meanCbpp;
    float cardiacOutput;
    float totalMinuteVolume;
    float alveolarMinuteVolume;
    int32_t compressionsSession;
    float compressionRateSession;
    float meanDepthSession;
    float maxDepthSession;
    float sdDepthSession;
    float meanRecoilSession;
    float compressionFractionSession;
    int32_t ventilationsSession;
    float meanVtSession;
    float meanIESession;
    float ventilationRateSession;
};
static_assert(sizeof(SimMsgCPRReportEntry) == 140);
static_assert(offsetof(SimMsgCPRReportEntry, alveolarMinuteVolume) == 92);
static_assert(offsetof(SimMsgCPRReportEntry, ventilationRateSession) == 136);

// The wall clock of sessions, actions and reports (gettimeofday by default).
extern int (*vesoCPRControlNow)(timeval* now);

struct se_ctrl_component;
struct veso_simulation_engine;

se_ctrl_component* createCPRControlComponent();
int initCPRControlComponent(se_ctrl_component* component, veso_simulation_engine* engine);
int destroyCPRControlComponent(se_ctrl_component* component);
void* runCPRControlComponent(void* component);

// The thread's state before its first cycle and after its last; 0 or -1.
int beginCPRControlState(se_ctrl_component* component);
void endCPRControlState(se_ctrl_component* component);
// One cycle of the thread without its sleep and input refresh.
void stepCPRControlComponent(se_ctrl_component* component, float* nextSample, float* nextReport);

int startCPRControlSession(se_ctrl_component* component);
int stopCPRControlSession(se_ctrl_component* component);
int checkIdleCPRControlSessionDone(se_ctrl_component* component);

void addCPRControlCompressionAction(se_ctrl_component* component, float depth, int handPosition);
void addCPRControlVentilationAction(se_ctrl_component* component, float pressure);
void addCPRControlBreathAction(se_ctrl_component* component, float flow);
void completeCPRControlCompression(se_ctrl_component* component);
void completeCPRControlVentilation(se_ctrl_component* component);

int createCPRControlReportEvent(se_ctrl_component* component, SimMsgCPRReportEntry* entry);
int generateCPRControlReport(se_ctrl_component* component);
int generateCPRControlSessionStartStopEvent(se_ctrl_component* component, int start);

float forceOnChangeVariation(float previous, float value, float step);
float calculateRecoilPercentage(float peak, float depth);
