// The simulator-event sub-protocol (0x10): one log message per manikin
// event that the simulation engine reports. Each payload is {count;
// values}, every word converted; the core header's first reference is the
// engine that raised the event, the second the patient. The builders come
// in five families that differ only by the command they are given.
#pragma once

#include "VESOLogProtocol.h"

namespace com_zir::logengine {

// VESOLogSimulatorCommand: 1 pacing, 2 defibrillation, 5 needle
// decompression and 0x1D CPR report have builders of their own; the rest
// belong to the families below.
constexpr int VESO_LOG_SIME_PACING = 0x01;
constexpr int VESO_LOG_SIME_DEFIB = 0x02;
constexpr int VESO_LOG_SIME_NEEDLEDECOMP = 0x05;
constexpr int VESO_LOG_SIME_CPRREPORT = 0x1D;

// The CPR control component's report entry: 35 words, i32 or f32.
constexpr int VESO_LOG_CPR_REPORT_WORDS = 35;
constexpr int VESO_LOG_CPR_REPORT_PAYLOAD = 4 + 4 * VESO_LOG_CPR_REPORT_WORDS;
static_assert(VESO_LOG_CPR_REPORT_PAYLOAD == 144);

struct log_sime_uldetect_arg {
    log_msg_temp* core;
    uint32_t value;
};
typedef log_sime_uldetect_arg log_sime_defib_arg;
typedef log_sime_uldetect_arg log_sime_needledecomp_arg;
struct log_sime_mldetect_arg {
    log_msg_temp* core;
    uint32_t first;
    uint32_t second;
};
typedef log_sime_mldetect_arg log_sime_pacing_arg;
typedef log_sime_mldetect_arg LogSimeGenericEventArg;
struct log_sime_cprreport_arg {
    log_msg_temp* core;
    int32_t words[VESO_LOG_CPR_REPORT_WORDS]; // the entry's words, floats as their bits
};

// The families, with the command as the last argument; -1 for a negative
// command.
int _m_g_log_sime_unilateraldetect(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* arg, char* buffer,
                                   int* size, int command);
int _m_g_log_sime_multilateraldetect(veso_protocol_agent* agent, int* mode, log_sime_mldetect_arg* arg,
                                     char* buffer, int* size, int command);
int _m_g_log_sime_genericevent(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* arg, char* buffer,
                               int* size, int command);

VESO_LOG_BUILDER(m_g_log_sime_pacing, log_sime_pacing_arg);
VESO_LOG_BUILDER(m_g_log_sime_defib, log_sime_defib_arg);
VESO_LOG_BUILDER(m_g_log_sime_needledecomp, log_sime_needledecomp_arg);
VESO_LOG_BUILDER(m_g_log_sime_cprreport, log_sime_cprreport_arg);
VESO_LOG_BUILDER(m_g_log_sime_chestcomp, log_sime_uldetect_arg); // 0x03
VESO_LOG_BUILDER(m_g_log_sime_spo2probe, log_sime_uldetect_arg); // 0x04
VESO_LOG_BUILDER(m_g_log_sime_connection, log_sime_uldetect_arg); // 0x0A
VESO_LOG_BUILDER(m_g_log_sime_defibcalib, log_sime_uldetect_arg); // 0x0B
VESO_LOG_BUILDER(m_g_log_sime_ventilation, log_sime_uldetect_arg); // 0x0C
VESO_LOG_BUILDER(m_g_log_sime_intubation, log_sime_uldetect_arg); // 0x0D
VESO_LOG_BUILDER(m_g_log_sime_shuttingdown, log_sime_uldetect_arg); // 0x1B
VESO_LOG_BUILDER(m_g_log_sime_chesttube, log_sime_mldetect_arg); // 0x06
VESO_LOG_BUILDER(m_g_log_sime_hemctrl, log_sime_mldetect_arg); // 0x07
VESO_LOG_BUILDER(m_g_log_sime_cuffpress, log_sime_mldetect_arg); // 0x08
VESO_LOG_BUILDER(m_g_log_sime_pulse, log_sime_mldetect_arg); // 0x09
VESO_LOG_BUILDER(m_g_log_sime_suprapubicpressure, LogSimeGenericEventArg); // 0x0E
VESO_LOG_BUILDER(m_g_log_sime_zavanellimanoeuver, LogSimeGenericEventArg); // 0x0F
VESO_LOG_BUILDER(m_g_log_sime_mcrobertmanoeuver, LogSimeGenericEventArg); // 0x10
VESO_LOG_BUILDER(m_g_log_sime_shoulderrotationmanoeuver, LogSimeGenericEventArg); // 0x11
VESO_LOG_BUILDER(m_g_log_sime_patientposition, LogSimeGenericEventArg); // 0x12
VESO_LOG_BUILDER(m_g_log_sime_uterinecompression, LogSimeGenericEventArg); // 0x13
VESO_LOG_BUILDER(m_g_log_sime_boggyutresolved, LogSimeGenericEventArg); // 0x14
VESO_LOG_BUILDER(m_g_log_sime_tractionmanoeuver, LogSimeGenericEventArg); // 0x15
VESO_LOG_BUILDER(m_g_log_sime_shoulderdystocia, LogSimeGenericEventArg); // 0x16
VESO_LOG_BUILDER(m_g_log_sime_arrestedlabor, LogSimeGenericEventArg); // 0x17
VESO_LOG_BUILDER(m_g_log_sime_babyreleased, LogSimeGenericEventArg); // 0x18
VESO_LOG_BUILDER(m_g_log_sime_extractpostarmmanoeuver, LogSimeGenericEventArg); // 0x19
VESO_LOG_BUILDER(m_g_log_sime_babymanualrelease, LogSimeGenericEventArg); // 0x1A
VESO_LOG_BUILDER(m_g_log_sime_cprsession, LogSimeGenericEventArg); // 0x1C
VESO_LOG_BUILDER(m_g_log_sime_vadalarm, LogSimeGenericEventArg); // 0x1E

} // namespace com_zir::logengine
