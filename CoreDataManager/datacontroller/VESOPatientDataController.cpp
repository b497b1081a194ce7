// The data controller's record: init and destroy, the lookups by id and
// name, the comparators, the onset operations that publications call, and
// the helpers that the subscription, window and publication files share.
#include "VESOPatientDataController.h"

#include "CSLog.h"
#include "VESOClientRange.h"
#include "VESOPatientDataService.h"

#include <cstring>

// Builds and tears down the controller record and resolves the ids and names that its clients use.
// Init wires two subscription agents, one for what is sent to the client and one for what it
// writes, over the period table below, with the lists, the block queue and the ramp array beside
// them. Lookups go through an agent under that agent's own mutex, while the list of refused
// variables is kept under the controller's mutex. Writes and ramp steps end in the patient's
// operation table, reached by the variable id that a publication's entry carries.
const veso_datactrl_patsub_grp veso_datactrl_patsub_groups[VESO_PDC_GROUPS] = {
    {0, 0, 1},        {1, 12000, 1},    {2, 120000, 1},   {3, 1200000, 1},
    {4, 6000000, 1},  {5, 12000000, 1}, {6, 36000000, 1}, {7, 72000000, 1},
};

namespace {

// Both agents get the same description and differ only in capacity. The entry size makes each
// record a whole veso_pdc_entry, which the cast in pdcEntry relies on.
patientdata_subscription_initarg agentInit(int capacity)
{
    return {VESO_GROUP_KIND_PATIENT_DATA, VESO_PDC_ENTRY_SIZE, VESO_DATASUB_OVERRIDE_MOVE, capacity, -1, -1, 452, 1,
            initVESOCSDataSubscriptionGroup, destroyVESOCSDataSubscriptionGroup,
            addCSDataSubscriptionToGroup, delCSDataSubscriptionFromGroup};
}

// The agent with its eight groups and the timer; -1 leaves nothing behind.
int createAgent(veso_cm_patsub_agent* agent, int capacity, schedtimer* timer)
{
    patientdata_subscription_initarg init = agentInit(capacity);
    if (initVESODataSubscriptionAgent(agent, &init) != 0)
        return -1;
    int rc = 0;
    for (const veso_datactrl_patsub_grp& g : veso_datactrl_patsub_groups) {
        patdata_subgrp_idinfo group = {g.group_index, g.period_us, g.kind};
        // A failed group does not stop the loop; the failure is remembered in rc and the whole
        // agent is destroyed afterwards.
        rc |= agent->addGroup(agent, &group) < 0 ? -1 : 0;
    }
    if (rc != 0) {
        destroyVESODataSubscriptionAgent(agent);
        return -1;
    }
    agent->setSubTimer(agent, timer);
    return 0;
}

// The ramp array must name a key comparator; its entries are 40 words of
// state followed by the two-word key.
struct pdc_ramp_entry {
    onset_ramp_state state;
    int32_t key[2];
};
// In bytes, 40 of state and 8 of key make 48, the entry size that init hands to the ramp array.
static_assert(sizeof(pdc_ramp_entry) == 48);

// Copies VESO_DATASUB_NAME_SIZE bytes whatever the length of the name, so the caller's buffer must
// hold that many. For an unknown id the buffer stays as it was.
int nameLookup(veso_cm_patsub_agent* agent, int id, char* name)
{
    VESO_REQUIRE(id >= 0 && name != nullptr);
    lockVESOMutex(&agent->lock);
    veso_pdc_entry* e = pdcEntry(agent, id);
    if (e != nullptr)
        std::memcpy(name, e->head.name, VESO_DATASUB_NAME_SIZE);
    unlockVESOMutex(&agent->lock);
    // The check on the entry stands after the unlock, so the mutex is already free when an unknown
    // id is reported.
    VESO_REQUIRE(e != nullptr);
    return 0;
}

int idLookup(veso_cm_patsub_agent* agent, const char* name, int* id)
{
    VESO_REQUIRE(name != nullptr && id != nullptr);
    lockVESOMutex(&agent->lock);
    auto* e = static_cast<veso_pdc_entry*>(agent->getSubByName(agent, name));
    if (e != nullptr)
        *id = e->head.id;
    unlockVESOMutex(&agent->lock);
    VESO_REQUIRE(e != nullptr);
    return 0;
}

} // namespace

// Gives null for an id the agent does not hold. The callers here hold the agent's mutex from this
// call until they are done with the record, as the pointer leads into the agent's own storage.
veso_pdc_entry* pdcEntry(veso_cm_patsub_agent* agent, int id)
{
    return static_cast<veso_pdc_entry*>(agent->getSubByID(agent, id));
}

patientdata_sub_grp* pdcGroupOf(veso_cm_patsub_agent* agent, const veso_pdc_entry* entry)
{
    // Only the period is filled in, so the group is found by the entry's period; callers must be
    // ready for null.
    patdata_subgrp_idinfo key = {0, entry->head.period_us, 0};
    return static_cast<patientdata_sub_grp*>(agent->getGroup(agent, &key));
}

int sortedDataControllerBufferedVariable(const void* a, const void* b)
{
    int32_t x = static_cast<const patdata_bufvar_header*>(a)->id;
    int32_t y = static_cast<const patdata_bufvar_header*>(b)->id;
    // Comparing instead of subtracting cannot overflow for ids far apart: 7 against 3 gives 1 - 0
    // = 1, 3 against 7 gives 0 - 1 = -1.
    return (x > y) - (x < y);
}

int sortedDataControllerOnsetableVariable(const void* a, const void* b)
{
    // Only the first key word orders the ramps; the second is the variable id that
    // setvalDataControllerOnSetVariable writes to.
    int32_t x = static_cast<const pdc_ramp_entry*>(a)->key[0];
    int32_t y = static_cast<const pdc_ramp_entry*>(b)->key[0];
    return (x > y) - (x < y);
}

// On success every part is ready and 0 is returned; on -1 whatever was built has been undone, so
// destroyPatientDataController must not follow a failed init.
int initPatientDataController(app_patdataservice_datacontroller* c, const cs_patdata_ctrl_initarg* init)
{
    VESO_REQUIRE(c != nullptr && init != nullptr && init->patient != nullptr && init->ops != nullptr);
    c->core_service_id = init->core_service_id;
    c->timer_period_us = init->timer_period_us;
    c->timer = init->timer;
    c->update_pair = init->update_pair;
    c->patient = init->patient;
    c->ops = init->ops;
    c->last_update_mark = -1;
    c->subscription_tick = -1;
    c->publication_tick = -1;
    c->dropped_blocks = 0;
    c->held_pace = vesorecordpace{};
    c->held_groups[0] = 0;
    c->held_groups[1] = 0;
    // This already calls the patient, so patient and ops have to be set above it.
    c->patient_id = c->ops->getCoreManagerPatientReference(c->patient);
    c->owner = init->owner;

    if (initVESORecursiveMutex(&c->lock) != 0)
        return -1;
    // Counts the parts that were built, in order. The increment gives a nonzero number and so
    // keeps ok true, and after the first failure the remaining steps are skipped. If the block
    // queue fails, built is 2: only the override and update lists are deleted below, then the
    // mutex.
    int built = 0;
    bool ok = initVESOArray(&c->updates, 330, 165, sizeof(patdata_update_row)) == 0 && ++built;
    ok = ok && initVESOArray(&c->overrides, 330, 165, sizeof(patdata_update_row)) == 0 && ++built;
    ok = ok && initVESOQueue(&c->blocks, 8192, 4096, 16, 8, 4) == 0 && ++built;
    ok = ok && createAgent(&c->subscriptions, 330, c->timer) == 0 && ++built;
    ok = ok && createAgent(&c->publications, 195, c->timer) == 0 && ++built;
    // The controller itself goes in along with the step function, which casts its context back to
    // the controller.
    cs_onsetable_arr_initarg ramps = {256, (int)sizeof(pdc_ramp_entry), c->timer_period_us, c,
                                      setvalDataControllerOnSetVariable, sortedDataControllerOnsetableVariable};
    ok = ok && initVESOOnSetVariableArray(&c->ramps, &ramps) == 0 && ++built;
    ok = ok && initDataControllerBufferedVariableArray(&c->buffered) == 0 && ++built;
    ok = ok && initVESOArray(&c->told_refused, 8, 8, sizeof(int32_t)) == 0 && ++built;
    // The last step needs no undo below, since no later one can fail after it; a part added behind
    // it would need one.
    ok = ok && initVESOArray(&c->serving, 64, 64, sizeof(pdc_serve_word)) == 0 && ++built;
    if (ok)
        return 0;
    // Undo in reverse what was built, then the mutex.
    if (built > 7)
        deleteVESOArray(&c->told_refused);
    if (built > 6)
        destroyDataControllerBufferedVariableArray(&c->buffered);
    if (built > 5)
        destroyVESOOnSetVariableArray(&c->ramps);
    if (built > 4)
        destroyVESODataSubscriptionAgent(&c->publications);
    if (built > 3)
        destroyVESODataSubscriptionAgent(&c->subscriptions);
    if (built > 2)
        deleteVESOQueue(&c->blocks);
    if (built > 1)
        deleteVESOArray(&c->overrides);
    if (built > 0)
        deleteVESOArray(&c->updates);
    destroyVESOMutex(&c->lock);
    return -1;
}

// The results are gathered with |=, so one failing part does not keep the others from being
// released; any failure turns the answer into -1.
int destroyPatientDataController(app_patdataservice_datacontroller* c)
{
    VESO_REQUIRE(c != nullptr);
    int rc = destroyVESOMutex(&c->lock);
    rc |= deleteVESOArray(&c->updates);
    rc |= deleteVESOArray(&c->overrides);
    rc |= deleteVESOQueue(&c->blocks);
    rc |= destroyVESODataSubscriptionAgent(&c->subscriptions);
    rc |= destroyVESODataSubscriptionAgent(&c->publications);
    rc |= destroyVESOOnSetVariableArray(&c->ramps);
    rc |= destroyDataControllerBufferedVariableArray(&c->buffered);
    rc |= deleteVESOArray(&c->told_refused);
    rc |= deleteVESOArray(&c->serving);
    return rc != 0 ? -1 : 0;
}

int pdcSubscriptionSubIDToName(app_patdataservice_datacontroller* c, int id, char* name)
{
    VESO_REQUIRE(c != nullptr);
    return nameLookup(&c->subscriptions, id, name);
}

int pdcPublicationSubIDToName(app_patdataservice_datacontroller* c, int id, char* name)
{
    VESO_REQUIRE(c != nullptr);
    return nameLookup(&c->publications, id, name);
}

int pdcSubscriptionNameToSubID(app_patdataservice_datacontroller* c, const char* name, int* id)
{
    VESO_REQUIRE(c != nullptr);
    return idLookup(&c->subscriptions, name, id);
}

int pdcPublicationNameToSubID(app_patdataservice_datacontroller* c, const char* name, int* id)
{
    VESO_REQUIRE(c != nullptr);
    return idLookup(&c->publications, name, id);
}

// Reads the current value from the entry's period group, not from the patient. The agent's mutex
// is held across both steps, so the entry cannot be removed between finding it and reading its
// row. With no group or no row the answer is -1 and *value is untouched.
int pdcSubscriptionNameToValue(app_patdataservice_datacontroller* c, const char* name, float* value)
{
    VESO_REQUIRE(c != nullptr && name != nullptr && value != nullptr);
    veso_cm_patsub_agent* agent = &c->subscriptions;
    lockVESOMutex(&agent->lock);
    auto* e = static_cast<veso_pdc_entry*>(agent->getSubByName(agent, name));
    int rc = -1;
    if (e != nullptr) {
        pat_subgrp_setarg row;
        patientdata_sub_grp* g = pdcGroupOf(agent, e);
        if (g != nullptr && g->get(g, e->head.id, &row) >= 0) {
            *value = row.value;
            rc = 0;
        }
    }
    unlockVESOMutex(&agent->lock);
    VESO_REQUIRE(e != nullptr);
    return rc;
}

namespace {

// True the first time the controller is told of a refused value of the
// variable: it then keeps the variable's id, so that each variable is
// warned of once in the controller's life.
bool firstRefusal(app_patdataservice_datacontroller* c, int variable)
{
    varray* told = &c->told_refused;
    lockVESOMutex(&c->lock);
    auto* ids = static_cast<const int32_t*>(told->getAll(told));
    const int n = told->getSize(told);
    bool first = true;
    // Stops at the first match. With 5 and 9 already told, variable 9 clears the flag at the
    // second id, so nothing is added and false is returned.
    for (int i = 0; i < n && first; i++)
        first = ids[i] != variable;
    const int32_t word = variable;
    if (first)
        told->add(told, -1, &word);
    unlockVESOMutex(&c->lock);
    return first;
}

} // namespace

// On true the caller applies *value, which may differ from what the client sent; on false it must
// drop the write. If a range ended at 200, a given 250 would come back as 200 with true.
bool pdcGateClientValue(app_patdataservice_datacontroller* c, int variable, const char* name, float* value)
{
    const float given = *value;
    const int rc = c->ops->gateCoreManagerPatientValueByCMPID != nullptr
                       ? c->ops->gateCoreManagerPatientValueByCMPID(c->patient, variable, value)
                       : gateVESOOutsideValue(name, nullptr, value);
    // The gate works on the caller's value in place, so a refusal puts back what was given.
    if (rc != 0) {
        *value = given;
        if (firstRefusal(c, variable))
            VESO_LOG(WARNING) << "Client value of " << name << " is not finite, the last good value is kept";
        return false;
    }
    // A board's values come every tick: a held one costs the pace's check
    // and, once a second, its record.
    if (*value != given)
        VESO_LOG_PACED_ON(&c->held_pace, WARNING,
                          "Client value " << given << " of " << name << " is beyond its range, " << *value
                                          << " is applied");
    return true;
}

// ---- the onset operations that publications and updates call ----

int pdcOnsetVariable(app_patdataservice_datacontroller* c, int id)
{
    lockVESOMutex(&c->publications.lock);
    veso_pdc_entry* e = pdcEntry(&c->publications, id);
    int variable = e != nullptr ? e->variable_id : -1;
    // The variable id has been copied out, so the entry is no longer needed and the patient is
    // asked without holding the agent's mutex.
    unlockVESOMutex(&c->publications.lock);
    if (variable < 0)
        return -1;
    float value;
    // The value read is thrown away; the call only proves that the patient can serve the variable.
    if (c->ops->getCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, nullptr, nullptr) != 0)
        return -1;
    return variable;
}

// The id is a publication id; the patient's ramps go by variable id, so it is translated first.
int addDataControllerOnSetableVariable(app_patdataservice_datacontroller* c, int id, int rampMode)
{
    VESO_REQUIRE(c != nullptr && id >= 0 && rampMode >= 0);
    int variable = pdcOnsetVariable(c, id);
    if (variable < 0)
        return -1;
    return c->ops->addCoreManagerPatientOnSetableVariableByCMPID(c->patient, variable, rampMode);
}

int resetDataControllerOnSetableVariableBySubID(app_patdataservice_datacontroller* c, int id)
{
    VESO_REQUIRE(c != nullptr && id >= 0);
    int variable = pdcOnsetVariable(c, id);
    if (variable < 0)
        return -1;
    return c->ops->resetCoreManagerPatientOnSetableVariableByCMPID(c->patient, variable);
}

int delDataControllerOnSetableVariableBySubID(app_patdataservice_datacontroller* c, int id)
{
    VESO_REQUIRE(c != nullptr && id >= 0);
    return pdcOnsetVariable(c, id) < 0 ? -1 : 0;
}

// Writes one step of a ramp to the patient. The result of the write is not passed on, as the
// function returns nothing.
void setvalDataControllerOnSetVariable(void* context, void* entry, float value)
{
    auto* c = static_cast<app_patdataservice_datacontroller*>(context);
    auto* e = static_cast<pdc_ramp_entry*>(entry);
    if (c == nullptr || e == nullptr) {
        VESO_WARN_INVALID();
        return;
    }
    int variable = e->key[1];
    // A control marked 2 makes the step an override; any other mark makes it an ordinary write.
    // Both carry the ramp's own mode.
    if (e->state.control.changed == 2)
        c->ops->overrideCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, e->state.control.mode);
    else
        c->ops->setCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, e->state.control.mode);
}
