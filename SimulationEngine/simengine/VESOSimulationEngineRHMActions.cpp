// The board agent's simulation-protocol actions: the data commands go to
// the board's simulator data controller, the version query is answered
// here, and every other control, data or event command runs its default
// action with the engine as context. Whatever reply an action leaves is
// sent straight back to this board; the dispatcher's own reply is always
// suppressed.
#include "VESOSimulationEngineRHMPlugin.h"

#include "CSLog.h"
#include "VESOFairShare.h"
#include "VESOPhy_TCP.h"
#include "VESOSESimProtoAction.h"
#include "VESOSimDataMessages.h"
#include "VESOSimulationProtocol.h"

#include <cstring>

namespace {

// Each row replaces the general action for one data command. A data command without a row keeps
// actSERHMServiceAgentGetSimProtocolCommand.
const veso_protocmd_action serhmservice_sim_data_cmd_act[] = {
    {VESO_SIM_CMD_SUBSCRIBE, actSERHMServiceAgentSubscribeSimulator},
    {VESO_SIM_CMD_PUBLISH, actSERHMServiceAgentPublishSimulator},
    {VESO_SIM_CMD_UPDATE, actSERHMServiceAgentUpdateSimulator},
    {VESO_SIM_CMD_UNSUBSCRIBE, actSERHMServiceAgentUnsubscribeSimulator},
    {VESO_SIM_CMD_UNPUBLISH, actSERHMServiceAgentUnpublishSimulator},
    {VESO_SIM_CMD_VERSION, actSERHMServiceAgentVersionSimulator},
};

// A decode check returns 0 when the payload is well formed; runDataAction drops the message on any
// other result.
typedef int (*payload_check)(const char*, int32_t);

int checkPublish(const char* payload, int32_t length)
{
    // The record has no array for the rows, because only the result of the decoding counts here.
    // The controller's action is given the undecoded message.
    se_msgconv_subsim record = {0, nullptr};
    return coreconvPublishSimulator(payload, length, &record);
}

int checkUpdate(const char* payload, int32_t length)
{
    se_msgconv_updatesim record = {0, 0, nullptr};
    return coreconvUpdateSimulator(payload, length, &record);
}

// Serves unsubscribe as well as unpublish: both commands are checked with this one decoder.
int checkUnpublish(const char* payload, int32_t length)
{
    se_msgconv_unsubsim record = {0, nullptr};
    return coreconvUnpublishSimulator(payload, length, &record);
}

// The common steps of the data actions: the decode check (none for
// subscribe), the controller's action, and its reply sent to the board.
int runDataAction(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, payload_check check,
                  veso_protocmd_action_fn act)
{
    auto* a = static_cast<veso_rhmservice_agt*>(context);
    VESO_REQUIRE(a != nullptr && message != nullptr);
    // Runs before the controller is touched, so a payload that does not decode changes nothing in
    // it.
    if (check != nullptr && check(message->buffer, message->length) != 0)
        return -1;
    se_simdataservice_datacontroller* c = getSERHMServiceAgentSDC(a);
    VESO_REQUIRE(c != nullptr);
    // The action gets the controller as its context, not the agent. It leaves its reply in the
    // message and returns the mode to send it in, or -1 when it failed.
    const int rc = act(row, c, message);
    if (rc != -1 && message->length > 0)
        sendSERHMServiceAgentData(a, rc, message);
    // A zero length is what tells the dispatcher that no reply is left. It is set after the send,
    // which still needs the real length.
    message->length = 0;
    return rc;
}

// Names the board that asks the engine to shut the simulator down: any
// board may, and the log tells which one did.
void noteShutdownRequest(veso_rhmservice_agt* a, const proto_msg_txrxarg* message)
{
    // Update rows name a variable by number, so the number this board's publication of the
    // variable has is looked up first. It is copied out under the lock, and the entry is not used
    // after the unlock.
    veso_cm_patsub_agent* publications = &a->sdc.publications;
    lockVESOMutex(&publications->lock);
    auto* e = static_cast<veso_sdc_entry*>(publications->getSubByName(publications, "HW_SYSTEM_SHUTDOWN"));
    const int32_t id = e != nullptr ? e->head.id : -1;
    unlockVESOMutex(&publications->lock);
    varray rows;
    // A board that has not published the variable has no id, and the test then ends before the
    // array is initialised, so this return has nothing to free.
    if (id < 0 || initVESOArray(&rows, 8, 8, sizeof(se_msgconv_update_entry)) != 0)
        return;
    se_msgconv_updatesim record = {0, 0, &rows};
    bool asked = false;
    if (coreconvUpdateSimulator(message->buffer, message->length, &record) == 0) {
        for (int i = 0; i < rows.getSize(&rows); i++) {
            const auto* row = static_cast<se_msgconv_update_entry*>(rows.get(&rows, i));
            // With id 7, the rows (3, 1.0) and (7, 0.0) do not count as a request, while (7, 1.0)
            // does. A zero withdraws the request and is not logged.
            asked = asked || (row->handle == id && row->value != 0.0f);
        }
    }
    deleteVESOArray(&rows);
    if (asked)
        VESO_LOG(WARNING) << "Hardware board " << dottedIPv4(a->path.identity.remoteAddress) << ":"
                          << a->path.identity.remotePort << " asks for the system shutdown";
}

} // namespace

int initSERHMServiceProtocolAgent(veso_protocol_agent* protocol, veso_rhmservice_agt* agent)
{
    VESO_REQUIRE(protocol != nullptr && agent != nullptr);
    if (initVESOSimProtocolAgent(protocol, agent) != 0)
        return -1;
    int rc = 0;
    // The three sub-protocols first get the general action for all their commands; one that the
    // agent lacks is skipped.
    for (uint8_t sub : {VESO_SIM_SUBPROTOCOL_CTRL, VESO_SIM_SUBPROTOCOL_DATA, VESO_SIM_SUBPROTOCOL_EVENT}) {
        veso_protocol_agent* s = getProtocolAgentSubProtocol(protocol, sub);
        if (s != nullptr)
            rc |= resetProtocolAgentCommandAction(s, actSERHMServiceAgentGetSimProtocolCommand);
    }
    // Must follow the reset above, which would otherwise overwrite the board's own data actions.
    veso_protocol_agent* data = getProtocolAgentSubProtocol(protocol, VESO_SIM_SUBPROTOCOL_DATA);
    if (data != nullptr)
        rc |= setProtocolAgentCommandAction(data, (int)std::size(serhmservice_sim_data_cmd_act),
                                            serhmservice_sim_data_cmd_act);
    return rc;
}

int sendSERHMServiceAgentData(veso_rhmservice_agt* a, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(a != nullptr && a->send != nullptr && message != nullptr && message->buffer != nullptr);
    // Nothing to send counts as success, but the buffer must be there even then.
    if (message->length <= 0)
        return 0;
    vesocompathtxrxarg out = {message->peer, message->buffer, message->length};
    // Direction 1 is towards the board; sendToRHMServiceAgent refuses any other.
    return a->send(a, 1, mode, &out);
}

int actSERHMServiceAgentGetSimProtocolCommand(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    auto* a = static_cast<veso_rhmservice_agt*>(context);
    VESO_REQUIRE(row != nullptr && a != nullptr && message != nullptr);
    veso_simulation_engine* engine = getSERHMServiceAgentSimulationEngine(a);
    VESO_REQUIRE(engine != nullptr && row->defaultAction != nullptr);
    // The default action works on the engine, so the agent is exchanged for its engine here. As in
    // runDataAction, the result is the reply's mode, or -1.
    const int rc = row->defaultAction(row, engine, message);
    if (rc != -1 && message->length > 0)
        sendSERHMServiceAgentData(a, rc, message);
    message->length = 0;
    return rc;
}

int actSERHMServiceAgentSubscribeSimulator(veso_protocol_command* row, void* a, proto_msg_txrxarg* message)
{
    return runDataAction(row, a, message, nullptr, actSimulatorDataControllerSubscribeSimulator);
}

int actSERHMServiceAgentPublishSimulator(veso_protocol_command* row, void* a, proto_msg_txrxarg* message)
{
    return runDataAction(row, a, message, checkPublish, actSimulatorDataControllerPublishSimulator);
}

int actSERHMServiceAgentUpdateSimulator(veso_protocol_command* row, void* a, proto_msg_txrxarg* message)
{
    // Looks at the request before the action runs, because the action may build its reply in the
    // same buffer. The tests cover the pointers noteShutdownRequest follows without checking. The
    // note only logs: the update goes on whatever it finds.
    if (a != nullptr && message != nullptr && message->buffer != nullptr)
        noteShutdownRequest(static_cast<veso_rhmservice_agt*>(a), message);
    return runDataAction(row, a, message, checkUpdate, actSimulatorDataControllerUpdateSimulator);
}

int actSERHMServiceAgentUnsubscribeSimulator(veso_protocol_command* row, void* a, proto_msg_txrxarg* message)
{
    return runDataAction(row, a, message, checkUnpublish, actSimulatorDataControllerUnsubscribeSimulator);
}

int actSERHMServiceAgentUnpublishSimulator(veso_protocol_command* row, void* a, proto_msg_txrxarg* message)
{
    return runDataAction(row, a, message, checkUnpublish, actSimulatorDataControllerUnpublishSimulator);
}

int actSERHMServiceAgentVersionSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    auto* a = static_cast<veso_rhmservice_agt*>(context);
    // The reply is generated by the root protocol agent, found from the command's row.
    veso_protocol_agent* root = findSimProtocolAgent(row, nullptr);
    VESO_REQUIRE(root != nullptr && a != nullptr && message != nullptr);
    // The request's length goes first, so that a failed build below leaves no stale length to be
    // taken for a reply.
    message->length = 0;
    se_version_simulator_reply reply{};
    reply.id = getSERHMServiceAgentSDC(a)->reference;
    std::memcpy(reply.version, SE_RHM_VERSION_TEXT, sizeof(SE_RHM_VERSION_TEXT));
    reply.firstWord = 1;
    reply.secondWord = 1;
    // The reply is built aside and copied only when complete. At most SE_RHM_MESSAGE_BYTES come
    // out of it, and the board thread's buffer is twice that size, so the copy fits.
    char scratch[SE_RHM_MESSAGE_BYTES];
    int mode = 0;
    int size = (int)sizeof(scratch);
    const int total = m_g_version_simulator_reply(root, &mode, &reply, scratch, &size);
    if (total <= 0)
        return -1;
    VESO_REQUIRE(a->send != nullptr && message->buffer != nullptr);
    std::memcpy(message->buffer, scratch, (size_t)total);
    message->length = total;
    const int sent = sendSERHMServiceAgentData(a, mode, message);
    message->length = 0;
    // Unlike the other actions this one returns 0 on success and not the mode, since the reply has
    // already gone out.
    return sent < 0 ? -1 : 0;
}
