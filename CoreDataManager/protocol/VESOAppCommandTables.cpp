// The three static command tables of the application protocol, one row per
// command: {code, owner, decoder, default action, override action}. Owner
// and override stay empty here; the comment names the core service's
// default action that setVESOAppProtocolDefaultActions writes into the row
// at start-up ("none": the row never gets one). The agents sort the rows by
// code when they take them, so the order here carries no meaning.
#include "VESOAppControlMessages.h"
#include "VESOAppDataMessages.h"
#include "VESOAppEventMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOApplicationProtocol.h"

// Sub-protocol 1, control.
veso_protocol_command veso_app_ctrl_cmd[VESO_APP_CTRL_CMD_COUNT] = {
    {0x01, nullptr, m_r_get_patient_list, nullptr, nullptr},              // get patient list: coreactGetPatientList
    {0x02, nullptr, m_r_get_patient_list_reply, nullptr, nullptr},        // get patient list reply: coreactGetPatientListReply
    {0x03, nullptr, m_r_get_simulator_list, nullptr, nullptr},            // get simulator list: coreactGetSimulatorList
    {0x04, nullptr, m_r_get_simulator_list_reply, nullptr, nullptr},      // get simulator list reply: coreactGetSimulatorListReply
    {0x05, nullptr, m_r_get_patientprofile_list, nullptr, nullptr},       // get patient profile list: coreactGetPatientProfileList
    {0x06, nullptr, m_r_get_patientprofile_list_reply, nullptr, nullptr}, // profile list reply: coreactGetPatientProfileListReply
    {0x10, nullptr, m_r_attachdetach_simulator, nullptr, nullptr},        // attach or detach simulator: coreactAttachSimulatorToPatient
    {0x11, nullptr, m_r_compound_command, nullptr, nullptr},              // compound command: coreactCompoundCommand
    {0x12, nullptr, m_r_set_active_patient_type, nullptr, nullptr},       // set active patient type: coreactSetActivePatientType
    {0x13, nullptr, m_r_set_active_patient_type, nullptr, nullptr},       // its reply: coreactSetActivePatientTypeReply
    {0x20, nullptr, m_r_subscribe_events, nullptr, nullptr},              // subscribe events: coreactSubscribeEvents
};

// Sub-protocol 2, data: the patient commands, the patient values and their
// replies; a reply's code is the request's plus 0x100.
veso_protocol_command veso_app_data_cmd[VESO_APP_DATA_CMD_COUNT] = {
    {0x01, nullptr, m_r_load_patient, nullptr, nullptr},             // load patient: coreactLoadPatient
    {0x02, nullptr, m_r_open_patient, nullptr, nullptr},             // open patient: coreactOpenPatient
    {0x03, nullptr, m_r_start_patient, nullptr, nullptr},            // start patient: coreactStartPatient
    {0x04, nullptr, m_r_speed_patient, nullptr, nullptr},            // speed patient: coreactSpeedPatient
    {0x05, nullptr, m_r_pause_patient, nullptr, nullptr},            // pause patient: coreactPausePatient
    {0x06, nullptr, m_r_subscribe_patient, nullptr, nullptr},        // subscribe patient: coreactSubscribePatient
    {0x07, nullptr, m_r_publish_patient, nullptr, nullptr},          // publish patient: coreactPublishPatient
    {0x08, nullptr, m_r_update_patient, nullptr, nullptr},           // update patient: coreactUpdatePatient
    {0x38, nullptr, m_r_update_patient, nullptr, nullptr},           // update patient without logging: coreactUpdatePatient
    {0x17, nullptr, m_r_bufvars_patient, nullptr, nullptr},          // buffered variables: coreactUpdateBufVarsPatient
    {0x0A, nullptr, m_r_save_patient, nullptr, nullptr},             // save patient: coreactSavePatient
    {0x0B, nullptr, m_r_saveas_patient, nullptr, nullptr},           // save patient as: coreactSaveAsPatient
    {0x0C, nullptr, m_r_export_patient, nullptr, nullptr},           // export patient: coreactExportPatient
    {0x0D, nullptr, m_r_import_patient, nullptr, nullptr},           // import patient: coreactImportPatient
    {0x0E, nullptr, m_r_stop_patient, nullptr, nullptr},             // stop patient: coreactStopPatient
    {0x0F, nullptr, m_r_bookmark_patient, nullptr, nullptr},         // bookmark patient: coreactBookmarkPatient
    {0x10, nullptr, m_r_rewind_patient, nullptr, nullptr},           // rewind patient: coreactRewindPatient
    {0x12, nullptr, m_r_onset_patient, nullptr, nullptr},            // onset patient: coreactOnsetPatient
    {0x13, nullptr, m_r_drug_patient, nullptr, nullptr},             // drug patient: coreactDrugPatient
    {0x14, nullptr, m_r_unsubscribe_patient, nullptr, nullptr},      // unsubscribe patient: coreactUnsubscribePatient
    {0x15, nullptr, m_r_unpublish_patient, nullptr, nullptr},        // unpublish patient: coreactUnpublishPatient
    {0x18, nullptr, m_r_reset_patient, nullptr, nullptr},            // reset patient: coreactResetPatient
    {0x19, nullptr, m_r_resetdrug_patient, nullptr, nullptr},        // reset drug: coreactResetDrugPatient
    {0x1A, nullptr, m_r_ignored_command, nullptr, nullptr},          // bookmark list: none
    {0x1B, nullptr, m_r_applycond_patient, nullptr, nullptr},        // apply condition: coreactApplyCondPatient
    {0x30, nullptr, m_r_control_labor, nullptr, nullptr},            // control labour: coreactControlLabor
    {0x50, nullptr, m_r_run_training_case, nullptr, nullptr},        // run training case: coreactRunTrainingCase
    {0x51, nullptr, m_r_simulator_version, nullptr, nullptr},        // simulator version: coreactSimulatorVersion
    {0x101, nullptr, m_r_load_patient_reply, nullptr, nullptr},      // load patient reply: coreactLoadPatientReply
    {0x102, nullptr, m_r_open_patient_reply, nullptr, nullptr},      // open patient reply: coreactOpenPatientReply
    {0x103, nullptr, m_r_start_patient_reply, nullptr, nullptr},     // start patient reply: coreactStartPatientReply
    {0x106, nullptr, m_r_subscribe_patient_reply, nullptr, nullptr}, // subscribe patient reply: coreactSubscribePatientReply
    {0x107, nullptr, m_r_publish_patient_reply, nullptr, nullptr},   // publish patient reply: coreactPublishPatientReply
    {0x10A, nullptr, m_r_ignored_command, nullptr, nullptr},         // save patient reply: none
    {0x10B, nullptr, m_r_ignored_command, nullptr, nullptr},         // save patient as reply: none
    {0x10D, nullptr, m_r_import_patient_reply, nullptr, nullptr},    // import patient reply: coreactImportPatientReply
    {0x10F, nullptr, m_r_bookmark_patient_reply, nullptr, nullptr},  // bookmark patient reply: coreactBookmarkPatientReply
    {0x11A, nullptr, m_r_ignored_command, nullptr, nullptr},         // bookmark list reply: none
    {0x11C, nullptr, m_r_ignored_command, nullptr, nullptr},         // onset list reply: none
    {0x150, nullptr, m_r_run_training_case_reply, nullptr, nullptr}, // run training case reply: coreactRunTrainingCaseReply
    {0x151, nullptr, m_r_simulator_version_reply, nullptr, nullptr}, // simulator version reply: coreactSimulatorVersionReply
};

// Sub-protocol 3, event: what happened to a patient; no row has a default
// action.
veso_protocol_command veso_app_event_cmd[VESO_APP_EVENT_CMD_COUNT] = {
    {0x110, nullptr, m_r_evt_load_patient, nullptr, nullptr},           // patient loaded
    {0x111, nullptr, m_r_evt_open_patient, nullptr, nullptr},           // patient opened
    {0x112, nullptr, m_r_evt_start_patient, nullptr, nullptr},          // patient started
    {0x113, nullptr, m_r_evt_pause_patient, nullptr, nullptr},          // patient paused
    {0x114, nullptr, m_r_evt_stop_patient, nullptr, nullptr},           // patient stopped
    {0x115, nullptr, m_r_evt_reset_patient, nullptr, nullptr},          // patient reset
    {0x116, nullptr, m_r_evt_close_patient, nullptr, nullptr},          // patient closed
    {0x117, nullptr, m_r_evt_speed_patient, nullptr, nullptr},          // patient speed changed
    {0x118, nullptr, m_r_evt_bookmark_patient, nullptr, nullptr},       // bookmark set
    {0x119, nullptr, m_r_evt_rewind_patient, nullptr, nullptr},         // patient rewound
    {0x11A, nullptr, m_r_evt_attachdetach_simulator, nullptr, nullptr}, // simulator attached or detached
    {0x1A, nullptr, m_r_evt_save_patient, nullptr, nullptr},            // patient saved
    {0x1B, nullptr, m_r_evt_import_patient, nullptr, nullptr},          // patient imported
    {0x1C, nullptr, m_r_evt_export_patient, nullptr, nullptr},          // patient exported
    {0x1E, nullptr, m_r_evt_set_patient, nullptr, nullptr},             // patient value set
    {0x1F, nullptr, m_r_evt_onset_patient, nullptr, nullptr},           // patient value onset
    {0x20, nullptr, m_r_evt_drug_patient, nullptr, nullptr},            // drug administered
    {0x21, nullptr, m_r_evt_applycond_patient, nullptr, nullptr},       // condition applied
    {0x22, nullptr, m_r_evt_saveas_patient, nullptr, nullptr},          // patient saved as
    {0x23, nullptr, m_r_evt_resetdrug_patient, nullptr, nullptr},       // drug reset
    {0x24, nullptr, m_r_evt_bufvars_patient, nullptr, nullptr},         // buffered variables
    {0x30, nullptr, m_r_evt_babydelivered, nullptr, nullptr},           // baby delivered
    {0x31, nullptr, m_r_evt_transferpostpartum, nullptr, nullptr},      // transfer to postpartum
    {0x32, nullptr, m_r_evt_laborpaused, nullptr, nullptr},             // labour paused
};
