// What a peer core-service agent does with its peer's application
// messages, the inter-service part of its protocol tree, and the commands
// it can relay to the owner of its patient.
//
// Two sides meet on one flow. The owner side (the relayed patient is local
// here, or none is bound yet) binds the first local patient a subscribe or
// onset names, answers subscribes and publishes and applies onsets. The
// client side (the relayed patient lives on the peer) takes the owner's
// values into the proxy without logging and hands replies to the token
// their request waits on. A peer is trusted with no more than its patient:
// a command bound to a patient runs only for the relayed one, and a save
// is never run for a peer.
#include "VESOCSCoreServiceAgent.h"

#include "CSLog.h"
#include "VESOAppControlMessages.h"
#include "VESOAppDataMessages.h"
#include "VESOAppEventMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOApplicationProtocol.h"
#include "VESOCSAppProtoConverters.h"
#include "VESOCommunicationPath.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceEventDistributionCenter.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOIds.h"
#include "VESOInterServiceProtocol.h"
#include "VESOPDCAppProtoAction.h"

#include <cstring>

namespace {

constexpr int kWord = 4;
// Size of the name field that takes the place of the id word when a sample block is passed on as
// an event. It includes the terminating zero, so a name has at most 31 characters.
constexpr int kNameBytes = 32;
// A decoded sample item: the block's id, four words and at most 123 samples.
constexpr int kItemBytes = (CS_CONV_BUFVAR_HEAD_WORDS + CS_CONV_BUFVAR_MAX_SAMPLES) * kWord;
// The id word goes and the name field comes in, so a 20-byte item grows to 20 - 4 + 32 = 48 bytes.
// The largest decoded item therefore just fits a buffer of this size.
constexpr int kNamedItemBytes = kItemBytes - kWord + kNameBytes;
constexpr int kProtocolListStep = 16;

veso_corepatdataservice_agt* agentOf(void* context)
{
    return static_cast<veso_corepatdataservice_agt*>(context);
}

// Unbound, or bound to a patient of this server.
bool ownerSide(veso_corepatdataservice_agt* agent)
{
    veso_core_service* core = getCorePDSAgentCoreService(agent);
    const int patientId = getCorePDSAgentPatientReference(agent);
    // An unbound agent has to count as the owner side, because ownerAction makes this test before
    // it binds. Otherwise the subscribe or onset that names the first patient would be refused.
    return core != nullptr &&
           (patientId == VESO_NO_PATIENT || serverOfVESOId(patientId) == getCoreServiceID(core));
}

// Not the plain opposite of ownerSide: without a core service both are false, and an unbound agent
// is not a client. Until a patient of another server is bound, relayable refuses patient commands
// and replies are dropped.
bool clientSide(veso_corepatdataservice_agt* agent)
{
    veso_core_service* core = getCorePDSAgentCoreService(agent);
    const int patientId = getCorePDSAgentPatientReference(agent);
    return core != nullptr && patientId != VESO_NO_PATIENT && serverOfVESOId(patientId) != getCoreServiceID(core);
}

// The index counts words, so index 1 reads bytes 4 to 7. There is no length check here: the caller
// must already know that the message holds index + 1 words. The copy through memcpy avoids any
// demand on the buffer's alignment.
int32_t firstWord(const proto_msg_txrxarg* message, int index)
{
    int32_t word;
    std::memcpy(&word, message->buffer + index * kWord, sizeof(word));
    return word;
}

// Flips the request's address and sends what the message now holds with
// the result as its mode; a failed result (-1) or an empty message sends
// nothing. The length is 0 afterwards.
int answer(veso_corepatdataservice_agt* agent, proto_msg_txrxarg* message, int result)
{
    int sent = -1;
    if (result != -1 && message->length > 0) {
        interservice_msgaddr back;
        flipXServiceMessageAddress(&back, &message->address);
        sent = sendCorePDSAgentData(agent, result, message, &back);
    }
    // Cleared whether or not the send worked, so the caller is not left with bytes that look like
    // a reply still to be sent. The outcome is kept in the return value, which is the sent length
    // or -1.
    message->length = 0;
    return sent;
}

using pdc_action = int (*)(veso_protocol_command*, void*, proto_msg_txrxarg*);

// Subscribe, publish and onset on the owner side.
int ownerAction(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, pdc_action action, bool bind)
{
    veso_corepatdataservice_agt* agent = agentOf(context);
    VESO_REQUIRE(agent != nullptr && message != nullptr && message->buffer != nullptr);
    // Checked before the binding, so that a message with a refused address cannot choose the
    // patient of this flow.
    if (!ownerSide(agent) || actCSCoreServiceAgentCheckIncomingMessageAddr(agent, message) != 0) {
        message->length = 0;
        return -1;
    }
    // The length test comes first because firstWord does not check. Only -1 stops the request:
    // other results of the binding, such as a 0 passed up from setCorePDSAgentPatientData, let it
    // go on.
    if (bind && (message->length < kWord || _actSetCorePatientDataServiceAgentPatientData(agent, firstWord(message, 0)) == -1)) {
        message->length = 0;
        return -1;
    }
    // Fetched after the binding, so the controller used is the one the agent holds once the
    // patient is set.
    app_patdataservice_datacontroller* c = getCorePatientDataServiceAgentPDC(agent);
    int result = c == nullptr ? -1 : action(row, c, message);
    if (result != -1 && message->length <= 0)
        result = -1;
    return answer(agent, message, result);
}

// Where the patient id sits in a command's payload (in words), -1 for a
// command not bound to a patient, -2 for one a peer never runs.
int patientWord(uint8_t subProtocol, int16_t code)
{
    if (subProtocol == VESO_APP_SUBPROTOCOL_CTRL) {
        // These two carry the patient in their second word, so peerMayRun demands at least 8 bytes
        // for them, against 4 for a command with the patient in word 0.
        if (code == VESO_APP_CMD_ATTACHDETACH_SIMULATOR || code == VESO_APP_CMD_SUBSCRIBE_EVENTS)
            return 1;
        return -1;
    }
    if (subProtocol != VESO_APP_SUBPROTOCOL_DATA)
        return -1;
    switch (code) {
    case VESO_APP_CMD_SAVE_PATIENT:
    case VESO_APP_CMD_SAVEAS_PATIENT:
        return -2;
    // These are not tied to the relayed patient. xg_loadPatient, for one, fills in VESO_NO_PATIENT
    // and xg_openPatient fills in 0, so a comparison with the flow's patient would turn such
    // requests away.
    case VESO_APP_CMD_LOAD_PATIENT:
    case VESO_APP_CMD_OPEN_PATIENT:
    case VESO_APP_CMD_IMPORT_PATIENT:
    case VESO_APP_CMD_RUN_TRAINING_CASE:
    case VESO_APP_CMD_SIMULATOR_VERSION:
        return -1;
    // A data command not listed above is taken as bound to the patient in word 0, so a newly added
    // one is checked unless it gets its own case. For example 0x08 gives 0, while 0x106, the reply
    // to 0x06, gives -1.
    default:
        // Replies carry the request's code plus 0x100 and act on nothing.
        return code >= 0x100 ? -1 : 0;
    }
}

// Whether a peer may run the row's command on this message.
bool peerMayRun(veso_corepatdataservice_agt* agent, veso_protocol_command* row, const proto_msg_txrxarg* message)
{
    const uint8_t subProtocol = row->owner == nullptr ? VESO_PROTOCOL_NONE : row->owner->id;
    const int word = patientWord(subProtocol, (int16_t)row->code);
    if (word == -1)
        return true;
    // The length must cover the word that is about to be read: with word 1 that is (1 + 1) * 4 = 8
    // bytes. A shorter message is refused before firstWord touches it.
    if (word == -2 || message->length < (word + 1) * kWord) {
        VESO_LOG(WARNING) << "Peer command 0x" << std::hex << row->code << std::dec << " refused";
        return false;
    }
    const int patientId = firstWord(message, word);
    // VESO_NO_PATIENT needs its own test because it is also the reference of an unbound agent.
    // With the comparison alone, a command naming no patient would match a flow that has none.
    if (patientId == VESO_NO_PATIENT || patientId != getCorePDSAgentPatientReference(agent)) {
        VESO_LOG(WARNING) << "Peer command 0x" << std::hex << row->code << std::dec << " for patient 0x" << std::hex
                          << patientId << std::dec << " refused: the flow relays another patient";
        return false;
    }
    return true;
}

// The request in work (built with the agent's application agent) sent to
// the owner from requester; with token, after a token for the reply was
// acquired and its id put into src_token (and given back to the caller).
template <typename Build>
int relay(veso_corepatdataservice_agt* agent, int requester, int* token, Build build)
{
    veso_core_general_service* directory = getCoreServiceDataGeneralService(getCorePDSAgentCoreService(agent));
    veso_protocol_agent* application = getCorePDSAppProtocolAgent(agent);
    VESO_REQUIRE(directory != nullptr && application != nullptr);
    // The message only points at this stack buffer, and the buffer ends with the call.
    char work[VESO_PROTOCOL_MESSAGE_BUFFER];
    std::memset(work, 0, sizeof(work));
    int mode = -1;
    // Goes in as the room in the buffer and comes back as the length of the built request, which
    // becomes the message length below.
    int size = (int)sizeof(work);
    // A builder that answers 0 has also failed; only a positive result goes on to be sent.
    if (build(application, &mode, work, &size) <= 0)
        return -1;
    interservice_msgaddr address;
    resetXServiceMessageAddress(&address);
    address.src_service = requester;
    // The token is acquired together with this agent's handle, which ties the reply to the link
    // its request left through.
    const int link = getCSServiceAgentServiceHandle(&agent->base);
    if (token != nullptr) {
        *token = acquireCoreServiceXToken(directory, requester, -1, link);
        if (*token < 0)
            return -1;
        address.src_token = *token;
    }
    proto_msg_txrxarg message{};
    message.buffer = work;
    message.length = size;
    const int sent = sendCorePDSAgentData(agent, mode, &message, &address);
    // Nobody will answer a request that was not sent, so the token is released at once and the
    // caller's copy is set to -1 to keep it from waiting on it.
    if (sent < 0 && token != nullptr) {
        releaseCoreServiceXToken(directory, requester, *token);
        *token = -1;
    }
    // The send returns a length on success; callers of the relayed commands see only 0 or -1.
    return sent < 0 ? -1 : 0;
}

// The checks of every relayed command on a patient: arguments, and that
// the patient is the relayed one and lives on the peer.
bool relayable(veso_corepatdataservice_agt* agent, int requester, int patientId)
{
    if (agent == nullptr || requester < 0 || patientId < 0 || patientId == VESO_NO_PATIENT) {
        VESO_WARN_INVALID();
        return false;
    }
    return patientId == getCorePDSAgentPatientReference(agent) && clientSide(agent);
}

// For commands whose only argument is the patient. No token is passed, so the caller gets no reply
// to wait for.
int relayPatientCommand(veso_corepatdataservice_agt* agent, int requester, int patientId,
                        int (*build)(veso_protocol_agent*, int*, const app_proto_cmd_arg*, char*, int*))
{
    if (!relayable(agent, requester, patientId))
        return -1;
    app_proto_cmd_arg arg = {patientId, nullptr, 0};
    return relay(agent, requester, nullptr,
                 [&](veso_protocol_agent* a, int* mode, char* b, int* size) { return build(a, mode, &arg, b, size); });
}

// Pause and resume are the same command on the wire, told apart by the flag: 1 pauses and 0
// resumes.
int relayPause(veso_corepatdataservice_agt* agent, int requester, int patientId, int pause)
{
    if (!relayable(agent, requester, patientId))
        return -1;
    app_pause_pat_arg arg = {patientId, pause};
    return relay(agent, requester, nullptr, [&](veso_protocol_agent* a, int* mode, char* b, int* size) {
        return m_g_pause_patient(a, mode, &arg, b, size);
    });
}

// The rows are lent, not taken over: the list stays the caller's, and it is used only while the
// message is being built.
int relayList(veso_corepatdataservice_agt* agent, int requester, int patientId, varray* rows, int kind,
              int (*build)(veso_protocol_agent*, int*, const app_upt_pat_arg*, char*, int*))
{
    if (rows == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!relayable(agent, requester, patientId))
        return -1;
    app_upt_pat_arg arg = {patientId, kind, rows};
    return relay(agent, requester, nullptr,
                 [&](veso_protocol_agent* a, int* mode, char* b, int* size) { return build(a, mode, &arg, b, size); });
}

// Subscribe (rows of app_subscribe_request_row) or publish
// (app_publish_request_row): a windowed subscription goes to the owner as
// a plain one at the base tick, the relay collecting no windows itself.
int _xg_subpubPatient(veso_corepatdataservice_agt* agent, int requester, int* token, int patientId, varray* rows,
                      bool subscribe)
{
    if (token == nullptr || rows == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!relayable(agent, requester, patientId))
        return -1;
    varray sent;
    // A copy is sent because the loop below may rewrite rows, and the caller's list has to stay as
    // it was. The extra element keeps the requested size above zero for an empty list.
    if (initVESOArray(&sent, rows->getSize(rows) + 1, 0, rows->getElementSize(rows)) != 0)
        return -1;
    for (int i = 0; i < rows->getSize(rows); i++) {
        // The add answers 0, not an index: the copy is the last element.
        if (sent.add(&sent, -1, rows->get(rows, i)) != 0) {
            deleteVESOArray(&sent);
            return -1;
        }
        // Publish rows are of another type, but this pointer is followed only when subscribe is
        // true, so the cast does no harm to them.
        auto* row = static_cast<app_subscribe_request_row*>(sent.get(&sent, -1));
        // A row with period 60000 and window 10 leaves as period 12000 and window 0, whereas a row
        // with window 0 keeps its own period.
        if (subscribe && row->window > 0) {
            row->period = 12000;
            row->window = 0;
        }
    }
    app_sub_pat_arg arg = {patientId, &sent};
    const int result = relay(agent, requester, token, [&](veso_protocol_agent* a, int* mode, char* b, int* size) {
        return subscribe ? m_g_subscribe_patient(a, mode, &arg, b, size) : m_g_publish_patient(a, mode, &arg, b, size);
    });
    // The request was built and sent inside relay, so the copy is no longer needed, whatever the
    // result.
    deleteVESOArray(&sent);
    return result;
}

} // namespace

// ---- the tree ----

const veso_protocmd_action cscoreservice_app_data_cmd_act[CS_CORE_DATA_OVERRIDES] = {
    {0x06, actCorePDSAgentSubscribePatient},   {0x07, actCorePDSAgentPublishPatient},
    {0x08, actCorePDSAgentUpdatePatientNoLog}, {0x38, actCorePDSAgentUpdatePatientNoLog},
    {0x12, actCorePDSAgentOnsetPatient},       {0x17, actCorePDSAgentBufVarsPatient},
    {0x106, actCorePDSAgentGetAppProtocolReply}, {0x107, actCorePDSAgentGetAppProtocolReply},
};

// Starts from the standard application agent and redirects its commands to the actions of this
// file. On failure the agent has already been destroyed here, so the caller must not destroy it
// again.
int initCorePDSAgentAppProtocolAgent(veso_protocol_agent* application, veso_corepatdataservice_agt* agent)
{
    VESO_REQUIRE(application != nullptr && agent != nullptr);
    if (initVESOAppProtocolAgent(application, agent) != 0)
        return -1;
    veso_protocol_agent* data = getProtocolAgentSubProtocol(application, VESO_APP_SUBPROTOCOL_DATA);
    // The results are gathered with |= so that one test at the end covers all four steps.
    int result = resetProtocolAgentCommandAction(getProtocolAgentSubProtocol(application, VESO_APP_SUBPROTOCOL_CTRL),
                                                 actCorePDSAgentGetAppProtocolCommand);
    result |= resetProtocolAgentCommandAction(data, actCorePDSAgentGetAppProtocolCommand);
    result |= resetProtocolAgentCommandAction(getProtocolAgentSubProtocol(application, VESO_APP_SUBPROTOCOL_EVENT),
                                              actCorePDSAgentGetAppProtocolCommand);
    // Has to follow the reset of the data commands, which would otherwise put the general action
    // back over these. The commands in the table get their own handling; the other data commands
    // keep the general action, which checks the peer's rights before it runs the default one.
    result |= setProtocolAgentCommandAction(data, CS_CORE_DATA_OVERRIDES, cscoreservice_app_data_cmd_act);
    if (result != 0) {
        destroyVESOAppProtocolAgent(application);
        return -1;
    }
    return 0;
}

// Builds the tree from the outside in: the inter-service record, the application agent inside it,
// then one sub-agent for each engine protocol the core service lists at this moment. If any of
// this ends in -1 the record is destroyed, so the caller gets either a whole tree or nothing to
// clean up.
int initCorePDSAgentXServiceProtocolAgent(veso_protocol_agent* record, veso_corepatdataservice_agt* agent)
{
    VESO_REQUIRE(record != nullptr && agent != nullptr);
    veso_core_service* core = getCorePDSAgentCoreService(agent);
    VESO_REQUIRE(core != nullptr);
    if (initVESOXServiceProtocolAgent(record, agent) != 0)
        return -1;
    veso_protocol_agent application;
    if (initCorePDSAgentAppProtocolAgent(&application, agent) != 0) {
        destroyVESOXServiceProtocolAgent(record);
        return -1;
    }
    // Until this succeeds the application agent is separate and must be destroyed on its own.
    // Afterwards the later failure paths destroy only the record.
    if (addVESOProtocolAgentSubProtocol(record, &application) != 0) {
        destroyVESOAppProtocolAgent(&application);
        destroyVESOXServiceProtocolAgent(record);
        return -1;
    }
    // Engines registered later get no sub-agent on this flow.
    varray protocols;
    if (initVESOArray(&protocols, kProtocolListStep, kProtocolListStep, sizeof(uint8_t)) != 0) {
        destroyVESOXServiceProtocolAgent(record);
        return -1;
    }
    int result = getCoreServiceAllGatewayProtocols(core, &protocols);
    for (int i = 0; result != -1 && i < protocols.getSize(&protocols); i++) {
        const uint8_t id = *static_cast<const uint8_t*>(protocols.get(&protocols, i));
        // Entries without a protocol are skipped, and the loop goes on with the next id.
        if (id == VESO_PROTOCOL_NONE)
            continue;
        veso_protocol_agent engine{};
        result = initCSCoreServiceAgentEngProtocolAgent(&engine, id, agent);
        if (result == 0) {
            result = addVESOProtocolAgentSubProtocol(record, &engine);
            // An engine agent that could not be added is not part of the record, so destroying the
            // record would not reach it.
            if (result != 0)
                destroyVESOProtocolAgent(&engine);
        }
    }
    // Released before the result is looked at, so success and failure both pass through it.
    deleteVESOArray(&protocols);
    if (result == -1)
        destroyVESOXServiceProtocolAgent(record);
    // With no engine to add, this is whatever getCoreServiceAllGatewayProtocols returned, so
    // success is any value other than -1 and not necessarily 0.
    return result;
}

// ---- sending and binding ----

int sendCorePDSAgentData(veso_corepatdataservice_agt* agent, int mode, proto_msg_txrxarg* message,
                         const interservice_msgaddr* address)
{
    VESO_REQUIRE(agent != nullptr && message != nullptr && message->buffer != nullptr);
    if (message->length <= 0)
        return -1;
    // The address check stands before the conversion and the send, so a refused message does not
    // reach the path.
    if (actCSCoreServiceAgentCheckOutgoingMessageAddr(agent, mode, message, address) != 0 || agent->send == nullptr)
        return -1;
    vesocompathtxrxarg out;
    if (msgArgToCommPathTxRxArg(&out, message) != 0)
        return -1;
    return agent->send(agent, 1, mode, &out) < 0 ? -1 : out.length;
}

// Binds the agent to a local patient, then puts it in its place among the provider's agents, and
// only then starts the data service. A patient of another server is refused before the data
// manager is asked.
int _actSetCorePatientDataServiceAgentPatientData(veso_corepatdataservice_agt* agent, int patientId)
{
    VESO_REQUIRE(agent != nullptr);
    veso_core_service* core = getCorePDSAgentCoreService(agent);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    VESO_REQUIRE(core != nullptr && ops != nullptr && manager != nullptr && ops->getCoreDataManagerCMPatient != nullptr &&
                 ops->getCoreManagerPatientOperations != nullptr);
    // The owner side relays its own patients only.
    if (patientId < 0 || patientId == VESO_NO_PATIENT || serverOfVESOId(patientId) != getCoreServiceID(core))
        return -1;
    // The identity card is needed for the patient's table slot. A patient that is unknown, or
    // whose card cannot be read, leaves the agent as it was.
    veso_coremanager_patient* patient = ops->getCoreDataManagerCMPatient(manager, patientId);
    const veso_coremanager_patient_ops* patientOps = ops->getCoreManagerPatientOperations(manager);
    cmpatient_ident card{};
    if (patient == nullptr || patientOps == nullptr || patientOps->getCoreManagerPatientIDCard(patient, &card) != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_pdsagt_initarg init{};
    init.core_service_id = getCoreServiceID(core);
    init.kind = VESO_PDSAGT_RELAY;
    init.patient_table_slot = card.slot;
    init.patient_id = patientId;
    init.patient = patient;
    init.ops = patientOps;
    init.owner = agent;
    const int bound = setCorePDSAgentPatientData(agent, &init);
    // Only 1 leads on to the sorting and the start. Any other result is returned as it is, so a
    // request on a flow for which the binding has nothing new to do does not start the service
    // again.
    if (bound != 1)
        return bound;
    veso_service_provider* provider = agent->base.provider;
    // The same key serves the search and the sorting: peer core service, flow and patient. Since
    // the patient is part of it, the agent's place can only be settled after the binding.
    cs_core_agent_key key = {0, agent->peerCoreServiceId, agent->base.flow, patientId};
    auto* older = static_cast<veso_corepatdataservice_agt*>(findServiceProviderAgent(provider, &key));
    // The search may find this very agent, which must not be stopped and destroyed in the middle
    // of its own binding.
    if (older != nullptr && older != agent) {
        // Read before the older agent is destroyed, because its fields cannot be used afterwards
        // and the provider still needs the slot for the removal.
        const int slot = older->base.slot;
        if (stopCorePatientDataServiceAgent(older, nullptr) != -1) {
            destroyCorePatientDataServiceAgent(older);
            removeServiceProviderAgent(provider, slot);
        }
    }
    // Comes after the removal, so the older agent with the same key is out of the way, and it
    // reads this agent's slot afresh.
    if (sortServiceProviderAgent(provider, agent->base.slot, &key) != 0)
        return -1;
    return startCorePDSAgentPatientDataService(agent, nullptr);
}

// ---- the actions ----

int actCorePDSAgentSubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return ownerAction(row, context, message, actPatientDataControllerSubscribePatient, true);
}

int actCorePDSAgentPublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    // Does not bind: a publish cannot choose the patient of a flow, so an earlier subscribe or
    // onset has to have done it.
    return ownerAction(row, context, message, actPatientDataControllerPublishPatient, false);
}

int actCorePDSAgentOnsetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return ownerAction(row, context, message, actPatientDataControllerOnsetPatient, true);
}

int actCorePDSAgentUpdatePatientNoLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(message != nullptr);
    veso_corepatdataservice_agt* agent = agentOf(context);
    // Marks the values as not to be logged. It must be set before the controller is given the
    // message.
    message->attribute |= 0x1;
    if (actCSCoreServiceAgentCheckIncomingMessageAddr(agent, message) != 0) {
        message->length = 0;
        return -1;
    }
    app_patdataservice_datacontroller* c = getCorePatientDataServiceAgentPDC(agent);
    // The controller's result is dropped on purpose: an update has no reply, and the function ends
    // with an empty message and -1 in every case. Here -1 therefore does not tell whether the
    // values were taken.
    if (c != nullptr)
        actPatientDataControllerUpdatePatient(row, c, message);
    message->length = 0;
    return -1;
}

// Turns sample blocks known by publication id into blocks known by name and raises them as one
// event. The message is decoded into one queue, each block is renamed into a second, and the
// second is built into an event for the distribution centre.
int actCorePDSAgentBufVarsPatient(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    veso_corepatdataservice_agt* agent = agentOf(context);
    veso_core_service* core = getCorePDSAgentCoreService(agent);
    VESO_REQUIRE(core != nullptr && message != nullptr && message->buffer != nullptr);
    if (actCSCoreServiceAgentCheckIncomingMessageAddr(agent, message) != 0) {
        message->length = 0;
        return -1;
    }
    app_patdataservice_datacontroller* c = getCorePatientDataServiceAgentPDC(agent);
    VESO_REQUIRE(c != nullptr);
    vqueue decoded, named;
    if (initVESOQueue(&decoded, 8192, 4096, 16, 8, kWord) != 0)
        return -1;
    // The first queue already exists here, so it has to be freed on this path.
    if (initVESOQueue(&named, 8192, 4096, 16, 8, kWord) != 0) {
        deleteVESOQueue(&decoded);
        return -1;
    }
    int result = 0;
    // The decoder fills in the patient id, which later names the patient in both the event and its
    // target.
    cs_msgconv_updatepat_bufvar record = {0, &decoded};
    if (coreconvUpdateBufVarPatient(message->buffer, message->length, &record) != 0)
        result = -1;
    while (result == 0 && decoded.getSize(&decoded) > 0) {
        char item[kItemBytes];
        int length = (int)sizeof(item);
        // The length goes in as the room in item and comes back as the block's size. A block
        // shorter than one word cannot hold its id and ends the work with -1.
        if (decoded.deque(&decoded, item, &length) != 0 || length < kWord) {
            result = -1;
            break;
        }
        int32_t id;
        std::memcpy(&id, item, sizeof(id));
        char out[kNamedItemBytes];
        // Zeroed for each block, so the bytes after a short name are zeros and not remains of the
        // previous one.
        std::memset(out, 0, sizeof(out));
        // A block of a publication the relay does not know has no name to
        // go by: it is left out.
        if (pdcPublicationSubIDToName(c, id, out) != 0)
            continue;
        // Ends the name within its field even if it filled all 32 bytes.
        out[kNameBytes - 1] = '\0';
        // Everything after the id follows the name unchanged. A block of id, four words and two
        // samples is 28 bytes: 24 of them are copied and the new block is 56 bytes long.
        std::memcpy(out + kNameBytes, item + kWord, (size_t)(length - kWord));
        if (named.enque(&named, out, kNameBytes + length - kWord) != 0)
            result = -1;
    }
    deleteVESOQueue(&decoded);
    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(core);
    // If no block had a known name, or no centre can receive events, nothing is raised and the
    // result stays 0.
    if (result == 0 && named.getSize(&named) > 0 && center != nullptr && center->receive != nullptr) {
        char event[VESO_PROTOCOL_MESSAGE_BUFFER];
        std::memset(event, 0, sizeof(event));
        int mode = -1;
        int size = (int)sizeof(event);
        app_bufvar_pat_arg arg = {record.patientId, &named};
        if (m_g_evt_bufvars_patient(nullptr, &mode, &arg, event, &size) <= 0) {
            result = -1;
        } else {
            cs_action_src source;
            setCoreServiceActionSource(&source, &message->address, &message->attribute);
            // Only the patient is given as a target; the other two ids are marked as absent.
            cs_target_idinfo target = {{record.patientId, VESO_NO_PATIENT, VESO_NO_PATIENT}};
            proto_msg_txrxarg out{};
            out.buffer = event;
            out.length = size;
            out.address = message->address;
            result = center->receive(center, &source, &target, &out);
        }
    }
    deleteVESOQueue(&named);
    // The blocks are not answered, so the message is emptied on success as well.
    message->length = 0;
    return result;
}

int actCorePDSAgentGetAppProtocolReply(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    veso_corepatdataservice_agt* agent = agentOf(context);
    VESO_REQUIRE(agent != nullptr && message != nullptr && message->buffer != nullptr);
    int result = 0;
    veso_core_general_service* directory = getCoreServiceDataGeneralService(getCorePDSAgentCoreService(agent));
    // Replies are meant for the side that sent requests; one that arrives on the owner side or
    // with a refused address is dropped with -1.
    if (!clientSide(agent) || actCSCoreServiceAgentCheckIncomingMessageAddr(agent, message) != 0) {
        result = -1;
    } else if (directory == nullptr) {
        VESO_WARN_INVALID();
        result = -1;
    } else if (message->address.dst_token != -1) {
        // The centre takes it only for a waiting token whose request left
        // through this agent, as dst_link now says.
        const int requester = message->address.dst_service;
        // The reply is stored before the signal. The other way round, the waiting request could
        // wake up and find no message.
        if (setCoreServiceXTokenMessage(directory, requester, message->address.dst_token, message) < 0 ||
            signalCoreServiceXToken(directory, requester, message->address.dst_token) != 0)
            result = -1;
    }
    message->length = 0;
    return result;
}

// The general action for application commands from a peer: it puts the address check and
// peerMayRun in front of the command's default action. A result of -1 is not reported to the peer.
int actCorePDSAgentGetAppProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    veso_corepatdataservice_agt* agent = agentOf(context);
    veso_core_service* core = getCorePDSAgentCoreService(agent);
    VESO_REQUIRE(row != nullptr && agent != nullptr && message != nullptr && message->buffer != nullptr &&
                 core != nullptr && row->defaultAction != nullptr);
    if (actCSCoreServiceAgentCheckIncomingMessageAddr(agent, message) != 0 || !peerMayRun(agent, row, message)) {
        message->length = 0;
        return -1;
    }
    // The default action is given the core service as its context, not the agent, unlike the
    // actions in the override table.
    const int result = row->defaultAction(row, core, message);
    if (result == -1) {
        message->length = 0;
        return -1;
    }
    // A command that leaves no reply still succeeded, so its own result is returned and nothing is
    // sent.
    if (message->length <= 0)
        return result;
    return answer(agent, message, result);
}

// ---- relayed commands ----

int xg_openPatient(veso_corepatdataservice_agt* agent, int requester, int* token, int scenarioId)
{
    // relayable is not used, because opening names a scenario and not a relayed patient. The agent
    // may thus still be unbound.
    if (agent == nullptr || requester < 0 || token == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    app_open_pat_arg arg = {0, scenarioId};
    return relay(agent, requester, token, [&](veso_protocol_agent* a, int* mode, char* b, int* size) {
        return m_g_open_patient(a, mode, &arg, b, size);
    });
}

int xg_loadPatient(veso_corepatdataservice_agt* agent, int requester, int* token, const app_load_pat_detail* values)
{
    if (agent == nullptr || requester < 0 || token == nullptr || values == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // No patient exists yet for these values, hence VESO_NO_PATIENT. As with opening, the flow's
    // own patient is not checked.
    app_proto_cmd_arg arg = {VESO_NO_PATIENT, values, 0};
    return relay(agent, requester, token, [&](veso_protocol_agent* a, int* mode, char* b, int* size) {
        return m_g_load_patient(a, mode, &arg, b, size);
    });
}

int xg_bookmarkPatient(veso_corepatdataservice_agt* agent, int requester, int* token, int patientId,
                       const char* name)
{
    if (token == nullptr || name == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!relayable(agent, requester, patientId))
        return -1;
    app_bookmark_record bookmark{};
    // The record is zeroed and the copy stops one byte short of the field, so a name that is too
    // long is cut but stays terminated.
    std::strncpy(bookmark.name, name, sizeof(bookmark.name) - 1);
    app_bookmark_pat_arg arg = {patientId, &bookmark};
    return relay(agent, requester, token, [&](veso_protocol_agent* a, int* mode, char* b, int* size) {
        return m_g_bookmark_patient(a, mode, &arg, b, size);
    });
}

int xg_subscribePatient(veso_corepatdataservice_agt* agent, int requester, int* token, int patientId, varray* rows)
{
    // When this returns 0, the owner's reply, command 0x106, arrives on the acquired token through
    // actCorePDSAgentGetAppProtocolReply.
    return _xg_subpubPatient(agent, requester, token, patientId, rows, true);
}

int xg_publishPatient(veso_corepatdataservice_agt* agent, int requester, int* token, int patientId, varray* rows)
{
    return _xg_subpubPatient(agent, requester, token, patientId, rows, false);
}

int xg_updatePatient(veso_corepatdataservice_agt* agent, int requester, int patientId, varray* rows)
{
    return relayList(agent, requester, patientId, rows, 0, m_g_update_patient);
}

int xg_onsetPatient(veso_corepatdataservice_agt* agent, int requester, int patientId, varray* rows)
{
    return relayList(agent, requester, patientId, rows, 0, m_g_onset_patient);
}

int xg_startPatient(veso_corepatdataservice_agt* agent, int requester, int patientId)
{
    return relayPatientCommand(agent, requester, patientId, m_g_start_patient);
}

int xg_stopPatient(veso_corepatdataservice_agt* agent, int requester, int patientId)
{
    return relayPatientCommand(agent, requester, patientId, m_g_stop_patient);
}

int xg_pausePatient(veso_corepatdataservice_agt* agent, int requester, int patientId)
{
    return relayPause(agent, requester, patientId, 1);
}

int xg_resumePatient(veso_corepatdataservice_agt* agent, int requester, int patientId)
{
    return relayPause(agent, requester, patientId, 0);
}

int xg_speedPatient(veso_corepatdataservice_agt* agent, int requester, int patientId, float speed)
{
    if (!relayable(agent, requester, patientId))
        return -1;
    app_speed_pat_arg arg = {patientId, speed};
    return relay(agent, requester, nullptr, [&](veso_protocol_agent* a, int* mode, char* b, int* size) {
        return m_g_speed_patient(a, mode, &arg, b, size);
    });
}

int xg_rewindPatient(veso_corepatdataservice_agt* agent, int requester, int patientId, int bookmark)
{
    if (!relayable(agent, requester, patientId))
        return -1;
    // Only the id matters here and the name stays empty; xg_bookmarkPatient does the reverse and
    // sends a name with id 0.
    app_bookmark_record record{};
    record.bookmarkId = bookmark;
    app_bookmark_pat_arg arg = {patientId, &record};
    return relay(agent, requester, nullptr, [&](veso_protocol_agent* a, int* mode, char* b, int* size) {
        return m_g_rewind_patient(a, mode, &arg, b, size);
    });
}

int xg_drugPatient(veso_corepatdataservice_agt*, int, int)
{
    return 0;
}

int xg_exportPatient(veso_corepatdataservice_agt*, int, int)
{
    return 0;
}

int xg_savePatient(veso_corepatdataservice_agt*, int, int)
{
    return 0;
}

int xg_saveAsPatient(veso_corepatdataservice_agt*, int, int)
{
    return 0;
}

int xg_importPatient(veso_corepatdataservice_agt*, int)
{
    return VESO_NO_PATIENT;
}
