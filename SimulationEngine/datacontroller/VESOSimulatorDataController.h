// The simulator data controller se_simdataservice_datacontroller: what one
// hardware board subscribed to and publishes in the engine patient. Its
// subscription agent holds the engine variables sent to the board at their
// periods, its publication agent the variables the board writes; on each
// tick of the engine patient's data-controller timer the owner's thread
// first applies the published values that are due, then waits for the
// cycle's values and collects the subscribed ones into the update list
// that the owner sends to the board.
//
// Lock order: an agent's recursive mutex, then the engine patient store's
// mutex (inside the store's reads and writes). The board's requests call
// the engine patient and the core service holding no agent mutex.
#pragma once

#include "VESODataSubscription.h"
#include "VESOSimulationEnginePatient.h"
#include "VESOSimulatorDataGroup.h"
#include "VESOProtocolAgent.h"
#include "VESOMisc.h"
#include "Scheduler.h"

#include <cstdint>

#define VESO_SDC_GROUPS 7
#define VESO_SDC_AGENT_CAPACITY 128
#define VESO_SDC_GROUP_CAPACITY 32
#define VESO_SDC_WAKE_WAIT_US 3000
#define VESO_SDC_WAKE_WAITS 4

// Modes of an entry.
#define VESO_SDC_MODE_ON_CHANGE 0
#define VESO_SDC_MODE_KEEP 1
#define VESO_SDC_MODE_ALWAYS 2
#define VESO_SDC_MODE_PUBLICATION 3

// The owner's words that follow the agent's head in every entry.
struct veso_sdc_entry {
    veso_patient_data_subscription_enrty head;
    int32_t mode;
    int32_t sepid;
    uint8_t toldNotFinite; // a publication's refused value has been logged
};

// One row of the update list: the value as stored; a scale other than 0
// is applied on the way to the board.
struct se_sdc_update_row {
    int32_t id;
    int32_t scale;
    float value;
};
static_assert(sizeof(se_sdc_update_row) == 12);

struct veso_datactrl_simsub_grp {
    int32_t groupIndex;
    int32_t periodUs;
    int32_t kind;
};
extern const veso_datactrl_simsub_grp veso_datactrl_simsub_groups[VESO_SDC_GROUPS];

struct se_simdata_ctrl_initarg {
    int32_t engineId;
    int32_t reference;
    int32_t timerPeriod;
    schedtimer* timer;
    veso_simulationengine_patient* patient; // required
    mtxcondpair* wake;                      // may be null: the cycle does not wait
    void* owner;
};

struct se_simdataservice_datacontroller {
    int32_t engineId;
    int32_t reference;
    veso_cm_patsub_agent subscriptions;
    veso_cm_patsub_agent publications;
    int32_t timerPeriod;
    schedtimer* timer;
    mtxcondpair* wake;
    int32_t lastMark;
    veso_simulationengine_patient* patient;
    void* owner;
    varray updates; // se_sdc_update_row, filled and emptied on the owner's thread
};

// The argument of a single add.
struct simsub_arg {
    const char* alias; // may be null
    const char* name;
    int* period;        // in: requested; out: granted
    int* defaultPeriod; // may be null
    float* value;       // may be null; out: the value at the add
    int* scale;         // may be null: scale 0
};

int initSimulatorDataController(se_simdataservice_datacontroller* c, const se_simdata_ctrl_initarg* init);
int destroySimulatorDataController(se_simdataservice_datacontroller* c);
int initSEDataControllerDataSubscription(veso_cm_patsub_agent* agent, int direction);
int destroySEDataControllerDataSubscription(veso_cm_patsub_agent* agent);

// The engine variable a board names: by the engine's identifier name
// first, then by the engine name (the alias) the boards use. Null for an
// unknown name or one that fills its 32 bytes without terminator.
se_patientdata_info* findSimulatorDataControllerVariable(se_simdataservice_datacontroller* c, const char* name);

int addSEDataControllerDataSubscription(se_simdataservice_datacontroller* c, simsub_arg* arg);
int addSEDataControllerDataPublication(se_simdataservice_datacontroller* c, simsub_arg* arg);
int delSEDataControllerDataSubscription(se_simdataservice_datacontroller* c, int id);
int delSEDataControllerDataPublication(se_simdataservice_datacontroller* c, int id);

int processSEDataControllerPublication(se_simdataservice_datacontroller* c, int tick);
int processSEDataControllerSubscription(se_simdataservice_datacontroller* c, int tick);

// The board's requests (rows as the simulation protocol's converters give
// them). Every request whose id is not the controller's reference is
// refused with -1.
int x_subscribeSimulator(se_simdataservice_datacontroller* c, int id, varray* requests, varray* replies);
int x_publishSimulator(se_simdataservice_datacontroller* c, int id, varray* requests, varray* replies);
// The one way a board's value enters the engine: a row whose value is not
// finite is refused, with one WARNING per publication.
int x_updateSimulator(se_simdataservice_datacontroller* c, int id, int pending, varray* rows);
int x_unsubscribeSimulator(se_simdataservice_datacontroller* c, int id, varray* ids);
int x_unpublishSimulator(se_simdataservice_datacontroller* c, int id, varray* ids);

// The value word a board receives for a value and its scale: the float's
// bits for scale 0, else scale x value cut toward zero, computed in double
// and saturated to the 32-bit range (NaN gives 0).
int32_t encodeSimulatorDataValue(float value, int32_t scale);

// The data commands of a board, decoded, applied and answered in the
// message buffer (context: the controller).
int actSimulatorDataControllerSubscribeSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message);
int actSimulatorDataControllerPublishSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message);
int actSimulatorDataControllerUpdateSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message);
int actSimulatorDataControllerUnsubscribeSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message);
int actSimulatorDataControllerUnpublishSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message);
