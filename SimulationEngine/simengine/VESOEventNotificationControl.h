// The event-notification component: watches hardware and patient variables
// and sends simulator events (pacing, defibrillation, SpO2 probe, needle
// decompression, chest tube, cuff, intubation, hemorrhage control, pulse
// detection) to the core service through the engine's general service.
// Fourteen fixed inputs come first; the additional units added after init
// take inputs 14 + i, in step with their list.
#pragma once

#include "VESOCounterActiveControl.h"
#include "VESOSEControlComponent.h"
#include "VESOProtocolAgent.h"

#include <cstdint>
#include <pthread.h>

#define EVENTNOTIFICATION_NAME_SIZE 32
#define EVENTNOTIFICATION_FIXED_INPUTS 14
#define EVENTNOTIFICATION_CHANNELS 16
#define EVENTNOTIFICATION_PULSE_SLOTS 16
#define EVENTNOTIFICATION_UNKNOWN_LOCATION 127.0f
#define EVENTNOTIFICATION_PERIOD_US 120000

enum {
    EVENTNOTIFICATION_UNIT_HEMORRHAGE_CONTROL = 0,
    EVENTNOTIFICATION_UNIT_PULSE_DETECTION = 1,
    EVENTNOTIFICATION_UNIT_HEMORRHAGE_LOCATION = 2,
};

// Edge states: 0 low, 1 rising, 2 high, 3 falling.
struct existingvariableedgectrl_unit {
    int32_t inputPosition;
    char name[EVENTNOTIFICATION_NAME_SIZE];
    int32_t state;
    float lastReported;
    float current;
    int32_t counter; // 120 ms turns spent rising or falling
    float riseDelay; // seconds
    float fallDelay; // seconds
    float threshold;
};

struct additionalvariablectrl_unit {
    int32_t index;
    char name[EVENTNOTIFICATION_NAME_SIZE];
};

// The edge units are shared by the array thread and the component's own
// thread and are touched only under lock; the cuff values belong to the
// component's thread; the additional units, needle, hemorrhage and pulse
// states to the array thread.
struct eventnotificationctrl_state {
    varray additionalUnits; // additionalvariablectrl_unit
    varray edgeUnits;       // existingvariableedgectrl_unit
    veso_protocol_agent* protocolAgent;
    int32_t coreServiceId;
    int32_t patientId;
    float cuffLeft, cuffRight;
    float needleLeft, needleRight;
    float hemorrhageLocations[EVENTNOTIFICATION_CHANNELS];
    float hemorrhageStates[EVENTNOTIFICATION_CHANNELS];
    int32_t pulseStates[EVENTNOTIFICATION_PULSE_SLOTS];
    pthread_mutex_t lock; // the edge units
};

// Whether pulse-detection events are sent (on at start; the server's
// -noefield option turns it off).
void setEventNotificationPulseDetectReport(bool on);
// The usage log the component counts uses in; null puts back the
// database layer's.
void setEventNotificationUsageLog(const counter_usage_log* log);

se_ctrl_component* createEventNotificationControlComponent();
int initEventNotificationControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyEventNotificationControlComponent(se_ctrl_component* c);
int addExistingVariableEdgeControlUnit(se_ctrl_component* c, const char* alias, float riseDelay, float fallDelay,
                                       float threshold);
int addAdditionalVariableControlUnit(se_ctrl_component* c, const char* name, int kind);
int eventnotificationControlInputNotification(void* plugin, int position, int sepid, float value);
int processAdditionalVariableControlUnit(se_ctrl_component* c, int unit, char* buffer, int* length, int* send,
                                         float value);
int processExistingVariableEdgeControlComponent(existingvariableedgectrl_unit* unit, int* edge);
void* runEventNotificationControlComponent(void* component);
// Channel index + 1 for an unknown location, else the location's integer
// part shifted left by 8. A location that is not finite or lies outside 0
// to 127 counts as unknown.
int getEventNotificationHemorrhageControlLocation(int channel, float location);
const char* getHemorrhageControlLocationName(float location);
