// The labour model: turns the instructor's labour settings and the labour
// drugs (oxytocin strengthens labour, salbutamol and atosiban suppress it)
// into target labour characteristics, lays out contraction cycles with
// random variation around them and synthesises the intra-uterine pressure
// and the tocodynamometer signal. All of its work is in calculateOutputs;
// it updates once every 80 ticks and publishes on every tick.
#pragma once

#include "BaseModel.h"
#include "FetalModel.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

namespace com_zir {
namespace model {

// Carries the labour from the values in input to those in output by way of state. The settings and
// drug levels, weighed with the constants in parameter, become targets in state; the contraction
// cycle and then the two signals are built on these, and publish hands the results on. State holds
// what must last from one update to the next, except for three private fields that track time and
// pacing. After state has been restored, syncData has to run before the next calculateOutputs, or
// labour time would carry on from the old base.
class LAModel : public BaseModel {
public:
    // Frequencies per 10 minutes, cycle times and durations in minutes,
    // tones and amplitudes in mmHg. Drug suffixes: OT oxytocin, ST
    // salbutamol, AT atosiban. The first twelve constants are kept and
    // saved with the group, but nothing here computes with them.
    class ParameterData : public ModelDataGroup {
    public:
        // Each entry is built with its owning group, a name string and a default, in the order of
        // declaration. The string is separate from the member's own name, so renaming one does not
        // rename the other.
        ModelDataType<float> ER_OT_F{this, "ER_OT_F", 0.139f};
        ModelDataType<float> V_OT_F{this, "V_OT_F", 9.0f};
        ModelDataType<float> ER1_ST_F{this, "ER1_ST_F", 0.137f};
        ModelDataType<float> ER2_ST_F{this, "ER2_ST_F", 0.0032f};
        ModelDataType<float> AMP1_ST_F{this, "AMP1_ST_F", 0.919f};
        ModelDataType<float> V_ST_F{this, "V_ST_F", 14.7f};
        ModelDataType<float> KE0_ST_F{this, "KE0_ST_F", 0.75f};
        ModelDataType<float> ER1_AT_F{this, "ER1_AT_F", 0.0599f};
        ModelDataType<float> ER2_AT_F{this, "ER2_AT_F", 0.0075f};
        ModelDataType<float> AMP1_AT_F{this, "AMP1_AT_F", 0.993f};
        ModelDataType<float> V_AT_F{this, "V_AT_F", 11.7f};
        ModelDataType<float> KE0_AT_F{this, "KE0_AT_F", 0.75f};
        // The defaults in InputData lie inside the MIN and MAX values held here: tone 10 in 0 to
        // 15, amplitude 50 in 0 to 80, frequency 3 in 1 to 7, and duration 80 s, which is 1.33
        // min, in 0.5 to 1.5. A change to either side should preserve this.
        ModelDataType<float> RTMAX_F{this, "RTMAX_F", 15.0f};
        ModelDataType<float> RTC50_OT_F{this, "RTC50_OT_F", 25.0f};
        ModelDataType<float> RTSTEEP_OT_F{this, "RTSTEEP_OT_F", 0.76f};
        ModelDataType<float> AMPMAX_F{this, "AMPMAX_F", 80.0f};
        ModelDataType<float> AMPC50_OT_F{this, "AMPC50_OT_F", 5.34f};
        ModelDataType<float> AMPSTEEP_OT_F{this, "AMPSTEEP_OT_F", 0.76f};
        ModelDataType<float> FREMAX_F{this, "FREMAX_F", 7.0f};
        ModelDataType<float> FREC50_OT_F{this, "FREC50_OT_F", 18.5f};
        ModelDataType<float> FRESTEEP_OT_F{this, "FRESTEEP_OT_F", 0.76f};
        ModelDataType<float> DURMAX_F{this, "DURMAX_F", 1.5f};
        ModelDataType<float> DURC50_OT_F{this, "DURC50_OT_F", 5.54f};
        ModelDataType<float> DURSTEEP_OT_F{this, "DURSTEEP_OT_F", 0.76f};
        ModelDataType<float> RTC50_AT_F{this, "RTC50_AT_F", 100.0f};
        ModelDataType<float> RTC50_ST_F{this, "RTC50_ST_F", 4.0f};
        ModelDataType<float> RTSTEEP_AT_F{this, "RTSTEEP_AT_F", 1.0f};
        ModelDataType<float> RTSTEEP_ST_F{this, "RTSTEEP_ST_F", 1.29f};
        ModelDataType<float> AMPC50_AT_F{this, "AMPC50_AT_F", 166.0f};
        ModelDataType<float> AMPC50_ST_F{this, "AMPC50_ST_F", 2.4f};
        ModelDataType<float> AMPSTEEP_AT_F{this, "AMPSTEEP_AT_F", 1.5f};
        ModelDataType<float> AMPSTEEP_ST_F{this, "AMPSTEEP_ST_F", 1.04f};
        ModelDataType<float> FREC50_AT_F{this, "FREC50_AT_F", 100.0f};
        ModelDataType<float> FREC50_ST_F{this, "FREC50_ST_F", 4.0f};
        ModelDataType<float> FRESTEEP_AT_F{this, "FRESTEEP_AT_F", 1.61f};
        ModelDataType<float> FRESTEEP_ST_F{this, "FRESTEEP_ST_F", 1.29f};
        // A frequency above zero gives a cycle of finite length: 1 per 10 minutes is one cycle
        // every 10 minutes, while the 7 of FREMAX_F is one every 1.43 minutes.
        ModelDataType<float> FREMIN_F{this, "FREMIN_F", 1.0f};
        ModelDataType<float> DURC50_AT_F{this, "DURC50_AT_F", 139.0f};
        ModelDataType<float> DURC50_ST_F{this, "DURC50_ST_F", 2.4f};
        ModelDataType<float> DURSTEEP_AT_F{this, "DURSTEEP_AT_F", 4.54f};
        ModelDataType<float> DURSTEEP_ST_F{this, "DURSTEEP_ST_F", 3.63f};
        ModelDataType<float> DURMIN_F{this, "DURMIN_F", 0.5f};
        ModelDataType<float> RTSD_IUP_F{this, "RTSD_IUP_F", 3.92f};
        ModelDataType<float> RTMIN_F{this, "RTMIN_F", 0.0f};
        ModelDataType<float> AMPSD_IUP_F{this, "AMPSD_IUP_F", 9.65f};
        ModelDataType<float> AMPMIN_F{this, "AMPMIN_F", 0.0f};
        ModelDataType<float> FRESD_F{this, "FRESD_F", 0.96f};
        ModelDataType<float> DURSD_F{this, "DURSD_F", 0.197f};
        // These four constants recur with the suffix TUA and other values, for instance 6 here
        // against 5 for DURNF, so the two signals are tuned separately.
        ModelDataType<float> DURNF_IUP_F{this, "DURNF_IUP_F", 6.0f};
        ModelDataType<float> RPNF_IUP_F{this, "RPNF_IUP_F", 5.0f};
        ModelDataType<float> RPSD_IUP_F{this, "RPSD_IUP_F", 0.194f};
        ModelDataType<float> RMVT_IUP_F{this, "RMVT_IUP_F", 0.701f};
        ModelDataType<float> RTP4_TUA_F{this, "RTP4_TUA_F", -3.56e-05f};
        ModelDataType<float> RTP3_TUA_F{this, "RTP3_TUA_F", 0.0028f};
        ModelDataType<float> RTP2_TUA_F{this, "RTP2_TUA_F", -0.06f};
        ModelDataType<float> RTP1_TUA_F{this, "RTP1_TUA_F", 1.65f};
        ModelDataType<float> RTP0_TUA_F{this, "RTP0_TUA_F", 3.29f};
        ModelDataType<float> AMPP3_TUA_F{this, "AMPP3_TUA_F", -0.0002f};
        ModelDataType<float> AMPP2_TUA_F{this, "AMPP2_TUA_F", 0.04f};
        ModelDataType<float> AMPP1_TUA_F{this, "AMPP1_TUA_F", -0.976f};
        ModelDataType<float> AMPP0_TUA_F{this, "AMPP0_TUA_F", 38.3f};
        ModelDataType<float> RTSD_TUA_F{this, "RTSD_TUA_F", 7.65f};
        ModelDataType<float> AMPSD_TUA_F{this, "AMPSD_TUA_F", 10.5f};
        ModelDataType<float> DURNF_TUA_F{this, "DURNF_TUA_F", 5.0f};
        ModelDataType<float> RPNF_TUA_F{this, "RPNF_TUA_F", 1.0f};
        ModelDataType<float> RPSD_TUA_F{this, "RPSD_TUA_F", 0.946f};
        ModelDataType<float> RMVT_TUA_F{this, "RMVT_TUA_F", 1.85f};
    };

    class InputData : public ModelDataGroup {
    public:
        // Frequency and duration together fix the pause between contractions. With the defaults a
        // cycle lasts 10 / 3 = 3.33 minutes, of which the contraction takes 80 / 60 = 1.33 and
        // leaves 2 minutes of rest.
        ModelDataType<float> CONTRACTION_FREQ{this, "CONTRACTION_FREQ", 3.0f}; // per 10 min
        ModelDataType<float> CONTRACTION_DUR{this, "CONTRACTION_DUR", 80.0f};  // s, the one duration not in minutes
        ModelDataType<float> CONTRACTION_REST{this, "CONTRACTION_REST", 10.0f};
        ModelDataType<float> CONTRACTION_AMP{this, "CONTRACTION_AMP", 50.0f};
        // The four percentages are integers, so they need a floating-point division to become
        // factors: 50 / 100 in integers is 0, not 0.5. A value of 100 gives the factor 1.
        ModelDataType<int> UA_NOISE_FACTOR_TIMING{this, "UA_NOISE_FACTOR_TIMING", 100}; // percent
        ModelDataType<int> UA_NOISE_FACTOR_HEIGHT{this, "UA_NOISE_FACTOR_HEIGHT", 100};
        ModelDataType<int> UA_NOISE_FACTOR_SIGNAL{this, "UA_NOISE_FACTOR_SIGNAL", 100};
        ModelDataType<int> UA_TUA_AMPLITUDE_FACTOR{this, "UA_TUA_AMPLITUDE_FACTOR", 100};
        ModelDataType<float> CII{this, "CII", 6.6f}; // the mother's ischaemia index
        ModelDataType<float> PATIENTWEIGHT{this, "PATIENTWEIGHT", 70.0f}; // kg
        DeliveryInputs delivery{this};
        ModelDataType<bool> CONTRACTION_PUSH{this, "CONTRACTION_PUSH", false};
        // The three drug levels start at 0, so a new model begins with no drug in play.
        ModelDataType<float> CPL_OT{this, "CPL_OT", 0.0f};
        ModelDataType<float> CE_ST{this, "CE_ST", 0.0f};
        ModelDataType<float> CE_AT{this, "CE_AT", 0.0f};
    };

    // TLASP_S in seconds; the cycle times TAUN_S, T1_S, T2_S, T3_S in
    // minutes of labour time.
    class StateData : public ModelDataGroup {
    public:
        // Being in seconds, this must be divided by 60 before it is compared with the cycle times:
        // 200 s of labour is 3.33 on their scale.
        ModelDataType<float> TLASP_S{this, "TLASP_S", 0.0f};
        ModelDataType<float> SUMNOISEIUP_S{this, "SUMNOISEIUP_S", 0.0f};
        ModelDataType<float> SUMNOISETUA_S{this, "SUMNOISETUA_S", 0.0f};
        // The starting values of the targets equal the defaults in InputData and those of the LA_I
        // outputs. Change them together, or a new model starts with settings, state and outputs
        // that disagree.
        ModelDataType<float> FRET_S{this, "FRET_S", 3.0f};
        ModelDataType<float> DURT_S{this, "DURT_S", 80.0f};
        ModelDataType<float> AMPT_S{this, "AMPT_S", 50.0f};
        ModelDataType<float> RTT_S{this, "RTT_S", 10.0f};
        ModelDataType<float> FRETN_S{this, "FRETN_S", 3.0f};
        ModelDataType<float> TAUN_S{this, "TAUN_S", 0.0f};
        ModelDataType<float> FREN_S{this, "FREN_S", 3.0f};
        ModelDataType<float> DURN_S{this, "DURN_S", 80.0f};
        // Tone and amplitude are held separately for the two signals, whereas FREN_S and DURN_S
        // exist only once, so both signals share the timing of one cycle.
        ModelDataType<float> RTIUPT_S{this, "RTIUPT_S", 10.0f};
        ModelDataType<float> RTIUPN_S{this, "RTIUPN_S", 10.0f};
        ModelDataType<float> AMPIUPN_S{this, "AMPIUPN_S", 50.0f};
        ModelDataType<float> RTTUAT_S{this, "RTTUAT_S", 10.0f};
        ModelDataType<float> RTTUAN_S{this, "RTTUAN_S", 10.0f};
        ModelDataType<float> AMPTUAN_S{this, "AMPTUAN_S", 50.0f};
        ModelDataType<float> T1_S{this, "T1_S", 0.0f};
        ModelDataType<float> T2_S{this, "T2_S", 0.0f};
        ModelDataType<float> T3_S{this, "T3_S", 0.0f};
        ModelDataType<float> IUP_S{this, "IUP_S", 10.0f};
        ModelDataType<float> TUA_S{this, "TUA_S", 10.0f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> IUP_F{this, "IUP_F", 10.0f};
        ModelDataType<float> TUA_F{this, "TUA_F", 10.0f};
        ModelDataType<float> TLASP_F{this, "TLASP_F", 0.0f};
        ModelDataType<float> CSTART_F{this, "CSTART_F", 0.0f};
        ModelDataType<float> CPEAK_F{this, "CPEAK_F", 0.0f};
        ModelDataType<float> CEND_F{this, "CEND_F", 0.0f};
        ModelDataType<float> CAMPL_F{this, "CAMPL_F", 0.0f};
        // These four start at the same numbers as RTT_S, AMPT_S, FRET_S and DURT_S, so they are
        // plausible even before a first update.
        ModelDataType<float> LA_IRT{this, "LA_IRT", 10.0f};
        ModelDataType<float> LA_IAMP{this, "LA_IAMP", 50.0f};
        ModelDataType<float> LA_IFRE{this, "LA_IFRE", 3.0f};
        ModelDataType<float> LA_IDUR{this, "LA_IDUR", 80.0f};
    };

    LAModel(unsigned int uid, const ModelConfig& config);
    ~LAModel() override;

    ModelType getModelType() const override { return MODEL_LA; }
    const char* getModelName() const override { return "LA"; }
    // Renews timeBase and iterationAtSync as a pair. Renewing just one would shift labour time by
    // the ticks that have passed since the previous call.
    void syncData() override;
    // The four getters return addresses of members, so the model keeps ownership: callers must not
    // delete the groups or use the pointers after the model is gone.
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    // Advances the model as well as computing outputs. The countdown is in calls, so an extra call
    // within a tick brings the next update forward.
    void calculateOutputs() override;
    void calculateStates() override;

    // Sets the targets RTT_S, AMPT_S, FRET_S and DURT_S from the settings
    // and the drug levels.
    void calculateLabourCharacteristics();

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

private:
    void update();
    void shortenRunningCycle(float t);
    void startCycle(float fT, float fH);
    void synthesiseSignals(float t, float fS);
    // Also runs on ticks without an update, so a changed setting can take up to 80 ticks to show
    // in the outputs.
    void publish();

    // Lies outside the state group, so restoring that group does not bring back the position
    // within the 80-tick interval.
    int updateCountdown;          // calls left until the next update
    float timeBase;               // labour time (s) restored by the last syncData
    // The ticks elapsed are the present iteration count minus this one: 1080 now and 1000 here
    // make 80 ticks to add to timeBase as time. The difference of unsigned counts stays right
    // across a wrap, and working from a whole count avoids the rounding that builds up when small
    // steps are added to a float.
    unsigned int iterationAtSync; // the base's iteration count at that syncData
};

} // namespace model
} // namespace com_zir
