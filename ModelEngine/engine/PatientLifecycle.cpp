// Creation, initialisation, running and deletion of a patient, and the
// model thread.
//
// A new patient's id is unset (-1) until the patient manager gives it its
// slot, so that setPatientID, which sets an id only once, can do so.
//
// running is written by start, stop and delete and read by the model
// thread without a lock, as one atomic byte. The model thread waits on the
// phase-0 timer by the timer's own due time (waitQuietTimer), each wait
// bounded by a time-out a quarter longer than its period, so a stop is
// seen at the next expiry, at the scheduler's final broadcast or after at
// most one time-out. Expiries missed during a long tick are not made up:
// one tick follows each change of the tick count.
//
// A thread handle of 0 means no thread: a stop joins only the threads a
// start created, once.
#include "PatientLifecycle.h"

#include "CSLog.h"
#include "DataBlockAccess.h"
#include "DataIdentifier.h"
#include "DrugBank.h"
#include "ModelEngine.h"
#include "Mutex.h"
#include "PatientDrugs.h"
#include "PatientModel.h"
#include "PatientStorage.h"
#include "Scheduler.h"
#include "VESOThread.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

using com_zir::databaseengine::veso_patient_variable;
using namespace com_zir::model;

float veso_patient_data_templates[VESO_PATIENT_TYPES][VESO_DATABLOCK_SIZE];

// The starting values each type's template is made of, as the model sets
// registered them; a type with none starts at 0.
static std::atomic<const vesopatienttemplate*> registered_templates[VESO_PATIENT_TYPES];

namespace {

// A trace of the model and patient data loading.
constexpr uint64_t TRACE_LOAD = TRACE_MODEL_DATA_LOAD;
constexpr int MAX_MODEL_BUFFER = VESO_MODEL_BUFFER_SIZE;

std::atomic_ref<uint8_t> runningOf(patient* p)
{
    return std::atomic_ref<uint8_t>(p->running);
}

int stillRunning(void* p)
{
    return runningOf((patient*)p).load() == 1 ? 1 : 0;
}

bool isVariableIndex(int index)
{
    return index >= 0 && index <= VESO_DATABLOCK_MAXINDEX;
}

// Value by value: other threads may read the live block at any time.
void storeBlock(vesodatablock* block, const float* values)
{
    for (int i = 0; i < VESO_DATABLOCK_SIZE; i++)
        storeBlockValue(block, i, values[i]);
}

void storeAllBlocks(patient* p, const float* values)
{
    storeBlock(&p->mirror, values);
    storeBlock(&p->working, values);
    storeBlock(&p->live, values);
}

void applyTemplatePairs(float* values, const vesopatienttemplate* pairs)
{
    for (int i = 0; i < VESO_DATABLOCK_SIZE; i++)
        if (isVariableIndex(pairs[i].index))
            values[pairs[i].index] = pairs[i].value;
}

void applyVariableCouples(float* values)
{
    for (const veso_variablecouple& c : veso_modelvariable_couple)
        if (isVariableIndex(c.destination) && isVariableIndex(c.source))
            values[c.destination] = values[c.source];
}

bool hasThread(pthread_t t)
{
    return t != pthread_t();
}

int joinOnce(pthread_t* t)
{
    if (!hasThread(*t))
        return 0;
    int rc = joinVESOThread(*t, nullptr);
    *t = pthread_t();
    return rc;
}

// Everything creation may have made; for a patient that deletePatient would
// find half built.
void freePatient(patient* p)
{
    deletePatient(p);
    std::free(p);
}

} // namespace

int createVESOPatientDataTemplates(int type)
{
    if (type < 0 || type >= VESO_PATIENT_TYPES) {
        VESO_WARN_INVALID();
        return -1;
    }
    float* values = veso_patient_data_templates[type];
    std::memset(values, 0, sizeof(veso_patient_data_templates[type]));
    if (const vesopatienttemplate* pairs = registered_templates[type].load(std::memory_order_acquire))
        applyTemplatePairs(values, pairs);
    return 0;
}

int registerVESOPatientDataTemplate(int type, const vesopatienttemplate* pairs)
{
    if (type < 0 || type >= VESO_PATIENT_TYPES || pairs == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    registered_templates[type].store(pairs, std::memory_order_release);
    return createVESOPatientDataTemplates(type);
}

int initVESOModelEngine()
{
    int rc = initVESODrugBank(&veso_drug_bank);
    createVESOPatientDataTemplates(VESO_PATIENT_ADULT);
    rc |= setupModelVariableIdentifiers();
    rc |= setupModelVariableBasicUnit();
    return rc;
}

patient* createPatient(int type)
{
    if (type < 0 || type >= VESO_PATIENT_TYPES)
        return nullptr;
    if (getMaxDatablockBLOCKLength() > MAX_MODEL_BUFFER) {
        VESO_LOG(ERROR) << "Error in the constant defining the maximum size of inputs, states, parameters and "
                           "outputs datablock!!";
        return nullptr;
    }
    auto* p = (patient*)std::calloc(1, sizeof(patient));
    if (p == nullptr)
        return nullptr;
    p->type = (VESOPatientType)type;
    p->id = VESO_PATIENT_ID_UNSET;
    p->live.indicator = &p->indicator;
    p->models = (model**)std::calloc(VESO_MODEL_TYPES, sizeof(model*));
    p->scheduler = (vesoscheduler*)std::calloc(1, sizeof(vesoscheduler));
    p->mutex = new (std::nothrow) com_zir::utils::Mutex();
    bool ready = p->models != nullptr && p->scheduler != nullptr && p->mutex != nullptr;
    ready = ready && initVESOArray(&p->drugindex, 128, 8, sizeof(drugindexentry)) == 0;
    ready = ready && initVESOArray(&p->drugconcentrations, 16, 16, sizeof(DrugConcentration)) == 0 &&
            initDataLock(&p->drugconcentrationslock) == 0;
    ready = ready && initVESOArray(&p->modeldrugdata, 16, 16, sizeof(DrugConcentration)) == 0 &&
            initDataLock(&p->modeldrugdatalock) == 0;
    ready = ready && initVESODataBlock(&p->mirror) == 0 && initVESODataBlock(&p->working) == 0 &&
            initVESODataBlock(&p->live) == 0;
    if (!ready) {
        freePatient(p);
        return nullptr;
    }
    initPatientScheduler(p->scheduler);
    if (veso_system_drug[type].count > 0)
        syncDrugLayerForPatient(p, VESO_DRUGLAYER_SYSTEM, &veso_system_drug[type]);
    return p;
}

patient* createPatientWithVESOTemplate(VESOPatientType type)
{
    patient* p = createPatient(type);
    if (p != nullptr)
        storeAllBlocks(p, veso_patient_data_templates[type]);
    return p;
}

patient* createPatientWithPatientData(int type, varray* variables)
{
    return createPatientWithStoredData(type, variables, "a loaded patient");
}

patient* createPatientWithStoredData(int type, varray* variables, const char* origin)
{
    if (variables == nullptr || getVArraySize(variables) <= 0 || type < 0 || type >= VESO_PATIENT_TYPES)
        return nullptr;
    // Entries are read whole; another element size would be read across.
    if (getVArrayElementSize(variables) != (int)sizeof(veso_patient_variable)) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    patient* p = createPatient(type);
    if (p == nullptr)
        return nullptr;
    const float* standard = veso_patient_data_templates[VESO_PATIENT_ADULT];
    float values[VESO_DATABLOCK_SIZE];
    std::memcpy(values, standard, sizeof(values));
    int count = getVArraySize(variables);
    for (int i = 0; i < count; i++) {
        auto* entry = (veso_patient_variable*)getFromVArray(variables, i);
        char name[VESO_PATIENT_VARIABLE_NAME_SIZE + 1];
        std::memcpy(name, entry->name, VESO_PATIENT_VARIABLE_NAME_SIZE);
        name[VESO_PATIENT_VARIABLE_NAME_SIZE] = '\0';
        int index = meVariableNameToIndex(name);
        if (index < 0 || index > VESO_DATABLOCK_MAXINDEX) {
            VESO_TRACE(TRACE_LOAD) << "SKIPPING UI-INPUT " << name << "=" << entry->value;
            continue;
        }
        VESO_TRACE(TRACE_LOAD) << "Loading " << name << "=" << entry->value;
        // A stored document is outside input, gated as a client's write is:
        // a value past its range would spread through the models within
        // seconds. Only a variable whose standard value is itself not finite
        // (an input left unset) may carry a value that is not finite, so
        // that a saved patient loads as it was saved. The patient's other
        // readers of the list (its variable records) take what the patient
        // took, so that nothing is warned of twice.
        float held = entry->value;
        if (gateMEOutsideValue(p->type, index, &held) != 0) {
            if (!isMEUnsetInput(index)) {
                VESO_LOG(WARNING) << "Stored value of " << name << " in " << origin
                                  << " is not finite, the standard value is kept";
                entry->value = standard[index];
                continue;
            }
            held = entry->value;
        } else if (held != entry->value) {
            VESO_LOG(WARNING) << "Stored value " << entry->value << " of " << name << " in " << origin
                              << " is beyond its range, " << held << " is applied";
            entry->value = held;
        }
        values[index] = held;
        p->indicator.flag[index] = entry->flags;
        _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByIndex(p->type, index);
        if (unit != nullptr)
            unit->stored = 1;
    }
    applyVariableCouples(values);
    storeAllBlocks(p, values);
    return p;
}

bool isMEUnsetInput(int index)
{
    return index >= 0 && index <= VESO_DATABLOCK_MAXINDEX &&
           !std::isfinite(veso_patient_data_templates[VESO_PATIENT_ADULT][index]);
}

patient* createPatientWithPatientTemplate(vesopatienttemplate* pairs)
{
    if (pairs == nullptr)
        return nullptr;
    float values[VESO_DATABLOCK_SIZE] = {};
    applyTemplatePairs(values, pairs);
    applyVariableCouples(values);
    patient* p = createPatient(VESO_PATIENT_ADULT);
    if (p != nullptr)
        storeAllBlocks(p, values);
    return p;
}

patient* createPatientWithFile(const char* path)
{
    return path != nullptr ? createPatient(VESO_PATIENT_ADULT) : nullptr;
}

int loadPatientWithData(patient* p, const float* values)
{
    if (p == nullptr || values == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    storeAllBlocks(p, values);
    return 0;
}

int loadPatientPDParameters(patient* p, const pdparameters* pd)
{
    if (p == nullptr || pd == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (vesodatablock* block : {&p->mirror, &p->working, &p->live})
        for (int i = 0; i < VESO_PD_PARAMETERS; i++)
            storeBlockValue(block, VESO_PD_FIRST_INDEX + i, pd->value[i]);
    return 0;
}

int loadPatientWithFile(patient* p, const char* path)
{
    if (p == nullptr || path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return 0;
}

int initPatient(patient* p, pat_init_arg* arg)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (arg != nullptr) {
        p->id = VESO_PATIENT_ID_UNSET;
        if (arg->id >= 0)
            p->id = arg->id;
    }
    // A model that cannot be built must not end the server through this
    // C-style interface; what was built stays with the patient for deletion.
    try {
        p->engine = new ModelEngine(p);
        p->engine->initialize();
    } catch (const std::exception& e) {
        VESO_LOG(ERROR) << "Unable to initialise the patient's models: " << e.what();
        return -1;
    }
    return 0;
}

int setPatientID(patient* p, int id)
{
    if (p == nullptr || id < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (p->id != VESO_PATIENT_ID_UNSET)
        return -1;
    p->id = id;
    return 0;
}

float getPatientTime(patient* p)
{
    if (p == nullptr)
        return -1.0f;
    return getPatientSchedulerTime(p->scheduler);
}

float getPatientSpeed(patient* p)
{
    if (p == nullptr)
        return -1.0f;
    return getPatientSchedulerSpeed(p->scheduler);
}

schedtimer* subscribePatientSchedulerTimer(patient* p)
{
    if (p == nullptr)
        return nullptr;
    return getPatientSchedulerTimerByID(p->scheduler, VESO_EXTERNAL_DATA_TIMER);
}

schedtimer* peekPatientSchedulerTimer(patient* p)
{
    return p != nullptr && p->scheduler != nullptr ? peekTimerByIndex(p->scheduler, VESO_EXTERNAL_DATA_TIMER) : nullptr;
}

int waitPatientSchedulerTimer(patient* p, int last, int timeoutUs, int (*keepWaiting)(void*), void* arg)
{
    schedtimer* timer = peekPatientSchedulerTimer(p);
    if (timer == nullptr) {
        VESO_WARN_INVALID();
        return last;
    }
    return waitQuietTimer(p->scheduler, timer, last, timeoutUs, keepWaiting, arg);
}

void preparePatient(patient* p)
{
    if (p == nullptr || p->engine == nullptr)
        return;
    addAnetheticGasAgents(p);
    p->engine->syncData();
    p->engine->tick();
}

int startPatient(patient* p)
{
    if (p == nullptr)
        return -1;
    // A second start would leave the first model thread without owner.
    if (runningOf(p).load() != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::srand(0);
    VESO_LOG(INFO) << "Starting Patient physiology...";
    preparePatient(p);
    runningOf(p).store(1);
    if (createVESOThread(&p->modelthread, runPatientModelThreadGroup, p, "patient-model") != 0) {
        p->modelthread = pthread_t();
        return -1;
    }
    if (startPatientScheduler(&p->schedulerthread, p->scheduler) != 0) {
        p->schedulerthread = pthread_t();
        return -1;
    }
    VESO_LOG(INFO) << "Patient physiology started";
    return 0;
}

void* runPatientModelThreadGroup(void* arg)
{
    auto* p = (patient*)arg;
    if (p == nullptr)
        return nullptr;
    // Not given out: the thread waits for the timer by its due time, and
    // the scheduler's thread need not wake to wake it.
    schedtimer* timer = p->scheduler != nullptr ? peekTimerByIndex(p->scheduler, VESO_PHASE0_TIMER) : nullptr;
    ModelEngine* engine = p->engine;
    if (timer == nullptr || engine == nullptr)
        return nullptr;
    setVESOThreadHighPrioritySchedule();
    const int timeout = (int)((double)timer->period * 1.25);
    int last = 0;
    while (runningOf(p).load() == 1) {
        const int count = waitQuietTimer(p->scheduler, timer, last, timeout, stillRunning, p);
        if (runningOf(p).load() == 0)
            break;
        last = count;
        engine->tick();
    }
    return nullptr;
}

int pausePatient(patient* p)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return pausePatientScheduler(p->scheduler);
}

int resumePatient(patient* p)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return resumePatientScheduler(p->scheduler);
}

int speedPatient(patient* p, float factor)
{
    // Only the scheduler's range: a NaN, infinite or extreme factor would
    // pass a test for "0 or less" and break every deadline of the scheduler.
    if (p == nullptr || !vesoSpeedInRange(factor)) {
        VESO_WARN_INVALID();
        return -1;
    }
    return speedupPatientScheduler(p->scheduler, factor);
}

int stopPatient(patient* p)
{
    VESO_LOG(INFO) << "Stopping the patient physiology...";
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (runningOf(p).load() == 0)
        return 0;
    runningOf(p).store(0);
    int rc = stopPatientScheduler(p->scheduler);
    VESO_LOG(INFO) << "Stopping the patient physiology model thread...";
    rc |= joinOnce(&p->modelthread);
    VESO_LOG(INFO) << "Stopping the patient physiology scheduler thread...";
    rc |= joinOnce(&p->schedulerthread);
    VESO_LOG(INFO) << "Patient stopped";
    return rc;
}

int deletePatient(patient* p)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    runningOf(p).store(0);
    int rc = releasePatientDrugLayers(p);
    rc |= deleteVESOArray(&p->drugindex);
    deleteVESOArray(&p->drugconcentrations);
    deleteVESOArray(&p->modeldrugdata);
    destroyDataLock(&p->drugconcentrationslock);
    destroyDataLock(&p->modeldrugdatalock);
    destroyVESODataBlock(&p->mirror);
    destroyVESODataBlock(&p->working);
    destroyVESODataBlock(&p->live);
    p->modelthread = pthread_t();
    p->mirror.indicator = nullptr;
    p->working.indicator = nullptr;
    p->live.indicator = nullptr;
    if (p->scheduler != nullptr) {
        rc |= deletePatientScheduler(p->scheduler);
        std::free(p->scheduler);
        p->scheduler = nullptr;
    }
    delete p->engine;
    p->engine = nullptr;
    if (p->models != nullptr) {
        for (int t = 0; t < VESO_MODEL_TYPES; t++)
            destroyEmptyModel(p->models[t]);
        std::free(p->models);
        p->models = nullptr;
    }
    delete p->mutex;
    p->mutex = nullptr;
    return rc;
}

int destroyPatient(patient* p)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = deletePatient(p);
    std::free(p);
    return rc;
}
