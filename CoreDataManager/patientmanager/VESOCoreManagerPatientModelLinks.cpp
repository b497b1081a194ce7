// Model links of a core-manager patient. A link is an entry of one of the
// two model-link agents; its group row pairs the variable's slot in the
// model value store with the variable's model reference, so that a pass
// hands a whole due group to the model patient as one batch over the
// store's own value and flag arrays, without copying or allocating.
// Lock order: the agent's mutex, then the model value store's mutex. The
// agent's mutex is held from the duplicate check to the filled group row,
// so a pass never sees a link whose row is not yet set.
#include "VESOCoreManagerPatientModelLinks.h"

#include "CSLog.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreServiceDataSubscription.h"
#include "VESOThread.h"
#include "patient.h"

#include <cstring>

namespace {

constexpr uint32_t kSlotBits = 0xffffffu;

// The agent and the mode word of a link of this record kind, or null when
// the kind cannot be linked that way.
veso_cm_patsub_agent* agentFor(coremanager_patientdata* data, CMPatientModelSubscriptionDir direction, int kind,
                               int requested, int* mode)
{
    if (direction == VESO_CMP_MODEL_SUBSCRIPTION) {
        if (kind != VESO_CMVAR_KIND_READ_ONLY && kind != VESO_CMVAR_KIND_READ_WRITE)
            return nullptr;
        *mode = requested == 0 ? VESO_CMP_LINK_MODE_SUB_AT_ONCE : VESO_CMP_LINK_MODE_SUB_PERIODIC;
        return &data->model.subscriptions;
    }
    if (direction == VESO_CMP_MODEL_PUBLICATION) {
        if (kind != VESO_CMVAR_KIND_CLIENT_WRITTEN && kind != VESO_CMVAR_KIND_READ_WRITE)
            return nullptr;
        *mode = VESO_CMP_LINK_MODE_PUBLICATION;
        return &data->model.publications;
    }
    return nullptr;
}

// Adds the link and fills its entry and group row, under the agent's
// mutex; a link that cannot be completed is taken out again.
int insertLink(veso_cm_patsub_agent* agent, int* period, const veso_mdldata_subscription_enrty* model,
               const coremanager_patientdata_entry* record, int mode)
{
    veso_datasubscription_idinfo request{};
    request.id = -1;
    copyVariableName(request.alias, model->head.alias);
    request.variable_key = model->head.variable_key;
    copyVariableName(request.name, model->head.name);
    lockVESOMutex(&agent->lock);
    if (agent->getSubByName(agent, model->head.name) != nullptr) {
        unlockVESOMutex(&agent->lock);
        return -1;
    }
    int id = agent->addSub(agent, period, &request);
    if (id < 0) {
        unlockVESOMutex(&agent->lock);
        return -1;
    }
    auto* entry = (veso_mdldata_subscription_enrty*)agent->getSubByID(agent, id);
    patdata_subgrp_idinfo key = {-1, *period, VESO_GROUP_KIND_MODEL_DATA};
    auto* group = (modeldata_sub_grp*)agent->getGroup(agent, &key);
    int slot = (int)(record->location & kSlotBits);
    if (entry == nullptr || group == nullptr || group->set(group, id, slot, model->model_reference) < 0) {
        VESO_WARN_INVALID();
        agent->delSub(agent, &request);
        unlockVESOMutex(&agent->lock);
        return -1;
    }
    entry->head.sub_mode = mode;
    entry->model_reference = model->model_reference;
    entry->record_id = record->id;
    entry->store_slot = slot;
    unlockVESOMutex(&agent->lock);
    return 0;
}

// The first read of a new link: the model's live value into the record,
// flag kept, and on to the model at once when the variable is published
// with period 0.
int readFirstValue(veso_coremanager_patient* p, const veso_mdldata_subscription_enrty* model, int recordId)
{
    float value = 0.0f;
    if (getPatientModelDataByRefer(p->modelPatient, model->model_reference, &value) != 0) {
        VESO_LOG(WARNING) << "Unable to find reference for variable " << model->head.name << " alias "
                          << model->head.alias;
        return -1;
    }
    int rc = updateCMPatientDataByCMPID(&p->data, recordId, value, {-1, -1});
    veso_mdldata_subscription_enrty* publication = getCMPatientDataModelPublication(&p->data, model->head.name);
    if (publication != nullptr && publication->head.period_us == 0)
        rc |= _setCoreManagerPatientInstantDataByCMPIDs(p, recordId, value);
    return rc == 0 ? 0 : -1;
}

// After a successful publication write: values set once go back to the
// models; held ones stay held. Under the store's mutex.
void releaseWrittenFlags(const modeldata_sub_grp* group, int count, int32_t* flags)
{
    auto* slots = (const int32_t*)group->variable_index.data;
    for (int i = 0; i < count; i++) {
        if (flags[slots[i]] == VESO_CMVAR_FLAG_SET)
            flags[slots[i]] = VESO_CMVAR_FLAG_MODEL;
    }
}

// One due group handed to the model patient; the model call's result.
int passGroup(patient* model, veso_basictype_data_arr* store, modeldata_sub_grp* group, int count,
              CMPatientModelSubscriptionDir direction)
{
    auto* flags = (int32_t*)store->control.changed.data;
    patient_model_x_arg batch = {count, (const uint32_t*)group->model_reference.data,
                                 (const int32_t*)group->variable_index.data, (float*)store->values.data, flags};
    if (direction == VESO_CMP_MODEL_SUBSCRIPTION)
        return getPatientModelDataByReferences(model, &batch);
    int rc = setPatientModelDataByReferences(model, &batch);
    if (rc != 0)
        return rc;
    if (flags == nullptr)
        VESO_WARN_INVALID();
    else
        releaseWrittenFlags(group, count, flags);
    return rc;
}

} // namespace

int addCoreManagerPatientModelSubscription(veso_coremanager_patient* p, const char* name, int* period)
{
    return _addCoreManagerPatientModelSubscription(p, name, VESO_CMP_MODEL_SUBSCRIPTION, period);
}

int addCoreManagerPatientModelPublication(veso_coremanager_patient* p, const char* name, int* period)
{
    return _addCoreManagerPatientModelSubscription(p, name, VESO_CMP_MODEL_PUBLICATION, period);
}

int _addCoreManagerPatientModelSubscription(veso_coremanager_patient* p, const char* name, int direction,
                                            int* period)
{
    VESO_REQUIRE(p != nullptr && name != nullptr && period != nullptr && p->modelPatient != nullptr);
    if (direction < VESO_CMP_MODEL_SUBSCRIPTION || direction > VESO_CMP_MODEL_PUBLICATION)
        return -1;
    VESO_REQUIRE(p->manager != nullptr);
    if (addCoreManagerPatientDataInfo(p, name) < 0)
        return -1;
    veso_mdldata_subscription_enrty* model = getCoreDataManagerModelSubscriptionByName(p->manager, name);
    VESO_REQUIRE(model != nullptr);
    return _addCMPatientDataModelSubscription(&p->data, period, direction, model);
}

int addCMPatientDataModelSubscription(coremanager_patientdata* data, int* period,
                                      const veso_mdldata_subscription_enrty* model)
{
    return _addCMPatientDataModelSubscription(data, period, VESO_CMP_MODEL_SUBSCRIPTION, model);
}

int addCMPatientDataModelPublication(coremanager_patientdata* data, int* period,
                                     const veso_mdldata_subscription_enrty* model)
{
    return _addCMPatientDataModelSubscription(data, period, VESO_CMP_MODEL_PUBLICATION, model);
}

int _addCMPatientDataModelSubscription(coremanager_patientdata* data, int* period,
                                       CMPatientModelSubscriptionDir direction,
                                       const veso_mdldata_subscription_enrty* model)
{
    VESO_REQUIRE(data != nullptr && period != nullptr && model != nullptr);
    coremanager_patientdata_idinfo key{};
    copyVariableName(key.name, model->head.name);
    coremanager_patientdata_entry* record = getCMPatientDataDataInfo(data, &key);
    VESO_REQUIRE(record != nullptr);
    int mode = 0;
    veso_cm_patsub_agent* agent = agentFor(data, direction, record->kind, *period, &mode);
    if (agent == nullptr)
        return -1;
    if (model->head.period_us > *period)
        *period = model->head.period_us;
    if (insertLink(agent, period, model, record, mode) != 0)
        return -1;
    if (data->owner == nullptr || data->owner->modelPatient == nullptr)
        return 0;
    return readFirstValue(data->owner, model, record->id);
}

int _processCMPModelSubscription(veso_coremanager_patient* p, veso_cm_patsub_agent& agent,
                                 CMPatientModelSubscriptionDir direction, int tick)
{
    VESO_REQUIRE(p != nullptr && p->modelPatient != nullptr && tick >= 0);
    if (direction < VESO_CMP_MODEL_SUBSCRIPTION || direction > VESO_CMP_MODEL_PUBLICATION)
        return -1;
    veso_basictype_data_arr* store = &p->data.model.values;
    int rc = 0;
    int32_t& last = p->modelPassTick[direction];
    lockVESOMutex(&agent.lock);
    int groups = agent.groups.getSize(&agent.groups);
    for (int i = 0; i < groups; i++) {
        auto* group = (modeldata_sub_grp*)agent.groups.getGroupByIndex(&agent.groups, i);
        int count = group->head.sub_ids.getSize(&group->head.sub_ids);
        // A late pass (the thread slept through ticks) still serves a group
        // whose due tick it slept through.
        if (count == 0 || countDataSubscriptionGroupDueTicks(&group->head, last, tick) == 0)
            continue;
        lockVESOPatientBasicTypeDataArray(store);
        rc = passGroup(p->modelPatient, store, group, count, direction);
        unlockVESOPatientBasicTypeDataArray(store);
    }
    last = tick;
    unlockVESOMutex(&agent.lock);
    return rc;
}
