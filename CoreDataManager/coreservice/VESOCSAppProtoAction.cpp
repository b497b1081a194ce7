// The application command actions: the frame they share (log line,
// argument checks, the application agent that owns the row, the source
// built from the message), the patient lifecycle commands, apply condition,
// the event subscription and the defaults that do nothing.
//
// A reply is built in a zeroed work area of the protocol's message size on
// the action's stack and copied once into the message; a builder's failure
// leaves the message as it came.
#include "VESOCSAppProtoAction.h"
#include "VESOCSAppProtoActionFrame.h"

#include "CSLog.h"
#include "VESOAppDataMessages.h"

#include <cstring>
#include <ios>
#include <iterator>

namespace {

using namespace csappaction;

// This bit is ORed into the attribute word of a message that apply condition unwraps, so the other
// attribute bits survive. Per the header, actions build their source from that word, so the nested
// command carries the mark into its own source.
constexpr cs_action_src_attr kNoEvent = 0x2;

// The count is kept per thread because nesting follows the call stack of one dispatch; a counter
// shared by threads would let two unrelated dispatches use up each other's levels.
// CSAppNestedCommandLevel is what moves it, up in the constructor and down in the destructor.
thread_local int tNestedCommands = 0;

// The shared body of the commands that take the patient and one more word
// and send nothing back: the callee's result, 0 without a patient.
template <typename Record, typename Convert, typename Call>
int wordCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, const char* word,
                Convert convert, Call call)
{
    action_frame frame;
    // The early return must not go through noReply, which writes to the message: openFrame also
    // fails when the message itself is null. Once the frame is open, every later exit here clears
    // the length, so nothing is sent back.
    if (!openFrame(row, context, message, word, &frame))
        return -1;
    Record record{};
    if (convert(message->buffer, message->length, &record) != 0)
        return noReply(message, -1);
    // A payload that names no patient is accepted and reported as 0, without the callee being run.
    // Callers of this template can therefore rely on a real patient id in their lambda, though not
    // on the patient existing.
    const int result = record.patientId == VESO_NO_PATIENT ? 0 : call(frame, record);
    return noReply(message, result);
}

// Drug and reset drug share this frame; the name lives in the action's own
// 32-byte field.
int drugCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, const char* word,
                bool reset)
{
    // A null word is allowed here: openFrame then skips its log line but makes the same checks.
    // The drug command uses that, while reset drug passes its own word.
    action_frame frame;
    if (!openFrame(row, context, message, word, &frame))
        return -1;
    char name[CS_CONV_NAME_SIZE] = {};
    cs_msgconv_drugpat record{};
    // The converter writes the name through this pointer, so the buffer has to be attached before
    // the conversion and must outlive the core call below, because the parameters may point at it
    // too. It starts zeroed, so it reads as an empty text when the payload carries no name.
    record.name = name;
    const int converted = reset ? coreconvResetDrugPatient(message->buffer, message->length, &record)
                                : coreconvDrugPatient(message->buffer, message->length, &record);
    if (converted != 0)
        return noReply(message, -1);
    app_drug_admin_para parameters{};
    parameters.kind = record.kind;
    // A reset payload has no administration or amount words, so for a reset these parameters keep
    // their zeroes. The amount is copied bit for bit from the converted word rather than assigned,
    // since an assignment could convert the value numerically instead of keeping its bits.
    if (!reset) {
        parameters.administration = record.word1;
        std::memcpy(&parameters.amount, &record.word2, sizeof(parameters.amount));
    }
    // The test for a reset is needed because reset drug has its own kind codes, and one of them
    // could equal the code for a drug given by id. A reset therefore always passes the name
    // buffer, which stays empty for the kind without a name.
    if (record.kind == VESO_APP_DRUG_BY_ID && !reset)
        parameters.drugId = (uint32_t)record.number;
    else
        parameters.drugName = name;
    // The patient is tested after the payload was converted, so a malformed payload gives -1 even
    // when it names no patient, and a well-formed one without a patient gives 0.
    if (record.patientId == VESO_NO_PATIENT)
        return noReply(message, 0);
    const int result = reset ? csResetDrugPatient(frame.core, &frame.source, record.patientId, &parameters)
                             : csDrugPatient(frame.core, &frame.source, record.patientId, &parameters);
    return noReply(message, result);
}

// Shared body of the default actions. Clearing the length tells the caller that there is nothing
// to send; a null message is tolerated, and row and context are not looked at, so these actions
// cannot fail.
int doNothing(proto_msg_txrxarg* message)
{
    if (message != nullptr)
        message->length = 0;
    return 0;
}

} // namespace

// The level is decided from the count before it is raised. With the limit of 2, the outermost
// command sees 0 and enters, one nested in it sees 1 and enters, and a third sees 2, is refused
// and leaves the count alone.
CSAppNestedCommandLevel::CSAppNestedCommandLevel() : mEntered(tNestedCommands < CS_APP_MAX_NESTED_COMMANDS)
{
    if (mEntered)
        tNestedCommands++;
}

CSAppNestedCommandLevel::~CSAppNestedCommandLevel()
{
    // Only an object that raised the count lowers it. Without this test a refused level would take
    // away one still held by an enclosing command, and deeper nesting would then be let through.
    // Copying is deleted in the header for the same reason: two copies would lower the count
    // twice.
    if (mEntered)
        tNestedCommands--;
}

int coreactLoadPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    // The last argument lifts the need for an application agent, so a load goes ahead even when
    // none is found for the row. The other commands in this source refuse such a row.
    if (!openFrame(row, context, message, "load_patient", &frame, false))
        return -1;
    varray values;
    // The array is filled by the converter and read by the load operation. From here on each way
    // out has to delete it, which is why the failing conversion below does so before it returns.
    if (initVESOArray(&values, 3813, 0, sizeof(cs_msgconv_load_element)) != 0)
        return noReply(message, -1);
    cs_msgconv_loadpat record = {0, &values};
    if (coreconvLoadPatient(message->buffer, message->length, &record) != 0) {
        deleteVESOArray(&values);
        return noReply(message, -1);
    }
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(frame.core);
    // A missing operations table or load operation is folded into the "no patient" result, so that
    // the array is deleted on one common path before the failure is reported.
    const int patientId = ops == nullptr || ops->x_loadPatient == nullptr
                              ? VESO_NO_PATIENT
                              : ops->x_loadPatient(getCoreServiceDataManager(frame.core), &frame.source, &values);
    deleteVESOArray(&values);
    if (patientId == VESO_NO_PATIENT)
        return noReply(message, -1);
    // The first word of the request goes back in the reply beside the new patient id, so the
    // requester can match the answer to what it asked for.
    const app_load_pat_detail detail = {record.id, 0, nullptr};
    const app_proto_cmd_arg arg = {patientId, &detail, 0};
    // The mode starts at -1 and the builder is handed a pointer to it. If the builder succeeds
    // without setting a mode, the action still returns -1, and by the header's rule the caller
    // does not send the message.
    return reply(message, -1,
                 [&](int* mode, char* work, int* length) { return m_g_load_patient_reply(frame.agent, mode, &arg, work, length); });
}

int coreactStartPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "start_patient", &frame))
        return -1;
    cs_msgconv_startpat record{};
    if (coreconvStartPatient(message->buffer, message->length, &record) != 0)
        return noReply(message, -1);
    // The status starts as 0 and becomes 1 only after a start that did not return -1. A missing
    // patient or a failed start is thus still answered, with status 0, whereas a payload that
    // cannot be converted gets no reply at all.
    app_start_pat_rpy_arg arg = {record.patientId, 0};
    if (record.patientId != VESO_NO_PATIENT && csStartPatient(frame.core, &frame.source, record.patientId) != -1)
        arg.status = 1;
    return reply(message, -1,
                 [&](int* mode, char* work, int* length) { return m_g_start_patient_reply(frame.agent, mode, &arg, work, length); });
}

int coreactStopPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    // The stop payload has the same shape as the start payload, so both share one record type.
    // Unlike start, stop sends no reply; the result of csStopPatient is the action's return value.
    return wordCommand<cs_msgconv_startpat>(row, context, message, "stop_patient", coreconvStopPatient,
                                            [&](action_frame& f, const cs_msgconv_startpat& r) {
                                                return csStopPatient(f.core, &f.source, r.patientId);
                                            });
}

int coreactSpeedPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    const int result = wordCommand<cs_msgconv_speedpat>(row, context, message, "speed_patient", coreconvSpeedPatient,
                                                        [&](action_frame& f, const cs_msgconv_speedpat& r) {
                                                            // The outcome of the speed change is dropped and 0
                                                            // returned, so -1 from this action means a bad frame
                                                            // or a payload that could not be converted, not a
                                                            // refused speed.
                                                            csSpeedPatient(f.core, &f.source, r.patientId, r.speed);
                                                            return 0;
                                                        });
    return result;
}

int coreactPausePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return wordCommand<cs_msgconv_pauseresumepat>(
        row, context, message, "pause_patient", coreconvPausePatient,
        [&](action_frame& f, const cs_msgconv_pauseresumepat& r) {
            // The converter lets through only 0 and 1 for this word, so the else branch stands for
            // exactly 0, resume. If more values were ever accepted there, they would all resume
            // the patient.
            if (r.paused == 1)
                csPausePatient(f.core, &f.source, r.patientId);
            else
                csResumePatient(f.core, &f.source, r.patientId);
            return 0;
        });
}

int coreactResetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return wordCommand<cs_msgconv_rstpat>(row, context, message, "reset_patient", coreconvResetPatient,
                                          [&](action_frame& f, const cs_msgconv_rstpat& r) {
                                              return csResetPatient(f.core, &f.source, r.patientId, r.second);
                                          });
}

int coreactRewindPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return wordCommand<cs_msgconv_rwdpat>(row, context, message, "rewind_patient", coreconvRewindPatient,
                                          [&](action_frame& f, const cs_msgconv_rwdpat& r) {
                                              // std::hex stays in force on the stream until it is
                                              // changed, hence std::dec before the bookmark
                                              // number. With patient 26 and bookmark 12 the line
                                              // shows 1a and 12.
                                              VESO_LOG(INFO) << "Rewind patient " << std::hex << r.patientId
                                                             << " Bookmark " << std::dec << r.snapshotId;
                                              return csRewindPatient(f.core, &f.source, r.patientId, r.snapshotId);
                                          });
}

// Labour control sends nothing back and reports 0 whatever the patient did.
int coreactControlLabor(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    // The fixed 0 covers the labour call itself. A frame that does not open or a payload shorter
    // than its three words still gives -1, through wordCommand.
    return wordCommand<cs_msgconv_controllabor>(row, context, message, "control_labor", coreconvControlLabor,
                                                [&](action_frame& f, const cs_msgconv_controllabor& r) {
                                                    csControlLabor(f.core, &f.source, r.patientId, r.code, r.value);
                                                    return 0;
                                                });
}

int coreactBookmarkPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "bookmark_patient", &frame))
        return -1;
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(frame.core);
    // The patient lookup is needed after the bookmark is taken, so its presence is tested before
    // anything is done. Failing here leaves the message, including its length, as it came.
    if (getCoreServiceDataManager(frame.core) == nullptr || ops == nullptr || ops->getCoreDataManagerCMPatient == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    cs_msgconv_bkpat record{};
    if (coreconvBookmarkPatient(message->buffer, message->length, &record) != 0)
        return noReply(message, -1);
    const int bookmarkId = record.patientId == VESO_NO_PATIENT
                               ? VESO_NO_PATIENT
                               : csBookmarkPatient(frame.core, &frame.source, record.patientId, record.name);
    // The reply is built only for a patient that the data manager knows under this id. Otherwise
    // the action returns -1 with the message unchanged, whatever bookmark id came back above.
    if (ops->getCoreDataManagerCMPatient(getCoreServiceDataManager(frame.core), record.patientId) == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    app_bookmark_record bookmark{};
    bookmark.bookmarkId = bookmarkId;
    // The copy takes as many bytes as the reply's name field has, not as many as the text is long,
    // so the converter's name field must be at least that large. Keep the two sizes in step when
    // changing either.
    std::memcpy(bookmark.name, record.name, sizeof(bookmark.name));
    VESO_LOG(INFO) << "Bookmarking patient patref " << std::hex << record.patientId << " name <" << record.name
                   << "> bookref " << bookmarkId;
    const app_bookmark_pat_arg arg = {record.patientId, &bookmark};
    // The mode starts at 0 here, not at -1 as for load and start, so a builder that succeeds
    // without touching it yields a result of 0.
    return reply(message, 0, [&](int* mode, char* work, int* length) {
        return m_g_bookmark_patient_reply(frame.agent, mode, &arg, work, length);
    });
}

int coreactDrugPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return drugCommand(row, context, message, nullptr, false);
}

int coreactResetDrugPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return drugCommand(row, context, message, "resetdrug_patient", true);
}

// Takes a command wrapped inside this one, moves it to the front of the same message and
// dispatches it through the agent as if it had arrived alone. Any reply the nested action writes
// therefore lands in this message, and its result becomes this action's result.
int coreactApplyCondPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "applycond_patient", &frame))
        return -1;
    constexpr int head = 3 * VESO_APP_WORD_SIZE;
    // The length is tested first, so the second word is read only when it lies in the payload. The
    // head is three words, 12 bytes: a length of 12 is refused because nothing is wrapped, and 13
    // is the shortest that goes on.
    if (message->length <= head || appGetInt32(message->buffer + VESO_APP_WORD_SIZE) != VESO_APP_APPLYCOND_WRAPPED)
        return -1;
    // The level has to live until the nested dispatch has returned. As a local it does: the return
    // expression below is evaluated before the destructor runs. Making it a temporary, or closing
    // a block around it, would drop the count too early and defeat the limit.
    CSAppNestedCommandLevel level;
    if (!level.entered())
        return -1;
    // From this line on the message is being rewritten, so a later -1 no longer leaves it as it
    // came. That is acceptable because a caller does not send a message whose action returned -1.
    message->attribute |= kNoEvent;
    message->length -= head;
    // Source and target overlap whenever the wrapped part is longer than the head, which rules out
    // memcpy. The length was reduced first, so exactly the wrapped bytes are moved: 40 bytes in
    // all means 28 bytes moved down by 12.
    std::memmove(message->buffer, message->buffer + head, (size_t)message->length);
    // The wrapped command brings a header of its own, which must be in host order before the agent
    // can dispatch on it. This works on the buffer's start, so it has to follow the move.
    if (headerToHostProtocolAgent(frame.agent, message->buffer, message->length, 0) != 0)
        return -1;
    if (frame.agent->translate == nullptr)
        return -1;
    return frame.agent->translate(frame.agent, message, 0);
}

int coreactSubscribeEvents(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    action_frame frame;
    if (!openFrame(row, context, message, "subscribe events", &frame))
        return -1;
    app_subscribe_evts_arg argument{};
    if (coreconvSubscribeEvents(message->buffer, message->length, &argument) != 0)
        return noReply(message, -1);
    // The subscription runs while the argument is evaluated, before noReply clears the length, and
    // its result is returned unchanged.
    return noReply(message, csSubscribeEvents(frame.core, &frame.source, &argument));
}

int coreactSubscribePatient(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactPublishPatient(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactUnsubscribePatient(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactUnpublishPatient(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

// Two rows of the data table lead here, the update command and its NOLOG variant, so a change made
// here affects both.
int coreactUpdatePatient(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactOnsetPatient(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactUpdateBufVarsPatient(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

// The actions for replies end the exchange: with the length cleared, a reply that arrives is not
// itself answered. The same holds for the other reply actions below.
int coreactLoadPatientReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactOpenPatientReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactStartPatientReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactSubscribePatientReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactPublishPatientReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactImportPatientReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactBookmarkPatientReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactRunTrainingCaseReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactSimulatorVersionReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

int coreactSetActivePatientTypeReply(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    return doNothing(message);
}

namespace {

// Each command of the application protocol that the core service acts on,
// with its action: the one list that start-up writes into the command
// tables, from which every agent's tree takes its rows' actions when it is
// built. A client's application agent runs its own action in front of
// each (actCSAppServiceAgentGetAppProtocolCommand), which calls this one.
const veso_protocmd_action kControlActions[] = {
    {VESO_APP_CMD_GET_PATIENT_LIST, coreactGetPatientList},
    {VESO_APP_CMD_GET_PATIENT_LIST_REPLY, coreactGetPatientListReply},
    {VESO_APP_CMD_GET_SIMULATOR_LIST, coreactGetSimulatorList},
    {VESO_APP_CMD_GET_SIMULATOR_LIST_REPLY, coreactGetSimulatorListReply},
    {VESO_APP_CMD_GET_PATIENTPROFILE_LIST, coreactGetPatientProfileList},
    {VESO_APP_CMD_GET_PATIENTPROFILE_LIST_REPLY, coreactGetPatientProfileListReply},
    {VESO_APP_CMD_ATTACHDETACH_SIMULATOR, coreactAttachSimulatorToPatient},
    {VESO_APP_CMD_COMPOUND_COMMAND, coreactCompoundCommand},
    {VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE, coreactSetActivePatientType},
    {VESO_APP_CMD_SUBSCRIBE_EVENTS, coreactSubscribeEvents},
    {VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE_REPLY, coreactSetActivePatientTypeReply},
};
// Most reply rows are keyed by adding VESO_APP_CMD_REPLY to the command, but subscribe and publish
// have reply constants of their own. Check which form applies before adding a row.
const veso_protocmd_action kDataActions[] = {
    {VESO_APP_CMD_LOAD_PATIENT, coreactLoadPatient},
    {VESO_APP_CMD_OPEN_PATIENT, coreactOpenPatient},
    {VESO_APP_CMD_SAVE_PATIENT, coreactSavePatient},
    {VESO_APP_CMD_SAVEAS_PATIENT, coreactSaveAsPatient},
    {VESO_APP_CMD_EXPORT_PATIENT, coreactExportPatient},
    {VESO_APP_CMD_IMPORT_PATIENT, coreactImportPatient},
    {VESO_APP_CMD_RUN_TRAINING_CASE, coreactRunTrainingCase},
    {VESO_APP_CMD_SIMULATOR_VERSION, coreactSimulatorVersion},
    {VESO_APP_CMD_START_PATIENT, coreactStartPatient},
    {VESO_APP_CMD_SPEED_PATIENT, coreactSpeedPatient},
    {VESO_APP_CMD_PAUSE_PATIENT, coreactPausePatient},
    {VESO_APP_CMD_STOP_PATIENT, coreactStopPatient},
    {VESO_APP_CMD_BOOKMARK_PATIENT, coreactBookmarkPatient},
    {VESO_APP_CMD_REWIND_PATIENT, coreactRewindPatient},
    {VESO_APP_CMD_DRUG_PATIENT, coreactDrugPatient},
    {VESO_APP_CMD_RESET_PATIENT, coreactResetPatient},
    {VESO_APP_CMD_RESETDRUG_PATIENT, coreactResetDrugPatient},
    {VESO_APP_CMD_APPLYCOND_PATIENT, coreactApplyCondPatient},
    {VESO_APP_CMD_CONTROL_LABOR, coreactControlLabor},
    {VESO_APP_CMD_SUBSCRIBE_PATIENT, coreactSubscribePatient},
    {VESO_APP_CMD_PUBLISH_PATIENT, coreactPublishPatient},
    {VESO_APP_CMD_UNSUBSCRIBE_PATIENT, coreactUnsubscribePatient},
    {VESO_APP_CMD_UNPUBLISH_PATIENT, coreactUnpublishPatient},
    {VESO_APP_CMD_UPDATE_PATIENT, coreactUpdatePatient},
    {VESO_APP_CMD_UPDATE_PATIENT_NOLOG, coreactUpdatePatient},
    {VESO_APP_CMD_ONSET_PATIENT, coreactOnsetPatient},
    {VESO_APP_CMD_BUFVARS_PATIENT, coreactUpdateBufVarsPatient},
    {VESO_APP_CMD_LOAD_PATIENT + VESO_APP_CMD_REPLY, coreactLoadPatientReply},
    {VESO_APP_CMD_OPEN_PATIENT + VESO_APP_CMD_REPLY, coreactOpenPatientReply},
    {VESO_APP_CMD_START_PATIENT + VESO_APP_CMD_REPLY, coreactStartPatientReply},
    {VESO_APP_CMD_SUBSCRIBE_PATIENT_REPLY, coreactSubscribePatientReply},
    {VESO_APP_CMD_PUBLISH_PATIENT_REPLY, coreactPublishPatientReply},
    {VESO_APP_CMD_IMPORT_PATIENT + VESO_APP_CMD_REPLY, coreactImportPatientReply},
    {VESO_APP_CMD_BOOKMARK_PATIENT + VESO_APP_CMD_REPLY, coreactBookmarkPatientReply},
    {VESO_APP_CMD_RUN_TRAINING_CASE + VESO_APP_CMD_REPLY, coreactRunTrainingCaseReply},
    {VESO_APP_CMD_SIMULATOR_VERSION + VESO_APP_CMD_REPLY, coreactSimulatorVersionReply},
};

} // namespace

// Hands out the static table itself, so the pointer stays valid for the life of the program and
// must not be freed. A null count gives null with nothing written; an unknown sub-protocol gives
// null and a count of 0.
const veso_protocmd_action* getCoreServiceAppProtocolDefaultActions(uint8_t subProtocol, int* count)
{
    if (count == nullptr)
        return nullptr;
    if (subProtocol == VESO_APP_SUBPROTOCOL_CTRL) {
        *count = (int)std::size(kControlActions);
        return kControlActions;
    }
    if (subProtocol == VESO_APP_SUBPROTOCOL_DATA) {
        *count = (int)std::size(kDataActions);
        return kDataActions;
    }
    *count = 0;
    return nullptr;
}

int setCoreServiceAppProtocolDefaultActions()
{
    // The single | is deliberate in effect: both calls are made even if the first fails, so one
    // incomplete table does not keep the other from being written. Any nonzero result from either
    // then becomes -1. With || the second call would be skipped after a failure.
    const int result = setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_CTRL, (int)std::size(kControlActions),
                                                        kControlActions) |
                       setVESOAppProtocolDefaultActions(VESO_APP_SUBPROTOCOL_DATA, (int)std::size(kDataActions),
                                                        kDataActions);
    return result == 0 ? 0 : -1;
}
