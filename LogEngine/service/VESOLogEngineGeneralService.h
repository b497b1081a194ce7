// The log engine's general service: its protocol tree with the thread that
// takes the core service's messages out of the engine's tunnel, the
// registration centre with the thread that ticks its leases, the delivery
// of finished log messages to the patient's subscribers through the core
// service, the sends back to the core service, and the list of known
// patients (beside a simulator and a patient-profile list nothing fills).
//
// The centre's recursive lock is the service's one lock: every centre
// operation, every lease tick and every delivery (its subscriber table and
// the two delivery lists) run under it.
#pragma once

#include "VESOCommunicationPath.h"
#include "VESODataTunnel.h"
#include "VESOIds.h"
#include "VESOLogEngineRegistrationCenter.h"
#include "VESOProtocolAgent.h"

#include <pthread.h>
#include <cstdint>

namespace com_zir::logengine {

struct veso_log_engine;

constexpr int VESO_LEGS_NAME_SIZE = 128;
constexpr int32_t VESO_LEGS_NO_HANDLE = -1;
constexpr int VESO_LEGS_TIME_TICK_US = 2000000;

struct legs_patlist_elem {
    int32_t first;
    int32_t key1; // patient id AND 0xFFFF0000
    int32_t key2; // patient id
    int32_t type;
    int32_t templateId; // the patient profile reference of its log messages
    char name[VESO_LEGS_NAME_SIZE];
};

// Nothing fills the simulator and patient-profile lists; only their keys
// are fixed.
struct legs_simlist_elem {
    int32_t first;
    int32_t key1;
    int32_t key2;
};
struct legs_patproflist_elem {
    int32_t first;
    int32_t key1;
    int32_t key2;
};

struct legs_initarg {
    int32_t id;
    veso_data_tunnel* tunnel;
    veso_log_engine* host;
};

struct veso_log_engine_service {
    int32_t id;
    int32_t secondId;
    veso_protocol_agent root; // inter-service root, the service as context
    veso_data_tunnel* tunnel; // direction 0 from the core service, 1 to it
    int32_t gpHandle;         // 0 until registration, -1 none; atomic access
    vsarray patients;         // legs_patlist_elem
    vsarray simulators;       // legs_simlist_elem
    vsarray profiles;         // legs_patproflist_elem
    legs_registration_center centre;
    pthread_t timeThread;
    pthread_t msgInThread;
    uint8_t running; // atomic access
    veso_log_engine* host;
    varray destinations; // interservice_msgaddr, reused by every delivery
    varray failures;     // cs_distribution_failure, reused by every delivery
};

int sortLEGSPatientListKey(const void* key, const void* element);
int sortLEGSSimulatorListKey(const void* key, const void* element);
int sortLEGSPatientProfileListKey(const void* key, const void* element);

veso_log_engine_service* createVESOLogEngineGeneralService(void* arg);
int initVESOLogEngineGeneralService(veso_log_engine_service* service, legs_initarg* rec);
int startVESOLogEngineGeneralService(veso_log_engine_service* service, void* arg);
int stopVESOLogEngineGeneralService(veso_log_engine_service* service);
int deleteVESOLogEngineGeneralService(veso_log_engine_service* service);
void setLEGSLogEngineID(veso_log_engine_service* service, int id);
void setLEGSGPHandle(veso_log_engine_service* service, int handle);
int getLEGSGPHandle(veso_log_engine_service* service);
veso_log_engine* getLogEngineGeneralServiceHost(veso_log_engine_service* service);

int initLogEngineProtocolAgent(veso_protocol_agent* root, void* context);
int initLEGSAppProtocolAgent(veso_protocol_agent* agent, void* context);
int initLEGSSimProtocolAgent(veso_protocol_agent* agent, void* context);
int destroyLogEngineProtocolAgent(veso_protocol_agent* agent);
int actLEGSGetLogProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);
int actLEGSGetEventProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg);

void* runVESOLogEngineGeneralServiceMsgIn(void* arg);
void* runVESOLogEngineGeneralServiceTime(void* arg);

// Bytes queued towards the core service, or -1.
int sendLogEngineCoreServiceData(veso_log_engine_service* service, proto_msg_txrxarg* msg, int mode);
// 0 when nobody is to receive it, the core service's delivery result, or -1.
int sendLogMessages(veso_log_engine_service* service, int patientId, uint8_t subProtocol, vesocompathtxrxarg* msg,
                    int mode);

int refreshLogEnginePatientInfo(veso_log_engine_service* service);
int addLogEnginePatientInfo(veso_log_engine_service* service, legs_patlist_elem* elem);
int removeLogEnginePatientInfo(veso_log_engine_service* service, legs_patlist_elem* elem);
int addLogEngineSimulatorInfo(veso_log_engine_service* service, legs_simlist_elem* elem);
int removeLogEngineSimulatorInfo(veso_log_engine_service* service, legs_simlist_elem* elem);
int addLogEnginePatientProfileInfo(veso_log_engine_service* service, legs_patproflist_elem* elem);
int removeLogEnginePatientProfileInfo(veso_log_engine_service* service, legs_patproflist_elem* elem);
legs_patlist_elem* getLogEnginePatientInfo(veso_log_engine_service* service, int patientId);
legs_simlist_elem* getLogEngineSimulatorInfo(veso_log_engine_service* service, int id);
legs_patproflist_elem* getLogEnginePatientProfileInfo(veso_log_engine_service* service, int id);
int getLEGSPatientProfileReference(veso_log_engine_service* service, int patientId);

// 1 when the address is that of one of the general service's built-in
// sources, else 0.
int isLEGSBuiltinDataSource(const interservice_msgaddr* address);

// The stored identification of the source and its length, or null. The
// pointer stays valid only while the caller holds the centre's lock.
void* getLogEngineDataSourceIdentification(veso_log_engine_service* service, le_log_subscriber* source, int* length);

} // namespace com_zir::logengine
