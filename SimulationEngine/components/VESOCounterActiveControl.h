// The counter component: usage statistics of the manikin. Its worker reads
// patient variables every 2 s and reports to the usage log how many
// scenario runs were made and, per bleeding channel, needle and
// chest-tube site, airway feature and convulsions, how often each was used
// and for how many wall-clock minutes. Only cycles in which the patient
// time advanced count, so a paused patient adds nothing.
//
// The computation is stepped with the inputs and a wall-clock time and
// reports through a usage-log seam, which the component fills with the
// database layer's increment and a test with its own recorder.
#pragma once

#include "VESOSEComponentPattern.h"

#include <cstdint>

#define COUNTER_CYCLE_US 2000000

enum {
    COUNTER_PATIENT_TIME = 0,
    COUNTER_HEMEN_CH1,
    COUNTER_HEMEN_CH2,
    COUNTER_UBLM,
    COUNTER_NEEDLEENL,
    COUNTER_NEEDLEENR,
    COUNTER_CHESTTUBEL,
    COUNTER_CHESTTUBER,
    COUNTER_LARYN,
    COUNTER_PHAROCC,
    COUNTER_TONGUE,
    COUNTER_CONVULSIONS,
    COUNTER_MSEIZURES,
    COUNTER_INPUTS,
};
extern const char* const CounterActiveControlInputAliases[COUNTER_INPUTS];

#define COUNTER_ROWS 11
#define COUNTER_BLEEDING_ROWS 3 // the first rows; they start as not active

// One counted feature: active while either input is above 0 (the second
// is -1 for rows of one input).
struct counter_row {
    int input;
    int otherInput;
    const char* category;
    const char* timeCounter;
    const char* useCounter;
};
extern const counter_row CounterActiveControlRows[COUNTER_ROWS];

// Adds amount to a usage counter (counter type 0).
struct counter_usage_log {
    int (*increment)(void* arg, const char* category, const char* counter, float amount);
    void* arg;
};

struct counter_active_state {
    uint8_t wasActive[COUNTER_ROWS];
    float previousTime;    // patient time, milliseconds
    int64_t previousWall;  // wall clock, milliseconds
};

// The worker's start on the first inputs: counts one scenario run.
void counterActiveStart(counter_active_state* s, const float* inputs, int64_t wallMs, const counter_usage_log* log);
// One cycle on freshly refreshed inputs.
void counterActiveCycle(counter_active_state* s, const float* inputs, int64_t wallMs, const counter_usage_log* log);

// The usage log the counter components report to; null puts back the
// database layer's.
void setCounterUsageLog(const counter_usage_log* log);

se_ctrl_component* createCounterActiveControlComponent();
int initCounterActiveControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
void* runCounterActiveControlComponent(void* component);
int destroyCounterActiveControlComponent(se_ctrl_component* c);
