// The log engine record: its life cycle, its registration with the core
// service, the patient-value subscriptions it makes for its patient
// manager and the value callback that feeds the patient records.
//
// The generator reaches the engine only through the host operations below:
// a data source's identification (copied under the centre's lock), a
// patient's clocks (from the patient manager) and delivery (the general
// service's sendLogMessages).
#include "VESOLogEngine.h"

#include "CSLog.h"
#include "VESOCoreServiceEngineEntries.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOLogEngineDataIdentifier.h"
#include "VESOPatientDataController.h"

#include <cstdlib>
#include <cstring>

namespace com_zir::logengine {

namespace {

constexpr uint8_t kExtraProtocols[] = {1, 3, 4};
constexpr const char* kEngineName = "Log Engine";

// Returns the block's full length, not the number of bytes copied, so a result above capacity
// tells the caller that the copy was cut: a block of 300 bytes and a buffer of 128 give 128 bytes
// and the result 300. A missing service, buffer or block gives 0.
int hostIdentification(veso_log_engine* engine, le_log_subscriber* source, char* buffer, int capacity)
{
    veso_log_engine_service* service = getLogEngineGeneralService(engine);
    if (service == nullptr || buffer == nullptr || capacity <= 0)
        return 0;
    // The look-up returns a pointer, not a copy, so the lock has to span both the look-up and the
    // memcpy. Released in between, it would let another thread remove the source during the copy.
    lockLogEngineRegistrationCenter(&service->centre);
    int length = 0;
    void* ident = getLogEngineDataSourceIdentification(service, source, &length);
    if (ident == nullptr || length <= 0)
        length = 0;
    else
        std::memcpy(buffer, ident, (size_t)(length < capacity ? length : capacity));
    unlockLogEngineRegistrationCenter(&service->centre);
    return length;
}

int hostPatientTime(veso_log_engine* engine, int patientReference, log_msg_timestamp* stamp)
{
    return getLEPatientManagerPatientTime(getLogEnginePatientManager(engine), patientReference, stamp);
}

int hostDeliver(veso_log_engine* engine, int patientReference, uint8_t subProtocol, vesocompathtxrxarg* message,
                int mode)
{
    return sendLogMessages(getLogEngineGeneralService(engine), patientReference, subProtocol, message, mode);
}

// The entries are positional and must follow the field order of le_loggen_host.
const le_loggen_host kGeneratorHost = {hostIdentification, hostPatientTime, hostDeliver};

typedef void (*lepatient_setter)(veso_logengine_patient*, float);
typedef int (*lepatient_subid)(veso_logengine_patient*);
// Pairs the getter of a patient's subscription id with the setter for the value delivered under
// it. A further patient value takes one more row in kRoutes and no change in notifyVESOLogEngine.
struct notify_route {
    lepatient_subid id;
    lepatient_setter set;
};
// The order in which a notification's id is matched.
const notify_route kRoutes[] = {
    {getLEPatientTimeSubID, setLEPatientTime},
    {getLEPatientSystemTimeSubID, setLEPatientSystemTime},
    {getLEPatientCTGCLKSubID, setLEPatientCTGCLK},
    {getLEPatientCTGFHRSubID, setLEPatientCTGFHR},
    {getLEPatientCTGMHRSubID, setLEPatientCTGMHR},
    {getLEPatientCTGUASubID, setLEPatientCTGUA},
    {getLEPatientCTGVSCLKSubID, setLEPatientCTGVSCLK},
    {getLEPatientCTGVSSYSSubID, setLEPatientCTGVSSYS},
    {getLEPatientCTGVSDIASubID, setLEPatientCTGVSDIA},
    {getLEPatientCTGVSMEANSubID, setLEPatientCTGVSMEAN},
    {getLEPatientCTGVSSPO2SubID, setLEPatientCTGVSSPO2},
    {getLEPatientCTGVSPULSESubID, setLEPatientCTGVSPULSE},
    {getLEPatientCTGVSPROBESubID, setLEPatientCTGVSPROBE},
    {getLEPatientNECKTCLOCKSubID, setLEPatientNECKTCLOCK},
    {getLEPatientNECKTFORCESubID, setLEPatientNECKTFORCE},
};

} // namespace

veso_log_engine* createVESOLogEngine(void*)
{
    auto* engine = (veso_log_engine*)std::calloc(1, sizeof(veso_log_engine));
    if (engine == nullptr)
        return nullptr;
    // calloc leaves 0 here, which could be read as an id already given; -1 marks the ids as unset
    // until init fills them in.
    engine->id = engine->second = -1;
    engine->engineType = VESO_LOG_ENGINE_TYPE;
    engine->protocol = VESO_LOG_PROTOCOL_ID;
    engine->registrationHandle = -1;
    return engine;
}

// The tunnel comes first because the general service is given its address. Each failure branch
// takes down just the parts already built; destroyVESOLogEngine would also touch those not yet
// initialised. The id, tunnel and host in rec->generalService are overwritten, so the caller's
// record changes.
int initVESOLogEngine(veso_log_engine* engine, void* initrec)
{
    VESO_REQUIRE(engine != nullptr && initrec != nullptr);
    auto* rec = (logengine_initarg*)initrec;
    engine->id = rec->id;
    engine->second = rec->second;
    engine->engineType = VESO_LOG_ENGINE_TYPE;
    engine->protocol = VESO_LOG_PROTOCOL_ID;
    engine->registrationHandle = -1;
    engine->core = nullptr;
    // Has to precede the general service's initialisation, in which registerBuiltins stores the
    // engine's own source reference here. Set any later, it would wipe that reference.
    engine->dataSourceReference = VESO_LOG_NO_REFERENCE;
    engine->flags = 0;
    veso_data_tunnel_initarg tunnel = {10240, 5120, 32, 16, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_WAIT, 1000000, 0};
    if (initCommunicationDataTunnel(&engine->tunnel, &tunnel) != 0)
        return -1;
    rec->generalService.id = rec->id;
    rec->generalService.tunnel = &engine->tunnel;
    rec->generalService.host = engine;
    if (initVESOLogEngineGeneralService(&engine->generalService, &rec->generalService) != 0) {
        destroyCommunicationDataTunnel(&engine->tunnel);
        return -1;
    }
    if (initVESOLogGenerator(&engine->generator, engine, &kGeneratorHost) != 0) {
        deleteVESOLogEngineGeneralService(&engine->generalService);
        destroyCommunicationDataTunnel(&engine->tunnel);
        return -1;
    }
    if (initVESOLogEnginePatientManager(&engine->patientManager, engine, rec->sampleInterval) != 0) {
        deleteVESOLogEngineGeneralService(&engine->generalService);
        destroyCommunicationDataTunnel(&engine->tunnel);
        destroyVESOLogGenerator(&engine->generator);
        return -1;
    }
    // The variable set-up takes no engine and is skipped once variables exist, so a second engine
    // does not repeat it. Its failure skips the basic units but does not fail the initialisation.
    if (getTotalLEVariableCount() == 0 && setupLEVariableIdentifiers() == 0)
        setupLEVariableBasicUnit();
    return 0;
}

// Belongs between init and start: init clears core, and start fails without it. The core service's
// id replaces the one from the init record, and the general service is given the same id so that
// the two agree.
int setVESOLogEngineCoreService(veso_log_engine* engine, veso_core_service* core)
{
    VESO_REQUIRE(engine != nullptr);
    engine->core = core;
    engine->id = getCoreServiceID(core);
    setLEGSLogEngineID(&engine->generalService, engine->id);
    return 0;
}

// The engine registers last, so its threads, generator and patient manager have been started by
// the time the core service is given the tunnel.
int startVESOLogEngine(veso_log_engine* engine, void*)
{
    VESO_REQUIRE(engine != nullptr);
    if (startVESOLogEngineGeneralService(&engine->generalService, nullptr) != 0 ||
        startVESOLogGenerator(&engine->generator, nullptr) != 0 ||
        startVESOLogEnginePatientManager(&engine->patientManager, nullptr) != 0)
        return -1;
    varray extra;
    if (initVESOArray(&extra, 16, 0, 1) != 0)
        return -1;
    for (uint8_t id : kExtraProtocols)
        addToVArray(&extra, -1, &id);
    veso_engine_reg_arg reg{};
    reg.engineId = VESO_LOG_ENGINE_TYPE;
    reg.protocol = VESO_LOG_PROTOCOL_ID;
    reg.eventProtocol = CS_NO_PROTOCOL;
    reg.tunnel = &engine->tunnel;
    reg.subProtocols = &extra;
    // reg is zeroed and one byte is held back, so the name ends in a NUL even if it has to be cut.
    std::strncpy(reg.info.name, kEngineName, sizeof reg.info.name - 1);
    // A missing core service counts as a refused registration. The list is deleted before the
    // handle is tested, so both outcomes free it.
    const int handle = engine->core == nullptr ? -1 : engineRegisterWithCoreService(engine->core, &reg);
    deleteVESOArray(&extra);
    if (handle == -1)
        return -1;
    engine->registrationHandle = handle;
    setLEGSGPHandle(&engine->generalService, handle);
    return 0;
}

// Stops the parts in the reverse of their starting order. The general service goes last because
// the generator delivers through it.
int stopVESOLogEngine(veso_log_engine* engine)
{
    VESO_REQUIRE(engine != nullptr);
    stopVESOLogEnginePatientManager(&engine->patientManager);
    stopVESOLogGenerator(&engine->generator);
    stopVESOLogEngineGeneralService(&engine->generalService);
    veso_engine_reg_arg reg{};
    reg.engineId = VESO_LOG_ENGINE_TYPE;
    return engineUnRegisterWithCoreService(engine->core, &reg);
}

// Call it on a stopped engine, since the general service's threads use the centre and the tunnel
// destroyed here. A failing step does not hold up the later ones; their codes are combined by OR.
int destroyVESOLogEngine(veso_log_engine* engine)
{
    VESO_REQUIRE(engine != nullptr);
    engine->flags = 0;
    int rc = deleteVESOLogEngineGeneralService(&engine->generalService);
    rc |= destroyCommunicationDataTunnel(&engine->tunnel);
    rc |= destroyVESOLogGenerator(&engine->generator);
    rc |= destroyVESOLogEnginePatientManager(&engine->patientManager);
    return rc;
}

int getLogEngineID(veso_log_engine* engine)
{
    VESO_REQUIRE(engine != nullptr);
    return engine->id;
}

veso_core_service* getLogEngineCoreService(veso_log_engine* engine)
{
    return engine == nullptr ? nullptr : engine->core;
}

veso_log_engine_service* getLogEngineGeneralService(veso_log_engine* engine)
{
    return engine == nullptr ? nullptr : &engine->generalService;
}

le_log_gen* getLogEngineLogGenerator(veso_log_engine* engine)
{
    return engine == nullptr ? nullptr : &engine->generator;
}

veso_log_engine_patmgr* getLogEnginePatientManager(veso_log_engine* engine)
{
    return engine == nullptr ? nullptr : &engine->patientManager;
}

veso_logengine_patient* getLogEnginePatient(veso_log_engine* engine, int patientId)
{
    if (engine == nullptr || patientId == VESO_LOG_NO_REFERENCE)
        return nullptr;
    return getLEPatientManagerPatient(&engine->patientManager, patientId);
}

int getLogEngineDataSourceReference(veso_log_engine* engine)
{
    return engine == nullptr ? VESO_LOG_NO_REFERENCE : leLoad(engine->dataSourceReference);
}

void setLogEngineDataSourceReference(veso_log_engine* engine, int reference)
{
    if (engine != nullptr)
        leStore(engine->dataSourceReference, (int32_t)reference);
}

// Subscribes to one patient value by name with a one-row request and takes the id and the period
// from the first reply row. On failure an error is logged and *period keeps the value the caller
// asked for.
int addLogEngineCoreServiceSubscription(veso_log_engine* engine, veso_logengine_patient* patient, const char* name,
                                        int* period)
{
    VESO_REQUIRE(engine != nullptr && patient != nullptr && name != nullptr && period != nullptr);
    VESO_REQUIRE(engine->core != nullptr);
    varray requests, replies;
    if (initVESOArray(&requests, 16, 0, sizeof(patsub_request_row)) != 0)
        return -1;
    if (initVESOArray(&replies, 16, 0, sizeof(patsub_reply_row)) != 0) {
        deleteVESOArray(&requests);
        return -1;
    }
    patsub_request_row request{};
    request.period = *period;
    std::strncpy(request.name, name, sizeof request.name - 1);
    int id = -1;
    // The chain stops at the first step that fails. A request that was accepted but brought no
    // reply row is a failure too, so row 0 is read just when it exists.
    if (addToVArray(&requests, -1, &request) == 0 &&
        engSubscribePatient(engine->core, getLEPatientServiceHandle(patient), nullptr, getLEPatientReference(patient),
                            &requests, &replies) != -1 &&
        getVArraySize(&replies) > 0) {
        auto* reply = (patsub_reply_row*)getFromVArray(&replies, 0);
        *period = reply->period;
        id = reply->id;
    } else {
        VESO_LOG(ERROR) << "addLogEngineCoreServiceSubscription [" << name << "] Failed";
    }
    deleteVESOArray(&requests);
    deleteVESOArray(&replies);
    return id;
}

// Passes the caller's rows on and returns the core service's result unchanged. The caller keeps
// both arrays and reads the replies itself.
int addLogEngineCoreServiceSubscriptions(veso_log_engine* engine, veso_logengine_patient* patient, varray* requests,
                                         varray* replies)
{
    VESO_REQUIRE(engine != nullptr && patient != nullptr && requests != nullptr && replies != nullptr);
    VESO_REQUIRE(engine->core != nullptr);
    return engSubscribePatient(engine->core, getLEPatientServiceHandle(patient), nullptr,
                               getLEPatientReference(patient), requests, replies);
}

// Subscription ids belong to a patient, which is why the routes hold getters and not numbers. The
// first route whose id matches gets the current value and ends the search; an id without a route
// changes nothing.
int notifyVESOLogEngine(void* engine, int patientId, int subscriptionId, float, float current)
{
    VESO_REQUIRE(engine != nullptr);
    veso_log_engine_patmgr* manager = getLogEnginePatientManager((veso_log_engine*)engine);
    return withLEPatientManagerPatient(manager, patientId, [&](veso_logengine_patient* patient) {
        for (const notify_route& route : kRoutes) {
            if (route.id(patient) == subscriptionId) {
                route.set(patient, current);
                break;
            }
        }
    });
}

} // namespace com_zir::logengine
