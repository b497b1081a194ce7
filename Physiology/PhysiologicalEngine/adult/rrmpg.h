// The respiratory muscle pressure generator of the adult patient. Every
// 12 ms it turns the breath clock and timing of the breathing pattern
// controller into the muscle pressure that drives the lung mechanics: a
// linear rise over inspiration and an exponential relaxation over expiration.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

class RRMPGModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ParameterData();
        ModelDataType<float> KE;
    };

    class InputData : public ModelDataGroup {
    public:
        InputData();
        ModelDataType<float> TIN;
        ModelDataType<float> TEN;
        ModelDataType<float> PMUSN;
        ModelDataType<int> RRCLK;
    };

    class StateData : public ModelDataGroup {
    public:
        StateData();
        ModelDataType<float> TR;
        ModelDataType<int> RRCLK_S;
    };

    class OutputData : public ModelDataGroup {
    public:
        OutputData();
        ModelDataType<float> PMUS;
    };

    RRMPGModel(unsigned int uid, const ModelConfig& config);
    ~RRMPGModel() override;

    ModelType getModelType() const override { return MODEL_RRMPG; }
    const char* getModelName() const override { return "RRMPG"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;
};

} // namespace model
} // namespace com_zir
