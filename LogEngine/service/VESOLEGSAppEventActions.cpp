// The log actions on the core service's patient events (application
// protocol, sub-protocol 3) and their table. Patient id is payload word 0
// throughout; the profile reference of a message is the patient's template
// id from the general service's patient list unless the event carries it.
//
// Lock order of start and stop: the patient manager's mutex, then what the
// generator takes on its way (core value read lock, centre lock, index
// lock). Nothing called under the manager's mutex takes it again.
#include "VESOIds.h"
#include "VESOLEGSEventActions.h"

#include "VESOAppEventMessages.h"
#include "VESOCSAppProtoEvtConverters.h"
#include "VESOLEGSEventSupport.h"
#include "VESOLogPatientMessages.h"

#include <cstring>

namespace com_zir::logengine {

namespace {

// Turns patient events into log messages. An action typically checks its arguments with
// beginLEGSEventAction, has a converter read the payload into an event record, picks a log code
// and calls the generator through generateLEGSEventLog, which also clears the message length so
// that nothing goes back. Actions with the same payload layout share a coded helper and differ in
// the code they pass. Start and stop also update the patient manager, and stop drops the patient's
// list entry and subscriptions, so the order of logging and bookkeeping matters there. Load,
// import and export check and clear but log nothing.
constexpr int32_t kNoProfile = (int32_t)0xFFFFFFFF; // bookmark and rewind
constexpr uint32_t kSimEngineWord = 0x10000000;     // the simulation engine's built-in source

veso_log_engine_service* serviceOf(void* context)
{
    return (veso_log_engine_service*)context;
}

int32_t patientCode(int command)
{
    return veso_log_code(VESO_LOG_SUBPROTOCOL_PATIENT, command);
}

// Drug events arrive through the same table as the patient events but are logged under the drug
// sub-protocol, so their command numbers must not go through patientCode.
int32_t drugCode(int command)
{
    return veso_log_code(VESO_LOG_SUBPROTOCOL_DRUG, command);
}

// Copies the bit pattern instead of converting the value, for builder arguments that carry a float
// in a 32-bit word: 0.5f becomes 0x3F000000, where a numeric cast would give 0. A pointer cast
// would break the aliasing rules.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of bitsOf: the word 0x40200000 becomes 2.5f, while a numeric cast would give
// 1075838976.0f.
float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The profile is looked up at the moment of the call, so the answer depends on what the patient
// list holds then. Code that removes a patient from the list has to log first.
VESOLogMessageCoreReferences patientRefs(void* service, int32_t patient)
{
    return {patient, getLEGSPatientProfileReference(serviceOf(service), patient)};
}

// Events that the simulation engine raised through the core service carry
// 0x10 in the high byte of both first address words; they are logged for
// the simulation engine's built-in source.
void normaliseAddress(proto_msg_txrxarg* msg)
{
    // Both words must match, otherwise the address stays as it came: 0x10000005 with 0x10000007
    // turns both into 0x10000000, but 0x10000005 with 0x20000007 changes nothing. The message
    // itself is altered, so this has to run before a subscriber key is built from its address.
    if (((uint32_t)msg->address.src_service >> 24) == 0x10 && ((uint32_t)msg->address.dst_service >> 24) == 0x10) {
        msg->address.src_service = (int32_t)kSimEngineWord;
        msg->address.dst_service = (int32_t)kSimEngineWord;
    }
}

// The operation procedure on a payload of length bytes.
int operatePatient(veso_log_engine_service* service, le_log_gen* gen, proto_msg_txrxarg* msg, int length, int code)
{
    cs_evt_msgconv_oppat event{};
    // The length comes from the parameter, not from the message, which lets a caller pass a saved
    // value. When this function returns, msg->length is 0 whether the payload was read or refused.
    if (coreconvEvtOperatePatient(msg->buffer, length, &event) != 0)
        return refuseLEGSEvent(msg);
    // The record's second word is not used here; the profile comes from the patient list. The null
    // first field is filled with the core record inside generateLEGSEventLog.
    return generateLEGSEventLog(gen, msg, code, patientRefs(service, event.patientId),
                                log_patops_arg{nullptr, (uint32_t)event.third});
}

// Picks the log command for a set event. A mode other than override, override reset or delta,
// including an unknown one, is logged as a plain set.
int32_t setCode(int32_t mode)
{
    switch (mode) {
    case CS_CONV_MODE_OVERRIDE:
        return patientCode(VESO_LOG_PAT_OVERRIDE);
    case CS_CONV_MODE_OVERRIDE_RESET:
        return patientCode(VESO_LOG_PAT_OVRRESET);
    case CS_CONV_MODE_DELTA:
        return patientCode(VESO_LOG_PAT_DELTASET);
    default:
        return patientCode(VESO_LOG_PAT_SET);
    }
}

// A row list that deletes itself.
struct RowList {
    varray list{};
    // Tells whether the array was initialised. Users must test it before touching the list, and
    // the destructor deletes only an array that was made.
    bool made;
    explicit RowList(int elementSize) : made(initVESOArray(&list, 64, 32, (unsigned)elementSize) == 0) {}
    ~RowList()
    {
        if (made)
            deleteVESOArray(&list);
    }
    // A copy would hold the same array and delete it a second time.
    RowList(const RowList&) = delete;
    RowList& operator=(const RowList&) = delete;
};

} // namespace

// For events that carry the profile themselves: the second word goes straight into the profile
// slot, without a lookup in the patient list. Open and save-as share it.
int _actLEGSOpenPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code)
{
    return readLEGSEvent<cs_evt_msgconv_oppat>(row, context, msg, coreconvEvtOpenPatient, [&](le_log_gen* gen, auto& e) {
        return generateLEGSEventLog(gen, msg, code, {e.patientId, e.second}, log_patops_arg{nullptr, (uint32_t)e.third});
    });
}

// The common body of reset, close and save, which differ only in the code. Start and stop call
// operatePatient directly because they have bookkeeping to do around it.
int _actLEGSOperationPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code)
{
    le_log_gen* gen = beginLEGSEventAction(row, context, msg);
    if (gen == nullptr)
        return -1;
    return operatePatient(serviceOf(context), gen, msg, msg->length, code);
}

// Bookmark and rewind share one payload layout. Their messages carry kNoProfile instead of a
// looked-up profile, so they do not depend on the patient list.
int _actLEGSBookmarkPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg, int code)
{
    return readLEGSEvent<cs_evt_msgconv_bkpat>(row, context, msg, coreconvEvtBookmarkPatient, [&](le_log_gen* gen, auto& e) {
        return generateLEGSEventLog(gen, msg, code, {e.patientId, kNoProfile},
                                    log_patbm_arg{nullptr, (uint32_t)e.word1, e.length, e.data});
    });
}

int actLEGSOpenPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (beginLEGSEventAction(row, context, msg) == nullptr)
        return -1;
    // The refresh needs a valid context, hence the separate check above, which _actLEGSOpenPatient
    // then repeats. It runs before the payload is read, so it also happens for a payload that is
    // refused afterwards.
    refreshLogEnginePatientInfo(serviceOf(context));
    return _actLEGSOpenPatient(row, context, msg, patientCode(VESO_LOG_PAT_OPEN));
}

// Logs the same command as actLEGSSavePatient but reads the open layout, so the profile comes from
// the event and not from the patient list.
int actLEGSSaveAsPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return _actLEGSOpenPatient(row, context, msg, patientCode(VESO_LOG_PAT_SAVE));
}

// Reads the payload twice: here for the patient id that the manager needs, then in operatePatient
// for the log message. A payload refused by the first read changes nothing in the manager and logs
// nothing.
int actLEGSStartPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    le_log_gen* gen = beginLEGSEventAction(row, context, msg);
    if (gen == nullptr)
        return -1;
    cs_evt_msgconv_oppat event{};
    if (coreconvEvtStartPatient(msg->buffer, msg->length, &event) != 0)
        return refuseLEGSEvent(msg);
    veso_log_engine_service* service = serviceOf(context);
    veso_log_engine_patmgr* manager = getLogEnginePatientManager(getLogEngineGeneralServiceHost(service));
    // The mutex is held from adding the patient until its start message has been generated. There
    // must be no return between lock and unlock.
    lockLEPatientManager(manager);
    // An event without a patient is still logged; it just adds nothing to the manager.
    if (event.patientId != VESO_NO_PATIENT)
        addLEPatientManagerPatient(manager, event.patientId);
    const int result = operatePatient(service, gen, msg, msg->length, patientCode(VESO_LOG_PAT_START));
    unlockLEPatientManager(manager);
    return result;
}

int actLEGSStopPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    le_log_gen* gen = beginLEGSEventAction(row, context, msg);
    if (gen == nullptr)
        return -1;
    veso_log_engine_service* service = serviceOf(context);
    const int length = msg->length; // the operation procedure clears it
    // Logging comes first because the profile reference is looked up in the patient list, and the
    // entry is removed further down. The result is not kept, so a failed log call does not stop
    // the cleanup.
    operatePatient(service, gen, msg, length, patientCode(VESO_LOG_PAT_STOP));
    cs_evt_msgconv_oppat event{};
    // This second read fetches the id for the cleanup. It uses the saved length, since msg->length
    // is already 0 here.
    if (coreconvEvtStopPatient(msg->buffer, length, &event) != 0)
        return refuseLEGSEvent(msg);
    msg->length = 0;
    const int refreshed = refreshLogEnginePatientInfo(service);
    veso_log_engine_patmgr* manager = getLogEnginePatientManager(getLogEngineGeneralServiceHost(service));
    // With no manager or no patient id there is nothing to remove, and the refresh result is the
    // answer. In the other case that result is dropped.
    if (manager == nullptr || event.patientId == VESO_NO_PATIENT)
        return refreshed;
    legs_patlist_elem elem{};
    // The list entry is identified by two keys, the server part of the patient id and the whole
    // id; the rest of the element stays zero.
    elem.key1 = serverOfVESOId(event.patientId);
    elem.key2 = event.patientId;
    removeLogEnginePatientInfo(service, &elem);
    // The mutex covers just the removal from the manager. The list entry and the subscriptions are
    // handled outside it.
    lockLEPatientManager(manager);
    const int removed = delLEPatientManagerPatient(manager, event.patientId);
    unlockLEPatientManager(manager);
    // The bitwise or does not short-circuit, so the subscriptions are removed even if the manager
    // call failed. The result is 0 only if both calls gave 0; for example 0 | -1 is -1.
    return removed | removeLogEngineAllPatientLogSubscription(&service->centre, event.patientId);
}

int actLEGSResetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return _actLEGSOperationPatient(row, context, msg, patientCode(VESO_LOG_PAT_RESET));
}

int actLEGSClosePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return _actLEGSOperationPatient(row, context, msg, patientCode(VESO_LOG_PAT_CLOSE));
}

int actLEGSSavePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return _actLEGSOperationPatient(row, context, msg, patientCode(VESO_LOG_PAT_SAVE));
}

int actLEGSPausePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return readLEGSEvent<app_evt_pause_pat_arg>(row, context, msg, coreconvEvtPausePatient, [&](le_log_gen* gen, auto& e) {
        // Pause and resume arrive as one event: state 1 is logged as a pause, and every other
        // value as a resume.
        const int command = e.pauseState == 1 ? VESO_LOG_PAT_PAUSE : VESO_LOG_PAT_RESUME;
        return generateLEGSEventLog(gen, msg, patientCode(command), patientRefs(context, e.patientId),
                                    log_patops_arg{nullptr, (uint32_t)e.result});
    });
}

int actLEGSSpeedPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return readLEGSEvent<app_evt_speed_pat_arg>(row, context, msg, coreconvEvtSpeedPatient, [&](le_log_gen* gen, auto& e) {
        // The speed travels as its bit pattern, so fractions survive: 1.5f is passed as
        // 0x3FC00000.
        return generateLEGSEventLog(gen, msg, patientCode(VESO_LOG_PAT_SPEED), patientRefs(context, e.patientId),
                                    log_patspd_arg{nullptr, (uint32_t)e.result, bitsOf(e.speed)});
    });
}

int actLEGSBookmarkPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return _actLEGSBookmarkPatient(row, context, msg, patientCode(VESO_LOG_PAT_BOOKMARK));
}

int actLEGSRewindPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return _actLEGSBookmarkPatient(row, context, msg, patientCode(VESO_LOG_PAT_REWIND));
}

// Accepts the event without reading its payload or logging it. Import and export end here too;
// clearing the length is the whole effect.
int actLEGSLoadPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    if (beginLEGSEventAction(row, context, msg) == nullptr)
        return -1;
    msg->length = 0;
    return 0;
}

int actLEGSImportPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return actLEGSLoadPatient(row, context, msg);
}

int actLEGSExportPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return actLEGSLoadPatient(row, context, msg);
}

int actLEGSSetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    le_log_gen* gen = beginLEGSEventAction(row, context, msg);
    if (gen == nullptr)
        return -1;
    RowList rows((int)sizeof(app_evt_set_entry));
    if (!rows.made)
        return -1;
    // The converter needs the list pointer in the record before it reads. readLEGSEvent would hand
    // it a fully zeroed record, so this action carries out the steps itself.
    cs_evt_msgconv_setpat event = {0, 0, &rows.list};
    if (coreconvEvtSetPatient(msg->buffer, msg->length, &event) != 0)
        return refuseLEGSEvent(msg);
    normaliseAddress(msg);
    // All rows go out in one message. The argument points at the local list, which lives until
    // this function returns and so outlasts the generator call.
    return generateLEGSEventLog(gen, msg, setCode(event.mode), patientRefs(context, event.patientId),
                                log_patset_arg{nullptr, &rows.list});
}

// Unlike a set event, which logs its rows together, an onset event produces one log message per
// row. An empty list logs nothing and returns 0.
int actLEGSOnsetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    le_log_gen* gen = beginLEGSEventAction(row, context, msg);
    if (gen == nullptr)
        return -1;
    // The element size must be that of app_evt_onset_entry, the type the loop below reads the rows
    // back as.
    RowList rows((int)sizeof(app_evt_onset_entry));
    if (!rows.made)
        return -1;
    cs_evt_msgconv_onsetpat event = {0, 0, &rows.list};
    if (coreconvEvtOnsetPatient(msg->buffer, msg->length, &event) != 0)
        return refuseLEGSEvent(msg);
    normaliseAddress(msg);
    // Only the override mode has an onset code of its own; other modes are logged as a plain
    // onset.
    const int code = patientCode(event.mode == CS_CONV_MODE_OVERRIDE ? VESO_LOG_PAT_ONOVERRIDE : VESO_LOG_PAT_ONSET);
    // Looked up once, so all rows of the event carry the same references.
    const VESOLogMessageCoreReferences refs = patientRefs(context, event.patientId);
    le_log_subscriber key = {VESO_LOG_NO_REFERENCE, msg->address};
    int result = 0;
    const int n = getVArraySize(&rows.list);
    for (int i = 0; i < n; i++) {
        const auto* entry = (const app_evt_onset_entry*)getFromVArray(&rows.list, i);
        // The generator leaves a record's identification pointing into its
        // own finished call, so every row gets a record of its own.
        log_msg_temp core{};
        core.refs = refs;
        // The target is passed as its bit pattern, while the duration is converted by value, so 30
        // becomes 30.0f.
        log_patonset_arg arg = {&core, bitsOf(entry->target), (float)entry->duration, entry->name};
        result = generateLogMessage(gen, &key, code, &arg);
    }
    // The loop calls the generator directly instead of through generateLEGSEventLog, so the length
    // has to be cleared here.
    msg->length = 0;
    return result;
}

int actLEGSApplyCondPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return readLEGSEvent<cs_evt_msgconv_applycond_pat>(
        row, context, msg, coreconvEvtApplyCondPatient, [&](le_log_gen* gen, auto& e) {
            // The data pointer is passed on only for a positive length; otherwise the builder gets
            // null.
            return generateLEGSEventLog(
                gen, msg, patientCode(VESO_LOG_PAT_CONDAPPLY), patientRefs(context, e.patientId),
                log_patcond_arg{nullptr, (uint32_t)e.conditionId, e.length, e.length > 0 ? e.data : nullptr});
        });
}

namespace {

// The drug events: the reader fills a zeroed 32-byte name of the action's.
template <typename Log>
int drugEvent(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg,
              int (*read)(const char*, int, cs_msgconv_drugpat*), Log log)
{
    char name[VESO_LOG_NAME_SIZE] = {};
    // readLEGSEvent creates the record zeroed, so the name pointer has to be set between that and
    // the read. The buffer belongs to this frame and stays valid while log runs, because
    // readLEGSEvent calls it before returning.
    auto readNamed = [&](const char* payload, int length, cs_msgconv_drugpat* e) {
        e->name = name;
        return read(payload, length, e);
    };
    return readLEGSEvent<cs_msgconv_drugpat>(row, context, msg, readNamed, [&](le_log_gen* gen, auto& e) {
        // Must come before log, which builds the subscriber key from the message address.
        normaliseAddress(msg);
        return log(gen, e, patientRefs(context, e.patientId), name);
    });
}

} // namespace

int actLEGSDrugPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return drugEvent(row, context, msg, coreconvEvtDrugPatient, [&](le_log_gen* gen, auto& e, auto refs, char* name) {
        // The two words swap places: word2 holds a float's bits and goes first, and word1 follows
        // as an integer.
        return generateLEGSEventLog(gen, msg, drugCode(VESO_LOG_DRUG_ADMINISTERED), refs,
                                    log_drug_arg{nullptr, floatOf((uint32_t)e.word2), (uint32_t)e.word1, name});
    });
}

int actLEGSResetDrugPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return drugEvent(row, context, msg, coreconvEvtResetDrugPatient, [&](le_log_gen* gen, auto&, auto refs, char* name) {
        return generateLEGSEventLog(gen, msg, drugCode(VESO_LOG_DRUG_RESET), refs, log_drugreset_arg{nullptr, name});
    });
}

int actLEGSBabyDelivered(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return readLEGSEvent<app_evt_babydelivered_arg>(
        row, context, msg, coreconvEvtBabyDelivered, [&](le_log_gen* gen, auto& e) {
            return generateLEGSEventLog(gen, msg, patientCode(VESO_LOG_PAT_BABYDELIVERED),
                                        patientRefs(context, e.patientId),
                                        log_patbabydelivered_arg{nullptr, (uint32_t)e.apgar1, (uint32_t)e.apgar5});
        });
}

// The message has no data of its own, just the two references in the core record.
int actLEGSPatientTransferPostpartum(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return readLEGSEvent<app_evt_transferpostpartum_arg>(
        row, context, msg, coreconvEvtTransferPortpartum, [&](le_log_gen* gen, auto& e) {
            return generateLEGSEventLog(gen, msg, patientCode(VESO_LOG_PAT_TRANSFERPOSTPARTUM),
                                        patientRefs(context, e.patientId), log_pattransferpostpartum_arg{nullptr});
        });
}

// The flag is passed on as it came, and one code covers all its values, unlike
// actLEGSPausePatient, which turns the state into two different codes.
int actLEGSLaborPaused(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    return readLEGSEvent<app_evt_laborpaused_arg>(
        row, context, msg, coreconvEvtLaborPaused, [&](le_log_gen* gen, auto& e) {
            return generateLEGSEventLog(gen, msg, patientCode(VESO_LOG_PAT_LABORPAUSED),
                                        patientRefs(context, e.patientId),
                                        log_patlaborpaused_arg{nullptr, (uint32_t)e.pauseFlag});
        });
}

// A new event needs a row here and a higher VESO_LEGS_APP_EVT_ROWS. Too many rows do not compile,
// but a count that is too high leaves zeroed rows with a null action at the end.
const veso_protocmd_action legs_app_evt_cmd_act[VESO_LEGS_APP_EVT_ROWS] = {
    {VESO_APP_EVT_OPEN_PATIENT, actLEGSOpenPatient},
    {VESO_APP_EVT_START_PATIENT, actLEGSStartPatient},
    {VESO_APP_EVT_PAUSE_PATIENT, actLEGSPausePatient},
    {VESO_APP_EVT_STOP_PATIENT, actLEGSStopPatient},
    {VESO_APP_EVT_RESET_PATIENT, actLEGSResetPatient},
    {VESO_APP_EVT_CLOSE_PATIENT, actLEGSClosePatient},
    {VESO_APP_EVT_SPEED_PATIENT, actLEGSSpeedPatient},
    {VESO_APP_EVT_BOOKMARK_PATIENT, actLEGSBookmarkPatient},
    {VESO_APP_EVT_REWIND_PATIENT, actLEGSRewindPatient},
    {VESO_APP_EVT_SAVE_PATIENT, actLEGSSavePatient},
    {VESO_APP_EVT_IMPORT_PATIENT, actLEGSImportPatient},
    {VESO_APP_EVT_EXPORT_PATIENT, actLEGSExportPatient},
    {VESO_APP_EVT_SET_PATIENT, actLEGSSetPatient},
    {VESO_APP_EVT_ONSET_PATIENT, actLEGSOnsetPatient},
    {VESO_APP_EVT_APPLYCOND_PATIENT, actLEGSApplyCondPatient},
    {VESO_APP_EVT_SAVEAS_PATIENT, actLEGSSaveAsPatient},
    {VESO_APP_EVT_DRUG_PATIENT, actLEGSDrugPatient},
    {VESO_APP_EVT_RESETDRUG_PATIENT, actLEGSResetDrugPatient},
    {VESO_APP_EVT_BABYDELIVERED, actLEGSBabyDelivered},
    {VESO_APP_EVT_TRANSFERPOSTPARTUM, actLEGSPatientTransferPostpartum},
    {VESO_APP_EVT_LABORPAUSED, actLEGSLaborPaused},
};

} // namespace com_zir::logengine
