// Fuzz target: the simulation protocol as a board's connection receives
// it: the simulation root, which converts the header chain by the mode,
// with its control, data, event and setup sub-protocols, built once. Its
// rows carry their default actions. The input is a mode byte and a
// message (FuzzProtocol.h). After a decoder accepted a message, the
// payload it left goes through the converter that the engine's action for
// that row calls.
#include "FuzzProtocol.h"
#include "VESOSESimProtoAction.h"
#include "VESOSimulationProtocol.h"

#include <cstring>

namespace {

veso_protocol_agent tree;
int engineContext = 0;

void convert(veso_protocol_command* row, const proto_msg_txrxarg* message);

// Every row's action: the converter of the row on what its decoder left
// (the payload in host order at the start of the buffer), then the row's
// default action.
int convertingAction(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    convert(row, message);
    return row->defaultAction != nullptr ? row->defaultAction(row, context, message) : 0;
}

int buildTree()
{
    if (initVESOSimProtocolAgent(&tree, &engineContext) != 0)
        return -1;
    for (int s = 0; s < getVSortedArraySize(&tree.subProtocols); s++) {
        auto* sub = (veso_protocol_agent*)getAtIndexVSortedArray(&tree.subProtocols, s);
        for (int r = 0; r < getVSortedArraySize(&sub->commands); r++) {
            auto* row = (veso_protocol_command*)getAtIndexVSortedArray(&sub->commands, r);
            row->overrideAction = convertingAction;
        }
    }
    return 0;
}

template <typename Record>
void intoRecord(int (*converter)(const char*, int32_t, Record*), const proto_msg_txrxarg* message)
{
    Record record;
    std::memset(&record, 0, sizeof(record));
    converter(message->buffer, message->length, &record);
}

template <typename Record, typename Element>
void intoList(int (*converter)(const char*, int32_t, Record*), const proto_msg_txrxarg* message)
{
    varray list;
    if (initVESOArray(&list, 4, 4, sizeof(Element)) != 0)
        return;
    Record record;
    std::memset(&record, 0, sizeof(record));
    record.list = &list;
    converter(message->buffer, message->length, &record);
    deleteVESOArray(&list);
}

void convertData(int code, const proto_msg_txrxarg* m)
{
    switch (code) {
    case 0x001: intoList<se_msgconv_subsim, sim_subscribe_row>(coreconvSubscribeSimulator, m); break;
    case 0x002: intoList<se_msgconv_subsim, sim_publish_row>(coreconvPublishSimulator, m); break;
    case 0x003: intoList<se_msgconv_updatesim, se_msgconv_update_entry>(coreconvUpdateSimulator, m); break;
    case 0x004: intoList<se_msgconv_unsubsim, int32_t>(coreconvUnsubscribeSimulator, m); break;
    case 0x005: intoList<se_msgconv_unsubsim, int32_t>(coreconvUnpublishSimulator, m); break;
    case 0x101: intoList<se_msgconv_subsim, se_msgconv_subsim_reply>(coreconvSubscribeSimulatorReply, m); break;
    case 0x102: intoList<se_msgconv_subsim, se_msgconv_pubsim_reply>(coreconvPublishSimulatorReply, m); break;
    }
}

void convertEvent(int code, const proto_msg_txrxarg* m)
{
    switch (code) {
    case 0x01: intoRecord(coreconvEvtPacingSimulator, m); break;
    case 0x02: intoRecord(coreconvEvtDefibSimulator, m); break;
    case 0x03: intoRecord(coreconvEvtChestCompSimulator, m); break;
    case 0x04: intoRecord(coreconvEvtSpO2ProbeSimulator, m); break;
    case 0x05: intoRecord(coreconvEvtNeedleDecompSimulator, m); break;
    case 0x06: intoRecord(coreconvEvtChestTubeSimulator, m); break;
    case 0x07: intoRecord(coreconvEvtHemCtrlSimulator, m); break;
    case 0x08: intoRecord(coreconvEvtCuffPressSimulator, m); break;
    case 0x09: intoRecord(coreconvEvtPulseDetectSimulator, m); break;
    case 0x0A: intoRecord(coreconvEvtConnectSimulator, m); break;
    case 0x0B: intoRecord(coreconvEvtDefibCalibSimulator, m); break;
    case 0x0C: intoRecord(coreconvEvtVentilateSimulator, m); break;
    case 0x0D: intoRecord(coreconvEvtIntubateSimulator, m); break;
    case 0x1B: break; // shutting down: no record
    case 0x1D: intoRecord(coreconvEvtCPRReportSimulator, m); break;
    default: intoRecord(coreconvEvtGenericEventSimulator, m); break;
    }
}

void convert(veso_protocol_command* row, const proto_msg_txrxarg* message)
{
    switch (row->owner->id) {
    case VESO_SIM_SUBPROTOCOL_DATA: convertData(row->code, message); break;
    case VESO_SIM_SUBPROTOCOL_EVENT: convertEvent(row->code, message); break;
    case VESO_SIM_SUBPROTOCOL_SETUP:
        if (row->code == 0x007)
            intoRecord(coreconvSetupFlushSimulator, message);
        else if (row->code == 0x008)
            intoRecord(coreconvPatientMonitorCalibration, message);
        break;
    }
}

} // namespace

VESO_FUZZ_PROTOCOL_TARGET(buildTree, &tree)
