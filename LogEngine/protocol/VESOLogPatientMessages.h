// The patient (2) and drug (3) sub-protocols: the log messages that the
// log engine's actions make of application patient events, and the two
// decoders of received drug messages. The values are the event's own
// words, copied unchanged and converted as 32-bit words.
#pragma once

#include "VESOLogProtocol.h"
#include "VESOMisc.h"

namespace com_zir::logengine {

// VESOLogPatientCommand.
enum VESOLogPatientCommand : int16_t {
    VESO_LOG_PAT_OPEN = 0x01,
    VESO_LOG_PAT_START = 0x02,
    VESO_LOG_PAT_PAUSE = 0x03,
    VESO_LOG_PAT_RESUME = 0x04,
    VESO_LOG_PAT_STOP = 0x05,
    VESO_LOG_PAT_RESET = 0x06,
    VESO_LOG_PAT_CLOSE = 0x07,
    VESO_LOG_PAT_SPEED = 0x08,
    VESO_LOG_PAT_BOOKMARK = 0x09,
    VESO_LOG_PAT_REWIND = 0x0A,
    VESO_LOG_PAT_SAVE = 0x0B,
    VESO_LOG_PAT_IMPORT = 0x0C,
    VESO_LOG_PAT_EXPORT = 0x0D,
    VESO_LOG_PAT_SET = 0x0F,
    VESO_LOG_PAT_OVERRIDE = 0x10,
    VESO_LOG_PAT_ONSET = 0x11,
    VESO_LOG_PAT_ONOVERRIDE = 0x12,
    VESO_LOG_PAT_CONDAPPLY = 0x13,
    VESO_LOG_PAT_OVRRESET = 0x14,
    VESO_LOG_PAT_ONOVRRESET = 0x15,
    VESO_LOG_PAT_DELTASET = 0x16,
    VESO_LOG_PAT_BABYDELIVERED = 0x17,
    VESO_LOG_PAT_TRANSFERPOSTPARTUM = 0x18,
    VESO_LOG_PAT_LABORPAUSED = 0x19,
};

constexpr int VESO_LOG_NAME_SIZE = 32; // variable names: at most 31 characters and a zero byte

struct log_patops_arg {
    log_msg_temp* core;
    uint32_t value;
};
struct log_patspd_arg {
    log_msg_temp* core;
    uint32_t first;
    uint32_t second;
};
struct log_patbm_arg {
    log_msg_temp* core;
    uint32_t value;
    int32_t n; // text length, more than 0
    const char* bytes;
};
struct log_patset_entry {
    uint32_t value;
    char name[VESO_LOG_NAME_SIZE];
};
static_assert(sizeof(log_patset_entry) == 36);
struct log_patset_arg {
    log_msg_temp* core;
    varray* entries; // log_patset_entry
};
struct log_patonset_arg {
    log_msg_temp* core;
    uint32_t value;
    float duration; // milliseconds
    const char* name;
};
struct log_patcond_arg {
    log_msg_temp* core;
    uint32_t condition; // 0x7FFFFFFF when the text names it
    int32_t n;          // 0: no text; -4: a 4-byte value stored at bytes
    const char* bytes;
};
typedef log_patspd_arg log_patbabydelivered_arg;
struct log_pattransferpostpartum_arg {
    log_msg_temp* core;
};
typedef log_patops_arg log_patlaborpaused_arg;

VESO_LOG_BUILDER(m_g_log_pat_open, log_patops_arg);
VESO_LOG_BUILDER(m_g_log_pat_start, log_patops_arg);
VESO_LOG_BUILDER(m_g_log_pat_pause, log_patops_arg);
VESO_LOG_BUILDER(m_g_log_pat_resume, log_patops_arg);
VESO_LOG_BUILDER(m_g_log_pat_stop, log_patops_arg);
VESO_LOG_BUILDER(m_g_log_pat_reset, log_patops_arg);
VESO_LOG_BUILDER(m_g_log_pat_close, log_patops_arg);
VESO_LOG_BUILDER(m_g_log_pat_speed, log_patspd_arg);
VESO_LOG_BUILDER(m_g_log_pat_bookmark, log_patbm_arg);
VESO_LOG_BUILDER(m_g_log_pat_rewind, log_patbm_arg);
VESO_LOG_BUILDER(m_g_log_pat_save, log_patops_arg);
VESO_LOG_BUILDER(m_g_log_pat_import, log_patbm_arg);
VESO_LOG_BUILDER(m_g_log_pat_export, log_patbm_arg);
VESO_LOG_BUILDER(m_g_log_pat_set, log_patset_arg);
VESO_LOG_BUILDER(m_g_log_pat_override, log_patset_arg);
VESO_LOG_BUILDER(m_g_log_pat_onset, log_patonset_arg);
VESO_LOG_BUILDER(m_g_log_pat_onoverride, log_patonset_arg);
VESO_LOG_BUILDER(m_g_log_pat_condapply, log_patcond_arg);
VESO_LOG_BUILDER(m_g_log_pat_ovrreset, log_patset_arg);
VESO_LOG_BUILDER(m_g_log_pat_onovrreset, log_patonset_arg);
VESO_LOG_BUILDER(m_g_log_pat_deltaset, log_patset_arg);
VESO_LOG_BUILDER(m_g_log_pat_babydelivered, log_patbabydelivered_arg);
VESO_LOG_BUILDER(m_g_log_pat_transferpostpartum, log_pattransferpostpartum_arg);
VESO_LOG_BUILDER(m_g_log_pat_laborpaused, log_patlaborpaused_arg);
// An operations message {1; value} whose command is the low 16 bits of the
// core record's message code.
VESO_LOG_BUILDER(m_g_log_pat_ops, log_patops_arg);

// ---- drug ----

constexpr int VESO_LOG_DRUG_ADMINISTERED = 1;
constexpr int VESO_LOG_DRUG_MEGA = 2;
constexpr int VESO_LOG_DRUG_RESET = 3;

struct log_drug_arg {
    log_msg_temp* core;
    float dose;
    uint32_t administrationMode;
    const char* name; // zero-terminated
};
// The three values and two blocks are carried as the sender wrote them. A
// block length of -4 sends the 4-byte value stored at the block's address.
struct log_drugmega_arg {
    log_msg_temp* core;
    uint32_t first;
    uint32_t second;
    const char* name; // zero-terminated
    uint32_t third;
    int32_t n1;
    const char* block1;
    int32_t n2;
    const char* block2;
};
struct log_drugreset_arg {
    log_msg_temp* core;
    const char* name; // zero-terminated
};

VESO_LOG_BUILDER(m_g_log_drug, log_drug_arg);
VESO_LOG_BUILDER(m_g_log_drug_mega, log_drugmega_arg);
VESO_LOG_BUILDER(m_g_log_drug_reset, log_drugreset_arg);

// The decoder of drug row 2 and the drug-administered decoder that no table
// names: the payload length, or -1 for a message that is short, that
// announces more bytes than it holds, or (drug administered) whose count is
// not 3.
int m_r_log_drug_mega(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_log_drug(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);

} // namespace com_zir::logengine
