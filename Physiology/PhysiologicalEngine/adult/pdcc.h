// The reflex and drug control of the adult circulation. Once per heart
// period it turns the arterial pressure (baroreflex) and the arterial oxygen
// and carbon dioxide tensions (chemoreflex) into the five effectors the
// rhythm and circulation models read: target heart rate, contractility,
// systemic and pulmonary arterial resistance and venous unstressed volume.
// Drugs shift each effector's basal value and the gains of both reflexes.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

// Each calculateOutputs call first forms one error each for pressure, oxygen and carbon dioxide,
// then passes all three to calculateEffect for each effector in turn. No result of an earlier call
// enters the effects; only HRCLK is carried over.
class PDCCModel : public BaseModel {
public:
    // These values index every per-effect array, so their order and that of the initialiser lists
    // must change together. calculateEffect also branches on them: PDCC_HR and PDCC_CONT take the
    // cardiac baroreflex gain, PDCC_SART and PDCC_VUV the peripheral one, and PDCC_PART skips the
    // reflexes.
    enum PDCCEffects { PDCC_HR = 0, PDCC_CONT = 1, PDCC_SART = 2, PDCC_VUV = 3, PDCC_PART = 4 };
    // Bounds the loop in calculateOutputs and the index check in calculateEffect, which returns
    // NAN for an effect outside 0..4.
    static constexpr int EFFECT_COUNT = 5;
    // The controlled variables, in the order of the per-variable arrays.
    enum PDCCControlled { PDCC_MAP = 0, PDCC_PAPO2 = 1, PDCC_PAPCO2 = 2 };
    static constexpr int CONTROLLED_COUNT = 3;

    class ParameterData : public ModelDataGroup {
    public:
        // Basal values before drugs and reflexes. calculateEffect scales them by (BASELINE + 1) *
        // F, so BASELINE_HR 0.1 with FHR 1 gives 1.1 * 72 = 79.2.
        ModelDataType<float> CE0[EFFECT_COUNT]{
            {this, "CE_HR0", 72.0f},
            {this, "CE_CONT0", 13.8f},
            {this, "CE_SART0", 12.3f},
            {this, "CE_VUV0", 2190.0f},
            {this, "CE_PART0", 1.47f},
        };
        // Reflex slopes per effect, per controlled variable.
        ModelDataType<float> D0[EFFECT_COUNT][CONTROLLED_COUNT]{
            {{this, "D_HR_MAP_0", -1.9f}, {this, "D_HR_PAPO2_0", -0.5f}, {this, "D_HR_PAPCO2_0", 0.0f}},
            {{this, "D_CONT_MAP_0", -0.038f}, {this, "D_CONT_PAPO2_0", 0.0f}, {this, "D_CONT_PAPCO2_0", 0.0f}},
            {{this, "D_SART_MAP_0", -0.15f}, {this, "D_SART_PAPO2_0", 0.0f}, {this, "D_SART_PAPCO2_0", 0.0f}},
            {{this, "D_VUV_MAP_0", 28.0f}, {this, "D_VUV_PAPO2_0", 0.0f}, {this, "D_VUV_PAPCO2_0", 0.0f}},
            {{this, "D_PART_MAP_0", 0.0f}, {this, "D_PART_PAPO2_0", 0.0f}, {this, "D_PART_PAPCO2_0", 0.0f}},
        };
        // The pressure entry serves as set point only when PBRMIN or PBRMAX is 0. For the gases,
        // calculateOutputs takes the set points from O2SP and CO2SP.
        ModelDataType<float> CV0[CONTROLLED_COUNT]{
            {this, "CV_MAP0", 92.15f},
            {this, "CV_PAPO20", 100.0f},
            {this, "CV_PAPCO20", 40.0f},
        };
        ModelDataType<float> CV_MIN[CONTROLLED_COUNT]{
            {this, "CV_MAP_MIN", 72.15f},
            {this, "CV_PAPO2_MIN", 20.0f},
            {this, "CV_PAPCO2_MIN", 20.0f},
        };
        ModelDataType<float> CV_MAX[CONTROLLED_COUNT]{
            {this, "CV_MAP_MAX", 112.15f},
            {this, "CV_PAPO2_MAX", 100.0f},
            {this, "CV_PAPCO2_MAX", 70.0f},
        };
        // Limits apply last, to the sum of basal value and reflex terms, so strong drugs and
        // reflexes together still meet them.
        ModelDataType<float> CE_MIN[EFFECT_COUNT]{
            {this, "CE_HR_MIN", 20.0f},
            {this, "CE_CONT_MIN", 0.0f},
            {this, "CE_SART_MIN", 1.0f},
            {this, "CE_VUV_MIN", 500.0f},
            {this, "CE_PART_MIN", 0.4f},
        };
        ModelDataType<float> CE_MAX[EFFECT_COUNT]{
            {this, "CE_HR_MAX", 180.0f},
            {this, "CE_CONT_MAX", 20.0f},
            {this, "CE_SART_MAX", 40.0f},
            {this, "CE_VUV_MAX", 5000.0f},
            {this, "CE_PART_MAX", 5.0f},
        };
    };

    class InputData : public ModelDataGroup {
    public:
        // Scales the baroreflex of all effectors but PDCC_PART. The product with (POTENCY_CR + 1)
        // is floored at 0, so a negative value switches the reflex off instead of reversing it.
        ModelDataType<float> FBARGAINALL{this, "FBARGAINALL", 1.0f};
        ModelDataType<float> FBARGAINCARDIAC{this, "FBARGAINCARDIAC", 1.0f};
        ModelDataType<float> FBARGAINPERIPHERAL{this, "FBARGAINPERIPHERAL", 1.0f};
        // Factors of the basal values, in effect order.
        ModelDataType<float> F[EFFECT_COUNT]{
            {this, "FHR", 1.0f},
            {this, "FCONT", 1.0f},
            {this, "FSVR", 1.0f},
            {this, "FUV", 1.0f},
            {this, "FPVR", 1.0f},
        };
        // Used only if PBRMAX is nonzero too. The set point is then their midpoint, (72 + 112) / 2
        // = 92 with these defaults; if either is 0, the pressure limits and set point all come
        // from the parameters.
        ModelDataType<float> PBRMIN{this, "PBRMIN", 72.0f};
        ModelDataType<float> PBRMAX{this, "PBRMAX", 112.0f};
        ModelDataType<float> FRESPGAIN{this, "FRESPGAIN", 1.0f};
        ModelDataType<float> CO2SP{this, "CO2SP", 40.0f};
        // Serves as both set point and upper limit of the oxygen curve.
        ModelDataType<float> O2SP{this, "O2SP", 100.0f};
        ModelDataType<float> CV[CONTROLLED_COUNT]{
            {this, "MAP", 78.101f},
            {this, "PAPO2", 104.5f},
            {this, "PAPCO2", 40.1f},
        };
        ModelDataType<float> BASELINE[EFFECT_COUNT]{
            {this, "BASELINE_HR", 0.0f},
            {this, "BASELINE_CONT", 0.0f},
            {this, "BASELINE_SART", 0.0f},
            {this, "BASELINE_VUV", 0.0f},
            {this, "BASELINE_PART", 0.0f},
        };
        // Relative change of the baroreflex gain: 0 leaves it alone, -0.4 leaves 0.6 of it, and -1
        // or less removes it.
        ModelDataType<float> POTENCY_CR[EFFECT_COUNT]{
            {this, "POTENCY_CR_HR", 0.0f},
            {this, "POTENCY_CR_CONT", 0.0f},
            {this, "POTENCY_CR_SART", 0.0f},
            {this, "POTENCY_CR_VUV", 0.0f},
            {this, "POTENCY_CR_PART", 0.0f},
        };
        // Works like POTENCY_CR, but on the shared gain of the oxygen and carbon dioxide terms,
        // with FRESPGAIN as the common factor.
        ModelDataType<float> POTENCY_RESP[EFFECT_COUNT]{
            {this, "POTENCY_RESP_HR", 0.0f},
            {this, "POTENCY_RESP_CONT", 0.0f},
            {this, "POTENCY_RESP_SART", 0.0f},
            {this, "POTENCY_RESP_VUV", 0.0f},
            {this, "POTENCY_RESP_PART", 0.0f},
        };
    };

    class OutputData : public ModelDataGroup {
    public:
        // The effects, in effect order.
        ModelDataType<float> E[EFFECT_COUNT]{
            {this, "THR", 72.0f},
            {this, "CONT", 13.8f},
            {this, "SART", 13.3f},
            {this, "VUV", 2190.0f},
            {this, "PART", 1.47f},
        };
        // Starts at -1 so that the first calculateOutputs yields 0. It then rises by one per call
        // up to 511 and returns to 0, a cycle of 512 calls. The next count is read back from this
        // field, so writing to it moves the beat boundary.
        ModelDataType<int> HRCLK{this, "HRCLK", -1};
    };

    PDCCModel(unsigned int uid, const ModelConfig& config);
    ~PDCCModel() override;

    ModelType getModelType() const override { return MODEL_PDCC; }
    const char* getModelName() const override { return "PDCC"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    // No state group exists, as the one value kept between calls, HRCLK, sits in the output group.
    ModelDataGroup* GetStateData() override { return nullptr; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    // The value of one effect for the given reflex errors.
    float calculateEffect(PDCCEffects effect, float mapError, float o2Error, float co2Error) const;

    ParameterData parameter;
    InputData input;
    OutputData output;
};

} // namespace model
} // namespace com_zir
