// The event sub-protocol (3) of the simulation protocol: what happened on
// the manikin or in the simulation engine (a defibrillation, compressions,
// a pulse felt, a probe attached, a CPR report, the simulator connecting or
// shutting down). Events flow one way and are never answered. Every payload
// is {source reference, patient id, data words}, all 32-bit words converted
// by the mode; the data words are integers or floats as the sender chooses.
#pragma once

#include "VESOProtocolAgent.h"

#include <cstdint>

// The event codes of the event table.
enum VESOSimulationEventCommand : int16_t {
    VESO_SIM_EVT_PACING = 0x01,
    VESO_SIM_EVT_DEFIB = 0x02,
    VESO_SIM_EVT_CHESTCOMP = 0x03,
    VESO_SIM_EVT_SPO2PROBE = 0x04,
    VESO_SIM_EVT_NEEDLEDECOMP = 0x05,
    VESO_SIM_EVT_CHESTTUBE = 0x06,
    VESO_SIM_EVT_HEMCTRL = 0x07,
    VESO_SIM_EVT_CUFFPRESS = 0x08,
    VESO_SIM_EVT_PULSEDETECT = 0x09,
    VESO_SIM_EVT_CONNECT = 0x0A,
    VESO_SIM_EVT_DEFIBCALIB = 0x0B,
    VESO_SIM_EVT_VENTILATION = 0x0C,
    VESO_SIM_EVT_INTUBATION = 0x0D,
    VESO_SIM_EVT_SUPRAPUBIC_PRESSURE = 0x0E,
    VESO_SIM_EVT_ZAVANELLI = 0x0F,
    VESO_SIM_EVT_MCROBERTS = 0x10,
    VESO_SIM_EVT_SHOULDER_ROTATION = 0x11,
    VESO_SIM_EVT_PATIENT_POSITION = 0x12,
    VESO_SIM_EVT_UTERINE_COMPRESSION = 0x13,
    VESO_SIM_EVT_BOGGY_UTERUS_RESOLVED = 0x14,
    VESO_SIM_EVT_TRACTION = 0x15,
    VESO_SIM_EVT_SHOULDER_DYSTOCIA = 0x16,
    VESO_SIM_EVT_ARRESTED_LABOUR = 0x17,
    VESO_SIM_EVT_BABY_RELEASED = 0x18,
    VESO_SIM_EVT_POSTERIOR_ARM_EXTRACTION = 0x19,
    VESO_SIM_EVT_BABY_MANUALLY_RELEASED = 0x1A,
    VESO_SIM_EVT_SHUTTINGDOWN = 0x1B,
    VESO_SIM_EVT_CPR_PRACTICE = 0x1C,
    VESO_SIM_EVT_CPRREPORT = 0x1D,
    VESO_SIM_EVT_VAD_ALARM = 0x1E,
};

// Payload sizes: one data word, two data words, and the CPR report, whose
// 140-byte entry (35 words, filled by the CPR control component) follows
// the two leading words.
constexpr int VESO_SIM_EVENT_HEAD_SIZE = 8;
constexpr int VESO_SIM_EVENT_SMALL_SIZE = 12;
constexpr int VESO_SIM_EVENT_LARGE_SIZE = 16;
constexpr int VESO_SIM_CPR_REPORT_ENTRY_WORDS = 35;
constexpr int VESO_SIM_CPR_REPORT_ENTRY_SIZE = VESO_SIM_CPR_REPORT_ENTRY_WORDS * 4;
constexpr int VESO_SIM_EVENT_CPRREPORT_SIZE = VESO_SIM_EVENT_HEAD_SIZE + VESO_SIM_CPR_REPORT_ENTRY_SIZE;
static_assert(VESO_SIM_EVENT_CPRREPORT_SIZE == 148);

// data points to the event's words: one for a 12-byte event, two for a
// 16-byte one, the 140-byte entry for the CPR report; they are read as raw
// 32-bit words and need no alignment.
struct sim_evt_arg {
    int32_t sourceReference; // the simulation engine patient's reference; 0x7FFFFFFF none
    int32_t patientId;       // the attached core-service patient; 0x7FFFFFFF none
    const void* data;
};

// ---- builders: the total length, or -1; default mode 0 ----

int m_g_evt_pacing(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_defib(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_chestcomp(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_spo2probe(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_needledecomp(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_chesttube(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_hemctrl(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_cuffpress(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_pulsedetect(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_connect(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_defibcalib(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_ventilation(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_intubation(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_shuttingdown(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
int m_g_evt_cprreport(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size);
// A 16-byte event under any code of the event table; through an agent a
// code the table lacks is refused.
int m_g_evt_genericsimulatorevent(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer,
                                  int* size, VESOSimulationEventCommand code);

// ---- decoders: 0, or -1 for a payload of another size ----

int m_r_evt_pacing(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_defib(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_chestcomp(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_spo2probe(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_needledecomp(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_chesttube(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_hemctrl(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_cuffpress(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_pulsedetect(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_connect(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_defibcalib(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_ventilation(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_intubation(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_shuttingdown(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_cprreport(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_evt_genericsimulatorevent(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
