// The general service's life cycle, protocol tree, two threads, sends and
// deliveries, and its three lists.
//
// Lock: the centre's recursive mutex. A delivery holds it from the look-up
// of the subscriber table to the last removal of a vanished subscriber, so
// a lease tick or a subscription change on another thread never sees the
// table half-walked and the two delivery lists have one user at a time. The
// lists of patients, simulators and profiles are read by the patient
// manager's thread and written by the message-in thread, so they are
// guarded by the same lock. Nothing under it waits for another lock of the
// log engine.
#include "VESOIds.h"
#include "VESOLogEngineGeneralService.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceEngineEntries.h"
#include "VESOInterServiceProtocol.h"
#include "VESOLEGSEventActions.h"
#include "VESOLogControlActions.h"
#include "VESOLogEngine.h"
#include "VESOLogEngineRelaxed.h"
#include "VESOSimulationProtocol.h"
#include "VESOThread.h"
#include "VESOTime.h"

#include <cstdlib>
#include <cstring>

namespace com_zir::logengine {

namespace {

// Holds the centre's lock for a scope, so early returns release it too. The mutex is recursive, so
// a holder may call a function that takes its own hold, as getLEGSPatientProfileReference does
// through listGet. A copy would unlock a second time, hence the deleted copying.
struct ServiceHold {
    legs_registration_center* centre;
    explicit ServiceHold(veso_log_engine_service* s) : centre(&s->centre) { lockLogEngineRegistrationCenter(centre); }
    ~ServiceHold() { unlockLogEngineRegistrationCenter(centre); }
    ServiceHold(const ServiceHold&) = delete;
    ServiceHold& operator=(const ServiceHold&) = delete;
};

// Compares instead of subtracting, because a - b overflows for values such as INT32_MIN and 1.
int compareInt(int32_t a, int32_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The three lists share their key: the second and third word.
int compareListKey(const void* key, const void* element)
{
    // Word 0 takes no part: for {0, 1, 5} against {9, 1, 7} the second words tie, and 5 against 7
    // gives -1. listGet builds its key in this layout, so the element types must keep their two
    // key words in the same places.
    const auto* a = (const int32_t*)key;
    const auto* b = (const int32_t*)element;
    const int c = compareInt(a[1], b[1]);
    return c != 0 ? c : compareInt(a[2], b[2]);
}

struct builtin_source {
    int32_t word; // first word of the address's source and destination
    int32_t kind;
};
// In registration order; only a failed registration of the last fails the
// set-up.
const builtin_source kBuiltins[] = {{0x12000000, 9}, {0x10000000, 4}, {0, 0}};
constexpr int kBuiltinCount = sizeof kBuiltins / sizeof kBuiltins[0];
// Index in kBuiltins of the source whose reference the engine keeps as its own. It has to follow
// when the table is reordered.
constexpr int kOwnBuiltin = 0;

interservice_msgaddr builtinAddress(int32_t word)
{
    return {word, -1, -1, word, -1, -1};
}

// Gives each source a minimal identification block of two words, its length and its kind.
// isLEGSBuiltinDataSource walks the same table, so a source added there is also shielded from
// renewal and removal by request. service->host must already be set, as the engine's own reference
// is stored through it.
int registerBuiltins(veso_log_engine_service* service)
{
    for (int i = 0; i < kBuiltinCount; i++) {
        interservice_msgaddr address = builtinAddress(kBuiltins[i].word);
        const int32_t ident[2] = {VESO_LOG_IDENT_MIN, kBuiltins[i].kind};
        const int reference = addLogEngineDataSource(&service->centre, -1, &address, (void*)ident);
        if (reference == VESO_LOG_NO_REFERENCE) {
            if (i == kBuiltinCount - 1)
                return -1;
            continue;
        }
        // No client renews a built-in source, so it is refreshed with VESO_LEGS_PERMANENT and not
        // left to the lease ticks.
        refreshLogEngineDataSource(&service->centre, reference, &address, VESO_LEGS_PERMANENT);
        if (i == kOwnBuiltin)
            setLogEngineDataSourceReference(service->host, reference);
    }
    return 0;
}

int initList(vsarray* list, int capacity, int step, int size, veso_compare_fn compare)
{
    return initVESOSortedArray(list, capacity, step, size, compare);
}

void destroyLists(veso_log_engine_service* service)
{
    deleteVESOSortedArray(&service->patients);
    deleteVESOSortedArray(&service->profiles);
    deleteVESOSortedArray(&service->simulators);
}

// The checks must stay ahead of the hold: for a null service the callers pass a null list, and
// ServiceHold would dereference the null service.
int listAdd(veso_log_engine_service* service, vsarray* list, const void* elem)
{
    VESO_REQUIRE(list != nullptr && elem != nullptr && list->add != nullptr);
    ServiceHold hold(service);
    return list->add(list, elem);
}

int listRemove(veso_log_engine_service* service, vsarray* list, const void* elem)
{
    VESO_REQUIRE(list != nullptr && elem != nullptr && list->remove != nullptr);
    ServiceHold hold(service);
    return list->remove(list, elem);
}

// Rebuilds the key from the id alone, with the server word from serverOfVESOId, just as
// refreshLogEnginePatientInfo fills it in. The lock ends with this function, so a caller that
// reads through the returned pointer takes its own hold around the call, as
// getLEGSPatientProfileReference does.
void* listGet(veso_log_engine_service* service, vsarray* list, int id)
{
    if (service == nullptr || id == VESO_NO_PATIENT || list->get == nullptr)
        return nullptr;
    const int32_t key[3] = {0, serverOfVESOId(id), id};
    ServiceHold hold(service);
    return list->get(list, key);
}

veso_log_engine_service* serviceOf(void* context)
{
    return (veso_log_engine_service*)context;
}

} // namespace

int sortLEGSPatientListKey(const void* key, const void* element)
{
    return compareListKey(key, element);
}

int sortLEGSSimulatorListKey(const void* key, const void* element)
{
    return compareListKey(key, element);
}

int sortLEGSPatientProfileListKey(const void* key, const void* element)
{
    return compareListKey(key, element);
}

veso_log_engine_service* createVESOLogEngineGeneralService(void*)
{
    return (veso_log_engine_service*)std::calloc(1, sizeof(veso_log_engine_service));
}

// The built-in sources come last because they need the centre and service->host. A step that fails
// after the protocol tree is built takes down what was built before it. No thread is started here.
int initVESOLogEngineGeneralService(veso_log_engine_service* service, legs_initarg* rec)
{
    VESO_REQUIRE(service != nullptr && rec != nullptr);
    service->id = rec->id;
    service->running = 0;
    service->host = rec->host;
    service->timeThread = 0;
    service->msgInThread = 0;
    if (initLogEngineProtocolAgent(&service->root, service) != 0)
        return -1;
    service->tunnel = rec->tunnel;
    if (initList(&service->patients, 16, 8, sizeof(legs_patlist_elem), sortLEGSPatientListKey) != 0 ||
        initList(&service->profiles, 64, 32, sizeof(legs_patproflist_elem), sortLEGSPatientProfileListKey) != 0 ||
        initList(&service->simulators, 8, 4, sizeof(legs_simlist_elem), sortLEGSSimulatorListKey) != 0) {
        destroyLists(service);
        destroyVESOProtocolAgent(&service->root);
        return -1;
    }
    if (initVESOLogEngineRegistrationCenter(&service->centre, rec->id) != 0) {
        destroyLists(service);
        destroyVESOProtocolAgent(&service->root);
        return -1;
    }
    if (initVESOArray(&service->destinations, 16, 8, sizeof(interservice_msgaddr)) != 0 ||
        initVESOArray(&service->failures, 16, 8, sizeof(cs_distribution_failure)) != 0) {
        deleteVESOArray(&service->destinations);
        destroyVESOLogEngineRegistrationCenter(&service->centre);
        destroyLists(service);
        destroyVESOProtocolAgent(&service->root);
        return -1;
    }
    // All the parts exist by now, so the general clean-up fits. The branches above cannot use it,
    // since it also destroys parts they have not reached.
    if (registerBuiltins(service) != 0) {
        deleteVESOLogEngineGeneralService(service);
        return -1;
    }
    return 0;
}

// A start while running returns 0 and creates no second pair of threads. When a thread cannot be
// created, running stays 1, so a following stop does not return early and joins the thread that
// did start.
int startVESOLogEngineGeneralService(veso_log_engine_service* service, void*)
{
    VESO_REQUIRE(service != nullptr);
    if (leLoad(service->running) == 1)
        return 0;
    // Set before the threads are created, because both loops test it first and would end at once
    // on 0.
    leStore(service->running, (uint8_t)1);
    if (service->tunnel != nullptr)
        rearmCommunicationDataTunnel(service->tunnel);
    if (createVESOThread(&service->timeThread, runVESOLogEngineGeneralServiceTime, service, "log-time") != 0)
        return -1;
    const int rc = createVESOThread(&service->msgInThread, runVESOLogEngineGeneralServiceMsgIn, service, "log-msgin");
    return rc == 0 ? 0 : -1;
}

int stopVESOLogEngineGeneralService(veso_log_engine_service* service)
{
    VESO_REQUIRE(service != nullptr);
    if (leLoad(service->running) != 1)
        return 0;
    // Cleared before the wake, so that the message-in thread finds 0 when it comes out of the
    // tunnel. The other way round it could go back to waiting, and the join below would hang. The
    // time thread notices after its current sleep, so a stop can take about one
    // VESO_LEGS_TIME_TICK_US.
    leStore(service->running, (uint8_t)0);
    int rc = service->tunnel != nullptr ? service->tunnel->wake(service->tunnel) : 0;
    VESO_LOG(INFO) << "Stopping the log engine...";
    if (service->timeThread != 0)
        rc |= joinVESOThread(service->timeThread, nullptr);
    if (service->msgInThread != 0)
        rc |= joinVESOThread(service->msgInThread, nullptr);
    // Zeroed so that a stop after a failed restart does not join an old thread again.
    service->timeThread = service->msgInThread = 0;
    VESO_LOG(INFO) << "Log engine stopped.";
    return rc;
}

// Joins no thread, so a running service has to be stopped first: both threads use what is
// destroyed here. The tunnel is not the service's own and is left alone.
int deleteVESOLogEngineGeneralService(veso_log_engine_service* service)
{
    VESO_REQUIRE(service != nullptr);
    int rc = destroyVESOProtocolAgent(&service->root);
    destroyLists(service);
    rc |= destroyVESOLogEngineRegistrationCenter(&service->centre);
    rc |= deleteVESOArray(&service->destinations);
    rc |= deleteVESOArray(&service->failures);
    return rc;
}

void setLEGSLogEngineID(veso_log_engine_service* service, int id)
{
    if (service == nullptr)
        return;
    service->id = id;
    service->secondId = id;
}

// Stored through leStore because the handle arrives after the threads have started and they read
// it when they send.
void setLEGSGPHandle(veso_log_engine_service* service, int handle)
{
    if (service != nullptr)
        leStore(service->gpHandle, (int32_t)handle);
}

int getLEGSGPHandle(veso_log_engine_service* service)
{
    return service == nullptr ? VESO_LEGS_NO_HANDLE : leLoad(service->gpHandle);
}

veso_log_engine* getLogEngineGeneralServiceHost(veso_log_engine_service* service)
{
    return service == nullptr ? nullptr : service->host;
}

// ---- the protocol tree ----

int initLogEngineProtocolAgent(veso_protocol_agent* root, void* context)
{
    VESO_REQUIRE(root != nullptr);
    if (initVESOXServiceProtocolAgent(root, context) != 0)
        return -1;
    veso_protocol_agent log{}, app{}, sim{};
    if (setLogEngineLogProtocolActions() != 0 || initVESOLogProtocolAgent(&log, context) != 0)
        return -1;
    // The override puts the address swap and the sending of the reply around each control row's
    // default action, so the coreact functions do neither. On failure the log agent is not part of
    // the root, and destroying the root would miss it; it is therefore destroyed here.
    if (resetProtocolAgentCommandAction(getProtocolAgentSubProtocol(&log, VESO_LOG_SUBPROTOCOL_CTRL),
                                        actLEGSGetLogProtocolCommand) != 0 ||
        addVESOProtocolAgentSubProtocol(root, &log) != 0) {
        destroyVESOProtocolAgent(&log);
        return -1;
    }
    if (initLEGSAppProtocolAgent(&app, context) != 0)
        return -1;
    if (addVESOProtocolAgentSubProtocol(root, &app) != 0) {
        destroyVESOProtocolAgent(&app);
        return -1;
    }
    if (initLEGSSimProtocolAgent(&sim, context) != 0)
        return -1;
    if (addVESOProtocolAgentSubProtocol(root, &sim) != 0) {
        destroyVESOProtocolAgent(&sim);
        return -1;
    }
    return 0;
}

namespace {

// A protocol agent holding one event agent whose rows all run
// actLEGSGetEventProtocolCommand, then the log engine's own event actions
// over the rows that its table names.
int initEventHolder(veso_protocol_agent* agent, void* context, uint8_t protocol, uint8_t subProtocol,
                    veso_protoagt_init_fn initEvents, int count, const veso_protocmd_action* actions)
{
    VESO_REQUIRE(agent != nullptr);
    veso_protocol_agent* added = initProtocolAgentWithOneSubProtocol(agent, context, protocol, subProtocol,
                                                                     initEvents, actLEGSGetEventProtocolCommand);
    if (added == nullptr)
        return -1;
    // The event agent already belongs to the holder, so destroying the holder takes it along.
    if (setProtocolAgentCommandAction(added, count, actions) != 0) {
        destroyVESOProtocolAgent(agent);
        return -1;
    }
    return 0;
}

} // namespace

int initLEGSAppProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initEventHolder(agent, context, VESO_APP_PROTOCOL_ID, VESO_APP_SUBPROTOCOL_EVENT,
                           initVESOAppEventProtocolAgent, VESO_LEGS_APP_EVT_ROWS, legs_app_evt_cmd_act);
}

int initLEGSSimProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initEventHolder(agent, context, VESO_SIM_PROTOCOL_ID, VESO_SIM_SUBPROTOCOL_EVENT,
                           initVESOSimEventProtocolAgent, VESO_LEGS_SIME_EVT_ROWS, legs_sime_evt_cmd_act);
}

int destroyLogEngineProtocolAgent(veso_protocol_agent* agent)
{
    VESO_REQUIRE(agent != nullptr);
    return destroyVESOProtocolAgent(agent);
}

// Runs a control row's default action on the swapped address and puts the reply it leaves in msg
// into the tunnel. The action's result serves as the reply's mode; -1 sends nothing, and with a
// length of 0 the result is returned without a reply. A row without a default action is an invalid
// argument here, unlike in the event counterpart.
int actLEGSGetLogProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    veso_log_engine_service* service = serviceOf(context);
    VESO_REQUIRE(row != nullptr && service != nullptr && msg != nullptr && service->host != nullptr &&
                 row->defaultAction != nullptr);
    interservice_msgaddr swapped;
    flipXServiceMessageAddress(&swapped, &msg->address);
    msg->address = swapped;
    const int result = row->defaultAction(row, context, msg);
    if (result == -1)
        return -1;
    if (msg->length == 0)
        return result;
    // Takes the saved address, so the reply's destination does not depend on what the action did
    // to msg->address.
    if (insertXServiceMessageAddress(&service->root, result, msg, &swapped) == -1)
        return -1;
    VESO_REQUIRE(service->tunnel != nullptr);
    vesocompathtxrxarg put = {msg->peer, msg->buffer, msg->length};
    return service->tunnel->receive(service->tunnel, 1, &put);
}

// Differs from the control counterpart in two ways. A row without a default action is passed over
// with 0, and an answer goes through sendLogEngineCoreServiceData, which wraps it and refuses to
// send without a gateway handle.
int actLEGSGetEventProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* msg)
{
    veso_log_engine_service* service = serviceOf(context);
    VESO_REQUIRE(row != nullptr && service != nullptr && msg != nullptr && service->host != nullptr);
    if (row->defaultAction == nullptr)
        return 0;
    interservice_msgaddr swapped;
    flipXServiceMessageAddress(&swapped, &msg->address);
    msg->address = swapped;
    const int result = row->defaultAction(row, context, msg);
    if (result == -1)
        return -1;
    if (msg->length == 0)
        return result;
    return sendLogEngineCoreServiceData(service, msg, result);
}

// ---- threads ----

void* runVESOLogEngineGeneralServiceMsgIn(void* arg)
{
    auto* service = (veso_log_engine_service*)arg;
    // One buffer serves the thread for its whole life. Messages are handled one at a time, and the
    // control actions copy their replies over the request in this same buffer.
    char* buffer = (char*)std::malloc(VESO_PROTOCOL_MESSAGE_BUFFER);
    if (buffer == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return nullptr;
    }
    while (leLoad(service->running) == 1 && service->tunnel != nullptr) {
        // Cleared on each round, so a short message is not followed by the bytes of an earlier,
        // longer one.
        std::memset(buffer, 0, VESO_PROTOCOL_MESSAGE_BUFFER);
        vesocompathtxrxarg take = {nullptr, buffer, VESO_PROTOCOL_MESSAGE_BUFFER};
        // With nothing taken, as after the wake in stop, the loop goes back to its test of
        // running.
        if (service->tunnel->send(service->tunnel, 0, &take) <= 0)
            continue;
        proto_msg_txrxarg message{};
        commPathArgToMsgTxRxArg(&message, &take);
        // The actions run inside this call, on this thread, and send their own replies. A slow
        // action therefore holds up the messages behind it.
        service->root.translate(&service->root, &message, 0);
    }
    std::free(buffer);
    return nullptr;
}

void* runVESOLogEngineGeneralServiceTime(void* arg)
{
    auto* service = (veso_log_engine_service*)arg;
    // The sleep is added to the time the tick itself takes, so two ticks lie at least
    // VESO_LEGS_TIME_TICK_US apart.
    while (leLoad(service->running) == 1) {
        tickLogEngineDataSourceLeases(&service->centre);
        vesoUSleep(VESO_LEGS_TIME_TICK_US);
    }
    return nullptr;
}

// ---- sending ----

int sendLogEngineCoreServiceData(veso_log_engine_service* service, proto_msg_txrxarg* msg, int mode)
{
    VESO_REQUIRE(service != nullptr && msg != nullptr && msg->buffer != nullptr && msg->length > 0);
    // Tested before the message is wrapped, so a refused message is still as the caller passed it.
    if (getLEGSGPHandle(service) == VESO_LEGS_NO_HANDLE)
        return -1;
    VESO_REQUIRE(service->tunnel != nullptr);
    if (protoMsgToXServiceProtocolMessage(&service->root, msg, mode) == -1)
        return -1;
    vesocompathtxrxarg put{};
    msgArgToCommPathTxRxArg(&put, msg);
    return service->tunnel->receive(service->tunnel, 1, &put);
}

// Gathers the subscribers' addresses and hands them to the core service in one call. Just when
// that call returns -1 are the failures examined, and those with status 2 lose their data source
// and their subscriptions. With no subscriber the result is 0.
int sendLogMessages(veso_log_engine_service* service, int patientId, uint8_t subProtocol, vesocompathtxrxarg* msg, int)
{
    VESO_REQUIRE(service != nullptr && patientId != VESO_NO_PATIENT && msg != nullptr);
    VESO_REQUIRE(msg->buffer != nullptr && msg->length > 0);
    ServiceHold hold(service);
    // This value stands for a subscription to all sub-protocols and does not name one, so there is
    // no table to look up.
    if (subProtocol == VESO_LEGS_ALL_SUBPROTOCOLS)
        return 0;
    vsarray* subscribers = getLogEngineLogSubscription(&service->centre, patientId, subProtocol);
    if (subscribers == nullptr)
        return 0;
    veso_core_service* core = getLogEngineCoreService(service->host);
    VESO_REQUIRE(core != nullptr);
    // Both arrays are kept from one delivery to the next, so they still hold the previous
    // delivery's rows. They may be emptied and refilled because the hold above is in force.
    resetVArray(&service->destinations);
    resetVArray(&service->failures);
    const int n = getVSortedArraySize(subscribers);
    if (n <= 0)
        return 0;
    for (int i = 0; i < n; i++) {
        auto* s = (le_log_subscriber*)getAtIndexVSortedArray(subscribers, i);
        if (addToVArray(&service->destinations, -1, &s->address) != 0)
            return -1;
    }
    proto_msg_txrxarg message{};
    commPathArgToMsgTxRxArg(&message, msg);
    cs_action_dstarr targets = {getVArraySize(&service->destinations),
                                (interservice_msgaddr*)getAllFromVArray(&service->destinations)};
    const int result =
        engDistributeMessages(core, getLEGSGPHandle(service), nullptr, &message, &targets, &service->failures);
    if (result != -1)
        return result;
    // Remains -1 when none of the failures has status 2.
    int removed = -1;
    const int failures = getVArraySize(&service->failures);
    for (int i = 0; i < failures; i++) {
        auto* f = (cs_distribution_failure*)getFromVArray(&service->failures, i);
        if (f->status != 2)
            continue;
        // The removals go by address, with no reference given. The loop walks the failures and not
        // the subscribers, because the removals change the subscriber table.
        le_log_subscriber gone = {VESO_LOG_NO_REFERENCE, f->address};
        removed = removeLogEngineDataSource(&service->centre, VESO_LOG_NO_REFERENCE, &gone.address);
        removed |= removeLogEngineLogSubscriber(&service->centre, &gone);
    }
    return removed;
}

// ---- lists ----

int refreshLogEnginePatientInfo(veso_log_engine_service* service)
{
    // A null service and a service without a core service both become a null core, so one check
    // covers the two.
    veso_core_service* core = service == nullptr ? nullptr : getLogEngineCoreService(service->host);
    VESO_REQUIRE(core != nullptr);
    varray entries;
    if (initVESOArray(&entries, 16, 8, sizeof(cs_patient_list_entry)) != 0)
        return -1;
    if (engGetPatientList(core, getLEGSGPHandle(service), nullptr, &entries) == -1) {
        deleteVESOArray(&entries);
        return -1;
    }
    int added = 0;
    int last = 0;
    const int n = getVArraySize(&entries);
    for (int i = 0; i < n; i++) {
        auto* e = (cs_patient_list_entry*)getFromVArray(&entries, i);
        legs_patlist_elem elem{};
        elem.key1 = serverOfVESOId(e->patientId);
        elem.key2 = e->patientId;
        elem.type = e->patientType;
        elem.templateId = e->templateId;
        // Copies the full width of elem.name, so e->name must be at least as wide. The forced NUL
        // then cuts a name that fills the field.
        std::memcpy(elem.name, e->name, sizeof elem.name);
        elem.name[sizeof elem.name - 1] = '\0';
        // Removed first so that a known patient gets its new type, template and name; the key is
        // unchanged, so the old entry is found. For a new patient there is nothing to remove, and
        // the result is ignored. Patients absent from the fetched list are not touched.
        removeLogEnginePatientInfo(service, &elem);
        last = addLogEnginePatientInfo(service, &elem);
        if (last == 0)
            added++;
    }
    deleteVESOArray(&entries);
    return last == -1 ? -1 : added;
}

// A null service is passed on with a null list, which listAdd refuses before it takes the lock.
// The other add and remove functions here do the same.
int addLogEnginePatientInfo(veso_log_engine_service* service, legs_patlist_elem* elem)
{
    return listAdd(service, service == nullptr ? nullptr : &service->patients, elem);
}

int removeLogEnginePatientInfo(veso_log_engine_service* service, legs_patlist_elem* elem)
{
    return listRemove(service, service == nullptr ? nullptr : &service->patients, elem);
}

int addLogEngineSimulatorInfo(veso_log_engine_service* service, legs_simlist_elem* elem)
{
    return listAdd(service, service == nullptr ? nullptr : &service->simulators, elem);
}

int removeLogEngineSimulatorInfo(veso_log_engine_service* service, legs_simlist_elem* elem)
{
    return listRemove(service, service == nullptr ? nullptr : &service->simulators, elem);
}

int addLogEnginePatientProfileInfo(veso_log_engine_service* service, legs_patproflist_elem* elem)
{
    return listAdd(service, service == nullptr ? nullptr : &service->profiles, elem);
}

int removeLogEnginePatientProfileInfo(veso_log_engine_service* service, legs_patproflist_elem* elem)
{
    return listRemove(service, service == nullptr ? nullptr : &service->profiles, elem);
}

legs_patlist_elem* getLogEnginePatientInfo(veso_log_engine_service* service, int patientId)
{
    return service == nullptr ? nullptr : (legs_patlist_elem*)listGet(service, &service->patients, patientId);
}

legs_simlist_elem* getLogEngineSimulatorInfo(veso_log_engine_service* service, int id)
{
    return service == nullptr ? nullptr : (legs_simlist_elem*)listGet(service, &service->simulators, id);
}

legs_patproflist_elem* getLogEnginePatientProfileInfo(veso_log_engine_service* service, int id)
{
    return service == nullptr ? nullptr : (legs_patproflist_elem*)listGet(service, &service->profiles, id);
}

int getLEGSPatientProfileReference(veso_log_engine_service* service, int patientId)
{
    if (service == nullptr)
        return VESO_LOG_NO_REFERENCE;
    // Held until templateId has been read, so that no other thread can remove the element between
    // the look-up and the read.
    ServiceHold hold(service);
    legs_patlist_elem* elem = getLogEnginePatientInfo(service, patientId);
    return elem == nullptr ? VESO_LOG_NO_REFERENCE : elem->templateId;
}

int isLEGSBuiltinDataSource(const interservice_msgaddr* address)
{
    for (const builtin_source& b : kBuiltins) {
        const interservice_msgaddr a = builtinAddress(b.word);
        if (address != nullptr && compareLogEngineAddress(address, &a) == 0)
            return 1;
    }
    return 0;
}

// Takes no lock and returns a pointer, not a copy. The caller holds the centre's lock until it is
// done with the block, as hostIdentification does. A negative reference is refused before the
// centre is asked.
void* getLogEngineDataSourceIdentification(veso_log_engine_service* service, le_log_subscriber* source, int* length)
{
    if (service == nullptr || source == nullptr || length == nullptr || source->reference < 0)
        return nullptr;
    return getLogEngineDataSource(&service->centre, source->reference, &source->address, length);
}

} // namespace com_zir::logengine
