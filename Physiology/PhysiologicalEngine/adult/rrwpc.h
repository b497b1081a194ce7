// The respiratory rate and pattern controller of the adult patient. Once per
// breath it splits the desired minute ventilation into a rate and a tidal
// volume, applies the instructor's factors and overrides, decides apnoea and
// times the coming breath; its output RRATE is also the period of the
// execution group it runs in, so every value it gives must stay finite.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

class RRWPCModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ParameterData();
        ModelDataType<float> KPMUS;
        ModelDataType<float> RRMINVALUE;
        ModelDataType<float> RRMAXVALUE;
    };

    class InputData : public ModelDataGroup {
    public:
        InputData();
        ModelDataType<float> FRR;
        ModelDataType<float> FVT;
        ModelDataType<float> FVTRR;
        ModelDataType<float> ITOE;
        ModelDataType<int> RHYTHM;
        ModelDataType<float> VTF;
        ModelDataType<float> DVE;
        ModelDataType<float> TidalVolOverFreq;
        ModelDataType<float> FN;  // rate override, NaN = none
        ModelDataType<float> VTN; // tidal-volume override, NaN = none
        ModelDataType<bool> PEA;
        ModelDataType<bool> FORCE_APNEA;
        ModelDataType<bool> FORCE_ASYSTOLE;
    };

    class OutputData : public ModelDataGroup {
    public:
        OutputData();
        ModelDataType<float> FN;
        ModelDataType<float> RRATE;
        ModelDataType<float> VTN;
        ModelDataType<float> TIN;
        ModelDataType<float> TEN;
        ModelDataType<float> PMUSN;
        ModelDataType<bool> APNEA;
        ModelDataType<int> RRCLK;
    };

    RRWPCModel(unsigned int uid, const ModelConfig& config);
    ~RRWPCModel() override;

    ModelType getModelType() const override { return MODEL_RRWPC; }
    const char* getModelName() const override { return "RRWPC"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    bool isInApnea() const;

    ParameterData parameter;
    InputData input;
    OutputData output;

private:
    bool isApneaRhythm() const;
};

} // namespace model
} // namespace com_zir
