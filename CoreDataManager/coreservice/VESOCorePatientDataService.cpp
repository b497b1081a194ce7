// The core patient data service agent: its protocol tree, its life, the
// binding of the relayed patient and the update callback that sends the
// patient's values to the peer.
//
// Invariant: the embedded patient data service is set up only by a binding
// and torn down only by destroy; an agent without a patient has it zeroed
// with patient id 0x7FFFFFFF, so its start and stop do nothing.
#include "VESOCorePatientDataService.h"

#include "CSLog.h"
#include "VESOAggregateProtocol.h"
#include "VESOAppDataMessages.h"
#include "VESOApplicationProtocol.h"
#include "VESOCSPatientUpdateParts.h"
#include "VESOCoreService.h"
#include "VESOIds.h"
#include "VESOInterServiceProtocol.h"
#include "VESOThread.h"

#include <atomic>
#include <cstring>

namespace {

// What the embedded service asks of its owning agent.
const veso_pdsagt_owner_ops kCorePDSOwnerOps = {
    [](void* owner) -> void* {
        return getCorePDSAgentCoreService(static_cast<veso_corepatdataservice_agt*>(owner));
    },
    [](void* owner) { return getCSServiceAgentServiceHandle(&static_cast<veso_corepatdataservice_agt*>(owner)->base); },
};

int sendToPeer(void* owner, int mode, char* buffer, int size)
{
    auto* agent = static_cast<veso_corepatdataservice_agt*>(owner);
    vesocompathtxrxarg out = {nullptr, buffer, size};
    return agent->send(agent, 1, mode, &out) < 0 ? -1 : 0;
}

// Builds one message with build(mode, buffer, size) and sends it to the
// peer; -1 when either fails. The buffer is not cleared: the
// builders write every byte of the messages they make.
template <typename Build>
int sendBuilt(veso_corepatdataservice_agt* owner, Build build)
{
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    int mode = -1;
    int size = (int)sizeof(buffer);
    if (build(&mode, buffer, &size) == -1)
        return -1;
    return sendToPeer(owner, mode, buffer, size);
}

// A relayed message is a plain inter-service message: its header and the
// application and data sub-protocols' sub-headers come before the words.
constexpr int kUpdateRowsPerMessage =
    csUpdateRowsPerMessage(VESO_XSERVICE_HEADER_SIZE + 2 * VESO_PROTOCOL_SUBHEADER_SIZE);
static_assert(kUpdateRowsPerMessage == 1244);

int sendUpdate(veso_corepatdataservice_agt* owner, veso_protocol_agent* app, int patientId, int kind, varray* list)
{
    return sendCSPatientUpdateParts(app, patientId, kind, list, kUpdateRowsPerMessage, sendToPeer, owner);
}

} // namespace

// ---- protocol tree ----

int initCorePDSProtocolAgent(veso_protocol_agent* root, veso_corepatdataservice_agt* agent)
{
    VESO_REQUIRE(root != nullptr && agent != nullptr);
    if (initVESOAggregProtocolAgent(root, 1, agent) != 0)
        return -1;
    veso_protocol_agent xservice;
    if (initCorePDSAgentXServiceProtocolAgent(&xservice, agent) != 0) {
        destroyVESOAggregProtocolAgent(root);
        return -1;
    }
    if (addVESOAggregProtocolAgentSubProtocol(root, &xservice) != 0) {
        destroyVESOXServiceProtocolAgent(&xservice);
        destroyVESOAggregProtocolAgent(root);
        return -1;
    }
    return 0;
}

int destroyCorePDSProtocolAgent(veso_protocol_agent* root)
{
    return destroyVESOAggregProtocolAgent(root);
}

veso_protocol_agent* getCorePDSXServiceProtocolAgent(veso_corepatdataservice_agt* agent)
{
    return agent == nullptr ? nullptr : getProtocolAgentSubProtocol(&agent->base.root, VESO_XSERVICE_PROTOCOL_ID);
}

veso_protocol_agent* getCorePDSAppProtocolAgent(veso_corepatdataservice_agt* agent)
{
    return getProtocolAgentSubProtocol(getCorePDSXServiceProtocolAgent(agent), VESO_APP_PROTOCOL_ID);
}

// ---- life ----

int initCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, veso_corepatdataservice_agt_initarg* arg)
{
    VESO_REQUIRE(agent != nullptr && arg != nullptr);
    // An agent whose tunnel or root could not be made cannot serve a flow.
    if (initCSServiceAgent(&agent->base, &arg->base) != 0)
        return -1;
    destroyVESOProtocolAgent(&agent->base.root);
    if (initCorePDSProtocolAgent(&agent->base.root, agent) != 0) {
        destroyCommunicationDataTunnel(&agent->base.tunnel);
        return -1;
    }
    if (initDataLock(&agent->sends) != 0) {
        destroyCSServiceAgent(&agent->base);
        return -1;
    }
    std::memset(static_cast<void*>(&agent->service), 0, sizeof(agent->service));
    agent->service.patient_id = arg->patientId;
    agent->patientId = arg->patientId;
    agent->peerCoreServiceId = arg->peerCoreServiceId;
    agent->run = runCorePatientDataServiceAgent;
    agent->send = sendToCorePatientDataServiceAgent;
    agent->receive = recvFromCorePatientDataServiceAgent;
    return 0;
}

int destroyCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    int rc = stopPatientDataServiceAgent(&agent->service, nullptr);
    // A service never bound has no controller to tear down.
    if (isPatientDataServiceAgentInitialized(&agent->service))
        rc |= destroyPatientDataServiceAgent(&agent->service);
    rc |= destroyDataLock(&agent->sends) == 0 ? 0 : -1;
    rc |= destroyCSServiceAgent(&agent->base);
    return rc;
}

int runCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent)
{
    VESO_REQUIRE(agent != nullptr);
    return 0;
}

int startCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, void*)
{
    VESO_REQUIRE(agent != nullptr);
    if (startCSServiceAgent(&agent->base, nullptr) != 0)
        return -1;
    return startPatientDataServiceAgent(&agent->service, nullptr);
}

int startCorePDSAgentPatientDataService(veso_corepatdataservice_agt* agent, void*)
{
    VESO_REQUIRE(agent != nullptr);
    return startPatientDataServiceAgent(&agent->service, nullptr);
}

int stopCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, void*)
{
    VESO_REQUIRE(agent != nullptr);
    int rc = stopPatientDataServiceAgent(&agent->service, nullptr);
    rc |= stopCSServiceAgent(&agent->base, nullptr);
    return rc;
}

// ---- the relayed patient ----

int setCorePDSAgentPatientData(veso_corepatdataservice_agt* agent, veso_pdsagt_initarg* init)
{
    VESO_REQUIRE(agent != nullptr && init != nullptr);
    if (init->kind != VESO_PDSAGT_RELAY)
        return -1;
    if (agent->service.patient_id != VESO_NO_PATIENT && agent->service.patient_id != init->patient_id)
        return -1;
    if (isPatientDataServiceAgentInitialized(&agent->service))
        return 0;
    // A patient's removal reads it on another thread (delCSCoreServicePatient).
    std::atomic_ref<int32_t>(agent->patientId).store(init->patient_id, std::memory_order_relaxed);
    if (serverOfVESOId(init->patient_id) != serverOfVESOId(init->core_service_id))
        agent->peerCoreServiceId = serverOfVESOId(init->patient_id);
    init->owner = agent;
    if (init->owner_ops == nullptr)
        init->owner_ops = &kCorePDSOwnerOps;
    if (initPatientDataServiceAgent(&agent->service, init) != 0)
        return -1;
    if (setPatientDataServiceAgentProtocol(&agent->service, &agent->base.root) != 0 ||
        setPatientDataServiceAgentUpdateFunc(&agent->service, csCorePatientDataServiceAgentDataUpdates) != 0)
        return -1;
    return 1;
}

int setCorePDSAgentProtocol(veso_corepatdataservice_agt* agent, void* protocolAgent)
{
    VESO_REQUIRE(agent != nullptr);
    return setPatientDataServiceAgentProtocol(&agent->service, protocolAgent);
}

int setCorePDSAgentUpdateFunc(veso_corepatdataservice_agt* agent,
                              int (*update)(veso_patdataservice_agt*, app_patdataservice_datacontroller*))
{
    VESO_REQUIRE(agent != nullptr);
    return setPatientDataServiceAgentUpdateFunc(&agent->service, update);
}

veso_core_service* getCorePDSAgentCoreService(veso_corepatdataservice_agt* agent)
{
    return agent == nullptr ? nullptr : getCSServiceAgentCoreService(&agent->base);
}

int getCorePDSAgentPatientReference(veso_corepatdataservice_agt* agent)
{
    if (agent == nullptr)
        return VESO_NO_PATIENT;
    return std::atomic_ref<int32_t>(agent->patientId).load(std::memory_order_relaxed);
}

// An agent without a patient has no controller to give: its embedded
// service is zeroed.
app_patdataservice_datacontroller* getCorePatientDataServiceAgentPDC(veso_corepatdataservice_agt* agent)
{
    if (agent == nullptr || !isPatientDataServiceAgentInitialized(&agent->service))
        return nullptr;
    return getPatientDataServiceAgentPDC(&agent->service);
}

// ---- traffic ----

int sendToCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, int type, int mode, vesocompathtxrxarg* arg)
{
    VESO_REQUIRE(agent != nullptr && agent->base.send != nullptr);
    return agent->base.send(&agent->base, type, mode, arg);
}

int recvFromCorePatientDataServiceAgent(veso_corepatdataservice_agt* agent, int type, int* mode,
                                        vesocompathtxrxarg* arg)
{
    VESO_REQUIRE(agent != nullptr && agent->base.receive != nullptr);
    return agent->base.receive(&agent->base, type, mode, arg);
}

int csCorePatientDataServiceAgentDataUpdates(veso_patdataservice_agt* service, app_patdataservice_datacontroller* c)
{
    VESO_REQUIRE(service != nullptr && c != nullptr);
    const bool updates = c->updates.getSize(&c->updates) > 0;
    const bool overrides = c->overrides.getSize(&c->overrides) > 0;
    const bool blocks = c->blocks.getSize(&c->blocks) > 0;
    if (!updates && !overrides && !blocks)
        return 0;
    auto* owner = static_cast<veso_corepatdataservice_agt*>(service->owner);
    VESO_REQUIRE(owner != nullptr && owner->send != nullptr);
    veso_protocol_agent* app = getCorePDSAppProtocolAgent(owner);
    VESO_REQUIRE(app != nullptr);
    const int patientId = service->patient_id;
    int rc = 0;
    if (updates && sendUpdate(owner, app, patientId, 0, &c->updates) != 0)
        rc = -1;
    // Overrides go as kind-2 updates, so the peer's clients see them as
    // overrides too.
    if (overrides && sendUpdate(owner, app, patientId, 2, &c->overrides) != 0)
        rc = -1;
    if (blocks) {
        app_bufvar_pat_arg arg = {patientId, &c->blocks};
        sendBuilt(owner, [&](int* mode, char* b, int* size) { return m_g_bufvars_patient(app, mode, &arg, b, size); });
    }
    return rc;
}
