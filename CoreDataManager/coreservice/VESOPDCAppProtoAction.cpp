// The data controller's application-protocol actions. Each gates on the
// controller's service handle, decodes the payload into working arrays,
// calls the core service's patient data action with a source built from
// the message, and writes the reply (subscribe, publish) or no reply into
// the same message. A reply of 10004 bytes holds 208 subscription or 226
// publication rows, so a request is cut to that many rows (with a warning)
// before any row is accepted: no id is handed out that the client never
// hears of.
#include "VESOPDCAppProtoAction.h"

#include "CSLog.h"
#include "VESOCSAppProtoConverters.h"
#include "VESOCoreServiceActions.h"

#include <cstring>

namespace {

// 208 subscription rows need 8 + 48 * 208 = 9992 bytes, which leaves 12 for what stands in front;
// a 209th would need 10040.
constexpr int kReplyBytes = 10004;

// What openFrame prepares for an action. The core and the source are filled in only when it
// returns true, so a refused frame must not be used.
struct pdc_frame {
    app_patdataservice_datacontroller* c;
    veso_core_service* core;
    cs_action_src source;
};

// Steps 1 to 3 of every request action; false when the action returns -1.
bool openFrame(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, pdc_frame* frame)
{
    frame->c = static_cast<app_patdataservice_datacontroller*>(context);
    // The row's agent is looked up here as well because listWithReply later hands it to the reply
    // builder without a further check.
    if (frame->c == nullptr || message == nullptr || message->buffer == nullptr || findAppProtocolAgent(row, nullptr) == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    // A controller whose service has no handle is turned away without a warning, unlike the bad
    // arguments above.
    if (getPatientDataServiceAgentServiceHandle(frame->c->owner) == -1)
        return false;
    frame->core = static_cast<veso_core_service*>(getPatientDataServiceAgentCoreService(frame->c->owner));
    // The source carries the message's own address and attribute, so the core service sees the
    // client as the sender.
    setCoreServiceActionSource(&frame->source, &message->address, &message->attribute);
    return true;
}

// Drops the rows past what the reply holds.
void capRows(varray* rows, int limit)
{
    int n = rows->getSize(rows);
    if (n <= limit)
        return;
    VESO_LOG(WARNING) << "Patient data request of " << n << " rows: only the first " << limit << " are taken";
    // Rows go from the end, so the first ones stay in their order. The size is read again each
    // time round because every removal changes it.
    while (rows->getSize(rows) > limit)
        rows->remove(rows, rows->getSize(rows) - 1);
}

using list_convert = int (*)(const char*, int, cs_msgconv_subpat*);
using list_action = int (*)(veso_core_service*, cs_action_src*, int, varray*, varray*);
using reply_build = int (*)(veso_protocol_agent*, int*, const app_sub_pat_arg*, char*, int*);

// The common path of subscribe and publish: decode, cap, run, build the reply. A return before the
// build leaves the message as it came; from the build on, its length is either the reply's or 0.
// The result is the mode the builder set, not the action's own result.
int listWithReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, int requestSize,
                  int replySize, int limit, list_convert convert, list_action action, reply_build build)
{
    pdc_frame f;
    if (!openFrame(row, context, message, &f))
        return -1;
    varray requests, replies;
    if (initVESOArray(&requests, 64, 32, requestSize) != 0)
        return -1;
    // The converter fills in the patient id and adds its rows to the array the record points to.
    cs_msgconv_subpat record = {0, &requests};
    if (convert(message->buffer, message->length, &record) != 0) {
        deleteVESOArray(&requests);
        return -1;
    }
    if (initVESOArray(&replies, 64, 32, replySize) != 0) {
        // From here on each way out must free whichever of the two arrays exist by then.
        deleteVESOArray(&requests);
        return -1;
    }
    capRows(&requests, limit);
    int rc = action(f.core, &f.source, record.patientId, &requests, &replies);
    deleteVESOArray(&requests);
    // Only -1 stops the reply. With other results the client is answered from the rows the action
    // put into replies.
    if (rc == -1) {
        deleteVESOArray(&replies);
        return -1;
    }
    // The reply is built apart and copied over in one go, so a failed build never leaves half a
    // reply in the message buffer.
    char work[kReplyBytes];
    std::memset(work, 0, sizeof(work));
    int mode = -1;
    // In: the room in work. Out: the length of the finished reply.
    int length = kReplyBytes;
    app_sub_pat_arg arg = {record.patientId, &replies};
    if (build(findAppProtocolAgent(row, nullptr), &mode, &arg, work, &length) == -1) {
        // The request must not travel back as if it were the answer, so its length is cleared. The
        // mode, -1 unless the builder changed it, is still returned.
        message->length = 0;
    } else {
        std::memcpy(message->buffer, work, (size_t)length);
        message->length = length;
    }
    deleteVESOArray(&replies);
    return mode;
}

// The request actions without reply: decode into rows of the given size,
// run, set the length to 0 and return the action's result.
template <typename Record, typename Convert, typename Run>
int withoutReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, int rowSize,
                 int capacity, Convert convert, Run run)
{
    // The callback gets this frame and the decoded record, and is reached only if the frame opened
    // and the payload converted.
    pdc_frame f;
    if (!openFrame(row, context, message, &f))
        return -1;
    varray rows;
    // Integer halving: a capacity of 195 gives 97 for the third argument.
    if (initVESOArray(&rows, capacity, capacity / 2, rowSize) != 0)
        return -1;
    Record record{};
    // Must be set before the conversion, which writes its rows through this pointer.
    record.list = &rows;
    if (convert(message->buffer, message->length, &record) != 0) {
        deleteVESOArray(&rows);
        return -1;
    }
    int rc = run(f, record);
    deleteVESOArray(&rows);
    // Reached also when the action failed, so once the payload is decoded nothing is sent back.
    // The refusals above leave the length alone.
    message->length = 0;
    return rc;
}

} // namespace

int actPatientDataControllerSubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return listWithReply(row, context, message, sizeof(patsub_request_row), sizeof(patsub_reply_row),
                         VESO_PDC_SUBSCRIBE_REPLY_ROWS, coreconvSubscribePatient, csSubscribePatient,
                         m_g_subscribe_patient_reply);
}

int actPatientDataControllerPublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return listWithReply(row, context, message, sizeof(patpub_request_row), sizeof(patpub_reply_row),
                         VESO_PDC_PUBLISH_REPLY_ROWS, coreconvPublishPatient, csPublishPatient,
                         m_g_publish_patient_reply);
}

int actPatientDataControllerUnsubscribePatient(veso_protocol_command* row, void* context,
                                               proto_msg_txrxarg* message)
{
    // Each row is 4 bytes. Unpublish below takes the same record type and sizes and differs only
    // in converter and action.
    return withoutReply<cs_msgconv_unsubpat>(row, context, message, 4, 195, coreconvUnsubscribePatient,
                                             [](pdc_frame& f, cs_msgconv_unsubpat& r) {
                                                 return csUnsubscribePatient(f.core, &f.source, r.patientId, r.list);
                                             });
}

int actPatientDataControllerUnpublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return withoutReply<cs_msgconv_unsubpat>(row, context, message, 4, 195, coreconvUnpublishPatient,
                                             [](pdc_frame& f, cs_msgconv_unsubpat& r) {
                                                 return csUnpublishPatient(f.core, &f.source, r.patientId, r.list);
                                             });
}

int actPatientDataControllerUpdatePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return withoutReply<cs_msgconv_updatepat>(
        row, context, message, sizeof(patdata_update_row), 195, coreconvUpdatePatient,
        [](pdc_frame& f, cs_msgconv_updatepat& r) {
            // One message type carries four kinds of change, and the decoded mode picks the core
            // action. All four get the same rows.
            switch (r.mode) {
            case VESO_UPDATE_KIND_CHANGE:
                return csUpdatePatient(f.core, &f.source, r.patientId, r.list);
            case VESO_UPDATE_KIND_OVERRIDE:
                return csOverridePatient(f.core, &f.source, r.patientId, r.list);
            case VESO_UPDATE_KIND_RESET:
                return csOverrideResetPatient(f.core, &f.source, r.patientId, r.list);
            case VESO_UPDATE_KIND_FLUIDS:
                return csDeltaUpdatePatient(f.core, &f.source, r.patientId, r.list);
            default:
                // An unknown mode runs no action, but the message is still emptied, as
                // withoutReply does that after the callback.
                return -1;
            }
        });
}

int actPatientDataControllerOnsetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return withoutReply<cs_msgconv_onsetpat>(
        row, context, message, sizeof(patdata_onset_row), 195, coreconvOnsetPatient,
        [](pdc_frame& f, cs_msgconv_onsetpat& r) {
            // As with updates, the mode picks the action: a plain ramp, an override ramp or a
            // fluid change.
            switch (r.mode) {
            case VESO_ONSET_KIND_RAMP:
                return csOnsetPatient(f.core, &f.source, r.patientId, r.list);
            case VESO_ONSET_KIND_OVERRIDE:
                return csOnsetOverridePatient(f.core, &f.source, r.patientId, r.list);
            case VESO_ONSET_KIND_FLUIDS:
                return csDeltaOnsetPatient(f.core, &f.source, r.patientId, r.list);
            default:
                return -1;
            }
        });
}

int actPatientDataControllerDrugPatient(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    if (message != nullptr)
        message->length = 0;
    return 0;
}

int genPatientDataControllerOnsetListMsg(veso_protocol_agent* agent, int* mode, app_patdataservice_datacontroller* c,
                                         proto_msg_txrxarg* message)
{
    // The length must be above 0 because on entry it states the room in the buffer, not the size
    // of a message.
    if (agent == nullptr || mode == nullptr || c == nullptr || message == nullptr || message->buffer == nullptr ||
        message->length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    varray items, rows;
    if (initVESOArray(&items, 256, 128, sizeof(patdata_onset_item)) != 0) {
        message->length = 0;
        return -1;
    }
    if (initVESOArray(&rows, 256, 128, sizeof(app_onsetlist_reply_row)) != 0) {
        deleteVESOArray(&items);
        message->length = 0;
        return -1;
    }
    int n = getDataControllerOnSetableVariableList(c, &items);
    // A negative count is a failure. At 0 the block below is skipped, so the message stays
    // untouched and 0 is returned.
    int rc = n < 0 ? -1 : 0;
    if (n > 0) {
        for (int i = 0; i < items.getSize(&items); i++) {
            auto* item = static_cast<const patdata_onset_item*>(items.get(&items, i));
            app_onsetlist_reply_row r{};
            // The leading bytes of the name field are taken as the publication id, as raw bytes
            // and not as text to parse. memcpy does this without regard to alignment.
            std::memcpy(&r.publicationId, item->name, sizeof(r.publicationId));
            r.control = item->snapshot.changed;
            r.target = item->snapshot.target;
            r.duration = item->snapshot.duration_ms;
            r.remaining = item->snapshot.remaining_ms;
            rows.add(&rows, -1, &r);
        }
        // A copy of the capacity goes to the builder, which replaces it with the reply's length.
        // Unlike listWithReply, this builds straight into the message buffer.
        int length = message->length;
        app_sub_pat_arg arg = {c->patient_id, &rows};
        rc = m_g_onsetlist_patient_reply(agent, mode, &arg, message->buffer, &length) == -1 ? -1 : length;
        if (rc > 0)
            message->length = length;
    }
    // All paths past the two initialisations meet here, with or without rows, so both arrays are
    // freed once.
    deleteVESOArray(&rows);
    deleteVESOArray(&items);
    return rc;
}
