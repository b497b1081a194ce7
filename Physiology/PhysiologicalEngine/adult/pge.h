// The pulmonary gas exchange model: nine gases (O2, CO2, N2, N2O and the
// five volatile agents, always in that order) through the inspired gas, a
// dead space and two alveolar spaces, exchanged with the pulmonary
// capillary blood; the expired gas, the capnogram, the end-tidal CO2 and
// the respiratory rate. In hybrid mode a physical lung of the manikin
// stands in for the alveoli and the model computes the gas flows that its
// mass flow controllers add.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"
#include "PeakDetector.h"
#include "drg.h"

#include <cmath>

namespace com_zir {
namespace model {

class PGEModel : public BaseModel {
public:
    static constexpr int GAS_COUNT = 9;

    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> FPUMP{this, "FPUMP", 50.0f};
        ModelDataType<float> PT{this, "PT", 760.0f};
        ModelDataType<float> VD{this, "VD", 170.0f};
        ModelDataType<float> FEO2{this, "FEO2", 1.0f};
        ModelDataType<float> FECO2{this, "FECO2", 1.0f};
        ModelDataType<float> PGE_DEFAULT_FIO2{this, "PGE_DEFAULT_FIO2", 21.0f};
        ModelDataType<float> ETCO2_TAU{this, "ETCO2_TAU", 0.1f};
        ModelDataType<int> ETCO2_SAMPLE_MAXIMUM{this, "ETCO2_SAMPLE_MAXIMUM", 2000};
        ModelDataType<float> PGE_PAH2O{this, "PGE_PAH2O", 47.0f};
        ModelDataType<float> CAPNOGRAM_FA_ZERO_THRESHOLD{this, "CAPNOGRAM_FA_ZERO_THRESHOLD", -0.83f};
        ModelDataType<int> VACAPTURE_BANDPASS_ORDER{this, "VACAPTURE_BANDPASS_ORDER", 4};
        ModelDataType<float> RRPMMINVALUE{this, "RRPMMINVALUE", 0.0f};
        ModelDataType<float> RRPMMAXVALUE{this, "RRPMMAXVALUE", 40.0f};
    };

    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> FIO2{this, "FIO2", 21.0f};
        ModelDataType<float> FETCO2{this, "FETCO2", 1.0f};
        ModelDataType<float> FIN2O{this, "FIN2O", 0.0f};
        ModelDataType<float> FIISO{this, "FIISO", 0.0f};
        ModelDataType<float> FISEVO{this, "FISEVO", 0.0f};
        ModelDataType<float> FIENFL{this, "FIENFL", 0.0f};
        ModelDataType<float> FIHALO{this, "FIHALO", 0.0f};
        ModelDataType<float> FIDES{this, "FIDES", 0.0f};
        ModelDataType<float> PINO2{this, "PINO2", 159.0f};
        ModelDataType<float> PINCO2{this, "PINCO2", 0.3f};
        ModelDataType<float> PINN2{this, "PINN2", 597.0f};
        ModelDataType<float> PINN2O{this, "PINN2O", 0.0f};
        ModelDataType<float> PINISO{this, "PINISO", 0.0f};
        ModelDataType<float> PINSEVO{this, "PINSEVO", 0.0f};
        ModelDataType<float> PINENFL{this, "PINENFL", 0.0f};
        ModelDataType<float> PINHALO{this, "PINHALO", 0.0f};
        ModelDataType<float> PINDES{this, "PINDES", 0.0f};
        ModelDataType<float> PAO2_H{this, "PAO2_H", 0.0f};
        ModelDataType<float> PACO2_H{this, "PACO2_H", 0.0f};
        ModelDataType<float> PAN2_H{this, "PAN2_H", 0.0f};
        ModelDataType<float> PAN2O_H{this, "PAN2O_H", 0.0f};
        ModelDataType<float> PAISO_H{this, "PAISO_H", 0.0f};
        ModelDataType<float> PASEVO_H{this, "PASEVO_H", 0.0f};
        ModelDataType<float> PAENFL_H{this, "PAENFL_H", 0.0f};
        ModelDataType<float> PAHALO_H{this, "PAHALO_H", 0.0f};
        ModelDataType<float> PADES_H{this, "PADES_H", 0.0f};
        ModelDataType<float> PGETYPE{this, "PGETYPE", 0.0f};
        ModelDataType<float> PEEP{this, "PEEP", 0.0f};
        ModelDataType<float> SF{this, "SF", 0.02f};
        ModelDataType<float> PTOTAL{this, "PTOTAL", 760.0f};
        ModelDataType<float> TA{this, "TA", 37.0f};
        ModelDataType<float> PH{this, "PH", 7.4f};
        ModelDataType<float> PVPO2{this, "PVPO2", 42.7f};
        ModelDataType<float> PVPCO2{this, "PVPCO2", 44.9f};
        ModelDataType<float> PVPN2{this, "PVPN2", 530.0f};
        ModelDataType<float> PVPN2O{this, "PVPN2O", 0.0f};
        ModelDataType<float> PVPISOFLURANE{this, "PVPISOFLURANE", 0.0f};
        ModelDataType<float> PVPSEVOFLURANE{this, "PVPSEVOFLURANE", 0.0f};
        ModelDataType<float> PVPENFLURANE{this, "PVPENFLURANE", 0.0f};
        ModelDataType<float> PVPHALOTHANE{this, "PVPHALOTHANE", 0.0f};
        ModelDataType<float> PVPDESFLURANE{this, "PVPDESFLURANE", 0.0f};
        ModelDataType<float> PAAATOTAL{this, "PAAATOTAL", 0.0f};
        ModelDataType<float> FAL{this, "FAL", 0.0f};
        ModelDataType<float> FAR{this, "FAR", 0.0f};
        ModelDataType<float> VAL{this, "VAL", 1150.0f};
        ModelDataType<float> VAR{this, "VAR", 1150.0f};
        ModelDataType<float> FLLUNG{this, "FLLUNG", 47.04f};
        ModelDataType<float> FRLUNG{this, "FRLUNG", 47.04f};
        ModelDataType<float> FLUNG{this, "FLUNG", 83.3f};
        ModelDataType<float> HGB{this, "HGB", 14.93f};
        ModelDataType<float> PAO2{this, "PAO2", NAN};
        ModelDataType<float> PACO2{this, "PACO2", NAN};
        ModelDataType<float> PAN2{this, "PAN2", NAN};
        ModelDataType<float> PAN2O{this, "PAN2O", NAN};
        ModelDataType<float> PAISO{this, "PAISO", NAN};
        ModelDataType<float> PASEVO{this, "PASEVO", NAN};
        ModelDataType<float> PAENFL{this, "PAENFL", NAN};
        ModelDataType<float> PAHALO{this, "PAHALO", NAN};
        ModelDataType<float> PADES{this, "PADES", NAN};
        ModelDataType<float> ETCO2{this, "ETCO2", NAN};
        ModelDataType<float> TIN{this, "TIN", 2.099f};
        ModelDataType<float> TEN{this, "TEN", 2.901f};
        ModelDataType<float> VTN{this, "VTN", 500.0f};
        ModelDataType<int> RRCLK{this, "RRCLK", -1};
    };

    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> PDO2{this, "PDO2", 110.725f};
        ModelDataType<float> PDCO2{this, "PDCO2", 38.718f};
        ModelDataType<float> PDN2{this, "PDN2", 606.7719f};
        ModelDataType<float> PDN2O{this, "PDN2O", 0.0f};
        ModelDataType<float> PDISO{this, "PDISO", 0.0f};
        ModelDataType<float> PDSEVO{this, "PDSEVO", 0.0f};
        ModelDataType<float> PDENFL{this, "PDENFL", 0.0f};
        ModelDataType<float> PDHALO{this, "PDHALO", 0.0f};
        ModelDataType<float> PDDES{this, "PDDES", 0.0f};
        ModelDataType<float> PAO2L{this, "PAO2L", 106.113f};
        ModelDataType<float> PACO2L{this, "PACO2L", 42.281f};
        ModelDataType<float> PAN2L{this, "PAN2L", 607.813f};
        ModelDataType<float> PAN2OL{this, "PAN2OL", 0.0f};
        ModelDataType<float> PAISOL{this, "PAISOL", 0.0f};
        ModelDataType<float> PASEVOL{this, "PASEVOL", 0.0f};
        ModelDataType<float> PAENFLL{this, "PAENFLL", 0.0f};
        ModelDataType<float> PAHALOL{this, "PAHALOL", 0.0f};
        ModelDataType<float> PADESL{this, "PADESL", 0.0f};
        ModelDataType<float> PAO2R{this, "PAO2R", 106.113f};
        ModelDataType<float> PACO2R{this, "PACO2R", 42.281f};
        ModelDataType<float> PAN2R{this, "PAN2R", 607.8137f};
        ModelDataType<float> PAN2OR{this, "PAN2OR", 0.0f};
        ModelDataType<float> PAISOR{this, "PAISOR", 0.0f};
        ModelDataType<float> PASEVOR{this, "PASEVOR", 0.0f};
        ModelDataType<float> PAENFLR{this, "PAENFLR", 0.0f};
        ModelDataType<float> PAHALOR{this, "PAHALOR", 0.0f};
        ModelDataType<float> PADESR{this, "PADESR", 0.0f};
        ModelDataType<float> PMOUTHCO2_S{this, "PMOUTHCO2_S", 0.0f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> EXCHGLUNGL{this, "EXCHGLUNGL", 0.417f};
        ModelDataType<float> EXCHGLUNGR{this, "EXCHGLUNGR", 0.417f};
        ModelDataType<float> MFCO2{this, "MFCO2", 0.0f};
        ModelDataType<float> MFCCO2{this, "MFCCO2", 0.0f};
        ModelDataType<float> MFCN2{this, "MFCN2", 0.0f};
        ModelDataType<float> MFCN2O{this, "MFCN2O", 0.0f};
        ModelDataType<float> MFCISO{this, "MFCISO", 0.0f};
        ModelDataType<float> MFCSEVO{this, "MFCSEVO", 0.0f};
        ModelDataType<float> MFCENFL{this, "MFCENFL", 0.0f};
        ModelDataType<float> MFCHALO{this, "MFCHALO", 0.0f};
        ModelDataType<float> MFCDES{this, "MFCDES", 0.0f};
        ModelDataType<float> SPRAA{this, "SPRAA", 0.0f};
        ModelDataType<float> PAO2{this, "PAO2", 110.62f};
        ModelDataType<float> PACO2{this, "PACO2", 39.85f};
        ModelDataType<float> PAN2{this, "PAN2", 569.0f};
        ModelDataType<float> PAN2O{this, "PAN2O", 0.0f};
        ModelDataType<float> PAISO{this, "PAISO", 0.0f};
        ModelDataType<float> PASEVO{this, "PASEVO", 0.0f};
        ModelDataType<float> PAENFL{this, "PAENFL", 0.0f};
        ModelDataType<float> PAHALO{this, "PAHALO", 0.0f};
        ModelDataType<float> PADES{this, "PADES", 0.0f};
        ModelDataType<float> ETCO2{this, "ETCO2", 0.0f};
        ModelDataType<float> PMOUTHCO2{this, "PMOUTHCO2", 0.0f};
        ModelDataType<float> RRPM{this, "RRPM", 0.0f};
        ModelDataType<float> PEXPO2{this, "PEXPO2", 110.725f};
        ModelDataType<float> PEXPCO2{this, "PEXPCO2", 38.718f};
        ModelDataType<float> PEXPN2{this, "PEXPN2", 606.7719f};
        ModelDataType<float> PEXPN2O{this, "PEXPN2O", 0.0f};
        ModelDataType<float> PEXPISO{this, "PEXPISO", 0.0f};
        ModelDataType<float> PEXPSEVO{this, "PEXPSEVO", 0.0f};
        ModelDataType<float> PEXPENFL{this, "PEXPENFL", 0.0f};
        ModelDataType<float> PEXPHALO{this, "PEXPHALO", 0.0f};
        ModelDataType<float> PEXPDESF{this, "PEXPDESF", 0.0f};
    };

    PGEModel(unsigned int uid, const ModelConfig& config);
    ~PGEModel() override;

    ModelType getModelType() const override { return MODEL_PGE; }
    const char* getModelName() const override { return "PGE"; }
    ModelDataGroup* GetInputData() override { return &inputs; }
    ModelDataGroup* GetOutputData() override { return &outputs; }
    ModelDataGroup* GetStateData() override { return &states; }
    ModelDataGroup* GetParameterData() override { return &parameters; }

    void calculateOutputs() override;
    void calculateStates() override;

    // Hands the alveoli to a physical lung (mode 1) or takes them back (any
    // other mode); always 0. It runs on the thread that attaches or
    // detaches the simulator and takes no lock: the caller must hold the
    // lock under which the engine ticks this model.
    int switchPGEModel(int mode);

    int initVaCapture();
    int captureVaState(float volume, float* sample);
    int destroyVaCapture();
    int pgeEtCO2Capture(float capnogram, float flow, float* endTidal);
    void runPGEModel_hybrid();

    ParameterData parameters;
    InputData inputs;
    StateData states;
    OutputData outputs;

private:
    enum BreathPhase { PHASE_INSPIRATION = 0, PHASE_EXPIRATION = 1, PHASE_APNOEA = 2 };

    void outputPGEModel_mathematic();
    void statePGEModel_mathematic();
    void mouthCO2(float capnogram);
    void respiratoryRate(float sample);
    float timeStep() const;
    // Content of gas g (gas order) at a pressure; 0 when the conversion fails.
    static float gasContent(int g, float pressure, DRGModel::GasPtCVariables* conditions);

    // The nine gases side by side, in gas order, for the loops.
    ModelDataType<float>* mInspired[GAS_COUNT];  // PINO2 .. PINDES; PINN2 at N2
    ModelDataType<float>* mVenous[GAS_COUNT];    // PVPO2 .. PVPDESFLURANE
    ModelDataType<float>* mMeasured[GAS_COUNT];  // PAO2_H .. PADES_H
    ModelDataType<float>* mGiven[GAS_COUNT];     // inputs PAO2 .. PADES
    ModelDataType<float>* mDeadSpace[GAS_COUNT]; // PDO2 .. PDDES
    ModelDataType<float>* mLung[2][GAS_COUNT];   // left, right alveolar states
    ModelDataType<float>* mAlveolar[GAS_COUNT];  // outputs PAO2 .. PADES
    ModelDataType<float>* mExpired[GAS_COUNT];   // PEXPO2 .. PEXPDESF
    ModelDataType<float>* mAdded[GAS_COUNT];     // MFCO2 .. MFCDES

    // Gas volume per second that the blood takes up from each lung (left,
    // right), negative for a gas given off; from the outputs to the states.
    float mUptake[2][GAS_COUNT];

    // End-tidal capture.
    float mCapnogramPrevious;
    float mBreathPeak;
    float mCapturedEtCO2;
    int mSampleCount; // samples since the start of the last inspiration
    bool mRising;
    int mBreathPhase;

    peakdetector mDetector;
    peakdetector_bandpass mVaFilter;

    // The mouth CO2 waveform of an end-tidal value set from outside.
    bool mMouthWaveActive;
    float mTimeSinceInspiration; // s
    float mMouthTarget;
};

} // namespace model
} // namespace com_zir
