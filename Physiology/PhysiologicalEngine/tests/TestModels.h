// Small test-only models and accessors for the framework's tests: a model
// with all four groups whose two steps leave a record of what they saw,
// and accessors that count their reads and deletions.
#pragma once

#include "BaseModel.h"
#include "DataConnector.h"
#include "ModelData.h"
#include "VESOSaturate.h"

#include <cmath>
#include <string>
#include <vector>

namespace pelorin_test {

using namespace com_zir::model;

// A model whose results are easy to predict: the output step writes HR input times GAIN, so 75
// with the default gain of 2 gives 150, and the state step adds 1 to the clock. Both steps append
// their name to log, which lets a test check the order in which they ran. Groups and log are
// public so that tests can set and inspect them directly.
class TestModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> gain{this, "GAIN", 2.0f};
    };
    class InputData : public ModelDataGroup {
    public:
        // Starts as NaN, so the HR output turns NaN if the output step runs before an input is
        // supplied.
        ModelDataType<float> hr{this, "HR", NAN};
        ModelDataType<int> rhythm{this, "RHYTHM", 0};
        ModelDataType<bool> pacing{this, "PACING", false};
    };
    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> clock{this, "CLOCK_S", 0.0f};
    };
    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> hr{this, "HR", 60.0f};
        // Neither step writes this item, so a value put here from outside stays.
        ModelDataType<float> sbp{this, "SBP", 120.0f};
    };

    TestModel(unsigned int uid, const ModelConfig& config, ModelType type = MODEL_CRBS, bool withInputs = true)
        : BaseModel(uid, config), mType(type), mWithInputs(withInputs)
    {
    }

    ModelType getModelType() const override { return mType; }
    const char* getModelName() const override { return "TEST"; }
    // Without inputs the framework gets a null group, but the member still exists and
    // calculateOutputs keeps reading it.
    ModelDataGroup* GetInputData() override { return mWithInputs ? &input : nullptr; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }

    void calculateOutputs() override
    {
        log.push_back("outputs");
        output.hr.value = input.hr.value * parameter.gain.value;
    }
    void calculateStates() override
    {
        log.push_back("states");
        state.clock.value += 1.0f;
    }

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;
    std::vector<std::string> log;

private:
    ModelType mType;
    bool mWithInputs;
};

// Reads a fixed value and notes each float read in a shared log.
class LoggingAccessor : public DataAccessor {
public:
    LoggingAccessor(std::vector<std::string>* log, std::string tag, float value, int* deletions = nullptr)
        : mLog(log), mTag(std::move(tag)), mValue(value), mDeletions(deletions)
    {
    }
    // Counts deletions in the caller's variable, which must outlive the accessor.
    ~LoggingAccessor() override
    {
        if (mDeletions != nullptr)
            (*mDeletions)++;
    }
    // Only float reads are logged; the other overloads leave no entry.
    void get(float& out) const override
    {
        if (mLog != nullptr)
            mLog->push_back(mTag);
        out = mValue;
    }
    void get(int& out) const override { out = vesoSaturate<int>(mValue); }
    // Goes through int, so a fraction such as 0.9 reads as false.
    void get(bool& out) const override { out = vesoSaturate<int>(mValue) != 0; }
    void get(unsigned int& out) const override { out = vesoSaturate<unsigned int>(mValue); }

private:
    // Borrowed from the test and may be null, in which case nothing is logged.
    std::vector<std::string>* mLog;
    std::string mTag;
    float mValue;
    int* mDeletions;
};

} // namespace pelorin_test
