// The setup sub-protocol (4) of the simulation protocol: the defibrillator
// set-up sequence (start, voltage, energy, cancel, stop, calibration, and
// the replies to start and stop), the flush of the bleeding hardware and
// the patient-monitor calibration. Every payload is {id, data words}, all
// 32-bit words converted by the mode. The server acts only on flush and
// calibration; the defibrillator messages are accepted and ignored, and
// the server never builds them.
#pragma once

#include "VESOProtocolAgent.h"

#include <cstdint>

constexpr int16_t VESO_SIM_CMD_SETUP_DEFIB_START = 0x001;
constexpr int16_t VESO_SIM_CMD_SETUP_DEFIB_VOLTAGE = 0x002;
constexpr int16_t VESO_SIM_CMD_SETUP_DEFIB_ENERGY = 0x003;
constexpr int16_t VESO_SIM_CMD_SETUP_DEFIB_CANCEL = 0x004;
constexpr int16_t VESO_SIM_CMD_SETUP_DEFIB_STOP = 0x005;
constexpr int16_t VESO_SIM_CMD_SETUP_DEFIB_CALIBRATION = 0x006;
constexpr int16_t VESO_SIM_CMD_SETUP_FLUSH = 0x007;
constexpr int16_t VESO_SIM_CMD_SETUP_PATMON_CALIBRATION = 0x008;
constexpr int16_t VESO_SIM_CMD_SETUP_DEFIB_START_REPLY = 0x101;
constexpr int16_t VESO_SIM_CMD_SETUP_DEFIB_STOP_REPLY = 0x105;

constexpr int VESO_SIM_SETUP_FLUSH_SIZE = 8;          // {id, flush value 0 or 1}
constexpr int VESO_SIM_SETUP_PATMON_CAL_SIZE = 12;    // {id, calibration action, its argument}
constexpr int VESO_SIM_SETUP_CALIBRATION_ITEM_SIZE = 8; // two words

// data points to the command's words: one for voltage, flush and the two
// replies, two for energy; none is read for start, cancel and stop. For the
// defibrillator calibration it is a varray of 8-byte items, or null for
// none.
struct sim_setup_arg {
    int32_t id;
    void* data;
};

// ---- builders: the total length, or -1; default mode 0 ----

int m_g_setup_defib_start(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size);
int m_g_setup_defib_voltage(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size);
int m_g_setup_defib_energy(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size);
int m_g_setup_defib_cancel(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size);
int m_g_setup_defib_stop(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size);
int m_g_setup_defib_calibration(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer,
                                int* size);
int m_g_setup_flush(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size);
int m_g_setup_defib_start_reply(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer,
                                int* size);
int m_g_setup_defib_stop_reply(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer,
                               int* size);

// ---- decoders: 0, or -1 for a payload of another size ----

int m_r_setup_flush(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_patmon_cal(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
