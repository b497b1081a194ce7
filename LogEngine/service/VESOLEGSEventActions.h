// The log actions on the events the core service copies to the log engine:
// patient events of the application protocol and manikin events of the
// simulation protocol. Each action reads the event payload, fills a core
// record and a builder argument and hands them with a log message code to
// the log generator; start and stop also keep the patient manager, the
// patient list and the subscriptions current. No action replies.
#pragma once

#include "VESOLogEngineGeneralService.h"

namespace com_zir::logengine {

constexpr int VESO_LEGS_APP_EVT_ROWS = 21;
constexpr int VESO_LEGS_SIME_EVT_ROWS = 30;
extern const veso_protocmd_action legs_app_evt_cmd_act[VESO_LEGS_APP_EVT_ROWS];
extern const veso_protocmd_action legs_sime_evt_cmd_act[VESO_LEGS_SIME_EVT_ROWS];

#define VESO_LEGS_ACTION(name) int name(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
#define VESO_LEGS_CODED_ACTION(name) \
    int name(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code)

VESO_LEGS_CODED_ACTION(_actLEGSOpenPatient);
VESO_LEGS_CODED_ACTION(_actLEGSOperationPatient);
VESO_LEGS_CODED_ACTION(_actLEGSBookmarkPatient);

VESO_LEGS_ACTION(actLEGSOpenPatient);
VESO_LEGS_ACTION(actLEGSStartPatient);
VESO_LEGS_ACTION(actLEGSPausePatient);
VESO_LEGS_ACTION(actLEGSStopPatient);
VESO_LEGS_ACTION(actLEGSResetPatient);
VESO_LEGS_ACTION(actLEGSClosePatient);
VESO_LEGS_ACTION(actLEGSSpeedPatient);
VESO_LEGS_ACTION(actLEGSBookmarkPatient);
VESO_LEGS_ACTION(actLEGSRewindPatient);
VESO_LEGS_ACTION(actLEGSSavePatient);
VESO_LEGS_ACTION(actLEGSLoadPatient);
VESO_LEGS_ACTION(actLEGSImportPatient);
VESO_LEGS_ACTION(actLEGSExportPatient);
VESO_LEGS_ACTION(actLEGSSetPatient);
VESO_LEGS_ACTION(actLEGSOnsetPatient);
VESO_LEGS_ACTION(actLEGSApplyCondPatient);
VESO_LEGS_ACTION(actLEGSSaveAsPatient);
VESO_LEGS_ACTION(actLEGSDrugPatient);
VESO_LEGS_ACTION(actLEGSResetDrugPatient);
VESO_LEGS_ACTION(actLEGSBabyDelivered);
VESO_LEGS_ACTION(actLEGSPatientTransferPostpartum);
VESO_LEGS_ACTION(actLEGSLaborPaused);

// The simulator-event families, given their log message code.
VESO_LEGS_CODED_ACTION(_actLEGSUnilateralDetectSimulator);
VESO_LEGS_CODED_ACTION(_actLEGSMultilateralDetectSimulator);
VESO_LEGS_CODED_ACTION(_actLEGSGenericEventSimulator);

VESO_LEGS_ACTION(actLEGSPacingSimulator);
VESO_LEGS_ACTION(actLEGSDefibSimulator);
VESO_LEGS_ACTION(actLEGSChestCompSimulator);
VESO_LEGS_ACTION(actLEGSSpO2ProbeSimulator);
VESO_LEGS_ACTION(actLEGSNeedleDecompSimulator);
VESO_LEGS_ACTION(actLEGSChestTubeSimulator);
VESO_LEGS_ACTION(actLEGSHemCtrlSimulator);
VESO_LEGS_ACTION(actLEGSCuffPressSimulator);
VESO_LEGS_ACTION(actLEGSPulseDetectSimulator);
VESO_LEGS_ACTION(actLEGSConnectSimulator);
VESO_LEGS_ACTION(actLEGSDefibCalibSimulator);
VESO_LEGS_ACTION(actLEGSVentilateSimulator);
VESO_LEGS_ACTION(actLEGSIntubateSimulator);
VESO_LEGS_ACTION(actLEGSSuprapubicPressureSimulator);
VESO_LEGS_ACTION(actLEGSZavanelliManeuverSimulator);
VESO_LEGS_ACTION(actLEGSMcRobertManeuverSimulator);
VESO_LEGS_ACTION(actLEGSShoulderRotationManoeuverSimulator);
VESO_LEGS_ACTION(actLEGSPatientPositionSimulator);
VESO_LEGS_ACTION(actLEGSUterineCompressionSimulator);
VESO_LEGS_ACTION(actLEGSBoggyUtResolvedSimulator);
VESO_LEGS_ACTION(actLEGSTractionManoeuverSimulator);
VESO_LEGS_ACTION(actLEGSShoulderDystociaEventSimulator);
VESO_LEGS_ACTION(actLEGSArrestedLaborEventSimulator);
VESO_LEGS_ACTION(actLEGSBabyReleasedSimulator);
VESO_LEGS_ACTION(actLEGSExtractPostArmManeuverSimulator);
VESO_LEGS_ACTION(actLEGSBabyManualReleaseSimulator);
VESO_LEGS_ACTION(actLEGSCPRSessionSimulator);
VESO_LEGS_ACTION(actLEGSCPRReportSimulator);
VESO_LEGS_ACTION(actLEGSShuttingDownSimulator);
VESO_LEGS_ACTION(actLEGSVADAlarmSimulator);

} // namespace com_zir::logengine
