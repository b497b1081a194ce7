// The six static command tables of the log protocol, one row per command:
// {code, owner, decoder, default action, override action}. Owner and both
// actions stay empty here; the comment names the log engine's default
// action that it writes into the row with setVESOLogProtocolDefaultActions
// (rows without one never get an action). The agents sort the rows by code.
#include "VESOLogCtrlMessages.h"
#include "VESOLogPatientMessages.h"
#include "VESOLogProtocol.h"

namespace com_zir::logengine {

// Sub-protocol 1, data: physiology, CTG tracings, CTG vital signs, neck
// traction.
veso_protocol_command veso_log_data_cmd[VESO_LOG_DATA_CMD_COUNT] = {
    {0x01, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x02, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x03, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x04, nullptr, m_r_ignored_command, nullptr, nullptr},
};

// Sub-protocol 2, patient: commands 1 to 0x19; 0xE does not exist.
veso_protocol_command veso_log_pat_cmd[VESO_LOG_PAT_CMD_COUNT] = {
    {0x01, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x02, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x03, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x04, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x05, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x06, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x07, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x08, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x09, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0A, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0B, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0C, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0D, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0F, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x10, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x11, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x12, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x13, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x14, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x15, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x16, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x17, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x18, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x19, nullptr, m_r_ignored_command, nullptr, nullptr},
};

// Sub-protocol 3, drug: administered, drug-mega record, reset.
veso_protocol_command veso_log_drug_cmd[VESO_LOG_DRUG_CMD_COUNT] = {
    {0x01, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x02, nullptr, m_r_log_drug_mega, nullptr, nullptr}, // coreactLogDrugMega
    {0x03, nullptr, m_r_ignored_command, nullptr, nullptr},
};

// Sub-protocol 0x10, simulator events 1 to 0x1E: accepted and not acted on.
veso_protocol_command veso_log_sime_cmd[VESO_LOG_SIME_CMD_COUNT] = {
    {0x01, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x02, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x03, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x04, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x05, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x06, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x07, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x08, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x09, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0A, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0B, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0C, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0D, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0E, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x0F, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x10, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x11, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x12, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x13, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x14, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x15, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x16, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x17, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x18, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x19, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x1A, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x1B, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x1C, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x1D, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x1E, nullptr, m_r_ignored_command, nullptr, nullptr},
};

// Sub-protocol 0x60, control; a reply's code is the request's plus 0x100.
veso_protocol_command veso_log_ctrl_cmd[VESO_LOG_CTRL_CMD_COUNT] = {
    {0x01, nullptr, m_r_register_datasrc, nullptr, nullptr}, // coreactRegisterDataSource
    {0x02, nullptr, m_r_unregister_datasrc, nullptr, nullptr}, // coreactUnRegisterDataSource
    {0x03, nullptr, m_r_subscribe_log, nullptr, nullptr}, // coreactSubscribeLog
    {0x04, nullptr, m_r_unsubscribe_log, nullptr, nullptr}, // coreactUnSubscribeLog
    {0x101, nullptr, m_r_ignored_command, nullptr, nullptr},
    {0x103, nullptr, m_r_ignored_command, nullptr, nullptr},
};

// Sub-protocol 0x70, user: note and embedded log.
veso_protocol_command veso_log_user_cmd[VESO_LOG_USER_CMD_COUNT] = {
    {0x01, nullptr, m_r_log_user_note, nullptr, nullptr}, // coreactUserLog
    {0x02, nullptr, m_r_log_user_embeddedlog, nullptr, nullptr}, // coreactUserEmbeddedLog
};

} // namespace com_zir::logengine
