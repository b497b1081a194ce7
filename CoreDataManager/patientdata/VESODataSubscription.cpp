// The data-subscription agent and the subscription array. Entries live in
// the resource table subs under ids 0 to 3812, keyed by alias (so aliases
// are unique); two sorted indexes of key copies find them by variable key
// and by name. A request matches at most one entry (by key, by name, or by
// both when they agree); a repeated request only moves its entry between
// period groups. Every failing add leaves the agent as it was.
//
// Locking: add, delete and update hold the agent's recursive mutex, which
// is also subs' own lock; lookups by id, key and name and the group
// operations take none: owners hold the mutex around longer work.
#include "VESODataSubscription.h"

#include "CSLog.h"
#include "VESOPatientDataRequire.h"
#include "VESOThread.h"

#include <cstring>

namespace {

const int kDefaultCapacity = 256;
// The least size an entry may have: each begins with this head, which createEntry fills, and a
// larger init entry_size adds room behind it.
const int kEntryHeadSize = (int)sizeof(veso_patient_data_subscription_enrty);

int compareInts(int32_t x, int32_t y)
{
    // Compared rather than subtracted, since the difference of two distant keys, such as INT32_MIN
    // and 1, would overflow.
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compareNames(const char* x, const char* y)
{
    return std::strncmp(x, y, VESO_DATASUB_NAME_SIZE);
}

bool terminated(const char* text)
{
    // memchr looks only at the bytes of the field, so an unterminated alias or name is detected
    // without reading past its end.
    return std::memchr(text, '\0', VESO_DATASUB_NAME_SIZE) != nullptr;
}

// A lookup string that a 32-byte field can hold, not empty.
bool lookupName(const char* text)
{
    // strnlen stops at the field size, so 31 characters pass, while 32 or more give the full size
    // and are refused. Without this check probe would cut a longer text to its first 31
    // characters, and the lookup could find an entry that bears just that shortened name.
    size_t length = strnlen(text, VESO_DATASUB_NAME_SIZE);
    return length > 0 && length < VESO_DATASUB_NAME_SIZE;
}

// Builds a search or index record. Everything starts as zero and at most 31 characters are copied,
// so both strings stay terminated, and a null alias or name becomes an empty one.
veso_datasubscription_idinfo probe(const char* alias, int32_t key, const char* name)
{
    veso_datasubscription_idinfo p = {};
    p.variable_key = key;
    if (alias != nullptr)
        std::memcpy(p.alias, alias, strnlen(alias, VESO_DATASUB_NAME_SIZE - 1));
    if (name != nullptr)
        std::memcpy(p.name, name, strnlen(name, VESO_DATASUB_NAME_SIZE - 1));
    return p;
}

// The id is read from the record stored in the index, not from the probe, so an indexed record
// must hold the id of its entry in subs.
int findIn(vsarray* index, const veso_datasubscription_idinfo* key)
{
    const veso_datasubscription_idinfo* found =
        static_cast<const veso_datasubscription_idinfo*>(index->get(index, key));
    return found == nullptr ? -1 : found->id;
}

// The key must not be VESO_DATASUB_NO_KEY: between two keyless records the comparator goes by
// name, and this probe has none.
int findByKey(patdata_subpub_array* array, int32_t key)
{
    veso_datasubscription_idinfo p = probe(nullptr, key, nullptr);
    return findIn(&array->by_key, &p);
}

// The name must not be empty: with two empty names the comparator goes by variable key, and this
// probe has none.
int findByName(patdata_subpub_array* array, const char* name)
{
    veso_datasubscription_idinfo p = probe(nullptr, VESO_DATASUB_NO_KEY, name);
    return findIn(&array->by_name, &p);
}

veso_patient_data_subscription_enrty* entryOf(patdata_subpub_array* array, int id)
{
    return static_cast<veso_patient_data_subscription_enrty*>(array->subs.get(&array->subs, id));
}

// Returns 1 and sets *id when an entry matches, 0 when none does, and -1 when the request is
// malformed or contradictory; *id is written only for 1. The alias takes no part in the match.
// Callers hold the mutex, so that the result still holds when they act on it.
int matchRequest(patdata_subpub_array* array, const veso_datasubscription_idinfo* request, int* id)
{
    if (!terminated(request->alias) || !terminated(request->name))
        return -1;
    bool hasKey = request->variable_key != VESO_DATASUB_NO_KEY;
    int found = -1;
    if (request->name[0] == '\0') {
        // A request without a name needs both an alias and a key. This guarantees that a new entry
        // has an alias to be stored under and at least a key or a name, on which the tie-breaks of
        // the comparators depend.
        if (request->alias[0] == '\0' || !hasKey)
            return -1;
        found = findByKey(array, request->variable_key);
    } else if (!hasKey) {
        found = findByName(array, request->name);
    } else {
        int byName = findByName(array, request->name);
        int byKey = findByKey(array, request->variable_key);
        // With entry 3 named "A" under key 10 and entry 5 under key 20, a request for "A" with key
        // 20 gives byName 3 and byKey 5 and is refused, as neither entry can be preferred.
        if (byName >= 0 && byKey >= 0 && byName != byKey)
            return -1; // the name belongs to one entry and the key to another
        // One hit is enough: if the name is known and the key is not, the entry found by name is
        // taken and keeps its old key.
        found = byName >= 0 ? byName : byKey;
    }
    if (found < 0)
        return 0;
    *id = found;
    return 1;
}

// Puts a new entry into subs, both indexes and a period group, and returns its id or -1. Each
// failure undoes the earlier steps in reverse order, so no index record is left pointing at a
// released id. Runs under the mutex, after matchRequest has returned 0.
int createEntry(patdata_subpub_array* array, int* period, const veso_datasubscription_idinfo* request)
{
    if (*period < 0)
        return -1;
    // The name stands in for a missing alias. As matchRequest refuses requests that have neither,
    // the alias here is never empty.
    veso_datasubscription_idinfo key =
        probe(request->alias[0] != '\0' ? request->alias : request->name, request->variable_key, request->name);
    // matchRequest ignores the alias, so a request with a new key and name can still carry an
    // alias that another entry holds.
    if (array->subs.locate(&array->subs, &key) >= 0)
        return -1; // the alias is in use
    int id = array->subs.acquire(&array->subs, &key);
    if (id < 0)
        return -1;
    if (array->by_key.add(&array->by_key, &key) != 0) {
        array->subs.release(&array->subs, id);
        return -1;
    }
    if (array->by_name.add(&array->by_name, &key) != 0) {
        array->by_key.remove(&array->by_key, &key);
        array->subs.release(&array->subs, id);
        return -1;
    }
    // addEntry works on a copy and may change it. The caller's *period is overwritten with the
    // result only once nothing can fail any more.
    int chosen = *period;
    if (array->groups.addEntry(&array->groups, id, &chosen) < 0) {
        array->by_name.remove(&array->by_name, &key);
        array->by_key.remove(&array->by_key, &key);
        array->subs.release(&array->subs, id);
        return -1;
    }
    veso_patient_data_subscription_enrty* entry = entryOf(array, id);
    entry->owner_ref = VESO_DATASUB_NO_OWNER;
    entry->id = id;
    // delVESODataSubscription rebuilds its index key from variable_key, name and alias. Changing
    // one of them in place would make it search the indexes for a record that isn't there.
    entry->variable_key = key.variable_key;
    std::memcpy(entry->name, key.name, VESO_DATASUB_NAME_SIZE);
    std::memcpy(entry->alias, key.alias, VESO_DATASUB_NAME_SIZE);
    entry->sub_mode = VESO_DATASUB_NEW_SUB_MODE;
    entry->period_us = chosen;
    *period = chosen;
    return id;
}

} // namespace

// Orders subs by alias. The variable key decides only when both aliases are empty; an empty alias
// sorts before any other.
int sortDataSubscriptionIDInfo(const void* a, const void* b)
{
    const veso_datasubscription_idinfo* x = static_cast<const veso_datasubscription_idinfo*>(a);
    const veso_datasubscription_idinfo* y = static_cast<const veso_datasubscription_idinfo*>(b);
    if (x->alias[0] == '\0' && y->alias[0] == '\0')
        return compareInts(x->variable_key, y->variable_key);
    return compareNames(x->alias, y->alias);
}

// Entries without a key all share VESO_DATASUB_NO_KEY, so the name tells them apart; otherwise two
// of them would compare equal and collide in by_key.
int sortDataSubscriptionIDVariableKey(const void* a, const void* b)
{
    const veso_datasubscription_idinfo* x = static_cast<const veso_datasubscription_idinfo*>(a);
    const veso_datasubscription_idinfo* y = static_cast<const veso_datasubscription_idinfo*>(b);
    if (x->variable_key == VESO_DATASUB_NO_KEY && y->variable_key == VESO_DATASUB_NO_KEY)
        return compareNames(x->name, y->name);
    return compareInts(x->variable_key, y->variable_key);
}

// The mirror image of the key order: entries without a name are told apart by their variable key,
// so several of them can stand in by_name.
int sortDataSubscriptionIDInfoByName(const void* a, const void* b)
{
    const veso_datasubscription_idinfo* x = static_cast<const veso_datasubscription_idinfo*>(a);
    const veso_datasubscription_idinfo* y = static_cast<const veso_datasubscription_idinfo*>(b);
    if (x->name[0] == '\0' && y->name[0] == '\0')
        return compareInts(x->variable_key, y->variable_key);
    return compareNames(x->name, y->name);
}

// Gives the three results of matchRequest unchanged, so a caller must test for 1: a refused
// request gives -1, which is also nonzero.
int hasVESODataSubscription(patdata_subpub_array* array, const veso_datasubscription_idinfo* request, int* id)
{
    VESO_REQUIRE(array != nullptr && request != nullptr && id != nullptr);
    lockVESOMutex(&array->lock);
    int rc = matchRequest(array, request, id);
    unlockVESOMutex(&array->lock);
    return rc;
}

int initVESODataSubscriptionArray(patdata_subpub_array* array, const patientdata_subscription_initarg* init)
{
    VESO_REQUIRE(array != nullptr && init != nullptr);
    // Checked before the memset, so a refused mode leaves the array untouched.
    if (init->override_mode != VESO_DATASUB_OVERRIDE_MOVE && init->override_mode != VESO_DATASUB_OVERRIDE_FASTEST)
        return -1;
    int entrySize = init->entry_size < kEntryHeadSize ? kEntryHeadSize : init->entry_size;
    // Rounds up to a multiple of four bytes: 45 becomes 48 / 4 * 4 = 48, and 48 stays 48.
    entrySize = (entrySize + 3) / 4 * 4;
    int capacity = init->capacity <= 0 ? kDefaultCapacity : init->capacity;
    if (capacity > VESO_DATASUB_MAX_ENTRIES)
        capacity = VESO_DATASUB_MAX_ENTRIES;
    int step = capacity / 2;
    std::memset(array, 0, sizeof(*array));
    // It must be recursive: addVESODataSubscription calls updateVESODataSubscription while holding
    // it, and that locks it again.
    if (initVESORecursiveMutex(&array->lock) != 0)
        return -1;
    // From here on, each failing step destroys what was built before it, last built first, so a
    // failed init leaves nothing to destroy.
    if (initVESOResourceArray(&array->subs, capacity, step, VESO_DATASUB_MAX_ENTRIES,
                              (int)sizeof(veso_datasubscription_idinfo), entrySize, sortDataSubscriptionIDInfo) != 0) {
        destroyVESOMutex(&array->lock);
        return -1;
    }
    array->subs.setLock(&array->subs, &array->lock);
    if (initDataSubscriptionGroupArray(&array->groups, init) != 0) {
        destroyVESOResourceArray(&array->subs);
        destroyVESOMutex(&array->lock);
        return -1;
    }
    const int keySize = (int)sizeof(veso_datasubscription_idinfo);
    // Both indexes store whole veso_datasubscription_idinfo records and differ only in their
    // comparator, so one probe type serves both.
    if (initVESOSortedArray(&array->by_key, capacity, step, keySize, sortDataSubscriptionIDVariableKey) != 0) {
        destroyDataSubscriptionGroupArray(&array->groups);
        destroyVESOResourceArray(&array->subs);
        destroyVESOMutex(&array->lock);
        return -1;
    }
    if (initVESOSortedArray(&array->by_name, capacity, step, keySize, sortDataSubscriptionIDInfoByName) != 0) {
        deleteVESOSortedArray(&array->by_key);
        destroyDataSubscriptionGroupArray(&array->groups);
        destroyVESOResourceArray(&array->subs);
        destroyVESOMutex(&array->lock);
        return -1;
    }
    array->override_mode = init->override_mode;
    return 0;
}

// Goes through all the parts even if one fails; the OR keeps any failure, so 0 means that every
// part was destroyed. No other thread may be using the array, as its mutex goes first.
int destroyVESODataSubscriptionArray(patdata_subpub_array* array)
{
    VESO_REQUIRE(array != nullptr);
    int rc = destroyVESOMutex(&array->lock) == 0 ? 0 : -1;
    rc |= destroyVESOResourceArray(&array->subs);
    rc |= destroyDataSubscriptionGroupArray(&array->groups);
    rc |= deleteVESOSortedArray(&array->by_key);
    rc |= deleteVESOSortedArray(&array->by_name);
    return rc;
}

// Returns the id of the new or matched entry, or -1. The mutex is held from the match to the
// creation; otherwise two threads could both find no match for the same request and both try to
// create it.
int addVESODataSubscription(patdata_subpub_array* array, int* period, const veso_datasubscription_idinfo* request)
{
    VESO_REQUIRE(array != nullptr && period != nullptr && request != nullptr);
    lockVESOMutex(&array->lock);
    int id = -1;
    int match = matchRequest(array, request, &id);
    int rc = -1;
    if (match == 1)
        rc = updateVESODataSubscription(array, period, id) == 0 ? id : -1;
    else if (match == 0)
        rc = createEntry(array, period, request);
    unlockVESOMutex(&array->lock);
    return rc;
}

// Moves an entry to another period group. On success after a move *period holds the period now in
// force, which may differ from the one asked for; on failure it is unchanged.
int updateVESODataSubscription(patdata_subpub_array* array, int* period, int id)
{
    VESO_REQUIRE(array != nullptr && period != nullptr && id != -1);
    lockVESOMutex(&array->lock);
    int rc = 0;
    veso_patient_data_subscription_enrty* entry = entryOf(array, id);
    int p = *period;
    // The period is already right, so the groups are left alone. An id without an entry also ends
    // here, with 0 and *period untouched.
    if (entry == nullptr || p == entry->period_us) {
        rc = 0;
    } else if (p < 0) {
        rc = -1;
    } else {
        // In this mode a request can only shorten the period: with an entry at 10000, a request
        // for 40000 keeps 10000 and reports it through *period, while one for 5000 moves the
        // entry. In the other mode 40000 would be taken.
        if (array->override_mode == VESO_DATASUB_OVERRIDE_FASTEST && entry->period_us < p)
            p = entry->period_us;
        // Removed and added again even when the period stays: the owner sets
        // the entry's row afresh.
        if (array->groups.delEntry(&array->groups, id, entry->period_us) < 0 ||
            array->groups.addEntry(&array->groups, id, &p) < 0) {
            rc = -1;
        } else {
            entry->period_us = p;
            *period = p;
        }
    }
    unlockVESOMutex(&array->lock);
    return rc;
}

int delVESODataSubscription(patdata_subpub_array* array, const veso_datasubscription_idinfo* request)
{
    VESO_REQUIRE(array != nullptr && request != nullptr);
    lockVESOMutex(&array->lock);
    int id = -1;
    int rc = -1;
    // Needs exactly one matching entry: both no match and a refused request leave rc at -1.
    if (matchRequest(array, request, &id) == 1) {
        const veso_patient_data_subscription_enrty* entry = entryOf(array, id);
        // Key and period are copied out first, because the entry must not be read once release has
        // given up its id, and both index removals still need the key.
        veso_datasubscription_idinfo key = probe(entry->alias, entry->variable_key, entry->name);
        int period = entry->period_us;
        rc = 0;
        // An array without groups placed the entry in none.
        if (array->groups.getSize(&array->groups) > 0 && array->groups.delEntry(&array->groups, id, period) < 0)
            rc = -1;
        // The remaining removals run even after a failure, so one failing part does not leave
        // records behind in the others; the OR keeps the failure in rc.
        rc |= array->subs.release(&array->subs, id);
        rc |= array->by_key.remove(&array->by_key, &key);
        rc |= array->by_name.remove(&array->by_name, &key);
    }
    unlockVESOMutex(&array->lock);
    return rc;
}

// Only the array is checked here; the timer goes to the group array as it came, as do the groups
// in the three functions below.
int setVESODataSubscriptionTimer(patdata_subpub_array* array, schedtimer* timer)
{
    VESO_REQUIRE(array != nullptr);
    return array->groups.setTimer(&array->groups, timer);
}

int addGroupVESODataSubscriptionArray(patdata_subpub_array* array, const patdata_subgrp_idinfo* group)
{
    VESO_REQUIRE(array != nullptr);
    return array->groups.addGroup(&array->groups, group);
}

int delGroupVESODataSubscriptionArray(patdata_subpub_array* array, const patdata_subgrp_idinfo* group)
{
    VESO_REQUIRE(array != nullptr);
    return array->groups.delGroup(&array->groups, group);
}

void* getGroupVESODataSubscriptionArray(patdata_subpub_array* array, const patdata_subgrp_idinfo* group)
{
    VESO_REQUIRE_OR_NULL(array != nullptr);
    return array->groups.getGroup(&array->groups, group);
}

// Gives the live entry, the same one that createEntry writes to, not a copy. A caller must hold
// the array's mutex while using it if another thread may delete entries.
void* getVESODataSubscriptionBySubID(patdata_subpub_array* array, int id)
{
    VESO_REQUIRE_OR_NULL(array != nullptr);
    return id < 0 ? nullptr : entryOf(array, id);
}

void* getVESODataSubscriptionBySubAlias(patdata_subpub_array* array, const char* alias)
{
    VESO_REQUIRE_OR_NULL(array != nullptr && alias != nullptr);
    if (!lookupName(alias))
        return nullptr;
    // The missing key does no harm: as the alias isn't empty, the comparator of subs looks at
    // aliases alone.
    veso_datasubscription_idinfo p = probe(alias, VESO_DATASUB_NO_KEY, nullptr);
    int id = array->subs.locate(&array->subs, &p);
    return id < 0 ? nullptr : entryOf(array, id);
}

void* getVESODataSubscriptionByVarkey(patdata_subpub_array* array, int variableKey)
{
    VESO_REQUIRE_OR_NULL(array != nullptr);
    // Many entries may lack a key, so its absence identifies none of them.
    if (variableKey == VESO_DATASUB_NO_KEY)
        return nullptr;
    int id = findByKey(array, variableKey);
    return id < 0 ? nullptr : entryOf(array, id);
}

void* getVESODataSubscriptionByVarname(patdata_subpub_array* array, const char* name)
{
    VESO_REQUIRE_OR_NULL(array != nullptr && name != nullptr);
    if (!lookupName(name))
        return nullptr;
    int id = findByName(array, name);
    return id < 0 ? nullptr : entryOf(array, id);
}

// ---- the agent: the same operations, called through its slots ----

int initVESODataSubscriptionAgent(veso_cm_patsub_agent* agent, const patientdata_subscription_initarg* init)
{
    // The agent is itself passed as the array, so calls through the slots and direct calls to the
    // array functions work on the same entries and the same mutex.
    VESO_REQUIRE(agent != nullptr && init != nullptr);
    agent->addSub = addSubToVESODataSubscription;
    agent->delSub = delSubFromVESODataSubscription;
    agent->setSubTimer = setSubTimerForVESODataSubscription;
    agent->addGroup = addGroupToVESODataSubscription;
    agent->delGroup = delGroupFromVESODataSubscription;
    agent->getGroup = getGroupFromVESODataSubscription;
    agent->getSubByID = getSubFromVESODataSubscriptionByID;
    agent->getSubByAlias = getSubFromVESODataSubscriptionByAlias;
    agent->getSubByKey = getSubFromVESODataSubscriptionByKey;
    agent->getSubByName = getSubFromVESODataSubscriptionByName;
    return initVESODataSubscriptionArray(agent, init);
}

int destroyVESODataSubscriptionAgent(veso_cm_patsub_agent* agent)
{
    VESO_REQUIRE(agent != nullptr);
    int rc = destroyVESODataSubscriptionArray(agent);
    // The slots are cleared whatever rc says, so the agent can't be called through them again,
    // even after a partly failed destroy.
    agent->addSub = nullptr;
    agent->delSub = nullptr;
    agent->setSubTimer = nullptr;
    agent->addGroup = nullptr;
    agent->delGroup = nullptr;
    agent->getGroup = nullptr;
    agent->getSubByID = nullptr;
    agent->getSubByAlias = nullptr;
    agent->getSubByKey = nullptr;
    agent->getSubByName = nullptr;
    return rc;
}

// The slot functions from here on only forward and add no locking or checks of their own; return
// values and the in-out period are those of the array functions.
int addSubToVESODataSubscription(veso_cm_patsub_agent* agent, int* period, const veso_datasubscription_idinfo* request)
{
    return addVESODataSubscription(agent, period, request);
}

int delSubFromVESODataSubscription(veso_cm_patsub_agent* agent, const veso_datasubscription_idinfo* request)
{
    return delVESODataSubscription(agent, request);
}

int setSubTimerForVESODataSubscription(veso_cm_patsub_agent* agent, schedtimer* timer)
{
    return setVESODataSubscriptionTimer(agent, timer);
}

int addGroupToVESODataSubscription(veso_cm_patsub_agent* agent, const patdata_subgrp_idinfo* group)
{
    return addGroupVESODataSubscriptionArray(agent, group);
}

int delGroupFromVESODataSubscription(veso_cm_patsub_agent* agent, const patdata_subgrp_idinfo* group)
{
    return delGroupVESODataSubscriptionArray(agent, group);
}

void* getGroupFromVESODataSubscription(veso_cm_patsub_agent* agent, const patdata_subgrp_idinfo* group)
{
    return getGroupVESODataSubscriptionArray(agent, group);
}

// A negative id gives null, so the -1 of a failed add can be passed in without a check.
void* getSubFromVESODataSubscriptionByID(veso_cm_patsub_agent* agent, int id)
{
    return getVESODataSubscriptionBySubID(agent, id);
}

void* getSubFromVESODataSubscriptionByAlias(veso_cm_patsub_agent* agent, const char* alias)
{
    return getVESODataSubscriptionBySubAlias(agent, alias);
}

void* getSubFromVESODataSubscriptionByKey(veso_cm_patsub_agent* agent, int variableKey)
{
    return getVESODataSubscriptionByVarkey(agent, variableKey);
}

void* getSubFromVESODataSubscriptionByName(veso_cm_patsub_agent* agent, const char* name)
{
    return getVESODataSubscriptionByVarname(agent, name);
}
