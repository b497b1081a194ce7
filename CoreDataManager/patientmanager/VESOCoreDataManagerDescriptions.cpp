// The patient manager's variable descriptions and model subscriptions: one
// description per core-service variable and drug (a copy of its unit
// record, keyed by alias with indices by variable key and by name) and one
// model subscription per variable the models compute or read, carrying the
// model's reference and period. The description table grows by half its
// capacity; its indices are edited under the table's mutex.
#include "VESOCoreDataManager.h"

#include "CSLog.h"
#include "VESOThread.h"
#include "patient.h"

#include <cstring>

namespace {

// The scan stops at VESO_VARIABLE_NAME_SIZE bytes, so a buffer without a terminator is refused
// rather than read past its end. An empty name passes; null does not.
bool validName(const char* name)
{
    return name != nullptr && strnlen(name, VESO_VARIABLE_NAME_SIZE) < VESO_VARIABLE_NAME_SIZE;
}

int compareNames(const char* a, const char* b)
{
    return std::strncmp(a, b, VESO_VARIABLE_NAME_SIZE);
}

// The fields of a unit that a patient data controller reads: the class word
// (bit 0: cannot ramp, else the ramp mode), the saved flag and limit bits
// as one word (bit 10: the dead-band applies), and the dead-band.
cmpatient_basicunit controllerView(const _VESOVariableBasicUnit_t* u)
{
    // The saved flag keeps the low bits and the limits start at bit 8, so bit 2 of the limits
    // becomes bit 10 of the word: stored 1 with limits 4 gives 0x401.
    return {(uint32_t)getVariableUnitClass(u), (uint32_t)u->stored | ((uint32_t)u->limits << 8),
            getVariableUnitDeadband(u)};
}

// Adds the unit's description and copies the unit into it; the add's result.
int describeUnit(veso_coredatamanager* m, const _VESOVariableBasicUnit_t* unit)
{
    // The unit's row is read without a check, so callers must skip units whose row is null.
    cdm_data_idinfo key{};
    copyVariableName(key.alias, unit->alias);
    key.variableKey = unit->row->identifier;
    copyVariableName(key.name, unit->row->name);
    int rc = addCoreDataManagerDataInfo(m, &key);
    if (rc < 0)
        return rc;
    // The add returns only 1 or 0, not the id, hence the second lookup. An alias already present
    // (0) comes through here too, so describing a unit again overwrites its old copy and view.
    cdm_data_description* d = getCoreDataManagerDataInfoByAlias(m, unit->alias);
    if (d != nullptr) {
        d->unit = *unit;
        d->view = controllerView(unit);
    }
    return rc;
}

bool hasModelCounterpart(const _VESOVariableIdentifier_t* identifier)
{
    return identifier->kind != VESO_CMVAR_KIND_CORE_SERVICE && identifier->kind != VESO_CMVAR_KIND_UNKNOWN;
}

} // namespace

// Only the alias is compared, so a lookup key needs no other field filled in; the comparison by
// name below works the same way.
int sortCDMDataIDInfoAlias(const void* key, const void* element)
{
    return compareNames(((const cdm_data_idinfo*)key)->alias, ((const cdm_data_idinfo*)element)->alias);
}

int sortCDMDataIDInfoVariableKey(const void* key, const void* element)
{
    return ((const cdm_data_idinfo*)key)->variableKey - ((const cdm_data_idinfo*)element)->variableKey;
}

int sortCDMDataIDInfoVariableName(const void* key, const void* element)
{
    return compareNames(((const cdm_data_idinfo*)key)->name, ((const cdm_data_idinfo*)element)->name);
}

// Builds the table, then the two indices, then the mutex. Each failure undoes the earlier steps in
// reverse, so after -1 the caller has nothing to destroy. A capacity of 2048 gives a step of 1024.
int initCoreDataManagerDataDescription(cdm_datainfo* d, int capacity)
{
    VESO_REQUIRE(d != nullptr && capacity > 0);
    int step = capacity / 2;
    if (initVESOResourceArray(&d->table, capacity, step, capacity * 2, sizeof(cdm_data_idinfo),
                              sizeof(cdm_data_description), sortCDMDataIDInfoAlias) != 0)
        return -1;
    if (initVESOSortedArray(&d->byKey, capacity, step, sizeof(cdm_data_idinfo), sortCDMDataIDInfoVariableKey) != 0) {
        destroyVESOResourceArray(&d->table);
        return -1;
    }
    if (initVESOSortedArray(&d->byName, capacity, step, sizeof(cdm_data_idinfo), sortCDMDataIDInfoVariableName) !=
        0) {
        deleteVESOSortedArray(&d->byKey);
        destroyVESOResourceArray(&d->table);
        return -1;
    }
    if (initVESORecursiveMutex(&d->mutex) != 0) {
        deleteVESOSortedArray(&d->byName);
        deleteVESOSortedArray(&d->byKey);
        destroyVESOResourceArray(&d->table);
        return -1;
    }
    // The table can be given its lock only once the mutex exists. The mutex is recursive, so a
    // table call that takes it again while addCoreDataManagerDataInfo holds it does not block.
    d->table.setLock(&d->table, &d->mutex);
    return 0;
}

int destroyCoreDataManagerDataDescription(cdm_datainfo* d)
{
    VESO_REQUIRE(d != nullptr);
    // The results are or-ed together so that one failure does not keep the remaining parts from
    // being released. The mutex goes last because the table was given it as its lock.
    int rc = destroyVESOResourceArray(&d->table);
    rc |= deleteVESOSortedArray(&d->byKey);
    rc |= deleteVESOSortedArray(&d->byName);
    rc |= destroyVESOMutex(&d->mutex);
    return rc == 0 ? 0 : -1;
}

// Keeps the table and both indices in step: a new description ends up in all three or, when an
// index refuses it, in none. The check for an existing entry and the inserts share one hold of the
// mutex, so two threads cannot both add the same alias.
int addCoreDataManagerDataInfo(veso_coredatamanager* m, cdm_data_idinfo* key)
{
    VESO_REQUIRE(m != nullptr && key != nullptr && validName(key->alias) && validName(key->name));
    cdm_datainfo* d = &m->descriptions;
    lockVESOMutex(&d->mutex);
    int rc = 1;
    if (d->table.locate(&d->table, key) >= 0) {
        rc = 0;
    } else {
        int id = d->table.acquire(&d->table, key);
        if (id < 0) {
            rc = -1;
        } else {
            // The id must be in the key before the indices take it, because the lookup by name
            // reads the id from the index entry to reach the table. The caller's key is changed
            // too, but not when the alias was already present.
            key->id = id;
            if (d->byName.add(&d->byName, key) != 0) {
                d->table.release(&d->table, id);
                rc = -1;
            } else if (d->byKey.add(&d->byKey, key) != 0) {
                // The name index already has the entry at this point, so it is taken out before
                // the table slot is given back; otherwise a lookup by name would lead to a
                // released id.
                d->byName.remove(&d->byName, key);
                d->table.release(&d->table, id);
                rc = -1;
            } else {
                auto* element = (cdm_data_description*)d->table.get(&d->table, id);
                element->id = id;
            }
        }
    }
    unlockVESOMutex(&d->mutex);
    return rc;
}

cdm_data_description* getCoreDataManagerDataInfoByCDMID(veso_coredatamanager* m, int id)
{
    // A negative id is an ordinary miss here, which lets the lookups by alias and by name pass on
    // their result unchecked. A null get means the table has not been set up.
    if (m == nullptr || id < 0 || m->descriptions.table.get == nullptr)
        return nullptr;
    return (cdm_data_description*)m->descriptions.table.get(&m->descriptions.table, id);
}

cdm_data_description* getCoreDataManagerDataInfoByAlias(veso_coredatamanager* m, const char* alias)
{
    if (m == nullptr || !validName(alias) || m->descriptions.table.locate == nullptr)
        return nullptr;
    cdm_data_idinfo key{};
    copyVariableName(key.alias, alias);
    lockVESOMutex(&m->descriptions.mutex);
    int id = m->descriptions.table.locate(&m->descriptions.table, &key);
    unlockVESOMutex(&m->descriptions.mutex);
    return getCoreDataManagerDataInfoByCDMID(m, id);
}

cdm_data_description* getCoreDataManagerDataInfoByName(veso_coredatamanager* m, const char* name)
{
    if (m == nullptr || !validName(name) || m->descriptions.byName.get == nullptr)
        return nullptr;
    cdm_data_idinfo key{};
    copyVariableName(key.name, name);
    lockVESOMutex(&m->descriptions.mutex);
    // The index yields a cdm_data_idinfo, not the description, so its id is taken while the mutex
    // is still held and then resolved through the table.
    auto* found = (cdm_data_idinfo*)m->descriptions.byName.get(&m->descriptions.byName, &key);
    int id = found != nullptr ? found->id : -1;
    unlockVESOMutex(&m->descriptions.mutex);
    return getCoreDataManagerDataInfoByCDMID(m, id);
}

int setupCoreDataManagerDataInfo(veso_coredatamanager* m)
{
    VESO_REQUIRE(m != nullptr);
    // The identifiers come first, as the units' rows point at them; a failure there skips the unit
    // setup.
    if (setupCSVariableIdentifiers() != 0 || setupCSVariableBasicUnit() != 0)
        return -1;
    int rc = -1;
    // All descriptions are made before the first subscription, because
    // addCoreDataManagerModelSubscription requires to find its variable's description by name.
    for (int i = 0; i < veso_total_csvariable; i++) {
        if (veso_csvariable_basicunit[i].row != nullptr)
            describeUnit(m, &veso_csvariable_basicunit[i]);
    }
    for (int i = 0; i < veso_total_csvariable; i++) {
        const _VESOVariableBasicUnit_t* unit = &veso_csvariable_basicunit[i];
        if (unit->row == nullptr || !hasModelCounterpart(unit->row))
            continue;
        // Each subscription overwrites rc, so the caller gets the last one's id or -1, and -1 also
        // when no variable has a model counterpart.
        rc = addCoreDataManagerModelSubscription(m, unit->row->name);
        if (rc >= 0 && getCoreDataManagerModelSubscriptionByName(m, unit->row->name) == nullptr)
            VESO_LOG(WARNING) << "PANIC: subscribe " << i << " [" << unit->row->name << "] failed";
    }
    return rc;
}

int addCoreDataManagerModelSubscription(veso_coredatamanager* m, const char* name)
{
    VESO_REQUIRE(m != nullptr && validName(name));
    cdm_data_description* d = getCoreDataManagerDataInfoByName(m, name);
    VESO_REQUIRE(d != nullptr && d->unit.row != nullptr);
    const _VESOVariableIdentifier_t* identifier = d->unit.row;
    if (!hasModelCounterpart(identifier))
        return -1;
    veso_datasubscription_idinfo key{};
    copyVariableName(key.alias, d->unit.alias);
    key.variable_key = identifier->identifier;
    copyVariableName(key.name, identifier->name);
    int period = 0;
    // The model call comes before the add because it fills in the period, which both the new
    // subscription and its entry then carry.
    int reference = com_zir::model::subscribePublishModelVariable(identifier->name, &period);
    int id = addVESODataSubscription(&m->subscriptions, &period, &key);
    if (id < 0)
        return -1;
    // The add gives back just an id, so the entry is fetched to receive the model's reference, the
    // period and the variable's kind.
    auto* entry = (veso_mdldata_subscription_enrty*)getVESODataSubscriptionBySubID(&m->subscriptions, id);
    if (entry == nullptr)
        return -1;
    entry->model_reference = reference;
    entry->head.owner_ref = 0;
    entry->head.owner_word = identifier->kind;
    entry->head.period_us = period;
    entry->record_id = -1;
    entry->store_slot = -1;
    return id;
}

veso_mdldata_subscription_enrty* getCoreDataManagerModelSubscriptionByName(veso_coredatamanager* m,
                                                                           const char* name)
{
    if (m == nullptr || !validName(name) || m->subscriptions.subs.get == nullptr)
        return nullptr;
    return (veso_mdldata_subscription_enrty*)getVESODataSubscriptionByVarname(&m->subscriptions, name);
}

int addCoreDataManagerDrugDataInfo(veso_coredatamanager* m, varray* names)
{
    VESO_REQUIRE(m != nullptr && names != nullptr);
    int rc = 0;
    for (int i = 0; i < names->getSize(names); i++) {
        const char* name = (const char*)names->get(names, i);
        // The name is checked before the unit lookup, as an element may be null or unterminated. A
        // name that is invalid or has no unit leaves rc alone: a new drug followed by an unknown
        // name still returns 1.
        _VESOVariableBasicUnit_t* unit = validName(name) ? getCSVariableBasicUnit(name) : nullptr;
        if (unit != nullptr && unit->row != nullptr)
            rc = describeUnit(m, unit);
    }
    return rc;
}
