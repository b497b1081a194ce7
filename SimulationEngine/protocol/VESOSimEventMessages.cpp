// Builders and decoders of the simulation events. The events differ only
// in code and payload size, so one builder body and one decoder body
// (_m_r_evt_simulator) carry them all; each named function supplies its
// code and size.
#include "VESOSimEventMessages.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOSimulationProtocol.h"

#include <cstring>

namespace {

// {source reference, patient id, the payload size less 8 bytes of data},
// all converted, wrapped under code in the event sub-protocol.
int buildEvent(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size, int16_t code,
               int payloadSize)
{
    // The order of the tests matters: arg->data is read only after arg itself has proved non-null.
    // The agent is left out of the test and goes on to finishSimMessage as it came.
    if (mode == nullptr || arg == nullptr || buffer == nullptr || size == nullptr || arg->data == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // On entry *size is the room in buffer. Refusing here, before the mode is resolved, leaves
    // buffer unwritten. For a 12-byte event a room of 11 returns -1 and 12 passes; the test
    // measures the payload alone, not anything put around it.
    if (*size < payloadSize)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    // Both leading words go in as host-order values; nothing in this function converts them.
    appPutInt32(buffer, arg->sourceReference);
    appPutInt32(buffer + 4, arg->patientId);
    // The length comes from payloadSize, not from the caller's data: 4 bytes for a 12-byte event,
    // 8 for a 16-byte one, 140 for the CPR report. The caller must have that many readable bytes
    // behind data. They must not lie in the first 8 bytes of buffer, which the two words above
    // have already overwritten; overlap further on is harmless, since memmove allows it.
    std::memmove(buffer + VESO_SIM_EVENT_HEAD_SIZE, arg->data, (size_t)(payloadSize - VESO_SIM_EVENT_HEAD_SIZE));
    // The payload size is passed twice, as the length and as the count of bytes still to convert.
    // buildList in the data messages converts its rows itself and passes 0 in the second place;
    // adding a conversion above this call would convert the words twice.
    return finishSimMessage(agent, VESO_SIM_SUBPROTOCOL_EVENT, code, buffer, payloadSize, payloadSize, size, used);
}

// The result is handed through unchanged, so success is 0 and not a length, unlike
// m_r_version_simulator, which turns the same helper's result into its size. expected is an exact
// size, not a minimum.
int _m_r_evt_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int expected)
{
    return decodeSimWordPayload(row, message, mode, expected);
}

} // namespace

// ---- builders ----

int m_g_evt_pacing(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    // The size named here must match the one in m_r_evt_pacing, or the decoder refuses what this
    // builds; the same holds for each pair below.
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_PACING, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_g_evt_defib(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    // The small size makes buildEvent read a single 32-bit word from data.
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_DEFIB, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_chestcomp(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_CHESTCOMP, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_spo2probe(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_SPO2PROBE, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_needledecomp(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_NEEDLEDECOMP, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_chesttube(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    // Two data words are read here, so a caller that points data at a single int32_t would have 4
    // bytes read past it.
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_CHESTTUBE, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_g_evt_hemctrl(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_HEMCTRL, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_g_evt_cuffpress(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_CUFFPRESS, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_g_evt_pulsedetect(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_PULSEDETECT, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_g_evt_connect(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_CONNECT, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_defibcalib(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_DEFIBCALIB, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_ventilation(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_VENTILATION, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_intubation(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_INTUBATION, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_shuttingdown(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    // Even this event carries a data word: a null data is refused, so the sender has to point at
    // one.
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_SHUTTINGDOWN, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_g_evt_cprreport(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer, int* size)
{
    // data must cover the whole entry of 35 words, 8 + 35 * 4 = 148 bytes with the head.
    return buildEvent(agent, mode, arg, buffer, size, VESO_SIM_EVT_CPRREPORT, VESO_SIM_EVENT_CPRREPORT_SIZE);
}

// Serves codes without a builder of their own, such as VESO_SIM_EVT_TRACTION. The size stays 16
// whatever the code, so VESO_SIM_EVT_DEFIB passed here would give a payload that m_r_evt_defib,
// which expects 12, refuses.
int m_g_evt_genericsimulatorevent(veso_protocol_agent* agent, int* mode, const sim_evt_arg* arg, char* buffer,
                                  int* size, VESOSimulationEventCommand code)
{
    // The enum's underlying type is int16_t, so the code converts to buildEvent's parameter
    // without loss.
    return buildEvent(agent, mode, arg, buffer, size, code, VESO_SIM_EVENT_LARGE_SIZE);
}

// ---- decoders ----

int m_r_evt_pacing(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_r_evt_defib(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // A 16-byte payload is refused here too, not cut down to its first data word.
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_chestcomp(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_spo2probe(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_needledecomp(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_chesttube(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_r_evt_hemctrl(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_r_evt_cuffpress(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_r_evt_pulsedetect(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_LARGE_SIZE);
}

int m_r_evt_connect(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_defibcalib(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_ventilation(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_intubation(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_shuttingdown(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_SMALL_SIZE);
}

int m_r_evt_cprreport(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // The entry is accepted only whole; a shorter or longer report gives -1.
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_CPRREPORT_SIZE);
}

int m_r_evt_genericsimulatorevent(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // Does the same as the other 16-byte decoders and does not look at the event code, so a caller
    // that needs to know which event arrived must take the code from elsewhere.
    return _m_r_evt_simulator(row, message, mode, VESO_SIM_EVENT_LARGE_SIZE);
}
