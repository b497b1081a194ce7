// The neuromuscular blockade of the adult patient: once per breath it turns
// the twitch depression and receptor blockade of the muscle relaxants, the
// reversal drugs and the instructor's override into the degree of blockade
// and the factor by which it weakens the patient's own breaths.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

class PDNMBModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ParameterData();
        ModelDataType<float> CE_STHD0;
        ModelDataType<float> CE_STHD_MIN;
        ModelDataType<float> CE_STHD_MAX;
    };

    class InputData : public ModelDataGroup {
    public:
        InputData();
        ModelDataType<float> BASELINE_STHD;
        ModelDataType<float> RECEPTOR_BLK_EFF;
        ModelDataType<int> RECEPTOR_BLK_TYPE;
        ModelDataType<float> EDROPHONIUM;
        ModelDataType<float> NEOSTIGMINE;
        ModelDataType<float> BLOCKADE; // override, NaN = none
    };

    class OutputData : public ModelDataGroup {
    public:
        OutputData();
        ModelDataType<float> VTF;
        ModelDataType<float> BLOCKADE;
        ModelDataType<int> NMBTYPE;
    };

    PDNMBModel(unsigned int uid, const ModelConfig& config);
    ~PDNMBModel() override;

    ModelType getModelType() const override { return MODEL_PDNMB; }
    const char* getModelName() const override { return "PDNMB"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return nullptr; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    ParameterData parameter;
    InputData input;
    OutputData output;
};

} // namespace model
} // namespace com_zir
