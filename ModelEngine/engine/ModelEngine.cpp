// Creation, wiring, ticking and resynchronisation of a patient's models.
//
// A tick runs under the patient's mutex in three passes over the models in
// creation order: pass 1 refreshes a ready model's dirty input sub-block,
// computes its first repetition's outputs and publishes them (the live
// block keeps values held from outside); pass 2 computes the ready models'
// first states; pass 3 runs the remaining repetitions and writes every
// model's states into the working block. Readiness is asked before any
// model runs and the groups advance only after the mutex is released, so
// every pass of one tick sees the same set of ready models.
//
// A tick walks flat arrays: the models in run order with their group, input
// sub-block and buffer resolved, and the groups in uid order, remade at the
// first tick after the wiring changed (a model or a group added).
// Publication walks a per-type list of (variable index, model item) in
// ascending index, made at the first push of the type; once every type has
// been pushed a tick allocates nothing.
#include "ModelEngine.h"

#include "CSLog.h"
#include "DataBlockAccess.h"
#include "DataIdentifier.h"
#include "ModelData.h"
#include "Mutex.h"
#include "PatientModel.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace com_zir {
namespace model {

namespace {

constexpr unsigned int PK_MODEL_UID = 5;
constexpr unsigned int LCWM_MODEL_UID = 12;
constexpr unsigned int UCV_MODEL_UID = 13;
constexpr unsigned int PGE_MODEL_UID = 15;

// The six fluid variables "CRYSTALLOIDS" .. "WBI" name categories 0 .. 5.
constexpr int FIRST_FLUID_INDEX = 1085;
constexpr int FLUID_CATEGORIES = 6;

// Start-up fills it; engines copy it when they are constructed.
struct ModelRegistry {
    std::mutex lock;
    ModelClass classes[VESO_MODEL_CLASSES];
    ModelSetWiring sets[VESO_MODEL_SETS];
};

ModelRegistry& registry()
{
    static ModelRegistry r;
    return r;
}

// The patient's mutex for one scope, when the patient has one and the
// caller does not hold it already. Only a lock that succeeded is released.
class PatientMutexGuard {
public:
    PatientMutexGuard(patient* p, bool take)
        : mMutex(take && p != nullptr ? p->mutex : nullptr), mLocked(false)
    {
        if (mMutex != nullptr)
            mLocked = mMutex->lock() == utils::Mutex::SUCCESS;
    }
    ~PatientMutexGuard()
    {
        if (mLocked)
            mMutex->unlock();
    }
    PatientMutexGuard(const PatientMutexGuard&) = delete;
    PatientMutexGuard& operator=(const PatientMutexGuard&) = delete;

private:
    utils::Mutex* mMutex;
    bool mLocked;
};

bool isModelVariable(const _VESOVariableBasicUnit_t* unit)
{
    return unit != nullptr && unit->index >= 1 && unit->index <= VESO_DATABLOCK_MAXINDEX;
}

const char* textOf(const char* s)
{
    return s != nullptr ? s : "";
}

} // namespace

int ModelEngine::registerModelClass(ModelType type, const ModelClass& cls)
{
    if (type < 0 || type >= VESO_MODEL_CLASSES) {
        VESO_WARN_INVALID();
        return -1;
    }
    ModelRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.classes[type] = cls.create != nullptr ? cls : ModelClass();
    return 0;
}

int ModelEngine::registerModelSet(ModelSetKind kind, const ModelSetWiring& wiring)
{
    if (kind < 0 || kind >= VESO_MODEL_SETS) {
        VESO_WARN_INVALID();
        return -1;
    }
    ModelRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.sets[kind] = wiring;
    return 0;
}

ModelEngine::ModelEngine(patient* p) : mPatient(p)
{
    ModelRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (int t = 0; t < VESO_MODEL_CLASSES; t++)
        mClasses[t] = r.classes[t];
    for (int k = 0; k < VESO_MODEL_SETS; k++)
        mSets[k] = r.sets[k];
}

ModelEngine::~ModelEngine()
{
    mModelMap.clear();
    for (BaseModel*& m : mModels) {
        delete m;
        m = nullptr;
    }
    for (auto& entry : mGroupMap)
        delete entry.second;
    mGroupMap.clear();
    mTickModels.clear();
    mTickGroups.clear();
}

void ModelEngine::initialize()
{
    if (mPatient == nullptr) {
        VESO_WARN_INVALID();
        return;
    }
    if (mPatient->type == VESO_PATIENT_CHILDBIRTH)
        initializeYKD();
    else
        initializeDefault();
    for (BaseModel* m : mModels)
        initPatientModel(mPatient, m->getModelType());
    BaseModel* pk = findModel(PK_MODEL_UID);
    const ModelClass* cls = classOf(pk);
    if (pk != nullptr && pk->getModelType() == MODEL_PK && cls->bindPatient != nullptr)
        cls->bindPatient(pk, mPatient);
}

void ModelEngine::initializeDefault() { runWiring(MODEL_SET_ADULT); }

void ModelEngine::initializeYKD() { runWiring(MODEL_SET_CHILDBIRTH); }

void ModelEngine::runWiring(ModelSetKind kind)
{
    if (!mSets[kind]) {
        VESO_LOG(ERROR) << "No model set is registered for the "
                        << (kind == MODEL_SET_CHILDBIRTH ? "childbirth" : "adult") << " patient";
        return;
    }
    mSets[kind](*this);
}

void ModelEngine::createModel(ModelType type, unsigned int uid, const BaseModel::ModelConfig& config)
{
    if (mPatient == nullptr || mPatient->models == nullptr) {
        VESO_WARN_INVALID();
        return;
    }
    if (type < 0 || type >= VESO_MODEL_CLASSES || mClasses[type].create == nullptr) {
        VESO_LOG(ERROR) << "No model class is registered for model type " << (int)type;
        return;
    }
    // Refused before anything is made, so that neither a model nor a shell
    // is left behind and the patient's slot keeps the registered model.
    if (mModelMap.count(uid) != 0) {
        VESO_LOG(ERROR) << "A model was already registered with the same UID " << uid;
        return;
    }
    BaseModel* m = mClasses[type].create(uid, config);
    if (m == nullptr)
        return;
    // The class operations are looked up by the model's own type, so it must
    // be the type the class was registered for.
    ModelType t = m->getModelType();
    if (t != type) {
        VESO_LOG(ERROR) << "The model class of model type " << (int)type << " reports model type " << (int)t;
        delete m;
        return;
    }
    // The patient has one shell slot and the engine one publication map per
    // type, so a second model of a type would publish through the first.
    for (const BaseModel* other : mModels) {
        if (other->getModelType() == t) {
            VESO_LOG(ERROR) << "A model was already registered with the same model type " << (int)t;
            delete m;
            return;
        }
    }
    model* shell = createEmptyModel();
    if (shell == nullptr) {
        delete m;
        return;
    }
    shell->type = t;
    const char* name = textOf(m->getModelName());
    size_t length = strnlen(name, VESO_MODEL_NAME_SIZE - 1);
    std::memcpy(shell->name, name, length);
    shell->name[length] = '\0';
    shell->basemodel = m;
    shell->patient = mPatient;
    // A shell in the slot belongs to no model of this engine (a second model
    // of the type is refused above); nothing else would free it.
    destroyEmptyModel(mPatient->models[t]);
    mPatient->models[t] = shell;
    mModelMap[uid] = m;
    mModels.push_back(m);
    mTickPlanStale = true;
}

void ModelEngine::addExecutionGroup(ModelExecutionGroup* group)
{
    if (group == nullptr)
        return;
    // The engine owns every group handed to it, also one it cannot register.
    if (group->getUid() == 0) {
        delete group;
        return;
    }
    if (!mGroupMap.emplace(group->getUid(), group).second) {
        VESO_LOG(ERROR) << "A model execution group was already registered with the same UID " << group->getUid();
        delete group;
        return;
    }
    mTickPlanStale = true;
}

void ModelEngine::createExecutionGroup(unsigned int uid, unsigned int periodMs)
{
    addExecutionGroup(new FixedExecutionGroup(uid, periodMs));
}

// The period is the live value that the model's outputs publish; the
// group reads it as a float and never turns it into a count, so a NaN or
// infinite value written from outside only makes the group run every tick.
void ModelEngine::createExecutionGroup(unsigned int uid, unsigned int modelUid, const char* alias)
{
    if (mPatient == nullptr || findModel(modelUid) == nullptr)
        return;
    _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByAlias(mPatient->type, alias);
    if (!isModelVariable(unit))
        return;
    addExecutionGroup(new CompatibleVariableExecutionGroup(uid, &mPatient->live.value[unit->index]));
}

void ModelEngine::addConnector(unsigned int uid, const char* id, DataAccessor* accessor,
                               BaseModel::UpdatePhase phase)
{
    BaseModel* m = findModel(uid);
    if (m == nullptr) {
        VESO_LOG(ERROR) << "Unable to resolve undefined model data: '" << textOf(id) << "' model UID: " << uid;
        delete accessor;
        return;
    }
    if (!m->addConnector(id, accessor, phase))
        delete accessor;
}

void ModelEngine::addExternalConnection(unsigned int uid, const char* id, const char* variableName)
{
    _VESOVariableBasicUnit_t* unit =
        mPatient != nullptr ? getMEVariableBasicUnit(mPatient->type, variableName) : nullptr;
    if (!isModelVariable(unit)) {
        VESO_LOG(ERROR) << "Unable to resolve external data for '" << textOf(variableName) << "'";
        return;
    }
    addConnector(uid, id, new ExternalDataAccessor(mPatient, unit->index), BaseModel::READ_FOR_OUTPUTS);
}

// The source uid only documents the wiring: the value comes from the live
// block, where its owner publishes it.
void ModelEngine::addModelConnection(unsigned int targetUid, const char* targetId, unsigned int,
                                     const char* sourceAlias, BaseModel::UpdatePhase phase)
{
    _VESOVariableBasicUnit_t* unit =
        mPatient != nullptr ? getMEVariableBasicUnitByAlias(mPatient->type, sourceAlias) : nullptr;
    if (!isModelVariable(unit)) {
        VESO_LOG(ERROR) << "Unable to resolve model data for '" << textOf(sourceAlias) << "'";
        return;
    }
    addConnector(targetUid, targetId, new CompatibilityModelDataAccessor(mPatient, unit->index), phase);
}

void ModelEngine::addDrugConnection(unsigned int uid, const char* id, const char* drugName,
                                    DrugConcentrationType type, BaseModel::UpdatePhase phase)
{
    addConnector(uid, id, new DrugDataAccessor(mPatient, textOf(drugName), type), phase);
}

BaseModel* ModelEngine::findModel(unsigned int uid) const
{
    auto it = mModelMap.find(uid);
    return it != mModelMap.end() ? it->second : nullptr;
}

ModelExecutionGroup* ModelEngine::findExecutionGroup(unsigned int uid) const
{
    auto it = mGroupMap.find(uid);
    return it != mGroupMap.end() ? it->second : nullptr;
}

const ModelClass* ModelEngine::classOf(const BaseModel* model) const
{
    if (model == nullptr)
        return nullptr;
    ModelType t = model->getModelType();
    return t >= 0 && t < VESO_MODEL_CLASSES ? &mClasses[t] : nullptr;
}

// A model whose group was never registered is never ready.
void ModelEngine::buildTickPlan()
{
    mTickModels.clear();
    for (BaseModel* m : mModels) {
        if (m == nullptr)
            continue;
        ModelType t = m->getModelType();
        mTickModels.push_back(TickModel{m, t, findExecutionGroup(m->getGroupUid()),
                                        veso_datablock_subindex[t][VESO_SUBBLOCK_INPUTS], mPatient->modelbuffers[t],
                                        false});
    }
    mTickGroups.clear();
    for (auto& entry : mGroupMap)
        mTickGroups.push_back(entry.second);
    mTickPlanStale = false;
}

// Lock order: the patient's mutex, then, inside updateDataBlock, one
// sub-block lock at a time.
void ModelEngine::tick()
{
    if (mPatient == nullptr)
        return;
    {
        PatientMutexGuard guard(mPatient, true);
        if (mPatient->resync != 0) {
            syncData();
            mPatient->resync = 0;
        }
        if (mTickPlanStale)
            buildTickPlan();
        for (TickModel& tm : mTickModels)
            tm.ready = tm.group != nullptr && tm.group->isReady();
        updateDataBlock(mPatient, VESO_SUBBLOCK_GENERAL, mPatient->modelbuffers[MODEL_UCV]);
        for (const TickModel& tm : mTickModels) {
            if (!tm.ready)
                continue;
            updateDataBlock(mPatient, tm.inputSubBlock, tm.buffer);
            tm.model->runModelOutput();
            pushGroup(tm.model->GetOutputData(), tm.type, mOutputPublications);
            syncForModel(mPatient, tm.type);
        }
        for (const TickModel& tm : mTickModels)
            if (tm.ready)
                tm.model->runModelState();
        for (const TickModel& tm : mTickModels) {
            BaseModel* m = tm.model;
            while (m->getRepetitionIndex() != 0) {
                m->runModelOutput();
                m->runModelState();
            }
            pushGroup(m->GetStateData(), tm.type, mStatePublications);
        }
    }
    for (ModelExecutionGroup* group : mTickGroups)
        group->tick();
}

void ModelEngine::syncData()
{
    if (mPatient == nullptr)
        return;
    for (BaseModel* m : mModels) {
        if (m == nullptr)
            continue;
        initializeGroup(m->GetParameterData());
        initializeGroup(m->GetStateData());
        initializeGroup(m->GetOutputData());
        m->syncData();
        syncForModel(mPatient, m->getModelType());
    }
}

void ModelEngine::initializeGroup(ModelDataGroup* group)
{
    if (group == nullptr || mPatient == nullptr)
        return;
    std::vector<ModelData*> items;
    group->getModelData(items);
    for (ModelData* item : items) {
        _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByAlias(mPatient->type, item->getId());
        if (!isModelVariable(unit)) {
            VESO_LOG(ERROR) << "Unable to initialize patient model data for '" << textOf(item->getId()) << "'";
            continue;
        }
        item->set(loadBlockValue(&mPatient->working, unit->index));
    }
}

void ModelEngine::pushModelOutputsToPatient(BaseModel* model)
{
    if (model != nullptr)
        pushGroup(model->GetOutputData(), model->getModelType(), mOutputPublications);
}

void ModelEngine::pushModelStatesToPatient(BaseModel* model)
{
    if (model != nullptr)
        pushGroup(model->GetStateData(), model->getModelType(), mStatePublications);
}

// Items that resolve to the same index leave the later one (in id order)
// in the list, as a map from index to item would.
void ModelEngine::pushGroup(ModelDataGroup* group, ModelType type, PublicationList* lists)
{
    if (group == nullptr || mPatient == nullptr || type < 0 || type >= VESO_MODEL_TYPES)
        return;
    PublicationList& list = lists[type];
    if (list.empty()) {
        std::vector<ModelData*> items;
        group->getModelData(items);
        std::map<int, ModelData*> byIndex;
        for (ModelData* item : items) {
            _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByAlias(mPatient->type, item->getId());
            if (!isModelVariable(unit)) {
                VESO_LOG(ERROR) << "Unable to resolve patient model data for '" << textOf(item->getId()) << "'";
                continue;
            }
            byIndex[unit->index] = item;
        }
        list.reserve(byIndex.size());
        for (const auto& [index, item] : byIndex)
            list.push_back(Publication{index, item, plainFloatWordOf(item)});
    }
    for (const Publication& pub : list) {
        float v = 0.0f;
        if (pub.word != nullptr)
            v = *pub.word;
        else
            pub.item->get(v);
        storeBlockValue(&mPatient->working, pub.index, v);
    }
}

int ModelEngine::volLossUCVModel(int variableIndex, float volume, int durationMs)
{
    BaseModel* ucv = findModel(UCV_MODEL_UID);
    const ModelClass* cls = classOf(ucv);
    if (ucv == nullptr || ucv->getModelType() != MODEL_UCV || cls->changeFluid == nullptr)
        return -1;
    int category = variableIndex - FIRST_FLUID_INDEX;
    if (category < 0 || category >= FLUID_CATEGORIES)
        return -1;
    // The fluid change writes fields that every model step reads.
    PatientMutexGuard guard(mPatient, true);
    return cls->changeFluid(ucv, category, volume, durationMs);
}

int ModelEngine::switchModel(unsigned int uid, ModelType type, int mode, bool callerHoldsPatientMutex)
{
    BaseModel* m = findModel(uid);
    const ModelClass* cls = classOf(m);
    if (m == nullptr || m->getModelType() != type || cls->switchMode == nullptr)
        return -1;
    // The switch copies values between fields that the tick reads and
    // integrates; under the patient's mutex it falls between two ticks.
    PatientMutexGuard guard(mPatient, !callerHoldsPatientMutex);
    return cls->switchMode(m, mode);
}

int ModelEngine::switchLCWMModel(int mode, bool callerHoldsPatientMutex)
{
    return switchModel(LCWM_MODEL_UID, MODEL_LCWM, mode, callerHoldsPatientMutex);
}

int ModelEngine::switchPGEModel(int mode, bool callerHoldsPatientMutex)
{
    return switchModel(PGE_MODEL_UID, MODEL_PGE, mode, callerHoldsPatientMutex);
}

} // namespace model
} // namespace com_zir
