// The log actions on the manikin events that the simulation engine reports
// through the core service (simulation protocol, sub-protocol 3) and their
// table. Every event logs one simulator message whose command is the
// event's own; its references are the sending engine patient (word 0) and
// the core-service patient (word 1), and its data words pass unchanged.
#include "VESOLEGSEventActions.h"

#include "VESOLEGSEventSupport.h"
#include "VESOLogSimeMessages.h"
#include "VESOSESimProtoAction.h"
#include "VESOSimEventMessages.h"

#include <cstring>

namespace com_zir::logengine {

namespace {

// Turns manikin events into log messages. Each action supplies a command, from which simeCode
// makes the log code, and ends in one of three paths: one data word, two data words or the block
// of a CPR report. Every path has readLEGSEvent check the arguments and read the payload, then
// generateLEGSEventLog attach the core record, call the generator and clear the message length.
// Both references come out of the event, so the patient list is not consulted, and the actions
// keep no state between calls.
int32_t simeCode(int command)
{
    return veso_log_code(VESO_LOG_SUBPROTOCOL_SIME, command);
}

// One data word: the single-detection family, defibrillation and needle
// decompression share the record layout and the builder argument.
template <typename Record>
int oneWordEvent(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code,
                 int (*read)(const char*, int32_t, Record*))
{
    // Record is deduced from the reader that is passed in, so choosing the reader also chooses the
    // record type. A record without sourceReference, patientId and data does not compile.
    return readLEGSEvent<Record>(row, context, msg, read, [&](le_log_gen* gen, Record& e) {
        // The slots differ from those of the patient events: the first holds the engine's
        // reference instead of the core patient id, and the second holds the core patient id
        // instead of a profile. A payload that begins 7, 42, 1 is logged with the references 7 and
        // 42 and the data word 1.
        return generateLEGSEventLog(gen, msg, code, {e.sourceReference, e.patientId},
                                    log_sime_uldetect_arg{nullptr, (uint32_t)e.data[0]});
    });
}

// Two data words: pacing, the paired-detection and the generic families.
template <typename Record>
int twoWordEvent(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code,
                 int (*read)(const char*, int32_t, Record*))
{
    return readLEGSEvent<Record>(row, context, msg, read, [&](le_log_gen* gen, Record& e) {
        // The order of the data words is kept. The cast to unsigned does not lose a negative
        // value: -1 is passed as 0xFFFFFFFF.
        return generateLEGSEventLog(gen, msg, code, {e.sourceReference, e.patientId},
                                    log_sime_mldetect_arg{nullptr, (uint32_t)e.data[0], (uint32_t)e.data[1]});
    });
}

} // namespace

// The reader is the same for the whole family, so nothing but the code tells one event from
// another in the log. A wrong code would give a well-formed message for the wrong event.
int _actLEGSUnilateralDetectSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code)
{
    return oneWordEvent(row, context, msg, code, coreconvEvtUnilateralDetectSimulator);
}

// Differs from the generic family only in its reader; from there both take the same path and use
// the same builder argument.
int _actLEGSMultilateralDetectSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code)
{
    return twoWordEvent(row, context, msg, code, coreconvEvtMultilateralDetectSimulator);
}

// Serves the manoeuvre, labour, CPR session and VAD alarm events. They have no builder argument of
// their own but go out in the paired-detection one.
int _actLEGSGenericEventSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code)
{
    return twoWordEvent(row, context, msg, code, coreconvEvtGenericEventSimulator);
}

// Has a reader and record of its own, so it calls the two-word path directly instead of going
// through a family function.
int actLEGSPacingSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return twoWordEvent(row, context, msg, simeCode(VESO_SIM_EVT_PACING), coreconvEvtPacingSimulator);
}

// Logged with the single-detection argument, although the event has its own reader; the code is
// what marks it as a defibrillation.
int actLEGSDefibSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return oneWordEvent(row, context, msg, simeCode(VESO_SIM_EVT_DEFIB), coreconvEvtDefibSimulator);
}

int actLEGSNeedleDecompSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return oneWordEvent(row, context, msg, simeCode(VESO_SIM_EVT_NEEDLEDECOMP), coreconvEvtNeedleDecompSimulator);
}

// The one action here whose data is copied as a block instead of word by word.
int actLEGSCPRReportSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    auto log = [&](le_log_gen* gen, se_evt_msgconv_cprreport& e) {
        // Zeroes the core pointer as well. generateLEGSEventLog takes the argument by value and
        // sets the pointer in its own copy.
        log_sime_cprreport_arg arg{};
        // Stops the build when the event's block and the builder's block differ in size, which
        // would make the copy read or write past an end. It cannot notice a changed order of the
        // words within them.
        static_assert(sizeof arg.words == sizeof e.entry);
        std::memcpy(arg.words, e.entry, sizeof arg.words);
        return generateLEGSEventLog(gen, msg, simeCode(VESO_SIM_EVT_CPRREPORT), {e.sourceReference, e.patientId}, arg);
    };
    // The lambda captures by reference, which works because readLEGSEvent calls it before
    // returning.
    return readLEGSEvent<se_evt_msgconv_cprreport>(row, context, msg, coreconvEvtCPRReportSimulator, log);
}

// The family members supply only their code.
#define VESO_LEGS_SIME_MEMBER(name, family, command)                                 \
    int name(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)      \
    {                                                                                \
        return family(row, context, msg, simeCode(command));                         \
    }

// This line defines actLEGSChestCompSimulator, which calls the single-detection family with
// simeCode(VESO_SIM_EVT_CHESTCOMP). The family must fit the payload: a two-word event placed in
// the single-detection family would lose its second word. A new event needs a line here, a
// declaration in the header, a row in the table below and a higher VESO_LEGS_SIME_EVT_ROWS; the 26
// members here and the four actions written out above make up the present 30.
VESO_LEGS_SIME_MEMBER(actLEGSChestCompSimulator, _actLEGSUnilateralDetectSimulator, VESO_SIM_EVT_CHESTCOMP)
VESO_LEGS_SIME_MEMBER(actLEGSSpO2ProbeSimulator, _actLEGSUnilateralDetectSimulator, VESO_SIM_EVT_SPO2PROBE)
VESO_LEGS_SIME_MEMBER(actLEGSConnectSimulator, _actLEGSUnilateralDetectSimulator, VESO_SIM_EVT_CONNECT)
VESO_LEGS_SIME_MEMBER(actLEGSDefibCalibSimulator, _actLEGSUnilateralDetectSimulator, VESO_SIM_EVT_DEFIBCALIB)
VESO_LEGS_SIME_MEMBER(actLEGSVentilateSimulator, _actLEGSUnilateralDetectSimulator, VESO_SIM_EVT_VENTILATION)
VESO_LEGS_SIME_MEMBER(actLEGSIntubateSimulator, _actLEGSUnilateralDetectSimulator, VESO_SIM_EVT_INTUBATION)
VESO_LEGS_SIME_MEMBER(actLEGSShuttingDownSimulator, _actLEGSUnilateralDetectSimulator, VESO_SIM_EVT_SHUTTINGDOWN)
VESO_LEGS_SIME_MEMBER(actLEGSChestTubeSimulator, _actLEGSMultilateralDetectSimulator, VESO_SIM_EVT_CHESTTUBE)
VESO_LEGS_SIME_MEMBER(actLEGSHemCtrlSimulator, _actLEGSMultilateralDetectSimulator, VESO_SIM_EVT_HEMCTRL)
VESO_LEGS_SIME_MEMBER(actLEGSCuffPressSimulator, _actLEGSMultilateralDetectSimulator, VESO_SIM_EVT_CUFFPRESS)
VESO_LEGS_SIME_MEMBER(actLEGSPulseDetectSimulator, _actLEGSMultilateralDetectSimulator, VESO_SIM_EVT_PULSEDETECT)
VESO_LEGS_SIME_MEMBER(actLEGSSuprapubicPressureSimulator, _actLEGSGenericEventSimulator,
                      VESO_SIM_EVT_SUPRAPUBIC_PRESSURE)
VESO_LEGS_SIME_MEMBER(actLEGSZavanelliManeuverSimulator, _actLEGSGenericEventSimulator, VESO_SIM_EVT_ZAVANELLI)
VESO_LEGS_SIME_MEMBER(actLEGSMcRobertManeuverSimulator, _actLEGSGenericEventSimulator, VESO_SIM_EVT_MCROBERTS)
VESO_LEGS_SIME_MEMBER(actLEGSShoulderRotationManoeuverSimulator, _actLEGSGenericEventSimulator,
                      VESO_SIM_EVT_SHOULDER_ROTATION)
VESO_LEGS_SIME_MEMBER(actLEGSPatientPositionSimulator, _actLEGSGenericEventSimulator, VESO_SIM_EVT_PATIENT_POSITION)
VESO_LEGS_SIME_MEMBER(actLEGSUterineCompressionSimulator, _actLEGSGenericEventSimulator,
                      VESO_SIM_EVT_UTERINE_COMPRESSION)
VESO_LEGS_SIME_MEMBER(actLEGSBoggyUtResolvedSimulator, _actLEGSGenericEventSimulator,
                      VESO_SIM_EVT_BOGGY_UTERUS_RESOLVED)
VESO_LEGS_SIME_MEMBER(actLEGSTractionManoeuverSimulator, _actLEGSGenericEventSimulator, VESO_SIM_EVT_TRACTION)
VESO_LEGS_SIME_MEMBER(actLEGSShoulderDystociaEventSimulator, _actLEGSGenericEventSimulator,
                      VESO_SIM_EVT_SHOULDER_DYSTOCIA)
VESO_LEGS_SIME_MEMBER(actLEGSArrestedLaborEventSimulator, _actLEGSGenericEventSimulator, VESO_SIM_EVT_ARRESTED_LABOUR)
VESO_LEGS_SIME_MEMBER(actLEGSBabyReleasedSimulator, _actLEGSGenericEventSimulator, VESO_SIM_EVT_BABY_RELEASED)
VESO_LEGS_SIME_MEMBER(actLEGSExtractPostArmManeuverSimulator, _actLEGSGenericEventSimulator,
                      VESO_SIM_EVT_POSTERIOR_ARM_EXTRACTION)
VESO_LEGS_SIME_MEMBER(actLEGSBabyManualReleaseSimulator, _actLEGSGenericEventSimulator,
                      VESO_SIM_EVT_BABY_MANUALLY_RELEASED)
VESO_LEGS_SIME_MEMBER(actLEGSCPRSessionSimulator, _actLEGSGenericEventSimulator, VESO_SIM_EVT_CPR_PRACTICE)
VESO_LEGS_SIME_MEMBER(actLEGSVADAlarmSimulator, _actLEGSGenericEventSimulator, VESO_SIM_EVT_VAD_ALARM)

#undef VESO_LEGS_SIME_MEMBER

const veso_protocmd_action legs_sime_evt_cmd_act[VESO_LEGS_SIME_EVT_ROWS] = {
    {VESO_SIM_EVT_PACING, actLEGSPacingSimulator},
    {VESO_SIM_EVT_DEFIB, actLEGSDefibSimulator},
    {VESO_SIM_EVT_CHESTCOMP, actLEGSChestCompSimulator},
    {VESO_SIM_EVT_SPO2PROBE, actLEGSSpO2ProbeSimulator},
    {VESO_SIM_EVT_NEEDLEDECOMP, actLEGSNeedleDecompSimulator},
    {VESO_SIM_EVT_CHESTTUBE, actLEGSChestTubeSimulator},
    {VESO_SIM_EVT_HEMCTRL, actLEGSHemCtrlSimulator},
    {VESO_SIM_EVT_CUFFPRESS, actLEGSCuffPressSimulator},
    {VESO_SIM_EVT_PULSEDETECT, actLEGSPulseDetectSimulator},
    {VESO_SIM_EVT_CONNECT, actLEGSConnectSimulator},
    {VESO_SIM_EVT_DEFIBCALIB, actLEGSDefibCalibSimulator},
    {VESO_SIM_EVT_VENTILATION, actLEGSVentilateSimulator},
    {VESO_SIM_EVT_INTUBATION, actLEGSIntubateSimulator},
    {VESO_SIM_EVT_SUPRAPUBIC_PRESSURE, actLEGSSuprapubicPressureSimulator},
    {VESO_SIM_EVT_ZAVANELLI, actLEGSZavanelliManeuverSimulator},
    {VESO_SIM_EVT_MCROBERTS, actLEGSMcRobertManeuverSimulator},
    {VESO_SIM_EVT_SHOULDER_ROTATION, actLEGSShoulderRotationManoeuverSimulator},
    {VESO_SIM_EVT_PATIENT_POSITION, actLEGSPatientPositionSimulator},
    {VESO_SIM_EVT_UTERINE_COMPRESSION, actLEGSUterineCompressionSimulator},
    {VESO_SIM_EVT_BOGGY_UTERUS_RESOLVED, actLEGSBoggyUtResolvedSimulator},
    {VESO_SIM_EVT_TRACTION, actLEGSTractionManoeuverSimulator},
    {VESO_SIM_EVT_SHOULDER_DYSTOCIA, actLEGSShoulderDystociaEventSimulator},
    {VESO_SIM_EVT_ARRESTED_LABOUR, actLEGSArrestedLaborEventSimulator},
    {VESO_SIM_EVT_BABY_RELEASED, actLEGSBabyReleasedSimulator},
    {VESO_SIM_EVT_POSTERIOR_ARM_EXTRACTION, actLEGSExtractPostArmManeuverSimulator},
    {VESO_SIM_EVT_BABY_MANUALLY_RELEASED, actLEGSBabyManualReleaseSimulator},
    {VESO_SIM_EVT_CPR_PRACTICE, actLEGSCPRSessionSimulator},
    {VESO_SIM_EVT_CPRREPORT, actLEGSCPRReportSimulator},
    {VESO_SIM_EVT_SHUTTINGDOWN, actLEGSShuttingDownSimulator},
    {VESO_SIM_EVT_VAD_ALARM, actLEGSVADAlarmSimulator},
};

} // namespace com_zir::logengine
