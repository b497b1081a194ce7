// The fetal myocardial oxygen balance of the childbirth patient. Once per
// fetal beat it estimates the left ventricle's oxygen consumption from the
// beat's pressure-volume area, contractility and heart rate, sets it
// against the oxygen that the mean myocardial inflow brings, and averages
// the supply-to-demand ratio over about 250 beats into MII. When the index
// falls to its minimum, BASECONT_F stops the fetal heart, which does not
// restart by itself.
#pragma once

#include "BaseModel.h"
#include "FetalModel.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

namespace com_zir {
namespace model {

class MIModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> VLVU_HEMO_F{this, "VLVU_HEMO_F", -3.0f};
        ModelDataType<float> LVW_F{this, "LVW_F", 0.237f};
        ModelDataType<float> TVW_F{this, "TVW_F", 0.316f};
        ModelDataType<float> FCONSO2PVA_F{this, "FCONSO2PVA_F", 1.8e-05f};
        ModelDataType<float> COEFFSEN_F{this, "COEFFSEN_F", 0.0024f};
        ModelDataType<float> COEFFBASM_F{this, "COEFFBASM_F", 0.014f};
        ModelDataType<float> CIIAVG_F{this, "CIIAVG_F", 0.996f};
        ModelDataType<float> P_MI_CII_MIN{this, "P_MI_CII_MIN", 0.1f};
    };

    // Volumes of the last complete cycle in ml, flow in ml/s, elastance in
    // mmHg/ml.
    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> VLVES_F{this, "VLVES_F", 2.03f};
        ModelDataType<float> VLVED_F{this, "VLVED_F", 6.51f};
        ModelDataType<float> MFMYOIN_F{this, "MFMYOIN_F", 0.72f};
        ModelDataType<float> CLHO2_F{this, "CLHO2_F", 0.132f};
        ModelDataType<float> HR_F{this, "HR_F", 140.0f};
        ModelDataType<float> ELVMAX_F{this, "ELVMAX_F", 12.0f};
        ModelDataType<int> HRSYNC_F{this, "HRSYNC_F", 0};
        DeliveryInputs delivery{this};
    };

    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> MII{this, "MII", 1.72f};
        ModelDataType<int> MI_HRSYNC_S{this, "MI_HRSYNC_S", 0}; // the beat last acted on
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> BASECONT_F{this, "BASECONT_F", 1.0f}; // 1 the heart can contract, 0 it cannot
    };

    MIModel(unsigned int uid, const ModelConfig& config);
    ~MIModel() override;

    ModelType getModelType() const override { return MODEL_MI; }
    const char* getModelName() const override { return "MI"; }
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
