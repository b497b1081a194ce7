// The chemical control of breathing of the adult patient: once per breath
// it turns the arterial O2 and CO2 pressures and the drug effects on
// breathing into the desired minute ventilation and the ratio of tidal
// volume to rate that the breathing pattern controller splits.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

class PDCBModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ParameterData();
        ModelDataType<float> CV_PAPO2_MIN;
        ModelDataType<float> CV_PAPCO2_MIN;
        ModelDataType<float> CV_PAPCO2_MAX;
        ModelDataType<float> CE_DVE0;
        ModelDataType<float> CE_VTOVRF0;
        ModelDataType<float> D_DVE_PAPO2_0;
        ModelDataType<float> D_DVE_PAPCO2_0;
        ModelDataType<float> CE_DVE_MIN;
        ModelDataType<float> CE_DVE_MAX;
        ModelDataType<float> CE_VTOVRF_MIN;
        ModelDataType<float> CE_VTOVRF_MAX;
    };

    class InputData : public ModelDataGroup {
    public:
        InputData();
        ModelDataType<float> FRESPGAIN;
        ModelDataType<float> CO2SP;
        ModelDataType<float> O2SP;
        ModelDataType<float> PAPO2;
        ModelDataType<float> PAPCO2;
        ModelDataType<float> BASELINE_DVE;
        ModelDataType<float> BASELINE_VTOVRF;
        ModelDataType<float> POTENCY_RESP_DVE;
    };

    class OutputData : public ModelDataGroup {
    public:
        OutputData();
        ModelDataType<float> DVE;
        ModelDataType<float> TidalVolOverFreq;
    };

    PDCBModel(unsigned int uid, const ModelConfig& config);
    ~PDCBModel() override;

    ModelType getModelType() const override { return MODEL_PDCB; }
    const char* getModelName() const override { return "PDCB"; }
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
