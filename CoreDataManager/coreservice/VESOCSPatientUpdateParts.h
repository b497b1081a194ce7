// The value and override lists a patient data service's cycle hands its
// owner, sent as update messages of at most a given number of rows each:
// a cycle can bring more rows than one message of 10004 bytes holds, and
// each owner's headers leave it its own room. The application agent and
// the relay of a patient both send their lists this way.
#pragma once

#include "VESOMisc.h"
#include "VESOProtocolAgent.h"

// Sends one built message of size bytes in the given byte-order mode; 0,
// or -1 when the send failed.
typedef int (*cs_update_part_send_fn)(void* owner, int mode, char* buffer, int size);

// The update rows of one message whose headers and three words leave
// room bytes of the 10004.
constexpr int csUpdateRowsPerMessage(int headerBytes)
{
    return (VESO_PROTOCOL_MESSAGE_BUFFER - headerBytes - 12) / 8;
}

// Builds {patient id, kind, rows} update messages of the application
// protocol agent app, rowsPerMessage rows at most, in the list's order, and
// sends each with send(owner, ...). 0 when every part was built and sent,
// else -1 (the later parts are still tried).
int sendCSPatientUpdateParts(veso_protocol_agent* app, int patientId, int kind, varray* list, int rowsPerMessage,
                             cs_update_part_send_fn send, void* owner);
