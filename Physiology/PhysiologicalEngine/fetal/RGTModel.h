// The fetal respiratory gas transport model: oxygen and carbon dioxide
// through eleven fetal and placental blood compartments, with the mother's
// arterial and venous blood as inputs. From the partial pressures it
// derives contents, pH and base excess, and from the pH of the inferior
// vena cava the newborn's APGAR scores and the loudness of its first
// sounds. calculateOutputs rebuilds the compartment records from the
// partial pressures; calculateStates then advances the pressures by one
// explicit Euler step of the gas balances built on those records.
#pragma once

#include "BaseModel.h"
#include "FetalModel.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

namespace com_zir {
namespace model {

class RGTModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> PT_F{this, "PT_F", 760.0f}; // barometric pressure (mmHg)
        ModelDataType<float> UGASCONST_F{this, "UGASCONST_F", 62.4f}; // gas constant (l mmHg per mol and K)
        ModelDataType<float> TEMP_F{this, "TEMP_F", 310.0f}; // body temperature (K)
        ModelDataType<float> SFF_F{this, "SFF_F", 0.2f}; // share of the umbilical flow that bypasses exchange
        ModelDataType<float> SFM_F{this, "SFM_F", 0.2f}; // share of the maternal placental flow that bypasses exchange
        ModelDataType<float> FGLUNG_F{this, "FGLUNG_F", 0.02f}; // shares of the fetal oxygen consumption: lung,
        ModelDataType<float> FBRAIN_F{this, "FBRAIN_F", 0.15f}; // brain,
        ModelDataType<float> FUB_F{this, "FUB_F", 0.15f}; // upper body,
        ModelDataType<float> FMYO_F{this, "FMYO_F", 0.1f}; // myocardium,
        ModelDataType<float> FLB_F{this, "FLB_F", 0.58f}; // lower body
        ModelDataType<float> HBF_F{this, "HBF_F", 17.8f}; // fetal haemoglobin (g/dl)
        ModelDataType<float> HBM_F{this, "HBM_F", 12.4f}; // maternal haemoglobin (g/dl)
        ModelDataType<float> O2K1_F{this, "O2K1_F", 0.0134f}; // oxygen bound per unit haemoglobin at full saturation
        ModelDataType<float> O2K2_F{this, "O2K2_F", 3.1e-05f}; // oxygen solubility (ml per ml and mmHg)
        ModelDataType<float> O2K3M_F{this, "O2K3M_F", 28.0f}; // maternal half-saturation PO2 (mmHg)
        ModelDataType<float> O2K3F_F{this, "O2K3F_F", 19.0f}; // fetal half-saturation PO2 (mmHg)
        ModelDataType<float> NO2_F{this, "NO2_F", 2.9f}; // exponent of the saturation curve
        ModelDataType<float> RQF_F{this, "RQF_F", 0.82f}; // fetal respiratory quotient
        ModelDataType<float> PRTOTAL_F{this, "PRTOTAL_F", 0.038f}; // total protein buffer (mol/l)
        ModelDataType<float> CO2ALPHA_F{this, "CO2ALPHA_F", 3.08e-05f}; // carbon dioxide solubility (mol/l per mmHg)
        ModelDataType<float> KPR_F{this, "KPR_F", 5.01e-08f}; // dissociation constant of the protein buffer
        ModelDataType<float> KA_F{this, "KA_F", 7.943e-07f}; // dissociation constant of carbonic acid
        ModelDataType<float> CBB_F{this, "CBB_F", 0.042f}; // buffer base (mol/l)
        ModelDataType<float> GAMMA_F{this, "GAMMA_F", 15.8f}; // coefficient of the carbon dioxide content curve
        ModelDataType<float> DO2_F{this, "DO2_F", 0.025f}; // placental oxygen diffusion capacity (ml per s and mmHg)
        ModelDataType<float> DCO2_F{this, "DCO2_F", 0.0057f}; // placental carbon dioxide diffusion capacity (mmol per s and mmHg)
        ModelDataType<float> PLATHO2_F{this, "PLATHO2_F", 10.0f}; // PO2 below which lactic acid lowers the pH (mmHg)
        ModelDataType<float> KLA_F{this, "KLA_F", 0.043f}; // pH fall per mmHg of PO2 below PLATHO2_F
        ModelDataType<float> VO2BASE_F{this, "VO2BASE_F", 0.3355f}; // total fetal oxygen consumption (ml/s)
    };

    // Volumes in ml, flows in ml/s, partial pressures in mmHg.
    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> ODFACTOR_F{this, "ODFACTOR_F", 1.0f};
        ModelDataType<float> VPLM{this, "VPLM", 280.7f};
        ModelDataType<float> FPLMIN_F{this, "FPLMIN_F", 9.26f};
        ModelDataType<float> FPLMOUT_F{this, "FPLMOUT_F", 9.26f};
        ModelDataType<float> FMYOIN_F{this, "FMYOIN_F", 0.72f};
        ModelDataType<float> VLA_F{this, "VLA_F", 7.72f};
        ModelDataType<float> VLV_F{this, "VLV_F", 6.14f};
        ModelDataType<float> VAA_F{this, "VAA_F", 15.08f};
        ModelDataType<float> VAD_F{this, "VAD_F", 15.64f};
        ModelDataType<float> VMYO_F{this, "VMYO_F", 4.32f};
        ModelDataType<float> VBR_F{this, "VBR_F", 14.9f};
        ModelDataType<float> VUB_F{this, "VUB_F", 22.35f};
        ModelDataType<float> VLB_F{this, "VLB_F", 39.0f};
        ModelDataType<float> VPL_F{this, "VPL_F", 148.8f};
        ModelDataType<float> VSVC_F{this, "VSVC_F", 10.5f};
        ModelDataType<float> VIVC_F{this, "VIVC_F", 31.1f};
        ModelDataType<float> VRA_F{this, "VRA_F", 11.1f};
        ModelDataType<float> VRV_F{this, "VRV_F", 8.7f};
        ModelDataType<float> VPA_F{this, "VPA_F", 31.5f};
        ModelDataType<float> VLUNG_F{this, "VLUNG_F", 17.45f};
        ModelDataType<float> VPV_F{this, "VPV_F", 21.9f};
        ModelDataType<float> FPV_F{this, "FPV_F", 4.33f};
        ModelDataType<float> FMYOOUT_F{this, "FMYOOUT_F", 0.72f};
        ModelDataType<float> FBRIN_F{this, "FBRIN_F", 2.29f};
        ModelDataType<float> FBROUT_F{this, "FBROUT_F", 2.29f};
        ModelDataType<float> FUBIN_F{this, "FUBIN_F", 5.26f};
        ModelDataType<float> FUBOUT_F{this, "FUBOUT_F", 5.26f};
        ModelDataType<float> FLBIN_F{this, "FLBIN_F", 7.82f};
        ModelDataType<float> FLBOUT_F{this, "FLBOUT_F", 7.82f};
        ModelDataType<float> FPLIN{this, "FPLIN", 6.7f};
        ModelDataType<float> FPLOUT{this, "FPLOUT", 6.7f};
        ModelDataType<float> FAD_F{this, "FAD_F", 2.19f};
        ModelDataType<float> FRA1_F{this, "FRA1_F", 14.51f};
        ModelDataType<float> FFO_F{this, "FFO_F", 6.12f};
        ModelDataType<float> FLUNG_F{this, "FLUNG_F", 4.33f};
        ModelDataType<float> FDA_F{this, "FDA_F", 12.33f};
        ModelDataType<float> PAPO2{this, "PAPO2", 104.5f};
        ModelDataType<float> PAPCO2{this, "PAPCO2", 40.1f};
        ModelDataType<float> PVPO2{this, "PVPO2", 42.7f};
        ModelDataType<float> PVPCO2{this, "PVPCO2", 44.9f};
        ModelDataType<float> BASECONT_F{this, "BASECONT_F", 1.0f};
        DeliveryInputs delivery{this};
    };

    // PO2 and PCO2 of the eleven compartments.
    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> PLUNGO2{this, "PLUNGO2", 19.73f};
        ModelDataType<float> PLUNGCO2{this, "PLUNGCO2", 54.1f};
        ModelDataType<float> PLHO2{this, "PLHO2", 20.41f};
        ModelDataType<float> PLHCO2{this, "PLHCO2", 52.4f};
        ModelDataType<float> PADO2{this, "PADO2", 19.93f};
        ModelDataType<float> PADCO2{this, "PADCO2", 53.7f};
        ModelDataType<float> PMYOO2{this, "PMYOO2", 16.2f};
        ModelDataType<float> PMYOCO2{this, "PMYOCO2", 61.2f};
        ModelDataType<float> PBRO2_S{this, "PBRO2_S", 18.24f};
        ModelDataType<float> PBRCO2_S{this, "PBRCO2_S", 56.4f};
        ModelDataType<float> PUBO2{this, "PUBO2", 19.44f};
        ModelDataType<float> PUBCO2{this, "PUBCO2", 54.1f};
        ModelDataType<float> PLBO2{this, "PLBO2", 17.59f};
        ModelDataType<float> PLBCO2{this, "PLBCO2", 58.4f};
        ModelDataType<float> PPLO2{this, "PPLO2", 28.71f};
        ModelDataType<float> PPLCO2{this, "PPLCO2", 43.2f};
        ModelDataType<float> PPLMO2{this, "PPLMO2", 40.16f};
        ModelDataType<float> PPLMCO2{this, "PPLMCO2", 40.2f};
        ModelDataType<float> PIVCO2{this, "PIVCO2", 20.99f};
        ModelDataType<float> PIVCCO2{this, "PIVCCO2", 51.9f};
        ModelDataType<float> PRHO2{this, "PRHO2", 19.88f};
        ModelDataType<float> PRHCO2{this, "PRHCO2", 53.8f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> PHAD_F{this, "PHAD_F", 7.26f};
        ModelDataType<float> PHPL_F{this, "PHPL_F", 7.33f};
        ModelDataType<float> PHIVC_F{this, "PHIVC_F", 7.3f};
        ModelDataType<float> PADCO2_F{this, "PADCO2_F", 53.7f};
        ModelDataType<float> PPLCO2_F{this, "PPLCO2_F", 43.2f};
        ModelDataType<float> PADO2_F{this, "PADO2_F", 19.9f};
        ModelDataType<float> PPLO2_F{this, "PPLO2_F", 28.7f};
        ModelDataType<float> CADO2_F{this, "CADO2_F", 0.0f};
        ModelDataType<float> CPLO2_F{this, "CPLO2_F", 0.0f};
        ModelDataType<float> CADBE_F{this, "CADBE_F", -3.02f};
        ModelDataType<float> CPLBE_F{this, "CPLBE_F", -3.42f};
        ModelDataType<float> PLHO2_F{this, "PLHO2_F", 20.4f};
        ModelDataType<float> CBRO2_F{this, "CBRO2_F", 0.1128f};
        ModelDataType<float> CMYOO2_F{this, "CMYOO2_F", 0.0927f};
        ModelDataType<float> CLHO2_F{this, "CLHO2_F", 0.132f};
        ModelDataType<int> APGAR_1{this, "APGAR_1", -1};
        ModelDataType<int> APGAR_5{this, "APGAR_5", -1};
        ModelDataType<int> NEONATE_SOUNDS{this, "NEONATE_SOUNDS", 0};
    };

    // The blood chemistry of one compartment at its present partial
    // pressures.
    struct CompartmentData {
        float o2Content = 0.0f;     // ml O2 per ml blood
        float o2Slope = 0.0f;       // d o2Content / d PO2
        float co2Content = 0.0f;    // mol/l
        float co2Slope = 0.0f;      // d co2Content / d PCO2
        float hydrogenIon = 0.0f;   // mol/l
        float baseExcess = 0.0f;    // mmol/l
        float o2Consumption = 0.0f; // ml/s
        float co2Production = 0.0f; // mmol/s

        // fetal picks the fetal haemoglobin and half-saturation PO2.
        void CalculateIteration(float po2, float pco2, ParameterData const& parameters, bool fetal);
    };

    // The compartment records, in this order.
    enum Compartment {
        LUNG = 0,
        LEFT_HEART = 1,  // pulmonary veins, left atrium and ventricle, ascending aorta
        RIGHT_HEART = 2, // superior vena cava, right atrium and ventricle, pulmonary artery
        DESCENDING_AORTA = 3,
        MYOCARDIUM = 4,
        BRAIN = 5,
        UPPER_BODY = 6,
        LOWER_BODY = 7,
        PLACENTA = 8,          // fetal side
        INTERVILLOUS = 9,      // the mother's side of the placenta
        INFERIOR_VENA_CAVA = 10,
        MATERNAL_ARTERIAL = 11,
        MATERNAL_VENOUS = 12,
        COMPARTMENT_COUNT = 13,
    };

    RGTModel(unsigned int uid, const ModelConfig& config);
    ~RGTModel() override;

    ModelType getModelType() const override { return MODEL_RGT; }
    const char* getModelName() const override { return "RGT"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    // Sets APGAR_1 and APGAR_5 from a pH.
    void calculateApgarScore(float pH);

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

private:
    float lacticPH(Compartment c, float po2) const;

    CompartmentData compartments[COMPARTMENT_COUNT];
};

} // namespace model
} // namespace com_zir
