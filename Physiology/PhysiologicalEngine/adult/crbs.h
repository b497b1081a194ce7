// The beat scheduler: the adult heart's pacemaker and conduction system.
// Every 12 ms it decides, from the rhythm number and the heart rate that the
// rhythm model publishes, when an atrial beat starts and of which kind, when
// AV conduction starts and ends, when a ventricular beat starts (conducted,
// independent or premature) and of which kind, and it draws the
// plethysmogram that follows the ventricular beats. Its outputs drive the
// ECG and circulation models.
//
// Three clocks, each a beat time (-1 while that chamber or the AV node is
// idle) and a period since the last start, advance by the step. A beat of
// either chamber ends when its time passes the duration that the ECG beat
// library gives for its kind. Both model operations hold the class's static
// mutex for their whole run, so that pacing from another thread sees and
// changes the states only between two whole operations.
#pragma once

#include "BaseModel.h"
#include "CRAVBEAT.h"
#include "ECGBeatAmplitude.h"
#include "ModelData.h"
#include "Mutex.h"

namespace com_zir {
namespace model {

// The atrial and the ventricular beat kind of one rhythm.
struct CRBSRhythmInfo {
    int rhythm;
    CRAVBEAT aBeat;
    CRAVBEAT vBeat;
};

class CRBSModel : public BaseModel {
public:
    static constexpr int RHYTHM_COUNT = 70; // rhythms 0 to 69

    class InputData : public ModelDataGroup {
    public:
        InputData();
        ModelDataType<float> PACING;
        ModelDataType<float> PACINGCAPCTRL;
        ModelDataType<float> PACINGCURRENT;
        ModelDataType<float> PACINGRATE;
        ModelDataType<int> RHYTHM;
        ModelDataType<float> HR;
        ModelDataType<float> PVCPROBABILITY; // NaN: the rhythm's own probability
        ModelDataType<bool> FORCE_ASYSTOLE;
    };

    class StateData : public ModelDataGroup {
    public:
        StateData();
        ModelDataType<int> ABEAT_S;
        ModelDataType<float> ABEATTIME_S;
        ModelDataType<float> ABEATPERIOD_S;
        ModelDataType<float> ABEATSEGMENT;
        ModelDataType<float> AVBEATTIME;
        ModelDataType<float> AVBEATPERIOD;
        ModelDataType<float> AVBEATSEGMENT;
        ModelDataType<int> AVBEATCOUNT;
        ModelDataType<int> VBEAT_S;
        ModelDataType<float> VBEATTIME_S;
        ModelDataType<float> VBEATPERIOD_S;
        ModelDataType<float> VBEATSEGMENT;
        ModelDataType<float> VBEATRATE_S;
        ModelDataType<int> PACINGDELAY;
        ModelDataType<float> PACINGTIME;
    };

    class OutputData : public ModelDataGroup {
    public:
        OutputData();
        ModelDataType<int> ABEAT;
        ModelDataType<int> VBEAT;
        ModelDataType<float> ABEATTIME;
        ModelDataType<float> VBEATTIME;
        ModelDataType<float> VBEATRATE;
        ModelDataType<float> ABEATPERIOD;
        ModelDataType<float> VBEATPERIOD;
        ModelDataType<float> PLETH;
        ModelDataType<int> ABEATCLK;
        ModelDataType<int> VBEATCLK;
        ModelDataType<float> PVCPROBABILITY; // the rhythm's own probability
    };

    CRBSModel(unsigned int uid, const BaseModel::ModelConfig& config);
    CRBSModel(unsigned int uid, const BaseModel::ModelConfig& config, CRAVBEAT pvcBeat);
    ~CRBSModel() override;

    ModelType getModelType() const override;
    const char* getModelName() const override;
    ModelDataGroup* GetInputData() override;
    ModelDataGroup* GetOutputData() override;
    ModelDataGroup* GetStateData() override;
    ModelDataGroup* GetParameterData() override;
    void calculateOutputs() override;
    void calculateStates() override;

    // The steps of calculateStates, each on the model's own variables. The
    // int results are 0 when the rule acts now, 1 when it does not, and -1
    // for a rhythm outside 0 to 69.
    void aSegment();
    int setRhyABeat();
    int avStart();
    void avSegment();
    int avEnd();
    void vSegment();
    int setRhyVBeat();
    int adjustRhyVBeat();
    void adjustForPVC();

    // The plethysmogram value that calculateOutputs would write, before its
    // clamp at 0; writes nothing.
    float plethysmogramGenerator() const;

    // Under the class's mutex, since paced beats take this kind too.
    void setPVCBeatType(CRAVBEAT beat);

    // One pacing pulse of the simulator's hardware, on the caller's thread:
    // applied to the live beat scheduler between two of its operations; a
    // current above the capture threshold while the ventricle is free paces
    // at once. Nothing happens while no beat scheduler exists. Must not be
    // called from inside the model's own operations (the mutex is not
    // recursive).
    static void pace(float current);
    // The transition of pace with the caller's capture decision and, when
    // armed, delay in place of 36 ms; a delay below 36 is left for the next
    // steps to count up. Returns 0.
    int vPacing(bool capture, unsigned int delay);

    // Duration (ms) of a beat kind at a rate, from the ECG beat library; 0
    // for a value outside 0 to 59.
    static float beatDuration(int beat, float hr);
    // Contractility of a beat kind; 0 for a value outside 0 to 59.
    static float beatContractility(int beat);
    // The row of a rhythm or a beat kind, or null outside the tables.
    static const CRBSRhythmInfo* GetRhythmInfo(int rhythm);
    static const CRBSBeatInfo* GetBeatInfo(int beat);

    static const CRBSRhythmInfo RhythmAVBeats[RHYTHM_COUNT];
    // One row per beat kind: the shared per-kind table of the beat library.
    static const CRBSBeatInfo (&AVBEATS)[CRAVBEAT_COUNT];

protected:
    // Step 11 of calculateStates, between the ventricular clock and the
    // conducted beat: the internal pacer, the pacing signal and the capture
    // delay, which may start a paced beat.
    void applyPacing(float dt);

    // Serialises both model operations against pacing pulses from the
    // hardware's thread. Not recursive.
    static utils::Mutex sMutex;
    // The beat scheduler that hardware pulses reach: the one constructed
    // last, until it is destroyed. Read and written under sMutex.
    static CRBSModel* instance;

    InputData input;
    StateData state;
    OutputData output;

    CRAVBEAT pvcBeatType; // kind of every premature (and paced) beat
    float plethBase;      // PLETH when the current ventricular beat began

private:
    // The capture-delay transition shared by the step and the external
    // entries: armedDelay is what an armed capture sets PACINGDELAY to; an
    // external pulse paces at once when that is at least 36 and does not
    // count a running delay up by countStep.
    void pacingTransition(bool capture, int armedDelay, int countStep, bool external);
    void pacedStart(bool periodReset, bool capture);
    bool ventricleFreeForPacing() const;
    // The end of construction and the start of destruction.
    static void registerPacingInstance(CRBSModel* model);
    static void withdrawPacingInstance(CRBSModel* model);

    void computeStates();
    // beatDuration through one of the memos below.
    float memoBeatDuration(ECGBeatAmplitude::DurationMemo& memo, int beat, float hr);
    void computeOutputs();
    void startVentricularBeat();
    bool atConductionOffset(float extra) const;
    float rhythmInterval() const; // 60000 / HR

    // The durations of the atrial and the ventricular beat, each kept from
    // one step to the next.
    ECGBeatAmplitude::DurationMemo atrialDurations;
    ECGBeatAmplitude::DurationMemo ventricularDurations;
};

} // namespace model
} // namespace com_zir
