// Thermodilution: the blood temperature that a pulmonary artery catheter
// senses after cold injectate enters the right atrium. Two mixing
// compartments in series (right atrium, pulmonary artery) are washed out by
// the cardiac output, so the area of the dip in TB falls as the output
// rises; a monitor measures the output from that area.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

class TCOModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> f1{this, "F1", 1.8f};
        ModelDataType<float> f2{this, "F2", 0.45f};
        ModelDataType<float> ti{this, "TI", 20.0f};
        ModelDataType<float> vRA{this, "VRACONST", 180.0f};
        ModelDataType<float> vPA{this, "VPACONST", 180.0f};
    };

    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> fth{this, "FTH", 0.0f};
        ModelDataType<float> ta{this, "TA", 37.0f};
        ModelDataType<float> co{this, "CO", 96.083f};
    };

    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> tra{this, "TRA", 37.0f};
        ModelDataType<float> tpa{this, "TPA", 37.0f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> tb{this, "TB", 37.0f};
    };

    TCOModel(unsigned int uid, const ModelConfig& config);
    ~TCOModel() override;

    ModelType getModelType() const override { return MODEL_TCO; }
    const char* getModelName() const override { return "TCO"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }

    void calculateOutputs() override;
    void calculateStates() override;

    // A standard injection: at least 40 ml/s for the next 20 runs.
    void performColdFluidInjection();

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

private:
    int injectionCountdown = 0; // runs left of a standard injection
};

} // namespace model
} // namespace com_zir
