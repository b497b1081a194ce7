// The delivery control component ("YKD Delivery Controls") of the
// childbirth simulator: its alias tables with the positions every rule uses,
// the delivery configuration it keeps, its private state and the per-cycle
// rules of the direct mode (contractions, speech, dilation, the uterus after
// birth, the manoeuvres and their events). The rules are plain functions of
// the state, the input values and the output values, so that a test can
// step them without the thread.
#pragma once

#include "VESOProtocolAgent.h"
#include "VESOSEComponentEvents.h"

#include <cstdint>
#include <sys/time.h>

struct se_ctrl_component;
struct veso_simulation_engine;

#define VESO_YKDDELIVERY_INPUTS 49
#define VESO_YKDDELIVERY_OUTPUTS 41
#define VESO_YKD_ROTATION_SCHEMES 9

#define VESO_YKD_MISSING (-99999.0f)
#define VESO_YKD_OPEN_UPPER_STATION (-99.0f)
#define VESO_YKD_OPEN_LOWER_STATION 99.0f
#define VESO_YKD_CYCLE_US 100000

// The trace bit of the delivery component's traces.
#define VESO_YKD_TRACE 0x4

// Input positions, in the order of ykddelivery::InputAliases.
enum ykd_delivery_input {
    YKD_DIN_PATIENT_TIME,
    YKD_DIN_LB_DESCENT_RATE,
    YKD_DIN_BABY_DELIVERED,
    YKD_DIN_PATIENT_IN_POSTPARTUM,
    YKD_DIN_LABOR_PAUSED,
    YKD_DIN_SHOULDER_DYSTOCIA,
    YKD_DIN_SD_RESOLUTION_TYPE,
    YKD_DIN_SD_TURTLESIGN,
    YKD_DIN_ARRESTED_LABOR,
    YKD_DIN_AL_STATION,
    YKD_DIN_AL_TRACTION_EFF,
    YKD_DIN_AL_TRACTION_VALUE,
    YKD_DIN_UTERINE_STATE,
    YKD_DIN_REVERTABLE_UT,
    YKD_DIN_UT_MASSAGE_EFF,
    YKD_DIN_RESOLVE_BOGGY_UT,
    YKD_DIN_EXTRACT_POSTERIOR_ARM,
    YKD_DIN_MANUAL_RELEASE_BABY,
    YKD_DIN_TLASP_F,
    YKD_DIN_CSTART_F,
    YKD_DIN_CEND_F,
    YKD_DIN_CAMPL_F,
    YKD_DIN_IUP_F,
    YKD_DIN_UBLM,
    YKD_DIN_HW_FETAL_STATION,
    YKD_DIN_HW_FETAL_ROTATION,
    YKD_DIN_HW_STATION_LIMIT,
    YKD_DIN_HW_DELIVERY_MECHANISM_READY,
    YKD_DIN_HW_ABDOMEN_OPEN,
    YKD_DIN_HW_BABY_GRIPPED,
    YKD_DIN_HW_BABY_STUCK,
    YKD_DIN_HW_TEMPERATURE_OVERLOAD,
    YKD_DIN_HW_MANEUVER_MCR,
    YKD_DIN_HW_MANEUVER_SUPRAPUBIC,
    YKD_DIN_HW_MANEUVER_UT_COMPRESSION,
    YKD_DIN_PATIENT_POSITION,
    YKD_DIN_HW_PATIENT_POSITION,
    YKD_DIN_NECKT_AVERAGE,
    YKD_DIN_NEONATE_SOUNDS,
    YKD_DIN_NEONATE_SOUNDS_VOL,
    YKD_DIN_NEONATE_SOUNDS_ENABLED,
    YKD_DIN_SNDID_BREATH_HEAD,
    YKD_DIN_MSEIZURES,
    YKD_DIN_VTN,
    YKD_DIN_SAO2,
    YKD_DIN_MAP,
    YKD_DIN_INTUBATION,
    YKD_DIN_PM,
    YKD_DIN_TIN
};

// Output positions, in the order of ykddelivery::OutputAliases.
enum ykd_delivery_output {
    YKD_DOUT_LB_DESCENT_TIME,
    YKD_DOUT_TIME_IN_LABOR,
    YKD_DOUT_HW_UA_SPEECH,
    YKD_DOUT_HW_CONTRACTION,
    YKD_DOUT_FETAL_STATION,
    YKD_DOUT_FETAL_DESCENT,
    YKD_DOUT_FETAL_ROTATION,
    YKD_DOUT_FETAL_POSITION,
    YKD_DOUT_HW_TARGET_FETAL_STATION,
    YKD_DOUT_HW_TARGET_FETAL_ROTATION,
    YKD_DOUT_HW_UPPER_STATION,
    YKD_DOUT_HW_LOWER_STATION,
    YKD_DOUT_HW_LOCK_ROTATION,
    YKD_DOUT_HW_LOCK_DESCENT,
    YKD_DOUT_HW_DESCENT_RATE,
    YKD_DOUT_HW_ROTATION_RATE,
    YKD_DOUT_HW_UTERUS_BOGGY,
    YKD_DOUT_HW_UTERUS_REVERSION_LOCK,
    YKD_DOUT_HW_UBLM,
    YKD_DOUT_HW_SHOULDERDYSTOCIA,
    YKD_DOUT_HW_DELIVERY_MODE,
    YKD_DOUT_HW_RELEASE_BABY,
    YKD_DOUT_CERVIX_DILATION,
    YKD_DOUT_DELIVERY_WARNING,
    YKD_DOUT_BABY_RELEASED,
    YKD_DOUT_FHR_HW_PROBE_SIGNAL_LOST,
    YKD_DOUT_PATIENT_POSITION_DETECTED,
    YKD_DOUT_SUPRAPUBIC_MANEUVER,
    YKD_DOUT_ZAVANELLI_MANEUVER,
    YKD_DOUT_EXTRACT_POST_ARM_MANEUVER,
    YKD_DOUT_MCROBERT_MANEUVER,
    YKD_DOUT_SHOULDER_ROTATION_MANEUVER,
    YKD_DOUT_UTERINE_COMPRESSION_MANEUVER,
    YKD_DOUT_BOGGY_UTERUS_RESOLVED,
    YKD_DOUT_TRACTION_MANEUVER,
    YKD_DOUT_SHOULDER_DYSTOCIA_STATE,
    YKD_DOUT_ARRESTED_LABOR_STATE,
    YKD_DOUT_HW_NEONATE_SOUNDS,
    YKD_DOUT_HW_NEONATE_SOUNDS_VOL,
    YKD_DOUT_HW_NEONATE_SOUNDS_ENABLED,
    YKD_DOUT_HW_SNDID_BREATH_HEAD
};

// Presentations (FETAL_PRESENTATION).
#define VESO_YKD_VERTEX 1
#define VESO_YKD_BREECH 2

struct ykd_rotation_scheme {
    int32_t id;
    float initial;  // degrees
    float internal; // after the internal rotation
    float restitution;
};

namespace ykddelivery {
extern const char* const InputAliases[VESO_YKDDELIVERY_INPUTS];
extern const char* const OutputAliases[VESO_YKDDELIVERY_OUTPUTS];
} // namespace ykddelivery
extern const ykd_rotation_scheme RotationSchemes[VESO_YKD_ROTATION_SCHEMES];

// The six values the component keeps of the delivery configuration.
struct ykd_delivery_config {
    int32_t deliveryType;
    int32_t cervixType;
    int32_t presentation;
    float initialStation; // the stored value + 0.04
    int32_t rotationType;
    int32_t breechPosition;
};

struct delivery_control_state {
    ykd_delivery_config config;
    const ykd_rotation_scheme* scheme; // null: none
    float lastPatientTime; // ms
    float step;            // s of patient time in this cycle
    float timeInLabor;     // s
    uint8_t paused;
    uint8_t resync;
    float descent;
    float rotation; // degrees
    float deepestDescent;
    float target;
    float deliveryDescent;
    float rotationReference;
    uint8_t arrestedLabor;
    uint8_t shoulderDystocia;
    uint8_t shoulderDystociaResolved;
    uint8_t arrestedLaborResolved;
    uint8_t manualRelease;
    uint8_t turtleSign;
    uint8_t internalRotationDone;
    uint8_t restitutionInProgress;
    uint8_t restitutionDone;
    float tractionEffort;
    uint8_t rotationDirection; // 0 none, 1, 2
    float maneuverCountdown;   // ms
    float contractionRemaining; // s
    uint8_t inContraction;
    float contractionStart; // CSTART_F of the current contraction
    float contractionEnd;
    float speechMute; // s
    float lastPatientPosition;
    float boggy; // 1.0 fully boggy
    timeval lastDecrement; // 0: none
};

// Where the rules send their events and read the wall clock; the component
// fills it with generateDeliveryNotificationEvent and gettimeofday.
// The vaginal-delivery mode also writes the mechanism's position into the
// engine store by name and reads the engine patient's speed.
struct ykd_delivery_sink {
    int (*event)(void* context, int command, int a, int b);
    void (*now)(void* context, timeval* tv);
    void (*store)(void* context, const char* name, float value);
    float (*speed)(void* context);
    void* context;
};

// Reads the six values from a loaded configuration list (entries of
// {char name[32]; float value}); keys missing from it take their defaults.
void readYKDDeliveryConfiguration(ykd_delivery_config* config, const void* entries, int count);
// The scheme whose id is the rotation type, for a vertex presentation; null otherwise.
const ykd_rotation_scheme* selectYKDRotationScheme(const ykd_delivery_config* config);

// Station of a descent and descent of a station, by presentation.
float ykdStationOfDescent(int presentation, float descent);
float ykdDescentOfStation(int presentation, float station);

// An event through the sink (none without one) and a usage counter of the
// "BIRTHING" group, incremented by 1.
void ykdSendDeliveryEvent(const ykd_delivery_sink* sink, int command, int a, int b);
void ykdCountDeliveryUsage(const char* counter);
// An angle difference brought into (-180, 180].
float ykdWrap180(float degrees);
// The uterus counts as postpartum.
bool ykdPostpartum(const delivery_control_state* s, const float* in);
// Ends an active shoulder dystocia as resolved and asks for the release.
void ykdResolveShoulderDystocia(delivery_control_state* s, float* out, const ykd_delivery_sink* sink);

// The per-cycle outputs of both modes; returns -1 for a null argument.
int copyDirectInputToOutput(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink);
// FETAL_STATION, FETAL_DESCENT, FETAL_ROTATION and FETAL_POSITION from the descent and rotation.
void updateFetusPosition(const delivery_control_state* s, float* out);

// Sends the delivery's notification event: the generic simulator event
// with payload {engine patient reference, core-service patient, a, b};
// 0, or -1 with its ERROR.
int generateDeliveryNotificationEvent(se_ctrl_component* component, int command, int a, int b);

// The vaginal-delivery mode (VESOYKDVaginalDelivery.cpp). Start sets the
// state and outputs from the configuration and the inputs; each cycle
// shapes the mechanism's rates on the outputs the thread is about to write,
// then, once the thread has written them, slept and read the inputs, runs
// the cycle on the fresh inputs.
void ykdVaginalDeliveryStart(delivery_control_state* s, const float* in, float* out);
void ykdShapeMechanismRates(const float* in, float* out);
void ykdVaginalDeliveryCycle(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink);

se_ctrl_component* createYKDDeliveryControlComponent();
int initYKDDeliveryControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyYKDDeliveryControlComponent(se_ctrl_component* c);
// The delivery configuration's loader (the database engine's); a test may
// put its own list in its place.
struct varray;
extern int (*vesoYKDLoadDeliveryConfiguration)(int patient, varray* list);

// The vaginal-delivery loop until the running flag drops; -1 for a null
// component or state.
int runYKDDeliveryVaginalDelivery(se_ctrl_component* c);
// The component's thread body (argument: the component). The component
// array must not refresh this plugin's inputs: the thread reads them itself.
void* runYKDDeliveryControlComponent(void* component);
