// Builders and decoders of the simulation setup messages. All but the
// defibrillator calibration are {id, zero to two words}, built by one body;
// the calibration carries a counted list of two-word items, taken only
// from a list of 8-byte elements and only as far as the buffer holds it.
#include "VESOSimSetupMessages.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOMisc.h"
#include "VESOSimulationProtocol.h"

#include <cstring>

namespace {

constexpr int kWord = 4;

// {id, dataWords words read through arg->data}, all converted.
int buildSetup(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size, int16_t code,
               int dataWords)
{
    // Whether data may be null depends on dataWords: start, cancel and stop pass 0 and go through
    // with null data, while the commands that carry words are refused with the warning.
    if (mode == nullptr || arg == nullptr || buffer == nullptr || size == nullptr ||
        (dataWords > 0 && arg->data == nullptr)) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The id takes one word and each data word 4 bytes more: 4 for start, 4 + 1 * 4 = 8 for
    // voltage, 4 + 2 * 4 = 12 for energy.
    const int payload = kWord + dataWords * kWord;
    // Covers just the payload bytes written below. The untouched capacity goes on in size to
    // finishSimMessage, which has to fit the 12-byte header as well.
    if (*size < payload)
        return -1;
    // Comes after the checks, so a call refused above leaves *mode as the caller set it.
    const int used = resolveAppBuilderMode(mode, 0);
    appPutInt32(buffer, arg->id);
    if (dataWords > 0)
        std::memmove(buffer + kWord, arg->data, (size_t)(dataWords * kWord));
    // payload is passed twice, as the payload's length and as the bytes to convert: the id and the
    // words were stored in host order and are all 32-bit.
    return finishSimMessage(agent, VESO_SIM_SUBPROTOCOL_SETUP, code, buffer, payload, payload, size, used);
}

} // namespace

int m_g_setup_defib_start(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size)
{
    return buildSetup(agent, mode, arg, buffer, size, VESO_SIM_CMD_SETUP_DEFIB_START, 0);
}

int m_g_setup_defib_voltage(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size)
{
    return buildSetup(agent, mode, arg, buffer, size, VESO_SIM_CMD_SETUP_DEFIB_VOLTAGE, 1);
}

int m_g_setup_defib_energy(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size)
{
    return buildSetup(agent, mode, arg, buffer, size, VESO_SIM_CMD_SETUP_DEFIB_ENERGY, 2);
}

int m_g_setup_defib_cancel(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size)
{
    return buildSetup(agent, mode, arg, buffer, size, VESO_SIM_CMD_SETUP_DEFIB_CANCEL, 0);
}

int m_g_setup_defib_stop(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size)
{
    return buildSetup(agent, mode, arg, buffer, size, VESO_SIM_CMD_SETUP_DEFIB_STOP, 0);
}

int m_g_setup_flush(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer, int* size)
{
    return buildSetup(agent, mode, arg, buffer, size, VESO_SIM_CMD_SETUP_FLUSH, 1);
}

int m_g_setup_defib_start_reply(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer,
                                int* size)
{
    return buildSetup(agent, mode, arg, buffer, size, VESO_SIM_CMD_SETUP_DEFIB_START_REPLY, 1);
}

int m_g_setup_defib_stop_reply(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer,
                               int* size)
{
    return buildSetup(agent, mode, arg, buffer, size, VESO_SIM_CMD_SETUP_DEFIB_STOP_REPLY, 1);
}

// {id, n, n items}; without a list {id, 0}.
int m_g_setup_defib_calibration(veso_protocol_agent* agent, int* mode, const sim_setup_arg* arg, char* buffer,
                                int* size)
{
    // Unlike buildSetup, null data is no error here: it stands for a calibration without items.
    if (mode == nullptr || arg == nullptr || buffer == nullptr || size == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int head = 2 * kWord;
    varray* list = (varray*)arg->data;
    int n = 0;
    const char* items = nullptr;
    if (list != nullptr) {
        // The items are copied below as one raw block of n * 8 bytes, so a list with another
        // element size would be read at the wrong stride.
        if (getVArrayElementSize(list) != VESO_SIM_SETUP_CALIBRATION_ITEM_SIZE) {
            VESO_WARN_INVALID();
            return -1;
        }
        n = getVArraySize(list);
        items = (const char*)getAllFromVArray(list);
        // A list that exists but is empty is refused without a warning; only a null list gives the
        // payload {id, 0}.
        if (n <= 0 || items == nullptr)
            return -1;
    }
    // The order matters: the first test keeps *size - head from going negative, and dividing
    // instead of multiplying n keeps a huge count from overflowing. With *size 28, (28 - 8) / 8 is
    // 2, so three items are refused.
    if (*size < head || n > (*size - head) / VESO_SIM_SETUP_CALIBRATION_ITEM_SIZE)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    // Cannot overflow after the check above; two items give 8 + 2 * 8 = 24.
    const int payload = head + n * VESO_SIM_SETUP_CALIBRATION_ITEM_SIZE;
    appPutInt32(buffer, arg->id);
    appPutInt32(buffer + kWord, n);
    if (n > 0)
        std::memmove(buffer + head, items, (size_t)(n * VESO_SIM_SETUP_CALIBRATION_ITEM_SIZE));
    return finishSimMessage(agent, VESO_SIM_SUBPROTOCOL_SETUP, VESO_SIM_CMD_SETUP_DEFIB_CALIBRATION, buffer, payload,
                            payload, size, used);
}

int m_r_setup_flush(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeSimWordPayload(row, message, mode, VESO_SIM_SETUP_FLUSH_SIZE);
}

int m_r_patmon_cal(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeSimWordPayload(row, message, mode, VESO_SIM_SETUP_PATMON_CAL_SIZE);
}
