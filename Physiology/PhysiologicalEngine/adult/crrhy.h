// Rhythm selection of the adult heart. Once per heart period it picks a
// rhythm of the beat scheduler's table from the myocardial ischaemia index
// and the arterial carbon dioxide tension; held severe ischaemia leads
// through ventricular tachycardia and fibrillation to asystole, counted in
// runs. The heart rate comes from the rhythm's own rate or the control
// model's target, within limits, and the heart period it publishes paces
// the execution group this model runs in.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

#include <cmath>

namespace com_zir {
namespace model {

class CRRHYModel : public BaseModel {
public:
    static constexpr int RHYTHM_COUNT = 70;
    // Own rate per minute of each rhythm; 0 or below takes the target rate.
    static const float rhythmDefaultRate[RHYTHM_COUNT];

    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<int> VTACHTHRESHOLD{this, "VTACHTHRESHOLD", 151};
        ModelDataType<int> VFIBTHRESHOLD{this, "VFIBTHRESHOLD", 151};
        ModelDataType<float> HRMINVALUE{this, "HRMINVALUE", 30.0f};
        ModelDataType<float> HRMAXVALUE{this, "HRMAXVALUE", 220.0f};
    };

    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> CII{this, "CII", 6.6f};
        ModelDataType<float> PAPCO2{this, "PAPCO2", 40.1f};
        ModelDataType<float> THR{this, "THR", 72.0f};
        ModelDataType<float> RHYTHM{this, "RHYTHM", NAN};
        ModelDataType<float> HR{this, "HR", NAN};
        ModelDataType<bool> FORCE_ASYSTOLE{this, "FORCE_ASYSTOLE", false};
    };

    class StateData : public ModelDataGroup {
    public:
        ModelDataType<int> TMVTACH{this, "TMVTACH", 0};
        ModelDataType<int> TMVFIB{this, "TMVFIB", 0};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<int> RHYTHM{this, "RHYTHM", 0};
        ModelDataType<float> HR{this, "HR", 72.0f};
        ModelDataType<float> HP{this, "HP", 0.8333333f};
        ModelDataType<bool> CARDIAC_ARREST{this, "CARDIAC_ARREST", false};
        ModelDataType<int> RHYTHMPM{this, "RHYTHMPM", 0};
    };

    CRRHYModel(unsigned int uid, const ModelConfig& config);
    ~CRRHYModel() override;

    ModelType getModelType() const override { return MODEL_CRRHY; }
    const char* getModelName() const override { return "CRRHY"; }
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

private:
    void selectRhythm(float cii);
    void applyCarbonDioxideRule();
};

} // namespace model
} // namespace com_zir
