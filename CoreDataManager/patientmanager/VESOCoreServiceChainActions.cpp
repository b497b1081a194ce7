// Patient events: an event code's builder is found in the sorted table,
// the message is built without an agent into a buffer of this call and
// handed to the event distribution centre, the log engine and the
// simulation engine, each a fresh copy (a receiver may write its reply
// into what it was given). Every delivery is independent of the others: a
// server without a log engine still tells its clients and its simulation
// engine. A builder that writes no message (the load event) sends nothing.
//
// The chain actions follow: each updates the directory's local lists when
// the caller's half succeeded, then reports the outcome as an event, also
// a failure. Names taken from a scenario or an engine are cut to the
// entry's field and always terminated.
#include "VESOCoreServiceChainActions.h"

#include "CSLog.h"
#include "VESOAppEventMessages.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceGateway.h"
#include "VESOCoreServiceRegistration.h"
#include "VESODataXBar.h"
#include "VESOIds.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kTraceChainActions = 0x80;
// Stands for "no id": it fills the unused places of an event target, marks a simulator without a
// patient and an entry without a template, and is refused as a patient id by refusedPatient.
constexpr int32_t kNoId = 0x7FFFFFFF;
// Enters only the size check in freshCopy, which ties the address to 6 words of 4 bytes, 24 bytes
// in all.
constexpr int kAddressWords = 6;
// Compared with the bare engine id of a registration. The matching gateway is looked up with the
// id shifted into the top byte, so 0x10 becomes 0x10000000.
constexpr int32_t kSimulationEngine = 0x10;
constexpr int kMaxSaveAsName = 127;
constexpr const char* kDefaultPatientName = "Dorvane";

// Returns -1 as well as tracing, so that a caller can refuse in one statement.
int refuse()
{
    VESO_TRACE(kTraceChainActions) << "Invalid or null argument/variable";
    return -1;
}

// Binary search over the half-open range lower..upper. It finds rows only while the table is
// sorted by the same signed 16-bit comparison used here. With 23 rows the first probe is row 11.
// Null when no row has the code.
const cdgs_evt_gen_row* findGenerator(int eventCode)
{
    const cdgs_evt_gen_row* rows = cdgs_evt_gen_func();
    // Only the low 16 bits count, read as signed: 0x8001 compares as -32767 and so sorts before
    // 0x0100. The row's code is cut the same way before the comparison.
    const int code = (int16_t)eventCode;
    int lower = 0;
    int upper = cdgsEventGeneratorCount();
    while (lower < upper) {
        const int middle = (lower + upper) / 2;
        const int at = (int16_t)rows[middle].code;
        if (code < at)
            upper = middle;
        else if (code > at)
            lower = middle + 1;
        else
            return &rows[middle];
    }
    return nullptr;
}

// Accepts null, so a caller can test the service and its host with one null check.
veso_core_service* hostOf(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : (veso_core_service*)getCDGSCoreService(service);
}

// The built message, whole, into the call's buffer, with the caller's
// address.
void freshCopy(proto_msg_txrxarg* into, char* buffer, const proto_msg_txrxarg* message, const cs_action_src* source)
{
    // The caller must have checked that length is between 1 and the size of buffer. Bytes past
    // length keep what the previous delivery left there, so a receiver has to go by length alone.
    std::memcpy(buffer, message->buffer, (size_t)message->length);
    *into = proto_msg_txrxarg{};
    into->buffer = buffer;
    into->length = message->length;
    // Breaks the build when the address changes size, as the assignment below hands the source's
    // address over as a whole.
    static_assert(sizeof(into->address) == kAddressWords * sizeof(int32_t));
    into->address = source->address;
}

} // namespace

// Makes the refusal available to other sources, since refuse itself is local to this one.
int refuseCDGSChainAction()
{
    return refuse();
}

// The event runs through lookup, build, suppression and distribution in that order. The caller's
// argument is read only while the builder runs, so a record on the caller's stack is enough.
int cdgsSendPatientEvent(veso_core_general_service* service, cs_action_src* source, int patientId, int eventCode,
                         void* argument)
{
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER] = {};
    if (hostOf(service) == nullptr || argument == nullptr || source == nullptr)
        return refuse();
    const cdgs_evt_gen_row* row = findGenerator(eventCode);
    if (row == nullptr || row->generate == nullptr)
        return refuse();
    // Goes in as the buffer's capacity and comes back as the message's length. An unchanged value
    // therefore means nothing was written, and the longest message that is sent is one byte
    // shorter than the buffer.
    int size = VESO_PROTOCOL_MESSAGE_BUFFER;
    int mode = 0;
    const int built = row->generate(nullptr, &mode, argument, buffer, &size);
    if (built < 0)
        return -1;
    // A builder that writes nothing leaves the size as it was: no event.
    if (built == 0 || size < 1 || size >= VESO_PROTOCOL_MESSAGE_BUFFER)
        return 0;
    // Tested after the build, so a builder's failure is still returned as -1 for a source that
    // wants no event.
    if (source->attribute & CDGS_EVT_NONE)
        return 0;
    // Only codes 0x100 to 0x1FF reach the simulation engine: 0x0105 masks to 0x100 and passes,
    // 0x0205 masks to 0x200 and sets the bit. The bit is written into the caller's source and
    // stays there for any later event sent with it.
    if ((eventCode & 0xFF00) != 0x100)
        source->attribute |= CDGS_EVT_NO_SIMULATION;
    // Addresses the patient as a whole; the two finer places of the target stay without an id.
    cs_target_idinfo target = {{patientId, kNoId, kNoId}};
    proto_msg_txrxarg message{};
    message.buffer = buffer;
    message.length = size;
    return distributeCDGSEvent(service, source, &target, &message);
}

// Takes any message that is already built, and for that reason checks its length again: freshCopy
// relies on the upper bound to stay inside the buffer. A length equal to the full buffer is
// accepted here.
int distributeCDGSEvent(veso_core_general_service* service, cs_action_src* source, cs_target_idinfo* target,
                        proto_msg_txrxarg* message)
{
    veso_core_service* core = hostOf(service);
    if (core == nullptr || source == nullptr || target == nullptr || message == nullptr || message->buffer == nullptr ||
        message->length < 1 || message->length > VESO_PROTOCOL_MESSAGE_BUFFER)
        return refuse();
    // One buffer serves the three deliveries in turn. It is refilled before each of them, so what
    // one receiver writes into the message does not reach the next.
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER] = {};
    proto_msg_txrxarg copy{};

    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(core);
    // A centre without a receive function is passed over like a missing one, and the deliveries
    // below still take place.
    if (!(source->attribute & CDGS_EVT_NO_CENTER) && center != nullptr && center->receive != nullptr) {
        freshCopy(&copy, buffer, message, source);
        center->receive(center, nullptr, target, &copy);
    }
    veso_eng_gateway* log = getCoreServiceLogEngineGateway(core);
    if (!(source->attribute & CDGS_EVT_NO_LOG) && log != nullptr) {
        freshCopy(&copy, buffer, message, source);
        sendToCoreServiceGateway(log, 0, 0, &copy);
    }
    veso_eng_gateway* simulation = getCoreServiceSimEngineGateway(core);
    // For events from cdgsSendPatientEvent this bit may have been set by the code range and not by
    // the original caller.
    if (!(source->attribute & CDGS_EVT_NO_SIMULATION) && simulation != nullptr) {
        freshCopy(&copy, buffer, message, source);
        sendToCoreServiceGateway(simulation, 0, 0, &copy);
    }
    return 0;
}

namespace {

// At most the field less one, always terminated.
void copyName(char (&field)[CDGS_LIST_NAME_SIZE], const char* name, size_t length)
{
    // Reads no further than length, so name needs no terminator when length is the size of its own
    // array. The result n is at most the field's size less one, which leaves room for the
    // terminator.
    const size_t n = strnlen(name, std::min(length, sizeof(field) - 1));
    std::memcpy(field, name, n);
    field[n] = '\0';
}

// Reports success as the caller gave it and passes no further data. The actions that only announce
// their result need nothing else.
int sendOutcome(veso_core_general_service* service, cdgs_chainacion_arg* arg, int patientId, int code)
{
    app_evt_op_pat_arg event = {patientId, nullptr, arg->success};
    return cdgsSendPatientEvent(service, &arg->source, patientId, code, &event);
}

// True means refused and already traced, so a caller can return -1 at once. Callers must ask this
// before they touch arg, which may be null.
bool refusedPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (service != nullptr && arg != nullptr && patientId != kNoId)
        return false;
    refuse();
    return true;
}

int sendUpdate(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg, int code)
{
    // The order matters: arg is read on the right only when refusedPatient has found it non-null.
    if (refusedPatient(service, patientId, arg) || arg->argument == nullptr)
        return refuse();
    // Translates the action's word into the event's kind: 2 and 3 stay as they are, 4 becomes
    // 0x10000, and every other value, 1 for instance, becomes 0.
    const int32_t kind = arg->word1 == 2 ? 2 : arg->word1 == 3 ? 3 : arg->word1 == 4 ? 0x10000 : 0;
    app_upt_pat_arg event = {patientId, kind, (varray*)arg->argument};
    return cdgsSendPatientEvent(service, &arg->source, patientId, code, &event);
}

// The server's own simulator entry: {server, core service id} and the
// core service id as its id.
cdgs_simlist_elem ownSimulator(veso_core_general_service* service, veso_core_service* core)
{
    // Registration and unregistration both start from this entry, so the key and id used for the
    // removal are formed just as they were for the addition.
    cdgs_simlist_elem entry{};
    entry.key[0] = serverOfVESOId(getCoreServiceID(core));
    entry.key[1] = getCDGSCoreServiceID(service);
    entry.simulatorId = getCoreServiceID(core);
    return entry;
}

// Null unless the centre exists and can receive. Callers add or delete a patient's subscriptions
// only at such a centre, the same condition under which distributeCDGSEvent delivers to it. A null
// core gives null.
veso_cs_evt_center* receivingCenter(veso_core_service* core)
{
    veso_cs_evt_center* center = core == nullptr ? nullptr : getCoreServiceEventDistributionCenter(core);
    return center != nullptr && center->receive != nullptr ? center : nullptr;
}

// The entry an open (state 1, speed 1.0, the template's patient type) or a
// load (state 0, speed 0.0, type 0) adds: the default name unless the
// caller's scenario names it.
cdgs_patlist_elem patientEntry(int patientId, const app_pat_temp* scenario, bool opened)
{
    cdgs_patlist_elem entry{};
    entry.key[0] = entry.key[1] = serverOfVESOId(patientId);
    entry.patientId = patientId;
    // Remains when there is no scenario, so that a missing template can be told from template 0.
    entry.templateId = kNoId;
    // Set first so that the name is filled in every case; a scenario that brings its own name
    // overwrites it below.
    copyName(entry.name, kDefaultPatientName, sizeof(entry.name));
    entry.state = opened ? 1 : 0;
    entry.speed = opened ? 1.0f : 0.0f;
    if (scenario != nullptr) {
        // The patient type is the low half of the template id: 0x00030012 gives type 0x12. A load
        // keeps type 0 from the initialisation.
        entry.templateId = scenario->templateId;
        if (opened)
            entry.patientType = scenario->templateId & 0xFFFF;
        if (scenario->name != nullptr)
            copyName(entry.name, scenario->name, sizeof(entry.name));
    }
    return entry;
}

// Import and export: the event names what the caller's record names.
int sendNamed(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg, int code)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    const app_pat_temp* named = (const app_pat_temp*)arg->argument;
    if (named == nullptr || named->name == nullptr)
        return refuse();
    // The name's length is counted without its terminator and capped at the message buffer's size.
    // The event points at the caller's text, which has to stay valid until the send returns.
    app_evt_bookmark_pat_arg event = {patientId, arg->success,
                                      (int32_t)strnlen(named->name, VESO_PROTOCOL_MESSAGE_BUFFER), named->name};
    return cdgsSendPatientEvent(service, &arg->source, patientId, code, &event);
}

} // namespace

// Does not go through refusedPatient, because a failed open need not have a usable patient id.
int chainactOpenPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (hostOf(service) == nullptr || arg == nullptr)
        return refuse();
    // A failed open changes no list. Its event carries kNoId both as patient and as target,
    // whatever patientId was passed.
    if (arg->success != 1) {
        app_evt_op_pat_arg failed = {kNoId, arg->argument, 0};
        return cdgsSendPatientEvent(service, &arg->source, kNoId, VESO_APP_EVT_OPEN_PATIENT, &failed);
    }
    cdgs_patlist_elem entry = patientEntry(patientId, (const app_pat_temp*)arg->argument, true);
    // The list entry and the centre's patient are in place before the event is sent, so a receiver
    // that reacts to it finds the patient already known.
    addCoreServicePatientInfo(service, &entry);
    if (veso_cs_evt_center* center = receivingCenter(hostOf(service)))
        addCSEvtCenterPatient(center, patientId);
    app_evt_op_pat_arg event = {patientId, arg->argument, 1};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_OPEN_PATIENT, &event);
}

// Start and stop take the patient list's lock and the simulator list's
// lock one after the other, never together.
int chainactStartPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    if (arg->success == 1) {
        // The entry pointer leads into the list, so it is looked up and written under the lock. A
        // patient that is not listed is skipped and the event still goes out.
        lockCoreServicePatientInfo(service, patientId);
        if (cdgs_patlist_elem* entry = getCoreServicePatientInfo(service, patientId))
            entry->state = 5;
        unlockCoreServicePatientInfo(service, patientId);
        // The simulator is looked up by the patient's server, which is how a patient id leads to
        // the simulator it runs on.
        const int simulatorId = serverOfVESOId(patientId);
        lockCoreServiceSimulatorInfo(service, simulatorId);
        if (cdgs_simlist_elem* simulator = getCoreServiceSimulatorInfo(service, simulatorId)) {
            simulator->attachedPatient = patientId;
            simulator->state = 0x11;
        }
        unlockCoreServiceSimulatorInfo(service, simulatorId);
    }
    return sendOutcome(service, arg, patientId, VESO_APP_EVT_START_PATIENT);
}

int chainactPausePatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    // Stays 0 when the caller's half failed or the patient is not listed; the event then reports 0
    // whatever word was requested.
    int32_t reported = 0;
    if (arg->success == 1) {
        lockCoreServicePatientInfo(service, patientId);
        if (cdgs_patlist_elem* entry = getCoreServicePatientInfo(service, patientId)) {
            if (arg->word1 != 0 && arg->word1 != 1) {
                // This early return has to release the lock itself. The word is judged only for a
                // successful action on a listed patient, and a refusal here sends no event.
                unlockCoreServicePatientInfo(service, patientId);
                return -1;
            }
            // Pause (1) gives state 7. Resume (0) gives state 5, the same state a start sets.
            entry->state = arg->word1 == 1 ? 7 : 5;
            reported = arg->word1;
        }
        unlockCoreServicePatientInfo(service, patientId);
    }
    app_evt_pause_pat_arg event = {patientId, reported, arg->success};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_PAUSE_PATIENT, &event);
}

// The speed travels as the float's bits in the first action word.
int chainactSpeedPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    float speed = 0.0f;
    // Copies the bits instead of converting the number: the word 0x3F800000 becomes 1.0, where a
    // plain conversion would give 1065353216.0.
    std::memcpy(&speed, &arg->word1, sizeof(speed));
    if (arg->success == 1) {
        lockCoreServicePatientInfo(service, patientId);
        if (cdgs_patlist_elem* entry = getCoreServicePatientInfo(service, patientId))
            entry->speed = speed;
        unlockCoreServicePatientInfo(service, patientId);
    }
    // A failed change still reports the speed that was asked for, with success showing that it did
    // not take effect; the entry keeps its old speed.
    app_evt_speed_pat_arg event = {patientId, speed, arg->success};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_SPEED_PATIENT, &event);
}

// The event goes out before the patient's subscriptions are deleted, so
// that its subscribers still receive it.
int chainactStopPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    if (arg->success == 1) {
        cdgs_patlist_elem entry{};
        // Removal is given the same key and id that patientEntry formed for the addition.
        entry.key[0] = entry.key[1] = serverOfVESOId(patientId);
        entry.patientId = patientId;
        removeCoreServicePatientInfo(service, &entry);
        const int simulatorId = serverOfVESOId(patientId);
        lockCoreServiceSimulatorInfo(service, simulatorId);
        if (cdgs_simlist_elem* simulator = getCoreServiceSimulatorInfo(service, simulatorId)) {
            simulator->state = 0x19;
            // Detaches the patient again, undoing what chainactStartPatient wrote into this entry.
            simulator->attachedPatient = kNoId;
        }
        unlockCoreServiceSimulatorInfo(service, simulatorId);
    }
    // Each half returns 0 or -1, so the combined value is -1 as soon as either fails. The bitwise
    // operator runs both halves, where a logical one would skip the second after a failure of the
    // first.
    const int result = sendOutcome(service, arg, patientId, VESO_APP_EVT_STOP_PATIENT) |
                       delCDGSServiceAgentPatient(service, -1, patientId);
    if (veso_cs_evt_center* center = receivingCenter(hostOf(service)))
        delCSEvtCenterPatient(center, patientId);
    return result;
}

// No event subscriptions: a loaded patient has no clients yet. The load
// event carries nothing, so nothing is sent.
int chainactLoadPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (hostOf(service) == nullptr || arg == nullptr)
        return refuse();
    if (arg->success == 1) {
        cdgs_patlist_elem entry = patientEntry(patientId, (const app_pat_temp*)arg->argument, false);
        addCoreServicePatientInfo(service, &entry);
    }
    // Passes arg itself only because cdgsSendPatientEvent refuses a null argument.
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_LOAD_PATIENT, arg);
}

int chainactResetPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    // The list entry keeps its state and speed; a reset is only announced.
    return sendOutcome(service, arg, patientId, VESO_APP_EVT_RESET_PATIENT);
}

int chainactClosePatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    // Leaves the patient in the list; the entry is taken out by chainactStopPatient.
    return sendOutcome(service, arg, patientId, VESO_APP_EVT_CLOSE_PATIENT);
}

int chainactImportPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    return sendNamed(service, patientId, arg, VESO_APP_EVT_IMPORT_PATIENT);
}

int chainactExportPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    return sendNamed(service, patientId, arg, VESO_APP_EVT_EXPORT_PATIENT);
}

int chainactApplyCondPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    // Carries the condition word but not the success flag, so receivers cannot tell a failed half
    // from this event.
    msg_evt_applycond_pat_arg event = {patientId, arg->word1};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_APPLYCOND_PATIENT, &event);
}

int chainactRemoveXRPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    // A patient of this server is turned away before anything is deleted. The refusal is not
    // traced.
    if (serverOfVESOId(patientId) == getCDGSCoreServiceID(service))
        return -1;
    const int result = delCDGSServiceAgentPatient(service, -1, patientId);
    if (veso_cs_evt_center* center = receivingCenter(hostOf(service)))
        delCSEvtCenterPatient(center, patientId);
    return result;
}

// Touches no list and sends no event, so null arguments are accepted too.
int chainactPacePatient(veso_core_general_service*, int, cdgs_chainacion_arg*)
{
    return 0;
}

int chainactSavePatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg))
        return -1;
    return sendOutcome(service, arg, patientId, VESO_APP_EVT_SAVE_PATIENT);
}

int chainactSaveAsPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (refusedPatient(service, patientId, arg) || arg->argument == nullptr)
        return refuse();
    // word1 is the length of the name. It is checked before anything else is done, so a bad length
    // also stops the event of a failed save or of a copy.
    if (arg->word1 < 1 || arg->word1 > kMaxSaveAsName)
        return -1;
    // Only a successful save that is not a copy gives the running patient its new template and
    // name.
    if (arg->word2 == 0 && arg->success == 1) {
        cdgs_patlist_elem entry{};
        lockCoreServicePatientInfo(service, patientId);
        // Copied out under the lock so that state and speed survive the replacement below. If the
        // patient is not listed the entry stays zeroed, which is why key and id are written again
        // afterwards.
        if (const cdgs_patlist_elem* found = getCoreServicePatientInfo(service, patientId))
            entry = *found;
        unlockCoreServicePatientInfo(service, patientId);
        entry.key[0] = entry.key[1] = serverOfVESOId(patientId);
        entry.patientId = patientId;
        // Remove followed by add replaces the entry. Both calls run after the lock has been
        // released.
        removeCoreServicePatientInfo(service, &entry);
        const app_pat_temp* saved = (const app_pat_temp*)arg->argument;
        entry.templateId = saved->templateId;
        entry.patientType = saved->templateId & 0xFFFF;
        // Cut to word1 characters and then to the field: with word1 5 the name "Standard" is
        // stored as "Stand".
        if (saved->name != nullptr)
            copyName(entry.name, saved->name, (size_t)arg->word1);
        else
            copyName(entry.name, kDefaultPatientName, sizeof(entry.name));
        addCoreServicePatientInfo(service, &entry);
    }
    // Uses the same event code as a plain save and carries neither the new name nor the template.
    app_evt_op_pat_arg event = {patientId, nullptr, arg->success};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_SAVE_PATIENT, &event);
}

int chainactSetPatient(void* coreService, int patientId, cdgs_chainacion_arg* arg)
{
    veso_core_service* core = (veso_core_service*)coreService;
    // A null core is passed on as a null service, which sendUpdate then refuses.
    return sendUpdate(core == nullptr ? nullptr : getCoreServiceDataGeneralService(core), patientId, arg,
                      VESO_APP_EVT_SET_PATIENT);
}

int chainactOnsetPatient(void* generalService, int patientId, cdgs_chainacion_arg* arg)
{
    return sendUpdate((veso_core_general_service*)generalService, patientId, arg, VESO_APP_EVT_ONSET_PATIENT);
}

int chainactDeliverBaby(void* generalService, int patientId, cdgs_chainacion_arg* arg)
{
    veso_core_general_service* service = (veso_core_general_service*)generalService;
    if (refusedPatient(service, patientId, arg))
        return -1;
    app_evt_babydelivered_arg event = {patientId, arg->word1, arg->word2};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_BABYDELIVERED, &event);
}

int chainactLaborPaused(void* generalService, int patientId, cdgs_chainacion_arg* arg)
{
    veso_core_general_service* service = (veso_core_general_service*)generalService;
    if (refusedPatient(service, patientId, arg))
        return -1;
    app_evt_laborpaused_arg event = {patientId, arg->word1};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_LABORPAUSED, &event);
}

int chainactTransferPostpartum(void* generalService, int patientId, cdgs_chainacion_arg* arg)
{
    veso_core_general_service* service = (veso_core_general_service*)generalService;
    if (refusedPatient(service, patientId, arg))
        return -1;
    // The patient id is all this event carries; arg is needed for its source, and its success flag
    // is not reported.
    app_evt_transferpostpartum_arg event = {patientId};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_TRANSFERPOSTPARTUM, &event);
}

int chainactEngineRegisterWithCoreService(veso_core_general_service* service, veso_engine_reg_arg* arg)
{
    veso_core_service* core = hostOf(service);
    if (core == nullptr || arg == nullptr)
        return refuse();
    if (veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(core)) {
        addCSEvtCenterEventResource(center, arg->protocol, arg->eventProtocol, nullptr);
        // With no id in any of the three places, the subscription covers all patients instead of a
        // single one.
        const cs_evt_sub_idinfo all = {{kNoId, kNoId, kNoId}, arg->protocol, arg->eventProtocol};
        addCSEvtCenterEventSubscription(center, &all);
    }
    // Other engines end here with 0, as does a simulation engine whose lowest flag bit is set;
    // neither gets a simulator entry.
    if (arg->engineId != kSimulationEngine || (arg->info.flags & 1))
        return 0;
    cdgs_simlist_elem entry = ownSimulator(service, core);
    dataxbar* xbar = getCoreServiceDataXBar(core);
    const char* xbarName = xbar != nullptr ? getDataXBarName(xbar) : nullptr;
    // The name is chosen in order: the engine's own, then the data bar's, then one made from the
    // core service id, so id 0x1A gives "New VESO Simulator 1A". The engine's name is read within
    // its own field and cut to the entry's.
    if (arg->info.name[0] != '\0')
        copyName(entry.name, arg->info.name, sizeof(arg->info.name));
    else if (xbarName != nullptr && xbarName[0] != '\0')
        copyName(entry.name, xbarName, sizeof(entry.name));
    else
        std::snprintf(entry.name, sizeof(entry.name), "New VESO Simulator %X", (unsigned)getCoreServiceID(core));
    // The simulator starts without a patient; chainactStartPatient attaches one later.
    entry.attachedPatient = kNoId;
    entry.word = -1.0f;
    return addCoreServiceSimulatorInfo(service, &entry);
}

int chainactEngineUnRegisterWithCoreService(veso_core_general_service* service, veso_engine_reg_arg* arg)
{
    veso_core_service* core = hostOf(service);
    if (core == nullptr || arg == nullptr)
        return refuse();
    // The engine id sits in the top byte of the gateway id. The gateway must still be registered
    // when this runs, because its flags are read below and a missing one is refused.
    veso_eng_gateway* gateway = getCoreServiceGateway(core, arg->engineId << 24);
    if (gateway == nullptr)
        return refuse();
    // The flag comes from the gateway's stored info and not from arg, so an unregistering engine
    // need only give its id.
    if (arg->engineId != kSimulationEngine || (gateway->info.flags & 1))
        return 0;
    // Name and state are left empty, as the entry only serves to identify the one to remove.
    cdgs_simlist_elem entry = ownSimulator(service, core);
    return removeCoreServiceSimulatorInfo(service, &entry);
}
