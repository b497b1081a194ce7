// The application agent's overrides of its patient-data commands: each
// stamps the message with this agent as source and hands it to the data
// controller of the agent's own data service for the patient (made on the
// first subscribe or publish), then sends what the controller answered;
// a subscribe or publish that grants nothing is answered without rows.
// After a publish and a rewind the client is sent its list of running
// ramps, so it learns of onsets already under way. The same data service
// can be made by handle, for an agent the caller names. A data service is
// used only under its patient's read lock.
#include "VESOCSAppServiceAgent.h"

#include "CSLog.h"
#include "VESOAppDataMessages.h"
#include "VESOApplicationProtocol.h"
#include "VESOCSAppProtoAction.h"
#include "VESOCSAppProtoConverters.h"
#include "VESOCoreServiceActions.h"
#include "VESOIds.h"
#include "VESOPDCAppProtoAction.h"

namespace {

veso_patdataservice_agt* serviceOf(veso_csappservice_agt* agent, int patientId)
{
    app_patdata_agt_idinfo key = {0, patientId, 0};
    return getCSAppServiceAgentAppService(agent, &key);
}

// The patient's action lock held for reading while a data service of the
// agent is used: a patient's removal ends the clients' data services under
// the patient's write lock, so a service found under this hold lives until
// it ends. The controller's action takes the same read lock once more; the
// action locks prefer readers, so that second lock never waits behind a
// writer that waits for the first.
class PatientReadHold {
public:
    PatientReadHold(veso_csappservice_agt* agent, proto_msg_txrxarg* message, int patientId)
        : core_(getCSAppServiceAgentCoreService(agent)), request_{patientId, kLock, kRead}
    {
        setCoreServiceActionSource(&source_, &message->address, &message->attribute);
    }
    ~PatientReadHold()
    {
        if (!held_)
            return;
        request_.operation = kUnlock;
        checkCSActionPatientConcurrentAccessControl(core_, &source_, &request_);
    }
    PatientReadHold(const PatientReadHold&) = delete;
    PatientReadHold& operator=(const PatientReadHold&) = delete;

    // false when the patient has no record (no lock then).
    bool take()
    {
        if (!held_)
            held_ = checkCSActionPatientConcurrentAccessControl(core_, &source_, &request_) != 0;
        return held_;
    }

private:
    static constexpr int kLock = 1;
    static constexpr int kUnlock = 2;
    static constexpr int kRead = 1;
    veso_core_service* core_;
    cs_action_src source_{};
    cs_action_ccacess_ctrl request_;
    bool held_ = false;
};

// Sends the client its onset list for the service; 0 when it has none.
int sendOnsetList(veso_csappservice_agt* agent, veso_protocol_command* row, veso_patdataservice_agt* s,
                  proto_msg_txrxarg* message)
{
    veso_protocol_agent* app = findAppProtocolAgent(row, nullptr);
    if (app == nullptr)
        return 0;
    int mode = -1;
    message->length = VESO_PROTOCOL_MESSAGE_BUFFER;
    int built = genPatientDataControllerOnsetListMsg(app, &mode, getAppPatientDataServiceAgentPDC(s), message);
    if (built <= 0)
        return built;
    return sendCSAppServiceAgentData(agent, mode, message);
}

// The patient id of the request, by the command's converter (a record
// without list decodes the patient only); -1 when the payload is refused.
template <typename Record, typename Convert>
int patientOf(proto_msg_txrxarg* message, Convert convert, int* patientId)
{
    Record record{};
    if (message->buffer == nullptr || convert(message->buffer, message->length, &record) != 0)
        return -1;
    *patientId = record.patientId;
    return 0;
}

using pdc_action = int (*)(veso_protocol_command*, void*, proto_msg_txrxarg*);
using reply_build = int (*)(veso_protocol_agent*, int*, const app_sub_pat_arg*, char*, int*);

// A request that asks for rows and gets none is still answered: a reply
// without rows tells the client that nothing was granted.
int sendNoRows(veso_csappservice_agt* agent, veso_protocol_command* row, proto_msg_txrxarg* message, int patientId,
               reply_build build, int rowSize)
{
    varray none;
    if (initVESOArray(&none, 1, 0, rowSize) != 0)
        return -1;
    app_sub_pat_arg arg = {patientId, &none};
    int mode = -1;
    message->length = VESO_PROTOCOL_MESSAGE_BUFFER;
    int built = build(findAppProtocolAgent(row, nullptr), &mode, &arg, message->buffer, &message->length);
    deleteVESOArray(&none);
    if (built <= 0)
        return -1;
    return sendCSAppServiceAgentData(agent, mode, message);
}

// The reply a request without rows granted gets; none for the requests
// that are not answered.
struct empty_reply {
    reply_build build;
    int rowSize;
};
constexpr empty_reply kNoReply = {nullptr, 0};
constexpr empty_reply kNoSubscriptions = {m_g_subscribe_patient_reply, (int)sizeof(app_subscribe_reply_row)};
constexpr empty_reply kNoPublications = {m_g_publish_patient_reply, (int)sizeof(app_publish_reply_row)};

// The shape every patient-data override shares; create makes the data
// service when the patient has none yet, and publish sends the onset list.
template <typename Record, typename Convert>
int dataOverride(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, Convert convert,
                 pdc_action action, bool create, bool publish, const empty_reply& empty = kNoReply)
{
    auto* agent = static_cast<veso_csappservice_agt*>(context);
    VESO_REQUIRE(agent != nullptr && message != nullptr);
    if (actCSAppServiceAgentAddIncomingMessageAddr(agent, message) == -1)
        return -1;
    int patientId;
    if (patientOf<Record>(message, convert, &patientId) != 0)
        return -1;
    PatientReadHold hold(agent, message, patientId);
    // A remote patient has no record, so no lock, until its first subscribe
    // or publish makes its proxy together with the service.
    bool held = hold.take();
    if (!held && create && _actAddCSAppServiceAgentAppService(agent, patientId) >= 0)
        held = hold.take();
    veso_patdataservice_agt* s = held ? serviceOf(agent, patientId) : nullptr;
    if (s == nullptr && held && create && _actAddCSAppServiceAgentAppService(agent, patientId) >= 0)
        s = serviceOf(agent, patientId);
    int result = s == nullptr ? -1 : action(row, getAppPatientDataServiceAgentPDC(s), message);
    int sent = 0;
    if (result != -1 && message->length > 0)
        sent = sendCSAppServiceAgentData(agent, result, message);
    else if (empty.build != nullptr)
        sendNoRows(agent, row, message, patientId, empty.build, empty.rowSize);
    if (s == nullptr) {
        VESO_WARN_INVALID();
        message->length = 0;
        return -1;
    }
    if (publish) {
        if (result == -1 || sent < 0) {
            message->length = 0;
            return -1;
        }
        result |= sendOnsetList(agent, row, s, message);
    }
    message->length = 0;
    return result;
}

// The agent's data service for a patient record of the manager: kind 0,
// the slot and id of the patient's identity card, no tunnel of its own.
int addServiceForRecord(veso_csappservice_agt* agent, veso_core_service* core, const veso_coredatamanager_ops* ops,
                        veso_coredatamanager* manager, veso_coremanager_patient* patient)
{
    const veso_coremanager_patient_ops* patientOps = ops->getCoreManagerPatientOperations(manager);
    cmpatient_ident card{};
    if (patientOps == nullptr || patientOps->getCoreManagerPatientIDCard(patient, &card) != 0)
        return -1;
    veso_pdsagt_initarg init{};
    init.core_service_id = getCoreServiceID(core);
    init.kind = VESO_PDSAGT_APPLICATION;
    init.patient_table_slot = card.slot;
    init.patient_id = card.patient_id;
    init.patient = patient;
    init.owner = agent;
    init.ops = patientOps;
    return addCSAppServiceAgentAppService(agent, &init);
}

} // namespace

int _actAddCSAppServiceAgentAppService(veso_csappservice_agt* agent, int patientId)
{
    VESO_REQUIRE(agent != nullptr && patientId != VESO_NO_PATIENT);
    veso_core_service* core = getCSAppServiceAgentCoreService(agent);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    if (core == nullptr || ops == nullptr || manager == nullptr || ops->getCoreManagerPatientOperations == nullptr)
        return -1;
    veso_coremanager_patient* patient = ops->getCoreDataManagerCMPatient(manager, patientId);
    if (patient == nullptr) {
        if (serverOfVESOId(patientId) == getCoreServiceID(core) || ops->addCoreDataManagerRemotePatient == nullptr ||
            ops->addCoreDataManagerRemotePatient(manager, patientId) != patientId)
            return -1;
        patient = ops->getCoreDataManagerCMPatient(manager, patientId);
        if (patient == nullptr)
            return -1;
    }
    return addServiceForRecord(agent, core, ops, manager, patient);
}

int addAppPatientDataServiceAgent(veso_core_general_service* service, int handle, int patientId)
{
    VESO_REQUIRE(service != nullptr && handle != -1 && patientId != VESO_NO_PATIENT);
    veso_service_provider* provider = getCDGSXBarServiceProvider(service, CS_APP_SERVICE_ID);
    auto* agent = static_cast<veso_csappservice_agt*>(
        getServiceProviderAgent(provider, getVESOServiceHandleAgentSlot(handle)));
    veso_core_service* core = getCSAppServiceAgentCoreService(agent);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    VESO_REQUIRE(agent != nullptr && core != nullptr && ops != nullptr && manager != nullptr &&
                 ops->getCoreManagerPatientOperations != nullptr);
    veso_coremanager_patient* patient = ops->getCoreDataManagerCMPatient(manager, patientId);
    VESO_REQUIRE(patient != nullptr);
    return addServiceForRecord(agent, core, ops, manager, patient);
}

int actCSAppServiceAgentSubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return dataOverride<cs_msgconv_subpat>(row, context, message, coreconvSubscribePatient,
                                           actPatientDataControllerSubscribePatient, true, false, kNoSubscriptions);
}

int actCSAppServiceAgentPublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return dataOverride<cs_msgconv_subpat>(row, context, message, coreconvPublishPatient,
                                           actPatientDataControllerPublishPatient, true, true, kNoPublications);
}

int actCSAppServiceAgentUpdatePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return dataOverride<cs_msgconv_updatepat>(row, context, message, coreconvUpdatePatient,
                                              actPatientDataControllerUpdatePatient, false, false);
}

int actCSAppServiceAgentUpdatePatientNoLog(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    if (message != nullptr)
        message->attribute |= 0x1;
    return actCSAppServiceAgentUpdatePatient(row, context, message);
}

int actCSAppServiceAgentOnsetPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return dataOverride<cs_msgconv_onsetpat>(row, context, message, coreconvOnsetPatient,
                                             actPatientDataControllerOnsetPatient, false, false);
}

int actCSAppServiceAgentUnsubscribePatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return dataOverride<cs_msgconv_unsubpat>(row, context, message, coreconvUnsubscribePatient,
                                             actPatientDataControllerUnsubscribePatient, false, false);
}

int actCSAppServiceAgentUnpublishPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    return dataOverride<cs_msgconv_unsubpat>(row, context, message, coreconvUnpublishPatient,
                                             actPatientDataControllerUnpublishPatient, false, false);
}

int actCSAppServiceAgentRewindPatient(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    auto* agent = static_cast<veso_csappservice_agt*>(context);
    VESO_REQUIRE(agent != nullptr && message != nullptr);
    cs_msgconv_rwdpat record{};
    if (coreconvRewindPatient(message->buffer, message->length, &record) != 0)
        return -1;
    int result = actCSAppServiceAgentGetAppProtocolCommand(row, context, message);
    if (result == -1)
        return -1;
    PatientReadHold hold(agent, message, record.patientId);
    veso_patdataservice_agt* s = hold.take() ? serviceOf(agent, record.patientId) : nullptr;
    VESO_REQUIRE(s != nullptr);
    result |= sendOnsetList(agent, row, s, message);
    message->length = 0;
    return result;
}

const veso_protocmd_action csappservice_app_data_cmd_act[CS_APP_DATA_OVERRIDES] = {
    {0x06, actCSAppServiceAgentSubscribePatient}, {0x07, actCSAppServiceAgentPublishPatient},
    {0x08, actCSAppServiceAgentUpdatePatient},    {0x38, actCSAppServiceAgentUpdatePatientNoLog},
    {0x10, actCSAppServiceAgentRewindPatient},    {0x12, actCSAppServiceAgentOnsetPatient},
    {0x14, actCSAppServiceAgentUnsubscribePatient}, {0x15, actCSAppServiceAgentUnpublishPatient},
};
