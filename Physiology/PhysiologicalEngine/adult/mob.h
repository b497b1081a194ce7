// Myocardial oxygen balance of the adult heart. Once per heart period it
// compares the oxygen the coronaries deliver during diastole with the work
// of the heart, corrects the ratio for an arterial pressure outside a
// neutral band, raises it under antiarrhythmic drugs and smooths it from
// beat to beat into the ischaemia index that drives rhythm selection.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

class MOBModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> HPMIN{this, "HPMIN", 0.5f};
        ModelDataType<float> HPMAX{this, "HPMAX", 1.5f};
        ModelDataType<float> TVSMIN{this, "TVSMIN", 0.285f};
        ModelDataType<float> TVSMAX{this, "TVSMAX", 0.47f};
        ModelDataType<float> DO2MIN{this, "DO2MIN", 50.0f};
        ModelDataType<float> MAPMIN{this, "MAPMIN", 70.0f};
        ModelDataType<float> MAPMAX{this, "MAPMAX", 140.0f};
        ModelDataType<float> FPS{this, "FPS", 0.1f};
        ModelDataType<float> NI{this, "NI", 3194.0f};
        ModelDataType<float> P_MOB_CII_MIN{this, "P_MOB_CII_MIN", 0.1f};
    };

    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> CIISENS{this, "CIISENS", 0.45f};
        ModelDataType<float> CIIAVG{this, "CIIAVG", 0.99f};
        ModelDataType<float> DCOPP{this, "DCOPP", 74.0495f};
        ModelDataType<float> CO{this, "CO", 96.083f};
        ModelDataType<float> MAP{this, "MAP", 78.101f};
        ModelDataType<float> CAPO2{this, "CAPO2", 0.194f};
        ModelDataType<float> HR{this, "HR", 72.0f};
        ModelDataType<float> LIDOCAINE{this, "LIDOCAINE", 0.0f};
        ModelDataType<float> PROCAINAMIIDE{this, "PROCAINAMIIDE", 0.0f};
        ModelDataType<float> VERAPAMIL{this, "VERAPAMIL", 0.0f};
        ModelDataType<float> BRETYLIUM{this, "BRETYLIUM", 0.0f};
        ModelDataType<float> AMIODARONE{this, "AMIODARONE", 0.0f};
    };

    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> CII_S{this, "CII_S", 6.6f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> CII{this, "CII", 6.6f};
    };

    MOBModel(unsigned int uid, const ModelConfig& config);
    ~MOBModel() override;

    ModelType getModelType() const override { return MODEL_MOB; }
    const char* getModelName() const override { return "MOB"; }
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
