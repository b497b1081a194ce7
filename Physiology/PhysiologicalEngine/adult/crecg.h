// The 12-lead ECG of the adult patient. Every tick it reads one sample from
// the waveform objects of the running atrial and ventricular beats that the
// beat scheduler announced, replaces the leads by a filtered noise for
// fibrillation and the torsade-like oscillation, adds electrocautery noise
// and the electrogram artefacts, rebuilds the limb and chest leads from the
// electrode potentials (where the defibrillation artefact is drawn) and
// measures the heart rate a monitor would count on lead II.
#pragma once

#include "BaseModel.h"
#include "ECGBeatAmplitude.h"
#include "ModelData.h"
#include "PeakDetector.h"

#include <memory>

namespace com_zir {
namespace model {

class CRECGModel : public BaseModel {
public:
    // The electrogram artefacts of a catheter touching the conduction system.
    enum HISArtifactType {
        HIS_ARTIFACT_SPIKE = 0,    // one tick of +20
        HIS_ARTIFACT_TRIANGLE = 1, // up to 36 at 48 ms, back to 0 at 120 ms
        HIS_ARTIFACT_STIMULUS = 2, // a spike on every lead, then an EGM dip to 48 ms
    };

    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> maxDefibLeadPot{this, "MAX_DEFIB_LEAD_POT", 166.0f};
        ModelDataType<float> fineFibA{this, "V_FFLEADLL_EFF_A", 1.7372f};
        ModelDataType<float> fineFibB{this, "V_FFLEADLL_EFF_B", -0.81f};
        ModelDataType<float> fineFibC{this, "V_FFLEADLL_EFF_C", 0.5f};
        ModelDataType<float> coarseFibA{this, "V_CFLEADLL_EFF_A", 1.6464f};
        ModelDataType<float> coarseFibB{this, "V_CFLEADLL_EFF_B", -0.8102f};
        ModelDataType<float> coarseFibC{this, "V_CFLEADLL_EFF_C", 4.25f};
        ModelDataType<float> defibCountThreshold{this, "DEFIB_CNT_THRESHOLD", 166.0f};
        ModelDataType<float> hrpmMin{this, "HRPMMINVALUE", 0.0f};
        ModelDataType<float> hrpmMax{this, "HRPMMAXVALUE", 220.0f};
    };

    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> defib{this, "DEFIB", 0.0f};
        ModelDataType<int> aBeat{this, "ABEAT", 0};
        ModelDataType<int> vBeat{this, "VBEAT", 7};
        ModelDataType<int> aBeatTime{this, "ABEATTIME", 0};
        ModelDataType<int> vBeatTime{this, "VBEATTIME", -1};
        ModelDataType<float> hr{this, "HR", 72.0f};
        ModelDataType<bool> electrocautery{this, "ELECTROCAUTERY", false};
        ModelDataType<bool> egmPWave{this, "EGMPWAVE", false};
    };

    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> lpf0{this, "LPF0", 0.0f};
        ModelDataType<float> lpf1{this, "LPF1", 0.0f};
        ModelDataType<int> defibCount{this, "DEFIBCOUNT", 0};
        ModelDataType<float> hisArtTime{this, "HISARTTIME", -1.0f};
        ModelDataType<int> hisArtType{this, "HISARTTYPE", 0};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> la{this, "ECGLA", 0.0f};
        ModelDataType<float> ra{this, "ECGRA", 0.0f};
        ModelDataType<float> ll{this, "ECGLL", 0.0f};
        ModelDataType<float> c{this, "ECGC", 0.0f};
        ModelDataType<float> leadI{this, "ECGI", 0.0f};
        ModelDataType<float> leadII{this, "ECGII", 0.0f};
        ModelDataType<float> leadIII{this, "ECGIII", 0.0f};
        ModelDataType<float> v1{this, "ECGV1", 0.0f};
        ModelDataType<float> v2{this, "ECGV2", 0.0f};
        ModelDataType<float> v3{this, "ECGV3", 0.0f};
        ModelDataType<float> v4{this, "ECGV4", 0.0f};
        ModelDataType<float> v5{this, "ECGV5", 0.0f};
        ModelDataType<float> v6{this, "ECGV6", 0.0f};
        ModelDataType<float> aVL{this, "ECGAVL", 0.0f};
        ModelDataType<float> aVR{this, "ECGAVR", 0.0f};
        ModelDataType<float> aVF{this, "ECGAVF", 0.0f};
        ModelDataType<float> egm{this, "ECGEGM", 0.0f};
        ModelDataType<float> patientTime{this, "PATIENTTIME", 0.0f};
        ModelDataType<float> hrpm{this, "HRPM", 72.0f};
        ModelDataType<bool> hrSyncPm{this, "HRSYNCPM", false};
        ModelDataType<bool> cvPeakDetection{this, "CVPEAKDETECTION", false};
    };

    CRECGModel(unsigned int uid, const ModelConfig& config);
    ~CRECGModel() override;

    ModelType getModelType() const override { return MODEL_CRECG; }
    const char* getModelName() const override { return "CRECG"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }

    void syncData() override;
    void calculateOutputs() override;
    void calculateStates() override;

    // A shock requested from outside the wiring: counts as in progress for
    // the next 201 ticks whatever DEFIB holds. Model thread or between ticks.
    void performDefibrillation(float energy);
    // Starts an electrogram artefact unless one is running.
    void startEGMArtifact(HISArtifactType type);

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

private:
    peakdetector heartRateDetector{};
    std::unique_ptr<ECGBeatAmplitude> ventricularBeat;
    std::unique_ptr<ECGBeatAmplitude> atrialBeat;
    int defibRequestCount = 0; // ticks for which a requested shock still counts
};

} // namespace model
} // namespace com_zir
