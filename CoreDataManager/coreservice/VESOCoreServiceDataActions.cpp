// The patient data actions: subscribe, publish, update, onset, unsubscribe,
// unpublish and labour control. Each finds the caller's data controller for
// the patient through the directory (by the handle the source's address
// carries), holds the patient's action lock for reading while the
// controller works, judges a patient of another core service by its own
// rule, and releases the lock once on every path that took it. A caller's
// subscription to a patient of another core service goes on to the
// patient's owner through the relay of this server's proxy first.
#include "CSLog.h"
#include "VESOCSAppProtoConverters.h"
#include "VESOCSCoreServiceAgent.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOIds.h"
#include "VESOPatientDataController.h"
#include "VESOProtocolAgent.h"

#include <cstring>
#include <string>

namespace {

constexpr int kLock = 1;
constexpr int kUnlock = 2;
constexpr int kRead = 1;

// What an action does when the caller keeps no controller for the patient
// and when the patient lives on another core service, and which it asks
// first.
struct data_rule {
    int noController;
    int foreign;       // applies only when checkForeign
    bool checkForeign;
    bool foreignFirst;
};

constexpr data_rule kUpdateRule = {-1, 0, false, false};
constexpr data_rule kPlainRule = {-1, 0, true, false};
constexpr data_rule kSubscribeRule = {-1, 0, true, true};
// A subscription to a patient of another core service: 0 without a
// controller, else the relayed subscription.
constexpr data_rule kRelayedSubscribeRule = {0, 0, false, false};
constexpr data_rule kLaborRule = {0, 0, true, true};

// The relay's publications take the owner's values into the proxy every
// tick, as they come.
constexpr int kRelayPeriod = 12000;

// Destination b when it is set, else destination a.
int callerHandle(const cs_action_src* source)
{
    return source->address.dst_link != -1 ? source->address.dst_link : source->address.dst_service;
}

template <typename Operation>
int dataAction(veso_core_service* core, cs_action_src* source, int patientId, const data_rule& rule,
               const Operation& operation)
{
    cs_action_ccacess_ctrl request = {patientId, kLock, kRead};
    if (checkCSActionPatientConcurrentAccessControl(core, source, &request) == 0)
        return -1;
    auto* c = static_cast<app_patdataservice_datacontroller*>(
        getCoreServiceAgentPDC(core, callerHandle(source), patientId));
    bool foreign = rule.checkForeign && serverOfVESOId(patientId) != getCoreServiceID(core);
    int result;
    if (rule.foreignFirst && foreign)
        result = rule.foreign;
    else if (c == nullptr)
        result = rule.noController;
    else if (foreign)
        result = rule.foreign;
    else
        result = operation(c);
    request.operation = kUnlock;
    if (checkCSActionPatientConcurrentAccessControl(core, source, &request) == 0)
        result = -1;
    return result;
}

// The rows of a relay's own controller that take the owner's values into
// the proxy: one publication for each requested variable.
int mirrorRows(app_patdataservice_datacontroller* mirror, int patientId, varray* requests, varray* granted)
{
    varray rows;
    const int n = requests->getSize(requests);
    if (initVESOArray(&rows, n + 1, 0, sizeof(patpub_request_row)) != 0)
        return -1;
    for (int i = 0; i < n; i++) {
        patsub_request_row q;
        std::memcpy(&q, requests->get(requests, i), sizeof(q));
        patpub_request_row p = {kRelayPeriod, {}};
        std::memcpy(p.name, q.name, sizeof(p.name) - 1);
        if (rows.add(&rows, -1, &p) < 0) {
            deleteVESOArray(&rows);
            return -1;
        }
    }
    const int rc = x_publishPatient(mirror, nullptr, patientId, &rows, granted);
    deleteVESOArray(&rows);
    return rc;
}

// The owner numbers its subscriptions for the relay as the relay numbers
// its publications: both controllers serve this relay alone and take the
// same rows in the same order. The owner's values carry its numbers, so a
// row numbered otherwise cannot reach the proxy and is reported. The rows
// the owner granted, or -1.
int grantedByOwner(const proto_msg_txrxarg* reply, int patientId, varray* mirrored)
{
    varray rows;
    if (initVESOArray(&rows, 16, 16, sizeof(patsub_reply_row)) != 0)
        return -1;
    cs_msgconv_subpat record = {0, &rows};
    int granted = -1;
    if (coreconvSubscribePatientReply(reply->buffer, reply->length, &record) == 0 && record.patientId == patientId) {
        granted = rows.getSize(&rows);
        for (int i = 0; i < granted; i++) {
            patsub_reply_row owner;
            std::memcpy(&owner, rows.get(&rows, i), sizeof(owner));
            bool same = false;
            for (int j = 0; j < mirrored->getSize(mirrored) && !same; j++) {
                patpub_reply_row mine;
                std::memcpy(&mine, mirrored->get(mirrored, j), sizeof(mine));
                same = mine.id == owner.id && std::strncmp(mine.name, owner.name, sizeof(mine.name)) == 0;
            }
            // The owner's name need not end within its field.
            if (!same)
                VESO_LOG(WARNING) << "Relayed subscription of "
                                  << std::string(owner.name, strnlen(owner.name, sizeof(owner.name)))
                                  << " to patient " << patientId
                                  << " is numbered " << owner.id << " by its owner and otherwise here";
        }
    }
    deleteVESOArray(&rows);
    return granted;
}

// Sends the caller's subscription on to the owner of a patient of another
// core service through the relay of this server's proxy, and waits on the
// caller's thread for the owner's answer on a token, whose time-out bounds
// the wait. The relay's own controller publishes the rows first, so that
// the owner's first values already find them. The rows the owner granted,
// or -1 (no relay, or no answer).
int relaySubscription(veso_core_service* core, cs_action_src* source, int patientId, varray* requests)
{
    veso_core_general_service* directory = getCoreServiceDataGeneralService(core);
    veso_corepatdataservice_agt* relay =
        directory == nullptr ? nullptr
                             : findCorePatientDataServiceAgent(directory, serverOfVESOId(patientId),
                                                               patientId);
    app_patdataservice_datacontroller* mirror = getCorePatientDataServiceAgentPDC(relay);
    if (mirror == nullptr)
        return -1;
    varray mirrored;
    if (initVESOArray(&mirrored, requests->getSize(requests) + 1, 0, sizeof(patpub_reply_row)) != 0)
        return -1;
    const int requester = callerHandle(source);
    int token = -1;
    int granted = -1;
    if (mirrorRows(mirror, patientId, requests, &mirrored) >= 0 &&
        xg_subscribePatient(relay, requester, &token, patientId, requests) == 0) {
        if (waitCoreServiceXToken(directory, requester, token) == 0) {
            char room[VESO_PROTOCOL_MESSAGE_BUFFER];
            proto_msg_txrxarg reply{};
            reply.buffer = room;
            reply.length = (int)sizeof(room);
            reply.length = getCoreServiceXTokenMessage(directory, requester, token, &reply);
            if (reply.length > 0)
                granted = grantedByOwner(&reply, patientId, &mirrored);
        }
        releaseCoreServiceXToken(directory, requester, token);
    }
    deleteVESOArray(&mirrored);
    return granted;
}

// The argument checks every action but labour makes, with the warning.
bool argumentsHold(veso_core_service* core, cs_action_src* source, int patientId, bool listsGiven,
                   bool refuseNoPatient)
{
    if (core == nullptr || patientId < 0 || !listsGiven || (refuseNoPatient && patientId == VESO_NO_PATIENT) ||
        source == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    return true;
}

int updateAction(veso_core_service* core, cs_action_src* source, int patientId, varray* rows, int mode)
{
    if (!argumentsHold(core, source, patientId, rows != nullptr, true))
        return -1;
    return dataAction(core, source, patientId, kUpdateRule, [&](app_patdataservice_datacontroller* c) {
        return x_updatePatient(c, source, patientId, mode, rows);
    });
}

int onsetAction(veso_core_service* core, cs_action_src* source, int patientId, varray* rows, int mode)
{
    if (!argumentsHold(core, source, patientId, rows != nullptr, false))
        return -1;
    return dataAction(core, source, patientId, kPlainRule, [&](app_patdataservice_datacontroller* c) {
        return x_onsetPatient(c, source, patientId, mode, rows);
    });
}

} // namespace

int csSubscribePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* requests,
                       varray* replies)
{
    if (!argumentsHold(core, source, patientId, requests != nullptr && replies != nullptr, false))
        return -1;
    const bool foreign = patientId != VESO_NO_PATIENT && serverOfVESOId(patientId) != getCoreServiceID(core);
    return dataAction(core, source, patientId, foreign ? kRelayedSubscribeRule : kSubscribeRule,
                      [&](app_patdataservice_datacontroller* c) {
                          if (foreign && relaySubscription(core, source, patientId, requests) <= 0)
                              return 0;
                          return x_subscribePatient(c, source, patientId, requests, replies);
                      });
}

int csPublishPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* requests,
                     varray* replies)
{
    if (!argumentsHold(core, source, patientId, requests != nullptr && replies != nullptr, false))
        return -1;
    return dataAction(core, source, patientId, kPlainRule, [&](app_patdataservice_datacontroller* c) {
        return x_publishPatient(c, source, patientId, requests, replies);
    });
}

int csUpdatePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows)
{
    return updateAction(core, source, patientId, rows, VESO_UPDATE_KIND_CHANGE);
}

int csOverridePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows)
{
    return updateAction(core, source, patientId, rows, VESO_UPDATE_KIND_OVERRIDE);
}

int csOverrideResetPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows)
{
    return updateAction(core, source, patientId, rows, VESO_UPDATE_KIND_RESET);
}

int csDeltaUpdatePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows)
{
    return updateAction(core, source, patientId, rows, VESO_UPDATE_KIND_FLUIDS);
}

int csOnsetPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows)
{
    return onsetAction(core, source, patientId, rows, VESO_ONSET_KIND_RAMP);
}

int csOnsetOverridePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows)
{
    return onsetAction(core, source, patientId, rows, VESO_ONSET_KIND_OVERRIDE);
}

int csDeltaOnsetPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* rows)
{
    return onsetAction(core, source, patientId, rows, VESO_ONSET_KIND_FLUIDS);
}

int csUnsubscribePatient(veso_core_service* core, cs_action_src* source, int patientId, varray* ids)
{
    if (!argumentsHold(core, source, patientId, ids != nullptr, false))
        return -1;
    return dataAction(core, source, patientId, kPlainRule, [&](app_patdataservice_datacontroller* c) {
        return x_unsubscribePatient(c, source, patientId, ids);
    });
}

int csUnpublishPatient(veso_core_service* core, cs_action_src* source, int patientId, varray* ids)
{
    if (!argumentsHold(core, source, patientId, ids != nullptr, false))
        return -1;
    return dataAction(core, source, patientId, kPlainRule, [&](app_patdataservice_datacontroller* c) {
        return x_unpublishPatient(c, source, patientId, ids);
    });
}

int csControlLabor(veso_core_service* core, cs_action_src* source, int patientId, int code, int value)
{
    if (core == nullptr || source == nullptr)
        return -1;
    return dataAction(core, source, patientId, kLaborRule, [&](app_patdataservice_datacontroller* c) {
        return x_controlLabor(c, source, patientId, code, value);
    });
}
