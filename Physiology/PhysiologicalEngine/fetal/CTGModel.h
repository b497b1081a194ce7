// The cardiotocograph model: what a CTG monitor records during labour.
// Four times a second it samples three traces (fetal heart rate, maternal
// heart rate, uterine activity), each 0 to P_CTG_MAX_DATA or the marker
// P_CTG_NO_DATA; it simulates missing probes, lost signal and a probe that
// picks up the mother's pulse, keeps five minutes of FHR samples for the
// low, high and no-data alarms, and decides once a second whether the
// paper trace gets a print record.
#pragma once

#include "BaseModel.h"
#include "FetalModel.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

#include <cstdint>

namespace com_zir {
namespace model {

class CTGModel : public BaseModel {
public:
    // Alarm bits of FHR_ALARM.
    static constexpr int ALARM_NO_DATA = 1;
    static constexpr int ALARM_LOW = 2;
    static constexpr int ALARM_HIGH = 4;
    static constexpr int RING_SIZE = 1200; // five minutes of samples

    class InputData : public ModelDataGroup {
    public:
        ModelDataType<int> FHR_PROBE{this, "FHR_PROBE", 1}; // 0 none, 1 and 2 the two kinds
        ModelDataType<float> FHR_PROBE_SIGNAL_LOST{this, "FHR_PROBE_SIGNAL_LOST", 0.0f};       // percent
        ModelDataType<float> FHR_HW_PROBE_SIGNAL_LOST{this, "FHR_HW_PROBE_SIGNAL_LOST", 0.0f}; // percent
        ModelDataType<bool> MHR_FHR_COINCIDENCE{this, "MHR_FHR_COINCIDENCE", false};
        ModelDataType<int> MHR_PROBE{this, "MHR_PROBE", 2}; // only 1 gives an MHR trace
        ModelDataType<int> UA_PROBE{this, "UA_PROBE", 1};   // 0 none, 2 catheter, else toco
        ModelDataType<bool> UA_PROBE_SIGNAL_LOST{this, "UA_PROBE_SIGNAL_LOST", false};
        ModelDataType<int> TOCO_OFFSET{this, "TOCO_OFFSET", 0};
        ModelDataType<int> FHR_ALARM_HIGH{this, "FHR_ALARM_HIGH", 160};
        ModelDataType<int> FHR_ALARM_LOW{this, "FHR_ALARM_LOW", 120};
        ModelDataType<int> MSPO2_PROBE{this, "MSPO2_PROBE", 0};
        ModelDataType<int> MNIBP_PROBE{this, "MNIBP_PROBE", 0};
        ModelDataType<int> VITAL_FREQUENCY_MNIBP{this, "VITAL_FREQUENCY_MNIBP", 0}; // print interval index
        ModelDataType<int> VITAL_FREQUENCY_MSPO2{this, "VITAL_FREQUENCY_MSPO2", 0};
        ModelDataType<float> HR_INSTANT_F{this, "HR_INSTANT_F", 140.0f};
        ModelDataType<int> IUP_F{this, "IUP_F", 10};
        ModelDataType<int> TUA_F{this, "TUA_F", 10};
        ModelDataType<int> HRPM{this, "HRPM", 72};
        ModelDataType<float> SBP{this, "SBP", 120.0f};
        ModelDataType<float> DBP{this, "DBP", 80.0f};
        ModelDataType<float> MAP{this, "MAP", 78.101f};
        ModelDataType<float> SPO2PM{this, "SPO2PM", 98.0f};
        DeliveryInputs delivery{this}; // delivery type 5 stops the model
    };

    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> MHRPREVIOUSMHP_S{this, "MHRPREVIOUSMHP_S", 0.0f}; // s
        ModelDataType<float> MHRCOINCIDENCEPREVIOUSMHP_S{this, "MHRCOINCIDENCEPREVIOUSMHP_S", 0.0f};
        ModelDataType<int> CURRENTFHRSTATE_S{this, "CURRENTFHRSTATE_S", 0}; // FHR source
        ModelDataType<float> NODATAFHRDURATION_S{this, "NODATAFHRDURATION_S", 0.0f};
        ModelDataType<float> NODATAFHRLOSSRATIO_S{this, "NODATAFHRLOSSRATIO_S", 0.0f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<int> FHR_ALARM{this, "FHR_ALARM", 0};
        ModelDataType<int> CTG_CLK{this, "CTG_CLK", -1};
        ModelDataType<int> CTG_FHR{this, "CTG_FHR", 255};
        ModelDataType<int> CTG_MHR{this, "CTG_MHR", 255};
        ModelDataType<int> CTG_UA{this, "CTG_UA", 255};
        ModelDataType<int> CTG_VSCLK{this, "CTG_VSCLK", -1};
        ModelDataType<int> CTG_VSSYS{this, "CTG_VSSYS", -1};
        ModelDataType<int> CTG_VSDIA{this, "CTG_VSDIA", -1};
        ModelDataType<int> CTG_VSMEAN{this, "CTG_VSMEAN", -1};
        ModelDataType<int> CTG_VSSPO2{this, "CTG_VSSPO2", -1};
        ModelDataType<int> CTG_VSPULSE{this, "CTG_VSPULSE", -1};
        ModelDataType<int> CTG_VSPROBE{this, "CTG_VSPROBE", -1};
    };

    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<int> P_CTG_MAX_DATA{this, "P_CTG_MAX_DATA", 255};
        ModelDataType<int> P_CTG_NO_DATA{this, "P_CTG_NO_DATA", 255};
    };

    CTGModel(unsigned int uid, const ModelConfig& config);
    ~CTGModel() override;

    ModelType getModelType() const override { return MODEL_CTG; }
    const char* getModelName() const override { return "CTG"; }
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    // Seconds between vital-sign prints for a stored interval index, -1
    // outside 1 to 9.
    int getVitalPrintingIntervalFromDBIndex(int index) const;
    // The alarm bits that the FHR ring raises for these limits.
    int processFHRAlarms(int high, int low) const;

    // This model alone constructs its groups inputs first.
    InputData input;
    StateData state;
    OutputData output;
    ParameterData parameter;

private:
    int sampleUterineActivity() const;
    int fetalTrace(int fetalRate, int& source);
    bool fetalSignalPresent();
    int maternalRate(ModelDataType<float>& period, float k);
    int limitTrace(long long value) const;
    void pushRing(int sample);
    void traceAlarm(int alarm) const;
    void printRecord(int seconds);
    int probeCode() const;

    uint8_t fhrRing[RING_SIZE];
    int ringHead;
    int ringCount;
    float hrSum;
    int hrCount;
    unsigned int callCount;
    float sampleClock; // s
    int ctgClock;
    int uaPhase;
    uint8_t lastUa; // the UA trace, refreshed once a second
    int probeCountdown;
    int lastProbePrint;
    int printedFhrProbe;
    int printedUaProbe;
    bool fhrSignalPresent;
    int lastNibpPrint; // s
    int lastSpo2Print;
};

} // namespace model
} // namespace com_zir
