// The patient manager's life cycle, its adds and removals, the four
// periodic jobs and the thread that runs them with the usage count.
//
// An added patient subscribes every name of the variable list, which init
// fills with all log variables: the two clocks every 120 ms (they stamp
// every log message), the rest every sample interval. A record is created
// and initialised under the index lock and only then becomes visible to
// look-ups; the core service's require and subscribe run without it.
#include "VESOLogEnginePatientManager.h"

#include "CSLog.h"
#include "DatabaseEnginePlaceholders.h"
#include "VESOCoreServiceGateway.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOLogDataMessages.h"
#include "VESOLogEngine.h"
#include "VESOLogEngineDataIdentifier.h"
#include "VESOLogEnginePatientData.h"
#include "VESOLogEngineRelaxed.h"
#include "VESOThread.h"
#include "VESOTime.h"

#include <sys/time.h>
#include <cstring>

namespace com_zir::logengine {

namespace {

// Width of one entry in the variable list. Names are copied with at most 31 characters, so the
// last byte stays a terminating zero.
constexpr int kVariableNameSize = 32;
constexpr int kUsageHourMs = 3600000;

// Holds the index lock for the enclosing block, so early returns release it too. Copying is
// deleted because a second copy would unlock the mutex a second time.
struct IndexHold {
    pthread_mutex_t* m;
    explicit IndexHold(veso_log_engine_patmgr* manager) : m(&manager->indexMutex) { pthread_mutex_lock(m); }
    ~IndexHold() { pthread_mutex_unlock(m); }
    IndexHold(const IndexHold&) = delete;
    IndexHold& operator=(const IndexHold&) = delete;
};

veso_core_service* coreOf(veso_log_engine_patmgr* manager)
{
    return getLogEngineCoreService(manager->engine);
}

veso_service_applicant engineApplicant()
{
    return {CS_ENGINE_APPLICANT};
}

// The count is a snapshot: the lock is released on return. It stays true for a caller only while
// that caller holds the manager mutex.
int patientCount(veso_log_engine_patmgr* manager)
{
    IndexHold hold(manager);
    return getVSortedArraySize(&manager->patients);
}

// Patients are added and removed only under the manager mutex, which the
// jobs hold, so a job may walk the array by index.
veso_logengine_patient* patientAt(veso_log_engine_patmgr* manager, int i)
{
    // The lock covers finding the entry, not using the record. The pointer stays good afterwards
    // because removal needs the manager mutex, which the caller has to hold.
    IndexHold hold(manager);
    auto* entry = (lepatient_array_entry*)getAtIndexVSortedArray(&manager->patients, i);
    return entry == nullptr ? nullptr : entry->record;
}

// Destroys and removes the record; -1 when there is none.
int dropRecord(veso_log_engine_patmgr* manager, int reference)
{
    // One hold spans look-up, destruction and removal, so no look-up can find a record that is
    // destroyed but still listed.
    IndexHold hold(manager);
    veso_logengine_patient* record = getVESOLEPatientArrayPatient(&manager->patients, reference);
    if (record == nullptr)
        return -1;
    // The results are combined rather than tested in between: a record whose destruction reports
    // an error still leaves the array.
    int rc = destroyVESOLogEnginePatient(record);
    rc |= delVESOLEPatientArrayPatient(&manager->patients, reference);
    return rc;
}

// The decline of the patient's service, when it holds one: 0 or -1.
int declinePatient(veso_log_engine_patmgr* manager, veso_logengine_patient* record)
{
    // A handle of -1 means no service was obtained, as after a failed require, so there is nothing
    // to give back and the result is 0.
    const int handle = getLEPatientServiceHandle(record);
    if (handle == -1)
        return 0;
    veso_service_applicant applicant = engineApplicant();
    // The request carries the low 16 bits of the handle, while the call itself gets the whole
    // handle. A handle of 0x20005, for example, puts 5 in the request.
    veso_gateway_service_req request = {VESO_LOG_ENGINE_TYPE, (int16_t)(handle & 0xFFFF),
                                        getLEPatientReference(record), 0, nullptr, nullptr};
    return declineApplicationService(coreOf(manager), handle, &applicant, &request) == -1 ? -1 : 0;
}

// The subscriber and core record of the manager's messages.
struct lepm_message {
    le_log_subscriber subscriber;
    log_msg_temp core;
};

// Fills in what the messages of all four jobs share. The record is zeroed first, so whatever is
// not set here, such as the time stamp and the code, goes to the generator as zero.
void prepareMessage(veso_log_engine_patmgr* manager, veso_logengine_patient* record, lepm_message* m)
{
    std::memset(m, 0, sizeof *m);
    m->subscriber.reference = getLogEngineDataSourceReference(manager->engine);
    resetXServiceMessageAddress(&m->subscriber.address);
    m->core.refs.first = getLEPatientReference(record);
    // The second reference is the patient's profile, asked from the general service. That is why
    // the jobs check jobPartsReady before they come here.
    m->core.refs.second =
        getLEGSPatientProfileReference(getLogEngineGeneralService(manager->engine), getLEPatientReference(record));
}

bool jobPartsReady(veso_log_engine_patmgr* manager)
{
    return getLogEngineGeneralService(manager->engine) != nullptr && getLogEngineLogGenerator(manager->engine) != nullptr;
}

// One pending list drained into the manager's scratch list and sent as one
// message per patient. The converter appends a pending element, or leaves
// it out.
typedef void (*lepm_convert_fn)(varray* out, const void* pending);

// The two member pointers choose which queue of the record is drained and which mutex guards it,
// so one body serves three jobs. Arg must be an aggregate that starts with the core record pointer
// followed by the list pointer.
template <typename Arg>
int drainPending(veso_log_engine_patmgr* manager, int code, varray veso_logengine_patient::*pending,
                 pthread_mutex_t veso_logengine_patient::*mutex, varray* scratch, lepm_convert_fn convert,
                 const char* warning)
{
    VESO_REQUIRE(manager != nullptr);
    const int n = patientCount(manager);
    // With no patients the job ends before the engine's parts are looked at, so an idle manager
    // does not need them yet.
    if (n == 0)
        return 0;
    VESO_REQUIRE(jobPartsReady(manager));
    // This comes before any queue is touched, so the pending elements stay queued until the engine
    // has a data source reference.
    if (getLogEngineDataSourceReference(manager->engine) == VESO_LOG_NO_REFERENCE)
        return -1;
    int result = 0;
    for (int i = 0; i < n; i++) {
        veso_logengine_patient* record = patientAt(manager, i);
        if (record == nullptr)
            continue;
        varray* list = &(record->*pending);
        // Copying and emptying happen in one hold, so an element queued meanwhile waits for the
        // lock and lands in the next cycle instead of being wiped uncopied. The lock is released
        // before the message is generated, so whoever feeds the queue does not wait for that.
        pthread_mutex_lock(&(record->*mutex));
        const int queued = getVArraySize(list);
        if (queued == 0) {
            pthread_mutex_unlock(&(record->*mutex));
            continue;
        }
        // The scratch list is shared by all patients of the manager. Without this reset a
        // patient's message would also carry the elements of the patient before.
        resetVArray(scratch);
        for (int k = 0; k < queued; k++)
            convert(scratch, getFromVArray(list, k));
        resetVArray(list);
        pthread_mutex_unlock(&(record->*mutex));
        lepm_message m;
        prepareMessage(manager, record, &m);
        Arg arg = {&m.core, scratch};
        result |= generateLogMessage(getLogEngineLogGenerator(manager->engine), &m.subscriber, code, &arg);
        if (result == -1)
            VESO_LOG(WARNING) << warning;
    }
    return 0;
}

// The two byte fields are read with the highest byte first: bytes 0, 0, 1, 4 give 260. Each byte
// is widened to unsigned before the shift, as shifting a promoted signed int by 24 could run into
// the sign bit.
void convertTracing(varray* out, const void* pending)
{
    const auto* s = (const lepatient_ctg_second*)pending;
    auto word = [](const uint8_t* b) {
        return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
    };
    log_patctg_record r = {s->second, word(s->fhr), word(s->mhr), s->ua};
    addToVArray(out, -1, &r);
}

void convertVitals(varray* out, const void* pending)
{
    const auto* v = (const lepatient_ctg_vitals*)pending;
    // An element is left out only when none of the six readings is above zero. With a pulse of 72
    // and the rest 0 it is kept, and the zeros travel along.
    if (v->systolic <= 0 && v->diastolic <= 0 && v->mean <= 0 && v->spo2 <= 0 && v->pulse <= 0 && v->probe <= 0)
        return;
    // The initialiser is positional, and diastolic goes ahead of systolic here, unlike in the test
    // above. Keep it in step with the record's field order.
    log_patctgvs_record r = {v->clock, v->diastolic, v->systolic, v->mean, v->spo2, v->pulse, v->probe};
    addToVArray(out, -1, &r);
}

void convertNeck(varray* out, const void* pending)
{
    const auto* s = (const lepatient_neck_second*)pending;
    log_patnecktraction_record r{};
    r.second = s->second;
    // The copy below takes its length from the target. If the two force arrays ever differ in
    // size, the build stops here instead of the copy reading too much or leaving part out.
    static_assert(sizeof r.force == sizeof s->force);
    std::memcpy(r.force, s->force, sizeof r.force);
    addToVArray(out, -1, &r);
}

// The variable list holds every log variable, in the list's order.
int fillVariables(veso_log_engine_patmgr* manager)
{
    const _VESOVariableBasicUnit_t* units = getLEVariableBasicUnits();
    for (int i = 0; i < VESO_LEVARIABLE_COUNT; i++) {
        char name[kVariableNameSize] = {};
        // The buffer starts zeroed and its last byte is not written, so the name is terminated
        // even when the alias is longer than 31 characters; such an alias is cut.
        std::strncpy(name, units[i].alias, sizeof name - 1);
        if (addToVArray(&manager->variables, -1, name) != 0)
            return -1;
    }
    return 0;
}

void deleteLists(veso_log_engine_patmgr* manager)
{
    deleteVESOArray(&manager->variables);
    deleteVESOArray(&manager->samples);
    deleteVESOArray(&manager->ctgTracings);
    deleteVESOArray(&manager->ctgVitals);
    deleteVESOArray(&manager->neckTractions);
}

} // namespace

void warnLEPatientManagerNoPatient()
{
    VESO_WARN_INVALID();
}

int initVESOLogEnginePatientManager(veso_log_engine_patmgr* manager, veso_log_engine* engine, int interval)
{
    VESO_REQUIRE(manager != nullptr && engine != nullptr);
    // Zeroing first lets every failure path below call deleteLists for all five lists: those not
    // reached yet are all zero rather than random memory.
    std::memset(manager, 0, sizeof *manager);
    // The chain stops at the first failure. Filling comes last because it appends to the variable
    // list created at the top of the chain.
    if (initVESOArray(&manager->variables, 64, 32, kVariableNameSize) != 0 ||
        initVESOArray(&manager->samples, VESO_LEPM_LIST_CAPACITY, 0, sizeof(log_patdata_sample)) != 0 ||
        initVESOArray(&manager->ctgTracings, VESO_LEPM_LIST_CAPACITY, 0, sizeof(log_patctg_record)) != 0 ||
        initVESOArray(&manager->ctgVitals, VESO_LEPM_LIST_CAPACITY, 0, sizeof(log_patctgvs_record)) != 0 ||
        initVESOArray(&manager->neckTractions, VESO_LEPM_LIST_CAPACITY, 0, sizeof(log_patnecktraction_record)) != 0 ||
        fillVariables(manager) != 0) {
        deleteLists(manager);
        return -1;
    }
    manager->sampleInterval = interval;
    manager->running = 0;
    manager->engine = engine;
    manager->threadHandle = 0;
    manager->thread = runVESOLogEnginePatientManager;
    // From here each failure undoes what was made before it, newest first. A new resource needs
    // its release added to every later failure branch.
    if (initVESOMutex(&manager->mutex) != 0) {
        deleteLists(manager);
        return -1;
    }
    if (initVESOMutex(&manager->indexMutex) != 0) {
        destroyVESOMutex(&manager->mutex);
        deleteLists(manager);
        return -1;
    }
    if (initVESOLEPatientArray(&manager->patients, 16) != 0) {
        destroyVESOMutex(&manager->indexMutex);
        destroyVESOMutex(&manager->mutex);
        deleteLists(manager);
        return -1;
    }
    // Set last, once everything exists. Lock, add, remove and look-ups test this flag, and destroy
    // uses it to decide whether there is anything to tear down.
    manager->made = 1;
    return 0;
}

int startVESOLogEnginePatientManager(veso_log_engine_patmgr* manager, void*)
{
    VESO_LOG(INFO) << "Starting Log Engine Patient Manager";
    VESO_REQUIRE(manager != nullptr && manager->thread != nullptr);
    // The flag must be up before the thread exists. Its loop tests for 1 on entry, and a thread
    // that ran first would end at once.
    leStore(manager->running, (uint8_t)1);
    // -> runVESOLogEnginePatientManager (this file), the body the manager's init gives
    return createVESOThread(&manager->threadHandle, manager->thread, manager, "log-patients");
}

int stopVESOLogEnginePatientManager(veso_log_engine_patmgr* manager)
{
    VESO_LOG(INFO) << "Stopping the log engine patient manager...";
    VESO_REQUIRE(manager != nullptr);
    // A manager that is not running gives 0, so stopping twice does no harm.
    if (leLoad(manager->running) == 0)
        return 0;
    // The thread notices the cleared flag at the top of its loop, after finishing the cycle it is
    // in. The caller must not hold the manager mutex here: the thread needs it to finish that
    // cycle, and the join would wait forever.
    leStore(manager->running, (uint8_t)0);
    int rc = 0;
    if (manager->threadHandle != 0)
        rc = joinVESOThread(manager->threadHandle, nullptr);
    manager->threadHandle = 0;
    VESO_LOG(INFO) << "Log engine patient manager stopped.";
    return rc;
}

int destroyVESOLogEnginePatientManager(veso_log_engine_patmgr* manager)
{
    VESO_REQUIRE(manager != nullptr);
    int rc = 0;
    // The thread goes first, because its jobs use the records, mutexes and lists released below.
    if (leLoad(manager->running) != 0)
        rc |= stopVESOLogEnginePatientManager(manager);
    if (manager->made != 0) {
        // Takes the entry at index 0 each round, since each removal shortens the array; an index
        // counting upwards would skip entries.
        while (patientCount(manager) > 0) {
            veso_logengine_patient* record = patientAt(manager, 0);
            // Declining comes before dropping because it reads the service handle and the
            // reference out of the record.
            rc |= declinePatient(manager, record);
            rc |= dropRecord(manager, getLEPatientReference(record));
        }
        rc |= destroyVESOLEPatientArray(&manager->patients);
        rc |= destroyVESOMutex(&manager->indexMutex);
        rc |= destroyVESOMutex(&manager->mutex);
        deleteLists(manager);
        // A second destroy then skips the teardown and just sets the fields below again.
        manager->made = 0;
    }
    manager->sampleInterval = -1;
    manager->running = 0;
    manager->engine = nullptr;
    manager->threadHandle = 0;
    manager->thread = runVESOLogEnginePatientManager;
    return rc;
}

int lockLEPatientManager(veso_log_engine_patmgr* manager)
{
    VESO_REQUIRE(manager != nullptr && manager->made != 0);
    return lockVESOMutex(&manager->mutex);
}

int unlockLEPatientManager(veso_log_engine_patmgr* manager)
{
    VESO_REQUIRE(manager != nullptr && manager->made != 0);
    return unlockVESOMutex(&manager->mutex);
}

// Works in three stages: the record is created under the index lock, the service is required
// without it, and then the variables are put on the record and subscribed. The record can already
// be looked up during the last two, still without its service handle and value entry at first.
int addLEPatientManagerPatient(veso_log_engine_patmgr* manager, int patientReference)
{
    VESO_REQUIRE(manager != nullptr && manager->made != 0 && patientReference != VESO_LOG_NO_REFERENCE);
    veso_core_service* core = coreOf(manager);
    VESO_REQUIRE(core != nullptr);
    veso_logengine_patient* record;
    {
        IndexHold hold(manager);
        if (addVESOLEPatientArrayPatient(&manager->patients, patientReference) != 0)
            return -1;
        record = getVESOLEPatientArrayPatient(&manager->patients, patientReference);
        VESO_REQUIRE(record != nullptr);
        lepatient_initarg init = {patientReference, -1, manager->sampleInterval, VESO_LEPM_LIST_CAPACITY, manager};
        if (initVESOLogEnginePatient(record, &init) != 0) {
            // Only the array entry is taken back here. The record was not initialised, so it is
            // not passed to destroy.
            delVESOLEPatientArrayPatient(&manager->patients, patientReference);
            return -1;
        }
    }
    void* values = nullptr;
    veso_service_applicant applicant = engineApplicant();
    // The service field is -1 because no service exists yet; declinePatient later fills it from
    // the handle. The address of values goes along so that the core service can hand back its
    // list.
    veso_gateway_service_req request = {VESO_LOG_ENGINE_TYPE, -1, patientReference, VESO_LEPM_VALUE_CAPACITY,
                                        &values, notifyVESOLogEngine};
    const int handle = requireApplicationService(core, VESO_LOG_ENGINE_TYPE, &applicant, &request);
    if (handle == -1) {
        // Unlike the failure above, the record is initialised and visible by now, so it is
        // destroyed and removed together under the index lock.
        dropRecord(manager, patientReference);
        return -1;
    }
    int result = 0;
    // The core service hands back the value list; its entry carries the
    // lock, the reset flag and the owner word the callback receives.
    veso_eng_gateway* gateway = getCoreServiceGateway(core, handle);
    gateway_patdata* entry = values == nullptr || gateway == nullptr
                                 ? nullptr
                                 : getCoreServiceGatewayPatient(gateway, patientReference);
    {
        // Look-ups can reach the record already, so both fields are set in one hold: code running
        // under the index lock sees either neither of them or both.
        IndexHold hold(manager);
        leStore(record->serviceHandle, (int32_t)handle);
        record->dataBlock.values = entry;
    }
    if (entry != nullptr) {
        entry->owner = manager->engine;
    } else {
        // A missing entry does not undo the add. The patient stays, the result becomes -1, and the
        // sample job passes over the record as long as it has no entry. A result of -1 therefore
        // does not tell the caller that the patient is absent.
        VESO_WARN_INVALID();
        result = -1;
    }
    const int n = getVArraySize(&manager->variables);
    for (int i = 0; i < n; i++) {
        // A name the engine does not know is passed over without affecting the result. One that
        // cannot be added makes the result -1, but the remaining names are still tried.
        _VESOVariableBasicUnit_t* unit = getLEVariableBasicUnit((const char*)getFromVArray(&manager->variables, i));
        if (unit != nullptr && addLogEnginePatientDataInfo(record, unit) == -1)
            result = -1;
    }
    // Subscribing follows the loop so that the record already holds the variables it is to
    // subscribe.
    if (addLogEnginePatientDataSubscription(record) != 0)
        result = -1;
    return result;
}

int delLEPatientManagerPatient(veso_log_engine_patmgr* manager, int patientReference)
{
    VESO_REQUIRE(manager != nullptr && manager->made != 0 && patientReference != VESO_LOG_NO_REFERENCE);
    VESO_REQUIRE(coreOf(manager) != nullptr);
    veso_logengine_patient* record = getLEPatientManagerPatient(manager, patientReference);
    VESO_REQUIRE(record != nullptr);
    // When the decline fails the record stays with its handle, so the removal can be tried again.
    if (declinePatient(manager, record) != 0)
        return -1;
    return dropRecord(manager, patientReference);
}

// The lock is gone when the caller gets the pointer. Hold the manager mutex while using it, or run
// the work through withLEPatientManagerPatient, which keeps the index lock.
veso_logengine_patient* getLEPatientManagerPatient(veso_log_engine_patmgr* manager, int patientReference)
{
    if (manager == nullptr || manager->made == 0 || patientReference == VESO_LOG_NO_REFERENCE)
        return nullptr;
    IndexHold hold(manager);
    return getVESOLEPatientArrayPatient(&manager->patients, patientReference);
}

int getLEPatientManagerPatientTime(veso_log_engine_patmgr* manager, int patientReference, log_msg_timestamp* stamp)
{
    VESO_REQUIRE(manager != nullptr && stamp != nullptr && patientReference != VESO_LOG_NO_REFERENCE &&
                 patientReference >= 0);
    // Both times start at zero and the result is 0 even for an unknown patient, so a caller cannot
    // tell that case from a clock that has not advanced.
    stamp->systemTime = 0.0f;
    stamp->patientTime = 0.0f;
    if (manager->made == 0)
        return 0;
    IndexHold hold(manager);
    veso_logengine_patient* record = getVESOLEPatientArrayPatient(&manager->patients, patientReference);
    if (record == nullptr)
        return 0;
    // An identifier of -1 means the record has no such variable, and its time stays 0. The two
    // clocks are tested separately, so one can be filled without the other.
    if (leLoad(record->timeLEPID) != -1)
        stamp->patientTime = leLoad(record->patientTime);
    if (leLoad(record->systemTimeLEPID) != -1)
        stamp->systemTime = leLoad(record->patientSystemTime);
    return 0;
}

// The list is read when a patient is added, so a new name reaches patients added afterwards and
// not those already present.
int addVESOLogEnginePatientManagerData(veso_log_engine_patmgr* manager, const char* name)
{
    VESO_REQUIRE(manager != nullptr && getLEVariableBasicUnit(name) != nullptr);
    char entry[kVariableNameSize] = {};
    std::strncpy(entry, name, sizeof entry - 1);
    return addToVArray(&manager->variables, -1, entry);
}

int removeVESOLogEnginePatientManagerData(veso_log_engine_patmgr*, const char*)
{
    return 0;
}

veso_log_engine* getLEPatientManagerLogEngine(veso_log_engine_patmgr* manager)
{
    return manager == nullptr ? nullptr : manager->engine;
}

int processLEPMPatientDataLog(veso_log_engine_patmgr* manager)
{
    VESO_REQUIRE(manager != nullptr);
    const int n = patientCount(manager);
    if (n == 0)
        return 0;
    VESO_REQUIRE(jobPartsReady(manager));
    // Lacking a data source reference is not an error for this job: it returns 0, where the drain
    // jobs return -1 and the thread logs a warning.
    if (getLogEngineDataSourceReference(manager->engine) == VESO_LOG_NO_REFERENCE)
        return 0;
    const float interval = (float)manager->sampleInterval;
    int result = 0;
    for (int i = 0; i < n; i++) {
        veso_logengine_patient* record = patientAt(manager, i);
        if (record == nullptr)
            continue;
        const float last = record->lastSampleTime;
        // A negative last time marks a patient not sampled yet, who is due at once whatever the
        // clock says.
        if (last >= 0.0f && leLoad(record->patientTime) - last < interval)
            continue;
        // The mark moves by whole intervals instead of jumping to the current time, so the
        // sampling grid does not drift. With an interval of 5000, a mark of 0 and patient time
        // 12000, this cycle samples and sets 5000, the next samples and sets 10000, and the one
        // after waits because 2000 is less than 5000.
        record->lastSampleTime = last < 0.0f ? 0.0f : last + interval;
        gateway_patdata* entry = record->dataBlock.values;
        if (entry == nullptr)
            continue;
        resetVArray(&manager->samples);
        // Held until the message has been generated. The index lock was already released by
        // patientAt, which keeps to the order of value locks before index lock.
        lockForRead(&entry->lock);
        const int values = getVArraySize(&entry->values);
        // Value and state are paired by position, so lists of different length cannot be matched.
        // The patient is passed over until the next interval, and the lock has to be released on
        // this way out.
        if (values != getVArraySize(&entry->states)) {
            unlockFromRead(&entry->lock);
            continue;
        }
        const int limit = getTotalLEVariableCount();
        for (int j = 0; j < values && j < limit; j++) {
            // The atomic loads keep each number whole if it is being stored at the same moment.
            // They are relaxed and separate, so a value and its state may still come from
            // different updates.
            log_patdata_sample sample = {
                std::atomic_ref<float>(*(float*)getFromVArray(&entry->values, j)).load(std::memory_order_relaxed),
                std::atomic_ref<int32_t>(*(int32_t*)getFromVArray(&entry->states, j))
                    .load(std::memory_order_relaxed)};
            addToVArray(&manager->samples, -1, &sample);
        }
        lepm_message m;
        prepareMessage(manager, record, &m);
        log_patdata_arg arg = {&m.core, 0, &manager->samples};
        // Since -1 has all bits set, one failure keeps the combined result at -1 while the
        // remaining patients are still served.
        result |= generateLogMessage(getLogEngineLogGenerator(manager->engine), &m.subscriber, 0x1000001, &arg);
        if (result == -1)
            VESO_LOG(WARNING) << "LE/PDATA Log failed to save physiology data data!";
        unlockFromRead(&entry->lock);
    }
    resetVArray(&manager->samples);
    return result;
}

int processLEPMPatientCTGTracings(veso_log_engine_patmgr* manager)
{
    // The null test is needed here because the arguments are evaluated before drainPending checks
    // the manager itself.
    return drainPending<log_patctg_arg>(manager, 0x1000002, &veso_logengine_patient::pendingCTG, &veso_logengine_patient::ctgMutex,
                        manager == nullptr ? nullptr : &manager->ctgTracings, convertTracing,
                        "LE/CTG Log failed to save CTG data!");
}

int processLEPMPatientCTGVitalSigns(veso_log_engine_patmgr* manager)
{
    // Vital signs have their own mutex and scratch list, so queuing them does not wait for the CTG
    // seconds to be drained.
    return drainPending<log_patctgvs_arg>(manager, 0x1000003, &veso_logengine_patient::pendingVitals,
                        &veso_logengine_patient::vitalsMutex, manager == nullptr ? nullptr : &manager->ctgVitals,
                        convertVitals, "LE/CTGVS Log failed to save CTG VS data!");
}

int processLEPMPatientNeckTractions(veso_log_engine_patmgr* manager)
{
    return drainPending<log_patnecktraction_arg>(manager, 0x1000004, &veso_logengine_patient::pendingNeck, &veso_logengine_patient::neckMutex,
                        manager == nullptr ? nullptr : &manager->neckTractions, convertNeck,
                        "LE/NT Log failed to save neck traction data!");
}

float takeLEPMUsageHours(struct timeval* since, struct timeval* now, int patients)
{
    // An empty cycle moves the start on, so time without patients is not counted. It also discards
    // an unreported portion: 40 s with patients followed by an empty cycle report nothing.
    if (patients == 0) {
        *since = *now;
        return 0.0f;
    }
    int d = 0;
    // The start stays put here, so short cycles add up. At 60000 ms nothing is reported yet; at
    // 60020 ms the whole span is, as 60020 / 3600000, about 0.0167 hours, and the count starts
    // afresh.
    if (timediffms(since, now, &d) != 0 || d <= VESO_LEPM_USAGE_PORTION_MS)
        return 0.0f;
    *since = *now;
    return (float)d / (float)kUsageHourMs;
}

void* runVESOLogEnginePatientManager(void* arg)
{
    auto* manager = (veso_log_engine_patmgr*)arg;
    using databaseengine::UsageLogCounterType;
    struct timeval t0;
    gettimeofday(&t0, nullptr);
    databaseengine::db_incrementUsageLog("ACTIVITY", "SCE_TOTAL_TIME", 0.0f, UsageLogCounterType(0));
    struct job {
        int (*run)(veso_log_engine_patmgr*);
        const char* failed;
    };
    static const job kJobs[] = {
        {processLEPMPatientDataLog, "Error in processLEPMPatientDataLog"},
        {processLEPMPatientCTGTracings, "Error in processLEPMPatientCTGTracings"},
        {processLEPMPatientCTGVitalSigns, "Error in processLEPMPatientCTGVitalSigns"},
        {processLEPMPatientNeckTractions, "Error in processLEPMPatientNeckTractions"},
    };
    while (leLoad(manager->running) == 1) {
        // Sleeping comes first, so a stop during the sleep still lets the jobs run once more
        // before the loop ends.
        vesoUSleep(VESO_LEPM_CYCLE_US);
        struct timeval now;
        gettimeofday(&now, nullptr);
        // The usage count and its database write run before the manager mutex is taken, so a slow
        // write does not hold up adding or removing patients. The patient count is therefore just
        // a snapshot.
        const float hours = takeLEPMUsageHours(&t0, &now, patientCount(manager));
        if (hours > 0.0f)
            databaseengine::db_incrementUsageLog("ACTIVITY", "SCE_TOTAL_TIME", hours, UsageLogCounterType(0));
        // One hold covers all four jobs, so the set of patients cannot change between or within
        // them. A job that fails is logged and the next one still runs.
        lockVESOMutex(&manager->mutex);
        for (const job& j : kJobs)
            if (j.run(manager) == -1)
                VESO_LOG(WARNING) << j.failed;
        unlockVESOMutex(&manager->mutex);
    }
    return nullptr;
}

} // namespace com_zir::logengine
