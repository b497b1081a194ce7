// The data controller's application-protocol actions: a client's
// subscribe, publish, unsubscribe, unpublish, update and onset messages
// carried to the core service's patient data actions with the controller
// of the client's patient data service as context, and the onset-list
// reply built from the client's active ramps.
#pragma once

#include "VESOAppDataMessages.h"
#include "VESOPatientDataService.h"
#include "VESOProtocolAgent.h"

// The rows a 10004-byte reply holds: 8 + 48 n and 8 + 44 n payload bytes
// behind the headers.
#define VESO_PDC_SUBSCRIBE_REPLY_ROWS 208
#define VESO_PDC_PUBLISH_REPLY_ROWS 226

int actPatientDataControllerSubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actPatientDataControllerPublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actPatientDataControllerUnsubscribePatient(veso_protocol_command* row, void* context,
                                               proto_msg_txrxarg* message);
int actPatientDataControllerUnpublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actPatientDataControllerUpdatePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actPatientDataControllerOnsetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);
int actPatientDataControllerDrugPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message);

// Writes the onset-list reply into the message (its length on entry is the
// buffer's capacity): the new length, 0 when the client has no active ramp
// (the message left as it was), or -1.
int genPatientDataControllerOnsetListMsg(veso_protocol_agent* agent, int* mode, app_patdataservice_datacontroller* c,
                                         proto_msg_txrxarg* message);
