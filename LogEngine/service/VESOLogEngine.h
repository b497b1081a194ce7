// The log engine: the server's second engine. One record holds its general
// service, log generator, patient manager and the data tunnel to the core
// service's gateway, and registers with the core service as engine 0x12 for
// the log protocol. Calling order: create, init, setVESOLogEngineCoreService,
// start; stop, destroy.
#pragma once

#include "VESOCoreService.h"
#include "VESODataTunnel.h"
#include "VESOLogEngineGeneralService.h"
#include "VESOLogEnginePatientManager.h"
#include "VESOLogGenerator.h"

#include <cstdint>

namespace com_zir::logengine {

constexpr int32_t VESO_LOG_ENGINE_TYPE = 0x12;
constexpr int32_t VESO_LOG_ENGINE_SAMPLE_INTERVAL = 5000; // patient milliseconds

struct veso_log_engine {
    int32_t id;
    int32_t second;
    veso_log_engine_service generalService;
    le_log_gen generator;
    int32_t engineType;
    uint8_t protocol;
    int32_t registrationHandle; // -1 until registered
    veso_data_tunnel tunnel;
    veso_core_service* core; // not owned
    veso_log_engine_patmgr patientManager;
    int32_t dataSourceReference; // the engine's own built-in source; 0x7FFFFFFF none
    int32_t flags;
};

struct logengine_initarg {
    int32_t id;
    int32_t second;
    int32_t sampleInterval; // patient milliseconds
    legs_initarg generalService;
};

veso_log_engine* createVESOLogEngine(void* arg);
int initVESOLogEngine(veso_log_engine* engine, void* initrec);
int setVESOLogEngineCoreService(veso_log_engine* engine, veso_core_service* core);
int startVESOLogEngine(veso_log_engine* engine, void* arg);
int stopVESOLogEngine(veso_log_engine* engine);
// Stops nothing, does not unregister and does not free the record.
int destroyVESOLogEngine(veso_log_engine* engine);

int getLogEngineID(veso_log_engine* engine);
veso_core_service* getLogEngineCoreService(veso_log_engine* engine);
veso_log_engine_service* getLogEngineGeneralService(veso_log_engine* engine);
le_log_gen* getLogEngineLogGenerator(veso_log_engine* engine);
veso_log_engine_patmgr* getLogEnginePatientManager(veso_log_engine* engine);
veso_logengine_patient* getLogEnginePatient(veso_log_engine* engine, int patientId);
int getLogEngineDataSourceReference(veso_log_engine* engine);
void setLogEngineDataSourceReference(veso_log_engine* engine, int reference);

// The subscription id, the granted period written back; or -1.
int addLogEngineCoreServiceSubscription(veso_log_engine* engine, veso_logengine_patient* patient, const char* name,
                                        int* period);
int addLogEngineCoreServiceSubscriptions(veso_log_engine* engine, veso_logengine_patient* patient, varray* requests,
                                         varray* replies);
// The core service's value callback for the patients of the manager.
int notifyVESOLogEngine(void* engine, int patientId, int subscriptionId, float previous, float current);

} // namespace com_zir::logengine
