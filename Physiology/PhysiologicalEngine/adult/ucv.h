// The adult circulation: sixteen blood compartments and the pericardial
// space, four chambers contracting by time-varying elastance on the beats
// of the beat scheduler, valves, one inertial arterial segment, and around
// that core the catheter lines, beat and monitor values, the pulse marker,
// fluids, plasma volume and hematocrit. The engine runs 24 repetitions of
// 0.5 ms per 12 ms tick; inputs are constant within a tick.
//
// The work is split by concern: ucv.cpp holds the structure, the
// contraction, pressures, flows and the volume integration; ucvlines.cpp
// the catheter lines and the pulse marker; ucvfluids.cpp the fluids and the
// hematocrit; ucvmonitor.cpp the beat and monitor values.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"
#include "Mutex.h"

#include <cmath>

namespace com_zir {
namespace model {

// Simulates the adult circulation by alternating two calls for each 0.5 ms repetition.
// calculateOutputs turns the volumes held in state into elastances, pressures and flows, and
// leaves them in plain members; calculateStates reads those members and moves the volumes on. The
// two must therefore run in that order, as calculateStates would otherwise integrate flows from
// the step before. Four data groups carry parameters, inputs, state and outputs, and everything on
// them belongs to the model thread. Fluid requests from other threads come in by a locked mailbox
// with one slot per category, which the model thread empties at its next tick.
class UCVModel : public BaseModel {
public:
    // The values also serve as positions in fluidEvents and pendingFluid, so they must stay 0 to 5
    // without gaps. Gains (0, 1, 4, 5) and losses (2, 3) are interleaved, so no range comparison
    // on the value can tell one from the other; name the categories instead.
    enum FluidCategories {
        FLUID_CRYSTALLOID = 0,
        FLUID_COLLOID = 1,
        FLUID_BLOOD_LOSS = 2,
        FLUID_LOSS = 3,
        FLUID_PACKED_RED_BLOOD_CELLS = 4,
        FLUID_WHOLE_BLOOD = 5,
    };
    // Sizes both fluidEvents and pendingFluid. A new category needs its enumerator, this count and
    // a row in the fluidEvents initializer changed together. The event type has no default
    // constructor, so a missing row fails to compile, and so does one row too many.
    static constexpr int FLUID_CATEGORY_COUNT = 6;

    // One fluid event: two consecutive state variables, the rate (ml/s) and
    // the 0.5 ms steps left; active while steps are left.
    struct UCVFluidVolumeLossStates {
        // C++ builds members in the order they are declared, not in the order of this initializer
        // list. Rate therefore has to stay declared ahead of steps for the pair to keep its order
        // within the group.
        UCVFluidVolumeLossStates(ModelDataGroup* group, const char* rateId, const char* stepsId)
            : rate(group, rateId, 0.0f), steps(group, stepsId, 0.0f)
        {
        }
        // Volume given is rate * 0.0005 s * steps. For example, 500 ml over 10 minutes is 0.8333
        // ml/s for 1200000 steps, and 0.8333 * 0.0005 * 1200000 comes back to 500 ml.
        ModelDataType<float> rate;
        // A whole number held in a float. Floats count whole numbers exactly up to 16777216, which
        // at 0.5 ms each is about 8388 s, or 2 hours 20 minutes.
        ModelDataType<float> steps;
    };

    // Defaults are tied to one another and to those of the input and state groups, so tuning one
    // value alone can move the model off its starting balance. Fields are built in the order
    // written here; a field put in the middle shifts all that follow, which matters to anything
    // that goes by position.
    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> RLAIN{this, "RLAIN", 0.003f};
        ModelDataType<float> RRAIN{this, "RRAIN", 0.003f};
        ModelDataType<float> RLAOUT{this, "RLAOUT", 0.003f};
        ModelDataType<float> RRAOUT{this, "RRAOUT", 0.003f};
        // A resistance divided by the elastance it empties gives a time constant. RLV over ELVMAX
        // is 0.008 / 4.0 = 0.002 s, only four steps of DT. Lower resistances or higher elastances
        // shorten it further and bring it close to the step, where explicit integration starts to
        // oscillate.
        ModelDataType<float> RLV{this, "RLV", 0.008f};
        ModelDataType<float> RRV{this, "RRV", 0.003f};
        ModelDataType<float> CLOSEP{this, "CLOSEP", -1.0f};
        ModelDataType<float> VITHAU{this, "VITHAU", 140.0f};
        ModelDataType<float> VETHAU{this, "VETHAU", 370.0f};
        ModelDataType<float> VITHVU{this, "VITHVU", 1190.0f};
        ModelDataType<float> VETHVU{this, "VETHVU", 1000.0f};
        ModelDataType<float> EITHA{this, "EITHA", 1.43f};
        ModelDataType<float> EETHA{this, "EETHA", 0.556f};
        ModelDataType<float> EITHV{this, "EITHV", 0.0182f};
        ModelDataType<float> EETHV{this, "EETHV", 0.0169f};
        ModelDataType<float> RITHA{this, "RITHA", 1.0f};
        ModelDataType<float> RETHA{this, "RETHA", 0.06f};
        ModelDataType<float> RITHV{this, "RITHV", 0.003f};
        ModelDataType<float> RETHV{this, "RETHV", 0.09f};
        // Inertia of the arterial segment. In the usual form L * dQ/dt = pressure difference - R *
        // Q, a difference of 1 mmHg changes the flow by 0.0005 / 0.0007 = 0.71 ml/s in a single
        // step, so a much smaller value makes the flow jumpy. It cannot be zero in that form,
        // since L is the divisor.
        ModelDataType<float> LETHA{this, "LETHA", 0.0007f};
        ModelDataType<float> RAPOUT{this, "RAPOUT", 1.0f};
        ModelDataType<float> RVROUT{this, "RVROUT", 0.253f};
        ModelDataType<float> RMOUT{this, "RMOUT", 0.897f};
        ModelDataType<float> RFOUT{this, "RFOUT", 2.9f};
        ModelDataType<float> VAPU{this, "VAPU", 0.0f};
        ModelDataType<float> VVRU{this, "VVRU", 139.0f};
        ModelDataType<float> VMU{this, "VMU", 35.0f};
        ModelDataType<float> VFU{this, "VFU", 11.0f};
        ModelDataType<float> EAP{this, "EAP", 0.0f};
        ModelDataType<float> EVR{this, "EVR", 0.37f};
        ModelDataType<float> EM{this, "EM", 1.5f};
        ModelDataType<float> EF{this, "EF", 4.5f};
        ModelDataType<float> FRAPIN{this, "FRAPIN", 1.0f};
        ModelDataType<float> FRVRIN{this, "FRVRIN", 1.37f};
        ModelDataType<float> FRMIN{this, "FRMIN", 4.85f};
        ModelDataType<float> FRFIN{this, "FRFIN", 15.625f};
        ModelDataType<float> FVITHAU{this, "FVITHAU", 1.0f};
        ModelDataType<float> FVETHAU{this, "FVETHAU", 1.0f};
        // This share and FVETHVU add up to 0.54 + 0.46 = 1.00. Change them as a pair if the sum is
        // to hold.
        ModelDataType<float> FVITHVU{this, "FVITHVU", 0.54f};
        ModelDataType<float> FVETHVU{this, "FVETHVU", 0.46f};
        ModelDataType<float> VPAU{this, "VPAU", 50.0f};
        ModelDataType<float> VPVU{this, "VPVU", 350.0f};
        ModelDataType<float> VCTU{this, "VCTU", 587.0f};
        ModelDataType<float> EPA{this, "EPA", 0.233f};
        ModelDataType<float> EPV{this, "EPV", 0.0455f};
        ModelDataType<float> EVCT{this, "EVCT", 1.0f};
        ModelDataType<float> RLLUNGOUT{this, "RLLUNGOUT", 0.0449f};
        ModelDataType<float> RRLUNGOUT{this, "RRLUNGOUT", 0.0449f};
        ModelDataType<float> RSHUNTOUT{this, "RSHUNTOUT", 1.1f};
        ModelDataType<float> VLLUNGU{this, "VLLUNGU", 27.0f};
        ModelDataType<float> VRLUNGU{this, "VRLUNGU", 27.0f};
        ModelDataType<float> VSHUNTU{this, "VSHUNTU", 1.6f};
        ModelDataType<float> ELLUNG{this, "ELLUNG", 1.6f};
        ModelDataType<float> ERLUNG{this, "ERLUNG", 1.6f};
        ModelDataType<float> ESHUNT{this, "ESHUNT", 25.0f};
        ModelDataType<float> FRLLUNGIN{this, "FRLLUNGIN", 2.04f};
        ModelDataType<float> FRRLUNGIN{this, "FRRLUNGIN", 2.04f};
        ModelDataType<float> FRSHUNTIN{this, "FRSHUNTIN", 50.0f};
        ModelDataType<float> RSHUNTIN{this, "RSHUNTIN", 4.4f};
        ModelDataType<float> SBPTHRESH{this, "SBPTHRESH", 50.0f};
        ModelDataType<float> FABPTHRESH{this, "FABPTHRESH", 0.54f};
        ModelDataType<float> MLATRIUM{this, "MLATRIUM", 1.0f};
        ModelDataType<float> MRATRIUM{this, "MRATRIUM", 1.0f};
        ModelDataType<float> MLVENTRICLE{this, "MLVENTRICLE", 1.0f};
        ModelDataType<float> MRVENTRICLE{this, "MRVENTRICLE", 0.0355f};
        // The four maxima pair with the four minima below, and each default maximum lies above its
        // minimum: 0.28 over 0.12, 0.15 over 0.05, 4.0 over 0.09 and 0.49 over 0.057. Keep that
        // order when tuning, because a chamber whose minimum exceeded its maximum would stiffen
        // when it should relax.
        ModelDataType<float> ELAMAX{this, "ELAMAX", 0.28f};
        ModelDataType<float> ERAMAX{this, "ERAMAX", 0.15f};
        ModelDataType<float> ELVMAX{this, "ELVMAX", 4.0f};
        ModelDataType<float> ERVMAX{this, "ERVMAX", 0.49f};
        ModelDataType<float> ELAMIN{this, "ELAMIN", 0.12f};
        ModelDataType<float> ERAMIN{this, "ERAMIN", 0.05f};
        ModelDataType<float> ELVMIN{this, "ELVMIN", 0.09f};
        ModelDataType<float> ERVMIN{this, "ERVMIN", 0.057f};
        ModelDataType<float> SKEWFACTOR{this, "SKEWFACTOR", 2.0f};
        ModelDataType<float> TAU_VAF{this, "TAU_VAF", 0.0f};
        ModelDataType<int> PULSE_COUNT_THRESH{this, "PULSE_COUNT_THRESH", 390};
        ModelDataType<float> ABPSYNC_CAPTURE_THRESH{this, "ABPSYNC_CAPTURE_THRESH", 9.0f};
        ModelDataType<float> HEARTCHAN_RES_FACTOR{this, "HEARTCHAN_RES_FACTOR", 10.0f};
        // A time constant in seconds acts through lowPass as DT / tau per step. A value of 2.0
        // gives 0.00025, so a filter covers about 63 percent of a jump in 4000 steps, which is 2
        // s. The 20.0 of TAUCO needs 40000 steps for the same.
        ModelDataType<float> TAUMAP{this, "TAUMAP", 2.0f};
        ModelDataType<float> TAUMVP{this, "TAUMVP", 2.0f};
        ModelDataType<float> TAUCO{this, "TAUCO", 20.0f};
        ModelDataType<float> TAUMAPEXT{this, "TAUMAPEXT", 2.0f};
        ModelDataType<float> TAUMPAP{this, "TAUMPAP", 2.0f};
        ModelDataType<float> TAUMLVP{this, "TAUMLVP", 10.0f};
        ModelDataType<float> VETHV_MIN{this, "VETHV_MIN", 25.0f};
        ModelDataType<float> BREMIK_VTOP_ADJFCTR{this, "BREMIK_VTOP_ADJFCTR", 0.05f};
        ModelDataType<int> EXTVAR_FILTERSIZE{this, "EXTVAR_FILTERSIZE", 3};
    };

    // Several fields share their name with an output, such as SBP, PCWP and PATIENT_POSITION. They
    // are separate variables in separate groups with different defaults, so check which group an
    // expression reads.
    class InputData : public ModelDataGroup {
    public:
        ModelDataType<float> FCT{this, "FCT", 0.0f};
        ModelDataType<int> DACATH{this, "DACATH", 4};
        ModelDataType<int> DCVPCATH{this, "DCVPCATH", 2};
        ModelDataType<int> DPACATH{this, "DPACATH", 8};
        ModelDataType<float> FRAV{this, "FRAV", 1.0f};
        ModelDataType<float> FRMV{this, "FRMV", 1.0f};
        ModelDataType<float> FRPV{this, "FRPV", 1.0f};
        ModelDataType<float> FRVRET{this, "FRVRET", 1.0f};
        ModelDataType<int> WEDGE{this, "WEDGE", 0};
        ModelDataType<float> CRYSTALI{this, "CRYSTALI", 0.0f};
        ModelDataType<float> COLI{this, "COLI", 0.0f};
        ModelDataType<float> BL{this, "BL", 0.0f};
        ModelDataType<float> FLUIDLOSS{this, "FLUIDLOSS", 0.0f};
        ModelDataType<float> PRBCI{this, "PRBCI", 0.0f};
        ModelDataType<float> WBI{this, "WBI", 0.0f};
        ModelDataType<float> UBL{this, "UBL", 0.0f};
        ModelDataType<int> PATIENT_POSITION_DETECTED{this, "PATIENT_POSITION_DETECTED", 0};
        ModelDataType<float> SUPINE_HYPO{this, "SUPINE_HYPO", 0.0f};
        ModelDataType<float> TAMPONADE{this, "TAMPONADE", 0.0f};
        ModelDataType<float> FCSYSART{this, "FCSYSART", 1.0f};
        ModelDataType<float> FCPULART{this, "FCPULART", 1.0f};
        ModelDataType<float> FCONTRACTAL{this, "FCONTRACTAL", 1.0f};
        ModelDataType<float> FCONTRACTAR{this, "FCONTRACTAR", 1.0f};
        ModelDataType<float> FCONTRACTVL{this, "FCONTRACTVL", 1.0f};
        ModelDataType<float> FCONTRACTVR{this, "FCONTRACTVR", 1.0f};
        ModelDataType<float> HR{this, "HR", 72.0f};
        ModelDataType<float> PTH{this, "PTH", -4.0f};
        ModelDataType<float> SART{this, "SART", 13.3f};
        ModelDataType<float> PART{this, "PART", 1.47f};
        // The default equals the sum of VITHVU and VETHVU, 1190 + 1000 = 2190. Altering any one of
        // the three defaults ends that match.
        ModelDataType<float> VUV{this, "VUV", 2190.0f};
        ModelDataType<int> HRCLK{this, "HRCLK", -1};
        ModelDataType<float> CONT{this, "CONT", 13.8f};
        ModelDataType<int> ABEAT{this, "ABEAT", 0};
        ModelDataType<int> VBEAT{this, "VBEAT", 7};
        ModelDataType<float> ABEATTIME{this, "ABEATTIME", 0.0f};
        ModelDataType<float> VBEATTIME{this, "VBEATTIME", -1.0f};
        ModelDataType<float> ABEATPERIOD{this, "ABEATPERIOD", 0.0f};
        ModelDataType<float> VBEATPERIOD{this, "VBEATPERIOD", 0.0f};
        ModelDataType<float> VBEATRATE{this, "VBEATRATE", 0.0f};
        // NaN is the starting value from here to PCWP, and again for PATIENT_POSITION, the CVP
        // fields and CARDIAC_OUTPUT. NaN equals nothing, itself included, so a test with == is
        // false even when no number has been set; use std::isnan. Arithmetic on it yields NaN, so
        // test before the value enters a filter or a state variable, where it would stay.
        ModelDataType<float> SBP{this, "SBP", NAN};
        ModelDataType<float> DBP{this, "DBP", NAN};
        ModelDataType<float> SPAP{this, "SPAP", NAN};
        ModelDataType<float> DPAP{this, "DPAP", NAN};
        ModelDataType<float> PCWP{this, "PCWP", NAN};
        ModelDataType<float> PATIENT_POSITION{this, "PATIENT_POSITION", NAN};
        ModelDataType<float> CVPDBPMIN{this, "CVPDBPMIN", NAN};
        ModelDataType<float> CVPDBPMAX{this, "CVPDBPMAX", NAN};
        ModelDataType<float> CVPAMP{this, "CVPAMP", NAN};
        ModelDataType<float> TIN{this, "TIN", 2.099f};
        ModelDataType<float> TEN{this, "TEN", 2.901f};
        ModelDataType<float> VTN{this, "VTN", 500.0f};
        ModelDataType<int> RRCLK{this, "RRCLK", -1};
        ModelDataType<float> CHEST_COMP_EFFICACY{this, "CHEST_COMP_EFFICACY", 1.0f};
        ModelDataType<float> PCC{this, "PCC", 0.0f};
        ModelDataType<float> PATIENTWEIGHT{this, "PATIENTWEIGHT", 70.0f};
        ModelDataType<float> PATIENTHEIGHT{this, "PATIENTHEIGHT", 0.0f};
        ModelDataType<float> VLAU{this, "VLAU", 30.0f};
        ModelDataType<float> VLVU{this, "VLVU", 60.0f};
        ModelDataType<float> VRAU{this, "VRAU", 30.0f};
        ModelDataType<float> VRVU{this, "VRVU", 40.0f};
        ModelDataType<float> LVCOMPF{this, "LVCOMPF", 1.0f};
        ModelDataType<float> RVCOMPF{this, "RVCOMPF", 1.0f};
        ModelDataType<bool> PEA{this, "PEA", false};
        ModelDataType<int> RHYTHM{this, "RHYTHM", 0};
        ModelDataType<bool> FORCE_ASYSTOLE{this, "FORCE_ASYSTOLE", false};
        ModelDataType<float> CARDIAC_OUTPUT{this, "CARDIAC_OUTPUT", NAN};
    };

    // What has to survive from one repetition to the next. The defaults form one coherent starting
    // point, in which volumes, plasma and hematocrit agree, so replace them as a set.
    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> VLA{this, "VLA", 61.991f};
        ModelDataType<float> VRA{this, "VRA", 77.5226f};
        ModelDataType<float> VLV{this, "VLV", 159.7277f};
        ModelDataType<float> VRV{this, "VRV", 161.166f};
        ModelDataType<int> VOPEN{this, "VOPEN", 0};
        ModelDataType<float> VITHA{this, "VITHA", 199.5552f};
        ModelDataType<float> VETHA{this, "VETHA", 514.1115f};
        ModelDataType<float> VITHV{this, "VITHV", 1461.6279f};
        ModelDataType<float> VETHV{this, "VETHV", 1502.9026f};
        ModelDataType<float> VPA{this, "VPA", 101.7939f};
        ModelDataType<float> VPV{this, "VPV", 516.8024f};
        ModelDataType<float> VCT{this, "VCT", 0.0f};
        ModelDataType<float> VLLUNG{this, "VLLUNG", 32.2201f};
        ModelDataType<float> VRLUNG{this, "VRLUNG", 32.2201f};
        ModelDataType<float> VSHUNT{this, "VSHUNT", 1.9336f};
        ModelDataType<float> VAP_S{this, "VAP_S", 1550.0f};
        ModelDataType<float> VVR_S{this, "VVR_S", 204.0633f};
        ModelDataType<float> VM_S{this, "VM_S", 51.0463f};
        ModelDataType<float> VF_S{this, "VF_S", 16.3615f};
        // Flow through the inertial arterial segment. It is kept as state because inertia makes
        // its change, not its value, follow from the pressure difference. The Q_ flows are worked
        // out afresh instead, which is why this one has no Q_ member.
        ModelDataType<float> FETHA{this, "FETHA", 92.056f};
        ModelDataType<float> MAP_S{this, "MAP_S", 78.1014f};
        ModelDataType<float> MPAP_S{this, "MPAP_S", 12.0f};
        ModelDataType<float> MPLV_S{this, "MPLV_S", 39.0f};
        ModelDataType<float> MVP_S{this, "MVP_S", 4.0f};
        ModelDataType<float> CO_S{this, "CO_S", 84.0f};
        ModelDataType<float> DBPLV{this, "DBPLV", 1000.0f};
        ModelDataType<float> DBPITHA{this, "DBPITHA", 1000.0f};
        // DABP and SABP start crossed over, 200 against 0. A running minimum seeded with 200 and a
        // running maximum seeded with 0 both take over the first sample in between, for example
        // 95, so no start value lingers in the result. DPABP and SPABP start the same way.
        ModelDataType<float> DABP{this, "DABP", 200.0f};
        ModelDataType<float> SABP{this, "SABP", 0.0f};
        ModelDataType<float> DPABP{this, "DPABP", 200.0f};
        ModelDataType<float> SPABP{this, "SPABP", 0.0f};
        ModelDataType<int> CVCLK{this, "CVCLK", -1};
        ModelDataType<float> ADJUSTVL{this, "ADJUSTVL", 0.0f};
        ModelDataType<float> ADJUSTPL{this, "ADJUSTPL", 0.0f};
        // One fluid event per category, in category order.
        UCVFluidVolumeLossStates fluidEvents[FLUID_CATEGORY_COUNT]{
            {this, "VOLCRYSTALI", "DURCRYSTALI"},
            {this, "VOLCOLI", "DURCOLI"},
            {this, "VOLBL", "DURBL"},
            {this, "VOLFL", "DURFL"},
            {this, "VOLPRBCI", "DURPRBCI"},
            {this, "VOLWBI", "DURWBI"},
        };
        ModelDataType<float> HCT_S{this, "HCT_S", 42.3f};
        // The default follows from the others. The sixteen blood volumes above, with VAP_S and VCT
        // left out, add up to about 5095.05 ml, and 5095.05 * (1 - 0.423) = 2939.84 ml of plasma
        // at a hematocrit of 42.3. A new default for a volume or for HCT_S calls for a new value
        // here.
        ModelDataType<float> VPLASMA{this, "VPLASMA", 2939.8413f};
        ModelDataType<float> EXTAVGPCWP_S{this, "EXTAVGPCWP_S", 0.0f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> CO{this, "CO", 84.0f};
        ModelDataType<float> COPP{this, "COPP", 74.0495f};
        ModelDataType<float> DCOPP{this, "DCOPP", 74.0495f};
        ModelDataType<float> CPRCOPP{this, "CPRCOPP", 74.0495f};
        ModelDataType<float> MAP{this, "MAP", 78.101f};
        ModelDataType<float> FLUNG{this, "FLUNG", 83.3f};
        ModelDataType<float> FLLUNG{this, "FLLUNG", 47.04f};
        ModelDataType<float> FRLUNG{this, "FRLUNG", 47.04f};
        // The default flows balance: FVR, FM and FF add up to 62.5 + 15.8 + 5.0 = 83.3, the same
        // as FAP and FLUNG. The matching outflows FVROUT, FMOUT and FFOUT start equal to their
        // inflows, so these beds begin neither filling nor emptying.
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
        ModelDataType<float> VVP{this, "VVP", 3269.0f};
        ModelDataType<float> CVPLINE{this, "CVPLINE", 0.0f};
        ModelDataType<float> ARTLINE{this, "ARTLINE", 0.0f};
        ModelDataType<float> PLINE{this, "PLINE", 0.0f};
        ModelDataType<float> SBP{this, "SBP", 120.0f};
        ModelDataType<float> DBP{this, "DBP", 80.0f};
        ModelDataType<float> SPAP{this, "SPAP", 0.0f};
        ModelDataType<float> DPAP{this, "DPAP", 0.0f};
        ModelDataType<float> CVP{this, "CVP", 0.0f};
        ModelDataType<float> PCWP{this, "PCWP", 0.0f};
        ModelDataType<int> ABP_SYNC{this, "ABP_SYNC", 0};
        ModelDataType<float> HCT{this, "HCT", 42.3f};
        // The default is that of HCT times 0.353: 42.3 * 0.353 = 14.93. Keep the two in step when
        // changing a default.
        ModelDataType<float> HGB{this, "HGB", 14.93f};
        ModelDataType<float> MVP{this, "MVP", 4.0f};
        ModelDataType<float> SBPPM{this, "SBPPM", 118.0f};
        ModelDataType<float> DBPPM{this, "DBPPM", 78.0f};
        ModelDataType<float> SNIBPPM{this, "SNIBPPM", 118.0f};
        ModelDataType<float> DNIBPPM{this, "DNIBPPM", 78.0f};
        ModelDataType<float> SPAPPM{this, "SPAPPM", 0.0f};
        ModelDataType<float> DPAPPM{this, "DPAPPM", 0.0f};
        ModelDataType<float> CVPPM{this, "CVPPM", 0.0f};
        ModelDataType<float> PCWPPM{this, "PCWPPM", 0.0f};
        ModelDataType<float> MAPPM{this, "MAPPM", 0.0f};
        ModelDataType<float> COPM{this, "COPM", 5.76498f};
        ModelDataType<float> CARDIAC_OUTPUT{this, "CARDIAC_OUTPUT", 5.76498f};
        ModelDataType<int> PATIENT_POSITION{this, "PATIENT_POSITION", 0};
        ModelDataType<int> PULSE_INTENSITY{this, "PULSE_INTENSITY", 2};
        ModelDataType<float> ACCU_FLUID_BALANCE{this, "ACCU_FLUID_BALANCE", 0.0f};
        ModelDataType<float> ACCU_PLASMA_BALANCE{this, "ACCU_PLASMA_BALANCE", 0.0f};
        ModelDataType<float> ACCU_FLUID_LOST{this, "ACCU_FLUID_LOST", 0.0f};
        ModelDataType<float> ACCU_FLUID_ADMIN{this, "ACCU_FLUID_ADMIN", 0.0f};
        ModelDataType<bool> PULSELESS{this, "PULSELESS", false};
        // Lower end of a range whose upper end is CVPDBPMAX, so it must stay below it; the
        // defaults span -2 to 2. The inputs of the same names start as NaN instead.
        ModelDataType<float> CVPDBPMIN{this, "CVPDBPMIN", -2.0f};
        ModelDataType<float> CVPDBPMAX{this, "CVPDBPMAX", 2.0f};
        ModelDataType<float> CVPAMP{this, "CVPAMP", 3.0f};
        ModelDataType<int> EXT_UCVCLK{this, "EXT_UCVCLK", 0};
    };

    UCVModel(unsigned int uid, const ModelConfig& config);
    ~UCVModel() override;

    ModelType getModelType() const override { return MODEL_UCV; }
    const char* getModelName() const override { return "UCV"; }
    // The four getters hand out pointers to members. The model keeps ownership, so callers must
    // not delete them, and the pointers die with the model. They are not const, so a caller can
    // write through them and is then bound by the same threading rule as the members.
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    // Reads seedBeatTrackersOnSync, which therefore has to be set before the first call. That flag
    // is a plain bool outside the four data groups, so anything that saves or copies only the
    // groups does not carry it.
    void syncData() override;
    void calculateOutputs() override;
    void calculateStates() override;

    // Contraction and pressures (ucv.cpp).
    void outputCRCONTRACTModel();
    float compatibilityBeatDuration(int beatKind, float heartRate);
    float bloodVolumeToPressure(float volume, float unstressedVolume, float elastance) const;

    // Lines and pulse marker (ucvlines.cpp).
    bool isPulseless() const;
    void calculateABPOutputs();
    void calculatePAPOutputs();
    void calculateCVPOverride();

    // Fluids (ucvfluids.cpp). The category form is the one entry that other
    // threads call: it checks the request at once and queues it; the model
    // thread starts it at its next tick. Everything else of the model, the
    // pair form included, runs on the model thread.
    int volLossUCVModel(FluidCategories category, float volume, int durationMs);
    // Callers of the category form should pass an enumerator, not a bare number. A literal 0 does
    // not convert to the enum but does convert to a null pointer, so it would select this
    // overload; a literal 1 would not compile.
    int volLossUCVModel(UCVFluidVolumeLossStates* states, float volume, int durationMs);
    void volLossAdjustment(UCVFluidVolumeLossStates* states);
    float vethvLossAdjustment() const;
    // Not const, unlike vethvLossAdjustment, so treat a call as able to change the model and do
    // not add one just to look at the value.
    float vplasmaLossAdjustment();

    void outputVADModel();

    // Set by the adult model set right after creation; read by syncData.
    bool seedBeatTrackersOnSync;

    // The groups are public and carry no lock. Only pendingFluid is guarded, so another thread
    // that wants to give fluid must use the category form of volLossUCVModel and not write to
    // state.fluidEvents.
    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

protected:
    // Other constants lean on this value: 24 repetitions * 0.0005 s make the 12 ms tick, 128
    // history entries make 64 ms, and fluid durations are counted in steps of this length. A
    // change here has to be carried through to all of them.
    static constexpr float DT = 0.0005f;       // s per repetition
    // An ordinary number, so unlike NaN it can be tested with ==, but it also passes silently
    // through arithmetic. A single such sample fed to lowPass with tau 2 pulls the result down by
    // about 0.00025 * 99999 = 25, so test for it before filtering or averaging.
    static constexpr float NO_VALUE = -99999.0f; // no catheter, no value
    static constexpr float PI_F = 3.1415927f;

    // One first-order filter step of time constant tau (s).
    static float lowPass(float state, float input, float tau)
    {
        // The share of the new input taken per step. With state 78, input 100 and tau 2 it is
        // 0.00025, and the result is 0.025 + 77.9805 = 78.0055. Tau has to be at least DT: at DT
        // the filter simply returns the input, below it the result overshoots, and zero gives no
        // finite number.
        float alpha = DT / tau;
        return alpha * input + (1.0f - alpha) * state;
    }

    // Indexes elastance. Atria come before ventricles and left before right, so c / 2 tells atrium
    // from ventricle and c % 2 left from right. CHAMBER_COUNT is written out as 4 and sizes the
    // array, so it does not grow by itself when a chamber is added.
    enum Chamber { CHAMBER_LA = 0, CHAMBER_RA = 1, CHAMBER_LV = 2, CHAMBER_RV = 3, CHAMBER_COUNT = 4 };
    static constexpr int RISE_HISTORY_SIZE = 128; // 64 ms of rising aortic pressure

    // Written by calculateOutputs, read by calculateStates of the same step.
    float elastance[CHAMBER_COUNT];
    // One pressure for each of the sixteen blood compartments plus P_CT for the pericardial space,
    // seventeen in all. A new compartment needs a volume in StateData, a pressure here, and flows
    // that link it to its neighbours. The declarations set no start values, so these mean nothing
    // until written.
    float P_LA, P_RA, P_LV, P_RV, P_ITHA, P_ETHA, P_ITHV, P_ETHV, P_VR, P_M, P_F, P_PA, P_PV, P_CT, P_LLUNG,
        P_RLUNG, P_SHUNT;
    // A flow between two compartments has to leave one volume and enter the other with the same
    // value within a step. Changing it between those two uses would create or destroy blood, and
    // over 2000 steps a second even a small mismatch adds up.
    float Q_LAIN, Q_RAIN, Q_MV, Q_TV, Q_AV, Q_PULV, Q_VRIN, Q_MIN, Q_FIN, Q_VROUT, Q_MOUT, Q_FOUT, Q_VRET,
        Q_LLUNGIN, Q_RLUNGIN, Q_SHUNTIN, Q_LLUNGOUT, Q_RLUNGOUT, Q_SHUNTOUT;

    // Line values and the extremes of the current beat.
    float artLinePressure;
    float artLineBeatMax, artLineBeatMin, paLineBeatMax, paLineBeatMin;
    float artLineSysAvg, artLineDiaAvg, paLineSysAvg, paLineDiaAvg, artLineMeanFiltered;

    // Rising run of the aortic pressure, oldest entry at riseStart.
    float riseHistory[RISE_HISTORY_SIZE];
    // Both are needed to read riseHistory: riseStart must stay within 0 to 127, and riseCount must
    // not exceed 128. Entries beyond the count are left over from earlier and do not belong to the
    // present rise.
    int riseStart, riseCount;
    float lastAorticPressure;
    int abpSyncCount;

    bool abpOverrideActive;
    float abpOverrideStart, abpOverrideSys, abpOverrideDia, abpOverrideFallEnd, abpOverridePeriod;
    bool cvpOverrideActive;
    float cvpBaselineStart, cvpPulseStart, cvpBaseline, cvpPulse, breathTime;
    int lastBreathClock;
    float cvpBaselineLow, cvpBaselineHigh, cvpAmplitude;
    bool papOverrideActive;
    float papOverrideStart, papOverrideSys, papOverrideDia;

    float referenceBloodVolume, referencePlasmaVolume, coppWindowMax;

private:
    // A fluid request waiting for the model thread; one per category, since
    // a new event of a category replaces the one before it anyway.
    struct PendingFluidEvent {
        // Says whether the slot holds a request. Read it together with volume and durationMs under
        // one hold of pendingLock; otherwise a request arriving in between could pair the volume
        // of one with the duration of another.
        bool waiting;
        float volume;
        int durationMs;
    };

    void guardParameters();
    void computePressures();
    void computeFlows();
    void limitChamberOutflows();
    int positionInForce() const;
    void calculateBeatValues();
    void publishMonitorValues();
    // Takes over what other threads have queued, so it has to hold pendingLock while it touches
    // the slots. Started here, on the model thread, an event changes state only between
    // repetitions and not in the middle of one.
    void startPendingFluidEvents();
    float applyFluidTerms(float hemodynamicBalance);
    // Steps are 0.5 ms long, so the count must drop once per repetition; once per tick would let
    // an event run 24 times too long and give 24 times the volume. It also has to follow the use
    // of the rates, since an event with one step left would otherwise turn inactive before its
    // last share was applied.
    void countDownFluidEvents();
    void updateFluidBalance(float given);
    float totalBloodVolume() const;
    float eventRate(FluidCategories category) const;

    PendingFluidEvent pendingFluid[FLUID_CATEGORY_COUNT]; // guarded by pendingLock
    // Guards pendingFluid alone. Callers on other threads contend with the model thread for it, so
    // hold it just long enough to copy a slot.
    utils::Mutex pendingLock;
};

} // namespace model
} // namespace com_zir
