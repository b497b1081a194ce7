// The base of every physiology model. The engine drives a model through
// this interface: connectors (DataConnector.h) copy values into its inputs
// before it computes and over its outputs afterwards, one repetition is
// runModelOutput() then runModelState(), and a tick holds the model's
// repetition count of repetitions. Inputs are read only at repetition 0;
// the iteration counter counts completed ticks. Everything runs on the
// patient's model thread; the framework takes no lock of its own.
#pragma once

#include "DataConnector.h"
#include "ModelDataGroup.h"
#include "ModelTypes.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <fstream>
#include <vector>

namespace com_zir {
namespace model {

class ModelData;

// The next value of a counter that runs from 0 to wrap - 1 and wraps to 0.
// A count of wrap - 1 or more wraps too: a stored count can be anything (a
// huge stored value reaches the model as INT_MAX), and adding 1 to that
// would overflow. Below, the truncating remainder of count + 1, as before.
inline int nextWrappingCount(int count, int wrap)
{
    return count >= wrap - 1 ? 0 : (count + 1) % wrap;
}

// Integration step (ms) and repetitions per tick of each model type.
extern const unsigned int veso_model_period[VESO_MODEL_TYPES];
extern const unsigned int veso_model_repetition[VESO_MODEL_TYPES];

class BaseModel {
public:
    struct ModelConfig {
        unsigned int repetitionCount; // computations per engine tick
        unsigned int groupUid;        // the execution group that times the model
        ModelConfig() : repetitionCount(1), groupUid(0) {}
        ModelConfig(unsigned int repetitions, unsigned int group) : repetitionCount(repetitions), groupUid(group) {}
    };

    enum UpdatePhase {
        READ_FOR_OUTPUTS = 0, // inputs read before calculateOutputs
        READ_FOR_STATES = 1,  // inputs read before calculateStates
        AFTER_OUTPUTS = 2,    // outputs overwritten after calculateOutputs, NaN skipped
    };
    static constexpr int UPDATE_PHASE_COUNT = 3;

    enum DataGroupType {
        PARAMETER_GROUP = 0,
        INPUT_GROUP = 1,
        STATE_GROUP = 2,
        OUTPUT_GROUP = 3,
    };

    BaseModel(unsigned int uid, const ModelConfig& config);
    virtual ~BaseModel();

    BaseModel(const BaseModel&) = delete;
    BaseModel& operator=(const BaseModel&) = delete;

    virtual ModelType getModelType() const = 0;
    virtual const char* getModelName() const = 0;
    virtual unsigned int getModelVersion() const;
    virtual void syncData();
    virtual ModelDataGroup* GetInputData();
    virtual ModelDataGroup* GetOutputData();
    virtual ModelDataGroup* GetStateData();
    virtual ModelDataGroup* GetParameterData();
    virtual void readInputsForStates();
    virtual void readInputsForOutputs();
    virtual void calculateOutputs() = 0;
    virtual void calculateStates() = 0;
    virtual void serializeJSON(boost::property_tree::ptree& json) const;
    virtual bool unserializeJSON(const boost::property_tree::ptree& json);
    virtual unsigned int getIntegrationStep() const;
    virtual unsigned int getRepetitionCount() const;
    virtual unsigned int getGroupUid() const;
    virtual bool checkTraceIteration() const;

    unsigned int getUid() const { return mUid; }
    const ModelConfig& getConfig() const { return mConfig; }
    unsigned int getIteration() const { return mIteration; }
    unsigned int getRepetitionIndex() const { return mRepetitionIndex; }

    void runModelOutput();
    void runModelState();
    void updateConnections(UpdatePhase phase);

    ModelDataGroup* GetDataGroup(DataGroupType type);
    ModelData* FindDataEntry(DataGroupType type, const char* id);

    // Both take over source when they return true.
    bool addConnector(const DataAccessor* source, ModelData* target, UpdatePhase phase);
    bool addConnector(const char* id, const DataAccessor* source, UpdatePhase phase);

    // The models' only random numbers, all from the C library's rand().
    float nextFloat() const;
    float nextGaussian() const;
    bool randomProbability(float percent) const;

    // A CSV file "model_log_<name>.csv" of the model's groups, for
    // developers; nothing in the server opens it.
    void openTraces();
    void traceInputs();
    void traceStates();
    void traceOutputs();
    void traceParameters();
    void closeTraces();

    static unsigned int getIntegrationStep(ModelType type);
    static unsigned int getRepetitionCount(ModelType type);

protected:
    unsigned int mIteration;       // completed ticks
    unsigned int mRepetitionIndex; // repetition of the current tick

private:
    void traceGroup(ModelDataGroup* group, const char* label);

    unsigned int mUid;
    ModelConfig mConfig;
    std::vector<DataConnector> mConnectors[UPDATE_PHASE_COUNT];
    std::ofstream mTraceFile;
};

} // namespace model
} // namespace com_zir
