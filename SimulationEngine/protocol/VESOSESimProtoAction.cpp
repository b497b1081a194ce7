// The simulation payload converters and the default actions of the control
// and data tables.
//
// A list converter first checks that the payload's count fills the length
// it was given exactly, comparing before it multiplies; only then does it
// read the id and the rows. It appends one element per row through the
// list's own add operation (which takes the list's lock, if it has one),
// and only to a list whose elements are of the record's size, because add
// copies that many bytes from the converter's record. A name must end
// inside its 32-byte field: a row whose name does not is refused, never
// cut, so that no cut name can match another variable. Values encoded by
// a scale are divided as floats.
#include "VESOSESimProtoAction.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kWord = 4;

// A value word as the scale encodes it: the float itself for scale 0, else
// the integer value x scale.
float decodeScaled(int32_t word, int32_t scale)
{
    if (scale == 0)
        return std::bit_cast<float>(word);
    return (float)word / (float)scale;
}

// Copies a name that ends inside its field, zero-padding the rest; false
// for one that does not.
bool copyName(char* to, const char* field)
{
    const size_t n = strnlen(field, VESO_SIM_VARIABLE_NAME_SIZE);
    if (n == (size_t)VESO_SIM_VARIABLE_NAME_SIZE)
        return false;
    std::memcpy(to, field, n);
    std::memset(to + n, 0, VESO_SIM_VARIABLE_NAME_SIZE - n);
    return true;
}

// The row count of a payload {words of head bytes ending with the count,
// count rows of rowSize}, or -1 when the count does not fill the length.
int32_t countedRows(const char* payload, int32_t length, int head, int rowSize)
{
    if (length < head)
        return -1;
    const int32_t n = appGetInt32(payload + head - kWord);
    const int32_t room = length - head;
    if (n < 0 || n > room / rowSize || n * rowSize != room)
        return -1;
    return n;
}

// A list that can take elements of the record's size; the warning for one
// that cannot.
bool listTakes(varray* list, int elementSize)
{
    if (list->add == nullptr || getVArrayElementSize(list) != elementSize) {
        VESO_WARN_INVALID();
        return false;
    }
    return true;
}

// The converters of {id, count, rows}: fill(row, element) reads one row
// and is false for one that is refused.
template <typename Element, typename Conv, typename Fill>
int convertList(const char* payload, int32_t length, Conv* record, int rowSize, Fill fill)
{
    if (payload == nullptr || record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int32_t n = countedRows(payload, length, VESO_SIM_LIST_HEAD_SIZE, rowSize);
    if (n < 0)
        return -1;
    record->id = appGetInt32(payload);
    if (record->list == nullptr)
        return 0;
    if (!listTakes(record->list, (int)sizeof(Element)))
        return -1;
    Element element = {};
    for (int32_t k = 0; k < n; k++) {
        if (!fill(payload + VESO_SIM_LIST_HEAD_SIZE + k * rowSize, element)) {
            VESO_WARN_INVALID();
            continue;
        }
        record->list->add(record->list, -1, &element);
    }
    return 0;
}

int copyPayload(const char* payload, int32_t length, void* record, int size)
{
    if (payload == nullptr || record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (length != size)
        return -1;
    std::memcpy(record, payload, (size_t)size);
    return 0;
}

int noReply(proto_msg_txrxarg* message)
{
    if (message == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    message->length = 0;
    return 0;
}

int32_t word(const char* row, int index)
{
    return appGetInt32(row + index * kWord);
}

} // namespace

// ---- data converters ----

int coreconvSubscribeSimulator(const char* payload, int32_t length, se_msgconv_subsim* record)
{
    return convertList<sim_subscribe_row>(payload, length, record, (int)sizeof(sim_subscribe_row),
                                          [](const char* row, sim_subscribe_row& e) {
                                              e.period = word(row, 0);
                                              e.secondPeriod = word(row, 1);
                                              e.scale = word(row, 2);
                                              return copyName(e.name, row + 3 * kWord);
                                          });
}

int coreconvPublishSimulator(const char* payload, int32_t length, se_msgconv_subsim* record)
{
    return convertList<sim_publish_row>(payload, length, record, (int)sizeof(sim_publish_row),
                                        [](const char* row, sim_publish_row& e) {
                                            e.period = word(row, 0);
                                            e.scale = word(row, 1);
                                            return copyName(e.name, row + 2 * kWord);
                                        });
}

int coreconvSubscribeSimulatorReply(const char* payload, int32_t length, se_msgconv_subsim* record)
{
    return convertList<se_msgconv_subsim_reply>(payload, length, record, (int)sizeof(sim_subscribe_reply_row),
                                                [](const char* row, se_msgconv_subsim_reply& e) {
                                                    e.handle = word(row, 0);
                                                    e.period = word(row, 1);
                                                    e.secondPeriod = word(row, 2);
                                                    e.scale = word(row, 3);
                                                    e.value = decodeScaled(word(row, 4), e.scale);
                                                    return copyName(e.name, row + 5 * kWord);
                                                });
}

int coreconvPublishSimulatorReply(const char* payload, int32_t length, se_msgconv_subsim* record)
{
    return convertList<se_msgconv_pubsim_reply>(payload, length, record, (int)sizeof(sim_publish_reply_row),
                                                [](const char* row, se_msgconv_pubsim_reply& e) {
                                                    e.handle = word(row, 0);
                                                    e.period = word(row, 1);
                                                    e.scale = word(row, 2);
                                                    e.value = decodeScaled(word(row, 3), e.scale);
                                                    return copyName(e.name, row + 4 * kWord);
                                                });
}

int coreconvUnsubscribeSimulator(const char* payload, int32_t length, se_msgconv_unsubsim* record)
{
    return convertList<int32_t>(payload, length, record, kWord, [](const char* row, int32_t& handle) {
        handle = word(row, 0);
        return true;
    });
}

int coreconvUnpublishSimulator(const char* payload, int32_t length, se_msgconv_unsubsim* record)
{
    return coreconvUnsubscribeSimulator(payload, length, record);
}

// {id, kind, count, entries {handle, scale, value}}.
int coreconvUpdateSimulator(const char* payload, int32_t length, se_msgconv_updatesim* record)
{
    if (payload == nullptr || record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int32_t n = countedRows(payload, length, VESO_SIM_UPDATE_HEAD_SIZE, (int)sizeof(sim_update_entry));
    if (n < 0)
        return -1;
    record->id = appGetInt32(payload);
    if (record->list == nullptr)
        return 0;
    if (!listTakes(record->list, (int)sizeof(se_msgconv_update_entry)))
        return -1;
    if (appGetInt32(payload + kWord) != 0)
        return -1;
    record->converted = 1;
    for (int32_t k = 0; k < n; k++) {
        const char* entry = payload + VESO_SIM_UPDATE_HEAD_SIZE + k * (int)sizeof(sim_update_entry);
        const se_msgconv_update_entry e = {word(entry, 0), 0, decodeScaled(word(entry, 2), word(entry, 1))};
        record->list->add(record->list, -1, &e);
    }
    return 0;
}

// ---- copying converters ----

int coreconvEvtPacingSimulator(const char* payload, int32_t length, se_evt_msgconv_pacing* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

int coreconvEvtDefibSimulator(const char* payload, int32_t length, se_evt_msgconv_defib* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

int coreconvEvtNeedleDecompSimulator(const char* payload, int32_t length, se_evt_msgconv_needledecomp* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

int coreconvEvtUnilateralDetectSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

int coreconvEvtMultilateralDetectSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

int coreconvEvtGenericEventSimulator(const char* payload, int32_t length, SEEvtGenericEventSimulatorMsgArg* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

int coreconvEvtCPRReportSimulator(const char* payload, int32_t length, se_evt_msgconv_cprreport* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

int coreconvEvtChestCompSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record)
{
    return coreconvEvtUnilateralDetectSimulator(payload, length, record);
}

int coreconvEvtIntubateSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record)
{
    return coreconvEvtUnilateralDetectSimulator(payload, length, record);
}

int coreconvEvtConnectSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record)
{
    return coreconvEvtUnilateralDetectSimulator(payload, length, record);
}

int coreconvEvtDefibCalibSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record)
{
    return coreconvEvtUnilateralDetectSimulator(payload, length, record);
}

int coreconvEvtSpO2ProbeSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record)
{
    return coreconvEvtUnilateralDetectSimulator(payload, length, record);
}

int coreconvEvtVentilateSimulator(const char* payload, int32_t length, se_evt_msgconv_unidetect* record)
{
    return coreconvEvtUnilateralDetectSimulator(payload, length, record);
}

int coreconvEvtChestTubeSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record)
{
    return coreconvEvtMultilateralDetectSimulator(payload, length, record);
}

int coreconvEvtCuffPressSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record)
{
    return coreconvEvtMultilateralDetectSimulator(payload, length, record);
}

int coreconvEvtPulseDetectSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record)
{
    return coreconvEvtMultilateralDetectSimulator(payload, length, record);
}

int coreconvEvtHemCtrlSimulator(const char* payload, int32_t length, se_evt_msgconv_multidetect* record)
{
    return coreconvEvtMultilateralDetectSimulator(payload, length, record);
}

int coreconvSetupFlushSimulator(const char* payload, int32_t length, se_setup_msgconv_flush* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

int coreconvPatientMonitorCalibration(const char* payload, int32_t length, SEPatientMonitorCalibrationMsgArg* record)
{
    return copyPayload(payload, length, record, (int)sizeof(*record));
}

// ---- converters that do nothing ----

int coreconvConnectSimulator(const char*, int32_t, void*)
{
    return 0;
}

int coreconvDisconnectSimulator(const char*, int32_t, void*)
{
    return 0;
}

int coreconvPauseSimulator(const char*, int32_t, void*)
{
    return 0;
}

// ---- default actions ----

int coreactPauseSimulator(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return noReply(message);
}

int coreactUpdateSimulator(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return noReply(message);
}

int coreactVersionSimulator(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return noReply(message);
}

int coreactSubscribeSimulatorReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return noReply(message);
}

int coreactPublishSimulatorReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return noReply(message);
}

int coreactVersionSimulatorReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return noReply(message);
}

int coreactConnectSimulator(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return noReply(message);
}

int coreactDisconnectSimulator(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return noReply(message);
}

int coreactSubscribeSimulator(veso_protocol_command*, void*, proto_msg_txrxarg*)
{
    return 0;
}

int coreactPublishSimulator(veso_protocol_command*, void*, proto_msg_txrxarg*)
{
    return 0;
}

int coreactUnsubscribeSimulator(veso_protocol_command*, void*, proto_msg_txrxarg*)
{
    return 0;
}

int coreactUnpublishSimulator(veso_protocol_command*, void*, proto_msg_txrxarg*)
{
    return 0;
}
