// The application commands that bring a patient in or write it out: open,
// save, save as, import and export (which do nothing), the training case
// that opens and starts a patient in one request, and the simulator's
// version. Open takes no lock; save and save as run under the patient's
// read lock taken by their core service actions.
#include "VESOCSAppProtoAction.h"
#include "VESOCSAppProtoActionFrame.h"

#include <algorithm>

namespace {

using namespace csappaction;

constexpr int kWord = VESO_APP_WORD_SIZE;

// Callers use this before word(), which reads without any check: holding 2 words allows the
// indexes 0 and 1.
bool holdsWords(const proto_msg_txrxarg* message, int words)
{
    return message->length >= words * kWord;
}

int32_t word(const proto_msg_txrxarg* message, int index)
{
    return appGetInt32(message->buffer + index * kWord);
}

} // namespace

// Reduces the reply's mode to 0 or -1, so the training case action returns plain success and its
// reply goes out with mode 0.
int sendRunTrainingCaseReply(veso_protocol_agent* agent, const msg_run_training_case_reply* record,
                             proto_msg_txrxarg* message)
{
    if (message == nullptr || message->buffer == nullptr || record == nullptr)
        return -1;
    return reply(message, 0, [&](int* mode, char* work, int* length) {
               return m_g_run_trainingcase_reply(agent, mode, record, work, length);
           }) == -1
               ? -1
               : 0;
}

int coreactOpenPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "OpenPatient", &frame))
        return -1;
    cs_msgconv_openpat record{};
    // A request that cannot be decoded gets no reply, whereas a patient that fails to load below
    // is still answered.
    if (coreconvOpenPatient(message->buffer, message->length, &record) != 0) {
        VESO_WARN_INVALID();
        return noReply(message, -1);
    }
    // The second decoded value selects what is opened; the first takes no part in opening and is
    // only handed to the reply builder.
    const int patientId = csOpenPatient(frame.core, &frame.source, record.second);
    const bool opened = patientId != VESO_NO_PATIENT;
    const app_open_rpy_detail detail = {record.second, record.first};
    const app_proto_cmd_arg arg = {patientId, &detail, 0};
    // The reply is built for both outcomes. After a failed load it carries VESO_NO_PATIENT and a
    // final flag of 0.
    const int mode = reply(message, -1, [&](int* m, char* work, int* length) {
        return m_g_open_patient_reply(frame.agent, m, &arg, work, length, opened ? 1 : 0);
    });
    // Success is logged only when the reply could be built too, while a failed load is logged in
    // either case.
    if (mode != -1 && opened)
        VESO_LOG(INFO) << "Patient loaded";
    if (!opened)
        VESO_LOG(WARNING) << "Patient load failed";
    return mode;
}

int coreactSavePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "save_patient", &frame))
        return -1;
    cs_msgconv_savepat record{};
    if (coreconvSavePatient(message->buffer, message->length, &record) != 0)
        return noReply(message, -1);
    // The status starts at 1 and drops to 0 only when csSavePatient returns -1. A request for
    // VESO_NO_PATIENT skips the save and is answered with status 1.
    app_save_pat_rpy_arg arg = {record.patientId, 1};
    if (record.patientId != VESO_NO_PATIENT) {
        VESO_LOG(INFO) << "Saving patient for patref " << record.patientId << " and sceid " << record.second;
        arg.status = csSavePatient(frame.core, &frame.source, record.patientId, record.second) == -1 ? 0 : 1;
    }
    return reply(message, -1,
                 [&](int* mode, char* work, int* length) { return m_g_save_patient_reply(frame.agent, mode, &arg, work, length); });
}

// The name comes as n bytes without a zero byte (the client library writes
// it so); it is copied into a zeroed 128-byte field. The decoder refuses a
// name beyond 127 bytes; the cut here keeps the copy within the field
// whatever road the message took.
int coreactSaveAsPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "saveas_patient", &frame))
        return -1;
    // The three words are the patient, the scenario and the length of the name, which starts right
    // behind them.
    if (!holdsWords(message, 3))
        return noReply(message, -1);
    const int32_t patientId = word(message, 0);
    const int32_t scenarioId = word(message, 1);
    const int32_t given = word(message, 2);
    // The announced length must fit into what really arrived. With 5 bytes behind the three words,
    // 5 is accepted and 6 is refused.
    if (given <= 0 || given > message->length - 3 * kWord)
        return noReply(message, -1);
    char name[CDGS_LIST_NAME_SIZE] = {};
    // A length of 200 is cut to 127, so the last byte of the field keeps the zero from its
    // initialiser and the name is always terminated.
    const int nameLength = std::min<int>(given, CDGS_LIST_NAME_SIZE - 1);
    std::memcpy(name, message->buffer + 3 * kWord, (size_t)nameLength);
    // Without a patient nothing is saved, and VESO_NO_PATIENT goes into the reply as the result.
    const int result = patientId == VESO_NO_PATIENT
                           ? VESO_NO_PATIENT
                           : csSaveAsPatient(frame.core, &frame.source, patientId, scenarioId, nameLength, name);
    // Both structures point at locals, the detail at name and the argument at the detail, so they
    // are valid only until this function returns.
    const app_name_pat_detail detail = {result, name};
    const app_proto_cmd_arg arg = {patientId, &detail, 0};
    const int mode = reply(message, -1, [&](int* m, char* work, int* length) {
        return m_g_saveas_patient_reply(frame.agent, m, &arg, work, length);
    });
    return mode == -1 ? noReply(message, -1) : mode;
}

int coreactImportPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "import_patient", &frame, false))
        return -1;
    return noReply(message, 0);
}

int coreactExportPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "export_patient", &frame, false))
        return -1;
    return noReply(message, 0);
}

// The training case's patient is started through the start action (lock
// and owner check), and any patient it cannot start is removed again.
int coreactRunTrainingCase(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "run training case", &frame, false))
        return -1;
    // Every later outcome is reported through this agent, so its absence ends the command before
    // any patient is opened.
    if (frame.agent == nullptr) {
        VESO_LOG(ERROR) << "Running training case error";
        return -1;
    }
    if (!holdsWords(message, 2))
        return noReply(message, -1);
    msg_run_training_case_reply record = {word(message, 0), word(message, 1), 0, 0};
    // The request has been read into the record by now. If building a reply fails further down,
    // the function can still return 0, and a length left above 0 would then make the calling
    // wrapper send the request's bytes back.
    message->length = 0;
    veso_core_service* core = frame.core;
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    // The outcome is told to the client in record.result: 1 for started, 3 when the patient could
    // not be opened, 4 when the data manager has no such patient after opening, and 8 when the
    // start failed.
    const int patientId = x_openPatient(core, &frame.source, record.trainingCaseId);
    if (patientId == VESO_NO_PATIENT) {
        VESO_LOG(ERROR) << "Failed to load sce " << record.trainingCaseId;
        record.result = 3;
    } else if (ops->getCoreDataManagerMEPatient == nullptr || ops->getCoreDataManagerMEPatient(manager, patientId) == nullptr) {
        VESO_LOG(ERROR) << "Failed to create patient for training case id " << record.trainingCaseId;
        record.result = 4;
        // The patient was opened just before, so it has to be taken down here; the client never
        // learns its id, as patientId is filled in only on success.
        csStopPatient(core, &frame.source, patientId);
    } else if (csStartPatient(core, &frame.source, patientId) == -1) {
        VESO_LOG(ERROR) << "Failed to start patient " << patientId;
        record.result = 8;
        csStopPatient(core, &frame.source, patientId);
    } else {
        record.patientId = patientId;
        record.result = 1;
        VESO_LOG(INFO) << "Sending training case Reply";
        // Here a reply that cannot be sent makes the command fail, but the patient stays started.
        if (sendRunTrainingCaseReply(frame.agent, &record, message) == -1) {
            VESO_LOG(ERROR) << "Failed to send training case start was a success";
            return -1;
        }
        return 0;
    }
    // For the three failures the send result is ignored and the command counts as handled, since
    // the record was the only thing left to deliver.
    sendRunTrainingCaseReply(frame.agent, &record, message);
    return 0;
}

int coreactSimulatorVersion(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "simulator version", &frame, false))
        return -1;
    app_mg_simulator_version_reply version{};
    // The structure is zeroed and the copy stops one byte short of the field, so a version text of
    // any length ends in a zero byte.
    std::strncpy(version.version, PELORIN_VERSION_TEXT, sizeof(version.version) - 1);
    version.word = 0;
    version.status = 1;
    const int mode = reply(message, 0, [&](int* m, char* work, int* length) {
        return m_g_simulator_version_reply(frame.agent, m, &version, work, length);
    });
    // Success is returned as 0 and not as the mode from reply, unlike the list commands.
    return mode == -1 ? noReply(message, -1) : 0;
}
