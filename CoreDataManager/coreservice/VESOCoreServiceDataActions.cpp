// The patient data actions: subscribe, publish, update, onset, unsubscribe,
// unpublish and labour control. Each finds the caller's data controller for
// the patient through the directory (by the handle the source's address
// carries), holds the patient's action lock for reading while the
// controller works, judges a patient of another core service by its own
// rule, and releases the lock once on every path that took it.
#include "CSLog.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOPatientDataController.h"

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
constexpr data_rule kLaborRule = {0, 0, true, true};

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
    bool foreign = rule.checkForeign && (patientId & (int)0xFFFF0000) != getCoreServiceID(core);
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

// The argument checks every action but labour makes, with the warning.
bool argumentsHold(veso_core_service* core, cs_action_src* source, int patientId, bool listsGiven,
                   bool refuseNoPatient)
{
    if (core == nullptr || patientId < 0 || !listsGiven || (refuseNoPatient && patientId == CS_NO_PATIENT) ||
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
    return dataAction(core, source, patientId, kSubscribeRule, [&](app_patdataservice_datacontroller* c) {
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
