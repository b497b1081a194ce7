// The model engine: the per-patient container of the physiology models. It
// creates the models by type through a factory that the model sets fill at
// start-up, wires their inputs to patient variables, other models' published
// values and drug concentrations, times them with execution groups, and on
// every 12 ms tick runs the ready ones in three passes and exchanges values
// with the patient's data blocks. It also resynchronises the models from the
// working block after a rewind and writes a JSON snapshot of them.
//
// The engine knows no model class. A model set registers, per model type,
// how to create the class and, for the few classes the engine reaches from
// outside the tick (circulation fluids, the two hybrid-mode switches, the
// pharmacokinetic model's patient binding), the operation to call; and, per
// patient kind, the function that wires the set. This library therefore
// links only the model framework and the patient record; the model sets,
// a floor above it and the model classes, register themselves with it.
#pragma once

#include "BaseModel.h"
#include "ExecutionGroup.h"
#include "PatientDataAccessor.h"
#include "patient.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace com_zir {
namespace model {

class ModelEngine;

typedef BaseModel* (*ModelCreator)(unsigned int uid, const BaseModel::ModelConfig& config);

// The factory entry of a class X: a new X(uid, config); a throwing
// constructor frees the storage and the exception passes on.
template <class X>
class BaseModelImpl {
public:
    static BaseModel* createModelAndWrapper(unsigned int uid, const BaseModel::ModelConfig& config)
    {
        return new X(uid, config);
    }
};

// What a model set installs for one model type. Each operation is called
// only with a model that this entry's create made, so it may cast it to
// its class; an operation left null means the class has none.
struct ModelClass {
    ModelCreator create = nullptr;
    // The pharmacokinetic model's initialize(patient*).
    void (*bindPatient)(BaseModel* model, patient* p) = nullptr;
    // The circulation model's fluid change of category 0 .. 5.
    int (*changeFluid)(BaseModel* model, int category, float volume, int durationMs) = nullptr;
    // The lung-mechanics and gas-exchange models' physical-lung switch.
    int (*switchMode)(BaseModel* model, int mode) = nullptr;
};

// The factory entry of class X, with no class operations.
template <class X>
ModelClass modelClassOf()
{
    ModelClass c;
    c.create = &BaseModelImpl<X>::createModelAndWrapper;
    return c;
}

// A fixed underlying type: registerModelSet refuses a kind outside the
// two, which an enum without one could not even hold.
enum ModelSetKind : int32_t {
    MODEL_SET_ADULT = 0,      // patient types 0, 1 and 2
    MODEL_SET_CHILDBIRTH = 1, // patient type 3
};
#define VESO_MODEL_SETS 2
#define VESO_MODEL_CLASSES 24 // model types 0 .. 23 have a class

// A model set's wiring: createModel, the connections and the groups.
typedef std::function<void(ModelEngine& engine)> ModelSetWiring;

class ModelEngine {
public:
    // Start-up fills the factory and the two wirings before any patient is
    // initialised; an engine takes a copy of both when it is constructed.
    // An entry without create removes the type's class, an empty wiring
    // the set. 0, or -1 with the warning for a type without class slot.
    static int registerModelClass(ModelType type, const ModelClass& cls);
    static int registerModelSet(ModelSetKind kind, const ModelSetWiring& wiring);

    explicit ModelEngine(patient* p);
    virtual ~ModelEngine();

    ModelEngine(const ModelEngine&) = delete;
    ModelEngine& operator=(const ModelEngine&) = delete;

    void initialize();
    void initializeDefault();
    void initializeYKD();

    void createModel(ModelType type, unsigned int uid, const BaseModel::ModelConfig& config);
    void addExecutionGroup(ModelExecutionGroup* group);
    void createExecutionGroup(unsigned int uid, unsigned int periodMs);
    void createExecutionGroup(unsigned int uid, unsigned int modelUid, const char* alias);
    void addConnector(unsigned int uid, const char* id, DataAccessor* accessor, BaseModel::UpdatePhase phase);
    void addExternalConnection(unsigned int uid, const char* id, const char* variableName);
    void addModelConnection(unsigned int targetUid, const char* targetId, unsigned int sourceUid,
                            const char* sourceAlias, BaseModel::UpdatePhase phase);
    void addDrugConnection(unsigned int uid, const char* id, const char* drugName, DrugConcentrationType type,
                           BaseModel::UpdatePhase phase);

    BaseModel* findModel(unsigned int uid) const;
    ModelExecutionGroup* findExecutionGroup(unsigned int uid) const;
    // The models in run order.
    const std::vector<BaseModel*>& getModels() const { return mModels; }

    void tick();
    void syncData();
    void initializeGroup(ModelDataGroup* group);
    void pushModelOutputsToPatient(BaseModel* model);
    void pushModelStatesToPatient(BaseModel* model);

    // These run on the thread of a patient operation and take the patient's
    // mutex around the model call, so that it falls between two ticks. A
    // caller that already holds the mutex (the rewind) says so. Lock order:
    // the patient's mutex is taken with no data-block lock held.
    int volLossUCVModel(int variableIndex, float volume, int durationMs);
    int switchLCWMModel(int mode, bool callerHoldsPatientMutex = false);
    int switchPGEModel(int mode, bool callerHoldsPatientMutex = false);

    void serializeJSON(boost::property_tree::ptree& json);
    bool unserializeJSON(const boost::property_tree::ptree& json);

private:
    // One value a push stores: the item's value into the working block.
    struct Publication {
        int index;
        ModelData* item;
        const float* word; // the item's word when it is a plain float item, read in place
    };
    // A type's publications in ascending variable index, one per index.
    typedef std::vector<Publication> PublicationList;

    // One model's part of a tick, resolved from the wiring so that a tick
    // follows pointers and indices instead of looking anything up.
    struct TickModel {
        BaseModel* model;
        ModelType type;
        const ModelExecutionGroup* group; // null: never ready
        int inputSubBlock;
        float* buffer;
        bool ready; // asked once at the start of each tick
    };

    void buildTickPlan();
    void runWiring(ModelSetKind kind);
    void pushGroup(ModelDataGroup* group, ModelType type, PublicationList* lists);
    // The class operations of a registered model, or null.
    const ModelClass* classOf(const BaseModel* model) const;
    int switchModel(unsigned int uid, ModelType type, int mode, bool callerHoldsPatientMutex);

    patient* mPatient;
    std::vector<BaseModel*> mModels;
    std::map<unsigned int, BaseModel*> mModelMap;
    std::map<unsigned int, ModelExecutionGroup*> mGroupMap;
    // Indexed by model type; a list is made at the type's first push.
    PublicationList mStatePublications[VESO_MODEL_TYPES];
    PublicationList mOutputPublications[VESO_MODEL_TYPES];
    // The models in run order and the groups in uid order, remade at the
    // first tick after a model or a group was added.
    std::vector<TickModel> mTickModels;
    std::vector<ModelExecutionGroup*> mTickGroups;
    bool mTickPlanStale = true;
    ModelClass mClasses[VESO_MODEL_CLASSES];
    ModelSetWiring mSets[VESO_MODEL_SETS];
};

} // namespace model
} // namespace com_zir
