// The application commands that read the directory or carry others: the
// patient and simulator lists with their 144-byte entries, the profile
// list and the list replies (consumed without answer), the compound
// command that runs its nested messages one after another, attaching a
// simulator and the active patient type.
//
// A compound command shares the nesting count of apply conditions, so a
// wrapper inside a wrapper runs and a third level is refused.
#include "VESOCSAppProtoAction.h"
#include "VESOCSAppProtoActionFrame.h"
#include "VESODataXBar.h"
#include "VESOProtocolByteOrder.h"

namespace {

using namespace csappaction;

constexpr uint32_t kListTrace = 0x20;
// The only attribute bits a client may set for its nested commands: no
// copy to the log engine, no event. Routing bits stay the server's.
constexpr cs_action_src_attr kCompoundAttributes = 0x1 | 0x2;
// A nested message must announce at least this many bytes. The loop in coreactCompoundCommand
// starts on 8 remaining bytes, so with 10 left any total is refused: it is either below 12 or
// above 10.
constexpr int kNestedHeader = 12; // a whole application header

// The row order matters: listReply takes index 0 for patients and index 2 for simulators. The
// table is static, so the returned pointer stays valid, and all callers share the same rows.
cs_adinfo_procgrp* cs_appproto_cdgsinfo_proc()
{
    static cs_adinfo_procgrp rows[] = {
        {(int32_t)sizeof(cdgs_patlist_elem), (int32_t)sizeof(app_patient_list_entry), 8, nullptr,
         cdgsInfoToAppMsgGetPatientListReplyEntry, {}},
        {(int32_t)sizeof(cdgs_patproflist_elem), (int32_t)sizeof(app_patientprofile_list_entry), 8, nullptr,
         cdgsInfoToAppMsgGetPatientProfileListReplyEntry, {}},
        {(int32_t)sizeof(cdgs_simlist_elem), (int32_t)sizeof(app_simulator_list_entry), 8, nullptr,
         cdgsInfoToAppMsgGetSimulatorListReplyEntry, {}},
    };
    return rows;
}

// The patient and simulator collectors share this signature, as the two builders share
// list_builder, so listReply can choose both with one flag and keep a single path for cleanup.
typedef int (*list_fn)(veso_core_general_service*, varray*, cs_adinfo_procgrp*);
typedef int (*list_builder)(veso_protocol_agent*, int*, const app_get_patlst_rpy_arg*, char*, int*);

// Collects the list into a fresh array and answers with it; -1 and no
// reply when the array, a collection or the builder fails.
int listReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, const char* trace,
              bool remoteToo, bool simulators)
{
    VESO_TRACE(kListTrace) << "Core Service acts on " << trace;
    action_frame frame;
    if (!openFrame(row, context, message, nullptr, &frame))
        return -1;
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(frame.core);
    if (ops == nullptr)
        return noReply(message, -1);
    // The collector, the conversion row and the builder further down must all follow the same
    // flag, because the row decides the entry size the array is made with.
    list_fn local = simulators ? ops->x_getSimulatorList : ops->x_getPatientList;
    cs_adinfo_procgrp* procRow = &cs_appproto_cdgsinfo_proc()[simulators ? 2 : 0];
    varray entries;
    // A missing collector is tested first, so the array is not made in that case and this return
    // has nothing to delete. Every exit after this line has to delete the array.
    if (local == nullptr || initVESOArray(&entries, 8, 8, (unsigned)procRow->convertedSize) != 0)
        return noReply(message, -1);
    veso_core_general_service* service = getCoreServiceDataGeneralService(frame.core);
    int result = local(service, &entries, procRow);
    // Patients of other servers go into the same array with the same conversion row. A missing
    // remote function counts as a failure, and -1 has all bits set, so a failure of either
    // collection survives the OR and the client never gets half a list.
    if (remoteToo && getDataXBarType(getCoreServiceDataXBar(frame.core)) == 1)
        result |= ops->x_getRemotePatientList == nullptr ? -1 : ops->x_getRemotePatientList(service, &entries, procRow);
    if (result == -1) {
        deleteVESOArray(&entries);
        return noReply(message, -1);
    }
    // The argument only points at the local array, so the array may be deleted only after reply
    // has returned.
    const app_get_patlst_rpy_arg arg = {0, &entries};
    list_builder build = simulators ? m_g_get_simulator_list_reply : m_g_get_patient_list_reply;
    const int mode = reply(message, -1, [&](int* m, char* work, int* length) { return build(frame.agent, m, &arg, work, length); });
    deleteVESOArray(&entries);
    // The mode goes back as the action's result. For a client's command
    // actCSAppServiceAgentGetAppProtocolCommand then uses it as the send mode, so it must not be
    // flattened to 0 here.
    return mode == -1 ? noReply(message, -1) : mode;
}

// Ends a message with result 0 and no reply, so that the caller sees it as handled and not as a
// failure.
int consumed(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, const char* trace)
{
    VESO_TRACE(kListTrace) << "Core Service acts on " << trace;
    action_frame frame;
    if (!openFrame(row, context, message, nullptr, &frame, false))
        return -1;
    return noReply(message, 0);
}

} // namespace

// Turns one directory element into one entry of the client's list. The list code reaches it
// through row 0 of the table above, with untyped pointers, so both must match the two sizes in
// that row.
int cdgsInfoToAppMsgGetPatientListReplyEntry(cs_info_list*, void* out, const void* in)
{
    if (out == nullptr || in == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const cdgs_patlist_elem* entry = (const cdgs_patlist_elem*)in;
    app_patient_list_entry* reply = (app_patient_list_entry*)out;
    reply->patientId = (uint32_t)entry->patientId;
    // What the directory keeps as the template id is what the client reads as the scenario id.
    reply->scenarioId = (uint32_t)entry->templateId;
    reply->state = (uint32_t)entry->state;
    reply->speed = entry->speed;
    std::memcpy(reply->name, entry->name, sizeof(reply->name));
    return 0;
}

int cdgsInfoToAppMsgGetSimulatorListReplyEntry(cs_info_list*, void* out, const void* in)
{
    if (out == nullptr || in == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const cdgs_simlist_elem* entry = (const cdgs_simlist_elem*)in;
    app_simulator_list_entry* reply = (app_simulator_list_entry*)out;
    reply->simulatorId = (uint32_t)entry->simulatorId;
    // The entry carries the patient the directory has as attached to this simulator, which lets a
    // client match it with the patient list.
    reply->patientId = (uint32_t)entry->attachedPatient;
    reply->state = (uint32_t)entry->state;
    // Copying the bytes keeps the bit pattern as it is, with no numeric conversion between the two
    // fields.
    std::memcpy(&reply->word, &entry->word, sizeof(reply->word));
    std::memcpy(reply->name, entry->name, sizeof(reply->name));
    return 0;
}

// Its row sits between the two that listReply selects, so removing it would shift the simulator
// row away from index 2.
int cdgsInfoToAppMsgGetPatientProfileListReplyEntry(cs_info_list*, void* out, const void* in)
{
    if (out == nullptr || in == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const cdgs_patproflist_elem* entry = (const cdgs_patproflist_elem*)in;
    app_patientprofile_list_entry* reply = (app_patientprofile_list_entry*)out;
    reply->profileId = (uint32_t)entry->profileId;
    std::memcpy(reply->name, entry->name, sizeof(reply->name));
    std::memcpy(reply->description, entry->description, sizeof(reply->description));
    return 0;
}

int coreactGetPatientList(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return listReply(row, context, message, "GetPatientList", true, false);
}

// Simulators come from the local collection only; the remote step is switched off because it
// collects patients.
int coreactGetSimulatorList(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return listReply(row, context, message, "GetSimulatorList", false, true);
}

int coreactGetPatientProfileList(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return consumed(row, context, message, "GetPatientProfileList");
}

int coreactGetPatientListReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return consumed(row, context, message, "get_patient_list_reply");
}

int coreactGetSimulatorListReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return consumed(row, context, message, "get_simulator_list_reply");
}

int coreactGetPatientProfileListReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return consumed(row, context, message, "get_patient_profile_list_reply");
}

// The payload has a marker in word 0, attributes in word 10 and the number of nested messages in
// word 11, followed by those messages back to back. Each one is copied out and passed to the
// agent's translate like a message of its own.
int coreactCompoundCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    VESO_TRACE(kListTrace) << "Core Service acts on compound_patient";
    action_frame frame;
    if (!openFrame(row, context, message, nullptr, &frame))
        return -1;
    const int head = VESO_APP_COMPOUND_HEAD_SIZE;
    // This has to come before the reads of words 0, 10 and 11, which do not check the length
    // themselves.
    if (message->length < head)
        return -1;
    const int32_t count = appGetInt32(message->buffer + 11 * VESO_APP_WORD_SIZE);
    if (count <= 0 || appGetInt32(message->buffer) != VESO_APP_COMPOUND_NESTED)
        return -1;
    // The object lives until the function returns, so the level covers every nested translate in
    // the loop below.
    CSAppNestedCommandLevel level;
    if (!level.entered())
        return -1;

    char buffer[kMessage];
    // The copy keeps the outer message's other fields, but gets its own buffer, so a nested
    // command cannot overwrite the messages still waiting in message->buffer.
    proto_msg_txrxarg nested = *message;
    nested.buffer = buffer;
    // The client can add the two allowed bits but cannot clear any. With 0x10 on the message and
    // 0x7 sent by the client, 0x7 & 0x3 gives 0x3 and the nested commands run with 0x13.
    nested.attribute = message->attribute | ((cs_action_src_attr)appGetInt32(message->buffer + 10 * VESO_APP_WORD_SIZE) &
                                             kCompoundAttributes);

    int remaining = message->length - head;
    const char* position = message->buffer + head;
    int result = 0;
    int stepped = 0;
    while (remaining >= 8 && stepped < count) {
        char header[VESO_PROTOCOL_HEADER_SIZE];
        // Only this copy is converted here. The bytes at position stay as received, because
        // headerToHostProtocolAgent converts the header again in the working buffer.
        std::memcpy(header, position, sizeof(header));
        protoCommandHeaderNetworkToHost(header, 0);
        int32_t total = 0;
        std::memcpy(&total, header + VESO_PROTOCOL_HEADER_TOTAL, sizeof(total));
        // The total counts the header too, so each round moves forward by at least 12 bytes and
        // never past the payload. A bad total ends the command with -1, but nested commands that
        // ran before it are not undone.
        if (total < kNestedHeader || total > remaining)
            return -1;
        // After the first failure the remaining messages are no longer run, yet they are still
        // stepped over, so their lengths and their number are checked all the same.
        if (result != -1 && frame.agent->translate != nullptr) {
            // Clearing first keeps the tail of a longer earlier message from showing behind a
            // shorter one.
            std::memset(buffer, 0, sizeof(buffer));
            std::memcpy(buffer, position, (size_t)total);
            nested.length = total;
            result |= headerToHostProtocolAgent(frame.agent, buffer, total, 0);
            if (result != -1)
                result |= frame.agent->translate(frame.agent, &nested, 0);
        }
        position += total;
        remaining -= total;
        stepped++;
    }
    // With a count of 3 and only two messages of 20 bytes, the loop ends at stepped 2 with nothing
    // left, and the result is -1 although both have run. Bytes behind the last counted message are
    // ignored.
    if (stepped < count)
        return -1;
    // The compound command has no answer of its own; a length above 0 would make the calling
    // wrapper send the request back.
    message->length = 0;
    return result;
}

int coreactAttachSimulatorToPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "attach_detach_simulator_to_patient", &frame))
        return -1;
    app_attach_sim_arg arg{};
    if (coreconvAttachSimulatorToPatient(message->buffer, message->length, &arg) != 0)
        return noReply(message, -1);
    // A request without a patient is accepted with 0 and changes nothing.
    if (arg.patientId == VESO_NO_PATIENT)
        return noReply(message, 0);
    return noReply(message, csAttachDetachSimulatorPatient(frame.core, &frame.source, &arg));
}

int coreactSetActivePatientType(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    VESO_TRACE(kListTrace) << "Core Service acts on set_qdx_patient_type";
    action_frame frame;
    if (!openFrame(row, context, message, nullptr, &frame))
        return -1;
    CSActivePatientType requested = 0;
    if (coreconvSetActivePatientType(message->buffer, message->length, &requested) != 0)
        return noReply(message, -1);
    // The result is not looked at. The reply instead carries the type read back from the data
    // manager, so the client learns what is in force, which need not be what it asked for.
    csSetActivePatientType(frame.core, &frame.source, requested);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(frame.core);
    // The request has already been passed on at this point, so this -1 only means that there is no
    // reply.
    if (ops == nullptr || ops->getCoreServiceActivePatientType == nullptr)
        return noReply(message, -1);
    const uint32_t type = ops->getCoreServiceActivePatientType(getCoreServiceDataGeneralService(frame.core));
    return reply(message, -1, [&](int* mode, char* work, int* length) {
        return m_g_set_active_patient_type_reply(frame.agent, mode, type, work, length);
    });
}
