// The fetal autonomic nervous system of the childbirth patient. Baro- and
// chemoreceptor firing drive vagal and sympathetic activity, which set the
// fetal heart period, the ventricular contractility, two inflow
// resistances and the venous capacity of the fetal circulation; low oxygen
// in brain and myocardium dilates their inflow. On this loop lies the
// fetal heart-rate pattern: variability, accelerations, and early, late
// and variable decelerations tied to the labour's contractions. The model
// also times the fetal beats: HRSYNC_F counts beats of the averaged heart
// period, HRCLK_F beats of the instantaneous rate. Twelve 1 ms steps per
// tick.
#pragma once

#include "BaseModel.h"
#include "FetalModel.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

#include <cmath>

namespace com_zir {
namespace model {

class ANSModel : public BaseModel {
public:
    // Pressures in mmHg, heart-period effects and time constants (TAU) in
    // s; the OP values are the effectors without autonomic effect, the BAS
    // values those without hypoxic vasodilation.
    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> FBMIN_F{this, "FBMIN_F", 2.52f};
        ModelDataType<float> FBMAX_F{this, "FBMAX_F", 47.78f};
        ModelDataType<float> FB0_F{this, "FB0_F", 29.6f};
        ModelDataType<float> KB_F{this, "KB_F", 6.56f};
        ModelDataType<float> FCMIN_F{this, "FCMIN_F", 1.16f};
        ModelDataType<float> FCMAX_F{this, "FCMAX_F", 17.07f};
        ModelDataType<float> KC_F{this, "KC_F", 6.25f};
        ModelDataType<float> FV0_F{this, "FV0_F", 3.2f};
        ModelDataType<float> FVINF_F{this, "FVINF_F", 25.2f};
        ModelDataType<float> KV_F{this, "KV_F", 1.765f};
        ModelDataType<float> TETAV_F{this, "TETAV_F", -0.68f};
        ModelDataType<float> FESMIN_F{this, "FESMIN_F", 2.66f};
        ModelDataType<float> FESMAX_F{this, "FESMAX_F", 60.0f};
        ModelDataType<float> FESINF_F{this, "FESINF_F", 2.1f};
        ModelDataType<float> FES0_F{this, "FES0_F", 16.11f};
        ModelDataType<float> KES_F{this, "KES_F", 0.0675f};
        ModelDataType<float> WBSP_F{this, "WBSP_F", 1.0f};
        ModelDataType<float> WBSH_F{this, "WBSH_F", 1.0f};
        ModelDataType<float> WCSP_F{this, "WCSP_F", 5.0f};
        ModelDataType<float> WCSH_F{this, "WCSH_F", 1.0f};
        ModelDataType<float> WCV_F{this, "WCV_F", 0.2f};
        ModelDataType<float> GTS_F{this, "GTS_F", -0.0469f};
        ModelDataType<float> GTV_F{this, "GTV_F", 0.0324f};
        ModelDataType<float> GCONT_F{this, "GCONT_F", 1.73f};
        ModelDataType<float> GUBIN_F{this, "GUBIN_F", 1.54f};
        ModelDataType<float> GLBIN_F{this, "GLBIN_F", 0.89f};
        ModelDataType<float> GIVC_F{this, "GIVC_F", -7.1f};
        ModelDataType<float> GSVC_F{this, "GSVC_F", -2.37f};
        ModelDataType<float> PAAOP_F{this, "PAAOP_F", 51.0f};
        ModelDataType<float> PLHO2OP_F{this, "PLHO2OP_F", 9.57f};
        ModelDataType<float> HPOP_F{this, "HPOP_F", 0.29f};
        ModelDataType<float> ELVMAXOP_F{this, "ELVMAXOP_F", 9.73f};
        ModelDataType<float> ERVMAXOP_F{this, "ERVMAXOP_F", 9.73f};
        ModelDataType<float> RUBINOP_F{this, "RUBINOP_F", 4.1f};
        ModelDataType<float> RLBINOP_F{this, "RLBINOP_F", 2.36f};
        ModelDataType<float> VIVCUOP_F{this, "VIVCUOP_F", 45.68f};
        ModelDataType<float> VSVCUOP_F{this, "VSVCUOP_F", 15.23f};
        ModelDataType<float> TAUC_F{this, "TAUC_F", 2.0f};
        ModelDataType<float> TAUTS_F{this, "TAUTS_F", 6.0f};
        ModelDataType<float> TAUTV_F{this, "TAUTV_F", 4.0f};
        ModelDataType<float> TAUCONT_F{this, "TAUCONT_F", 8.0f};
        ModelDataType<float> TAURES_F{this, "TAURES_F", 6.0f};
        ModelDataType<float> TAUVUV_F{this, "TAUVUV_F", 20.0f};
        ModelDataType<float> GMYO_F{this, "GMYO_F", 40.0f};
        ModelDataType<float> TAUMYO_F{this, "TAUMYO_F", 10.0f};
        ModelDataType<float> CMYOO2BAS_F{this, "CMYOO2BAS_F", 0.0927f};
        ModelDataType<float> RMYOINBAS_F{this, "RMYOINBAS_F", 54.0f};
        ModelDataType<float> GBR_F{this, "GBR_F", 10.0f};
        ModelDataType<float> TAUBR_F{this, "TAUBR_F", 10.0f};
        ModelDataType<float> CBRO2BAS_F{this, "CBRO2BAS_F", 0.1128f};
        ModelDataType<float> RBRINBAS_F{this, "RBRINBAS_F", 18.0f};
        ModelDataType<float> VDTHR_F{this, "VDTHR_F", 50.0f};
        ModelDataType<float> EDTHR_F{this, "EDTHR_F", 35.0f};
        ModelDataType<float> EDAMP_F{this, "EDAMP_F", 0.0765f};
        ModelDataType<float> BASELINEK_F{this, "BASELINEK_F", 0.03f};
    };

    // The five FHR_ inputs are the model's own outputs read back: NaN unless
    // the instructor holds them, which switches the pattern from automatic
    // to set (the baseline) or replaces the fetal state's typical values.
    class InputData : public ModelDataGroup {
    public:
        ModelDataType<int> FETALSTATE{this, "FETALSTATE", 2};
        ModelDataType<float> EARLYDECEL{this, "EARLYDECEL", 0.0f};
        ModelDataType<float> LDAMP{this, "LDAMP", 0.0f};
        ModelDataType<float> VDAMP{this, "VDAMP", 0.0f};
        ModelDataType<int> VDSHAPE{this, "VDSHAPE", 0};
        ModelDataType<bool> VDSHOULDER{this, "VDSHOULDER", false};
        ModelDataType<int> VDRAND{this, "VDRAND", 0};
        ModelDataType<float> VDPROB{this, "VDPROB", 0.0f};
        ModelDataType<float> MPAA_F{this, "MPAA_F", 51.0f};
        ModelDataType<float> PLHO2_F{this, "PLHO2_F", 20.4f};
        ModelDataType<float> CBRO2_F{this, "CBRO2_F", 0.1128f};
        ModelDataType<float> CMYOO2_F{this, "CMYOO2_F", 0.0927f};
        ModelDataType<float> IUP_F{this, "IUP_F", 10.0f};
        ModelDataType<float> TLASP_F{this, "TLASP_F", 0.0f};
        ModelDataType<float> CSTART_F{this, "CSTART_F", 0.0f};
        ModelDataType<float> CPEAK_F{this, "CPEAK_F", 0.0f};
        ModelDataType<float> CEND_F{this, "CEND_F", 0.0f};
        ModelDataType<float> BASECONT_F{this, "BASECONT_F", 1.0f};
        ModelDataType<float> UCCOMPFACTOR{this, "UCCOMPFACTOR", 0.0f};
        DeliveryInputs delivery{this};
        ModelDataType<float> FHR_BASELINE{this, "FHR_BASELINE", NAN};
        ModelDataType<float> FHR_VARIABILITY{this, "FHR_VARIABILITY", NAN};
        ModelDataType<float> FHR_ACCEL_AMP{this, "FHR_ACCEL_AMP", NAN};
        ModelDataType<float> FHR_ACCEL_PER{this, "FHR_ACCEL_PER", NAN};
        ModelDataType<float> FHR_ACCEL_DUR{this, "FHR_ACCEL_DUR", NAN};
    };

    // The TETA states are the lagged autonomic effects; clocks in s, a
    // negative deceleration clock meaning none runs; decelerations and
    // accelerations in beats/min.
    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> FC{this, "FC", 3.63f};
        ModelDataType<float> TETATS{this, "TETATS", -0.0619f};
        ModelDataType<float> TETATV{this, "TETATV", 0.1993f};
        ModelDataType<float> TETACONT{this, "TETACONT", 2.2824f};
        ModelDataType<float> TETARLBIN{this, "TETARLBIN", 1.9773f};
        ModelDataType<float> TETARUBIN{this, "TETARUBIN", 3.4314f};
        ModelDataType<float> TETAIVC{this, "TETAIVC", -15.7717f};
        ModelDataType<float> TETASVC{this, "TETASVC", -5.2647f};
        ModelDataType<float> XBR{this, "XBR", 0.0f};
        ModelDataType<float> XMYO{this, "XMYO", 0.0f};
        ModelDataType<float> MPAA_S{this, "MPAA_S", 51.0f};
        ModelDataType<float> FHPCLK_S{this, "FHPCLK_S", 0.0f};
        ModelDataType<float> FHPSUM_S{this, "FHPSUM_S", 0.0f};
        ModelDataType<float> FHPCNT_S{this, "FHPCNT_S", 0.0f};
        ModelDataType<float> ACCEL_S{this, "ACCEL_S", 0.0f};
        ModelDataType<float> ACCELCLK_S{this, "ACCELCLK_S", 0.0f};
        ModelDataType<float> ACCELAMP_S{this, "ACCELAMP_S", 0.0f};
        ModelDataType<float> ACCELDUR_S{this, "ACCELDUR_S", 0.0f};
        ModelDataType<float> ACCELPER_S{this, "ACCELPER_S", 0.0f};
        ModelDataType<float> ACCELCLK2_S{this, "ACCELCLK2_S", 0.0f};
        ModelDataType<float> ACCELAMP2_S{this, "ACCELAMP2_S", 0.0f};
        ModelDataType<float> ACCELDUR2_S{this, "ACCELDUR2_S", 0.0f};
        ModelDataType<float> ACCELPER2_S{this, "ACCELPER2_S", 0.0f};
        ModelDataType<float> EDECELCLK_S{this, "EDECELCLK_S", 0.0f};
        ModelDataType<float> EDECEL_S{this, "EDECEL_S", 0.0f};
        ModelDataType<float> EDECLW_S{this, "EDECLW_S", 0.0f};
        ModelDataType<float> LDAMP_S{this, "LDAMP_S", 0.0f};
        ModelDataType<float> LDCLK_S{this, "LDCLK_S", -1.0f};
        ModelDataType<float> LDECEL_S{this, "LDECEL_S", 0.0f};
        ModelDataType<float> LDINIT_S{this, "LDINIT_S", 0.0f};
        ModelDataType<float> VDAMP_S{this, "VDAMP_S", 0.0f};
        ModelDataType<int> VDSHAPE_S{this, "VDSHAPE_S", 0};
        ModelDataType<bool> VDSHOULDER_S{this, "VDSHOULDER_S", false};
        ModelDataType<int> VDRAND_S{this, "VDRAND_S", 0};
        ModelDataType<float> VDCLK_S{this, "VDCLK_S", -1.0f};
        ModelDataType<float> VDECEL_S{this, "VDECEL_S", 0.0f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> HR_F{this, "HR_F", 140.0f};
        ModelDataType<float> HP_F{this, "HP_F", 0.4285714f};
        ModelDataType<float> HR_INSTANT_F{this, "HR_INSTANT_F", 140.0f};
        ModelDataType<float> ELVMAX_F{this, "ELVMAX_F", 12.0f};
        ModelDataType<float> ERVMAX_F{this, "ERVMAX_F", 12.0f};
        ModelDataType<float> RLBIN_F{this, "RLBIN_F", 4.32f};
        ModelDataType<float> RUBIN_F{this, "RUBIN_F", 7.5f};
        ModelDataType<float> RMYOIN_F{this, "RMYOIN_F", 54.0f};
        ModelDataType<float> RBRIN_F{this, "RBRIN_F", 18.0f};
        ModelDataType<float> VSVCU_F{this, "VSVCU_F", 10.0f};
        ModelDataType<float> VIVCU_F{this, "VIVCU_F", 30.0f};
        ModelDataType<int> HRCLK_F{this, "HRCLK_F", 0};
        ModelDataType<int> HRSYNC_F{this, "HRSYNC_F", 0};
        ModelDataType<float> FHR_BASELINE{this, "FHR_BASELINE", 160.0f};
        ModelDataType<float> FHR_VARIABILITY{this, "FHR_VARIABILITY", 0.0f};
        ModelDataType<float> FHR_ACCEL_AMP{this, "FHR_ACCEL_AMP", 0.0f};
        ModelDataType<float> FHR_ACCEL_PER{this, "FHR_ACCEL_PER", 0.0f};
        ModelDataType<float> FHR_ACCEL_DUR{this, "FHR_ACCEL_DUR", 0.0f};
    };

    ANSModel(unsigned int uid, const ModelConfig& config);
    ~ANSModel() override;

    ModelType getModelType() const override { return MODEL_ANS; }
    const char* getModelName() const override { return "ANS"; }
    void syncData() override;
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    // The accelerations typical of a fetal behavioural state (states 2 and
    // 1 have their own, any other value the third): amplitude in beats/min,
    // duration in s and the period between them in minutes.
    struct TypicalAcceleration {
        float amplitude, duration, periodMinutes;
    };
    static TypicalAcceleration typicalAcceleration(int fetalState);

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

private:
    // The baseline the instructor set, or NaN for the automatic mode. Only
    // a positive finite rate counts as set: the mode divides by it.
    float setBaseline() const;
    bool heartBeats() const;
    void computeReflexes();
    void beatAveraging(float h, float dt);
    void publishEffectors();
    void instantaneousRate(float h, float dt);

    // The heart-rate pattern.
    void computeVariability();
    void updateAccelerations(float dt);
    void drawAcceleration();
    float earlyDeceleration(float dt);
    void updateLateDeceleration(bool setMode, float dt);
    void updateVariableDeceleration(bool setMode, float dt);

    // One step's variability and reflex results, from calculateOutputs to
    // the calculateStates of the same step.
    float variabilitySd, vagalNoise;
    float baroFiring, chemoFiring, vagalFiring, sympPeriphFiring, sympHeartFiring;
    float tetaTsTarget, tetaTvTarget, tetaContTarget, tetaRlbinTarget, tetaRubinTarget, tetaIvcTarget, tetaSvcTarget;
    float beatCountdown;    // s until the next beat of the instantaneous rate
    float baselineEstimate; // beats/min
    // The contraction peak (minutes of labour time) whose late and variable
    // decelerations have been decided, and the labour time (s) of the next
    // random variable deceleration; -1 when none.
    float lateDecelPeak, nextVarDecelTime, varDecelPeak;
};

} // namespace model
} // namespace com_zir
