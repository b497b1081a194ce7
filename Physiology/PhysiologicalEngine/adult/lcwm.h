// The lung and chest-wall mechanics of the adult patient: two lungs behind
// their own bronchi, one upper airway to the mouth and a chest wall in two
// halves, driven by the muscle pressure, the mouth pressure, PEEP and chest
// compressions. In the mathematical mode it integrates the lung volumes; in
// the physical-lung mode the manikin's measured volumes replace them and the
// model gives the piston pressures that make the physical lungs follow.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

// Upper-airway resistance factor, indexed by bit 0 swollen tongue, bit 1
// pharyngeal occlusion, bit 2 laryngospasm.
extern const float airwayResistanceFactor[8];

class LCWMModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ParameterData();
        ModelDataType<float> KLCWM;
        ModelDataType<float> IPLEE;
        ModelDataType<float> CLUNGL;
        ModelDataType<float> CLUNGR;
        ModelDataType<float> VSATLUNGL;
        ModelDataType<float> VSATLUNGR;
        ModelDataType<float> CSATLUNGL;
        ModelDataType<float> CSATLUNGR;
        ModelDataType<float> CCW;
        ModelDataType<float> CSATCW;
        ModelDataType<float> RUA;
        ModelDataType<float> RBL;
        ModelDataType<float> RBR;
        ModelDataType<float> PTHOFFSET;
        ModelDataType<float> FPMUS;
    };

    class InputData : public ModelDataGroup {
    public:
        InputData();
        ModelDataType<float> FCCW;
        ModelDataType<float> FCCWD;
        ModelDataType<float> FRC;
        ModelDataType<float> FCLL;
        ModelDataType<float> FCLR;
        ModelDataType<float> VSATCW;
        ModelDataType<float> SWLLTONG;
        ModelDataType<float> AWOCCLU;
        ModelDataType<float> BROCCLUL;
        ModelDataType<float> BROCCLUR;
        ModelDataType<float> LARYNSPASM;
        ModelDataType<float> INTUBATION;
        ModelDataType<float> FRBL;
        ModelDataType<float> FRBR;
        ModelDataType<float> VIPLL;
        ModelDataType<float> VIPLR;
        ModelDataType<float> CHEST_COMP_EFFICACY;
        ModelDataType<float> CHEST_COMP_VENT_EFFICACY;
        ModelDataType<float> PCC;
        ModelDataType<float> PM;
        ModelDataType<float> FIPLL;
        ModelDataType<float> FIPLR;
        ModelDataType<float> HWVAL;
        ModelDataType<float> HWVAR;
        ModelDataType<float> LCWMTYPE;
        ModelDataType<float> PEEP;
        ModelDataType<float> PMUS;
        ModelDataType<float> RUAFACTOR;
    };

    class StateData : public ModelDataGroup {
    public:
        StateData();
        ModelDataType<float> VAL_S;
        ModelDataType<float> VAR_S;
        ModelDataType<float> VIPLL_S;
        ModelDataType<float> VIPLR_S;
        ModelDataType<float> VAESBL_S;
        ModelDataType<float> VAESBR_S;
        ModelDataType<float> VTIDAL_S;
        ModelDataType<bool> VTFLAG_S;
        ModelDataType<float> VTPM_S;
    };

    class OutputData : public ModelDataGroup {
    public:
        OutputData();
        ModelDataType<float> VAL;
        ModelDataType<float> VAR;
        ModelDataType<float> PTH;
        ModelDataType<float> VCWL;
        ModelDataType<float> VCWR;
        ModelDataType<float> FAL;
        ModelDataType<float> FAR;
        ModelDataType<float> PPISTONL;
        ModelDataType<float> PPISTONR;
        ModelDataType<float> FESBL;
        ModelDataType<float> FESBR;
        ModelDataType<float> RUAEFF;
        ModelDataType<float> RBLEFF;
        ModelDataType<float> RBREFF;
        ModelDataType<float> PC;
        ModelDataType<float> VTPM;
        ModelDataType<float> PEEPPM;
    };

    LCWMModel(unsigned int uid, const ModelConfig& config);
    ~LCWMModel() override;

    ModelType getModelType() const override { return MODEL_LCWM; }
    const char* getModelName() const override { return "LCWM"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    void airwayResistance();
    void outputLCWMModel_m();
    void stateLCWMModel_m();
    void runLCWMModel_h();

    // Recoil of lung side (0 left, 1 right) or chest-wall pressure of one
    // half at volume; 0, or -1 with out untouched for another side.
    int lungVolumeToPressure(int side, float volume, float* out) const;
    int cwVolumeToPressure(int side, float volume, float* out) const;

    // Hands the lung volumes over between the modes: 1 into the
    // physical-lung mode, anything else back to the mathematical one.
    // Takes no lock: the caller keeps it apart from the model's ticks.
    int switchLCWMModel(int mode);

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

private:
    float lungRecoil(int side, float volume) const;
    float chestWallPressure(float volume) const;

    // Pressures of this tick's mathematical outputs, read by its state step.
    float airwayNodePressure;
    float alveolarPressureL;
    float alveolarPressureR;
    float effortNodePressure;
    float effortAlveolarPressureL;
    float effortAlveolarPressureR;
    float bronchialFactorL;
    float bronchialFactorR;
    float upperAirwayFactor;
};

} // namespace model
} // namespace com_zir
