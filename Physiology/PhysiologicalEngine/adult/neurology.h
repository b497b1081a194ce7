// The neurological signs of the adult patient that the manikin's eyes show:
// each pupil's diameter, narrowed by morphine, blinking, and consciousness,
// which follows from breathing, ventilation, O2 saturation and
// neuromuscular blockade or from the instructor's forcing flag.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

class NEUROLOGYModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ParameterData();
        ModelDataType<float> EYESPO2;
        ModelDataType<float> EYEVT;
        ModelDataType<float> EYENMB;
    };

    class InputData : public ModelDataGroup {
    public:
        InputData();
        ModelDataType<int> PUPILDIAMODEL;
        ModelDataType<int> PUPILDIAMODER;
        ModelDataType<float> FN;
        ModelDataType<float> VTN;
        ModelDataType<float> SAO2;
        ModelDataType<float> BLOCKADE;
        ModelDataType<float> MORPHINEC;
        ModelDataType<bool> FORCE_UNCONSCIOUS;
        ModelDataType<float> TIN;
    };

    class OutputData : public ModelDataGroup {
    public:
        OutputData();
        ModelDataType<float> EYESPDL;
        ModelDataType<float> EYESPDR;
        ModelDataType<int> EYESBML;
        ModelDataType<int> EYESBMR;
        ModelDataType<bool> UNCONSCIOUS;
    };

    NEUROLOGYModel(unsigned int uid, const ModelConfig& config);
    ~NEUROLOGYModel() override;

    ModelType getModelType() const override { return MODEL_NEUROLOGY; }
    const char* getModelName() const override { return "NEUROLOGY"; }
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
