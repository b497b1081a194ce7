// Splitting a patient's update list into messages that fit: a list that
// fits goes out as it is; a longer one is copied part by part into a
// working array of at most the part's rows.
#include "VESOCSPatientUpdateParts.h"

#include "CSLog.h"
#include "VESOAppDataMessages.h"
#include "VESOPatientDataController.h"

namespace {

int buildAndSend(veso_protocol_agent* app, int patientId, int kind, varray* rows, cs_update_part_send_fn send,
                 void* owner)
{
    // Not cleared: the builder writes every byte of the message it makes.
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    int mode = -1;
    int size = (int)sizeof(buffer);
    app_upt_pat_arg arg = {patientId, kind, rows};
    if (m_g_update_patient(app, &mode, &arg, buffer, &size) == -1)
        return -1;
    // -> sendToClient (VESOCSAppServiceAgentPatientData.cpp) for a client, sendToPeer
    // (VESOCorePatientDataService.cpp) for a peer server
    return send(owner, mode, buffer, size) < 0 ? -1 : 0;
}

} // namespace

int sendCSPatientUpdateParts(veso_protocol_agent* app, int patientId, int kind, varray* list, int rowsPerMessage,
                             cs_update_part_send_fn send, void* owner)
{
    VESO_REQUIRE(list != nullptr && send != nullptr && rowsPerMessage > 0);
    const int n = list->getSize(list);
    if (n <= rowsPerMessage)
        return buildAndSend(app, patientId, kind, list, send, owner);
    varray part;
    if (initVESOArray(&part, rowsPerMessage, 0, sizeof(patdata_update_row)) != 0)
        return -1;
    int rc = 0;
    for (int from = 0; from < n; from += rowsPerMessage) {
        part.reset(&part);
        for (int i = from; i < n && i < from + rowsPerMessage; i++)
            part.add(&part, -1, list->get(list, i));
        rc |= buildAndSend(app, patientId, kind, &part, send, owner);
    }
    deleteVESOArray(&part);
    return rc;
}
