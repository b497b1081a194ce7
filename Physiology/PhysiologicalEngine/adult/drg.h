// The respiratory gas transport model: oxygen, carbon dioxide and nitrogen
// carried from the lungs through an arterial pool, three tissue groups and
// a venous pool, with the arterial pH, the saturations, SpO2 and the pleth
// line for the monitor. The class also owns the blood gas content
// conversions (drggas.cpp) that the gas exchange model shares; those keep
// no state and may be called from any thread.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

#include <cmath>

namespace com_zir {
namespace model {

class DRGModel : public BaseModel {
public:
    // The blood conditions of one conversion. Callers change PCO2 between
    // calls as the blood in question changes.
    struct GasPtCVariables {
        float PTotal;      // barometric pressure, mmHg: divides nitrogen and agent contents
        float temperature; // degrees Celsius
        float hemoglobin;  // g/dL
        float pH;
        float unused;      // read by no conversion
        float PCO2;        // mmHg: shifts the oxygen dissociation curve
    };

    // Gas index of the conversions; 3 converts as nitrogen.
    enum { GAS_O2 = 0, GAS_CO2 = 1, GAS_N2 = 2 };
    // Compartment index: 0 blood, then the vessel-rich, muscle and fat groups.
    enum { COMPARTMENT_BLOOD = 0, COMPARTMENT_VRG = 1, COMPARTMENT_MG = 2, COMPARTMENT_FG = 3 };

    // Nitrogen solubility and partition coefficients (0 .. 4), the CO2
    // content line (5, 6) and the CO2 tissue factor (7).
    static const float gPtCParas[8];

    // Percent, 0 .. 100; 0 when PCO2 is 0 or less.
    static float O2Saturation(float PO2, float PCO2, float temperature, float pH, float referencePCO2,
                              float referencePH);
    // mL O2 per mL blood, never negative.
    static float O2PressureToContent(float PO2, float PCO2, float temperature, float pH, float hemoglobin,
                                     float referencePCO2, float referencePH);
    // 0, or -1 for a null result, missing conditions or a bad index.
    static int gasPressureToContent(int gas, int compartment, float pressure, GasPtCVariables* conditions,
                                    float* content);
    static int gasDContentPressure(int gas, int compartment, float pressure, GasPtCVariables* conditions,
                                   float* slope);

    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> FGCAPG{this, "FGCAPG", 1.0f};
        ModelDataType<float> FGCVRG{this, "FGCVRG", 0.75f};
        ModelDataType<float> FGCMG{this, "FGCMG", 0.19f};
        ModelDataType<float> FGCFG{this, "FGCFG", 0.06f};
        ModelDataType<float> VTAPG{this, "VTAPG", 1.0f};
        ModelDataType<float> VTVRG{this, "VTVRG", 7500.0f};
        ModelDataType<float> VTMG{this, "VTMG", 37500.0f};
        ModelDataType<float> VTFG{this, "VTFG", 15000.0f};
        ModelDataType<float> SAO2_SBP_THRESH{this, "SAO2_SBP_THRESH", 0.0f};
    };

    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> PHSHIFT{this, "PHSHIFT", 0.0f};
        ModelDataType<float> RQ{this, "RQ", 0.8f};
        ModelDataType<float> DVO2{this, "DVO2", 250.0f};
        ModelDataType<float> CO2PF{this, "CO2PF", 1.0f};
        ModelDataType<float> PVPCO2SHIFT{this, "PVPCO2SHIFT", 0.0f};
        ModelDataType<float> PEEP{this, "PEEP", 0.0f};
        ModelDataType<float> SF{this, "SF", 0.02f};
        ModelDataType<float> PTOTAL{this, "PTOTAL", 760.0f};
        ModelDataType<float> TA{this, "TA", 37.0f};
        ModelDataType<float> VVP{this, "VVP", 3269.0f};
        ModelDataType<float> SBP{this, "SBP", 120.0f};
        ModelDataType<float> HGB{this, "HGB", 14.93f};
        ModelDataType<float> PLETH{this, "PLETH", 0.0f};
        ModelDataType<float> SAO2{this, "SAO2", NAN};
        ModelDataType<bool> PULSELESS{this, "PULSELESS", false};
        ModelDataType<float> FAP{this, "FAP", 83.3f};
        ModelDataType<float> FVR{this, "FVR", 62.5f};
        ModelDataType<float> FM{this, "FM", 15.8f};
        ModelDataType<float> FF{this, "FF", 5.0f};
        ModelDataType<float> FAPOUT{this, "FAPOUT", 0.0f};
        ModelDataType<float> FVROUT{this, "FVROUT", 62.5f};
        ModelDataType<float> FMOUT{this, "FMOUT", 15.8f};
        ModelDataType<float> FFOUT{this, "FFOUT", 5.0f};
        ModelDataType<float> VAP{this, "VAP", 1501.0f};
        ModelDataType<float> VVR{this, "VVR", 204.0633f};
        ModelDataType<float> VM{this, "VM", 51.0463f};
        ModelDataType<float> VF{this, "VF", 16.3615f};
        ModelDataType<float> PAO2{this, "PAO2", 110.62f};
        ModelDataType<float> PACO2{this, "PACO2", 39.85f};
        ModelDataType<float> PAN2{this, "PAN2", 569.0f};
    };

    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> PVPCO2SHIFT_S{this, "PVPCO2SHIFT_S", 0.0f};
        ModelDataType<float> PAPO2_S{this, "PAPO2_S", 98.824f};
        ModelDataType<float> PVRO2{this, "PVRO2", 43.684f};
        ModelDataType<float> PMO2{this, "PMO2", 45.693f};
        ModelDataType<float> PFO2{this, "PFO2", 45.43f};
        ModelDataType<float> PAPCO2_S{this, "PAPCO2_S", 40.222f};
        ModelDataType<float> PVRCO2{this, "PVRCO2", 45.575f};
        ModelDataType<float> PMCO2{this, "PMCO2", 45.899f};
        ModelDataType<float> PFCO2{this, "PFCO2", 45.973f};
        ModelDataType<float> PAPN2_S{this, "PAPN2_S", 574.962f};
        ModelDataType<float> PVRN2{this, "PVRN2", 536.911f};
        ModelDataType<float> PMN2{this, "PMN2", 556.693f};
        ModelDataType<float> PFN2{this, "PFN2", 561.519f};
        ModelDataType<float> PVPO2_S{this, "PVPO2_S", 45.0f};
        ModelDataType<float> PVPCO2_S{this, "PVPCO2_S", 44.959f};
        ModelDataType<float> PVPN2_S{this, "PVPN2_S", 530.028f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> PH{this, "PH", 7.4f};
        ModelDataType<float> SAO2{this, "SAO2", 98.0f};
        ModelDataType<float> SVO2{this, "SVO2", 90.0f};
        ModelDataType<float> CAPO2{this, "CAPO2", 0.194f};
        ModelDataType<float> SPO2PM{this, "SPO2PM", 98.0f};
        ModelDataType<float> PLETHLINE{this, "PLETHLINE", 0.0f};
        ModelDataType<bool> PLETHSYNCPM{this, "PLETHSYNCPM", false};
        ModelDataType<float> PAPO2{this, "PAPO2", 104.5f};
        ModelDataType<float> PAPCO2{this, "PAPCO2", 40.1f};
        ModelDataType<float> PAPN2{this, "PAPN2", 575.0f};
        ModelDataType<float> PVPO2{this, "PVPO2", 42.7f};
        ModelDataType<float> PVPCO2{this, "PVPCO2", 44.9f};
        ModelDataType<float> PVPN2{this, "PVPN2", 530.0f};
    };

    DRGModel(unsigned int uid, const ModelConfig& config);
    ~DRGModel() override;

    ModelType getModelType() const override { return MODEL_DRG; }
    const char* getModelName() const override { return "DRG"; }
    ModelDataGroup* GetInputData() override { return &inputs; }
    ModelDataGroup* GetOutputData() override { return &outputs; }
    ModelDataGroup* GetStateData() override { return &states; }
    ModelDataGroup* GetParameterData() override { return &parameters; }

    void calculateOutputs() override;
    void calculateStates() override;

    // Adds to the venous CO2 step that the next states step applies.
    void increaseVenousCO2Shift(float shift);

    ParameterData parameters;
    InputData inputs;
    StateData states;
    OutputData outputs;

private:
    struct gasPlaces; // the five state pressures and the inflow of one gas
    void transportGas(const gasPlaces& gas, float shunt, float metabolicRate, GasPtCVariables* conditions,
                      float dt);
    void applyVenousCO2Shift();

    float mPendingVenousCO2Shift;
    float mPreviousPleth;
};

} // namespace model
} // namespace com_zir
