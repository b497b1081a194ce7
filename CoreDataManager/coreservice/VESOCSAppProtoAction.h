// The default actions of the application command tables: each turns a
// decoded command (payload in host order, in the message's buffer) into a
// core-service action with the message's address and attribute word as its
// source, writes the reply, if the command has one, into the same message
// and returns its byte-order mode. A length of 0 on return means nothing is
// to be sent; a caller never sends a message an action returned -1 for.
//
// Form: (row, context = veso_core_service*, message) -> mode, 0, or -1.
#pragma once

#include "VESOCSAppProtoConverters.h"
#include "VESOCoreServiceActions.h"

// How many apply conditions and compound commands may stand inside one
// another on one dispatching thread, the outermost counted.
constexpr int CS_APP_MAX_NESTED_COMMANDS = 2;

// Holds one level of nesting for as long as it lives; entered() is false
// when the limit was already reached (and nothing is held then).
class CSAppNestedCommandLevel {
public:
    CSAppNestedCommandLevel();
    ~CSAppNestedCommandLevel();
    CSAppNestedCommandLevel(const CSAppNestedCommandLevel&) = delete;
    CSAppNestedCommandLevel& operator=(const CSAppNestedCommandLevel&) = delete;
    bool entered() const { return mEntered; }

private:
    bool mEntered;
};

// Writes this file's actions into the static command tables; trees built
// afterwards run them. -1 when a row is missing.
int setCoreServiceAppProtocolDefaultActions();
// The list of {command, action} of a sub-protocol (control or data) that
// the call above writes, its length in count; null for another.
const veso_protocmd_action* getCoreServiceAppProtocolDefaultActions(uint8_t subProtocol, int* count);

int coreactLoadPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactStartPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactStopPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSpeedPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactPausePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactResetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactRewindPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactBookmarkPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactControlLabor(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactDrugPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactResetDrugPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactApplyCondPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSubscribeEvents(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);

int coreactAttachSimulatorToPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSetActivePatientType(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);

// ---- lists and the compound command (VESOCSAppProtoListAction.cpp) ----
int coreactGetPatientList(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactGetSimulatorList(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactGetPatientProfileList(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactGetPatientListReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactGetSimulatorListReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactGetPatientProfileListReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
// -1, or the OR of the nested results; sends nothing of its own.
int coreactCompoundCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
// A directory entry into a list-reply entry; -1 for a null entry.
int cdgsInfoToAppMsgGetPatientListReplyEntry(cs_info_list* list, void* out, const void* in);
int cdgsInfoToAppMsgGetSimulatorListReplyEntry(cs_info_list* list, void* out, const void* in);
int cdgsInfoToAppMsgGetPatientProfileListReplyEntry(cs_info_list* list, void* out, const void* in);

// ---- open, save, training case, version (VESOCSAppProtoOpenAction.cpp) ----
int coreactOpenPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSavePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSaveAsPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactImportPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactExportPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactRunTrainingCase(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSimulatorVersion(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
// Builds the run-training-case reply (mode 0) into the message; -1 with the
// message untouched when it cannot be built.
int sendRunTrainingCaseReply(veso_protocol_agent* agent, const msg_run_training_case_reply* record,
                             proto_msg_txrxarg* message);

// The defaults that do nothing: the length is cleared, 0 returned.
int coreactSubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactPublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactUnsubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactUnpublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactUpdatePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactOnsetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactUpdateBufVarsPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactLoadPatientReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactOpenPatientReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactStartPatientReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSubscribePatientReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactPublishPatientReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactImportPatientReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactBookmarkPatientReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactRunTrainingCaseReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSimulatorVersionReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int coreactSetActivePatientTypeReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
