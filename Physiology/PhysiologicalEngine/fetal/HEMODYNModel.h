// The fetal circulation of the childbirth patient: a lumped model of
// sixteen fetal blood compartments (four chambers with time-varying
// elastances, the great vessels, brain, upper and lower body, myocardium,
// lungs and the fetal placenta) joined by resistances, valves, the foramen
// ovale and the ductus arteriosus, plus the mother's intervillous space.
// The autonomic model times the beats and sets contractility, inflow
// resistances and venous capacity; labour acts through the intra-uterine
// pressure. Twelve 1 ms steps per tick: calculateOutputs computes the
// pressures and flows of a step, calculateStates integrates them.
#pragma once

#include "BaseModel.h"
#include "FetalModel.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

namespace com_zir {
namespace model {

class HEMODYNModel : public BaseModel {
public:
    // Elastances E in mmHg/ml, unstressed volumes V..U in ml, resistances R
    // in mmHg s/ml, conductances C in ml/(s mmHg); names without the _F
    // ending belong to the mother's side of the placenta.
    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> VTOTAL_F{this, "VTOTAL_F", 257.4f};
        ModelDataType<float> VPL_F_P{this, "VPL_F_P", 148.5f};
        ModelDataType<float> RLAIN_F{this, "RLAIN_F", 3.6f};
        ModelDataType<float> RLAOUT_F{this, "RLAOUT_F", 0.06f};
        ModelDataType<float> ELAMIN_F{this, "ELAMIN_F", 0.33f};
        ModelDataType<float> ELAMAX_F{this, "ELAMAX_F", 1.0f};
        ModelDataType<float> VLAU_F{this, "VLAU_F", 0.0f};
        ModelDataType<float> RLV_F{this, "RLV_F", 0.018f};
        ModelDataType<float> ELVMIN_F{this, "ELVMIN_F", 0.16f};
        ModelDataType<float> VLVU_F{this, "VLVU_F", -3.0f};
        ModelDataType<float> EAA_F{this, "EAA_F", 6.67f};
        ModelDataType<float> VAAU_F{this, "VAAU_F", 8.5f};
        ModelDataType<float> RAORTA_F{this, "RAORTA_F", 0.35f};
        ModelDataType<float> EAD_F{this, "EAD_F", 16.67f};
        ModelDataType<float> VADU_F{this, "VADU_F", 13.0f};
        ModelDataType<float> EMYO_F{this, "EMYO_F", 4.0f};
        ModelDataType<float> VMYOU_F{this, "VMYOU_F", 1.25f};
        ModelDataType<float> EBR_F{this, "EBR_F", 1.667f};
        ModelDataType<float> VBRU_F{this, "VBRU_F", 9.0f};
        ModelDataType<float> EUB_F{this, "EUB_F", 1.111f};
        ModelDataType<float> VUBU_F{this, "VUBU_F", 12.0f};
        ModelDataType<float> ELB_F{this, "ELB_F", 0.714f};
        ModelDataType<float> VLBU_F{this, "VLBU_F", 16.0f};
        ModelDataType<float> EIVC_F{this, "EIVC_F", 5.0f};
        ModelDataType<float> ESVC_F{this, "ESVC_F", 10.0f};
        ModelDataType<float> RDA_F{this, "RDA_F", 0.24f};
        ModelDataType<float> LDA_F{this, "LDA_F", 0.018f};
        ModelDataType<float> CPLIN_F{this, "CPLIN_F", 0.182f};
        ModelDataType<float> EPL_F{this, "EPL_F", 0.714f};
        ModelDataType<float> VPLU_F{this, "VPLU_F", 130.0f};
        ModelDataType<float> CPLOUT_F{this, "CPLOUT_F", 1.0f};
        ModelDataType<float> RLBOUT_F{this, "RLBOUT_F", 1.25f};
        ModelDataType<float> RUBOUT_F{this, "RUBOUT_F", 1.02f};
        ModelDataType<float> RMYOOUT_F{this, "RMYOOUT_F", 10.2f};
        ModelDataType<float> RBROUT_F{this, "RBROUT_F", 1.6f};
        ModelDataType<float> RRAIN1_F{this, "RRAIN1_F", 0.1224f};
        ModelDataType<float> RRAIN2_F{this, "RRAIN2_F", 0.174f};
        ModelDataType<float> RRAOUT_F{this, "RRAOUT_F", 0.06f};
        ModelDataType<float> ERAMIN_F{this, "ERAMIN_F", 0.33f};
        ModelDataType<float> ERAMAX_F{this, "ERAMAX_F", 1.0f};
        ModelDataType<float> VRAU_F{this, "VRAU_F", 0.0f};
        ModelDataType<float> RRV_F{this, "RRV_F", 0.018f};
        ModelDataType<float> ERVMIN_F{this, "ERVMIN_F", 0.16f};
        ModelDataType<float> VRVU_F{this, "VRVU_F", -3.0f};
        ModelDataType<float> RFO_F{this, "RFO_F", 0.2124f};
        ModelDataType<float> EPA_F{this, "EPA_F", 4.0f};
        ModelDataType<float> VPAU_F{this, "VPAU_F", 20.0f};
        ModelDataType<float> RLUNGIN_F{this, "RLUNGIN_F", 6.256f};
        ModelDataType<float> RLUNGOUT_F{this, "RLUNGOUT_F", 1.564f};
        ModelDataType<float> ELUNG_F{this, "ELUNG_F", 2.5f};
        ModelDataType<float> VLUNGU_F{this, "VLUNGU_F", 7.0f};
        ModelDataType<float> EPV_F{this, "EPV_F", 4.0f};
        ModelDataType<float> VPVU_F{this, "VPVU_F", 17.0f};
        ModelDataType<float> CPLMIN{this, "CPLMIN", 0.1976f};
        ModelDataType<float> CPLMOUT{this, "CPLMOUT", 0.7906f};
        ModelDataType<float> EPLM{this, "EPLM", 0.102f};
        ModelDataType<float> VPLMU{this, "VPLMU", 150.0f};
        ModelDataType<float> VDTHR_HEMO_F{this, "VDTHR_HEMO_F", 50.0f};
    };

    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> UCFACTOR{this, "UCFACTOR", 1.0f};
        ModelDataType<float> UCCFACTOR{this, "UCCFACTOR", 1.0f};
        ModelDataType<float> UBLFACTOR{this, "UBLFACTOR", 0.0f};
        ModelDataType<float> HP_F{this, "HP_F", 0.4285714f};
        ModelDataType<float> ELVMAX_F{this, "ELVMAX_F", 12.0f};
        ModelDataType<float> ERVMAX_F{this, "ERVMAX_F", 12.0f};
        ModelDataType<float> RLBIN_F{this, "RLBIN_F", 4.32f};
        ModelDataType<float> RUBIN_F{this, "RUBIN_F", 7.5f};
        ModelDataType<float> RMYOIN_F{this, "RMYOIN_F", 54.0f};
        ModelDataType<float> RBRIN_F{this, "RBRIN_F", 18.0f};
        ModelDataType<float> VSVCU_F{this, "VSVCU_F", 10.0f};
        ModelDataType<float> VIVCU_F{this, "VIVCU_F", 30.0f};
        ModelDataType<float> HRSYNC_F{this, "HRSYNC_F", 0.0f};
        ModelDataType<float> IUP_F{this, "IUP_F", 10.0f};
        ModelDataType<float> MAP{this, "MAP", 78.101f};
        ModelDataType<float> MVP{this, "MVP", 4.0f};
        ModelDataType<float> UCCOMPFACTOR{this, "UCCOMPFACTOR", 0.0f};
        DeliveryInputs delivery{this};
    };

    // Volumes in ml. The cycle's extremes and sums run from the beat that
    // started it (H_HRSYNC_S) for CCYCLE_S steps.
    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> VLA_S{this, "VLA_S", 8.262828f};
        ModelDataType<float> VLV_S{this, "VLV_S", 5.107928f};
        ModelDataType<float> VAA_S{this, "VAA_S", 15.44893f};
        ModelDataType<float> VAD_S{this, "VAD_S", 15.77726f};
        ModelDataType<float> VMYO_S{this, "VMYO_S", 4.321065f};
        ModelDataType<float> VBR_S{this, "VBR_S", 14.89855f};
        ModelDataType<float> VUB_S{this, "VUB_S", 22.39582f};
        ModelDataType<float> VLB_S{this, "VLB_S", 39.10035f};
        ModelDataType<float> VIVC_S{this, "VIVC_S", 31.17513f};
        ModelDataType<float> VSVC_S{this, "VSVC_S", 10.53978f};
        ModelDataType<float> VPL_S{this, "VPL_S", 148.7765f};
        ModelDataType<float> FDA_S{this, "FDA_S", 9.934122f};
        ModelDataType<float> VRA_S{this, "VRA_S", 11.6753f};
        ModelDataType<float> VRV_S{this, "VRV_S", 7.013631f};
        ModelDataType<float> VPA_S{this, "VPA_S", 32.12942f};
        ModelDataType<float> VLUNG_S{this, "VLUNG_S", 17.45988f};
        ModelDataType<float> VPV_S{this, "VPV_S", 21.81765f};
        ModelDataType<float> VPLM_S{this, "VPLM_S", 330.6207f};
        ModelDataType<float> H_HRSYNC_S{this, "H_HRSYNC_S", 0.0f};
        ModelDataType<float> CCYCLE_S{this, "CCYCLE_S", 1.0f};
        ModelDataType<float> FPLMOUT_S{this, "FPLMOUT_S", 18.20856f};
        ModelDataType<float> VLVMIN_S{this, "VLVMIN_S", 2.058507f};
        ModelDataType<float> VLVMAX_S{this, "VLVMAX_S", 6.690859f};
        ModelDataType<float> VRVMIN_S{this, "VRVMIN_S", 2.220798f};
        ModelDataType<float> VRVMAX_S{this, "VRVMAX_S", 9.624868f};
        ModelDataType<float> TFMYOIN_S{this, "TFMYOIN_S", 279.9299f};
        ModelDataType<float> TPAA_S{this, "TPAA_S", 19932.12f};
    };

    // Volumes in ml, flows in ml/s; the end-systolic and end-diastolic
    // volumes and the two means are those of the last complete cycle.
    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> VPLM{this, "VPLM", 280.7f};
        ModelDataType<float> FPLMIN_F{this, "FPLMIN_F", 9.26f};
        ModelDataType<float> FPLMOUT_F{this, "FPLMOUT_F", 9.26f};
        ModelDataType<float> UBLM{this, "UBLM", 0.0f};
        ModelDataType<float> VLVES_F{this, "VLVES_F", 2.03f};
        ModelDataType<float> VLVED_F{this, "VLVED_F", 6.51f};
        ModelDataType<float> VRVES_F{this, "VRVES_F", 2.18f};
        ModelDataType<float> VRVED_F{this, "VRVED_F", 9.32f};
        ModelDataType<float> FMYOIN_F{this, "FMYOIN_F", 0.72f};
        ModelDataType<float> MPAA_F{this, "MPAA_F", 51.0f};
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
        ModelDataType<float> FLUNG_F{this, "FLUNG_F", 4.33f};
        ModelDataType<float> FFO_F{this, "FFO_F", 6.12f};
        ModelDataType<float> FDA_F{this, "FDA_F", 12.33f};
        ModelDataType<float> MFMYOIN_F{this, "MFMYOIN_F", 0.72f};
    };

    HEMODYNModel(unsigned int uid, const ModelConfig& config);
    ~HEMODYNModel() override;

    ModelType getModelType() const override { return MODEL_HEMODYN; }
    const char* getModelName() const override { return "HEMODYN"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    // The share of the intervillous inflow that the mother loses at a
    // blood-loss level: a quarter per level from 1 to 4, none otherwise.
    float getUBLFactorValue(int level) const;

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

private:
    // Whether this step moves fetal blood: the fetus is there and its heart
    // beats. A stopped or reversed period moves nothing, so the volumes
    // keep their sum and stay positive.
    bool fetalCirculationRuns() const;
    void computeFetalFlows(float dt);
    void publishFetalValues();
    void computeIntervillousSpace(float ucf);
    void endCycle();
    void integrateFetalVolumes(float dt);

    // One step's flows (ml/s) and pressures (mmHg), from calculateOutputs
    // to the calculateStates of the same step; not saved.
    float qFO, qMitral, qAortic, qBrIn, qBrOut, qUbIn, qUbOut, qIsthmus, qLbIn, qLbOut, qPlIn, qPlOut;
    float qMyoIn, qMyoOut, qIvcRa, qSvcRa, qTricuspid, qPulmValve, qLungIn, qLungOut, qPvLa;
    float qPlmIn, qPlmLoss;
    float pAD, pPA, pAA, pPlmOutlet, pPlm;
};

} // namespace model
} // namespace com_zir
